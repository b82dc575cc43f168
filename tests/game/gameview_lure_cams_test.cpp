// The lure camera's sub-mode machine and cameras on the camera world:
// entering it, each sub-mode's entry, the angler view's memory, claim modes,
// the jump's slow motion with a seeded generator, the fight camera's angles,
// and the edge cases of a cast without flight time, a lure without a fish and
// a lure on the angler.

#include <gtest/gtest.h>

#include <vector>

#include "core/mathutil.h"
#include "core/timefact.h"
#include "game/game.h"
#include "game/gameview.h"
#include "tests/support/camera_fixture.h"

namespace game_gameview_lure_cams_test {
namespace {

using testsupport::expectNear;

using testsupport::CameraWorldShape;
using testsupport::CCameraFixture;
using testsupport::kCameraDt;

using V = CGameView;

class LureCams : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx.world.loaded()) << fx.world.error();
        view.reset(&fx.angler);
    }
    // The lure camera entered with a cast of `mode`, then switched to `sub`.
    void enter(int sub, int mode = V::eLureViewCastAngler) {
        view.setLureCam(&fx.lure, mode, 0.5f);
        view.transitionTime = 0.0f;
        if (sub != mode) view.setLureViewMode(sub, nullptr, -1.0f, V::eClaimNormal);
    }

    // The view outlives the fixture's angler, which lets go of it when deleted.
    CGameView view;
    CCameraFixture fx;
};

TEST_F(LureCams, TheLureCameraStartsOnlyFromACastAndOnlyOnce) {
    struct Row {
        int startMode, mode;
        float time;
        bool enters;
        int cameraReset;
    };
    const std::vector<Row> rows = {
        {V::eViewModeStandard, V::eLureViewCastAngler, 0.5f, true, 2},
        {V::eViewModeStandard, V::eLureViewCastFollow, 0.0f, true, 1},
        {V::eViewModeStandard, V::eLureViewCastRise, 0.25f, true, 2},
        {V::eViewModeStandard, V::eLureViewLandSinking, 0.5f, false, 0},
        {V::eViewModeStandard, V::eLureViewBehindAngler, 0.5f, false, 0},
        {V::eViewModeLureFollower, V::eLureViewCastAngler, 0.5f, false, 0},
    };
    for (const Row& r : rows) {
        view.reset(&fx.angler);
        view.viewMode = static_cast<EViewMode>(r.startMode);
        view.lureViewMode = V::eLureViewFight;
        view.cameraReset = 0;
        view.claimFishGrabbed = true;
        view.fish = &fx.bass;
        view.pathInfo.path = &fx.path;
        view.setLureCam(&fx.lure, r.mode, r.time);
        if (!r.enters) {
            EXPECT_EQ(view.viewMode, r.startMode) << r.mode;
            EXPECT_EQ(view.lureViewMode, V::eLureViewFight) << r.mode;
            EXPECT_EQ(view.cameraReset, 0) << r.mode;
            continue;
        }
        EXPECT_EQ(view.viewMode, V::eViewModeLureFollower);
        EXPECT_EQ(view.lureViewMode, r.mode);
        EXPECT_EQ(view.lure.get(), &fx.lure);
        EXPECT_EQ(view.lastTarget.get(), &fx.lure);
        EXPECT_EQ(view.fish.get(), nullptr);
        EXPECT_EQ(view.pathInfo.path.get(), nullptr);
        EXPECT_FALSE(view.claimFishGrabbed);
        EXPECT_EQ(view.lureTransitionTotal, r.time);
        EXPECT_EQ(view.transitionTime, r.time);
        EXPECT_EQ(view.cameraReset, r.cameraReset) << r.mode;
    }
}

