// libFuzzer entry of the NAND save-file reader: arbitrary bytes stored as a
// save and read back. The harness body is shared with the ordinary test run,
// which replays the seed corpus through it.

#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "fuzz/harnesses/nand_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "fuzz/harnesses/fuzz_nand.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzNand nand;
    const int status = testsupport::runNandSaveFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "nand_save harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
