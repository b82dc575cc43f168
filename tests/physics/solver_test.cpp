// The constraint solver: iteration rules, rows, warm starts, velocity limits
// and integration.
#include "physics/collision_std.h"
#include "physics/qstep.h"
#include "physics/rotation.h"
#include "tests/physics/physics_test_joint.h"
#include "tools/formats/physics_scene.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace physics_solver_test {
namespace {

using physicstest::STestJoint;
using physicstest::testJointVtable;

// Runs the constraint solver on small hand-built scenes and checks iteration counts, rows and
// resulting body motion. The fixture collects bodies, joints and contacts in vectors and passes
// them to setup as plain arrays, so a joint missing from its vector gets no rows even when it is
// attached. Most tests call solve, which does a whole step, and then read the bodies. Others stop
// after the first phase or call the phases one by one, from setup through computeJacobianArray and
// computeConstrainedVelocities to stepBodies, ending with freeMemory.
constexpr float kStep = 1.0f / 60.0f;

// The vectors hold plain pointers and free nothing. A test that destroys bodies or clears the
// group must also empty the matching vector, or the next setup receives dead pointers.
struct SolverFixture : ::testing::Test {
    dxWorld* w = WorldCreate();
    dxJointGroup* group = JointGroupCreate(0);
    std::vector<dxBody*> bodies;
    std::vector<dxJoint*> joints;
    std::vector<dxJoint*> contacts;

