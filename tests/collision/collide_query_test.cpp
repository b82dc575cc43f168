// The collision query: result lists and contact reduction, set-ups, copies,
// local frames, ignore lists and trivial rejects.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "collision/collide_main.h"
#include "core/scratch.h"
#include "entity/actor.h"

namespace collision_collide_query_test {
namespace {

const CVector kUp(0, 1, 0);

// A query with a caller-provided list of n slots.
struct ListQuery {
    explicit ListQuery(int n) { q.setResultList(slots, 0, n); }
    CCollisionInfo q;
    SCollisionResult slots[16];
};

int contact(CCollisionInfo& q, const CVector& p, float depth, const CVector& n = kUp) {
    return q.createResult(p, n, depth, nullptr, 0.0f, 1.0f, "test");
}

TEST(CollisionResultListTest, NextAndGetResult) {
    CCollisionInfo q;
    EXPECT_EQ(q.primitiveType, eCollisionPrimNone);
    EXPECT_EQ(q.resultCapacity, 1);
    EXPECT_EQ(q.resultCount, 0);
    EXPECT_EQ(q.tHit, 1.00001f);
    EXPECT_EQ(q.getResult(), &q.ownResult); // an empty list answers its first slot
    SCollisionResult* r = q.nextResult();
    r->depth = 3;
    EXPECT_EQ(q.nextResult(), &q.ownResult); // full: the only slot, reset again
    EXPECT_EQ(q.ownResult.depth, 0.0f);
    EXPECT_EQ(q.resultCount, 1);
    q.setResultList(nullptr, 0, 0);
    EXPECT_EQ(q.nextResult(), nullptr);
    EXPECT_EQ(q.resultCount, 0);
}

TEST(CollisionResultListTest, RecordsTheQueryContextAndTriangle) {
    ListQuery l(4);
    l.q.context.face = 7;
    l.q.context.entity.room = 2;
    static const SCollisionTri tri{{0, 0, 0}, 0, {1, 0, 0}, 1, {0, 0, 1}, 0, 5};
    EXPECT_EQ(l.q.createResult(1, 2, 3, 0, 1, 0, 0.25f, &tri, 0.0f, 1.0f, "x"), 1);
    const SCollisionResult& r = l.slots[0];
    EXPECT_EQ(r.context.face, 7);
    EXPECT_EQ(r.context.entity.getType(), 2);
    EXPECT_EQ(r.sourceTri.get(), &tri);
    EXPECT_EQ(r.triCopy.tri.flags, 5u);
    EXPECT_EQ(r.point, CVector(1, 2, 3));
    EXPECT_EQ(r.tEnd, 1.0f);
}

TEST(CollisionResultListTest, RefusesNonUnitNormalsAndInvalidPoints) {
    struct Case {
        CVector p, n;
        int recorded;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 1.0006f, 0}, 0}, // |N|² - 1 = 0.0012
        {{0, 0, 0}, {0, 1.0004f, 0}, 1}, // 0.0008
        {{0, 0, 0}, {0, 0.9994f, 0}, 0}, {{40000, 0, 0}, kUp, 0},
        {{0, -32767, 32767}, kUp, 1},    {{0, 0, -32768}, kUp, 0},
    };
    for (const Case& c : cases) {
        ListQuery l(4);
        EXPECT_EQ(contact(l.q, c.p, 1.0f, c.n), c.recorded) << c.p.x << " " << c.n.y;
        EXPECT_EQ(l.q.resultCount, c.recorded);
    }
}

