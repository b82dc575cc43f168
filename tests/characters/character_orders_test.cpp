// A character's orders: script walk orders with their timers and queue, the
// arrival when the timer runs out, and following a camera path.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "actors/campath.h"
#include "characters/character.h"
#include "tests/support/spline_paths.h"
#include "tests/support/test_character.h"

namespace characters_character_orders_test {

using testsupport::CTestCharacter;

namespace {

// A plain actor standing somewhere, as a walk destination.
struct SPlace {
    explicit SPlace(const CVector& at, const char* name = "Spot") {
        actor.setPosEulerAngles(&at, nullptr);
        std::snprintf(actor.name, sizeof actor.name, "%s", name);
    }
    CActor actor;
};

SScriptWalkInfo orderTo(CActor* dest) {
    SScriptWalkInfo info;
    info.destActor = dest;
    return info;
}

TEST(CharacterWalkOrders, TheTimerIsHalfASecondAFootWithinTenAndSixty) {
    const struct {
        float distance, timer;
    } cases[] = {
        {4.0f, 10.0f},   // below the bound
        {19.9f, 10.0f},  // just inside it
        {30.0f, 15.0f},  // half a second a foot
        {119.0f, 59.5f}, // just below the top
        {400.0f, 60.0f}, // above the bound
    };
    for (const auto& k : cases) {
        CTestCharacter c;
        SPlace spot(CVector(0, 0, k.distance));
        SScriptWalkInfo info = orderTo(&spot.actor);
        info.facingTol = 90.0f;
        EXPECT_TRUE(c.queueScriptWalkInfo(info, true));
        EXPECT_FLOAT_EQ(c.scriptWalkTimer, k.timer) << k.distance;
        EXPECT_EQ(c.walkMode, 2) << "runs unless the run distance is below the tolerance";
        EXPECT_NEAR(c.walkQueue[0].facingTol, 1.5707963f, 1e-6f) << "queued in radians";
    }
    // A character destination has no timer; a short run distance walks.
    CTestCharacter c, friendly;
    SScriptWalkInfo info = orderTo(&friendly);
    info.runDistTol = 1.0f;
    EXPECT_TRUE(c.queueScriptWalkInfo(info, true));
    EXPECT_EQ(c.scriptWalkTimer, -1.0f);
    EXPECT_EQ(c.walkMode, 1);
}

TEST(CharacterWalkOrders, QueuingLeavesTheRunningOrderAloneAndTheThirtyThirdIsRefused) {
    CTestCharacter c;
    SPlace near(CVector(0, 0, 30)), far(CVector(0, 0, 400));
    SScriptWalkInfo first = orderTo(&near.actor);
    ASSERT_TRUE(c.queueScriptWalkInfo(first, true));
    c.scriptWalkTimer = 7.0f;
    SScriptWalkInfo next = orderTo(&far.actor);
    next.runDistTol = 1.0f;
    for (int i = 1; i < CCharacter::kWalkQueueSize; ++i) EXPECT_TRUE(c.queueScriptWalkInfo(next, false)) << i;
    EXPECT_EQ(c.scriptWalkTimer, 7.0f);
    EXPECT_EQ(c.walkMode, 2);
    EXPECT_FALSE(c.queueScriptWalkInfo(next, false)) << "the 33rd order";
    // An empty order ends script walking.
    SScriptWalkInfo none;
    EXPECT_TRUE(c.queueScriptWalkInfo(none, false));
    EXPECT_EQ(c.walkMode, 0);
    EXPECT_EQ(c.scriptWalkTimer, -1.0f);
    EXPECT_EQ(c.walkQueue[0].destActor.get(), nullptr);
}

TEST(CharacterWalkOrders, WhenTheTimerRunsOutTheCharacterIsPutAtTheDestination) {
    SPlace spot(CVector(0, 0, 30));
    const CEulerAngles facing(0.0f, 1.0f, 0.0f);
    spot.actor.setPosEulerAngles(nullptr, &facing);
    for (const bool cancel : {false, true}) {
        CTestCharacter c;
        SScriptWalkInfo info = orderTo(&spot.actor);
        info.facingTol = 10.0f;
        info.cancelScriptControl = cancel ? 1 : 0;
        ASSERT_TRUE(c.queueScriptWalkInfo(info, true));
        c.processScriptWalkQueue();
        EXPECT_EQ(c.pos.get(), CVector(0, 0, 0)) << "the timer is still running";
        c.updateTimers(20.0f);
        EXPECT_EQ(c.scriptWalkTimer, 0.0f);
        c.processScriptWalkQueue();
        EXPECT_EQ(c.pos.get(), CVector(0, 0, 30));
        EXPECT_NEAR(c.orient.get().heading, 1.0f, 1e-5f) << "a facing tolerance below pi takes the spot's";
        EXPECT_EQ(c.walkMode, 4);
        // The last order stays (and so does script control) unless it ends it.
        EXPECT_EQ(c.walkQueue[0].destActor.get() == nullptr, cancel);
    }
    // A second order moves up with a timer bounded below by 5 s.
    CTestCharacter c;
    SPlace first(CVector(0, 0, 30)), second(CVector(0, 0, 36));
    SScriptWalkInfo a = orderTo(&first.actor), b = orderTo(&second.actor);
    ASSERT_TRUE(c.queueScriptWalkInfo(a, true));
    ASSERT_TRUE(c.queueScriptWalkInfo(b, false));
    c.updateTimers(20.0f);
    c.processScriptWalkQueue();
    EXPECT_EQ(c.walkQueue[0].destActor.get(), &second.actor);
    EXPECT_FLOAT_EQ(c.scriptWalkTimer, 5.0f) << "6 ft away: 3 s, raised to 5";
    EXPECT_EQ(c.walkMode, 2);
}

class CharacterSpline : public testing::Test {
protected:
    // A straight path along z: keys at z = 0 and 20, 10 s apart.
    void SetUp() override {
        testsupport::setPathKeys(path, {{CVector(0, 0, 0), 10.0f}, {CVector(0, 0, 20)}});
        c.maxTurn = 1.0f;
    }
    CCameraPathActor path;
    CTestCharacter c;
};

TEST_F(CharacterSpline, AnOrderOfACameraPathWarpsToItsStartAndFollowsIt) {
    const CVector away(5, 0, 5);
    c.setPosEulerAngles(&away, nullptr);
    SScriptWalkInfo info = orderTo(&path);
    EXPECT_TRUE(c.setFollowSplineInfo(info, true));
    EXPECT_EQ(c.pos.get(), CVector(0, 0, 0));
    EXPECT_EQ(c.walkMode, 1);
    // Another actor is no path; no actor drops the path.
    CActor other;
    SScriptWalkInfo wrong = orderTo(&other);
    EXPECT_FALSE(c.setFollowSplineInfo(wrong, false));
    EXPECT_EQ(c.followSpline, &path);

    // Along the path: the animation's root motion sets the distance.
    c.model.cancelledMovement = CVector(0, 0, 0.5f);
    const CVector onPath(0, 0, 4);
    c.setPosEulerAngles(&onPath, nullptr);
    EXPECT_TRUE(c.processFollowSpline(1.0f / 30.0f));
    EXPECT_NEAR(c.displacement.z, 0.5f, 1e-4f);
    EXPECT_NEAR(c.displacement.x, 0.0f, 1e-4f);
    EXPECT_EQ(c.model.cancelledMovement, CVector(0, 0, 0)) << "taken from the instance";
    EXPECT_NE(c.frameFlags & CCharacter::eFrameFlagWalk, 0);

    SScriptWalkInfo none;
    EXPECT_TRUE(c.setFollowSplineInfo(none, false));
    EXPECT_EQ(c.followSpline, nullptr);
    EXPECT_EQ(c.walkMode, 4);
    EXPECT_FALSE(c.processFollowSpline(1.0f / 30.0f));
}

TEST_F(CharacterSpline, AFrameOfNoTimeHasNoSpeedAlongThePath) {
    SScriptWalkInfo info = orderTo(&path);
    ASSERT_TRUE(c.setFollowSplineInfo(info, false));
    // Off to the side: only the pull back onto the path is left.
    const CVector beside(3, 0, 10);
    c.setPosEulerAngles(&beside, nullptr);
    c.model.cancelledMovement = CVector(0, 0, 1.0f);
    EXPECT_TRUE(c.processFollowSpline(0.0f));
    EXPECT_TRUE(std::isfinite(c.displacement.x) && std::isfinite(c.displacement.z));
    EXPECT_TRUE(std::isfinite(c.deltaHeading));
    EXPECT_NEAR(c.deltaHeading, -1.0f, 1e-5f) << "turning towards the path, limited by the max turn";
}

TEST_F(CharacterSpline, APathShorterThanTheLookAheadIsHeldAtItsEnds) {
    testsupport::setPathKeys(path, {{CVector(0, 0, 0), 0.25f}, {CVector(0, 0, 20)}});
    SScriptWalkInfo info = orderTo(&path);
    ASSERT_TRUE(c.setFollowSplineInfo(info, false));
    c.model.cancelledMovement = CVector(0, 0, 1.0f);
    EXPECT_TRUE(c.processFollowSpline(1.0f / 30.0f));
    // From the start the look-ahead stops at the end: straight along the path.
    EXPECT_NEAR(c.displacement.z, 1.0f, 1e-4f);
    EXPECT_NEAR(c.deltaHeading, 0.0f, 1e-5f);
}

} // namespace
} // namespace characters_character_orders_test
