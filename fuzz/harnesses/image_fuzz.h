// The TIFF reader's fuzz harness body, shared by the libFuzzer program and the
// ordinary test run, which replays the seed corpus through it: arbitrary bytes
// read as a ".tif" image, which is then written again and read back. No test
// framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// 0 when every check held, else a number naming the broken one.
int runImageFuzzHarness(const uint8_t* data, size_t size);

// Images of every kind, byte order and strip layout, and their damaged copies.
std::vector<std::string> imageSeedCorpus();
// Writes the seeds as files dir/tiff/seed-<n>.
void writeImageSeedCorpus(const std::string& dir);

} // namespace testsupport
