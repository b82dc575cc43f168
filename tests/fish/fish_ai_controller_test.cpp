// The fish AI controller: its goal set, alligators, turning, the swim step,
// splines, arrival and the depth range.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "angler/lure.h"
#include "core/mathutil.h"
#include "tests/fish/fish_ai_lake.h"

namespace fish_fish_ai_controller_test {

using testsupport::CTestFish;
using testsupport::FishAiLake;

namespace {

class FishAiController : public FishAiLake {};

TEST_F(FishAiController, TheNormalGoalSetIsOrderedByPriority) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    c.setup();
    EXPECT_TRUE(c.goalsChanged);
    EXPECT_EQ(c.navState, eFishNavNewDestination);
    const char* names[] = {"Investigate Lure", "Fight", "Run Away", "SchoolGoal", "Swimming"};
    const EGoalType types[] = {eGoalFishInvestigate, eGoalFight, eGoalFishRunAway, eGoalSchool, eGoalSwim};
    const float priorities[] = {7.0f, 4.5f, 4.0f, 2.5f, 1.3f};
    ASSERT_EQ(c.goalList.goals.count, 5);
    for (int i = 0; i < 5; ++i) {
        CAIGoal* g = c.goalList.goals[i];
        EXPECT_STREQ(g->getName(), names[i]);
        EXPECT_EQ(g->goalType, types[i]);
        EXPECT_EQ(g->getPriority(), priorities[i]);
        EXPECT_EQ(g->getPropertyColor(), 0x8000u);
    }
}

TEST_F(FishAiController, EveryGoalTypeMakesItsClass) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    struct Case {
        EGoalType type;
        const char* name;
        float priority;
    } cases[] = {
        {eGoalJump, "Jump", 2.8f},
        {eGoalLure, "Lure", 4.0f},
        {eGoalFight, "Fight", 4.5f},
        {eGoalSwim, "Swimming", 1.3f},
        {eGoalSchool, "SchoolGoal", 2.5f},
        {eGoalFishEat, "Eat", 2.85f},
        {eGoalFishRunAway, "Run Away", 4.0f},
        {eGoalFishInvestigate, "Investigate Lure", 7.0f},
        {eGoalIdle, "Idle", 1.0f},
    };
    for (const Case& k : cases) {
        CAIGoal* g = c.createNewGoal(k.type);
        ASSERT_NE(g, nullptr) << k.name;
        EXPECT_STREQ(g->getName(), k.name);
        EXPECT_EQ(g->goalType, k.type);
        EXPECT_EQ(g->getPriority(), k.priority) << k.name;
        delete g;
    }
    EXPECT_EQ(c.createNewGoal(eGoalDrive), nullptr);
}

// Alligators count as near strictly inside 35 ft of the fish, or strictly
// between 0 and 30 ft of its lure.
TEST_F(FishAiController, AlligatorsNearTheFishOrItsLure) {
    struct Case {
        float fromFish;
        bool withLure;
        float fromLure;
        bool near;
    } cases[] = {
        {34.9f, false, 0, true},     {35.0f, false, 0, false},   {60.0f, true, 29.9f, true},
        {60.0f, true, 30.0f, false}, {60.0f, true, 0.0f, false},
    };
    for (const Case& k : cases) {
        CTestFish* fish = addFish({0, -10, 100});
        CLure lure;
        CActor gator;
        const CVector g(k.fromFish, -10, 100);
        place(&gator, g, 0);
        if (k.withLure) {
            const CVector l(g.x - k.fromLure, -10, 100);
            lure.setPosEulerAngles(&l, nullptr);
            fish->lure = &lure;
        }
        CFishAiController& c = ai(fish);
        c.alligators.add(&gator);
        fish->freeSwimmer = false;
        fish->fightJumping = true;
        c.process(1.0f / 30.0f);
        EXPECT_EQ(c.alligatorNear, k.near) << k.fromFish << " " << k.fromLure;
        EXPECT_EQ(fish->freeSwimmer, k.near);
        fish->lure = nullptr;
        gator.removeFromBsp();
    }
}

