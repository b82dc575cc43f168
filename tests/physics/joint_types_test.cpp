// The ball, hinge, slider, hinge-2, universal and fixed joints: their row
// counts, two-body chains stepped under gravity, anchors and references taken
// after the bodies turned, parameter routing, reversed joints and the fixed
// joint's own ERP and CFM.
#include "physics/joint.h"
#include "physics/rotation.h"
#include "tests/physics/physics_test_joint.h"
#include "tools/formats/physics_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace physics_joint_types_test {
namespace {

using physicstest::CTestScene;
using physicstest::RowBuffer;

// Matches the rate of 60 that the tests below pass to RowBuffer when they compute correcting
// speeds by hand.
constexpr float kStep = 1.0f / 60.0f;

// A body of unit mass (a 1 ft cube) at p, awake, without geoms.
dxBody* cube(dxWorld* w, float x, float y, float z) {
    dxBody* b = BodyCreate(w);
    Mass m;
    MassSetBoxTotal(&m, 1.0f, 1.0f, 1.0f, 1.0f);
    BodySetMass(b, &m);
    BodySetPosition(b, x, y, z);
    BodyEnable(b);
    // Keeps a body that hardly moves from being put to sleep; run renews the timer before each
    // step.
    BodySetAutoDisableTimerToMax(b);
    return b;
}

// Sets an absolute rotation, replacing the earlier one instead of adding to it, and leaves the
// position alone. The axis must have unit length, because the quaternion is built from it without
// normalising. Its scalar part comes first: a quarter turn about z gives (0.7071, 0, 0, 0.7071).
void turnAbout(dxBody* b, float x, float y, float z, float angle) {
    const float q[4] = {std::cos(0.5f * angle), x * std::sin(0.5f * angle), y * std::sin(0.5f * angle),
                        z * std::sin(0.5f * angle)};
    float R[12];
    dQtoR(q, R);
    BodySetRotation(b, R);
}

float distance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(dDOT(d, d));
}

// The second body may be null, for joints that hang one body from the world.
void run(CTestScene& scene, int steps, dxBody* b1, dxBody* b2) {
    for (int i = 0; i < steps; ++i) {
        BodySetAutoDisableTimerToMax(b1);
        if (b2) BodySetAutoDisableTimerToMax(b2);
        scene.step(kStep);
    }
}

// The scene must be declared before the bodies: members are initialised in that order, and cube
// needs its world. The bodies start unturned, 2 ft apart along x.
struct Joints : ::testing::Test {
    CTestScene scene;
    dxBody* b1 = cube(scene.world, 0, 0, 0);
    dxBody* b2 = cube(scene.world, 2, 0, 0);
    // Asks through the vtable, as one call serves all joint types. For joints with stops the call
    // also tests the current pose against them and stores the outcome in the limit-and-motor
    // component, which the slider test below reads.
    int rows(dxJoint* j) {
        dxJoint::Info1 info;
        j->vtable->getInfo1(j, &info);
        return info.m;
    }
};

