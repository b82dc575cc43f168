// Temporary directories for fixtures.

#include "tests/support/test_dirs.h"
#include "tools/formats/host_files.h"
#include "tools/formats/run_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testsupport {

std::string makeTempDir(const char* tag) {
    // The process id keeps apart the folders of a death test's own process,
    // which shares the run's folder.
    static int counter;
    const std::string path =
        runFolder() + "/" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    std::filesystem::create_directories(path);
    return path;
}

void writeFile(const std::string& path, const void* data, size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (size) {
        ASSERT_EQ(std::fwrite(data, 1, size, f), size);
    }
    std::fclose(f);
}

std::string readFile(const std::string& path) {
    std::string bytes;
    readHostFile(path, bytes);
    return bytes;
}

namespace {
constexpr uid_t kNobody = 65534;
}

bool reachableWithOrdinaryRights(const std::string& path) {
    const bool root = geteuid() == 0;
    if (root && seteuid(kNobody) != 0) return false;
    const bool reached = faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
    if (root && seteuid(0) != 0) std::abort(); // the tests after this one need root's rights back
    return reached;
}

void takeOrdinaryRights() {
    if (geteuid() == 0 && seteuid(kNobody) != 0) std::abort();
}

} // namespace testsupport
