// A NAND memory for one test: a fresh host directory that becomes the
// console's NAND, with no injected faults, forgotten again afterwards.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

class TestNand {
public:
    TestNand();
    // Drops injected faults and the quota settings; the NAND folder setting goes.
    ~TestNand();
    TestNand(const TestNand&) = delete;
    TestNand& operator=(const TestNand&) = delete;

    // The bytes of a file by its NAND name (relative to the home directory),
    // or "<missing>".
    std::string read(const char* name) const;
    // Puts bytes in a file behind the console's back.
    void write(const char* name, const std::string& bytes) const;
    // A save file whose first slots hold players of these names (at most
    // six; the rest vacant), each dressed in one body-part choice.
    void putProfiles(const std::vector<std::string>& names) const;
    // A save file of count players named "Player1" to "PlayerN" (0 to 6).
    void putProfiles(int count) const;
};

} // namespace testsupport
