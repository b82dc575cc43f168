// The rigid-body layer's cost: one world step of N spheres resting in a pile
// on a static box (N = 10, 100 and 1,000), a whole physics frame of the world
// manager (two substeps with the broadphase, the world set and contact
// processing) with N bodies on a lake bed (N = 10, 100 and 500), and
// sweep-and-prune updates of N moving boxes. No outside engine is measured
// beside it; the figures are the step's and the frame's time, bodies ×
// contacts per second, how both scale with N, the share of a 1/30 s frame
// that they take, and updates per second.
#include "game/game_main.h"
#include "bench/bench_support.h"
#include "core/mathutil.h"
#include "physics/collision_std.h"
#include "physics/sweep.h"
#include "world/portal.h"
#include "tools/formats/physics_scene.h"
#include "tools/formats/physics_world.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using physicstest::CTestScene;

constexpr float kStep = 1.0f / 60.0f;

// Columns of two spheres of radius 0.5 on a square grid, neighbours pressed
// slightly together, so one pile makes one island with contacts all through it.
std::vector<dxBody*> buildPile(CTestScene& scene, int n) {
    dxGeom* floor = CreateBox(scene.space, 1000.0f, 2.0f, 1000.0f);
    GeomSetPosition(floor, 0, -1, 0);
    const int columns = (n + 1) / 2;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(columns))));
    std::vector<dxBody*> bodies;
    for (int i = 0; i < n; ++i) {
        int column = i / 2, layer = i % 2;
        float x = 0.98f * static_cast<float>(column % side);
        float z = 0.98f * static_cast<float>(column / side);
        float y = 0.5f + 0.98f * static_cast<float>(layer);
        bodies.push_back(scene.addBody(CreateSphere(scene.space, 0.5f), 1.0f, x, y, z));
    }
    return bodies;
}

void keepAwake(const std::vector<dxBody*>& bodies) {
    for (dxBody* b : bodies) BodySetAutoDisableTimerToMax(b);
}

void BM_SolverStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CTestScene scene;
    std::vector<dxBody*> bodies = buildPile(scene, n);
    for (int i = 0; i < 60; ++i) { // settle
        keepAwake(bodies);
        scene.step(kStep);
    }
    double contactsSolved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        keepAwake(bodies);
        SpaceCollide(scene.space, &scene, CTestScene::pairCallback);
        contactsSolved += scene.world->contactCount;
        state.ResumeTiming();
        WorldStepFast1(scene.world, kStep, 10);
        state.PauseTiming();
        JointGroupClear(scene.contactGroup);
        state.ResumeTiming();
    }
    for (dxBody* b : bodies) {
        if (!BodyIsEnabled(b) || !std::isfinite(b->position[1]) || b->position[1] < 0.0f) {
            state.SkipWithError("the pile fell asleep or apart");
            return;
        }
    }
    const double steps = static_cast<double>(state.iterations());
    state.counters["contacts"] = contactsSolved / steps;
    state.counters["bodies_x_contacts_per_s"] =
        benchmark::Counter(static_cast<double>(n) * contactsSolved, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolverStep)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Sweep-and-prune updates: N boxes of their own bodies spread over the
// level, one box moved a little per update.
void BM_SweepUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CBoundingBox3D savedBounds = gPortalSet->bounds;
    gPortalSet->bounds.min = CVector(-500, -50, -500);
    gPortalSet->bounds.max = CVector(500, 50, 500);
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree();
    dxWorld* world = WorldCreate();
    std::vector<dxGeom*> boxes;
    gRandomNumber = 7;
    for (int i = 0; i < n; ++i) {
        dxGeom* g = CreateBox(nullptr, 2.0f, 2.0f, 2.0f);
        GeomSetBody(g, BodyCreate(world));
        GeomSetPosition(g, fRand(-450, 450), fRand(-40, 40), fRand(-450, 450));
        g->recomputeAABB();
        gSweepObjects->addObject(g);
        boxes.push_back(g);
    }
    // The moves are drawn before the timed loop.
    std::vector<float> deltas(4096 * 3);
    for (float& d : deltas) d = fRand(-1.0f, 1.0f);
    size_t k = 0;
    for (auto _ : state) {
        dxGeom* g = boxes[k % boxes.size()];
        const float* d = &deltas[(k % 4096) * 3];
        float* p = GeomGetPosition(g);
        p[0] += d[0];
        p[1] += d[1];
        p[2] += d[2];
        g->computeAABB();
        gSweepObjects->multiBody.updateObject(g->sweepIndex, g->aabb);
        ++k;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    for (dxGeom* g : boxes) GeomDestroy(g);
    WorldDestroy(world);
    gPortalSet->bounds = savedBounds;
}
BENCHMARK(BM_SweepUpdate)->Arg(100)->Arg(1000);

