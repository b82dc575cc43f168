// libFuzzer entry of the water file: arbitrary bytes read as a water file, the
// surface sampled and its frames played. The harness body is shared with the
// ordinary test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/water_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runWaterFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "water harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
