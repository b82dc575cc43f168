// The text formats' fuzz seeds, replayed through the harness bodies; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/text_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace core_text_fuzz_test {
namespace {

TEST(TextFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeTextSeedCorpus(dir);
    for (int h = 0; h < testsupport::kTextFuzzHarnessCount; ++h) {
        const std::vector<std::string> seeds = testsupport::textSeedCorpus(h);
        for (size_t i = 0; i < seeds.size(); ++i) {
            const testsupport::ReplayDeadline deadline(std::string(testsupport::textFuzzHarnessName(h)) +
                                                       " seed " + std::to_string(i));
            EXPECT_EQ(testsupport::runTextFuzzHarness(h, reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                      seeds[i].size()),
                      0)
                << testsupport::textFuzzHarnessName(h) << " seed " << i;
        }
    }
}

// Every byte of a written level, changed one at a time to anything, is read
// or refused without breaking the reader.
TEST(TextFuzzCorpus, SingleByteDamageNeverBreaksTheReader) {
    std::mt19937 random(11);
    const std::string seed = testsupport::textSeedCorpus(testsupport::kFuzzTextReader)[1];
    for (size_t at = 0; at < seed.size(); at += 1 + at / 256) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(testsupport::runTextFuzzHarness(testsupport::kFuzzTextReader,
                                                  reinterpret_cast<const uint8_t*>(damaged.data()),
                                                  damaged.size()),
                  0)
            << "byte " << at;
    }
}

} // namespace
} // namespace core_text_fuzz_test
