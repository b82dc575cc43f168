// libFuzzer entry of the UI icon table: arbitrary bytes read as
// "data\icons.dat". The harness body is shared with the ordinary test run,
// which replays the seed corpus through it.

#include "sdk/host.h"
#include "fuzz/harnesses/icons_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runIconTableFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "icons harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
