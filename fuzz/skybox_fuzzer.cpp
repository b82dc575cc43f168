// libFuzzer entry of the sky box block: arbitrary bytes read as the set
// file's sky block and animated. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/skybox_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runSkyBoxFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "skybox harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
