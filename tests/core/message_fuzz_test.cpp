// The message list's and the dialog database's fuzz seeds, replayed through
// the harness bodies; with KELVANE_FUZZ_CORPUS naming a directory they are also
// written there.

#include "fuzz/harnesses/message_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace core_message_fuzz_test {
namespace {

int run(int harness, const std::string& s) {
    return testsupport::runMessageFuzzHarness(harness, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(MessageFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeMessageSeedCorpus(dir);
    for (int h = 0; h < testsupport::kMessageFuzzHarnessCount; ++h) {
        const std::vector<std::string> seeds = testsupport::messageSeedCorpus(h);
        for (size_t i = 0; i < seeds.size(); ++i) {
            const testsupport::ReplayDeadline deadline(std::string(testsupport::messageFuzzHarnessName(h)) +
                                                       " seed " + std::to_string(i));
            EXPECT_EQ(run(h, seeds[i]), 0) << testsupport::messageFuzzHarnessName(h) << " seed " << i;
        }
    }
}

// Every byte of the first written file of each, changed one at a time to
// anything, is read or refused with a reason.
TEST(MessageFuzzCorpus, SingleByteDamageIsHandled) {
    std::mt19937 random(47);
    for (int h = 0; h < testsupport::kMessageFuzzHarnessCount; ++h) {
        const std::string seed = testsupport::messageSeedCorpus(h)[0];
        for (size_t at = 0; at < seed.size(); ++at) {
            std::string damaged = seed;
            damaged[at] = static_cast<char>(random());
            ASSERT_EQ(run(h, damaged), 0) << testsupport::messageFuzzHarnessName(h) << " byte " << at;
        }
    }
}

} // namespace
} // namespace core_message_fuzz_test
