// The angler away from the cast: boarding at the entry nodes on the first
// possible frame, leaving, driving and sitting down to troll, the fishing
// seat's turn and the cast distance with their limit flags, the seat turning
// toward the lure, the driving pose's look, the sticks and the input curve,
// and the walk on foot from the navigation tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "angler/vehicle_entry_node.h"
#include "core/scratch.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "physics/velocity.h"
#include "tests/support/boat_rig.h"
#include "tests/support/scripted_controls.h"
#include "tools/formats/physics_scene.h"

namespace {

constexpr float kDt = 1.0f / 30.0f;

class AnglerDriving : public testing::Test {
protected:
    void SetUp() override {
        gHeroList[0] = &angler;
        gGame->gameMode = eGameModeQuick;
        gGame->fishingAllowed = true;
        gGame->setCastingAllowed(true);
        gGameBase->levelName[0] = 0;
        CAngler::resetControlGlobals();
        CAngler::_keyboardDebounced = false;
        // The reticle's sight line takes its query from the scratch stack.
        if (!gScratchMemory) initScratchMemory();
        angler.pickupObjectNow(0, &rod, nullptr);
        for (CBoat* b : {&boat, &otherBoat}) testsupport::rigTestBoat(*b, b->pos.get(), &record.item, false);
    }
    void TearDown() override {
        for (CActor* a : listed) gGameBase->removeActorFromList(a);
        for (CBoat* b : {&boat, &otherBoat})
            if (b->body) {
                BodyDestroy(b->body);
                b->body = nullptr;
            }
        gHeroList[0] = nullptr;
        gGame->gameMode = eGameModeQuick;
        gGame->fishingAllowed = true;
    }
    // Names the actor, puts it at the place and on the level's list.
    void place(CActor& a, const char* name, const CVector& at, float heading = 0.0f) {
        std::snprintf(a.name, sizeof a.name, "%s", name);
        const CEulerAngles facing(0.0f, heading, 0.0f);
        a.setPosEulerAngles(&at, &facing);
        gGameBase->addActorToList(&a);
        listed.push_back(&a);
    }
    // A body for the boat whose velocity the speed reads.
    void giveBody(CBoat& b, const CVector& velocity) {
        b.body = BodyCreate(scene.world);
        BodySetLinearVel(b.body, velocity.x, velocity.y, velocity.z);
    }
    // The angler aboard the boat at its wheel.
    void aboard() {
        place(node, "VehicleEntryNode1", CVector(0, 0, 0));
        place(boat, "Boat1", CVector(0, 0, 0.5f));
        ASSERT_TRUE(angler.TryToEnterVehicle());
        angler.setState(CAngler::eAnglerDriving);
    }

    physicstest::CTestScene scene;
    testsupport::TestBoatRecord record;
    CAngler angler;
    CFishingRod rod;
    CBoat boat, otherBoat;
    CVehicleEntryNode node, otherNode, shore;
    std::vector<CActor*> listed;
};

// --- boarding and leaving ----------------------------------------------------------------

TEST_F(AnglerDriving, TheHeroBoardsOnTheFirstPossibleFrameAndNeverAgain) {
    place(node, "VehicleEntryNode1", CVector(10, 0, 10));
    place(boat, "Boat1", CVector(10.5f, 0, 10));
    angler.pos.value = CVector(10, 0, 10.5f);
    angler.process(kDt);
    EXPECT_TRUE(angler.autoBoarded);
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving);
    EXPECT_EQ(angler.boat, &boat);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatStarting);
    EXPECT_EQ(angler.attachParent, &boat) << "seated at the wheel";
    EXPECT_TRUE(angler.characterCollisionDisabled);
    EXPECT_STREQ(angler.selectedAnimation, "angler_idle");

    // Ashore again and the boat free: the automatic boarding is spent.
    ASSERT_TRUE(angler.TryToExitVehicle());
    boat.SetState(CBoat::eBoatOff);
    angler.setState(CAngler::eAnglerRoaming);
    angler.process(kDt);
    EXPECT_EQ(angler.boat, nullptr);
    EXPECT_EQ(angler.state, CAngler::eAnglerRoaming);
}

