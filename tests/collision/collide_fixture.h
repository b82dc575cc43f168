// Shared fixtures of the narrow-phase tests: triangles, a query with its own
// result slots, and an axis-aligned cube as a convex hull.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "collision/collide_main.h"

// A triangle with its normal worked out from the winding.
inline SCollisionTri makeTri(const CVector& a, const CVector& b, const CVector& c,
                             uint32_t flags = SCollisionTri::eAllFeatures) {
    SCollisionTri t{a, 0.0f, b, 0.0f, c, 0.0f, flags};
    t.computeNormal();
    return t;
}

// The right triangle x >= 0, z <= 0, x - z <= 10 in the plane y = 0, facing
// up; edge 0 runs along x from the origin.
inline SCollisionTri cornerTri(uint32_t flags = SCollisionTri::eAllFeatures) {
    return makeTri({0, 0, 0}, {10, 0, 0}, {0, 0, -10}, flags);
}

// A query with a caller-provided list of twelve slots.
struct ListQuery {
    ListQuery() { q.setResultList(slots, 0, 12); }
    CCollisionInfo q;
    SCollisionResult slots[12];
};

// One contact a query should have reported.
struct ExpectedContact {
    CVector point;
    CVector normal;
    float depth;
};

// The query's contacts are exactly these, in order, each within 1e-5.
inline void expectContacts(const ListQuery& l, std::initializer_list<ExpectedContact> want,
                           const char* name) {
    ASSERT_EQ(l.q.resultCount, static_cast<int>(want.size())) << name;
    int i = 0;
    for (const ExpectedContact& e : want) {
        const SCollisionResult& r = l.slots[i++];
        EXPECT_NEAR((r.point - e.point).length(), 0.0f, 1e-5f) << name << " point " << i;
        EXPECT_NEAR((r.normal - e.normal).length(), 0.0f, 1e-5f) << name << " normal " << i;
        EXPECT_NEAR(r.depth, e.depth, 1e-5f) << name << " depth " << i;
    }
}

// The cube [lo, hi]³ as a hull: corner i has x = hi when bit 1 is set, y when
// bit 2, z when bit 4; faces wound counter-clockwise seen from outside.
struct Cube {
    explicit Cube(float lo = -1.0f, float hi = 1.0f) {
        for (int i = 0; i < 8; ++i) v[i] = CVector(i & 1 ? hi : lo, i & 2 ? hi : lo, i & 4 ? hi : lo);
        const unsigned char loops[6][4] = {
            {0, 2, 3, 1}, // -z
            {4, 5, 7, 6}, // +z
            {0, 4, 6, 2}, // -x
            {1, 3, 7, 5}, // +x
            {0, 1, 5, 4}, // -y
            {2, 6, 7, 3}, // +y
        };
        for (int f = 0; f < 6; ++f) {
            for (int i = 0; i < 16; ++i) faces[f][i] = i < 4 ? loops[f][i] : 255;
        }
        const unsigned char e[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                        {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (int i = 0; i < 12; ++i) edges[i] = {e[i][0], e[i][1]};
        hull.constructorConvexHull();
        hull.setupConvexHull(CVector((lo + hi) * 0.5f, (lo + hi) * 0.5f, (lo + hi) * 0.5f), v, 8, faces, 6,
                             edges, 12);
    }
    ~Cube() { hull.destructorConvexHull(); }
    Cube(const Cube&) = delete;
    Cube& operator=(const Cube&) = delete;

    CVector v[8];
    unsigned char faces[6][16];
    SCollisionConvexHull::SEdge edges[12];
    SCollisionConvexHull hull;
};

// Makes q a convex-hull query of the cube's vertices moved by offset.
inline void setupHullQuery(CCollisionInfo& q, Cube& cube) {
    q.setPrimitiveType(eCollisionPrimConvexHull);
    q.convexHull.setupConvexHull(cube.hull.centre, cube.v, 8, cube.faces, 6, cube.edges, 12);
    q.convexHull.calcBoundingBox(q.sweptBox);
    q.updateIntersectT(100000.0f);
}

// Turns the cube's vertices by angle a about the x (axis 0) or z (axis 2) axis
// through the origin, then moves them and the centre by offset; the face planes
// are worked out again.
inline void turnCube(Cube& cube, int axis, float a, const CVector& offset = vzero) {
    const float c = std::cos(a), s = std::sin(a);
    for (CVector& v : cube.v) {
        v = axis == 0 ? CVector(v.x, c * v.y - s * v.z, s * v.y + c * v.z)
                      : CVector(c * v.x - s * v.y, s * v.x + c * v.y, v.z);
        v = v + offset;
    }
    cube.hull.centre = cube.hull.centre + offset;
    cube.hull.facesReady = false;
}