// While a cast flies without the follow view the camera keeps to its place
// behind the angler, and keeps looking where it looked.
TEST_F(LureCams, TheCastAnglerViewMovesBehindTheAnglerWithoutTurning) {
    view.setLureCam(&fx.lure, V::eLureViewCastAngler, 0.0f);
    const CEulerAngles looking(0.3f, 1.0f, 0.0f);
    view.orientation = looking;
    view.processCamLureFollower(kCameraDt);
    expectNear(view.position, CVector(1.0f, 5.5f, -5.0f), 1e-5f, "behind the angler");
    EXPECT_EQ(view.orientation.pitch, looking.pitch);
    EXPECT_EQ(view.orientation.heading, looking.heading);
    EXPECT_EQ(view.lastTarget.get(), &fx.angler);
}

TEST_F(LureCams, EachSubModeEntryDoesItsOwnSetUp) {
    // Landing after the cast waits a second's blend; after anything else none.
    enter(V::eLureViewLandSinking, V::eLureViewCastFollow);
    EXPECT_EQ(view.lureViewMode, V::eLureViewLandSinking);
    EXPECT_EQ(view.transitionTime, 1.0f);
    EXPECT_EQ(view.cameraReset, 2);
    EXPECT_EQ(view.savedLureViewMode, V::eLureViewCastFollow);

    // Under water the camera jumps 2 ft back from the lure, 0.5 ft higher.
    view.setLureViewMode(V::eLureViewUnderwater, nullptr, -1.0f, V::eClaimNormal);
    expectNear(view.position, CVector(0.0f, -3.2356726f, 28.0175442f), 1e-4f, "underwater");
    EXPECT_TRUE(view.verticalOscillator.active);
    EXPECT_TRUE(view.sideOscillator.active);
    // At the surface it jumps 3 ft back, and no lower than 0.5 ft above the water.
    view.setLureViewMode(V::eLureViewSurface, nullptr, -1.0f, V::eClaimNormal);
    expectNear(view.position, CVector(0.0f, 0.5f, 27.0263163f), 1e-4f, "surface");
    // Interest at the surface keeps to the surface.
    view.setLureViewMode(V::eLureViewUnderwaterInterest, nullptr, -1.0f, V::eClaimNormal);
    EXPECT_EQ(view.lureViewMode, V::eLureViewSurfaceInterest);
    view.fightAngleTimer = 3.0f;
    view.setLureViewMode(V::eLureViewFight, &fx.bass, -1.0f, V::eClaimNormal);
    EXPECT_EQ(view.fightAngleTimer, 0.0f);
    EXPECT_EQ(view.fish.get(), &fx.bass);
    view.quickLookOffset = CEulerAngles(0.1f, 0.2f, 0.0f);
    view.setLureViewMode(V::eLureViewClaim, nullptr, -1.0f, V::eClaimTwoHands);
    EXPECT_EQ(view.quickLookOffset.heading, 0.0f);
    EXPECT_EQ(view.viewDistTarget, 10.0f);
    EXPECT_EQ(view.claimMode, V::eClaimTwoHands);
    // The same sub-mode again is no change.
    view.claimMode = V::eClaimNormal;
    view.setLureViewMode(V::eLureViewClaim, nullptr, -1.0f, V::eClaimLargeCatch);
    EXPECT_EQ(view.claimMode, V::eClaimNormal);
}

TEST_F(LureCams, TheCastingChallengeKeepsTheRisingCameraAfterTheLanding) {
    fx.angler.setLocalPlayerIndex(0);
    gGame->gameMode = eGameModeCasting;
    enter(V::eLureViewCastRise, V::eLureViewCastRise);
    for (int landing : {V::eLureViewLandSinking, V::eLureViewLandFloating}) {
        view.setLureViewMode(landing, nullptr, -1.0f, V::eClaimNormal);
        EXPECT_EQ(view.lureViewMode, V::eLureViewCastRise) << landing;
    }
    gGame->gameMode = eGameModeQuick;
    view.setLureViewMode(V::eLureViewLandFloating, nullptr, -1.0f, V::eClaimNormal);
    EXPECT_EQ(view.lureViewMode, V::eLureViewLandFloating);
}

