// Flat-ended cylinders against one-sided triangles: standing, tilted and lying
// contacts, triangle edges crossing the surface with their feature flags, the
// sweep of the side, and the query dispatch of the cylinder type.

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "tests/collision/collide_fixture.h"

namespace collision_collide_cylinder_test {
namespace {

const CVector kUp(0, 1, 0);

// A large floor triangle in y = 0 facing up.
SCollisionTri bigFloor(uint32_t flags = SCollisionTri::eAllFeatures) {
    return makeTri({-20, 0, 20}, {20, 0, 20}, {0, 0, -20}, flags);
}

// A geom's 3x4 rotation (rows) whose columns are x, axis and z: the cylinder
// runs along the second column.
struct Pose {
    float rot[12];
    float pos[3];
};

Pose pose(const CVector& centre, const CVector& col0, const CVector& axis, const CVector& col2) {
    return {{col0.x, axis.x, col2.x, 0, col0.y, axis.y, col2.y, 0, col0.z, axis.z, col2.z, 0},
            {centre.x, centre.y, centre.z}};
}

// Upright, or turned by angle a about z.
Pose tiltedAboutZ(const CVector& centre, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return pose(centre, {c, s, 0}, {-s, c, 0}, {0, 0, 1});
}

// Lying along +x.
Pose lyingAlongX(const CVector& centre) {
    return pose(centre, {0, -1, 0}, {1, 0, 0}, {0, 0, 1});
}

SCollisionCylinder makeCylinder(const Pose& p, float length, float r) {
    SCollisionCylinder c;
    c.setupODE(p.pos, p.rot, length, r);
    return c;
}

TEST(CylinderTriangleTest, NoContactWhenApartOrBehind) {
    struct Case {
        const char* name;
        Pose p;
    };
    const Case cases[] = {
        {"lying with its axis in the plane", lyingAlongX({0, 0, 0})},
        {"lying below the plane", lyingAlongX({0, -0.4f, 0})},
        {"standing clear above", tiltedAboutZ({0, 1.6f, 0}, 0.0f)},
        {"lying clear above", lyingAlongX({0, 0.6f, 0})},
    };
    for (const Case& c : cases) {
        ListQuery l;
        EXPECT_EQ(l.q.cylinderPenetrateTriangle(makeCylinder(c.p, 2.0f, 0.5f), bigFloor()), 0) << c.name;
        EXPECT_EQ(l.q.resultCount, 0) << c.name;
    }
}

TEST(CylinderTriangleTest, StandingLyingAndTiltedContacts) {
    // Tilted by 0.2 rad about z with its lower end centre 0.04 ft up: the low
    // rim point dips below the plane and the rim crosses it at f = 0.04 / (r s).
    const float a = 0.2f, s = std::sin(a), c = std::cos(a), r = 0.5f;
    const CVector K(0, 0.04f, 0);
    const CVector u(-c, -s, 0), v(0, 0, -1);
    const float f = 0.04f / (r * s);
    const float side = std::sqrt(r * r - f * r * f * r);
    const CVector A(-s, c, 0);
    const CVector R1 = K + u * r;
    const float d1 = -R1.y;
    struct Case {
        const char* name;
        Pose p;
        SCollisionTri tri;
        std::initializer_list<ExpectedContact> want;
    };
    const Case cases[] = {
        // Its lower end face 0.1 ft deep: the centre and three rim points,
        // of which the list keeps the rim that spans them (the last rim
        // point takes the centre's slot).
        {"standing",
         tiltedAboutZ({0, 0.9f, 0}, 0.0f),
         bigFloor(),
         {{{-0.25f, 0, -0.4330127f}, kUp, 0.1f},
          {{0.5f, 0, 0}, kUp, 0.1f},
          {{-0.25f, 0, 0.4330127f}, kUp, 0.1f}}},
        // The lowest side line's two ends.
        {"lying", lyingAlongX({0, 0.4f, 0}), bigFloor(), {{{-1, 0, 0}, kUp, 0.1f}, {{1, 0, 0}, kUp, 0.1f}}},
        // The same across the triangle's edge x = 0: the line is cut there.
        {"lying across an edge",
         lyingAlongX({0, 0.4f, -2}),
         cornerTri(),
         {{{0, 0, -2}, kUp, 0.1f}, {{1, 0, -2}, kUp, 0.1f}}},
        // R1 below the plane; R2 and R3 where the rim crosses it, depth 0.
        {"tilted",
         tiltedAboutZ(K + A, a),
         bigFloor(),
         {{{R1.x, 0, R1.z}, kUp, d1},
          {K + u * (f * r) + v * side, kUp, 0},
          {K + u * (f * r) - v * side, kUp, 0}}},
    };
    for (const Case& cs : cases) {
        ListQuery l;
        EXPECT_NE(l.q.cylinderPenetrateTriangle(makeCylinder(cs.p, 2.0f, r), cs.tri), 0) << cs.name;
        expectContacts(l, cs.want, cs.name);
    }
}

TEST(CylinderTriangleTest, EdgesCrossingTheSurfaceNeedTheirFlags) {
    // Edge 0 runs through the upright cylinder's axis and ends exactly on its
    // surface at V1; edge 1 leaves V1 into the cylinder and out again.
    const SCollisionCylinder cyl = makeCylinder(tiltedAboutZ({0, 0, 0}, 0.0f), 2.0f, 0.5f);
    SAxisResult res;
    res.normal = kUp;
    res.depth = 1.0f;
    res.code = 7;
    struct Case {
        const char* name;
        uint32_t flags;
        std::initializer_list<ExpectedContact> want;
    };
    const Case cases[] = {
        {"edge only: no contact at the unflagged end vertex",
         SCollisionTri::eEdge01,
         {{{-0.5f, 0, 0}, kUp, 1.0f}}},
        {"edge and end vertex",
         SCollisionTri::eEdge01 | SCollisionTri::eVertex1,
         {{{-0.5f, 0, 0}, kUp, 1.0f}, {{0.5f, 0, 0}, kUp, 1.0f}}},
        {"nothing flagged", 0, {}},
    };
    for (const Case& c : cases) {
        ListQuery l;
        SSpaceTri st;
        copyTri(st, makeTri({-1.5f, 0, 0}, {0.5f, 0, 0}, {0, 0, -5}, c.flags));
        computePlanes(st);
        EXPECT_EQ(l.q.resultClipTriToCyl(res, cyl, st, st), c.want.size() > 0 ? 1 : 0) << c.name;
        expectContacts(l, c.want, c.name);
    }
}

TEST(CylinderTriangleTest, TheSweepHitsOnlyContactFeatures) {
    // Lying along z across edge 0 of the corner triangle, 1 ft up, moving down
    // 2 ft: the side meets the edge after a quarter of the motion.
    const Pose p = pose({5, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    for (const uint32_t flags : {uint32_t(SCollisionTri::eAllFeatures), uint32_t(0)}) {
        ListQuery l;
        l.q.setupCylinderODE(p.pos, p.rot, 2.0f, 0.5f);
        l.q.setDelta(0, -2, 0);
        CBoundingBox3D box = {{3, -2, -2}, {7, 2, 2}};
        l.q.sweptBox = box;
        const SCollisionTri tri = cornerTri(flags);
        const int hit = l.q.cylinderSweepTriangle(l.q.cylinder, tri);
        if (flags) {
            EXPECT_EQ(hit, 1);
            EXPECT_NEAR(l.q.tHit, 0.25f, 1e-5f);
            ASSERT_EQ(l.q.resultCount, 1);
            EXPECT_NEAR(l.slots[0].point.y, 0.0f, 1e-5f);
        } else {
            EXPECT_EQ(hit, 0);
            EXPECT_EQ(l.q.resultCount, 0);
        }
        EXPECT_EQ(l.q.currentTri, nullptr);
    }
}

TEST(CylinderTriangleTest, ListsDispatchToTheCylinderTest) {
    const Pose p = tiltedAboutZ({0, 0.9f, 0}, 0.0f);
    const SCollisionTri tris[2] = {bigFloor(), makeTri({40, 0, 0}, {50, 0, 0}, {40, 0, -10})};
    for (int ode = 0; ode < 2; ++ode) {
        ListQuery l;
        l.q.setupCylinderODE(p.pos, p.rot, 2.0f, 0.5f);
        EXPECT_EQ(ode ? l.q.intersectTriListODE(tris, 2) : l.q.intersectTriList(tris, 2), 1) << ode;
        EXPECT_EQ(l.q.resultCount, 3) << ode;
        ListQuery one;
        one.q.setupCylinderODE(p.pos, p.rot, 2.0f, 0.5f);
        EXPECT_EQ(one.q.intersectTriangle(tris[0]), 1);
    }
}

} // namespace
} // namespace collision_collide_cylinder_test