TEST_F(FishAiController, ALevelWithoutAlligatorsNeverSetsTheFlag) {
    CTestFish* fish = addFish({0, -10, 100});
    EXPECT_EQ(ai(fish).alligators.count, 0);
    ai(fish).process(1.0f / 30.0f);
    EXPECT_FALSE(ai(fish).alligatorNear);
}

// One turn step toward a facing: the rate by goal and mode, the pitch limit
// and the reversed step across the seam.
TEST_F(FishAiController, TurnTowardStepsAShareOfTheErrorEachFrame) {
    struct Case {
        EGoalType goal; // eGoalIdle: none
        int mode;
        CEulerAngles from, to;
        float pitch, heading;
    } cases[] = {
        {eGoalIdle, eGameModeQuick, {0, 0, 0}, {0, 1, 0}, 0, 0.08f},
        {eGoalLure, eGameModeQuick, {0, 0, 0}, {0, 1, 0}, 0, 0.16f},
        {eGoalIdle, eGameModeOutdoor, {0, 0, 0}, {0, 1, 0}, 0, 0.02f},
        {eGoalLure, eGameModeOutdoor, {0, 0, 0}, {0, 1, 0}, 0, 0.16f},
        // The pitch is held to pi/8, except while taking the lure.
        {eGoalFight, eGameModeQuick, {0.39f, 0, 0}, {1.2f, 0, 0}, 0.3927f, 0},
        {eGoalLure, eGameModeQuick, {0.39f, 0, 0}, {1.2f, 0, 0}, 0.39f + 0.16f * 0.81f, 0},
        // From 3.0 to -3.0: the error 6.0 is crossed the short way, 3.0 + 0.48.
        {eGoalFight, eGameModeQuick, {0, 3.0f, 0}, {0, -3.0f, 0}, 0, -(3.0f + 0.48f) + 0.48f},
        // From -3.0 to 3.0: the candidate -3.48 gains a whole turn first.
        {eGoalFight, eGameModeQuick, {0, -3.0f, 0}, {0, 3.0f, 0}, 0, 2.0f * kPi - 3.48f - 0.48f},
    };
    for (const Case& k : cases) {
        CTestFish* fish = addFish({0, -10, 100});
        CFishAiController& c = ai(fish);
        if (gGame) gGame->gameMode = k.mode;
        if (k.goal != eGoalIdle) {
            c.addGoal(k.goal);
            c.goalList.currentGoal = 0;
        }
        fish->currentFacing = k.from;
        fish->desiredFacing = k.to;
        // Without the fight goal the facing comes from the destination.
        c.desiredDestination = fish->pos.get() + orient2Delta(k.to) * 10.0f;
        c.turnToward(fish, 1.0f / 30.0f);
        const CEulerAngles o = fish->orient.get();
        EXPECT_NEAR(o.pitch, k.pitch, 1e-4f) << k.goal << " " << k.mode;
        EXPECT_NEAR(o.heading, wrapPi(k.heading), 1e-4f) << k.goal << " " << k.mode;
        EXPECT_EQ(o.bank, 0.0f);
        c.removeAllGoals();
    }
}

TEST_F(FishAiController, ASeamCrossingReplacesTheCurrentHeadingWithoutWrapping) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    c.addGoal(eGoalFight);
    c.goalList.currentGoal = 0;
    fish->currentFacing = CEulerAngles(0, 3.0f, 0);
    fish->desiredFacing = CEulerAngles(0, -3.0f, 0);
    c.turnToward(fish, 0.0f);
    // s = 0.48, c = 3.48 > pi: the heading became -3.48 and the step -3.0.
    EXPECT_NEAR(fish->orient.get().heading, -3.0f, 1e-5f);
    // The blend weights use the errors from before the replacement.
    EXPECT_NEAR(fish->headingTarget, -1.0f, 1e-6f); // -(6.0 / (pi/4)) held to -1
}

TEST_F(FishAiController, AFacingAlreadyReachedStopsTheTurnBlend) {
    CTestFish* fish = addFish({0, -10, 100}, 0.5f);
    CFishAiController& c = ai(fish);
    c.addGoal(eGoalFight);
    c.goalList.currentGoal = 0;
    fish->headingTarget = 0.7f;
    fish->currentFacing = fish->desiredFacing = CEulerAngles(0.1f, 0.5f, 0);
    c.turnToward(fish, 0.0f);
    EXPECT_EQ(fish->headingTarget, 0.0f);
    EXPECT_EQ(fish->orient.get().heading, 0.5f);
}

