// Distance kernels against brute-force sampling, and their edge cases.

#include <gtest/gtest.h>

#include <random>

#include "collision/collide_primitive.h"
#include "collision/collide_utils.h"

namespace collision_collide_distance_test {
namespace {

struct Random {
    std::mt19937 engine{20261214};
    float operator()(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine); }
    CVector vec(float r) { return {(*this)(-r, r), (*this)(-r, r), (*this)(-r, r)}; }
};

SCollisionTri makeDistanceTri(const CVector& a, const CVector& b, const CVector& c) {
    SCollisionTri t{a, 0.0f, b, 0.0f, c, 0.0f, SCollisionTri::eAllFeatures};
    t.computeNormal();
    return t;
}

CVector triPoint(const SCollisionTri& tri, float s, float t) {
    return tri.V0 + (tri.V1 - tri.V0) * s + (tri.V2 - tri.V0) * t;
}

constexpr int kCases = 60;
constexpr int kSteps = 48;

// The kernel's pair must be a real pair (parameters in range, distance as
// reported) and no farther than the best sampled pair.
TEST(DistanceKernelTest, SegmentsAgainstSampling) {
    Random rnd;
    for (int i = 0; i < kCases; ++i) {
        const CVector p0 = rnd.vec(3), d0 = rnd.vec(3), p1 = rnd.vec(3);
        // Every fourth pair is parallel (scaled by a power of two, so exactly),
        // to reach the candidate list.
        static const float kScales[] = {-2.0f, -1.0f, -0.5f, 0.5f, 1.0f, 2.0f};
        const CVector d1 = i % 4 == 0 ? d0 * kScales[(i / 4) % 6] : rnd.vec(3);
        float s = -1, t = -1;
        const float dist = dt2SGSG(&p0.x, &d0.x, &p1.x, &d1.x, &s, &t);
        ASSERT_GE(s, 0.0f);
        ASSERT_LE(s, 1.0f);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        EXPECT_NEAR(dist, (p0 + d0 * s).distanceSqTo(p1 + d1 * t), 1e-3f);
        float brute = 1e30f;
        for (int a = 0; a <= kSteps; ++a)
            for (int b = 0; b <= kSteps; ++b) {
                const float v = (p0 + d0 * (a / float(kSteps))).distanceSqTo(p1 + d1 * (b / float(kSteps)));
                if (v < brute) brute = v;
            }
        EXPECT_LE(dist, brute + 1e-3f) << i;

        const CVector q = rnd.vec(4);
        float u = -1;
        const float pd = dt2SGPT(&p0.x, &d0.x, &q.x, &u);
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        float pbrute = 1e30f;
        for (int a = 0; a <= 400; ++a) pbrute = std::min(pbrute, (p0 + d0 * (a / 400.0f)).distanceSqTo(q));
        EXPECT_LE(pd, pbrute + 1e-4f);
        EXPECT_NEAR(pd, (p0 + d0 * u).distanceSqTo(q), 1e-3f);
    }
}

// The contact kernel's segment distance: the same checks, non-parallel pairs
// being exact minimisers, parallel ones (below the absolute threshold) a
// fixed pair of the overlap.
TEST(DistanceKernelTest, ContactSegmentsAgainstSampling) {
    Random rnd;
    for (int i = 0; i < kCases; ++i) {
        const CVector p = rnd.vec(3), d = rnd.vec(3), q = rnd.vec(3);
        static const float kScales[] = {-2.0f, -1.0f, -0.5f, 0.5f, 1.0f, 2.0f};
        const CVector e = i % 4 == 0 ? d * kScales[(i / 4) % 6] : rnd.vec(3);
        float s = -1, t = -1;
        const float dist = sqDistSegmentSegment(p, d, q, e, &s, &t);
        ASSERT_GE(s, 0.0f);
        ASSERT_LE(s, 1.0f);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(t, 1.0f);
        EXPECT_NEAR(dist, (p + d * s).distanceSqTo(q + e * t), 1e-3f) << i;
        float brute = 1e30f;
        for (int a = 0; a <= kSteps; ++a)
            for (int b = 0; b <= kSteps; ++b) {
                const float v = (p + d * (a / float(kSteps))).distanceSqTo(q + e * (b / float(kSteps)));
                if (v < brute) brute = v;
            }
        EXPECT_LE(dist, brute + 1e-3f) << i;
    }
}

TEST(DistanceKernelTest, ContactSegmentsParallelRules) {
    struct Case {
        const char* name;
        CVector p, d, q, e;
        float s, t, dist;
    };
    const Case cases[] = {
        // Same direction, the second segment starting behind the first: s = 0.
        {"same way, b0 > 0", {2, 1, 0}, {4, 0, 0}, {0, 0, 0}, {4, 0, 0}, 0.0f, 0.5f, 1.0f},
        // Same direction, the first wholly behind: its end against the start.
        {"same way, behind", {-6, 1, 0}, {4, 0, 0}, {0, 0, 0}, {4, 0, 0}, 1.0f, 0.0f, 5.0f},
        {"same way, overlapping", {-2, 1, 0}, {4, 0, 0}, {0, 0, 0}, {4, 0, 0}, 0.5f, 0.0f, 1.0f},
        // Opposed, the first running away from the second: both starts.
        {"opposed, b0 >= 0", {1, 1, 0}, {4, 0, 0}, {0, 0, 0}, {-4, 0, 0}, 0.0f, 0.0f, 2.0f},
        {"opposed, crossing", {-1, 1, 0}, {4, 0, 0}, {0, 0, 0}, {-4, 0, 0}, 0.25f, 0.0f, 1.0f},
        {"opposed, far behind", {-9, 1, 0}, {4, 0, 0}, {0, 0, 0}, {-2, 0, 0}, 1.0f, 1.0f, 10.0f},
    };
    for (const Case& c : cases) {
        float s = -1, t = -1;
        const float dist = sqDistSegmentSegment(c.p, c.d, c.q, c.e, &s, &t);
        EXPECT_FLOAT_EQ(s, c.s) << c.name;
        EXPECT_FLOAT_EQ(t, c.t) << c.name;
        EXPECT_FLOAT_EQ(dist, c.dist) << c.name;
    }
    // Null pointers are not written.
    EXPECT_FLOAT_EQ(sqDistSegmentSegment({0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}, nullptr, nullptr), 4.0f);
}

TEST(DistanceKernelTest, TrianglesAgainstSampling) {
    Random rnd;
    for (int i = 0; i < kCases; ++i) {
        const SCollisionTri tri = makeDistanceTri(rnd.vec(3), rnd.vec(3), rnd.vec(3));
        const CVector q = rnd.vec(4);
        float s = -1, t = -1;
        const float pd = dt2TRPT(tri, &q.x, &s, &t);
        ASSERT_GE(pd, 0.0f);
        ASSERT_GE(s, 0.0f);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(s + t, 1.0f + 1e-6f);
        EXPECT_NEAR(pd, triPoint(tri, s, t).distanceSqTo(q), 1e-3f);

        // Short segments near the triangle, some piercing it.
        const CVector p = triPoint(tri, rnd(0, 0.5f), rnd(0, 0.5f)) + rnd.vec(1.5f);
        const CVector d = rnd.vec(2);
        float u = -1;
        const float sd = dt2TRSG(tri, &p.x, &d.x, &s, &t, &u);
        ASSERT_GE(sd, 0.0f);
        ASSERT_GE(s, 0.0f);
        ASSERT_GE(t, 0.0f);
        ASSERT_LE(s + t, 1.0f + 1e-6f);
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
        EXPECT_NEAR(sd, triPoint(tri, s, t).distanceSqTo(p + d * u), 1e-3f);

        float pbrute = 1e30f, sbrute = 1e30f;
        for (int a = 0; a <= kSteps; ++a)
            for (int b = 0; a + b <= kSteps; ++b) {
                const CVector x = triPoint(tri, a / float(kSteps), b / float(kSteps));
                pbrute = std::min(pbrute, x.distanceSqTo(q));
                for (int c = 0; c <= kSteps; ++c)
                    sbrute = std::min(sbrute, x.distanceSqTo(p + d * (c / float(kSteps))));
            }
        EXPECT_LE(pd, pbrute + 1e-3f) << i;
        EXPECT_LE(sd, sbrute + 1e-3f) << i;
    }
}

TEST(DistanceKernelTest, EdgeCases) {
    const float p[3] = {0, 0, 0}, d[3] = {2, 0, 0};
    const float beyond[3] = {5, 1, 0}, behind[3] = {-5, 1, 0};
    float u = -1;
    EXPECT_EQ(dt2SGPT(p, d, beyond, &u), 10.0f);
    EXPECT_EQ(u, 1.0f);
    EXPECT_EQ(dt2SGPT(p, d, behind, &u), 26.0f);
    EXPECT_EQ(u, 0.0f);

    // Two points: s = 0, t = 1 and the squared distance of the origins.
    const float zero[3] = {0, 0, 0}, q[3] = {3, 4, 0};
    float s = -1, t = -1;
    EXPECT_EQ(dt2SGSG(p, zero, q, zero, &s, &t), 25.0f);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(t, 1.0f);
    // Overlapping collinear segments touch.
    const float p1[3] = {1, 0, 0}, d1[3] = {3, 0, 0};
    EXPECT_EQ(dt2SGSG(p, d, p1, d1, &s, &t), 0.0f);

    // Collinear vertices: no distance, nothing stored.
    const SCollisionTri line{{0, 0, 0}, 0, {1, 0, 0}, 0, {2, 0, 0}, 1, 63};
    const float far[3] = {5, 5, 5};
    s = t = u = -7;
    EXPECT_EQ(dt2TRPT(line, far, &s, &t), -3.4028235e38f);
    EXPECT_EQ(dt2TRSG(line, far, d, &s, &t, &u), -3.4028235e38f);
    EXPECT_EQ(s, -7.0f);
    EXPECT_EQ(u, -7.0f);
    // A point at V0 answers before the degeneracy test.
    EXPECT_EQ(dt2TRPT(line, zero, &s, &t), 0.0f);
    EXPECT_EQ(s, 0.0f);

    const SCollisionTri tri = makeDistanceTri({0, 0, 0}, {4, 0, 0}, {0, 0, -4});
    ASSERT_EQ(tri.normal(), CVector(0, 1, 0));
    // Piercing: distance 0 with the crossing's parameters.
    const float down[3] = {1, 2, -1}, downD[3] = {0, -4, 0};
    EXPECT_EQ(dt2TRSG(tri, down, downD, &s, &t, &u), 0.0f);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_FLOAT_EQ(u, 0.5f);
    // Both ends above the face on the same side: the nearer end.
    const float above[3] = {1, 3, -1}, aboveD[3] = {0, -2, 0};
    EXPECT_EQ(dt2TRSG(tri, above, aboveD, &s, &t, &u), 1.0f);
    EXPECT_EQ(u, 1.0f);
    // Lying in the plane, outside the triangle: answered by an edge.
    const float flat[3] = {-1, 0, 1}, flatD[3] = {6, 0, 0};
    EXPECT_EQ(dt2TRSG(tri, flat, flatD, &s, &t, &u), 1.0f);
    EXPECT_EQ(t, 0.0f);
}

} // namespace
} // namespace collision_collide_distance_test