TEST_F(AnglerDriving, ItDoesNotBoardByItselfInTheCastingChallengeOrAMenuOrAsAComputerAngler) {
    place(node, "VehicleEntryNode1", CVector(0, 0, 0));
    place(boat, "Boat1", CVector(0, 0, 0.5f));
    const struct {
        const char* what;
        int mode;
        int npcType;
    } cases[] = {
        {"casting challenge", eGameModeCasting, -1},
        {"front end's lake", eGameModeOutdoor, -1},
        {"computer angler", eGameModeQuick, 3},
    };
    for (const auto& c : cases) {
        gGame->gameMode = c.mode;
        angler.npcType = c.npcType;
        angler.process(kDt);
        EXPECT_EQ(angler.boat, nullptr) << c.what;
        EXPECT_FALSE(angler.autoBoarded) << c.what;
    }
}

TEST_F(AnglerDriving, EntryNodesBoardWithinTheirRadiusAndOnlyTheFirstInRangeDecides) {
    const struct {
        const char* what;
        float entryRadius;
        float distance;     // of the angler from the first node
        int firstBoatState; // of the first node's boat
        bool secondNode;    // a second node in range with a free boat
        bool boards;
    } cases[] = {
        {"inside 1 ft", 1.0f, 0.9f, CBoat::eBoatOff, false, true},
        {"outside 1 ft", 1.0f, 1.1f, CBoat::eBoatOff, false, false},
        {"inside 5 ft", 5.0f, 4.9f, CBoat::eBoatOff, false, true},
        {"exactly 5 ft", 5.0f, 5.0f, CBoat::eBoatOff, false, false},
        {"busy boat", 5.0f, 1.0f, CBoat::eBoatIdling, false, false},
        {"busy boat, free one at the next node", 5.0f, 1.0f, CBoat::eBoatIdling, true, false},
        {"free boat, another node too", 5.0f, 1.0f, CBoat::eBoatOff, true, true},
    };
    place(node, "VehicleEntryNode1", CVector(0, 0, 0));
    place(boat, "Boat1", CVector(0.5f, 0, 0));
    place(otherNode, "VehicleEntryNode2", CVector(0, 0, 8));
    place(otherBoat, "Boat2", CVector(0, 0, 8.5f)); // beyond the first node's radius
    for (const auto& c : cases) {
        node.m_entryRadius = c.entryRadius;
        otherNode.m_entryRadius = c.secondNode ? 10.0f : 0.0f;
        boat.boatState = c.firstBoatState;
        otherBoat.boatState = CBoat::eBoatOff;
        angler.boat = nullptr;
        angler.pos.value = CVector(-c.distance, 0, 0);
        EXPECT_EQ(angler.TryToEnterVehicle(), c.boards) << c.what;
        EXPECT_EQ(angler.boat, c.boards ? &boat : nullptr) << c.what;
        EXPECT_EQ(otherBoat.GetState(), CBoat::eBoatOff) << c.what << ": the second node is never tried";
        EXPECT_EQ(angler.characterCollisionDisabled, c.boards) << c.what;
        angler.disableCharacterCollision(false);
    }
    // Aboard already: no second boarding.
    angler.boat = &otherBoat;
    boat.boatState = CBoat::eBoatOff;
    angler.pos.value = CVector(0, 0, 0);
    EXPECT_FALSE(angler.TryToEnterVehicle());
    // A boat farther from its node than the node's entry radius is not the node's.
    angler.boat = nullptr;
    node.m_entryRadius = 0.4f;
    EXPECT_EQ(angler.GetVehicleinRange(&node), nullptr);
}

TEST_F(AnglerDriving, LeavingPutsTheAnglerAtTheNodeAndStopsTheBoat) {
    aboard();
    shore.m_exitRadius = 5.0f;
    place(shore, "VehicleEntryNode9", CVector(30, 2, 30), 1.5f);
    angler.pos.value = CVector(100, 0, 100);
    EXPECT_FALSE(angler.TryToExitVehicle()) << "no node within its exit radius";
    EXPECT_EQ(angler.boat, &boat);
    angler.pos.value = CVector(33, 0, 33); // 4.2 ft away
    ASSERT_TRUE(angler.TryToExitVehicle());
    EXPECT_EQ(angler.boat, nullptr);
    EXPECT_EQ(angler.attachParent, nullptr);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatStopping) << "the boat has no driver";
    EXPECT_FALSE(angler.characterCollisionDisabled);
    EXPECT_EQ(angler.pos.get(), CVector(30, 2, 30));
    EXPECT_NEAR(angler.orient.get().heading, 1.5f, 1e-5f);
}

// --- driving and trolling ----------------------------------------------------------------

