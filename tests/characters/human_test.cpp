// Humans: the walk/run shares and their filter, the strafing latch, the
// lying capsule and posture, the hands, the vehicle's forward speed, the
// order in which knocked-down humans get up, and the default class defaults.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "angler/boat.h"
#include "characters/human.h"
#include "entity/game_base.h"
#include "physics/softbody.h"
#include "sdk/host.h"

namespace characters_human_test {
namespace {

// Each test builds its human as a local, sets the public fields that matter, calls the methods
// directly and reads the fields back. No frame loop runs: time passes in steps of kDt handed to
// the filters, and the animation state is whatever the test writes into the model's channels.
// Pointers are the shared concern, since a human may point at other locals of the test, and the
// get-up test swaps the global character list for one of its own and has to put it back.
constexpr float kDt = 1.0f / 30.0f;

// Carries its own model instance, so a test can write the tween or animation of a channel and the
// CHuman code reads the same object through getDFMInstancePtr().
class CTestHuman : public CHuman {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    CDeformableModelInstance model;
};

// Reads the controls' length as the movement share.
void stick(CHuman& h, float m) {
    // With the other two components zero the length equals m, so 1.0 is a full stick and 0.0 a
    // centred one.
    h.controls = CVector(0.0f, 0.0f, m);
}

TEST(Human, TheConstructorGivesAHumansDefaults) {
    CTestHuman h;
    EXPECT_STREQ(h.charInfoFilename.c_str(), "ranger.cit");
    EXPECT_EQ(h.collisionRadius, 1.2f);
    EXPECT_EQ(h.collisionHeight, 6.0f);
    EXPECT_EQ(h.hitPoints, 100.0f);
    EXPECT_EQ(h.carryHandCount, 3);
    // Index 251 is 3 * 7 * 2 * 6 - 1, the end of three blocks of 84 entries, the block size that
    // the filled-table test steps by.
    EXPECT_EQ(h.navAnimationTable[251], CHuman::kNone);
    EXPECT_EQ(h.currentMotions.slots[0], CHuman::kNone);
    EXPECT_STREQ(h.getVoiceBaseName(), "none");
}

// The run share rises linearly from 0 at a movement of 0.3 to 1 at 0.95, and the walk share is the
// rest. For 0.625 that is (0.625 - 0.3) / 0.65 = 0.5 each; for 0.31 the run share is 0.01 / 0.65,
// about 0.015. The walk flag overrides the stick: 1.0 with it set is a pure walk.
TEST(Human, WalkAndRunSharesFollowTheMovement) {
    struct Case {
        float m;
        bool walkFlag;
        float walk, run;
    } cases[] = {
        {0.0f, false, 1.0f, 0.0f},
        {0.3f, false, 1.0f, 0.0f},
        {0.31f, false, 1.0f - 0.01f / 0.65f, 0.01f / 0.65f},
        {0.625f, false, 0.5f, 0.5f},
        {0.94f, false, 0.01f / 0.65f, 1.0f - 0.01f / 0.65f},
        {0.95f, false, 0.0f, 1.0f},
        {1.0f, false, 0.0f, 1.0f},
        {1.0f, true, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new human for each row, so the walk flag of one row cannot reach another.
        CTestHuman h;
        stick(h, c.m);
        if (c.walkFlag) h.frameFlags |= CCharacter::eFrameFlagWalk;
        // Both start at -1, outside the range of a share, so an output that was never written
        // fails the comparison.
        float walk = -1.0f, run = -1.0f;
        h.getWalkRunBlendPct(walk, run);
        EXPECT_NEAR(walk, c.walk, 1e-5f) << c.m;
        EXPECT_NEAR(run, c.run, 1e-5f) << c.m;
    }
}

// At 2 per second one step of 1/30 s moves the weight by 0.0667: 14 steps reach 0.933 and the 15th
// reaches 1. The way back to the walk takes the same 15 steps.
TEST(Human, TheFilteredShareMovesTwoPerSecond) {
    CTestHuman h;
    h.filteredWalkPct = 1.0f; // a settled walk
    stick(h, 1.0f);
    for (int i = 0; i < 14; ++i) h.filterWalkRunPct(kDt);
    EXPECT_LT(h.runBlendWeight, 1.0f) << "not there before half a second";
    h.filterWalkRunPct(kDt);
    EXPECT_NEAR(h.runBlendWeight, 1.0f, 1e-5f) << "a full stick runs after 0.5 s";
    // With the walk flag a full stick walks again.
    for (int i = 0; i < 15; ++i) {
        // Set again before each step, so the result does not depend on the flag outlasting a call.
        h.frameFlags = CCharacter::eFrameFlagWalk;
        h.filterWalkRunPct(kDt);
    }
    EXPECT_NEAR(h.runBlendWeight, 0.0f, 1e-5f);
}

// The no-turning flag sets the latch. Clearing the flag is not enough to release it: the tween of
// channel 0 must have reached 0 as well, so the middle step, with 0.5 left, still finds it set.
TEST(Human, TheStrafingLatchHoldsUntilTheTransitionEnds) {
    CTestHuman h;
    h.frameFlags = CCharacter::eFrameFlagNoTurning;
    h.filterStrafeHistory(kDt);
    EXPECT_TRUE(h.strafingLatch);
    h.frameFlags = 0;
    h.model.channels[0].tween = 0.5f;
    h.filterStrafeHistory(kDt);
    EXPECT_TRUE(h.strafingLatch) << "the transition still runs";
    h.model.channels[0].tween = 0.0f;
    h.filterStrafeHistory(kDt);
    EXPECT_FALSE(h.strafingLatch);
}

TEST(Human, AStandingHumansCapsuleIsTheBasesAndTheMotionsStayEmpty) {
    CTestHuman h;
    CVector a, b;
    float r = 0.0f;
    h.getCapsule(&a, &b, &r);
    EXPECT_EQ(h.getPosture(), CHuman::ePostureUpright);
    // The capsule's ends are sphere centres, one radius in from the feet and the head: 1.2 and 6.0
    // - 1.2 = 4.8.
    EXPECT_EQ(a, CVector(0.0f, 1.2f, 0.0f));
    EXPECT_EQ(b, CVector(0.0f, 4.8f, 0.0f));
    EXPECT_EQ(r, 1.2f);
    // With the tables still unfilled, assigning the motions must leave no stand animation (-1) and
    // nothing to blend.
    h.assignMotions();
    EXPECT_EQ(h.getStandAnimation(), -1);
    EXPECT_FALSE(h.needToBlendNavAni(0));
    CVector d(0, 0, 0);
    EXPECT_EQ(h.calcDisplacement(kDt, d), 0) << "the animation's root motion moves the human";
}

// The walk entries start at 0, the run entries 7 * 2 * 6 = 84 further on and the turns at 168 and
// 169. Each entry gets a different number, so a wrong index shows up as a wrong animation: walk
// direction 5 must give 15 and run direction 0 must give 20.
TEST(Human, FilledTablesGiveTheMotionSetsItsEntries) {
    CTestHuman h;
    h.standAnimationTable[0] = 4;
    for (int d = 0; d < 6; ++d) {
        h.navAnimationTable[d] = static_cast<uint16_t>(10 + d);             // walk, stance 0, empty hands
        h.navAnimationTable[7 * 2 * 6 + d] = static_cast<uint16_t>(20 + d); // run
    }
    h.navAnimationTable[2 * 7 * 2 * 6] = 30;     // turn right
    h.navAnimationTable[2 * 7 * 2 * 6 + 1] = 31; // turn left
    h.assignMotions();
    EXPECT_EQ(h.currentMotions.slots[CHuman::eMotionStand], 4);
    EXPECT_EQ(h.currentMotions.slots[CHuman::eMotionWalk + 5], 15);
    EXPECT_EQ(h.currentMotions.slots[CHuman::eMotionRun], 20);
    EXPECT_EQ(h.currentMotions.slots[CHuman::eMotionTurnRight], 30);
    EXPECT_EQ(h.currentMotions.slots[CHuman::eMotionTurnLeft], 31);
    // 12 is the walk entry of direction 2 and 25 the run entry of direction 5; both belong to sets
    // that blend by direction.
    EXPECT_TRUE(h.needToBlendNavAni(12));
    EXPECT_TRUE(h.needToBlendNavAni(25));
    EXPECT_FALSE(h.needToBlendNavAni(4)) << "the stand entry";
    EXPECT_FALSE(h.needToBlendNavAni(30)) << "a turn";
}

TEST(Human, HolsteringSwapsTheFirstAndThirdHands) {
    CTestHuman h;
    CActor rod;
    h.carryHands[0].carriedActor = &rod;
    EXPECT_TRUE(h.holsterWeapon(true));
    EXPECT_EQ(h.carriedObject(0), nullptr);
    EXPECT_EQ(h.carriedObject(2), &rod);
    EXPECT_TRUE(h.holsterWeapon(false));
    EXPECT_EQ(h.carriedObject(0), &rod);
    // Locals are destroyed in reverse order, the rod before the human, so the hand lets go of it
    // first.
    h.carryHands[0].carriedActor = nullptr;
}

TEST(Human, PartsMapToTheirBodyIdentifiers) {
    CTestHuman h;
    const int expected[] = {3, 3, 3, 3, 4, 4, 4, 2, 2, 2, 2, 5, 0};
    // Runs of parts share an identifier: 0 to 3 give 3, 4 to 6 give 4, 7 to 10 give 2, and 11
    // gives 5. Part 12 and the negative index below fall back to 0.
    for (int part = 0; part < 13; ++part) EXPECT_EQ(h.identifierForPart(part), expected[part]) << part;
    EXPECT_EQ(h.identifierForPart(-1), 0);
}

TEST(Human, TheVehiclesForwardSpeedIsItsBodyForwardVelocity) {
    CTestHuman h;
    EXPECT_EQ(h.GetVehicleForwardSpeed(), 0.0f) << "on foot";
    CBoat boat;
    const CVector at(0, 0, 0);
    const CEulerAngles quarter(0.0f, 1.5707964f, 0.0f); // facing +x
    boat.setPosEulerAngles(&at, &quarter);
    boat.state.inertialVelocity = CVector(-6.0f, 0.0f, 2.0f); // backing along -x, drifting sideways
    h.vehicle = &boat;
    // Facing +x, the forward part of (-6, 0, 2) is -6. The sign is kept for a boat going
    // backwards, and the 2 ft/s of sideways drift does not count.
    EXPECT_NEAR(h.GetVehicleForwardSpeed(), -6.0f, 1e-4f);
}

TEST(HumanDeathTest, AHumanWhosePartsCannotBeFoundCannotSpawn) {
    // The block runs in a child process, so the fatal exit ends that process and not the test run.
    // Both the exit code and the text on stderr have to match.
    EXPECT_EXIT(
        {
            CTestHuman h;
            std::snprintf(h.name, sizeof h.name, "%s", "Bob");
            h.spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
        },
        testing::ExitedWithCode(host::kExitFatal), testing::HasSubstr("Can't spawn Bob.  "));
}

TEST(Human, ADyingHumanAsksForItsSoftBodyWithAnUpwardPushOnce) {
    CTestHuman h;
    h.dieNow();
    EXPECT_EQ(h.hitPoints, 0.0f);
    EXPECT_TRUE(h.softBodyRequest);
    EXPECT_EQ(h.softBodyRequestVectors[0], CVector(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(h.softBodyRequestVectors[1], CVector(0.0f, 0.0f, 5.0f));
    // A request already made is left alone.
    h.softBodyRequestVectors[0] = CVector(1, 2, 3);
    h.dieNow();
    EXPECT_EQ(h.softBodyRequestVectors[0], CVector(1, 2, 3));
}

TEST(Human, TwoKnockedDownHumansCloserThanThreeFeetGetUpInListOrder) {
    CTestHuman first, second;
    const CVector at(0, 0, 0), near(0, 0, 2.9f);
    first.setPosEulerAngles(&at, nullptr);
    second.setPosEulerAngles(&near, nullptr);
    for (CTestHuman* h : {&first, &second}) {
        // Both have a get-up entry (7) while playing something else (3), so a missing animation
        // cannot be what holds the second one back.
        h->currentMotions.slots[CHuman::eMotionGetUpFaceDown] = 7;
        h->model.channels[0].animation = 3;
    }
    CActor* list[] = {&first, &second};
    // The new list is an array on this test's stack, so the global pointer and count must be
    // restored before the function returns.
    CActor** const savedList = gGameBase->characterList;
    const int savedCount = gGameBase->characterCount;
    gGameBase->characterList = list;
    gGameBase->characterCount = 2;
    // The later one waits for the earlier, which is not yet getting up.
    second.processGetUp();
    EXPECT_EQ(second.model.channels[0].animation, 3);
    gGameBase->characterList = savedList;
    gGameBase->characterCount = savedCount;
}

// A rest timer of 10 counts as moving and 9 as at rest. While the body is active the human's
// collision with characters is off; the end of the simulation turns it on again.
TEST(Human, ASoftBodyAtRestLetsALivingHumanUpWithoutALyingPose) {
    CTestHuman h;
    CSoftBodySim body;
    body.active = 1;
    body.restTimer = 10.0f; // just started: not at rest
    h.softBody = &body;
    h.processSoftBodySim(kDt);
    EXPECT_TRUE(h.isSoftBodyActive()) << "still moving";
    EXPECT_TRUE(h.characterCollisionDisabled);
    body.restTimer = 9.0f;
    h.processSoftBodySim(kDt);
    EXPECT_FALSE(h.isSoftBodyActive()) << "no lying entry: no tween, the human stands where it lies";
    EXPECT_FALSE(h.characterCollisionDisabled);
    // A dead one stays down.
    body.active = 1;
    h.hitPoints = 0.0f;
    h.deadState = 2;
    h.processSoftBodySim(kDt);
    EXPECT_TRUE(h.isSoftBodyActive());
    // The body is destroyed before the human, so the pointer to it is dropped first.
    h.softBody = nullptr;
}

} // namespace
} // namespace characters_human_test
