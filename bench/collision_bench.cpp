// Collision queries against a lake bed of 20,000 triangles: rays, moving
// spheres and particle paths per second through its tree, set against the same
// queries answered by testing every triangle (the tree's gain); and contacts
// per second through the result list's merging and reduction into a full list
// of 12 slots. When Embree is installed, the same closest-hit rays through it
// are the outside reference point for the tree's rays.

#include "game/game_main.h"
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

#ifdef KELVANE_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

// One pass answers this many queries. It is also the length of starts and moves, and it scales the
// allowed difference between two sums: 1e-3 * 256 = 0.256.
constexpr int kQueries = 256;

// Holds the same triangles twice, in the tree and as a flat list, with one set of stored queries
// for both. Since everything comes from one soup, a difference between two answers comes from the
// search and not from the data.
struct SLakeBed {
    SLakeBed() {
        const std::vector<testsupport::BvtTriangle> soup = testsupport::buildLakeBed(100, 2.0f, 1, 42);
        const std::string block = testsupport::buildBvtBlock(soup);
        CInStreamMemory in(block.data(), static_cast<int>(block.size()));
        DynamicString error;
        // Without the tree there is nothing to compare, so a failed load ends the whole process.
        if (!tree.loadBinaryChecked(in, nullptr, error)) {
            std::fprintf(stderr, "lake bed: %s\n", error.c_str());
            std::exit(1);
        }
        all = testsupport::asCollisionTriangles(soup);
        // A private generator with a fixed seed, independent of the engine's random state. It
        // takes bits 8 to 23 because the low bits of such a generator repeat after a few steps.
        // The first draw yields 27733, so next(0, 200) would return about 84.6.
        uint32_t x = 7;
        auto next = [&](float lo, float hi) {
            x = x * 1103515245u + 12345u;
            return lo + (hi - lo) * static_cast<float>((x >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int i = 0; i < kQueries; ++i) {
            // Every move points downward: the end height lies between 1 - 10 = -9 and 6 - 2 = 4.
            starts.push_back(CVector(next(0, 200), next(1, 6), next(-200, 0)));
            moves.push_back(CVector(next(-8, 8), next(-10, -2), next(-8, 8)));
        }
    }
    CBoundingVolumeTree tree;
    std::vector<SCollisionTri> all;
    std::vector<CVector> starts, moves;
};

// Built on the first call. timed() answers the queries once before its loop, so building the bed
// is not measured.
SLakeBed& lake() {
    static SLakeBed bed;
    return bed;
}

enum EKind { eRay, eSphere, eParticle };

// The ray is given its end point, so the move is added to the start; the sphere is given the move
// itself.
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
        // A fresh query object each time, so no hit or setting carries over from the query before.
        // Its construction is part of the measured time on both sides.
        CCollisionInfo q;
        setUp(q, kind, i);
        const int hit = byTree ? q.intersectBVT(l.tree.root)
                               : q.intersectTriList(l.all.data(), static_cast<int>(l.all.size()));
        // A miss adds nothing, so a query that hits on one side only shifts the sum by its whole
        // hit time.
        if (hit) sum += q.tHit;
    }
    return sum;
}

// Checks the chosen method against the opposite one (!byTree) before timing it. Each benchmark
// therefore also runs the slow list once or more outside the loop.
void timed(benchmark::State& state, EKind kind, bool byTree) {
    // Set ahead of the first query, so that the check and the timed loop run under the same
    // setting.
    bvt_setRoomPartFlagsToIgnore(0);
    const float expected = answer(kind, !byTree);
    // The limit is on the sums, an average of 0.001 a query. After SkipWithError the loop below
    // runs no iterations, so wrong answers get no time.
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
// The function names become the benchmark names, which benchMain looks up as strings; rename both
// together.
BENCHMARK(BM_TreeRays);
BENCHMARK(BM_ListRays);
BENCHMARK(BM_TreeMovingSpheres);
BENCHMARK(BM_ListMovingSpheres);
BENCHMARK(BM_TreeParticles);
BENCHMARK(BM_ListParticles);

#ifdef KELVANE_HAVE_EMBREE
// The lake bed as an Embree scene, built once.
struct SEmbreeLake {
    // Copies the triangles of lake().all, the list the other benchmarks use. The object owns both
    // handles, so it must not be copied: each copy would release them again.
    SEmbreeLake() {
        const std::vector<SCollisionTri>& tris = lake().all;
        const unsigned count = static_cast<unsigned>(tris.size());
        device = rtcNewDevice(nullptr);
        scene = rtcNewScene(device);
        RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * count));
        auto* index = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), count));
        for (unsigned t = 0; t < count; ++t) {
            const CVector corners[3] = {tris[t].V0, tris[t].V1, tris[t].V2};
            for (unsigned k = 0; k < 3; ++k) {
                // Corners are not shared between triangles, so the indices simply count up. Corner
                // 1 of triangle 2 fills v[21] to v[23], and index[7] is 7.
                v[9 * t + 3 * k] = corners[k].x;
                v[9 * t + 3 * k + 1] = corners[k].y;
                v[9 * t + 3 * k + 2] = corners[k].z;
                index[3 * t + k] = 3 * t + k;
            }
        }
        // The geometry is committed once its buffers are filled. The scene then keeps its own
        // reference, so the local one can be released. Committing the scene must come last, before
        // any ray is traced.
        rtcCommitGeometry(geom);
        rtcAttachGeometry(scene, geom);
        rtcReleaseGeometry(geom);
        rtcCommitScene(scene);
    }
    ~SEmbreeLake() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
    RTCDevice device;
    RTCScene scene;
};

