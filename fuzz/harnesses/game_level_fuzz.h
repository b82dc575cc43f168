// Fuzz harness body of a level of the game's own classes, shared by the
// libFuzzer program and the ordinary test run, which replays the seed corpus
// through it: arbitrary text read as a level with every class the main program
// registers, its actors set up on a disc of the angler's, the tackle's, the
// boat's, the props' and the fish's rigs, then unloaded. No test framework here.
#pragma once

#include "fuzz/harnesses/level_fuzz.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one: 1 a failed
// load without a message, 2 a successful load that left a message, 3 an
// unload that left actors, groups or cinematics behind, 4 a set-up error
// without its text. `outcome`, when given, says whether the level was
// refused, read but not set up (an actor beyond the world, or carried by two
// characters), or set up.
int runGameLevelFuzzHarness(const uint8_t* data, size_t size, LevelOutcome* outcome = nullptr);

// Seeds: levels of the test lake's angler, rod, boat, props, fish, territories
// and spawners, of the front end's path point, the sample disc's front-end
// levels (main menu, store, garage, trophy room), and damaged copies.
std::vector<std::string> gameLevelFuzzSeedCorpus();
// Writes the seeds as files dir/game_level/seed-<n>.
void writeGameLevelFuzzSeedCorpus(const std::string& dir);

} // namespace testsupport