// The forward fraction by the heading error; a turn allowance of 0 counts as
// an error of 9999.9 and gives none.
TEST_F(FishAiController, TheForwardFractionFallsBetweenAQuarterAndAHalfTurn) {
    struct Case {
        float bearing, maxTurn, forward, turn;
    } cases[] = {
        {0.5f, 1.0f, 1.0f, 0.5f},
        {kPi * 0.375f, 2.0f, 0.5f, kPi * 0.375f / 2.0f},
        {2.0f, 3.0f, 0.0f, 2.0f / 3.0f},
        {0.5f, 0.25f, 1.0f, 1.0f}, // the error is held to the allowance first
        {0.5f, 0.0f, 0.0f, 7.0f},  // no allowance: the turn fraction is left alone
    };
    for (const Case& k : cases) {
        CTestFish* fish = addFish({0, -10, 100});
        CFishAiController& c = ai(fish);
        fish->controls.x = 7.0f;
        fish->maxTurn = k.maxTurn;
        c.nextPoint = fish->pos.get() + CVector(std::sin(k.bearing), 0, std::cos(k.bearing)) * 10.0f;
        c.computeSwimFromPathFind(1.0f / 30.0f);
        EXPECT_NEAR(fish->controls.z, k.forward, 1e-5f) << k.bearing << " " << k.maxTurn;
        EXPECT_NEAR(fish->controls.x, k.turn, 1e-5f) << k.bearing << " " << k.maxTurn;
        EXPECT_EQ(fish->maxTurn, 0.0f);
    }
}

TEST_F(FishAiController, AtDestIncludesItsBounds) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    c.arriveRadius = 1.0f;
    fish->followingSpline = false;
    struct Case {
        CVector dest;
        int status;
        bool at, atXZ;
    } cases[] = {
        {{1.0f, -9.0f, 99.0f}, 2, true, true}, // every coordinate on the bound
        {{1.01f, -10, 100}, 2, false, false},  {{0, -5, 100}, 2, false, true}, // only the height is off
        {{0, -5, 100}, 1, true, true},                                         // holding
        {{0, -5, 100}, 4, false, true},
    };
    for (const Case& k : cases) {
        c.desiredDestination = k.dest;
        c.navState = k.status;
        EXPECT_EQ(c.atDest(), k.at) << k.dest.x << " " << k.dest.y << " " << k.status;
        EXPECT_EQ(c.atDestXZ(), k.atXZ) << k.dest.x << " " << k.dest.y << " " << k.status;
    }
    // Status 0: arrived only on the very point.
    c.navState = eFishNavNewDestination;
    c.desiredDestination = CVector(0, -5, 100);
    EXPECT_FALSE(c.atDest());
    // Following a spline, its end is the target.
    fish->followingSpline = true;
    fish->splineEnd = CVector(0.5f, -10, 100);
    c.navState = eFishNavOnSpline;
    EXPECT_TRUE(c.atDest());
}

TEST_F(FishAiController, TheDepthRangeHoldsPointsBetweenFloorAndTop) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    fish->collisionRadius = 1.0f;
    struct Case {
        float top, bottom, y, expected;
    } cases[] = {
        {0.0f, -20.0f, 5.0f, -1.0f},    // above the surface: a radius under the top
        {0.0f, -20.0f, -19.5f, -19.0f}, // near the floor: a radius above it
        {0.0f, -20.0f, -7.0f, -7.0f},   {-3.0f, -6.0f, -1.0f, -4.0f}, // the fish's own range
        {-3.0f, -3.5f, -1.0f, -2.5f}, // a range thinner than the fish: its bottom
    };
    for (const Case& k : cases) {
        fish->depthTop = k.top;
        fish->depthBottom = k.bottom;
        CVector p(10, k.y, 100);
        c.constrainToDepthRange(p);
        EXPECT_NEAR(p.y, k.expected, 1e-5f) << k.y;
    }
    CVector outside(500, 50, 100); // in no polygon
    c.constrainToDepthRange(outside);
    EXPECT_EQ(outside.y, 50.0f);
}

