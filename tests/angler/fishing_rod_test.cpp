// The fishing rod: its cast states, the reel's speed on the inputs, the line's
// tension colour, being carried, and the per-frame step from the cast to the
// landing, the retrieve's end and a fight frozen while the angler claims.

#include <gtest/gtest.h>

#include <cstdint>

#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/wiiwater.h"
#include "tests/support/test_lake.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

class FishingRod : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lake.loaded()) << lake.error();
        CCastingGame::resetGlobals();
        gRandomNumber = 99;
        const CVector at(0.0f, 0.0f, -12.0f);
        const CEulerAngles facingLake(0.0f, 0.0f, 0.0f);
        angler.setPosEulerAngles(&at, &facingLake);
        savedHero = gHeroList[0];
        gHeroList[0] = &angler;
        rod.reel = &reel;
        angler.pickupObjectNow(0, &rod, nullptr);
        fish.weight = 2.0f;
    }
    void TearDown() override {
        rod.reel = nullptr; // the fixture's own reel, not the rod's to delete
        gHeroList[0] = savedHero;
    }

    testsupport::CTestLake lake;
    CAngler angler;
    CFishingRod rod;
    CFishingReel reel;
    CFish fish;
    CActor* savedHero = nullptr;
};

TEST_F(FishingRod, CastStartsOnlyFromIdle) {
    for (ECastState from :
         {eCastIdle, eCastCasting, eCastInWater, eCastHooked, eCastSnagged, eCastLureMessage}) {
        rod.castState = from;
        rod.Cast();
        EXPECT_EQ(rod.castState, from == eCastIdle ? eCastCasting : from) << from;
    }
}

TEST_F(FishingRod, EnteringAStateTellsTheCastingGameAndRestartsTheBlink) {
    rod.castingGame->cast(&angler, vzero);
    rod.lureNode.position = CVector(0, -5, 60);
    const struct {
        ECastState state;
        ECastState game; // the casting game's state afterwards
    } cases[] = {
        {eCastInWater, eCastInWater},    {eCastSnagged, eCastSnagged}, {eCastHooked, eCastHooked},
        {eCastLureMessage, eCastHooked}, // the rod shows the lure's message; the game is not told
        {eCastIdle, eCastHooked},
    };
    for (const auto& c : cases) {
        rod.blinkTime = 1.0f;
        rod.SetState(c.state);
        EXPECT_EQ(rod.castState, c.state);
        EXPECT_EQ(rod.castingGame->state, c.game) << c.state;
        EXPECT_EQ(rod.blinkTime, 0.0f) << c.state;
    }
    // The same state again runs no entry.
    rod.SetState(eCastSnagged);
    rod.castingGame->snagSwingsLeft = 3;
    rod.blinkTime = 1.0f;
    rod.SetState(eCastSnagged);
    EXPECT_EQ(rod.castingGame->snagSwingsLeft, 3);
    EXPECT_EQ(rod.blinkTime, 1.0f);
}

TEST_F(FishingRod, TheReelsSpeedScalesTheReelInput) {
    reel.reelSpeed = 2.5f;
    SFishingInputs in;
    in.reel = 0.8f;
    rod.setInputs(in);
    EXPECT_EQ(rod.getReelingRate(), 2.0f);
    EXPECT_EQ(rod.castingGame->inputs.reel, 2.0f);
    rod.reel = nullptr;
    rod.setInputs(in);
    EXPECT_EQ(rod.getReelingRate(), 0.0f) << "no reel reels nothing";
    EXPECT_EQ(rod.getLineStrength(), 0) << "no line";
}

