// Spline path evaluation on a 20-key curved path: bEval at a spread of times
// and findClosestTimeToPoint for a spread of points, each against a plain
// cubic Hermite evaluation of the same segments at the parameters the path's
// time table gives for those times. Printed as time ratios per call.

#include "bench/bench_support.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "actors/campath.h"
#include "sdk/host.h"

namespace {

constexpr int kKeys = 20;
constexpr int kCalls = 256;

// Entry i of times, points and segments describes the same sample, so the three arrays must stay
// the same length and in the same order. The constructor fills them once, and the benchmarks then
// share them.
struct SPathBench {
    CCameraPathActor path;
    std::vector<float> times;
    std::vector<CVector> points;
    // The reference's input: per time, the segment's ends and tangents and the
    // parameter inside it.
    struct SSegmentAt {
        CVector p0, t0, t1, p1;
        float u;
    };
    std::vector<SSegmentAt> segments;

    SPathBench() {
        path.setKeyCount(kKeys);
        for (int i = 0; i < kKeys; ++i) {
            // The angle grows by 0.4 rad a key, 7.6 rad over the 19 steps, which is more than one
            // turn. The 2.0f * i drift in x keeps the second turn off the first.
            const float a = 0.4f * static_cast<float>(i);
            CSplinePath::SSplineKey& k = *path.getKey(i);
            k.position = CVector(20.0f * std::cos(a) + 2.0f * i, std::sin(a * 3.0f), 20.0f * std::sin(a));
            // Durations cycle from 1.0 to 1.3, so equal steps in time are not equal steps in key
            // number.
            k.duration = 1.0f + 0.05f * static_cast<float>(i % 7);
        }
        // Runs after the keys are filled in, because the total time, key lookups and tangents read
        // below depend on them.
        path.setupPath();
        const float total = path.getTotalTime();
        for (int i = 0; i < kCalls; ++i) {
            // Samples sit mid-slot, from total / 512 to total * 511 / 512, so none falls exactly
            // on either end of the path.
            const float t = total * (static_cast<float>(i) + 0.5f) / kCalls;
            times.push_back(t);
            // The whole part picks the segment and the fraction is the parameter inside it: 3.25
            // means keys 3 and 4 at u = 0.25.
            const float q = path.getKeyForTime(t);
            const int k = static_cast<int>(q);
            const CSplinePath::SSplineKey& a = *path.getKey(k);
            // At the last key there is no next one, so the segment ends on the key itself instead
            // of reading past the array.
            const CSplinePath::SSplineKey& b = *path.getKey(k + 1 < kKeys ? k + 1 : k);
            segments.push_back({a.position, a.tanOut, b.tanIn, b.position, q - static_cast<float>(k)});
            CSplinePath::SSplineKey key;
            path.bEval(t, &key, nullptr);
            // The position goes through b2w before the offset, which puts the point about 1.15
            // units from the curve. The segments keep the untransformed positions, as sidesAgree
            // compares them with bEval's direct output.
            points.push_back(path.b2w(key.position) + CVector(0.5f, 1.0f, -0.25f));
        }
    }
};

// Built on first use, so after benchMain has registered the engine handlers, and outside the timed
// loops.
SPathBench& bench() {
    static SPathBench theBench;
    return theBench;
}

CVector hermite(const SPathBench::SSegmentAt& s) {
    const float u = s.u, u2 = u * u, u3 = u2 * u;
    // At u = 0 only h00 is 1, giving p0; at u = 1 only h01 is 1, giving p1. At u = 0.5 the weights
    // are 0.5, 0.125, 0.5 and -0.125. Tangents are used unscaled by the segment's duration.
    const float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    return s.p0 * h00 + s.t0 * h10 + s.p1 * h01 + s.t1 * h11;
}

// The two sides must agree before either is timed.
bool sidesAgree() {
    SPathBench& b = bench();
    for (int i = 0; i < kCalls; ++i) {
        CSplinePath::SSplineKey key;
        b.path.bEval(b.times[static_cast<size_t>(i)], &key, nullptr);
        if ((key.position - hermite(b.segments[static_cast<size_t>(i)])).length() > 1e-3f) return false;
    }
    return true;
}

void BM_PathBEval(benchmark::State& state) {
    SPathBench& b = bench();
    if (!sidesAgree()) {
        state.SkipWithError("bEval and the plain Hermite disagree");
        return;
    }
    CSplinePath::SSplineKey key;
    for (auto _ : state) {
        for (const float t : b.times) {
            b.path.bEval(t, &key, nullptr);
            benchmark::DoNotOptimize(key.position);
        }
    }
    // One iteration makes kCalls evaluations. The other benchmarks do the same, so a ratio of
    // iteration times is also a ratio per call.
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PathBEval);

void BM_PathClosestTime(benchmark::State& state) {
    SPathBench& b = bench();
    // Each point lies beside the path at a known time.
    for (int i = 0; i < kCalls; ++i) {
        const float t = b.path.findClosestTimeToPoint(b.points[static_cast<size_t>(i)], nullptr, nullptr);
        // NaN needs the isfinite test, since both range comparisons are false for it.
        if (!std::isfinite(t) || t < 0.0f || t > b.path.getTotalTime()) {
            state.SkipWithError("a closest time outside the path");
            return;
        }
    }
    for (auto _ : state) {
        for (const CVector& p : b.points)
            benchmark::DoNotOptimize(b.path.findClosestTimeToPoint(p, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PathClosestTime);

void BM_PlainHermite(benchmark::State& state) {
    SPathBench& b = bench();
    // Repeated here because a benchmark filter can run this one without BM_PathBEval.
    if (!sidesAgree()) {
        state.SkipWithError("bEval and the plain Hermite disagree");
        return;
    }
    for (auto _ : state) {
        for (const SPathBench::SSegmentAt& s : b.segments) {
            CVector p = hermite(s);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_PlainHermite);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The names must match the registered benchmark functions; both ratios share BM_PlainHermite
    // as their reference.
    reporter.printRatio("bEval on a 20-key path, per call", "BM_PathBEval", "BM_PlainHermite");
    reporter.printRatio("findClosestTimeToPoint on a 20-key path, per call", "BM_PathClosestTime",
                        "BM_PlainHermite");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
