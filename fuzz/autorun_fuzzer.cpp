// libFuzzer entry of the automation command parser: arbitrary bytes read as a
// command line. The harness body is shared with the ordinary test run, which
// replays the seed corpus through it.

#include "fuzz/harnesses/autorun_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runAutorunParserFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "autorun_parser harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
