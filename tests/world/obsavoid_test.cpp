// Obstacle avoidance: the query's change tests, the grid's cells and walls,
// the A* over the free cells (routes, detours, the 32-cell limit, stamps that
// start over), the cheapest cell toward the goal, and the cache's ageing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "collision/collide_primitive.h"
#include "entity/actor.h"
#include "tools/formats/obstacle_scene.h"
#include "world/obsavoid.h"
#include "world/portal.h"

namespace world_obsavoid_test {
namespace {

constexpr short cellAt(int row, int column) {
    return static_cast<short>(row * COABase::kSide + column);
}

class ObstacleGrid : public testing::Test {
protected:
    void SetUp() override {
        gPortalSet->unload(); // flat: no ground under the slope cells
        grid.reset();
        grid.setup({0, 0, 0}, {0, 0, 0});
    }
    void TearDown() override { COABase::sActiveOAQuery = nullptr; }

    std::vector<short> route() const {
        return std::vector<short>(COABase::collPathVoxels,
                                  COABase::collPathVoxels + COABase::numVoxelsInPath);
    }
    void blockRow(int row, int fromColumn, int toColumn) {
        for (int c = fromColumn; c <= toColumn; ++c) grid.blockVoxel(cellAt(row, c));
    }

    CVoxelGrid grid;
};

TEST(ObstacleQuery, ChangeTestsAndReaching) {
    CObsAvoidQuery q;
    EXPECT_EQ(q.radius, 1.5f);
    EXPECT_EQ(q.start.x, 2147483648.0f);
    EXPECT_EQ(q.flags, 0u);
    // The first start is a move from nowhere.
    EXPECT_TRUE(q.setStart({1, 0, 1}, 0.5f, 1.0f));
    EXPECT_EQ(q.flags, CObsAvoidQuery::kMoved);
    q.solvedStart = {1, 0, 1};
    EXPECT_FALSE(q.setStart({1.4f, 0.9f, 1}, 0.5f, 1.0f));
    EXPECT_EQ(q.previousStart.x, 1.0f);
    EXPECT_TRUE(q.setStart({1.4f, 1.5f, 1}, 0.5f, 1.0f)); // only its height changed
    EXPECT_EQ(q.previousStart.x, 1.0f);                   // which keeps the previous start
    // A goal beyond its tolerance clears the flags.
    q.solvedGoal = {10, 0, 10};
    EXPECT_FALSE(q.setGoal({10.5f, 0, 10}, 0.5f, 1.0f));
    EXPECT_NE(q.flags, 0u);
    EXPECT_TRUE(q.setGoal({10.6f, 0, 10}, 0.5f, 1.0f));
    EXPECT_EQ(q.flags, 0u);

    // Reaching: near the start and behind the last move (which went +x).
    CObsAvoidQuery r;
    r.start = {0, 0, 0};
    r.previousStart = {-1, 0, 0};
    const struct {
        CVector p;
        bool reached;
    } cases[] = {
        {{0, 1, 0}, true},          {{-0.3f, 0, 0.2f}, true}, {{0.3f, 0, 0}, false},
        {{-0.6f, 0, 0}, false},     {{0, 1.6f, 0}, false},    {{-0.1f, -1.5f, 0.5f}, true},
        {{-0.1f, 0, 0.51f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(r.haveReached(c.p), c.reached) << c.p.x << " " << c.p.z;
    r.previousStart = r.start; // no last move: only the start itself is reached
    EXPECT_FALSE(r.haveReached({-0.3f, 0, 0}));
    EXPECT_TRUE(r.haveReached({0, 0.5f, 0}));
}

TEST_F(ObstacleGrid, CellsCoverSixteenFeetEachWay) {
    EXPECT_EQ(grid.getVoxelForPoint({0, 0, 0}), cellAt(16, 16));
    EXPECT_EQ(grid.getVoxelForPoint({-16, 0, -16}), cellAt(0, 0));
    EXPECT_EQ(grid.getVoxelForPoint({15.9f, 0, 15.9f}), cellAt(31, 31));
    EXPECT_EQ(grid.getVoxelForPoint({16, 0, 0}), -1); // exactly 16 feet to the side
    EXPECT_EQ(grid.getVoxelForPoint({0, 0, -16.01f}), -1);
    const CVector c = CVoxelGrid::getVoxelPosInGridFrame(cellAt(8, 14));
    EXPECT_EQ(c.x, -1.5f);
    EXPECT_EQ(c.z, -7.5f);
    // Turned a quarter to face +x, the grid's forward rows run along +x.
    grid.setup({100, 0, 50}, {0, 1.5707964f, 0});
    EXPECT_EQ(grid.getVoxelForPoint({110.2f, 0, 50.2f}),
              grid.getVoxelForPoint(grid.getVoxelPosInWorld(cellAt(26, 15))));
    short row, column;
    CVoxelGrid::indexInGrid2IndexInMatrix(grid.getVoxelForPoint({110.5f, 0, 50.5f}), row, column);
    EXPECT_EQ(row, 26);
    // Pitch is held within a quarter turn; bank comes from the (flat) ground.
    grid.setup({0, 0, 0}, {2.0f, 0, 0.7f});
    EXPECT_FLOAT_EQ(grid.orientation.pitch, 0.78539816f);
    EXPECT_EQ(grid.orientation.bank, 0.0f);
}

TEST(ObstacleGridRelations, NeighbouringDirections) {
    const short from = cellAt(10, 10);
    const struct {
        short to;
        int direction;
    } cases[] = {
        {cellAt(11, 10), 0},  {cellAt(11, 11), 1},  {cellAt(10, 11), 2}, {cellAt(9, 11), 3},
        {cellAt(9, 10), 4},   {cellAt(9, 9), 5},    {cellAt(10, 9), 6},  {cellAt(11, 9), 7},
        {cellAt(10, 10), -1}, {cellAt(12, 10), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CVoxelGrid::getNeighbouringRelation(from, c.to), c.direction) << c.to;
}

TEST_F(ObstacleGrid, WallsAreDrawnInFromNearVerticalTriangles) {
    SCollisionTri wall{};
    wall.V0 = {-3, 0, 4};
    wall.V1 = {3, 0, 4};
    wall.V2 = {3, 5, 4};
    ASSERT_TRUE(wall.computeNormal());
    ASSERT_TRUE(grid.insert(wall));
    // From x = -4 to +4 along z = 4 (row 20), with the rows either side.
    for (int row : {19, 20, 21}) {
        EXPECT_EQ(grid.getZCostOfVoxel(cellAt(row, 12)), 1.0f) << row;
        EXPECT_EQ(grid.getZCostOfVoxel(cellAt(row, 19)), 1.0f) << row;
    }
    EXPECT_EQ(grid.getZCostOfVoxel(cellAt(22, 16)), 0.0f);
    EXPECT_EQ(grid.getZCostOfVoxel(cellAt(20, 10)), 0.0f);
    SCollisionTri floor{};
    floor.V0 = {0, 0, 0};
    floor.V1 = {0, 0, 5};
    floor.V2 = {5, 0, 0};
    ASSERT_TRUE(floor.computeNormal());
    EXPECT_FALSE(grid.insert(floor));
    // A new set-up forgets the wall.
    grid.setup({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(grid.getZCostOfVoxel(cellAt(20, 16)), 0.0f);
}

TEST_F(ObstacleGrid, SearchFindsStraightRoutesAndDetours) {
    ASSERT_TRUE(grid.solve(cellAt(2, 16), cellAt(12, 16)));
    std::vector<short> expected;
    for (int r = 2; r <= 12; ++r) expected.push_back(cellAt(r, 16));
    EXPECT_EQ(route(), expected);
    // A wall across row 16 but for its last three columns: round its end.
    blockRow(16, 0, 28);
    ASSERT_TRUE(grid.solve(cellAt(12, 16), cellAt(20, 16)));
    const std::vector<short> detour = route();
    ASSERT_GE(detour.size(), 2u);
    EXPECT_EQ(detour.front(), cellAt(12, 16));
    EXPECT_EQ(detour.back(), cellAt(20, 16));
    bool crossedAtTheEnd = false;
    for (size_t i = 0; i < detour.size(); ++i) {
        EXPECT_EQ(grid.getZCostOfVoxel(detour[i]), 0.0f) << i;
        if (i > 0) {
            EXPECT_NE(CVoxelGrid::getNeighbouringRelation(detour[i - 1], detour[i]), -1) << i;
        }
        crossedAtTheEnd = crossedAtTheEnd || detour[i] == cellAt(16, 29) || detour[i] == cellAt(16, 30);
    }
    EXPECT_TRUE(crossedAtTheEnd);
    // A closed wall leaves no route.
    blockRow(16, 29, 31);
    EXPECT_FALSE(grid.solve(cellAt(12, 16), cellAt(20, 16)));
    EXPECT_EQ(COABase::numVoxelsInPath, 0);
}

// A route longer than 32 cells keeps its first 32 from the start.
TEST_F(ObstacleGrid, LongRoutesKeepTheirFirst32Cells) {
    blockRow(10, 0, 30);
    blockRow(20, 1, 31);
    ASSERT_TRUE(grid.solve(cellAt(2, 0), cellAt(28, 0)));
    ASSERT_EQ(COABase::numVoxelsInPath, 32);
    EXPECT_EQ(COABase::collPathVoxels[0], cellAt(2, 0));
    for (int i = 1; i < 32; ++i)
        EXPECT_NE(
            CVoxelGrid::getNeighbouringRelation(COABase::collPathVoxels[i - 1], COABase::collPathVoxels[i]),
            -1);
}

// Stamps start over: after 65,536 set-ups, 32,767 searches and 32,768
// searches, no mark of an earlier generation reads as current.
TEST_F(ObstacleGrid, StampsThatStartOverLeaveNoStaleMarks) {
    grid.blockVoxel(cellAt(5, 5));
    for (int i = 0; i < 65536; ++i) grid.setup({0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(grid.getZCostOfVoxel(cellAt(5, 5)), 0.0f);

    // A search leaves cells open and closed under its stamps. The open stamp
    // comes back after 32,767 searches and the closed one after 32,768: a
    // search then must see none of those marks, and route as on a fresh grid.
    CVoxelGrid fresh;
    fresh.setup({0, 0, 0}, {0, 0, 0});
    for (CVoxelGrid* g : {&grid, &fresh})
        for (int r = 12; r <= 20; ++r) g->blockVoxel(cellAt(r, 5));
    const auto routeOn = [&](CVoxelGrid& g, short from, short to) {
        EXPECT_TRUE(g.solve(from, to));
        return route();
    };
    routeOn(grid, cellAt(16, 0), cellAt(16, 10)); // the marks to go stale
    for (int i = 0; i < 32766; ++i) grid.solve(cellAt(0, 31), cellAt(1, 31));
    EXPECT_EQ(routeOn(grid, cellAt(8, 3), cellAt(24, 3)), routeOn(fresh, cellAt(8, 3), cellAt(24, 3)));
    EXPECT_EQ(routeOn(grid, cellAt(12, 1), cellAt(20, 1)), routeOn(fresh, cellAt(12, 1), cellAt(20, 1)));
}

TEST_F(ObstacleGrid, SafeCellIsTheFarthestCheapestTowardTheGoal) {
    CObsAvoidQuery q;
    q.start = {0, 0, 0};
    q.goal = {0, 0, 10};
    q.flags = CObsAvoidQuery::kModeFindRoute;
    COABase::sActiveOAQuery = &q;
    const short goalCell = grid.getVoxelForPoint(q.goal);
    EXPECT_EQ(grid.findSafeVoxelAlongPath(goalCell, false), goalCell); // free: unchanged
    grid.blockVoxel(goalCell);
    grid.blockVoxel(grid.getVoxelForPoint({0, 0, 9}));
    EXPECT_EQ(grid.findSafeVoxelAlongPath(goalCell, false), grid.getVoxelForPoint({0, 0, 8}));
    // Stopping at the first blocked cell gives the same here; a free cell past
    // the wall is found only without stopping.
    q.goal = {0, 0, 14};
    EXPECT_EQ(grid.findSafeVoxelAlongPath(goalCell, true), grid.getVoxelForPoint({0, 0, 8}));
    EXPECT_EQ(grid.findSafeVoxelAlongPath(goalCell, false), grid.getVoxelForPoint({0, 0, 14}));
    q.flags = 0x10;
    EXPECT_EQ(grid.findSafeVoxelAlongPath(goalCell, false), -1);
    EXPECT_EQ(grid.findSafeVoxelAlongPath(-1, false), -1);
}

TEST(ObstacleCache, AnswersAgeAndDrop) {
    CObstacleAvoidance& oa = *gObstacleAvoidance;
    oa.reset();
    // The owners are actors: an entry reads its owner through the owner's handle.
    CActor owners[3];
    for (int i = 0; i < 3; ++i) {
        CObstacleAvoidance::SCachedQueryResult* r = CObstacleAvoidance::collCache.add();
        ASSERT_NE(r, nullptr);
        *r = {&owners[i], 0, {0, 0, 0}, {1, 0, 1}, nullptr, 0.2f * (i + 1)};
    }
    EXPECT_NE(CObstacleAvoidance::findCached(&owners[0]), nullptr);
    oa.process(0.25f);
    EXPECT_EQ(CObstacleAvoidance::findCached(&owners[0]), nullptr);
    EXPECT_NE(CObstacleAvoidance::findCached(&owners[1]), nullptr);
    oa.process(0.15f); // 0.4 - 0.4 is not above 0
    EXPECT_EQ(CObstacleAvoidance::findCached(&owners[1]), nullptr);
    EXPECT_NE(CObstacleAvoidance::findCached(&owners[2]), nullptr);
    oa.reset();
    EXPECT_EQ(CObstacleAvoidance::collCache.getNewest(), nullptr);
}

// --- solving queries among obstacle actors ------------------------------------------------

using testsupport::CAvoidanceObstacle;
using testsupport::CObstacleScene;

// A creature at (40, 0, 20) on a flat 80-foot floor, heading +z for a goal
// 20 feet ahead, with its next path point 10 feet ahead.
class ObstacleSolve : public testing::Test {
protected:
    void SetUp() override {
        gObstacleAvoidance->reset();
        query = freshQuery();
    }
    void TearDown() override { gObstacleAvoidance->reset(); }

    CObsAvoidQuery freshQuery() {
        CObsAvoidQuery q;
        q.owner = &self;
        q.start = q.previousStart = {40, 0, 20};
        q.goal = {40, 0, 40};
        q.preferred = {40, 0, 30};
        q.flags = CObsAvoidQuery::kModeFindRoute;
        return q;
    }
    CVector solve() { return gObstacleAvoidance->solve(query); }
    int cachedCount() const {
        int n = 0;
        for (auto* r = CObstacleAvoidance::collCache.getNewest(); r;
             r = CObstacleAvoidance::collCache.getOlder(r))
            ++n;
        return n;
    }
    const CVoxelGrid& grid() const { return gObstacleAvoidance->grid; }
    bool blockedAt(const CVector& p) const {
        return grid().getZCostOfVoxel(grid().getVoxelForPoint(p)) > 0.0f;
    }

    CActor self;
    CObsAvoidQuery query;
};

TEST_F(ObstacleSolve, NothingInTheCorridorAnswersThePreferredPointAndCachesNothing) {
    CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
    ASSERT_TRUE(scene.ok()) << scene.error();
    // Nothing near at all.
    EXPECT_EQ(solve(), query.preferred);
    // One beside the corridor, one under the creature's feet but 7 feet below,
    // and the owner itself (an obstacle to everyone else).
    scene.addObstacle({45, 0, 28}, 1, 1);
    scene.addObstacle({40, -7, 26}, 1, 1);
    const CVector answer = solve();
    EXPECT_EQ(answer, query.preferred);
    EXPECT_EQ(query.blocker, nullptr);
    EXPECT_EQ(query.flags, CObsAvoidQuery::kModeFindRoute);
    EXPECT_EQ(cachedCount(), 0);
    // A preferred point on the start answers itself before anything is looked at.
    query.preferred = query.start;
    EXPECT_EQ(solve(), query.start);
}

TEST_F(ObstacleSolve, AnObstacleAheadIsWalkedRoundAndTheAnswerCached) {
    CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
    ASSERT_TRUE(scene.ok()) << scene.error();
    CAvoidanceObstacle& rock = scene.addObstacle({40, 0, 28}, 1, 1);
    const CVector answer = solve();
    EXPECT_EQ(query.blocker, &rock);
    EXPECT_EQ(query.flags & CObsAvoidQuery::kFailed, 0u);
    // The footprint (the box grown by 1.25 feet) is blocked, the answer is off
    // it, to one side of the straight line.
    EXPECT_TRUE(blockedAt({40, 0, 28}));
    EXPECT_TRUE(blockedAt({41.5f, 0, 28}));
    EXPECT_FALSE(blockedAt({44.5f, 0, 28}));
    EXPECT_FALSE(blockedAt(answer));
    EXPECT_GT(std::fabs(answer.x - 40.0f), 2.0f);
    EXPECT_GT(answer.z, query.start.z);
    // Every hop lies on a free cell.
    for (int k = 0; k < COABase::numHopsInPath; ++k) EXPECT_FALSE(blockedAt(COABase::collPathHops[k])) << k;
    // Cached for the distance over 20 feet per second, within [0.1, 1].
    const CObstacleAvoidance::SCachedQueryResult* r = CObstacleAvoidance::findCached(&self);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->result, answer);
    EXPECT_EQ(r->blocker, &rock);
    EXPECT_EQ(r->flags, 0u);
    EXPECT_FLOAT_EQ(r->timeToLive, limit(0.1f, (answer - query.start).length() / 20.0f, 1.0f));
    EXPECT_EQ(COABase::sActiveOAQuery, nullptr);
}

TEST_F(ObstacleSolve, TheCacheAnswersGoalsWithinHalfAFoot) {
    CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
    ASSERT_TRUE(scene.ok()) << scene.error();
    CAvoidanceObstacle& rock = scene.addObstacle({40, 0, 28}, 1, 1);
    const CVector first = solve();
    ASSERT_NE(first, query.preferred);
    // With the rock gone a fresh solve would go straight: only the cache
    // can answer the detour.
    rock.removeFromBsp();
    const struct {
        float goalDx;
        bool cached;
    } cases[] = {{0.4f, true}, {-0.4f, true}, {0.6f, false}, {0.5f, false}};
    for (const auto& c : cases) {
        query = freshQuery();
        query.goal.x += c.goalDx;
        EXPECT_EQ(solve(), c.cached ? first : query.preferred) << c.goalDx;
        EXPECT_EQ(query.blocker, c.cached ? &rock : nullptr) << c.goalDx;
    }
    // An answer the creature has reached (just behind its last move) is not reused.
    query = freshQuery();
    query.start = first;
    query.previousStart = first - CVector(0, 0, 0.2f);
    query.preferred = first + CVector(0, 0, 10);
    EXPECT_EQ(solve(), query.preferred);
}

TEST_F(ObstacleSolve, ABlockedGoalCellRoutesToTheFarthestFreeCellTowardIt) {
    CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
    ASSERT_TRUE(scene.ok()) << scene.error();
    scene.addObstacle({40, 0, 34}, 2, 2);
    query.goal = {40, 0, 34};
    query.preferred = {40, 0, 34};
    const CVector answer = solve();
    EXPECT_EQ(query.flags & CObsAvoidQuery::kSubstituteGoal, CObsAvoidQuery::kSubstituteGoal);
    // The last free cell on the straight line, short of the footprint (which
    // begins at z = 34 - 3.25).
    EXPECT_EQ(grid().getVoxelForPoint(answer), grid().getVoxelForPoint({40, 0, 30.5f}));
    EXPECT_FALSE(blockedAt(answer));
    EXPECT_TRUE(blockedAt({40, 0, 31.5f}));
    // A failed word is cached for a random 0.1 to 1 second.
    const CObstacleAvoidance::SCachedQueryResult* r = CObstacleAvoidance::findCached(&self);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(r->timeToLive, 0.1f);
    EXPECT_LE(r->timeToLive, 1.0f);
    // The next query with that goal takes the failure bits from the cache.
    query = freshQuery();
    query.goal = query.preferred = {40, 0, 34};
    EXPECT_EQ(solve(), answer);
    EXPECT_EQ(query.flags & CObsAvoidQuery::kSubstituteGoal, CObsAvoidQuery::kSubstituteGoal);
}

TEST_F(ObstacleSolve, ObstaclesBlockingEveryRouteFailWithTheirKindsBits) {
    const struct {
        bool leftIsBox, rightIsBox;
        uint32_t word;
    } cases[] = {
        {true, true, 0x80010000u},
        {true, false, 0xA0010000u},
        {false, false, 0xA0000000u},
    };
    for (const auto& c : cases) {
        gObstacleAvoidance->reset();
        CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
        ASSERT_TRUE(scene.ok()) << scene.error();
        // Two boxes side by side across the whole grid, 5 feet ahead.
        scene.addObstacle({30, 0, 25}, 10, 0.5f, 4, 0, c.leftIsBox);
        scene.addObstacle({50, 0, 25}, 10, 0.5f, 4, 0, c.rightIsBox);
        query = freshQuery();
        EXPECT_EQ(solve(), query.start);
        EXPECT_EQ(query.flags, CObsAvoidQuery::kModeFindRoute | c.word);
    }
    // Any mode but finding a route fails every search.
    gObstacleAvoidance->reset();
    CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
    scene.addObstacle({40, 0, 28}, 1, 1, 4, 0, true);
    query = freshQuery();
    query.flags = 0x10;
    EXPECT_EQ(solve(), query.start);
    EXPECT_EQ(query.flags, 0x10u | 0x80010000u);
}

TEST_F(ObstacleSolve, AWallHitBySweepsIsDrawnInAndRoutedRound) {
    // Which side the detour takes on open ground.
    float side = 0.0f;
    {
        CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
        ASSERT_TRUE(scene.ok()) << scene.error();
        scene.addObstacle({40, 0, 28}, 1, 1);
        side = solve().x - 40.0f;
        ASSERT_NE(side, 0.0f);
    }
    // A wall the obstacle code knows nothing of, along that side of the rock.
    gObstacleAvoidance->reset();
    const float x = side > 0 ? 43.0f : 37.0f;
    // Both faces, so a sweep from either side meets it.
    CObstacleScene scene(
        testsupport::buildObstacleFloor(8, 10, {{{x, 0, 24}, {x, 0, 36}}, {{x, 0, 36}, {x, 0, 24}}}));
    ASSERT_TRUE(scene.ok()) << scene.error();
    scene.addObstacle({40, 0, 28}, 1, 1);
    query = freshQuery();
    const CVector answer = solve();
    EXPECT_EQ(query.flags & CObsAvoidQuery::kFailed, 0u);
    EXPECT_LT((answer.x - 40.0f) * side, 0.0f)
        << side << " " << answer.x << " " << answer.z; // the other way round
    EXPECT_TRUE(blockedAt({x, 0, 30}));                // drawn in for the rest of the query
}

TEST(ObstacleHull, HullsOfDroppedCorners) {
    const struct {
        std::vector<CVector> points;
        std::vector<CVector> hull;
    } cases[] = {
        // A box's eight corners dropped to the ground: four points twice over.
        {{{0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {0, 0, 3}, {2, 0, 3}, {0, 0, 3}, {2, 0, 3}},
         {{2, 0, 0}, {2, 0, 3}, {0, 0, 3}, {0, 0, 0}}},
        // Points in line with the pivot: the nearer ones go.
        {{{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {-1, 0, 2}}, {{0, 0, 0}, {3, 0, 3}, {-1, 0, 2}}},
        // An inner point and a turned square.
        {{{0, 0, -2}, {2, 0, 0}, {0, 0, 2}, {-2, 0, 0}, {0.5f, 0, 0.5f}},
         {{0, 0, -2}, {2, 0, 0}, {0, 0, 2}, {-2, 0, 0}}},
    };
    for (const auto& c : cases) {
        CVector hull[CObstacleAvoidance::kMaxHullPoints + 1];
        const int n =
            CObstacleAvoidance::convexHullXZ(c.points.data(), static_cast<int>(c.points.size()), hull);
        ASSERT_EQ(n, static_cast<int>(c.hull.size()));
        for (int i = 0; i < n; ++i) EXPECT_EQ(hull[i], c.hull[i]) << i;
        EXPECT_EQ(hull[n], hull[0]); // closed
    }
}

TEST(ObstacleHullDeathTest, AnOrderWithNoHullStopsTheProgram) {
    const float nan = std::nanf("");
    const CVector points[4] = {{0, 0, 0}, {1, 0, 1}, {nan, 0, 1}, {-1, 0, 2}};
    CVector hull[CObstacleAvoidance::kMaxHullPoints + 1];
    EXPECT_DEATH(CObstacleAvoidance::convexHullXZ(points, 4, hull), "Hell! Froze");
}

TEST_F(ObstacleGrid, FootprintsCoverTheGrownBoxAndLeadAMovingActor) {
    CAvoidanceObstacle still, moving, away;
    auto cells = [&](CAvoidanceObstacle& a) {
        grid.setup({0, 0, 0}, {0, 0, 0});
        EXPECT_TRUE(grid.rasteriseFootprint(&a));
        std::vector<short> out;
        for (short v = 0; v < COABase::kVoxels; ++v)
            if (grid.getZCostOfVoxel(v) > 0.0f) out.push_back(v);
        return out;
    };
    still.boundingBox = {{-1, 0, -1}, {1, 4, 1}};
    still.dirMat.identity();
    still.pos.value = {0, 0, 4};
    const std::vector<short> s = cells(still);
    // Grown by 1.25 feet: from -2.25 to 2.25 about (0, 4).
    EXPECT_NE(std::find(s.begin(), s.end(), grid.getVoxelForPoint({1.9f, 0, 4})), s.end());
    EXPECT_NE(std::find(s.begin(), s.end(), grid.getVoxelForPoint({-1.9f, 0, 5.9f})), s.end());
    EXPECT_EQ(std::find(s.begin(), s.end(), grid.getVoxelForPoint({3.5f, 0, 4})), s.end());
    EXPECT_EQ(std::find(s.begin(), s.end(), grid.getVoxelForPoint({0, 0, 7.5f})), s.end());
    // At 4 feet per second along +x the box leads by 2.4 feet ahead and 1.6 behind.
    moving.boundingBox = still.boundingBox;
    moving.dirMat.identity();
    moving.pos.value = still.pos.value;
    moving.velocity = {4, 3, 0};
    const std::vector<short> m = cells(moving);
    EXPECT_NE(std::find(m.begin(), m.end(), grid.getVoxelForPoint({4.2f, 0, 4})), m.end());
    EXPECT_EQ(std::find(m.begin(), m.end(), grid.getVoxelForPoint({-1.9f, 0, 4})), m.end());
    // Slower than a foot per second it stays where it is.
    moving.velocity = {0.9f, 0, 0};
    EXPECT_EQ(cells(moving), s);
    // Wholly beyond the grid: not drawn.
    away.boundingBox = still.boundingBox;
    away.dirMat.identity();
    away.pos.value = {40, 0, 0};
    grid.setup({0, 0, 0}, {0, 0, 0});
    EXPECT_FALSE(grid.rasteriseFootprint(&away));
}

TEST(ObstacleGridSearch, BackStepsSkipTheThreeDirectionsTowardTheParent) {
    const struct {
        int step;
        std::vector<int> skipped;
    } cases[] = {
        {-1, {}}, {0, {3, 4, 5}}, {1, {4, 5, 6}}, {2, {5, 6, 7}}, {3, {}},
        {4, {}},  {5, {0, 1, 2}}, {6, {1, 2, 3}}, {7, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        std::vector<int> skipped;
        for (int d = 0; d < 8; ++d)
            if (CVoxelGrid::isBackStep(c.step, d)) skipped.push_back(d);
        EXPECT_EQ(skipped, c.skipped) << c.step;
    }
}

} // namespace
} // namespace world_obsavoid_test
