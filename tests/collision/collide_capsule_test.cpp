// Capsules against one-sided triangles: the side tests (parallel to the plane
// or not), the end spheres, the feature rules of shared edges, and the sweep.

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "tests/collision/collide_fixture.h"

namespace collision_collide_capsule_test {
namespace {

SCollisionCapsule makeCapsule(const CVector& a, const CVector& b, float r) {
    SCollisionCapsule c;
    c.setup(a, b, r);
    return c;
}

TEST(CapsuleTriangleTest, NoContactWhenApartOrCentredOnThePlane) {
    struct Case {
        const char* name;
        CVector a, b;
    };
    const Case cases[] = {
        {"middle in the plane", {2, -0.3f, -2}, {4, 0.3f, -4}},
        {"both ends above by more than r", {2, 0.6f, -2}, {4, 0.7f, -4}},
        {"middle behind", {2, -1, -2}, {2, 0.2f, -2}},
    };
    for (const Case& c : cases) {
        ListQuery l;
        EXPECT_EQ(l.q.capsulePenetrateTriangle(makeCapsule(c.a, c.b, 0.5f), cornerTri()), 0) << c.name;
        EXPECT_EQ(l.q.resultCount, 0) << c.name;
    }
}

TEST(CapsuleTriangleTest, ContactsOfTheSideAndTheEnds) {
    const CVector up(0, 1, 0);
    struct Case {
        const char* name;
        CVector a, b;
        std::initializer_list<ExpectedContact> want;
    };
    const Case cases[] = {
        // Lying flat 0.3 ft up: one contact below each end (the end spheres'
        // own contacts fall on the same points and merge).
        {"flat", {2, 0.3f, -3}, {5, 0.3f, -3}, {{{2, 0, -3}, up, 0.2f}, {{5, 0, -3}, up, 0.2f}}},
        // Standing on its lower end: the end sphere alone.
        {"standing", {2, 0.3f, -2}, {2, 2.3f, -2}, {{{2, 0, -2}, up, 0.2f}}},
        // Piercing the face: the side at the crossing, r deep, and the buried
        // end sphere deeper by its distance behind the face.
        {"piercing", {2, -0.2f, -2}, {4, 1.8f, -4}, {{{2.2f, 0, -2.2f}, up, 0.5f}, {{2, 0, -2}, up, 0.7f}}},
    };
    for (const Case& c : cases) {
        ListQuery l;
        EXPECT_NE(l.q.capsulePenetrateTriangle(makeCapsule(c.a, c.b, 0.5f), cornerTri()), 0) << c.name;
        expectContacts(l, c.want, c.name);
    }
}

// Lying parallel to the plane and to edge 0, just outside it: a non-contact
// edge gives the stretch beside the axis two contacts of its own; a contact
// edge leaves it to the end spheres, of which only the one near the edge touches.
TEST(CapsuleTriangleTest, BesideAnEdgeParallelToIt) {
    const float h = 0.1f, off = 0.3f;
    const float dist = std::sqrt(h * h + off * off);
    const CVector n(0, h / dist, off / dist);
    struct Case {
        const char* name;
        uint32_t flags;
        std::initializer_list<ExpectedContact> want;
    };
    const Case cases[] = {
        {"non-contact edge",
         SCollisionTri::eAllFeatures & ~SCollisionTri::eEdge01,
         {{{0, 0, 0}, n, 0.5f - dist}, {{3, 0, 0}, n, 0.5f - dist}}},
        {"contact edge", SCollisionTri::eAllFeatures, {{{3, 0, 0}, n, 0.5f - dist}}},
    };
    for (const Case& c : cases) {
        ListQuery l;
        const SCollisionCapsule cap = makeCapsule({-3, h, off}, {3, h, off}, 0.5f);
        EXPECT_NE(l.q.capsulePenetrateTriangle(cap, cornerTri(c.flags)), 0) << c.name;
        expectContacts(l, c.want, c.name);
    }
}

// The axis crossing the plane just beyond edge 0, its point nearest the
// triangle behind the face: the triangle is not this capsule's to touch.
TEST(CapsuleTriangleTest, NearestAxisPointBehindTheFace) {
    ListQuery l;
    const CVector P(5, 0, 0.4f), dir(0, 1, 0.3f);
    const SCollisionCapsule cap = makeCapsule(P - dir, P + dir * 2.0f, 0.5f);
    EXPECT_EQ(l.q.capsulePenetrateTriangle(cap, cornerTri()), 0);
    EXPECT_EQ(l.q.resultCount, 0);
}

// Two triangles sharing an unflagged edge (a sharp ridge along x): a capsule
// lying beside the ridge, at an angle to it, is answered by exactly one of them.
TEST(CapsuleTriangleTest, ASharedEdgeAnsweredOnce) {
    const uint32_t inner = SCollisionTri::eAllFeatures & ~SCollisionTri::eEdge01;
    // Edge 0 of each: the first runs from the origin to +x, the second back.
    const SCollisionTri a = makeTri({0, 0, 0}, {10, 0, 0}, {0, 0, -10}, inner);
    const SCollisionTri b = makeTri({10, 0, 0}, {0, 0, 0}, {5, -10, 1}, inner);
    ASSERT_GT(b.ny, 0.0f);
    const SCollisionCapsule cap = makeCapsule({3, 0.1f, 0.3f}, {5, 0.1f, 0.9f}, 0.5f);
    ListQuery la, lb;
    la.q.capsulePenetrateTriangle(cap, a);
    lb.q.capsulePenetrateTriangle(cap, b);
    EXPECT_EQ(la.q.resultCount + lb.q.resultCount, 1);
}

TEST(CapsuleTriangleTest, SweepsKeepTheEarliestHit) {
    struct Case {
        const char* name;
        CVector a, b, delta;
        int hit;
        float tHit;
    };
    const Case cases[] = {
        // Horizontal, 2 ft up, falling 4 ft: the end spheres touch at (2 - r) / 4.
        {"falling onto the face", {2, 2, -3}, {5, 2, -3}, {0, -4, 0}, 1, 0.375f},
        {"moving away", {2, 2, -3}, {5, 2, -3}, {0, 4, 0}, 0, 0.0f},
        // Sliding sideways across the face: never closer to it.
        {"along the face", {2, 2, -3}, {5, 2, -3}, {1, 0, 0}, 0, 0.0f},
    };
    for (const Case& c : cases) {
        ListQuery l;
        l.q.setupCapsule(c.a, c.b, 0.5f, c.delta);
        const SCollisionTri tri = cornerTri();
        EXPECT_EQ(l.q.intersectTriList(&tri, 1), c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(l.q.tHit, c.tHit, 1e-5f) << c.name;
        }
        EXPECT_EQ(l.q.currentTri, nullptr) << c.name;
    }
}

// A capsule query answers triangle lists; the physics' list search as well.
TEST(CapsuleTriangleTest, ListsDispatchToTheCapsuleTest) {
    const SCollisionTri tris[2] = {cornerTri(), makeTri({0, 5, 0}, {10, 5, 0}, {0, 5, -10})};
    ListQuery l;
    l.q.setupCapsule({2, 0.3f, -3}, {5, 0.3f, -3}, 0.5f);
    l.q.capsule.calcBoundingBox(l.q.sweptBox);
    EXPECT_EQ(l.q.intersectTriList(tris, 2), 1);
    EXPECT_EQ(l.q.resultCount, 2);
    ListQuery ode;
    ode.q.setupCapsule({2, 0.3f, -3}, {5, 0.3f, -3}, 0.5f);
    ode.q.capsule.calcBoundingBox(ode.q.sweptBox);
    EXPECT_EQ(ode.q.intersectTriListODE(tris, 2), 1);
    EXPECT_EQ(ode.q.resultCount, 2);
}

} // namespace
} // namespace collision_collide_capsule_test
