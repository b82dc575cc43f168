// The C library's output as the console's debug host gives it to the program:
// the files it writes by name (automation logs, memory reports) and its
// standard error stream. The names are the program's own
// ("automation\log.txt"); they land under the output directory (KELVANE_OUT,
// default "out/"), each backslash or slash a folder.
#pragma once

#include <cstdio>

// fopen of an output file by the program's name for it. Null when the name
// would leave the output directory (empty, absolute, a drive prefix, a "." or
// ".." component) or the file cannot be made. Missing folders are made.
FILE* consoleFopen(const char* name, const char* mode);
// The host path consoleFopen gives that name, in path (capacity bytes). False
// when the name would leave the output directory or the path does not fit.
bool consoleOutputPath(const char* name, char* path, size_t capacity);
// True when the name stays inside the output directory (consoleFopen would
// take it).
bool consoleOutputNameIsConfined(const char* name);

// fprintf to stderr: the text goes to the host's standard error and, without
// its line end, to the event log as an "error" line. The program's load errors
// go this way, so that a run that fails says so where a user looks.
void consolePrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The program's fatal report, as the console's debug host takes it, made once
// the report is written and before its box is shown: the text goes to the
// host's standard error (with a line naming an arena setting below the
// console's size, the likely cause) and to the event log as a "fatal" line,
// and from then on the run ends with status 70 however it ends, the power
// button included. The stop screen (OSFatal) of the same text does not print
// it again. Only the first report of a run counts.
void consoleFatalReport(const char* report);
