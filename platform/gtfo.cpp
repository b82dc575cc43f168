// The fatal-error report.

#include "platform/gtfo.h"
#include "core/qestream_memory.h"
#include "core/run.h"
#include "sdk/console_stdio.h"
#include "sdk/console_time.h"
#include "sdk/os.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

const char* gtfoSourceFile = "";
int gtfoSourceLine;
int gtfoCalled;

namespace {
void noErrorBox(const char*, const char*, int) {}
} // namespace

void (*gtfoErrorBoxHook)(const char* report, const char* file, int line) = noErrorBox;

namespace {
// Outlives the report: the stop screen shows it.
char sReport[kGTFOReportSize];
} // namespace

const char* gtfoReportText() {
    return sReport;
}

void reallyGTFO(const char* format, ...) {
    if (gtfoCalled) std::abort(); // a fatal error while reporting one
    gtfoCalled = 1;

    const char* file = gtfoSourceFile ? gtfoSourceFile : "";
    while (const char* slash = std::strchr(file, '\\')) file = slash + 1;

    COutStreamMemory out(sReport, kGTFOReportSize);
    out.printf("Msg: ");
    va_list ap;
    va_start(ap, format);
    out.vprintf(format, ap);
    va_end(ap);
    out.printf("\nFile: %s\nLine: %d\n", file, gtfoSourceLine);
    // The console's clock, as the C library reads it there: runs of the same
    // start time give the same report.
    const time_t now = consoleTime(nullptr);
    out.printf("Time: %s", asctime(consoleLocaltime(&now)));
    printRevisionInfo(out);
    out.putChar(0);
    // A report that fills the buffer loses its own terminator: cut it at the end.
    sReport[kGTFOReportSize - 1] = 0;

    // The console's debug host takes the report before the box waits for a key.
    consoleFatalReport(sReport);
    gtfoErrorBoxHook(sReport, file, gtfoSourceLine);
    reportError(sReport);
}

void reportError(const char* text) {
    const GXColor white = {0xFF, 0xFF, 0xFF, 0xFF};
    const GXColor black = {0x00, 0x00, 0x00, 0xFF};
    OSFatal(white, black, text);
}
