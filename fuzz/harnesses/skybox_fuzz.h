// The sky box block's fuzz harness body, shared by the libFuzzer program and
// the ordinary test run, which replays the seed corpus through it: arbitrary
// bytes read as the set file's sky-box block, then the layers re-initialised,
// animated and faded. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runSkyBoxFuzzHarness(const uint8_t* data, size_t size);

// Blocks written by the set writer with every layer kind, and damaged copies.
std::vector<std::string> skyBoxSeedCorpus();
// Writes the seeds as files dir/skybox/seed-<n>.
void writeSkyBoxSeedCorpus(const std::string& dir);

} // namespace testsupport
