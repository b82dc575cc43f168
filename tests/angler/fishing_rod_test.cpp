// The fishing rod: its cast states, the reel's speed on the inputs, the line's
// tension colour, being carried, and the per-frame step from the cast to the
// landing, the retrieve's end and a fight frozen while the angler claims.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/props_fixture.h"
#include "tests/support/sound_bank_rig.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "actors/boxactor.h"
#include "angler/Angler.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "animation/skeleton.h"
#include "core/mathutil.h"
#include "animation/skeleton_model.h"
#include "core/qestream_memory.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/wiiwater.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "sdk/host.h"
#include "sound/st_sound_engine.h"
#include <cstdio>
#include <string>
#include "render/display_list.h"
#include "render/material.h"
#include "render/model.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/singleton_scopes.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/catalogue_writers.h"
#include "tools/formats/tackle_writers.h"

namespace angler_fishing_rod_test {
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

TEST_F(FishingRod, APickUpTellsTheRodWhoCarriesItAndADropLetsItGo) {
    // The fixture's angler picked the rod up into its right hand.
    EXPECT_EQ(rod.whoIsCarryingMe(), &angler);
    EXPECT_TRUE(rod.heroRod);
    EXPECT_EQ(angler.carryHands[0].carriedActor, &rod);
    EXPECT_STREQ(angler.carryHands[0].carryTagName, "HandR");
    EXPECT_EQ(angler.GetFishingRod(), &rod);
    CVector velocity(1, 0, 0);
    angler.dropObjectNow(0, &velocity);
    EXPECT_EQ(rod.whoIsCarryingMe(), nullptr);
    EXPECT_EQ(angler.carryHands[0].carriedActor, nullptr);
    // Into the left hand while casting: the casting grip's tag.
    rod.castState = eCastCasting;
    EXPECT_TRUE(angler.pickupObjectNow(1, &rod, "second"));
    EXPECT_STREQ(angler.carryHands[1].carryTagName, "Cast");
    EXPECT_STREQ(angler.carryHands[1].secondTagName, "second");
    EXPECT_EQ(rod.whoIsCarryingMe(), &angler);
    angler.stopCarryingItem(&rod, nullptr);
    EXPECT_EQ(rod.whoIsCarryingMe(), nullptr);
    EXPECT_EQ(angler.carryHands[1].carriedActor, nullptr);
    EXPECT_FALSE(angler.pickupObjectNow(0, nullptr, nullptr));
    EXPECT_EXIT(angler.pickupObjectNow(3, &rod, nullptr), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("CCharacter::pickupObjectNow - invalid hand index"));
}

// A level's unload deletes its actors in the order of its list, so the angler
// may outlive the rod in his hand, or the rod its angler, and a hand may hold
// an actor that was never told (the level's hand before the angler is set up,
// the claimed fish). Whichever goes first, the other reads it as gone.
TEST(FishingRodCarry, WhicheverOfCarrierAndCarriedGoesFirstTheOtherNoLongerReachesIt) {
    {
        CAngler angler;
        auto rod = std::make_unique<CFishingRod>();
        ASSERT_TRUE(angler.pickupObjectNow(0, rod.get(), nullptr));
        ASSERT_EQ(angler.GetFishingRod(), rod.get());
        rod.reset();
        EXPECT_EQ(angler.carriedObject(0), nullptr) << "the rod gone from the hand";
        EXPECT_EQ(angler.GetFishingRod(), nullptr) << "the rod gone from the angler's own note";
    }
    // The carrier first: the rod and the box keep their carrier, and lose it.
    CFishingRod rod;
    CBoxActor box;
    for (CActor* carried : {static_cast<CActor*>(&rod), static_cast<CActor*>(&box)}) {
        auto angler = std::make_unique<CAngler>();
        ASSERT_TRUE(angler->pickupObjectNow(0, carried, nullptr));
        ASSERT_EQ(carried->whoIsCarryingMe(), angler.get());
        angler.reset();
        EXPECT_EQ(carried->whoIsCarryingMe(), nullptr) << "the carrier gone from " << carried->getClassName();
    }
    {
        CAngler angler;
        auto rod = std::make_unique<CFishingRod>();
        auto fish = std::make_unique<CFish>();
        angler.carryHands[0].carriedActor = rod.get(); // as the level reads "carried_actor_0"
        angler.carryHands[1].carriedActor = fish.get();
        rod.reset();
        fish.reset();
        EXPECT_EQ(angler.carriedObject(0), nullptr) << "a rod never told it is carried";
        EXPECT_EQ(angler.carriedObject(1), nullptr) << "a fish, which keeps no carrier";
    }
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

// --- sounds, views, messages and statistics ------------------------------------------------

// The catalogue's items by name, read into the game's inventory for one test.
class SampleTackle {
public:
    explicit SampleTackle(const testsupport::CatalogueDesc& d = testsupport::sampleCatalogue()) {
        testsupport::cacheCatalogueModels(d);
        const std::string bytes = testsupport::buildCatalogueFile(d);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        bool badVersion = false;
        loaded = gInvManager->readCatalogue(in, error, badVersion) == 1;
    }
    ~SampleTackle() { gInvManager->unloadCatalogue(); }
    template <typename T>
    T* item(const char* name) const {
        return static_cast<T*>(gInvManager->getFullArrayItem(name));
    }
    bool loaded = false;
};

const CSoundCueInstance* playing(const HSoundInstance& h) {
    return h.isActive() ? h.dereference() : nullptr;
}

TEST_F(FishingRod, EachCastStateEntersWithItsSoundViewAndMessage) {
    SampleTackle tackle;
    ASSERT_TRUE(tackle.loaded);
    testsupport::SoundBankRig sound;
    sound.load({{"rodcasting", 5.0f, false, 1.0f, 100.0f}});
    ASSERT_TRUE(rod.castSound.cache("rodcasting", false));
    rod.lure = new CLure;

    // Casting: the lure is shown and cast; the cast is heard on the first
    // remote only.
    rod.Cast();
    EXPECT_TRUE(rod.lure->getVisible());
    EXPECT_EQ(rod.lure->lureState, eCastCasting);
    rod.castingGame->cast(&angler, CVector(0, 10, 25));
    rod.process(kDt);
    const CSoundCueInstance* cast = playing(rod.castSoundInstance);
    ASSERT_NE(cast, nullptr);
    EXPECT_EQ(cast->speakerBits, 34);
    EXPECT_EQ(cast->cue.get(), testsupport::SoundBankRig::find("rodcasting"));
    // Back to idle stops it at once: the slot is free again.
    rod.SetState(eCastIdle);
    EXPECT_EQ(cast->handle, 0u);
    EXPECT_EQ(cast->flags, 0u);

    // In the water a lure of type 2 gets the close view; hooked the fight view.
    const struct {
        const char* lure;
        ECastState state;
        int view;
    } views[] = {
        {nullptr, eCastInWater, 6},
        {"Surface Walker Shad", eCastInWater, 7}, // lure type 2
        {"Drop Shot Worm Green", eCastInWater, 6},
        {nullptr, eCastHooked, 13},
    };
    for (const auto& v : views) {
        rod.lure->lureItem = v.lure ? tackle.item<CItemLure>(v.lure) : nullptr;
        rod.castState = eCastCasting;
        // The cast's lure camera is running when the lure lands or hooks.
        gMainView->viewMode = CGameView::eViewModeLureFollower;
        gMainView->lureViewMode = eLureViewBehindAngler;
        rod.SetState(v.state);
        EXPECT_EQ(gMainView->getLureViewMode(), v.view) << (v.lure ? v.lure : "no item") << " " << v.state;
        EXPECT_EQ(rod.lure->lureState, v.state);
    }
    gMainView->setViewMode(CGameView::eViewModeStandard);

    // A lure that reports a message ends the flight with it, in the top slot.
    rod.castState = eCastCasting;
    std::snprintf(rod.lure->messageText, sizeof rod.lure->messageText, "Your lure hit the shore.");
    rod.lure->messageFlag = true;
    gGame->messages[eMessageSlotTopCenter].reset();
    rod.process(kDt);
    EXPECT_EQ(rod.castState, eCastLureMessage);
    const SOnScreenMessage& m = gGame->messages[eMessageSlotTopCenter];
    EXPECT_STREQ(m.text, "Your lure hit the shore.");
    EXPECT_EQ(m.timeLeft, 2.0f);
    EXPECT_EQ(m.size, 0.5f);
}

TEST_F(FishingRod, ALandingCountsTheCastAndTheChallengeOnlyWithItsEvent) {
    SampleTackle tackle;
    ASSERT_TRUE(tackle.loaded);
    const CStatistics saved = *gStats;
    gStats->Reset();
    // The profile's statistics are the game's own once a profile is loaded.
    CStatistics* const savedProfileStats = gPlayerProfile->statistics;
    gPlayerProfile->statistics = gStats;
    gGame->challengeHasStarted = true;
    gGame->challengeType = 4;
    const struct {
        const char* event; // the casting challenge's script event
        int counted;
    } cases[] = {{"", 0}, {"global_castingData", 1}};
    float total = 0.0f;
    int landings = 0;
    for (const auto& c : cases) {
        gGame->castingDataEvent.setData(c.event);
        rod.Reset();
        rod.challengeCasts = 0;
        rod.Cast();
        rod.castingGame->cast(&angler, CVector(0, 10, 25));
        for (int frames = 0; rod.castState == eCastCasting && frames < 300; ++frames) rod.process(kDt);
        ASSERT_EQ(rod.castState, eCastInWater) << c.event;
        ++landings;
        const int d = rod.castingGame->getDisplayDistance();
        total += static_cast<float>(d);
        EXPECT_EQ(gStats->intStatistics[26], landings);
        EXPECT_EQ(gStats->floatStatistics[5], total);
        EXPECT_EQ(gStats->floatStatistics[2], static_cast<float>(d));
        EXPECT_EQ(gStats->floatStatistics[0], total / static_cast<float>(landings)) << "the average cast";
        EXPECT_EQ(gStats->getRodCasts(0), landings) << "the equipped rod's casts";
        EXPECT_EQ(rod.challengeCasts, c.counted) << c.event;
        EXPECT_EQ(gGame->castingTimes(), c.counted);
        EXPECT_EQ(gGame->castingDistance(), c.counted ? d : 0);
    }
    // Outside a challenge the counts go back to zero every frame.
    gGame->challengeHasStarted = false;
    rod.process(kDt);
    EXPECT_EQ(rod.challengeCasts, 0);
    EXPECT_EQ(gGame->castingTimes(), 0);
    gGame->challengeType = 0;
    gGame->castingDataEvent.setData("");
    gPlayerProfile->statistics = savedProfileStats;
    *gStats = saved;
}

TEST_F(FishingRod, APerfectCastIsAnnouncedCountedAndGivenToTheChallenge) {
    const CStatistics saved = *gStats;
    CStatistics* const savedProfileStats = gPlayerProfile->statistics;
    gPlayerProfile->statistics = gStats;
    const struct {
        const char* what;
        bool perfect, tutorial, challenge;
        int slot; // where the message shows, -1 for none
    } cases[] = {
        {"an ordinary cast", false, false, false, -1},
        {"perfect", true, false, false, eMessageSlotCenter},
        {"perfect in the tutorial", true, true, false, eMessageSlotTopCenter},
        {"perfect in the casting challenge", true, false, true, eMessageSlotCenter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gStats->Reset();
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        gGame->processingTutorial = c.tutorial;
        gGame->challengeHasStarted = c.challenge;
        gGame->challengeType = c.challenge ? 4 : 0;
        gGame->getPerfectCast(false);
        angler.perfectCast = c.perfect;
        rod.Reset();
        rod.Cast();
        rod.castingGame->cast(&angler, CVector(0, 10, 25));
        for (int frames = 0; rod.castState == eCastCasting && frames < 300; ++frames) rod.process(kDt);
        ASSERT_EQ(rod.castState, eCastInWater);
        EXPECT_EQ(gStats->intStatistics[27], c.perfect ? 1 : 0);
        EXPECT_EQ(gGame->perfectCast(), c.perfect && c.challenge);
        char expected[96];
        std::snprintf(expected, sizeof expected, "@@color0xFFFFBA00@@Perfect cast!@@nl@@ %d feet",
                      rod.castingGame->getDisplayDistance());
        for (int slot : {static_cast<int>(eMessageSlotCenter), static_cast<int>(eMessageSlotTopCenter)}) {
            const SOnScreenMessage& m = gGame->messages[slot];
            if (slot == c.slot) {
                EXPECT_STREQ(m.text, expected);
                EXPECT_EQ(m.timeLeft, 2.0f);
                EXPECT_EQ(m.size, 0.5f);
            } else {
                EXPECT_STREQ(m.text, "") << slot;
            }
        }
    }
    gGame->processingTutorial = false;
    gGame->challengeHasStarted = false;
    gGame->challengeType = 0;
    gGame->getPerfectCast(false);
    gPlayerProfile->statistics = savedProfileStats;
    *gStats = saved;
}

TEST_F(FishingRod, ShowingTheRodStopsItsProcessingAndHidingStartsIt) {
    // Inverted on purpose: the process list decides what runs each frame.
    CLine line;
    rod.line = &line;
    for (const bool on : {true, false, true}) {
        rod.SetVisible(on);
        for (CActor* a :
             {static_cast<CActor*>(&rod), static_cast<CActor*>(&line), static_cast<CActor*>(&reel)}) {
            EXPECT_EQ((a->actorFlags & CActorBase::eFlagDrawn) != 0, on) << on;
            EXPECT_EQ((a->actorFlags & CActorBase::eFlagProcessing) != 0, !on) << on;
        }
    }
    // Without a line or a reel only the rod changes.
    rod.line = nullptr;
    rod.reel = nullptr;
    rod.SetVisible(false);
    EXPECT_EQ(rod.actorFlags & CActorBase::eFlagDrawn, 0u);
    EXPECT_NE(line.actorFlags & CActorBase::eFlagDrawn, 0u);
    rod.reel = &reel;
}

TEST_F(FishingRod, TheReelIsHeardAboveATenthUnlessItsAnglerClaims) {
    testsupport::SoundBankRig sound;
    sound.load({{"reel_spin", 1.0f, true, 1.0f, 100.0f, 0.5f}});
    ASSERT_TRUE(rod.reelSpinSound.cache("reel_spin", false));
    rod.startBeingCarried(&angler);
    reel.reelSpeed = 1.0f;
    const struct {
        float reel;
        CAngler::EAnglerState state;
        bool heard;
    } cases[] = {
        {0.2f, CAngler::eAnglerReeling, true},
        {0.1f, CAngler::eAnglerReeling, false}, // a tenth is silent
        {0.11f, CAngler::eAnglerReeling, true},
        {1.0f, CAngler::eAnglerClaiming, false},
    };
    for (const auto& c : cases) {
        angler.state = c.state;
        SFishingInputs in;
        in.reel = c.reel;
        rod.setInputs(in);
        const HSoundInstance before = rod.reelSoundInstance;
        rod.UpdateReelingSound(kDt);
        // Heard: playing and not fading out after a stop.
        const CSoundCueInstance* reel = rod.reelSoundInstance.dereference();
        EXPECT_EQ(reel && rod.reelSoundInstance.isActive() && !(reel->flags & CSoundCueInstance::kFadingOut),
                  c.heard)
            << c.reel << " " << c.state;
        if (!c.heard && playing(before)) {
            ASSERT_TRUE(before.dereference()) << "stopped, not ended";
            EXPECT_TRUE(before.dereference()->flags & CSoundCueInstance::kFadingOut) << "the reel fades out";
        }
        // A fade-out runs out before the next case (it takes its value before
        // its time advances, so it ends on the frame after its duration).
        for (int frame = 0; frame < 2; ++frame) sound.process(1.0f);
    }
    // Nobody holds the rod: silent.
    angler.state = CAngler::eAnglerReeling;
    rod.UpdateReelingSound(kDt);
    ASSERT_TRUE(rod.reelSoundInstance.isActive());
    rod.stopBeingCarried(nullptr);
    rod.UpdateReelingSound(kDt);
    EXPECT_FALSE(rod.reelSoundInstance.isActive() &&
                 !(rod.reelSoundInstance.dereference()->flags & CSoundCueInstance::kFadingOut));
}

TEST(FishingRodTackle, AReelFitsARodByWordsInTheirNames) {
    testsupport::CatalogueDesc d = testsupport::sampleCatalogue();
    const testsupport::CatalogueItemDesc rodModel = d.items[2], reelModel = d.items[4];
    const char* rods[] = {"Pro Trigger Rod", "UltraSpinningX", "Plain Rod"};
    const char* reels[] = {"Baitcast 100", "XSpinningY 300", "Spincast 10"};
    for (const char* name : rods) d.items.push_back(rodModel), d.items.back().name = name;
    for (const char* name : reels) d.items.push_back(reelModel), d.items.back().name = name;
    SampleTackle tackle(d);
    ASSERT_TRUE(tackle.loaded);
    const bool fits[3][3] = {
        // Trigger, Spinning, plain rod
        {true, false, false}, // Baitcast
        {false, true, false}, // Spinning
        {false, false, false},
    };
    CFishingRod rod;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rod.reelCompatibility(tackle.item<CItemReel>(reels[k]), tackle.item<CItemRod>(rods[r])),
                      fits[k][r])
                << reels[k] << " on " << rods[r];
    EXPECT_FALSE(rod.reelCompatibility(nullptr, tackle.item<CItemRod>(rods[0])));
    // Without a rod given, the rod's own item.
    rod.rodItem = tackle.item<CItemRod>(rods[1]);
    EXPECT_TRUE(rod.reelCompatibility(tackle.item<CItemReel>(reels[1]), nullptr));
    EXPECT_FALSE(rod.reelCompatibility(tackle.item<CItemReel>(reels[0]), nullptr));
}

// --- set-up ------------------------------------------------------------------------------

// A rod set up on a disc holding the tackle's models, with the sample
// catalogue's tackle box equipped.
class FishingRodSetup : public testing::Test {
protected:
    testsupport::GameEffectsForTest gameEffects; // first made, last gone
    void SetUp() override {
        // The tackle's classes are registered for each test and go again at its end.
        classes.emplace();
        for (CEntityClassType* type :
             {&CFishingReel::registryEntry, &CLine::registryEntry, &CLure::registryEntry})
            if (!gActorClassRegistry->findByClassName(type->name))
                type->registerWithParent(gActorClassRegistry);
        initSkeletalSystem();
        if (!gScratchMemory) initScratchMemory();
        // Models other tests cached under the tackle's names must not stand in
        // for the disc's.
        forgetModels();
        savedHero = gHeroList[0];
        gHeroList[0] = &angler;
    }
    void TearDown() override {
        gHeroList[0] = savedHero;
        gInvManager->unloadCatalogue();
        forgetModels();
        classes.reset();
    }
    // Drops the cached rod models, so the next disc's are read afresh.
    static void forgetModels() {
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
        CSkeletalAnimationFileCache::removeUnused(false);
        CModelCache::removeUnused(false);
    }
    void mount(const testsupport::TackleModelOptions& options = {}) {
        for (const auto& [path, bytes] : testsupport::tackleModelFiles(options))
            disc.write(path.c_str(), bytes);
        disc.mount();
        readCatalogue(testsupport::sampleCatalogue());
    }
    // The catalogue keeps only items whose models set up: the tackle's come
    // from the disc, the others from the caches.
    void readCatalogue(const testsupport::CatalogueDesc& d) {
        gInvManager->unloadCatalogue();
        const testsupport::TackleModelOptions defaults;
        ASSERT_TRUE(testsupport::cacheCatalogueModels(d, {defaults.rod, defaults.reel, defaults.lure}));
        const std::string bytes = testsupport::buildCatalogueFile(d);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        bool badVersion = false;
        ASSERT_EQ(gInvManager->readCatalogue(in, error, badVersion), 1) << error.c_str();
    }
    // The actors of the game's list that are tackle.
    static int tackleActors() {
        int n = 0;
        for (CActor* a = gGameBase->actorListHead; a; a = a->nextActor)
            if (a->isOfType("CFishingReel|CLine|CLure")) ++n;
        return n;
    }

    testsupport::TestDisc disc{"rodsetup"};
    CAngler angler;
    DynamicString error;
    CStrList warnings;
    CActor* savedHero = nullptr;
    std::optional<testsupport::ClassRegistryScope> classes;
};

TEST_F(FishingRodSetup, TheRodMakesItsTackleAndHandsItToTheCastingGame) {
    mount();
    const int before = tackleActors();
    CFishingRod rod;
    rod.startBeingCarried(&angler);
    ASSERT_TRUE(rod.setup(error, warnings)) << error.c_str();
    ASSERT_NE(rod.reel, nullptr);
    ASSERT_NE(rod.line, nullptr);
    ASSERT_NE(rod.lure, nullptr);
    ASSERT_NE(rod.castingGame, nullptr);
    ASSERT_NE(rod.tipNode, nullptr);
    EXPECT_EQ(tackleActors(), before + 3);
    EXPECT_STREQ(rod.rodItem->getName(), "Lakeside Spinning Rod");
    EXPECT_STREQ(rod.model.getModelName(), "RODS\\ROD.smd");
    EXPECT_GE(rod.tipBone, 0);
    EXPECT_GE(rod.bendAnimation, 0);
    EXPECT_EQ(rod.tipNode->mass, CFishingRod::kTipMass);
    // The reel hangs on the rod's "Reel" tag and answers its item.
    EXPECT_EQ(rod.reel->ownerRod, &rod);
    EXPECT_EQ(rod.reel->attachParent, &rod);
    EXPECT_EQ(rod.reel->getReelSpeed(), 3.5f);
    EXPECT_EQ(rod.reel->getType(), 1);
    for (CActor* sub :
         {static_cast<CActor*>(rod.reel), static_cast<CActor*>(rod.line), static_cast<CActor*>(rod.lure)})
        EXPECT_EQ(sub->actorFlags & 0x40u, 0x40u) << sub->getName();
    // The hero's lure goes by its script name and starts hidden.
    EXPECT_STREQ(rod.lure->getName(), "LurePlayer");
    EXPECT_FALSE(rod.lure->getVisible());
    EXPECT_EQ(gGameBase->findActorByName("LurePlayer"), rod.lure);
    // One lure node, one tip and one line shared by the simulation and the line.
    EXPECT_EQ(rod.castingGame->lureNode, &rod.lure->node);
    EXPECT_EQ(rod.castingGame->rodTipNode, rod.tipNode);
    EXPECT_EQ(rod.castingGame->line, rod.line);
    EXPECT_EQ(rod.line->castingGame, rod.castingGame);
    EXPECT_EQ(rod.line->rodTipNode, rod.tipNode);
    EXPECT_EQ(rod.getLineStrength(), 8);
    // The tip bone lies out along the rod and moves with it.
    const CEulerAngles level(0.0f, 0.0f, 0.0f);
    const CVector at(3.0f, 1.0f, -4.0f), moved(5.0f, 2.0f, 0.0f);
    rod.setPosEulerAngles(&at, &level);
    const CVector tip = rod.getRodTipPosition();
    EXPECT_GT(tip.z, at.z + 1.0f);
    rod.setPosEulerAngles(&moved, &level);
    EXPECT_NEAR((rod.getRodTipPosition() - tip - (moved - at)).length(), 0.0f, 1e-4f);
    // Setting up again starts clean: still one of each.
    ASSERT_TRUE(rod.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(tackleActors(), before + 3);
}

TEST_F(FishingRodSetup, TheSwitchesHandEachNewItemToItsPiece) {
    mount();
    testsupport::CatalogueDesc d = testsupport::sampleCatalogue();
    testsupport::CatalogueItemDesc spareRod = d.items[2]; // the rod's model again
    spareRod.name = "Creek Trigger Rod";
    d.items.push_back(spareRod);
    readCatalogue(d);
    const auto item = [](const char* name) { return gInvManager->getFullArrayItem(name); };

    CFishingRod rod;
    ASSERT_TRUE(rod.setup(error, warnings)) << error.c_str();
    // The rod: the new item, its model cached again, the bend's channel on animation 1.
    rod.model.setAnimation(0, 0.0f, -1.0f, 0);
    auto* otherRod = static_cast<CItemRod*>(item("Creek Trigger Rod"));
    rod.switchRod(otherRod);
    EXPECT_EQ(rod.rodItem, otherRod);
    EXPECT_STREQ(rod.model.getModelName(), "RODS\\ROD.smd");
    EXPECT_TRUE(rod.model.hasSkeleton());
    EXPECT_EQ(rod.model.channels[0].animation, 1);
    rod.switchRod(nullptr);
    EXPECT_EQ(rod.rodItem, otherRod) << "no item changes nothing";
    // The reel, the line and the lure take theirs.
    auto* baitcast = static_cast<CItemReel*>(item("Baitcast Reel 100"));
    rod.switchReel(baitcast);
    EXPECT_EQ(rod.reel->reelItem, baitcast);
    EXPECT_EQ(rod.reel->getReelSpeed(), 2.5f);
    auto* line = static_cast<CItemLine*>(item("Clear Mono 8 lb"));
    rod.line->lineItem = nullptr;
    rod.switchLine(line);
    EXPECT_EQ(rod.line->lineItem, line);
    auto* worm = static_cast<CItemLure*>(item("Drop Shot Worm Green"));
    rod.switchLure(worm);
    EXPECT_EQ(rod.lure->lureItem, worm);
    // Without the pieces the switches do nothing.
    CFishingRod bare;
    bare.FreeMemory();
    bare.switchReel(baitcast);
    bare.switchLine(line);
    bare.switchLure(worm);
    EXPECT_EQ(bare.reel, nullptr);
}

// Gives a catalogue item its loaded materials, which the catalogue leaves to the
// item's model loading.
struct SItemMaterials : CItem {
    static void set(CItem* item, int i, CMaterial* m) { (item->*(&SItemMaterials::materials))[i] = m; }
};

TEST_F(FishingRodSetup, TheReelDrawsTheItemsMaterialsInPlaceOfTheModelsByName) {
    mount();
    CFishingRod rod;
    ASSERT_TRUE(rod.setup(error, warnings)) << error.c_str();
    CFishingReel& reel = *rod.reel;
    CModel* model = reel.staticModel.getModelPtr();
    ASSERT_GE(model->materialCount, 1);
    CMaterial* own = model->materialPalette[0];
    ASSERT_NE(own, nullptr);
    char savedName[CMaterialGen2::kNameSize];
    std::memcpy(savedName, own->name, sizeof savedName);
    std::snprintf(own->name, sizeof own->name, "%s", "reel_body_gold.mtl");
    CItem* item = reel.reelItem;
    CBaseItem* base = item->getBaseItem();
    const int32_t savedCount = base->materialCount;
    char savedNames[kItemMaxMaterials][kItemTextSize];
    std::memcpy(savedNames, base->materialNames, sizeof savedNames);
    CMaterial gold, silver;
    // What the reel's node draws each mesh with.
    const auto drawn = [&] {
        CDisplayList list;
        CDisplayListNode* node = reel.addToDisplayList(list);
        std::vector<CMaterial*> out;
        if (!node) return out;
        auto* data = static_cast<SModelDisplayListData*>(node->userData);
        for (int i = 0; i < data->count; ++i) out.push_back(data->materials()[i]);
        return out;
    };
    const struct {
        const char* what;
        std::vector<std::string> names; // the item's material names
        CMaterial* first;               // the item's first material
        CMaterial* expected;
    } cases[] = {
        {"a matching name", {"body_gold.", "trim."}, &gold, &gold},
        {"the longest match wins", {"body", "reel_body_gold."}, &silver, nullptr},
        {"no name matches", {"handle."}, &gold, own},
        {"no first material: the model's own", {"body_gold."}, nullptr, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        base->materialCount = static_cast<int32_t>(c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            std::snprintf(base->materialNames[i], sizeof base->materialNames[i], "%s", c.names[i].c_str());
        SItemMaterials::set(item, 0, c.first);
        SItemMaterials::set(item, 1, &silver);
        const std::vector<CMaterial*> materials = drawn();
        ASSERT_FALSE(materials.empty());
        // The longest match is the second name: the item's second material.
        CMaterial* expected = c.expected ? c.expected : &silver;
        for (CMaterial* m : materials) EXPECT_EQ(m, expected);
    }
    SItemMaterials::set(item, 0, nullptr);
    SItemMaterials::set(item, 1, nullptr);
    base->materialCount = savedCount;
    std::memcpy(base->materialNames, savedNames, sizeof savedNames);
    std::memcpy(own->name, savedName, sizeof savedName);
}

TEST_F(FishingRodSetup, EachFailureGivesItsTextAndLeavesNothingBehind) {
    // A class that cannot be made, for one case.
    struct SNoClass {
        explicit SNoClass(CEntityClassType* t) : type(t), create(t ? t->create : nullptr) {
            if (type) type->create = nullptr;
        }
        ~SNoClass() {
            if (type) type->create = create;
        }
        CEntityClassType* type;
        void* (*create)();
    };
    const struct {
        const char* what;
        CEntityClassType* missing;
        testsupport::TackleModelOptions models;
        const char* expected; // a part of the error
    } cases[] = {
        {"no reel class", &CFishingReel::registryEntry, {}, "Could not create the Reel for the fishing rod."},
        {"no line class", &CLine::registryEntry, {}, "Line for fishing rod cannot be created."},
        {"no lure class", &CLure::registryEntry, {}, "Could not create lure for fishing rod."},
        {"no bend animation",
         nullptr,
         {.bendAnimation = false},
         "Cannot load animations required to work correctly"},
        // The catalogue leaves the reel out, and the rod fails as without its item.
        {"the reel's model is missing", nullptr, {.reel = "REELS\\OTHER.smf"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gInvManager->unloadCatalogue();
        forgetModels();
        testsupport::TestDisc own{"rodfail"};
        for (const auto& [path, bytes] : testsupport::tackleModelFiles(c.models))
            own.write(path.c_str(), bytes);
        own.mount();
        readCatalogue(testsupport::sampleCatalogue());
        const int before = tackleActors();
        CFishingRod rod;
        error = "";
        {
            SNoClass gone(c.missing);
            EXPECT_FALSE(rod.setup(error, warnings));
        }
        if (c.expected[0])
            EXPECT_NE(std::string(error.c_str()).find(c.expected), std::string::npos) << error.c_str();
        else
            EXPECT_STREQ(error.c_str(), "");
        EXPECT_EQ(rod.reel, nullptr);
        EXPECT_EQ(rod.line, nullptr);
        EXPECT_EQ(rod.lure, nullptr);
        EXPECT_EQ(rod.castingGame, nullptr);
        EXPECT_EQ(rod.tipNode, nullptr);
        EXPECT_EQ(tackleActors(), before);
        rod.process(kDt); // a rod without tackle does nothing
    }
}

TEST_F(FishingRodSetup, AMissingRodItemFailsWithoutAMessage) {
    mount();
    testsupport::CatalogueDesc d = testsupport::sampleCatalogue();
    d.systems[0].inventories[0].entries[0].item = "Spinning Reel 300"; // a reel among the rods
    readCatalogue(d);
    CFishingRod rod;
    error = "";
    EXPECT_FALSE(rod.setup(error, warnings));
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(rod.castingGame, nullptr);
}

// The hero's rod caches its reel and cast cues and its lure the splash: a cue
// whose sample file the disc lacks is named in the set-up's warnings (the two
// cast cues are one cue, named once); a cue the bank lacks says nothing.
TEST_F(FishingRodSetup, TheHerosTackleNamesTheSampleFilesItsCuesLack) {
    using testsupport::CueState;
    using testsupport::SoundBankRig;
    const std::vector<testsupport::RigCue> cues = {{"reel_bait", 1.0f, false},
                                                   {"reel_spin", 1.0f, true},
                                                   {"rodcasting", 1.0f, false},
                                                   {"lure_splash", 1.0f, false}};
    const std::vector<std::string> named = {
        SoundBankRig::missingSampleWarning("reel_bait"), SoundBankRig::missingSampleWarning("reel_spin"),
        SoundBankRig::missingSampleWarning("rodcasting"), SoundBankRig::missingSampleWarning("lure_splash")};
    mount();
    for (CueState state : testsupport::kCueStates) {
        SCOPED_TRACE(describe(state));
        SoundBankRig sound;
        sound.loadAs(state, cues);
        CFishingRod rod;
        rod.startBeingCarried(&angler);
        warnings.removeAll();
        ASSERT_TRUE(rod.setup(error, warnings)) << error.c_str();
        EXPECT_EQ(SoundBankRig::cueWarnings(warnings),
                  state == CueState::kSampleMissing ? named : std::vector<std::string>{});
        EXPECT_EQ(static_cast<bool>(rod.castSound2), state == CueState::kCached);
        EXPECT_EQ(rod.castSound2.get(), rod.castSound.get());
    }
}

} // namespace
} // namespace angler_fishing_rod_test
