// The angler: its class record, the computer anglers' looks, the state
// machine with its enter and leave actions, the state messages, the per-frame
// steps (shallows, snags, timers, the prize lure, the boat's steering) and the
// fish spawners it switches.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "sound/st_sound_engine.h"
#include "tools/formats/set_writers.h"
#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "world/portal.h"

namespace {

using State = CAngler::EAnglerState;

class Angler : public testing::Test {
protected:
    void SetUp() override {
        gHeroList[0] = &angler;
        gMainView->setViewMode(2);
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        gSound->setMusic("lake_theme");
    }
    void TearDown() override { gHeroList[0] = nullptr; }
    void giveRod() { angler.pickupObjectNow(0, &rod, nullptr); }
    const SOnScreenMessage& topCentre() const { return gGame->messages[eMessageSlotTopCenter]; }

    CAngler angler;
    CFishingRod rod;
    CBoat boat;
};

TEST(AnglerClass, IsRegisteredUnderTheHumanWithItsDefaults) {
    ASSERT_NE(CAngler::registryEntry.parent, nullptr);
    EXPECT_STREQ(CAngler::registryEntry.name, "CAngler");
    EXPECT_EQ(CAngler::registryEntry.parent, &CHuman::registryEntry);
    EXPECT_EQ(CHuman::registryEntry.parent, &CCharacter::registryEntry);
    CAngler a;
    EXPECT_EQ(a.npcType, -1);
    EXPECT_TRUE(a.isPlayerAngler());
    EXPECT_STREQ(a.softBodyFilename, "angler.sbs");
    EXPECT_STREQ(a.modelInstance.getModelName(), "Angler_cau_m.dfm");
    EXPECT_STREQ(a.charInfoFilename.c_str(), "Angler_cau_m.cit");
    EXPECT_EQ(a.state, CAngler::eAnglerRoaming);
    EXPECT_EQ(a.reticleDistance, 10.0f);
    EXPECT_EQ(a.dragSetting, 1);
}

TEST(AnglerClass, ComputerAnglersTakeTheirLooksFromTheTable) {
    const struct {
        int type;
        const char *softBody, *model, *info;
    } cases[] = {
        {0, "female_01.sbs", "female_01.dfm", "female_01.cit"},
        {5, "male_03.sbs", "female_03.dfm", "male_03.cit"}, // the female model with the male character info
        {7, "male_05.sbs", "male_05.dfm", "male_05.cit"},
        {8, "angler.sbs", "Angler_cau_m.dfm", "Angler_cau_m.cit"}, // not in the table: the defaults
        {-1, "angler.sbs", "Angler_cau_m.dfm", "Angler_cau_m.cit"},
    };
    for (const auto& c : cases) {
        CAngler a;
        a.npcType = c.type;
        EXPECT_TRUE(a.getNPCModel());
        EXPECT_STREQ(a.softBodyFilename, c.softBody) << c.type;
        EXPECT_STREQ(a.modelInstance.getModelName(), c.model) << c.type;
        EXPECT_STREQ(a.charInfoFilename.c_str(), c.info) << c.type;
    }
}

TEST_F(Angler, WithoutARodTheAnglerCannotStartFishing) {
    for (State from : {CAngler::eAnglerRoaming, CAngler::eAnglerDriving}) {
        angler.state = from;
        for (State to : {CAngler::eAnglerTrolling, CAngler::eAnglerAiming}) {
            angler.setState(to);
            EXPECT_EQ(angler.state, from) << from << " -> " << to;
        }
    }
    angler.state = CAngler::eAnglerRoaming;
    angler.setState(CAngler::eAnglerDriving);
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving) << "driving needs no rod";
    giveRod();
    angler.setState(CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.previousState, CAngler::eAnglerDriving);
    EXPECT_EQ(angler.GetFishingRod(), &rod);
    angler.dropObjectNow(0, nullptr);
    EXPECT_EQ(angler.GetFishingRod(), &rod) << "the rod found stays the angler's while it is put down";
}

TEST_F(Angler, BackToAimingMeansTrollingAboardAndAimingOnFoot) {
    giveRod();
    angler.state = CAngler::eAnglerCasting;
    angler.backToAiming();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    angler.boat = &boat;
    angler.state = CAngler::eAnglerCasting;
    angler.backToAiming();
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
}

