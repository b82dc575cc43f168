// The sound bank's fuzz corpus, replayed through its harness.

#include "fuzz/harnesses/snb_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace sound_snb_fuzz_test {
namespace {

// Each seed must bring the harness back with 0. The index in the deadline's label and in the
// failure text is the seed's place in snbSeedCorpus().
TEST(SnbFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeSnbSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::snbSeedCorpus();
    // Without a lower bound an empty corpus would pass, since the loop would have nothing to
    // check.
    ASSERT_GE(seeds.size(), 20u);
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Lives for one pass of the loop, so each seed has its own deadline.
        testsupport::ReplayDeadline deadline("snb seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runSnbFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                 seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace sound_snb_fuzz_test