TEST_F(FishingRod, TheLinePulsesTowardRedFromHalfTension) {
    const struct {
        float tension, phase;
        uint32_t color;
    } cases[] = {
        {0.0f, 0.3f, 0x80108010u},
        {0.49f, 0.25f, 0x80108010u},
        {-0.5f, 0.5f, 0xFFFF0000u},                  // 0.5 Hz: the peak a quarter period in
        {0.5f, 1.5f, 0x80108010u},                   // the trough: green
        {1.0f, 1.0f / 16, 0xFFFF0000u},              // 4 Hz at full tension
        {0.95f, 1.0f / (16 * 0.9025f), 0xFFFF0000u}, // doubled from 0.95: 3.61 Hz
        {0.9f, 1.0f / (8 * 0.81f), 0xFFFF0000u},     // 1.62 Hz just below it
        {0.5f, 0.0f, 0xAA5F550Au},                   // a third of the way at phase 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(CFishingRod::lineColorFor(c.tension, c.phase), c.color) << c.tension << " " << c.phase;

    // In the water the line stays green whatever the gauge shows.
    rod.castingGame->cast(&angler, vzero);
    rod.lureNode.position = CVector(0, -5, 60);
    rod.SetState(eCastInWater);
    rod.castingGame->smoothedTension = 0.9f;
    rod.process(kDt);
    EXPECT_EQ(rod.lineColor, CFishingRod::kDefaultLineColor);
    // In a snag it pulses with the gauge, and the phase runs while it does.
    rod.SetState(eCastSnagged);
    rod.castingGame->snagGrace = 10.0f;
    rod.castingGame->snagValue = 0.8f;
    rod.process(kDt);
    EXPECT_EQ(rod.lineColor, CFishingRod::lineColorFor(0.8f, 0.0f));
    EXPECT_FLOAT_EQ(rod.blinkTime, kDt);
    rod.castingGame->snagValue = 0.2f;
    rod.process(kDt);
    EXPECT_EQ(rod.lineColor, CFishingRod::kDefaultLineColor);
    EXPECT_EQ(rod.blinkTime, 0.0f);
}

TEST_F(FishingRod, ItIsCarriedAfterItsCarrierByTheCastOrRightHandTag) {
    angler.processPriority = 40;
    rod.startBeingCarried(&angler);
    EXPECT_EQ(rod.whoIsCarryingMe(), &angler);
    EXPECT_TRUE(rod.heroRod);
    EXPECT_EQ(rod.processPriority, 41);
    EXPECT_TRUE(rod.canCarryMe());
    EXPECT_STREQ(rod.getTagNameForCarryHand(0), "HandR");
    EXPECT_STREQ(rod.getTagNameForCarryHand(9), "Bone_Tip");
    rod.castState = eCastCasting;
    EXPECT_STREQ(rod.getTagNameForCarryHand(0), "Cast");
    EXPECT_STREQ(rod.getTagNameForCarryHand(9), "Bone_Tip");
    rod.stopBeingCarried(nullptr);
    EXPECT_EQ(rod.whoIsCarryingMe(), nullptr);
    CAngler other;
    rod.startBeingCarried(&other);
    EXPECT_FALSE(rod.heroRod);
}

TEST_F(FishingRod, ACastLandsInTheWaterAndEndsWhenTheLureIsBack) {
    rod.tipNode->position = CVector(0, 5, -11);
    rod.Cast();
    rod.castingGame->cast(&angler, CVector(0, 10, 25));
    int frames = 0;
    while (rod.castState == eCastCasting && frames < 300) {
        rod.process(kDt);
        ++frames;
    }
    ASSERT_EQ(rod.castState, eCastInWater) << "landed";
    EXPECT_LT(rod.lureNode.position.y, gWater->surfaceHeight);
    EXPECT_EQ(rod.castingGame->state, eCastInWater);
    reel.reelSpeed = 10.0f;
    SFishingInputs in;
    in.reel = 1.0f;
    frames = 0;
    while (rod.castState == eCastInWater && frames < 600) {
        rod.setInputs(in);
        rod.process(kDt);
        ++frames;
    }
    EXPECT_EQ(rod.castState, eCastIdle) << "reeled back to the angler";
    EXPECT_LT(frames, 600);
}

TEST_F(FishingRod, AClaimingCarrierFreezesTheFight) {
    rod.castingGame->cast(&angler, vzero);
    rod.lureNode.position = CVector(0, -5, 60);
    fish.pos.value = CVector(0, -5, 60);
    rod.SetState(eCastInWater);
    rod.setFishHooked(&fish);
    EXPECT_EQ(rod.hookedFish, &fish);
    EXPECT_EQ(rod.castingGame->fish, &fish);
    rod.SetState(eCastHooked);
    rod.startBeingCarried(&angler);
    angler.state = CAngler::eAnglerClaiming;
    rod.process(kDt);
    EXPECT_EQ(rod.castingGame->fightTime, 0.0f);
    angler.state = CAngler::eAnglerFighting;
    rod.process(kDt);
    EXPECT_FLOAT_EQ(rod.castingGame->fightTime, kDt);
    rod.stopBeingCarried(nullptr);
    rod.process(kDt);
    EXPECT_FLOAT_EQ(rod.castingGame->fightTime, kDt) << "no angler, no fight";

    rod.Reset();
    EXPECT_EQ(rod.castState, eCastIdle);
    EXPECT_EQ(rod.hookedFish, nullptr);
    EXPECT_EQ(rod.castingGame->fish, nullptr);
    EXPECT_EQ(rod.castingGame->fightTime, 0.0f);
    EXPECT_EQ(rod.resets, 1);
}

} // namespace
