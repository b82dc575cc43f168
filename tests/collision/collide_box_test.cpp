// Resting boxes against one-sided triangles: the separating axes and the
// contacts of each kind of winning axis, with the triangle feature rules.

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "tests/collision/collide_fixture.h"

namespace collision_collide_box_test {
namespace {

const CVector kUp(0, 1, 0);

SCollisionBox makeBox(const CVector& centre, const CVector& a0, const CVector& a1, const CVector& a2,
                      float half) {
    SCollisionBox b;
    b.axis0 = a0;
    b.axis1 = a1;
    b.axis2 = a2;
    b.half0 = b.half1 = b.half2 = half;
    b.centre = centre;
    return b;
}

SCollisionBox alignedBox(const CVector& centre, float half) {
    return makeBox(centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, half);
}

// Turned by angle a about z.
SCollisionBox turnedBox(const CVector& centre, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return makeBox(centre, {c, s, 0}, {-s, c, 0}, {0, 0, 1}, 1.0f);
}

// A large triangle in the plane y, facing up.
SCollisionTri floorTri(float y) {
    return makeTri({-60, y, -30}, {0, y, 60}, {60, y, -30});
}

TEST(BoxTriangleTest, NoContactBehindOrShortOfThePlane) {
    struct Case {
        const char* name;
        float centreY;
    };
    const Case cases[] = {{"centre behind", -0.1f}, {"short of the plane", 1.01f}};
    for (const Case& c : cases) {
        ListQuery l;
        EXPECT_EQ(l.q.boxPenetrateTriangle(alignedBox({0, c.centreY, 0}, 1.0f), floorTri(0.0f)), 0) << c.name;
        EXPECT_EQ(l.q.resultCount, 0) << c.name;
    }
}

TEST(BoxTriangleTest, LyingFlatGivesTheFourBottomCorners) {
    ListQuery l;
    const SCollisionTri tri = floorTri(0.0f);
    ASSERT_EQ(l.q.boxPenetrateTriangle(alignedBox({0, 0.9f, 0}, 1.0f), tri), 1);
    ASSERT_EQ(l.q.resultCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(l.slots[i].normal, kUp);
        EXPECT_NEAR(l.slots[i].depth, 0.1f, 1e-6f);
        EXPECT_NEAR(l.slots[i].point.y, -0.1f, 1e-6f);
        EXPECT_EQ(std::fabs(l.slots[i].point.x), 1.0f);
        EXPECT_EQ(std::fabs(l.slots[i].point.z), 1.0f);
    }
}

// The bottom face covers the triangle's corner V0: the clipped polygon's
// points made on non-contact edges are the neighbours', except at a contact
// vertex.
TEST(BoxTriangleTest, AFaceOverATriangleCorner) {
    const uint32_t innerEdges =
        SCollisionTri::eAllFeatures & ~(SCollisionTri::eEdge01 | SCollisionTri::eEdge20);
    struct Case {
        const char* name;
        uint32_t flags;
        int contacts;
    };
    const Case cases[] = {
        {"contact edges", SCollisionTri::eAllFeatures, 4},
        {"inner edges, contact corner", innerEdges, 2},
        {"inner edges and corner", innerEdges & ~SCollisionTri::eVertex0, 1},
    };
    for (const Case& c : cases) {
        ListQuery l;
        ASSERT_EQ(l.q.boxPenetrateTriangle(alignedBox({0, 1.9f, 0}, 2.0f), cornerTri(c.flags)), 1) << c.name;
        ASSERT_EQ(l.q.resultCount, c.contacts) << c.name;
        for (int i = 0; i < c.contacts; ++i) {
            EXPECT_EQ(l.slots[i].normal, kUp) << c.name;
            EXPECT_NEAR(l.slots[i].depth, 0.1f, 1e-6f) << c.name;
        }
        // The face's own corner over the triangle is always there.
        bool corner = false;
        for (int i = 0; i < c.contacts; ++i)
            corner |= (l.slots[i].point - CVector(2, -0.1f, -2)).length() < 1e-5f;
        EXPECT_TRUE(corner) << c.name;
    }
}

// Turned 30 degrees about z and 0.05 ft into the floor: it rests on its lowest
// edge, which gives a contact at each end.
TEST(BoxTriangleTest, RestingOnAnEdge) {
    const float a = 0.5235988f;
    const float lowest = std::sin(a) + std::cos(a);
    ListQuery l;
    ASSERT_EQ(l.q.boxPenetrateTriangle(turnedBox({0, lowest - 0.05f, 0}, a), floorTri(0.0f)), 1);
    ASSERT_EQ(l.q.resultCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(l.slots[i].normal, kUp);
        EXPECT_NEAR(l.slots[i].depth, 0.05f, 1e-5f);
        EXPECT_NEAR(l.slots[i].point.y, -0.05f, 1e-5f);
        EXPECT_EQ(std::fabs(l.slots[i].point.z), 1.0f);
    }
}

// A corner straight down (the box's diagonal along y): one contact there.
TEST(BoxTriangleTest, StandingOnACorner) {
    const float third = 1.0f / std::sqrt(3.0f), side = std::sqrt(2.0f / 3.0f);
    CVector axes[3];
    for (int k = 0; k < 3; ++k) {
        const float phi = 2.0943952f * static_cast<float>(k);
        axes[k] = CVector(side * std::cos(phi), third, side * std::sin(phi));
    }
    ListQuery l;
    const SCollisionBox box = makeBox({1, std::sqrt(3.0f) - 0.05f, -2}, axes[0], axes[1], axes[2], 1.0f);
    ASSERT_EQ(l.q.boxPenetrateTriangle(box, floorTri(0.0f)), 1);
    ASSERT_EQ(l.q.resultCount, 1);
    EXPECT_NEAR((l.slots[0].point - CVector(1, -0.05f, -2)).length(), 0.0f, 1e-5f);
    EXPECT_EQ(l.slots[0].normal, kUp);
    EXPECT_NEAR(l.slots[0].depth, 0.05f, 1e-5f);
}

// The tip of a steep triangle 0.05 ft into the bottom face: the face axis, and
// the contact at the tip; a tip that is not a contact vertex leaves the
// triangle's normal, and the contact is the box's deepest point along it.
TEST(BoxTriangleTest, ATriangleTipInABoxFace) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool axisNormal;
    };
    const Case cases[] = {
        {"contact vertex", SCollisionTri::eAllFeatures, true},
        {"vertex of a neighbour", SCollisionTri::eAllFeatures & ~SCollisionTri::eVertex0, false},
    };
    for (const Case& c : cases) {
        ListQuery l;
        const SCollisionTri tri = makeTri({0, -0.95f, 0}, {1, -3, -2}, {-1, -3, -2}, c.flags);
        ASSERT_EQ(l.q.boxPenetrateTriangle(alignedBox({0, 0, 0}, 1.0f), tri), 1) << c.name;
        ASSERT_EQ(l.q.resultCount, 1) << c.name;
        if (c.axisNormal) {
            EXPECT_EQ(l.slots[0].point, tri.V0) << c.name;
            EXPECT_NEAR(l.slots[0].depth, 0.05f, 1e-6f) << c.name;
            EXPECT_EQ(l.slots[0].normal, kUp) << c.name;
        } else {
            // Along the face normal the deepest point is on the bottom face,
            // inside the triangle's prism.
            EXPECT_EQ(l.slots[0].normal, tri.normal()) << c.name;
            EXPECT_NEAR(l.slots[0].point.y, -1.0f, 1e-6f) << c.name;
            EXPECT_GT(l.slots[0].depth, 0.0f) << c.name;
            EXPECT_LE(l.slots[0].depth, 0.05f + 1e-6f) << c.name;
        }
    }
}

