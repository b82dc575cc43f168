// libFuzzer entry of the career level list: arbitrary bytes read as
// "Levels.txt". The harness body is shared with the ordinary test run, which
// replays the seed corpus through it.

#include "fuzz/harnesses/levels_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runLevelsFileFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "levels_file harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
