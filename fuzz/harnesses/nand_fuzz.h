// The NAND save-file reader's fuzz harness body, shared by the libFuzzer
// program and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes stored as a save in the NAND's home directory, then listed
// and read whole and in part. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Stores the bytes as a save and reads it every way: 0 when every check held,
// else a number naming the broken one. Uses the NAND folder of the run.
int runNandSaveFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: saves of several payload sizes, with their truncations and
// flipped bytes.
std::vector<std::string> nandSaveSeedCorpus();
// Writes the seeds as files dir/nand_save/seed-<n>.
void writeNandSaveSeedCorpus(const std::string& dir);

} // namespace testsupport
