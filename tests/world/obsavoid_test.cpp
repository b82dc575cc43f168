// Obstacle avoidance: the query's change tests, the grid's cells and walls,
// the A* over the free cells (routes, detours, the 32-cell limit, stamps that
// start over), the cheapest cell toward the goal, and the cache's ageing.

#include <gtest/gtest.h>

#include <vector>

#include "collision/collide_primitive.h"
#include "world/obsavoid.h"
#include "world/portal.h"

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
    CObsAvoidQuery owners[3];
    for (int i = 0; i < 3; ++i) {
        CObstacleAvoidance::SCachedQueryResult* r = CObstacleAvoidance::collCache.add();
        ASSERT_NE(r, nullptr);
        *r = {reinterpret_cast<CActorBase*>(&owners[i]), 0, {0, 0, 0}, {1, 0, 1}, nullptr, 0.2f * (i + 1)};
    }
    EXPECT_NE(CObstacleAvoidance::findCached(reinterpret_cast<CActorBase*>(&owners[0])), nullptr);
    oa.process(0.25f);
    EXPECT_EQ(CObstacleAvoidance::findCached(reinterpret_cast<CActorBase*>(&owners[0])), nullptr);
    EXPECT_NE(CObstacleAvoidance::findCached(reinterpret_cast<CActorBase*>(&owners[1])), nullptr);
    oa.process(0.15f); // 0.4 - 0.4 is not above 0
    EXPECT_EQ(CObstacleAvoidance::findCached(reinterpret_cast<CActorBase*>(&owners[1])), nullptr);
    EXPECT_NE(CObstacleAvoidance::findCached(reinterpret_cast<CActorBase*>(&owners[2])), nullptr);
    oa.reset();
    EXPECT_EQ(CObstacleAvoidance::collCache.getNewest(), nullptr);
}

} // namespace
