// The player and casting cameras on the camera world: the lag steps, the
// standard camera's speed terms and water limit, cut and lagged frames, the
// aim, chit-chat, vehicle and rail cameras, the collision push in all its
// forms, and the casting stances with their own push.

#include <gtest/gtest.h>

#include <vector>

#include "angler/vehicle.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "game/gameview.h"
#include "tests/support/camera_fixture.h"
#include "world/portal.h"

namespace game_gameview_player_cams_test {
namespace {

using testsupport::expectNear;

using testsupport::CameraWorldShape;
using testsupport::CCameraFixture;
using testsupport::kCameraDt;

// What a human rides: it moves along its own +z at `speed`.
class CRiddenActor : public CActor {
public:
    CVector getInertialVelocity() override { return CVector(0.0f, 0.0f, speed); }
    float speed = 0.0f;
};

// A driven vehicle with a speed of its own.
class CDrivenVehicle : public CVehicle {
public:
    float getSpeed() override { return speed; }
    float speed = 0.0f;
};

// A box in the world that camera rays hit.
class CBlock : public CActor {
public:
    CBlock(const CVector& at, const CVector& halfSize) {
        pos.value = at;
        worldCentre = at;
        boundingSphereRadius = halfSize.length();
        boundingBox = CBoundingBox3D{halfSize * -1.0f, halfSize};
        actorFlags |= kActorCollisionFlag;
        setupStatus = CActorBase::eSetupDone;
        gPortalSet->putActorIntoBsp(this);
    }
    ~CBlock() override { removeFromBsp(); }
    bool collideWithMe(CCollisionInfo& q) override { return collideWithMyBoundingBox(q); }
};

class PlayerCams : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx.world.loaded()) << fx.world.error();
        view.reset(&fx.angler);
    }
    void TearDown() override { fx.angler.vehicle = nullptr; }

    // The view outlives the fixture's angler, which lets go of it when deleted.
    CGameView view;
    CCameraFixture fx;
};

TEST_F(PlayerCams, TheLagFractionIsRateTimesTimeUpToOne) {
    struct Row {
        float rate, dt, want;
    };
    for (const Row& r : {Row{10.0f, 0.1f, 1.0f}, Row{2.0f, 0.1f, 0.2f}, Row{32.0f, kCameraDt, 1.0f},
                         Row{31.0f, kCameraDt, 0.96875f}, Row{40.0f, kCameraDt, 1.0f}, Row{5.0f, 0.0f, 0.0f}})
        EXPECT_FLOAT_EQ(view.computeLagPct(r.rate, r.dt), r.want) << r.rate << " " << r.dt;
}

// The distance behind the pivot grows with the ridden speed; reversing faster
// than 5 ft/s turns the camera round to the front.
TEST_F(PlayerCams, TheStandardCameraPullsBackWithSpeedAndTurnsWhenReversing) {
    struct Row {
        float speed, distance;
        bool reversed;
    };
    const std::vector<Row> rows = {
        {0.0f, 7.0f, false},       {-4.5f, 3.7496214f, false}, {-5.0f, 3.3535689f, false},
        {-5.5f, 6.6833531f, true}, {-6.0f, 6.8232156f, true},  {15.0f, 15.1093022f, false},
    };
    CRiddenActor boat;
    fx.angler.vehicle = &boat;
    for (const Row& r : rows) {
        boat.speed = r.speed;
        view.cameraReset = 1;
        view.processCamStandard(kCameraDt);
        EXPECT_NEAR(view.viewDistTarget, r.distance, 1e-4f) << r.speed;
        // At rest the pivot is 1 ft to the side and 5.5 ft up; turned round it
        // is on the other side and the camera in front.
        const CVector want = r.reversed ? CVector(-1.0f, 5.5f, r.distance) : CVector(1.0f, 5.5f, -r.distance);
        expectNear(view.position, want, 1e-4f, "camera");
        EXPECT_NEAR(view.orientation.heading, r.reversed ? kPi : 0.0f, 1e-5f) << r.speed;
        EXPECT_EQ(view.lastTarget.get(), &fx.angler);
    }
}

