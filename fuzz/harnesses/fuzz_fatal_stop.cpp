// The fatal stop of a fuzz program.

#include "fuzz/harnesses/fuzz_fatal_stop.h"

#include "platform/gtfo.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport {

void abortAfterFatalReport(const char*, const char*, int) {
    std::fputs("fatal error in a fuzz program: aborting, so that libFuzzer keeps the input\n", stderr);
    std::fflush(stderr);
    std::abort();
}

void registerFuzzFatalStop() {
    gtfoErrorBoxHook = abortAfterFatalReport;
}

} // namespace testsupport
