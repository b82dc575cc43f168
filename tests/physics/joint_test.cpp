// The limit-and-motor component and the contact joint's rows.
#include "physics/joint.h"
#include "physics/rotation.h"
#include "tests/physics/physics_test_joint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace physics_joint_test {
namespace {

// The expected value for an unset stop and for a bound on the side where a row may push as hard as
// it needs.
constexpr float kInf = std::numeric_limits<float>::infinity();

using physicstest::RowBuffer;

// The contact is filled in by hand rather than created in the world: vtable, two nodes and surface
// are assigned directly, so its storage belongs to the fixture while WorldDestroy is called for
// the world that holds the bodies. Body 1 sits at y = 1 and body 2 at y = -1 with the contact at
// the origin, so the normal (0, 1, 0) points from body 2 towards body 1. Whatever a test doesn't
// set is zero from the memset, including depth, surface mode and first friction direction.
struct JointFixture : ::testing::Test {
    dxWorld* w = WorldCreate();
    dxBody* b1 = BodyCreate(w);
    dxBody* b2 = BodyCreate(w);
    dxJointContact contact;

    JointFixture() {
        std::memset(&contact, 0, sizeof(contact));
        contact.vtable = &contactVtable;
        contact.node[0] = {&contact, b1, nullptr};
        contact.node[1] = {&contact, b2, nullptr};
        BodySetPosition(b1, 0, 1, 0);
        BodySetPosition(b2, 0, -1, 0);
        contact.contact.geom.pos[1] = 0.0f;
        contact.contact.geom.normal[1] = 1.0f;
        contact.contact.surface.mu = 0.6f;
    }
    ~JointFixture() override { WorldDestroy(w); }
};

using ContactRows = JointFixture;

// The table pins three ranges of penetration. Up to 0.04 gives no correction, beyond that the
// speed grows by 30 per unit of depth, and it is capped at 30. So 0.54 gives (0.54 - 0.04) * 30 =
// 15, 1.04 reaches the cap exactly, and 2.04 stays there instead of giving 60.
TEST_F(ContactRows, CorrectingVelocityByDepth) {
    const struct {
        float depth;
        float c;
    } cases[] = {{0.03f, 0.0f}, {0.04f, 0.0f}, {0.54f, 15.0f}, {1.04f, 30.0f}, {2.04f, 30.0f}};
    for (const auto& cs : cases) {
        contact.contact.geom.depth = cs.depth;
        RowBuffer r;
        contactGetInfo2(&contact, &r.info);
        EXPECT_NEAR(r.c[0], cs.c, 1e-4f) << cs.depth;
        EXPECT_EQ(contact.usedRows, 3);
    }
    // A soft ERP replaces the record's.
    contact.contact.geom.depth = 1.04f;
    contact.contact.surface.mode = kContactSoftERP | kContactSoftCFM;
    // Replacing the ERP changes the factor from 30 to 60 * 0.1 = 6, so the depth of 1.04 gives 1.0
    // * 6 = 6. That is well below the cap, which therefore can't hide a wrong factor.
    contact.contact.surface.softErp = 0.1f;
    contact.contact.surface.softCfm = 0.25f;
    RowBuffer r;
    contactGetInfo2(&contact, &r.info);
    EXPECT_NEAR(r.c[0], 6.0f, 1e-4f);
    EXPECT_EQ(r.cfm[0], 0.25f);
}

TEST_F(ContactRows, JacobiansBoundsAndFriction) {
    contact.contact.geom.pos[0] = 1.0f; // p1 = (1, -1, 0), p2 = (1, 1, 0)
    RowBuffer r;
    contactGetInfo2(&contact, &r.info);
    const float n[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.J1l(0)[i], n[i]);
        EXPECT_EQ(r.J2l(0)[i], -n[i]);
    }
    EXPECT_EQ(r.J1a(0)[2], 1.0f);  // (1, -1, 0) x (0, 1, 0)
    EXPECT_EQ(r.J2a(0)[2], -1.0f); // -((1, 1, 0) x (0, 1, 0))
    // A contact may push the bodies apart but not pull them together, hence zero below and no
    // limit above.
    EXPECT_EQ(r.lo[0], 0.0f);
    EXPECT_EQ(r.hi[0], kInf);
    // Friction directions: perpendicular to n and to each other.
    for (int row : {1, 2}) {
        EXPECT_NEAR(dDOT(r.J1l(row), n), 0.0f, 1e-7f);
        EXPECT_NEAR(dDOT(r.J1l(row), r.J1l(row)), 1.0f, 1e-6f);
        // With no mode flags set, mu is used directly as a force bound. A findex of -1 ties the
        // row to no other row, so the bound stays 0.6 whatever the normal force is.
        EXPECT_EQ(r.lo[row], -0.6f);
        EXPECT_EQ(r.hi[row], 0.6f);
        EXPECT_EQ(r.findex[row], -1);
    }
    EXPECT_NEAR(dDOT(r.J1l(1), r.J1l(2)), 0.0f, 1e-7f);

