// Fish spawners: the class, the initial count and the cap, the countdown,
// slots freed by despawn, the legendary flag, the underwater camera's view
// cone, the fish type, the range, the legendary hint and the bounded loop.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "angler/Angler.h"
#include "core/mathutil.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/scratch.h"
#include "tests/support/pyl_effects.h"
#include "tools/formats/lakelife_support.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/sound_bank_rig.h"
#include "tools/formats/skeletal_writers.h"

namespace fish_spawner_test {
namespace {

using testsupport::CSpawnLake;

class SpawnerTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerLakeLifeClasses();
        ASSERT_TRUE(lake.ok);
        gRandomNumber = 12345;
        node.pos.value = CVector(0, 0, 40);
        node.radius = 20.0f;
        spawner.territoryNode = &node;
        spawner.fishClass = testsupport::kStandInMusky;
        // The camera high above the water sees nothing the fish do.
        gMainView->position = CVector(0, 50, 0);
        gMainView->orientation = CEulerAngles(0, 0, 0);
        CFish::ResetLegendary();
    }
    void TearDown() override {
        for (CFish* f : despawned) deleteActor(f, true);
    }
    // Sends a spawned fish away, keeping it for deletion at the end.
    void despawn(CFish* fish) {
        fish->despawn();
        despawned.push_back(fish);
    }
    int filledSlots() const {
        int n = 0;
        for (int i = 0; i < CFishSpawner::kMaxSpawns; ++i) n += spawner.slot(i) != nullptr;
        return n;
    }

    CSpawnLake lake;
    CTerritoryNode node;
    CFishSpawner spawner;
    std::vector<CFish*> despawned;
};

TEST_F(SpawnerTest, TheClassHasItsPropertiesAndMethods) {
    CEntityClassType* type = gActorClassRegistry->findByClassName("CFishSpawner");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(CFishSpawner::fileVersion, 3);
    const char* tags[] = {"FishClass",           "averageSpawnDelay",   "m_maxSpawnDelay",
                          "numSpawnsBeforeStop", "m_initSpawnCount",    "m_hTerritoryNode",
                          "claimEvent",          "legendaryClaimEvent", "m_bCanSpawnLegendary"};
    const int base = CActor::registryEntry.propertyCount;
    ASSERT_EQ(type->propertyCount, base + 9);
    for (int i = 0; i < 9; ++i) EXPECT_STREQ(type->getPropertyByIndex(base + i)->tag, tags[i]);
    CFishSpawner fresh;
    EXPECT_EQ(fresh.fishClass, 2);
    EXPECT_EQ(fresh.minSpawnDelay, 10);
    EXPECT_EQ(fresh.maxSpawnDelay, 15.0f);
    EXPECT_EQ(fresh.maxSpawnCount, 10);
    EXPECT_EQ(fresh.initSpawnCount, 0);
    EXPECT_FALSE(fresh.canSpawnLegendary);
    EXPECT_FALSE(fresh.spawning);
    EXPECT_EQ(fresh.hintEffect, -1);
    EXPECT_EQ(fresh.hintCountdown, 600.0f);
    EXPECT_STREQ(kFishClassEnum[12], "CEel");
    EXPECT_STREQ(kFishFilenameEnum[4], "Northern_Pikepose");
    EXPECT_STREQ(kLegendaryHintFxName, "fx_unlock_legendary.pyl");
}

TEST_F(SpawnerTest, AMadeFishLiesInTheTerritoryBetweenItsDepthsAndBelongsToTheSpawner) {
    for (int i = 0; i < 10; ++i) {
        CFish* fish = spawner.makeSpawn();
        ASSERT_NE(fish, nullptr) << i;
        EXPECT_EQ(spawner.slot(i), fish);
        EXPECT_EQ(fish->owner, static_cast<IAnimalSpawner*>(&spawner));
        EXPECT_EQ(fish->territory, &node);
        EXPECT_TRUE(fish->actorFlags & CActorBase::eFlagNoCheckpoint);
        const CVector p = fish->pos.get();
        EXPECT_LE(std::hypot(p.x - 0.0f, p.z - 40.0f), 20.0f + 1e-3f);
        EXPECT_LE(p.y, fish->depthTop);
        EXPECT_GE(p.y, fish->depthBottom);
        EXPECT_TRUE(fish->isOfType("CMusky"));
    }
    EXPECT_EQ(spawner.liveCount(), 10);
    EXPECT_EQ(spawner.totalSpawned, 10);
    EXPECT_EQ(spawner.makeSpawn(), nullptr) << "every slot is full";
    // A despawned fish frees its own slot; the next spawn fills it.
    CFish* third = spawner.slot(3);
    despawn(third);
    EXPECT_EQ(spawner.slot(3), nullptr);
    EXPECT_EQ(spawner.liveCount(), 9);
    EXPECT_EQ(third->owner, nullptr);
    CFish* again = spawner.makeSpawn();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(spawner.slot(3), again);
    EXPECT_EQ(spawner.totalSpawned, 11);
}

