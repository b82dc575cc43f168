// libFuzzer entry of the message list and the dialog database (the harness
// number is chosen at build time). The harness bodies are shared with the
// ordinary test run, which replays the seed corpus through them.

#include "fuzz/harnesses/message_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runMessageFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "%s harness: check %d failed\n",
                     testsupport::messageFuzzHarnessName(KELVANE_FUZZ_HARNESS), status);
        __builtin_trap();
    }
    return 0;
}
