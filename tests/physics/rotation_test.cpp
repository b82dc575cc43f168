// Rotation, quaternion and vector kernels against their closed forms.
#include "physics/rotation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace physics_rotation_test {
namespace {

struct Normalize3Case {
    float in[3];
    float out[3];
};

// A zero vector has no direction and becomes the x axis. In the last case the squares, near 1e61,
// exceed the float range, so the vector has to be scaled down before its length is taken.
TEST(Rotation, Normalize3KeepsSignsAndPicksXOnTies) {
    const float h = std::sqrt(0.5f);
    const Normalize3Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}},
        {{0, -5, 0}, {0, -1, 0}},
        {{3, 3, 0}, {h, h, 0}},
        {{-3, 0, 4}, {-0.6f, 0, 0.8f}},
        {{3e30f, 4e30f, 0}, {0.6f, 0.8f, 0}}, // no overflow of the squares
    };
    for (const auto& c : cases) {
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        Normalize3(v);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.out[i], 1e-6f) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

// The scalar part comes first, so the identity is (1, 0, 0, 0).
TEST(Rotation, Normalize4OfZeroIsIdentity) {
    float q[4] = {0, 0, 0, 0};
    Normalize4(q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1], 0.0f);
    float r[4] = {2, 0, 0, 2};
    Normalize4(r);
    EXPECT_NEAR(r[0], std::sqrt(0.5f), 1e-7f);
    EXPECT_NEAR(r[3], std::sqrt(0.5f), 1e-7f);
}

TEST(Rotation, ProductsUseRowsAndColumns) {
    // A rotation of 90 degrees about z: x goes to y.
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const float x[3] = {1, 0, 0};
    float out[3];
    // Matrices are 3x4 by rows, so row 1 starts at R[4]. The 0 form multiplies by rows and reads
    // out[1] from R[4] = 1; the 1 form multiplies by columns, which is the transpose and so the
    // inverse rotation, and reads R[1] = -1.
    dMULTIPLY0_331(out, R, x);
    EXPECT_EQ(out[1], 1.0f);
    dMULTIPLY1_331(out, R, x);
    EXPECT_EQ(out[1], -1.0f);
    float RR[12] = {};
    RR[3] = 7.0f;
    dMULTIPLY0_333(RR, R, R);
    EXPECT_EQ(RR[0], -1.0f);
    EXPECT_EQ(RR[5], -1.0f);
    EXPECT_EQ(RR[10], 1.0f);
    EXPECT_EQ(RR[3], 7.0f); // the fourth column is not written
    // The two digits of dDOT are the strides of its arguments: 1 walks along a row, 4 down a
    // column. dDOT14(a + 4, a) is row (4, 5, 6) with column (1, 4, 7), or 66.
    const float a[12] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0};
    EXPECT_EQ(dDOT14(a + 4, a), 4 * 1 + 5 * 4 + 6 * 7.0f);
    EXPECT_EQ(dDOT41(a + 1, x), 2.0f);
    EXPECT_EQ(dDOT44(a, a + 2), 1 * 3 + 4 * 6 + 7 * 9.0f);
}

TEST(Rotation, ValidRChecksDeterminantAndFourthColumn) {
    float R[12];
    dRSetIdentity(R);
    EXPECT_EQ(isValidR(R), 1);
    // R[7] is in the fourth column, which must be exactly zero; even 1e-9 is refused.
    R[7] = 1e-9f;
    EXPECT_EQ(isValidR(R), 0);
    dRSetIdentity(R);
    R[10] = -1.0f; // a mirror
    EXPECT_EQ(isValidR(R), 0);
    dRSetIdentity(R);
    // The determinant is now about 1 + 4e-6, already outside the tolerance.
    R[0] = 1.0f + 4e-6f;
    EXPECT_EQ(isValidR(R), 0);
}

