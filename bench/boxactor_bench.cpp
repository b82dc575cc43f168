// One frame of 100 box actors on the still lake: every actor's process (the
// time factor, damping, the tumble timer) and the physics world's two
// substeps with their force callbacks (buoyancy on every fourth box) and
// moved callbacks. The reference is the same 100 bodies with the same geoms
// and the same world step, but bare: no actor, no callbacks. Printed as the
// time ratio of the two and as the share of the console's 1/30 s frame.

#include "game/game_main.h"
#include "bench/bench_lake.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "actors/boxactor.h"
#include "collision/geomutil.h"
#include "core/qestream_memory.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "render/model.h"
#include "sdk/host.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/model_writers.h"

namespace {

constexpr int kBoxes = 100;
constexpr const char* kCrate = "bench_crate.smf";

// The crate's model, put into the model cache again by every run (the cache
// lets it go when the last box that used it is gone).
bool cacheCrate() {
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const std::string bytes = testsupport::buildSmb(testsupport::boxPropModel("box", lo, hi, false));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    CModelCache::init();
    if (CModelCache::loadPackageChunk(kCrate, in, false, error)) return true;
    std::fprintf(stderr, "box actor bench: %s\n", error.c_str());
    return false;
}

// Where box i starts: a 10 x 10 grid, every fourth on the water, the rest
// falling towards the floor.
CVector startOf(int i) {
    return CVector(static_cast<float>(i % 10) * 4.0f - 18.0f, i % 4 == 0 ? -0.5f : -10.0f,
                   static_cast<float>(i / 10) * 4.0f - 18.0f);
}

bool startWorld() {
    if (!benchsupport::loadStillLake("box actor bench") || !cacheCrate()) return false;
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gSweepObjects->reset();
    gPhysics->init();
    gPhysics->initSet();
    return true;
}

void stopWorld() {
    gPhysics->killSet();
    gPhysics->kill();
    gSweepObjects->reset();
}

void BM_BoxActors100(benchmark::State& state) {
    if (!startWorld()) {
        state.SkipWithError("the lake or the crate did not load");
        return;
    }
    {
        std::vector<CBoxActor> boxes(kBoxes);
        DynamicString error;
        CStrList warnings;
        bool ok = true;
        for (int i = 0; i < kBoxes && ok; ++i) {
            CBoxActor& b = boxes[static_cast<size_t>(i)];
            std::snprintf(b.name, sizeof b.name, "Crate%d", i);
            b.modelInstance.setModelName(kCrate);
            b.geomType = i % 2 ? eGeomTypeSphere : eGeomTypeBox;
            b.buoyData.enabled = i % 4 == 0 ? 1 : 0;
            const CVector at = startOf(i);
            b.setPos(&at, nullptr);
            ok = b.setup(error, warnings);
            b.startProcessing();
        }
        if (!ok) state.SkipWithError(error.c_str());
        while (ok && state.KeepRunningBatch(1)) {
            for (CBoxActor& b : boxes) b.process(1.0f / 30.0f);
            gPhysics->process(1.0f / 30.0f, 2);
            state.PauseTiming();
            // Every frame starts from the same scene.
            for (int i = 0; i < kBoxes; ++i) {
                CBoxActor& b = boxes[static_cast<size_t>(i)];
                const CVector at = startOf(i);
                b.setPos(&at, nullptr);
                BodySetLinearVel(b.body, 0, 0, 0);
                BodySetAngularVel(b.body, 0, 0, 0);
                BodyEnable(b.body);
            }
            state.ResumeTiming();
        }
    }
    stopWorld();
}
BENCHMARK(BM_BoxActors100);

void BM_BareBodies100(benchmark::State& state) {
    if (!startWorld()) {
        state.SkipWithError("the lake did not load");
        return;
    }
    {
        std::vector<dxBody*> bodies;
        std::vector<CGeomContainer> geoms(kBoxes);
        const CBoundingBox3D box{CVector(-1, -1, -1), CVector(1, 1, 1)};
        bool ok = true;
        for (int i = 0; i < kBoxes && ok; ++i) {
            dxBody* b = BodyCreate(gPhysics->world);
            char message[kGeomErrorSize] = {};
            ok = b && geoms[static_cast<size_t>(i)].setup(
                          static_cast<const CModel*>(nullptr), b, CPhysics::convertLbsToMass(32.0f),
                          i % 2 ? eGeomTypeSphere : eGeomTypeBox, box, 4, 0x50D6 | 0x45000, nullptr, message);
            if (!ok) state.SkipWithError(message);
            bodies.push_back(b);
            if (!b) break;
            const CVector at = startOf(i);
            BodySetPosition(b, at.x, at.y, at.z);
        }
        while (ok && state.KeepRunningBatch(1)) {
            gPhysics->process(1.0f / 30.0f, 2);
            state.PauseTiming();
            for (int i = 0; i < kBoxes; ++i) {
                const CVector at = startOf(i);
                BodySetPosition(bodies[static_cast<size_t>(i)], at.x, at.y, at.z);
                BodySetLinearVel(bodies[static_cast<size_t>(i)], 0, 0, 0);
                BodySetAngularVel(bodies[static_cast<size_t>(i)], 0, 0, 0);
                BodyEnable(bodies[static_cast<size_t>(i)]);
            }
            state.ResumeTiming();
        }
        geoms.clear();
        for (dxBody* b : bodies)
            if (b) BodyDestroy(b);
    }
    stopWorld();
}
BENCHMARK(BM_BareBodies100);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("100 box actors, one frame", "BM_BoxActors100", "BM_BareBodies100");
    reporter.printFrameRatio("BM_BoxActors100");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
