// The game save's fuzz harness body, shared by the libFuzzer program and the
// ordinary test run, which replays the seed corpus through it: arbitrary bytes
// stored as "ORVKEL.sav" (header and payload), enumerated, and every slot's
// player loaded. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one. Uses the NAND
// folder of the run.
int runSaveGameFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: whole saves with players, refused ones, and their damage.
std::vector<std::string> saveGameSeedCorpus();
// Writes the seeds as files dir/save_game/seed-<n>.
void writeSaveGameSeedCorpus(const std::string& dir);

} // namespace testsupport
