// The navigation block reader's fuzz harness body, shared by the libFuzzer
// program and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes read as the block after its version word, then searched and
// solved over. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runNavMeshFuzzHarness(const uint8_t* data, size_t size);

// Blocks written by the writer, the format's edge cases, and damaged copies.
std::vector<std::string> navMeshSeedCorpus();
// Writes the seeds as files dir/navmesh/seed-<n>.
void writeNavMeshSeedCorpus(const std::string& dir);

} // namespace testsupport
