// A disc for one test: a fresh host directory that becomes the console's disc.
#pragma once

#include <cstddef>
#include <string>

namespace testsupport {

class TestDisc {
public:
    explicit TestDisc(const char* tag = "disc");
    // Leaves the drive ready and without injected faults.
    ~TestDisc();
    TestDisc(const TestDisc&) = delete;
    TestDisc& operator=(const TestDisc&) = delete;

    const std::string& root() const { return mRoot; }
    // Writes a file by its disc name ('\' or '/' separators), making folders.
    void write(const char* name, const void* data, size_t size);
    void write(const char* name, const std::string& bytes) { write(name, bytes.data(), bytes.size()); }
    // Makes this directory the disc (KELVANE_DISC) and indexes it (DVDInit).
    void mount();

private:
    std::string mRoot;
};

} // namespace testsupport
