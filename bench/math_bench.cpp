// Throughput of the hot maths: transform composition, point transformation and
// quaternion slerp (items per second), each set against a plain loop doing the
// same work on the same numbers held as bare float arrays: 4 x 3 affine
// products written out as loops, and the textbook slerp on four floats.

#include "bench/bench_support.h"

#include "core/mathutil.h"
#include "core/xform.h"
#include "sdk/host.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kCount = 256;

// A fixed set of placements, as a skeleton or an actor hierarchy would hold,
// and the same numbers as bare arrays for the reference loops.
struct SPlacements {
    CXForm xforms[kCount];
    CVector points[kCount];
    CQuat quats[kCount];
    float plainXforms[kCount][16]; // element k is row k / 4, column k % 4
    float plainPoints[kCount][3];
    float plainQuats[kCount][4]; // w, x, y, z

    SPlacements() {
        gRandomNumber = 12345;
        for (int i = 0; i < kCount; ++i) {
            const CEulerAngles e(fRand(-1.5f, 1.5f), fRand(-kPi, kPi), fRand(-kPi, kPi));
            xforms[i].setupLocalToParent(CVector(fRand(-50, 50), fRand(-5, 5), fRand(-50, 50)), e);
            points[i] = CVector(fRand(-10, 10), fRand(-10, 10), fRand(-10, 10));
            quats[i] = euler2quat_L2P(e);
            std::memcpy(plainXforms[i], xforms[i].m, sizeof plainXforms[i]);
            plainPoints[i][0] = points[i].x;
            plainPoints[i][1] = points[i].y;
            plainPoints[i][2] = points[i].z;
            plainQuats[i][0] = quats[i].w;
            plainQuats[i][1] = quats[i].x;
            plainQuats[i][2] = quats[i].y;
            plainQuats[i][3] = quats[i].z;
        }
    }
};

const SPlacements& placements() {
    static const SPlacements thePlacements;
    return thePlacements;
}

bool near(float a, float b) {
    return std::fabs(a - b) <= 1e-3f * (1.0f + std::fabs(a) + std::fabs(b));
}

// --- the reference: bare float arrays --------------------------------------------------

// out = a * b for affine transforms held as row-vector 4 x 4 arrays whose fourth
// column is (0, 0, 0, 1): the upper 3 x 3 by a plain triple loop, then the
// translation row. out may not be a or b.
void plainCompose(float* out, const float* a, const float* b) {
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) {
            float sum = row == 3 ? b[12 + col] : 0.0f;
            for (int k = 0; k < 3; ++k) sum += a[row * 4 + k] * b[k * 4 + col];
            out[row * 4 + col] = sum;
        }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

// The chain of all placements, each new one applied first (x[i] * chain) or
// last (chain * x[i]).
void plainChain(float* chain, const SPlacements& p, bool newFirst) {
    float scratch[16];
    std::memcpy(chain, p.plainXforms[0], sizeof scratch);
    for (int i = 1; i < kCount; ++i) {
        if (newFirst)
            plainCompose(scratch, p.plainXforms[i], chain);
        else
            plainCompose(scratch, chain, p.plainXforms[i]);
        std::memcpy(chain, scratch, sizeof scratch);
    }
}

void plainTransformPoints(float (*out)[3], const SPlacements& p, const float* X) {
    for (int i = 0; i < kCount; ++i)
        for (int col = 0; col < 3; ++col)
            out[i][col] = p.plainPoints[i][0] * X[col] + p.plainPoints[i][1] * X[4 + col] +
                          p.plainPoints[i][2] * X[8 + col] + X[12 + col];
}

// The textbook slerp: the shorter arc, a straight blend where the two nearly meet.
void plainSlerp(float* out, const float* q0, const float* q1, float t) {
    float c = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    float sign = 1.0f;
    if (c < 0.0f) {
        c = -c;
        sign = -1.0f;
    }
    float k0 = 1.0f - t, k1 = t;
    if (c <= 0.99999f) {
        const float omega = std::acos(c);
        const float s = std::sin(omega);
        k0 = std::sin((1.0f - t) * omega) / s;
        k1 = std::sin(t * omega) / s;
    }
    for (int j = 0; j < 4; ++j) out[j] = k0 * q0[j] + sign * k1 * q1[j];
}

// --- the benchmarks -------------------------------------------------------------------

