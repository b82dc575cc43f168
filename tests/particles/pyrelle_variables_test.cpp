// Effect variables: reading every class, their bounds, the random kinds'
// draws, curves, code inputs and the built-in constants.

#include <gtest/gtest.h>

#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_variables.h"
#include "sdk/host.h"
#include "tests/particles/pyl_test_text.h"
#include "tools/formats/pyl_writers.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>

namespace particles_pyrelle_variables_test {

using namespace testsupport;
using pyltest::Replay;
using pyltest::SeededRandom;
using pyltest::TextSource;
using pyltest::VersionScope;

namespace {

// One polar draw replayed: the two values before clamping.
struct PolarDraw {
    float first, second;
};
// Repeats the polar method on a replayed random stream. Each try takes two values in -1 to 1 and
// is thrown away when the point lies outside the unit circle, so the number of draws used varies
// with the seed. For u1 = 0.6 and u2 = 0, s is 0.36, f about 2.38, and the pair is about 1.43 and
// 0.
PolarDraw polarDraw(Replay& r) {
    float u1, u2, s;
    do {
        u1 = 2.0f * r.unit() - 1.0f;
        u2 = 2.0f * r.unit() - 1.0f;
        s = u1 * u1 + u2 * u2;
    } while (s >= 1.0f);
    // s lies below 1 here, so its logarithm is negative and the root is real. An s of exactly 0
    // would take the logarithm of 0 and divide by it, so the factor is 0 then.
    const float f = s > 0.0f ? std::sqrt(-2.0f * std::log(s) / s) : 0.0f;
    return {u1 * f, u2 * f};
}

// Degrees to radians: 90 * kDeg is about 1.5708. Test data is written in degrees while the angles
// read back are in radians.
constexpr float kDeg = 3.14159265f / 180.0f;

// A variable of the type read from its data entries; null when the read failed.
std::unique_ptr<CPyrelleVariable> readVariable(CEffect& effect, int type, const std::vector<PylEntry>& data,
                                               String& error) {
    std::unique_ptr<CPyrelleVariable> v(createPyrelleVariable(type));
    // The owner is set before the read because readText gets only the reader and the error text,
    // and variables that refer to others by index (type 19 below) look them up in their effect.
    v->owner = &effect;
    TextSource src(buildPylEntries(data));
    if (!v->readText(src.reader, error)) return nullptr;
    return v;
}

// For types that stand alone: the effect lives only during the read. Tests that need other
// variables, or an instance, keep their own CEffect and call readVariable.
std::unique_ptr<CPyrelleVariable> readOk(int type, const std::vector<PylEntry>& data) {
    CEffect effect;
    DynamicString error;
    auto v = readVariable(effect, type, data, error);
    // EXPECT rather than ASSERT, since the ASSERT macros can only be used in functions returning
    // void. The caller gets null after a failed read.
    EXPECT_TRUE(v) << "type " << type << ": " << error.c_str();
    return v;
}

// The leading "name" entry that the reads expect, except for the curve types 9, 10 and 11, which
// must not have one.
PylEntry name(const char* n = "v") {
    return pylProp("name", n);
}

// ---------------------------------------------------------------------------
// Floats: bounds and draws within them

struct FloatCase {
    const char* what;
    int type;
    std::vector<PylEntry> data;
    // The exact results expected from getMin and getMax, and also the closed interval every draw
    // must stay in.
    float min, max;
};

// The bounds follow from the data of each row: variance gives 5 - 0.5 and 5 + 0.5, and the
// gaussian gives 10 - 3 * 2 = 4 and 10 + 3 * 2 = 16, because its deviate is clamped to 3
// deviations. The two distributions list their values unsorted, so the bounds must be searched
// over the values and can't be taken from the first and last pair.
TEST(PyrelleVariables, FloatBoundsAndDrawsWithinThem) {
    const FloatCase cases[] = {
        {"constant", 2, {name(), pylProp("value", "2.5")}, 2.5f, 2.5f},
        {"range", 3, {name(), pylProp("min", "-1"), pylProp("max", "3")}, -1.0f, 3.0f},
        {"variance", 4, {name(), pylProp("value", "5"), pylProp("variance", "0.5")}, 4.5f, 5.5f},
        {"gaussian", 5, {name(), pylProp("mean", "10"), pylProp("stdDev", "2")}, 4.0f, 16.0f},
        {"distribution",
         6,
         {name(), pylProp("pairCount", "3"), pylProp("value_0", "3"), pylProp("prob_0", "1"),
          pylProp("value_1", "-1"), pylProp("prob_1", "2"), pylProp("value_2", "7"), pylProp("prob_2", "1")},
         -1.0f,
         7.0f},
        {"distribution curve",
         7,
         {name(), pylProp("pointCount", "3"), pylProp("value_0", "4"), pylProp("prob_0", "1"),
          pylProp("value_1", "0"), pylProp("prob_1", "0"), pylProp("value_2", "2"), pylProp("prob_2", "1")},
         0.0f,
         4.0f},
        {"code input",
         8,
         {name(), pylProp("defaultValue", "0.25"), pylProp("min", "-2"), pylProp("max", "2")},
         -2.0f,
         2.0f},
        {"constant curve", 9, {pylProp("curve", pylConstantCurve(6))}, 6.0f, 6.0f},
        {"range curve",
         10,
         {pylProp("min", pylConstantCurve(1)), pylProp("max", pylConstantCurve(2))},
         1.0f,
         2.0f},
        {"variance curve", 11, {pylProp("curve", pylConstantCurve(3)), pylProp("variance", "1")}, 2.0f, 4.0f},
    };
    // A fixed seed makes the draws the same on each run. All rows share the one stream, so adding
    // or moving a row changes the draws of those after it.
    SeededRandom seed(4242);
    for (const FloatCase& c : cases) {
        auto v = readOk(c.type, c.data);
        ASSERT_TRUE(v) << c.what;
        auto* f = static_cast<CFloatBase*>(v.get());
        EXPECT_EQ(f->type, c.type) << c.what;
        EXPECT_EQ(f->getKind(), ePylVarFloatBase) << c.what;
        EXPECT_FLOAT_EQ(f->getMin(), c.min) << c.what;
        EXPECT_FLOAT_EQ(f->getMax(), c.max) << c.what;
        // ASSERT inside the loop ends the test at the first draw out of bounds instead of
        // reporting up to 400 of them. The curves in the table are constant, so the 0.5 passed to
        // get does not affect the limits.
        for (int i = 0; i < 400; ++i) {
            const float x = f->get(0.5f, nullptr);
            ASSERT_GE(x, c.min) << c.what;
            ASSERT_LE(x, c.max) << c.what;
        }
    }
}

// With no pairs there is nothing to choose from or to take a smallest and largest value of. The
// draw and both bounds must then be plain zeros.
TEST(PyrelleVariables, DistributionWithoutPairsGivesZero) {
    auto v = readOk(6, {name(), pylProp("pairCount", "0")});
    ASSERT_TRUE(v);
    auto* f = static_cast<CFloatBase*>(v.get());
    SeededRandom seed(1);
    EXPECT_EQ(f->get(0, nullptr), 0.0f);
    EXPECT_EQ(f->getMin(), 0.0f);
    EXPECT_EQ(f->getMax(), 0.0f);
}

// A pair with probability 0 has no share of the total, so the value 1 must never come up, even
// though it is the first pair and would be met first by a search from the front.
TEST(PyrelleVariables, DistributionChoosesOnlyWeightedValues) {
    auto v = readOk(6, {name(), pylProp("pairCount", "2"), pylProp("value_0", "1"), pylProp("prob_0", "0"),
                        pylProp("value_1", "9"), pylProp("prob_1", "1")});
    ASSERT_TRUE(v);
    SeededRandom seed(77);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(static_cast<CFloatBase*>(v.get())->get(0, nullptr), 9.0f);
}

// Negative counts are refused with the count in the message. A count that is too large gets past
// that check and ends at the pair that isn't there, either at the end of the block or at an entry
// with another tag.
TEST(PyrelleVariables, CountsAreCheckedBeforeUse) {
    CEffect effect;
    const struct {
        int type;
        std::vector<PylEntry> data;
        const char* message;
    } cases[] = {
        {6, {name(), pylProp("pairCount", "-1")}, "Invalid pairCount -1"},
        {7, {name(), pylProp("pointCount", "-5")}, "Invalid pointCount -5"},
        // A count the block does not hold fails at the first missing pair.
        {6,
         {name(), pylProp("pairCount", "1000000000"), pylProp("value_0", "1"), pylProp("prob_0", "1")},
         "Parse error"},
        {7,
         {name(), pylProp("pointCount", "2"), pylProp("value_0", "1"), pylProp("prob_0", "1"),
          pylProp("other", "1")},
         "Tag mis-match"},
    };
    for (const auto& c : cases) {
        DynamicString error;
        EXPECT_FALSE(readVariable(effect, c.type, c.data, error)) << c.message;
        // Only part of the message is compared, so text around the expected words does not matter.
        EXPECT_NE(std::string(error.c_str()).find(c.message), std::string::npos) << error.c_str();
    }
    // Zero is the smallest count accepted, the neighbour of the refused -1.
    DynamicString error;
    EXPECT_TRUE(readVariable(effect, 6, {name(), pylProp("pairCount", "0")}, error)) << error.c_str();
}

// One polar draw yields two deviates. The first get returns one and leaves the other in saveLast;
// the second get uses that up without touching the generator. The expected numbers come from a
// replay of the same seed.
TEST(PyrelleVariables, GaussianUsesBothHalvesOfOnePolarDraw) {
    const uint32_t seedValue = 9001;
    Replay r(seedValue);
    const PolarDraw d = polarDraw(r);
    // The replay returns raw deviates, so the clamp to 3 deviations is applied here as the
    // generator does it.
    const float z1 = std::fmax(-3.0f, std::fmin(3.0f, d.first));
    const float z2 = std::fmax(-3.0f, std::fmin(3.0f, d.second));

    SeededRandom seed(seedValue);
    CFloatGaussian g;
    g.mean = 10.0f;
    g.stdDev = 2.0f;
    EXPECT_FLOAT_EQ(g.get(0, nullptr), 10.0f + 2.0f * z1);
    // The saved half is kept unclamped. The limit belongs to the call that uses it, which may be
    // another than the one that drew it.
    EXPECT_FLOAT_EQ(saveLast, d.second);
    const uint32_t stateAfterFirst = gRandomNumber;
    EXPECT_FLOAT_EQ(g.get(0, nullptr), 10.0f + 2.0f * z2);
    EXPECT_EQ(gRandomNumber, stateAfterFirst) << "the second value draws nothing";
    // FLT_MAX marks that no half is saved, so the next call makes a new polar draw.
    EXPECT_EQ(saveLast, FLT_MAX);
}

TEST(PyrelleVariables, GaussianClampsBothHalvesToThreeDeviations) {
    // A seed whose first polar value lies beyond 3 deviations, found by replay.
    uint32_t seedValue = 0;
    // About one normal deviate in 740 lies above 3, so a seed turns up long before the limit of
    // 200000. The search stops at the first hit, and a seedValue still 0 means none was found.
    for (uint32_t candidate = 1; candidate < 200000 && !seedValue; ++candidate) {
        Replay r(candidate);
        if (polarDraw(r).first > 3.0f) seedValue = candidate;
    }
    ASSERT_NE(seedValue, 0u);
    SeededRandom seed(seedValue);
    // The raw deviate is above 3 and becomes exactly 3, giving 1 + 0.5 * 3 = 2.5.
    EXPECT_FLOAT_EQ(fRandGaussian(1.0f, 0.5f, 3.0f), 2.5f);

    // The saved half is clamped when it is used, from either side.
    saveLast = -7.0f;
    EXPECT_FLOAT_EQ(fRandGaussian(0.0f, 1.0f, 3.0f), -3.0f);
    // Just inside and just outside the limit: 2.999 passes through unchanged, while 3.001 is cut
    // to 3.
    saveLast = 2.999f;
    EXPECT_FLOAT_EQ(fRandGaussian(0.0f, 1.0f, 3.0f), 2.999f);
    saveLast = 3.001f;
    EXPECT_FLOAT_EQ(fRandGaussian(0.0f, 1.0f, 3.0f), 3.0f);
}

// ---------------------------------------------------------------------------
// Distribution curves

TEST(PyrelleVariables, DistributionCurveKeepsPointsSortedByValue) {
    // Points are added out of order to show that addPoint inserts by value: 5, then 1 5, then 1 3
    // 5, then 1 3 3 5. Each probability must move along with its value.
    CFloatDistributionCurve c;
    c.addPoint(5, 0.5f);
    c.addPoint(1, 0.1f);
    c.addPoint(3, 0.3f);
    c.addPoint(3, 0.9f); // after the equal value: before the first greater one
    ASSERT_EQ(c.points.count, 4);
    const float values[] = {1, 3, 3, 5}, probs[] = {0.1f, 0.3f, 0.9f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.points[i].value, values[i]);
        EXPECT_EQ(c.points[i].prob, probs[i]);
    }
}

// A draw from the curve takes two random values: the first chooses a segment by its area, the
// second the position inside it. The blocks below cover curves without area, a level segment and a
// sloping one.
TEST(PyrelleVariables, DistributionCurveSamplesTheDensity) {
    SeededRandom seed(31337);
    {
        CFloatDistributionCurve zero; // all probabilities 0: no area to choose
        zero.addPoint(0, 0);
        zero.addPoint(4, 0);
        EXPECT_EQ(zero.get(0, nullptr), 0.0f);
        // A single point spans no segment, so the result is 0 and not the point's own value 2.
        CFloatDistributionCurve single;
        single.addPoint(2, 1);
        EXPECT_EQ(single.get(0, nullptr), 0.0f);
    }
    {
        // Equal probabilities: x0 + w u, the second draw after the segment's.
        CFloatDistributionCurve flat;
        flat.addPoint(2, 1);
        flat.addPoint(6, 1);
        // Starts a replay at the generator's present state, so the expected value is worked out
        // before get makes the same draws.
        Replay r(gRandomNumber);
        // Skips the draw that chooses the segment; it is made even when there is only one.
        r.next();
        const float expected = 2.0f + 4.0f * r.unit();
        EXPECT_FLOAT_EQ(flat.get(0, nullptr), expected);
    }
    {
        // Density 2x on [0, 1]: the area up to x is x^2, so the position is sqrt(u).
        CFloatDistributionCurve ramp;
        // The area under the ramp is 1 * 2 / 2 = 1, so u needs no scaling: u = 0.25 gives the
        // position 0.5. A sampler that ignored the slope would give 0.25.
        ramp.addPoint(0, 0);
        ramp.addPoint(1, 2);
        Replay r(gRandomNumber);
        r.next();
        const float expected = std::sqrt(r.unit());
        EXPECT_NEAR(ramp.get(0, nullptr), expected, 1e-5f);
    }
}

// ---------------------------------------------------------------------------
// Vectors

TEST(PyrelleVariables, VectorRangeGivesPointsOnTheSegment) {
    // One random t must serve all three coordinates. It is recovered from x and then predicts y: x
    // = 2 means t = 0.5 and y = 4. Separate draws per coordinate would fill a box instead of the
    // segment. z is 3 at both ends and must not move.
    auto v = readOk(14, {name(), pylProp("p1", pylVector(1, 2, 3)), pylProp("p2", pylVector(3, 6, 3))});
    ASSERT_TRUE(v);
    SeededRandom seed(5);
    // Set once some t falls well between the ends. Without it, a class that returned only p1 or p2
    // would pass all the other checks.
    bool offDiagonal = false;
    for (int i = 0; i < 200; ++i) {
        const CVector p = static_cast<CVectorBase*>(v.get())->get(0, nullptr);
        const float t = (p.x - 1.0f) / 2.0f;
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        EXPECT_NEAR(p.y, 2.0f + 4.0f * t, 1e-4f);
        EXPECT_FLOAT_EQ(p.z, 3.0f);
        offDiagonal |= t > 0.1f && t < 0.9f;
    }
    EXPECT_TRUE(offDiagonal);
}

// The box measures 100 by 2 by 4, so an x face has area 8, a y face 400 and a z face 200. A choice
// by area would put only about 40 of the 6000 points on each x face; an equal choice puts about
// 1000 there.
TEST(PyrelleVariables, SurfaceBoxPutsOneCoordinateOnAFaceWithEqualChances) {
    auto v = readOk(15, {name(), pylProp("min", pylVector(-50, -1, -2)), pylProp("max", pylVector(50, 1, 2)),
                         pylProp("surfaceOnly", "1")});
    ASSERT_TRUE(v);
    SeededRandom seed(99);
    int faces[6] = {};
    const int n = 6000;
    for (int i = 0; i < n; ++i) {
        const CVector p = static_cast<CVectorBase*>(v.get())->get(0, nullptr);
        // Exact comparison works because the coordinate on the face is the bound itself. The sum
        // may exceed 1 for a point on an edge, hence the check for at least 1.
        const int onFace = (p.x == 50) + (p.x == -50) + (p.y == 1) + (p.y == -1) + (p.z == 2) + (p.z == -2);
        ASSERT_GE(onFace, 1);
        // A point on an edge is counted once, for the first face that matches in this order, so
        // the six counts add up to n.
        faces[p.x == 50 ? 0 : p.x == -50 ? 1 : p.y == 1 ? 2 : p.y == -1 ? 3 : p.z == 2 ? 4 : 5]++;
        ASSERT_TRUE(std::fabs(p.x) <= 50 && std::fabs(p.y) <= 1 && std::fabs(p.z) <= 2);
    }
    // Each face about a sixth, whatever its area (the x faces are 50 times smaller).
    for (int f = 0; f < 6; ++f) {
        // The count of a face has a standard deviation of about 29, so 150 either way is about
        // five of them: wide enough for chance, narrow enough to catch uneven choice.
        EXPECT_GT(faces[f], n / 6 - 150) << "face " << f;
        EXPECT_LT(faces[f], n / 6 + 150) << "face " << f;
    }
}

TEST(PyrelleVariables, VectorClassesByCase) {
    SeededRandom seed(2024);
    {
        auto v = readOk(13, {name(), pylProp("value", pylVector(1, -2, 3))});
        const CVector p = static_cast<CVectorBase*>(v.get())->get(0, nullptr);
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, -2.0f);
        EXPECT_EQ(p.z, 3.0f);
    }
    {
        auto v = readOk(15, {name(), pylProp("min", pylVector(0, 0, 0)), pylProp("max", pylVector(1, 2, 3)),
                             pylProp("surfaceOnly", "0")});
        for (int i = 0; i < 200; ++i) {
            const CVector p = static_cast<CVectorBase*>(v.get())->get(0, nullptr);
            ASSERT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 2 && p.z >= 0 && p.z <= 3);
        }
    }
    {
        // Directions within 10 degrees of the given vector, with its length 2 kept. z / 2 is the
        // cosine of the angle to the axis, so it may not fall below cos 10 degrees, about 0.985.
        auto v = readOk(16, {name(), pylProp("value", pylVector(0, 0, 2)), pylProp("angle", "10")});
        for (int i = 0; i < 200; ++i) {
            const CVector p = static_cast<CVectorBase*>(v.get())->get(0, nullptr);
            EXPECT_NEAR(std::sqrt(p * p), 2.0f, 1e-4f);
            EXPECT_GE(p.z / 2.0f, std::cos(10.0f * kDeg) - 1e-5f);
        }
    }
    for (const bool surface : {true, false}) {
        auto v = readOk(17, {name(), pylProp("center", pylVector(5, 0, 0)), pylProp("radius", "2"),
                             pylProp("surfaceOnly", pylBool(surface))});
        for (int i = 0; i < 200; ++i) {
            // Subtracting the center leaves the offset, whose length must equal the radius for the
            // surface and may be anything up to it for the solid sphere. The product of two
            // vectors is their dot product.
            const CVector d = static_cast<CVectorBase*>(v.get())->get(0, nullptr) - CVector(5, 0, 0);
            const float len = std::sqrt(d * d);
            if (surface)
                EXPECT_NEAR(len, 2.0f, 1e-4f);
            else
                EXPECT_LE(len, 2.0f + 1e-5f);
        }
    }
    {
        // The direction counts only by where it points: (0, 3, 4) has length 5, so a length of 10
        // gives (0, 6, 8).
        auto v = readOk(
            20, {name(), pylProp("direction", pylVector(0, 3, 4)), pylProp("length", pylConstantCurve(10))});
        const CVector p = static_cast<CVectorBase*>(v.get())->get(0, nullptr);
        EXPECT_NEAR(p.y, 6.0f, 1e-5f);
        EXPECT_NEAR(p.z, 8.0f, 1e-5f);
        // A zero direction cannot be normalized; the result must be the zero vector and not a
        // division by zero.
        auto zero = readOk(
            20, {name(), pylProp("direction", pylVector(0, 0, 0)), pylProp("length", pylConstantCurve(10))});
        const CVector q = static_cast<CVectorBase*>(zero.get())->get(0, nullptr);
        EXPECT_EQ(q * q, 0.0f);
    }
    {
        // Each axis has its own curve. The x curve rises from 0 to 10, so at 0.5 it gives 5, while
        // the two constant curves keep y and z.
        AnimatedValueText ramp;
        ramp.source = 1;
        ramp.keyFrames.keys = {{0, 0}, {1, 10}};
        auto v = readOk(21, {name(), pylProp("x", pylCurve(ramp)), pylProp("y", pylConstantCurve(-1)),
                             pylProp("z", pylConstantCurve(2))});
        const CVector p = static_cast<CVectorBase*>(v.get())->get(0.5f, nullptr);
        EXPECT_NEAR(p.x, 5.0f, 1e-4f);
        EXPECT_EQ(p.y, -1.0f);
        EXPECT_EQ(p.z, 2.0f);
    }
}

