// Rotation matrices: construction from angles, directions and quaternions,
// reading angles back, applying, composing and the validity tests.

#include <gtest/gtest.h>

#include "core/dirmat.h"
#include "core/xform.h"

#include <cmath>

namespace core_math_matrix_test {
namespace {

CMatrix fromAngles(float pitch, float heading, float bank) {
    CMatrix m;
    m.genMatrix(CEulerAngles(pitch, heading, bank));
    return m;
}

CMatrix rows(CVector r0, CVector r1, CVector r2) {
    return {r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z};
}

void expectNear(const CVector& v, const CVector& expected, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, expected.x, tol);
    EXPECT_NEAR(v.y, expected.y, tol);
    EXPECT_NEAR(v.z, expected.z, tol);
}

void expectNear(const CMatrix& a, const CMatrix& b, float tol = 1e-6f) {
    const float* x = &a.m0;
    const float* y = &b.m0;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(x[i], y[i], tol) << "element " << i;
}

TEST(MathMatrix, LayoutAndIdentity) {
    static_assert(sizeof(CMatrix) == 36);
    CMatrix m;
    m.identity();
    EXPECT_EQ(m, rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    EXPECT_EQ(fromAngles(0, 0, 0), m);
    const CEulerAngles e = m.extractPBH();
    EXPECT_EQ(e.pitch, 0.0f);
    EXPECT_EQ(e.heading, 0.0f);
    EXPECT_EQ(e.bank, 0.0f);
}

// Heading pi/2 turns the forward axis onto +x; the matrix acts on column
// vectors, so its columns (not its rows) are the body axes.
TEST(MathMatrix, ColumnVectorConvention) {
    const CMatrix m = fromAngles(0, kHalfPi, 0);
    expectNear(m, rows({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}), 1e-7f);
    expectNear(m.getBodyZAxisInInertialSpace(), {1, 0, 0}, 1e-7f);
    expectNear(m.xformB2I({0, 0, 1}), {1, 0, 0}, 1e-7f);
    expectNear(m.xformI2B({1, 0, 0}), {0, 0, 1}, 1e-7f);
    // Forward column equals orient2Delta for arbitrary angles.
    const CEulerAngles e(0.4f, -2.1f, 0.9f);
    const CMatrix g = fromAngles(e.pitch, e.heading, e.bank);
    EXPECT_EQ(g.getBodyZAxisInInertialSpace(), orient2Delta(e));
    // Positive pitch tilts forward down; positive bank tilts up toward -x.
    EXPECT_LT(fromAngles(0.3f, 0, 0).getBodyZAxisInInertialSpace().y, 0.0f);
    EXPECT_LT(fromAngles(0, 0, 0.3f).getBodyYAxisInInertialSpace().x, 0.0f);
    // Bank is applied to body vectors first, heading last.
    const CMatrix hb = fromAngles(0, kHalfPi, kHalfPi);
    expectNear(hb.xformB2I({1, 0, 0}), {0, 1, 0}, 1e-6f);
    expectNear(g.xformYB2I(2.0f), g.getBodyYAxisInInertialSpace() * 2.0f, 0);
    expectNear(g.xformZB2I(-3.0f), g.getBodyZAxisInInertialSpace() * -3.0f, 0);
}

TEST(MathMatrix, ExtractRoundTrip) {
    const float pitches[] = {-1.49f, -0.7f, 0.0f, 0.3f, 1.49f};
    const float others[] = {-3.1f, -1.2f, 0.0f, 0.5f, 2.9f};
    for (float p : pitches)
        for (float h : others)
            for (float b : others) {
                const CEulerAngles e = fromAngles(p, h, b).extractPBH();
                EXPECT_NEAR(e.pitch, p, 2e-5f);
                EXPECT_NEAR(e.heading, h, 2e-5f);
                EXPECT_NEAR(e.bank, b, 2e-5f);
            }
}

TEST(MathMatrix, GimbalLock) {
    struct Case {
        float pitch, heading, bank, expectedHeading;
    };
    // At pitch +pi/2 the heading absorbs the bank as h - b, at -pi/2 as h + b.
    const Case cases[] = {
        {kHalfPi, 0.5f, 0.2f, 0.3f},
        {-kHalfPi, 0.5f, 0.2f, 0.7f},
        {kHalfPi, -1.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        const CEulerAngles e = fromAngles(c.pitch, c.heading, c.bank).extractPBH();
        EXPECT_EQ(e.pitch, c.pitch);
        EXPECT_NEAR(e.heading, c.expectedHeading, 1e-6f);
        EXPECT_EQ(e.bank, 0.0f);
    }
}

TEST(MathMatrix, LookInDirection) {
    struct Case {
        CVector d;
        CVector side, up;
    };
    const Case cases[] = {
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        CMatrix m;
        m.setupToLookInDirection(c.d);
        EXPECT_EQ(m.getBodyXAxisInInertialSpace(), c.side);
        EXPECT_EQ(m.getBodyYAxisInInertialSpace(), c.up);
        EXPECT_EQ(m.getBodyZAxisInInertialSpace(), c.d);
        EXPECT_FALSE(m.isMirrored());
        EXPECT_FALSE(m.isBadRotMatrix());
    }
    CMatrix east;
    east.setupToLookInDirection({1, 0, 0});
    expectNear(east, fromAngles(0, kHalfPi, 0), 1e-7f);
    // A tilted direction: no bank, and up = forward x side.
    CVector d(0.3f, -0.5f, 0.6f);
    d.normalize();
    CMatrix m;
    m.setupToLookInDirection(d);
    EXPECT_EQ(m.getBodyXAxisInInertialSpace().y, 0.0f);
    expectNear(m.getBodyYAxisInInertialSpace(), d.crossProduct(m.getBodyXAxisInInertialSpace()));
    EXPECT_NEAR(m.extractPBH().bank, 0.0f, 1e-6f);
    EXPECT_FALSE(m.isBadRotMatrix());
}

TEST(MathMatrix, FromQuaternion) {
    // A quarter turn about +y is heading pi/2; scaling q changes nothing.
    const float h = std::sqrt(0.5f);
    CMatrix m;
    m.fromQuatL2P(CQuat(h, 0, h, 0));
    expectNear(m, fromAngles(0, kHalfPi, 0), 1e-6f);
    CMatrix scaled;
    scaled.fromQuatL2P(CQuat(3 * h, 0, 3 * h, 0));
    expectNear(scaled, m, 1e-6f);
    // The zero quaternion gives an infinite scale, reported by nothing.
    CMatrix bad;
    bad.fromQuatL2P(CQuat(0, 0, 0, 0));
    EXPECT_FALSE(std::isfinite(bad.m1) && std::isfinite(bad.m0));
}

TEST(MathMatrix, Concatenate) {
    const CMatrix a = fromAngles(0.3f, 1.1f, -0.4f);
    const CMatrix b = fromAngles(-0.2f, 0.5f, 0.9f);
    CMatrix ab;
    matrixConcatonate(&ab, a, b);
    // b acts first on a body vector.
    const CVector v(0.3f, -1.2f, 2.0f);
    expectNear(ab.xformB2I(v), a.xformB2I(b.xformB2I(v)), 1e-5f);
    CMatrix inPlaceA = a;
    matrixConcatonate(&inPlaceA, inPlaceA, b);
    EXPECT_EQ(inPlaceA, ab);
    CMatrix inPlaceB = b;
    matrixConcatonate(&inPlaceB, a, inPlaceB);
    EXPECT_EQ(inPlaceB, ab);
    // Heading then heading adds up.
    CMatrix twice;
    matrixConcatonate(&twice, fromAngles(0, 0.5f, 0), fromAngles(0, 0.25f, 0));
    EXPECT_NEAR(twice.extractPBH().heading, 0.75f, 1e-6f);
}

TEST(MathMatrix, ValidityTests) {
    CMatrix m = fromAngles(0.2f, 0.7f, -0.3f);
    EXPECT_FALSE(m.isBadRotMatrix());
    EXPECT_FALSE(m.isMirrored());
    EXPECT_TRUE(m == m);
    EXPECT_TRUE(m.isEqualToWithinTolerance(m, 0.0f));

    const float scales[] = {1.02f, 1.004f};
    for (float s : scales) {
        CMatrix scaled = m;
        scaled.m1 *= s, scaled.m4 *= s, scaled.m7 *= s; // column 1
        EXPECT_EQ(scaled.isBadRotMatrix(), s > 1.01f) << s;
    }
    const CMatrix mirror = rows({-1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    EXPECT_FALSE(mirror.isBadRotMatrix());
    EXPECT_TRUE(mirror.isMirrored());
    const CMatrix sheared = rows({1, 0.2f, 0}, {0, 1, 0}, {0, 0, 1});
    EXPECT_TRUE(sheared.isBadRotMatrix());

    // Ten degrees apart about y: cos 10 degrees is about 0.985.
    const float ten = 10.0f * kPi / 180.0f;
    const CMatrix a = fromAngles(0, 0, 0), b = fromAngles(0, ten, 0);
    EXPECT_FALSE(a.isEqualToWithinTolerance(b, 0.01f));
    EXPECT_TRUE(a.isEqualToWithinTolerance(b, 0.02f));

    CMatrix withNaN = m;
    withNaN.m4 = std::nanf("");
    EXPECT_FALSE(withNaN == withNaN);

    CMatrix forward = m;
    forward.setBodyZAxisInInertialSpace({0, 0, 1});
    EXPECT_EQ(forward.getBodyZAxisInInertialSpace(), CVector(0, 0, 1));
    EXPECT_EQ(forward.getBodyXAxisInInertialSpace(), m.getBodyXAxisInInertialSpace());
}

} // namespace
} // namespace core_math_matrix_test