    // The approximation flags turn mu and mu2 into coefficients of the normal force: findex
    // becomes 0, the normal's row, and hi holds the coefficient. Every optional value differs from
    // the others, so one copied to the wrong row shows up.
    contact.contact.surface.mode = kContactMu2 | kContactFDir1 | kContactMotion1 | kContactMotion2 |
                                   kContactSlip1 | kContactSlip2 | kContactApprox1_1 | kContactApprox1_2;
    contact.contact.surface.mu2 = 0.2f;
    contact.contact.surface.motion1 = 3.0f;
    contact.contact.surface.motion2 = 4.0f;
    contact.contact.surface.slip1 = 0.5f;
    contact.contact.surface.slip2 = 0.75f;
    // The other two components are still zero, which makes this the unit vector (0, 0, 1),
    // perpendicular to the normal. The second direction then follows from the cross product.
    contact.contact.frictionDir1[2] = 1.0f;
    RowBuffer q;
    contactGetInfo2(&contact, &q.info);
    EXPECT_EQ(q.J1l(1)[2], 1.0f);
    EXPECT_EQ(q.J1l(2)[0], 1.0f); // n x t1 = (0, 1, 0) x (0, 0, 1)
    EXPECT_EQ(q.c[1], 3.0f);
    EXPECT_EQ(q.c[2], 4.0f);
    EXPECT_EQ(q.hi[1], 0.6f);
    EXPECT_EQ(q.hi[2], 0.2f);
    EXPECT_EQ(q.findex[1], 0);
    EXPECT_EQ(q.findex[2], 0);
    EXPECT_EQ(q.cfm[1], 0.5f);
    EXPECT_EQ(q.cfm[2], 0.75f);
}

TEST_F(ContactRows, ReversedJointNegatesTheNormal) {
    // A reversed joint keeps its single body in node 0, although that body was given as the second
    // one. The normal has to change sign so that the push still goes the right way for it.
    contact.flags = kJointReversed;
    contact.node[1].body = nullptr;
    RowBuffer r;
    contactGetInfo2(&contact, &r.info);
    EXPECT_EQ(r.J1l(0)[1], -1.0f);
    EXPECT_EQ(r.J2l(0)[1], 0.0f); // no second body
}

// Depth is zero here, so the whole of c[0] comes from the bounce. In the first case the speed
// along the normal is -1 - 1 = -2, an approach at 2, which exceeds 0.1 and gives 0.5 * 2 = 1.
TEST_F(ContactRows, BounceRaisesTheCorrectingVelocity) {
    contact.contact.surface.mode = kContactBounce;
    contact.contact.surface.bounce = 0.5f;
    contact.contact.surface.bounceVel = 0.1f;
    const struct {
        float v1, v2, c;
    } cases[] = {
        {-1.0f, 1.0f, 1.0f},  // approaching at 2 ft/s
        {-0.04f, 0.0f, 0.0f}, // slower than bounceVel
        {1.0f, 0.0f, 0.0f},   // separating
    };
    for (const auto& cs : cases) {
        b1->linearVel[1] = cs.v1;
        b2->linearVel[1] = cs.v2;
        RowBuffer r;
        contactGetInfo2(&contact, &r.info);
        EXPECT_NEAR(r.c[0], cs.c, 1e-6f) << cs.v1;
    }
    // With body 2 still at rest from the last case, the approach speed is 5. If the negative
    // threshold were merely compared with it, the result would be 0.5 * 5 = 2.5 rather than 0.
    contact.contact.surface.bounceVel = -1.0f; // a negative threshold never bounces
    b1->linearVel[1] = -5;
    RowBuffer r;
    contactGetInfo2(&contact, &r.info);
    EXPECT_EQ(r.c[0], 0.0f);
}

// Covers the three coordinate axes and two diagonals. The diagonals have two components of equal
// size, so no single component dominates when the perpendicular pair is chosen.
TEST(PlaneSpace, PerpendicularUnitVectors) {
    const float s = std::sqrt(0.5f);
    const float normals[][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0, s, s}, {s, 0, -s}};
    for (const auto& n : normals) {
        float p[3], q[3];
        PlaneSpace(n, p, q);
        EXPECT_NEAR(dDOT(p, n), 0.0f, 1e-6f);
        EXPECT_NEAR(dDOT(q, n), 0.0f, 1e-6f);
        EXPECT_NEAR(dDOT(p, q), 0.0f, 1e-6f);
        EXPECT_NEAR(dDOT(p, p), 1.0f, 1e-6f);
        EXPECT_NEAR(dDOT(q, q), 1.0f, 1e-6f);
    }
    // Perpendicularity alone would accept p turned to any direction around n. This fixes the
    // actual choice for the z axis, on which the friction directions depend when the contact
    // supplies none.
    const float z[3] = {0, 0, 1};
    float p[3], q[3];
    PlaneSpace(z, p, q);
    EXPECT_EQ(p[1], -1.0f); // (0, -n.z, n.y)
}

