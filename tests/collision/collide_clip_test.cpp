// Clipping of point lists, projections, cylinder and circle kernels, and the
// contact point generators.

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collide_utils.h"
#include "physics/collision_util.h"

namespace collision_collide_clip_test {
namespace {

SCollidePointList square() {
    SCollidePointList l;
    l.count = 4;
    const CVector p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        l.point[i] = p[i];
        l.normal[i] = CVector(0, 0, static_cast<float>(i + 1)); // tells the points apart
    }
    return l;
}

// Crossings lie on the plane moved by its tolerance, so a few ulps off.
::testing::AssertionResult near(const CVector& a, const CVector& b) {
    if (a.isCloseTo(b, 1e-6f)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

SEdgeTri edgeTri(const CVector& a, const CVector& b, const CVector& c, uint32_t flags) {
    SEdgeTri t;
    SCollisionTri base{a, 0, b, 0, c, 0, flags};
    base.computeNormal();
    copyTri(t, base);
    computeEdges(t);
    return t;
}

TEST(ClipTest, PointsOnThePlaneAreInside) {
    SCollidePointList l;
    l.count = 1;
    l.point[0] = CVector(2, 0, 0);
    const float m[3] = {1, 0, 0};
    clipPolyPln(l, m, 2.0f);
    EXPECT_EQ(l.count, 1);
    l.point[0] = CVector(2.0f - 1e-7f, 0, 0); // within FLT_EPSILON |k|
    clipPolyPln(l, m, 2.0f);
    EXPECT_EQ(l.count, 1);
    l.point[0] = CVector(1.999f, 0, 0);
    clipPolyPln(l, m, 2.0f);
    EXPECT_EQ(l.count, 0);
}

TEST(ClipTest, ASegmentMovesOnlyItsOutsideEnd) {
    SCollidePointList l;
    l.count = 2;
    l.point[0] = CVector(-1, 0, 0);
    l.point[1] = CVector(3, 0, 0);
    l.normal[0] = CVector(0, 1, 0);
    l.normal[1] = CVector(0, 0, 1);
    const float m[3] = {1, 0, 0};
    clipPolyPln(l, m, 1.0f);
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.point[0], CVector(1, 0, 0));
    EXPECT_EQ(l.normal[0], CVector(0, 1, 0)); // its own normal
    EXPECT_EQ(l.point[1], CVector(3, 0, 0));
}

TEST(ClipTest, PolygonsKeepTheirInsideRun) {
    // Cut along x = 0.5: the right half, crossings taking the normal of the
    // point that follows them.
    SCollidePointList l = square();
    const float m[3] = {1, 0, 0};
    clipPolyPln(l, m, 0.5f);
    ASSERT_EQ(l.count, 4);
    EXPECT_TRUE(near(l.point[0], CVector(0.5f, 0, 0)));
    EXPECT_EQ(l.normal[0].z, 2.0f);
    EXPECT_EQ(l.point[1], CVector(1, 0, 0));
    EXPECT_EQ(l.point[2], CVector(1, 1, 0));
    EXPECT_TRUE(near(l.point[3], CVector(0.5f, 1, 0)));
    EXPECT_EQ(l.normal[3].z, 4.0f);

    // Through two opposite corners: the triangle of those and the inside
    // corner, without repeated points.
    l = square();
    const float diag[3] = {1, -1, 0};
    clipPolyPln(l, diag, 0.0f);
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.point[0], CVector(0, 0, 0));
    EXPECT_EQ(l.point[1], CVector(1, 0, 0));
    EXPECT_EQ(l.point[2], CVector(1, 1, 0));

    // Starting outside.
    l = square();
    const float up[3] = {0, 1, 0};
    clipPolyPln(l, up, 0.25f);
    ASSERT_EQ(l.count, 4);
    EXPECT_TRUE(near(l.point[0], CVector(1, 0.25f, 0)));
    EXPECT_TRUE(near(l.point[3], CVector(0, 0.25f, 0)));
}

TEST(ClipTest, TheListNeverGrowsPastTwentyPoints) {
    SCollidePointList l;
    l.count = 20;
    for (int i = 0; i < 20; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / 20.0f;
        l.point[i] = CVector(std::cos(a), std::sin(a), 0);
        l.normal[i] = CVector(0, 0, 1);
    }
    const float m[3] = {-1, 0, 0};
    clipPolyPln(l, m, -0.99f); // cuts off vertex 0 alone: 19 + 2 points
    EXPECT_EQ(l.count, 20);
    for (int i = 0; i < l.count; ++i) EXPECT_LE(l.point[i].x, 0.99f + 1e-6f);
}

TEST(ClipTest, TheRejectMaskFollowsThePoints) {
    SCollidePointListValid l;
    static_cast<SCollidePointList&>(l) = square();
    l.rejectMask = 0b0100; // point 2 (1, 1) rejected
    const float m[3] = {1, 0, 0};
    clipPolyPlnValid(l, m, 0.5f, false);
    ASSERT_EQ(l.count, 4);
    // (0.5, 0) new, (1, 0) kept, (1, 1) kept and rejected, (0.5, 1) new.
    EXPECT_EQ(l.rejectMask, 0b1101u);
    static_cast<SCollidePointList&>(l) = square();
    l.rejectMask = 0;
    clipPolyPlnValid(l, m, 0.5f, true);
    EXPECT_EQ(l.rejectMask, 0u);
}

TEST(ClipTest, TriangleEdgeFlagsDecideTheNewPoints) {
    for (const uint32_t flags : {0u, 7u}) {
        const SEdgeTri tri = edgeTri({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, flags);
        SCollidePointListValid l;
        l.count = 4;
        const CVector p[4] = {{1, -1, 0}, {2, -1, 0}, {2, 1, 0}, {1, 1, 0}};
        for (int i = 0; i < 4; ++i) l.point[i] = p[i];
        l.rejectMask = 0;
        clipTriValid(l, tri);
        ASSERT_EQ(l.count, 4);
        for (int i = 0; i < 4; ++i) {
            const bool created = l.point[i].y == 0.0f;
            EXPECT_EQ(((l.rejectMask >> i) & 1u) != 0, created && flags == 0) << i;
        }
    }
}

TEST(ClipTest, TrianglesBoxFacesAndRectangles) {
    const SEdgeTri tri = edgeTri({0, 0, 0}, {4, 0, 0}, {0, 4, 0}, 63);
    SCollidePointList l;
    l.count = 2;
    l.point[0] = CVector(-2, 1, 0);
    l.point[1] = CVector(6, 1, 0);
    clipTri(l, tri);
    ASSERT_EQ(l.count, 2);
    EXPECT_FLOAT_EQ(l.point[0].x, 0.0f);
    EXPECT_FLOAT_EQ(l.point[1].x, 3.0f);

    SBaseBox box{{1, 0, 0}, 1, {0, 1, 0}, 2, {0, 0, 1}, 3, {0, 0, 0}};
    l.count = 2;
    l.point[0] = CVector(-5, 0, 0);
    l.point[1] = CVector(5, 0, 0);
    clipBoxFace2(l, box, 1); // slabs of axes 0 and 2
    ASSERT_EQ(l.count, 2);
    EXPECT_FLOAT_EQ(l.point[0].x, -1.0f);
    EXPECT_FLOAT_EQ(l.point[1].x, 1.0f);

    const SBaseRect rect{{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}};
    l = square();
    for (int i = 0; i < 4; ++i) l.point[i] += CVector(1.5f, 1.5f, 0);
    clipRect(l, rect);
    ASSERT_EQ(l.count, 4);
    EXPECT_TRUE(near(l.point[2], CVector(2, 2, 0)));
}

TEST(ProjectTest, Intervals) {
    const SCollisionTri tri{{0, 0, 0}, 0, {3, 0, 0}, 0, {-1, 0, 0}, 1, 63};
    float lo, hi;
    projectTri(tri, 2, 0, 0, lo, hi);
    EXPECT_EQ(lo, -2.0f);
    EXPECT_EQ(hi, 6.0f);
    const SBaseBox box{{1, 0, 0}, 1, {0, 1, 0}, 2, {0, 0, 1}, 3, {10, 0, 0}};
    projectBoxMin(box, CVector(1, 1, 0), lo);
    projectBoxMax(box, CVector(1, 1, 0), hi);
    EXPECT_EQ(lo, 7.0f);
    EXPECT_EQ(hi, 13.0f);
    const SBaseTube tube{{0, 0, 0}, 1, {0, 4, 0}};
    projectTube(tube, 0, 1, 0, lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 4.0f);
    projectTube(tube, 1, 0, 0, lo, hi);
    EXPECT_EQ(lo, -1.0f);
    EXPECT_EQ(hi, 1.0f);
    const SBaseTube flat{{0, 0, 0}, 1, {0, 0, 0}};
    projectTube(flat, 1, 0, 0, lo, hi);
    EXPECT_EQ(lo, 3.4028235e38f);
    EXPECT_EQ(hi, 1.1754944e-38f);
}

SCollisionCylinder upright() {
    // Axis +y through the origin, half length 2, radius 1.
    const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float pos[3] = {0, 0, 0};
    SCollisionCylinder c;
    c.setupODE(pos, rot, 4.0f, 1.0f);
    return c;
}

TEST(CylinderKernelTest, LineCrossings) {
    const SCollisionCylinder cyl = upright();
    float t[2];
    SBaseSeg along{{0.5f, -5, 0}, {0, 1, 0}};
    ASSERT_EQ(clipLnCyl(along, cyl, t), 2);
    EXPECT_EQ(t[0], 7.0f); // (h - wa) / da first
    EXPECT_EQ(t[1], 3.0f);
    SBaseSeg across{{-5, 0, 0}, {1, 0, 0}};
    ASSERT_EQ(clipLnCyl(across, cyl, t), 2);
    EXPECT_EQ(t[0], 4.0f);
    EXPECT_EQ(t[1], 6.0f);
    SBaseSeg above{{-5, 3, 0}, {1, 0, 0}};
    EXPECT_EQ(clipLnCyl(above, cyl, t), 0);
    SBaseSeg slanted{{0, -3, 0}, {0.25f, 1, 0}}; // enters the bottom face, leaves the side
    ASSERT_EQ(clipLnCyl(slanted, cyl, t), 2);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_FLOAT_EQ(t[1], 4.0f);
}

TEST(CylinderKernelTest, PointToCircle) {
    const float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; // circle normal +y
    const float c[3] = {0, 0, 0};
    float q[3];
    EXPECT_FLOAT_EQ(dt2CIPT(c, R, 2.0f, 5, 4, 0, q), 9.0f + 16.0f);
    EXPECT_EQ(q[0], 2.0f);
    EXPECT_EQ(dt2CIPT(c, R, 2.0f, 0, 3, 0, q), 4.0f + 9.0f); // on the axis
    EXPECT_EQ(q[1], 3.4028235e38f);
}

TEST(ContactTest, Segments) {
    SCollidePointList l;
    // Crossing lines: the point on b's line, even beyond b's end.
    const SBaseSeg a{{0, 0, 0}, {2, 0, 0}};
    const SBaseSeg b{{1, 1, -5}, {0, 0, 1}};
    contactSgSg(l, a, b);
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.point[0], CVector(1, 1, 0));
    EXPECT_EQ(l.normal[0], CVector(0, -1, 0));
    // Collinear: the overlap, with zero normals; disjoint: nothing.
    const SBaseSeg c{{1, 0, 0}, {4, 0, 0}};
    contactSgSg(l, a, c);
    ASSERT_EQ(l.count, 2);
    EXPECT_TRUE(near(l.point[0], CVector(1, 0, 0)));
    EXPECT_TRUE(near(l.point[1], CVector(2, 0, 0)));
    EXPECT_EQ(l.normal[0], CVector(0, 0, 0));
    const SBaseSeg d{{3, 0, 0}, {1, 0, 0}};
    contactSgSg(l, a, d);
    EXPECT_EQ(l.count, 0);
    // Segments too short to place the point leave no contact.
    const SBaseSeg tiny{{0, 0, 0}, {1e-4f, 0, 0}}, tiny2{{0, 1, 0}, {0, 0, 1e-4f}};
    l.count = 5;
    contactSgPln(l, tiny, tiny2, 0, -1e-8f, 0);
    EXPECT_EQ(l.count, 0);
}

TEST(ContactTest, Triangles) {
    const SEdgeTri a = edgeTri({-4, 0, 4}, {4, 0, 4}, {0, 0, -4}, 63); // in y = 0, normal +y
    ASSERT_EQ(a.normal(), CVector(0, 1, 0));
    SCollidePointList l;
    // One vertex on the plane, the others above: that vertex alone, unclipped.
    const SEdgeTri touch = edgeTri({10, 0, 0}, {10, 2, 1}, {11, 2, 0}, 63);
    contactTriTri(l, a, touch);
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.point[0], CVector(10, 0, 0));
    EXPECT_EQ(l.normal[0], CVector(0, -1, 0));
    // An edge lying in the plane: its ends, clipped to a.
    const SEdgeTri edge = edgeTri({-10, 0, 0}, {10, 0, 0}, {0, 3, 0}, 63);
    contactTriTri(l, a, edge);
    ASSERT_EQ(l.count, 2);
    EXPECT_FLOAT_EQ(std::fabs(l.point[0].x), 2.0f);
    EXPECT_FLOAT_EQ(std::fabs(l.point[1].x), 2.0f);
    // Crossing the plane: the segment where it crosses.
    const SEdgeTri cross = edgeTri({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, 63);
    contactTriTri(l, a, cross);
    ASSERT_EQ(l.count, 2);
    EXPECT_FLOAT_EQ(l.point[0].y, 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(l.point[0].x), 0.5f);
    EXPECT_EQ(l.normal[0], cross.normal());
    // Coplanar: b's vertices clipped to a.
    const SEdgeTri flat = edgeTri({0, 0, 0}, {10, 0, 0}, {0, 0, -1}, 63);
    contactTriTri(l, a, flat);
    EXPECT_GE(l.count, 3);
    for (int i = 0; i < l.count; ++i) EXPECT_LE(l.point[i].x, 4.0f);
}

TEST(ContactTest, LineAgainstTube) {
    SCollisionCapsule tube;
    tube.setup(CVector(0, 0, 0), CVector(0, 4, 0), 1.0f);
    float t0 = 7, t1 = 7;
    const float p[3] = {-5, 1, 0}, d[3] = {1, 0, 0};
    ASSERT_TRUE(contactTubeLn(tube, 0.5f, p, d, t0, t1));
    EXPECT_FLOAT_EQ(t0, 3.5f);
    EXPECT_FLOAT_EQ(t1, 6.5f);
    const float tangent[3] = {-5, 1, 1.5f};
    ASSERT_TRUE(contactTubeLn(tube, 0.5f, tangent, d, t0, t1));
    EXPECT_EQ(t1, -3.4028235e38f);
    const float inside[3] = {0.2f, 0, 0}, axial[3] = {0, 1, 0};
    t0 = t1 = 7;
    EXPECT_FALSE(contactTubeLn(tube, 0.0f, inside, axial, t0, t1));
    EXPECT_EQ(t0, 7.0f);
    EXPECT_FALSE(contactTubeLn(tube, -0.1f, p, d, t0, t1));
}

} // namespace

