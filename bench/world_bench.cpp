// World queries and set loading: rays and moving spheres per second through
// the set's BSP and room trees (collisionDetection), set against the same
// queries answered by testing every triangle of every room; and set files
// read per second from memory, in MB/s.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "sdk/host.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

namespace {

constexpr int kQueries = 256;
constexpr int kSide = 6; // rooms per side of the lake

// A lake of 6 x 6 rooms, each a floor of 10 x 10 cells and a wall.
struct SLake {
    SLake() {
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j) {
                testsupport::SetRoom r = testsupport::makeFloorRoom(
                    "room" + std::to_string(kSide * i + j), 40.0f * static_cast<float>(i),
                    40.0f * static_cast<float>(j), 10, 4, -0.5f * static_cast<float>((i * 7 + j * 3) % 5));
                testsupport::addWall(r, {40.0f * i + 20, -3, 40.0f * j + 5},
                                     {40.0f * i + 20, -3, 40.0f * j + 35}, 4);
                r.box.min[1] = -20;
                desc.rooms.push_back(r);
            }
        bytes = testsupport::buildSetFile(desc);
        for (const testsupport::SetRoom& r : desc.rooms) {
            const std::vector<SCollisionTri> tris = testsupport::asCollisionTriangles(r.triangles);
            all.insert(all.end(), tris.begin(), tris.end());
        }
        uint32_t x = 11;
        auto next = [&](float lo, float hi) {
            x = x * 1103515245u + 12345u;
            return lo + (hi - lo) * static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;
        };
        const float extent = 40.0f * kSide;
        for (int i = 0; i < kQueries; ++i) {
            starts.push_back(CVector(next(0, extent), next(1, 6), next(0, extent)));
            moves.push_back(CVector(next(-12, 12), next(-10, -2), next(-12, 12)));
        }
    }
    // Loads the set into the world; false with the reason printed.
    bool load() const {
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        bool fatal = false;
        if (!gPortalSet->loadBstFromStream(in, error, fatal) || !gPortalSet->finishedLoading(error)) {
            std::fprintf(stderr, "world bench: %s\n", error.c_str());
            return false;
        }
        return true;
    }
    testsupport::SetDesc desc;
    std::string bytes;
    std::vector<SCollisionTri> all;
    std::vector<CVector> starts, moves;
};

SLake& lake() {
    static SLake l;
    return l;
}

void setUp(CCollisionInfo& q, bool ray, int i) {
    const SLake& l = lake();
    if (ray)
        q.setupRay(l.starts[i], l.starts[i] + l.moves[i]);
    else
        q.setupMovingSphere(l.starts[i], 0.5f, l.moves[i]);
    q.ignoreCount = -1;
}

// Answers every query; the sum of hit times, so both sides can be compared.
float answer(bool ray, bool byWorld) {
    SLake& l = lake();
    float sum = 0;
    for (int i = 0; i < kQueries; ++i) {
        CCollisionInfo q;
        setUp(q, ray, i);
        const bool hit = byWorld ? gPortalSet->collisionDetection(q)
                                 : q.intersectTriList(l.all.data(), static_cast<int>(l.all.size())) > 0;
        if (hit) sum += q.tHit;
    }
    return sum;
}

void timed(benchmark::State& state, bool ray, bool byWorld) {
    if (!lake().load()) {
        state.SkipWithError("the set did not load");
        return;
    }
    bvt_setRoomPartFlagsToIgnore(0);
    const float expected = answer(ray, !byWorld);
    if (std::abs(answer(ray, byWorld) - expected) > 1e-3f * kQueries)
        state.SkipWithError("the answers differ");
    for (auto _ : state) benchmark::DoNotOptimize(answer(ray, byWorld));
    state.SetItemsProcessed(state.iterations() * kQueries);
    gPortalSet->unload();
}

void BM_WorldRays(benchmark::State& s) {
    timed(s, true, true);
}
void BM_EveryTriangleRays(benchmark::State& s) {
    timed(s, true, false);
}
void BM_WorldMovingSpheres(benchmark::State& s) {
    timed(s, false, true);
}
void BM_EveryTriangleMovingSpheres(benchmark::State& s) {
    timed(s, false, false);
}
BENCHMARK(BM_WorldRays);
BENCHMARK(BM_EveryTriangleRays);
BENCHMARK(BM_WorldMovingSpheres);
BENCHMARK(BM_EveryTriangleMovingSpheres);

// The whole set file read and finished, per second (bytes processed: MB/s).
void BM_LoadSet(benchmark::State& state) {
    const SLake& l = lake();
    for (auto _ : state) {
        if (!l.load()) {
            state.SkipWithError("the set did not load");
            break;
        }
        gPortalSet->unload();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(l.bytes.size()));
}
BENCHMARK(BM_LoadSet);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("world rays", "BM_WorldRays", "BM_EveryTriangleRays");
    reporter.printRatio("world moving spheres", "BM_WorldMovingSpheres", "BM_EveryTriangleMovingSpheres");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
