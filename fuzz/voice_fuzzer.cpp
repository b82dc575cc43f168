// libFuzzer entry of the console voice: any device header and data played for
// a while. The harness body is shared with the ordinary test run, which replays
// the seed corpus through it.

#include "fuzz/harnesses/voice_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runVoiceFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "voice harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
