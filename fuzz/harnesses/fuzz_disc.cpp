// The disc of the harnesses that read files.

#include "fuzz/harnesses/fuzz_disc.h"

#include "sdk/dvd.h"
#include "sdk/host.h"
#include "tools/formats/host_files.h"
#include "tools/formats/run_folder.h"

#include <unistd.h>

#include <filesystem>

namespace testsupport {

// Keeps one folder per process, named by its process id and remembered in a static, and refills it
// at each mount before the disc is indexed.
const std::string& fuzzDiscFolder() {
    static std::string root;
    if (root.empty()) {
        root = runFolder() + "/fuzz-disc-" + std::to_string(getpid());
        std::filesystem::create_directories(root);
    }
    return root;
}

bool mountFuzzDisc(const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string& root = fuzzDiscFolder();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    for (const auto& [name, bytes] : files) {
        std::string path = name;
        for (char& c : path)
            if (c == '\\') c = '/';
        // A failed write returns before the DISC setting changes, but the folder's earlier
        // contents are already gone.
        if (!writeHostFile(root + "/" + path, bytes)) return false;
    }
    // Must come before DVDInit, which indexes the folder named here.
    host::setSetting("DISC", root.c_str());
    DVDInit();
    return true;
}

} // namespace testsupport