    ~SolverFixture() override {
        JointGroupDestroy(group);
        WorldDestroy(w);
    }
    // The order of calls matters: a body's place in the vector is the index that the solver writes
    // to its tag and into the rows.
    dxBody* body(float x, float y, float z) {
        dxBody* b = BodyCreate(w);
        BodySetPosition(b, x, y, z);
        BodyEnable(b);
        bodies.push_back(b);
        return b;
    }
    // A resting contact of `upper` on `lower` (or on the world) with normal +y.
    dxJointContactGroup* contact(dxBody* upper, dxBody* lower, float mu = 0.5f, float below = 0.5f) {
        Contact c;
        // Zeroing first leaves the other two normal components and every surface setting except mu
        // at zero.
        std::memset(&c, 0, sizeof(c));
        c.geom.pos[0] = upper->position[0];
        // With the default of 0.5, a body centred at y = 0.5 gets its contact point at y = 0.
        c.geom.pos[1] = upper->position[1] - below;
        c.geom.pos[2] = upper->position[2];
        c.geom.normal[1] = 1.0f;
        c.surface.mu = mu;
        dxJointContactGroup* g =
            physicstest::makeContactGroup(w, group, nullptr, nullptr, upper, lower, &c, 1);
        contacts.push_back(g->contact(0));
        return g;
    }
    // setup and the first phase only: the iteration count and the start-of-step values.
    int iterationsFor() {
        SSolverInstance s;
        s.setup(w, bodies.data(), static_cast<int>(bodies.size()), joints.data(),
                static_cast<int>(joints.size()), contacts.data(), static_cast<int>(contacts.size()), kStep);
        s.computeUnconstrainedVelocities();
        // Read before freeMemory, while the instance still holds its results.
        int n = s.iterations;
        s.freeMemory();
        return n;
    }
    // Each call uses a new instance, so only what is stored on the bodies, joints and contacts
    // carries over from one step to the next.
    void solve(float h = kStep) {
        SSolverInstance s;
        s.setup(w, bodies.data(), static_cast<int>(bodies.size()), joints.data(),
                static_cast<int>(joints.size()), contacts.data(), static_cast<int>(contacts.size()), h);
        s.runSolver();
        s.freeMemory();
    }
};

using Solver = SolverFixture;

TEST_F(Solver, StackHeightRaisesIterations) {
    const struct {
        int boxes;
        // 12 and 13 boxes sit on either side of the height where the count starts to rise.
        int iterations;
    } cases[] = {{2, 10}, {12, 10}, {13, 22}, {60, 100}};
    for (const auto& c : cases) {
        for (dxBody* b : bodies) BodyDestroy(b);
        bodies.clear();
        contacts.clear();
        // Listed bottom first; the walk starts from the highest body.
        for (int i = 0; i < c.boxes; ++i) body(0, static_cast<float>(i), 0);
        for (int i = 1; i < c.boxes; ++i)
            contact(bodies[static_cast<size_t>(i)], bodies[static_cast<size_t>(i - 1)]);
        EXPECT_EQ(iterationsFor(), c.iterations) << c.boxes;
        JointGroupClear(group);
        // These bodies outlive the cleared contact groups, so their list heads are reset before
        // the next round passes them to BodyDestroy.
        for (dxBody* b : bodies) b->contactGroups = nullptr;
    }
}

TEST_F(Solver, FlagsAndJointsRaiseIterations) {
    dxBody* a = body(0, 0, 0);
    EXPECT_EQ(iterationsFor(), 10);
    dxBody* b = body(1, 0, 0);
    dxJoint* j = createJoint(w, nullptr, &testJointVtable);
    JointAttach(j, a, b);
    // The joint was never added to the joints vector, so the rise from 10 to 20 comes from its
    // attachment to the bodies.
    EXPECT_EQ(iterationsFor(), 20);
    // The flag lasts for one run: it forces 100 iterations and is cleared on the way, so the
    // following run is back at 20.
    b->flags |= kBodyLargeMassRatio;
    EXPECT_EQ(iterationsFor(), 100);
    EXPECT_EQ(b->flags & kBodyLargeMassRatio, 0u);
    EXPECT_EQ(iterationsFor(), 20);
    BodySetFidelity(a, eSimFidelityHigh);
    EXPECT_EQ(iterationsFor(), 100);
}

TEST_F(Solver, StartOfStepValuesAndTunnelState) {
    dxBody* a = body(1, 2, 3);
    dxBody* b = body(4, 5, 6);
    BodySetLinearVel(a, 7, 0, 0);
    a->tunnelState = 2;
    // A value unlike the current position shows whether the step overwrites it. State 2 drops to 1
    // and keeps -1, while state 1 drops to 0 and takes the start position, 4 for b.
    a->lastPosition[0] = -1;
    b->tunnelState = 1;
    a->position[0] = 1.5f;
    solve();
    EXPECT_EQ(a->tunnelState, 1);
    EXPECT_EQ(a->lastPosition[0], -1.0f);
    EXPECT_EQ(b->tunnelState, 0);
    EXPECT_EQ(b->lastPosition[0], 4.0f);
    EXPECT_EQ(a->lastLinearVel[0], 7.0f);
    EXPECT_EQ(a->tag, 0);
    EXPECT_EQ(b->tag, 1);
}

TEST_F(Solver, FreeFallMatchesTheClosedForm) {
    WorldSetGravity(w, 0, -32, 0);
    dxBody* b = body(0, 100, 0);
    BodySetGravityScale(b, 1.0f);
    const int steps = 30;
    for (int i = 0; i < steps; ++i) solve();
    // Semi-implicit Euler: v_n = -32·h·n, y_n = y_0 - 32·h²·n(n+1)/2.
    const float h = kStep;
    EXPECT_NEAR(b->linearVel[1], -32.0f * h * steps, 1e-4f);
    // 30 steps give a speed of -16 and a fall of 32 / 3600 · 465 = 4.133. Moving before updating
    // the velocity would give 435 in place of 465, a difference far above the tolerance.
    EXPECT_NEAR(b->position[1], 100.0f - 32.0f * h * h * steps * (steps + 1) / 2.0f, 1e-3f);
    EXPECT_EQ(b->position[0], 0.0f);
    EXPECT_EQ(b->force[1], 0.0f); // cleared after the step

    dxBody* light = body(0, 0, 0);
    BodySetGravityScale(light, 0.0f);
    solve();
    EXPECT_EQ(light->linearVel[1], 0.0f);
}

TEST_F(Solver, SnappingLimitsAndTimeFactor) {
    dxBody* b = body(0, 0, 0);
    b->linearVel[0] = 0.005f;
    b->linearVel[1] = -0.02f;
    b->linearVel[2] = 3.0f;
    // 12 and 16 make a spin of length 20, which must come down to the limit. The third component
    // is small enough to snap to zero.
    b->angularVel[0] = 12.0f;
    b->angularVel[1] = 16.0f;
    b->angularVel[2] = 0.0005f;
    solve();
    EXPECT_EQ(b->linearVel[0], 0.0f);
    EXPECT_EQ(b->linearVel[1], -0.02f);
    EXPECT_NEAR(std::sqrt(dDOT(b->angularVel, b->angularVel)), 15.70796f, 1e-5f);
    EXPECT_EQ(b->angularVel[2], 0.0f);

    b->linearVel[0] = 5000.0f;
    solve();
    EXPECT_EQ(b->linearVel[0], 1000.0f);

    dxBody* slow = body(0, 0, 0);
    BodySetTimeFactor(slow, 0.5f);
    slow->linearVel[0] = 6.0f;
    solve(0.5f);
    // 6 · 0.5 s · 0.5 = 1.5, so the time factor shortens the distance moved.
    EXPECT_EQ(slow->position[0], 1.5f);
    EXPECT_EQ(slow->linearVel[0], 6.0f); // the velocity is not halved
}

TEST_F(Solver, DerivativeCallbackAddsForce) {
    dxBody* b = body(0, 0, 0);
    // Static, because a lambda passed as a plain function pointer cannot capture a local.
    static float seenStep;
    BodySetDerivativeCallback(b, [](void*, float* f, float* t, float h) {
        seenStep = h;
        f[0] = 60.0f;
        t[0] = t[1] = t[2] = 0.0f;
        f[1] = f[2] = 0.0f;
    });
    solve();
    EXPECT_EQ(seenStep, kStep);
    EXPECT_NEAR(b->linearVel[0], 1.0f, 1e-6f); // 60 · h / mass 1
}

TEST_F(Solver, ContactStopsPenetrationWithoutPulling) {
    WorldSetGravity(w, 0, -32, 0);
    dxBody* b = body(0, 0.5f, 0);
    b->linearVel[1] = -2.0f;
    contact(b, nullptr);
    solve();
    // Gravity takes the speed to about -2.533 before the contact row brings it back to zero.
    EXPECT_NEAR(b->linearVel[1], 0.0f, 1e-3f);
    EXPECT_GT(contacts[0]->lambda[0], 0.0f); // the stored normal impulse

    // Separating: the normal row never pulls.
    JointGroupClear(group);
    b->contactGroups = nullptr;
    contacts.clear();
    b->linearVel[1] = 3.0f;
    contact(b, nullptr);
    solve();
    // Gravity leaves about 2.467, still separating, so the contact must add nothing.
    EXPECT_NEAR(b->linearVel[1], 3.0f - 32.0f * kStep, 1e-5f);
    EXPECT_EQ(contacts[0]->lambda[0], 0.0f);
}

TEST_F(Solver, FrictionIsBoundedByTheNormalImpulse) {
    WorldSetGravity(w, 0, -32, 0);
    const struct {
        float mu;
        // The normal impulse cancels 32 / 60 = 0.533 of speed, so mu 0.1 can remove only 0.053. Mu
        // 10 could remove 5.33, more than the 5 present, and friction then stops the body without
        // reversing it.
        float vx; // after one step from 5 ft/s sideways
    } cases[] = {{0.0f, 5.0f}, {0.1f, 5.0f - 0.1f * 32.0f * kStep}, {10.0f, 0.0f}};
    for (const auto& c : cases) {
        for (dxBody* b : bodies) BodyDestroy(b);
        bodies.clear();
        contacts.clear();
        dxBody* b = body(0, 0.5f, 0);
        b->linearVel[0] = 5.0f;
        contact(b, nullptr, c.mu, 0.0f); // at the centre's height: no turning
        solve();
        EXPECT_NEAR(b->linearVel[0], c.vx, 2e-3f) << c.mu;
        JointGroupClear(group);
    }
}

TEST_F(Solver, RowsCarryIndicesByBitPatternAndWarmStart) {
    dxBody* a = body(0, 0, 0);
    dxBody* b = body(1, 0, 0);
    dxBody* c = body(2, 0, 0);
    dxJoint* j = createJoint(w, nullptr, &testJointVtable);
    JointAttach(j, c, a); // body 1 has the higher index: the halves swap
    j->lambda[0] = 4.0f;
    dxJoint* none = createJoint(w, nullptr, &testJointVtable);
    // With no rows this joint must be left out, and its lambda of 9 serves as a marker that would
    // show any write.
    static_cast<STestJoint*>(none)->rows = 0;
    JointAttach(none, a, b);
    none->lambda[0] = 9.0f;
    joints = {none, j};
    contact(b, nullptr);
    contacts[0]->lambda[0] = 2.0f;

    SSolverInstance s;
    s.setup(w, bodies.data(), 3, joints.data(), 2, contacts.data(), 1, kStep);
    ASSERT_EQ(s.jointCount, 2); // the joint without rows is dropped
    ASSERT_EQ(s.rowCount, 6);
    // Dropping the first joint moves j down to slot 0, so its rows come first and the contact's
    // follow.
    EXPECT_EQ(s.joints[0], j);
    EXPECT_EQ(s.info[1].type, 5);
    s.computeUnconstrainedVelocities();
    s.computeJacobianArray(0, s.jointCount);
    const float* row0 = s.rows;
    // Indices are stored as integer bits in a float array. Comparing them as floats would fail for
    // -1, whose bit pattern is a NaN.
    EXPECT_EQ(std::bit_cast<int32_t>(row0[kRowBody1]), 0);
    EXPECT_EQ(std::bit_cast<int32_t>(row0[kRowBody2]), 2);
    EXPECT_LT(row0[0], 0.0f); // after the swap body 1 (a) carries the second half, -x
    EXPECT_EQ(std::bit_cast<int32_t>(row0[kRowGroupCount]), 3);
    // A row takes 32 floats, so this is the second row of the same joint. Only the first row of a
    // group carries the count.
    EXPECT_EQ(std::bit_cast<int32_t>(s.rows[32 + kRowGroupCount]), 0);
    EXPECT_EQ(std::bit_cast<int32_t>(row0[kRowFrictionIndex]), -1);
    EXPECT_EQ(s.lambda[0], 2.0f); // other joints start from half
    EXPECT_EQ(s.lambda[3], 2.0f); // contacts from all of it
    const float* contactRow = s.rows + 3 * 32;
    EXPECT_EQ(std::bit_cast<int32_t>(contactRow[kRowBody1]), 1);
    // -1 stands for the world, as this contact has no second body.
    EXPECT_EQ(std::bit_cast<int32_t>(contactRow[kRowBody2]), -1);
    EXPECT_EQ(std::bit_cast<int32_t>(contactRow[kRowGroupCount]), 3);
    s.computeConstrainedVelocities(0, s.rowCount);
    s.velocityUpdate();
    s.stepBodies();
    s.freeMemory();
    EXPECT_EQ(none->lambda[0], 9.0f); // took no part
    // The solved impulse was written back to the joint, replacing the value it started from.
    EXPECT_NE(j->lambda[0], 4.0f);
}

TEST_F(Solver, JointHoldsBodiesTogether) {
    dxBody* a = body(0, 0, 0);
    dxBody* b = body(1, 0, 0);
    dxJoint* j = createJoint(w, nullptr, &testJointVtable);
    JointAttach(j, a, b);
    // Needed for the solver to build rows for the joint; attaching it is not enough.
    joints = {j};
    a->linearVel[0] = 2.0f;
    solve();
    // The masses are equal, so the momentum of one body at speed 2 is shared as speed 1 each.
    EXPECT_NEAR(a->linearVel[0], 1.0f, 1e-3f);
    EXPECT_NEAR(b->linearVel[0], 1.0f, 1e-3f);
}

} // namespace
} // namespace physics_solver_test
