// Triangles against moving triangles and boxes: projection configurations,
// first contact times and contact sets, the static overlap test, the box
// sweep, and the oriented-box queries at rest and moving.

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "tests/collision/collide_fixture.h"

namespace collision_collide_intersect_test {
namespace {

const CVector kUp(0, 1, 0);

SEdgeTri edgeTri(const SCollisionTri& t) {
    SEdgeTri e;
    copyTri(e, t);
    computeEdges(e);
    return e;
}

// A large floor triangle in y = 0 facing up.
SCollisionTri bigFloor() {
    return makeTri({-20, 0, 20}, {20, 0, 20}, {0, 0, -20});
}

SBaseBox alignedBaseBox(const CVector& centre, float half) {
    return SBaseBox{{1, 0, 0}, half, {0, 1, 0}, half, {0, 0, 1}, half, centre};
}

TEST(TriangleConfigTest, KindsByWhichVerticesShareAnEnd) {
    const SCollisionTri t = makeTri({0, 0, 0}, {1, 0.0078125f, 0}, {0, 1, 0});
    struct Case {
        const char* name;
        CVector axis;
        int kind;
        int order[3];
    } cases[] = {
        {"face", {0, 0, 1}, 2, {0, 1, 2}},
        {"edge low (exactly 1/128 apart)", {0, 1, 0}, 3, {0, 1, 2}},
        {"edge high", {1, 1, 0}, 4, {0, 2, 1}},
        {"a vertex at each end", {1, 2, 0}, 5, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SContactConfig cfg;
        getTriConfig(cfg, t, c.axis.x, c.axis.y, c.axis.z);
        EXPECT_EQ(cfg.kind, c.kind) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(cfg.index[i], c.order[i]) << c.name << " " << i;
        EXPECT_LE(cfg.min, cfg.mid) << c.name;
        EXPECT_LE(cfg.mid, cfg.max) << c.name;
    }
}

TEST(TriTriTest, StaticOverlapCountsTouchingAsApart) {
    const SEdgeTri floor = edgeTri(bigFloor());
    struct Case {
        const char* name;
        SCollisionTri other;
        bool overlap;
    } cases[] = {
        {"crossing the floor", makeTri({0, -1, 0}, {1, 1, 0}, {0, 1, 1}), true},
        // Both project to one value on their normal: touching, so apart.
        {"coplanar and inside", makeTri({0, 0, 0}, {1, 0, 0}, {0, 0, -1}), false},
        {"standing on it by a vertex", makeTri({0, 0, 0}, {1, 1, 0}, {0, 1, 1}), false},
        {"above it", makeTri({0, 0.5f, 0}, {1, 1, 0}, {0, 1, 1}), false},
        {"beside it", makeTri({30, -1, 0}, {31, 1, 0}, {30, 1, 1}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testTriTri(edgeTri(c.other), floor), c.overlap) << c.name;
        EXPECT_EQ(testTriTri(floor, edgeTri(c.other)), c.overlap) << c.name;
    }
}

TEST(TriTriTest, MovingTrianglesMeetAtTheirFirstContact) {
    const SEdgeTri floor = edgeTri(bigFloor());
    const float down[3] = {0, -2, 0};
    struct Case {
        const char* name;
        SCollisionTri a;
        bool hit;
        float tFirst;
        int count;
        CVector point; // the first contact point
    } cases[] = {
        // A vertex first: the moved triangle's lowest corner, on the floor.
        {"corner down", makeTri({0, 1, 0}, {1, 2, 0}, {0, 2, 1}), true, 0.5f, 1, {0, 0, 0}},
        // Flat: the moved face clipped to the floor is the face itself.
        {"flat", makeTri({0, 1, 0}, {1, 1, 0}, {0, 1, -1}), true, 0.5f, 3, {0, 0, 0}},
        {"too far to reach", makeTri({0, 3, 0}, {1, 3, 0}, {0, 3, -1}), false, 0, 0, {}},
        {"beside the floor", makeTri({30, 1, 0}, {31, 1, 0}, {30, 1, -1}), false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const SEdgeTri a = edgeTri(c.a);
        float t0 = -1, t1 = -1;
        EXPECT_EQ(testTriTri(a, floor, down, 1.0f, &t0, &t1), c.hit) << c.name;
        SCollidePointList list;
        list.count = 0;
        float f0 = -1, f1 = -1;
        ASSERT_EQ(intersectTriTri(a, floor, down, 1.0f, list, &f0, &f1), c.hit) << c.name;
        if (!c.hit) continue;
        EXPECT_NEAR(t0, c.tFirst, 1e-6f) << c.name;
        EXPECT_NEAR(f0, c.tFirst, 1e-6f) << c.name;
        ASSERT_EQ(list.count, c.count) << c.name;
        EXPECT_NEAR((list.point[0] - c.point).length(), 0.0f, 1e-5f) << c.name;
        for (int i = 0; i < list.count; ++i) EXPECT_NEAR(list.point[i].y, 0.0f, 1e-5f) << c.name;
    }
    // Touching at time 0 by a vertex: no axis raises tFirst.
    SCollidePointList list;
    list.count = 0;
    float f0 = -1;
    const SEdgeTri touching = edgeTri(makeTri({0, 0, 0}, {1, 1, 0}, {0, 1, 1}));
    EXPECT_TRUE(intersectTriTri(touching, floor, down, 1.0f, list, &f0, nullptr));
    EXPECT_EQ(f0, 0.0f);
}

TEST(TriBoxTest, AFallingBoxLandsOnItsFace) {
    const SEdgeTri floor = edgeTri(bigFloor());
    const float down[3] = {0, -2, 0};
    SCollidePointList list;
    list.count = 0;
    float t0, t1;
    ASSERT_EQ(intersectTriBox(floor, alignedBaseBox({0, 2, 0}, 0.5f), down, 1.0f, list, &t0, &t1), 1);
    EXPECT_NEAR(t0, 0.75f, 1e-6f);
    ASSERT_EQ(list.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(list.point[i].y, 0.0f, 1e-6f) << i;
        EXPECT_NEAR(std::fabs(list.point[i].x), 0.5f, 1e-6f) << i;
        EXPECT_NEAR(std::fabs(list.point[i].z), 0.5f, 1e-6f) << i;
        EXPECT_EQ(list.normal[i], kUp) << i;
    }
    // Already overlapping: 2, the list as it was.
    list.count = 7;
    EXPECT_EQ(intersectTriBox(floor, alignedBaseBox({0, 0.3f, 0}, 0.5f), down, 1.0f, list, &t0, &t1), 2);
    EXPECT_EQ(list.count, 7);
    // Moving along the floor, above it: no contact.
    const float side[3] = {2, 0, 0};
    EXPECT_EQ(intersectTriBox(floor, alignedBaseBox({0, 2, 0}, 0.5f), side, 1.0f, list, &t0, &t1), 0);
}

TEST(TriBoxTest, ACornerFirstGivesOnePoint) {
    // A box turned 45 degrees about x and z falls corner first.
    const float s = std::sqrt(0.5f);
    SBaseBox box{{s, s, 0}, 0.5f, {-s, s, 0}, 0.5f, {0, 0, 1}, 0.5f, {0, 2, 0}};
    const SEdgeTri floor = edgeTri(bigFloor());
    const float down[3] = {0, -4, 0};
    SCollidePointList list;
    list.count = 0;
    float t0, t1;
    ASSERT_EQ(intersectTriBox(floor, box, down, 1.0f, list, &t0, &t1), 1);
    // The lowest edge (along z) is 2 - 0.5 sqrt 2 up.
    EXPECT_NEAR(t0, (2.0f - 0.5f * std::sqrt(2.0f)) / 4.0f, 1e-6f);
    ASSERT_EQ(list.count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(list.point[i].y, 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(list.point[i].z), 0.5f, 1e-5f);
        EXPECT_NEAR((list.normal[i] - kUp).length(), 0.0f, 1e-6f);
    }
}

TEST(BoxSweepTest, FirstContactOrThePenetrationTestAtTheStart) {
    const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float sides[3] = {1, 1, 1};
    const SCollisionTri floor = bigFloor();
    struct Case {
        const char* name;
        float y;
        int count;
        float depth;
        float t;
    } cases[] = {
        // Lands after 3/4 of the motion; the last quarter would take it 0.5 ft in.
        {"falling", 2.0f, 4, 0.5f, 0.75f},
        // Already 0.2 ft in: the contacts at rest.
        {"starting in contact", 0.3f, 4, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        ListQuery l;
        const float pos[3] = {0, c.y, 0};
        l.q.setupBoxODE(pos, rot, sides);
        l.q.setDelta(0, -2, 0);
        EXPECT_EQ(l.q.boxSweepTriangle(l.q.box, floor), 1) << c.name;
        ASSERT_EQ(l.q.resultCount, c.count) << c.name;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_NEAR(l.slots[i].depth, c.depth, 1e-5f) << c.name;
            EXPECT_NEAR(l.slots[i].t, c.t, 1e-6f) << c.name;
            EXPECT_EQ(l.slots[i].normal, kUp) << c.name;
        }
    }
}

CMatrix identityMatrix() {
    CMatrix m;
    m.identity();
    return m;
}

TEST(OrientedBoxTriangleTest, AtRestTheNearestCornersWin) {
    // A box resting 0.1 ft into the floor; a small triangle across one side
    // near a corner.
    const SCollisionTri big = bigFloor();
    const SCollisionTri small = makeTri({0.8f, 0, 0.5f}, {1.2f, 0, 0.9f}, {1.2f, 0, 0.5f});
    const SCollisionTri far = makeTri({30, 0, 30}, {31, 0, 30}, {30, 0, 29});
    struct Case {
        const char* name;
        SCollisionTri tris[3];
        const SCollisionTri* winner;
    } cases[] = {
        {"a nearer corner found later replaces the first", {big, small, far}, &small},
        {"a farther one found later is ignored", {small, big, far}, &small},
        {"alone", {big, far, far}, &big},
    };
    for (const Case& c : cases) {
        ListQuery l;
        l.q.setupOrientedBox(CBoundingBox3D{{-1, -1, -1}, {1, 1, 1}}, CVector(0, 0.9f, 0), identityMatrix());
        EXPECT_EQ(l.q.intersectTriList(c.tris, 3), 1) << c.name;
        ASSERT_EQ(l.q.resultCount, 1) << c.name;
        const SCollisionTri& w = *c.winner;
        EXPECT_NEAR((l.slots[0].point - (w.V0 + w.V1 + w.V2) * 0.33333334f).length(), 0.0f, 1e-5f) << c.name;
        EXPECT_EQ(l.slots[0].normal, kUp) << c.name;
        EXPECT_EQ(l.slots[0].triCopy.tri.V0, w.V0) << c.name;
    }
}

TEST(OrientedBoxTriangleTest, MovingBoxReportsEachPointOnce) {
    // A box falling 2 ft from 1 ft above a floor split along x = 0.3.
    const SCollisionTri seam[2] = {makeTri({0.3f, 0, -10}, {-10, 0, 0}, {0.3f, 0, 10}),
                                   makeTri({0.3f, 0, 10}, {10, 0, 0}, {0.3f, 0, -10})};
    ListQuery l;
    l.q.setupOrientedBox(CBoundingBox3D{{-1, -1, -1}, {1, 1, 1}}, CVector(0, 2, 0), identityMatrix(),
                         CVector(0, -2, 0));
    ASSERT_EQ(l.q.primitiveType, eCollisionPrimMovingOrientedBox);
    EXPECT_EQ(l.q.intersectTriList(seam, 2), 1);
    EXPECT_NEAR(l.q.tHit, 0.5f, 1e-5f);
    ASSERT_GT(l.q.resultCount, 0);
    int onSeam = 0;
    for (int i = 0; i < l.q.resultCount; ++i) {
        const SCollisionResult& r = l.slots[i];
        EXPECT_NEAR(r.point.y, 0.0f, 1e-5f) << i;
        EXPECT_LE(std::fabs(r.point.x), 1.0f + 1e-5f) << i;
        EXPECT_LE(std::fabs(r.point.z), 1.0f + 1e-5f) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_GE(r.point.distanceSqTo(l.slots[j].point), CCollisionInfo::kNearTolSq) << i << " " << j;
        // Points on the shared edge are marked as such.
        const bool seamPoint = std::fabs(r.point.x - 0.3f) < 1e-5f;
        onSeam += seamPoint;
        EXPECT_EQ(r.unsharedEdge, !seamPoint) << i;
    }
    // Where the bottom's two side edges and its diagonal cross the seam.
    EXPECT_EQ(onSeam, 3);
    // A later contact adds nothing once the list holds the earliest.
    const SCollisionTri lower = makeTri({-20, -0.5f, 20}, {20, -0.5f, 20}, {0, -0.5f, -20});
    const int before = l.q.resultCount;
    EXPECT_EQ(l.q.meshSweepTriangle(l.q.collideMesh, lower), 0);
    EXPECT_EQ(l.q.resultCount, before);
}

} // namespace
} // namespace collision_collide_intersect_test