TEST_F(Joints, RowCountsPerTypeAndState) {
    dxJoint* ball = JointCreateBall(scene.world, nullptr);
    dxJoint* hinge = JointCreateHinge(scene.world, nullptr);
    dxJoint* slider = JointCreateSlider(scene.world, nullptr);
    dxJoint* hinge2 = JointCreateHinge2(scene.world, nullptr);
    dxJoint* universal = JointCreateUniversal(scene.world, nullptr);
    dxJoint* fixed = JointCreateFixed(scene.world, nullptr);
    // Attached before any anchor or axis is set, since those setters convert world coordinates
    // into the frames of the attached bodies. The six joints share one pair of bodies, which is
    // harmless because this test takes no step.
    for (dxJoint* j : {ball, hinge, slider, hinge2, universal, fixed}) JointAttach(j, b1, b2);
    JointSetHingeAnchor(hinge, 1, 0, 0);
    JointSetHingeAxis(hinge, 0, 0, 1);
    JointSetSliderAxis(slider, 1, 0, 0);
    JointSetHinge2Anchor(hinge2, 2, 0, 0);
    JointSetUniversalAnchor(universal, 1, 0, 0);
    JointSetFixed(fixed, -1, -1);
    auto* h2 = static_cast<dxJointHinge2*>(hinge2);
    // Each change acts on the state left by the earlier cases of the same joint, so the order
    // matters. The hinge stays at angle 0 throughout: a low stop of 0.1 is therefore reached and
    // adds a sixth row, while raising it to 0.6, above the high stop of 0.5, disables both stops
    // and brings the count back to 5.
    const struct {
        dxJoint* joint;
        void (*change)(dxJoint*);
        int rows;
        const char* state;
    } cases[] = {
        {ball, [](dxJoint*) {}, 3, "ball"},
        {fixed, [](dxJoint*) {}, 6, "fixed"},
        {hinge, [](dxJoint*) {}, 5, "hinge, free"},
        {hinge, [](dxJoint* j) { JointSetHingeParam(j, kParamFMax, 1); }, 6, "hinge, powered"},
        {hinge,
         [](dxJoint* j) {
             // The motor goes off first, so that the sixth row can only come from the stop.
             JointSetHingeParam(j, kParamFMax, 0);
             JointSetHingeParam(j, kParamLoStop, 0.1f);
             JointSetHingeParam(j, kParamHiStop, 0.5f);
         },
         6, "hinge, at its low stop"},
        {hinge, [](dxJoint* j) { JointSetHingeParam(j, kParamLoStop, 0.6f); }, 5,
         "hinge, stops out of order"},
        {slider, [](dxJoint*) {}, 5, "slider, free"},
        {slider, [](dxJoint* j) { JointSetSliderParam(j, kParamFMax, 1); }, 6, "slider, powered"},
        {slider,
         [](dxJoint* j) {
             JointSetSliderParam(j, kParamFMax, 0);
             // The slider is at position 0, which is beyond -0.5.
             JointSetSliderParam(j, kParamHiStop, -0.5f);
         },
         6, "slider, past its high stop"},
        {hinge2, [](dxJoint*) {}, 4, "hinge-2, free"},
        {universal, [](dxJoint*) {}, 4, "universal, free"},
        {universal, [](dxJoint* j) { JointSetUniversalParam(j, 256 + kParamFMax, 1); }, 5,
         "universal, one powered"},
        {universal, [](dxJoint* j) { JointSetUniversalParam(j, kParamFMax, 1); }, 6,
         "universal, both powered"},
    };
    for (const auto& k : cases) {
        k.change(k.joint);
        EXPECT_EQ(rows(k.joint), k.rows) << k.state;
    }
    // The hinge-2's two components are written directly. Its four basic rows hold without any
    // motor, and each powered axis adds one.
    h2->limot1.fmax = 1;
    EXPECT_EQ(rows(hinge2), 5) << "hinge-2, steering powered";
    h2->limot2.fmax = 1;
    EXPECT_EQ(rows(hinge2), 6) << "hinge-2, both powered";
    h2->limot1.fmax = 0;
    // The second component's motor is still on and the first one's is off, so the count is 4 + 1.
    h2->limot2.lostop = h2->limot2.histop = 0.5f;
    EXPECT_EQ(rows(hinge2), 5) << "the wheel's axis has no stops";
}

// The position starts at 0 in the pose where the axis was set, and follows body 1's x because body
// 2 stays put. With stops at -1 and 0, x = -5 must give -5 + 1 = -4. Treated as an angle it would
// become 2.2832, and 4.5 would become -1.7832. An x of exactly 0 counts as on the high stop, with
// no error.
TEST_F(Joints, SliderStopsAreDistancesNotAngles) {
    dxJoint* j = JointCreateSlider(scene.world, nullptr);
    JointAttach(j, b1, b2);
    JointSetSliderAxis(j, 1, 0, 0);
    auto* s = static_cast<dxJointSlider*>(j);
    // Both stops infinite: never a limit, however far it slides.
    BodySetPosition(b1, 1000, 0, 0);
    EXPECT_EQ(rows(j), 5);
    EXPECT_EQ(s->limot.limit, 0);
    const struct {
        float x;
        int limit;
        float err;
    } cases[] = {{0.5f, 2, 0.5f}, {-0.1f, 0, 0}, {-5.0f, 1, -4.0f}, {4.5f, 2, 4.5f}, {0.0f, 2, 0.0f}};
    JointSetSliderParam(j, kParamLoStop, -1.0f);
    JointSetSliderParam(j, kParamHiStop, 0.0f);
    for (const auto& k : cases) {
        BodySetPosition(b1, k.x, 0, 0);
        EXPECT_NEAR(JointGetSliderPosition(j), k.x, 1e-6f);
        // Called for its side effect: it refreshes limit and limitErr for the pose just set.
        rows(j);
        EXPECT_EQ(s->limot.limit, k.limit) << k.x;
        if (k.limit) {
            EXPECT_NEAR(s->limot.limitErr, k.err, 1e-5f) << k.x << " is not wrapped like an angle";
        }
    }
}

