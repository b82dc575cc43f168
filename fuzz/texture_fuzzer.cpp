// libFuzzer entry of the ".tex" reader: arbitrary bytes loaded as a texture,
// with and without a back end. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/texture_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runTextureFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "texture harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
