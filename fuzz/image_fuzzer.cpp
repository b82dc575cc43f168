// libFuzzer entry of the TIFF reader: arbitrary bytes read as an image, which
// is then written and read back. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/image_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runImageFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "tiff harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
