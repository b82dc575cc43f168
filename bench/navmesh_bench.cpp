// The navigation mesh's queries on a 100 by 100 grid of 2-foot cells: one path
// solved across the grid, and the closest-polygon search with and without
// polygon-cache hits. Each is printed as a time ratio against the console's
// 1/30 s frame: the share of a frame one query takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "sdk/host.h"
#include "tools/formats/navmesh_writers.h"
#include "world/navmesh.h"

namespace {

constexpr int kCells = 100;
constexpr float kCell = 2.0f;

bool loadGrid() {
    static const std::string bytes = [] {
        testsupport::NavMeshDesc d = testsupport::makeNavGrid(kCells, kCell, 0, 0, 0);
        // A wall across the middle with a gap at one end, so paths must turn.
        d.parts.push_back({"wall", 1, 1.0f, {}});
        for (int j = 0; j < kCells - 4; ++j) d.polygons[(kCells / 2) * kCells + j].part = 1;
        return testsupport::encodeNavBlock(testsupport::buildNavBlock(d));
    }();
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    if (!gNavMesh->loadBinary(in, error)) {
        std::fprintf(stderr, "navmesh bench: %s\n", error.c_str());
        return false;
    }
    gNavMesh->enablePartByName("wall", false);
    return true;
}

// Corner to corner, round the wall's end.
SNavMeshPathQuery pathQuery(float desiredRadius) {
    SNavMeshPathQuery q;
    q.start = {1, 0, 1};
    q.goal = {kCells * kCell - 1, 0, 1};
    q.desiredRadius = desiredRadius;
    q.minimumRadius = 0.5f;
    q.search.terrainMask = 1;
    return q;
}

void solveBench(benchmark::State& state, float desiredRadius) {
    if (!loadGrid()) {
        state.SkipWithError("the mesh did not load");
        return;
    }
    SNavMeshPathQuery check = pathQuery(desiredRadius);
    gNavMesh->solve(&check);
    if (check.solveStatus != eSolveFound || check.numPathPoints < 3) {
        state.SkipWithError("the path was not found");
        return;
    }
    for (auto _ : state) {
        SNavMeshPathQuery q = pathQuery(desiredRadius);
        gNavMesh->solve(&q);
        benchmark::DoNotOptimize(q.numPathPoints);
    }
    gNavMesh->empty();
}

void BM_NavMeshSolve(benchmark::State& s) {
    solveBench(s, 0.0f);
}
void BM_NavMeshSolvePushed(benchmark::State& s) {
    solveBench(s, 1.0f);
}
BENCHMARK(BM_NavMeshSolve);
BENCHMARK(BM_NavMeshSolvePushed);

// cached: the same point each time (found at once in the cache's first node);
// otherwise points that cycle through more polygons than the cache holds.
void closestBench(benchmark::State& state, bool cached) {
    if (!loadGrid()) {
        state.SkipWithError("the mesh did not load");
        return;
    }
    gNavMesh->enablePartByName("wall", true);
    std::vector<CVector> points;
    const int count = cached ? 1 : 2 * CNavMesh::kPolyCacheSize;
    for (int i = 0; i < count; ++i) {
        const int cell = (i * 4871) % (kCells * kCells);
        points.push_back({(static_cast<float>(cell / kCells) + 0.5f) * kCell, 0,
                          (static_cast<float>(cell % kCells) + 0.5f) * kCell});
    }
    for (const CVector& p : points)
        if (!gNavMesh->getPolyContaining(p, 1, false)) {
            state.SkipWithError("a point found no polygon");
            return;
        }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gNavMesh->getPolyContaining(points[i], 1, false));
        i = i + 1 == points.size() ? 0 : i + 1;
    }
    gNavMesh->empty();
}

void BM_FindClosestPolyCached(benchmark::State& s) {
    closestBench(s, true);
}
void BM_FindClosestPolyUncached(benchmark::State& s) {
    closestBench(s, false);
}
BENCHMARK(BM_FindClosestPolyCached);
BENCHMARK(BM_FindClosestPolyUncached);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runAgainstFrame(argc, argv,
                                         {"BM_NavMeshSolve", "BM_NavMeshSolvePushed",
                                          "BM_FindClosestPolyCached", "BM_FindClosestPolyUncached"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
