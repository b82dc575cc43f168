// The cinematic cameras on the camera world's path: the eased path time,
// playing backwards, skipping in and out of the front end, the path's end
// modes, the fixed and orbit cameras, the menu station's idle camera, and
// handing back to the player camera with a blend or a snap.

#include <gtest/gtest.h>

#include <vector>

#include "core/mathutil.h"
#include "entity/game_base.h"
#include "frontend/CMenuActor.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"
#include "game/gameview.h"
#include "game/gameview_cams.h"
#include "tests/support/camera_fixture.h"

namespace game_gameview_cinemat_cams_test {
namespace {

using testsupport::expectNear;

using testsupport::CCameraFixture;
using testsupport::kCameraDt;

using V = CGameView;

class CinematCams : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx.world.loaded()) << fx.world.error();
        view.reset(&fx.angler);
    }
    void frames(int n, void (CGameView::*step)(float)) {
        for (int i = 0; i < n; ++i) (view.*step)(kCameraDt);
    }

    // The view outlives the fixture's angler, which lets go of it when deleted.
    CGameView view;
    CCameraFixture fx;
};

TEST(CinematEasing, ThePathTimeEasesInAndOut) {
    struct Row {
        float time, total, want;
    };
    const std::vector<Row> rows = {
        {0.0f, 4.0f, 0.0f}, {1.0f, 4.0f, 0.5857864f}, {2.0f, 4.0f, 2.0f},
        {4.0f, 4.0f, 4.0f}, {1.0f, 0.0f, 0.0f},       {1.0f, -1.0f, 0.0f},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(cams::easedPathTime(r.time, r.total), r.want, 1e-5f) << r.time << " " << r.total;
}

TEST_F(CinematCams, APathPlayedBackwardsRunsToItsStartAndStays) {
    view.setCinematCamPathActor(&fx.path, 0.0f, CCameraFixture::kPathTotalTime, -1.0f, false);
    EXPECT_EQ(view.cinematMode, V::eViewModeCinematPathActor);
    EXPECT_EQ(view.cameraReset, 1);
    frames(64, &CGameView::processCamCinematPathActor);
    EXPECT_EQ(view.pathInfo.time, 2.0f);
    // Half-way in time is half-way along the eased path: the second key.
    expectNear(view.position, CVector(0.0f, 10.0f, 8.0f), 1e-4f, "middle");
    frames(96, &CGameView::processCamCinematPathActor);
    EXPECT_EQ(view.pathInfo.time, 0.0f);
    expectNear(view.position, CVector(0.0f, 10.0f, 0.0f), 1e-5f, "start");
}

TEST_F(CinematCams, ThePathsEndModeStopsWrapsOrLeavesTheTime) {
    struct Row {
        int loopType;
        float want;
    };
    // 3.99 + 1/32 passes the end of 4 by 0.02125.
    for (const Row& r : {Row{0, 4.0f}, Row{1, 0.02125f}, Row{2, 0.02125f}, Row{3, 4.02125f}}) {
        fx.path.loopType = r.loopType;
        view.setCinematCamPathActor(&fx.path, 0.0f, 3.99f, 1.0f, false);
        view.processCamCinematPathActor(kCameraDt);
        EXPECT_NEAR(view.pathInfo.time, r.want, 1e-5f) << r.loopType;
    }
    fx.path.loopType = 0;
}

TEST_F(CinematCams, ASkipJumpsToTheEndInTheFrontEndAndEndsTheCinematicElsewhere) {
    CMenuHero hero;
    struct Row {
        float speed, want;
    };
    for (const Row& r : {Row{1.0f, CCameraFixture::kPathTotalTime}, Row{-1.0f, 0.0f}}) {
        gHeroList[0] = &hero;
        hero.rideTimer = 3.0f;
        view.setCinematCamPathActor(&fx.path, 0.0f, 1.0f, r.speed, false);
        view.skipRequested = true;
        view.processCamCinematPathActor(kCameraDt);
        EXPECT_EQ(view.pathInfo.time, r.want) << r.speed;
        EXPECT_EQ(hero.rideTimer, 0.0f);
        EXPECT_EQ(view.cinematMode, V::eViewModeCinematPathActor);
    }
    // Outside the front end a skip ends the cinematic with a snap.
    gHeroList[0] = &fx.angler;
    view.setCinematCamPathActor(&fx.path, 0.5f, 1.0f, 1.0f, false);
    ASSERT_EQ(view.cameraReset, 3);
    view.position = CVector(1.0f, 2.0f, 3.0f);
    view.skipRequested = true;
    view.processCamCinematPathActor(kCameraDt);
    EXPECT_EQ(view.cinematMode, V::eViewModeNone);
    EXPECT_EQ(view.cameraReset, 1);
    expectNear(view.position, CVector(1.0f, 2.0f, 3.0f), 0.0f, "the skip frame does not move");
}

TEST_F(CinematCams, ACinematicWithoutAPathLeavesTheCameraAlone) {
    view.setCinematCamPathActor(nullptr, 0.0f, 0.0f, 1.0f, false);
    view.position = CVector(1.0f, 2.0f, 3.0f);
    view.processCamCinematPathActor(kCameraDt);
    view.setCinematCamFixed(nullptr, &fx.angler, 0.0f);
    view.processCamCinematFixed(kCameraDt);
    expectNear(view.position, CVector(1.0f, 2.0f, 3.0f), 0.0f, "no path");
    // A path deleted while the view plays it reads as none.
    auto* doomed = new CCameraPathActor;
    view.setCinematCamPathActor(doomed, 0.0f, 0.0f, 1.0f, false);
    delete doomed;
    view.processCamCinematPathActor(kCameraDt);
    expectNear(view.position, CVector(1.0f, 2.0f, 3.0f), 0.0f, "deleted path");
}

TEST_F(CinematCams, TheFixedCameraRidesThePathLookingAtItsActor) {
    fx.angler.worldCentre = CVector(0.0f, 3.0f, 20.0f);
    struct Row {
        int loopType;
        float want;
    };
    // The fixed camera wraps for every end mode but 0, and is not eased.
    for (const Row& r : {Row{0, 4.0f}, Row{3, 0.02125f}}) {
        fx.path.loopType = r.loopType;
        view.setCinematCamFixed(&fx.path, &fx.angler, 0.5f);
        EXPECT_EQ(view.cameraReset, 3);
        EXPECT_EQ(view.transitionTime, 0.5f);
        view.pathInfo.time = 3.99f;
        view.processCamCinematFixed(kCameraDt);
        EXPECT_NEAR(view.pathInfo.time, r.want, 1e-5f) << r.loopType;
        EXPECT_EQ(view.transitionTime, 0.0f);
    }
    fx.path.loopType = 0;
    // Never given an actor to watch, it keeps the path's own orientation.
    view.setCinematCamFixed(&fx.path, nullptr, 0.0f);
    view.lastTarget = nullptr;
    view.orientation = CEulerAngles(0.4f, 0.5f, 0.0f);
    view.processCamCinematFixed(kCameraDt);
    EXPECT_EQ(view.orientation.heading, 0.0f);
    EXPECT_EQ(view.orientation.pitch, 0.0f);
    view.setCinematCamFixed(&fx.path, &fx.angler, 0.0f);
    view.pathInfo.time = 1.0f - kCameraDt;
    view.processCamCinematFixed(kCameraDt);
    expectNear(view.position, CVector(0.0f, 10.0f, 4.0f), 1e-5f, "a quarter of the way");
    expectNear(view.pivotPoint, CVector(0.0f, 3.0f, 20.0f), 0.0f, "focus");
    EXPECT_NEAR(view.orientation.heading, 0.0f, 1e-6f);
    EXPECT_GT(view.orientation.pitch, 0.0f); // looking down at the focus
}

TEST_F(CinematCams, AnOrbitCirclesItsActorAndEndsWithASnapAfterItsDuration) {
    fx.angler.boundingBox = CBoundingBox3D{CVector(-1.0f, 0.0f, -1.0f), CVector(1.0f, 6.0f, 1.0f)};
    view.setCinematCamOrbit(&fx.angler, 10.0f, 0.25f, 0.5f, 2.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f);
    EXPECT_EQ(view.cinematMode, V::eViewModeCinematOrbit);
    EXPECT_EQ(view.orbitTargetHeight, 3.0f);
    view.processCamCinematOrbit(kCameraDt);
    // A quarter turn a second: pi/64 in the first frame.
    const float a = kPi / 64.0f;
    expectNear(view.position, CVector(10.0f * dmath::sin(a), 5.0f, 10.0f * dmath::cos(a)), 1e-4f, "orbit");
    expectNear(view.pivotPoint, CVector(0.0f, 3.0f, 0.0f), 0.0f, "centre");
    frames(94, &CGameView::processCamCinematOrbit);
    EXPECT_EQ(view.cinematMode, V::eViewModeCinematOrbit);
    EXPECT_EQ(view.orbitTimeLeft, kCameraDt);
    view.cameraReset = 0;
    view.processCamCinematOrbit(kCameraDt);
    EXPECT_EQ(view.cinematMode, V::eViewModeNone);
    EXPECT_EQ(view.cameraReset, 1);

    // Unlimited, it runs until something else is chosen; no actor, no orbit.
    view.setCinematCamOrbit(&fx.angler, 10.0f, 0.25f, 0.5f, 2.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f);
    frames(320, &CGameView::processCamCinematOrbit);
    EXPECT_EQ(view.cinematMode, V::eViewModeCinematOrbit);
    view.cinematMode = V::eViewModeNone;
    view.setCinematCamOrbit(nullptr, 10.0f, 0.25f, 0.5f, 2.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f);
    EXPECT_EQ(view.cinematMode, V::eViewModeNone);
}

TEST_F(CinematCams, TheMenuIdleCameraCopiesTheStationsCameraPointWhenThereIsOne) {
    CMenuActor station;
    CMenuCameraPoint point;
    const CVector at(4.0f, 5.0f, 6.0f);
    const CEulerAngles facing(0.1f, 0.2f, 0.0f);
    point.setPosEulerAngles(&at, &facing);
    point.focalLength = 35.0f;
    view.position = CVector(1.0f, 2.0f, 3.0f);

    view.setCinematCamMenuIdle(nullptr);
    EXPECT_EQ(view.cinematMode, V::eViewModeCinematMenuIdle);
    view.processCamCinematMenuIdle(kCameraDt);
    view.setCinematCamMenuIdle(&station); // no camera point set by the level
    view.processCamCinematMenuIdle(kCameraDt);
    expectNear(view.position, CVector(1.0f, 2.0f, 3.0f), 0.0f, "nothing to copy");

    station.cameraPoint = &point;
    view.processCamCinematMenuIdle(kCameraDt);
    expectNear(view.position, at, 0.0f, "copied");
    EXPECT_EQ(view.orientation.heading, 0.2f);
    EXPECT_EQ(view.fieldOfView, 35.0f);
}

// Near the player the camera glides back; farther than the given distance it snaps.
TEST_F(CinematCams, HandingBackBlendsOnlyWhenTheCameraIsNearThePlayer) {
    struct Row {
        float distance, time;
        int cameraReset;
        float transition;
    };
    const std::vector<Row> rows = {
        {5.0f, 1.0f, 0, 1.0f},  {9.99f, 1.0f, 0, 1.0f}, {10.0f, 1.0f, 1, 0.0f},
        {15.0f, 1.0f, 1, 0.0f}, {5.0f, 0.0f, 1, 0.0f},
    };
    for (const Row& r : rows) {
        view.setCinematCamPathActor(&fx.path, 0.0f, 0.0f, 1.0f, false);
        view.lastTarget = &fx.angler;
        view.fieldOfView = 50.0f;
        view.position = CVector(0.0f, 0.0f, r.distance);
        view.setCinematCamNone(10.0f, r.time);
        EXPECT_EQ(view.cinematMode, V::eViewModeNone);
        EXPECT_EQ(view.cameraReset, r.cameraReset) << r.distance << " " << r.time;
        EXPECT_EQ(view.transitionTime, r.transition) << r.distance;
        EXPECT_EQ(view.lastTarget.get(), nullptr);
        EXPECT_EQ(view.fieldOfView, 23.0f);
    }
}

} // namespace
} // namespace game_gameview_cinemat_cams_test