TEST_F(AnglerDriving, TheDriverSitsDownToTrollOnlyBelowASquaredSpeedOfFiveAndNeverInARace) {
    const struct {
        const char* what;
        CVector velocity;
        bool race, castingAllowed, trolls;
    } cases[] = {
        {"at rest", {0, 0, 0}, false, true, true},
        {"squared speed 4", {2, 0, 0}, false, true, true},
        {"squared speed 4.84 backwards", {0, 0, -2.2f}, false, true, true},
        {"squared speed 5", {1, 0, 2}, false, true, false},
        {"squared speed 5.29", {0, 0, 2.3f}, false, true, false},
        {"race", {0, 0, 0}, true, true, false},
        {"casting not allowed", {0, 0, 0}, false, false, false},
    };
    aboard();
    giveBody(boat, CVector(0, 0, 0));
    testsupport::ScriptedControls controls;
    for (const auto& c : cases) {
        angler.setState(CAngler::eAnglerDriving);
        boat.boatState = CBoat::eBoatIdling;
        BodySetLinearVel(boat.body, c.velocity.x, c.velocity.y, c.velocity.z);
        gGame->gameMode = c.race ? eGameModeRace : eGameModeQuick;
        gGame->fishingAllowed = !c.race;
        gGame->setCastingAllowed(c.castingAllowed);
        controls.set(eControlFishMode, 1.0f);
        angler.processDrivingControls(kDt);
        controls.set(eControlFishMode, 0.0f);
        EXPECT_EQ(angler.state, c.trolls ? CAngler::eAnglerTrolling : CAngler::eAnglerDriving) << c.what;
        EXPECT_EQ(boat.GetState(), c.trolls ? CBoat::eBoatStoppingIntoTrolling : CBoat::eBoatIdling)
            << c.what;
        if (c.trolls) {
            EXPECT_EQ(angler.attachParent, &boat) << c.what;
        }
    }
}

TEST_F(AnglerDriving, AtTheWheelTheBoatTakesTheDriversControls) {
    place(node, "VehicleEntryNode1", CVector(0, 0, 0));
    place(boat, "Boat1", CVector(0, 0, 0.5f));
    giveBody(boat, CVector(0, 0, 0));
    angler.process(kDt);
    ASSERT_EQ(angler.state, CAngler::eAnglerDriving);
    boat.ProcessSounds(kDt, 0.0f, 0.0f); // the start is over without sounds
    ASSERT_EQ(boat.GetState(), CBoat::eBoatIdling);
    testsupport::ScriptedControls controls;
    gGame->setSkipBindButtonEvent(true);
    controls.set(eControlThrottleForward, 1.0f);
    angler.processDrivingControls(kDt);
    EXPECT_FALSE(gGame->getSkipBindButtonEvent());
    EXPECT_EQ(boat.GetState(), CBoat::eBoatForward);
    angler.processDrivingControls(kDt);
    EXPECT_NE(boat.def.getThrottle(), 0.0f) << "the boat reads the stick";
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving);
}

TEST_F(AnglerDriving, DisabledBoatControlsStopTheBoatAndNothingElse) {
    aboard();
    giveBody(boat, CVector(0, 0, 0));
    boat.boatState = CBoat::eBoatForward;
    boat.def.setThrottle(1.0f);
    boat.def.setSteer(0.5f);
    angler.boatControlsDisabled = true;
    testsupport::ScriptedControls controls;
    controls.set(eControlFishMode, 1.0f);
    angler.processDrivingControls(kDt);
    EXPECT_EQ(boat.def.getThrottle(), 0.0f);
    EXPECT_EQ(boat.def.getSteer(), 0.0f);
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving) << "the fish control is not read";
}

TEST_F(AnglerDriving, FromTheTrollingSeatTheFishControlGoesBackToTheWheel) {
    aboard();
    angler.setState(CAngler::eAnglerTrolling);
    testsupport::ScriptedControls controls;
    controls.set(eControlFishMode, 1.0f);
    angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatStartingFromTrolling);
    EXPECT_EQ(angler.attachParent, &boat);
}

