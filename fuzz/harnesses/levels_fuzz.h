// The career level list's fuzz harness body, shared by the libFuzzer program
// and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes read as "Levels.txt". No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Parses the bytes as a level list: 0 when every check held (a failure has a
// message, the counts stay within the tables, every field ends inside itself),
// else a number naming the broken check.
int runLevelsFileFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: lists from the shared writer and hand-made texts of every
// token kind, with truncations and flipped bytes.
std::vector<std::string> levelsFileSeedCorpus();
// Writes the seeds as files dir/levels_file/seed-<n>.
void writeLevelsFileSeedCorpus(const std::string& dir);

} // namespace testsupport