TEST_F(LureCams, TheAnglerViewRemembersRequestsAndJumps) {
    enter(V::eLureViewFight);
    view.toggleAnglerView();
    EXPECT_EQ(view.lureViewMode, V::eLureViewAngler);
    // A request meanwhile is only remembered.
    view.setLureViewMode(V::eLureViewUnderwaterHooked, nullptr, -1.0f, V::eClaimNormal);
    EXPECT_EQ(view.lureViewMode, V::eLureViewAngler);
    // A jump is watched from the angler's eyes, and its end goes back to the angler view.
    view.setLureViewMode(V::eLureViewFishJump, &fx.bass, 1.0f, V::eClaimNormal);
    EXPECT_EQ(view.lureViewMode, V::eLureViewFishJumpFromAngler);
    view.setLureFishJumpComplete();
    EXPECT_EQ(view.lureViewMode, V::eLureViewAngler);
    view.toggleAnglerView();
    EXPECT_EQ(view.lureViewMode, V::eLureViewUnderwaterHooked);
    // Outside sub-modes 8 to 13 and 14 the toggle does nothing.
    for (int sub : {V::eLureViewCastAngler, V::eLureViewClaim, V::eLureViewLandSinking}) {
        view.lureViewMode = static_cast<ELureViewMode>(sub);
        view.toggleAnglerView();
        EXPECT_EQ(view.lureViewMode, sub);
    }
    // A jump outside the angler view returns to the sub-mode before it.
    view.lureViewMode = V::eLureViewFight;
    view.setLureViewMode(V::eLureViewFishJump, &fx.bass, 1.0f, V::eClaimNormal);
    EXPECT_EQ(view.lureViewMode, V::eLureViewFishJump);
    EXPECT_EQ(view.lastTarget.get(), &fx.bass);
    view.setLureFishJumpComplete();
    EXPECT_EQ(view.lureViewMode, V::eLureViewFight);
    // Outside the lure camera requests are ignored.
    view.setViewMode(V::eViewModeStandard);
    view.setLureViewMode(V::eLureViewClaim, nullptr, -1.0f, V::eClaimNormal);
    EXPECT_EQ(view.lureViewMode, V::eLureViewFight);
}

// The angler view leans with the player's look: left looks shift the pivot
// half as far again as right ones; raised looks lower it.
TEST_F(LureCams, TheAnglerViewFollowsTheLookControls) {
    struct Row {
        float headingDeg, pitchDeg, pivotX, pivotY;
    };
    const std::vector<Row> rows = {
        {0.0f, 0.0f, 1.0f, 5.5f},
        {10.0f, 0.0f, 1.1745329f, 5.5f},
        {-10.0f, 0.0f, 0.7382006f, 5.5f},
        {0.0f, 10.0f, 1.0f, 5.3254671f},
    };
    for (const Row& r : rows) {
        view.reset(&fx.angler);
        enter(V::eLureViewFight);
        view.toggleAnglerView();
        fx.angler.aimHeadingValue = r.headingDeg;
        fx.angler.aimPitchValue = r.pitchDeg;
        view.cameraReset = 1;
        view.processCamLureFollower(kCameraDt);
        EXPECT_NEAR(view.pivotOffset.x, r.pivotX, 1e-5f) << r.headingDeg;
        EXPECT_NEAR(view.pivotOffset.y, r.pivotY, 1e-5f) << r.pitchDeg;
        // A fifth of the look turns the camera the other way.
        EXPECT_NEAR(view.viewOrient.heading, -0.2f * r.headingDeg * 0.017453292f, 1e-6f);
    }
    fx.angler.aimHeadingValue = fx.angler.aimPitchValue = 0.0f;
}

