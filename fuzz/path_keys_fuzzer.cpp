// libFuzzer entry of the path key block: arbitrary bytes read as a camera
// path's block of level text. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "fuzz/harnesses/path_keys_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runPathKeysFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "path_keys harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
