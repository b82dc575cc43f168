// Spline paths and camera paths: start times, straight segments, the point at
// a time in world space, the time closest to a point and the set-up's flags.

#include <gtest/gtest.h>

#include "actors/campath.h"
#include "core/strlist.h"
#include "tests/support/spline_paths.h"

namespace {

// An L of two legs: 10 ft along z in 2 s, then 6 ft along x in 3 s, the path
// standing at (100, 0, 0).
class CameraPath : public testing::Test {
protected:
    void SetUp() override {
        const CVector at(100, 0, 0);
        path.setPosEulerAngles(&at, nullptr);
        testsupport::setPathKeys(path,
                                 {{CVector(0, 0, 0), 2.0f}, {CVector(0, 0, 10), 3.0f}, {CVector(6, 0, 10)}});
    }
    CCameraPathActor path;
};

TEST_F(CameraPath, KeysAreTimedAndEvaluatedAlongTheirSegments) {
    EXPECT_EQ(path.getKey(2)->duration, 0.0f) << "the last key's duration is dropped";
    EXPECT_EQ(path.getKey(1)->startTime, 2.0f);
    EXPECT_EQ(path.getTotalTime(), 5.0f);
    const struct {
        float t;
        CVector world;
    } cases[] = {
        {-1.0f, {100, 0, 0}}, {0.0f, {100, 0, 0}},  {1.0f, {100, 0, 5}},
        {2.0f, {100, 0, 10}}, {3.5f, {103, 0, 10}}, {9.0f, {106, 0, 10}},
    };
    for (const auto& k : cases) {
        CameraPathSKey key;
        path.wEval(k.t, &key);
        EXPECT_NEAR(key.position.x, k.world.x, 1e-4f) << k.t;
        EXPECT_NEAR(key.position.z, k.world.z, 1e-4f) << k.t;
    }
    EXPECT_EQ(path.getSplineFromKey(1).eval(0.5f), CVector(3, 0, 10));
    EXPECT_EQ(path.getSplineFromKey(7).eval(0.5f), CVector(0, 0, 0)) << "a bad key";
    // A changed duration counts from the next set-up.
    path.setKeyDuration(0, 4.0f);
    EXPECT_EQ(path.getTotalTime(), 5.0f);
    path.setupPath();
    EXPECT_EQ(path.getTotalTime(), 7.0f);
}

TEST_F(CameraPath, TheClosestTimeIsFoundOnEitherLeg) {
    const struct {
        CVector world;
        float time;
        int key;
    } cases[] = {
        {{98, 0, 4}, 0.8f, 0},   // beside the first leg
        {{103, 5, 12}, 3.5f, 1}, // above and beside the second
        {{90, 0, -20}, 0.0f, 0}, // before the start
    };
    for (const auto& k : cases) {
        int key = -1;
        float param = -1.0f;
        // The search samples each segment, down to a few thousandths of it.
        EXPECT_NEAR(path.findClosestTimeToPoint(k.world, &key, &param), k.time, 0.01f) << k.time;
        EXPECT_EQ(key, k.key) << k.time;
        EXPECT_GE(param, 0.0f);
        EXPECT_LE(param, 1.0f);
    }
    CCameraPathActor empty;
    EXPECT_EQ(empty.findClosestTimeToPoint(CVector(1, 2, 3), nullptr, nullptr), 0.0f);
}

TEST_F(CameraPath, SetupLeavesABarePathOutOfTheActiveSetCollisionAndProcessing) {
    path.actorFlags |= 1u | 4u | 8u;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(path.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(path.actorFlags & (1u | 4u | 8u), 0u);
}

} // namespace
