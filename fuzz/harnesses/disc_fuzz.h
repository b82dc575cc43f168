// The disc formats' fuzz harness bodies, shared by the libFuzzer programs and
// the ordinary test run, which replays the seed corpus through them: arbitrary
// bytes mounted as a POD archive (every entry then read through the file
// streams) and loaded as a package (every chunk read by handlers in several
// ways). No test framework here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum EDiscFuzzHarness {
    kFuzzPodMount = 0,
    kFuzzPackage = 1,
    kDiscFuzzHarnessCount = 2,
};
const char* discFuzzHarnessName(int harness);

// Runs the bytes through a harness: 0 when every check held, else a number
// naming the broken one.
int runDiscFuzzHarness(int harness, const uint8_t* data, size_t size);

// Seed inputs: valid files of each version and shape, and some of their
// truncations and bit flips.
std::vector<std::string> discSeedCorpus(int harness);
// Writes every harness's seeds as files dir/<name>/seed-<n>.
void writeDiscSeedCorpus(const std::string& dir);

} // namespace testsupport
