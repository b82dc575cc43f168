// The fish's effects: the splash restart, the trail's depth rule and active
// instance, the reward trail, magic once and legendary every call, out of
// water, disturbance, jump, the topwater splash, their per-frame placement and
// the kills of the fight's end.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/strlist.h"
#include "fish/Fish.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/pyl_effects.h"
#include "tools/formats/lakelife_support.h"

namespace fish_effects_test {
namespace {

using testsupport::CStandInFish;

// The fish caches its effects in this order, so a record's cache index names
// the effect file.
enum ECachedEffect {
    eSplash,
    eTrail,
    eMagicTrail,
    eMagicHooked,
    eLegendary,
    eOutOfWater,
    eDisturb,
    eJump,
    eTopwater,
};

class FishEffectsTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerLakeLifeClasses();
        ASSERT_TRUE(lake.ok);
        // Loaded in the table's order, so a cache index names the effect.
        testsupport::preloadEffects({kSplashFxName, kTrailFxName, kMagicFishTrailFxName,
                                     kMagicFishHookedFxName, kLegendaryFxName, kFishOutOfWaterFxName,
                                     kDisturbFxName, kFishJumpDripFxName, kTopwaterStrikeSplashFxName});
        CStrList warnings;
        fish.cacheEffects(warnings);
        place(CVector(10, -3, 20));
    }
    void TearDown() override { gFx->resetEffectCache(); }
    void place(const CVector& p) { fish.pos.value = p; }
    // What the tests read of an instance: its effect's place in the cache,
    // where it stands, its orientation's angles and its duration.
    struct SRecord {
        int cacheIndex;
        CVector position;
        CEulerAngles orientation;
        float duration;
    };
    std::optional<SRecord> record(int handle) const {
        const CEffectInstance* i = testsupport::effectInstance(handle);
        if (!i) return std::nullopt;
        return SRecord{gPyrelle->findCachedEffectIndexByName(i->effect->name.c_str()), i->position,
                       i->orientation.extractPBH(), i->duration};
    }

    testsupport::CSpawnLake lake;
    CStandInFish fish;
};

TEST_F(FishEffectsTest, TheNamesAreTheEffectFiles) {
    EXPECT_STREQ(kSplashFxName, "fx_fish_fight.pyl");
    EXPECT_STREQ(kTrailFxName, "fx_water_fish_trail.pyl");
    EXPECT_STREQ(kMagicFishTrailFxName, "fx_unlock_fishtrail.pyl");
    EXPECT_STREQ(kMagicFishHookedFxName, "fx_item_unlock.pyl");
    EXPECT_STREQ(kLegendaryFxName, "fx_unlock_legendary.pyl");
    EXPECT_STREQ(kFishOutOfWaterFxName, "fx_fish_pullout.pyl");
    EXPECT_STREQ(kDisturbFxName, "fx_water_fish_disturbance_trail.pyl");
    EXPECT_STREQ(kFishJumpDripFxName, "fx_fish_jump.pyl");
    EXPECT_STREQ(kTopwaterStrikeSplashFxName, "fx_water_splash_fish.pyl");
    EXPECT_STREQ(kUnderwaterSfxName, "underwaterSplash");
    for (int32_t h : {fish.splashFx, fish.trailFx, fish.rewardFx, fish.legendaryFx, fish.outOfWaterFx,
                      fish.disturbFx, fish.jumpFx, fish.topwaterStrikeFx})
        EXPECT_EQ(h, -1);
}

