// Quaternions: the engine's product, conversions, angle-axis forms, the engine's
// log and exp, slerp, squad and transform interpolation.

#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "core/xform.h"

#include <cmath>

namespace core_math_quat_test {
namespace {

void expectNear(const CQuat& q, const CQuat& expected, float tol = 1e-6f) {
    EXPECT_NEAR(q.w, expected.w, tol);
    EXPECT_NEAR(q.x, expected.x, tol);
    EXPECT_NEAR(q.y, expected.y, tol);
    EXPECT_NEAR(q.z, expected.z, tol);
}

void expectNear(const CVector& v, const CVector& expected, float tol = 1e-6f) {
    EXPECT_NEAR(v.x, expected.x, tol);
    EXPECT_NEAR(v.y, expected.y, tol);
    EXPECT_NEAR(v.z, expected.z, tol);
}

void expectNear(const CXForm& a, const CXForm& b, float tol = 1e-5f) {
    for (int k = 0; k < 15; ++k) {
        if (k % 4 != 3) {
            EXPECT_NEAR(a.m[k], b.m[k], tol) << "element " << k;
        }
    }
}

// The same rotation: q and -q both count.
void expectSameRotation(const CQuat& a, const CQuat& b, float tol = 1e-5f) {
    const float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    EXPECT_NEAR(std::fabs(d), 1.0f, tol);
}

const CQuat kIdentity(1, 0, 0, 0);

TEST(MathQuat, LayoutAndIdentity) {
    static_assert(sizeof(CQuat) == 16);
    CQuat q;
    q.identity();
    EXPECT_EQ(&q.w, reinterpret_cast<float*>(&q)); // scalar first
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x + q.y + q.z, 0.0f);
}

// a * b is a followed by b: the Hamilton product with the operands exchanged.
TEST(MathQuat, EngineProductOrder) {
    const CQuat a = quatRotAxis(0.7f, kUnitVectorX);
    const CQuat b = quatRotAxis(-1.1f, kUnitVectorY);
    const CQuat ab = a * b;
    expectNear(kIdentity * a, a, 0);
    expectNear(a * kIdentity, a, 0);
    CXForm composed;
    composed.setRotationFromQuat(ab);
    composed.setTrans(vzero);
    expectNear(composed, quat2xform(a) * quat2xform(b));
    const CVector v(0.3f, -2, 1);
    expectNear(v * quat2xform(ab), (v * quat2xform(a)) * quat2xform(b), 1e-5f);
    // The textbook order differs for rotations about different axes.
    const CQuat ba = b * a;
    EXPECT_GT(std::fabs(ab.x * ba.x + ab.y * ba.y + ab.z * ba.z + ab.w * ba.w - 1.0f), 1e-3f);
    // Written out: x, y, z follow the exchanged Hamilton product.
    const CQuat p(1, 2, 3, 4), q(5, 6, 7, 8);
    const CQuat pq = p * q;
    EXPECT_EQ(pq.w, 5 - (12 + 21 + 32.0f));
    EXPECT_EQ(pq.x, 6 + 10 + 4 * 7 - 3 * 8.0f);
    EXPECT_EQ(pq.y, 7 + 15 + 2 * 8 - 4 * 6.0f);
    EXPECT_EQ(pq.z, 8 + 20 + 3 * 6 - 2 * 7.0f);
    CQuat r = p;
    r *= q;
    EXPECT_EQ(r.w, pq.w);
    EXPECT_EQ(r.z, pq.z);
}

TEST(MathQuat, AngleAxis) {
    const CQuat turn = quatRotAxis(kHalfPi, kUnitVectorY);
    expectNear(kUnitVectorZ * quat2xform(turn), kUnitVectorX); // like heading pi/2
    CMatrix fromQuat, heading;
    fromQuat.fromQuatL2P(turn);
    heading.genMatrix(CEulerAngles(0, kHalfPi, 0));
    EXPECT_TRUE(fromQuat.isEqualToWithinTolerance(heading, 1e-6f));

    struct Case {
        CQuat q;
        float angle;
        CVector axis;
    };
    const Case cases[] = {
        {quatRotAxis(0.5f, kUnitVectorZ), 0.5f, kUnitVectorZ},
        {quatRotAxis(-2.0f, kUnitVectorX), -2.0f, kUnitVectorX},
        {CQuat(-1, 0, 0, 0), 0.0f, vzero}, // 2 atan2(0, -1) = 2 pi, wrapped
        {kIdentity, 0.0f, vzero},
        {quatRotAxis(3.0f, kUnitVectorY), 3.0f, kUnitVectorY},
    };
    for (const Case& c : cases) {
        float angle;
        CVector axis;
        c.q.extractAngleAndAxis(&angle, &axis);
        if (c.axis == vzero) {
            EXPECT_NEAR(std::fabs(wrapPi(angle)), 0.0f, 1e-6f);
            EXPECT_EQ(axis, vzero);
        } else {
            // The same rotation, possibly as the opposite angle about the opposite axis.
            expectSameRotation(quatRotAxis(angle, axis), c.q);
            EXPECT_LE(std::fabs(angle), kPi);
        }
        c.q.extractAngleAndAxis(nullptr, nullptr);
    }
    expectSameRotation(quatPow(quatRotAxis(1.2f, kUnitVectorX), 0.5f), quatRotAxis(0.6f, kUnitVectorX));
    expectSameRotation(quatPow(quatRotAxis(1.2f, kUnitVectorX), -1.0f), quatRotAxis(-1.2f, kUnitVectorX));
}

TEST(MathQuat, EngineLogAndExp) {
    // The log scales the vector part by the angle only (not divided by its sine).
    const CQuat l = quatLog(CQuat(std::cos(0.1f), std::sin(0.1f), 0, 0));
    EXPECT_EQ(l.w, 0.0f);
    EXPECT_NEAR(l.x, 0.1f * std::sin(0.1f), 1e-7f);
    EXPECT_NEAR(l.x, 0.00998f, 1e-5f);
    EXPECT_EQ(quatLog(CQuat(-1.5f, 1, 0, 0)).x, kPi);
    EXPECT_EQ(quatLog(CQuat(1.5f, 1, 0, 0)).x, 0.0f);
    expectNear(quatExp(CQuat(0, 0, 0, 0)), kIdentity, 0);
    expectNear(quatExp(CQuat(7, 0, 0, 0)), kIdentity, 0); // w is ignored
    expectNear(quatExp(CQuat(0, 0, 0.3f, 0)), CQuat(std::cos(0.3f), 0, std::sin(0.3f), 0));
}

TEST(MathQuat, Slerp) {
    const CQuat q0 = quatRotAxis(0.3f, kUnitVectorX);
    const CQuat q1 = quatRotAxis(1.3f, kUnitVectorX);
    const CQuat s0 = slerp(q0, q1, 0), s1 = slerp(q0, q1, 1);
    EXPECT_EQ(s0.w, q0.w);
    EXPECT_EQ(s0.x, q0.x);
    EXPECT_EQ(s1.w, q1.w);
    EXPECT_EQ(s1.x, q1.x);
    expectNear(slerp(q0, q1, -1), q0, 0);
    expectNear(slerp(q0, q1, 2), q1, 0);
    expectNear(slerp(q0, q1, 0.5f), quatRotAxis(0.8f, kUnitVectorX));
    // A quarter of a 90-degree turn about y is 22.5 degrees.
    expectNear(slerp(kIdentity, quatRotAxis(kHalfPi, kUnitVectorY), 0.25f),
               quatRotAxis(kPi / 8, kUnitVectorY));
    // Antiparallel: -q0 is q0 itself, so the blend is linear between equals.
    const CQuat minus(-q0.w, -q0.x, -q0.y, -q0.z);
    expectNear(slerp(q0, minus, 0.5f), q0, 0);
    // The shorter arc: 350 degrees the other way round is 10 degrees.
    const CQuat far = quatRotAxis(k2Pi - 0.2f, kUnitVectorZ);
    expectSameRotation(slerp(kIdentity, far, 0.5f), quatRotAxis(-0.1f, kUnitVectorZ));
}

TEST(MathQuat, Squad) {
    const CQuat q1 = quatRotAxis(0.2f, kUnitVectorY), q2 = quatRotAxis(1.0f, kUnitVectorX);
    const CQuat s1 = quatRotAxis(2.0f, kUnitVectorZ), s2 = quatRotAxis(-1.0f, kUnitVectorY);
    expectNear(squad(q1, q2, s1, s2, 0), q1, 0);
    expectNear(squad(q1, q2, s1, s2, 1), q2, 0);
    const CQuat mid = squad(q1, q2, s1, s2, 0.5f);
    expectNear(mid, slerp(slerp(q1, q2, 0.5f), slerp(s1, s2, 0.5f), 0.5f), 0);

    // Keys evenly spaced about one axis: the control point is the key itself.
    const CQuat prev = quatRotAxis(0.2f, kUnitVectorY), cur = quatRotAxis(0.5f, kUnitVectorY),
                next = quatRotAxis(0.8f, kUnitVectorY);
    expectSameRotation(squad_computeIntermediatePoint(prev, cur, next), cur, 1e-6f);
    // The engine's inverse negates the scalar part; the textbook conjugate gives a
    // different point for uneven keys.
    const CQuat uneven = quatRotAxis(1.4f, kUnitVectorX);
    const CQuat point = squad_computeIntermediatePoint(prev, cur, uneven);
    const CQuat conj(cur.w, -cur.x, -cur.y, -cur.z);
    const CQuat l1 = quatLog(uneven * conj), l2 = quatLog(prev * conj);
    const CQuat textbook =
        quatExp(CQuat(0, -0.25f * (l1.x + l2.x), -0.25f * (l1.y + l2.y), -0.25f * (l1.z + l2.z))) * cur;
    EXPECT_GT(std::fabs(std::fabs(point.w * textbook.w + point.x * textbook.x + point.y * textbook.y +
                                  point.z * textbook.z) -
                        1.0f),
              1e-4f);
    const CQuat inv(-cur.w, cur.x, cur.y, cur.z);
    const CQuat e1 = quatLog(uneven * inv), e2 = quatLog(prev * inv);
    const CQuat ours =
        quatExp(CQuat(0, -0.25f * (e1.x + e2.x), -0.25f * (e1.y + e2.y), -0.25f * (e1.z + e2.z))) * cur;
    expectNear(point, ours, 0);
}

TEST(MathQuat, RotateVectorIntoVector) {
    struct Case {
        CVector a, b;
    };
    CVector diagonal(1, 1, 1);
    diagonal.normalize();
    const Case cases[] = {
        {kUnitVectorX, kUnitVectorY},  {kUnitVectorZ, diagonal}, {kUnitVectorX, kUnitVectorX},
        {kUnitVectorY, -kUnitVectorY}, // opposite along y: the fallback axis is a x (1, 0, 0)
        {diagonal, -diagonal},
    };
    for (const Case& c : cases) {
        // Nearly opposite unit vectors in floats leave w slightly above 0.
        const CQuat q = quatRotVectorIntoVector(c.a, c.b);
        expectNear(c.a * quat2xform(q), c.b, 5e-4f);
    }
    // Opposite along x: a half turn about (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    expectNear(quatRotVectorIntoVector(kUnitVectorX, -kUnitVectorX), CQuat(0, 0, 0, 1), 0);
    expectNear(quatRotVectorIntoVector(kUnitVectorX, kUnitVectorX), kIdentity, 0);
}

TEST(MathQuat, TransformAndEulerConversions) {
    const CEulerAngles angles[] = {
        {0, 0, 0}, {0.4f, -1.3f, 0.8f}, {-1.4f, 3.0f, -2.9f}, {1.2f, 0.1f, 2.5f}, {0.3f, kPi - 0.01f, 0},
    };
    for (const CEulerAngles& e : angles) {
        const CQuat q = euler2quat_L2P(e);
        CXForm X;
        X.setupLocalToParent(vzero, e);
        expectNear(quat2xform(q), X);
        CMatrix R, fromQ;
        R.genMatrix(e);
        fromQ.fromQuatL2P(q);
        EXPECT_TRUE(fromQ.isEqualToWithinTolerance(R, 1e-6f));
        const CEulerAngles back = quat2euler_L2P(q);
        EXPECT_NEAR(back.pitch, e.pitch, 2e-5f);
        EXPECT_NEAR(back.heading, e.heading, 2e-5f);
        EXPECT_NEAR(back.bank, e.bank, 2e-5f);
        // xform2quat recovers the rotation; the trace branch gives w > 0.
        const CQuat r = xform2quat(X);
        expectSameRotation(r, q);
        CXForm again = X;
        again.setRotationFromQuat(r);
        expectNear(again, X);
    }
    // Every branch of xform2quat: half turns about each axis have trace -1.
    const CVector axes[] = {kUnitVectorX, kUnitVectorY, kUnitVectorZ, {0.6f, 0, 0.8f}};
    for (const CVector& axis : axes) {
        const CXForm X = quat2xform(quatRotAxis(kPi, axis));
        CXForm again = X;
        again.setRotationFromQuat(xform2quat(X));
        expectNear(again, X);
    }
    EXPECT_GT(xform2quat(quat2xform(quatRotAxis(1.0f, kUnitVectorY))).w, 0.0f);
    // Gimbal lock: pitch +-pi/2 folds the bank into the heading.
    const CEulerAngles locked = quat2euler_L2P(euler2quat_L2P(CEulerAngles(kHalfPi, 0.5f, 0.2f)));
    EXPECT_EQ(locked.pitch, kHalfPi);
    EXPECT_NEAR(locked.heading, 0.3f, 1e-5f);
    EXPECT_EQ(locked.bank, 0.0f);
    // setRotationFromQuat keeps the translation and accepts a scaled quaternion.
    CXForm T;
    T.setupTranslate({1, 2, 3});
    T.setRotationFromQuat(CQuat(2, 0, 2, 0));
    EXPECT_EQ(T.extractTrans(), CVector(1, 2, 3));
    expectNear(kUnitVectorZ * T, CVector(2, 2, 3), 1e-6f);
}

TEST(MathQuat, TransformTween) {
    CXForm a, b;
    a.setupTranslate({0, 0, 0});
    b.setupTranslate({4, -2, 8});
    CXForm mid;
    mid.setupTranslate({2, -1, 4});
    expectNear(xformTween(a, b, 0.5f), mid);
    EXPECT_TRUE(xformTween(a, b, 0) == a);
    EXPECT_TRUE(xformTween(a, b, 1.5f) == b);

    // Scale 2 and scale 4 with the same rotation give scale 3.
    CXForm rot, s2, s4, s3;
    rot.setupLocalToParent({1, 1, 1}, CEulerAngles(0.2f, 0.9f, 0));
    s2.setupScale(2);
    s4.setupScale(4);
    s3.setupScale(3);
    expectNear(xformTween(s2 * rot, s4 * rot, 0.5f), s3 * rot);
    // Rotation spherically, scale per axis linearly.
    CXForm h0, h1, hm;
    h0.setupLocalToParent(vzero, CEulerAngles(0, 0, 0));
    h1.setupLocalToParent(vzero, CEulerAngles(0, 1.0f, 0));
    hm.setupLocalToParent(vzero, CEulerAngles(0, 0.25f, 0));
    CXForm stretch;
    stretch.setupScaleAboutPoint({1, 3, 1}, vzero);
    CXForm expected = hm;
    for (int k = 4; k < 7; ++k) expected.m[k] *= 1.5f; // a quarter of the way from 1 to 3
    expectNear(xformTween(h0, stretch * h1, 0.25f), expected);
}

} // namespace
} // namespace core_math_quat_test
