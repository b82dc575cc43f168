// The angler away from the cast: boarding at the entry nodes on the first
// possible frame, leaving, driving and sitting down to troll, the fishing
// seat's turn and the cast distance with their limit flags, the seat turning
// toward the lure, the driving pose's look, the sticks and the input curve,
// and the walk on foot from the navigation tables.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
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
#include "tests/support/skeletal_rig.h"
#include "tools/formats/physics_scene.h"

namespace angler_angler_driving_test {
namespace {

// Drives a live angler one method call at a time and reads the result back from its public fields
// and from the boat's. The fixture makes that angler hero 0 with a rod in hand and offers two
// rigged boats and three entry nodes; a test places the actors it needs, writes the starting state
// straight into the fields, feeds scripted sticks or buttons and steps frames of kDt. Game mode,
// hero list, camera and input flags are globals shared with other tests, so what a test changes
// must be put back by SetUp, TearDown or the test itself. Many tables run their rows on the same
// angler, so a row either resets what the last one left or builds on it.
constexpr float kDt = 1.0f / 30.0f;

// Holds the actors by value and registers raw pointers to them with the game globals, so TearDown
// must withdraw those pointers before the members are destroyed.
class AnglerDriving : public testing::Test {
protected:
    void SetUp() override {
        // The angler has to be in the hero list before a test steps it, and TearDown clears the
        // slot again because the object dies with the fixture.
        gHeroList[0] = &angler;
        gGame->gameMode = eGameModeQuick;
        gGame->fishingAllowed = true;
        gGame->setCastingAllowed(true);
        gGameBase->levelName[0] = 0;
        CAngler::resetControlGlobals();
        // A static member outlives the fixture, so a press taken in one test would still count as
        // taken in the next.
        CAngler::_keyboardDebounced = false;
        // The reticle's sight line takes its query from the scratch stack.
        if (!gScratchMemory) initScratchMemory();
        // The rod is in hand from the start, which the lure, cast and holster tests rely on
        // without picking it up themselves.
        angler.pickupObjectNow(0, &rod, nullptr);
        for (CBoat* b : {&boat, &otherBoat}) testsupport::rigTestBoat(*b, b->pos.get(), &record.item, false);
    }
    // Runs before the members' destructors, so the actors leave the level list and the bodies
    // leave the physics world while both sides still exist.
    void TearDown() override {
        for (CActor* a : listed) gGameBase->removeActorFromList(a);
        for (CBoat* b : {&boat, &otherBoat})
            if (b->body) {
                BodyDestroy(b->body);
                // Cleared after the destroy so that nothing later in the boat's life reaches the
                // freed body.
                b->body = nullptr;
            }
        gHeroList[0] = nullptr;
        gGame->gameMode = eGameModeQuick;
        gGame->fishingAllowed = true;
    }
    // Names the actor, puts it at the place and on the level's list.
    void place(CActor& a, const char* name, const CVector& at, float heading = 0.0f) {
        // The copy is cut to the size of the name array, so an overlong name is shortened rather
        // than written past its end.
        std::snprintf(a.name, sizeof a.name, "%s", name);
        const CEulerAngles facing(0.0f, heading, 0.0f);
        // The actor gets its place before it joins the list, so a search through the level's
        // actors finds it where the test wants it. The heading is in radians.
        a.setPosEulerAngles(&at, &facing);
        gGameBase->addActorToList(&a);
        listed.push_back(&a);
    }
    // A body for the boat whose velocity the speed reads.
    void giveBody(CBoat& b, const CVector& velocity) {
        // Call it once for a boat: a second call would overwrite the pointer to the first body,
        // and TearDown destroys just the one the boat still holds. TearDown looks at boat and
        // otherBoat, so a body given to another boat would have to be destroyed by its test.
        b.body = BodyCreate(scene.world);
        BodySetLinearVel(b.body, velocity.x, velocity.y, velocity.z);
    }
    // The angler aboard the boat at its wheel.
    void aboard() {
        // The boat stands half a foot from the node and the angler has not been moved, so both are
        // in range. The assertion returns from this helper alone; the calling test goes on after a
        // failure here.
        place(node, "VehicleEntryNode1", CVector(0, 0, 0));
        place(boat, "Boat1", CVector(0, 0, 0.5f));
        ASSERT_TRUE(angler.TryToEnterVehicle());
        angler.setState(CAngler::eAnglerDriving);
    }

