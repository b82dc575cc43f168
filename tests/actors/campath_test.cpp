// Spline paths and camera paths: timing, evaluation by loop type and
// orientation form, tangent modes, the time table, warping keys, velocity, the
// closest time to a point, the "Keys" block (errors and a round trip through
// writeText), focal lengths, and followers with their events.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "actors/campath.h"
#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fuzz/harnesses/path_keys_fuzz.h"
#include "render/backend_table.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tests/support/spline_paths.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/path_writers.h"

namespace actors_campath_test {

using VM = VeskaVirtualMachine;

namespace {

// Angles in code are in radians, so this is 90 degrees. The "Keys" text gives angles in degrees:
// "90, 0, 0" is read as a heading of this value.
constexpr float kHalfPi = 1.5707964f;

// Reads a path's block as the level reader hands it over.
bool readPath(CSplinePath& path, const std::string& text, DynamicString& error) {
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    // The block has to be opened before readText(), which reads from inside it. No name is asked
    // for, so the helper takes both the builder's text and the "Path" block that the round trip
    // writes.
    if (!reader.beginBlock(nullptr, error)) return false;
    return path.readText(reader, error);
}

// The world point of the path at a time.
CVector at(const CSplinePath& path, float t) {
    CSplinePath::SSplineKey key;
    path.bEval(t, &key, nullptr);
    // bEval() answers in the path's own body space; b2w() then applies the actor's position and
    // turn. For a path that was never placed the two are the same.
    return path.b2w(key.position);
}

// Each axis is compared on its own, so the tolerance is a box and not a distance, and a tolerance
// of 0 asks for equal values. Failures are reported at these lines, so `what` has to tell the
// caller's case apart.
void expectNear(const CVector& a, const CVector& b, float tolerance, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// An L of two legs: 10 ft along z in 2 s, then 6 ft along x in 3 s, the path
// standing at (100, 0, 0).
class CameraPath : public testing::Test {
protected:
    void SetUp() override {
        const CVector where(100, 0, 0);
        // A null pointer leaves that half of the placement alone: here the position is set and the
        // angles stay as they were.
        path.setPosEulerAngles(&where, nullptr);
        // Positions are in body space, so key 1 at (0, 0, 10) stands at (100, 0, 10) in the world.
        // The keys start at 0, 2 and 5 s.
        testsupport::setPathKeys(path,
                                 {{CVector(0, 0, 0), 2.0f}, {CVector(0, 0, 10), 3.0f}, {CVector(6, 0, 10)}});
    }
    CCameraPathActor path;
};

// Start times are the running sum of the durations before them, so the total is 2 + 3 = 5 s and
// the last key adds nothing.
TEST_F(CameraPath, KeysAreTimedAndEvaluatedAlongTheirSegments) {
    EXPECT_EQ(path.getKey(2)->duration, 0.0f) << "the last key's duration is dropped";
    EXPECT_EQ(path.getKey(1)->startTime, 2.0f);
    EXPECT_EQ(path.getTotalTime(), 5.0f);
    // At 3.5 s the path is 1.5 s into the 3 s second leg, half of its 6 ft, which gives x = 100 +
    // 3. Times before 0 and after 5 rest on the end keys because the loop type is 0.
    const struct {
        float t;
        CVector world;
    } cases[] = {
        {-1.0f, {100, 0, 0}}, {0.0f, {100, 0, 0}},  {1.0f, {100, 0, 5}}, {2.0f, {100, 0, 10}},
        {3.5f, {103, 0, 10}}, {9.0f, {106, 0, 10}}, {NAN, {100, 0, 0}}, // not a number: time 0
    };
    for (const auto& k : cases) {
        CameraPathSKey key;
        path.wEval(k.t, &key);
        expectNear(key.position, k.world, 1e-3f, std::to_string(k.t));
        EXPECT_NEAR(key.focalLength, 28.0f, 1e-4f);
    }
    // The segment takes a fraction from 0 to 1, not a time, and stays in body space, so the
    // actor's 100 ft are not in the result.
    expectNear(path.getSplineFromKey(1).eval(0.5f), CVector(3, 0, 10), 1e-4f, "segment");
    expectNear(path.getSplineFromKey(7).eval(0.5f), CVector(0, 0, 0), 0.0f, "a bad key");
    EXPECT_EQ(path.getKey(3), nullptr);
    EXPECT_EQ(path.getKey(-1), nullptr);
    EXPECT_STREQ(path.getKeyName(9), "");
    // A changed duration counts from the next set-up.
    path.setKeyDuration(0, 4.0f);
    // The total still reads 5 because start times are only summed again in setupPath(); after it
    // the total is 4 + 3 = 7. Code that edits keys has to call it before evaluating.
    EXPECT_EQ(path.getTotalTime(), 5.0f);
    path.setupPath();
    EXPECT_EQ(path.getTotalTime(), 7.0f);
}

// The key argument goes both ways: it brings in a guess of where to begin and takes back the key
// found. The guess may change the work done but not the answer, even when it is -1 or 7 and names
// no key.
TEST_F(CameraPath, TheClosestTimeIsFoundOnEitherLegWithOrWithoutAWarmStart) {
    // The point (98, 0, 4) is nearest to the first leg at 4 of its 10 ft, so 0.4 x 2 s = 0.8 s.
    // The point (103, 5, 12) is nearest to (103, 0, 10), half way along the second leg: 2 + 1.5 =
    // 3.5 s.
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
        for (const int warmKey : {-1, 0, 1, 2, 7}) {
            // A fresh copy for each round, since the call writes its result over the guess.
            int key = warmKey;
            float param = 0.0f;
            const std::string what = std::to_string(k.time) + " from " + std::to_string(warmKey);
            EXPECT_NEAR(path.findClosestTimeToPoint(k.world, &key, &param), k.time, 0.01f) << what;
            EXPECT_EQ(key, k.key) << what;
            EXPECT_GE(param, 0.0f) << what;
            EXPECT_LE(param, 1.0f) << what;
        }
        EXPECT_NEAR(path.findClosestTimeToPoint(k.world, nullptr, nullptr), k.time, 0.01f);
    }
    CCameraPathActor empty;
    // With no keys there is nothing to search, and the answer is time 0.
    EXPECT_EQ(empty.findClosestTimeToPoint(CVector(1, 2, 3), nullptr, nullptr), 0.0f);
}

TEST_F(CameraPath, SetupLeavesABarePathOutOfTheActiveSetCollisionAndProcessing) {
    // The bits are raised by hand first, so finding them clear afterwards shows that setup() took
    // them away.
    path.actorFlags |= 1u | 4u | 8u;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(path.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(path.actorFlags & (1u | 4u | 8u), 0u);
}

TEST_F(CameraPath, WarpingKeyZeroMovesTheActorAndKeepsTheOtherKeysInTheWorld) {
    // Key 0 is the actor's own origin, so warping it moves the actor and the other keys need new
    // body positions to stay put. Key 1 goes from (0, 0, 10) to (-10, -2, 10), which from (110, 2,
    // 0) is still (100, 0, 10).
    path.warpKey(0, CVector(110, 2, 0), CEulerAngles(0, 0, 0));
    expectNear(path.pos.get(), CVector(110, 2, 0), 1e-4f, "the actor stands at key 0");
    CSplinePath::SSplineKey key;
    path.getWKey(1, key);
    expectNear(key.position, CVector(100, 0, 10), 1e-4f, "key 1");
    path.getWKey(2, key);
    expectNear(key.position, CVector(106, 0, 10), 1e-4f, "key 2");
    expectNear(path.getKey(0)->position, CVector(0, 0, 0), 1e-4f, "key 0 in body space");
    // A bad index changes nothing.
    path.warpKey(3, CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    // A valid key with no actor to take the placement from is ignored just like the bad index
    // above.
    path.warpKeyToActor(0, nullptr);
    expectNear(path.pos.get(), CVector(110, 2, 0), 0.0f, "unchanged");
}

TEST(SplinePath, OneKeyOrTwoEvaluateByLoopType) {
    CCameraPathActor one;
    // A single key has no segment, so the total time is 0 and any time, before or after, gives
    // exactly that key.
    testsupport::setPathKeys(one, {{CVector(1, 2, 3)}});
    EXPECT_EQ(one.getTotalTime(), 0.0f);
    for (const float t : {-5.0f, 0.0f, 3.0f}) expectNear(at(one, t), CVector(1, 2, 3), 0.0f, "one key");

    CCameraPathActor two;
    // The numbers after the position are the duration and the tangent mode. The 7 s on the last
    // key do not count, which leaves a total of 2 s.
    testsupport::setPathKeys(two, {{CVector(0, 0, 0), 2.0f, 2}, {CVector(10, 0, 0), 7.0f, 2}});
    EXPECT_EQ(two.getTotalTime(), 2.0f);
    expectNear(at(two, -1.0f), CVector(0, 0, 0), 0.0f, "before the start");
    // Time runs at an even speed along the segment.
    expectNear(at(two, 1.0f), CVector(5, 0, 0), 0.05f, "half way");
    expectNear(at(two, 5.0f), CVector(10, 0, 0), 0.0f, "held end");
    two.loopType = 1;
    // Looping folds by the total time: 5 s less two passes of 2 s is 1 s.
    expectNear(at(two, 5.0f), at(two, 1.0f), 1e-4f, "looped");
    two.loopType = 2;
    // Ping-pong folds by twice the total, 4 s, and the second half runs backwards: 3 s is 4 - 3 =
    // 1 s, and 3.5 s is 0.5 s.
    expectNear(at(two, 3.0f), at(two, 1.0f), 1e-4f, "ping-pong");
    expectNear(at(two, 3.5f), at(two, 0.5f), 1e-4f, "coming back");
    // Held ends report the key twice with the time they rest at.
    two.loopType = 0;
    CSplinePath::SSplineKey key;
    CSplinePath::SEvalResult result{};
    two.bEval(9.0f, &key, &result);
    EXPECT_EQ(result.key, two.getKey(1));
    EXPECT_EQ(result.nextKey, two.getKey(1));
    EXPECT_EQ(result.keyWeight, 2.0f);
    two.bEval(0.5f, &key, &result);
    EXPECT_EQ(result.key, two.getKey(0));
    EXPECT_EQ(result.nextKey, two.getKey(1));
    // At 0.5 of 2 s a quarter of the segment is done, so the key behind weighs 0.75 and the key
    // ahead 0.25. These are true weights that add up to 1, unlike the time reported at a held end.
    EXPECT_EQ(result.keyWeight, 0.75f);
    EXPECT_EQ(result.nextKeyWeight, 0.25f);
}

TEST(SplinePath, TheTimeTableSamplesEachSegmentByItsDuration) {
    // A curved segment's entries: ceil(10 x duration + 0.1), at most 16; the
    // last key adds one.
    const struct {
        float duration;
        // The first segment's entries plus one. For 0.95 s: 9.5 + 0.1 rounds up to 10. For 1.0 s:
        // 10.1 gives 11. For 1.5 s: 15.1 gives 16, and 4 s would give 41 but stops at 16.
        int entries;
    } cases[] = {{0.95f, 10 + 1}, {1.0f, 11 + 1}, {1.4f, 15 + 1}, {1.5f, 16 + 1}, {4.0f, 16 + 1}};
    for (const auto& c : cases) {
        CCameraPathActor path;
        testsupport::setPathKeys(path, {{CVector(0, 0, 0), c.duration, 2},
                                        {CVector(10, 0, 5), 1.0f, 2},
                                        {CVector(20, 0, 0), 1.0f, 3},
                                        {CVector(30, 0, 0), 1.0f, 3}});
        // Keys 1 and 2 and the last: the 2-to-3 pair of mode 3 takes one entry.
        EXPECT_EQ(path.getTimeTableCount(), c.entries + 11 + 1) << c.duration;
        // Both columns must rise strictly. A repeated time would belong to two keys, and the
        // conversions between time and key below could not undo each other.
        for (int i = 1; i < path.getTimeTableCount(); ++i) {
            EXPECT_GT(path.getTimeEntry(i).time, path.getTimeEntry(i - 1).time) << i;
            EXPECT_GT(path.getTimeEntry(i).fractionalKey, path.getTimeEntry(i - 1).fractionalKey) << i;
        }
    }
    // A segment shorter than 0.1 takes one entry.
    CCameraPathActor tiny;
    // The limit of 0.1 is on the distance between the keys, not the duration: both paths last 1 s,
    // yet 0.09 ft gives 1 + 1 entries and 0.11 ft gives 11 + 1.
    testsupport::setPathKeys(tiny, {{CVector(0, 0, 0), 1.0f, 2}, {CVector(0.09f, 0, 0), 1.0f, 2}});
    EXPECT_EQ(tiny.getTimeTableCount(), 2);
    CCameraPathActor justLonger;
    testsupport::setPathKeys(justLonger, {{CVector(0, 0, 0), 1.0f, 2}, {CVector(0.11f, 0, 0), 1.0f, 2}});
    EXPECT_EQ(justLonger.getTimeTableCount(), 12);
    // Time and fractional key convert both ways on a mode-3 path.
    CCameraPathActor straight;
    testsupport::setPathKeys(straight,
                             {{CVector(0, 0, 0), 2.0f}, {CVector(4, 0, 0), 2.0f}, {CVector(8, 0, 0)}});
    // The keys stand at 0, 2 and 4 s, so 3 s is half way from key 1 to key 2. Outside the path
    // both conversions stop at the ends, and a time that is not a number counts as 0.
    EXPECT_EQ(straight.getKeyForTime(3.0f), 1.5f);
    EXPECT_EQ(straight.getTimeForKey(1.5f), 3.0f);
    EXPECT_EQ(straight.getKeyForTime(-1.0f), 0.0f);
    EXPECT_EQ(straight.getKeyForTime(99.0f), 2.0f);
    EXPECT_EQ(straight.getTimeForKey(99.0f), 4.0f);
    EXPECT_EQ(straight.getTimeForKey(NAN), 0.0f);
}

TEST(SplinePath, TangentModesShapeTheKeys) {
    // Modes 4 and 5 at either end act as mode 2.
    CCameraPathActor ends, smooth;
    // Mode 4 leans on an incoming segment, which the first key lacks, and mode 5 on an outgoing
    // one, which the last key lacks.
    testsupport::setPathKeys(
        ends, {{CVector(0, 0, 0), 1.0f, 4}, {CVector(10, 0, 5), 1.0f, 2}, {CVector(20, 0, 0), 1.0f, 5}});
    testsupport::setPathKeys(
        smooth, {{CVector(0, 0, 0), 1.0f, 2}, {CVector(10, 0, 5), 1.0f, 2}, {CVector(20, 0, 0), 1.0f, 2}});
    // Set-up rewrites the mode stored in the key and does not just treat it as 2 while evaluating,
    // so the 4 and the 5 are gone afterwards.
    EXPECT_EQ(ends.getKey(0)->tangentMode, 2);
    EXPECT_EQ(ends.getKey(2)->tangentMode, 2);
    for (const float t : {0.25f, 0.5f, 1.25f, 1.75f})
        expectNear(at(ends, t), at(smooth, t), 1e-5f, "ends as mode 2 at " + std::to_string(t));

    // In the middle, mode 4 keeps the stored out-tangent's length along the
    // incoming chord, mode 5 the stored in-tangent's length along the outgoing one.
    CCameraPathActor four, five;
    testsupport::setPathKeys(four, {{CVector(0, 0, 0)}, {CVector(10, 0, 0), 1.0f, 4}, {CVector(10, 0, 10)}});
    // Tangents are written after the keys, and setupPath() is run again to shape them. This one
    // has length 5, so the out-tangent becomes 5 ft along the incoming chord's +x direction, while
    // the in-tangent is the whole chord of 10 ft.
    four.getKey(1)->tanOut = CVector(0, 3, 4);
    four.setupPath();
    expectNear(four.getKey(1)->tanIn, CVector(10, 0, 0), 1e-5f, "mode 4 in");
    expectNear(four.getKey(1)->tanOut, CVector(5, 0, 0), 1e-5f, "mode 4 out");
    testsupport::setPathKeys(five, {{CVector(0, 0, 0)}, {CVector(10, 0, 0), 1.0f, 5}, {CVector(10, 0, 10)}});
    // The mirror case: length 5 again, but laid along the outgoing chord from (10, 0, 0) to (10,
    // 0, 10). The out-tangent is that whole chord.
    five.getKey(1)->tanIn = CVector(3, 4, 0);
    five.setupPath();
    expectNear(five.getKey(1)->tanOut, CVector(0, 0, 10), 1e-5f, "mode 5 out");
    expectNear(five.getKey(1)->tanIn, CVector(0, 0, 5), 1e-5f, "mode 5 in");
    // Mode 1 copies the in-tangent out; on the first key the out-tangent in.
    CCameraPathActor one;
    testsupport::setPathKeys(
        one, {{CVector(0, 0, 0), 1.0f, 1}, {CVector(10, 0, 0), 1.0f, 1}, {CVector(20, 0, 0)}});
    // Each key gets a value only on the side it is to copy from. The first key has no incoming
    // segment, so it copies the other way round from key 1.
    one.getKey(0)->tanOut = CVector(1, 2, 3);
    one.getKey(1)->tanIn = CVector(4, 5, 6);
    one.setupPath();
    expectNear(one.getKey(0)->tanIn, CVector(1, 2, 3), 0.0f, "first key of mode 1");
    expectNear(one.getKey(1)->tanOut, CVector(4, 5, 6), 0.0f, "mode 1");
}

// With the end keys doubled the spline runs over 0, 0, 1, 1, which is (t + 3t^2 - 2t^3) / 2:
// 0.203125 at a quarter and 0.5 at a half. The forms can therefore be told apart at 0.5 s but all
// agree at 1 s.
TEST(SplinePath, OrientationFormsInterpolateBetweenKeys) {
    // Heading 0 to 90 degrees over 2 s; a quarter of the way in.
    const struct {
        int form;
        float headingAtQuarter;
    } cases[] = {
        {0, kHalfPi * 0.25f},     // linear
        {1, kHalfPi * 0.203125f}, // Catmull-Rom over the keys, ends doubled
        {2, kHalfPi * 0.25f},     // slerp about one axis
        {7, kHalfPi * 0.203125f}, // any other: the spline form
    };
    for (const auto& c : cases) {
        CCameraPathActor path;
        testsupport::setPathKeys(path, {{CVector(0, 0, 0), 2.0f}, {CVector(0, 0, 10), 2.0f}});
        // The constructor takes the heading second, whereas the level text puts it first.
        path.getKey(1)->orientation = CEulerAngles(0, kHalfPi, 0);
        path.orientInterpolation = c.form;
        path.setupPath();
        CSplinePath::SSplineKey key;
        path.bEval(0.5f, &key, nullptr);
        EXPECT_NEAR(key.orientation.heading, c.headingAtQuarter, 1e-4f) << c.form;
        path.bEval(1.0f, &key, nullptr);
        EXPECT_NEAR(key.orientation.heading, kHalfPi * 0.5f, 1e-4f) << c.form;
    }
    // Squad is symmetric between two keys.
    CCameraPathActor squad;
    testsupport::setPathKeys(squad, {{CVector(0, 0, 0), 2.0f}, {CVector(0, 0, 10), 2.0f}});
    squad.getKey(1)->orientation = CEulerAngles(0, kHalfPi, 0);
    squad.orientInterpolation = 3;
    squad.setupPath();
    CSplinePath::SSplineKey key;
    squad.bEval(1.0f, &key, nullptr);
    EXPECT_NEAR(key.orientation.heading, kHalfPi * 0.5f, 1e-4f);
    // A key following the path faces along it (+x is a heading of 90 degrees).
    CCameraPathActor follow;
    testsupport::setPathKeys(follow, {{CVector(0, 0, 0), 2.0f}, {CVector(10, 0, 0), 2.0f}});
    // Only the first key follows the path. It governs the segment that begins at it, and the
    // evaluated key carries its flag along.
    follow.getKey(0)->orientationFollowPath = true;
    follow.setupPath();
    follow.bEval(1.0f, &key, nullptr);
    EXPECT_NEAR(key.orientation.heading, kHalfPi, 1e-4f);
    EXPECT_NEAR(key.orientation.pitch, 0.0f, 1e-4f);
    EXPECT_TRUE(key.orientationFollowPath);
}

// The segment covers 10 ft in 2 s, hence 5 ft/s, turned into world space by the actor's heading.
// The second argument picks the direction of travel and with it the sign.
TEST(SplinePath, VelocityDifferencesTheWorldPathAndIsZeroAtAHeldEnd) {
    CCameraPathActor path;
    const CEulerAngles turned(0, kHalfPi, 0); // body +z is world +x
    path.setPosEulerAngles(nullptr, &turned);
    testsupport::setPathKeys(path, {{CVector(0, 0, 0), 2.0f}, {CVector(0, 0, 10)}});
    expectNear(path.getVelocity(1.0f, true), CVector(5, 0, 0), 1e-3f, "forward");
    expectNear(path.getVelocity(1.0f, false), CVector(-5, 0, 0), 1e-3f, "backward");
    // A step past the end lands on the same held point, so the difference is exactly zero and
    // needs no tolerance.
    expectNear(path.getVelocity(2.0f, true), CVector(0, 0, 0), 0.0f, "held end");
}

// --- the "Keys" block ----------------------------------------------------------------------

using testsupport::PathKeyText;

// Dock gives a value for every property, while the later keys leave some out, so one read covers
// both given and missing properties. Angles are in degrees with the heading first.
std::vector<PathKeyText> threeKeys() {
    return {{"Dock", "0, 0, 0", "0, 0, 0", "2", "3", "35", {}},
            {"Bend", "0, 0, 10", "90, 0, 0", "1.5", "", "", {}},
            {"Pier", "5, 1, 10", "", "", "", "", {}}};
}

TEST(SplinePath, TheKeysBlockIsReadAndWrittenBack) {
    // The classes are registered before any path block is read, here and in the other tests that
    // read or set up paths.
    testsupport::registerPathClasses();
    CCameraPathActor path;
    DynamicString error;
    const std::string text = testsupport::pathActorBlockText({{"loopType", "1"}}, threeKeys());
    ASSERT_TRUE(readPath(path, text, error)) << error.c_str();
    ASSERT_EQ(path.getKeyCount(), 3);
    EXPECT_EQ(path.loopType, 1);
    EXPECT_EQ(path.findKeyByName("bend"), 1) << "names compare without case";
    EXPECT_EQ(path.findKeyByName("Shore"), -1);
    EXPECT_EQ(path.getCameraKey(0)->focalLength, 35.0f);
    EXPECT_EQ(path.getCameraKey(1)->focalLength, 28.0f) << "a key keeps what its block leaves out";
    EXPECT_EQ(path.getKey(0)->tangentMode, 3);
    EXPECT_NEAR(path.getKey(1)->orientation.heading, kHalfPi, 1e-5f);
    EXPECT_EQ(path.getKey(1)->duration, 1.5f);

    char buffer[8192];
    COutStreamMemory out(buffer, sizeof buffer);
    CWriter writer(out);
    // writeText() writes only what goes inside the block. The opening and closing are the
    // caller's, and without them readPath() could not open the text again.
    ASSERT_TRUE(writer.beginBlock("Path", error));
    ASSERT_TRUE(path.writeText(writer, error)) << error.c_str();
    ASSERT_TRUE(writer.endBlock(error));
    // The length comes from the stream's position and not from a terminating zero. It is taken
    // after endBlock(), so the closing is part of the text.
    const std::string written(buffer, static_cast<size_t>(out.tell()));
    // A fresh path, so whatever matches below can only have come through the text.
    CCameraPathActor back;
    ASSERT_TRUE(readPath(back, written, error)) << error.c_str() << "\n" << written;
    ASSERT_EQ(back.getKeyCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const CameraPathSKey& a = *path.getCameraKey(i);
        const CameraPathSKey& b = *back.getCameraKey(i);
        EXPECT_STREQ(back.getKeyName(i), path.getKeyName(i)) << i;
        expectNear(b.position, a.position, 1e-5f, "position " + std::to_string(i));
        EXPECT_NEAR(b.orientation.heading, a.orientation.heading, 1e-5f) << i;
        EXPECT_EQ(b.duration, a.duration) << i;
        EXPECT_EQ(b.tangentMode, a.tangentMode) << i;
        EXPECT_EQ(b.focalLength, a.focalLength) << i;
    }
}

TEST(SplinePath, TheKeysBlockRefusesBadLevelText) {
    testsupport::registerPathClasses();
    // Only the first match is replaced, and text without a match comes back unchanged; a row that
    // expects an error would then fail, since the good text reads without one.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const std::string good = testsupport::pathActorBlockText({}, threeKeys());
    // The count is an exclusive bound: with a count of 2, Key_2 is refused. Key names must be
    // plain numbers, and one too large for an int is unknown rather than wrapped. A focal length
    // must be above 0, so 0.001 passes. An unknown property is let through, but an unknown block
    // is not.
    const struct {
        std::string text;
        const char* error; // null: the read succeeds
    } cases[] = {
        {good, nullptr},
        {testsupport::pathActorBlockText({}, threeKeys(), 2), "Invalid key block 'Key_2'"},
        {testsupport::pathActorBlockText({}, {}, 0), nullptr},
        {testsupport::pathActorBlockText({}, {}, -1), "KeyCount -1 is outside 0 to 4096"},
        {testsupport::pathActorBlockText({}, {}, 4097), "KeyCount 4097 is outside 0 to 4096"},
        {replaced(good, "Key_0>", "Kye_0>"), "Unknown block 'Kye_0'"},
        {replaced(good, "Key_1>", "Key_1x>"), "Unknown block 'Key_1x'"},
        {replaced(good, "Key_2>", "Key_99999999999>"), "Unknown block 'Key_99999999999'"},
        {replaced(good, "KeyCount", "Count"), ""},
        {replaced(good, "keyName = Bend", "<Extra>\n</Extra>"), "Error reading key 1: Unexpected sub-block"},
        {testsupport::pathActorBlockText({}, {{"", "", "", "", "", "0", {}}}),
         "Error reading key 0: focalLength 0 is not above 0"},
        {testsupport::pathActorBlockText({}, {{"", "", "", "", "", "0.001", {}}}), nullptr},
        {testsupport::pathActorBlockText({}, {{"", "", "", "", "", "", {{"unknownTag", "4"}}}}), nullptr},
    };
    for (const auto& c : cases) {
        // Each row reads into a new path, so keys from an earlier row cannot hide a failure.
        CCameraPathActor path;
        DynamicString error;
        const bool ok = readPath(path, c.text, error);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        // A row with an empty message must still fail to read; only the wording is left unchecked.
        if (c.error && *c.error) {
            EXPECT_STREQ(error.c_str(), c.error) << c.text;
        }
    }
}

// --- followers --------------------------------------------------------------------------------

struct SFollowerEvent {
    // Both objects are kept as the 32-bit addresses the script call carries, so tests compare them
    // with toAddr32() of the real objects.
    uint32_t path, follower;
    int frame;
    bool end;
};
// Global because the native callbacks receive only a parameter block and have no way to reach the
// fixture. SetUp() empties it for each test.
std::vector<SFollowerEvent> gFollowerEvents;
int gFrame = 0;

void recordEvent(void* block, bool end) {
    // The parameters lie in the block in declared order, one 32-bit word each: the path first,
    // then the follower.
    const uint32_t* words = static_cast<const uint32_t*>(block);
    gFollowerEvents.push_back({words[0], words[1], gFrame, end});
}

class Followers : public VeskaTestVM {
protected:
    void SetUp() override {
        testsupport::registerPathClasses();
        // The virtual machine is set up before the two functions are exported to it, and the
        // functions exist before the path's handlers name them.
        VeskaTestVM::SetUp();
        VM::exportNativeFunction(nullptr, "void pathStart(@CCameraPathActor thisPtr, @CActor followerPtr)",
                                 [](void* b) { recordEvent(b, false); });
        VM::exportNativeFunction(nullptr, "void pathEnd(@CCameraPathActor thisPtr, @CActor followerPtr)",
                                 [](void* b) { recordEvent(b, true); });
        // 8 ft in 4 s: at normal speed a follower covers 1 ft in each half-second frame.
        testsupport::setPathKeys(path, {{CVector(0, 0, 0), 4.0f}, {CVector(0, 0, 8)}});
        // Handlers name a function by its signature with the parameter types only; the parameter
        // names of the export are left out.
        path.onReachedStart.setData("void pathStart(@CCameraPathActor,@CActor)");
        path.onReachedEnd.setData("void pathEnd(@CCameraPathActor,@CActor)");
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(path.setup(error, warnings)) << error.c_str();
        // Cleared after setup(), so a test sees only the events its own frames raise.
        gFollowerEvents.clear();
        gFrame = 0;
    }
    void TearDown() override {
        // Actors are detached while the path and the virtual machine still stand. Actors that
        // never joined a path go through the same call.
        for (CActor& a : actors) a.detachMe();
        VeskaTestVM::TearDown();
    }
    // Frames of half a second; the frames that raised each event.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            // Counted before the path runs, so the first frame is 1 and the stored time after
            // frame n is n x 0.5 s at normal speed.
            ++gFrame;
            path.process(0.5f);
        }
    }
    std::vector<int> framesOf(bool end) const {
        std::vector<int> frames;
        for (const SFollowerEvent& e : gFollowerEvents)
            if (e.end == end) frames.push_back(e.frame);
        return frames;
    }
    CCameraPathActor path;
    // One more than a path can carry, so that the limit can be tested.
    CActor actors[9];
};

// Frame 1 leaves time 0 and raises the start; frame 8 brings the time to 4.0 and raises the end.
// The two further frames show that nothing more is raised after leaving. The actor's own priority
// is kept aside while it follows and put back when it leaves.
TEST_F(Followers, ALoopTypeZeroFollowerStartsRunsToTheEndAndLeaves) {
    actors[0].processPriority = 77;
    path.addFollower(&actors[0]);
    EXPECT_EQ(actors[0].processPriority, 41);
    EXPECT_NE(path.actorFlags & CActorBase::eFlagProcessable, 0u);
    run(10);
    EXPECT_EQ(framesOf(false), std::vector<int>{1});
    EXPECT_EQ(framesOf(true), std::vector<int>{8});
    ASSERT_EQ(gFollowerEvents.size(), 2u);
    EXPECT_EQ(gFollowerEvents[0].path, toAddr32(&path));
    EXPECT_EQ(gFollowerEvents[0].follower, toAddr32(&actors[0]));
    EXPECT_FALSE(path.hasFollower(&actors[0])) << "detached in the frame it reached the end";
    EXPECT_EQ(actors[0].processPriority, 77);
    EXPECT_EQ(path.actorFlags & CActorBase::eFlagProcessable, 0u);
    // Placed at its time before the advance: the last placement was at 3.5 s.
    expectNear(actors[0].pos.get(), CVector(0, 0, 7), 1e-3f, "last placement");
}

TEST_F(Followers, LoopingFollowersRaiseEventsAtEveryPass) {
    path.loopType = 1;
    path.addFollower(&actors[0]);
    // Frame 9 stores 4.5, which folds to 0.5, and frame 16 stores 8.0, which folds to 0. Each pass
    // raises the end and the start in the same frame. Unlike loop type 0, nothing is raised in
    // frame 1.
    run(17);
    // Folded, 4.0 stays 4.0 while 8.0 becomes 0: the passes show at 4.5 and at 8.
    EXPECT_EQ(framesOf(false), (std::vector<int>{9, 16}));
    EXPECT_EQ(framesOf(true), (std::vector<int>{9, 16}));
    EXPECT_TRUE(path.hasFollower(&actors[0]));
    EXPECT_EQ(path.getFollowerTime(&actors[0]), 8.5f) << "the stored time keeps growing";
}

TEST_F(Followers, PingPongFollowersRaiseOneEventEveryFrameAfterTheFirstPass) {
    path.loopType = 2;
    path.addFollower(&actors[0]);
    // The stored time decides which event it is: from 4.5 to 7.5 s, frames 9 to 15, one pass is
    // complete and the end is raised; from 8.0 s, frame 16, two are complete and it is the start.
    // Frame 8, at exactly 4.0, raises nothing.
    run(17);
    EXPECT_EQ(framesOf(true), (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(framesOf(false), (std::vector<int>{16, 17}));
    // A paused follower is neither advanced nor placed.
    gFollowerEvents.clear();
    path.setFollowerSpeed(&actors[0], 0.0f);
    const CVector before = actors[0].pos.get();
    run(3);
    EXPECT_TRUE(gFollowerEvents.empty());
    EXPECT_EQ(path.getFollowerTime(&actors[0]), 8.5f);
    expectNear(actors[0].pos.get(), before, 0.0f, "paused");
}

TEST_F(Followers, ATotalTimeOfZeroFoldsNothing) {
    // A lone key makes the total time 0, by which no time can be folded. The stored time then
    // simply grows, 4 x 0.5 = 2 s, and no pass is counted.
    testsupport::setPathKeys(path, {{CVector(0, 0, 0)}});
    for (const int loop : {1, 2}) {
        path.loopType = loop;
        path.addFollower(&actors[0]);
        run(4);
        EXPECT_TRUE(gFollowerEvents.empty()) << loop;
        EXPECT_EQ(path.getFollowerTime(&actors[0]), 2.0f) << loop;
        // Removed so that the next loop type adds the actor afresh, with its time starting from 0
        // again.
        path.removeFollower(&actors[0]);
    }
}

TEST_F(Followers, TheTableFollowsTheAttachedListAndEightIsTheMost) {
    // Each actor gets its own priority, time and speed, so a value that slid to the wrong follower
    // would show after the removal.
    for (int i = 0; i < 3; ++i) {
        actors[i].processPriority = 60 + i;
        path.addFollower(&actors[i]);
        path.setFollowerTime(&actors[i], 1.0f + i);
        path.setFollowerSpeed(&actors[i], 2.0f + i);
    }
    path.addFollower(&actors[1]); // already there: nothing changes
    EXPECT_EQ(path.getFollowerCount(), 3);
    // Taken from the middle on purpose: the times and speeds of actors 0 and 2 must stay with them
    // when the list closes up.
    path.removeFollower(&actors[1]);
    EXPECT_EQ(path.getFollowerCount(), 2);
    EXPECT_EQ(actors[1].processPriority, 61);
    EXPECT_FALSE(path.hasFollower(&actors[1]));
    // An actor that is not on the path is answered with -1. Stored times are never set below 0, so
    // it cannot be mistaken for a real time.
    EXPECT_EQ(path.getFollowerTime(&actors[1]), -1.0f);
    EXPECT_EQ(path.getFollowerSpeed(&actors[1]), -1.0f);
    EXPECT_EQ(path.getFollowerKey(&actors[1]), -1.0f);
    for (const int i : {0, 2}) {
        EXPECT_EQ(path.getFollowerTime(&actors[i]), 1.0f + i) << i;
        EXPECT_EQ(path.getFollowerSpeed(&actors[i]), 2.0f + i) << i;
        EXPECT_EQ(actors[i].processPriority, 41) << i;
    }
    // Two are left, and six more make eight.
    for (int i = 3; i < 9; ++i) path.addFollower(&actors[i]);
    EXPECT_EQ(path.getFollowerCount(), 8);
    // Actor 1 was removed above, so this is a true ninth and not a repeat. The death happens in a
    // child process, so the path here still holds eight and TearDown() runs as usual.
    EXPECT_DEATH(path.addFollower(&actors[1]), "Too many actors attached to the same spline");
}

TEST_F(Followers, TimesAreClampedAndKeyStepsFollowTheTable) {
    CCameraPathActor keyed;
    // Durations of 1 s each put key n at n seconds, so times and keys read as the same number
    // here.
    testsupport::setPathKeys(
        keyed,
        {{CVector(0, 0, 0)}, {CVector(0, 0, 1)}, {CVector(0, 0, 2)}, {CVector(0, 0, 3)}, {CVector(0, 0, 4)}});
    keyed.addFollower(&actors[0]);
    const struct {
        float set;
        float stored;
    } clamps[] = {{10.0f, 4.0f}, {4.0f, 4.0f}, {-1.0f, 0.0f}, {0.0f, 0.0f}, {NAN, 0.0f}, {2.5f, 2.5f}};
    for (const auto& c : clamps) {
        keyed.setFollowerTime(&actors[0], c.set);
        EXPECT_EQ(keyed.getFollowerTime(&actors[0]), c.stored) << c.set;
    }
    EXPECT_EQ(keyed.getFollowerKey(&actors[0]), 2.5f);
    // Between keys a step goes past the nearest one: from 2.5 back to key 1 and forward to key 4.
    // At the ends it stops, as 0.5 back to key 0 shows.
    keyed.moveFollowerToPrevKey(&actors[0]);
    EXPECT_EQ(keyed.getFollowerTime(&actors[0]), 1.0f);
    keyed.setFollowerTime(&actors[0], 2.5f);
    keyed.moveFollowerToNextKey(&actors[0]);
    EXPECT_EQ(keyed.getFollowerTime(&actors[0]), 4.0f) << "key 4 is the last";
    keyed.setFollowerTime(&actors[0], 0.5f);
    keyed.moveFollowerToPrevKey(&actors[0]);
    EXPECT_EQ(keyed.getFollowerTime(&actors[0]), 0.0f);
    keyed.moveFollowerToKey(&actors[0], 3.0f);
    EXPECT_EQ(keyed.getFollowerTime(&actors[0]), 3.0f);
    keyed.moveFollowerToEnd(&actors[0]);
    EXPECT_EQ(keyed.getFollowerTime(&actors[0]), 4.0f);
    keyed.moveFollowerToStart(&actors[0]);
    EXPECT_EQ(keyed.getFollowerTime(&actors[0]), 0.0f);
    // Moving the path places every follower, paused or not.
    keyed.setFollowerTime(&actors[0], 2.0f);
    keyed.setFollowerSpeed(&actors[0], 0.0f);
    const CVector moved(50, 0, 0);
    // No frame is run after this, so the new place can only come from the move itself: 50 ft from
    // the path plus 2 ft along it.
    keyed.setPosEulerAngles(&moved, nullptr);
    expectNear(actors[0].pos.get(), CVector(50, 0, 2), 1e-4f, "placed by the path's move");
    // This path is local and is destroyed before TearDown() runs, while the actor belongs to the
    // fixture, so it has to be let go here.
    actors[0].detachMe();
}

// Equal steps in time multiply the focal length by equal factors: 20 x (80 / 20)^0.5 = 40 at half
// time, where a straight blend would give 50. Outputs passed as null are skipped, and a path
// without keys answers 28.
TEST(CameraPathFocus, FocalLengthMovesGeometricallyBetweenKeys) {
    CCameraPathActor path;
    testsupport::setPathKeys(path, {{CVector(0, 0, 0), 2.0f}, {CVector(0, 0, 10)}});
    path.getCameraKey(0)->focalLength = 20.0f;
    path.getCameraKey(1)->focalLength = 80.0f;
    path.setupPath();
    float focal = 0.0f;
    CVector where;
    path.evalCamera(1.0f, &where, nullptr, &focal);
    EXPECT_NEAR(focal, 40.0f, 1e-3f); // the geometric mean of 20 and 80
    path.evalCamera(5.0f, nullptr, nullptr, &focal);
    EXPECT_EQ(focal, 80.0f);
    CCameraPathActor empty;
    empty.evalCamera(1.0f, nullptr, nullptr, &focal);
    EXPECT_EQ(focal, 28.0f);
}

} // namespace

namespace {

// --- debug drawing -------------------------------------------------------------------------

// What reached the back end while a path drew itself: lines and triangle
// batches, in world space, with the colour and blending they drew with.
struct SDrawnLine {
    CVector from, to;
    uint32_t colour;
    int blend;
};
struct SDrawnBatch {
    int vertices, triangles;
    // Points in the order of the vertex buffer, not of the indices: a cone's base ring comes first
    // and its tip after it.
    std::vector<CVector> points;
    uint32_t colour;
    int blend;
};
// The drawing hooks are plain function pointers and cannot capture the fixture, so they reach its
// lists through these two. They are null outside a PathDrawing test.
std::vector<SDrawnLine>* gDrawnLines = nullptr;
std::vector<SDrawnBatch>* gDrawnBatches = nullptr;

CVector toWorld(float x, float y, float z) {
    // Read at the moment of the draw, since the renderer's matrix changes between draws. Points
    // are row vectors and the translation sits in elements 12 to 14.
    const float* m = CMini3D::getObjectToWorldMatrix();
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}

// A path that asks to be drawn, with a marker colour of its own per key.
class CShownPath : public CSplinePath {
public:
    bool shouldRender() const override { return true; }
    // Opaque and different for each key, so a cone can be matched to its key by colour: key 2
    // gives 0xFF000012.
    uint32_t getRenderKeyColor(int key) const override { return 0xFF000010u + static_cast<uint32_t>(key); }
};

// A path of three straight keys 30 ft in front of the camera, the actor
// turned a quarter to the right, the last key a further quarter.
class PathDrawing : public testing::Test {
protected:
    void SetUp() override {
        writeStockMaterials(disc);
        bindRendererWithStockTextures(disc);
        // The stock materials stay cached for the rest of the run, as the
        // other actors' drawing tests leave them.
        if (!CMaterialCache::isInitialised()) CMaterialCache::init();
        bindRendererForScreenDrawing();
        // Saved after the renderer is bound and before the hooks go in, so TearDown() puts back
        // what binding left in place.
        saved.poly = pAPIDLLpolyListV;
        saved.line = pAPIDLLlineListD3DL;
        gDrawnLines = &lines;
        gDrawnBatches = &batches;
        pAPIDLLlineListD3DL = [](const SD3DLVertex* v, int n, int, bool) {
            // Vertices come in pairs, one line each, and an odd one at the end is passed over. The
            // colour is the first vertex's own.
            for (int i = 0; i + 1 < n; i += 2)
                gDrawnLines->push_back({toWorld(v[i].x, v[i].y, v[i].z),
                                        toWorld(v[i + 1].x, v[i + 1].y, v[i + 1].z), v[i].color,
                                        CMini3D::blendFlag});
            return 1;
        };
        pAPIDLLpolyListV = [](const SVertex* v, int n, const unsigned short*, int polys, int) {
            // Batches take their colour from the renderer's constant colour, unlike lines, so it
            // has to be copied during the call, before the path restores it.
            SDrawnBatch b{n, polys, {}, CMini3D::constantColorARGB, CMini3D::blendFlag};
            for (int i = 0; i < n; ++i) b.points.push_back(toWorld(v[i].x, v[i].y, v[i].z));
            gDrawnBatches->push_back(b);
            return 1;
        };
        viewFromTheOrigin();

        const CVector where(0, 0, 30);
        const CEulerAngles turned(0, kHalfPi, 0);
        path.setPosEulerAngles(&where, &turned);
        // With the actor turned a quarter, body +z is world +x and body +x is world -z. The body
        // points (0, 0, 8) and (4, 0, 8) therefore stand at (8, 0, 30) and (8, 0, 26).
        testsupport::setPathKeys(path, {{CVector(0, 0, 0)}, {CVector(0, 0, 8)}, {CVector(4, 0, 8)}});
        path.getKey(2)->orientation = CEulerAngles(0, kHalfPi, 0);
        path.setupPath();
    }
    void TearDown() override {
        // The hooks go back first, so no later draw can write through the pointers cleared below.
        pAPIDLLpolyListV = saved.poly;
        pAPIDLLlineListD3DL = saved.line;
        gDrawnLines = nullptr;
        gDrawnBatches = nullptr;
    }

    testsupport::TestDisc disc{"pathdraw"};
    CShownPath path;
    std::vector<SDrawnLine> lines;
    std::vector<SDrawnBatch> batches;
    struct {
        decltype(pAPIDLLpolyListV) poly;
        decltype(pAPIDLLlineListD3DL) line;
    } saved{};
};

TEST_F(PathDrawing, TheLineRunsThroughTheKeysAndAConeStandsAtEachKey) {
    // Known values that the drawing itself does not use, so the checks at the end can tell whether
    // they were put back.
    CMini3D::blendFlag = 0;
    CMini3D::setARGB(0xFF123456u);
    path.keyMarkerSize = 2.0f;
    path.renderEditor();

    // The segments in the actor's transform, the line's alpha at three
    // quarters (0xC0 to 0x90), blended; the last key's segment is a point.
    std::vector<SDrawnLine> legs;
    for (const SDrawnLine& l : lines) {
        EXPECT_EQ(l.colour, 0x9037FFFFu);
        EXPECT_EQ(l.blend, 1);
        if (distance(l.from, l.to) > 0.01f) legs.push_back(l);
    }
    ASSERT_EQ(legs.size(), 2u);
    expectNear(legs[0].from, CVector(0, 0, 30), 0.01f, "first leg");
    expectNear(legs[0].to, CVector(8, 0, 30), 0.01f, "first leg");
    expectNear(legs[1].from, CVector(8, 0, 30), 0.01f, "second leg");
    expectNear(legs[1].to, CVector(8, 0, 26), 0.01f, "second leg");

    // Eight-sided cones capped at the base: 16 vertices, 8 x 2 + 6 triangles,
    // in each key's own colour, the tip 2 ft along the key's forward axis and
    // the base 1 ft across.
    ASSERT_EQ(batches.size(), 3u);
    const CVector bases[3] = {{0, 0, 30}, {8, 0, 30}, {8, 0, 26}};
    // The last key's quarter turn adds to the actor's, which makes it face world -z: its tip is at
    // 26 - 2 = 24.
    const CVector tips[3] = {{2, 0, 30}, {10, 0, 30}, {8, 0, 24}};
    for (int k = 0; k < 3; ++k) {
        const SDrawnBatch& b = batches[static_cast<size_t>(k)];
        EXPECT_EQ(b.vertices, 16) << k;
        EXPECT_EQ(b.triangles, 22) << k;
        EXPECT_EQ(b.colour, 0xFF000010u + static_cast<uint32_t>(k));
        EXPECT_EQ(b.blend, 1);
        for (int i = 0; i < 8; ++i) {
            // Measured from the key's own position, so 1 ft is the radius of the base, half the
            // marker size. The other eight vertices all lie on the tip.
            EXPECT_NEAR(distance(b.points[static_cast<size_t>(i)], bases[k]), 1.0f, 0.01f) << k << " base";
            expectNear(b.points[static_cast<size_t>(8 + i)], tips[k], 0.01f,
                       "tip of key " + std::to_string(k));
        }
    }
    // The renderer's colour and blending are as they were.
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFF123456u);
    EXPECT_EQ(CMini3D::blendFlag, 0);
}

TEST_F(PathDrawing, NoAlphaDrawsNothingAndNoMarkerSizeDrawsNoCones) {
    struct Case {
        uint32_t lineColour;
        float markerSize;
        bool line;
        size_t cones;
    };
    // The line colour's alpha decides for the whole path: at 0 the cones go too, although they
    // have colours of their own, and at 1 even a black line is drawn with its cones. Cones also
    // need a marker size above 0, however small.
    const Case cases[] = {
        {0x00FFFFFFu, 0.3f, false, 0}, {0x01000000u, 0.3f, true, 3},  {0xC037FFFFu, 0.0f, true, 0},
        {0xC037FFFFu, -1.0f, true, 0}, {0xC037FFFFu, 0.01f, true, 3},
    };
    for (const Case& c : cases) {
        lines.clear();
        batches.clear();
        path.renderLineColor = c.lineColour;
        path.keyMarkerSize = c.markerSize;
        path.renderEditor();
        EXPECT_EQ(!lines.empty(), c.line) << std::hex << c.lineColour << " " << c.markerSize;
        EXPECT_EQ(batches.size(), c.cones) << std::hex << c.lineColour << " " << c.markerSize;
    }
}

// In play a path is never queued for drawing; one that asks is, and its
// callback draws it.
TEST_F(PathDrawing, OnlyAPathThatAsksIsQueued) {
    CSplinePath plain;
    EXPECT_FALSE(plain.shouldRender());
    EXPECT_FALSE(CCameraPathActor().shouldRender());
    auto list = std::make_unique<CDisplayList>();
    // A null node means that nothing was queued.
    EXPECT_EQ(plain.addToDisplayList(*list), nullptr);
    CDisplayListNode* node = path.addToDisplayList(*list);
    ASSERT_NE(node, nullptr);
    // Called by hand in place of a pass over the list. It draws with both arguments null, one cone
    // for each of the three keys.
    path.basicDisplayListCallback(nullptr, nullptr);
    EXPECT_EQ(batches.size(), 3u);
}

TEST(PathKeysFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that directory for a fuzzer to start
    // from. The replay below uses the seeds in memory either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writePathKeysSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::pathKeysSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(testsupport::runPathKeysFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                      seeds[i].size()),
                  0)
            << "seed " << i;
}

} // namespace
} // namespace actors_campath_test