TEST_F(FishAiController, AcceptedSplinesStartAtOnce) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    const CVector end(0, -10, 160);
    EXPECT_TRUE(c.setSpline(fish->pos.get(), end, CVector(0, 0, 1), fish));
    EXPECT_TRUE(fish->followingSpline);
    EXPECT_EQ(fish->splineParam, 0.01f);
    EXPECT_EQ(fish->splineHoldTime, 15.0f);
    EXPECT_EQ(fish->splineEnd, end);
    EXPECT_EQ(c.navState, eFishNavNewDestination);
    EXPECT_NEAR(c.desiredDestination.z, fish->swimSpline.eval(0.01f).z, 1e-4f);
    // The control point lies 0.1 L (at least 4 ft) along the direction, L
    // the approximate length.
    const float control = 100.0f + 0.1f * CVector(0, 0, 60).approxLength();
    EXPECT_NEAR(fish->swimSpline.eval(0.5f).z, 0.25f * 100.0f + 0.5f * control + 0.25f * 160.0f, 1e-3f);
    EXPECT_TRUE(c.setSpline(fish->pos.get(), CVector(0, -10, 110), CVector(0, 0, 1), fish));
    EXPECT_NEAR(fish->swimSpline.eval(0.5f).z, 0.25f * 100.0f + 0.5f * 104.0f + 0.25f * 110.0f, 1e-3f);
}

TEST_F(FishAiController, ALeadersSplineLeavingTheMeshIsRejected) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    fish->schoolLeader = true;
    c.navState = eFishNavArrived;
    const CVector start = fish->pos.get();
    // Off the mesh's edge at x = 100.
    EXPECT_FALSE(c.setSpline(start, CVector(150, -10, 100), CVector(1, 0, 0), fish));
    EXPECT_EQ(c.navState, eFishNavReplan);
    EXPECT_FALSE(fish->followingSpline);
    EXPECT_EQ(fish->splineHoldTime, 15.0f);
    // A climb of more than 15 ft over less than 45 ft is refused outright.
    fish->followingSpline = true;
    fish->splineHoldTime = 3.0f;
    c.navState = eFishNavArrived;
    EXPECT_FALSE(c.setSpline(start, CVector(0, 6, 110), CVector(0, 0, 1), fish));
    EXPECT_EQ(c.navState, eFishNavArrived);
    EXPECT_TRUE(fish->followingSpline);
    EXPECT_EQ(fish->splineHoldTime, 3.0f);
    // Within the mesh and its band a leader's spline is taken.
    EXPECT_TRUE(c.setSpline(start, CVector(50, -12, 150), CVector(0, 0, 1), fish));
    // A follower's spline is never checked.
    fish->schoolLeader = false;
    EXPECT_TRUE(c.setSpline(start, CVector(150, -10, 100), CVector(1, 0, 0), fish));
}

TEST_F(FishAiController, ARejectedSplineAfterAContactSwimsOffTheWall) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    fish->schoolLeader = true;
    fish->contactCount = 1;
    fish->contacts[0].identifier = 3;
    fish->contacts[0].normal = CVector(-1, 0, 0);
    EXPECT_FALSE(c.setSpline(fish->pos.get(), CVector(150, -10, 100), CVector(1, 0, 0), fish));
    // direction + 2 normal + position.
    EXPECT_EQ(c.desiredDestination, CVector(-1, -10, 100));
    EXPECT_EQ(c.navState, eFishNavNewDestination);
}

TEST_F(FishAiController, WithNoDesirableGoalTheFishStillSteers) {
    CTestFish* fish = addFish({0, -10, 100});
    CFishAiController& c = ai(fish);
    c.addGoal(eGoalLure); // the lure goal alone, with no lure: never desirable
    fish->followingSpline = false;
    c.setDesiredDestination(CVector(0, -10, 120));
    fish->maxTurn = 0.1f;
    c.process(1.0f / 30.0f);
    EXPECT_EQ(c.goalList.currentGoal, -1);
    EXPECT_EQ(c.nextPoint, CVector(0, -10, 120));
    EXPECT_EQ(fish->controls.z, 1.0f); // straight ahead: full forward
}

} // namespace
} // namespace fish_fish_ai_controller_test