// A two-body chain hung from the world at the origin, the first body 2 ft
// below, the second 2 ft further: pushed, it swings, and each type's own rule
// holds meanwhile.
TEST_F(Joints, BallChainKeepsItsAnchorsTogether) {
    BodySetPosition(b1, 0, -2, 0);
    BodySetPosition(b2, 0, -4, 0);
    dxJoint* top = JointCreateBall(scene.world, nullptr);
    dxJoint* mid = JointCreateBall(scene.world, nullptr);
    JointAttach(top, b1, nullptr);
    // The anchor is fixed in each body's frame from the poses at this moment, so the bodies have
    // to be placed and attached before it. Here it lies 2 ft above body 1's centre, and the lower
    // joint's anchor lies midway between the two bodies.
    JointSetBallAnchor(top, 0, 0, 0);
    JointAttach(mid, b1, b2);
    JointSetBallAnchor(mid, 0, -3, 0);
    // The two pushes are at right angles, so the chain swings out of a single plane and the joints
    // are loaded in all three directions.
    BodySetLinearVel(b1, 2, 0, 0);
    BodySetLinearVel(b2, 0, 0, 3);
    float farthest = 0;
    // Eight rounds of 15 steps make 120, two seconds of motion, with the joints checked after each
    // round.
    for (int i = 0; i < 8; ++i) {
        run(scene, 15, b1, b2);
        float a[3], b[3];
        for (dxJoint* j : {top, mid}) {
            // One call gives the anchor as carried by the first body, the other as carried by the
            // second body or the world. A perfect joint would make them the same point, so their
            // distance is the joint's error.
            JointGetBallAnchor(j, a);
            JointGetBallAnchor2(j, b);
            EXPECT_LT(distance(a, b), 0.01f) << "step " << 15 * (i + 1);
        }
        // Shows that the chain really moved; a frozen one would keep its anchors together too.
        farthest = std::fmax(farthest, std::fabs(b2->position[2]));
    }
    EXPECT_GT(farthest, 0.5f) << "it swung";
}

// The angle is that of body 1 relative to body 2, so turning body 2 by +0.3 reads as -0.3. The
// first half sets poses by hand and takes no step; the second half simulates an arm in a world of
// its own.
TEST_F(Joints, HingeFollowsATurnAboutItsAxisAndItsStopsHold) {
    dxJoint* j = JointCreateHinge(scene.world, nullptr);
    JointAttach(j, b1, b2);
    JointSetHingeAnchor(j, 1, 0, 0);
    JointSetHingeAxis(j, 0, 0, 1);
    auto* h = static_cast<dxJointHinge*>(j);
    EXPECT_NEAR(getHingeAngle(h), 0.0f, 1e-6f);
    turnAbout(b2, 0, 0, 1, 0.3f);
    EXPECT_NEAR(getHingeAngle(h), -0.3f, 1e-5f) << "the second body turned +0.3 about the axis";
    turnAbout(b2, 0, 0, -1, 0.3f);
    EXPECT_NEAR(getHingeAngle(h), 0.3f, 1e-5f);
    // Tipped 0.1 about x, the second body is turned back about -x.
    turnAbout(b2, 1, 0, 0, 0.1f);
    RowBuffer r(60.0f, 0.5f);
    // Rows 3 and 4 keep the two bodies' axes parallel, and their error is the cross product of
    // those axes. Tipping z by 0.1 about x gives (0, -sin 0.1, cos 0.1), and (0, 0, 1) crossed
    // with that is (sin 0.1, 0, 0). The whole error falls on row 4, whose direction is x: 30 *
    // 0.0998 = 2.995.
    hingeGetInfo2(h, &r.info);
    EXPECT_NEAR(r.J1a(4)[0], 1.0f, 1e-6f);
    EXPECT_NEAR(r.J2a(4)[0], -1.0f, 1e-6f);
    EXPECT_NEAR(r.c[4], 60.0f * 0.5f * std::sin(0.1f), 1e-4f);
    EXPECT_NEAR(r.c[3], 0.0f, 1e-6f);
    // Moves the pose away from the stored reference, where the angle would read 0.3, so that the
    // zero below can only come from a newly taken reference.
    turnAbout(b2, 0, 0, -1, 0.3f);
    // Setting the anchor again takes the present pose as zero.
    JointSetHingeAnchor(j, 1, 0, 0);
    EXPECT_NEAR(getHingeAngle(h), 0.0f, 1e-5f);

    // Hung from the world, swinging in the x-y plane about z, held within its stops.
    turnAbout(b2, 0, 0, 1, 0.0f);
    // A second world, so that stepping the arm doesn't touch the fixture's bodies or the hinge
    // between them.
    CTestScene other;
    dxBody* arm = cube(other.world, 2, 0, 0);
    dxJoint* pivot = JointCreateHinge(other.world, nullptr);
    JointAttach(pivot, arm, nullptr);
    JointSetHingeAnchor(pivot, 0, 0, 0);
    JointSetHingeAxis(pivot, 0, 0, 1);
    // The arm starts level along +x, and falling turns it in the negative direction about z. The
    // low stop at -0.4 is thus the one that has to catch it.
    JointSetHingeParam(pivot, kParamLoStop, -0.4f);
    JointSetHingeParam(pivot, kParamHiStop, 0.4f);
    BodySetLinearVel(arm, 0, 0, 0.5f); // nudged out of the plane: the hinge keeps it in
    float lowest = 0;
    for (int i = 0; i < 120; ++i) {
        // Single steps, so that a brief overshoot can't slip between two checks. The limits leave
        // 0.05 for the solver, which corrects a stop over several steps rather than at once.
        run(other, 1, arm, nullptr);
        const float angle = getHingeAngle(static_cast<dxJointHinge*>(pivot));
        // Guards against an arm that stays near level and so passes the two limits without ever
        // reaching a stop.
        lowest = std::fmin(lowest, angle);
        ASSERT_GT(angle, -0.45f) << "step " << i;
        ASSERT_LT(angle, 0.45f) << "step " << i;
        EXPECT_NEAR(arm->position[2], 0.0f, 0.01f) << "step " << i;
    }
    EXPECT_LT(lowest, -0.35f) << "it swung down to its stop";
}

