// libFuzzer entry of the sound bank: arbitrary bytes read as the bank
// (fuzz/harnesses/snb_fuzz.h). The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/snb_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runSnbFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "snb harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
