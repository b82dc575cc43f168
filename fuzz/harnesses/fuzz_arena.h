// Included once by each libFuzzer program: libFuzzer's own bookkeeping goes
// through the engine's global new as well, so the MEM1 arena gets its largest
// size unless the run sets one. A pre-init function runs before every static
// initialiser, the first of which maps the arena.
#pragma once

#include "sdk/host.h"

namespace {

void enlargeTheArena(int, char**, char**) {
    if (!host::setting("MEM1_SIZE")) host::setSetting("MEM1_SIZE", "256M");
}
__attribute__((section(".preinit_array"), used)) void (*const sEnlargeTheArena)(int, char**,
                                                                                char**) = enlargeTheArena;

} // namespace
