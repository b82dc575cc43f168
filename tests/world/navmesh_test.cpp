// The navigation mesh: its block read and refused, polygon searches and the
// polygon cache, random and pulled-in points, the open list, path statuses,
// the funnel in the plane and in space, the border push, clearances and parts,
// the script class, and one golden run of many paths.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "fuzz/harnesses/navmesh_fuzz.h"
#include "tests/support/replay_deadline.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/navmesh_writers.h"
#include "tools/formats/set_writers.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace world_navmesh_test {
namespace {

using testsupport::addNavSquare;
using testsupport::buildNavBlock;
using testsupport::encodeNavBlock;
using testsupport::makeNavGrid;
using testsupport::NavBlock;
using testsupport::NavMeshDesc;
using testsupport::NavPolyDesc;

class NavMeshTest : public testing::Test {
protected:
    void SetUp() override { gRandomNumber = 4711; }
    void TearDown() override { gNavMesh->empty(); }

    static bool load(const NavBlock& block, std::string* message = nullptr) {
        const std::string bytes = encodeNavBlock(block);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        const bool ok = gNavMesh->loadBinary(in, error);
        if (message) *message = error.c_str() ? error.c_str() : "";
        return ok;
    }
    static bool load(const NavMeshDesc& desc) { return load(buildNavBlock(desc)); }

    static SNavPoly* poly(int i) { return &gNavMesh->polys[i]; }
    static int indexOf(const SNavPoly* p) { return p ? static_cast<int>(p - gNavMesh->polys) : -1; }

