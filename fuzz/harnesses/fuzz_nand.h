// Included by the libFuzzer programs that read saves: the process's own NAND
// folder, inside the run's temporary folder (a fuzzer's workers share that
// folder), which goes when the run ends.
#pragma once

#include "sdk/host.h"
#include "tools/formats/run_folder.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

struct FuzzNand {
    std::string root;
    FuzzNand() {
        root = testsupport::runFolder() + "/fuzz-nand-" + std::to_string(getpid());
        std::filesystem::create_directories(root);
        host::setSetting("NAND", root.c_str());
    }
};

} // namespace
