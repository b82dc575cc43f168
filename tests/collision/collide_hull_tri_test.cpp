// Convex hulls against one-sided triangles: the separating-axis search, the
// contacts of each winning feature pair, and the reporters they go through.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "tests/collision/collide_fixture.h"

namespace collision_collide_hull_tri_test {
namespace {

// A large horizontal triangle facing up at height y, its centroid on the y axis.
SCollisionTri floorTri(float y, uint32_t flags = SCollisionTri::eAllFeatures) {
    return makeTri({-60, y, -30}, {0, y, 60}, {60, y, -30}, flags);
}

std::vector<SCollisionResult> results(const ListQuery& l) {
    return {l.slots, l.slots + l.q.resultCount};
}

TEST(HullTriangleTest, SeparationAndTheOneSidedRule) {
    struct Case {
        const char* name;
        float floorY;
    };
    // The cube spans [-1, 1]: its centre on the plane, the plane above the
    // centre (behind it), and a plane below the cube never touch.
    const Case cases[] = {{"centre on the plane", 0.0f}, {"centre behind", 0.5f}, {"below the cube", -1.5f}};
    for (const Case& c : cases) {
        Cube cube;
        ListQuery l;
        EXPECT_EQ(l.q.convexHullPenetrateTriangle(cube.hull, floorTri(c.floorY)), 0) << c.name;
        EXPECT_EQ(l.q.resultCount, 0) << c.name;
    }
}

TEST(HullTriangleTest, AFaceRestingOnATriangleGivesItsCorners) {
    Cube cube;
    ListQuery l;
    const SCollisionTri tri = floorTri(-0.9f);
    ASSERT_EQ(l.q.convexHullPenetrateTriangle(cube.hull, tri), 1);
    const auto res = results(l);
    ASSERT_EQ(res.size(), 4u);
    for (const SCollisionResult& r : res) {
        EXPECT_EQ(r.normal, CVector(0, 1, 0));
        EXPECT_NEAR(r.depth, 0.1f, 1e-6f);
        EXPECT_EQ(r.point.y, -1.0f);
        EXPECT_EQ(std::fabs(r.point.x), 1.0f);
        EXPECT_EQ(std::fabs(r.point.z), 1.0f);
        EXPECT_EQ(r.sourceTri.get(), &tri);
    }
}

// A triangle edge with its bit clear belongs to the neighbour across it: the
// face clipped to it keeps only its own corners unless the edge is flagged.
TEST(HullTriangleTest, ClipPointsOnAnInternalEdgeAreTheNeighbours) {
    struct Case {
        const char* name;
        uint32_t flags;
        int contacts;
    };
    const Case cases[] = {
        {"edge 0 internal", SCollisionTri::eAllFeatures & ~SCollisionTri::eEdge01, 2},
        {"edge 0 a contact edge", SCollisionTri::eAllFeatures, 4},
    };
    for (const Case& c : cases) {
        Cube cube;
        ListQuery l;
        // Edge 0 (V0 to V1) runs along x = 0 under the cube's bottom face, so
        // the triangle holds the face's +x half.
        const SCollisionTri tri = makeTri({0, -0.9f, -20}, {0, -0.9f, 20}, {20, -0.9f, 0}, c.flags);
        ASSERT_EQ(tri.normal(), CVector(0, 1, 0)) << c.name;
        ASSERT_EQ(l.q.convexHullPenetrateTriangle(cube.hull, tri), 1) << c.name;
        const auto res = results(l);
        ASSERT_EQ(static_cast<int>(res.size()), c.contacts) << c.name;
        int onEdge = 0;
        for (const SCollisionResult& r : res) {
            EXPECT_NEAR(r.depth, 0.1f, 1e-6f) << c.name;
            EXPECT_GE(r.point.x, -1e-6f) << c.name;
            if (std::fabs(r.point.x) < 1e-6f) ++onEdge;
        }
        EXPECT_EQ(onEdge, c.contacts - 2) << c.name;
    }
}

// The tip of a steep triangle poking 0.05 ft into the cube's bottom face: the
// face wins, and the contact sits on the face above the tip when the tip is a
// contact vertex.
TEST(HullTriangleTest, ATriangleVertexUnderAHullFace) {
    struct Case {
        const char* name;
        uint32_t flags;
        int contacts;
    };
    const Case cases[] = {
        {"contact vertex", SCollisionTri::eAllFeatures, 1},
        {"vertex of a neighbour", SCollisionTri::eAllFeatures & ~SCollisionTri::eVertex0, 0},
    };
    for (const Case& c : cases) {
        Cube cube;
        ListQuery l;
        const SCollisionTri tri = makeTri({0, -0.95f, 0}, {1, -3, -2}, {-1, -3, -2}, c.flags);
        ASSERT_GT(tri.ny, 0.0f) << c.name;
        EXPECT_EQ(l.q.convexHullPenetrateTriangle(cube.hull, tri), 1) << c.name;
        ASSERT_EQ(l.q.resultCount, c.contacts) << c.name;
        if (c.contacts) {
            EXPECT_NEAR(l.slots[0].point.x, 0.0f, 1e-6f);
            EXPECT_NEAR(l.slots[0].point.y, -1.0f, 1e-6f);
            EXPECT_NEAR(l.slots[0].point.z, 0.0f, 1e-6f);
            EXPECT_EQ(l.slots[0].normal, CVector(0, 1, 0));
            EXPECT_NEAR(l.slots[0].depth, 0.05f, 1e-6f);
        }
    }
}

// The cube turned to stand on an edge along z, crossing the top edge of a
// steep triangle along x 0.05 ft deep: one contact midway between the edges.
TEST(HullTriangleTest, CrossingEdgesMeetInOneContact) {
    Cube cube;
    turnCube(cube, 2, 0.7853982f);
    ListQuery l;
    const float top = -std::sqrt(2.0f) + 0.05f;
    const SCollisionTri tri = makeTri({-3, top, 0}, {3, top, 0}, {0, -4, -3});
    ASSERT_GT(tri.ny, 0.0f);
    ASSERT_EQ(l.q.convexHullPenetrateTriangle(cube.hull, tri), 1);
    ASSERT_EQ(l.q.resultCount, 1);
    const SCollisionResult& r = l.slots[0];
    EXPECT_NEAR(r.normal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(r.depth, 0.05f, 1e-5f);
    EXPECT_NEAR(r.point.x, 0.0f, 1e-5f);
    EXPECT_NEAR(r.point.y, -std::sqrt(2.0f) + 0.025f, 1e-5f);
    EXPECT_NEAR(r.point.z, 0.0f, 1e-5f);
}

// Deeper than 10.05 ft, the lowest vertex alone answers when pushing it out
// along the normal lands on the triangle.
TEST(HullTriangleTest, ADeepHullGivesOneContact) {
    Cube cube(-20.0f, 20.0f);
    ListQuery l;
    ASSERT_EQ(l.q.convexHullPenetrateTriangle(cube.hull, floorTri(-5.0f)), 1);
    ASSERT_EQ(l.q.resultCount, 1);
    EXPECT_EQ(l.slots[0].point, CVector(-20, -20, -20));
    EXPECT_EQ(l.slots[0].normal, CVector(0, 1, 0));
    EXPECT_EQ(l.slots[0].depth, 15.0f);
}

TEST(HullTriangleTest, ReportersOnTheirOwn) {
    const SCollisionTri tri = floorTri(0.0f);
    const CVector up(0, 1, 0);
    Cube cube(-1.0f, 1.0f);
    const unsigned char bottom[4] = {0, 1, 5, 4};
    {
        // A deep face: one contact at the average of the clipped points, with
        // the depth and normal given.
        ListQuery l;
        EXPECT_EQ(l.q.clipFaceReportResults(bottom, 4, cube.v, tri, up, 12.0f), 1);
        ASSERT_EQ(l.q.resultCount, 1);
        EXPECT_EQ(l.slots[0].point, CVector(0, -1, 0));
        EXPECT_EQ(l.slots[0].depth, 12.0f);
    }
    {
        // A face wholly outside the triangle's prism reports nothing.
        Cube far(100.0f, 102.0f);
        ListQuery l;
        EXPECT_EQ(l.q.clipFaceReportResults(bottom, 4, far.v, tri, up, 1.0f), 0);
    }
    {
        // Edge distances that disagree with the depth invent no contact.
        ListQuery l;
        const CVector p(0, 0, 0), d(1, 0, 0), q(0.5f, -1, -1), e(0, 0, 2);
        EXPECT_EQ(l.q.chEdgeEdge(p, d, q, e, up, 3.0f, &tri), 0);
        EXPECT_EQ(l.q.chEdgeEdge(p, d, q, e, up, 1.05f, &tri), 1);
        ASSERT_EQ(l.q.resultCount, 1);
        EXPECT_EQ(l.slots[0].point, CVector(0.5f, -0.5f, 0));
    }
    {
        // A hull edge under the triangle, cut at the triangle's far edge (a
        // contact edge): both ends, each no deeper than the depth given.
        ListQuery l;
        EXPECT_EQ(l.q.chClipEdgeReportResults({0, -0.5f, 0}, {100, -0.2f, 0}, tri, up, 0.4f), 1);
        ASSERT_EQ(l.q.resultCount, 2);
        EXPECT_EQ(l.slots[0].depth, 0.4f);
        EXPECT_GT(l.slots[1].point.x, 0.0f);
        EXPECT_LT(l.slots[1].point.x, 60.0f);
        // The same edge wholly above the plane touches nothing.
        ListQuery above;
        EXPECT_EQ(above.q.chClipEdgeReportResults({0, 0.5f, 0}, {1, 0.5f, 0}, tri, up, 0.4f), 0);
    }
}

// The searches hand hull queries' triangles to the hull test; a lone triangle
// never tests a hull.
TEST(HullTriangleTest, ListsDispatchToTheHullTest) {
    Cube cube;
    const SCollisionTri tris[2] = {floorTri(5.0f), floorTri(-0.9f)};
    {
        ListQuery l;
        setupHullQuery(l.q, cube);
        EXPECT_EQ(l.q.intersectTriList(tris, 2), 1);
        EXPECT_EQ(l.q.resultCount, 4);
        EXPECT_EQ(l.q.context.face, -1);
        EXPECT_EQ(l.q.intersectTriangle(tris[1]), 0);
    }
    {
        ListQuery l;
        setupHullQuery(l.q, cube);
        EXPECT_EQ(l.q.intersectTriListODE(tris, 2), 1);
        EXPECT_EQ(l.q.resultCount, 4);
        EXPECT_EQ(l.slots[0].context.face, 1);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Hull against hull

TEST(HullPairTest, SeparatedHullsGiveNothing) {
    Cube a, b;
    turnCube(b, 2, 0.0f, CVector(0.5f, 2.01f, 0));
    ListQuery l;
    EXPECT_EQ(l.q.convexHullPenetrateConvexHull(a.hull, b.hull), 0);
    EXPECT_EQ(l.q.resultCount, 0);
}

// A small cube sitting 0.1 ft into the top face of a large one: its bottom
// face, each corner at its depth below the top face, pushing the query hull
// (the large cube) down.
TEST(HullPairTest, FaceToFaceGivesTheClippedFace) {
    Cube a;
    Cube b(-0.5f, 0.5f);
    turnCube(b, 2, 0.0f, CVector(0.3f, 1.4f, 0));
    ListQuery l;
    setupHullQuery(l.q, a);
    EXPECT_EQ(l.q.penetrateConvexHull(b.hull), 1);
    ASSERT_EQ(l.q.resultCount, 4);
    for (int i = 0; i < 4; ++i) {
        const SCollisionResult& r = l.slots[i];
        EXPECT_EQ(r.normal, CVector(0, -1, 0));
        EXPECT_NEAR(r.depth, 0.1f, 1e-6f);
        EXPECT_NEAR(r.point.y, 0.9f, 1e-6f);
        EXPECT_NEAR(std::fabs(r.point.x - 0.3f), 0.5f, 1e-6f);
        EXPECT_NEAR(std::fabs(r.point.z), 0.5f, 1e-6f);
    }
}

// Two cubes standing on crossing edges 0.05 ft deep: one contact midway,
// its normal the way the query hull leaves.
TEST(HullPairTest, CrossingEdgesMeetInOneContact) {
    const float root2 = std::sqrt(2.0f);
    Cube lower, upper;
    turnCube(lower, 2, 0.7853982f);
    turnCube(upper, 0, 0.7853982f, CVector(0, 2.0f * root2 - 0.05f, 0));
    struct Case {
        const char* name;
        const SCollisionConvexHull& query;
        const SCollisionConvexHull& other;
        float normalY;
    };
    const Case cases[] = {{"lower asks", lower.hull, upper.hull, -1.0f},
                          {"upper asks", upper.hull, lower.hull, 1.0f}};
    for (const Case& c : cases) {
        ListQuery l;
        EXPECT_EQ(l.q.convexHullPenetrateConvexHull(c.query, c.other), 1) << c.name;
        ASSERT_EQ(l.q.resultCount, 1) << c.name;
        const SCollisionResult& r = l.slots[0];
        EXPECT_NEAR((r.normal - CVector(0, c.normalY, 0)).length(), 0.0f, 1e-5f) << c.name;
        EXPECT_NEAR(r.depth, 0.05f, 1e-5f) << c.name;
        EXPECT_NEAR((r.point - CVector(0, root2 - 0.025f, 0)).length(), 0.0f, 1e-5f) << c.name;
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// Hull against capsule

SCollisionCapsule capsuleBetween(const CVector& a, const CVector& b, float r) {
    SCollisionCapsule c;
    c.setup(a, b, r);
    return c;
}

TEST(HullCapsuleTest, ContactsByTheWinningFeature) {
    const float edgeDepth = 0.5f - std::sqrt(0.18f);
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        CVector a, b;
        std::vector<CVector> points;
        CVector normal;
        float depth;
    };
    const Case cases[] = {
        // Lying flat 0.1 ft into the top face: the side line cut to the face,
        // one contact at each end.
        {"lying on a face",
         {-0.5f, 1.4f, 0},
         {0.5f, 1.4f, 0},
         {{-0.5f, 0.9f, 0}, {0.5f, 0.9f, 0}},
         {0, -1, 0},
         0.1f},
        // Standing on its end 0.2 ft in: the bottom of the end sphere.
        {"standing on a face",
         {0.2f, 1.3f, 0.1f},
         {0.2f, 3.3f, 0.1f},
         {{0.2f, 0.8f, 0.1f}},
         {0, -1, 0},
         0.2f},
        // Lying along the top edge at x = 1, y = 1: one contact on the edge
        // where it is nearest the axis.
        {"along an edge", {1.3f, 1.3f, -0.5f}, {1.3f, 1.3f, 0.5f}, {{1, 1, -0.5f}}, {-s, -s, 0}, edgeDepth},
        {"apart", {0, 2, 0}, {1, 2, 0}, {}, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        Cube cube;
        ListQuery l;
        setupHullQuery(l.q, cube);
        EXPECT_EQ(l.q.penetrateCapsule(capsuleBetween(c.a, c.b, 0.5f)), c.points.empty() ? 0 : 1) << c.name;
        ASSERT_EQ(l.q.resultCount, static_cast<int>(c.points.size())) << c.name;
        for (int i = 0; i < l.q.resultCount; ++i) {
            const SCollisionResult& r = l.slots[i];
            EXPECT_NEAR((r.point - c.points[i]).length(), 0.0f, 1e-5f) << c.name << " " << i;
            EXPECT_NEAR((r.normal - c.normal).length(), 0.0f, 1e-5f) << c.name << " " << i;
            EXPECT_NEAR(r.depth, c.depth, 1e-5f) << c.name << " " << i;
        }
    }
}

} // namespace

namespace {

// A box of half size 1 about the origin, turned by 45 degrees about z, or
// unturned, moved to centre with halves h.
SCollisionBox makeBox(const CVector& centre, const CVector& h, bool turned) {
    const float r = 0.70710677f;
    SCollisionBox b;
    b.axis0 = turned ? CVector(r, r, 0) : CVector(1, 0, 0);
    b.axis1 = turned ? CVector(-r, r, 0) : CVector(0, 1, 0);
    b.axis2 = CVector(0, 0, 1);
    b.half0 = h.x;
    b.half1 = h.y;
    b.half2 = h.z;
    b.centre = centre;
    return b;
}

bool hasContactAt(const ListQuery& l, const CVector& p) {
    for (int i = 0; i < l.q.resultCount; ++i)
        if ((l.slots[i].point - p).length() < 1e-5f) return true;
    return false;
}

struct HullBoxCase {
    const char* name;
    SCollisionBox box;
    std::vector<CVector> points;
    CVector normal;
    float depth;
};

// Contacts of the cube [-1, 1]³ (moved by lift along y) against boxes below
// it: every expected point once, all with the same normal and depth.
void checkHullBox(const HullBoxCase& c, float lift) {
    Cube cube;
    turnCube(cube, 2, 0.0f, CVector(0, lift, 0));
    ListQuery l;
    setupHullQuery(l.q, cube);
    // The query's box test answers through the hull's.
    EXPECT_EQ(l.q.penetrateBox(c.box), c.points.empty() ? 0 : 1) << c.name;
    ASSERT_EQ(l.q.resultCount, static_cast<int>(c.points.size())) << c.name;
    for (int i = 0; i < l.q.resultCount; ++i) {
        EXPECT_TRUE(l.slots[i].normal.isCloseTo(c.normal, 1e-5f)) << c.name;
        EXPECT_NEAR(l.slots[i].depth, c.depth, 1e-5f) << c.name;
    }
    for (const CVector& p : c.points) EXPECT_TRUE(hasContactAt(l, p)) << c.name << " " << p.x << "," << p.z;
}

// The cube's bottom face resting 0.1 ft into the top of a box narrower in x:
// the face cut to the box's x slab, each corner at its depth under the box's
// top, pushing the hull up.
TEST(HullBoxTest, AFaceRestingOnABoxGivesTheClippedFace) {
    const HullBoxCase c{"face down",
                        makeBox({0.3f, -1.9f, 0}, {0.5f, 1, 3}, false),
                        {{-0.2f, -1, -1}, {-0.2f, -1, 1}, {0.8f, -1, -1}, {0.8f, -1, 1}},
                        {0, 1, 0},
                        0.1f};
    checkHullBox(c, 0.0f);
}

// A box standing on an edge along z pokes 0.1 ft into the cube's bottom face:
// the hull face wins and the box edge, cut to the face, gives both its ends.
TEST(HullBoxTest, ABoxEdgeUnderAHullFaceGivesBothEnds) {
    const float root2 = std::sqrt(2.0f);
    const float lift = root2 - 0.1f + 1.0f;
    const HullBoxCase c{
        "box edge up", makeBox(vzero, {1, 1, 1}, true), {{0, root2, -1}, {0, root2, 1}}, {0, 1, 0}, 0.1f};
    checkHullBox(c, lift);
}

// The cube stands on an edge along x, the box on an edge along z, crossing
// 0.05 ft deep: one contact midway between the edges, pushing the hull up.
TEST(HullBoxTest, CrossingEdgesMeetInOneContact) {
    const float root2 = std::sqrt(2.0f);
    Cube cube;
    turnCube(cube, 0, 0.7853982f, CVector(0, 2.0f * root2 - 0.05f, 0));
    ListQuery l;
    EXPECT_EQ(l.q.convexHullPenetrateBox(cube.hull, makeBox(vzero, {1, 1, 1}, true)), 1);
    ASSERT_EQ(l.q.resultCount, 1);
    const SCollisionResult& r = l.slots[0];
    EXPECT_TRUE(r.normal.isCloseTo(CVector(0, 1, 0), 1e-5f));
    EXPECT_NEAR(r.depth, 0.05f, 1e-5f);
    EXPECT_TRUE(r.point.isCloseTo(CVector(0, root2 - 0.025f, 0), 1e-5f));
}

TEST(HullBoxTest, SeparatedShapesGiveNothing) {
    const float root2 = std::sqrt(2.0f);
    struct Case {
        const char* name;
        SCollisionBox box;
        float turnX; // the cube's turn about x
        float lift;
    } cases[] = {
        {"below", makeBox({0, -2.05f, 0}, {3, 1, 3}, false), 0.0f, 0.0f},
        {"beside a turned box", makeBox({1.0f + root2 + 0.01f, 0, 0}, {1, 1, 1}, true), 0.0f, 0.0f},
        // The centres' axis overlaps; the box's x axis parts them by 0.05.
        {"beside, off the centres' line", makeBox({2.05f, 0.5f, 0}, {1, 1, 1}, false), 0.0f, 0.0f},
        {"edges apart", makeBox(vzero, {1, 1, 1}, true), 0.7853982f, 2.0f * root2 + 0.05f},
    };
    for (const Case& c : cases) {
        Cube cube;
        turnCube(cube, 0, c.turnX, CVector(0, c.lift, 0));
        ListQuery l;
        EXPECT_EQ(l.q.convexHullPenetrateBox(cube.hull, c.box), 0) << c.name;
        EXPECT_EQ(l.q.resultCount, 0) << c.name;
    }
}

// The reporters on their own against the unturned box [-1, 1]³: the box
// forms measure below the named face and cut to that face's side slabs.
TEST(HullBoxTest, BoxReportersCutToTheFaceAndMeasureBelowIt) {
    const SCollisionBox box = makeBox(vzero, {1, 1, 1}, false);
    {
        // A segment along x at y = 0.8 crossing the whole +y face: cut to
        // x in [-1, 1], each end 0.2 below the face.
        ListQuery l;
        EXPECT_EQ(l.q.chClipEdgeReportResults(CVector(-3, 0.8f, 0), CVector(3, 0.8f, 0), box, 3,
                                              CVector(0, -1, 0), 5.0f),
                  1);
        ASSERT_EQ(l.q.resultCount, 2);
        EXPECT_TRUE(hasContactAt(l, {-1, 0.8f, 0}));
        EXPECT_TRUE(hasContactAt(l, {1, 0.8f, 0}));
        EXPECT_NEAR(l.slots[0].depth, 0.2f, 1e-6f);
        EXPECT_NEAR(l.slots[1].depth, 0.2f, 1e-6f);
    }
    {
        // Measured against the -y face the same segment is 1.8 deep; above
        // the +y face it reports nothing.
        ListQuery l;
        EXPECT_EQ(l.q.chClipEdgeReportResults(CVector(0, 0.8f, -0.5f), CVector(0, 0.8f, 0.5f), box, 2,
                                              CVector(0, 1, 0), 0.0f),
                  1);
        ASSERT_EQ(l.q.resultCount, 2);
        EXPECT_NEAR(l.slots[0].depth, 1.8f, 1e-6f);
        ListQuery above;
        EXPECT_EQ(above.q.chClipEdgeReportResults(CVector(0, 1.2f, -0.5f), CVector(0, 1.2f, 0.5f), box, 3,
                                                  CVector(0, -1, 0), 0.0f),
                  0);
        EXPECT_EQ(above.q.resultCount, 0);
        // Wholly beside the face's slabs: nothing left.
        EXPECT_EQ(above.q.chClipEdgeReportResults(CVector(2, 0.5f, -0.5f), CVector(2, 0.5f, 0.5f), box, 3,
                                                  CVector(0, -1, 0), 0.0f),
                  0);
    }
    {
        // The cube [-1, 1]³ raised 1.9: its bottom face sits 0.1 below the
        // box's +y face; deep, the four corners become one averaged contact.
        Cube cube;
        turnCube(cube, 2, 0.0f, CVector(0.5f, 1.9f, 0));
        cube.hull.ensureFaces();
        ListQuery l;
        EXPECT_EQ(l.q.chClipFaceReportResults(cube.hull, box, 4, 3, CVector(0, 1, 0), 0.1f), 1);
        ASSERT_EQ(l.q.resultCount, 4);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(l.slots[i].depth, 0.1f, 1e-5f);
        EXPECT_TRUE(hasContactAt(l, {-0.5f, 0.9f, -1}));
        EXPECT_TRUE(hasContactAt(l, {1, 0.9f, 1}));
        ListQuery deep;
        EXPECT_EQ(deep.q.chClipFaceReportResults(cube.hull, box, 4, 3, CVector(0, 1, 0), 11.0f), 1);
        ASSERT_EQ(deep.q.resultCount, 1);
        EXPECT_TRUE(deep.slots[0].point.isCloseTo(CVector(0.25f, 0.9f, 0), 1e-5f));
        EXPECT_FLOAT_EQ(deep.slots[0].depth, 11.0f);
    }
}

} // namespace
} // namespace collision_collide_hull_tri_test