TEST(PyrelleVariables, OrientAndLengthScalesTheZAxisAndDropsRemovedReferences) {
    CEffect effect;
    DynamicString error;
    auto orient = readVariable(effect, 23, {name("o"), pylProp("eulerValue", pylAngles(90, 0, 0))}, error);
    auto length = readVariable(effect, 2, {name("l"), pylProp("value", "3")}, error);
    ASSERT_TRUE(orient && length);
    // The order of adding sets the indexes: the orientation becomes 0 and the length 1, as the
    // data read below refers to them. release hands each object over to the effect.
    effect.addVariable(orient.release());
    effect.addVariable(length.release());
    auto v = readVariable(effect, 19, {name(), pylProp("orient", "0"), pylProp("length", "1")}, error);
    ASSERT_TRUE(v) << error.c_str();
    // Heading 90 degrees turns the forward axis onto +x.
    const CVector p = static_cast<CVectorBase*>(v.get())->get(0, nullptr);
    EXPECT_NEAR(p.x, 3.0f, 1e-5f);
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);

    auto* ol = static_cast<CVectorOrientAndLength*>(v.get());
    // Removing a referenced variable puts a built-in zero constant in its place, so the pointers
    // stay usable without a null check. Only the reference that matches changes: orient is still
    // in place after length has gone.
    ol->removeVariablePointer(effect.variables[1]);
    EXPECT_EQ(ol->length, &kPyrelleConstantZeroFloat);
    EXPECT_NE(ol->orient, &kPyrelleConstantZeroOrient);
    ol->removeVariablePointer(effect.variables[0]);
    EXPECT_EQ(ol->orient, &kPyrelleConstantZeroOrient);

    // A reference of the wrong kind, or to nothing, fails like a missing index.
    for (const char* index : {"1", "7", "-1"}) {
        DynamicString e;
        EXPECT_FALSE(readVariable(effect, 19, {name(), pylProp("orient", index), pylProp("length", "1")}, e));
        EXPECT_EQ(std::string(e.c_str()),
                  std::string("Variable with ") + index + " index not found in effect");
    }
    // The constants by negative index.
    DynamicString e;
    auto c = readVariable(effect, 19, {name(), pylProp("orient", "-5"), pylProp("length", "-3")}, e);
    ASSERT_TRUE(c) << e.c_str();
    EXPECT_EQ(static_cast<CVectorOrientAndLength*>(c.get())->length, &kPyrelleConstantOneFloat);
}