TEST_F(Joints, SliderSlidesAlongItsAxisOnlyAndStopsAtItsStop) {
    dxJoint* j = JointCreateSlider(scene.world, nullptr);
    JointAttach(j, b1, nullptr);
    JointSetSliderAxis(j, 1, 1, 0); // a 45-degree incline
    JointSetSliderParam(j, kParamLoStop, -1.5f);
    // A push straight across the axis, which the joint must cancel. Gravity supplies the motion
    // along the incline, and it runs in the negative direction because the axis points upwards.
    BodySetLinearVel(b1, 0, 0, 2);
    run(scene, 120, b1, nullptr);
    const float s = JointGetSliderPosition(j);
    EXPECT_NEAR(s, -1.5f, 0.05f) << "slid down to its low stop";
    // Starting from the origin, a body that stays on the line along (1, 1, 0) keeps x and y equal
    // and z at 0.
    EXPECT_NEAR(b1->position[0], b1->position[1], 0.01f) << "on the incline";
    EXPECT_NEAR(b1->position[2], 0.0f, 0.01f);
    float q[4];
    std::memcpy(q, b1->quaternion, sizeof q);
    // The scalar part is the cosine of half the turn, so 1 means no rotation. The absolute value
    // is needed because q and -q describe the same rotation.
    EXPECT_NEAR(std::fabs(q[0]), 1.0f, 1e-4f) << "not turned";
}

// Body 1 hangs from the world by a ball joint, so that the universal joint is tested while both of
// its bodies move.
TEST_F(Joints, UniversalAxesStayPerpendicular) {
    BodySetPosition(b1, 0, -2, 0);
    BodySetPosition(b2, 0, -4, 0);
    dxJoint* top = JointCreateBall(scene.world, nullptr);
    JointAttach(top, b1, nullptr);
    JointSetBallAnchor(top, 0, 0, 0);
    dxJoint* j = JointCreateUniversal(scene.world, nullptr);
    JointAttach(j, b1, b2);
    JointSetUniversalAnchor(j, 0, -3, 0);
    JointSetUniversalAxis1(j, 1, 0, 0);
    JointSetUniversalAxis2(j, 0, 0, 1);
    BodySetLinearVel(b1, 2, 0, 0);
    BodySetLinearVel(b2, 0, 0, 3);
    BodySetAngularVel(b2, 0, 4, 0); // a twist the joint passes on
    auto* u = static_cast<dxJointUniversal*>(j);
    for (int i = 0; i < 6; ++i) {
        run(scene, 20, b1, b2);
        float ax1[4], ax2[4];
        // The first axis is kept in body 1's frame and the second in body 2's. Each is turned into
        // world space by its own body's rotation, because only there can the two be compared; a
        // dot product of 0 means a right angle.
        dMULTIPLY0_331(ax1, b1->rotation, u->axis1);
        dMULTIPLY0_331(ax2, b2->rotation, u->axis2);
        EXPECT_LT(std::fabs(dDOT(ax1, ax2)), 0.01f) << "step " << 20 * (i + 1);
        float a[3], b[3];
        JointGetUniversalAnchor(j, a);
        JointGetUniversalAnchor2(j, b);
        EXPECT_LT(distance(a, b), 0.01f);
    }
}

