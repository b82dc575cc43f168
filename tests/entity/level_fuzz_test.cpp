// The level reader's fuzz seeds, replayed through the harness body; with
// KELVANE_FUZZ_CORPUS naming a directory they are also written there.

#include "fuzz/harnesses/level_fuzz.h"
#include "sdk/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace entity_level_fuzz_test {
namespace {

int run(const std::string& s) {
    return testsupport::runLevelFuzzHarness(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

TEST(LevelFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeLevelFuzzSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::levelFuzzSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) EXPECT_EQ(run(seeds[i]), 0) << "seed " << i << "\n" << seeds[i];
}

// Every byte of the full level, changed one at a time to anything, is read or
// refused cleanly, and the unload leaves nothing behind.
TEST(LevelFuzzCorpus, SingleByteDamageIsHandled) {
    std::mt19937 random(17);
    const std::string seed = testsupport::levelFuzzSeedCorpus()[0];
    for (size_t at = 0; at < seed.size(); ++at) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(run(damaged), 0) << "byte " << at << "\n" << damaged;
    }
}

// The level that .ci/extra replays through the fuzz program to see its fatal
// stop keep the input: its group takes one actor more than a group holds, and
// the game stops as it reads the level. With KELVANE_FUZZ_CORPUS naming a
// directory it is written there, apart from the seeds.
TEST(LevelFuzzCorpus, AGroupOfOneActorTooManyStopsTheGame) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeLevelFuzzFatalInput(dir);
    EXPECT_EXIT(
        run(testsupport::levelFuzzFatalInput()), testing::ExitedWithCode(host::kExitFatal),
        "Msg: CActorGroup::add - actor group 'Crowd' is full \\(256 actors\\) - can't add actor A256\n");
}

} // namespace
} // namespace entity_level_fuzz_test
