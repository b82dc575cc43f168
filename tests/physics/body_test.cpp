// Worlds, bodies, joints, contact groups and joint groups.
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/velocity.h"
#include "tests/physics/physics_test_joint.h"
#include "tools/formats/physics_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace physics_body_test {
namespace {

using physicstest::STestJoint;
using physicstest::testJointVtable;

// Gives each test its own world, made before the body of the test and destroyed after it. Bodies
// and ungrouped joints left over at the end go with the world, so most tests do not free them.
struct WorldFixture : ::testing::Test {
    dxWorld* w = WorldCreate();
    ~WorldFixture() override { WorldDestroy(w); }
    // Makes a joint outside any group, which the world therefore owns, and attaches it at once.
    // Either body may be null.
    dxJoint* joint(dxBody* a, dxBody* b) {
        dxJoint* j = createJoint(w, nullptr, &testJointVtable);
        JointAttach(j, a, b);
        return j;
    }
};

using Body = WorldFixture;

// A new body counts in the world but is not on its list of enabled bodies. Enabling puts it on the
// list and fills its timer to 1, after which it is no longer a candidate for being disabled;
// disabling takes it off again.
TEST_F(Body, NewBodyIsAsleepWithDefaults) {
    dxBody* b = BodyCreate(w);
    EXPECT_EQ(w->bodyCount, 1);
    EXPECT_EQ(BodyIsEnabled(b), 0);
    EXPECT_EQ(BodyIsAutoDisableCandidate(b), 1);
    EXPECT_EQ(w->firstEnabled, nullptr);
    EXPECT_EQ(b->flags, kBodyDisabled);
    EXPECT_EQ(b->invMass, 1.0f);
    EXPECT_EQ(b->quaternion[0], 1.0f);
    EXPECT_EQ(b->rotation[5], 1.0f);
    EXPECT_EQ(b->angularVelLimit, 15.70796f);
    EXPECT_EQ(b->linearVelLimit, 1000.0f);
    EXPECT_EQ(w->erp, 0.2f);
    EXPECT_EQ(w->cfm, 0.00001f);
    BodyEnable(b);
    EXPECT_EQ(BodyIsEnabled(b), 1);
    EXPECT_EQ(b->autoDisableTimer, 1.0f);
    EXPECT_EQ(BodyIsAutoDisableCandidate(b), 0);
    EXPECT_EQ(w->firstEnabled, b);
    EXPECT_EQ(w->enabledCount, 1);
    BodyDisable(b);
    EXPECT_EQ(w->enabledCount, 0);
    EXPECT_EQ(b->autoDisableTimer, 1.0f); // sleeping keeps the timer
}

// Each component is cut to the limit by itself, so the direction may change: (20, -20, 3) becomes
// (15.7, -15.7, 3) rather than being scaled down as a whole.
TEST_F(Body, VelocitiesClampPerComponent) {
    dxBody* b = BodyCreate(w);
    BodySetAngularVel(b, 20, -20, 3);
    EXPECT_EQ(b->angularVel[0], 15.70796f);
    EXPECT_EQ(b->angularVel[1], -15.70796f);
    EXPECT_EQ(b->angularVel[2], 3.0f);
    BodySetLinearVel(b, 2000, -2000, 5);
    EXPECT_EQ(b->linearVel[0], 1000.0f);
    EXPECT_EQ(b->linearVel[1], -1000.0f);
    EXPECT_EQ(b->linearVel[2], 5.0f);
    BodySetAngularVelLimit(b, 1.0f);
    BodySetAngularVel(b, 2, 0, 0);
    EXPECT_EQ(b->angularVel[0], 1.0f);
}

TEST_F(Body, TimersWakeOnlyForTheWakingCalls) {
    struct Case {
        const char* name;
        void (*call)(dxBody*);
        float timer;
    };
    const Case cases[] = {
        {"AddForce", [](dxBody* b) { BodyAddForce(b, 1, 0, 0); }, 1.0f},
        {"AddTorque", [](dxBody* b) { BodyAddTorque(b, 1, 0, 0); }, 1.0f},
        {"AddExternalForce", [](dxBody* b) { BodyAddExternalForce(b, 1, 0, 0); }, 1.0f},
        {"AddExternalTorque", [](dxBody* b) { BodyAddExternalTorque(b, 1, 0, 0); }, 1.0f},
        {"AddForceAtPos", [](dxBody* b) { BodyAddForceAtPos(b, 1, 0, 0, 0, 1, 0); }, 1.0f},
        {"SetLinearVel", [](dxBody* b) { BodySetLinearVel(b, 1, 0, 0); }, 1.0f},
        {"SetAngularVel", [](dxBody* b) { BodySetAngularVel(b, 1, 0, 0); }, 1.0f},
        {"SetPosition", [](dxBody* b) { BodySetPosition(b, 1, 0, 0); }, 1.0f},
        {"SetTimerToMax", [](dxBody* b) { BodySetAutoDisableTimerToMax(b); }, 1.0f},
        {"InputNextFrame", [](dxBody* b) { BodyInputNextFrame(b); }, 0.9f},
        {"AddDampeningForce", [](dxBody* b) { BodyAddDampeningForce(b, 1, 0, 0); }, 0.25f},
        {"AddDampeningTorque", [](dxBody* b) { BodyAddDampeningTorque(b, 1, 0, 0); }, 0.25f},
        {"SetForce", [](dxBody* b) { BodySetForce(b, 1, 0, 0); }, 0.25f},
        {"SetTorque", [](dxBody* b) { BodySetTorque(b, 1, 0, 0); }, 0.25f},
    };
    for (const auto& c : cases) {
        dxBody* b = BodyCreate(w);
        // A starting value of 0.25 differs from both results a waking call can leave, 1.0 and 0.9,
        // so an untouched timer can be told from a set one.
        b->autoDisableTimer = 0.25f;
        c.call(b);
        EXPECT_EQ(b->autoDisableTimer, c.timer) << c.name;
        EXPECT_EQ(BodyIsEnabled(b), 0) << c.name; // none of them wakes the body itself
        BodyDestroy(b);
    }
    dxBody* b = BodyCreate(w);
    BodyInputNextFrame(b);
    EXPECT_EQ(b->flags & kBodyInputNextFrame, kBodyInputNextFrame);
    // The body is at the origin, so the lever arm is the point itself. The cross product gives y =
    // 0 * 0 - 1 * 2 = -2.
    BodyAddForceAtPos(b, 0, 0, 2, 1, 0, 0); // torque = (1, 0, 0) x (0, 0, 2)
    EXPECT_EQ(b->force[2], 2.0f);
    EXPECT_EQ(b->torque[1], -2.0f);
}

TEST_F(Body, PointVelocitiesAndMass) {
    dxBody* b = BodyCreate(w);
    BodySetPosition(b, 1, 0, 0);
    BodySetLinearVel(b, 0, 1, 0);
    BodySetAngularVel(b, 0, 0, 2);
    float v[3];
    // The point is taken relative to the body at (1, 0, 0), which leaves the arm (1, 0, 0). The
    // spin adds (0, 2, 0) to the linear (0, 1, 0), hence 3.
    BodyGetPointVel(b, 2, 0, 0, v); // (0, 1, 0) + (0, 0, 2) x (1, 0, 0)
    EXPECT_EQ(v[1], 3.0f);
    // The last velocities are stored apart from the present ones. Only this field is changed, so x
    // shows the 5 while y stays 0 in spite of the present velocity and spin.
    b->lastLinearVel[0] = 5;
    BodyGetLastPointVel(b, 2, 0, 0, v);
    EXPECT_EQ(v[0], 5.0f);
    EXPECT_EQ(v[1], 0.0f);

    Mass m;
    // Mass 0 stands for a body that forces can't move: its inverse mass and inverse inertia are
    // all zeros, with no division by 0.
    MassSetZero(&m);
    BodySetMass(b, &m);
    EXPECT_EQ(b->invMass, 0.0f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(b->invInertia[i], 0.0f);
    m.mass = 2; // a singular inertia with a mass: identity
    BodySetMass(b, &m);
    EXPECT_EQ(b->invMass, 0.5f);
    EXPECT_EQ(b->invInertia[0], 1.0f);
    EXPECT_EQ(b->invInertia[10], 1.0f);
    // For a box the inertia about x is mass / 12 * (y * y + z * z), here 12 / 12 * (4 + 9) = 13.
    MassSetBoxTotal(&m, 12, 1, 2, 3);
    BodySetMass(b, &m);
    EXPECT_FLOAT_EQ(b->invInertia[0], 1.0f / 13);
    EXPECT_EQ(BodyGetMassValue(b), 12.0f);
    EXPECT_EQ(BodyGetSizeInBytes(b), static_cast<int>(sizeof(dxBody)));
}

TEST_F(Body, RotationGoesThroughTheQuaternion) {
    dxBody* b = BodyCreate(w);
    // A turn of 90 degrees about z, in rows of four with the last column unused. Its quaternion is
    // (cos 45, 0, 0, sin 45), so element 3 is the root of 0.5.
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    b->lastPosition[0] = 9;
    BodySetRotation(b, R);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(BodyGetRotation(b)[i], R[i], 1e-6f) << i;
    EXPECT_NEAR(b->quaternion[3], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(b->lastPosition[0], 9.0f); // left alone
    b->tunnelState = 2;
    // Unlike a rotation, setting the position also overwrites the last position and resets
    // tunnelState.
    BodySetPosition(b, 1, 2, 3);
    EXPECT_EQ(b->lastPosition[1], 2.0f);
    EXPECT_EQ(b->tunnelState, 0);
}

// The bodies form the chain a, b, c, d with c locked. Waking a reaches b and stops at c, so d
// stays asleep although it is not locked itself. Enabling c directly has no effect while it is
// locked.
TEST_F(Body, EnableSpreadsOverJointsAndStopsAtLocks) {
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* c = BodyCreate(w);
    dxBody* d = BodyCreate(w);
    joint(a, b);
    joint(b, c);
    joint(c, d);
    c->flags |= kBodyLocked;
    BodyEnable(a);
    EXPECT_TRUE(BodyIsEnabled(a) && BodyIsEnabled(b));
    EXPECT_FALSE(BodyIsEnabled(c) || BodyIsEnabled(d));
    EXPECT_EQ(a->autoDisableTimer, 1.0f);
    EXPECT_EQ(b->autoDisableTimer, 0.0f); // only the called body's timer
    EXPECT_EQ(w->firstEnabled, b);        // pushed at the head after a
    BodyEnable(c);
    EXPECT_FALSE(BodyIsEnabled(c));
    BodyEnableAlreadyLocked(c);
    EXPECT_FALSE(BodyIsEnabled(c));
}

// Locking and unlocking spread over the joints in both directions: locking the middle body takes
// all three off the enabled list, and unlocking one end frees the whole chain.
TEST_F(Body, LockAndUnlockChains) {
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* c = BodyCreate(w);
    joint(a, b);
    joint(b, c);
    BodyEnable(a);
    ASSERT_EQ(w->enabledCount, 3);
    BodyLock(b);
    for (dxBody* x : {a, b, c}) {
        EXPECT_EQ(BodyIsLocked(x), 1);
        EXPECT_EQ(BodyIsEnabled(x), 0);
    }
    EXPECT_EQ(w->enabledCount, 0);
    BodyUnlock(c);
    for (dxBody* x : {a, b, c}) {
        EXPECT_EQ(BodyIsLocked(x), 0);
        EXPECT_EQ(BodyIsEnabled(x), 0); // unlocking wakes nothing
    }

    // Attaching a locked body to an unlocked one unlocks the locked side (and
    // its locked partners) without waking it; two locked bodies stay locked.
    dxBody* e = BodyCreate(w);
    dxBody* f = BodyCreate(w);
    joint(e, f);
    BodyLock(e);
    dxBody* g = BodyCreate(w);
    joint(g, e);
    EXPECT_EQ(BodyIsLocked(e), 0);
    EXPECT_EQ(BodyIsLocked(f), 0);
    EXPECT_EQ(BodyIsEnabled(e), 0);
    dxBody* h = BodyCreate(w);
    BodyLock(h);
    // g is still joined to e and f. Both h and g must be locked before they are joined, as a joint
    // between a locked and an unlocked body would unlock the locked side.
    BodyLock(g);
    joint(h, g);
    EXPECT_EQ(BodyIsLocked(h), 1);
    EXPECT_EQ(BodyIsLocked(g), 1);
}

// A body given only as the second one is stored in node 0 and the joint is marked as reversed.
// JointGetBody undoes the swap, so the caller still finds b at index 1 and null at index 0.
TEST_F(Body, JointAttachWithANullFirstBody) {
    dxBody* b = BodyCreate(w);
    dxJoint* j = joint(nullptr, b);
    EXPECT_EQ(j->node[0].body, b);
    EXPECT_EQ(j->node[1].body, nullptr);
    EXPECT_EQ(j->flags & kJointReversed, kJointReversed);
    const struct {
        int index;
        dxBody* body;
    } cases[] = {{0, nullptr}, {1, b}, {2, nullptr}, {-1, nullptr}};
    for (const auto& c : cases) EXPECT_EQ(JointGetBody(j, c.index), c.body) << c.index;
    // The list of a body links the joint's opposite node, whose body field is the partner. Walking
    // the list therefore leads straight to the neighbours.
    EXPECT_EQ(b->firstJoint, &j->node[1]); // b is the first body now
    dxBody* a = BodyCreate(w);
    // Attaching again first drops the old ends, so b is in one list entry and the reversed mark is
    // cleared.
    JointAttach(j, a, b);
    EXPECT_EQ(j->flags & kJointReversed, 0u);
    EXPECT_EQ(JointGetBody(j, 0), a);
    EXPECT_EQ(a->firstJoint, &j->node[1]);
    EXPECT_EQ(b->firstJoint, &j->node[0]);
    EXPECT_EQ(a->firstJoint->body, b); // walking a's list reaches b
    EXPECT_EQ(JointGetType(j), 42);
    EXPECT_EQ(JointGetSizeInBytes(j), static_cast<int>(sizeof(STestJoint)));
    // The type passed in is the one to ignore. The only joint between them has type 42, so leaving
    // out 5 finds it and leaving out 42 finds nothing.
    EXPECT_EQ(AreConnectedExcluding(a, b, 5), 1);
    EXPECT_EQ(AreConnectedExcluding(a, b, 42), 0);
    EXPECT_EQ(AreConnectedExcluding(b, a, 5), 1);
}

// Destroying the middle body frees both ends of each of its joints, so a and c lose their list
// entries too. The joints still exist and count in the world. The geom keeps the position the body
// had.
TEST_F(Body, DestroyLeavesJointsUnattachedAndGeomsPosed) {
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxBody* c = BodyCreate(w);
    dxJoint* ab = joint(a, b);
    dxJoint* bc = joint(b, c);
    dxGeom* g = CreateSphere(nullptr, 1);
    GeomSetBody(g, b);
    BodySetPosition(b, 4, 5, 6);
    BodyEnable(b);
    BodyDestroy(b);
    EXPECT_EQ(w->bodyCount, 2);
    EXPECT_EQ(w->jointCount, 2);
    for (dxJoint* j : {ab, bc}) {
        EXPECT_EQ(j->node[0].body, nullptr);
        EXPECT_EQ(j->node[1].body, nullptr);
    }
    EXPECT_EQ(a->firstJoint, nullptr);
    EXPECT_EQ(c->firstJoint, nullptr);
    EXPECT_EQ(GeomGetBody(g), nullptr);
    EXPECT_EQ(GeomGetPosition(g)[2], 6.0f);
    // The geom was made without a space, so the test destroys it itself.
    GeomDestroy(g);
    JointDestroy(ab);
    EXPECT_EQ(w->jointCount, 1);
}

TEST_F(Body, GroupJointsBelongToTheGroup) {
    dxJointGroup* group = JointGroupCreate(0);
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    dxJoint* j1 = createJoint(w, group, &testJointVtable);
    dxJoint* j2 = createJoint(w, group, &testJointVtable);
    EXPECT_EQ(group->count, 2);
    EXPECT_EQ(j1->flags, kJointInGroup);
    EXPECT_EQ(static_cast<STestJoint*>(j1)->rows, 3); // the type's init ran
    EXPECT_EQ(j1->erp, -1.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(j2) % 16, 0u);
    JointAttach(j1, a, b);
    // Memory of a grouped joint belongs to the group's stack and can't be freed singly. The call
    // must change nothing; JointGroupEmpty is what detaches and uncounts such joints.
    JointDestroy(j1); // a group's joint is left alone
    EXPECT_EQ(w->jointCount, 2);
    EXPECT_EQ(a->firstJoint, &j1->node[1]);
    JointGroupEmpty(group);
    EXPECT_EQ(w->jointCount, 0);
    EXPECT_EQ(a->firstJoint, nullptr);
    EXPECT_EQ(group->count, 0);
    JointGroupDestroy(group);
}

TEST_F(Body, GroupEmptyWalksEveryBlock) {
    dxJointGroup* group = JointGroupCreate(0);
    dxBody* a = BodyCreate(w);
    dxBody* b = BodyCreate(w);
    const int n = 3 * kObjectStackBlockSize / static_cast<int>(sizeof(STestJoint)); // about three blocks
    for (int i = 0; i < n; ++i) JointAttach(createJoint(w, group, &testJointVtable), a, b);
    // Makes sure the joints really take up more than one block; otherwise the test would not show
    // that emptying goes on past the first.
    ASSERT_NE(group->current->first->next, nullptr);
    EXPECT_EQ(w->jointCount, n);
    JointGroupEmpty(group);
    EXPECT_EQ(w->jointCount, 0);
    EXPECT_EQ(w->firstJoint, nullptr);
    EXPECT_EQ(a->firstJoint, nullptr);
    EXPECT_EQ(b->firstJoint, nullptr);
    JointGroupDestroy(group);
}

// Uses a second world because the fixture destroys its own. The group outlives w2, so its joint
// stays in memory with no world and no bodies, and destroying the group afterwards must not reach
// for the freed world.
TEST_F(Body, WorldDestroyCutsGroupJointsLoose) {
    dxWorld* w2 = WorldCreate();
    dxJointGroup* group = JointGroupCreate(0);
    dxBody* a = BodyCreate(w2);
    dxJoint* j = createJoint(w2, group, &testJointVtable);
    JointAttach(j, a, nullptr);
    createJoint(w2, nullptr, &testJointVtable); // freed with the world
    WorldDestroy(w2);
    EXPECT_EQ(j->world, nullptr);
    EXPECT_EQ(j->node[0].body, nullptr);
    JointGroupDestroy(group); // skips the joint whose world is gone
}

// The group alternates between two stacks. The first contact group lies in one, and clearing
// switches to the other, so the second gets new memory and the first can still be read. The next
// clear returns to the first stack, where the third takes over the first's address.
TEST_F(Body, ContactGroupsStayReadableForOneClear) {
    dxJointGroup* group = JointGroupCreate(0);
    dxBody* a = BodyCreate(w);
    Contact c;
    // Clears the whole struct, so that the fields the test does not set are zero rather than
    // random stack contents.
    std::memset(&c, 0, sizeof(c));
    c.geom.depth = 0.5f;
    dxJointContactGroup* first = physicstest::makeContactGroup(w, group, nullptr, nullptr, a, nullptr, &c, 1);
    EXPECT_EQ(a->contactGroups->group, first);
    EXPECT_EQ(first->contact(0)->node[0].body, a);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first->contact(0)) % 16, 0u);
    JointGroupClear(group);
    c.geom.depth = 0.75f;
    dxJointContactGroup* second =
        physicstest::makeContactGroup(w, group, nullptr, nullptr, a, nullptr, &c, 1);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->contact(0)->contact.geom.depth, 0.5f); // still readable
    JointGroupClear(group);
    c.geom.depth = 1.0f;
    dxJointContactGroup* third = physicstest::makeContactGroup(w, group, nullptr, nullptr, a, nullptr, &c, 1);
    EXPECT_EQ(third, first); // the first stack's memory again
    EXPECT_EQ(second->contact(0)->contact.geom.depth, 0.75f);
    JointGroupDestroy(group);
}

