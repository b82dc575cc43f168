// Collision queries against a lake bed of 20,000 triangles: rays, moving
// spheres and particle paths per second through its tree, set against the same
// queries answered by testing every triangle (the tree's gain); and contacts
// per second through the result list's merging and reduction into a full list
// of 12 slots.

#include "bench/bench_support.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "sdk/host.h"
#include "tools/formats/bvt_writers.h"
#include "world/portbvt.h"

namespace {

constexpr int kQueries = 256;

struct SLakeBed {
    SLakeBed() {
        const std::vector<testsupport::BvtTriangle> soup = testsupport::buildLakeBed(100, 2.0f, 1, 42);
        const std::string block = testsupport::buildBvtBlock(soup);
        CInStreamMemory in(block.data(), static_cast<int>(block.size()));
        DynamicString error;
        if (!tree.loadBinaryChecked(in, nullptr, error)) {
            std::fprintf(stderr, "lake bed: %s\n", error.c_str());
            std::exit(1);
        }
        all = testsupport::asCollisionTriangles(soup);
        uint32_t x = 7;
        auto next = [&](float lo, float hi) {
            x = x * 1103515245u + 12345u;
            return lo + (hi - lo) * static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int i = 0; i < kQueries; ++i) {
            starts.push_back(CVector(next(0, 200), next(1, 6), next(-200, 0)));
            moves.push_back(CVector(next(-8, 8), next(-10, -2), next(-8, 8)));
        }
    }
    CBoundingVolumeTree tree;
    std::vector<SCollisionTri> all;
    std::vector<CVector> starts, moves;
};

SLakeBed& lake() {
    static SLakeBed bed;
    return bed;
}

enum EKind { eRay, eSphere, eParticle };

void setUp(CCollisionInfo& q, EKind kind, int i) {
    const SLakeBed& l = lake();
    if (kind == eRay)
        q.setupRay(l.starts[i], l.starts[i] + l.moves[i]);
    else if (kind == eSphere)
        q.setupMovingSphere(l.starts[i], 0.5f, l.moves[i]);
    else
        q.setupParticle(l.starts[i], l.moves[i] * 0.5f, CVector(0, -32, 0), 1.0f);
}

// Answers every query; the sum of hit times, so both sides can be compared.
float answer(EKind kind, bool byTree) {
    SLakeBed& l = lake();
    float sum = 0;
    for (int i = 0; i < kQueries; ++i) {
        CCollisionInfo q;
        setUp(q, kind, i);
        const int hit = byTree ? q.intersectBVT(l.tree.root)
                               : q.intersectTriList(l.all.data(), static_cast<int>(l.all.size()));
        if (hit) sum += q.tHit;
    }
    return sum;
}

void timed(benchmark::State& state, EKind kind, bool byTree) {
    bvt_setRoomPartFlagsToIgnore(0);
    const float expected = answer(kind, !byTree);
    if (std::abs(answer(kind, byTree) - expected) > 1e-3f * kQueries)
        state.SkipWithError("the answers differ");
    for (auto _ : state) benchmark::DoNotOptimize(answer(kind, byTree));
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_TreeRays(benchmark::State& s) {
    timed(s, eRay, true);
}
void BM_ListRays(benchmark::State& s) {
    timed(s, eRay, false);
}
void BM_TreeMovingSpheres(benchmark::State& s) {
    timed(s, eSphere, true);
}
void BM_ListMovingSpheres(benchmark::State& s) {
    timed(s, eSphere, false);
}
void BM_TreeParticles(benchmark::State& s) {
    timed(s, eParticle, true);
}
void BM_ListParticles(benchmark::State& s) {
    timed(s, eParticle, false);
}
BENCHMARK(BM_TreeRays);
BENCHMARK(BM_ListRays);
BENCHMARK(BM_TreeMovingSpheres);
BENCHMARK(BM_ListMovingSpheres);
BENCHMARK(BM_TreeParticles);
BENCHMARK(BM_ListParticles);

// Contacts on one face into a full list of 12: each goes through merging and
// cluster reduction.
void BM_CreateResultFullList(benchmark::State& state) {
    SCollisionResult slots[12];
    CCollisionInfo q;
    q.setResultList(slots, 0, 12);
    uint32_t x = 3;
    int64_t made = 0;
    for (auto _ : state) {
        q.resetIntersectionResults();
        for (int i = 0; i < 64; ++i) {
            x = x * 1103515245u + 12345u;
            const float px = static_cast<float>((x >> 8) & 1023) / 256.0f;
            const float pz = static_cast<float>((x >> 18) & 1023) / 256.0f;
            benchmark::DoNotOptimize(
                q.createResult(px, 0, pz, 0, 1, 0, 0.01f * (i % 7), nullptr, 0, 1, nullptr));
        }
        made += 64;
    }
    state.SetItemsProcessed(made);
}
BENCHMARK(BM_CreateResultFullList);

int benchMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The tree's gain is large: four decimals, not the shared reporter's two.
    const char* const kPairs[3][3] = {{"rays", "BM_TreeRays", "BM_ListRays"},
                                      {"moving spheres", "BM_TreeMovingSpheres", "BM_ListMovingSpheres"},
                                      {"particle paths", "BM_TreeParticles", "BM_ListParticles"}};
    for (const auto& pair : kPairs) {
        const auto tree = reporter.times.find(pair[1]), list = reporter.times.find(pair[2]);
        if (tree == reporter.times.end() || list == reporter.times.end() || list->second <= 0) continue;
        std::printf("%s, tree / every triangle (time ratio): %.4f\n", pair[0], tree->second / list->second);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
