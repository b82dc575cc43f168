// The C library's clock as the console gives it to the program: time() reads
// the console's own clock, so a report that prints the time says the same in
// every run of the same start time, and the calendar is the console's, which
// keeps local time and knows no time zone.
#pragma once

#include <ctime>

// time(): seconds since 1970-01-01 by the console's clock (OSGetTime), also
// stored through `out` when it is not null.
time_t consoleTime(time_t* out);
// localtime(): the calendar of a consoleTime value. The console's clock is
// already local, so no zone is applied. The result is one static record, as
// the C library's is.
tm* consoleLocaltime(const time_t* t);
