// Small immediate draws through the back end into the GX recording layer:
// alternating two render states, so every draw resends its state groups,
// against the same draws in one state, whose groups are all skipped.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"

#include <cstdio>

namespace {

constexpr int kDraws = 256;
constexpr int kStateA = 0xE8; // blending, fog, depth test and write
constexpr int kStateB = 0x40; // depth test only

const SD3DLVertex kQuad[4] = {{0, 0, 10, 0, 0xFFFFFFFFu, 0, 0, 0},
                              {1, 0, 10, 0, 0xFFFFFFFFu, 0, 1, 0},
                              {1, 1, 10, 0, 0xFFFFFFFFu, 0, 1, 1},
                              {0, 1, 10, 0, 0xFFFFFFFFu, 0, 0, 1}};
const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};

void drawBatch(benchmark::State& state, bool alternate) {
    size_t draws = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            const int flags = alternate && (i & 1) ? kStateB : kStateA;
            if (APIDLLpolyListD3DL(kQuad, 4, kIndices, 2, flags) != 1) state.SkipWithError("draw refused");
        }
        state.PauseTiming();
        draws += host::gxDraws().size();
        host::gxClearRecords();
        state.ResumeTiming();
    }
    if (draws != static_cast<size_t>(state.iterations()) * kDraws) state.SkipWithError("draws lost");
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_drawsAlternatingStates(benchmark::State& state) {
    drawBatch(state, true);
}
BENCHMARK(BM_drawsAlternatingStates);

void BM_drawsOneState(benchmark::State& state) {
    drawBatch(state, false);
}
BENCHMARK(BM_drawsOneState);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!benchsupport::startRenderer()) return 1;
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio(
        "small draws alternating two render states, groups resent (engine) / the same draws in "
        "one state, groups skipped (reference)",
        "BM_drawsAlternatingStates", "BM_drawsOneState");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
