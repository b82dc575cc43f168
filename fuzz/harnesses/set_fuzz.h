// The set file reader's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes read as a set file (header, rooms, trees, doorways, BSP), then asked
// world queries. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runSetFuzzHarness(const uint8_t* data, size_t size);

// Sets written by the set writer, the format's edge cases, and damaged copies.
std::vector<std::string> setSeedCorpus();
// Writes the seeds as files dir/set/seed-<n>.
void writeSetSeedCorpus(const std::string& dir);

} // namespace testsupport