// The same rays as BM_TreeRays, closest hit over the segment; the sum of hit
// times, like answer().
float answerEmbree(const SEmbreeLake& e) {
    const SLakeBed& l = lake();
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    float sum = 0;
    for (int i = 0; i < kQueries; ++i) {
        RTCRayHit rh{};
        rh.ray.org_x = l.starts[i].x;
        rh.ray.org_y = l.starts[i].y;
        rh.ray.org_z = l.starts[i].z;
        rh.ray.dir_x = l.moves[i].x;
        rh.ray.dir_y = l.moves[i].y;
        rh.ray.dir_z = l.moves[i].z;
        // The direction is the move itself, not normalised, so distances are fractions of the move
        // and 1 is its end. A move of -10 in y from height 5 meets height 0 at 0.5, on the same
        // scale as tHit.
        rh.ray.tnear = 0.0f;
        rh.ray.tfar = 1.0f;
        rh.ray.mask = ~0u;
        // A miss leaves this field untouched. The zero from rh{} would be the ID of the scene's
        // only geometry, and each miss would then count as a hit with time 1.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(e.scene, &context, &rh);
        // On a hit Embree shortens tfar to the hit distance; on a miss it would still be 1.
        if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) sum += rh.ray.tfar;
    }
    return sum;
}

void BM_EmbreeRays(benchmark::State& state) {
    // Static, because the library may call this function several times with different iteration
    // counts; the scene is built only on the first.
    static SEmbreeLake embree;
    bvt_setRoomPartFlagsToIgnore(0);
    // The rays run down onto an upward-facing bed, so one-sided and two-sided hits agree.
    if (std::abs(answerEmbree(embree) - answer(eRay, true)) > 1e-3f * kQueries)
        state.SkipWithError("the answers differ");
    for (auto _ : state) benchmark::DoNotOptimize(answerEmbree(embree));
    state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_EmbreeRays);
#endif

// Contacts on one face into a full list of 12: each goes through merging and
// cluster reduction.
void BM_CreateResultFullList(benchmark::State& state) {
    SCollisionResult slots[12];
    CCollisionInfo q;
    // The capacity given here must match the size of slots.
    q.setResultList(slots, 0, 12);
    uint32_t x = 3;
    int64_t made = 0;
    for (auto _ : state) {
        // Empties the list, so each iteration includes filling it. Of the 64 contacts at most 12
        // can find a free slot.
        q.resetIntersectionResults();
        for (int i = 0; i < 64; ++i) {
            x = x * 1103515245u + 12345u;
            // One draw gives both coordinates from separate bits, 8 to 17 and 18 to 27. Each runs
            // from 0 to 1023 / 256, just under 4, in steps of 1/256. x is not reseeded, so the
            // positions differ between iterations.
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
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The tree's gain is large: four decimals, not the shared reporter's two.
    const char* const kPairs[3][3] = {{"rays", "BM_TreeRays", "BM_ListRays"},
                                      {"moving spheres", "BM_TreeMovingSpheres", "BM_ListMovingSpheres"},
                                      {"particle paths", "BM_TreeParticles", "BM_ListParticles"}};
    for (const auto& pair : kPairs) {
        const auto tree = reporter.times.find(pair[1]), list = reporter.times.find(pair[2]);
        // A benchmark left out by a command-line filter has no entry, so its pair is passed over.
        // The last test keeps the division below from a zero time.
        if (tree == reporter.times.end() || list == reporter.times.end() || list->second <= 0) continue;
        // Below 1 the tree is faster: times of 2 and 500 print 0.0040.
        std::printf("%s, tree / every triangle (time ratio): %.4f\n", pair[0], tree->second / list->second);
    }
    reporter.printRatio("closest-hit rays through the tree", "BM_TreeRays", "BM_EmbreeRays");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
