// Obstacle avoidance among 10 obstacle actors on a flat floor: a solve that
// routes round them afresh each time (the cache emptied), and one the cache
// answers. Each is printed as a time ratio against the console's 1/30 s
// frame: the share of a frame one query takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "sdk/host.h"
#include "tools/formats/obstacle_scene.h"
#include "world/obsavoid.h"

namespace {

// A creature at (40, 0, 20) walking +z into a field of ten rocks.
CObsAvoidQuery benchQuery(CActor* owner) {
    CObsAvoidQuery q;
    q.owner = owner;
    q.start = q.previousStart = {40, 0, 20};
    q.goal = {40, 0, 42};
    q.preferred = {40, 0, 32};
    q.flags = CObsAvoidQuery::kModeFindRoute;
    return q;
}

void solveBench(benchmark::State& state, bool cached) {
    testsupport::CObstacleScene scene(testsupport::buildObstacleFloor(8, 10));
    if (!scene.ok()) {
        state.SkipWithError("the floor did not load");
        return;
    }
    const CVector rocks[10] = {{40, 0, 27}, {36, 0, 30}, {44, 0, 31}, {39, 0, 35}, {47, 0, 26},
                               {33, 0, 25}, {42, 0, 38}, {36, 0, 39}, {30, 0, 33}, {49, 0, 35}};
    for (const CVector& r : rocks) scene.addObstacle(r, 1, 1);
    CActor self;
    gObstacleAvoidance->reset();
    CObsAvoidQuery check = benchQuery(&self);
    gObstacleAvoidance->solve(check);
    if (check.flags & CObsAvoidQuery::kFailed || !check.blocker) {
        state.SkipWithError("the rocks were not routed round");
        return;
    }
    for (auto _ : state) {
        if (!cached) CObstacleAvoidance::collCache.empty();
        CObsAvoidQuery q = benchQuery(&self);
        benchmark::DoNotOptimize(gObstacleAvoidance->solve(q));
    }
    gObstacleAvoidance->reset();
}

void BM_ObstacleSolve10(benchmark::State& s) {
    solveBench(s, false);
}
void BM_ObstacleSolve10Cached(benchmark::State& s) {
    solveBench(s, true);
}
BENCHMARK(BM_ObstacleSolve10);
BENCHMARK(BM_ObstacleSolve10Cached);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runAgainstFrame(argc, argv, {"BM_ObstacleSolve10", "BM_ObstacleSolve10Cached"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
