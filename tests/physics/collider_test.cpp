// Sphere, box and capsule colliders on their characteristic cases.
#include "physics/collision_std.h"
#include "physics/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace physics_collider_test {
namespace {

constexpr int kSkip = static_cast<int>(sizeof(Contact));

struct Geoms : ::testing::Test {
    Contact out[4];
    Geoms() { std::memset(out, 0, sizeof(out)); }
    int collide(dxGeom* a, dxGeom* b, int flags = 4) { return Collide(a, b, flags, &out[0].geom, kSkip); }
    const ContactGeom& c(int i) const { return out[i].geom; }
    static void turnToX(dxGeom* g) { // local z along world x
        const float R[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
        GeomSetRotation(g, R);
    }
};

void expectVec(const float* v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

using Colliders = Geoms;

TEST_F(Colliders, AABBs) {
    dxGeom* s = CreateSphere(nullptr, 2);
    dxGeom* b = CreateBox(nullptr, 2, 4, 6);
    dxGeom* cap = CreateCapsule(nullptr, 1, 4);
    GeomSetPosition(b, 1, 0, 0);
    turnToX(cap);
    for (dxGeom* g : {s, b, cap}) g->computeAABB();
    EXPECT_EQ(s->aabb[0], -2.0f);
    EXPECT_EQ(b->aabb[0], 0.0f);
    EXPECT_EQ(b->aabb[5], 3.0f);
    EXPECT_EQ(cap->aabb[1], 3.0f);
    EXPECT_EQ(cap->aabb[3], 1.0f);
    float lengths[3];
    GeomBoxGetLengths(b, lengths);
    EXPECT_EQ(lengths[2], 6.0f);
    GeomBoxSetLengths(b, 1, 1, 1);
    EXPECT_EQ(b->flags & kGeomAABBBad, kGeomAABBBad);
    float r, l;
    GeomCapsuleSetParams(cap, 0.5f, 3);
    GeomCapsuleGetParams(cap, &r, &l);
    EXPECT_EQ(r, 0.5f);
    EXPECT_EQ(l, 3.0f);
    GeomSphereSetRadius(s, 3);
    EXPECT_EQ(GeomSphereGetRadius(s), 3.0f);
    dxPlane plane(nullptr, 0, 1, 0, 2);
    float params[4];
    GeomPlaneGetParams(&plane, params);
    EXPECT_EQ(params[3], 2.0f);
    for (dxGeom* g : {s, b, cap}) GeomDestroy(g);
}

TEST_F(Colliders, SphereBox) {
    dxGeom* s = CreateSphere(nullptr, 0.5f);
    dxGeom* b = CreateBox(nullptr, 2, 2, 4);
    const struct {
        float x, y, z;
        int n;
        float normal[3];
        float depth;
    } cases[] = {
        {0, 1.25f, 0, 1, {0, 1, 0}, 0.25f},  // above a face
        {0, 1.0f, 0, 1, {0, 1, 0}, 0.5f},    // centre on a face: inside, not clamped
        {0, 0.75f, 0, 1, {0, 1, 0}, 0.75f},  // centre inside near the top
        {0.9f, 0, 1.5f, 1, {1, 0, 0}, 0.6f}, // inside: x face is nearest
        {0, 0, 0, 1, {-1, 0, 0}, 1.5f},      // the centre: equal faces, x first, sign -
        {0, 1.6f, 0, 0, {0, 0, 0}, 0},       // apart
        {1.2f, 1.2f, 0, 1, {0.70710677f, 0.70710677f, 0}, 0.5f - std::sqrt(0.08f)}, // near an edge
    };
    for (const auto& cs : cases) {
        GeomSetPosition(s, cs.x, cs.y, cs.z);
        ASSERT_EQ(collide(s, b), cs.n) << cs.x << " " << cs.y;
        if (!cs.n) continue;
        expectVec(c(0).normal, cs.normal[0], cs.normal[1], cs.normal[2]);
        EXPECT_NEAR(c(0).depth, cs.depth, 1e-5f);
    }
    GeomSetPosition(s, 0, 1.25f, 0);
    ASSERT_EQ(collide(s, b), 1);
    expectVec(c(0).pos, 0, 1, 0); // the closest box point
    ASSERT_EQ(collide(b, s), 1);  // swapped: the normal points to the box
    expectVec(c(0).normal, 0, -1, 0);
    GeomDestroy(s);
    GeomDestroy(b);
}

TEST_F(Colliders, SphereSphereAndCapsuleSphere) {
    dxGeom* a = CreateSphere(nullptr, 1);
    dxGeom* b = CreateSphere(nullptr, 1);
    GeomSetPosition(b, 2, 0, 0);
    ASSERT_EQ(collide(a, b), 1);
    EXPECT_EQ(c(0).depth, 0.0f);
    GeomSetPosition(b, 2.0001f, 0, 0);
    EXPECT_EQ(collide(a, b), 0);
    GeomSetPosition(b, 0, 0, 0);
    ASSERT_EQ(collide(a, b), 1);
    expectVec(c(0).normal, 1, 0, 0);
    EXPECT_EQ(c(0).depth, 2.0f);

    dxGeom* cap = CreateCapsule(nullptr, 0.5f, 4); // along z, ends at ±2
    GeomSetPosition(b, 0, 1.25f, 1.5f);            // beside the straight part
    ASSERT_EQ(collide(cap, b), 1);
    expectVec(c(0).normal, 0, -1, 0);
    EXPECT_NEAR(c(0).depth, 0.25f, 1e-6f);
    GeomSetPosition(b, 0, 0, 3.25f); // beyond an end: clamped to it
    ASSERT_EQ(collide(cap, b), 1);
    expectVec(c(0).normal, 0, 0, -1);
    EXPECT_NEAR(c(0).depth, 0.25f, 1e-6f);
    ASSERT_EQ(collide(b, cap), 1);
    expectVec(c(0).normal, 0, 0, 1);
    for (dxGeom* g : {a, b, cap}) GeomDestroy(g);
}

TEST_F(Colliders, CapsuleBox) {
    dxGeom* box = CreateBox(nullptr, 10, 2, 10); // top face y = 1
    dxGeom* cap = CreateCapsule(nullptr, 1, 4);
    turnToX(cap);

    // Lying flat, sunk 0.25: two contacts at the clipped ends of its underside.
    GeomSetPosition(cap, 0, 1.75f, 0);
    ASSERT_EQ(collide(cap, box), 2);
    for (int i = 0; i < 2; ++i) {
        expectVec(c(i).normal, 0, 1, 0);
        EXPECT_NEAR(c(i).depth, 0.25f, 1e-5f);
        EXPECT_NEAR(c(i).pos[1], 0.75f, 1e-5f);
    }
    EXPECT_NEAR(std::fabs(c(0).pos[0] - c(1).pos[0]), 4.0f, 1e-5f);

    // Hanging over the box's edge: the underside is clipped at x = 5.
    GeomSetPosition(cap, 5, 1.75f, 0);
    ASSERT_EQ(collide(cap, box), 2);
    EXPECT_NEAR(std::fmax(c(0).pos[0], c(1).pos[0]), 5.0f, 1e-5f);

    // Its segment 0.5 above the face: the closest-points normal, then two contacts of depth 0.5.
    GeomSetPosition(cap, 0, 1.5f, 0);
    ASSERT_EQ(collide(cap, box), 2);
    expectVec(c(0).normal, 0, 1, 0);
    EXPECT_NEAR(c(0).depth, 0.5f, 1e-5f);
    EXPECT_NEAR(c(1).depth, 0.5f, 1e-5f);

    // Standing upright: one contact at its lower end.
    GeomSetRotation(cap, (const float[12]){1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0});
    GeomSetPosition(cap, 0, 3.75f, 0);
    ASSERT_EQ(collide(cap, box), 1);
    expectVec(c(0).normal, 0, 1, 0);
    EXPECT_NEAR(c(0).depth, 0.25f, 1e-5f);
    EXPECT_NEAR(c(0).pos[1], 0.75f, 1e-5f);

    GeomSetPosition(cap, 0, 4.5f, 0);
    EXPECT_EQ(collide(cap, box), 0);
    GeomSetPosition(cap, 0, 3.75f, 0);
    ASSERT_EQ(collide(box, cap), 1);
    expectVec(c(0).normal, 0, -1, 0);
    GeomDestroy(cap);
    GeomDestroy(box);
}

TEST_F(Colliders, CapsuleCapsule) {
    dxGeom* a = CreateCapsule(nullptr, 1, 4);
    dxGeom* b = CreateCapsule(nullptr, 1, 4);
    turnToX(a);
    turnToX(b);
    GeomSetPosition(b, 1, 1.5f, 0); // parallel, overlapping from x = -1 to 2
    ASSERT_EQ(collide(a, b, 2), 2);
    for (int i = 0; i < 2; ++i) {
        expectVec(c(i).normal, 0, -1, 0);
        EXPECT_NEAR(c(i).depth, 0.5f, 1e-5f);
    }
    EXPECT_NEAR(c(0).pos[0], -1.0f, 1e-5f);
    EXPECT_NEAR(c(1).pos[0], 2.0f, 1e-5f);
    ASSERT_EQ(collide(a, b, 1), 1); // one allowed: the middle of the overlap
    EXPECT_NEAR(c(0).pos[0], 0.5f, 1e-5f);

    // Crossing at right angles: one contact.
    GeomSetRotation(b, (const float[12]){1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    GeomSetPosition(b, 0, 1.5f, 0);
    ASSERT_EQ(collide(a, b, 4), 1);
    expectVec(c(0).normal, 0, -1, 0);
    EXPECT_NEAR(c(0).depth, 0.5f, 1e-5f);
    GeomSetPosition(b, 0, 2.5f, 0);
    EXPECT_EQ(collide(a, b, 4), 0);
    GeomDestroy(a);
    GeomDestroy(b);
}

} // namespace
} // namespace physics_collider_test