using LimitMotor = JointFixture;

TEST_F(LimitMotor, ParameterNumbers) {
    // Set before init, which copies them into the component's CFM and into its stop ERP and CFM.
    w->erp = 0.3f;
    w->cfm = 0.002f;
    dxJointLimitMotor lm;
    lm.init(w);
    EXPECT_EQ(lm.get(kParamLoStop), -kInf);
    EXPECT_EQ(lm.get(kParamHiStop), kInf);
    EXPECT_EQ(lm.get(kParamFudgeFactor), 1.0f);
    EXPECT_EQ(lm.get(kParamCFM), 0.002f);
    EXPECT_EQ(lm.get(kParamStopERP), 0.3f);
    EXPECT_EQ(lm.get(kParamStopCFM), 0.002f);
    const struct {
        int num;
        float value;
        float after;
    } cases[] = {
        {kParamLoStop, -1.5f, -1.5f},
        {kParamHiStop, 2.5f, 2.5f},
        {kParamVel, 3.0f, 3.0f},
        {kParamFMax, 4.0f, 4.0f},
        {kParamFMax, -1.0f, 4.0f},
        {kParamFudgeFactor, 0.5f, 0.5f},
        {kParamFudgeFactor, 1.5f, 0.5f},
        {kParamFudgeFactor, -0.1f, 0.5f},
        {kParamBounce, 0.7f, 0.7f},
        {kParamCFM, 0.1f, 0.1f},
        {kParamStopERP, 0.8f, 0.8f},
        {kParamStopCFM, 0.2f, 0.2f},
        {9, 5.0f, 0.0f},
        {-1, 5.0f, 0.0f},
    };
    // The cases share one component and run in order, so a refused value must leave the previous
    // one in place: FMax keeps 4 after -1, and the fudge factor keeps 0.5 after 1.5 and -0.1, both
    // outside 0 to 1. Numbers that name no parameter are ignored by set and read back as 0.
    for (const auto& c : cases) {
        lm.set(c.num, c.value);
        EXPECT_EQ(lm.get(c.num), c.after) << c.num << " " << c.value;
    }
}

// The test stores which stop was reached in limit (1 low, 2 high, 0 neither) and the distance past
// it in limitErr. An angle of -3 is -3 - 1 = -4 from the low stop, more than half a turn, so it is
// replaced by -4 + 6.2832 = 2.2832, the shorter way round.
TEST_F(LimitMotor, StopTestWrapsLikeAnAngle) {
    dxJointLimitMotor lm;
    lm.init(w);
    lm.lostop = 1.0f;
    lm.histop = 2.0f;
    EXPECT_EQ(lm.testRotationalLimit(-3.0f), 1);
    EXPECT_EQ(lm.limit, 1);
    EXPECT_NEAR(lm.limitErr, 2.2832f, 1e-4f); // -4 wrapped by 2 pi
    EXPECT_EQ(lm.testRotationalLimit(2.5f), 1);
    EXPECT_EQ(lm.limit, 2);
    EXPECT_NEAR(lm.limitErr, 0.5f, 1e-6f);
    EXPECT_EQ(lm.testRotationalLimit(1.5f), 0);
    EXPECT_EQ(lm.limit, 0);
    EXPECT_EQ(lm.testRotationalLimit(1.0f), 1); // on the stop counts
}

