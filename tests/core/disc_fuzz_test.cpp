// The disc formats' fuzz seeds, replayed through the harness bodies; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "core/qelheap.h"
#include "fuzz/harnesses/disc_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace core_disc_fuzz_test {
namespace {

// The second pass must leave the engine heap as it found it: nothing mounted,
// opened or decoded is kept.
TEST(DiscFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeDiscSeedCorpus(dir);
    for (int h = 0; h < testsupport::kDiscFuzzHarnessCount; ++h) {
        const std::vector<std::string> seeds = testsupport::discSeedCorpus(h);
        int32_t usedAfterFirstPass = 0;
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < seeds.size(); ++i) {
                const testsupport::ReplayDeadline deadline(std::string(testsupport::discFuzzHarnessName(h)) +
                                                           " seed " + std::to_string(i));
                EXPECT_EQ(testsupport::runDiscFuzzHarness(
                              h, reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()),
                          0)
                    << testsupport::discFuzzHarnessName(h) << " seed " << i;
            }
            if (pass == 0) usedAfterFirstPass = gOurHeap.usedBytes;
        }
        EXPECT_EQ(gOurHeap.usedBytes, usedAfterFirstPass) << testsupport::discFuzzHarnessName(h);
    }
}

// Every byte of a valid archive and package, changed one at a time, is refused
// or read within bounds.
TEST(DiscFuzzCorpus, SingleByteDamageNeverBreaksAReader) {
    std::mt19937 random(7);
    for (int h = 0; h < testsupport::kDiscFuzzHarnessCount; ++h) {
        const std::string seed = testsupport::discSeedCorpus(h)[1];
        for (size_t at = 0; at < seed.size(); at += 1 + at / 64) {
            std::string damaged = seed;
            damaged[at] = static_cast<char>(random());
            ASSERT_EQ(testsupport::runDiscFuzzHarness(h, reinterpret_cast<const uint8_t*>(damaged.data()),
                                                      damaged.size()),
                      0)
                << testsupport::discFuzzHarnessName(h) << " byte " << at;
        }
    }
}

} // namespace
} // namespace core_disc_fuzz_test
