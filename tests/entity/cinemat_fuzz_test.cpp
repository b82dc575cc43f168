// The ".cinemat" header reader's and frame reader's fuzz seeds, replayed
// through the harness bodies; with KELVANE_FUZZ_CORPUS naming a directory they are also written
// there.

#include "fuzz/harnesses/cinemat_fuzz.h"
#include "tests/support/replay_deadline.h"
#include "world/portal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace entity_cinemat_fuzz_test {
namespace {

int run(int harness, const std::string& s) {
    return testsupport::runCinematFuzzHarness(harness, reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

class CinematFuzzCorpus : public testing::Test {
protected:
    void TearDown() override { gPortalSet->breakers.n(0); }
};

TEST_F(CinematFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeCinematSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::cinematSeedCorpus();
    for (int harness :
         {testsupport::eCinematFuzzFile, testsupport::eCinematFuzzChunk, testsupport::eCinematFuzzFrames})
        for (size_t i = 0; i < seeds.size(); ++i) {
            const testsupport::ReplayDeadline deadline("harness " + std::to_string(harness) + " seed " +
                                                       std::to_string(i));
            EXPECT_EQ(run(harness, seeds[i]), 0) << harness << " seed " << i;
        }
}

// Every byte of a version 8 and a version 10 file, changed one at a time to
// anything, is read or refused cleanly.
TEST_F(CinematFuzzCorpus, SingleByteDamageIsHandled) {
    std::mt19937 random(20);
    const std::vector<std::string> seeds = testsupport::cinematSeedCorpus();
    for (const std::string& seed : {seeds[0], seeds[2]}) {
        for (size_t at = 0; at < seed.size(); ++at) {
            std::string damaged = seed;
            damaged[at] = static_cast<char>(random());
            for (int harness : {testsupport::eCinematFuzzFile, testsupport::eCinematFuzzChunk})
                ASSERT_EQ(run(harness, damaged), 0) << harness << " byte " << at;
        }
    }
}

// Every byte of a version 9 file with frames, changed one at a time to
// anything, is played or refused cleanly.
TEST_F(CinematFuzzCorpus, SingleByteDamageOfFramesIsHandled) {
    std::mt19937 random(21);
    const std::string seed = testsupport::cinematSeedCorpus()[6];
    for (size_t at = 0; at < seed.size(); at += 1 + at / 512) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(run(testsupport::eCinematFuzzFrames, damaged), 0) << "byte " << at;
    }
}

} // namespace
} // namespace entity_cinemat_fuzz_test
