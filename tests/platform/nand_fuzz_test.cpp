// The NAND save reader's fuzz seeds, replayed through the harness body; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/nand_fuzz.h"

#include "tests/support/nand_fixture.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace platform_nand_fuzz_test {
namespace {

class NandFuzzCorpus : public testing::Test {
protected:
    testsupport::TestNand memory;
};

int run(const std::string& bytes) {
    return testsupport::runNandSaveFuzzHarness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST_F(NandFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeNandSaveSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::nandSaveSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("nand_save seed " + std::to_string(i));
        EXPECT_EQ(run(seeds[i]), 0) << "seed " << i;
    }
}

// Bytes of the header's numbers and strings, changed at random, are read or
// refused cleanly.
TEST_F(NandFuzzCorpus, DamagedHeadersAreReadOrRefusedCleanly) {
    std::mt19937 random(11);
    const std::string seed = testsupport::nandSaveSeedCorpus()[2];
    for (int i = 0; i < 200; ++i) {
        std::string damaged = seed;
        damaged[2100 + random() % 160] = static_cast<char>(random());
        ASSERT_EQ(run(damaged), 0) << "input " << i;
    }
}

} // namespace
} // namespace platform_nand_fuzz_test