    // Declared first and so destroyed last, after the boats whose bodies are created in its world.
    // The record comes before the boats for the same reason, since they are rigged with its item.
    physicstest::CTestScene scene;
    testsupport::TestBoatRecord record;
    CAngler angler;
    CFishingRod rod;
    CBoat boat, otherBoat;
    CVehicleEntryNode node, otherNode, shore;
    // Pointers to what place() registered, not owned; TearDown walks them to undo each
    // registration.
    std::vector<CActor*> listed;
};

// --- boarding and leaving ----------------------------------------------------------------

TEST_F(AnglerDriving, TheHeroBoardsOnTheFirstPossibleFrameAndNeverAgain) {
    place(node, "VehicleEntryNode1", CVector(10, 0, 10));
    place(boat, "Boat1", CVector(10.5f, 0, 10));
    angler.pos.value = CVector(10, 0, 10.5f);
    // One call has to find the node half a foot away, find the boat half a foot from the node,
    // board and change state; a boarding that took a second frame would fail here.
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
    // Leaving put the boat into its stopping state, and a boat that is not off cannot be boarded.
    // Switching it off removes that obstacle, so the refusal below can be put down to autoBoarded
    // alone.
    boat.SetState(CBoat::eBoatOff);
    angler.setState(CAngler::eAnglerRoaming);
    angler.process(kDt);
    EXPECT_EQ(angler.boat, nullptr);
    EXPECT_EQ(angler.state, CAngler::eAnglerRoaming);
}

TEST_F(AnglerDriving, ItDoesNotBoardByItselfInTheCastingChallengeOrAMenuOrAsAComputerAngler) {
    place(node, "VehicleEntryNode1", CVector(0, 0, 0));
    place(boat, "Boat1", CVector(0, 0, 0.5f));
    // Each row has one reason to refuse, with node and boat in reach throughout. The computer
    // angler is tried in the quick mode, in which the hero does board, so its npcType is what
    // stops it.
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
    // The distance test is strict: 4.9 ft boards at a radius of 5 and exactly 5.0 does not. With a
    // busy boat at the first node the search ends there, even though the second node has a free
    // one.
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
    // Boat2 lies 8.5 ft from the first node, outside even its 5 ft radius, so that node cannot
    // offer it in place of Boat1.
    place(otherBoat, "Boat2", CVector(0, 0, 8.5f)); // beyond the first node's radius
    for (const auto& c : cases) {
        node.m_entryRadius = c.entryRadius;
        // A radius of 0 takes the second node out of play. With 10 it is in range in the rows that
        // use it: the angler at (-1, 0, 0) is about 8.06 ft from (0, 0, 8).
        otherNode.m_entryRadius = c.secondNode ? 10.0f : 0.0f;
        boat.boatState = c.firstBoatState;
        otherBoat.boatState = CBoat::eBoatOff;
        // An earlier row may have boarded, and an angler who has a boat is refused whatever the
        // distances are.
        angler.boat = nullptr;
        angler.pos.value = CVector(-c.distance, 0, 0);
        EXPECT_EQ(angler.TryToEnterVehicle(), c.boards) << c.what;
        EXPECT_EQ(angler.boat, c.boards ? &boat : nullptr) << c.what;
        EXPECT_EQ(otherBoat.GetState(), CBoat::eBoatOff) << c.what << ": the second node is never tried";
        EXPECT_EQ(angler.characterCollisionDisabled, c.boards) << c.what;
        // Boarding switches the collision off, so it is switched back on for the next row, whose
        // check would otherwise read the old flag.
        angler.disableCharacterCollision(false);
    }
    // Aboard already: no second boarding.
    angler.boat = &otherBoat;
    // The node is in reach and its boat free, which leaves the boat already held as the reason for
    // the refusal.
    boat.boatState = CBoat::eBoatOff;
    angler.pos.value = CVector(0, 0, 0);
    EXPECT_FALSE(angler.TryToEnterVehicle());
    // A boat farther from its node than the node's entry radius is not the node's.
    angler.boat = nullptr;
    // The boat is 0.5 ft from the node, so a radius of 0.4 excludes it. The same radius therefore
    // measures two distances: angler to node and boat to node.
    node.m_entryRadius = 0.4f;
    EXPECT_EQ(angler.GetVehicleinRange(&node), nullptr);
}

TEST_F(AnglerDriving, LeavingPutsTheAnglerAtTheNodeAndStopsTheBoat) {
    aboard();
    EXPECT_EQ(angler.vehicle, &boat) << "the human records what it rides";
    // The velocity is given along the boat's own forward axis and turned into world axes, so the
    // reading is 12 whichever way the boat faces.
    boat.state.inertialVelocity = boat.b2i(CVector(0.0f, 0.0f, 12.0f));
    EXPECT_NEAR(angler.GetVehicleForwardSpeed(), 12.0f, 1e-4f) << "the speedometer's reading";
    shore.m_exitRadius = 5.0f;
    place(shore, "VehicleEntryNode9", CVector(30, 2, 30), 1.5f);
    angler.pos.value = CVector(100, 0, 100);
    EXPECT_FALSE(angler.TryToExitVehicle()) << "no node within its exit radius";
    EXPECT_EQ(angler.boat, &boat);
    // The angler is 3 ft off on both level axes and 2 ft below the node. That is 4.24 ft measured
    // flat and 4.69 ft in space, so it is inside the 5 ft exit radius either way.
    angler.pos.value = CVector(33, 0, 33); // 4.2 ft away
    ASSERT_TRUE(angler.TryToExitVehicle());
    EXPECT_EQ(angler.boat, nullptr);
    EXPECT_EQ(angler.vehicle, nullptr);
    // The boat still carries the 12 ft/s set above; the reading is zero because the angler no
    // longer has a boat to ask.
    EXPECT_EQ(angler.GetVehicleForwardSpeed(), 0.0f);
    EXPECT_EQ(angler.attachParent, nullptr);
    EXPECT_EQ(boat.GetState(), CBoat::eBoatStopping) << "the boat has no driver";
    EXPECT_FALSE(angler.characterCollisionDisabled);
    // The angler takes over the node's whole position, height included, and its heading, rather
    // than staying where it stood when it left.
    EXPECT_EQ(angler.pos.get(), CVector(30, 2, 30));
    EXPECT_NEAR(angler.orient.get().heading, 1.5f, 1e-5f);
}

// --- driving and trolling ----------------------------------------------------------------

TEST_F(AnglerDriving, TheDriverSitsDownToTrollOnlyBelowASquaredSpeedOfFiveAndNeverInARace) {
    // The limit is on the squared length over all axes, not on the forward speed: {1, 0, 2} gives
    // 1 + 4 = 5 and is refused, so the comparison is strict. Sideways and backward motion count
    // the same as forward motion.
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
        // A row that trolls leaves both the angler and the boat in new states, so both are set
        // back before the next speed is tried.
        angler.setState(CAngler::eAnglerDriving);
        boat.boatState = CBoat::eBoatIdling;
        BodySetLinearVel(boat.body, c.velocity.x, c.velocity.y, c.velocity.z);
        gGame->gameMode = c.race ? eGameModeRace : eGameModeQuick;
        gGame->fishingAllowed = !c.race;
        gGame->setCastingAllowed(c.castingAllowed);
        controls.set(eControlFishMode, 1.0f);
        angler.processDrivingControls(kDt);
        // Released after each row so that the next row starts from an untouched control and its
        // press is a new one.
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
    // The whole path is used here instead of aboard(): the first frame boards by itself and leaves
    // the boat starting, and the sound step below then takes it to idling, where it accepts the
    // throttle.
    angler.process(kDt);
    ASSERT_EQ(angler.state, CAngler::eAnglerDriving);
    boat.ProcessSounds(kDt, 0.0f, 0.0f); // the start is over without sounds
    ASSERT_EQ(boat.GetState(), CBoat::eBoatIdling);
    testsupport::ScriptedControls controls;
    // Raised beforehand so that the check after the call shows the driving controls clearing it.
    gGame->setSkipBindButtonEvent(true);
    controls.set(eControlThrottleForward, 1.0f);
    angler.processDrivingControls(kDt);
    EXPECT_FALSE(gGame->getSkipBindButtonEvent());
    EXPECT_EQ(boat.GetState(), CBoat::eBoatForward);
    // The first call with the stick forward moved the boat from idling to forward. The throttle is
    // checked after a second call, made with the boat already in that state.
    angler.processDrivingControls(kDt);
    EXPECT_NE(boat.def.getThrottle(), 0.0f) << "the boat reads the stick";
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving);
}

TEST_F(AnglerDriving, DisabledBoatControlsStopTheBoatAndNothingElse) {
    aboard();
    giveBody(boat, CVector(0, 0, 0));
    // The boat is under way with throttle and steering both non-zero, so the zeros read below must
    // have been written by the call. The fish control is held to show that the call ends before
    // reading it.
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
    // Right runs first, 19 steps from 0, and the remaining frames push against the stop. Left then
    // needs 38 steps from 19 to -19, so 60 frames are enough for both directions.
    for (const float direction : {1.0f, -1.0f}) {
        controls.releaseAll();
        controls.set(direction > 0 ? eControlTurnRight : eControlTurnLeft, 1.0f);
        float last = boat.getFishingSeatTurn();
        for (int frame = 0; frame < 60; ++frame) {
            angler.processTrollingControls(kDt);
            const float now = boat.getFishingSeatTurn();
            // The step counts from the boat's seat, not from the angler's refused value. On the
            // first frame to the left the seat must read 18, that is 19 - 1; counting from the
            // angler's 20 would give 19 and fail.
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
    // With no turn button down the boat's seat is set from this field, so a value written here
    // reaches the boat in one call and, being within the range, clears the flag.
    angler.seatTurn = -10.0f;
    angler.processTrollingControls(kDt);
    EXPECT_EQ(boat.getFishingSeatTurn(), -10.0f);
    EXPECT_FALSE(boat.seatTurnLimit);
}

TEST_F(AnglerDriving, WithTheSticksTheSeatTurnsOnlyOutsideTheSteeringDeadZone) {
    aboard();
    angler.setState(CAngler::eAnglerTrolling);
    testsupport::ScriptedControls controls;
    // Raised before the first row so that the two rows inside the dead zone can show the flag
    // being left alone; a call that simply cleared it would pass unnoticed otherwise.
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
    // The step counts below are worked out from 20 and 120, so the test stops here if either limit
    // changes.
    ASSERT_EQ(nearest, 20.0f);
    ASSERT_EQ(farthest, 120.0f);
    angler.reticleDistance = 24.0f;
    controls.set(eControlMoveDown, 1.0f);
    // Each call moves the reticle 2 ft: 24, 22, 20, and then it stays at 20. The flag goes up on
    // the call that reaches the limit, not on the first one that is refused.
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
    // From 20 ft, 49 steps of 2 give 118, still short of the limit; the next call lands on 120 and
    // raises the flag.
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
    // The trigger was already down while casting was barred, and that call still recorded it.
    // Allowing casting therefore does not turn a held trigger into a cast.
    gGame->setCastingAllowed(true);
    angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling) << "held since the last call: no edge";
    controls.set(eControlCastTrigger, 0.0f);
    // A call with the trigger up is needed for the angler to see the release; changing the control
    // without a call in between would leave no edge to find.
    angler.processTrollingControls(kDt);
    controls.set(eControlCastTrigger, 1.0f);
    angler.processTrollingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerCasting);
}

// --- the seat toward the lure and the driving pose -------------------------------------

TEST_F(AnglerDriving, AboardTheSeatTurnsTowardTheLureWithinTwentyDegrees) {
    // The heading is taken relative to the boat. At 30 degrees right the target is (30 - 5) / 2 =
    // 12.5; for a boat itself turned 30 degrees it is (0 - 5) / 2 = -2.5. The far rows ask for
    // more than 20 and settle at the stop.
    const struct {
        const char* what;
        float boatHeading;
        CVector lure; // from the angler at the origin
        float target; // (heading to the lure - 5) / 2, degrees
        float seat;   // where the seat settles, degrees
    } cases[] = {
        {"ahead", 0.0f, {0, -5, 60}, -2.5f, -2.5f},
        {"30 degrees right", 0.0f, {30, -5, 51.961525f}, 12.5f, 12.5f},
        {"far right", 0.0f, {60, -5, 10}, 37.768839f, 20.0f},
        {"far left", 0.0f, {-60, -5, 10}, -42.768839f, -20.0f},
        {"ahead of a boat turned right", 0.5235988f, {30, -5, 51.961525f}, -2.5f, -2.5f},
    };
    angler.boat = &boat;
    for (const auto& c : cases) {
        const CEulerAngles facing(0.0f, c.boatHeading, 0.0f);
        const CVector at(0, 0, 0);
        boat.setPosEulerAngles(&at, &facing);
        boat.setFishingSeatTurn(0.0f);
        rod.lureNode.position = c.lure;
        angler.orientTowardsLure(kDt);
        const float first = boat.getFishingSeatTurn();
        // One frame covers 0.5 / 30, a sixtieth, of the way to the target before any limit is
        // applied. For the far right that is 37.77 / 60, about 0.63 degrees, and not 20 / 60.
        EXPECT_NEAR(first, 0.5f * kDt * c.target, 1e-4f) << c.what << ": lagged at 0.5";
        // Each frame leaves 59/60 of the gap, so 2000 frames shrink it far below the tolerance.
        for (int frame = 0; frame < 2000; ++frame) angler.orientTowardsLure(kDt);
        EXPECT_NEAR(boat.getFishingSeatTurn(), c.seat, 0.01f) << c.what;
    }
    // On foot nothing turns.
    angler.boat = nullptr;
    boat.setFishingSeatTurn(3.0f);
    angler.orientTowardsLure(kDt);
    EXPECT_EQ(boat.getFishingSeatTurn(), 3.0f);
}

TEST_F(AnglerDriving, TheDriverLooksWithTheWheelAndOverTheShoulderWhenReversing) {
    angler.boat = &boat;
    giveBody(boat, CVector(0, 0, 0));
    // Looking over the shoulder needs both a negative speed and a negative throttle; with one of
    // them alone the look follows the wheel. When it applies, the wheel's sign picks the side and
    // its size does not matter, and a straight wheel counts as right.
    const struct {
        const char* what;
        float steer, speed, throttle, look;
    } cases[] = {
        {"straight ahead", 0.0f, 10.0f, 1.0f, 0.0f},
        {"wheel right", 0.6f, 10.0f, 1.0f, 0.6283185f}, // pi / 3 x steer
        {"wheel left", -0.3f, 10.0f, 1.0f, -0.3141593f},
        {"reversing, wheel straight", 0.0f, -3.0f, -0.5f, 1.7453f},
        {"reversing, wheel right", 0.4f, -3.0f, -0.5f, 1.7453f},
        {"reversing, wheel left", -0.4f, -3.0f, -0.5f, -1.7453f},
        {"rolling back with the throttle off", 0.3f, -3.0f, 0.0f, 0.3141593f},
        {"throttle back while still going forward", 0.3f, 3.0f, -0.5f, 0.3141593f},
    };
    SGetPoseInfo info;
    for (const auto& c : cases) {
        angler.driveLookHeading = 0.0f;
        angler.steerSmoothed = c.steer;
        BodySetLinearVel(boat.body, 0.0f, 0.0f, c.speed);
        boat.def.setThrottle(c.throttle);
        ASSERT_TRUE(angler.poseDriving(info));
        EXPECT_NEAR(angler.driveLookHeading, 0.2f * c.look, 1e-5f) << c.what << ": a fifth of the way";
        // Each call closes a fifth of the remaining gap, so after 100 calls what is left is far
        // below the tolerance.
        for (int frame = 0; frame < 100; ++frame) angler.poseDriving(info);
        EXPECT_NEAR(angler.driveLookHeading, c.look, 1e-4f) << c.what;
        EXPECT_EQ(angler.lookAtDirection, CVector(1.0f, angler.driveLookHeading, 0.0f)) << c.what;
    }
    // The pose dispatch drives only until the boat stops into trolling, and
    // never for a dead angler.
    angler.steerSmoothed = 0.0f;
    BodySetLinearVel(boat.body, 0.0f, 0.0f, 10.0f);
    const struct {
        int boatState, deadState;
        bool driving;
    } dispatch[] = {
        {CBoat::eBoatIdling, 0, true}, {CBoat::eBoatOff, 0, true}, {CBoat::eBoatIdling, 2, false}};
    for (const auto& d : dispatch) {
        // With the wheel straight and the boat going forward the look heads for 0, so one driving
        // pose takes 1.0 to 0.8. A value still at 1.0 shows that the driving pose was not run.
        angler.driveLookHeading = 1.0f;
        boat.boatState = d.boatState;
        angler.deadState = d.deadState;
        angler.getModelPoseFrame(angler.modelInstance, info);
        EXPECT_EQ(angler.driveLookHeading, d.driving ? 0.8f : 1.0f) << d.boatState << " " << d.deadState;
    }
    angler.deadState = 0;
}

// --- the sticks, turning and aiming --------------------------------------------------------

TEST_F(AnglerDriving, TheInputCurveBendsLocalPlayersSticks) {
    // The magnitude is raised to a power, the sign is kept and the result is held to 1. 0.5 to the
    // power 2.5 is 0.1768, and with precision it is 0.5 squared, 0.25. The value is changed in
    // place through the reference.
    const struct {
        float in;
        bool precision;
        float out;
    } cases[] = {
        {0.0f, false, 0.0f},   {0.5f, false, 0.1767767f}, {-0.5f, false, -0.1767767f},
        {1.0f, false, 1.0f},   {-1.0f, false, -1.0f},     {1.5f, false, 1.0f},
        {-3.0f, false, -1.0f}, {0.5f, true, 0.25f},       {-0.5f, true, -0.25f},
    };
    angler.setLocalPlayerIndex(0);
    for (const auto& c : cases) {
        float v = c.in;
        angler.filterPlayerControls(kDt, v, c.precision);
        EXPECT_NEAR(v, c.out, 1e-6f) << c.in << (c.precision ? " precision" : "");
    }
    angler.setLocalPlayerIndex(-1);
    float v = 0.5f;
    angler.filterPlayerControls(kDt, v, false);
    EXPECT_EQ(v, 0.5f) << "not a local player: untouched";
}

TEST_F(AnglerDriving, OnFootTheSticksMoveAndTurnAndAboardTheyLookAround) {
    {
        // Each set of controls lives in its own block, so it is destroyed before the next set is
        // made.
        testsupport::ScriptedControls sticks;
        sticks.set(eControlMoveAxis, 0.4f);
        sticks.set(eControlTurnAxis, -0.3f);
        angler.interpretAxes(kDt);
        // The move axis changes sign on its way into controls.z: pushing forward is negative on
        // the stick and positive in controls. The turn goes into x unchanged.
        EXPECT_EQ(angler.controls, CVector(-0.3f, 0.0f, -0.4f));
        EXPECT_EQ(angler.turnPitchInput, -0.4f);
        EXPECT_EQ(angler.turnHeadingInput, -0.3f);
    }
    {
        testsupport::ScriptedControls buttons(false);
        const struct {
            ELogicalControl move, turn;
            CVector controls;
        } cases[] = {
            {eControlMoveUp, eControlTurnLeft, {-1, 0, 1}},
            {eControlMoveDown, eControlTurnRight, {1, 0, -1}},
        };
        for (const auto& c : cases) {
            buttons.releaseAll();
            buttons.set(c.move, 1.0f);
            buttons.set(c.turn, 1.0f);
            angler.interpretAxes(kDt);
            EXPECT_EQ(angler.controls, c.controls);
            EXPECT_EQ(angler.turnPitchInput, c.controls.z);
            EXPECT_EQ(angler.turnHeadingInput, c.controls.x);
        }
    }
    // Aboard: the look down only, to 0.2, the heading twice the stick; both
    // smoothed at rate 8; the inverted camera turns the pitch stick round.
    angler.boat = &boat;
    angler.controls = CVector(0, 0, 0);
    testsupport::ScriptedControls sticks;
    // Pitch is held between -0.2 and 0 after any inversion: inverted, 0.5 becomes -0.5 and stops
    // at -0.2, while -0.1 becomes 0.1 and stops at 0. The heading is doubled, so 0.5 settles at
    // 1.0.
    const struct {
        bool inverted;
        float pitchStick, headingStick, pitch, heading;
    } looks[] = {
        {false, -0.5f, 0.5f, -0.2f, 1.0f},
        {false, 0.5f, -0.25f, 0.0f, -0.5f},
        {true, 0.5f, 0.0f, -0.2f, 0.0f},
        {true, -0.1f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& l : looks) {
        gInvertCamera = l.inverted ? 1 : 0;
        sticks.set(eControlAimPAxis, l.pitchStick);
        sticks.set(eControlAimHAxis, l.headingStick);
        // The smoothed heading carries over from row to row, so the single step is measured from
        // where the last row ended. The second row goes from 1.0 toward -0.5 and moves 8/30 of
        // -1.5, which is -0.4, to 0.6.
        const float previousHeading = angler.lookHeadingSmoothed;
        angler.interpretAxes(kDt);
        EXPECT_NEAR(angler.lookHeadingSmoothed, previousHeading + 8.0f * kDt * (l.heading - previousHeading),
                    1e-6f);
        for (int frame = 0; frame < 200; ++frame) angler.interpretAxes(kDt);
        EXPECT_NEAR(angler.turnPitchInput, l.pitch, 1e-5f) << l.pitchStick;
        EXPECT_NEAR(angler.turnHeadingInput, l.heading, 1e-5f) << l.headingStick;
        EXPECT_EQ(angler.controls, CVector(0, 0, 0)) << "aboard the feet stay still";
    }
    // The inversion is a global that neither SetUp nor TearDown resets.
    gInvertCamera = 0;
}

TEST_F(AnglerDriving, TheHeroTurnsAtTwoThirdsOfPiAndAComputerAnglerAtPi) {
    testsupport::ScriptedControls buttons(false);
    buttons.set(eControlTurnRight, 1.0f);
    angler.setLocalPlayerIndex(0);
    angler.processAutonomy(kDt);
    // A full turn button for one frame gives 2.0944 / 30, about 0.07 radians. The maxTurn check
    // that follows shows the frame's allowance being used up by the player's own turn.
    EXPECT_NEAR(angler.deltaHeading, 2.0943952f * kDt, 1e-6f);
    EXPECT_EQ(angler.maxTurn, 0.0f) << "the turn rate is spent";
    EXPECT_EQ(angler.quickLookPitch, 0.0f);
    // A heading held by the quick look leaves the change unclamped.
    angler.maxTurn = 0.1f;
    angler.deltaHeading = 0.5f;
    // The heading offset of 0.3 marks the quick look as active, so 0.5 + 1.0 x 0.1 stays at 0.6.
    // With the offset back at zero the same inputs are cut to maxTurn, 0.1.
    gMainView->quickLookOffset = CEulerAngles(0.00005f, 0.3f, 0.0f);
    angler.processPlayerHeading(kDt, 1.0f);
    EXPECT_NEAR(angler.deltaHeading, 0.6f, 1e-6f);
    EXPECT_EQ(gMainView->quickLookOffset.pitch, 0.0f) << "tiny offsets are zeroed";
    gMainView->quickLookOffset = CEulerAngles(0, 0, 0);
    angler.maxTurn = 0.1f;
    angler.deltaHeading = 0.5f;
    angler.processPlayerHeading(kDt, 1.0f);
    EXPECT_NEAR(angler.deltaHeading, 0.1f, 1e-6f) << "clamped to the turn rate";

    CAngler computer;
    computer.npcType = 2;
    // The computer angler gets its allowance of pi / 30 for the frame and still has it afterwards,
    // since no player heading spends it.
    computer.processAutonomy(kDt);
    EXPECT_NEAR(computer.maxTurn, 3.1415927f * kDt, 1e-6f);
}

TEST_F(AnglerDriving, TheAimPointIsAHundredFeetOutFromTheEyes) {
    angler.aimHeading = 0.0f;
    angler.aimPitch = 0.0f;
    angler.turnPitchInput = 1.0f;
    const CVector at(10, 0, 20);
    angler.setPosEulerAngles(&at, nullptr);
    // Half a second at 70 degrees a second is 35 degrees, or 0.6109 radians. Positive pitch looks
    // down, which is why the aim's y is expected to be negative.
    angler.processPlayerAim(0.5f);
    EXPECT_NEAR(angler.aimPitch, 0.6108652f, 1e-6f) << "70 degrees a second for half a second";
    // The eyes are 3 ft above the angler's position, and the aim point is measured from there.
    const CVector eyes(10, 3, 20);
    const CVector aim = angler.lookAtPoint - eyes;
    EXPECT_NEAR(aim.length(), 100.0f, 1e-3f);
    EXPECT_NEAR(aim.y, -100.0f * std::sin(0.6108652f), 1e-3f);
    EXPECT_NEAR(angler.aimDirection.z, std::cos(0.6108652f), 1e-6f);
    // The first of these calls would reach 70 degrees and is already held at 60; the others show
    // that the value stays there.
    for (int i = 0; i < 10; ++i) angler.processPlayerAim(0.5f);
    EXPECT_NEAR(angler.aimPitch, 1.0471976f, 1e-6f) << "clamped to pi / 3";
    // The aim direction again from a moved look-at point.
    angler.lookAtPoint = CVector(10, 3, 30);
    // The point is 10 ft straight ahead at eye height, and the result has length 1, so the
    // direction is normalised rather than left as the plain difference.
    angler.updateAimDir();
    EXPECT_EQ(angler.aimDirection, CVector(0, 0, 1));
}

// --- the rod in hand ---------------------------------------------------------------------

TEST_F(AnglerDriving, TheRodIsShownWhenDrawnAndHiddenWhenHolstered) {
    EXPECT_EQ(angler.getCarryItemType(), 1);
    // The calls from here form one sequence: the return value says whether the rod changed place,
    // so asking for the state it is already in gives false and asking for the other gives true.
    angler.weaponHolstered = true;
    EXPECT_FALSE(angler.holsterWeapon(true)) << "nothing in hand to holster";
    EXPECT_TRUE(angler.holsterWeapon(false));
    EXPECT_TRUE(rod.actorFlags & CActorBase::eFlagDrawn);
    EXPECT_FALSE(angler.weaponHolstered);
    EXPECT_FALSE(angler.holsterWeapon(false)) << "already in hand";
    EXPECT_TRUE(angler.holsterWeapon(true));
    EXPECT_FALSE(rod.actorFlags & CActorBase::eFlagDrawn);
    // A computer angler only once its drive has started.
    CAngler computer;
    computer.npcType = 1;
    computer.weaponHolstered = true;
    EXPECT_FALSE(computer.holsterWeapon(false));
    // Drawing succeeds although this angler carries nothing; what decides it is that the drive has
    // started, not that there is an item.
    computer.npcDriveStarted = true;
    EXPECT_TRUE(computer.holsterWeapon(false));
    EXPECT_EQ(computer.getCarryItemType(), 0) << "no rod";
    // Kept for the end because the checks above need the fixture's rod in hand.
    angler.dropObjectNow(0, nullptr);
    EXPECT_EQ(angler.getCarryItemType(), 0) << "the rod put down";
}

// --- on foot ------------------------------------------------------------------------------

// An angler whose animation moves it a quarter foot forward each frame.
class CStridingAngler : public CAngler {
public:
    // The stride ignores the frame time, and a quarter is exact in a float, so the displacement
    // can be compared for equality.
    int calcDisplacement(float, CVector& d) override {
        d = CVector(0.0f, 0.0f, 0.25f);
        return 1;
    }
};

TEST_F(AnglerDriving, OnFootTheWalkComesFromTheNavigationAndStandTables) {
    testsupport::SkbSkeleton skeleton = testsupport::chainSkeleton({"Angler_root"});
    // A name's place in this list is its animation number, which the expectations below use: 1 is
    // walking forward with the rod and 9 is the name without a direction. Inserting a name shifts
    // the numbers after it.
    const char* const names[] = {"idle",
                                 "walk_neutral_rod_forward",
                                 "walk_neutral_rod_backward",
                                 "run_neutral_rod_forward",
                                 "walk_neutral_empty_forward",
                                 "turn_neutral_empty_left",
                                 "stand_neutral_rod",
                                 "stand_reel_empty",
                                 "walk_pullright_rod_left",
                                 "walk_neutral_Rod"}; // no direction: in neither table
    for (const char* name : names) {
        testsupport::SkbAnimation a;
        a.name = name;
        a.file = std::string(name) + ".ani";
        a.frames = 10;
        skeleton.animations.push_back(a);
    }
    testsupport::TestRig rig(skeleton, testsupport::chainModel(1, 1.0f));
    angler.modelInstance.setModelName("rig.bfm");
    angler.modelInstance.setModelPtr(&rig.model);
    ASSERT_TRUE(angler.modelInstance.hasSkeleton());
    // Both tables look names up in the model's skeleton, so the model must be set first.
    angler.setupNavAnimationTable();
    angler.setupStandAnimationTable();

    // Gait outermost, then action, hand and direction; "right" and "left"
    // come twice among the directions.
    const auto nav = [this](int gait, int action, int hand, int direction) {
        // Running forward with the rod is gait 1, action 0, hand 1, direction 0, so it sits at ((1
        // x 7 + 0) x 2 + 1) x 6 + 0 = 90.
        return angler.navAnimations[((gait * 7 + action) * 2 + hand) * 6 + direction];
    };
    const struct {
        int gait, action, hand, direction, animation;
    } entries[] = {
        {0, 0, 1, 0, 1}, {0, 0, 1, 1, 2}, {1, 0, 1, 0, 3}, {0, 0, 0, 0, 4},
        {2, 0, 0, 3, 5}, {2, 0, 0, 5, 5}, {0, 6, 1, 3, 8}, {0, 6, 1, 5, 8},
    };
    for (const auto& e : entries)
        EXPECT_EQ(nav(e.gait, e.action, e.hand, e.direction), e.animation) << e.animation;
    int found = 0;
    for (int32_t a : angler.navAnimations) found += a >= 0;
    // Four names fill one slot each, and the two that end in left fill two each, at directions 3
    // and 5: 4 + 2 x 2 = 8.
    EXPECT_EQ(found, 8) << "missing names stay unset";
    // The standing table has no gait or direction; its index is action x 2 + hand, so slot 1 is
    // neutral with the rod and slot 4 is reeling with an empty hand.
    EXPECT_EQ(angler.standAnimations[0 * 2 + 1], 6);
    EXPECT_EQ(angler.standAnimations[2 * 2 + 0], 7);
    found = 0;
    for (int32_t a : angler.standAnimations) found += a >= 0;
    EXPECT_EQ(found, 2);

    // Walking with the rod: half a stick walks, a full one runs, back is
    // backward, standing is the idle, and what the table lacks is animation 0.
    angler.animSet[CAngler::eAnimIdle] = 9;
    angler.setLocalPlayerIndex(0);
    testsupport::ScriptedControls sticks;
    // The rows run in order on one angler and the gait carries over between them. From standing,
    // the first frame of full back still walks, and after 15 more it has reached the run, for
    // which the table has no backward animation.
    const struct {
        const char* what;
        float stick;
        int frames, animation;
    } steps[] = {
        {"half forward", -0.5f, 1, 1},
        {"full forward", -1.0f, 1, 3},
        {"half back", 0.5f, 1, 2},
        {"standing", 0.0f, 1, 9},
        {"full back: walking while the run blends in", 1.0f, 1, 2},
        {"full back: running, missing", 1.0f, 15, 0},
    };
    for (const auto& step : steps) {
        sticks.set(eControlMoveAxis, step.stick);
        for (int frame = 0; frame < step.frames; ++frame) {
            // Cleared before each frame so that the movement flag getNavAnimation() depends on is
            // set by this call and is not a leftover.
            angler.frameFlags = 0;
            angler.processRoamingControls(kDt);
        }
        EXPECT_EQ(angler.getNavAnimation(), step.animation) << step.what;
        EXPECT_EQ(angler.modelInstance.channels[0].animation, step.animation) << step.what;
    }
    // The turn stick turns the hero, never its feet.
    sticks.set(eControlMoveAxis, 0.0f);
    sticks.set(eControlTurnAxis, 1.0f);
    // Gives the turn an allowance to spend, since processAutonomy() is not run here; the full
    // stick uses all of it, and the turn is taken out of controls.x.
    angler.maxTurn = 0.1f;
    angler.processRoamingControls(kDt);
    EXPECT_NEAR(angler.deltaHeading, 0.1f, 1e-6f);
    EXPECT_EQ(angler.controls.x, 0.0f);
    EXPECT_EQ(angler.getNavAnimation(), 9);
    // Without the movement flag the character layer decides.
    angler.frameFlags = 0;
    EXPECT_EQ(angler.getNavAnimation(), 0);
    // The rig is local and dies when the test returns, before the fixture's angler does, so the
    // angler must let go of the model first.
    angler.modelInstance.setModelPtr(nullptr);
}

TEST_F(AnglerDriving, OnFootTheAnimationsStrideIsTakenAndTheBoatControlBoards) {
    CStridingAngler walker;
    walker.setLocalPlayerIndex(0);
    walker.processRoamingControls(kDt);
    EXPECT_EQ(walker.displacement, CVector(0, 0, 0.25f));
    EXPECT_TRUE(walker.frameFlags & CCharacter::eFrameFlagNoTurning) << "the player moves it";

    place(node, "VehicleEntryNode1", CVector(0, 0, 0));
    place(boat, "Boat1", CVector(0, 0, 0.5f));
    testsupport::ScriptedControls controls;
    // The node and the boat are in reach, yet this call does not board. The automatic boarding
    // seen with process() is not part of the roaming controls, so the boarding below is due to the
    // boat control.
    angler.processRoamingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerRoaming);
    controls.set(eControlBoatMode, 1.0f);
    angler.processRoamingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerDriving);
    EXPECT_EQ(angler.boat, &boat);
    EXPECT_TRUE(CAngler::_keyboardDebounced);
}