TEST(CollisionResultListTest, NearContactsMergeAndTheFirstTwoAlwaysGoIn) {
    ListQuery l(12);
    EXPECT_EQ(contact(l.q, {0, 0, 0}, 0.1f), 1);
    EXPECT_EQ(contact(l.q, {0.009f, 0, 0}, 0.3f), 1); // within 0.01 ft: merged, deeper
    EXPECT_EQ(contact(l.q, {0.005f, 0, 0}, 0.2f), 1); // merged, shallower: no change
    EXPECT_EQ(l.q.resultCount, 1);
    EXPECT_EQ(l.slots[0].depth, 0.3f);
    EXPECT_EQ(l.slots[0].point, CVector(0, 0, 0));
    // A different normal is a different contact, even at the same point.
    EXPECT_EQ(contact(l.q, {0, 0, 0}, 0.1f, {1, 0, 0}), 1);
    EXPECT_EQ(l.q.resultCount, 2);
}

TEST(CollisionResultListTest, SmallClustersReplaceByDepth) {
    // Capacity 2: a third contact with its own normal takes the place of the
    // shallower of the closest pair.
    ListQuery l(2);
    contact(l.q, {0, 0, 0}, 0.5f);
    contact(l.q, {5, 0, 0}, 0.2f, {1, 0, 0});
    EXPECT_EQ(contact(l.q, {9, 0, 0}, 0.1f, {0, 0, 1}), 1);
    EXPECT_EQ(l.slots[1].point, CVector(9, 0, 0));
    // Capacity 1: only a deeper contact replaces the one held.
    ListQuery one(1);
    contact(one.q, {0, 0, 0}, 0.5f);
    EXPECT_EQ(contact(one.q, {3, 0, 0}, 0.5f, {1, 0, 0}), 0);
    EXPECT_EQ(contact(one.q, {3, 0, 0}, 0.6f, {1, 0, 0}), 1);
    EXPECT_EQ(one.slots[0].point, CVector(3, 0, 0));
    // A similar contact no deeper than the one held is refused.
    EXPECT_EQ(contact(one.q, {4, 0, 0}, 0.5f, {1, 0, 0}), 0);
}

// Twelve contacts on one face, a 4 x 3 grid (index z * 4 + x), depth 0.1.
void fillGrid(ListQuery& l) {
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 4; ++x) {
            SCollisionResult& r = l.slots[z * 4 + x];
            r.reset();
            r.point = CVector(static_cast<float>(x), 0, static_cast<float>(z));
            r.normal = kUp;
            r.depth = 0.1f;
        }
    l.q.resultCount = 12;
}

TEST(CollisionResultListTest, AFullFaceKeepsTheContactsThatSpanIt) {
    ListQuery l(12);
    fillGrid(l);
    SCollisionResult before[12];
    std::memcpy(static_cast<void*>(before), l.slots, sizeof(before));
    // Inside the face: redundant, dropped, yet reported as taken care of.
    EXPECT_EQ(contact(l.q, {1.5f, 0, 1}, 0.1f), 1);
    EXPECT_EQ(std::memcmp(before, l.slots, sizeof(before)), 0);
    // Beyond the face: it spans more, so it replaces the first contact that is
    // not an extreme (0 is opposite it, 3 and 8 are the side extremes).
    EXPECT_EQ(contact(l.q, {10, 0, 1}, 0.1f), 1);
    EXPECT_EQ(l.q.resultCount, 12);
    EXPECT_EQ(l.slots[1].point, CVector(10, 0, 1));
    for (int i = 0; i < 12; ++i) {
        if (i == 1) continue;
        EXPECT_EQ(l.slots[i].point, before[i].point) << i;
    }
}

