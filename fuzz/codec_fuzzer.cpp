// libFuzzer entry of one codec decoder harness, chosen when the program is built
// (KELVANE_FUZZ_HARNESS): arbitrary bytes go through the decoder, and whatever
// decodes must re-encode and decode back. The harness body is shared with the
// ordinary test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/codec_fuzz.h"

#include <cstdio>

// libFuzzer's own bookkeeping goes through the engine's global new as well, so
// the MEM1 arena gets its largest size unless the run sets one. A pre-init
// function runs before every static initialiser, the first of which maps the
// arena.
static void enlargeTheArena(int, char**, char**) {
    if (!host::setting("MEM1_SIZE")) host::setSetting("MEM1_SIZE", "256M");
}
__attribute__((section(".preinit_array"),
               used)) static void (*const sEnlargeTheArena)(int, char**, char**) = enlargeTheArena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "%s harness: check %d failed\n",
                     testsupport::fuzzHarnessName(KELVANE_FUZZ_HARNESS), status);
        __builtin_trap();
    }
    return 0;
}
