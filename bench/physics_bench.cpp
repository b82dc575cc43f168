// The rigid-body layer's cost: one world step of N spheres resting in a pile
// on a static box (N = 10, 100 and 1,000) and a whole physics frame of the
// world manager (two substeps with the broadphase, the world set and contact
// processing) with N bodies on a lake bed (N = 10, 100 and 500), both set
// against the console's 1/30 s frame; and sweep-and-prune updates of N moving
// boxes, set against a plain loop keeping the same overlapping pairs by testing
// the moved box against every other. No outside engine is measured beside it.
#include "game/game_main.h"
#include "bench/bench_support.h"
#include "core/mathutil.h"
#include "physics/collision_std.h"
#include "physics/sweep.h"
#include "world/portal.h"
#include "tools/formats/physics_scene.h"
#include "tools/formats/physics_world.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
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

// Boxes as min x, max x, min y, max y, min z, max z.
bool aabbsOverlap(const std::array<float, 6>& a, const std::array<float, 6>& b) {
    return a[0] <= b[1] && b[0] <= a[1] && a[2] <= b[3] && b[2] <= a[3] && a[4] <= b[5] && b[4] <= a[5];
}

// The boxes' overlapping pairs, as a brute-force count over every pair.
int countOverlaps(const std::vector<std::array<float, 6>>& boxes) {
    int pairs = 0;
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) pairs += aabbsOverlap(boxes[i], boxes[j]);
    return pairs;
}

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
        // Drawn in order, as the plain table's boxes are.
        const float x = fRand(-450, 450), y = fRand(-40, 40), z = fRand(-450, 450);
        GeomSetPosition(g, x, y, z);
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
    // Every overlapping pair is known, once in each of its two boxes' lists.
    std::vector<std::array<float, 6>> finalBoxes;
    int listed = 0;
    CPairManager& pairs = gSweepObjects->multiBody.pairs;
    for (dxGeom* g : boxes) {
        finalBoxes.push_back({g->aabb[0], g->aabb[1], g->aabb[2], g->aabb[3], g->aabb[4], g->aabb[5]});
        for (SPairElem* e = pairs.getFirstPairElem(g->sweepIndex); e;
             e = pairs.getNextPairElem(g->sweepIndex, e))
            ++listed;
    }
    if (listed != 2 * countOverlaps(finalBoxes)) state.SkipWithError("the sweep lost a pair");
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    for (dxGeom* g : boxes) GeomDestroy(g);
    WorldDestroy(world);
    gPortalSet->bounds = savedBounds;
}
BENCHMARK(BM_SweepUpdate)->Arg(100)->Arg(1000);

// The same boxes and the same moves, the pairs kept in a plain N x N table:
// the moved box is tested against every other.
void BM_PlainPairUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(n);
    std::vector<std::array<float, 6>> boxes(size);
    gRandomNumber = 7;
    for (std::array<float, 6>& b : boxes) {
        const float x = fRand(-450, 450), y = fRand(-40, 40), z = fRand(-450, 450);
        b = {x - 1.0f, x + 1.0f, y - 1.0f, y + 1.0f, z - 1.0f, z + 1.0f};
    }
    std::vector<float> deltas(4096 * 3);
    for (float& d : deltas) d = fRand(-1.0f, 1.0f);
    std::vector<uint8_t> paired(size * size, 0);
    int pairs = 0;
    for (size_t i = 0; i < size; ++i)
        for (size_t j = i + 1; j < size; ++j)
            if (aabbsOverlap(boxes[i], boxes[j])) {
                paired[i * size + j] = paired[j * size + i] = 1;
                ++pairs;
            }
    size_t k = 0;
    for (auto _ : state) {
        const size_t moved = k % size;
        std::array<float, 6>& b = boxes[moved];
        const float* d = &deltas[(k % 4096) * 3];
        for (int axis = 0; axis < 3; ++axis) {
            b[static_cast<size_t>(2 * axis)] += d[axis];
            b[static_cast<size_t>(2 * axis + 1)] += d[axis];
        }
        for (size_t other = 0; other < size; ++other) {
            if (other == moved) continue;
            const uint8_t now = aabbsOverlap(b, boxes[other]) ? 1 : 0;
            uint8_t& was = paired[moved * size + other];
            if (now != was) {
                pairs += now ? 1 : -1;
                was = paired[other * size + moved] = now;
            }
        }
        ++k;
    }
    benchmark::DoNotOptimize(pairs);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (pairs != countOverlaps(boxes)) state.SkipWithError("the table lost a pair");
}
BENCHMARK(BM_PlainPairUpdate)->Arg(100)->Arg(1000);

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

int runPhysicsBench(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const char* n : {"10", "100", "1000"}) {
        const std::string what = std::string("pile of ") + n + " spheres, the frame's two solver steps";
        reporter.printFrameRatio(what.c_str(), (std::string("BM_SolverStep/") + n).c_str(), 2);
    }
    for (const char* n : {"10", "100", "500"}) {
        const std::string what = std::string("physics frame with ") + n + " bodies on a lake bed";
        reporter.printFrameRatio(what.c_str(),
                                 (std::string("BM_PhysicsFrame/") + n + "/iterations:150").c_str());
    }
    for (const char* n : {"100", "1000"}) {
        const std::string what = std::string("sweep-and-prune update among ") + n + " boxes";
        reporter.printRatio(what.c_str(), (std::string("BM_SweepUpdate/") + n).c_str(),
                            (std::string("BM_PlainPairUpdate/") + n).c_str());
    }
    return reporter.failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(runPhysicsBench, argc, argv);
}
