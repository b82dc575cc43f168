// libFuzzer entry of the settings file. The harness body is shared with the
// ordinary test run, which replays the seed corpus through it.

#include "fuzz/harnesses/settings_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runSettingsFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "settings_file harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
