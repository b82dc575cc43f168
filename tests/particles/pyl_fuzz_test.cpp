// The particle-effect section readers' fuzz seed corpus, replayed.

#include <gtest/gtest.h>

#include "fuzz/harnesses/pyl_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <cstdlib>
#include <string>

namespace particles_pyl_fuzz_test {
namespace {

// Runs the fuzz harnesses in process over their seeds, so a seed that a harness answers with
// anything but 0 fails an ordinary test run.
TEST(PylFuzzCorpus, ReplaysEverySeed) {
    // The corpus is handed to the named directory before the replay, so a seed that fails below
    // cannot keep it from being written.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writePylSeedCorpus(dir);
    for (int h = 0; h < testsupport::kPylFuzzHarnessCount; ++h) {
        const std::vector<std::string> seeds = testsupport::pylSeedCorpus(h);
        EXPECT_GE(seeds.size(), 12u);
        for (size_t i = 0; i < seeds.size(); ++i) {
            const std::string label =
                std::string(testsupport::pylFuzzHarnessName(h)) + " seed " + std::to_string(i);
            // Built anew for each seed, so its label names the one being run.
            const testsupport::ReplayDeadline deadline(label);
            EXPECT_EQ(testsupport::runPylFuzzHarness(h, reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                     seeds[i].size()),
                      0)
                << label;
        }
    }
}

} // namespace
} // namespace particles_pyl_fuzz_test
