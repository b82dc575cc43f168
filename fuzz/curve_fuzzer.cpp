// libFuzzer entry of the animated-value text reader: arbitrary text loaded as
// an animated value and evaluated. The harness body is shared with the ordinary
// test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/curve_fuzz.h"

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
    const int status = testsupport::runAnimatedValueFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "animated_value harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
