// The ".tex" reader's fuzz harness body, shared by the libFuzzer program and the
// ordinary test run, which replays the seed corpus through it: arbitrary bytes
// loaded as a package chunk, once without a back end and once into the GX
// back end's slots. No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runTextureFuzzHarness(const uint8_t* data, size_t size);

// Files of every loadable type and size edge, and their damaged copies.
std::vector<std::string> textureSeedCorpus();
// Writes the seeds as files dir/texture/seed-<n>.
void writeTextureSeedCorpus(const std::string& dir);

} // namespace testsupport