TEST(CollisionResultListTest, AFullClusterDropsTheShallowNeighbourOfTheDeepest) {
    // Four contacts on a unit square, every one an extreme: the closest pair is
    // (0, 1) and 1 is the deepest, at the float nearest 0.1, which passes the
    // depth test only when it is made in double precision.
    ListQuery l(3);
    const CVector p[3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    const float depth[3] = {0.01f, 0.1f, 0.01f};
    for (int i = 0; i < 3; ++i) {
        l.slots[i].reset();
        l.slots[i].point = p[i];
        l.slots[i].normal = kUp;
        l.slots[i].depth = depth[i];
    }
    l.q.resultCount = 3;
    EXPECT_EQ(contact(l.q, {0, 0, 1}, 0.02f), 1);
    EXPECT_EQ(l.slots[0].point, CVector(0, 0, 1));
    EXPECT_EQ(l.slots[1].point, p[1]);
    EXPECT_EQ(l.slots[2].point, p[2]);
}

TEST(CollisionResultListTest, CoincidentClusterKeepsTheDeepest) {
    ListQuery l(2);
    // Normals close enough to cluster but not to merge.
    const CVector n1(0, 0.99f, 0.14106736f);
    const CVector n2(0, 0.99f, -0.14106736f);
    contact(l.q, {0, 0, 0}, 0.1f, n1);
    contact(l.q, {0, 0, 0}, 0.2f, n2);
    EXPECT_EQ(contact(l.q, {0, 0, 0}, 0.05f), 1); // not the deepest: dropped
    EXPECT_EQ(l.slots[0].depth, 0.1f);
    EXPECT_EQ(l.slots[1].depth, 0.2f);
    // The deepest takes the place of the second deepest.
    EXPECT_EQ(contact(l.q, {0, 0, 0}, 0.5f), 1);
    EXPECT_EQ(l.slots[0].depth, 0.1f);
    EXPECT_EQ(l.slots[1].depth, 0.5f);
}

TEST(CollisionResultListTest, SetResultListFreesOnlyAnotherOwnedList) {
    CCollisionInfo big;
    SCollisionResult slots[3];
    big.setResultList(slots, 0, 3);
    CCollisionInfo copy;
    copy = big; // a larger list is allocated and owned
    EXPECT_TRUE(copy.ownsResults);
    SCollisionResult* owned = copy.results;
    copy.setResultList(owned, 0, 3);
    EXPECT_TRUE(copy.ownsResults);
    EXPECT_EQ(copy.results, owned);
    copy.setResultList(&copy.ownResult, 0, 1);
    EXPECT_FALSE(copy.ownsResults);
}

TEST(CollisionQueryTest, SetUps) {
    CCollisionInfo q;
    q.setupMovingSphere({0, 0, 0}, 1.0f, {3, 0, 0});
    EXPECT_EQ(q.primitiveType, eCollisionPrimMovingSphere);
    EXPECT_FLOAT_EQ(q.tMin, -1.0f / 36.0f);
    EXPECT_EQ(q.deltaLength, 3.0f);
    EXPECT_EQ(q.deltaDir, CVector(1, 0, 0));
    EXPECT_FLOAT_EQ(q.sweptBox.max.x, 3.0f * 1.00001f + 1.05f);
    EXPECT_FLOAT_EQ(q.sweptBox.min.y, -1.05f);
    q.updateIntersectT(0.5f); // an earlier hit shrinks the box
    EXPECT_FLOAT_EQ(q.sweptBox.max.x, 1.5f + 1.05f);

    q.setupMovingSphere({0, 0, 0}, 1.0f, {0, 0, 0});
    EXPECT_EQ(q.tMin, 0.0f);
    EXPECT_EQ(q.deltaLength, 0.0f);
    EXPECT_EQ(q.invDeltaLength, 0.0f);
    EXPECT_EQ(q.deltaDir, CVector(0, 0, 0));

    q.setupCapsule({0, 0, 0}, {0, 2, 0}, 0.5f, {0, 0, -4});
    EXPECT_EQ(q.primitiveType, eCollisionPrimMovingCapsule);
    EXPECT_EQ(q.tMin, -0.083333336f / 4.0f);
    EXPECT_FLOAT_EQ(q.sweptBox.min.z, -4.00004f - 0.55f);
    q.setupCapsule({0, 0, 0}, {0, 2, 0}, 0.5f);
    EXPECT_EQ(q.primitiveType, eCollisionPrimCapsule);
    EXPECT_EQ(q.tMin, 0.0f);
    EXPECT_FLOAT_EQ(q.sweptBox.max.y, 2.55f);

    const float c[3] = {1, 2, 3};
    q.setupSphereODE(c, 2.0f);
    EXPECT_EQ(q.primitiveType, eCollisionPrimSphereODE);
    EXPECT_EQ(q.tHit, 1.00001f * 4.0f);
    EXPECT_FLOAT_EQ(q.sweptBox.min.x, -1.05f);

    const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float sides[3] = {2, 2, 2};
    q.setupBoxHintODE(c, rot, sides, 0, -5, 0);
    EXPECT_EQ(q.primitiveType, eCollisionPrimBox);
    EXPECT_TRUE(q.hasDelta);
    EXPECT_EQ(q.delta, CVector(0, -5, 0));
    EXPECT_FLOAT_EQ(q.sweptBox.max.z, 4.05f);
    q.setupCylinderODE(c, rot, 4.0f, 1.0f);
    EXPECT_EQ(q.primitiveType, eCollisionPrimCylinder);
    EXPECT_EQ(q.cylinder.axis, CVector(0, 1, 0)); // the second column
    EXPECT_FLOAT_EQ(q.sweptBox.max.y, 5.05f);
    q.setupCapsuleODE(c, rot, 4.0f, 1.0f);
    EXPECT_EQ(q.capsule.axis, CVector(0, 0, 1)); // the third column
    EXPECT_EQ(q.capsule.p0, CVector(1, 2, 1));

    q.setupRay({0, 0, 0}, {0, 0, 10});
    EXPECT_TRUE(q.cullBackfaces);
    EXPECT_EQ(q.sweptBox.max.z, 10.0f);
}

TEST(CollisionQueryTest, ParticleSetUpKeepsEarlierResults) {
    CCollisionInfo q;
    q.nextResult()->depth = 2;
    q.setupParticle({0, 0, 0}, {1, 32, 0}, {0, -32, 0}, 1.5f);
    EXPECT_EQ(q.resultCount, 1);
    EXPECT_EQ(q.ownResult.depth, 2.0f);
    EXPECT_EQ(q.tHit, 1.5f);
    EXPECT_FLOAT_EQ(q.sweptBox.max.y, 16.0f);
}

TEST(CollisionQueryTest, CopiesKeepEverythingButTheBreakableFilter) {
    CCollisionInfo a;
    SCollisionResult slots[4];
    a.setResultList(slots, 0, 4);
    a.setupCapsule({0, 0, 0}, {0, 2, 0}, 0.5f, {1, 0, 0});
    a.purpose = 8;
    a.ignoreBreakables = true;
    a.ignoreActorType("CActor");
    contact(a, {0, 0, 0}, 0.1f);
    contact(a, {1, 0, 0}, 0.2f);
    CCollisionInfo b;
    b = a;
    EXPECT_EQ(b.primitiveType, eCollisionPrimMovingCapsule);
    EXPECT_EQ(b.capsule.radius, 0.5f);
    EXPECT_EQ(b.delta, CVector(1, 0, 0));
    EXPECT_EQ(b.purpose, 8);
    EXPECT_FALSE(b.ignoreBreakables);
    EXPECT_STREQ(b.ignoredClasses, "CActor");
    ASSERT_EQ(b.resultCount, 2);
    EXPECT_NE(b.results, a.results);
    EXPECT_EQ(b.results[1].depth, 0.2f);
    // A copy onto itself changes nothing.
    CCollisionInfo& self = b;
    b = self;
    EXPECT_EQ(b.resultCount, 2);
    EXPECT_EQ(b.results[1].depth, 0.2f);
    EXPECT_EQ(b.capsule.radius, 0.5f);
}

TEST(CollisionQueryTest, InstanceAndRestoreRoundTrip) {
    CMatrix rot;
    rot.genMatrix(CEulerAngles(0.2f, -0.7f, 0.5f));
    const CVector pos(3, 1, -2);
    CCollisionInfo world;
    world.setupMovingSphere({4, 2, 0}, 0.5f, {0, -3, 0});
    CCollisionInfo local;
    world.instance(pos, rot, &local);
    EXPECT_EQ(local.primitiveType, eCollisionPrimMovingSphere);
    const CVector c = rot.xformB2I(local.sphere.centre) + pos;
    EXPECT_NEAR(c.x, 4, 1e-5f);
    EXPECT_NEAR(c.y, 2, 1e-5f);
    const CVector d = rot.xformB2I(local.delta);
    EXPECT_NEAR(d.y, -3, 1e-5f);
    EXPECT_EQ(local.deltaLength, 3.0f);

    // A local hit at t = 0.5, in local coordinates.
    static const SCollisionTri tri{{0, 0, 0}, 0, {1, 0, 0}, 0, {0, 0, -1}, 0, 63};
    local.updateIntersectT(0.5f);
    SCollisionResult* r = local.nextResult();
    r->point = CVector(1, 2, 3);
    r->normal = CVector(0, 1, 0);
    r->sourceTri = &tri;
    r->triCopy.copy(tri);
    world.instanceRestore(pos, rot, local);
    EXPECT_EQ(world.tHit, 0.5f);
    ASSERT_EQ(world.resultCount, 1);
    const SCollisionResult& w = world.ownResult;
    const CVector p = rot.xformB2I(CVector(1, 2, 3)) + pos;
    EXPECT_EQ(w.point, p);
    const CVector n = rot.xformB2I(kUp);
    EXPECT_NEAR(w.normal.y, n.y, 1e-6f);
    // The triangle copy is in world space with a recomputed normal.
    EXPECT_NEAR(w.triCopy.tri.ny, n.y, 1e-5f);
    EXPECT_EQ(w.triCopy.tri.V0, pos);

    // A local answer within 0.00001 of the world's keeps both; a later one is ignored.
    SCollisionResult slots[4];
    world.setResultList(slots, 0, 4);
    world.updateIntersectT(0.5f);
    world.nextResult()->depth = 7;
    local.tHit = 0.500004f;
    world.instanceRestore(pos, rot, local);
    EXPECT_EQ(world.resultCount, 2);
    EXPECT_EQ(slots[0].depth, 7.0f);
    local.tHit = 0.6f;
    world.instanceRestore(pos, rot, local);
    EXPECT_EQ(world.resultCount, 2);
}

TEST(CollisionQueryTest, InstanceWithTheIdentityChangesNothing) {
    CMatrix id;
    id.identity();
    CCollisionInfo world;
    const float rot[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    const float pos[3] = {1, 2, 3};
    const float sides[3] = {1, 2, 3};
    world.setupBoxODE(pos, rot, sides);
    CCollisionInfo local;
    world.instance(vzero, id, &local);
    EXPECT_EQ(std::memcmp(&local.box, &world.box, sizeof(SCollisionBox)), 0);
    EXPECT_EQ(std::memcmp(&local.sweptBox, &world.sweptBox, sizeof(CBoundingBox3D)), 0);
}

// An actor that takes part in collision queries.
struct CollidingActor : CActor {
    CollidingActor() { actorFlags |= kActorCollisionFlag; }
};

TEST(CollisionQueryTest, IgnoreLists) {
    CCollisionInfo q;
    CollidingActor a, b;
    CActor quiet; // without the collision flag
    q.ignoreActor(&a);
    q.ignoreActor(&a);
    q.ignoreActor(&quiet);
    q.ignoreActor(nullptr);
    EXPECT_EQ(q.ignoreCount, 1);
    EXPECT_TRUE(q.isActorIgnored(&a));
    EXPECT_FALSE(q.isActorIgnored(&b));
    q.ignoreActorType("CFish");
    q.ignoreActorType("CActor");
    EXPECT_STREQ(q.ignoredClasses, "CFish|CActor");
    EXPECT_TRUE(q.isActorIgnored(&b)); // by class
    CCollisionInfo all;
    all.ignoreCount = -1;
    EXPECT_TRUE(all.isActorIgnored(&b));
    EXPECT_TRUE(all.isActorIgnored(nullptr));
}

using CollisionQueryDeathTest = ::testing::Test;

TEST(CollisionQueryDeathTest, TheThirteenthIgnoredActorIsFatal) {
    EXPECT_EXIT(
        {
            CCollisionInfo q;
            static CollidingActor actors[13];
            for (CollidingActor& a : actors) q.ignoreActor(&a);
        },
        testing::ExitedWithCode(70), "CCollisionInfo::ignoreActor - too many!");
}

TEST(CollisionQueryDeathTest, AClassListThatDoesNotFitIsFatal) {
    EXPECT_EXIT(
        {
            CCollisionInfo q;
            const std::string name(100, 'A');
            q.ignoreActorType(name.c_str());
            q.ignoreActorType("CBobberLureWithAVeryLongName");
        },
        testing::ExitedWithCode(70), "ignoreActorType.*CBobberLureWithAVeryLongName");
}

TEST(CollisionQueryTest, ANameThatJustFitsIsKept) {
    CCollisionInfo q;
    const std::string a(63, 'A'), b(63, 'B'); // 63 + 1 + 63 + terminator = 128
    q.ignoreActorType(a.c_str());
    q.ignoreActorType(b.c_str());
    EXPECT_EQ(std::strlen(q.ignoredClasses), 127u);
}

TEST(CollisionQueryTest, TrivialRejects) {
    CCollisionInfo q;
    CBoundingBox3D around{{-1, -1, -1}, {1, 1, 1}}, away{{5, 5, 5}, {6, 6, 6}};
    q.setupRay({0, 0, 0}, {0, 0, 0}); // a ray of zero length
    EXPECT_FALSE(q.trivialRejectBox(around));
    EXPECT_TRUE(q.trivialRejectBox(away));

    q.setupRay({0, 0, -10}, {0, 0, 10});
    struct SphereCase {
        CVector c;
        float r;
        bool rejected;
    };
    const SphereCase raySpheres[] = {
        {{0, 0, -10}, 1, false},                         // holds the start
        {{0, 0, -20}, 1, true},                          // behind
        {{0, 3, 0}, 1, true},                            // beside the line
        {{0, 0.5f, 5}, 1, false}, {{0, 0, 12}, 1, true}, // beyond the end
    };
    for (const SphereCase& s : raySpheres) EXPECT_EQ(q.trivialRejectSphere(s.c, s.r), s.rejected) << s.c.z;

    q.setupMovingSphere({0, 0, 0}, 1.0f, {10, 0, 0});
    const SphereCase sweptSpheres[] = {
        {{5, 1.5f, 0}, 1, false}, {{5, 2.5f, 0}, 1, true},   {{-3, 0, 0}, 1, true},
        {{13, 0, 0}, 1, true},    {{11.5f, 0, 0}, 1, false},
    };
    for (const SphereCase& s : sweptSpheres) EXPECT_EQ(q.trivialRejectSphere(s.c, s.r), s.rejected) << s.c.x;

    CCollisionInfo none;
    EXPECT_TRUE(none.trivialRejectSphere(vzero, 100.0f));
    EXPECT_FALSE(none.trivialRejectBox(away));
}

TEST(CollisionQueryTest, ParticlePathsAreClippedToTheWidenedBox) {
    // Thrown over a box: the path's box overlaps it, the path does not.
    CCollisionInfo q;
    q.setupParticle({-10, 0, 0}, {10, 32, 0}, {0, -32, 0}, 2.0f); // apex 16 ft at x = 0
    struct Case {
        CBoundingBox3D box;
        bool rejected;
    };
    const Case cases[] = {
        {{{-1, 0, -1}, {1, 15, 1}}, true},       // under the apex
        {{{-1, 0, -1}, {1, 15.995f, 1}}, false}, // within the 0.01 ft widening
        {{{-1, 15, -1}, {1, 17, 1}}, false},     // around the apex
        {{{-11, -1, -1}, {-9.5f, 1, 1}}, false}, // at the start
        {{{4, 0, -1}, {5, 11.9f, 1}}, true},     // under the falling part
        {{{20, 0, -1}, {30, 30, 1}}, true},      // beyond the end
    };
    for (const Case& c : cases) EXPECT_EQ(q.trivialRejectBox(c.box), c.rejected) << c.box.max.y;
}

TEST(CollisionQueryTest, IntervalsInsideAFace) {
    struct Case {
        float c, b, a;
        int count;
        float lo, hi; // the first interval left
    };
    const Case cases[] = {
        {1, 1, 0, 1, 0, 10},   // inside and moving in: all kept
        {1, -1, 0, 1, 0, 1},   // leaves at s = 1
        {-1, 1, 0, 1, 1, 10},  // enters at s = 1
        {-1, -1, 0, 0, 0, 0},  // outside, moving out
        {0, 4, -2, 1, 0, 4},   // a < 0: inside between the roots 0 and 4
        {1, 0, 2, 1, 0, 10},   // a > 0, no real root, inside
        {-1, 0, 2, 1, 1, 10},  // a > 0: outside between -1 and 1
        {24, -10, 2, 2, 0, 4}, // outside between 4 and 6: split in two
    };
    for (const Case& k : cases) {
        float intervals[16] = {0, 10};
        const int n = updateIntervalsInsidePlane(intervals, 1, k.c, k.b, k.a);
        EXPECT_EQ(n, k.count) << k.c << " " << k.b << " " << k.a;
        if (n > 0) {
            EXPECT_FLOAT_EQ(intervals[0], k.lo);
            EXPECT_FLOAT_EQ(intervals[1], k.hi);
        }
    }
}

TEST(CollisionQueryTest, BoxesTouchingCountAsIntersecting) {
    const CBoundingBox3D a{{0, 0, 0}, {1, 1, 1}};
    EXPECT_TRUE(boxesIntersect(a, {{1, 1, 1}, {2, 2, 2}}));
    EXPECT_FALSE(boxesIntersect(a, {{1.0001f, 0, 0}, {2, 1, 1}}));
    EXPECT_FALSE(boxesIntersect(a, {{0, 0, -2}, {1, 1, -0.5f}}));
}

} // namespace

namespace {

// The deepest nesting of queries in scratch memory: a query, the copy an actor
// answers it in, and a geom query below that, each with its guard.
TEST(CollisionQueryTest, NestedQueriesFitInScratchMemory) {
    initScratchMemory();
    char* const base = gScratchMemoryStackPtr;
    void* a = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* query = new (a) CCollisionInfo;
    void* b = pushScratchMemory(sizeof(CCollisionInfo));
    CCollisionInfo* local = new (b) CCollisionInfo;
    void* c = pushScratchMemory(sizeof(SCollisionInfoODE));
    const long used = gScratchMemoryStackPtr - base;
    RecordProperty("scratchBytesForNestedQueries", static_cast<int>(used));
    std::printf("sizeof(CCollisionInfo) = %zu, nested queries take %ld of %d scratch bytes\n",
                sizeof(CCollisionInfo), used, kScratchMemorySize);
    EXPECT_LT(used, kScratchMemorySize / 2); // leaves half for pose scratch
    popScratchMemory(sizeof(SCollisionInfoODE));
    (void)c;
    local->~CCollisionInfo();
    popScratchMemory(sizeof(CCollisionInfo));
    query->~CCollisionInfo();
    popScratchMemory(sizeof(CCollisionInfo));
}

} // namespace
} // namespace collision_collide_query_test