// A jump seen from the angler's eyes: a foot out from his eye towards the
// lure, zooming in with the distance.
TEST_F(LureCams, AJumpFromTheAnglersEyesZoomsWithTheDistance) {
    enter(V::eLureViewFight);
    view.toggleAnglerView();
    view.setLureViewMode(V::eLureViewFishJump, &fx.bass, 1.0f, V::eClaimNormal);
    ASSERT_EQ(view.lureViewMode, V::eLureViewFishJumpFromAngler);
    view.processCamLureFollower(kCameraDt);
    // The eye is 6.5 ft up; the lure 31.78 ft away along (0, -0.330, 0.944).
    expectNear(view.position, CVector(0.0f, 6.5f - 0.3303504f, 0.9438584f), 1e-5f, "eye");
    EXPECT_NEAR(view.focalLengthTarget, 51.605987f, 1e-3f);
    EXPECT_NEAR(view.fieldOfView, 24.787874f, 1e-3f);
    EXPECT_EQ(view.cameraReset, 2);
}

// The views no caller selects yet: beside and above the line, and in front
// of the angler.
TEST_F(LureCams, TheLineAndFrontViewsFrameFromTheirPlaces) {
    struct Row {
        int sub;
        int frames;
        CVector want;
    };
    // The lure is 30 ft out and 4 ft down: the line's middle is (0, -2, 15).
    const std::vector<Row> rows = {
        {V::eLureViewSideLine, 1, {30.0f, 10.0f, 15.0f}}, // held 10 ft above the water
        {V::eLureViewOverheadLine, 1, {0.0f, 34.3185903f, 9.0f}},
        {V::eLureViewClaimFront, 400, {-1.0f, 5.5f, 10.0f}},
    };
    for (const Row& r : rows) {
        view.reset(&fx.angler);
        view.setLureCam(&fx.lure, V::eLureViewCastAngler, 0.0f);
        view.lureViewMode = static_cast<ELureViewMode>(r.sub);
        for (int i = 0; i < r.frames; ++i) view.processCamLureFollower(kCameraDt);
        expectNear(view.position, r.want, 1e-3f, "view");
    }
    EXPECT_EQ(view.lureViewMode, V::eLureViewClaimFront);
}

// A fish closing in on the lure from beyond it, within 10 ft, counts its
// approach frames (after ten the camera turns to look along its way in).
TEST_F(LureCams, AnApproachingFishIsCounted) {
    struct Row {
        float start, step; // the fish's distance beyond the lure and its change a frame
        int frames;
    };
    const std::vector<Row> rows = {
        {9.5f, -0.25f, 11},  // closing in: counted from the second frame
        {6.0f, 0.25f, 0},    // backing off
        {10.0f, 0.0f, 0},    // not closer
        {12.0f, -0.125f, 0}, // too far: investigatorDist stays at 10 and more
    };
    for (const Row& r : rows) {
        view.reset(&fx.angler);
        enter(V::eLureViewUnderwaterInterest);
        const CVector lurePos = fx.lure.pos.get();
        for (int i = 0; i < 12; ++i) {
            const float beyond = r.start + r.step * static_cast<float>(i);
            view.setLureInvestigatorPos(lurePos + CVector(0.0f, 0.0f, beyond), beyond);
            view.processCamLureFollower(kCameraDt);
        }
        EXPECT_EQ(view.approachFrames, r.frames) << r.start << " " << r.step;
    }
}

// After a push has moved the camera the follow views jump to their point at
// once instead of gliding there.
TEST_F(LureCams, APushedCameraJumpsToItsPointInsteadOfGliding) {
    struct Row {
        bool pushed;
        CVector want;
    };
    // 2 ft behind the lure and 0.5 ft above it; gliding, z moves 3/32 of the way.
    const std::vector<Row> rows = {
        {true, {0.0f, -3.2356726f, 28.0175442f}},
        {false, {0.0f, -1.0f + (-3.2356726f + 1.0f) * 10.0f / 32.0f, 20.0f + 8.0175442f * 3.0f / 32.0f}},
    };
    for (const Row& r : rows) {
        view.reset(&fx.angler);
        enter(V::eLureViewUnderwater);
        view.position = CVector(0.0f, -1.0f, 20.0f);
        view.cameraPushed = r.pushed;
        view.processCamLureFollower(kCameraDt);
        expectNear(view.position, r.want, 1e-4f, r.pushed ? "pushed" : "gliding");
    }
}

