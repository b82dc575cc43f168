// The fuzz seeds of a level of the game's own classes, replayed through the
// harness body; with KELVANE_FUZZ_CORPUS naming a directory they are also
// written there.

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fuzz/harnesses/game_level_fuzz.h"
#include "fuzz/harnesses/level_fuzz.h"
#include "game/game.h"
#include "physics/physics.h"
#include "render/texture.h"
#include "sdk/host.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/frontend_writers.h"
#include "tools/formats/level_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace game_game_level_fuzz_test {
namespace {

int run(const std::string& s) {
    return testsupport::runGameLevelFuzzHarness(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The harness starts the physics and the script machine once a process, as the
// game's start-up does; the suite takes them down again, so that the tests
// after it start their own.
class GameLevelFuzzCorpus : public testing::Test {
protected:
    static void TearDownTestSuite() {
        gPhysics->kill();
        if (VeskaVirtualMachine::isInitialized()) VeskaVirtualMachine::kill();
    }
};

TEST_F(GameLevelFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeGameLevelFuzzSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::gameLevelFuzzSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("game_level seed " + std::to_string(i));
        EXPECT_EQ(run(seeds[i]), 0) << "seed " << i << "\n" << seeds[i];
    }
}

// Bytes of the test lake's level, changed one at a time to anything, are read
// or refused cleanly, every actor set up or refused with its reason, and the
// unload leaves nothing behind.
TEST_F(GameLevelFuzzCorpus, SingleByteDamageIsHandled) {
    std::mt19937 random(19);
    const std::string seed = testsupport::gameLevelFuzzSeedCorpus()[0];
    for (size_t at = 0; at < seed.size(); at += 1 + at / 128) {
        std::string damaged = seed;
        damaged[at] = static_cast<char>(random());
        ASSERT_EQ(run(damaged), 0) << "byte " << at << "\n" << damaged;
    }
}

// The hero angler carrying his rod, and a bass, listed in every order: the
// unload deletes them in the order of the list, and whichever goes first, the
// others' destructors must not reach it (nor a casting game the rod lacks).
// The sanitizer build is what sees a read of a deleted actor; every build sees
// a read through the rod's missing casting game.
TEST_F(GameLevelFuzzCorpus, UnloadReachesNoDeletedActorInAnyOrder) {
    const std::map<std::string, testsupport::LevelActor> actors = {
        {"Rod", {"Rod", "CFishingRod", {}}},
        {"e", {"e", "CLMBass", {}}},
        {"Angler", {"Angler", "CAngler", {{"carried_actor_0", "Rod"}}}},
    };
    const std::vector<std::vector<std::string>> orders = {
        {"Rod", "e", "Angler"}, {"Rod", "Angler", "e"}, {"e", "Rod", "Angler"},
        {"e", "Angler", "Rod"}, {"Angler", "Rod", "e"}, {"Angler", "e", "Rod"},
    };
    for (const std::vector<std::string>& order : orders) {
        testsupport::LevelText level;
        for (const std::string& name : order) level.actors.push_back(actors.at(name));
        level.heroes = {{"hero_0", "Angler"}};
        const std::string text = testsupport::buildLevelText(level);
        EXPECT_EQ(run(text), 0) << text;
    }
}

// A level in which two characters carry one rod stops the game, as the second
// picks up a rod that thinks the first carries it; the harness reads and
// unloads such a level without setting it up, as it does one beyond the world.
// One character carrying the rod in both hands, or each character its own rod,
// is set up. Each row is replayed in a process of its own, so that a fatal
// stop fails the row instead of ending the test run.
TEST_F(GameLevelFuzzCorpus, ALevelWithTwoCarriersOfOneActorIsReadAndUnloadedNotSetUp) {
    using testsupport::LevelActor;
    const LevelActor rod{"Rod", "CFishingRod", {}};
    const struct {
        const char* name;
        std::vector<LevelActor> actors;
        bool oneCarrierEach;
    } cases[] = {
        {"each angler his own rod",
         {{"A", "CAngler", {{"carried_actor_0", "Rod"}}},
          {"B", "CAngler", {{"carried_actor_0", "Rod2"}}},
          rod,
          {"Rod2", "CFishingRod", {}}},
         true},
        {"one angler, the rod in both hands",
         {{"A", "CAngler", {{"carried_actor_0", "Rod"}, {"carried_actor_1", "Rod"}}},
          {"B", "CAngler", {}},
          rod},
         true},
        {"two anglers, one rod",
         {{"A", "CAngler", {{"carried_actor_0", "Rod"}}},
          {"B", "CAngler", {{"carried_actor_0", "Rod"}}},
          rod},
         false},
    };
    // The harness's start-up (its disc, the renderer, the classes) in this
    // process, for the set-up below.
    ASSERT_EQ(run(testsupport::gameLevelFuzzSeedCorpus()[1]), 0);
    for (const auto& c : cases) {
        testsupport::LevelText level;
        level.actors = c.actors;
        const std::string text = testsupport::buildLevelText(level);
        EXPECT_EXIT(std::exit(run(text)), testing::ExitedWithCode(0), "") << c.name;

        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        FastString error;
        ASSERT_TRUE(gGame->loadLevelFromStream(in, error)) << c.name << ": " << error.c_str();
        EXPECT_EQ(testsupport::carriedByOneCharacterAtMost(*gGame), c.oneCarrierEach) << c.name;
        // The game itself sets the level up (what it refuses, it refuses with
        // its reason), and stops on two carriers.
        const auto setUp = [] {
            CStrList errors, warnings;
            gGame->setupActors(errors, warnings);
            std::exit(0);
        };
        if (c.oneCarrierEach)
            EXPECT_EXIT(setUp(), testing::ExitedWithCode(0), "") << c.name;
        else
            EXPECT_EXIT(setUp(), testing::ExitedWithCode(host::kExitFatal),
                        "Msg: B is carrying Rod, but Rod thinks it is being carried by A\n")
                << c.name;
        gGame->unloadLevel();
    }
}

// A fuzzing run replays inputs for hours in one process. The sample front
// end caches menu textures the harness's disc does not hold, and a texture
// that fails to load keeps its slot: replayed again and again, it must leave
// the texture table as one replay leaves it, never filling it.
TEST_F(GameLevelFuzzCorpus, ReplaysLeaveTheTextureTableAsOneReplayDoes) {
    const std::string frontEnd = testsupport::buildLevelText(testsupport::sampleFrontEndLevel());
    ASSERT_EQ(run(frontEnd), 0);
    const int slots = slotCountUsed;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run(frontEnd), 0);
        EXPECT_EQ(slotCountUsed, slots) << "replay " << i + 2;
    }
}

} // namespace
} // namespace game_game_level_fuzz_test