// ---------------------------------------------------------------------------
// Orientations

TEST(PyrelleVariables, RandomOrientationDrawsPitchBankHeadingInOrder) {
    {
        COrientRandom byDefault; // only the bank turns
        SeededRandom seed(3);
        for (int i = 0; i < 100; ++i) {
            const CEulerAngles e = byDefault.getAsEulerAngles(0, nullptr);
            EXPECT_EQ(e.pitch, 0.0f);
            EXPECT_EQ(e.heading, 0.0f);
            // The range runs from -pi up to but not including pi; 3.1416 is slightly above pi,
            // which leaves room for rounding.
            EXPECT_GE(e.bank, -3.1416f);
            EXPECT_LT(e.bank, 3.1416f);
        }
    }
    auto v = readOk(24, {name(), pylProp("randomP", "1"), pylProp("randomH", "1"), pylProp("randomB", "1")});
    SeededRandom seed(8);
    Replay r(8);
    const float pi = 3.14159265358979f;
    // The declarators are evaluated from left to right, so the replay draws pitch, bank and
    // heading in the order the class must use. A value u of 0.75 becomes -pi + 1.5 * pi, or 90
    // degrees.
    const float p = -pi + 2 * pi * r.unit(), b = -pi + 2 * pi * r.unit(), h = -pi + 2 * pi * r.unit();
    const CEulerAngles e = static_cast<COrientBase*>(v.get())->getAsEulerAngles(0, nullptr);
    EXPECT_FLOAT_EQ(e.pitch, p);
    EXPECT_FLOAT_EQ(e.bank, b);
    EXPECT_FLOAT_EQ(e.heading, h);
}

