// libFuzzer entry of the input timeline's harness: arbitrary bytes parsed as a
// timeline. The harness body is shared with the ordinary test run, which
// replays the seed corpus through it.

#include "fuzz/harnesses/input_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "sdk/host.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runInputFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "input_timeline harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