TEST_F(Joints, FixedHoldsOffsetAndRotation) {
    // Done before JointSetFixed, so that the pose to be held has a relative rotation. With both
    // bodies unturned, a joint that wrongly forced them parallel would still pass.
    turnAbout(b2, 0, 1, 0, 0.5f);
    dxJoint* j = JointCreateFixed(scene.world, nullptr);
    JointAttach(j, b1, b2);
    // Negative values select the world's ERP and CFM.
    JointSetFixed(j, -1, -1);
    dxJoint* hang = JointCreateBall(scene.world, nullptr);
    JointAttach(hang, b2, nullptr);
    // The pivot is 1 ft above body 2's centre, with body 1 sticking out to one side. The pair
    // therefore swings, and the fixed joint has to carry body 1's weight.
    JointSetBallAnchor(hang, 2, 1, 0);
    BodySetAngularVel(b1, 0, 0, 2);
    float rel0[4];
    // The rotation of body 2 as seen from body 1, taken before the first step as the reference for
    // the loop.
    dQMultiply1(rel0, b1->quaternion, b2->quaternion);
    for (int i = 0; i < 6; ++i) {
        run(scene, 20, b1, b2);
        // Body 1 in body 2's frame stays where it was: 2 ft along body 2's turned -x.
        float d[4] = {b1->position[0] - b2->position[0], b1->position[1] - b2->position[1],
                      b1->position[2] - b2->position[2], 0};
        float local[4];
        // Multiplies by the transposed rotation, which takes a world vector into body 2's frame.
        // At the start the offset (-2, 0, 0) becomes (-2 cos 0.5, 0, -2 sin 0.5) = (-1.755, 0,
        // -0.959), and a rigid pair keeps these numbers however it swings.
        dMULTIPLY1_331(local, b2->rotation, d);
        EXPECT_NEAR(local[0], -2.0f * std::cos(0.5f), 0.01f);
        EXPECT_NEAR(local[1], 0.0f, 0.01f);
        EXPECT_NEAR(local[2], -2.0f * std::sin(0.5f), 0.01f);
        float rel[4];
        dQMultiply1(rel, b1->quaternion, b2->quaternion);
        // dDOT covers three components, so the fourth is added by hand. The absolute dot product
        // of two unit quaternions is the cosine of half the angle between them: 0.9999 allows
        // about 0.028 radians. Taking the absolute value accepts q and -q as equal.
        EXPECT_GT(std::fabs(dDOT(rel, rel0) + rel[3] * rel0[3]), 0.9999f) << "the relative rotation";
    }
    EXPECT_LT(b1->position[1], -0.5f) << "it swung";
}

// The world point of the hinge-2's anchor on each body.
void hinge2Anchors(const dxJointHinge2* j, float* a, float* b) {
    const dxBody* b1 = j->node[0].body;
    const dxBody* b2 = j->node[1].body;
    dMULTIPLY0_331(a, b1->rotation, j->anchor1);
    dMULTIPLY0_331(b, b2->rotation, j->anchor2);
    for (int i = 0; i < 3; ++i) {
        a[i] += b1->position[i];
        b[i] += b2->position[i];
    }
}

TEST_F(Joints, Hinge2SuspensionGivesAlongTheSteeringAxisOnly) {
    // The carrier held by the world; the wheel pushed along the steering axis
    // (x, the default) and across it (z) with the same force.
    dxJoint* hold = JointCreateFixed(scene.world, nullptr);
    // Attached to the world alone, body 1 acts as a rigid carrier, so any gap between the anchors
    // comes from the movement of body 2.
    JointAttach(hold, b1, nullptr);
    JointSetFixed(hold, -1, -1);
    dxJoint* j = JointCreateHinge2(scene.world, nullptr);
    JointAttach(j, b1, b2);
    JointSetHinge2Anchor(j, 2, 0, 0);
    auto* h = static_cast<dxJointHinge2*>(j);
    EXPECT_FLOAT_EQ(h->suspErp, 0.5f) << "the world's";
    EXPECT_FLOAT_EQ(h->suspCfm, 0.00001f);
    // c0 and s0 are the cosine and sine of the angle between the two axes, hence 0 and 1 for a
    // right angle.
    EXPECT_NEAR(h->c0, 0.0f, 1e-6f) << "the default axes are perpendicular";
    EXPECT_NEAR(h->s0, 1.0f, 1e-6f);
    // Far softer than the world's value checked above, so that the push produces a gap large
    // enough to measure.
    h->suspCfm = 0.5f;
    // Leaves the applied force as the only load; gravity would add one along y.
    WorldSetGravity(scene.world, 0, 0, 0);
    for (int i = 0; i < 60; ++i) {
        // The push is given again before every single step, and equally along x and z, so a
        // difference between the two gaps must come from the joint and not from the load.
        BodyAddForce(b2, 5, 0, 5);
        run(scene, 1, b1, b2);
    }
    float a[4], b[4];
    hinge2Anchors(h, a, b);
    // The gap is split along the world axes, which match the steering axis and the direction
    // across it as long as the carrier hasn't turned.
    const float along = std::fabs(b[0] - a[0]), across = std::fabs(b[2] - a[2]);
    EXPECT_GT(along, 0.05f) << "the suspension gives";
    EXPECT_LT(across, 0.01f) << "the other directions hold";
    EXPECT_NEAR(measureHinge2Angle(h), 0.0f, 0.02f) << "no steering";
}

