// libFuzzer entry of the sample file: arbitrary bytes cached as a sample file
// by its name, as a package's sample chunk, or read as the sample tool's WAVE
// input (harness numbers of fuzz/harnesses/smp_fuzz.h). The harness body is
// shared with the ordinary test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/smp_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runSmpFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "smp harness %d: check %d failed\n", KELVANE_FUZZ_HARNESS, status);
        __builtin_trap();
    }
    return 0;
}
