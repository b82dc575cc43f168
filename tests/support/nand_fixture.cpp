// A NAND memory for one test.

#include "tests/support/nand_fixture.h"

#include "game/savegame.h"
#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/save_writers.h"

#include <fstream>
#include <iterator>

namespace testsupport {

// Points the host's NAND setting at a new temporary directory for the fixture's lifetime, and
// reads and writes files there straight through their host paths. The folder is set before the
// reboot that follows it, while the destructor reboots first and clears the settings last. The
// profile helpers build a whole save image and pass it to write.
TestNand::TestNand() {
    host::setSetting("NAND", makeTempDir("nand").c_str());
    host::rebootNand();
    host::resetNandFaults();
}

TestNand::~TestNand() {
    host::resetNandFaults();
    host::rebootNand();
    host::setSetting("NAND", nullptr);
    host::setSetting("NAND_BLOCKS", nullptr);
    host::setSetting("NAND_ENTRIES", nullptr);
}

std::string TestNand::read(const char* name) const {
    // An empty file reads as an empty string, so it stays distinct from a missing one.
    std::ifstream in(host::nandHostPath(name), std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void TestNand::write(const char* name, const std::string& bytes) const {
    writeFile(host::nandHostPath(name), bytes.data(), bytes.size());
}

void TestNand::putProfiles(const std::vector<std::string>& names) const {
    SaveGamePayloadSpec spec;
    for (const std::string& n : names) spec.slots.push_back({.name = n, .customizationCount = 1});
    // The game's own save file name.
    write(kSaveGameFileName, buildSaveGameFile(spec));
}

void TestNand::putProfiles(int count) const {
    std::vector<std::string> names;
    // A count of 0 leaves the list empty, yet a save file is still written.
    for (int i = 1; i <= count; ++i) names.push_back("Player" + std::to_string(i));
    putProfiles(names);
}

} // namespace testsupport
