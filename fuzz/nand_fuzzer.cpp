// libFuzzer entry of the NAND save-file reader: arbitrary bytes stored as a
// save and read back. The harness body is shared with the ordinary test run,
// which replays the seed corpus through it.

#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "fuzz/harnesses/nand_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The run's own NAND folder, removed when the run ends normally.
struct FuzzNand {
    std::string root;
    FuzzNand() {
        char templ[] = "/tmp/kelvane-fuzz-nand-XXXXXX";
        if (!mkdtemp(templ)) std::abort();
        root = templ;
        host::setSetting("NAND", root.c_str());
    }
    ~FuzzNand() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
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
