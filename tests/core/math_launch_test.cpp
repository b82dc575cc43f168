// Launch velocities, random perturbation, the oriented box search and 4x4
// matrices.

#include <gtest/gtest.h>

#include "core/box3d.h"
#include "core/mathutil.h"
#include "core/xform.h"

#include <cmath>
#include <cstring>

namespace core_math_launch_test {
namespace {

void expectNear(const CVector& v, const CVector& expected, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, expected.x, tol);
    EXPECT_NEAR(v.y, expected.y, tol);
    EXPECT_NEAR(v.z, expected.z, tol);
}

float elevationOf(const CVector& v) {
    return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z));
}

// Where a launch with velocity v lands after time t under gravity g.
CVector flight(const CVector& from, const CVector& v, float t, float g) {
    return from + v * t - CVector(0, g * t * t / 2, 0);
}

TEST(MathLaunch, Velocity) {
    struct Case {
        CVector from, to;
        float time, gravity;
        CVector expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {30, 0, 40}, 2, 32, {15, 32, 20}},
        {{0, 0, 0}, {0, 10, 0}, 1, 32, {0, 26, 0}},
        {{0, 0, 0}, {0, 10, 0}, 0, 32, {0, 1, 0}}, // no time: the bare direction
        {{0, 0, 0}, {3, 0, 4}, -1, 32, {0.6f, 0, 0.8f}},
        {{5, 5, 5}, {5, 5, 5}, 2, 32, {0, 32, 0}}, // coincident: straight up and back
        {{5, 5, 5}, {5, 5, 5}, 0, 32, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const CVector v = calcLaunchVelocity(c.from, c.to, c.time, c.gravity);
        expectNear(v, c.expected, 2e-6f);
        if (c.time > 0) expectNear(flight(c.from, v, c.time, c.gravity), c.to, 1e-4f);
    }
    const CVector from(1, 2, 3), to(-20, -7, 12);
    expectNear(flight(from, calcLaunchVelocity(from, to, 1.7f, 9.8f), 1.7f, 9.8f), to, 1e-4f);
}

TEST(MathLaunch, ElevationLimitedSearch) {
    // Level ground, 100 feet: T = 1 is too flat (0.159), so T grows to 5.5 first;
    // the search ends after 12 evaluations at T = 2.
    bool within = false;
    int evaluations = 0;
    const CVector v =
        calcLaunchVelocityElevationLimit({0, 0, 0}, {100, 0, 0}, 0.5f, 1.2f, &within, &evaluations);
    EXPECT_EQ(evaluations, 12);
    EXPECT_TRUE(within);
    EXPECT_EQ(v, calcLaunchVelocity({0, 0, 0}, {100, 0, 0}, 2, 32));
    expectNear(v, {50, 32, 0}, 1e-5f);
    EXPECT_NEAR(elevationOf(v), 0.569f, 0.001f);
    EXPECT_NEAR(elevationOf(calcLaunchVelocity({0, 0, 0}, {100, 0, 0}, 1, 32)), 0.159f, 0.001f);
    // The optional reports change nothing.
    EXPECT_EQ(calcLaunchVelocityElevationLimit({0, 0, 0}, {100, 0, 0}, 0.5f, 1.2f), v);

    // Along another direction and with a rise, the result still meets the limits.
    const CVector from(10, 3, -4), to(-30, 12, 25);
    const CVector w = calcLaunchVelocityElevationLimit(from, to, 0.3f, 0.9f, &within, &evaluations);
    EXPECT_TRUE(within);
    EXPECT_GE(elevationOf(w), 0.3f);
    EXPECT_LE(elevationOf(w), 0.9f);
    EXPECT_LE(evaluations, 100);
}

TEST(MathLaunch, ElevationLimitsThatCannotBeMet) {
    // Straight up can never be flatter than pi/2: 100 evaluations, and the last
    // velocity comes back marked as outside the limits.
    bool within = true;
    int evaluations = 0;
    const CVector v =
        calcLaunchVelocityElevationLimit({0, 0, 0}, {0, 50, 0}, 0.2f, 1.0f, &within, &evaluations);
    EXPECT_EQ(evaluations, 100);
    EXPECT_FALSE(within);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_GT(v.y, 0.0f);
}

TEST(MathPerturb, HeadingAndPitch) {
    // Zero ranges return v but still draw twice.
    gRandomNumber = 5;
    const CVector v(3, -1, 4);
    expectNear(perturbVector(v, 0.0f, 0.0f), v, 1e-6f);
    gRandomNumber = 5;
    inlineRand();
    inlineRand();
    const uint32_t afterTwo = gRandomNumber;
    gRandomNumber = 5;
    perturbVector(v, 0.0f, 0.0f);
    EXPECT_EQ(gRandomNumber, afterTwo);

    // The heading offset is drawn first, from the third argument.
    struct Case {
        CVector v;
        float pitchRange, headingRange;
    };
    const Case cases[] = {{{0, 0, 5}, 0.3f, 1.0f}, {{1, 2, 3}, 1.0f, 0.2f}, {{0, 5, 0}, 0.5f, 2.0f}};
    for (const Case& c : cases) {
        gRandomNumber = 77;
        const float hOffset = c.headingRange * (0x1p-30f * static_cast<float>(inlineRand()) - 1.0f);
        const float pOffset = c.pitchRange * (0x1p-30f * static_cast<float>(inlineRand()) - 1.0f);
        gRandomNumber = 77;
        const CVector p = perturbVector(c.v, c.pitchRange, c.headingRange);
        EXPECT_NEAR(p.length(), c.v.length(), 1e-5f);
        if (c.v.x == 0 && c.v.z == 0) continue;
        // Heading and pitch of the result are those of v plus the offsets.
        const CEulerAngles before = delta2Orient(c.v), after = delta2Orient(p);
        EXPECT_NEAR(after.heading, before.heading + hOffset, 1e-5f);
        EXPECT_NEAR(after.pitch, before.pitch + pOffset, 1e-5f);
    }
}