TEST(ObjectStack, FillsBlocksAlignedAndMovesOn) {
    dxObjectStack s;
    void* a = s.alloc(100);
    void* b = s.alloc(8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    // 100 bytes are rounded up to 112, the next multiple of 16, so the following object is aligned
    // as well.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 112);
    void* big = s.alloc(16300); // does not fit: a second block
    EXPECT_NE(s.first, s.current);
    EXPECT_EQ(static_cast<void*>(s.current), static_cast<void*>(s.first->next));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 16, 0u);
    // Rewinding keeps the blocks and goes back to the start of the first, so the same request
    // gives the same address.
    s.rewind();
    EXPECT_EQ(s.alloc(100), a);
    dxObjectStack p;
    p.preAlloc(256);
    EXPECT_EQ(p.first->size, 256);
    p.preAlloc(512); // only when empty
    EXPECT_EQ(p.first->size, 256);
    p.alloc(200);
    // The first 200 bytes take up 208 of the 256, so the second request can't fit in what is left.
    p.alloc(200); // moves on to a full-size block
    EXPECT_EQ(p.current->size, kObjectStackBlockSize);
}

TEST(ObjectStackDeathTest, ObjectLargerThanABlockIsFatal) {
    dxObjectStack s;
    // A request as large as a whole block is already too much, as a new block would not help. A
    // negative size must end with the same message.
    EXPECT_DEATH(s.alloc(kObjectStackBlockSize), "does not fit in a block");
    EXPECT_DEATH(s.alloc(-1), "does not fit in a block");
}

} // namespace
} // namespace physics_body_test
