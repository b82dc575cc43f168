// The UI icon table's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes read as "data\icons.dat". No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runIconTableFuzzHarness(const uint8_t* data, size_t size);

// Tables written by the icon writer (empty, full, negative and oversized
// counts, a short last record, names without a terminator), and damaged copies.
std::vector<std::string> iconTableSeedCorpus();
// Writes the seeds as files dir/icons/seed-<n>.
void writeIconTableSeedCorpus(const std::string& dir);

} // namespace testsupport