TEST(MathPerturb, Cone) {
    gRandomNumber = 11;
    float angle = -1.0f;
    EXPECT_EQ(perturbVector(CVector(1, 2, 3), 0.0f, &angle), CVector(1, 2, 3));
    EXPECT_EQ(angle, -1.0f);       // nothing written
    EXPECT_EQ(gRandomNumber, 11u); // nothing drawn

    const CVector v(0, 0, 5);
    for (int i = 0; i < 50; ++i) {
        const CVector p = perturbVector(v, kHalfPi, &angle);
        EXPECT_NEAR(p.length(), 5.0f, 1e-5f);
        EXPECT_GE(angle, 0.0f);
        EXPECT_LE(angle, kHalfPi);
        const float between = std::acos(std::fmin(1.0f, (p * v) / 25.0f));
        EXPECT_NEAR(between, angle, 2e-3f);
    }
    // Four draws, the angle from the last.
    gRandomNumber = 3;
    inlineRand();
    inlineRand();
    inlineRand();
    const float expected = 0.8f * 0x1p-31f * static_cast<float>(inlineRand());
    const uint32_t afterFour = gRandomNumber;
    gRandomNumber = 3;
    perturbVector(CVector(1, 0, 0), 0.8f, &angle);
    EXPECT_EQ(angle, expected);
    EXPECT_EQ(gRandomNumber, afterFour);
    perturbVector(CVector(1, 0, 0), 0.8f, nullptr);
}

TEST(MathOrientedBox, Search) {
    // The eight corners of an axis-aligned 1 x 2 x 4 box.
    CVector corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = CVector((i & 1) ? 1 : 0, (i & 2) ? 2 : 0, (i & 4) ? 4 : 0);
    CBoundingBox3D box;
    CMatrix orientation;
    findBestOrientedBoundingBox(8, corners, sizeof(CVector), &box, &orientation);
    CMatrix identity;
    identity.identity();
    EXPECT_EQ(orientation, identity);
    EXPECT_EQ(box.min, CVector(0, 0, 0));
    EXPECT_EQ(box.max, CVector(1, 2, 4));

    // A long thin cloud turned 30 degrees in heading is found at heading 30.
    struct Tagged {
        int tag;
        CVector p;
    };
    Tagged cloud[16];
    CMatrix turn;
    turn.genMatrix(CEulerAngles(0, kPi / 6, 0));
    for (int i = 0; i < 16; ++i)
        cloud[i] = {i, turn.xformB2I(CVector(i % 2 * 0.5f, i % 4 / 2 * 0.5f, i / 4 * 3.0f))};
    findBestOrientedBoundingBox(16, &cloud[0].p, sizeof(Tagged), &box, &orientation);
    EXPECT_NEAR(orientation.extractPBH().heading, kPi / 6, 1e-5f);
    EXPECT_NEAR(box.size().z, 9.0f, 1e-4f);

    findBestOrientedBoundingBox(1, &corners[5], sizeof(CVector), &box, &orientation);
    EXPECT_EQ(box.min, corners[5]);
    EXPECT_EQ(box.max, corners[5]);
    EXPECT_EQ(orientation, identity);
    findBestOrientedBoundingBox(0, nullptr, 0, &box, &orientation);
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(orientation, identity);
}

TEST(Math4x4, MultiplyInvertTransform) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float m[16] = {2, 1, 0, 0.5f, -1, 3, 1, 0, 0, 2, 1, 0.25f, 4, 5, 6, 1};
    float before[16];
    std::memcpy(before, m, sizeof m);
    matrixMult(m, m, identity);
    EXPECT_EQ(std::memcmp(m, before, sizeof m), 0);
    matrixMult(m, identity, m);
    EXPECT_EQ(std::memcmp(m, before, sizeof m), 0);

    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    float inv[16];
    invertMatrix(inv, translate);
    const float back[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(inv[k], back[k]) << k;

    // A general matrix times its inverse, in place, is the identity.
    float general[16];
    std::memcpy(general, before, sizeof general);
    invertMatrix(general, general);
    float product[16];
    matrixMult(product, before, general);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(product[k], identity[k], 1e-5f) << k;
    // With row vectors a acts first: translating then scaling scales the offset.
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    matrixMult(product, translate, scale);
    const float origin[3] = {0, 0, 0};
    float out[3];
    transformVectorBy4x4Matrix(out, origin, product);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[1], 4.0f);
    EXPECT_EQ(out[2], 6.0f);

    // The fourth column is ignored: no perspective division.
    float noisy[16];
    std::memcpy(noisy, before, sizeof noisy);
    noisy[3] = noisy[7] = noisy[11] = noisy[15] = 1000.0f;
    const float v[3] = {1, -2, 0.5f};
    float a[3], b[3];
    transformVectorBy4x4Matrix(a, v, before);
    transformVectorBy4x4Matrix(b, v, noisy);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(a[0], 1 * 2.0f + -2 * -1.0f + 0.5f * 0 + 4);
    // The same convention as CXForm.
    CXForm X;
    X.setupLocalToParent({4, 5, 6}, CEulerAngles(0.3f, 1.0f, -0.2f));
    transformVectorBy4x4Matrix(a, v, X.m);
    EXPECT_EQ(CVector(a[0], a[1], a[2]), CVector(v[0], v[1], v[2]) * X);

    // A singular matrix inverts to values that are not finite, silently.
    const float flat[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    invertMatrix(inv, flat);
    EXPECT_FALSE(std::isfinite(inv[0]));
}

} // namespace
} // namespace core_math_launch_test