TEST_F(Joints, AnchorsAndReferencesAreTakenFromTheTurnedBodies) {
    turnAbout(b1, 0, 0, 1, 1.5707964f); // body 1's x now points along world y
    // The anchor (1, 0, 0) is 1 ft along +x from body 1 and 1 ft along -x from body 2. Only body 1
    // is turned, so only its stored anchor differs from the plain world offset.
    dxJoint* ball = JointCreateBall(scene.world, nullptr);
    JointAttach(ball, b1, b2);
    JointSetBallAnchor(ball, 1, 0, 0);
    auto* bj = static_cast<dxJointBall*>(ball);
    EXPECT_NEAR(bj->anchor1[0], 0.0f, 1e-6f);
    EXPECT_NEAR(bj->anchor1[1], -1.0f, 1e-6f) << "world +x is body 1's -y";
    EXPECT_NEAR(bj->anchor2[0], -1.0f, 1e-6f);
    // Body 1 turned half round instead: its anchor goes with it, body 2's stays.
    turnAbout(b1, 0, 0, 1, 3.1415927f);
    float a[3], b[3];
    JointGetBallAnchor(ball, a);
    JointGetBallAnchor2(ball, b);
    EXPECT_NEAR(a[0], 0.0f, 1e-5f);
    EXPECT_NEAR(a[1], 1.0f, 1e-5f);
    EXPECT_NEAR(b[0], 1.0f, 1e-5f);

    // A hinge axis set after the turn is kept in the turned body's axes.
    dxJoint* hinge = JointCreateHinge(scene.world, nullptr);
    JointAttach(hinge, b1, b2);
    // Given with length 2 on purpose: the stored axes below have length 1, so the setter
    // normalises.
    JointSetHingeAxis(hinge, 0, 2, 0);
    auto* h = static_cast<dxJointHinge*>(hinge);
    EXPECT_NEAR(h->axis1[0], 0.0f, 1e-6f);
    EXPECT_NEAR(h->axis1[1], -1.0f, 1e-6f) << "world y is body 1's -y after half a turn";
    EXPECT_NEAR(h->axis2[1], 1.0f, 1e-6f);
    // Body 1 is half a turn away from body 2, yet the angle reads 0, because the pose in which the
    // axis is set becomes the reference.
    EXPECT_NEAR(getHingeAngle(h), 0.0f, 1e-6f);
}

// A parameter number carries the axis in steps of 256: 256 + n means parameter n of the second
// axis. The setters are used before any body is attached, which parameters don't need.
TEST_F(Joints, ParametersReachTheAxesTheirNumbersName) {
    dxJoint* u = JointCreateUniversal(scene.world, nullptr);
    dxJoint* h = JointCreateHinge(scene.world, nullptr);
    dxJoint* m = JointCreateAMotor(scene.world, nullptr);
    auto* uj = static_cast<dxJointUniversal*>(u);
    auto* hj = static_cast<dxJointHinge*>(h);
    auto* mj = static_cast<dxJointAMotor*>(m);
    JointSetUniversalParam(u, 256 + kParamFMax, 7);
    EXPECT_EQ(uj->limot2.fmax, 7.0f);
    EXPECT_EQ(uj->limot1.fmax, 0.0f);
    JointSetUniversalParam(u, kParamFMax, 5);
    EXPECT_EQ(uj->limot1.fmax, 5.0f);
    // The whole number goes to the first axis, where it names no parameter and is ignored.
    // Reducing it to its low part would have changed 5 to 9.
    JointSetUniversalParam(u, 512 + kParamFMax, 9); // beyond the second axis: the first, as it is
    EXPECT_EQ(uj->limot1.fmax, 5.0f) << "512 + 3 is no parameter of one axis";
    EXPECT_EQ(uj->limot2.fmax, 7.0f);
    // The hinge passes the number on unreduced, so 256 + FMax is unknown to its single component.
    JointSetHingeParam(h, 256 + kParamFMax, 4);
    EXPECT_EQ(hj->limot.fmax, 0.0f) << "a hinge has one axis";
    JointSetHingeParam(h, kParamFMax, 4);
    EXPECT_EQ(hj->limot.fmax, 4.0f);
    // 768 / 256 = 3 would be a fourth axis, and the joint has three; the index is held at 2 so
    // that the write stays inside the array.
    JointSetAMotorParam(m, 768 + kParamVel, 3);
    EXPECT_EQ(mj->limot[2].vel, 3.0f) << "the axis is clamped to the third";
    EXPECT_EQ(mj->limot[0].vel, 0.0f);
}

