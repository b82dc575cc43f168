// The automation parser's and automation file's fuzz seeds, replayed through
// the harness bodies; with KELVANE_FUZZ_CORPUS naming a directory they are
// also written there.

#include "fuzz/harnesses/autorun_fuzz.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace entity_autorun_fuzz_test {
namespace {

int run(const std::string& bytes) {
    return testsupport::runAutorunParserFuzzHarness(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                    bytes.size());
}

TEST(AutorunFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeAutorunParserSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::autorunParserSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(run(seeds[i]), 0) << "seed " << i << ": " << seeds[i];
}

// Lines of the parser's own punctuation in random order parse or fail cleanly.
TEST(AutorunFuzzCorpus, PunctuationSoupParsesOrFailsCleanly) {
    std::mt19937 random(5);
    const char alphabet[] = "(),=\" \tab";
    for (int i = 0; i < 2000; ++i) {
        std::string line(random() % 80, ' ');
        for (char& c : line) c = alphabet[random() % (sizeof alphabet - 1)];
        ASSERT_EQ(run(line), 0) << line;
    }
}

int obey(const std::string& bytes) {
    return testsupport::runAutorunFileFuzzHarness(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  bytes.size());
}

TEST(AutorunFuzzCorpus, ReplaysEveryFileSeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeAutorunFileSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::autorunFileSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("autorun_file seed " + std::to_string(i));
        EXPECT_EQ(obey(seeds[i]), 0) << "seed " << i << ": " << seeds[i];
    }
}

// Every byte of a file of every command, changed one at a time to anything,
// is obeyed or refused, and the automation always ends.
TEST(AutorunFuzzCorpus, SingleByteDamageOfAFileEnds) {
    std::mt19937 random(48);
    const std::string seed = testsupport::autorunFileSeedCorpus()[1];
    for (size_t at = 0; at < seed.size(); ++at) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(obey(damaged), 0) << "byte " << at;
    }
}

} // namespace
} // namespace entity_autorun_fuzz_test
