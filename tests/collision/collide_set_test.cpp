// Searches over triangle lists and simple shapes.

#include <gtest/gtest.h>

#include <vector>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/collision_mesh.h"
#include "tools/formats/model_writers.h"

namespace collision_collide_set_test {
namespace {

SCollisionTri makeTri(const CVector& a, const CVector& b, const CVector& c, uint32_t flags = 63) {
    SCollisionTri t{a, 0.0f, b, 0.0f, c, 0.0f, flags};
    t.computeNormal();
    return t;
}

// A floor triangle at height y, facing up.
SCollisionTri floorAt(float y) {
    return makeTri({-5, y, 5}, {5, y, 5}, {0, y, -5});
}

TEST(TriListTest, RaysKeepTheNearestHitOrStopAtTheFirst) {
    const SCollisionTri tris[3] = {floorAt(-3), floorAt(-1), floorAt(-2)};
    CCollisionInfo q;
    q.setupRay({0, 0, 0}, {0, -10, 0});
    EXPECT_EQ(q.intersectTriList(tris, 3), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.1f);
    EXPECT_EQ(q.ownResult.context.face, 1);
    EXPECT_EQ(q.context.face, -1);

    q.setupRay({0, 0, 0}, {0, -10, 0});
    q.stopAtFirstHit = true;
    EXPECT_EQ(q.intersectTriList(tris, 3), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.3f);
    EXPECT_EQ(q.ownResult.context.face, 0);
    EXPECT_EQ(q.context.face, -1);
}

TEST(TriListTest, TrianglesAreOneSided) {
    const SCollisionTri floor = floorAt(0);
    CCollisionInfo q;
    q.setupRay({0, -1, 0}, {0, 1, 0}); // from below, along the normal
    EXPECT_EQ(q.intersectTriangle(floor), 0);
    q.setupRay({0, 0, 0}, {0, -1, 0}); // on the plane, against the normal
    EXPECT_EQ(q.intersectTriangle(floor), 1);
    EXPECT_EQ(q.tHit, 0.0f);
    EXPECT_EQ(q.ownResult.normal, CVector(0, 1, 0));
    EXPECT_EQ(q.ownResult.sourceTri.get(), nullptr);
    EXPECT_EQ(q.ownResult.triCopy.tri.V2, floor.V2);
    q.setupRay({20, 1, 0}, {20, -1, 0}); // beside it
    EXPECT_EQ(q.intersectTriangle(floor), 0);
}

TEST(TriListTest, ParticlesHitTheFirstRootFromAbove) {
    const SCollisionTri floor = makeTri({-5, 0, 5}, {5, 0, 5}, {0, 0, -5});
    CCollisionInfo q;
    // Thrown up from 1 ft: y = 1 + 16 s - 16 s², down through y = 0 after the apex.
    q.setupParticle({0, 1, 0}, {0, 16, 0}, {0, -32, 0}, 2.0f);
    ASSERT_EQ(q.intersectTriangle(floor), 1);
    const float s = q.tHit;
    EXPECT_NEAR(1.0f + 16.0f * s - 16.0f * s * s, 0.0f, 1e-4f);
    EXPECT_GT(s, 0.5f);
    // Coming up from below the edge and through the triangle: not reported.
    q.setupParticle({0, -1, 8}, {0, 12, -8}, {0, -4, 0}, 2.0f);
    EXPECT_EQ(q.intersectTriangle(floor), 0);
}

TEST(TriListTest, GeomQueriesTestOverlappingTrianglesWithoutStopping) {
    const SCollisionTri tris[3] = {floorAt(0), floorAt(10), floorAt(0.2f)};
    CCollisionInfo owner;
    const float c[3] = {0, 0.3f, 0};
    owner.setupSphereODE(c, 0.5f);
    SCollisionResult slots[12];
    owner.setResultList(slots, 0, 12);
    EXPECT_EQ(owner.intersectTriListODE(tris, 3), 1);
    EXPECT_EQ(owner.resultCount, 2);
    EXPECT_EQ(owner.context.face, 2); // the last index tested
    EXPECT_EQ(owner.intersectTriListODE(tris, 0), 0);
}

TEST(ShapeSearchTest, Boxes) {
    const CBoundingBox3D box{{-1, -1, -1}, {1, 1, 1}};
    CCollisionInfo q;
    q.setupRay({0, 0, 0}, {5, 0, 0}); // starts inside
    ASSERT_EQ(q.intersectBox(box), 1);
    EXPECT_EQ(q.tHit, 0.0f);
    EXPECT_EQ(q.ownResult.point, CVector(0, 0, 0));
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));
    q.setupRay({-5, 0, 0}, {5, 0, 0});
    ASSERT_EQ(q.intersectBox(box), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.4f);
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));
    q.setupRay({-5, 0, 0}, {-2, 0, 0}); // ends before the box
    EXPECT_EQ(q.intersectBox(box), 0);

    // A sphere-type query keeps squared distances in tHit.
    q.setDefaults();
    q.setPrimitiveType(eCollisionPrimSphere);
    q.sphere.setup(CVector(0, 5, 0), 1.0f);
    q.updateIntersectT(1.00001f);
    EXPECT_EQ(q.intersectBox(box), 0);
    q.updateIntersectT(20.0f);
    ASSERT_EQ(q.intersectBox(box), 1);
    EXPECT_EQ(q.tHit, 16.0f);
    EXPECT_EQ(q.ownResult.normal, CVector(0, 1, 0));

    // A moving sphere against the box's twelve triangles.
    q.setupMovingSphere({0, 5, 0}, 0.5f, {0, -10, 0});
    ASSERT_EQ(q.intersectBox(box), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.35f);
    EXPECT_EQ(q.ownResult.normal, CVector(0, 1, 0));
}

