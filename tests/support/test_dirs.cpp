// Temporary directories for fixtures.

#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace testsupport {

namespace {

struct CleanUp {
    std::string root;
    ~CleanUp() {
        if (!root.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
};

const std::string& runRoot() {
    static CleanUp cleanUp;
    if (cleanUp.root.empty()) {
        std::string templ = (std::filesystem::temp_directory_path() / "kelvane-test-XXXXXX").string();
        char* made = mkdtemp(templ.data());
        if (!made) std::abort();
        cleanUp.root = made;
    }
    return cleanUp.root;
}

} // namespace

std::string makeTempDir(const char* tag) {
    static int counter;
    const std::string path = runRoot() + "/" + tag + "-" + std::to_string(++counter);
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

} // namespace testsupport
