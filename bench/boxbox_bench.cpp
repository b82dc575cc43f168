// Box against box: contacts generated per second for two boxes stacked face
// on face, stacked and turned by 45 degrees (clipped to eight points, reduced
// to five), and meeting edge to edge; and one world step of 100 crates piled
// on a floor. No outside engine is measured beside it (no physics library is
// brought into the project); the figures are contacts per second, the step's
// time and the share of a 1/30 s frame that the frame's two steps take.
#include "game/game_main.h"
#include "bench/bench_support.h"
#include "physics/collision_std.h"
#include "physics/rotation.h"
#include "tools/formats/physics_scene.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using physicstest::CTestScene;

constexpr float kStep = 1.0f / 60.0f;

// The rotation by angle about the unit axis (x, y, z).
void rotationAbout(float* R, float x, float y, float z, float angle) {
    const float q[4] = {std::cos(0.5f * angle), x * std::sin(0.5f * angle), y * std::sin(0.5f * angle),
                        z * std::sin(0.5f * angle)};
    dQtoR(q, R);
}

void turnAbout(dxGeom* g, float x, float y, float z, float angle) {
    float R[12];
    rotationAbout(R, x, y, z, angle);
    GeomSetRotation(g, R);
}

// 0 stacked, 1 stacked and turned, 2 edge to edge.
void BM_BoxBoxContacts(benchmark::State& state) {
    const int pose = static_cast<int>(state.range(0));
    dxGeom* a = CreateBox(nullptr, 2, 2, 2);
    dxGeom* b = CreateBox(nullptr, 2, 2, 2);
    if (pose == 1) turnAbout(b, 0, 1, 0, 0.7853982f);
    if (pose == 2) {
        turnAbout(a, 0, 0, 1, 0.7853982f);
        turnAbout(b, 1, 0, 0, 0.7853982f);
    }
    GeomSetPosition(b, 0, pose == 2 ? 2.7284271f : 1.9f, 0);
    Contact out[8];
    double contacts = 0;
    for (auto _ : state) {
        const int n = Collide(a, b, 5, &out[0].geom, static_cast<int>(sizeof(Contact)));
        benchmark::DoNotOptimize(n);
        contacts += n;
    }
    GeomDestroy(a);
    GeomDestroy(b);
    const int expected[3] = {4, 5, 1};
    if (contacts != expected[pose] * static_cast<double>(state.iterations())) {
        state.SkipWithError("the pair gave another number of contacts");
        return;
    }
    state.counters["contacts_per_s"] = benchmark::Counter(contacts, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoxBoxContacts)->Arg(0)->Arg(1)->Arg(2);

// 100 two-foot crates in columns of four on a floor, each slightly turned,
// kept awake; one world step with its pair tests.
void BM_CratePileStep(benchmark::State& state) {
    CTestScene scene;
    dxGeom* floor = CreateBox(scene.space, 200.0f, 2.0f, 200.0f);
    GeomSetPosition(floor, 0, -1, 0);
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 100; ++i) {
        const int column = i / 4, layer = i % 4;
        dxGeom* g = CreateBox(scene.space, 2, 2, 2);
        dxBody* body =
            scene.addBody(g, 1.0f, 3.0f * static_cast<float>(column % 5),
                          1.0f + 2.0f * static_cast<float>(layer), 3.0f * static_cast<float>(column / 5));
        float R[12];
        rotationAbout(R, 0, 1, 0, 0.1f * static_cast<float>(i % 7));
        BodySetRotation(body, R);
        bodies.push_back(body);
    }
    for (int i = 0; i < 60; ++i) { // settle
        for (dxBody* b : bodies) BodySetAutoDisableTimerToMax(b);
        scene.step(kStep);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (dxBody* b : bodies) BodySetAutoDisableTimerToMax(b);
        state.ResumeTiming();
        scene.step(kStep);
    }
    for (dxBody* b : bodies) {
        if (!std::isfinite(b->position[1]) || b->position[1] < 0.5f) {
            state.SkipWithError("a crate fell through the floor");
            return;
        }
    }
}
BENCHMARK(BM_CratePileStep)->Unit(benchmark::kMicrosecond);

class StepReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.benchmark_name().rfind("BM_CratePileStep", 0) == 0 && !r.error_occurred)
                stepMicros = r.GetAdjustedRealTime();
    }
    double stepMicros = -1.0;
};

int runBoxBoxBench(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    StepReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.stepMicros >= 0.0)
        std::printf("100 crates: %.1f us a step; the frame's two steps take %.2f%% of a 1/30 s frame\n",
                    reporter.stepMicros, 100.0 * 2.0 * reporter.stepMicros / (1e6 / 30.0));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(runBoxBoxBench, argc, argv);
}