TEST_F(Joints, AnchorXMovesOnlyTheSecondAnchorOnceThereIsAFirstBody) {
    dxJoint* j = JointCreateBall(scene.world, nullptr);
    auto* bj = static_cast<dxJointBall*>(j);
    // Before JointAttach, so the setter finds no first body and must return without writing.
    JointSetBallAnchorX(j, 5, 6, 7);
    EXPECT_EQ(bj->anchor2[0], 0.0f) << "no first body: nothing stored";
    JointAttach(j, b1, b2);
    JointSetBallAnchor(j, 1, 0, 0);
    JointSetBallAnchorX(j, 5, 6, 7);
    EXPECT_EQ(bj->anchor1[0], 1.0f) << "kept";
    // Stored exactly as given: body 2 stands at x = 2, so a conversion into its frame would have
    // produced 3.
    EXPECT_EQ(bj->anchor2[0], 5.0f);
    EXPECT_EQ(bj->anchor2[1], 6.0f);
    EXPECT_EQ(bj->anchor2[2], 7.0f);
    // The hinge's reference follows the new anchor's pose.
    dxJoint* h = JointCreateHinge(scene.world, nullptr);
    JointAttach(h, b1, b2);
    JointSetHingeAxis(h, 0, 0, 1);
    // Turned after the axis was set, which would make the angle read -0.4. The zero below shows
    // that this setter takes the reference anew as well.
    turnAbout(b2, 0, 0, 1, 0.4f);
    JointSetHingeAnchorX(h, 0, 0, 0);
    EXPECT_NEAR(getHingeAngle(static_cast<dxJointHinge*>(h)), 0.0f, 1e-5f);
}

// A joint whose first body is null is stored with its real body in node 0 and marked as reversed.
// Callers must still get the anchors in the order in which they named the bodies. The body's
// anchor moves with it from x = 1 to 2 while the world's stays at 1, which tells the two apart.
TEST_F(Joints, AReversedJointReadsItsAnchorsTheOtherWayRound) {
    const struct {
        bool reversed;
        float first, second; // x of the two anchors read back once the body moved 1 ft along x
    } cases[] = {{false, 2.0f, 1.0f}, {true, 1.0f, 2.0f}};
    for (const auto& k : cases) {
        dxJoint* j = JointCreateBall(scene.world, nullptr);
        if (k.reversed)
            JointAttach(j, nullptr, b2);
        else
            JointAttach(j, b2, nullptr);
        EXPECT_EQ((j->flags & kJointReversed) != 0, k.reversed);
        // The previous case left the body at x = 1; the anchor must be set from the origin each
        // time for the expected numbers to hold.
        BodySetPosition(b2, 0, 0, 0);
        JointSetBallAnchor(j, 1, 2, 3);
        BodySetPosition(b2, 1, 0, 0);
        float a[3], b[3];
        JointGetBallAnchor(j, a);
        JointGetBallAnchor2(j, b);
        EXPECT_EQ(a[0], k.first) << k.reversed;
        EXPECT_EQ(b[0], k.second) << k.reversed;
        // Takes the joint off the body, so that the next case starts with a body free of earlier
        // joints.
        JointDestroy(j);
    }
    // The universal's first axis lands in the other field of a reversed joint.
    dxJoint* u = JointCreateUniversal(scene.world, nullptr);
    // With the joint reversed, the caller's first axis belongs to the side without a body, which
    // is kept in axis2. The field axis1 keeps its default of (1, 0, 0).
    JointAttach(u, nullptr, b2);
    JointSetUniversalAxis1(u, 0, 0, 1);
    EXPECT_EQ(static_cast<dxJointUniversal*>(u)->axis2[2], 1.0f);
    EXPECT_EQ(static_cast<dxJointUniversal*>(u)->axis1[0], 1.0f) << "the default kept";
}

TEST_F(Joints, TheFixedJointsOwnErpAndCfm) {
    BodySetPosition(b1, 0.1f, 0, 0); // 0.1 ft from where it is held
    dxJoint* j = JointCreateFixed(scene.world, nullptr);
    JointAttach(j, b1, nullptr);
    JointSetFixed(j, -1, -1);
    BodySetPosition(b1, 0.2f, 0, 0);
    // The body is 0.1 past its held position, so the correcting speed is 60 * ERP * -0.1: -3 with
    // the world's ERP of 0.5, and -4.8 with 0.8. A CFM of 0 is a valid value of the joint's own,
    // unlike -1, which falls back on the world's.
    const struct {
        float erp, cfm;
        float c3; // the correcting speed along x
        float cfm3;
    } cases[] = {{-1, -1, 60.0f * 0.5f * -0.1f, 0.00001f}, {0.8f, 0, 60.0f * 0.8f * -0.1f, 0.0f}};
    for (const auto& k : cases) {
        // Also records the present pose as the one to hold, which would make the error zero. That
        // is why the offset is put back to 0.1 by hand before the rows are computed.
        JointSetFixed(j, k.erp, k.cfm);
        BodySetPosition(b1, 0.2f, 0, 0);
        auto* f = static_cast<dxJointFixed*>(j);
        f->offset[0] = 0.1f; // held at 0.1 as before
        RowBuffer r(60.0f, 0.5f);
        fixedGetInfo2(f, &r.info);
        // Row 3 is the linear row along x. The CFM, by contrast, has to reach all six rows,
        // angular ones included.
        EXPECT_NEAR(r.c[3], k.c3, 1e-4f) << k.erp;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(r.cfm[i], k.cfm3) << k.erp << " row " << i;
    }
}

