// Geometric kernels: closest points, clipping and polynomial roots.
#include "physics/collision_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace physics_geometry_test {
namespace {

// Feeds closest-point, clipping, distance and root-finding kernels small configurations whose
// answers can be worked out by hand, and checks the segment-segment and circle-segment distances
// against sampled searches too. The kernels write through output pointers or references into
// variables that a test reuses, so each result has to be checked before the next call overwrites
// it. Rotations are twelve floats, three rows of four with the fourth entry of each row unused, so
// a column is read at steps of four.
const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// The tolerance applies to each component separately. A failure is reported at these lines rather
// than at the caller's, so look at the printed values to tell which call went wrong.
void expectPoint(const float* p, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(p[0], x, tol);
    EXPECT_NEAR(p[1], y, tol);
    EXPECT_NEAR(p[2], z, tol);
}

TEST(Geometry, CollideSpheres) {
    const float c1[3] = {0, 0, 0};
    ContactGeom g;
    const float touching[3] = {0, 2, 0};
    // Exact touching still counts as a contact: depth is the radii's sum less the centre distance,
    // 1 + 1 - 2 = 0. The normal points from the second sphere towards the first, hence -y here.
    ASSERT_EQ(CollideSpheres(c1, 1, touching, 1, &g), 1);
    EXPECT_EQ(g.depth, 0.0f);
    expectPoint(g.normal, 0, -1, 0);
    expectPoint(g.pos, 0, 1, 0);
    const float apart[3] = {0, 2.0001f, 0};
    EXPECT_EQ(CollideSpheres(c1, 1, apart, 1, &g), 0);
    // Coincident centres give no direction to normalise, so the normal falls back to +x and the
    // depth is the full sum of the radii, 1 + 2 = 3.
    ASSERT_EQ(CollideSpheres(c1, 1, c1, 2, &g), 1);
    expectPoint(g.normal, 1, 0, 0);
    EXPECT_EQ(g.depth, 3.0f);
    const float near[3] = {1, 0, 0}; // overlap 1: the point midway between the surfaces
    ASSERT_EQ(CollideSpheres(c1, 1, near, 1, &g), 1);
    EXPECT_EQ(g.depth, 1.0f);
    expectPoint(g.pos, 0.5f, 0, 0);
    expectPoint(g.normal, -1, 0, 0);
}

TEST(Geometry, LineClosestApproach) {
    const float pa[3] = {0, 0, 0}, ua[3] = {1, 0, 0};
    const float pb[3] = {2, 1, 5}, ub[3] = {0, 0, 1};
    float alpha, beta;
    // The lines are infinite and the results are distances along the unit directions, so they may
    // be negative: pa + 2ua = (2, 0, 0) and pb - 5ub = (2, 1, 0).
    LineClosestApproach(pa, ua, pb, ub, &alpha, &beta);
    EXPECT_NEAR(alpha, 2.0f, 1e-6f);
    EXPECT_NEAR(beta, -5.0f, 1e-6f);
    const float parallel[3] = {1, 0, 0};
    // Parallel lines have no single closest pair; both parameters must come back as zero instead
    // of the result of a division by zero.
    LineClosestApproach(pa, ua, pb, parallel, &alpha, &beta);
    EXPECT_EQ(alpha, 0.0f);
    EXPECT_EQ(beta, 0.0f);
}

TEST(Geometry, ClosestLineSegmentPoints) {
    struct Case {
        float a1[3], a2[3], b1[3], b2[3];
        float cp1[3], cp2[3];
    };
    const Case cases[] = {
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}}, // crossing
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}, {1, 0, 0}, {3, 0, 0}},   // end to end
        {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 3, 0}, {1, 0, 0}, {1, 1, 0}},   // vertex over an edge
        {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, {1, 0, 0}, {1, 0, 0}},   // collinear overlap
        {{-1, 0, 0}, {1, 0, 0}, {0, 1, -1}, {0, 1, 1}, {0, 0, 0}, {0, 1, 0}}, // skew
        {{0, 0, 0}, {0, 0, 2}, {-5, 1, 1}, {5, 1, 1}, {0, 0, 1}, {0, 1, 1}},  // edge against edge
    };
    // Where many pairs are equally close, the expected points pin one choice. In the collinear
    // overlap every x from 1 to 2 is at distance 0, and the second segment's start at x = 1 is
    // wanted.
    for (const auto& c : cases) {
        float p[3], q[3];
        ClosestLineSegmentPoints(c.a1, c.a2, c.b1, c.b2, p, q);
        expectPoint(p, c.cp1[0], c.cp1[1], c.cp1[2]);
        expectPoint(q, c.cp2[0], c.cp2[1], c.cp2[2]);
    }
}