TEST_F(PlayerCams, TheStandardCameraStaysHalfAFootAboveTheWater) {
    struct Row {
        float anglerY, cameraY;
    };
    // The pivot is 5.5 ft above the angler.
    for (const Row& r : {Row{-10.0f, 0.5f}, Row{-5.1f, 0.5f}, Row{-5.0f, 0.5f}, Row{-4.9f, 0.6f}}) {
        fx.placeAngler(CVector(0.0f, r.anglerY, 0.0f), 0.0f);
        view.cameraReset = 1;
        view.processCamStandard(kCameraDt);
        EXPECT_NEAR(view.position.y, r.cameraY, 1e-5f) << r.anglerY;
    }
}

TEST_F(PlayerCams, ACutSnapsWhereALaggedFrameMovesPartWayAndNoTimeMovesNothing) {
    CRiddenActor boat;
    fx.angler.vehicle = &boat;
    view.cameraReset = 1;
    view.processCamStandard(kCameraDt);
    ASSERT_NEAR(view.viewDist, 7.0f, 1e-5f);
    boat.speed = 15.0f; // the distance target becomes 15.109
    view.cameraReset = 0;
    const CVector before = view.position;
    view.processCamStandard(0.0f);
    EXPECT_NEAR(view.viewDist, 7.0f, 1e-5f);
    expectNear(view.position, before, 1e-5f, "no time");
    view.processCamStandard(kCameraDt);
    // 6 per second for 1/32 s: 0.1875 of the way from 7 to 15.109.
    EXPECT_NEAR(view.viewDist, 8.5204941f, 1e-4f);
    view.cameraReset = 1;
    view.processCamStandard(kCameraDt);
    EXPECT_NEAR(view.viewDist, 15.1093022f, 1e-4f);
}

TEST_F(PlayerCams, AWrongTargetLeavesThePlayerCamerasAlone) {
    CActor plain;
    CCameraFixture& f = fx;
    f.angler.setLocalPlayerIndex(-1);
    view.position = CVector(3.0f, 4.0f, 5.0f);
    view.processCamStandard(kCameraDt);
    view.processCamRailShooter(kCameraDt);
    view.processCamStandardAim(kCameraDt);
    view.processCamCastingOverhand(kCameraDt);
    expectNear(view.position, CVector(3.0f, 4.0f, 5.0f), 0.0f, "no local player");
    f.angler.setLocalPlayerIndex(0);
    view.target = &plain;
    view.processCamStandard(kCameraDt);
    view.processCamVehicleInertia(kCameraDt);
    expectNear(view.position, CVector(3.0f, 4.0f, 5.0f), 0.0f, "not a human");
}

TEST_F(PlayerCams, AimChitChatAndRailFrameTheTargetTheirOwnWay) {
    view.cameraReset = 1;
    view.processCamStandardAim(kCameraDt);
    expectNear(view.position, CVector(1.45f, 5.45f, -3.1f), 1e-5f, "aim");

    view.reset(&fx.angler);
    view.setViewMode(CGameView::eViewModeChitChat);
    view.cameraReset = 1;
    view.processCamChitChat(kCameraDt);
    // 20 degrees to the left of the target, 1.95 ft behind a pivot 0.9 ft aside.
    expectNear(view.position, CVector(1.5126626f, 5.45f, -1.5245825f), 1e-5f, "chit-chat");
    EXPECT_NEAR(view.orientation.heading, -0.3490658f, 1e-6f);
    EXPECT_FLOAT_EQ(view.fieldOfView, 46.0f);
    expectNear(view.pivotOffset, CVector(0.9f, 5.45f, 0.0f), 1e-5f, "pivot from the camera");

    // The rail's pivot glides even on a cut: an eighth of the way in 1/32 s.
    view.reset(&fx.angler);
    view.setViewMode(CGameView::eViewModeRailShooter);
    view.cameraReset = 1;
    view.processCamRailShooter(kCameraDt);
    expectNear(view.pivotOffset, CVector(1.15f, 5.525f, 0.0f), 1e-5f, "rail pivot");
    expectNear(view.position, CVector(1.15f, 5.525f, -11.0f), 1e-4f, "rail");
}

