// libFuzzer entry of the sdk's display-list decoder. The harness body is shared
// with the ordinary test run, which replays the seed corpus through it.

#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/gx_list_fuzz.h"
#include "sdk/host.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runGXListFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "display-list harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
