// Sphere tests: resting contacts, sweeps, and one answer for a shared edge.

#include <gtest/gtest.h>

#include "collision/collide_main.h"

namespace collision_collide_sphere_test {
namespace {

SCollisionTri makeTri(const CVector& a, const CVector& b, const CVector& c, uint32_t flags) {
    SCollisionTri t{a, 0.0f, b, 0.0f, c, 0.0f, flags};
    t.computeNormal();
    return t;
}

// A unit square in y = 0 split along its diagonal A-C; the diagonal is
// unflagged in both triangles unless asked.
struct Quad {
    explicit Quad(bool flagDiagonal)
        : first(makeTri({0, 0, 0}, {1, 0, 0}, {1, 0, -1}, flagDiagonal ? 63u : 63u & ~4u)),
          second(makeTri({0, 0, 0}, {1, 0, -1}, {0, 0, -1}, flagDiagonal ? 63u : 63u & ~1u)) {}
    SCollisionTri first, second;
};

SCollisionSphere sphereAt(const CVector& c, float r) {
    SCollisionSphere s;
    s.setup(c, r);
    return s;
}

int sweepDown(const SCollisionTri& tri, const CVector& centre) {
    CCollisionInfo q;
    q.setupMovingSphere(centre, 0.25f, {0, -2, 0});
    return q.sphereSweepTriangle(q.sphere, tri);
}

TEST(SphereSweepTest, ASharedEdgeIsAnsweredByOneTriangle) {
    const Quad quad(false);
    ASSERT_EQ(quad.first.normal(), CVector(0, 1, 0));
    ASSERT_EQ(quad.second.normal(), CVector(0, 1, 0));
    for (const float f : {0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
        const CVector onEdge(f, 1.0f, -f);
        const int a = sweepDown(quad.first, onEdge), b = sweepDown(quad.second, onEdge);
        EXPECT_EQ(a + b, 1) << f;
        EXPECT_EQ(b, 1) << f; // the edge runs from the larger end point in the second
    }
    const Quad flagged(true);
    EXPECT_EQ(sweepDown(flagged.first, {0.5f, 1, -0.5f}) + sweepDown(flagged.second, {0.5f, 1, -0.5f}), 2);
}

TEST(SphereSweepTest, FaceEdgeAndVertexHits) {
    const SCollisionTri tri = makeTri({0, 0, 0}, {4, 0, 0}, {0, 0, -4}, 63);
    CCollisionInfo q;
    // Straight onto the face: t where the sphere touches the plane.
    q.setupMovingSphere({1, 2, -1}, 0.5f, {0, -4, 0});
    ASSERT_EQ(q.sphereSweepTriangle(q.sphere, tri), 1);
    EXPECT_FLOAT_EQ(q.tHit, 1.5f / 4.0f);
    EXPECT_EQ(q.ownResult.normal, CVector(0, 1, 0));
    EXPECT_FLOAT_EQ(q.ownResult.point.y, 0.0f);
    EXPECT_EQ(q.ownResult.triCopy.tri.V1, tri.V1);

    // Beside the triangle, sliding past the edge V0V1 (z = 0) from outside:
    // touches the edge, normal out of the edge.
    q.setupMovingSphere({2, 0.25f, 1}, 0.5f, {0, -0.25f, -1});
    ASSERT_EQ(q.sphereSweepTriangle(q.sphere, tri), 1);
    EXPECT_GT(q.tHit, 0.0f);
    EXPECT_LT(q.tHit, 1.0f);
    EXPECT_NEAR(q.ownResult.normal.lengthSq(), 1.0f, 1e-5f);
    EXPECT_GT(q.ownResult.normal.z, 0.0f);
    EXPECT_EQ(q.ownResult.sourceTri.get(), &tri);
    EXPECT_EQ(q.currentTri, nullptr);

    // Toward the corner V1 from beyond it.
    q.setupMovingSphere({6, 0.3f, 1}, 0.5f, {-3, -0.3f, -1.5f});
    ASSERT_EQ(q.sphereSweepTriangle(q.sphere, tri), 1);
    EXPECT_EQ(q.ownResult.point, tri.V1);

    // Moving away from the face never hits it, even overlapping it.
    q.setupMovingSphere({1, 0.2f, -1}, 0.5f, {0, 2, 0});
    EXPECT_EQ(q.sphereSweepTriangle(q.sphere, tri), 0);
    EXPECT_EQ(q.tHit, 1.00001f);
}

TEST(SphereSweepTest, AShallowDipAtTheStartStillHitsTheFace) {
    const SCollisionTri tri = makeTri({-5, 0, 5}, {5, 0, 5}, {0, 0, -5}, 63);
    CCollisionInfo q;
    // tMin = -1/12 for a motion of 1 ft: a dip of 0.05 ft is allowed.
    q.setupMovingSphere({0, 0.45f, 0}, 0.5f, {0, -1, 0});
    ASSERT_EQ(q.sphereSweepTriangle(q.sphere, tri), 1);
    EXPECT_LT(q.tHit, 0.0f);
    EXPECT_FLOAT_EQ(q.tHit, -0.05f);
}

TEST(SphereSweepTest, PurposeEightIgnoresSteepSides) {
    // A wall the sphere grazes: its normal lies mostly across the motion (+x).
    const SCollisionTri wall = makeTri({-5, -5, 2.1f}, {2.5f, 5, -0.15f}, {10, -5, -2.4f}, 63);
    ASSERT_LT(wall.nz, -0.9f);
    ASSERT_LT(wall.nx, -0.2f);
    for (const int purpose : {0, 8}) {
        CCollisionInfo q;
        q.purpose = purpose;
        q.sideNormalLimitSq = 0.5f;
        q.setupMovingSphere({0, 0, 0}, 0.5f, {4, 0, 0});
        EXPECT_EQ(q.sphereSweepTriangle(q.sphere, wall), purpose == 8 ? 0 : 1) << purpose;
    }
}

TEST(SphereSweepTest, SpheresAndTubes) {
    CCollisionInfo q;
    q.setupMovingSphere({0, 0, 0}, 1.0f, {10, 0, 0});
    ASSERT_EQ(q.sphereSweepSphere(q.sphere, {5, 0, 0}, 1.0f), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.3f);
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));
    EXPECT_EQ(q.ownResult.point, CVector(4, 0, 0));
    EXPECT_EQ(q.ownResult.t, q.tHit);
    EXPECT_EQ(q.ownResult.tEnd, 3.4028235e38f);
    // Overlapping at the start: t = 0.
    q.setupMovingSphere({0, 0, 0}, 1.0f, {10, 0, 0});
    ASSERT_EQ(q.sphereSweepSphere(q.sphere, {1, 0, 0}, 1.0f), 1);
    EXPECT_EQ(q.tHit, 0.0f);
    // Coincident centres without motion.
    q.setupMovingSphere({3, 3, 3}, 1.0f, {0, 0, 0});
    ASSERT_EQ(q.sphereSweepSphere(q.sphere, {3, 3, 3}, 2.0f), 1);
    EXPECT_EQ(q.ownResult.normal, CVector(0, 0, 1));
    EXPECT_EQ(q.ownResult.depth, 2.0f);
    EXPECT_EQ(q.ownResult.point, CVector(3, 3, 1));

