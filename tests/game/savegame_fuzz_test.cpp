// The game save reader's fuzz seeds, replayed through the harness body; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/savegame_fuzz.h"

#include "tests/support/nand_fixture.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/save_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace game_savegame_fuzz_test {
namespace {

class SaveGameFuzzCorpus : public testing::Test {
protected:
    testsupport::TestNand memory;
};

int run(const std::string& bytes) {
    return testsupport::runSaveGameFuzzHarness(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST_F(SaveGameFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeSaveGameSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::saveGameSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("save_game seed " + std::to_string(i));
        EXPECT_EQ(run(seeds[i]), 0) << "seed " << i;
    }
}

// Bytes of the records' fields, changed at random, are read safely.
TEST_F(SaveGameFuzzCorpus, DamagedRecordsAreReadSafely) {
    std::mt19937 random(7);
    const std::string seed = testsupport::saveGameSeedCorpus()[0];
    for (int i = 0; i < 100; ++i) {
        std::string damaged = seed;
        for (int k = 0; k < 8; ++k) damaged[2560 + 4 + random() % 74376] = static_cast<char>(random());
        ASSERT_EQ(run(damaged), 0) << "input " << i;
    }
}

} // namespace
} // namespace game_savegame_fuzz_test