TEST_F(AnglerDriving, TheSeatTurnStepsADegreeAFrameAndStopsAtNineteenWithTheLimitFlag) {
    aboard();
    angler.setState(CAngler::eAnglerTrolling);
    testsupport::ScriptedControls controls(false);
    for (const float direction : {1.0f, -1.0f}) {
        controls.releaseAll();
        controls.set(direction > 0 ? eControlTurnRight : eControlTurnLeft, 1.0f);
        float last = boat.getFishingSeatTurn();
        for (int frame = 0; frame < 60; ++frame) {
            angler.processTrollingControls(kDt);
            const float now = boat.getFishingSeatTurn();
            EXPECT_TRUE(now == last + direction || now == 19.0f * direction) << frame;
            last = now;
        }
        EXPECT_EQ(boat.getFishingSeatTurn(), 19.0f * direction);
        EXPECT_EQ(angler.seatTurn, 20.0f * direction) << "the refused step, clamped";
        EXPECT_TRUE(boat.seatTurnLimit);
    }
    // Let go, the seat stays where the angler has it; back within the range
    // the flag clears.
    controls.releaseAll();
    angler.seatTurn = -10.0f;
    angler.processTrollingControls(kDt);
    EXPECT_EQ(boat.getFishingSeatTurn(), -10.0f);
    EXPECT_FALSE(boat.seatTurnLimit);
}

TEST_F(AnglerDriving, WithTheSticksTheSeatTurnsOnlyOutsideTheSteeringDeadZone) {
    aboard();
    angler.setState(CAngler::eAnglerTrolling);
    testsupport::ScriptedControls controls;
    boat.seatTurnLimit = true;
    // The steering and the turn are the one stick of the default scheme.
    const struct {
        float startSeat, stick, seat;
        bool limit;
    } steps[] = {
        {5.0f, 0.1f, 5.0f, true},      // within the dead zone: the seat and the flag are left alone
        {5.0f, -0.1f, 5.0f, true},     //
        {5.0f, 0.5f, 5.5f, false},     // the seat takes the stick
        {5.5f, -0.25f, 5.25f, false},  //
        {19.75f, 0.5f, 19.75f, true},  // 20.25: refused
        {-19.5f, -0.5f, -19.5f, true}, // exactly -20: refused
    };
    for (const auto& s : steps) {
        boat.setFishingSeatTurn(s.startSeat);
        controls.set(eControlTurnAxis, s.stick);
        angler.processTrollingControls(kDt);
        EXPECT_EQ(boat.getFishingSeatTurn(), s.seat) << s.startSeat << " " << s.stick;
        EXPECT_EQ(boat.seatTurnLimit, s.limit) << s.startSeat << " " << s.stick;
    }
}

TEST_F(AnglerDriving, TheCastDistanceLimitFlagIsSetAtTheMinimumAndAtTheMaximum) {
    aboard();
    angler.setState(CAngler::eAnglerTrolling);
    testsupport::ScriptedControls controls(false);
    const float nearest = angler.getMinAnglerCastingDistance();
    const float farthest = angler.getMaxAnglerCastingDistance();
    ASSERT_EQ(nearest, 20.0f);
    ASSERT_EQ(farthest, 120.0f);
    angler.reticleDistance = 24.0f;
    controls.set(eControlMoveDown, 1.0f);
    const struct {
        float distance;
        bool limit;
    } down[] = {{22.0f, false}, {20.0f, true}, {20.0f, true}};
    for (const auto& s : down) {
        angler.processTrollingControls(kDt);
        EXPECT_EQ(angler.reticleDistance, s.distance);
        EXPECT_EQ(boat.castDistanceLimit, s.limit) << s.distance;
    }
    controls.releaseAll();
    controls.set(eControlMoveUp, 1.0f);
    for (int frame = 0; frame < 49; ++frame) angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.reticleDistance, 118.0f);
    EXPECT_FALSE(boat.castDistanceLimit);
    angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.reticleDistance, 120.0f);
    EXPECT_TRUE(boat.castDistanceLimit);
}

TEST_F(AnglerDriving, TheTrollingTriggerCastsOnItsRisingEdgeOnlyWhenCastingIsAllowed) {
    aboard();
    angler.setState(CAngler::eAnglerTrolling);
    testsupport::ScriptedControls controls;
    gGame->setCastingAllowed(false);
    controls.set(eControlCastTrigger, 1.0f);
    angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling) << "casting not allowed";
    gGame->setCastingAllowed(true);
    angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling) << "held since the last call: no edge";
    controls.set(eControlCastTrigger, 0.0f);
    angler.processTrollingControls(kDt);
    controls.set(eControlCastTrigger, 1.0f);
    angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerCasting);
}

} // namespace