    // A tube along y: hit across it, never along it.
    q.setupMovingSphere({-5, 1, 0}, 0.5f, {10, 0, 0});
    ASSERT_EQ(q.sphereSweepTube(q.sphere, CVector(0, 0, 0), CVector(0, 4, 0), 0.5f), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.4f);
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));
    q.setupMovingSphere({0.2f, -5, 0}, 0.5f, {0, 10, 0});
    EXPECT_EQ(q.sphereSweepTube(q.sphere, CVector(0, 0, 0), CVector(0, 4, 0), 0.5f), 0);
    // Passing beyond the tube's end.
    q.setupMovingSphere({-5, 6, 0}, 0.5f, {10, 0, 0});
    EXPECT_EQ(q.sphereSweepTube(q.sphere, CVector(0, 0, 0), CVector(0, 4, 0), 0.5f), 0);
}

TEST(SpherePenetrateTest, Contacts) {
    const SCollisionTri tri = makeTri({0, 0, 0}, {4, 0, 0}, {0, 0, -4}, 63);
    SCollisionResult slots[4];
    CCollisionInfo q;
    q.setResultList(slots, 0, 4);
    // Over the face.
    EXPECT_EQ(q.spherePenetrateTriangle(sphereAt({1, 0.3f, -1}, 0.5f), tri), 1);
    EXPECT_FLOAT_EQ(slots[0].depth, 0.2f);
    EXPECT_EQ(slots[0].normal, CVector(0, 1, 0));
    EXPECT_EQ(slots[0].point, CVector(1, 0, -1));
    // In the plane or behind it: nothing.
    EXPECT_EQ(q.spherePenetrateTriangle(sphereAt({1, 0, -1}, 0.5f), tri), 0);
    EXPECT_EQ(q.spherePenetrateTriangle(sphereAt({1, -0.1f, -1}, 0.5f), tri), 0);
    // Beside the edge x = 0 (V2V0): the edge's normal when the edge is a feature,
    // the face normal when it is shared.
    q.resetIntersectionResults();
    EXPECT_EQ(q.spherePenetrateTriangle(sphereAt({-0.3f, 0.1f, -1}, 0.5f), tri), 1);
    EXPECT_LT(slots[0].normal.x, -0.9f);
    SCollisionTri shared = tri;
    shared.flags = 63u & ~4u;
    q.resetIntersectionResults();
    EXPECT_EQ(q.spherePenetrateTriangle(sphereAt({-0.3f, 0.1f, -1}, 0.5f), shared), 1);
    EXPECT_EQ(slots[0].normal, CVector(0, 1, 0));

    q.resetIntersectionResults();
    ASSERT_EQ(q.spherePenetrateSphere(sphereAt({0, 1.5f, 0}, 1.0f), {0, 0, 0}, 1.0f), 1);
    EXPECT_EQ(slots[0].normal, CVector(0, 1, 0)); // from the other sphere to the query's
    EXPECT_EQ(slots[0].point, CVector(0, 1, 0));
    EXPECT_EQ(slots[0].depth, 0.5f);
    EXPECT_EQ(q.spherePenetrateSphere(sphereAt({0, 2.5f, 0}, 1.0f), {0, 0, 0}, 1.0f), 0);

    q.resetIntersectionResults();
    ASSERT_EQ(q.spherePenetrateCapsule(sphereAt({1, 1.5f, 0}, 1.0f), {0, 0, 0}, {4, 0, 0}, 1.0f), 1);
    EXPECT_EQ(slots[0].normal, CVector(0, -1, 0)); // toward the capsule's axis
    EXPECT_EQ(slots[0].point, CVector(1, 0.5f, 0));
    EXPECT_EQ(slots[0].depth, 0.5f);
}

