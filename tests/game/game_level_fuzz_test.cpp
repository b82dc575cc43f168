// The fuzz seeds of a level of the game's own classes, replayed through the
// harness body; with KELVANE_FUZZ_CORPUS naming a directory they are also
// written there.

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "angler/Angler.h"
#include "angler/fishing_rod.h"
#include "characters/character.h"
#include "core/strlist.h"
#include "entity/actor.h"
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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace game_game_level_fuzz_test {
namespace {

using testsupport::LevelOutcome;

int run(const std::string& s, LevelOutcome* outcome = nullptr) {
    return testsupport::runGameLevelFuzzHarness(reinterpret_cast<const uint8_t*>(s.data()), s.size(),
                                                outcome);
}

const char* shown(LevelOutcome outcome) {
    switch (outcome) {
    case LevelOutcome::refused:
        return "refused";
    case LevelOutcome::read:
        return "read, not set up";
    case LevelOutcome::setUp:
        return "set up";
    }
    return "?";
}

// The harness starts the physics and the script machine once a process, as the
// game's start-up does; the suite takes them down again, so that the tests
// after it start their own.
class GameLevelFuzzCorpus : public testing::Test {
protected:
    // The game is the game base whose actors a level's actor fields name,
    // whatever a test before left current: a game base of its own, or none
    // when it deleted its own.
    void SetUp() override { gGameBase = gGame; }
    static void TearDownTestSuite() {
        gPhysics->kill();
        if (VeskaVirtualMachine::isInitialized()) VeskaVirtualMachine::kill();
    }
};

// Every seed passes the harness's checks, and the undamaged seeds, first in
// the corpus, come to what each is made for: a seed refused at its load passes
// the checks too, so a run in which every level were refused (the actors'
// fields naming actors of another game base than the game) would pass them.
TEST_F(GameLevelFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeGameLevelFuzzSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::gameLevelFuzzSeedCorpus();
    std::vector<LevelOutcome> outcomes;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("game_level seed " + std::to_string(i));
        LevelOutcome outcome = LevelOutcome::refused;
        EXPECT_EQ(run(seeds[i], &outcome), 0) << "seed " << i << "\n" << seeds[i];
        outcomes.push_back(outcome);
    }
    const struct {
        const char* seed;
        LevelOutcome outcome;
    } undamaged[] = {
        {"the test lake", LevelOutcome::setUp},
        {"the front end's path point", LevelOutcome::setUp},
        {"the other placeable classes", LevelOutcome::setUp},
        {"an AI node's cut animation block", LevelOutcome::refused},
        {"the trigger, emitter and wind source", LevelOutcome::setUp},
        {"the sample front end", LevelOutcome::setUp},
        {"the store", LevelOutcome::setUp},
        {"the garage", LevelOutcome::setUp},
        {"the trophy room", LevelOutcome::setUp},
        {"the rod listed first", LevelOutcome::setUp},
        {"the bass listed first", LevelOutcome::setUp},
        {"the hero beyond the world", LevelOutcome::read},
        {"two anglers carrying one rod", LevelOutcome::read},
    };
    ASSERT_GT(outcomes.size(), std::size(undamaged));
    for (size_t i = 0; i < std::size(undamaged); ++i)
        EXPECT_STREQ(shown(outcomes[i]), shown(undamaged[i].outcome))
            << "seed " << i << ", " << undamaged[i].seed;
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

// The harness's start-up (its disc, the renderer, the classes) in this
// process, for a test that loads and sets up a level of its own in the game.
int startTheHarness() {
    return run(testsupport::gameLevelFuzzSeedCorpus()[1]);
}

// The live actors that still reach the actor that was at `gone`: through a
// character's hand, an angler's rod, a carried actor's carrier or the hero
// list. Addresses are compared, never followed, so that a reference to a
// deleted actor is seen in every build, not only where the sanitizer watches
// the memory.
std::string actorsReaching(uintptr_t gone) {
    const auto at = [gone](const CActor* actor) { return reinterpret_cast<uintptr_t>(actor) == gone; };
    std::string reachers;
    for (CActor* a = gGame->actorListHead; a; a = a->nextActor) {
        if (const auto* c = static_cast<CCharacter*>(CEntity::cast(a, CCharacter::registryEntry.hash)))
            for (int hand = 0; hand < c->carryHandCount; ++hand)
                if (at(c->carryHands[hand].carriedActor))
                    reachers += std::string(" ") + a->getName() + "'s hand " + std::to_string(hand) + ";";
        if (const auto* angler = static_cast<CAngler*>(CEntity::cast(a, CAngler::registryEntry.hash));
            angler && at(angler->rod))
            reachers += std::string(" ") + a->getName() + "'s rod;";
        if (at(a->whoIsCarryingMe())) reachers += std::string(" ") + a->getName() + "'s carrier;";
    }
    for (CActor* hero : gHeroList)
        if (at(hero)) reachers += " the hero list;";
    return reachers;
}

// The hero angler carrying his rod and a box, and a bass, listed in every
// order: the unload deletes them in the order of the list, and whichever goes
// first, the others' destructors must not reach it (nor a casting game the rod
// lacks). The unload is first taken a step at a time, as the game base takes
// it (the head of the actor list deleted until none is left): after each
// deletion no live actor still reaches the deleted one, which every build
// checks. Then the harness runs the level through the game's own unload.
TEST_F(GameLevelFuzzCorpus, UnloadReachesNoDeletedActorInAnyOrder) {
    const std::map<std::string, testsupport::LevelActor> actors = {
        {"Angler", {"Angler", "CAngler", {{"carried_actor_0", "Rod"}, {"carried_actor_1", "Box"}}}},
        {"Box", {"Box", "CBoxActor", {}}},
        {"Rod", {"Rod", "CFishingRod", {}}},
        {"e", {"e", "CLMBass", {}}},
    };
    std::vector<std::vector<std::string>> orders;
    std::vector<std::string> names = {"Angler", "Box", "Rod", "e"}; // sorted, for the permutations
    do orders.push_back(names);
    while (std::next_permutation(names.begin(), names.end()));
    ASSERT_EQ(startTheHarness(), 0);
    for (const std::vector<std::string>& order : orders) {
        testsupport::LevelText level;
        for (const std::string& name : order) level.actors.push_back(actors.at(name));
        level.heroes = {{"hero_0", "Angler"}};
        const std::string text = testsupport::buildLevelText(level);

        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        FastString error;
        ASSERT_TRUE(gGame->loadLevelFromStream(in, error)) << error.c_str();
        CStrList errors, warnings;
        gGame->setupActors(errors, warnings);
        ASSERT_EQ(gHeroList[0], gGame->findActorByName("Angler")) << "the angler is the hero";
        // The level has no groups, missions or scripts, which the game base's
        // unload ends before its actors.
        while (CActor* head = gGame->actorListHead) {
            const std::string name = head->getName();
            const uintptr_t gone = reinterpret_cast<uintptr_t>(head);
            head->deleteThis();
            const std::string reachers = actorsReaching(gone);
            // Stops the order at once: the next deletion would follow the
            // stale reference.
            ASSERT_EQ(reachers, "") << name << " deleted, of the order " << testing::PrintToString(order);
        }
        gGame->unloadLevel();
        gGame->resetCaches();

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
    ASSERT_EQ(startTheHarness(), 0);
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