TEST(ShapeSearchTest, SpheresAndCapsules) {
    CCollisionInfo q;
    q.setupRay({0, 0, 0}, {10, 0, 0}); // starts inside
    ASSERT_EQ(q.intersectSphere({0.5f, 0, 0}, 1.0f), 1);
    EXPECT_EQ(q.tHit, 0.0f);
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));
    q.setupRay({0, 0, 0}, {10, 0, 0});
    ASSERT_EQ(q.intersectSphere({5, 0, 0}, 1.0f), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.4f);
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));

    // A capsule lying along x: a sphere falling onto its middle meets the
    // side; all three parts are tried and the earliest stays.
    q.setupMovingSphere({2, 5, 0}, 0.5f, {0, -10, 0});
    ASSERT_EQ(q.intersectCapsule({0, 0, 0}, {4, 0, 0}, 1.0f), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.35f);
    EXPECT_EQ(q.ownResult.normal, CVector(0, 1, 0));
    // Falling past its end: the end sphere answers.
    q.setupMovingSphere({4.5f, 5, 0}, 0.5f, {0, -10, 0});
    ASSERT_EQ(q.intersectCapsule({0, 0, 0}, {4, 0, 0}, 1.0f), 1);
    EXPECT_GT(q.ownResult.normal.x, 0.0f);

    q.setupRay({2, 5, 0}, {2, -5, 0});
    ASSERT_EQ(q.intersectCylinder({0, 0, 0}, {4, 0, 0}, 1.0f), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.4f);
    EXPECT_EQ(q.ownResult.normal, CVector(0, 1, 0));
}

TEST(ShapeSearchTest, MovingCapsules) {
    CCollisionInfo q;
    // A vertical capsule moving along +x into a sphere: its side meets it.
    q.setupCapsule({0, 0, 0}, {0, 4, 0}, 0.5f, {10, 0, 0});
    ASSERT_EQ(q.intersectSphere({5, 2, 0}, 1.0f), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.35f);
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));
    EXPECT_FLOAT_EQ(q.ownResult.point.x, 4.0f); // the capsule's surface

    // Against a tube across its path (along z): the sides meet.
    q.setupCapsule({0, 0, 0}, {0, 4, 0}, 0.5f, {10, 0, 0});
    ASSERT_EQ(q.tubeSweepTube(q.capsule, {5, 2, 3}, {5, 2, -3}, 0.5f), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.4f);
    EXPECT_EQ(q.ownResult.normal, CVector(-1, 0, 0));
    EXPECT_EQ(q.ownResult.t, 3.4028235e38f); // left as reset
    // Parallel tubes never meet this way.
    q.setupCapsule({0, 0, 0}, {0, 4, 0}, 0.5f, {10, 0, 0});
    EXPECT_EQ(q.tubeSweepTube(q.capsule, {5, 4, 0}, {5, 0, 0}, 0.5f), 0);
}

// A model's collision mesh answers through its tree; a mesh without one (or
// no mesh) answers nothing.
TEST(ShapeSearchTest, CollisionMeshesAnswerThroughTheirTree) {
    testsupport::CollisionMeshDesc d;
    d.vertices = {{0, 0, 0}, {0, 0, 4}, {4, 0, 4}, {4, 0, 0}};
    d.triangles = {{0, 1, 2}, {0, 2, 3}};
    const std::string bytes = testsupport::buildCollisionMesh(d);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CCollisionMesh mesh;
    DynamicString error;
    ASSERT_TRUE(mesh.loadBinaryChecked(in, error)) << error.c_str();
    ASSERT_NE(mesh.tree, nullptr);

    CCollisionInfo q;
    q.setupRay(CVector(1, 5, 3), CVector(1, -5, 3));
    EXPECT_EQ(q.intersectCollisionMesh(&mesh), 1);
    EXPECT_FLOAT_EQ(q.tHit, 0.5f);
    ASSERT_EQ(q.resultCount, 1);
    EXPECT_EQ(q.results[0].normal, CVector(0, 1, 0));

    CCollisionInfo miss;
    miss.setupRay(CVector(10, 5, 3), CVector(10, -5, 3));
    EXPECT_EQ(miss.intersectCollisionMesh(&mesh), 0);

    CCollisionMesh bare;
    bare.allocMemory(3, 0);
    EXPECT_EQ(q.intersectCollisionMesh(&bare), 0);
    EXPECT_EQ(q.intersectCollisionMesh(nullptr), 0);
}

TEST(GroundColourTest, EachSurfaceHasItsColour) {
    struct Case {
        int type;
        uint32_t argb;
    };
    const Case cases[] = {{2, 0xFF808080u},  {13, 0xFF808080u}, {6, 0xFF0000C8u},  {26, 0xFF0000C8u},
                          {11, 0xFFFF0000u}, {16, 0xFFB4988Fu}, {17, 0xFFC8C8C8u}, {18, 0xFF646464u},
                          {29, 0xFF825748u}, {0, 0xFFFF00FFu},  {14, 0xFFFF00FFu}, {40, 0xFFFF00FFu},
                          {-1, 0xFFFF00FFu}};
    for (const Case& c : cases) EXPECT_EQ(getGroundTypeDebugColor(c.type), c.argb) << c.type;
}

} // namespace
} // namespace collision_collide_set_test