TEST_F(FishEffectsTest, ASecondSplashRestartsItAtTheSurface) {
    fish.playSplash();
    const int first = fish.splashFx;
    ASSERT_NE(first, -1);
    EXPECT_EQ(record(first)->cacheIndex, eSplash);
    EXPECT_EQ(record(first)->position, CVector(10, 0, 20));
    EXPECT_EQ(record(first)->duration, 5.0f);
    fish.playSplash();
    EXPECT_NE(fish.splashFx, first);
    EXPECT_FALSE(gFx->isEffectActive(first));
    EXPECT_TRUE(gFx->isEffectActive(fish.splashFx));
    // The topwater strike splash starts only while none runs.
    fish.playTopwaterStrikeSplash();
    const int strike = fish.topwaterStrikeFx;
    EXPECT_EQ(record(strike)->cacheIndex, eTopwater);
    EXPECT_EQ(record(strike)->position.y, 0.0f);
    EXPECT_EQ(record(strike)->duration, 2.5f);
    fish.playTopwaterStrikeSplash();
    EXPECT_EQ(fish.topwaterStrikeFx, strike);
}

// The fish caches its nine effects at set-up: one whose file is damaged is
// named in the warnings, as a missing one is, and the fish goes on
// without it, the effect starting no instance.
TEST_F(FishEffectsTest, AnEffectWhoseFileIsDamagedIsNamedAndLeftOut) {
    testsupport::TestDisc disc{"fish_effects"};
    const struct {
        const char* name;
        void (*play)(CStandInFish&);
        int32_t CStandInFish::*handle;
    } kCases[] = {
        {"fx_water_splash_fish.pyl", [](CStandInFish& f) { f.playTopwaterStrikeSplash(); },
         &CStandInFish::topwaterStrikeFx},
        {"fx_fish_fight.pyl", [](CStandInFish& f) { f.playSplash(); }, &CStandInFish::splashFx},
        {"fx_fish_jump.pyl", [](CStandInFish& f) { f.playJump(); }, &CStandInFish::jumpFx},
    };
    for (const auto& c : kCases) {
        for (const testsupport::GameEffectState& state : testsupport::kGameEffectStates) {
            SCOPED_TRACE(std::string(c.name) + " " + state.what);
            fish.killEffects();
            testsupport::putGameEffectAs(state, c.name, disc);
            CStrList warnings;
            fish.cacheEffects(warnings);
            EXPECT_EQ(testsupport::effectWarnings(warnings), testsupport::gameEffectWarnings(state, c.name));
            c.play(fish);
            EXPECT_EQ(fish.*c.handle != -1, state.loaded);
        }
    }
}

TEST_F(FishEffectsTest, AHookedFishDeeperThanAFootKeepsOneTrailAhead) {
    fish.hookSet = true;
    struct Case {
        float y;
        bool hooked, landed;
        bool trail;
    } cases[] = {
        {-0.5f, true, false, false},
        {-1.5f, false, false, false},
        {-1.5f, true, true, false},
        {-1.5f, true, false, true},
    };
    for (const Case& c : cases) {
        fish.killEffects();
        place(CVector(0, c.y, 0));
        fish.hookSet = c.hooked;
        fish.landed = c.landed;
        fish.playTrail(false);
        EXPECT_EQ(fish.trailFx != -1, c.trail) << c.y << c.hooked << c.landed;
    }
    const int trail = fish.trailFx;
    EXPECT_EQ(record(trail)->cacheIndex, eTrail);
    EXPECT_EQ(record(trail)->duration, 2.5f);
    EXPECT_EQ(record(trail)->position, CVector(0, -1.5f, 1.0f)) << "1 ft ahead along the heading";
    fish.playTrail(false);
    EXPECT_EQ(fish.trailFx, trail) << "an active trail is kept";
    gFx->killEffect(trail);
    fish.playTrail(false);
    EXPECT_NE(fish.trailFx, trail) << "an ended trail starts again";
    // A reward fish's wake is the reward trail.
    fish.killEffects();
    fish.rewardFish = true;
    fish.playTrail(true);
    EXPECT_EQ(record(fish.trailFx)->cacheIndex, eMagicTrail);
}

