// libFuzzer entry of the game save reader: arbitrary bytes stored as the
// save, enumerated and every player loaded. The harness body is shared with
// the ordinary test run, which replays the seed corpus through it.

#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "fuzz/harnesses/savegame_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/fuzz_nand.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzNand nand;
    const int status = testsupport::runSaveGameFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "save_game harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