TEST(Geometry, ClosestLineBoxPoints) {
    const float c[3] = {0, 0, 0}, side[3] = {2, 2, 2};
    float l[3], b[3];
    const float through1[3] = {-3, 0.5f, 0}, through2[3] = {3, 0.5f, 0};
    ClosestLineBoxPoints(through1, through2, c, kIdentity, side, l, b);
    // Many points of the segment lie inside the box, so no particular one is expected, only that
    // both outputs coincide.
    expectPoint(l, b[0], b[1], b[2]); // distance 0
    const float above1[3] = {-3, 3, 0}, above2[3] = {3, 3, 0};
    ClosestLineBoxPoints(above1, above2, c, kIdentity, side, l, b);
    EXPECT_NEAR(l[1] - b[1], 2.0f, 1e-5f);
    EXPECT_NEAR(b[1], 1.0f, 1e-6f);
    // The segment runs parallel to the top face, so any x above that face is equally close; only
    // the range is checked.
    EXPECT_LE(std::fabs(l[0]), 1.0f);
    // A segment ending before the box: its end and the nearest corner.
    const float far1[3] = {5, 5, 5}, far2[3] = {3, 3, 3};
    ClosestLineBoxPoints(far1, far2, c, kIdentity, side, l, b);
    expectPoint(l, 3, 3, 3);
    expectPoint(b, 1, 1, 1);
    // A turned box (90 degrees about z) with unequal sides.
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    // The turn's first column is (0, 1, 0), so the box's own x side lies along world y. Sides are
    // full lengths: 4 puts the top face at y = 2, one below the segment.
    const float longSide[3] = {4, 2, 2}; // 4 along world y after the turn
    const float s1[3] = {-5, 3, 0}, s2[3] = {5, 3, 0};
    ClosestLineBoxPoints(s1, s2, c, R, longSide, l, b);
    EXPECT_NEAR(b[1], 2.0f, 1e-5f);
    EXPECT_NEAR(l[1], 3.0f, 1e-5f);
}

TEST(Geometry, ClosestSegSeg) {
    float s, t;
    const float p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0};
    const float q0[3] = {1, 1, 0}, q1[3] = {3, 1, 0};
    // The result is the squared distance, as in the search below; s and t are fractions along the
    // first and second segment.
    EXPECT_NEAR(ClosestSegSeg(p0, p1, q0, q1, &s, &t), 1.0f, 1e-6f); // parallel, overlapping
    const float r0[3] = {2, 0, 0}, r1[3] = {2, 5, 0};
    EXPECT_NEAR(ClosestSegSeg(p0, p1, r0, r1, &s, &t), 0.0f, 1e-6f); // a common end
    EXPECT_NEAR(s, 1.0f, 1e-6f);
    EXPECT_NEAR(t, 0.0f, 1e-6f);
    const float x0[3] = {1, -1, 1}, x1[3] = {1, 1, 1};
    EXPECT_NEAR(ClosestSegSeg(p0, p1, x0, x1, &s, &t), 1.0f, 1e-6f); // crossing one apart
    EXPECT_NEAR(s, 0.5f, 1e-6f);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    // Against a brute-force search on a few random pairs, every region included.
    uint32_t seed = 12345;
    // A fixed seed and wrapping unsigned arithmetic give the same pairs on every run. Sixteen bits
    // of the state are scaled to the range -2 to 2.
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f * 4.0f - 2.0f;
    };
    for (int k = 0; k < 200; ++k) {
        float a[3], b[3], c[3], d[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = rnd();
            b[i] = rnd();
            c[i] = rnd();
            d[i] = rnd();
        }
        float best = 1e30f;
        for (int i = 0; i <= 100; ++i)
            for (int j = 0; j <= 100; ++j) {
                float u = i / 100.0f, v = j / 100.0f, dist = 0;
                for (int e = 0; e < 3; ++e) {
                    float diff = a[e] + u * (b[e] - a[e]) - c[e] - v * (d[e] - c[e]);
                    dist += diff * diff;
                }
                best = std::min(best, dist);
            }
        float got = ClosestSegSeg(a, b, c, d, &s, &t);
        // No sample can beat the true minimum, so the upper bound allows only for rounding. The
        // lower bound is looser because the grid can miss the minimum by half a step, 0.005 of
        // each segment's length.
        EXPECT_LE(got, best + 1e-4f) << k;
        EXPECT_GE(got, best - 0.05f) << k;
        EXPECT_TRUE(s >= 0 && s <= 1 && t >= 0 && t <= 1) << k;
    }
    EXPECT_NEAR(ClosestSegSeg(p0, p1, q0, q1, nullptr, nullptr), 1.0f, 1e-6f);
}

