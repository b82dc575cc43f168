// libFuzzer entry of a level of the game's own classes. The harness body is
// shared with the ordinary test run, which replays the seed corpus through it.

#include "fuzz/harnesses/game_level_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runGameLevelFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "game_level harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
