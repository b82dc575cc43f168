// The animated-value text reader's fuzz harness body, shared by the libFuzzer
// program and the ordinary test run, which replays the seed corpus through it:
// arbitrary bytes loaded as an animated value, which is then evaluated. No test
// framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runAnimatedValueFuzzHarness(const uint8_t* data, size_t size);

// Texts written by the writer in every source and mode, the format's edge
// cases, and their damaged copies.
std::vector<std::string> animatedValueSeedCorpus();
// Writes the seeds as files dir/animated_value/seed-<n>.
void writeAnimatedValueSeedCorpus(const std::string& dir);

} // namespace testsupport
