// The water file's fuzz harness body, shared by the libFuzzer program and the
// ordinary test run, which replays the seed corpus through it: arbitrary bytes
// read as a water file, then the surface sampled and its frames played. No
// test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runWaterFuzzHarness(const uint8_t* data, size_t size);

// Files written by the water writer (one frame, several, the largest grid),
// every corrupt variant the reader refuses, and damaged copies.
std::vector<std::string> waterSeedCorpus();
// Writes the seeds as files dir/water/seed-<n>.
void writeWaterSeedCorpus(const std::string& dir);

} // namespace testsupport
