// The run's temporary folder: made once, shared with child processes, removed
// at the end of the run or, when the run died, at the start of the next one.

#include "tools/formats/run_folder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "kelvane-run-";

struct RunFolder {
    std::string path;
    pid_t owner = 0; // the process that made it; a forked copy does not own it
};

RunFolder& theFolder() {
    static RunFolder folder;
    return folder;
}

// Removes the folders of earlier runs whose process is gone.
void removeStaleFolders(const fs::path& temp) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(temp, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(kPrefix, 0) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(kPrefix), &end, 10);
        if (pid <= 0 || *end) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
        fs::remove_all(e.path(), ec);
    }
}

void removeAtExit() {
    removeRunFolder();
}

} // namespace

const std::string& runFolder() {
    RunFolder& folder = theFolder();
    if (!folder.path.empty()) return folder.path;
    std::error_code ec;
    if (const char* inherited = std::getenv("KELVANE_RUN_FOLDER");
        inherited && fs::is_directory(inherited, ec)) {
        folder.path = inherited;
        return folder.path;
    }
    const fs::path temp = fs::temp_directory_path();
    removeStaleFolders(temp);
    folder.path = (temp / (kPrefix + std::to_string(getpid()))).string();
    fs::remove_all(folder.path, ec);
    if (!fs::create_directories(folder.path, ec)) std::abort();
    folder.owner = getpid();
    setenv("KELVANE_RUN_FOLDER", folder.path.c_str(), 1);
    std::atexit(removeAtExit);
    return folder.path;
}

void removeRunFolder() {
    RunFolder& folder = theFolder();
    if (folder.owner != getpid()) return;
    std::error_code ec;
    fs::remove_all(folder.path, ec);
    folder.owner = 0;
    unsetenv("KELVANE_RUN_FOLDER");
}

} // namespace testsupport