// The aim camera eases the main view's zoom back towards 1 at a factor of 16
// a second, never below 1; a zoom of 1 or less is left alone.
TEST_F(PlayerCams, TheAimCameraEasesAZoomBackToOne) {
    struct Row {
        float focal, want;
    };
    // A zoom is the focal length / 18; 16^(1/32) = 1.0905077.
    const std::vector<Row> rows = {{36.0f, 33.0121460f}, {18.9f, 18.0f}, {18.0f, 18.0f}, {9.0f, 9.0f}};
    CGameView& mainView = *gMainView;
    for (const Row& r : rows) {
        mainView.reset(&fx.angler);
        mainView.fieldOfView = r.focal;
        mainView.processCamStandardAim(kCameraDt);
        EXPECT_NEAR(mainView.fieldOfView, r.want, 1e-4f) << r.focal;
    }
    mainView.reset();
}

TEST_F(PlayerCams, TheVehicleCameraHangsBackOnTheLineFromItsLastPlaceBySpeed) {
    CDrivenVehicle car;
    car.worldCentre = CVector(0.0f, 0.0f, 0.0f);
    view.target = &car;
    struct Row {
        float speed, distance;
    };
    // The focus is 6 ft above the vehicle; the speed fraction lags at 5 per second.
    for (const Row& r : {Row{0.0f, 20.0f}, Row{29.333334f, 22.34375f}}) {
        car.speed = r.speed;
        view.vehicleSpeedLag = 0.0f;
        view.prevPos = CVector(0.0f, 6.0f, -50.0f);
        view.processCamVehicleInertia(kCameraDt);
        expectNear(view.position, CVector(0.0f, 6.0f, -r.distance), 1e-4f, "vehicle");
        EXPECT_NEAR(view.orientation.heading, 0.0f, 1e-6f);
    }
}

// The general push measures from what the camera watches out to the camera,
// 0.75 ft beyond it.
TEST_F(PlayerCams, ThePushKeepsTheCameraThreeQuartersOfAFootOffAWall) {
    struct Row {
        float pivotZ, cameraZ, wantZ;
        bool pushed;
    };
    const float wall = CameraWorldShape::kWallZ;
    const std::vector<Row> rows = {
        {-20.0f, -29.0f, -29.0f, false},          // the ray ends 0.75 short of the wall
        {-20.0f, -29.5f, wall + 0.75f, true},     // it reaches the wall
        {-20.0f, -40.0f, wall + 0.75f, true},     // the camera is behind the wall
        {wall + 0.5f, -40.0f, wall + 0.5f, true}, // a hit within 0.75 of the start
        {-20.0f, -20.0f, -20.0f, false},          // the camera on its pivot: no direction
    };
    view.viewMode = CGameView::eViewModeRailShooter; // measures from the pivot
    for (const Row& r : rows) {
        view.pivotPoint = CVector(0.0f, 5.0f, r.pivotZ);
        view.position = CVector(0.0f, 5.0f, r.cameraZ);
        view.cameraReset = 0;
        EXPECT_EQ(view.pushCamera(kCameraDt, false, nullptr), r.pushed) << r.cameraZ;
        EXPECT_NEAR(view.position.z, r.wantZ, 1e-4f) << r.pivotZ << " " << r.cameraZ;
        EXPECT_TRUE(view.position.isOk());
    }
}