// The first draw of seed 23 is 0.819 (slow motion), of seed 12345 0.655 (none).
TEST_F(LureCams, AJumpSometimesRunsInSlowMotionWhichEndsWithTheJump) {
    enter(V::eLureViewFight);
    gRandomNumber = 12345;
    view.setLureViewMode(V::eLureViewFishJump, &fx.bass, 1.0f, V::eClaimNormal);
    EXPECT_EQ(view.jumpSlowTime, 0.0f);
    view.processCamLureFollower(kCameraDt);
    EXPECT_EQ(view.jumpSlowFactor, 1.0f);
    EXPECT_EQ(gTimeFactor->getCheatTimeFactor(), 1.0f);
    view.setLureFishJumpComplete();

    gRandomNumber = 23;
    view.setLureViewMode(V::eLureViewFishJump, &fx.bass, 1.0f, V::eClaimNormal);
    EXPECT_FLOAT_EQ(view.jumpSlowTime, 0.4f);
    EXPECT_FLOAT_EQ(view.jumpSlowRate, 0.05f);
    view.processCamLureFollower(kCameraDt);
    EXPECT_FLOAT_EQ(view.jumpSlowFactor, 1.05f);
    EXPECT_FLOAT_EQ(gTimeFactor->getCheatTimeFactor(), 1.0f / 1.05f);
    // 0.4 s of rising in 1/32 s frames is 13 frames: 1.05^13.
    for (int i = 1; i < 13; ++i) view.processCamLureFollower(kCameraDt);
    EXPECT_NEAR(view.jumpSlowFactor, 1.8856491f, 1e-4f);
    view.processCamLureFollower(kCameraDt);
    EXPECT_LT(view.jumpSlowFactor, 1.8856491f);
    view.setLureFishJumpComplete();
    EXPECT_EQ(view.jumpSlowFactor, 1.0f);
    EXPECT_EQ(gTimeFactor->getCheatTimeFactor(), 1.0f);
}

// Leaving the lure camera in the middle of a slowed jump ends the slow motion.
TEST_F(LureCams, LeavingTheLureCameraEndsTheSlowMotion) {
    enter(V::eLureViewFight);
    gRandomNumber = 23;
    view.setLureViewMode(V::eLureViewFishJump, &fx.bass, 1.0f, V::eClaimNormal);
    for (int i = 0; i < 5; ++i) view.processCamLureFollower(kCameraDt);
    ASSERT_GT(view.jumpSlowFactor, 1.0f);
    view.setViewMode(V::eViewModeStandard);
    EXPECT_EQ(view.jumpSlowFactor, 1.0f);
    EXPECT_EQ(gTimeFactor->getCheatTimeFactor(), 1.0f);
}

TEST_F(LureCams, TheClaimFramesTheAnglerThenTheGrabbedFish) {
    struct Row {
        int claim;
        bool grabbed;
        float minDist, pivotRise;
    };
    const std::vector<Row> rows = {
        {V::eClaimNormal, false, 4.0f, 0.0f},
        {V::eClaimNormal, true, 4.0f, 0.5f},
        {V::eClaimTwoHands, true, 4.0f, 0.5f},
        {V::eClaimLargeCatch, true, 5.0f, 1.5f},
    };
    for (const Row& r : rows) {
        view.reset(&fx.angler);
        enter(V::eLureViewFight);
        view.setLureViewMode(V::eLureViewClaim, &fx.bass, -1.0f, r.claim);
        if (r.grabbed) view.setLureClaimFishGrabbed();
        fx.placeLure(CVector(0.0f, 3.0f, 1.0f));
        // Long enough for the distance to reach its floor.
        for (int i = 0; i < 400; ++i) view.processCamLureFollower(kCameraDt);
        EXPECT_NEAR(view.viewDist, r.grabbed ? r.minDist : 10.0f, 1e-3f) << r.claim << r.grabbed;
        if (r.grabbed) expectNear(view.pivotPoint, CVector(0.0f, 3.0f + r.pivotRise, 1.0f), 1e-5f, "fish");
        // The camera is in front of the angler, who faces +z.
        EXPECT_GT(view.position.z, 0.0f);
    }
}

