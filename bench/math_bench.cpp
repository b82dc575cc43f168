// Throughput of the hot maths: transform composition, point transformation and
// quaternion slerp (items per second).

#include "bench/bench_support.h"

#include "core/mathutil.h"
#include "core/xform.h"
#include "sdk/host.h"

namespace {

constexpr int kCount = 256;

// A fixed set of placements, as a skeleton or an actor hierarchy would hold.
struct SPlacements {
    CXForm xforms[kCount];
    CVector points[kCount];
    CQuat quats[kCount];

    SPlacements() {
        gRandomNumber = 12345;
        for (int i = 0; i < kCount; ++i) {
            const CEulerAngles e(fRand(-1.5f, 1.5f), fRand(-kPi, kPi), fRand(-kPi, kPi));
            xforms[i].setupLocalToParent(CVector(fRand(-50, 50), fRand(-5, 5), fRand(-50, 50)), e);
            points[i] = CVector(fRand(-10, 10), fRand(-10, 10), fRand(-10, 10));
            quats[i] = euler2quat_L2P(e);
        }
    }
};

const SPlacements& placements() {
    static const SPlacements thePlacements;
    return thePlacements;
}

void BM_XFormCompose(benchmark::State& state) {
    const SPlacements& p = placements();
    for (auto _ : state) {
        CXForm chain = p.xforms[0];
        for (int i = 1; i < kCount; ++i) chain = p.xforms[i] * chain;
        benchmark::DoNotOptimize(chain);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_XFormCompose);

void BM_XFormConcatenateInPlace(benchmark::State& state) {
    const SPlacements& p = placements();
    for (auto _ : state) {
        CXForm chain = p.xforms[0];
        for (int i = 1; i < kCount; ++i) matrixConcatenate(&chain, chain, p.xforms[i]);
        benchmark::DoNotOptimize(chain);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_XFormConcatenateInPlace);

void BM_TransformPoints(benchmark::State& state) {
    const SPlacements& p = placements();
    CVector out[kCount];
    for (auto _ : state) {
        const CXForm& X = p.xforms[state.iterations() % kCount];
        for (int i = 0; i < kCount; ++i) out[i] = p.points[i] * X;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_TransformPoints);

void BM_Slerp(benchmark::State& state) {
    const SPlacements& p = placements();
    float t = 0.0f;
    for (auto _ : state) {
        CQuat sum(0, 0, 0, 0);
        for (int i = 1; i < kCount; ++i) {
            const CQuat q = slerp(p.quats[i - 1], p.quats[i], t);
            sum.w += q.w;
            sum.x += q.x;
        }
        t = t < 0.9f ? t + 0.1f : 0.05f;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_Slerp);

} // namespace

KELVANE_BENCHMARK_MAIN()