TEST_F(PlayerCams, NoPushDuringACinematicBlendOrWithoutALastTargetInTheStandardMode) {
    view.pivotPoint = CVector(0.0f, 5.0f, -20.0f);
    view.position = CVector(0.0f, 5.0f, -40.0f);
    view.viewMode = CGameView::eViewModeRailShooter;
    view.cameraReset = 3;
    EXPECT_FALSE(view.pushCamera(kCameraDt, false, nullptr));
    view.cameraReset = 0;
    view.viewMode = CGameView::eViewModeStandard;
    view.lastTarget = nullptr;
    EXPECT_FALSE(view.pushCamera(kCameraDt, false, nullptr));
    EXPECT_EQ(view.position.z, -40.0f);
    // With the target to measure from, the same camera is pushed.
    view.lastTarget = &fx.angler;
    fx.placeAngler(CVector(0.0f, 0.0f, -20.0f), 0.0f);
    EXPECT_TRUE(view.pushCamera(kCameraDt, false, nullptr));
    EXPECT_NEAR(view.position.z, CameraWorldShape::kWallZ + 0.75f, 1e-4f);
}

// The push passes through what the camera follows unless told to keep it.
TEST_F(PlayerCams, ThePushPassesTheFollowedActorUnlessItIsKept) {
    CBlock block(CVector(0.0f, 5.0f, -25.0f), CVector(2.0f, 2.0f, 0.5f));
    view.viewMode = CGameView::eViewModeRailShooter; // measures from the pivot
    view.lastTarget = &block;
    struct Row {
        bool keep, pushed;
        float wantZ;
    };
    // The block's near face is 4.5 ft from the pivot.
    for (const Row& r : {Row{false, false, -28.0f}, Row{true, true, -23.75f}}) {
        view.pivotPoint = CVector(0.0f, 5.0f, -20.0f);
        view.position = CVector(0.0f, 5.0f, -28.0f);
        view.cameraReset = 0;
        EXPECT_EQ(view.pushCamera(kCameraDt, r.keep, nullptr), r.pushed) << r.keep;
        EXPECT_NEAR(view.position.z, r.wantZ, 1e-4f) << r.keep;
    }
}