TEST(Geometry, ClipLineCircle) {
    const float c[3] = {0, 0, 0};
    const float p[3] = {0, 0, 0}, d[3] = {1, 0, 0};
    float t[2];
    ASSERT_EQ(ClipLineCircle(p, d, c, 2, t), 2);
    EXPECT_EQ(t[0], -2.0f);
    EXPECT_EQ(t[1], 2.0f);
    const float far[3] = {10, 0, 0}; // the stable form (|A| < |C|)
    // Solves 10 + t = -2 and 10 + t = 2, giving -12 and -8. The smaller parameter comes first even
    // when both are negative.
    ASSERT_EQ(ClipLineCircle(far, d, c, 2, t), 2);
    EXPECT_NEAR(t[0], -12.0f, 1e-5f);
    EXPECT_NEAR(t[1], -8.0f, 1e-5f);
    const float back[3] = {-10, 0, 0};
    ASSERT_EQ(ClipLineCircle(back, d, c, 2, t), 2);
    EXPECT_NEAR(t[0], 8.0f, 1e-5f);
    EXPECT_NEAR(t[1], 12.0f, 1e-5f);
    const float tangent[3] = {0, 2, 0};
    // A tangent line yields one parameter, so t[1] must not be read as a second crossing.
    ASSERT_EQ(ClipLineCircle(tangent, d, c, 2, t), 1);
    EXPECT_EQ(t[0], 0.0f);
    const float miss[3] = {0, 3, 0};
    EXPECT_EQ(ClipLineCircle(miss, d, c, 2, t), 0);
}

TEST(Geometry, ClipSegToBox) {
    const CVector centre(0, 0, 0), half(1, 1, 1);
    CVector a(-3, 2, 0), b(3, 2, 0);
    // Clipping works in place, but a rejected segment keeps its x values, although the x planes
    // alone would have cut it to -1 and 1.
    EXPECT_EQ(clipSegToBox(a, b, centre, kIdentity, half), 0);
    EXPECT_EQ(a.x, -3.0f);
    EXPECT_EQ(b.x, 3.0f);
    a = CVector(-3, 0.5f, 0);
    b = CVector(3, 0.5f, 0);
    ASSERT_EQ(clipSegToBox(a, b, centre, kIdentity, half), 1);
    EXPECT_NEAR(a.x, -1.0f, 1e-6f);
    EXPECT_NEAR(b.x, 1.0f, 1e-6f);
    // An end exactly on a plane stays put; an end past it on y is rejected later.
    a = CVector(1, 0, 0);
    b = CVector(0, 0, 0);
    ASSERT_EQ(clipSegToBox(a, b, centre, kIdentity, half), 1);
    EXPECT_EQ(a.x, 1.0f);
    const float axis[3] = {0, 1, 0};
    CVector c(0, -3, 0), d(0, 3, 0);
    // Both ends are cut and the result is 2, while clipSegToBox returned 1 for a segment cut at
    // both ends. The two return values are not interchangeable.
    EXPECT_EQ(clipSegToBoxAxis(c, d, axis, 1), 2);
    EXPECT_NEAR(c.y, -1.0f, 1e-6f);
    EXPECT_NEAR(d.y, 1.0f, 1e-6f);
    CVector e(0, -3, 0), f(0, -2, 0);
    EXPECT_EQ(clipSegToBoxAxis(e, f, axis, 1), 0);
}