// A box standing on an edge across the top edge of a steep triangle: a
// contact edge gives one edge-edge contact with the crossing's normal; a
// shared edge takes the face normal instead, as its neighbour would.
TEST(BoxTriangleTest, CrossingATriangleEdge) {
    const float top = -std::sqrt(2.0f) + 0.05f;
    struct Case {
        const char* name;
        uint32_t flags;
    };
    const Case cases[] = {{"contact edge", SCollisionTri::eAllFeatures},
                          {"shared edge", SCollisionTri::eAllFeatures & ~SCollisionTri::eEdge01}};
    for (const Case& c : cases) {
        ListQuery l;
        const SCollisionTri tri = makeTri({-3, top, 0}, {3, top, 0}, {0, -4, -3}, c.flags);
        ASSERT_EQ(l.q.boxPenetrateTriangle(turnedBox({0, 0, 0}, 0.7853982f), tri), 1) << c.name;
        ASSERT_EQ(l.q.resultCount, 1) << c.name;
        const SCollisionResult& r = l.slots[0];
        if (c.flags & SCollisionTri::eEdge01) {
            EXPECT_NEAR((r.normal - kUp).length(), 0.0f, 1e-5f) << c.name;
            EXPECT_NEAR((r.point - CVector(0, -std::sqrt(2.0f) + 0.025f, 0)).length(), 0.0f, 1e-5f) << c.name;
            EXPECT_NEAR(r.depth, 0.05f, 1e-5f) << c.name;
        } else {
            EXPECT_NEAR((r.normal - tri.normal()).length(), 0.0f, 1e-6f) << c.name;
        }
    }
}

// Box queries search triangle lists; an oriented-box query runs the box test
// over its own triangles.
TEST(BoxTriangleTest, ListsAndMeshesDispatchToTheBoxTest) {
    const SCollisionTri tris[2] = {floorTri(0.0f), floorTri(5.0f)};
    const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float pos[3] = {0, 0.9f, 0}, sides[3] = {2, 2, 2};
    for (int ode = 0; ode < 2; ++ode) {
        ListQuery l;
        l.q.setupBoxODE(pos, rot, sides);
        l.q.box.calcBoundingBox(l.q.sweptBox);
        EXPECT_EQ(ode ? l.q.intersectTriListODE(tris, 2) : l.q.intersectTriList(tris, 2), 1) << ode;
        EXPECT_EQ(l.q.resultCount, 4) << ode;
    }
    ListQuery mesh;
    CMatrix identity;
    identity.identity();
    mesh.q.setupOrientedBox(CBoundingBox3D{{-1, -1, -1}, {1, 1, 1}}, vzero, identity);
    EXPECT_EQ(mesh.q.penetrateBox(alignedBox({0, 1.9f, 0}, 1.0f)), 0);
    EXPECT_GT(mesh.q.resultCount, 0);
}

} // namespace
} // namespace collision_collide_box_test