    static SNavMeshPathQuery solve(const CVector& start, const CVector& goal, float desiredRadius = 0.0f,
                                   int mask = 1, bool threeD = false) {
        SNavMeshPathQuery q;
        q.start = start;
        q.goal = goal;
        q.desiredRadius = desiredRadius;
        q.search.terrainMask = mask;
        q.search.threeD = threeD;
        gNavMesh->solve(&q);
        return q;
    }
};

// A corridor of 10-foot cells along x from x = 0, then up along z from the
// last cell: an L whose inner corner is at (10 * (along - 1), 10).
NavMeshDesc lCorridor(int along, int up) {
    NavMeshDesc d;
    d.parts.push_back({"ground", 1, 1.0f, {}});
    for (int i = 0; i < along; ++i) addNavSquare(d, 10.0f * static_cast<float>(i), 0, 10, 0);
    for (int j = 1; j <= up; ++j)
        addNavSquare(d, 10.0f * static_cast<float>(along - 1), 10.0f * static_cast<float>(j), 10, 0);
    return d;
}

bool near(const CVector& a, const CVector& b, float tol = 1e-4f) {
    return isWithinTolerance(a, b, tol);
}

// --- loading -------------------------------------------------------------------------------

TEST_F(NavMeshTest, EmptyBlockLoadsAnEmptyMeshAndEveryQueryFindsNothing) {
    ASSERT_TRUE(load(NavBlock{}));
    EXPECT_EQ(gNavMesh->numPolys, 0);
    EXPECT_EQ(gNavMesh->lowestAirBottom, FLT_MAX);
    SFindClosestPolyInfo info;
    info.point = {0, 0, 0};
    EXPECT_FALSE(gNavMesh->findClosestPoly(info));
    for (const bool threeD : {false, true})
        EXPECT_EQ(solve({0, 0, 0}, {5, 0, 5}, 0, 1, threeD).solveStatus, eSolveNoStartOrGoal);
}

TEST_F(NavMeshTest, GridLoadsWithLinksRangesNormalsAndParts) {
    NavMeshDesc d = makeNavGrid(2, 10, 0, 0, 3);
    d.parts.push_back({"Pond", 2, 0.5f, {{7, 8, 9, 10}}});
    d.polygons[3].part = 1;
    d.polygons[3].bottom = -6;
    d.polygons[3].top = 3;
    ASSERT_TRUE(load(d));
    CNavMesh& m = *gNavMesh;
    EXPECT_EQ(m.numVertices, 9);
    EXPECT_EQ(m.numPolys, 4);
    EXPECT_EQ(m.numRegions, 1);
    EXPECT_EQ(m.numEdges, 4); // the four inner edges, each once
    EXPECT_EQ(m.numParts, 2);
    // Cells (0,0) (0,1) (1,0) (1,1) in the writer's order: 0 touches 1 and 2, never 3.
    int links = 0;
    for (int k = 0; k < poly(0)->numVerts; ++k)
        if (poly(0)->neighbors[k]) {
            ++links;
            EXPECT_TRUE(poly(0)->neighbors[k] == poly(1) || poly(0)->neighbors[k] == poly(2));
            // The neighbour links back through the same edge record.
            const SNavPoly* n = poly(0)->neighbors[k];
            bool back = false;
            for (int j = 0; j < n->numVerts; ++j)
                back = back || (n->neighbors[j] == poly(0) && n->edges[j] == poly(0)->edges[k]);
            EXPECT_TRUE(back);
        }
    EXPECT_EQ(links, 2);
    EXPECT_TRUE(near(poly(0)->normal, {0, 1, 0}));
    EXPECT_EQ(poly(0)->verts[4], poly(0)->verts[0]);
    EXPECT_EQ(poly(3)->xRange[0], 10.0f);
    EXPECT_EQ(poly(3)->xRange[1], 20.0f);
    EXPECT_EQ(poly(3)->yRange[0], 3.0f);
    EXPECT_EQ(poly(3)->bottomDist, -6.0f);
    EXPECT_EQ(poly(3)->topDist, 3.0f);
    EXPECT_EQ(m.lowestAirBottom, -6.0f);
    SNavPartInfo* pond = m.findPartInfoByPartName("POND");
    ASSERT_NE(pond, nullptr);
    EXPECT_EQ(pond->nameHash, computeStringHashIgnoreCase("pond", 0));
    EXPECT_EQ(pond->terrainBits, 2);
    EXPECT_EQ(pond->value, 0.5f);
    EXPECT_EQ(pond->spawnRuleCount, 1);
    EXPECT_EQ(pond->spawnRules[0].runtime[0], 8u);
    EXPECT_TRUE(near(pond->box.min, {10, 3, 10}));
    EXPECT_EQ(m.edges[0].clearance[0], 5.0f); // half of a 10-foot edge
    EXPECT_EQ(m.getMemoryUsage(),
              static_cast<int>(sizeof(CNavMesh) + 9 * sizeof(CVector) + 4 * sizeof(SNavPoly) +
                               5 * sizeof(SNavObject*) + sizeof(CVector[2]) + 2 * sizeof(SNavPartInfo)));
    // Loading again replaces the mesh.
    ASSERT_TRUE(load(makeNavGrid(1, 10, 0, 0, 0)));
    EXPECT_EQ(m.numPolys, 1);
}

TEST_F(NavMeshTest, BadBlocksFailNamingTheRecordAndLeaveNoMesh) {
    struct SCase {
        const char* what;
        void (*damage)(NavBlock&);
        const char* message;
    };
    const SCase cases[] = {
        {"regions", [](NavBlock& b) { b.regionCount = 5; }, "Navigation block has 5 regions for 4 polygons"},
        {"no vertices",
         [](NavBlock& b) {
             b.polygons[1].verts.clear(), b.polygons[1].neighbors.clear(), b.polygons[1].edges.clear();
         },
         "Navigation polygon 1 has 0 vertices (1 to 12)"},
        {"13 vertices",
         [](NavBlock& b) {
             b.polygons[2].verts.resize(13), b.polygons[2].neighbors.assign(13, 0xFFFFFFFFu);
             b.polygons[2].edges.resize(13);
         },
         "Navigation polygon 2 has 13 vertices (1 to 12)"},
        {"vertex", [](NavBlock& b) { b.polygons[3].verts[0] = 9; },
         "Navigation polygon 3 names vertex 9 of 9"},
        {"neighbour", [](NavBlock& b) { b.polygons[0].neighbors[0] = 4; },
         "Navigation polygon 0 names neighbour 4 of 4"},
        {"edge",
         [](NavBlock& b) {
             for (size_t k = 0; k < 4; ++k)
                 if (b.polygons[0].neighbors[k] != 0xFFFFFFFFu) b.polygons[0].edges[k] = 4;
         },
         "Navigation polygon 0 names edge record 4 of 4"},
        {"part", [](NavBlock& b) { b.polygons[1].part = 1; }, "Navigation polygon 1 names part 1 of 1"},
        {"spawn rules", [](NavBlock& b) { b.parts[0].spawnRules.resize(5); },
         "Navigation part 0 has 5 spawn rules (at most 4)"},
        {"counts", [](NavBlock& b) { b.countOverride[0] = 0x100000; },
         "Navigation block counts (1048576 vertices, 4 polygons, 1 parts, 4 edges) run past the end of the "
         "file"},
        {"truncated", [](NavBlock& b) { b.edges.pop_back(), b.countOverride[4] = 4; },
         "Unexpected end of file"},
    };
    for (const SCase& c : cases) {
        NavBlock b = buildNavBlock(makeNavGrid(2, 10, 0, 0, 0));
        c.damage(b);
        std::string message;
        EXPECT_FALSE(load(b, &message)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(gNavMesh->numPolys, 0) << c.what;
        EXPECT_EQ(gNavMesh->polys, nullptr) << c.what;
    }
    // An edge without a neighbour may carry any record index: it is never read.
    NavBlock b = buildNavBlock(makeNavGrid(2, 10, 0, 0, 0));
    for (size_t k = 0; k < 4; ++k)
        if (b.polygons[0].neighbors[k] == 0xFFFFFFFFu) b.polygons[0].edges[k] = 12345;
    EXPECT_TRUE(load(b));
}

// The set loader hands its navigation block to the mesh and empties it on unload.
TEST_F(NavMeshTest, SetFileCarriesTheMesh) {
    testsupport::SetDesc d;
    d.rooms.push_back(testsupport::makeFloorRoom("basin", 0, 0, 2, 10, 0));
    d.navMesh = buildNavBlock(makeNavGrid(2, 10, 0, 0, 0));
    const std::string bytes = testsupport::buildSetFile(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    bool fatal = false;
    ASSERT_TRUE(gPortalSet->loadBstFromStream(in, error, fatal)) << error.c_str();
    EXPECT_EQ(gNavMesh->numPolys, 4);
    gPortalSet->unload();
    EXPECT_EQ(gNavMesh->numPolys, 0);
}

// --- polygon searches ----------------------------------------------------------------------

TEST_F(NavMeshTest, ClosestPolygonSearchesOnATable) {
    NavMeshDesc d = makeNavGrid(2, 10, 0, 0, 0);
    d.parts.push_back({"water", 2, 1.0f, {}});
    d.parts.push_back({"gate", 1, 1.0f, {}});
    NavPolyDesc steep; // a wall-like polygon beyond the grid
    steep.points = {{40, 0, 0}, {40, 10, 0}, {40, 10, 10}, {40.001f, 0, 10}};
    d.polygons.push_back(steep);
    NavPolyDesc water;
    water.points = {{60, 0, 0}, {60, 0, 10}, {70, 0, 10}, {70, 0, 0}};
    water.part = 1;
    d.polygons.push_back(water);
    NavPolyDesc gate;
    gate.points = {{80, 0, 0}, {80, 0, 10}, {90, 0, 10}, {90, 0, 0}};
    gate.part = 2;
    gate.region = 5;
    d.polygons.push_back(gate);
    ASSERT_TRUE(load(d));
    struct SCase {
        const char* what;
        CVector point;
        float radius;
        int region, mask;
        int poly; // -1: none
        CVector closest;
    };
    const SCase cases[] = {
        {"inside", {5, 1, 15}, 2, -1, 1, 1, {5, 1, 15}},
        {"outside within the radius", {-1.5f, 0, 5}, 2, -1, 1, 0, {0, 0, 5}},
        {"outside beyond the radius", {-2.5f, 0, 5}, 2, -1, 1, -1, {}},
        {"too high above", {5, 8.5f, 5}, 2, -1, 1, -1, {}},
        {"too far below", {5, -8.5f, 5}, 2, -1, 1, -1, {}},
        {"steep", {40, 5, 5}, 2, -1, 5, -1, {}},
        {"water with the land mask", {65, 0, 5}, 2, -1, 1, -1, {}},
        {"water with its mask", {65, 0, 5}, 2, -1, 2, 5, {65, 0, 5}},
        {"region filter", {85, 0, 5}, 2, 0, 1, -1, {}},
        {"its region", {85, 0, 5}, 2, 5, 1, 6, {85, 0, 5}},
    };
    for (const SCase& c : cases) {
        SNavPoly* p = nullptr;
        CVector closest;
        const bool found = gNavMesh->findClosestPoly(c.point, c.radius, c.region, &p, &closest, c.mask, false,
                                                     nullptr, nullptr, 0);
        EXPECT_EQ(found, c.poly >= 0) << c.what;
        EXPECT_EQ(indexOf(p), c.poly) << c.what;
        if (c.poly >= 0) {
            EXPECT_TRUE(near(closest, c.closest)) << c.what;
        }
    }
    // A disabled part hides its polygons.
    gNavMesh->enablePartByName("gate", false);
    EXPECT_EQ(gNavMesh->getPolyContaining({85, 0, 5}, 1, false), nullptr);
    // Outside, the nearest edge's ends come back; inside they are FLT_MAX.
    SFindClosestPolyInfo info;
    info.point = {-1, 0, 5};
    info.terrainMask = 1;
    ASSERT_TRUE(gNavMesh->findClosestPoly(info));
    EXPECT_FLOAT_EQ(info.horizontalDistance, 1.0f);
    EXPECT_TRUE((near(info.edgeStart, {0, 0, 0}) && near(info.edgeEnd, {0, 0, 10})) ||
                (near(info.edgeStart, {0, 0, 10}) && near(info.edgeEnd, {0, 0, 0})));
}

TEST_F(NavMeshTest, ThreeDimensionalSearchAddsTheOffsetOutsideTheHeightRange) {
    NavMeshDesc d;
    d.parts.push_back({"water", 2, 1.0f, {}});
    NavPolyDesc low, high;
    low.points = {{0, -20, 0}, {0, -20, 10}, {10, -20, 10}, {10, -20, 0}};
    low.bottom = -20, low.top = -10;
    high.points = {{0, -20, 20}, {0, -20, 30}, {10, -20, 30}, {10, -20, 20}};
    high.bottom = -20, high.top = 0;
    d.polygons = {low, high};
    ASSERT_TRUE(load(d));
    // Inside the low volume's height range: on it at distance 0.
    SFindClosestPolyInfo in;
    in.point = {5, -15, 5};
    in.terrainMask = 2;
    in.threeD = true;
    ASSERT_TRUE(gNavMesh->findClosestPoly(in));
    EXPECT_EQ(indexOf(in.poly), 0);
    EXPECT_EQ(in.bestDistanceSq, 0.0f);
    // Above its top: the offset is negative and the closest point drops to the top.
    SFindClosestPolyInfo above = in;
    above.resetResults();
    above.point = {5, -6, 5};
    ASSERT_TRUE(gNavMesh->findClosestPoly(above));
    EXPECT_FLOAT_EQ(above.verticalOffset, -4.0f);
    EXPECT_FLOAT_EQ(above.bestDistanceSq, 16.0f);
    EXPECT_TRUE(near(above.closestPoint, {5, -10, 5}));
    // Between the two, nearer the deep one's range than the low one's edge.
    SFindClosestPolyInfo between = in;
    between.resetResults();
    between.point = {5, -3, 11};
    between.searchRadius = 20;
    ASSERT_TRUE(gNavMesh->findClosestPoly(between));
    EXPECT_EQ(indexOf(between.poly), 0); // 1 + 49 beats 81 + 0
}

TEST_F(NavMeshTest, PolygonCacheKeepsTheNewestFirstAndDropsTheOldest) {
    ASSERT_TRUE(load(makeNavGrid(33, 2, 0, 0, 0))); // 1089 polygons
    CNavMesh& m = *gNavMesh;
    for (int i = 0; i < 33; ++i)
        for (int j = 0; j < 33; ++j)
            ASSERT_EQ(indexOf(m.getPolyContaining({2.0f * i + 1, 0, 2.0f * j + 1}, 1, false)), 33 * i + j);
    // The cache holds the last 1024 found, newest first; the first 65 fell out.
    EXPECT_EQ(*m.polyCache.getNewest(), poly(1088));
    EXPECT_EQ(*m.polyCache.getOldest(), poly(65));
    EXPECT_EQ(poly(64)->cacheNode, nullptr);
    ASSERT_NE(poly(65)->cacheNode, nullptr);
    // A cached polygon found again moves to the front.
    EXPECT_EQ(m.getPolyContaining({2.0f * 1 + 1, 0, 2.0f * 32 + 1}, 1, false), poly(65));
    EXPECT_EQ(*m.polyCache.getNewest(), poly(65));
    EXPECT_EQ(*m.polyCache.getOldest(), poly(66));
    // A point on a shared edge belongs to the polygon tested first: a cached
    // neighbour before the array's order.
    EXPECT_EQ(m.getPolyContaining({3, 0, 1}, 1, false), poly(33));
    EXPECT_EQ(m.getPolyContaining({2, 0, 1}, 1, false), poly(33));
    // reset empties the cache.
    m.reset();
    EXPECT_EQ(m.polyCache.getNewest(), nullptr);
    EXPECT_EQ(poly(33)->cacheNode, nullptr);
    EXPECT_EQ(m.getPolyContaining({2, 0, 1}, 1, false), poly(0));
}

TEST_F(NavMeshTest, RandomPointsLieInsideTheMarginAndEmbeddedPointsComeIn) {
    NavMeshDesc d;
    d.parts.push_back({"ground", 1, 1.0f, {}});
    NavPolyDesc hex;
    for (int k = 0; k < 6; ++k) {
        const float a = static_cast<float>(k) * 1.0471976f;
        hex.points.push_back({10 + 8 * std::cos(a), 2, 10 + 8 * std::sin(a)});
    }
    hex.bottom = 0;
    hex.top = 6;
    d.polygons.push_back(hex);
    ASSERT_TRUE(load(d));
    SNavPoly* p = poly(0);
    for (int i = 0; i < 200; ++i) {
        const CVector r = gNavMesh->getRandomPointInPoly(p, 1.0f, true);
        EXPECT_EQ(gNavMesh->getPolyContaining({r.x, 2, r.z}, 1, false), p);
        EXPECT_LE(xzDistance(r, p->center), 7.0f + 1e-3f);
        EXPECT_TRUE(r.y >= 1.0f && r.y <= 5.0f) << r.y;
    }
    // A margin wider than the polygon gives its centre.
    EXPECT_TRUE(near(gNavMesh->getRandomPointInPoly(p, 50.0f, false), p->center));
    // Deep inside: the point itself at the centre's height; with clampY the
    // height is held between centre + bottom and centre + top.
    EXPECT_TRUE(near(gNavMesh->embedPointInPoly({10, 30, 12}, p, 1.0f, false), {10, 2, 12}));
    EXPECT_TRUE(near(gNavMesh->embedPointInPoly({10, 30, 12}, p, 1.0f, true), {10, 8, 12}));
    // Outside (or within the margin of the border): the border point, moved in
    // by the margin. The border along +z is the edge at z = 10 + 8 sin 60.
    const float border = 10 + 8 * std::sin(1.0471976f);
    const CVector in = gNavMesh->embedPointInPoly({10, 2, 30}, p, 1.0f, false);
    EXPECT_TRUE(near(in, {10, 2, border - 1}, 1e-3f)) << in.x << " " << in.z;
    EXPECT_TRUE(near(gNavMesh->embedPointInPoly({10, 2, 16.5f}, p, 1.0f, false), {10, 2, border - 1}, 1e-3f));
    // A margin beyond the border distance: the centre.
    EXPECT_TRUE(near(gNavMesh->embedPointInPoly({10, 2, 30}, p, 9.0f, false), p->center));
}

// --- the open list -------------------------------------------------------------------------

TEST_F(NavMeshTest, OpenListPopsLowestCostFirstAndFollowsAFallingCost) {
    ASSERT_TRUE(load(makeNavGrid(3, 10, 0, 0, 0)));
    CNavMesh& m = *gNavMesh;
    m.heapOrder = CNavMesh::compFuncAStar;
    m.heapCount = 0;
    const float costs[] = {5, 3, 8, 1, 9, 2, 7, 4, 6};
    for (int i = 0; i < 9; ++i) {
        poly(i)->f = costs[i];
        m.heapInsert(poly(i));
    }
    for (int i = 1; i <= m.heapCount; ++i) EXPECT_EQ(m.heap[i]->heapIndex, i);
    poly(4)->f = 0.5f; // 9 falls below everything
    m.heapFixUp(poly(4)->heapIndex);
    const float expected[] = {0.5f, 1, 2, 3, 4, 5, 6, 7, 8};
    for (const float f : expected) EXPECT_EQ(m.heapGetMin()->f, f);
    EXPECT_EQ(m.heapCount, 0);
}

// --- paths ---------------------------------------------------------------------------------

TEST_F(NavMeshTest, SolveStatusesOnSmallMeshes) {
    NavMeshDesc d = makeNavGrid(2, 10, 0, 0, 0);
    NavPolyDesc island; // another region
    island.points = {{50, 0, 0}, {50, 0, 10}, {60, 0, 10}, {60, 0, 0}};
    d.polygons.push_back(island);
    NavPolyDesc annex; // joined to the grid through a narrow edge
    annex.points = {{20, 0, 0}, {20, 0, 10}, {30, 0, 10}, {30, 0, 0}};
    d.polygons.push_back(annex);
    NavBlock b = buildNavBlock(d);
    // The annex meets cell 2 of the grid along x = 20 through an edge 1.5 feet wide.
    for (size_t k = 0; k < 4; ++k)
        if (b.polygons[5].neighbors[k] == 2) b.edges[b.polygons[5].edges[k]].fill(1.5f);
    ASSERT_TRUE(load(b));
    struct SCase {
        const char* what;
        CVector start, goal;
        float minimumRadius;
        int mode;
        int status;
    };
    const SCase cases[] = {
        {"found", {1, 0, 1}, {19, 0, 19}, 2, 0, eSolveFound},
        {"no start", {-40, 0, 5}, {5, 0, 5}, 2, 0, eSolveNoStart},
        {"no goal", {5, 0, 5}, {5, 0, -40}, 2, 0, eSolveNoGoal},
        {"neither", {-40, 0, 5}, {5, 0, -40}, 2, 0, eSolveNoStartOrGoal},
        {"regions", {5, 0, 5}, {55, 0, 5}, 2, 0, eSolveDifferentRegions},
        {"narrow edge", {5, 0, 5}, {25, 0, 5}, 2, 0, eSolveNoRoute},
        {"narrow edge, small creature", {5, 0, 5}, {25, 0, 5}, 1, 0, eSolveFound},
        {"unknown mode", {1, 0, 1}, {19, 0, 19}, 2, 7, eSolveNoRoute},
        {"precomputed, no target", {1, 0, 1}, {19, 0, 19}, 2, 1, eSolveNoRoute},
        {"precomputed, no start", {-40, 0, 1}, {19, 0, 19}, 2, 1, eSolveNoStart},
    };
    for (const SCase& c : cases) {
        SNavMeshPathQuery q;
        q.start = c.start;
        q.goal = c.goal;
        q.minimumRadius = c.minimumRadius;
        q.desiredRadius = 0;
        q.search.terrainMask = 1;
        q.solveMode = c.mode;
        gNavMesh->solve(&q);
        EXPECT_EQ(q.solveStatus, c.status) << c.what;
        if (c.status != eSolveFound) {
            EXPECT_EQ(q.numPathPoints, 0) << c.what;
        }
    }
    // One polygon, no radius: a straight path without a search.
    SNavMeshPathQuery same = solve({1, 0, 1}, {8, 0, 8});
    EXPECT_EQ(same.solveStatus, eSolveFound);
    ASSERT_EQ(same.numPathPoints, 2);
    EXPECT_TRUE(near(same.pathPoints[1], {8, 0, 8}));
    // Both ends off the mesh on one side and close together: straight across.
    SNavMeshPathQuery off = solve({-1.5f, 0, 3}, {-1.5f, 0, 4});
    EXPECT_EQ(off.solveStatus, eSolveFound);
    ASSERT_EQ(off.numPathPoints, 2);
    EXPECT_TRUE(near(off.pathPoints[0], {-1.5f, 0, 3}) && near(off.pathPoints[1], {-1.5f, 0, 4}));
    // The start off the mesh: the own start, then the path from the mesh.
    SNavMeshPathQuery offStart = solve({-1, 0, 5}, {15, 0, 5});
    EXPECT_EQ(offStart.solveStatus, eSolveFound);
    ASSERT_EQ(offStart.numPathPoints, 3);
    EXPECT_TRUE(near(offStart.pathPoints[0], {-1, 0, 5}));
    EXPECT_TRUE(near(offStart.pathPoints[1], {0, 0, 5}));
    // Polygons only: the status without a path.
    SNavMeshPathQuery polys;
    polys.goal = {19, 0, 19};
    polys.polygonsOnly = true;
    polys.search.terrainMask = 1;
    gNavMesh->solve(&polys);
    EXPECT_EQ(polys.solveStatus, eSolveFound);
    EXPECT_EQ(polys.numPathPoints, 0);
}

// The funnel turns at the L's inner corner and nowhere else.
TEST_F(NavMeshTest, LCorridorTurnsAtTheInnerCorner) {
    ASSERT_TRUE(load(lCorridor(3, 2)));
    const SNavMeshPathQuery q = solve({5, 0, 5}, {25, 0, 25});
    ASSERT_EQ(q.solveStatus, eSolveFound);
    EXPECT_EQ(q.corridorLength, 5);
    ASSERT_EQ(q.numPathPoints, 3);
    EXPECT_TRUE(near(q.pathPoints[0], {5, 0, 5}));
    EXPECT_TRUE(near(q.pathPoints[1], {20, 0, 10}));
    EXPECT_TRUE(near(q.pathPoints[2], {25, 0, 25}));
    // The other way round the corner is on the other side of the funnel.
    const SNavMeshPathQuery back = solve({25, 0, 25}, {5, 0, 5});
    ASSERT_EQ(back.numPathPoints, 3);
    EXPECT_TRUE(near(back.pathPoints[1], {20, 0, 10}));
    // A straight run needs no corner.
    const SNavMeshPathQuery straight = solve({2, 0, 5}, {28, 0, 5});
    ASSERT_EQ(straight.numPathPoints, 2);
    // With a narrowing of 1 foot the corner moves in along the portals: (20, 9)
    // on the first portal x = 20, then (21, 10) on the portal z = 10.
    SNavMeshPathQuery narrowed = solve({5, 0, 5}, {25, 0, 25});
    narrowed.desiredRadius = 1.0f;
    ASSERT_TRUE(gNavMesh->buildShortestPath(&narrowed));
    ASSERT_EQ(narrowed.numPathPoints, 4);
    EXPECT_TRUE(near(narrowed.pathPoints[1], {20, 0, 9}));
    EXPECT_TRUE(near(narrowed.pathPoints[2], {21, 0, 10}));
    EXPECT_TRUE(near(narrowed.pathPoints[3], {25, 0, 25}));
    // A length limit stops the walk at the first corner past it.
    narrowed.maxPathLength = 10.0f;
    ASSERT_TRUE(gNavMesh->buildShortestPath(&narrowed));
    EXPECT_EQ(narrowed.numPathPoints, 2);
}

// With a desired radius the path is resampled and pushed away from the border.
TEST_F(NavMeshTest, BorderPushKeepsThePathOffTheInnerCorner) {
    ASSERT_TRUE(load(lCorridor(3, 2)));
    const SNavMeshPathQuery q = solve({5, 0, 5}, {25, 0, 25}, 2.0f);
    ASSERT_EQ(q.solveStatus, eSolveFound);
    ASSERT_GE(q.numPathPoints, 10);
    EXPECT_TRUE(near(q.pathPoints[0], {5, 0, 5}));
    EXPECT_TRUE(near(q.pathPoints[q.numPathPoints - 1], {25, 0, 25}));
    float nearest = FLT_MAX;
    for (int i = 0; i < q.numPathPoints; ++i) {
        nearest = std::fmin(nearest, xzDistance(q.pathPoints[i], {20, 0, 10}));
        EXPECT_NE(gNavMesh->getPolyContaining(q.pathPoints[i], 1, false), nullptr) << i;
    }
    // The plain funnel passes 1.4 feet from the corner; the push keeps it further.
    EXPECT_GT(nearest, 1.5f);
    // Samples every 2 feet from the start.
    EXPECT_NEAR(q.pathPoints[0].distanceTo(q.pathPoints[1]), 2.0f, 0.25f);
}

// Water polygons of different depths: the path dips under the shallow
// ceilings at the portals and rises again to the goal.
TEST_F(NavMeshTest, SpacePathFollowsTheHeightRangesOfWaterPolygons) {
    NavMeshDesc d;
    d.parts.push_back({"water", 2, 1.0f, {}});
    const float ranges[3][2] = {{0, 10}, {-10, 2}, {0, 10}};
    for (int i = 0; i < 3; ++i) {
        addNavSquare(d, 10.0f * static_cast<float>(i), 0, 10, 0);
        d.polygons.back().bottom = ranges[i][0];
        d.polygons.back().top = ranges[i][1];
    }
    ASSERT_TRUE(load(d));
    const SNavMeshPathQuery q = solve({5, 8, 5}, {25, 8, 5}, 0.0f, 2, true);
    ASSERT_EQ(q.solveStatus, eSolveFound);
    ASSERT_EQ(q.numPathPoints, 4);
    const CVector expected[] = {{5, 8, 5}, {10, 2, 5}, {20, 2, 5}, {25, 8, 5}};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(q.pathPoints[i], expected[i])) << i;
    // With a radius the ceiling comes down by it: the interval [0, 2] is
    // narrower than 2r and collapses to its middle.
    SNavMeshPathQuery r = solve({5, 8, 5}, {25, 8, 5}, 0.0f, 2, true);
    r.desiredRadius = 1.5f;
    ASSERT_TRUE(gNavMesh->buildShortestPath3D(&r));
    ASSERT_EQ(r.numPathPoints, 4);
    EXPECT_FLOAT_EQ(r.pathPoints[1].y, 1.0f);
    // Ranges that do not meet fail the path.
    gNavMesh->polys[1].topDist = -1.0f;
    EXPECT_EQ(solve({5, 8, 5}, {25, 8, 5}, 0.0f, 2, true).solveStatus, eSolveNoRoute);
}

// A corridor longer than 64 polygons is cut at 64, and no path holds more
// than 64 points.
TEST_F(NavMeshTest, LongCorridorsAreCutAt64) {
    // A serpentine: rows of three cells joined by one cell at alternate ends.
    NavMeshDesc d;
    d.parts.push_back({"ground", 1, 1.0f, {}});
    constexpr int kRows = 30;
    for (int r = 0; r < kRows; ++r) {
        const float z = 20.0f * static_cast<float>(r);
        for (int c = 0; c < 3; ++c) addNavSquare(d, 10.0f * static_cast<float>(c), z, 10, 0);
        if (r + 1 < kRows) addNavSquare(d, r % 2 == 0 ? 20.0f : 0.0f, z + 10, 10, 0);
    }
    ASSERT_TRUE(load(d));
    const CVector goal(25, 0, 20.0f * (kRows - 1) + 5);
    // In the plane: a corner at each turn of the first 64 polygons, then
    // straight on to the goal from the cut corridor's end.
    const SNavMeshPathQuery plain = solve({1, 0, 1}, goal);
    ASSERT_EQ(plain.solveStatus, eSolveFound);
    EXPECT_EQ(plain.corridorLength, 64);
    EXPECT_EQ(plain.numPathPoints, 33);
    EXPECT_TRUE(near(plain.pathPoints[plain.numPathPoints - 1], goal));
    // Pushed off the border: 20 samples and the corners after them fill all
    // 64 points, and the goal no longer fits.
    const SNavMeshPathQuery pushed = solve({1, 0, 1}, goal, 1.0f);
    ASSERT_EQ(pushed.solveStatus, eSolveFound);
    EXPECT_EQ(pushed.corridorLength, 64);
    EXPECT_EQ(pushed.numPathPoints, 64);
    EXPECT_FALSE(near(pushed.pathPoints[63], goal));
}

// --- clearances and parts ------------------------------------------------------------------

TEST_F(NavMeshTest, DisabledPartBlocksAndItsBorderBecomesTerminal) {
    // Five cells in a row: ground, ground, bridge, ground, ground.
    NavMeshDesc d;
    d.parts.push_back({"ground", 1, 1.0f, {}});
    d.parts.push_back({"Bridge", 1, 1.0f, {}});
    for (int i = 0; i < 5; ++i) {
        addNavSquare(d, 10.0f * static_cast<float>(i), 0, 10, 0, i == 2 ? 1 : 0);
    }
    ASSERT_TRUE(load(d));
    CNavMesh& m = *gNavMesh;
    EXPECT_EQ(solve({5, 0, 5}, {45, 0, 5}).solveStatus, eSolveFound);
    STerminalEdgeQuery t;
    t.point = {19, 0, 5};
    t.radius = 10;
    t.terrainMask = 1;
    ASSERT_TRUE(m.findClosestTerminalEdge(&t));
    EXPECT_FLOAT_EQ(t.results[0].distanceSq, 25.0f); // the corridor's side
    m.enablePartByName("bridge", false);
    EXPECT_FALSE(m.getPartEnabledByName("BRIDGE"));
    EXPECT_TRUE(m.clearancesDirty);
    EXPECT_EQ(m.numChangedParts, 1);
    EXPECT_EQ(solve({5, 0, 5}, {45, 0, 5}).solveStatus, eSolveNoRoute);
    EXPECT_FALSE(m.clearancesDirty);
    // The bridge's end is now a terminal edge, one foot away.
    ASSERT_TRUE(m.findClosestTerminalEdge(&t));
    EXPECT_FLOAT_EQ(t.results[0].distanceSq, 1.0f);
    EXPECT_TRUE(near(t.results[0].closest, {20, 0, 5}));
    // The edge between cells 0 and 1 (within 10 feet of the bridge) was
    // recomputed: its widest sample is 5 feet from the sides.
    const SNavPoly* p0 = poly(0);
    int k = 0;
    while (p0->neighbors[k] != poly(1)) ++k;
    EXPECT_FLOAT_EQ(m.edges[p0->edges[k]].clearance[0], 5.0f);
    // Masks the ground does not use find no terminal edge: 10 feet (the radius searched).
    EXPECT_FLOAT_EQ(m.edges[p0->edges[k]].clearance[1], 10.0f);
    // An unchanged value or an unknown part changes nothing.
    m.enablePartByName("bridge", false);
    m.enablePartByName("nowhere", true);
    EXPECT_FALSE(m.clearancesDirty);
    EXPECT_FALSE(m.getPartEnabledByName("nowhere"));
    // Terrain types: bridge turned to water is unusable by walkers, then back.
    m.enablePartByName("bridge", true);
    STerrainTypeInfo water{0, 1, 0};
    m.setPartTerrainTypeByName("bridge", &water);
    EXPECT_EQ(m.findPartInfoByPartName("bridge")->terrainBits, 2);
    EXPECT_EQ(m.numChangedParts, 2);
    EXPECT_EQ(solve({5, 0, 5}, {45, 0, 5}).solveStatus, eSolveNoRoute);
    m.setPartTerrainTypeByName("bridge", nullptr);
    EXPECT_EQ(m.findPartInfoByPartName("bridge")->terrainBits, 2);
    // reset restores parts and stored clearances.
    m.reset();
    EXPECT_EQ(m.findPartInfoByPartName("bridge")->terrainBits, 1);
    EXPECT_EQ(solve({5, 0, 5}, {45, 0, 5}).solveStatus, eSolveFound);
}

TEST_F(NavMeshTest, AnEnormousEdgesClearanceIsSampledABoundedNumberOfTimes) {
    // Two cells 200 million feet wide: counted by the half foot, the shared
    // edge would take 400 million samples for each terrain mask.
    NavMeshDesc d;
    d.parts.push_back({"ground", 1, 1.0f, {}});
    d.parts.push_back({"far", 1, 1.0f, {}});
    addNavSquare(d, 0, 0, 2e8f, 0, 0);
    addNavSquare(d, 2e8f, 0, 2e8f, 0, 1);
    ASSERT_TRUE(load(d));
    gNavMesh->enablePartByName("far", false);
    gNavMesh->enablePartByName("far", true);
    ASSERT_TRUE(gNavMesh->clearancesDirty);
    solve({5, 0, 5}, {5, 0, 15});
    EXPECT_FALSE(gNavMesh->clearancesDirty);
    int k = 0;
    while (poly(0)->neighbors[k] != poly(1)) ++k;
    EXPECT_FLOAT_EQ(gNavMesh->edges[poly(0)->edges[k]].clearance[0], 10.0f);
}

TEST_F(NavMeshTest, SeventeenthChangedPartRecomputesFirst) {
    NavMeshDesc d = makeNavGrid(1, 10, 0, 0, 0);
    for (int i = 0; i < 17; ++i) d.parts.push_back({"p" + std::to_string(i), 1, 1.0f, {}});
    ASSERT_TRUE(load(d));
    for (int i = 0; i < 16; ++i) gNavMesh->enablePartByName(("p" + std::to_string(i)).c_str(), false);
    EXPECT_EQ(gNavMesh->numChangedParts, 16);
    gNavMesh->enablePartByName("p16", false);
    EXPECT_EQ(gNavMesh->numChangedParts, 1);
    EXPECT_EQ(gNavMesh->changedParts[0], gNavMesh->findPartInfoByPartName("p16"));
}

TEST(NavMeshGeometry, LineTestsInThePlane) {
    EXPECT_EQ(sideOfLineXZ({0, 0, 0}, {1, 0, 0}, {0, 5, 1}), 1.0f);
    EXPECT_EQ(sideOfLineXZ({0, 0, 0}, {1, 0, 0}, {0, 0, -2}), -2.0f);
    CVector p;
    float t = 0;
    ASSERT_TRUE(lineSegIntersectXZ({0, 0, 0}, {4, 8, 0}, {1, 0, -1}, {1, 0, 1}, &p, &t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_TRUE(near(p, {1, 2, 0}));
    // Touching at an end is not crossing, nor is running parallel.
    EXPECT_FALSE(lineSegIntersectXZ({0, 0, 0}, {4, 0, 0}, {4, 0, -1}, {4, 0, 1}, &p, &t));
    EXPECT_FALSE(lineSegIntersectXZ({0, 0, 0}, {4, 0, 0}, {0, 0, 1}, {4, 0, 1}, &p, &t));
    closestPointOnLineSeg2D({5, 0, 3}, {0, 0, 0}, {4, 0, 0}, &p);
    EXPECT_TRUE(near(p, {4, 0, 0}));
    closestPointOnLineSeg2D({2, 0, 3}, {0, 0, 0}, {4, 0, 0}, &p);
    EXPECT_TRUE(near(p, {2, 0, 0}));
    closestPointOnLineSeg2D({5, 0, 3}, {1, 0, 1}, {1.001f, 2, 1}, &p);
    EXPECT_TRUE(near(p, {1.0005f, 1, 1}));
}

// --- script --------------------------------------------------------------------------------

class NavMeshScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        STerrainTypeInfo::initClass();
        CNavMesh::initClass();
        NavMeshDesc d = makeNavGrid(1, 10, 0, 0, 0);
        d.parts.push_back({"dock", 1, 1.0f, {}});
        const std::string bytes = encodeNavBlock(buildNavBlock(d));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(gNavMesh->loadBinary(in, error));
    }
    void TearDown() override {
        gNavMesh->empty();
        VeskaTestVM::TearDown();
    }
};

TEST_F(NavMeshScript, MethodsSwitchPartsAndNullObjectsRaise) {
    struct SBlock {
        uint32_t result = 0;
        uint32_t object = 0;
        DynamicString name;
        uint32_t argument = 0;
    };
    static_assert(sizeof(SBlock) == 16);
    const auto call = [](const char* exportName, bool withResult, CNavMesh* mesh, const char* part,
                         uint32_t argument, uint32_t* result, DynamicString& error) {
        SBlock block;
        block.object = mesh ? toAddr32(mesh) : 0;
        block.name = part;
        block.argument = argument;
        const VeskaExport* e = VeskaVirtualMachine::findExport(exportName);
        EXPECT_NE(e, nullptr) << exportName;
        if (!e) return eProcessTickNativeException;
        // Without a result slot the block starts at the object.
        void* start = withResult ? static_cast<void*>(&block) : static_cast<void*>(&block.object);
        const EProcessTickResult r =
            VeskaVirtualMachine::callNativeFunction(static_cast<uint32_t>(e->value), start, error);
        if (result) *result = block.result;
        return r;
    };
    const char* enable = "void CNavMesh::enablePart{@CNavMesh}(String,bool)";
    const char* isEnabled = "bool CNavMesh::isPartEnabled{@CNavMesh}(String)";
    const char* setType = "void CNavMesh::setPartTerrainType{@CNavMesh}(String,@STerrainTypeInfo)";
    DynamicString error;
    uint32_t result = 7;
    EXPECT_EQ(call(enable, false, gNavMesh, "Dock", 0, nullptr, error), 0);
    EXPECT_FALSE(gNavMesh->getPartEnabledByName("dock"));
    EXPECT_EQ(call(isEnabled, true, gNavMesh, "dock", 0, &result, error), 0);
    EXPECT_EQ(result, 0u);
    STerrainTypeInfo info{1, 0, 1};
    EXPECT_EQ(call(setType, false, gNavMesh, "dock", toAddr32(&info), nullptr, error), 0);
    EXPECT_EQ(gNavMesh->findPartInfoByPartName("dock")->terrainBits, 5);
    EXPECT_EQ(call(setType, false, gNavMesh, "dock", 0, nullptr, error), 0);
    EXPECT_EQ(gNavMesh->findPartInfoByPartName("dock")->terrainBits, 5);
    const struct {
        const char* name;
        bool result;
        const char* message;
    } nulls[] = {
        {enable, false, "CNavMesh::enablePartByName - called on NULL object"},
        {isEnabled, true, "CNavMesh::getPartEnabledByName - called on NULL object"},
        {setType, false, "CNavMesh::setPartTerrainTypeByName - called on NULL object"},
    };
    for (const auto& n : nulls) {
        DynamicString message;
        EXPECT_EQ(call(n.name, n.result, nullptr, "dock", 1, nullptr, message), eProcessTickNativeException);
        EXPECT_STREQ(message.c_str(), n.message);
    }
    // The global holds the mesh's address; the terrain type is three bools.
    const VeskaExport* global = VeskaVirtualMachine::findExport("@CNavMesh gNavMesh");
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(gNavMeshScript.get(), gNavMesh);
    EXPECT_EQ(VeskaVirtualMachine::findExport("sizeof(STerrainTypeInfo)")->value, 12);
    STerrainTypeInfo built{1, 1, 1};
    uint32_t at = toAddr32(&built);
    DynamicString none;
    EXPECT_EQ(callVeskaExport("void STerrainTypeInfo::constructor{@STerrainTypeInfo}()", &at, none), 0);
    EXPECT_EQ(built.land + built.air + built.sea, 0u);
}

// --- golden and fuzz -----------------------------------------------------------------------

// Many paths over a grid with a wall of disabled cells and random points:
// every number hashed against the recorded value.
TEST_F(NavMeshTest, GoldenPathsOverAGrid) {
    NavMeshDesc d = makeNavGrid(12, 5, 0, 0, 0);
    d.parts.push_back({"wall", 1, 1.0f, {}});
    for (int j = 2; j < 12; ++j) d.polygons[6 * 12 + j].part = 1;
    ASSERT_TRUE(load(d));
    gNavMesh->enablePartByName("wall", false);
    uint32_t hash = 2166136261u;
    const auto mix = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        hash = (hash ^ u) * 16777619u;
    };
    gRandomNumber = 99;
    for (int i = 0; i < 40; ++i) {
        const CVector a = gNavMesh->getRandomPointInPoly(poly(iRand(0, 143)), 0.5f, false);
        const CVector b = gNavMesh->getRandomPointInPoly(poly(iRand(0, 143)), 0.5f, false);
        const SNavMeshPathQuery q = solve(a, b, i % 2 == 0 ? 0.0f : 1.0f);
        mix(static_cast<float>(q.solveStatus));
        for (int k = 0; k < q.numPathPoints; ++k) {
            mix(q.pathPoints[k].x);
            mix(q.pathPoints[k].y);
            mix(q.pathPoints[k].z);
        }
    }
    EXPECT_EQ(hash, 2883696721u);
}

TEST(NavMeshFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeNavMeshSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::navMeshSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("navmesh seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runNavMeshFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                     seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace

namespace {

// The set source's navigation statements build the block the set file carries.
TEST(NavMeshSource, SetSourcesDescribePartsAndGrids) {
    testsupport::SetDesc d;
    std::string error;
    ASSERT_TRUE(testsupport::parseSetSource("room basin 0 0 2 10 0\n"
                                            "navpart shore 1\n"
                                            "navgrid 0 0 2 10 0\n"
                                            "navpart lake 2\n"
                                            "navgrid 40 0 1 10 -8 -8 0\n",
                                            d, error))
        << error;
    ASSERT_EQ(d.navMesh.polygons.size(), 5u);
    EXPECT_EQ(d.navMesh.parts[1].terrainBits, 2u);
    EXPECT_EQ(d.navMesh.polygons[4].part, 1u);
    EXPECT_EQ(d.navMesh.polygons[4].bottom, -8.0f);
    EXPECT_EQ(d.navMesh.polygons[4].top, 0.0f);
    EXPECT_EQ(d.navMesh.regionCount, 2u);
    for (const char* bad : {"navgrid 0 0 2 10 0\n", "navpart shore\n", "navpart a 1\nnavgrid 0 0 0 10 0\n",
                            "navpart a 1\nnavgrid 0 0 1 10 0 -8\n"}) {
        testsupport::SetDesc e;
        EXPECT_FALSE(testsupport::parseSetSource(bad, e, error)) << bad;
    }
}

} // namespace
} // namespace world_navmesh_test
