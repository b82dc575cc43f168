// libFuzzer entry of the renderer's asset readers (the harness number is chosen
// at build time). The harness bodies are shared with the ordinary test run,
// which replays the seed corpora through them.

#include "sdk/host.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/model_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runModelFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "model harness %d: check %d failed\n", KELVANE_FUZZ_HARNESS, status);
        __builtin_trap();
    }
    return 0;
}