TEST_F(FishEffectsTest, MagicStartsOnceAndLegendaryEveryCall) {
    fish.playMagic();
    const int magic = fish.rewardFx;
    EXPECT_EQ(record(magic)->cacheIndex, eMagicHooked);
    fish.playMagic();
    EXPECT_EQ(fish.rewardFx, magic);
    fish.playLegendary();
    const int legend = fish.legendaryFx;
    EXPECT_EQ(record(legend)->cacheIndex, eLegendary);
    fish.playLegendary();
    EXPECT_NE(fish.legendaryFx, legend);
    // Out of the water: once, a quarter of the length under the fish, turned
    // with the main view.
    fish.attributes.length = 2.0f;
    gMainView->orientation = CEulerAngles(0.1f, 1.2f, 0.0f);
    fish.playOutOfWater();
    const int drip = fish.outOfWaterFx;
    EXPECT_EQ(record(drip)->cacheIndex, eOutOfWater);
    EXPECT_EQ(record(drip)->position, CVector(10, -3.5f, 20));
    EXPECT_NEAR(record(drip)->orientation.pitch, 0.1f, 1e-5f);
    EXPECT_NEAR(record(drip)->orientation.heading, 1.2f, 1e-5f);
    fish.playOutOfWater();
    EXPECT_EQ(fish.outOfWaterFx, drip);
    // A jump restarts its drips.
    fish.playJump();
    const int jump = fish.jumpFx;
    EXPECT_EQ(record(jump)->cacheIndex, eJump);
    fish.playJump();
    EXPECT_NE(fish.jumpFx, jump);
    EXPECT_FALSE(gFx->isEffectActive(jump));
    fish.killEffects();
    for (int h : {magic, fish.legendaryFx, drip, fish.jumpFx}) EXPECT_FALSE(gFx->isEffectActive(h));
    EXPECT_EQ(fish.rewardFx, -1);
    EXPECT_EQ(fish.jumpFx, -1);
}

TEST_F(FishEffectsTest, TheFightMovesTheEffectsEachFrameAndItsEndKillsTheRewardAndDisturbance) {
    fish.fishState = eFishStateFight;
    fish.hookSet = true;
    fish.rewardFish = true;
    fish.thrashTimer = 0.05f;
    fish.playMagic();
    fish.processEffects(0.1f);
    EXPECT_NE(fish.disturbFx, -1) << "under water the disturbance plays";
    EXPECT_EQ(record(fish.disturbFx)->cacheIndex, eDisturb);
    EXPECT_NE(fish.trailFx, -1) << "a hooked reward fish trails";
    EXPECT_GE(fish.thrashTimer, 0.5f);
    EXPECT_LE(fish.thrashTimer, 1.0f);
    place(CVector(12, -4, 22));
    fish.processEffects(0.1f);
    EXPECT_EQ(record(fish.rewardFx)->position, CVector(12, -4, 22));
    EXPECT_EQ(record(fish.disturbFx)->position, CVector(12, -4, 22));
    const float thrash = fish.thrashTimer;
    fish.processEffects(0.1f);
    EXPECT_FLOAT_EQ(fish.thrashTimer, thrash - 0.1f);
    // Above the water the disturbance stops.
    place(CVector(12, 1, 22));
    const int disturb = fish.disturbFx;
    fish.processEffects(0.1f);
    EXPECT_EQ(fish.disturbFx, -1);
    EXPECT_FALSE(gFx->isEffectActive(disturb));
    place(CVector(12, -4, 22));
    fish.processEffects(0.1f);
    const int reward = fish.rewardFx;
    const int disturbAgain = fish.disturbFx;
    // An exhausted fish thrashes no more, and keeps its reward mark when the fight ends.
    fish.exhausted = true;
    const float resting = fish.thrashTimer;
    fish.processEffects(0.1f);
    EXPECT_EQ(fish.thrashTimer, resting);
    fish.LeaveFight();
    EXPECT_EQ(fish.rewardFx, -1);
    EXPECT_EQ(fish.disturbFx, -1);
    EXPECT_FALSE(gFx->isEffectActive(reward));
    EXPECT_FALSE(gFx->isEffectActive(disturbAgain));
    EXPECT_TRUE(fish.rewardFish);
}

} // namespace
} // namespace fish_effects_test
