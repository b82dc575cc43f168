// Point masses, springs and spring-dampers.

#include <gtest/gtest.h>

#include "physics/physics.h"

namespace physics_point_mass_test {
namespace {

// Force -4 on mass 2 accelerates at -2, so a step of 0.5 gives velocity -1 and moves y from 1 to
// 0.5. Explicit Euler would leave y at 1, as the old velocity is zero. simulate adds no gravity
// itself, or the velocity would be -17.
TEST(PointMassTest, SimulateIsSemiImplicitEuler) {
    EXPECT_EQ(sGravitation, CVector(0, -32, 0));
    PhysicsNode n(2.0f);
    n.setPos({1, 1, 1});
    n.applyForce({0, -4, 0});
    n.simulate(0.5f);
    EXPECT_EQ(n.velocity, CVector(0, -1, 0));
    EXPECT_EQ(n.position, CVector(1, 0.5f, 1)); // moved with the new velocity
    EXPECT_EQ(n.force, CVector(0, -4, 0));      // left for the owner
    n.init();
    EXPECT_EQ(n.force, CVector(0, 0, 0));
    EXPECT_EQ(n.position, CVector(1, 0.5f, 1));
    n.reset();
    EXPECT_EQ(n.position, CVector(0, 0, 0));
    EXPECT_EQ(n.velocity, CVector(0, 0, 0));
    EXPECT_EQ(PhysicsNode().mass, 1.0f);
}

TEST(PointMassTest, Springs) {
    struct Case {
        float gap;
        bool oneSided;
        float forceOnA; // x component
        float magnitude;
    };
    // The rest length stays at its default, which these numbers put at 1: a gap of 3 gives 2 * (3
    // - 1) = 4. At gap 0 there is no direction to push along, so the force is 0, not 2.
    const Case cases[] = {
        {3.0f, false, -4.0f, 4.0f}, // stretched by 2: pulls together
        {3.0f, true, -4.0f, 4.0f},  // a rope pulls too
        {0.5f, false, 1.0f, 1.0f},  // compressed: pushes apart
        {0.5f, true, 0.0f, 0.0f},   // a rope never pushes
        {0.0f, false, 0.0f, 0.0f},  // same position: no force
    };
    for (const Case& c : cases) {
        PhysicsNode a, b;
        a.setPos({c.gap, 0, 0});
        PhysicsSpring s;
        s.nodeA = &a;
        s.nodeB = &b;
        s.stiffness = 2.0f;
        s.oneSided = c.oneSided;
        // A stale value, so the cases that expect 0 fail if solve returns without writing force.
        s.force = 99.0f;
        s.solve();
        EXPECT_FLOAT_EQ(a.force.x, c.forceOnA) << c.gap << " " << c.oneSided;
        EXPECT_FLOAT_EQ(b.force.x, -c.forceOnA);
        EXPECT_FLOAT_EQ(s.force, c.magnitude);
    }
}

TEST(PointMassTest, SpringDampers) {
    CSpring s;
    s.stiffness = 10.0f;
    s.damping = -4.0f;
    s.maxDisplacement = 0.5f;
    EXPECT_FLOAT_EQ(s.calculateForce(0.8f, 0.0f), 5.0f); // clamped to 0.5
    EXPECT_EQ(s.lastDisplacement, 0.8f);                 // recorded as given
    EXPECT_EQ(s.calculateForce(-0.3f, 0.0f), 0.0f);
    EXPECT_EQ(s.lastDisplacement, -0.3f);
    EXPECT_FLOAT_EQ(s.calculateForce(0.2f, 0.25f), 1.0f); // 2 - 1
    // 2 - 40 would pull with 38; the result is then the spring part alone, not zero.
    EXPECT_FLOAT_EQ(s.calculateForce(0.2f, 10.0f), 2.0f); // never a pull
    EXPECT_EQ(s.lastVelocity, 10.0f);

    CSpring b;
    // Stiffness is 96 / 0.5 = 192, and damping is -2 * 0.5 * sqrt(3 * 192) = -24.
    b.calibrate(3.0f, 32.0f, 0.5f, 1.0f);
    EXPECT_EQ(b.travel, 1.0f);
    EXPECT_EQ(b.dampingRatio, 0.5f);
    EXPECT_NEAR(b.stiffness * 0.5f, 3.0f * 32.0f, 1e-3f); // rests at half the travel
    EXPECT_LT(b.damping, 0.0f);
    EXPECT_NEAR(b.damping * b.damping, 4.0f * 0.25f * 3.0f * b.stiffness, 1e-2f);
    CSpring still;
    // Zero travel must give zero stiffness, not a division by zero.
    still.calibrate(3.0f, 32.0f, 0.5f, 0.0f);
    EXPECT_EQ(still.stiffness, 0.0f);
    EXPECT_EQ(still.damping, -0.0f);
    EXPECT_EQ(simSqrt(-4.0f), 0.0f);
    EXPECT_EQ(simSqrt(9.0f), 3.0f);
}

} // namespace
} // namespace physics_point_mass_test
