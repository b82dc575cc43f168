// libFuzzer entry of the ".cinemat" reader: a whole file's header, a package
// chunk, or a file played from the disc frame by frame (the harness number is
// chosen at build time). The harness bodies are
// shared with the ordinary test run, which replays the seed corpus through them.

#include "sdk/host.h"
#include "fuzz/harnesses/cinemat_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int status = testsupport::runCinematFuzzHarness(KELVANE_FUZZ_HARNESS, data, size);
    if (status != 0) {
        std::fprintf(stderr, "cinemat harness %d: check %d failed\n", KELVANE_FUZZ_HARNESS, status);
        __builtin_trap();
    }
    return 0;
}
