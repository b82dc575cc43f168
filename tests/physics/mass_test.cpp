// Mass records of the standard solids and the positive-definite kernels.
#include "physics/mass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace physics_mass_test {
namespace {

constexpr float kPiF = 3.1415927f;

// The inertia is three rows of four floats, so the diagonal sits at 0, 5 and 10, and indices 3, 7
// and 11 are padding that goes unchecked. The absolute 1e-6 leaves a margin where the expected
// value is 0.
void expectDiagonal(const Mass& m, float a, float b, float c) {
    EXPECT_NEAR(m.I[0], a, 1e-4f * std::fabs(a) + 1e-6f);
    EXPECT_NEAR(m.I[5], b, 1e-4f * std::fabs(b) + 1e-6f);
    EXPECT_NEAR(m.I[10], c, 1e-4f * std::fabs(c) + 1e-6f);
    for (int i : {1, 2, 4, 6, 8, 9}) EXPECT_EQ(m.I[i], 0.0f) << i;
}

TEST(Mass, StandardSolids) {
    Mass m;
    MassSetSphereTotal(&m, 2, 1);
    EXPECT_EQ(m.mass, 2.0f);
    expectDiagonal(m, 0.8f, 0.8f, 0.8f);

    MassSetSphere(&m, 3, 2); // density·4.18879·r³
    EXPECT_FLOAT_EQ(m.mass, 3 * 4.18879f * 8);

    // Each diagonal term is m/12 times the squares of the other two edges: 4 + 9 = 13, 1 + 9 = 10,
    // 1 + 4 = 5.
    MassSetBoxTotal(&m, 12, 1, 2, 3);
    expectDiagonal(m, 13, 10, 5);
    // A volume of 6 at density 2 gives the same mass of 12, so the inertia must come out the same.
    MassSetBox(&m, 2, 1, 2, 3);
    EXPECT_EQ(m.mass, 12.0f);
    expectDiagonal(m, 13, 10, 5);

    // Direction 3 is z. M1 is the cylinder of radius 1 and length 2, M2 the two caps taken as one
    // sphere; 0.75 and 1.0 are 3/8·r·l and l²/4, from the caps sitting away from the centre.
    MassSetCapsule(&m, 1, 3, 1, 2);
    const float M1 = 2 * kPiF, M2 = 4 * kPiF / 3;
    EXPECT_NEAR(m.mass, M1 + M2, 1e-5f);
    const float across = M1 * (0.25f + 4 / 12.0f) + M2 * (0.4f + 0.75f + 1.0f);
    expectDiagonal(m, across, across, 0.5f * M1 + 0.4f * M2);

    MassSetCylinderTotal(&m, 6, 2, 1, 2); // along y
    expectDiagonal(m, 6 * (0.25f + 4 / 12.0f), 3, 6 * (0.25f + 4 / 12.0f));
    MassSetCylinder(&m, 1, 1, 1, 2);
    EXPECT_NEAR(m.mass, 2 * kPiF, 1e-5f);
    EXPECT_NEAR(m.I[0], 0.5f * m.mass, 1e-5f);
}

TEST(Mass, AdjustTranslateRotateAdd) {
    Mass m;
    MassSetParameters(&m, 1, 0.5f, 0, 0, 1, 2, 3, 0.1f, 0.2f, 0.3f);
    // Mass and inertia scale by 2/1 while the centre of mass stays put.
    MassAdjust(&m, 2);
    EXPECT_EQ(m.mass, 2.0f);
    EXPECT_EQ(m.c[0], 0.5f);
    EXPECT_FLOAT_EQ(m.I[5], 4.0f);
    EXPECT_FLOAT_EQ(m.I[9], 0.6f);

    // A unit point mass moved to (1, 0, 0).
    MassSetZero(&m);
    // Set by hand, because MassSetParameters aborts on an all-zero inertia.
    m.mass = 1;
    MassTranslate(&m, 1, 0, 0);
    EXPECT_EQ(m.c[0], 1.0f);
    expectDiagonal(m, 0, 1, 1);
    // Off-axis: the off-diagonal products appear, symmetric.
    MassTranslate(&m, 0, 2, 0);
    // With the mass now at (1, 2, 0) the product term is -m·x·y = -2.
    EXPECT_FLOAT_EQ(m.I[1], -2.0f);
    EXPECT_EQ(m.I[4], m.I[1]);

    // A quarter turn about z swaps the x and y inertia.
    MassSetBoxTotal(&m, 12, 1, 2, 3);
    m.c[0] = 1;
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    MassRotate(&m, R);
    expectDiagonal(m, 10, 13, 5);
    EXPECT_NEAR(m.c[1], 1.0f, 1e-7f);

    Mass a, b, zero;
    MassSetSphereTotal(&a, 1, 1);
    MassTranslate(&a, 1, 0, 0);
    MassSetZero(&zero);
    // The byte comparison covers the padding floats too: adding a zero mass must change nothing.
    Mass before = a;
    MassAdd(&a, &zero);
    EXPECT_EQ(std::memcmp(&a, &before, sizeof(Mass)), 0);
    MassSetSphereTotal(&b, 1, 1);
    MassTranslate(&b, -1, 0, 0);
    MassAdd(&a, &b);
    EXPECT_EQ(a.mass, 2.0f);
    EXPECT_EQ(a.c[0], 0.0f);
    // Each sphere gives 0.4 about x and 0.4 + 1² = 1.4 about y and z.
    expectDiagonal(a, 0.8f, 2.8f, 2.8f);
}

TEST(Mass, PositiveDefiniteKernels) {
    float I[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(IsPositiveDefinite(I, 3), 1);
    I[5] = 0;
    EXPECT_EQ(IsPositiveDefinite(I, 3), 0);
    EXPECT_EQ(I[5], 0.0f); // the test works on a copy

    const float A[12] = {4, 2, 0, 0, 2, 3, 0, 0, 0, 0, 2, 0};
    float inv[12];
    for (float& f : inv) f = 9;
    ASSERT_EQ(InvertPDMatrix(A, inv, 3), 1);
    // A·inv = identity; the padding column is cleared.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = 0;
            for (int k = 0; k < 3; ++k) s += A[4 * i + k] * inv[4 * k + j];
            EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-6f);
        }
    EXPECT_EQ(inv[3], 0.0f);