// Both sides of the composition are checked against each other once, outside
// the timed loop.
bool chainsAgree(const SPlacements& p) {
    CXForm chain = p.xforms[0];
    for (int i = 1; i < kCount; ++i) chain = p.xforms[i] * chain;
    CXForm inPlace = p.xforms[0];
    for (int i = 1; i < kCount; ++i) matrixConcatenate(&inPlace, inPlace, p.xforms[i]);
    float plain[16], plainInPlace[16];
    plainChain(plain, p, true);
    plainChain(plainInPlace, p, false);
    for (int k = 0; k < 16; ++k)
        if (!near(chain.m[k], plain[k]) || !near(inPlace.m[k], plainInPlace[k])) return false;
    return true;
}

void BM_XFormCompose(benchmark::State& state) {
    const SPlacements& p = placements();
    for (auto _ : state) {
        CXForm chain = p.xforms[0];
        for (int i = 1; i < kCount; ++i) chain = p.xforms[i] * chain;
        benchmark::DoNotOptimize(chain);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
    if (!chainsAgree(p)) state.SkipWithError("the engine's chain differs from the plain one");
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
    if (!chainsAgree(p)) state.SkipWithError("the engine's chain differs from the plain one");
}
BENCHMARK(BM_XFormConcatenateInPlace);

void BM_PlainCompose(benchmark::State& state) {
    const SPlacements& p = placements();
    const bool newFirst = state.range(0) == 0;
    float chain[16];
    for (auto _ : state) {
        plainChain(chain, p, newFirst);
        benchmark::DoNotOptimize(chain);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
    if (!chainsAgree(p)) state.SkipWithError("the engine's chain differs from the plain one");
}
// 0: each new placement applied first, as BM_XFormCompose; 1: last, as
// BM_XFormConcatenateInPlace.
BENCHMARK(BM_PlainCompose)->Arg(0)->Arg(1);

bool pointsAgree(const SPlacements& p, int which) {
    float plain[kCount][3];
    plainTransformPoints(plain, p, p.plainXforms[which]);
    for (int i = 0; i < kCount; ++i) {
        const CVector v = p.points[i] * p.xforms[which];
        if (!near(v.x, plain[i][0]) || !near(v.y, plain[i][1]) || !near(v.z, plain[i][2])) return false;
    }
    return true;
}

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
    if (!pointsAgree(p, 7)) state.SkipWithError("the engine's points differ from the plain ones");
}
BENCHMARK(BM_TransformPoints);

void BM_PlainTransformPoints(benchmark::State& state) {
    const SPlacements& p = placements();
    float out[kCount][3];
    for (auto _ : state) {
        plainTransformPoints(out, p, p.plainXforms[state.iterations() % kCount]);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    if (!pointsAgree(p, 7)) state.SkipWithError("the engine's points differ from the plain ones");
}
BENCHMARK(BM_PlainTransformPoints);

bool slerpsAgree(const SPlacements& p) {
    for (float t : {0.05f, 0.35f, 0.95f})
        for (int i = 1; i < kCount; ++i) {
            const CQuat q = slerp(p.quats[i - 1], p.quats[i], t);
            float plain[4];
            plainSlerp(plain, p.plainQuats[i - 1], p.plainQuats[i], t);
            if (!near(q.w, plain[0]) || !near(q.x, plain[1]) || !near(q.y, plain[2]) || !near(q.z, plain[3]))
                return false;
        }
    return true;
}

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
    if (!slerpsAgree(p)) state.SkipWithError("the engine's slerp differs from the plain one");
}
BENCHMARK(BM_Slerp);

void BM_PlainSlerp(benchmark::State& state) {
    const SPlacements& p = placements();
    float t = 0.0f;
    for (auto _ : state) {
        float sum[2] = {0.0f, 0.0f};
        for (int i = 1; i < kCount; ++i) {
            float q[4];
            plainSlerp(q, p.plainQuats[i - 1], p.plainQuats[i], t);
            sum[0] += q[0];
            sum[1] += q[1];
        }
        t = t < 0.9f ? t + 0.1f : 0.05f;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
    if (!slerpsAgree(p)) state.SkipWithError("the engine's slerp differs from the plain one");
}
BENCHMARK(BM_PlainSlerp);

int benchMain(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("255 transform compositions", "BM_XFormCompose", "BM_PlainCompose/0");
    reporter.printRatio("255 transform compositions in place", "BM_XFormConcatenateInPlace",
                        "BM_PlainCompose/1");
    reporter.printRatio("256 points through a transform", "BM_TransformPoints", "BM_PlainTransformPoints");
    reporter.printRatio("255 quaternion slerps", "BM_Slerp", "BM_PlainSlerp");
    return reporter.failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(benchMain, argc, argv);
}
