// Writer of the career's level list ("data\Levels.txt"): "level" blocks for the
// lakes and "level_inv" blocks for the invitationals, every value quoted.
// Tests, the sample disc and the fuzz seeds build their lists through it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct LevelListEntry {
    bool invitational = false; // a "level_inv" block
    std::string identifier;
    std::string name;
    std::string filename;
    std::string tfilename; // lakes only; empty: not written
    bool unlocked = false; // lakes only
};

// The list's text, one block per entry in order. The reader drops a backslash
// with the quote after it, so a value cannot hold a double quote.
std::string buildLevelsFile(const std::vector<LevelListEntry>& entries);

// The sample disc's list: its lake and one invitational.
std::vector<LevelListEntry> sampleLevelList();

} // namespace testsupport
