// libFuzzer entry of the animated-value text reader: arbitrary text loaded as
// an animated value and evaluated. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/curve_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runAnimatedValueFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "animated_value harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
