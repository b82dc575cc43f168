// The stored geom description's fuzz harness body, shared by the libFuzzer
// program and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes read as one description, whose geom is then made in a
// physics world and weighed. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runGeomInfoFuzzHarness(const uint8_t* data, size_t size);

// Records written by the writer for every shape, the format's edge cases, and
// damaged copies.
std::vector<std::string> geomInfoSeedCorpus();
// Writes the seeds as files dir/geom_info/seed-<n>.
void writeGeomInfoSeedCorpus(const std::string& dir);

} // namespace testsupport
