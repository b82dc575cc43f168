// The game view's frame step through a scripted run of every kind of camera
// over the camera world, the camera's state hashed each frame against a
// recorded constant; and the modes the frame step itself chooses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "angler/vehicle.h"
#include "core/mathutil.h"
#include "game/gameview.h"
#include "tests/support/camera_fixture.h"
#include "tests/support/golden_hash.h"

namespace game_gameview_cams_golden_test {
namespace {

using testsupport::CCameraFixture;
using testsupport::kCameraDt;

using V = CGameView;

// Floats hashed in 1/1024 ft or radian: a last-bit difference between
// optimised and unoptimised builds does not reach the hash.
int64_t quantize(float v) {
    return static_cast<int64_t>(std::llround(static_cast<double>(v) * 1024.0));
}

class CamsGolden : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fx.world.loaded()) << fx.world.error(); }

    // n frames of the view; `move` (when given) moves the cast first each frame.
    template <typename Move>
    void frames(int n, Move move) {
        for (int i = 0; i < n; ++i) {
            move(i);
            view.process(kCameraDt);
            mix();
        }
    }
    void frames(int n) {
        frames(n, [](int) {});
    }
    void mix() {
        const float floats[] = {
            view.position.x,          view.position.y,       view.position.z,  view.orientation.pitch,
            view.orientation.heading, view.orientation.bank, view.fieldOfView, view.viewDist};
        for (float f : floats) {
            const int64_t q = quantize(f);
            hash = testsupport::fnv1a(hash, &q, sizeof q);
        }
        const int32_t modes[] = {view.viewMode, view.cinematMode, view.lureViewMode, view.cameraReset};
        hash = testsupport::fnv1a(hash, modes, sizeof modes);
        ++count;
    }

    CGameView view;
    CCameraFixture fx;
    uint64_t hash = testsupport::kFnvOffsetBasis;
    int count = 0;
};

// A day's fishing for the camera: walking, the three casting stances, a cast
// followed down to a bite, the fight with a jump and the angler's own view,
// the claim, then a camera path, an orbit and the hand back.
TEST_F(CamsGolden, AScriptedRunOfEveryCameraGivesTheRecordedStates) {
    view.reset(&fx.angler);
    frames(32, [&](int i) {
        fx.placeAngler(CVector(0.0f, 0.0f, 0.125f * static_cast<float>(i)), 0.02f * static_cast<float>(i));
    });
    for (int mode :
         {V::eViewModeCastingOverhand, V::eViewModeCastingUnderhand, V::eViewModeCastingSideways}) {
        view.setViewMode(mode);
        frames(16);
    }
    // The cast: the lure flies from the rod to 30 ft out in half a second.
    view.setViewMode(V::eViewModeStandard);
    const CVector anglerPos = fx.angler.pos.get();
    const CVector landing = anglerPos + CVector(0.0f, 0.0f, 30.0f);
    fx.placeLure(anglerPos + CVector(0.0f, 5.0f, 1.0f));
    view.setLureCam(&fx.lure, V::eLureViewCastFollow, 0.5f);
    frames(16, [&](int i) {
        const float t = static_cast<float>(i + 1) / 16.0f;
        CVector p =
            anglerPos + CVector(0.0f, 5.0f, 1.0f) + (landing - anglerPos - CVector(0.0f, 5.0f, 1.0f)) * t;
        p.y += 8.0f * t * (1.0f - t);
        fx.placeLure(p);
    });
    view.setLureViewMode(V::eLureViewLandSinking, nullptr, -1.0f, V::eClaimNormal);
    frames(48, [&](int i) { fx.placeLure(landing + CVector(0.0f, -0.0625f * static_cast<float>(i), 0.0f)); });
    const CVector rest = fx.lure.pos.get();
    view.setLureViewMode(V::eLureViewUnderwaterInterest, nullptr, -1.0f, V::eClaimNormal);
    frames(24, [&](int i) {
        const CVector mouth = rest + CVector(0.0f, 0.0f, 8.0f - 0.25f * static_cast<float>(i));
        view.setLureInvestigatorPos(mouth, (mouth - rest).length());
    });
    view.setLureViewMode(V::eLureViewUnderwaterHooked, &fx.bass, -1.0f, V::eClaimNormal);
    frames(16);
    view.setLureViewMode(V::eLureViewFight, nullptr, -1.0f, V::eClaimNormal);
    frames(96, [&](int i) {
        const float a = 0.05f * static_cast<float>(i);
        fx.placeLure(rest + CVector(3.0f * dmath::sin(a), 0.0f, -0.1f * static_cast<float>(i)));
    });
    gRandomNumber = 23; // a jump in slow motion
    view.setLureViewMode(V::eLureViewFishJump, &fx.bass, 1.0f, V::eClaimNormal);
    frames(32);
    view.setLureFishJumpComplete();
    view.toggleAnglerView();
    frames(16);
    view.toggleAnglerView();
    frames(16);
    fx.placeLure(anglerPos + CVector(0.0f, 3.0f, 1.5f));
    view.setLureViewMode(V::eLureViewClaim, &fx.bass, -1.0f, V::eClaimLargeCatch);
    frames(16);
    view.setLureClaimFishGrabbed();
    frames(32);
    // The cinematics.
    view.setViewMode(V::eViewModeStandard);
    view.setCinematCamPathActor(&fx.path, 0.5f, 0.0f, 1.0f, true);
    frames(96);
    view.setCinematCamOrbit(&fx.angler, 12.0f, 0.2f, 0.5f, 3.0f, 0.0f, 0.0f, 1.0f, 1.5f, 0.0f);
    frames(64);
    view.setCinematCamPathActor(&fx.path, 0.0f, 2.0f, 1.0f, false);
    frames(8);
    view.setCinematCamNone(20.0f, 1.0f);
    frames(48);

    EXPECT_EQ(count, 608);
    // Recorded from this run; the sanitizer and Release builds agree.
    constexpr uint64_t kRecorded = 0xbf11b8cc04149191ull;
    EXPECT_EQ(hash, kRecorded) << std::hex << "0x" << hash;
}

// A driven vehicle forces the vehicle camera every frame; leaving it gives the
// standard camera, not the mode before.
TEST_F(CamsGolden, AVehicleTargetForcesTheVehicleCameraAndLeavingItGivesTheStandardOne) {
    CVehicle car;
    view.reset(&fx.angler);
    view.setViewMode(V::eViewModeCastingSideways);
    view.target = &car;
    view.process(kCameraDt);
    EXPECT_EQ(view.viewMode, V::eViewModeVehicleInertia);
    view.viewMode = V::eViewModeRailShooter;
    view.process(kCameraDt);
    EXPECT_EQ(view.viewMode, V::eViewModeVehicleInertia);
    view.target = &fx.angler;
    view.process(kCameraDt);
    EXPECT_EQ(view.viewMode, V::eViewModeStandard);
    view.process(kCameraDt);
    EXPECT_EQ(view.viewMode, V::eViewModeStandard);
}

} // namespace
} // namespace game_gameview_cams_golden_test
