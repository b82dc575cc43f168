// Immediate submission: triangles through CMini3D, the back end and the GX
// recording layer, against a plain copy of the same vertex bytes (the floor).

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns one indexed mesh into 3,000 vertices in two ways, so that the gap between the two timings
// is what the rendering path costs beyond moving the bytes. Each benchmark builds its own static
// mesh once, from the same formulas, and tallies what arrived while the timer is paused, so a
// shortfall is reported as an error instead of passing for a fast run. The renderer has to start
// before the benchmarks run, and the ratio is printed once both have timings.
constexpr int kVertices = 1024;
constexpr int kTriangles = 1000;

struct Mesh {
    std::vector<SD3DLVertex> vertices;
    std::vector<unsigned short> indices;
    Mesh() : vertices(kVertices), indices(kTriangles * 3) {
        // The multiplication wraps in unsigned arithmetic and the shift by 8 leaves 24 bits, so
        // the colour varies from vertex to vertex while the top byte stays 0xFF.
        for (int i = 0; i < kVertices; ++i)
            vertices[i] = {static_cast<float>(i % 32),
                           static_cast<float>(i / 32),
                           10,
                           0,
                           0xFF000000u | static_cast<unsigned int>(i * 2654435761u >> 8),
                           0,
                           0.5f,
                           0.5f};
        // 7 and 1024 share no factor, so the indices reach every vertex before repeating: i = 146
        // gives 1022, i = 147 gives 1029 % 1024 = 5.
        for (int i = 0; i < kTriangles * 3; ++i)
            indices[i] = static_cast<unsigned short>((i * 7) % kVertices);
    }
};

void BM_immediateTriangles(benchmark::State& state) {
    static const Mesh mesh;
    size_t vertices = 0;
    for (auto _ : state) {
        CMini3D::polyList(mesh.vertices.data(), kVertices, mesh.indices.data(), kTriangles);
        state.PauseTiming();
        // Just the last recorded draw is counted, so the total comes out right when the whole list
        // lands in one draw.
        vertices += host::gxDraws().empty() ? 0 : host::gxDraws().back().vertices.size();
        host::gxClearRecords();
        state.ResumeTiming();
    }
    if (vertices != static_cast<size_t>(state.iterations()) * kTriangles * 3)
        state.SkipWithError("vertices lost");
    state.SetItemsProcessed(state.iterations() * kTriangles * 3);
}
BENCHMARK(BM_immediateTriangles);

void BM_copyVertexBytes(benchmark::State& state) {
    static const Mesh mesh;
    std::vector<SD3DLVertex> out(kTriangles * 3);
    size_t copied = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTriangles * 3; ++i)
            std::memcpy(&out[static_cast<size_t>(i)], &mesh.vertices[mesh.indices[static_cast<size_t>(i)]],
                        sizeof(SD3DLVertex));
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        copied += out.back().color == mesh.vertices[mesh.indices.back()].color ? out.size() : 0;
        state.ResumeTiming();
    }
    if (copied != static_cast<size_t>(state.iterations()) * kTriangles * 3) state.SkipWithError("copy wrong");
    state.SetItemsProcessed(state.iterations() * kTriangles * 3);
}
BENCHMARK(BM_copyVertexBytes);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!benchsupport::startRenderer()) return 1;
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("immediate triangles through CMini3D into the recording layer (engine / reference)",
                        "BM_immediateTriangles", "BM_copyVertexBytes");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
