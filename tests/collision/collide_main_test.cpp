// Collision results and notifications: what reset gives and what a copy keeps.

#include <gtest/gtest.h>

#include "collision/collide_main.h"

#include <cstring>

namespace collision_collide_main_test {
namespace {

TEST(CollisionRecordTest, ResetValues) {
    SCollisionNotify n;
    EXPECT_EQ(n.context.entity.actor.get(), nullptr);
    EXPECT_EQ(n.context.entity.room, -1);
    EXPECT_EQ(n.context.entity.breaker, -1);
    EXPECT_EQ(n.context.part, -1);
    EXPECT_EQ(n.context.groundType, 0);
    EXPECT_EQ(n.context.partFlags, 0xFFFFFFFFu);
    EXPECT_EQ(n.context.face, -1);
    EXPECT_EQ(n.context.geom.get(), nullptr);
    EXPECT_EQ(n.depth, 0.0f);
    EXPECT_EQ(n.sourceTri.get(), nullptr);
    EXPECT_EQ(n.meshFace, -1);
    EXPECT_EQ(n.pointCount, 0);
    EXPECT_TRUE(n.unsharedEdge);
    EXPECT_EQ(n.t, 3.4028235e38f);
    EXPECT_EQ(n.tEnd, -3.4028235e38f);
    EXPECT_EQ(n.other.room, -1);
    EXPECT_EQ(n.otherInvMass, 0.0f);
    EXPECT_EQ(n.restitution, 0.5f);
    EXPECT_TRUE(n.causesDamage);
    EXPECT_TRUE(n.wantsResponse);
}

// Constructs out of the optimiser's sight, through a pointer it cannot follow:
// inlined, the constructor's start of lifetime would let it drop the fill below
// as a dead store.
SCollisionResult* (*volatile constructResultAt)(void* storage) = [](void* storage) {
    return new (storage) SCollisionResult;
};

TEST(CollisionRecordTest, ResultsAreLeftAsTheyAreUntilReset) {
    alignas(SCollisionResult) unsigned char storage[sizeof(SCollisionResult)];
    std::memset(storage, 0x33, sizeof(storage));
    SCollisionResult* r = constructResultAt(storage);
    EXPECT_EQ(r->meshFace, 0x33333333);
    r->reset();
    EXPECT_EQ(r->meshFace, -1);
}

TEST(CollisionRecordTest, CopiesKeepEveryField) {
    static const SCollisionTri tri{{1, 2, 3}, 0, {4, 5, 6}, 1, {7, 8, 9}, 0, 63};
    SCollisionNotify a;
    a.context.face = 12;
    a.point = CVector(1, 2, 3);
    a.sourceTri = &tri;
    a.triCopy.tri = tri;
    a.otherPointVelocity = CVector(0, -9, 0);
    a.wantsResponse = false;
    SCollisionNotify b;
    b = a;
    EXPECT_EQ(b.context.face, 12);
    EXPECT_EQ(b.point.z, 3.0f);
    EXPECT_EQ(b.sourceTri.get(), &tri);
    EXPECT_EQ(b.triCopy.tri.flags, 63u);
    EXPECT_EQ(b.otherPointVelocity.y, -9.0f);
    EXPECT_FALSE(b.wantsResponse);
    SCollisionContext c;
    c = a.context;
    EXPECT_EQ(c.face, 12);
}

} // namespace
} // namespace collision_collide_main_test