TEST(EdgeOwnershipTest, TheEdgeGoesToTheTriangleWhereItRunsDownward) {
    // Edge V0V1 from (1, 0, 0) to (0, 0, 0) runs from the larger end: ignored.
    SCollisionTri t = makeTri({1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 63u & ~1u);
    EXPECT_TRUE(isTriEdgeIgnored(t, 0.5f, 0.0f));
    EXPECT_FALSE(isTriEdgeIgnored(t, 0.0f, 0.0f) && (t.flags & 8)); // its flagged vertex answers
    t = makeTri({0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 63u & ~1u);
    EXPECT_FALSE(isTriEdgeIgnored(t, 0.5f, 0.0f));
    EXPECT_FALSE(isTriEdgeIgnored(t, 0.3f, 0.3f)); // not on an edge
    float mx, my, mz;
    EXPECT_EQ(calcEdgePlane0(mx, my, mz, t), 1.0f);
    EXPECT_EQ(CVector(mx, my, mz), CVector(0, 0, -1)); // into the triangle
}

using SphereDeathTest = ::testing::Test;

TEST(SphereDeathTest, AListWithoutSlotsCannotHoldAHit) {
    EXPECT_EXIT(
        {
            CCollisionInfo q;
            q.setResultList(nullptr, 0, 0);
            q.spherePenetrateSphere(sphereAt({0, 1, 0}, 1.0f), {0, 0, 0}, 1.0f);
        },
        testing::ExitedWithCode(70), "Invalid interesection point");
    EXPECT_EXIT(
        {
            CCollisionInfo q;
            q.setupMovingSphere({0, 0, 0}, 1.0f, {10, 0, 0});
            q.setResultList(nullptr, 0, 0);
            q.sphereSweepSphere(q.sphere, {5, 0, 0}, 1.0f);
        },
        testing::ExitedWithCode(70), "Invalid interesection point");
    EXPECT_EXIT(
        {
            static const SCollisionTri tri = makeTri({-5, 0, 5}, {5, 0, 5}, {0, 0, -5}, 63);
            CCollisionInfo q;
            q.setupMovingSphere({0, 2, 0}, 0.5f, {0, -4, 0});
            q.setResultList(nullptr, 0, 0);
            q.sphereSweepTriangle(q.sphere, tri);
        },
        testing::ExitedWithCode(70), "Invalid intersection point");
}

} // namespace
} // namespace collision_collide_sphere_test