TEST_F(SpawnerTest, TheInitialCountPassesTheCapAndTheCountdownWaitsBelowIt) {
    spawner.initSpawnCount = 8;
    spawner.maxSpawnCount = 5;
    spawner.minSpawnDelay = 2;
    spawner.maxSpawnDelay = 4.0f;
    CAngler player;
    spawner.angler = &player;
    spawner.enableSpawner();
    EXPECT_TRUE(spawner.spawning);
    EXPECT_EQ(spawner.liveCount(), 8);
    spawner.spawnCountdown = 0.0f;
    spawner.process(1.0f);
    EXPECT_EQ(spawner.liveCount(), 8) << "no timed spawning at or above the cap";
    EXPECT_EQ(spawner.spawnCountdown, 0.0f) << "the countdown waits too";
    for (int i = 0; i < 4; ++i) despawn(spawner.slot(i));
    EXPECT_EQ(spawner.liveCount(), 4);
    spawner.spawnCountdown = 1.5f;
    spawner.process(1.0f);
    EXPECT_EQ(spawner.liveCount(), 4);
    EXPECT_FLOAT_EQ(spawner.spawnCountdown, 0.5f);
    spawner.process(0.5f);
    EXPECT_EQ(spawner.liveCount(), 5) << "at 0 the countdown makes a fish";
    EXPECT_GE(spawner.spawnCountdown, 2.0f);
    EXPECT_LE(spawner.spawnCountdown, 4.0f);
    // Switched off, the spawner sends every fish away and makes no more.
    std::vector<CFish*> live;
    for (int i = 0; i < CFishSpawner::kMaxSpawns; ++i)
        if (spawner.slot(i)) live.push_back(spawner.slot(i));
    ASSERT_EQ(live.size(), 5u);
    spawner.disableSpawner();
    EXPECT_FALSE(spawner.spawning);
    EXPECT_EQ(spawner.liveCount(), 0);
    EXPECT_EQ(filledSlots(), 0);
    for (CFish* f : live) {
        EXPECT_TRUE(f->actorFlags & CActorBase::eFlagMarkedForDeletion);
        EXPECT_EQ(f->owner, nullptr);
        despawned.push_back(f);
    }
    spawner.spawnCountdown = 0.0f;
    spawner.process(1.0f);
    EXPECT_EQ(spawner.liveCount(), 0);
}

// Counts the calls of makeSpawn and lets every other one of them fail.
class CCountingSpawner : public CFishSpawner {
public:
    CFish* makeSpawn() override {
        ++calls;
        if (calls % 2 == 0) return nullptr;
        return CFishSpawner::makeSpawn();
    }
    int calls = 0;
};

TEST_F(SpawnerTest, SwitchingOnStopsAtTheSlotsOrAfterAHundredFruitlessCalls) {
    CCountingSpawner counting;
    counting.territoryNode = &node;
    counting.fishClass = testsupport::kStandInSunfish;
    counting.initSpawnCount = 12;
    counting.enableSpawner();
    EXPECT_EQ(counting.liveCount(), 10) << "ten slots, whatever the count asks";
    EXPECT_EQ(counting.calls, 19);
    for (int i = 0; i < CFishSpawner::kMaxSpawns; ++i) despawned.push_back(counting.slot(i));
    counting.disableSpawner();

    // A territory off the fish's water never gives a fish.
    CTerritoryNode ashore;
    ashore.pos.value = CVector(500, 0, 500);
    counting.territoryNode = &ashore;
    counting.calls = 0;
    counting.enableSpawner();
    EXPECT_EQ(counting.liveCount(), 0);
    EXPECT_EQ(counting.calls, CFishSpawner::kMaxFruitlessSpawns);
    // A class that cannot be made gives nothing either.
    counting.territoryNode = &node;
    counting.fishClass = 0; // no Black Crappie is registered here
    counting.calls = 0;
    counting.enableSpawner();
    EXPECT_EQ(counting.calls, CFishSpawner::kMaxFruitlessSpawns);
    // Calls that fail between successes do not add up to the limit.
    counting.fishClass = testsupport::kStandInSunfish;
    counting.initSpawnCount = 3;
    counting.calls = 0;
    counting.enableSpawner();
    EXPECT_EQ(counting.liveCount(), 3);
    for (int i = 0; i < 3; ++i) despawned.push_back(counting.slot(i));
    counting.disableSpawner();
}

