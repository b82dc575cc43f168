// libFuzzer entry of the checkpoint stream: arbitrary bytes laid over a level
// of test actors. The harness body is shared with the ordinary test run, which
// replays the seed corpus through it.

#include "fuzz/harnesses/checkpoint_fixture.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runCheckpointFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "checkpoint harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