TEST(PyrelleVariables, VarianceOrientationDrawsOnlyForNonZeroVariances) {
    // The angles are given as heading, pitch, bank, so the variances are 5 for heading, 0 for
    // pitch and 2 for bank.
    auto v = readOk(
        25, {name(), pylProp("baseOrient", pylAngles(10, 20, 30)), pylProp("variance", pylAngles(5, 0, 2))});
    SeededRandom seed(12);
    Replay r(12);
    // 2u - 1 spreads the draw over -1 to 1: u = 0.75 gives a bank of 30 + 2 * 0.5 = 31 degrees. If
    // pitch took a draw despite its zero variance, bank and heading would both receive the wrong
    // one.
    const float bank = 30 * kDeg + 2 * kDeg * (2 * r.unit() - 1); // pitch has no variance: bank first
    const float heading = 10 * kDeg + 5 * kDeg * (2 * r.unit() - 1);
    const CEulerAngles e = static_cast<COrientBase*>(v.get())->getAsEulerAngles(0, nullptr);
    EXPECT_FLOAT_EQ(e.pitch, 20 * kDeg);
    EXPECT_NEAR(e.bank, bank, 1e-6f);
    EXPECT_NEAR(e.heading, heading, 1e-6f);
}

TEST(PyrelleVariables, OrientationCurvesOfOldFilesHoldRadians) {
    // The change lies between versions 19 and 20: up to 19 a curve value of 1 means one radian,
    // from 20 on it means one degree. Versions 4 and 32 test further out on either side.
    const struct {
        int version;
        float expected; // radians for a curve value of 1
    } cases[] = {{19, 1.0f}, {20, kDeg}, {4, 1.0f}, {32, kDeg}};
    for (const auto& c : cases) {
        // Set before the read and kept until after the get, so both steps run under the version of
        // the case.
        VersionScope version(c.version);
        auto v = readOk(26, {name(), pylProp("p", pylConstantCurve(1)), pylProp("h", pylConstantCurve(1)),
                             pylProp("b", pylConstantCurve(1))});
        ASSERT_TRUE(v);
        const CEulerAngles e = static_cast<COrientBase*>(v.get())->getAsEulerAngles(0, nullptr);
        EXPECT_NEAR(e.pitch, c.expected, 1e-5f) << c.version;
        EXPECT_NEAR(e.heading, c.expected, 1e-5f) << c.version;
        EXPECT_NEAR(e.bank, c.expected, 1e-5f) << c.version;
    }
}

