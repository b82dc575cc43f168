// The save banner's picture readers' fuzz seeds, replayed through the harness
// bodies; with KELVANE_FUZZ_CORPUS naming a directory they are also written
// there.

#include "fuzz/harnesses/banner_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace platform_banner_fuzz_test {
namespace {

int run(int harness, const std::string& s) {
    return testsupport::runBannerFuzzHarness(harness, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(BannerFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeBannerSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::bannerSeedCorpus();
    for (int h = 0; h < testsupport::kBannerFuzzHarnessCount; ++h)
        for (size_t i = 0; i < seeds.size(); ++i) {
            const testsupport::ReplayDeadline deadline(std::string(testsupport::bannerFuzzHarnessName(h)) +
                                                       " seed " + std::to_string(i));
            EXPECT_EQ(run(h, seeds[i]), 0) << testsupport::bannerFuzzHarnessName(h) << " seed " << i;
        }
}

// Every byte of a block walk's heads, changed one at a time to anything, reads
// the texture or refuses it without writing past the picture.
TEST(BannerFuzzCorpus, SingleByteDamageOfTheBlockHeadsIsHandled) {
    std::mt19937 random(49);
    const std::string seed = testsupport::bannerSeedCorpus()[0];
    for (size_t at = 0; at < 38 + 12 + 7 + 12; ++at) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(run(testsupport::eBannerFuzzTga, damaged), 0) << "byte " << at;
    }
}

} // namespace
} // namespace platform_banner_fuzz_test
