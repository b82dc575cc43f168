// The C library's file output as the console's debug host gives it to the
// program: the files it writes by name (automation logs, memory reports). The
// names are the program's own ("automation\log.txt"); they land under the output
// directory (KELVANE_OUT, default "out/"), each backslash or slash a folder.
#pragma once

#include <cstdio>

// fopen of an output file by the program's name for it. Null when the name
// would leave the output directory (empty, absolute, a drive prefix, a "." or
// ".." component) or the file cannot be made. Missing folders are made.
FILE* consoleFopen(const char* name, const char* mode);