TEST(PyrelleVariables, ConstantOrientationReturnsItsStoredMatrix) {
    auto v = readOk(23, {name(), pylProp("eulerValue", pylAngles(30, 10, 0))});
    auto* o = static_cast<COrientConstant*>(v.get());
    EXPECT_NEAR(o->eulerValue.heading, 30 * kDeg, 1e-6f);
    EXPECT_NEAR(o->eulerValue.pitch, 10 * kDeg, 1e-6f);
    // 42 can't occur in a rotation matrix, so finding it again proves that the matrix was not
    // worked out from eulerValue.
    o->matrix.m0 = 42.0f; // the stored matrix is returned, not one rebuilt
    EXPECT_EQ(o->getAsMatrix(0, nullptr).m0, 42.0f);
}

// ---------------------------------------------------------------------------
// Colours, curves, code inputs

TEST(PyrelleVariables, ColourCurvePacksClampedChannels) {
    // The four channels fill the bytes from the top down, scaled by 255 and cut off, not rounded:
    // 0.5 gives 127.5, stored as 7F, and 0.999 gives 254.7, stored as FE. Without the clamp, 1.004
    // would give 256 and wrap to 00.
    const struct {
        PylColorKey key;
        uint32_t expected;
    } cases[] = {
        {{0, 1, 0.5f, 0.25f, 0}, 0xFF7F3F00u},
        {{0, 1, 1, 1, 1}, 0xFFFFFFFFu},
        {{0, 2.0f, -1.0f, 1.004f, 0.999f}, 0xFF00FFFEu}, // beyond 0 to 1: clamped, not wrapped
    };
    for (const auto& c : cases) {
        auto v = readOk(29, {name(), pylProp("value", pylColorCurve(1, {c.key}))});
        ASSERT_TRUE(v);
        EXPECT_EQ(static_cast<CColorBase*>(v.get())->get(0, nullptr), c.expected) << std::hex << c.expected;
    }
    auto k = readOk(28, {name(), pylProp("value", pylColor(0x80112233u))});
    EXPECT_EQ(static_cast<CColorBase*>(k.get())->get(0, nullptr), 0x80112233u);
}

