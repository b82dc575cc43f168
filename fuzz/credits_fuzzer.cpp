// libFuzzer entry of the credits file: arbitrary bytes read as "Credits.txt".
// The harness body is shared with the ordinary test run, which replays the
// seed corpus through it.

#include "fuzz/harnesses/credits_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runCreditsFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "credits harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