TEST(Rotation, FromTwoAxes) {
    float R[12];
    // Filled with 5 so that an entry left unwritten shows, the fourth column included. The first
    // axis is normalized to (1, 0, 0), and the second loses its part along it, so (1, 1, 0)
    // becomes (0, 1, 0).
    for (float& f : R) f = 5.0f;
    dRFrom2Axes(R, 2, 0, 0, 1, 1, 0);
    float I[12];
    dRSetIdentity(I);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(R[i], I[i]) << i;

    for (float& f : R) f = 5.0f;
    dRFrom2Axes(R, 1, 0, 0, -3, 0, 0); // parallel: unchanged
    dRFrom2Axes(R, 0, 0, 0, 0, 1, 0);  // zero: unchanged
    for (float f : R) EXPECT_EQ(f, 5.0f);

    // The new axes are the columns of R: x' = (0, 0, 1) puts its 1 in R[8], and z' = x' × y' puts
    // its 1 in R[6].
    dRFrom2Axes(R, 0, 0, 1, 1, 0, 0); // x' = z, y' = x, z' = y
    EXPECT_EQ(R[8], 1.0f);
    EXPECT_EQ(R[1], 1.0f);
    EXPECT_EQ(R[6], 1.0f);
    EXPECT_EQ(isValidR(R), 1);
}

TEST(Rotation, QuaternionConversions) {
    float R[12], q[4];
    dRSetIdentity(R);
    dRtoQ(R, q);
    EXPECT_EQ(q[0], 1.0f);
    EXPECT_EQ(q[1], 0.0f);
    const float qx[4] = {0, 1, 0, 0};
    dQtoR(qx, R);
    EXPECT_EQ(R[0], 1.0f);
    EXPECT_EQ(R[5], -1.0f);
    EXPECT_EQ(R[10], -1.0f);

    // Round trips through each branch of dRtoQ (trace >= 0, and each axis largest).
    const float s = std::sqrt(0.5f);
    // The first has trace 1. The next three are half turns with trace -1, one for each axis. (0,
    // s, s, 0) makes x and y tie up to rounding, and the last has trace 0, on the edge between
    // branches.
    const float quats[][4] = {{s, s, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                              {0, 0, 0, 1}, {0, s, s, 0}, {0.5f, 0.5f, 0.5f, 0.5f}};
    for (const auto& qq : quats) {
        float M[12] = {}, back[4];
        dQtoR(qq, M);
        dRtoQ(M, back);
        // q and -q are the same rotation, so dRtoQ may return either; a negative dot product flips
        // the sign before comparing.
        float sign = back[0] * qq[0] + back[1] * qq[1] + back[2] * qq[2] + back[3] * qq[3] < 0 ? -1.0f : 1.0f;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * back[i], qq[i], 1e-6f);
    }
}

TEST(Rotation, HamiltonProductsAndConjugates) {
    const float s = std::sqrt(0.5f);
    const float qz[4] = {s, 0, 0, s}; // 90 degrees about z
    const float qx[4] = {s, s, 0, 0}; // 90 degrees about x
    float r[4];
    // Form 1 conjugates the first factor and form 2 the second, so a unit quaternion with itself
    // gives the identity in both.
    dQMultiply1(r, qz, qz);
    EXPECT_NEAR(r[0], 1.0f, 1e-7f);
    EXPECT_NEAR(r[3], 0.0f, 1e-7f);
    dQMultiply2(r, qz, qz);
    EXPECT_NEAR(r[0], 1.0f, 1e-7f);
    // qz·qx applies qx first: the rotated frame's x axis stays x and then turns to y.
    dQMultiply0(r, qz, qx);
    float R[12] = {};
    dQtoR(r, R);
    // R[4] is the y part of the turned x axis. The other order, qx·qz, would take x to y and then
    // to z, leaving 0 here.
    EXPECT_NEAR(R[4], 1.0f, 1e-6f);
    float c[4];
    dQMultiply3(c, qz, qx); // conj(qz)·conj(qx) = conj(qx·qz)
    float d[4];
    dQMultiply0(d, qx, qz);
    EXPECT_NEAR(c[0], d[0], 1e-7f);
    for (int i = 1; i < 4; ++i) EXPECT_NEAR(c[i], -d[i], 1e-7f);
}

TEST(Rotation, AngularVelocityDerivative) {
    const float q[4] = {1, 0, 0, 0};
    const float w[3] = {0, 0, 2};
    float dq[4];
    dWtoDQ(w, q, dq);
    EXPECT_EQ(dq[0], 0.0f);
    EXPECT_EQ(dq[3], 1.0f);
    const float q2[4] = {0, 1, 0, 0};
    // z × x = y, so the y part is 0.5 * 2 = 1. With the factors swapped it would be -1, so this
    // case fixes the order, which the identity above cannot.
    dWtoDQ(w, q2, dq); // 0.5·(0, w)·(0, x) = 0.5·(-(w·x), w × x)
    EXPECT_EQ(dq[0], 0.0f);
    EXPECT_EQ(dq[2], 1.0f);
}

} // namespace
} // namespace physics_rotation_test