TEST(Geometry, CircleDistances) {
    const float c[3] = {0, 0, 0};
    float q[3];
    // A unit circle in the plane y = 0 (the normal is R's second column).
    EXPECT_NEAR(dt2CIPT(c, kIdentity, 1, 3, 0, 0, q), 4.0f, 1e-6f);
    expectPoint(q, 1, 0, 0);
    // On the axis every circle point is equally near, at squared distance 3² + 1² = 10. FLT_MAX in
    // q[0] marks that there is no single nearest point, so test it before using q.
    EXPECT_NEAR(dt2CIPT(c, kIdentity, 1, 0, 3, 0, q), 10.0f, 1e-6f); // on the axis
    EXPECT_EQ(q[0], FLT_MAX);
    // A turned circle: its normal along x.
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    // This point is on the turned circle's axis too, 2² + 1² = 5, and the nearest-point output may
    // be null.
    EXPECT_NEAR(dt2CIPT(c, R, 1, 2, 0, 0, nullptr), 5.0f, 1e-6f);

    // Segments in general position against a search along them. (Segments
    // with a double stationary point, such as one centred over the circle,
    // are ill-conditioned for the closed-form quartic in single precision.)
    const float segments[][6] = {{2, 0.5f, -1, -3, 0.2f, 3},
                                 {0.3f, 2, 0.1f, 0.4f, -3, 0.2f},
                                 {-2, -1, 2, 5, 1.5f, -3},
                                 {0.2f, 0.3f, 0.1f, 4, 1, 1}};
    // Each row holds a start point and then a direction, not an end point; t = 1 is the start plus
    // the whole direction.
    for (const auto& sg : segments) {
        float best = FLT_MAX;
        for (int i = 0; i <= 20000; ++i) {
            float u = i / 20000.0f;
            best = std::min(best, dt2CIPT(c, kIdentity, 1, sg[0] + u * sg[3], sg[1] + u * sg[4],
                                          sg[2] + u * sg[5], nullptr));
        }
        // Starts out of range, so a kernel that never writes t fails the check below.
        float t = -1;
        float got = dt2CISG(c, kIdentity, 1, sg, sg + 3, q, &t);
        EXPECT_NEAR(got, best, 1e-3f * (1 + best)) << sg[0];
        EXPECT_TRUE(t >= 0 && t <= 1);
        EXPECT_NEAR(q[0] * q[0] + q[2] * q[2], 1.0f, 1e-4f);
    }
}

