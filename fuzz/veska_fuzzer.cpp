// libFuzzer entry of the script program loader: arbitrary text read as a
// ".veska" program. The harness body is shared with the ordinary test run,
// which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/veska_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runVeskaLoaderFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "veska_loader harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