TEST_F(AnglerDriving, InTheCastingChallengeTheFishControlAimsOnlyWithTheCameraAboveTheWater) {
    gGame->gameMode = eGameModeCasting;
    testsupport::ScriptedControls controls;
    // The camera position is a global that TearDown does not restore, so it is saved here and put
    // back at the end.
    const CVector savedCamera = gMainView->position;
    // Aiming starts between the two heights and not on them: 3.0 and 10.0 are refused while 3.5
    // and 9.5 aim.
    const struct {
        float cameraHeight;
        bool aims;
    } cases[] = {{2.0f, false}, {3.0f, false}, {3.5f, true}, {9.5f, true}, {10.0f, false}};
    for (const auto& c : cases) {
        // Written straight into the field because a row that aims leaves the angler in the aiming
        // state, and the next has to start from roaming.
        angler.state = CAngler::eAnglerRoaming;
        gMainView->position = CVector(0.0f, c.cameraHeight, 0.0f);
        controls.set(eControlFishMode, 0.0f);
        controls.set(eControlFishMode, 1.0f);
        angler.processRoamingControls(kDt);
        EXPECT_EQ(angler.state, c.aims ? CAngler::eAnglerAiming : CAngler::eAnglerRoaming) << c.cameraHeight;
    }
    // Elsewhere the fish control does nothing on foot.
    gGame->gameMode = eGameModeQuick;
    angler.state = CAngler::eAnglerRoaming;
    // A height of 5 would allow aiming in the casting challenge, so the refusal comes from the
    // game mode alone.
    gMainView->position = CVector(0.0f, 5.0f, 0.0f);
    controls.set(eControlFishMode, 0.0f);
    controls.set(eControlFishMode, 1.0f);
    angler.processRoamingControls(kDt);
    EXPECT_EQ(angler.state, CAngler::eAnglerRoaming);
    gMainView->position = savedCamera;
}

} // namespace
} // namespace angler_angler_driving_test