// With a name in front, the entry stands where the first curve is expected and the read fails. The
// same data without it, cut down to what each type takes, must succeed.
TEST(PyrelleVariables, CurveClassesReadNoName) {
    CEffect effect;
    for (const int type : {9, 10, 11}) {
        DynamicString error;
        std::vector<PylEntry> data = {pylProp("name", "x"), pylProp("a", pylConstantCurve(1)),
                                      pylProp("b", pylConstantCurve(1)), pylProp("variance", "0")};
        EXPECT_FALSE(readVariable(effect, type, data, error)) << type;
        data.erase(data.begin());
        // Type 9 keeps one curve, type 10 two, and type 11 drops the second curve so that the
        // variance follows the first.
        if (type == 9) data.resize(1);
        if (type == 10) data.resize(2);
        if (type == 11) data.erase(data.begin() + 1);
        EXPECT_TRUE(readVariable(effect, type, data, error)) << type << ": " << error.c_str();
    }
    // The other classes start with "name".
    DynamicString error;
    EXPECT_FALSE(readVariable(effect, 2, {pylProp("value", "1")}, error));
    EXPECT_NE(std::string(error.c_str()).find("Tag mis-match"), std::string::npos) << error.c_str();
}

TEST(PyrelleVariables, CodeInputsReadTheInstanceOrTheirDefaults) {
    CEffect effect;
    DynamicString error;
    auto f = readVariable(
        effect, 8, {name(), pylProp("defaultValue", "0.5"), pylProp("min", "0"), pylProp("max", "1")}, error);
    auto v = readVariable(
        effect, 18, {name(), pylProp("defaultValue", pylVector(1, 2, 3)), pylProp("maxLength", "2")}, error);
    auto o = readVariable(effect, 30, {name(), pylProp("defaultValue", pylAngles(90, 0, 0))}, error);
    auto c = readVariable(effect, 31, {name(), pylProp("defaultColor", pylColor(0xFF102030u))}, error);
    ASSERT_TRUE(f && v && o && c);
    // Plain pointers are taken now because the unique_ptrs are emptied by release below, while the
    // objects live on in the effect.
    auto* fv = static_cast<CFloatCodeInput*>(f.get());
    auto* vv = static_cast<CVectorCodeInput*>(v.get());
    auto* ov = static_cast<COrientCodeInput*>(o.get());
    auto* cv = static_cast<CColorCodeInput*>(c.get());
    EXPECT_EQ(vv->maxLength, 2.0f);

    // Without an instance, or without a record: 0, zero vector, zero angles, white.
    CEffectInstance bare;
    // The defaults of the variable are not used here: this one has 0.5 but gives 0, because the
    // defaults reach a get only through the records of an instance.
    EXPECT_EQ(fv->get(0, &bare), 0.0f);
    EXPECT_EQ(vv->get(0, &bare).x, 0.0f);
    EXPECT_EQ(ov->getAsEulerAngles(0, &bare).heading, 0.0f);
    EXPECT_EQ(cv->get(0, &bare), 0xFFFFFFFFu);
    EXPECT_EQ(cv->get(0, nullptr), 0xFFFFFFFFu);

    // An instance set up from the effect starts at the defaults.
    effect.addVariable(f.release());
    effect.addVariable(v.release());
    effect.addVariable(o.release());
    effect.addVariable(c.release());
    CEffectInstance instance;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    EXPECT_EQ(instance.codeInputCount, 4);
    EXPECT_EQ(fv->get(0, &instance), 0.5f);
    EXPECT_EQ(vv->get(0, &instance).z, 3.0f);
    EXPECT_NEAR(ov->getAsEulerAngles(0, &instance).heading, 90 * kDeg, 1e-6f);
    EXPECT_EQ(cv->get(0, &instance), 0xFF102030u);
    // Writes to the record of this instance, as game code would. The value lies below the
    // variable's min of 0 and still comes back unchanged, so get does not clamp.
    instance.findCodeInput(fv)->value.f[0] = -0.75f;
    EXPECT_EQ(fv->get(0, &instance), -0.75f);
    instance.release();
}

