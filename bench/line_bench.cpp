// The fishing line's two frames over a lake built in code: a flight frame of
// the full 200-node chain and a fishing frame of the 100-point fake line (each
// point kept above the ground by a world ray). Each is printed as a time ratio
// against the console's 1/30 s frame: the share of a frame the line takes.

#include "game/game_main.h"
#include "bench/bench_lake.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <string>

#include "angler/line.h"
#include "angler/luresim.h"
#include "sdk/host.h"

namespace {

void BM_LineFlightFrame(benchmark::State& state) {
    if (!benchsupport::loadStillLake("line bench")) {
        state.SkipWithError("the lake did not load");
        return;
    }
    CLine line;
    LureNode lure(nullptr, 1.0f);
    PhysicsNode tip;
    tip.position = CVector(0, 5, 0);
    lure.position = CVector(0, 5, 400); // beyond what 200 nodes reach
    line.initialize(nullptr, &lure, &tip);
    line.cast();
    line.updateCasting(1.0f / 30);
    if (line.getLineCount() != CLine::kMaxNodes) {
        state.SkipWithError("the chain is not full");
        return;
    }
    for (auto _ : state) line.updateCasting(1.0f / 30);
    benchmark::DoNotOptimize(line.getLinePosition(199));
}
BENCHMARK(BM_LineFlightFrame);

void BM_LineFishingFrame(benchmark::State& state) {
    if (!benchsupport::loadStillLake("line bench")) {
        state.SkipWithError("the lake did not load");
        return;
    }
    CLine line;
    LureNode lure(nullptr, 1.0f);
    PhysicsNode tip;
    tip.position = CVector(0, 5, 0);
    lure.position = CVector(20, -8, 55);
    line.initialize(nullptr, &lure, &tip);
    line.cast();
    line.fakeBlend = 1.0f; // the blend is over: every point from the curve
    line.nodeCount = CLine::kFishingPoints;
    for (auto _ : state) line.updateFishing(58.5f, 0.3f, 1.0f / 30);
    benchmark::DoNotOptimize(line.getLinePosition(50));
}
BENCHMARK(BM_LineFishingFrame);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runAgainstFrame(argc, argv, {"BM_LineFlightFrame", "BM_LineFishingFrame"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
