// libFuzzer entry of the input timeline's harness: arbitrary bytes parsed as a
// timeline. The harness body is shared with the ordinary test run, which
// replays the seed corpus through it.

#include "fuzz/harnesses/input_fuzz.h"
#include "sdk/host.h"

#include <cstdio>

// libFuzzer's own bookkeeping goes through the engine's global new as well, so
// the MEM1 arena gets its largest size unless the run sets one; this runs before
// the static initialiser that maps the arena.
static void enlargeTheArena(int, char**, char**) {
    if (!host::setting("MEM1_SIZE")) host::setSetting("MEM1_SIZE", "256M");
}
__attribute__((section(".preinit_array"),
               used)) static void (*const sEnlargeTheArena)(int, char**, char**) = enlargeTheArena;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runInputFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "input_timeline harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