// Scaling must multiply what the curve gives, whatever its source. For key frames that means the
// values but not their positions; for a waveform the bias and amplitude but not the frequency,
// which only sets how fast it repeats.
TEST(PyrelleVariables, ScaleDynamicFloatScalesEverySource) {
    CDynamicFloat constant;
    constant.constValue = 2;
    scaleDynamicFloat(&constant, 3);
    EXPECT_EQ(constant.computeConst(0), 6.0f);

    CDynamicFloat keys;
    keys.source = CDynamicFloat::kSourceKeyFrames;
    keys.keyFrames.keys.add({0.0f, 1.0f});
    keys.keyFrames.keys.add({1.0f, -2.0f});
    scaleDynamicFloat(&keys, 2);
    EXPECT_EQ(keys.keyFrames.keys[0].value, 2.0f);
    EXPECT_EQ(keys.keyFrames.keys[1].value, -4.0f);
    EXPECT_EQ(keys.keyFrames.keys[1].param, 1.0f);

    CDynamicFloat wave;
    wave.source = CDynamicFloat::kSourceWaveform;
    wave.waveform.bias = 1;
    wave.waveform.amplitude = 0.5f;
    wave.waveform.frequency = 4;
    scaleDynamicFloat(&wave, 10);
    EXPECT_EQ(wave.waveform.bias, 10.0f);
    EXPECT_EQ(wave.waveform.amplitude, 5.0f);
    EXPECT_EQ(wave.waveform.frequency, 4.0f);
}

