// Linked into every libFuzzer program. libFuzzer's own bookkeeping (its
// coverage tables grow with the engine's code) goes through the engine's global
// new as well, so the MEM1 arena gets its largest size unless the run sets one.
// This runs before the static initialiser that maps the arena.

#include "fuzz/harnesses/fuzz_fatal_stop.h"
#include "game/game_main.h"
#include "sdk/host.h"

static void enlargeTheArena(int, char**, char**) {
    if (!host::setting("MEM1_SIZE")) host::setSetting("MEM1_SIZE", "256M");
}
__attribute__((section(".preinit_array"),
               used)) static void (*const sEnlargeTheArena)(int, char**, char**) = enlargeTheArena;

// The engine's subsystems get their handlers before the first input, as the
// program's start-up gives them (the harness bodies also run under the test
// main, which does the same). The fatal report's error box is the fuzz
// program's own, which aborts once the report is written: an input that stops
// the game is a finding libFuzzer keeps, not the end of the run
// (.ci/fuzz_fatal_stop replays such an input to see it kept).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    registerEngineHandlers();
    testsupport::registerFuzzFatalStop();
    return 0;
}