// A fish or lure deleted while the camera holds it reads as none: the claim
// frames the angler, and the lure camera leaves the camera where it is.
TEST_F(LureCams, ActorsDeletedWhileFollowedReadAsNone) {
    auto* caught = new CLMBass;
    const CVector at(0.0f, 3.0f, 1.0f);
    caught->setPosEulerAngles(&at, nullptr);
    enter(V::eLureViewFight);
    view.setLureViewMode(V::eLureViewClaim, caught, -1.0f, V::eClaimNormal);
    view.setLureClaimFishGrabbed();
    view.processCamLureFollower(kCameraDt);
    expectNear(view.pivotPoint, CVector(0.0f, 3.5f, 1.0f), 1e-5f, "the held fish");
    delete caught;
    EXPECT_EQ(view.fish.get(), nullptr);
    view.processCamLureFollower(kCameraDt);
    // In front of the angler: the standard pivot turned round to face him.
    expectNear(view.pivotPoint, CVector(-1.0f, 5.5f, 0.0f), 1e-5f, "the angler");

    auto* lost = new CLure;
    view.reset(&fx.angler);
    view.setLureCam(lost, V::eLureViewCastFollow, 0.5f);
    delete lost;
    view.position = CVector(1.0f, 2.0f, 3.0f);
    view.processCamLureFollower(kCameraDt);
    expectNear(view.position, CVector(1.0f, 2.0f, 3.0f), 0.0f, "no lure");
    EXPECT_EQ(view.processFishFightCam(kCameraDt), 0.0f);
}

// Sub-mode 12 watches the fish from farther back by its length, from the side
// while the lure is near; a lure that has lost its fish adds nothing.
TEST_F(LureCams, TheHookedCameraStandsBackByTheFishLength) {
    struct Row {
        float lureZ;
        bool fish;
        CVector want;
    };
    // The lure is 4 ft down; the camera 0.5 ft above it is held 0.5 ft under the water.
    const std::vector<Row> rows = {
        {32.0f, true, {0.0f, -3.5f, 32.0f - 3.5f * 0.9922779f}},
        {32.0f, false, {0.0f, -3.5f, 32.0f - 2.0f * 0.9922779f}},
        {20.0f, true, {3.5f * 0.9805807f, -3.5f, 20.0f}},
        {20.0f, false, {2.0f * 0.9805807f, -3.5f, 20.0f}},
    };
    for (const Row& r : rows) {
        view.reset(&fx.angler);
        fx.placeLure(CVector(0.0f, -4.0f, r.lureZ));
        fx.lure.hookedFish = r.fish ? &fx.bass : nullptr;
        enter(V::eLureViewFight);
        view.setLureViewMode(V::eLureViewUnderwaterHooked, nullptr, -1.0f, V::eClaimNormal);
        // A whole second: every lag of the frame completes.
        view.processCamLureFollower(1.0f);
        EXPECT_NEAR(view.position.x, r.want.x, 1e-3f) << r.lureZ << r.fish;
        EXPECT_NEAR(view.position.z, r.want.z, 1e-3f) << r.lureZ << r.fish;
        EXPECT_TRUE(view.orientation.isOk());
    }
    fx.lure.hookedFish = &fx.bass;
}

