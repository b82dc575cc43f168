// Box against box: contacts generated per second for two boxes stacked face
// on face, stacked and turned by 45 degrees (clipped to eight points, reduced
// to five), and meeting edge to edge, each set against a plain separating-axis
// overlap test of the same pair (the fifteen axes, the least penetration kept);
// and one world step of 100 crates piled on a floor, set against the console's
// 1/30 s frame (the frame's two steps). No outside engine is measured beside
// it: no physics library is brought into the project.
#include "game/game_main.h"
#include "bench/bench_support.h"
#include "physics/collision_std.h"
#include "physics/rotation.h"
#include "tools/formats/physics_scene.h"

#include <cmath>
#include <cstdio>
#include <string>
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

// A box of two-unit sides, placed: the rotation as the geoms hold it (rows of
// four, the box's axes in the columns) and the centre.
struct SPlacedBox {
    float R[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    float centre[3] = {0, 0, 0};
};

// The pair of a pose: 0 stacked, 1 stacked and turned, 2 edge to edge.
void posePair(int pose, SPlacedBox& a, SPlacedBox& b) {
    if (pose == 1) rotationAbout(b.R, 0, 1, 0, 0.7853982f);
    if (pose == 2) {
        rotationAbout(a.R, 0, 0, 1, 0.7853982f);
        rotationAbout(b.R, 1, 0, 0, 0.7853982f);
    }
    b.centre[1] = pose == 2 ? 2.7284271f : 1.9f;
}

const char* const kPoseNames[3] = {"stacked face on face", "stacked and turned by 45 degrees",
                                   "meeting edge to edge"};

// --- the reference: a plain separating-axis test of two unit-half-extent boxes ---------

// The least penetration over the fifteen axes (three of each box, nine edge
// crossings), or a negative number when some axis separates the pair.
float plainBoxPenetration(const SPlacedBox& a, const SPlacedBox& b) {
    float axes[15][3];
    int n = 0;
    for (const SPlacedBox* box : {&a, &b})
        for (int i = 0; i < 3; ++i, ++n)
            for (int k = 0; k < 3; ++k) axes[n][k] = box->R[k * 4 + i];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j, ++n) {
            const float* u = axes[i];
            const float* v = axes[3 + j];
            axes[n][0] = u[1] * v[2] - u[2] * v[1];
            axes[n][1] = u[2] * v[0] - u[0] * v[2];
            axes[n][2] = u[0] * v[1] - u[1] * v[0];
        }
    const float d[3] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1], b.centre[2] - a.centre[2]};
    float least = 1e30f;
    for (int i = 0; i < 15; ++i) {
        const float* L = axes[i];
        const float length = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        if (length < 1e-5f) continue; // parallel edges give no axis
        float reach = 0.0f;           // both boxes' half-widths along L
        for (int k = 0; k < 6; ++k)
            reach += std::fabs(L[0] * axes[k][0] + L[1] * axes[k][1] + L[2] * axes[k][2]);
        const float depth = (reach - std::fabs(L[0] * d[0] + L[1] * d[1] + L[2] * d[2])) / length;
        if (depth < 0.0f) return depth;
        if (depth < least) least = depth;
    }
    return least;
}

void BM_PlainBoxOverlap(benchmark::State& state) {
    const int pose = static_cast<int>(state.range(0));
    SPlacedBox a, b;
    posePair(pose, a, b);
    int64_t overlaps = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        const float depth = plainBoxPenetration(a, b);
        benchmark::DoNotOptimize(depth);
        overlaps += depth >= 0.0f;
    }
    if (overlaps != state.iterations()) state.SkipWithError("the plain test found the pair apart");
    state.SetLabel(kPoseNames[pose]);
}
BENCHMARK(BM_PlainBoxOverlap)->Arg(0)->Arg(1)->Arg(2);

// --- the engine --------------------------------------------------------------------------

void BM_BoxBoxContacts(benchmark::State& state) {
    const int pose = static_cast<int>(state.range(0));
    SPlacedBox placedA, placedB;
    posePair(pose, placedA, placedB);
    dxGeom* a = CreateBox(nullptr, 2, 2, 2);
    dxGeom* b = CreateBox(nullptr, 2, 2, 2);
    GeomSetRotation(a, placedA.R);
    GeomSetRotation(b, placedB.R);
    GeomSetPosition(b, placedB.centre[0], placedB.centre[1], placedB.centre[2]);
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
    state.SetLabel(kPoseNames[pose]);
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

int runBoxBoxBench(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int pose = 0; pose < 3; ++pose) {
        const std::string what = std::string("box-box contacts, ") + kPoseNames[pose];
        const std::string ours = "BM_BoxBoxContacts/" + std::to_string(pose);
        const std::string theirs = "BM_PlainBoxOverlap/" + std::to_string(pose);
        reporter.printRatio(what.c_str(), ours.c_str(), theirs.c_str());
    }
    reporter.printFrameRatio("100 crates, the frame's two world steps", "BM_CratePileStep", 2);
    return reporter.failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(runBoxBoxBench, argc, argv);
}
