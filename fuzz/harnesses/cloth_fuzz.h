// The ".jug" reader's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes parsed as a cloth file from memory. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runClothFuzzHarness(const uint8_t* data, size_t size);

// Files of every version layout written by the writer, and damaged copies.
std::vector<std::string> clothSeedCorpus();
// Writes the seeds as files dir/cloth/seed-<n>.
void writeClothSeedCorpus(const std::string& dir);

} // namespace testsupport
