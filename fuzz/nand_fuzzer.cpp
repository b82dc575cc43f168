// libFuzzer entry of the NAND save-file reader: arbitrary bytes stored as a
// save and read back. The harness body is shared with the ordinary test run,
// which replays the seed corpus through it.

#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "fuzz/harnesses/nand_fuzz.h"
#include "fuzz/harnesses/fuzz_arena.h"
#include "tools/formats/run_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The process's own NAND folder, inside the run's temporary folder (a
// fuzzer's workers share that folder), which goes when the run ends.
struct FuzzNand {
    std::string root;
    FuzzNand() {
        root = testsupport::runFolder() + "/fuzz-nand-" + std::to_string(getpid());
        std::filesystem::create_directories(root);
        host::setSetting("NAND", root.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzNand nand;
    const int status = testsupport::runNandSaveFuzzHarness(data, size);
    if (status != 0) {
        std::fprintf(stderr, "nand_save harness: check %d failed\n", status);
        __builtin_trap();
    }
    return 0;
}