namespace {

// A cylinder of radius r and half length h centred at c, its axis along the
// second column of rot.
SCollisionCylinder cylinderAt(const CVector& c, const float* rot, float h, float r) {
    SCollisionCylinder cyl;
    cyl.setupODE(&c.x, rot, 2.0f * h, r);
    return cyl;
}

TEST(AxisSearchTest, TriangleAgainstCylinder) {
    // A floor triangle facing +y that covers x <= 0 near the origin; its edge 0
    // runs along z at x = 0.
    SSpaceTri tri;
    SCollisionTri base{{0, 0, 10}, 0, {0, 0, -10}, 0, {-20, 0, 0}, 0, SCollisionTri::eAllFeatures};
    ASSERT_TRUE(base.computeNormal());
    copyTri(tri, base);
    computePlanes(tri);
    const float upright[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const float alongX[12] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    const float alongZ[12] = {1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0};
    struct Case {
        const char* name;
        CVector centre;
        const float* rot;
        int answer, code;
        float depth;
        CVector normal;
    } cases[] = {
        {"standing on the face", {-3, 0.9f, 0}, upright, 1, 1, 0.1f, {0, 1, 0}},
        {"above the face", {-3, 1.2f, 0}, upright, 0, 0, 0, {}},
        {"lying on the face", {-3, 0.4f, 0}, alongZ, 1, 1, 0.1f, {0, 1, 0}},
        // Its end just over the edge: out along the axis is shortest.
        {"end over the edge", {0.95f, 0.3f, 0}, alongX, 1, 2, 0.05f, {1, 0, 0}},
        {"beyond the edge", {1.05f, 0.3f, 0}, alongX, 0, 0, 0, {}},
        // Its side against the edge.
        {"side on the edge", {0.3f, 0.1f, 0}, alongZ, 1, 5, 0.18377224f, {0.9486833f, 0.31622776f, 0}},
        // Sunk 0.7 ft with its axis 0.1 ft inside the edge: out across the edge.
        {"axis through the face", {-0.1f, 0.3f, 0}, upright, 1, 6, 0.6f, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const SCollisionCylinder cyl = cylinderAt(c.centre, c.rot, 1.0f, 0.5f);
        SAxisResult res{};
        res.code = 0;
        EXPECT_EQ(findAxisTriCyl(res, tri, cyl), c.answer) << c.name;
        if (!c.answer) continue;
        EXPECT_EQ(res.code, c.code) << c.name;
        EXPECT_NEAR(res.depth, c.depth, 1e-5f) << c.name;
        EXPECT_TRUE(res.normal.isCloseTo(c.normal, 1e-5f)) << c.name;
    }
    // The code-6 contact lies on the edge, level with the axis.
    SAxisResult res{};
    findAxisTriCyl(res, tri, cylinderAt({-0.1f, 0.3f, 0}, upright, 1.0f, 0.5f));
    EXPECT_TRUE(res.point.isCloseTo(CVector(0, 0, 0), 1e-5f));
}

} // namespace

TEST(ClipTest, AValidSegmentMarksItsMovedEndUnlessNewPointsAreKept) {
    const float m[3] = {1, 0, 0};
    struct Case {
        float x0, x1;
        bool keepNew;
        int count;
        float after0, after1; // the ends' x after the clip at x = 1
        uint32_t mask;
    };
    const Case cases[] = {
        {-1.0f, 3.0f, false, 2, 1.0f, 3.0f, 0b01u}, // the outside end moves and is marked
        {3.0f, -1.0f, false, 2, 3.0f, 1.0f, 0b10u},
        {-1.0f, 3.0f, true, 2, 1.0f, 3.0f, 0b00u},  // moved, not marked
        {2.0f, 3.0f, false, 2, 2.0f, 3.0f, 0b00u},  // wholly inside: nothing moves
        {-1.0f, 0.5f, false, 0, 0.0f, 0.0f, 0b00u}, // wholly outside: emptied
    };
    for (const Case& c : cases) {
        SCollidePointListValid l;
        l.count = 2;
        l.point[0] = CVector(c.x0, 0, 0);
        l.point[1] = CVector(c.x1, 0, 0);
        l.rejectMask = 0;
        clipPolyPlnValid(l, m, 1.0f, c.keepNew);
        ASSERT_EQ(l.count, c.count) << c.x0 << " " << c.x1;
        EXPECT_EQ(l.rejectMask, c.mask) << c.x0 << " " << c.x1;
        if (c.count == 2) {
            EXPECT_EQ(l.point[0], CVector(c.after0, 0, 0));
            EXPECT_EQ(l.point[1], CVector(c.after1, 0, 0));
        }
    }
}
} // namespace collision_collide_clip_test