    const float singular[12] = {1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0};
    // The 9s show that a failed inversion leaves the output alone.
    for (float& f : inv) f = 9;
    EXPECT_EQ(InvertPDMatrix(singular, inv, 3), 0);
    for (float f : inv) EXPECT_EQ(f, 9.0f);

    // The lower factor by hand: √4 = 2, 2/2 = 1, √(5 - 1²) = 2, √9 = 3.
    float F[12] = {4, 2, 0, 0, 2, 5, 0, 0, 0, 0, 9, 0};
    ASSERT_EQ(dFactorCholesky(F, 3), 1);
    EXPECT_EQ(F[0], 2.0f);
    EXPECT_EQ(F[4], 1.0f);
    EXPECT_EQ(F[5], 2.0f);
    EXPECT_EQ(F[10], 3.0f);
}

TEST(Mass, CheckMassOffCentreIsSilent) {
    Mass m;
    // A thin inertia far from the centre: the inertia about the centre of mass is not positive definite.
    MassSetParameters(&m, 1, 5, 0, 0, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(checkMass(&m), 0);
    MassSetParameters(&m, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(checkMass(&m), 1);
}

TEST(MassDeathTest, BadParametersAreFatal) {
    Mass m;
    EXPECT_DEATH(MassSetParameters(&m, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0), "Mass is negative");
    EXPECT_DEATH(MassSetParameters(&m, -1, 0, 0, 0, 1, 1, 1, 0, 0, 0), "Mass is negative");
    EXPECT_DEATH(MassSetParameters(&m, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0), "I is not positive definite");
}

} // namespace
} // namespace physics_mass_test