// Every setter, given a joint of another type whose record is at least as
// large as its own, leaves every byte of that record as it was; a setter that
// wrote through the wrong type would change fields of the joint given.
TEST_F(Joints, ASetterGivenAnotherTypeLeavesTheJointAlone) {
#ifdef NDEBUG
    // This branch needs a build without assertions, where a setter given the wrong type returns
    // and the record can be examined afterwards. With assertions on, the process ends instead,
    // which the other branch expects.
    struct Kind {
        dxJoint* (*create)(dxWorld*, dxJointGroup*);
        size_t size;
    };
    const Kind kinds[] = {
        {JointCreateBall, sizeof(dxJointBall)},           {JointCreateHinge, sizeof(dxJointHinge)},
        {JointCreateSlider, sizeof(dxJointSlider)},       {JointCreateHinge2, sizeof(dxJointHinge2)},
        {JointCreateUniversal, sizeof(dxJointUniversal)}, {JointCreateFixed, sizeof(dxJointFixed)},
    };
    // Each setter is paired with the type it accepts and the size of that type's record, which the
    // loop uses to pick joints of other types.
    const struct {
        const char* name;
        void (*set)(dxJoint*);
        int32_t type;
        size_t size;
    } setters[] = {
        {"ball anchor", [](dxJoint* j) { JointSetBallAnchor(j, 1, 2, 3); }, kJointTypeBall,
         sizeof(dxJointBall)},
        {"ball anchor 2", [](dxJoint* j) { JointSetBallAnchorX(j, 1, 2, 3); }, kJointTypeBall,
         sizeof(dxJointBall)},
        {"hinge anchor", [](dxJoint* j) { JointSetHingeAnchor(j, 1, 2, 3); }, kJointTypeHinge,
         sizeof(dxJointHinge)},
        {"hinge axis", [](dxJoint* j) { JointSetHingeAxis(j, 0, 0, 1); }, kJointTypeHinge,
         sizeof(dxJointHinge)},
        {"hinge param", [](dxJoint* j) { JointSetHingeParam(j, kParamFMax, 1); }, kJointTypeHinge,
         sizeof(dxJointHinge)},
        {"slider axis", [](dxJoint* j) { JointSetSliderAxis(j, 0, 0, 1); }, kJointTypeSlider,
         sizeof(dxJointSlider)},
        {"slider param", [](dxJoint* j) { JointSetSliderParam(j, kParamFMax, 1); }, kJointTypeSlider,
         sizeof(dxJointSlider)},
        {"hinge-2 anchor", [](dxJoint* j) { JointSetHinge2Anchor(j, 1, 2, 3); }, kJointTypeHinge2,
         sizeof(dxJointHinge2)},
        {"universal anchor", [](dxJoint* j) { JointSetUniversalAnchor(j, 1, 2, 3); }, kJointTypeUniversal,
         sizeof(dxJointUniversal)},
        {"universal axis 1", [](dxJoint* j) { JointSetUniversalAxis1(j, 0, 0, 1); }, kJointTypeUniversal,
         sizeof(dxJointUniversal)},
        {"universal param", [](dxJoint* j) { JointSetUniversalParam(j, 256 + kParamFMax, 1); },
         kJointTypeUniversal, sizeof(dxJointUniversal)},
        {"fixed", [](dxJoint* j) { JointSetFixed(j, 0.5f, 0.25f); }, kJointTypeFixed, sizeof(dxJointFixed)},
    };
    int tried = 0;
    for (const auto& s : setters)
        for (const Kind& k : kinds) {
            // A new joint for each pair, so that no setter meets a record altered by an earlier
            // one.
            dxJoint* j = k.create(scene.world, nullptr);
            JointAttach(j, b1, b2);
            // A smaller record is left out: a write through the wrong type could land beyond its
            // end, where the comparison wouldn't see it and the memory belongs to something else.
            if (j->vtable->typeNumber != s.type && k.size >= s.size) {
                std::vector<unsigned char> before(k.size);
                // Taken after JointAttach, since attaching changes the record itself. The bytes
                // are compared directly, so a change in any field counts, without a list of fields
                // for each type.
                std::memcpy(before.data(), static_cast<const void*>(j), k.size);
                s.set(j);
                EXPECT_EQ(std::memcmp(before.data(), static_cast<const void*>(j), k.size), 0)
                    << s.name << " on a joint of type " << j->vtable->typeNumber;
                ++tried;
            }
            JointDestroy(j);
        }
    // Counts the pairs really compared, so that the size condition can't quietly leave the loop
    // with next to nothing to test.
    EXPECT_GE(tried, static_cast<int>(std::size(setters))) << "each setter met at least one other joint";
#else
    dxJoint* ball = JointCreateBall(scene.world, nullptr);
    EXPECT_DEATH(JointSetHingeAxis(ball, 0, 0, 1), "");
#endif
}

} // namespace
} // namespace physics_joint_types_test
