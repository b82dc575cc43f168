// The sound bank's fuzz harness, shared by the libFuzzer program and the
// ordinary test run, which replays the seed corpus through it: arbitrary bytes
// read as the bank, then every cue looked up by its name. A bank of another
// version stops the program by design, so the harness writes version 10 over
// the first four bytes. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runSnbFuzzHarness(const uint8_t* data, size_t size);

// Banks written by the bank writer (empty, full tables, cues with sounds and
// variants, dialog cues), every corrupt count the reader refuses, and damaged
// copies.
std::vector<std::string> snbSeedCorpus();
// Writes the seeds as files dir/snb/seed-<n>.
void writeSnbSeedCorpus(const std::string& dir);

} // namespace testsupport