TEST_F(LureCams, ACastWithoutFlightTimeAndALureOnTheAnglerStayFinite) {
    view.setLureCam(&fx.lure, V::eLureViewCastFollow, 0.0f);
    EXPECT_EQ(view.lureTransitionTotal, 0.0f);
    view.position = CVector(0.0f, 5.0f, 0.0f);
    view.processCamLureFollower(kCameraDt);
    // Arrived at once: 2 ft short of the lure along the line from the camera.
    EXPECT_NEAR((view.position - fx.lure.pos.get()).xzLength(), 2.0f * 0.9578263f, 1e-3f);
    EXPECT_TRUE(view.position.isOk());

    // The lure lying on the angler: no direction, and no NaN.
    fx.placeLure(fx.angler.pos.get());
    view.setLureViewMode(V::eLureViewUnderwater, nullptr, -1.0f, V::eClaimNormal);
    view.processCamLureFollower(kCameraDt);
    EXPECT_TRUE(view.position.isOk());
    EXPECT_TRUE(view.orientation.isOk());
    EXPECT_LE(view.position.y, CameraWorldShape::kWaterHeight - 0.5f + 0.2f);
}

// The fish faces +x and the lure lies 2 ft off the wall: every angle whose
// sweep would reach the wall is looked at from the other side.
TEST_F(LureCams, TheFightCameraNeverRepeatsAnAngleAndReversesBlockedOnes) {
    // Each angle's direction for a fish facing +x, already turned away from the
    // wall where it was blocked (the first, third and fifth face it).
    const CVector expected[6] = {
        {-0.3113996f, 0.5449493f, 0.7784989f}, {-0.5070926f, 0.1690309f, 0.8451543f},
        {0.2683282f, -0.3577709f, 0.8944272f}, {0.1543033f, 0.6172134f, 0.7715167f},
        {-0.3157895f, 0.7894737f, 0.5263158f}, {0.6529286f, 0.2176429f, 0.7254763f},
    };
    fx.placeLure(CVector(0.0f, -4.0f, CameraWorldShape::kWallZ + 2.0f));
    enter(V::eLureViewFight);
    int last = view.fightAngleIndex;
    int seen = 0;
    for (int i = 0; i < 40; ++i) {
        view.fightAngleTimer = 0.0f;
        view.processFishFightCam(kCameraDt);
        const int index = view.fightAngleIndex;
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 6);
        EXPECT_NE(index, last) << i;
        last = index;
        seen |= 1 << index;
        expectNear(view.fightDir, expected[index], 1e-5f, "angle");
        EXPECT_FALSE(view.fightDirForced);
    }
    EXPECT_EQ(seen, 63);
    EXPECT_EQ(view.processFishFightCam(kCameraDt), CCameraFixture::kBassLength);
}

// Behind the wall the push leaves the camera nearer the fish than its
// length: the camera falls back to the line from the angler.
TEST_F(LureCams, APushTooCloseForcesTheViewAlongTheLineFromTheAngler) {
    fx.placeLure(CVector(0.0f, -4.0f, CameraWorldShape::kWallZ + 1.0f));
    enter(V::eLureViewFight);
    view.processCamLureFollower(kCameraDt);
    EXPECT_TRUE(view.cameraPushed);
    EXPECT_TRUE(view.fightDirForced);
    expectNear(view.fightDir, CVector(0.0f, -0.1366374f, -0.9906211f), 1e-5f, "forced direction");
    expectNear(view.position, CVector(0.0f, -3.5217691f, -25.5328260f), 1e-4f, "fallback");
    EXPECT_FLOAT_EQ(view.viewDist, 3.5f);
    EXPECT_GE(view.fightAngleTimer, 2.5f);
    EXPECT_LE(view.fightAngleTimer, 5.0f);
    // The next frames keep to that side.
    for (int i = 0; i < 4; ++i) view.processCamLureFollower(kCameraDt);
    EXPECT_GT(view.position.z, fx.lure.pos.get().z);
}

} // namespace
} // namespace game_gameview_lure_cams_test