// The blocks share one component, and settings carry over from block to block. The contact serves
// as the joint whose two bodies take the row and the torques.
TEST_F(LimitMotor, MotorAndStopRows) {
    float axis[3] = {0, 0, 1};
    dxJointLimitMotor lm;
    lm.init(w);
    {
        RowBuffer r;
        EXPECT_EQ(lm.addLimot(&contact, &r.info, 0, axis, 1), 0); // neither powered nor at a stop
    }
    lm.fmax = 2.0f;
    lm.vel = 1.5f;
    lm.normalCfm = 0.01f;
    {
        RowBuffer r;
        // Row 1 rather than 0, so that an ignored row index would be noticed. The last argument
        // marks the axis as rotational, which puts it into the angular parts with opposite signs
        // for the two bodies.
        EXPECT_EQ(lm.addLimot(&contact, &r.info, 1, axis, 1), 1);
        EXPECT_EQ(r.J1a(1)[2], 1.0f);
        EXPECT_EQ(r.J2a(1)[2], -1.0f);
        EXPECT_EQ(r.c[1], 1.5f);
        EXPECT_EQ(r.lo[1], -2.0f);
        EXPECT_EQ(r.hi[1], 2.0f);
        EXPECT_EQ(r.cfm[1], 0.01f);
    }
    // At the high stop with vel 0 the motor pushes to the low side: the
    // opposite torques carry fm = -fmax.
    lm.vel = 0.0f;
    lm.lostop = -1.0f;
    lm.histop = 1.0f;
    lm.stopErp = 0.5f;
    lm.stopCfm = 0.03f;
    // Has to come before addLimot, which takes limit and limitErr from the component. The error is
    // 1.2 - 1 = 0.2.
    ASSERT_EQ(lm.testRotationalLimit(1.2f), 1);
    {
        RowBuffer r;
        EXPECT_EQ(lm.addLimot(&contact, &r.info, 0, axis, 1), 1);
        EXPECT_EQ(b1->torque[2], 2.0f);
        EXPECT_EQ(b2->torque[2], -2.0f);
        EXPECT_NEAR(r.c[0], -60.0f * 0.5f * 0.2f, 1e-4f);
        EXPECT_EQ(r.cfm[0], 0.03f);
        EXPECT_EQ(r.lo[0], -kInf);
        EXPECT_EQ(r.hi[0], 0.0f);
    }
    // Driving away from the low stop: fm scaled by the fudge factor.
    BodySetTorque(b1, 0, 0, 0);
    // The motor's torque becomes fmax * fudgeFactor = 2 * 0.25 = 0.5. The stop is now the low one,
    // so its row may push only upwards: 0 to infinity.
    lm.vel = 1.0f;
    lm.fudgeFactor = 0.25f;
    ASSERT_EQ(lm.testRotationalLimit(-1.5f), 1);
    {
        RowBuffer r;
        lm.addLimot(&contact, &r.info, 0, axis, 1);
        EXPECT_EQ(b1->torque[2], 0.5f);
        EXPECT_EQ(r.lo[0], 0.0f);
        EXPECT_EQ(r.hi[0], kInf);
    }
    // Equal stops: only the stop row, unbounded, and no motor torque.
    BodySetTorque(b1, 0, 0, 0);
    // fmax is still 2, yet no torque may appear. With both stops at one angle the row must hold
    // the axis from either side, hence the two infinite bounds.
    lm.lostop = lm.histop = 0.0f;
    ASSERT_EQ(lm.testRotationalLimit(0.1f), 1);
    {
        RowBuffer r;
        lm.addLimot(&contact, &r.info, 0, axis, 1);
        EXPECT_EQ(b1->torque[2], 0.0f);
        EXPECT_EQ(r.lo[0], -kInf);
        EXPECT_EQ(r.hi[0], kInf);
    }
}

TEST_F(LimitMotor, BounceAndLinearAxes) {
    float axis[3] = {0, 1, 0};
    dxJointLimitMotor lm;
    lm.init(w);
    lm.lostop = 0.0f;
    lm.histop = 5.0f;
    lm.bounce = 0.5f;
    // Removes the position correction, so that c[0] shows the bounce alone: -0.5 * -4 = 2, back
    // towards the allowed range.
    lm.stopErp = 0.0f;
    ASSERT_EQ(lm.testRotationalLimit(-0.1f), 1);
    b1->linearVel[1] = -4.0f; // moving further past the low stop
    RowBuffer r;
    EXPECT_EQ(lm.addLimot(&contact, &r.info, 0, axis, 0), 1);
    EXPECT_EQ(r.c[0], 2.0f);
    EXPECT_EQ(r.J1l(0)[1], 1.0f);
    EXPECT_EQ(r.J2l(0)[1], -1.0f);
    // The bodies are 2 apart along y, parallel to the axis: c x axis is 0.
    EXPECT_EQ(r.J1a(0)[0], 0.0f);
    // Opposite forces on centres that lie apart across the axis would turn the pair. Each body
    // takes half of the balancing moment, which is why both angular entries have the same sign
    // while the linear ones are opposite.
    BodySetPosition(b2, 2, 1, 0); // half the offset (1, 0, 0) x (0, 1, 0) = (0, 0, 1)
    RowBuffer q;
    lm.addLimot(&contact, &q.info, 0, axis, 0);
    EXPECT_EQ(q.J1a(0)[2], 1.0f);
    EXPECT_EQ(q.J2a(0)[2], 1.0f);
}

} // namespace
} // namespace physics_joint_test
