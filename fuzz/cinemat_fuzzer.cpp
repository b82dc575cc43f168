// libFuzzer entry of the ".cinemat" header reader: a whole file or a package
// chunk (the harness number is chosen at build time). The harness bodies are
// shared with the ordinary test run, which replays the seed corpus through them.

#include "sdk/host.h"
#include "fuzz/harnesses/cinemat_fuzz.h"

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
    const int status = testsupport::runCinematFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "cinemat harness %d: check %d failed\n", KELVANE_FUZZ_HARNESS, status);
        __builtin_trap();
    }
    return 0;
}
