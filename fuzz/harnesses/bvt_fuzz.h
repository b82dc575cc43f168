// The collision-triangle tree reader's fuzz harness body, shared by the
// libFuzzer program and the ordinary test run, which replays the seed corpus
// through it: arbitrary bytes read as a room's tree block, then walked by the
// queries. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runBvtFuzzHarness(const uint8_t* data, size_t size);

// Blocks written by the writer, the format's edge cases, and damaged copies.
std::vector<std::string> bvtSeedCorpus();
// Writes the seeds as files dir/bvt/seed-<n>.
void writeBvtSeedCorpus(const std::string& dir);

} // namespace testsupport
