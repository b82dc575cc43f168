// The world step: waking jointed bodies, islands, and islands falling asleep.
#include "physics/collision_std.h"
#include "physics/qstep.h"
#include "tests/physics/physics_test_joint.h"
#include "tools/formats/physics_scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace physics_step_test {
namespace {

using physicstest::CTestScene;
using physicstest::testJointVtable;

constexpr float kStep = 1.0f / 60.0f;

struct StepFixture : ::testing::Test {
    CTestScene scene;
    dxWorld* w = scene.world;
    // The floor: a static box whose top face is y = 0.
    dxGeom* floor = CreateBox(scene.space, 100.0f, 2.0f, 100.0f);
    StepFixture() { GeomSetPosition(floor, 0, -1, 0); }

    dxBody* sphereAt(float x, float y, float z, float r = 1.0f) {
        return scene.addBody(CreateSphere(scene.space, r), 1.0f, x, y, z);
    }
    dxJoint* joint(dxBody* a, dxBody* b) {
        dxJoint* j = createJoint(w, nullptr, &testJointVtable);
        JointAttach(j, a, b);
        return j;
    }
    // Steps until b sleeps; the number of steps, or -1 after `limit`.
    int stepsUntilAsleep(dxBody* b, int limit = 400) {
        for (int i = 1; i <= limit; ++i) {
            scene.step(kStep);
            if (!BodyIsEnabled(b)) return i;
        }
        return -1;
    }
};

using WorldStep = StepFixture;

TEST_F(WorldStep, NothingHappensWithoutEnabledBodies) {
    w->contactCount = 7;
    WorldStepFast1(w, kStep, 10);
    EXPECT_EQ(w->contactCount, 7);
    dxBody* b = sphereAt(0, 5, 0);
    WorldStepFast1(w, kStep, 10);
    EXPECT_EQ(w->contactCount, 0);
    EXPECT_LT(b->position[1], 5.0f);
}

TEST_F(WorldStep, JointedSleepersWakeButLockedOnesDoNot) {
    WorldSetGravity(w, 0, 0, 0);
    dxBody* awake = sphereAt(0, 50, 0);
    dxBody* asleep = BodyCreate(w);
    joint(awake, asleep);
    BodyDisable(asleep);
    ASSERT_FALSE(BodyIsEnabled(asleep));
    WorldStepFast1(w, kStep, 10);
    EXPECT_TRUE(BodyIsEnabled(asleep));
    EXPECT_EQ(asleep->islandId, awake->islandId);

    dxBody* other = sphereAt(10, 50, 0);
    dxBody* locked = BodyCreate(w);
    BodyLock(locked);
    dxJoint* j = createJoint(w, nullptr, &testJointVtable);
    // Attached by hand: JointAttach would unlock it.
    j->node[0].body = other;
    j->node[1].body = locked;
    j->node[1].next = other->firstJoint;
    other->firstJoint = &j->node[1];
    WorldStepFast1(w, kStep, 10);
    EXPECT_FALSE(BodyIsEnabled(locked));
    EXPECT_EQ(locked->position[1], 0.0f);
}

TEST_F(WorldStep, EnabledListIsOrderedByIsland) {
    WorldSetGravity(w, 0, 0, 0);
    dxBody* a = sphereAt(0, 50, 0);
    dxBody* b = sphereAt(10, 50, 0);
    dxBody* c = sphereAt(20, 50, 0);
    dxBody* d = sphereAt(30, 50, 0);
    joint(a, c);
    joint(b, d);
    WorldStepFast1(w, kStep, 10);
    int seen[4] = {};
    int n = 0;
    dxBody* prev = nullptr;
    for (dxBody* x = w->firstEnabled; x; x = x->nextEnabled) {
        EXPECT_EQ(x->prevEnabled, prev);
        prev = x;
        seen[n++] = x->islandId;
    }
    ASSERT_EQ(n, 4);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[2], seen[3]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(a->islandId, c->islandId);
    EXPECT_EQ(b->islandId, d->islandId);
}

TEST_F(WorldStep, RestingIslandSleepsAsOne) {
    // Two spheres side by side on the floor, touching each other.
    dxBody* a = sphereAt(0, 1, 0);
    dxBody* b = sphereAt(2, 1, 0);
    int steps = stepsUntilAsleep(a);
    // 1.0 less 1/60 at a time, in float, reaches 0 on this step.
    EXPECT_EQ(steps, 61);
    EXPECT_FALSE(BodyIsEnabled(b));
    EXPECT_EQ(a->autoDisableTimer, 0.0f);
    EXPECT_EQ(a->linearVel[1], 0.0f);
    EXPECT_EQ(a->islandId, b->islandId);
}

TEST_F(WorldStep, PushingOneOfTwoTouchingBodiesWakesBothTimers) {
    dxBody* a = sphereAt(0, 1, 0);
    dxBody* b = sphereAt(2, 1, 0);
    dxBody* alone = sphereAt(20, 1, 0);
    for (int i = 0; i < 10; ++i) scene.step(kStep);
    ASSERT_LT(b->autoDisableTimer, 1.0f);
    EXPECT_NE(alone->islandId, a->islandId); // only the floor touches it
    EXPECT_EQ(a->islandId, b->islandId);
    BodySetLinearVel(a, -3, 0, 0);
    scene.step(kStep);
    EXPECT_EQ(a->autoDisableTimer, 1.0f);
    EXPECT_EQ(b->autoDisableTimer, 1.0f);
    EXPECT_LT(alone->autoDisableTimer, 1.0f);
}

TEST_F(WorldStep, SleeperMetThroughAContactIsWokenAndSolved) {
    // A contact group made while the list of touched sleepers was full: the
    // sleeping body was not woken, and its tag is stale.
    WorldSetGravity(w, 0, 0, 0);
    dxBody* awake = BodyCreate(w);
    BodySetPosition(awake, 0, 0, 0);
    BodyEnable(awake);
    dxBody* sleeper = BodyCreate(w);
    BodySetPosition(sleeper, 0, -1, 0);
    sleeper->tag = 1;
    awake->linearVel[1] = -2.0f;
    Contact c;
    std::memset(&c, 0, sizeof(c));
    c.geom.pos[1] = -0.5f;
    c.geom.normal[1] = 1.0f;
    physicstest::makeContactGroup(w, scene.contactGroup, nullptr, nullptr, awake, sleeper, &c, 1);
    WorldStepFast1(w, kStep, 10);
    EXPECT_TRUE(BodyIsEnabled(sleeper));
    EXPECT_EQ(w->enabledCount, 2);
    EXPECT_EQ(sleeper->islandId, awake->islandId);
    // The contact pushed the sleeper down and slowed the other: both solved.
    EXPECT_LT(sleeper->linearVel[1], -0.5f);
    EXPECT_GT(awake->linearVel[1], -1.5f);
}

TEST_F(WorldStep, SleeperWithJointedSleepersJoinsWhole) {
    WorldSetGravity(w, 0, 0, 0);
    dxBody* awake = BodyCreate(w);
    BodyEnable(awake);
    dxBody* s1 = BodyCreate(w);
    dxBody* s2 = BodyCreate(w);
    BodySetPosition(s1, 0, -1, 0);
    BodySetPosition(s2, 0, -2, 0);
    joint(s1, s2);
    s1->tag = 5;
    s2->tag = 1; // stale marks
    awake->linearVel[1] = -2.0f;
    Contact c;
    std::memset(&c, 0, sizeof(c));
    c.geom.pos[1] = -0.5f;
    c.geom.normal[1] = 1.0f;
    physicstest::makeContactGroup(w, scene.contactGroup, nullptr, nullptr, awake, s1, &c, 1);
    WorldStepFast1(w, kStep, 10);
    EXPECT_EQ(w->enabledCount, 3);
    EXPECT_EQ(s2->islandId, awake->islandId);
    EXPECT_LT(s2->linearVel[1], 0.0f); // held to s1 by the joint, so it moved too
}

} // namespace
} // namespace physics_step_test