// Sorting keeps the tests independent of the order in which roots are returned. The count must be
// the one the solver wrote, since it bounds the read.
std::vector<float> sortedRoots(const float* roots, int n) {
    std::vector<float> v(roots, roots + n);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Geometry, CalcRootA) {
    float r[4];
    int n = -1;
    // Coefficients run from the constant term upwards, followed by the tolerance, and their number
    // selects the degree. This is -1 + x². The return value tells whether there are roots, and n
    // how many.
    EXPECT_EQ(CalcRootA(r, n, -1, 0, 1, 1e-5f), 1);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(sortedRoots(r, n), (std::vector<float>{-1, 1}));
    EXPECT_EQ(CalcRootA(r, n, 1, 0, 1, 1e-5f), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(CalcRootA(r, n, 4, 2, 0, 1e-5f), 1); // c2 = 0: linear
    ASSERT_EQ(n, 1);
    EXPECT_EQ(r[0], -2.0f);
    EXPECT_EQ(CalcRootA(r, n, 1, 0, 1e-5f), 0);
    // A repeated root is reported once: (x - 1)² gives n = 1, not 2.
    EXPECT_EQ(CalcRootA(r, n, 1, -2, 1, 1e-5f), 1); // a double root
    ASSERT_EQ(n, 1);
    EXPECT_EQ(r[0], 1.0f);
    // (x - 1)(x - 2)(x - 3) = x³ - 6x² + 11x - 6
    EXPECT_EQ(CalcRootA(r, n, -6, 11, -6, 1, 1e-5f), 1);
    ASSERT_EQ(n, 3);
    auto v = sortedRoots(r, n);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[static_cast<size_t>(i)], i + 1.0f, 1e-4f);
    // x³ - 8: one real root.
    EXPECT_EQ(CalcRootA(r, n, -8, 0, 0, 1, 1e-5f), 1);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(r[0], 2.0f, 1e-5f);
    // (x² - 1)(x² - 4) = x⁴ - 5x² + 4
    EXPECT_EQ(CalcRootA(r, n, 4, 0, -5, 0, 1, 1e-5f), 1);
    ASSERT_EQ(n, 4);
    v = sortedRoots(r, n);
    const float want[4] = {-2, -1, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[static_cast<size_t>(i)], want[i], 1e-4f);
    // A scaled quartic: 2(x - 1)(x - 2)(x² + 1) has two real roots.
    // (x² - 3x + 2)(x² + 1) = x⁴ - 3x³ + 3x² - 3x + 2
    EXPECT_EQ(CalcRootA(r, n, 4, -6, 6, -6, 2, 1e-5f), 1);
    ASSERT_EQ(n, 2);
    v = sortedRoots(r, n);
    EXPECT_NEAR(v[0], 1.0f, 1e-4f);
    EXPECT_NEAR(v[1], 2.0f, 1e-4f);
    EXPECT_EQ(CalcRootA(r, n, 1, 0, 0, 0, 1, 1e-5f), 0); // x⁴ + 1
    // A tolerance above the resolvent's leading 1 leaves it rootless: no roots, no garbage.
    n = -1;
    // Resetting n first proves that the zero count is written by this call and not left from an
    // earlier one.
    EXPECT_EQ(CalcRootA(r, n, 0.4f, 0, 0, 0, 4, 2.0f), 0);
    EXPECT_EQ(n, 0);
}

} // namespace

// The distance is signed: a point at 0.5 inside the unit circle gives -0.5, while the normal still
// points outwards. Outside, (0, 3) is 3 - 1 = 2 from the ellipse with semi-axes 2 and 1. Reversing
// the second axis describes the same ellipse, so the results must not change.
TEST(Geometry, DistPtEll) {
    struct Case {
        const char* name;
        float a, b, axis2y;
        float p[2];
        int root;
        float dist, q[2], n[2];
    } cases[] = {
        {"outside a circle", 1, 1, 1, {2, 0}, 0, 1, {1, 0}, {1, 0}},
        {"inside a circle", 1, 1, 1, {0.5f, 0}, 0, -0.5f, {1, 0}, {1, 0}},
        {"above an ellipse", 2, 1, 1, {0, 3}, 0, 2, {0, 1}, {0, 1}},
        {"second axis turned", 2, 1, -1, {0, 3}, 0, 2, {0, 1}, {0, 1}},
        {"beside an ellipse", 2, 1, 1, {5, 0}, 0, 3, {2, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        const SEllipse e = {{0, 0}, {1, 0}, {0, c.axis2y}, c.a, c.b};
        float q[2], n[2];
        EXPECT_NEAR(distPtEll(c.p, e, q, n, c.root), c.dist, 1e-5f) << c.name;
        EXPECT_NEAR(q[0], c.q[0], 1e-5f) << c.name;
        EXPECT_NEAR(q[1], c.q[1], 1e-5f) << c.name;
        EXPECT_NEAR(n[0], c.n[0], 1e-5f) << c.name;
        EXPECT_NEAR(n[1], c.n[1], 1e-5f) << c.name;
    }
}
} // namespace physics_geometry_test