TEST_F(SpawnerTest, OnlyALegendaryFishThatGotAwayLetsAnotherOfItsSpeciesSpawn) {
    struct Case {
        bool legendary, landed, flagAfter;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}};
    for (const Case& c : cases) {
        CFish* fish = spawner.makeSpawn();
        ASSERT_NE(fish, nullptr);
        fish->attributes.species = eMusky;
        fish->legendary = c.legendary;
        fish->landed = c.landed;
        CFish::SetLegendarySpawned(eMusky, true);
        despawn(fish);
        EXPECT_EQ(CFish::isLegendarySpawned(eMusky), c.flagAfter) << c.legendary << c.landed;
        EXPECT_EQ(spawner.liveCount(), 0);
    }
    // A fish the spawner does not hold changes nothing.
    CFish* mine = spawner.makeSpawn();
    testsupport::CStandInFish stranger;
    spawner.removeRefToSpawnling(&stranger);
    EXPECT_EQ(spawner.liveCount(), 1);
    EXPECT_EQ(spawner.slot(0), mine);
}

TEST_F(SpawnerTest, AnUnderwaterCameraHidesNoFishBeyondEightyFeetOrOutsideItsCone) {
    const float kDot = CFishSpawner::kViewConeDot;
    EXPECT_EQ(kDot, 0.7301736f);
    // The camera 5 ft under the water looks along +z.
    gMainView->position = CVector(0, -5, 0);
    gMainView->orientation = CEulerAngles(0, 0, 0);
    const auto at = [](float distance, float dot) {
        const float side = std::sqrt(1.0f - dot * dot);
        return CVector(distance * side, -5.0f, distance * dot);
    };
    struct Case {
        CVector p;
        bool hidden;
        const char* what;
    } cases[] = {
        {at(50, kDot + 0.001f), true, "just inside the cone"},
        {at(50, kDot - 0.001f), false, "just outside the cone"},
        {at(79.9f, 1.0f), true, "straight ahead within 80 ft"},
        {at(80.0f, 1.0f), false, "80 ft away"},
        {at(50, -1.0f), false, "behind the camera"},
        {CVector(150, -5, 50), true, "off the fish's water"},
    };
    for (const Case& c : cases) EXPECT_EQ(spawner.shouldNotSpawn(c.p), c.hidden) << c.what;
    // A camera above the water hides nothing on the water polygons.
    gMainView->position = CVector(0, 1, 0);
    EXPECT_FALSE(spawner.shouldNotSpawn(at(50, 1.0f)));
    EXPECT_TRUE(spawner.shouldNotSpawn(CVector(150, -5, 50)));
}

TEST_F(SpawnerTest, TheRandomPointIsTwoFeetDownWithinTheRadius) {
    for (int i = 0; i < 200; ++i) {
        const CVector p = spawner.generateRandomPos();
        EXPECT_EQ(p.y, -2.0f);
        EXPECT_LE(std::hypot(p.x, p.z - 40.0f), 20.0f + 1e-3f);
    }
    CFishSpawner homeless;
    EXPECT_EQ(homeless.generateRandomPos(), CVector(0, 0, 0));
}

TEST_F(SpawnerTest, TheFishTypeTakesOnlyRegisteredSpeciesClasses) {
    struct Case {
        const char* name;
        int fishClass;
    } cases[] = {
        {"CMusky", 3},         {"csunfish", 8},    {nullptr, 8}, {"", 8},
        {"CTerritoryNode", 8}, {"CNoSuchFish", 8}, {"CEel", 8}, // a species name, but no class of it is
                                                                // registered here
    };
    for (const Case& c : cases) {
        spawner.setFishType(c.name);
        EXPECT_EQ(spawner.fishClass, c.fishClass) << (c.name ? c.name : "null");
    }
}

TEST_F(SpawnerTest, TheRangeReachesPastTheTerritorysEdge) {
    EXPECT_TRUE(spawner.isInRange(CVector(0, 0, 40 + 119.9f), 100.0f));
    EXPECT_FALSE(spawner.isInRange(CVector(0, 0, 40 + 120.0f), 100.0f)) << "strictly below (d + radius)^2";
    EXPECT_TRUE(spawner.isInRange(CVector(0, 0, 40), 0.0f));
    CFishSpawner homeless;
    EXPECT_FALSE(homeless.isInRange(homeless.pos.get(), 1000.0f));
}

