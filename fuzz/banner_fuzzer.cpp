// libFuzzer entry of the save banner's picture readers: the ".tga" texture
// blocks or the raw icon pixels (the harness number is chosen at build time).
// The harness bodies are shared with the ordinary test run, which replays the
// seed corpus through them.

#include "fuzz/harnesses/banner_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runBannerFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "%s harness: check %d failed\n",
                     testsupport::bannerFuzzHarnessName(KELVANE_FUZZ_HARNESS), status);
        __builtin_trap();
    }
    return 0;
}