TEST_F(Angler, EnteringAndLeavingStatesSetsCameraRodAndTimers) {
    giveRod();
    angler.boat = &boat;
    angler.castStyle = 1;
    angler.setState(CAngler::eAnglerDriving);
    EXPECT_EQ(gMainView->viewMode, 2);
    EXPECT_TRUE(angler.weaponHolstered);
    angler.seatTurn = 30;
    angler.setState(CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.seatTurn, 0.0f) << "leaving driving clears the saved turn";
    EXPECT_EQ(boat.getFishingSeatTurn(), 0.0f);
    EXPECT_EQ(gMainView->viewMode, 12) << "the underhand cast's camera";
    EXPECT_FALSE(angler.weaponHolstered);
    EXPECT_EQ(rod.resets, 1);
    EXPECT_STREQ(angler.selectedAnimation, "angler_idle");

    // Turned toward the lure while trolling, casting and reeling; the turn of
    // trolling comes back afterwards.
    angler.seatTurn = 25;
    rod.rodPosition = 4.5f;
    angler.SetCastMode(1);
    angler.setState(CAngler::eAnglerCasting);
    EXPECT_EQ(angler.savedSeatTurn, 25.0f);
    EXPECT_EQ(angler.previousRodPitch, 4.5f);
    EXPECT_EQ(angler.castMode, 0);
    EXPECT_TRUE(boat.stopped);
    angler.seatTurn = 60;
    angler.setState(CAngler::eAnglerTrolling);
    EXPECT_EQ(angler.seatTurn, 25.0f);
    EXPECT_EQ(boat.getFishingSeatTurn(), 25.0f);
    EXPECT_EQ(angler.previousRodPitch, 0.0f);

    // Fighting: the fight music, and the music before it afterwards.
    angler.setState(CAngler::eAnglerFighting);
    EXPECT_STREQ(gSound->getMusic(), "ph_an_attk_an");
    EXPECT_EQ(angler.resetGuardTimer, 1.0f);
    EXPECT_EQ(angler.hookRiseWindow, 1.0f);
    angler.setState(CAngler::eAnglerReeling);
    EXPECT_STREQ(gSound->getMusic(), "lake_theme");
    EXPECT_EQ(angler.resetGuardTimer, 0.0f);
    EXPECT_STREQ(angler.selectedAnimation, "a_fighting_blend");

    // Claiming aboard: the fish's own animation, the seat straight, the boat told.
    CFish fish;
    fish.claimAnimation = "CLAIM_LRG_CATCH";
    angler.hookedFish = &fish;
    angler.setState(CAngler::eAnglerClaiming);
    EXPECT_STREQ(angler.selectedAnimation, "CLAIM_LRG_CATCH");
    EXPECT_TRUE(boat.claiming);
    EXPECT_EQ(angler.seatTurn, 0.0f);

    // Back on foot: spawners off, the camera standard, the rod away.
    angler.boat = nullptr;
    angler.setState(CAngler::eAnglerRoaming);
    EXPECT_EQ(gMainView->viewMode, 2);
    EXPECT_TRUE(angler.weaponHolstered);
}

TEST_F(Angler, CastingIntoTheShallowsLeavesReelingInTheSameFrame) {
    giveRod();
    angler.state = CAngler::eAnglerCasting;
    rod.castingGame.lureInShallows = true;
    angler.setState(CAngler::eAnglerReeling);
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    EXPECT_EQ(angler.previousState, CAngler::eAnglerReeling) << "the nested change left reeling";
    EXPECT_STREQ(angler.selectedAnimation, "angler_idle") << "never the reeling animation";
    const SOnScreenMessage& m = topCentre();
    EXPECT_STREQ(m.text, "You cast into the shallows.");
    EXPECT_EQ(m.timeLeft, 2.0f);
    EXPECT_EQ(m.size, 0.5f);
    EXPECT_EQ(m.alignment, eTextAlignCenter);

    // Reeled into the shallows later.
    rod.castingGame.lureInShallows = false;
    angler.setState(CAngler::eAnglerReeling);
    ASSERT_EQ(angler.state, CAngler::eAnglerReeling);
    rod.castingGame.lureInShallows = true;
    const int resets = rod.resets;
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    EXPECT_GT(rod.resets, resets);
    EXPECT_STREQ(topCentre().text, "You reeled into the shallows.");
    // With a fish on, the shallows do not matter.
    CFish fish;
    angler.hookedFish = &fish;
    angler.setState(CAngler::eAnglerReeling);
    EXPECT_EQ(angler.state, CAngler::eAnglerReeling);
}

TEST_F(Angler, ASnagHoldsFreesOrBreaksTheLine) {
    giveRod();
    const struct {
        int outcome;
        State state;
        const char* message;
    } cases[] = {
        {0, CAngler::eAnglerSnagged, ""},
        {1, CAngler::eAnglerReeling, "You shook it loose!"},
        {-1, CAngler::eAnglerAiming, "You broke your line in the snag!"},
    };
    for (const auto& c : cases) {
        gGame->messages[eMessageSlotTopCenter].reset();
        angler.state = CAngler::eAnglerAiming;
        angler.setState(CAngler::eAnglerReeling);
        rod.castState = eCastSnagged;
        rod.castingGame.fightLossState = c.outcome;
        angler.process(1.0f / 30);
        ASSERT_EQ(angler.state, CAngler::eAnglerSnagged) << "the rod's snag";
        angler.process(1.0f / 30);
        EXPECT_EQ(angler.state, c.state) << c.outcome;
        EXPECT_STREQ(topCentre().text, c.message) << c.outcome;
        if (c.outcome > 0) {
            EXPECT_EQ(rod.castState, eCastInWater);
        }
        if (c.outcome < 0) {
            EXPECT_EQ(rod.castState, eCastIdle) << "the rod is reset";
        }
    }
}

