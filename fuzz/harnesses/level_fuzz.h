// Fuzz harness body of the level reader, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// text is read as a level into a game base, then unloaded. No test framework
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CGameBase;

namespace testsupport {

// 0 when every check held, else a number naming the broken one: 1 a failed
// load without a message, 2 a successful load that left a message, 3 an
// unload that left actors, groups or cinematics behind.
int runLevelFuzzHarness(const uint8_t* data, size_t size);

// The harness's checks for any game base: reads the bytes as a level, with
// setUp sets its actors up (4: a set-up error without its text), then unloads
// it. The same numbers as above.
int loadLevelAndUnload(CGameBase& game, const uint8_t* data, size_t size, bool setUp);

// Seeds: valid levels (of the placeable classes "CFuzzActor" and the character
// "CFuzzCharacter", with its own tags) and damaged copies.
std::vector<std::string> levelFuzzSeedCorpus();
// Writes the seeds as files dir/level_text/seed-<n>.
void writeLevelFuzzSeedCorpus(const std::string& dir);

} // namespace testsupport
