// The input timeline's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes parsed as a timeline. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Parses the bytes (up to a zero byte) as an input timeline and leaves the
// timeline empty again: 0 when every check held, else a number naming the
// broken one.
int runInputFuzzHarness(const uint8_t* data, size_t size);

// Seed inputs: timelines with every command, the format's edge cases, and some
// of their truncations and flipped bytes.
std::vector<std::string> inputSeedCorpus();
// Writes the seeds as files dir/input_timeline/seed-<n>.
void writeInputSeedCorpus(const std::string& dir);

} // namespace testsupport