TEST(PyrelleVariables, BuiltInConstantsAndTypeTable) {
    EXPECT_EQ(kPyrelleConstantZeroFloat.get(0, nullptr), 0.0f);
    EXPECT_EQ(kPyrelleConstantOneFloat.get(0, nullptr), 1.0f);
    EXPECT_EQ(kPyrelleConstantZeroVector.get(0, nullptr).y, 0.0f);
    // Zero angles make the identity matrix, and m4 is on its diagonal.
    EXPECT_EQ(kPyrelleConstantZeroOrient.getAsMatrix(0, nullptr).m4, 1.0f);
    EXPECT_EQ(kPyrelleConstantWhiteColor.get(0, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(kPyrelleConstantBlackColor.get(0, nullptr), 0xFF000000u);

    // Every number of the table makes its class; the bases and the gaps do not.
    const int kinds[] = {0,  0,  1,  1,  1,  1, 1,  1,  1,  1,  1, 1,  0,  12, 12, 12, 12,
                         12, 12, 12, 12, 12, 0, 22, 22, 22, 22, 0, 27, 27, 22, 27, 0};
    // The position in kinds is the type number, 0 to 32, and 0 there means no class. The other
    // entries are the number of the base type: 1 for floats, 12 for vectors, 22 for orientations,
    // 27 for colours. Those four positions themselves hold 0, since a base can't be created.
    for (int type = 0; type <= 32; ++type) {
        std::unique_ptr<CPyrelleVariable> v(createPyrelleVariable(type));
        if (kinds[type] == 0) {
            EXPECT_EQ(v, nullptr) << type;
            continue;
        }
        ASSERT_NE(v, nullptr) << type;
        EXPECT_EQ(v->type, type);
        EXPECT_EQ(v->getKind(), kinds[type]) << type;
        EXPECT_GE(v->getMemorySizeInBytes(), 8) << type;
    }
    EXPECT_EQ(createPyrelleVariable(-1), nullptr);
}

TEST(PyrelleVariablesDeathTest, TypeOutsideTheTableIsFatal) {
    CEffect effect;
    // The exit happens in a child process, so the test goes on afterwards. A type without a class
    // ends with the same message as a failed allocation.
    EXPECT_EXIT(effect.createNewVariable(12), testing::ExitedWithCode(host::kExitFatal),
                "PYRELLE - Out of memory");
    EXPECT_EXIT(effect.createNewVariable(32), testing::ExitedWithCode(host::kExitFatal),
                "PYRELLE - Out of memory");
    // A valid type comes back with its owner already set. It has not been added to the effect, so
    // the test deletes it.
    CPyrelleVariable* v = effect.createNewVariable(31);
    EXPECT_EQ(v->owner, &effect);
    delete v;
}

} // namespace
} // namespace particles_pyrelle_variables_test
