// Cubic splines: set-up forms, segments, bounds, length, parameter for a
// length and closest point, checked against independent double-precision
// evaluation; the cardinal basis and angle wrapping.

#include <gtest/gtest.h>

#include "core/spline.h"

#include <cmath>
#include <limits>
#include <random>

namespace core_spline_test {
namespace {

// --- the independent reference: Bernstein form in double precision ---------------------

struct SPointD {
    double x, y, z;
};

SPointD toD(const CVector& v) {
    return {v.x, v.y, v.z};
}

SPointD bezierD(const CVector* p, double t) {
    const double s = 1.0 - t;
    const double w[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
    SPointD r{0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        r.x += w[i] * p[i].x;
        r.y += w[i] * p[i].y;
        r.z += w[i] * p[i].z;
    }
    return r;
}

double distD(const SPointD& a, const SPointD& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Arc length from 0 to t by many chords.
double arcLengthD(const CVector* p, double t) {
    const int n = 20000;
    double length = 0.0;
    SPointD prev = bezierD(p, 0.0);
    for (int i = 1; i <= n; ++i) {
        const SPointD q = bezierD(p, t * i / n);
        length += distD(prev, q);
        prev = q;
    }
    return length;
}

struct SRandomCurves {
    std::mt19937 random{20261214};
    std::uniform_real_distribution<float> coordinate{-10.0f, 10.0f};
    CVector point() { return {coordinate(random), coordinate(random), coordinate(random)}; }
};

// --- the examples ------------------------------------------------------------------------

TEST(SplineTest, SetupFormsAndTheirBezierPoints) {
    C1DCubicSpline s;
    s.setupHermite(0, 1, 1, 1);
    EXPECT_EQ(s.a, 0.0f);
    EXPECT_EQ(s.b, 0.0f);
    EXPECT_EQ(s.c, 1.0f);
    EXPECT_EQ(s.d, 0.0f);
    float p[4];
    s.extractBezier(&p[0], &p[1], &p[2], &p[3]);
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(p[2], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(p[3], 1.0f);

    const struct {
        int form; // 0 Bezier, 1 quadratic Bezier, 2 linear
        float p[4];
        double expect[4]; // the Bezier control values of the same curve
    } rows[] = {
        {0, {1, -2, 5, 3}, {1, -2, 5, 3}},
        {1, {1, 4, -2, 0}, {1, 1 + 2.0 / 3 * 3, -2 + 2.0 / 3 * 6, -2}},
        {2, {-3, 6, 0, 0}, {-3, 0, 3, 6}},
    };
    for (const auto& r : rows) {
        if (r.form == 0) s.setupBezier(r.p[0], r.p[1], r.p[2], r.p[3]);
        if (r.form == 1) s.setupQuadraticBezier(r.p[0], r.p[1], r.p[2]);
        if (r.form == 2) s.setupLinear(r.p[0], r.p[1]);
        s.extractBezier(&p[0], &p[1], &p[2], &p[3]);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p[i], r.expect[i], 1e-5) << "form " << r.form << " point " << i;
    }

    // A piece of zero width is the constant at its start.
    s.setupBezier(1, -2, 5, 3);
    C1DCubicSpline part;
    s.getSegment(0.25f, 0.25f, &part);
    for (float t : {0.0f, 0.5f, 1.0f}) EXPECT_FLOAT_EQ(part.eval(t), s.eval(0.25f));
    EXPECT_EQ(part.c, 0.0f);
}

TEST(SplineTest, CardinalBasisAndAngles) {
    CSpline spline;
    spline.setParameter(0.0f, 0.0f);
    const float w[4] = {0, 1, 0, 0}, dw[4] = {-0.5f, 0, 0.5f, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(spline.w[i], w[i]) << i;
        EXPECT_EQ(spline.dw[i], dw[i]) << i;
    }
    // The weights sum to 1 and reproduce Catmull-Rom in the middle.
    spline.setParameter(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(spline.w[0] + spline.w[1] + spline.w[2] + spline.w[3], 1.0f);
    EXPECT_FLOAT_EQ(spline.w[0], -0.0625f);
    EXPECT_FLOAT_EQ(spline.w[1], 0.5625f);

    // Across +-pi the last two keys take a turn: 3.18 and 3.28.
    spline.setParameter(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(spline.angleRadians(3.0f, 3.1f, -3.1f, -3.0f), 3.1f);
    spline.setParameter(1.0f, 0.0f);
    EXPECT_NEAR(spline.angleRadians(3.0f, 3.1f, -3.1f, -3.0f), -3.1f + 6.2831855f, 1e-6f);
    const struct {
        float angle, reference, expect;
    } wraps[] = {{-3.1f, 3.1f, -3.1f + k2Pi},
                 {3.1f, -3.1f, 3.1f - k2Pi},
                 {1.0f, -1.0f, 1.0f},
                 {10.0f, 0.0f, 10.0f - k2Pi}};
    for (const auto& r : wraps) EXPECT_FLOAT_EQ(wrapMe(r.angle, r.reference), r.expect);
}

TEST(SplineTest, StraightSegmentsMeasureExactly) {
    const CVector p0(0, 0, 0), p1(1, 2, 2), p2(2, 4, 4), p3(3, 6, 6);
    EXPECT_FLOAT_EQ(approxBezierLength(p0, p1, p2, p3, 0.01f), 9.0f);
    float t = -1;
    EXPECT_EQ(approxBezierParamForLength(p0, p1, p2, p3, 4.5f, &t, 0.01f), 1);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_EQ(approxBezierParamForLength(p0, p1, p2, p3, 20.0f, &t, 0.01f), 0);
    EXPECT_FLOAT_EQ(t, 9.0f);
    EXPECT_FLOAT_EQ(distance(p0, p1), 3.0f);
}

// --- random curves against double precision ----------------------------------------------

TEST(SplineTest, EvaluationSegmentsAndBoundsMatchDoublePrecision) {
    SRandomCurves r;
    for (int n = 0; n < 200; ++n) {
        const CVector p[4] = {r.point(), r.point(), r.point(), r.point()};
        C3DCubicSpline curve;
        curve.setupBezier(p[0], p[1], p[2], p[3]);
        // The Hermite form of the same curve: tangents 3 (p1 - p0) and 3 (p3 - p2).
        C3DCubicSpline hermite;
        hermite.setupHermite(p[0], (p[1] - p[0]) * 3.0f, (p[3] - p[2]) * 3.0f, p[3]);
        for (int k = 0; k <= 8; ++k) {
            const float t = k / 8.0f;
            const SPointD e = bezierD(p, t);
            EXPECT_LT(distD(toD(curve.eval(t)), e), 1e-4) << n << " t " << t;
            EXPECT_LT(distD(toD(hermite.eval(t)), e), 1e-4) << n << " t " << t;
            // Derivative against a central difference in double.
            const double h = 1e-4;
            const SPointD a = bezierD(p, t - h), b = bezierD(p, t + h);
            EXPECT_NEAR(curve.x.derivative(t), (b.x - a.x) / (2 * h), 1e-3) << n;
        }
        // A piece re-expressed on 0..1, and a box that holds it.
        const float ta = std::uniform_real_distribution<float>(0.0f, 0.6f)(r.random);
        const float tb = ta + std::uniform_real_distribution<float>(0.05f, 0.4f)(r.random);
        C1DCubicSpline part;
        curve.y.getSegment(ta, tb, &part);
        CBoundingBox3D box;
        curve.getSegmentExtentsFast(ta, tb, &box);
        for (int k = 0; k <= 16; ++k) {
            const double u = k / 16.0;
            const SPointD e = bezierD(p, ta + u * (tb - ta));
            EXPECT_NEAR(part.eval(static_cast<float>(u)), e.y, 1e-3) << n;
            EXPECT_TRUE(e.x >= box.min.x - 1e-3 && e.x <= box.max.x + 1e-3 && e.y >= box.min.y - 1e-3 &&
                        e.y <= box.max.y + 1e-3 && e.z >= box.min.z - 1e-3 && e.z <= box.max.z + 1e-3)
                << n << " u " << u;
        }
    }
}

TEST(SplineTest, LengthAndParameterForLengthMatchDoublePrecision) {
    SRandomCurves r;
    for (int n = 0; n < 40; ++n) {
        const CVector p[4] = {r.point(), r.point(), r.point(), r.point()};
        const double whole = arcLengthD(p, 1.0);
        C3DCubicSpline curve;
        curve.setupBezier(p[0], p[1], p[2], p[3]);
        EXPECT_NEAR(curve.approxLength(0.001f), whole, 0.002 * whole + 0.01) << n;
        EXPECT_NEAR(approxBezierLength(p[0], p[1], p[2], p[3], 0.001f), whole, 0.002 * whole + 0.01) << n;

        const float fraction = std::uniform_real_distribution<float>(0.1f, 0.9f)(r.random);
        float t = -1;
        ASSERT_EQ(approxBezierParamForLength(p[0], p[1], p[2], p[3], fraction * static_cast<float>(whole), &t,
                                             0.001f),
                  1)
            << n;
        // Inside a flat piece the parameter is taken as proportional to length.
        EXPECT_NEAR(arcLengthD(p, t), fraction * whole, 0.01 * whole) << n;
        float total = -1;
        EXPECT_EQ(approxBezierParamForLength(p[0], p[1], p[2], p[3], 2.0f * static_cast<float>(whole), &total,
                                             0.001f),
                  0);
        EXPECT_NEAR(total, whole, 0.002 * whole + 0.01) << n;
    }
}

TEST(SplineTest, ClosestTimeMatchesADenseDoubleSearch) {
    SRandomCurves r;
    for (int n = 0; n < 60; ++n) {
        const CVector p[4] = {r.point(), r.point(), r.point(), r.point()};
        C3DCubicSpline curve;
        curve.setupBezier(p[0], p[1], p[2], p[3]);
        CVector b[4];
        curve.extractBezier(&b[0], &b[1], &b[2], &b[3]);
        const CVector point = r.point();
        double bestD = 1e30;
        for (int k = 0; k <= 100000; ++k) {
            const SPointD e = bezierD(p, k / 100000.0);
            const double d = distD(e, toD(point));
            if (d < bestD) bestD = d;
        }
        float bestSq = 1e30f;
        const float t = curve.findClosestTimeOnSegment(point, bestSq, b[0], b[1], b[2], b[3], 0.0f, 1.0f);
        ASSERT_GE(t, 0.0f) << n;
        EXPECT_LE(t, 1.0f) << n;
        // Pieces whose control box is under 0.01 across are not searched.
        EXPECT_NEAR(std::sqrt(bestSq), bestD, 0.01) << n;
        EXPECT_NEAR(distD(toD(curve.eval(t)), toD(point)), std::sqrt(bestSq), 1e-3) << n;
        // Nothing closer than what was found: the search reports -1.
        float again = bestSq * 0.5f;
        EXPECT_EQ(curve.findClosestTimeOnSegment(point, again, b[0], b[1], b[2], b[3], 0.0f, 1.0f), -1.0f);
        EXPECT_EQ(again, bestSq * 0.5f);
    }
}

// The work of a length is bounded wherever the curve lies: far from the
// origin chord and polygon differ by rounding alone, and a fixed tolerance
// would split each piece to the depth bound (2^24 pieces). Curves near the
// origin keep the caller's tolerance and its accuracy.
TEST(SplineTest, ALengthTakesBoundedWorkWhereverTheCurveLies) {
    const struct {
        const char* name;
        CVector p[4];
        double accuracy; // relative: what floats resolve at the curve's coordinates
    } cases[] = {
        {"a camera key 2e17 ft away", {{0, 0, 0}, {1, 0, 0}, {0, 0, 2e17f}, {5, 1, 20}}, 1e-5},
        // Its points are rounded to 1.6e10 ft, a thousandth of its span.
        {"a bent span near 2e17 ft",
         {{0, 0, 2e17f}, {1e13f, 0, 2e17f}, {1e13f, 1e13f, 2e17f}, {0, 0, 2e17f}},
         1e-3},
        {"nearly straight, 2e17 ft long", {{0, 0, 0}, {1e12f, 0, 1e15f}, {0, 0, 5e16f}, {0, 0, 2e17f}}, 1e-5},
        {"a quarter turn of 10 ft", {{10, 0, 0}, {10, 5.5228475f, 0}, {5.5228475f, 10, 0}, {0, 10, 0}}, 1e-5},
        {"a quarter turn of 100,000 ft",
         {{1e5f, 0, 0}, {1e5f, 55228.475f, 0}, {55228.475f, 1e5f, 0}, {0, 1e5f, 0}},
         1e-5},
    };
    for (const auto& c : cases) {
        int pieces = 0;
        const float length = approxBezierLength(c.p[0], c.p[1], c.p[2], c.p[3], 0.001f, &pieces);
        EXPECT_LE(pieces, 4096) << c.name;
        const double exact = arcLengthD(c.p, 1.0);
        EXPECT_NEAR(length, exact, c.accuracy * exact) << c.name;
        float t = -1.0f;
        EXPECT_EQ(approxBezierParamForLength(c.p[0], c.p[1], c.p[2], c.p[3], 0.5f * length, &t, 0.001f), 1)
            << c.name;
        EXPECT_GT(t, 0.0f) << c.name;
        EXPECT_LT(t, 1.0f) << c.name;
    }
    // Near the origin the caller's tolerance holds: a finer one takes more pieces.
    const CVector q[4] = {{10, 0, 0}, {10, 5.5228475f, 0}, {5.5228475f, 10, 0}, {0, 10, 0}};
    int coarse = 0, fine = 0;
    approxBezierLength(q[0], q[1], q[2], q[3], 0.01f, &coarse);
    approxBezierLength(q[0], q[1], q[2], q[3], 0.0001f, &fine);
    EXPECT_GT(fine, coarse);
    // A point that is not a number: one piece, not two to the 24th.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int pieces = 0;
    EXPECT_TRUE(std::isnan(approxBezierLength(q[0], q[1], CVector(0, nan, 0), q[3], 0.001f, &pieces)));
    EXPECT_EQ(pieces, 1);
}

// A tolerance of 0 or points that are not numbers would split forever: each
// recursion answers as a flat piece at its depth bound instead.
TEST(SplineTest, RecursionsStopAtTheirDepthBound) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CVector p0(0, 0, 0), p1(1, 3, 0), p2(3, -2, 1), p3(4, 0, 0);
    const CVector q(nan, 0, 0);
    float t = 0;
    // Lengths short of the curve are found along one path of halves.
    EXPECT_EQ(approxBezierParamForLength(p0, p1, p2, p3, 1e-30f, &t, 0.0f), 1);
    EXPECT_GE(t, 0.0f);
    EXPECT_LT(t, 1e-6f);
    // Not-a-number lengths are never short of the target: parameter 0.
    EXPECT_EQ(approxBezierParamForLength(q, q, q, q, 1.0f, &t, 0.01f), 1);
    EXPECT_EQ(t, 0.0f);
    C3DCubicSpline curve;
    curve.setupBezier(p0, p1, p2, p3);
    float bestSq = 1e30f;
    EXPECT_EQ(curve.findClosestTimeOnSegment({1, 1, 1}, bestSq, p0, p1, p2, p3, nan, 1.0f), -1.0f);
    // The whole length with tolerance 0 on a tiny curve: pieces split to the
    // bound, where rounding is all that is left, and the answer is still a
    // length close to the curve's.
    const CVector s0(0, 0, 0), s1(1e-3f, 0, 0), s2(2e-3f, 1e-3f, 0), s3(3e-3f, 0, 0);
    const float length = approxBezierLength(s0, s1, s2, s3, 0.0f);
    CVector s[4] = {s0, s1, s2, s3};
    EXPECT_NEAR(length, arcLengthD(s, 1.0), 0.2 * arcLengthD(s, 1.0));
}

} // namespace
} // namespace core_spline_test