TEST_F(SpawnerTest, TheLegendaryHintShowsAfterTenMinutesNearbyForThreeSeconds) {
    DynamicString error;
    CStrList warnings;
    testsupport::preloadEffects({kLegendaryHintFxName});
    ASSERT_TRUE(gFx->cacheEffect(kLegendaryHintFxName, error, warnings));
    CAngler player;
    spawner.angler = &player;
    spawner.canSpawnLegendary = true;
    spawner.pos.value = CVector(10, 0, 10);
    // 300 ft away horizontally the countdown does not run.
    player.pos.value = CVector(10, 50, 310);
    spawner.process(100.0f);
    EXPECT_EQ(spawner.hintCountdown, 600.0f);
    player.pos.value = CVector(10, 50, 309);
    for (int i = 0; i < 5; ++i) spawner.process(100.0f);
    EXPECT_FLOAT_EQ(spawner.hintCountdown, 100.0f);
    EXPECT_EQ(spawner.hintEffect, -1);
    spawner.process(100.0f);
    ASSERT_NE(spawner.hintEffect, -1);
    EXPECT_TRUE(spawner.hintShowing);
    EXPECT_TRUE(gFx->isEffectActive(spawner.hintEffect));
    EXPECT_EQ(testsupport::effectInstance(spawner.hintEffect)->position, CVector(10, 3, 10));
    EXPECT_EQ(spawner.hintCountdown, 3.0f);
    const int shown = spawner.hintEffect;
    spawner.process(2.9f);
    EXPECT_TRUE(gFx->isEffectActive(shown));
    spawner.process(0.2f);
    EXPECT_FALSE(gFx->isEffectActive(shown));
    EXPECT_FALSE(spawner.hintShowing);
    EXPECT_GE(spawner.hintCountdown, 120.0f);
    EXPECT_LE(spawner.hintCountdown, 600.0f);
    // Without legendary fish there is no hint.
    CFishSpawner plain;
    plain.angler = spawner.angler;
    plain.process(1000.0f);
    EXPECT_EQ(plain.hintCountdown, 600.0f);
}

} // namespace

namespace {

// A spawner switched on in the middle of a level makes its fish from models
// cached at set-up: the level's clean-up of unused assets, which runs after
// every actor has set up, must leave them, or the fish would read the disc
// in the middle of the game.
TEST_F(SpawnerTest, TheFishModelsStayCachedThroughTheLevelsCleanUp) {
    if (!gScratchMemory) initScratchMemory(); // posing a model takes the scratch stack
    initSkeletalSystem();                     // the caches clean up only once the system is up
    testsupport::TestDisc disc("spawner");
    for (const auto& [path, bytes] : testsupport::fishRigFiles({.baseName = "Walleye"}))
        disc.write(path.c_str(), bytes);
    disc.mount();
    spawner.fishClass = 9; // the walleye: the species' file and its character info's model
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(spawner.setup(error, warnings)) << error.c_str();
    CDeformableModelCache::removeUnused(false);
    for (const char* name : {"WALLEYE.dfm", "Walleye.bfm"})
        EXPECT_NE(CDeformableModelCache::findByName(name), nullptr) << name;
    // Gone with the spawner.
    spawner.releaseHeldModels();
    CDeformableModelCache::removeUnused(false);
    EXPECT_EQ(CDeformableModelCache::findByName("WALLEYE.dfm"), nullptr);
}

// The spawner caches the fish's two cues at its set-up: a cue whose sample
// file the disc lacks is named in its warnings; a cue the bank lacks says
// nothing.
TEST_F(SpawnerTest, ItsSetUpNamesTheSampleFilesTheFishsCuesLack) {
    using testsupport::SoundBankRig;
    const std::vector<testsupport::RigCue> cues = {{"fish_takenoutofwater", 1.0f, false},
                                                   {"underwaterSplash", 1.0f, false}};
    const std::vector<std::string> named = {SoundBankRig::missingSampleWarning("fish_takenoutofwater"),
                                            SoundBankRig::missingSampleWarning("underwaterSplash")};
    for (testsupport::CueState state : testsupport::kCueStates) {
        SCOPED_TRACE(describe(state));
        SoundBankRig sound;
        sound.loadAs(state, cues);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(spawner.setup(error, warnings)) << error.c_str();
        EXPECT_EQ(SoundBankRig::cueWarnings(warnings),
                  state == testsupport::CueState::kSampleMissing ? named : std::vector<std::string>{});
    }
}

// The spawner caches the effects its fish play at its set-up: one that cannot
// be cached (its file missing, cut, zeroed or flipped) is named in its
// warnings, and the spawner sets up all the same.
TEST_F(SpawnerTest, ItsSetUpNamesTheEffectsThatCannotBeCached) {
    const char* const kEffect = "fx_fish_jump.pyl";
    testsupport::TestDisc disc{"spawner_effects"};
    for (const testsupport::GameEffectState& state : testsupport::kGameEffectStates) {
        SCOPED_TRACE(state.what);
        testsupport::putGameEffectAs(state, kEffect, disc);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(spawner.setup(error, warnings)) << error.c_str();
        EXPECT_EQ(testsupport::effectWarnings(warnings), testsupport::gameEffectWarnings(state, kEffect));
    }
    gPyrelle->resetEffectCache();
}

} // namespace
} // namespace fish_spawner_test
