// The credits file's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes read as "Credits.txt". No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Reads the bytes as credit lines: 0 when every check held (every line ends
// inside its 64 characters, no line holds a carriage return, and there are
// no more lines than the text has line ends plus one), else a number naming
// the broken check.
int runCreditsFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: the sample credits from the shared writer, long, empty and
// binary lines, with truncations and flipped bytes.
std::vector<std::string> creditsSeedCorpus();
// Writes the seeds as files dir/credits/seed-<n>.
void writeCreditsSeedCorpus(const std::string& dir);

} // namespace testsupport
