// One frame of a 500-body physics test stack on the test lake: its process
// (the bounding box over every body and the bodies kept awake) and its
// drawing block (a transform, a mesh and a material per body). The physics
// step itself is the physics benchmark's. Printed as a time ratio against the
// console's 1/30 s frame: the share of a frame the stack's own work takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "game/box_test.h"
#include "render/display_list.h"
#include "sdk/host.h"
#include "tools/formats/prop_lake.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;

void BM_FiveHundredBodyStackFrame(benchmark::State& state) {
    testsupport::CPropLake lake;
    if (!lake.loaded()) {
        state.SkipWithError("the lake did not load");
        return;
    }
    if (!gScratchMemory) initScratchMemory();
    if (!testsupport::cacheBoxModel("placeholder.smf", CVector(-0.25f, -0.25f, -0.25f),
                                    CVector(0.25f, 0.25f, 0.25f), false)) {
        state.SkipWithError("the box model was refused");
        return;
    }
    CBoxTest stack;
    stack.pos.value = CVector(0.0f, 30.0f, 0.0f);
    stack.computeDirMat();
    stack.boxCount = 500;
    DynamicString error;
    CStrList warnings;
    if (!stack.setup(error, warnings) || stack.getCount() != 500) {
        state.SkipWithError("the stack did not build");
        return;
    }
    CDisplayList list;
    for (auto _ : state) {
        stack.process(kFrame);
        list.reset();
        benchmark::DoNotOptimize(stack.addToDisplayList(list));
    }
}
BENCHMARK(BM_FiveHundredBodyStackFrame);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    VeskaVirtualMachine::init();
    CBoxTest::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
    return benchsupport::runAgainstFrame(argc, argv, {"BM_FiveHundredBodyStackFrame"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