// CPhysics::process(1/30, 2) with N balls on a wide, shallow lake bed, kept
// awake so that every frame does the full work. The bed is shallow enough that
// the balls stay apart over the measured frames.
void BM_PhysicsFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    physicstest::CPhysicsWorldScene scene(physicstest::buildBasin(40, 2.0f, 0.0002f), 100.0f);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
    for (int i = 0; i < n; ++i) {
        const float x = 40.0f + 3.0f * static_cast<float>(i % side - side / 2);
        const float z = -40.0f - 3.0f * static_cast<float>(i / side - side / 2);
        scene.addSphere(0.5f, 0.5f, CVector(x, -2.0f, z));
    }
    for (int i = 0; i < 30; ++i) { // settle
        keepAwake(scene.bodies);
        scene.frame();
    }
    double contacts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        keepAwake(scene.bodies);
        state.ResumeTiming();
        scene.frame();
        state.PauseTiming();
        for (dxBody* b : scene.bodies)
            for (const dxContactGroupLink* l = b->lastContactGroups; l; l = l->next)
                contacts += l->group->count;
        state.ResumeTiming();
    }
    for (dxBody* b : scene.bodies) {
        if (!std::isfinite(b->position[1]) || b->position[1] < -3.5f) {
            state.SkipWithError("a body fell through the lake bed");
            return;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["contacts"] = contacts / frames;
    state.counters["bodies_x_contacts_per_s"] =
        benchmark::Counter(static_cast<double>(n) * contacts, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhysicsFrame)->Arg(10)->Arg(100)->Arg(500)->Iterations(150)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per step (microseconds) for the summary.
class StepReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.benchmark_name().rfind("BM_SolverStep", 0) == 0)
                micros.push_back(r.GetAdjustedRealTime());
            else if (r.benchmark_name().rfind("BM_PhysicsFrame", 0) == 0)
                frameMicros.push_back(r.GetAdjustedRealTime());
    }
    std::vector<double> micros;
    std::vector<double> frameMicros;
};

int runPhysicsBench(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    StepReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const int ns[3] = {10, 100, 1000};
    if (reporter.micros.size() == 3) {
        for (int i = 0; i < 3; ++i)
            std::printf("N=%d: %.1f us a step; the frame's two steps take %.2f%% of a 1/30 s frame\n", ns[i],
                        reporter.micros[static_cast<size_t>(i)],
                        100.0 * 2.0 * reporter.micros[static_cast<size_t>(i)] / (1e6 / 30.0));
        std::printf("scaling: N 10->100 takes %.1fx the time, N 100->1000 takes %.1fx the time\n",
                    reporter.micros[1] / reporter.micros[0], reporter.micros[2] / reporter.micros[1]);
    }
    const int frameNs[3] = {10, 100, 500};
    if (reporter.frameMicros.size() == 3) {
        for (int i = 0; i < 3; ++i)
            std::printf("frame with N=%d: %.1f us, %.2f%% of a 1/30 s frame\n", frameNs[i],
                        reporter.frameMicros[static_cast<size_t>(i)],
                        100.0 * reporter.frameMicros[static_cast<size_t>(i)] / (1e6 / 30.0));
        std::printf("frame scaling: N 10->100 takes %.1fx the time, N 100->500 takes %.1fx the time\n",
                    reporter.frameMicros[1] / reporter.frameMicros[0],
                    reporter.frameMicros[2] / reporter.frameMicros[1]);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(runPhysicsBench, argc, argv);
}
