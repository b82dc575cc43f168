// libFuzzer entry of the level reader. The harness body is shared with the
// ordinary test run, which replays the seed corpus through it.

#include "fuzz/harnesses/level_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runLevelFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "level harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