// The lure cameras push along a displacement: down out of an overhang when
// there is room below, up onto a ledge otherwise; a push up sweeps a sphere.
TEST_F(PlayerCams, ADisplacementPushMovesDownOrUpOutOfGeometry) {
    struct Row {
        CVector camera, displacement;
        bool pushed;
        float wantY;
    };
    const float o = 50.0f;
    const std::vector<Row> rows = {
        // Above the overhang's underside at -8: down to 0.75 below it.
        {{o, -7.0f, o}, {0.0f, -5.0f, 0.0f}, true, -8.75f},
        // Above the shelf's underside, whose point below lies too near the
        // floor: no displacement move, and no wall in the way either.
        {{-o, -18.0f, -10.0f}, {0.0f, -5.0f, 0.0f}, false, -18.0f},
        // Under the ledge's top at -6: nothing below, so up to 0.75 above it.
        {{-o, -7.0f, o}, {0.0f, -5.0f, 0.0f}, true, -5.25f},
        // The sphere swept down from 5 ft above stops on the ledge.
        {{-o, -7.0f, o}, {0.0f, 5.0f, 0.0f}, true, -5.25f},
        // Open water: a push up finds nothing.
        {{0.0f, -7.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, false, -7.0f},
    };
    view.viewMode = CGameView::eViewModeLureFollower;
    view.lastTarget = &fx.lure;
    for (const Row& r : rows) {
        view.position = r.camera;
        view.pivotPoint = r.camera + CVector(0.0f, 0.0f, 3.0f);
        fx.placeLure(view.pivotPoint);
        view.cameraReset = 0;
        EXPECT_EQ(view.pushCamera(kCameraDt, true, &r.displacement), r.pushed)
            << r.camera.x << " " << r.displacement.y;
        EXPECT_NEAR(view.position.y, r.wantY, 1e-4f) << r.camera.x << " " << r.displacement.y;
        EXPECT_NEAR(view.position.x, r.camera.x, 1e-4f);
    }
}

// --- casting ----------------------------------------------------------------------------

class CastingCams : public PlayerCams {
protected:
    // One frame of the casting camera of the mode.
    void cast(int mode) {
        if (mode == CGameView::eViewModeCastingOverhand)
            view.processCamCastingOverhand(kCameraDt);
        else if (mode == CGameView::eViewModeCastingUnderhand)
            view.processCamCastingUnderhand(kCameraDt);
        else
            view.processCamCastingSideways(kCameraDt);
    }
};

TEST_F(CastingCams, TheStanceSetsTheDownwardLookAndTheDistance) {
    struct Row {
        int mode;
        float heading, pitch, distance;
    };
    const std::vector<Row> rows = {
        {CGameView::eViewModeCastingOverhand, 0.0f, 0.31415927f, 16.0f},
        {CGameView::eViewModeCastingOverhand, 0.7853982f, 0.31415927f, 16.0f},
        {CGameView::eViewModeCastingOverhand, 1.0471976f, 0.23561945f, 16.0f},
        {CGameView::eViewModeCastingOverhand, 1.5707964f, 0.15707964f, 16.0f},
        {CGameView::eViewModeCastingUnderhand, 1.5707964f, 0.0f, 17.5f},
        {CGameView::eViewModeCastingSideways, 1.5707964f, 0.31415927f, 17.5f},
    };
    for (const Row& r : rows) {
        fx.placeAngler(CVector(0.0f, 0.0f, 0.0f), r.heading);
        view.setViewMode(r.mode);
        view.cameraReset = 1;
        cast(r.mode);
        EXPECT_NEAR(view.viewOrient.pitch, r.pitch, 1e-6f) << r.mode << " " << r.heading;
        EXPECT_FLOAT_EQ(view.viewDistTarget, r.distance) << r.mode;
    }
}

TEST_F(CastingCams, TheReticleIsCentredEvenInTheFrameAfterAStanceChange) {
    fx.placeAngler(CVector(0.0f, 0.0f, 0.0f), 0.5f);
    view.setViewMode(CGameView::eViewModeCastingOverhand);
    view.cameraReset = 0;
    for (int i = 0; i < 10; ++i) cast(CGameView::eViewModeCastingOverhand);
    view.setViewMode(CGameView::eViewModeCastingSideways);
    cast(CGameView::eViewModeCastingSideways);
    const CVector reticle = fx.angler.getTargetReticlePos();
    CVector toReticle = reticle - view.position;
    toReticle.normalize();
    EXPECT_NEAR(orient2Delta(view.orientation) * toReticle, 1.0f, 1e-6f);
    EXPECT_FALSE(view.cameraPushed);
}

// Blocked between the reticle and the camera, the camera moves only when the
// level line from above the reticle is blocked too.
TEST_F(CastingCams, TheCastingPushNeedsBothLinesBlocked) {
    struct Row {
        float anglerZ;
        bool pushed;
    };
    // At the origin only the low bank at the reticle's foot is in the way; 20
    // ft back the camera stands behind the wall.
    for (const Row& r : {Row{0.0f, false}, Row{-20.0f, true}}) {
        fx.placeAngler(CVector(0.0f, 0.0f, r.anglerZ), 0.0f);
        view.setViewMode(CGameView::eViewModeCastingUnderhand);
        view.cameraReset = 1;
        view.processCamCastingUnderhand(kCameraDt);
        EXPECT_EQ(view.cameraPushed, r.pushed) << r.anglerZ;
        if (r.pushed)
            EXPECT_NEAR(view.position.z, CameraWorldShape::kWallZ, 1e-3f);
        else
            EXPECT_LT(view.position.z, r.anglerZ - 15.0f);
    }
}

} // namespace
} // namespace game_gameview_player_cams_test