TEST_F(Angler, TimersAndTheBoatsSteeringStepOncePerFrame) {
    angler.stanceTimer = 0.05f;
    angler.process(1.0f / 30);
    EXPECT_NEAR(angler.stanceTimer, 0.05f - 1.0f / 30, 1e-6f);
    angler.process(1.0f / 30);
    EXPECT_LT(angler.stanceTimer, 0.0f) << "slightly below 0 for one frame";
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.stanceTimer, 0.0f);

    angler.boat = &boat;
    boat.def.steer = 1.0f;
    angler.process(1.0f / 30);
    EXPECT_FLOAT_EQ(angler.steerSmoothed, 0.16f);
    angler.process(0.5f); // a longer frame moves it no further
    EXPECT_FLOAT_EQ(angler.steerSmoothed, 0.16f + 0.16f * 0.84f);
}

TEST_F(Angler, ThePrizeLureSpinsAndWrapsPastAFullTurn) {
    CLure lure;
    angler.prizeLure = &lure;
    lure.setVisible(true);
    angler.process(1.0f / 30);
    EXPECT_FLOAT_EQ(angler.prizeLureSpin, 0.15f);
    EXPECT_FLOAT_EQ(lure.orient.get().heading, 0.15f);
    angler.prizeLureSpin = 6.2f;
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.prizeLureSpin, 0.0f) << "past 2 pi it starts again at 0";
    lure.setVisible(false);
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.prizeLureSpin, 0.0f) << "a hidden prize lure does not spin";
    gHeroList[0] = nullptr;
    lure.setVisible(true);
    angler.process(1.0f / 30);
    EXPECT_EQ(angler.prizeLureSpin, 0.0f) << "only the hero's";
}

TEST_F(Angler, TheFightingFishsStaminaIsZeroWithoutAFish) {
    EXPECT_EQ(angler.getFightingFishStaminaPercent(), 0.0f);
    CFish fish;
    fish.staminaPercent = 37.5f;
    angler.hookedFish = &fish;
    EXPECT_EQ(angler.getFightingFishStaminaPercent(), 37.5f);
}

// A spawner placed in the world.
class CPlacedSpawner : public CFishSpawner {
public:
    void place(const CVector& at) {
        pos.value = at;
        worldCentre = at;
        boundingSphereRadius = 1;
        boundingBox = CBoundingBox3D{{-1, -1, -1}, {1, 1, 1}};
        actorFlags |= kActorCollisionFlag;
        setupStatus = eSetupDone;
        gPortalSet->putActorIntoBsp(this);
    }
};

TEST_F(Angler, SpawnersGoOnWithin100FeetAndOffWithin500) {
    testsupport::SetDesc d;
    std::string error;
    ASSERT_TRUE(testsupport::parseSetSource("room lake 0 0 10 100 0 outdoor\n", d, error)) << error;
    const std::string bytes = testsupport::buildSetFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString message;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, message, fatal) && gPortalSet->finishedLoading(message));
    angler.pos.value = CVector(100, 1, 100);
    CPlacedSpawner near, middle, far;
    near.place(CVector(150, 1, 100));   // 50 ft
    middle.place(CVector(100, 1, 400)); // 300 ft
    far.place(CVector(700, 1, 100));    // 600 ft
    giveRod();
    angler.setState(CAngler::eAnglerAiming);
    EXPECT_TRUE(near.spawning);
    EXPECT_FALSE(middle.spawning);
    EXPECT_FALSE(far.spawning);
    middle.spawning = far.spawning = true;
    angler.setState(CAngler::eAnglerRoaming);
    EXPECT_FALSE(near.spawning);
    EXPECT_FALSE(middle.spawning) << "every spawner within 500 ft goes off";
    EXPECT_TRUE(far.spawning);
    // From claiming or a snag into roaming, nothing is switched.
    near.spawning = true;
    angler.state = CAngler::eAnglerSnagged;
    angler.setState(CAngler::eAnglerRoaming);
    EXPECT_TRUE(near.spawning);
    // A computer angler switches none.
    angler.npcType = 2;
    angler.state = CAngler::eAnglerRoaming;
    near.spawning = false;
    angler.setState(CAngler::eAnglerAiming);
    EXPECT_FALSE(near.spawning);
    for (CPlacedSpawner* s : {&near, &middle, &far}) s->removeFromBsp();
    gPortalSet->unload();
}

} // namespace
