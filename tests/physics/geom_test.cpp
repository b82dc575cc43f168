// Geoms and spaces: poses, bodies, transforms, flags, lists and the collider table.
#include "physics/collision_convex.h"
#include "physics/collision_std.h"
#include "physics/velocity.h"
#include "tools/formats/physics_scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace physics_geom_test {
namespace {

using physicstest::CTestSpace;

// A geom of no concrete class, for the table's bounds.
class BareGeom : public dxGeom {
public:
    BareGeom() : dxGeom(nullptr, 0) {}
    void computeAABB() override {}
};

TEST(ColliderTable, TableOrderAndSwaps) {
    initColliders();
    const struct {
        int a, b;
        ColliderFn fn;
        int swap;
    } cases[] = {
        {kSphereClass, kSphereClass, CollideSphereSphere, 0},
        {kSphereClass, kBoxClass, CollideSphereBox, 0},
        {kBoxClass, kSphereClass, CollideSphereBox, 1},
        {kCapsuleClass, kSphereClass, CollideCapsuleSphere, 0},
        {kSphereClass, kCapsuleClass, CollideCapsuleSphere, 1},
        {kCapsuleClass, kBoxClass, CollideCapsuleBox, 0},
        {kBoxClass, kCapsuleClass, CollideCapsuleBox, 1},
        {kCapsuleClass, kCapsuleClass, CollideCapsuleCapsule, 0},
        {kSetClass, kSetClass, nullptr, 0},
        {kSpaceClass, kSphereClass, nullptr, 0},
        {kPlaneClass, kSetClass, nullptr, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colliders[c.a][c.b].fn, c.fn) << c.a << "," << c.b;
        if (c.fn) {
            EXPECT_EQ(colliders[c.a][c.b].swap, c.swap) << c.a << "," << c.b;
        }
    }
}

TEST(ColliderTable, CollideGuardsAndSwapsNormals) {
    CTestSpace space;
    dxGeom* s = CreateSphere(nullptr, 1);
    dxGeom* box = CreateBox(nullptr, 2, 2, 2);
    GeomSetPosition(s, 0, 1.5f, 0);
    Contact contacts[4];
    std::memset(contacts, 0, sizeof(contacts));
    const int skip = static_cast<int>(sizeof(Contact));
    EXPECT_EQ(Collide(s, s, 4, &contacts[0].geom, skip), 0);
    ASSERT_EQ(Collide(s, box, 4, &contacts[0].geom, skip), 1);
    EXPECT_EQ(contacts[0].geom.normal[1], 1.0f); // from the box to the sphere
    ASSERT_EQ(Collide(box, s, 4, &contacts[0].geom, skip), 1);
    EXPECT_EQ(contacts[0].geom.normal[1], -1.0f); // from the sphere to the box
    EXPECT_EQ(contacts[0].geom.depth, 0.5f);
    BareGeom bare;
    EXPECT_EQ(Collide(&bare, s, 4, &contacts[0].geom, skip), 0);
    EXPECT_EQ(Collide(s, &bare, 4, &contacts[0].geom, skip), 0);
    EXPECT_EQ(Collide(&space, s, 4, &contacts[0].geom, skip), 0);
    GeomDestroy(s);
    GeomDestroy(box);
}

TEST(Geom, NewGeomDefaults) {
    CTestSpace space;
    dxGeom* other = CreateBox(&space, 1, 1, 1);
    dxGeom* g = CreateSphere(&space, 2);
    EXPECT_EQ(GeomGetClass(g), kSphereClass);
    EXPECT_EQ(g->flags, kGeomDirty | kGeomAABBBad | kGeomPlaceable | kGeomEnabled | kGeomMoved);
    EXPECT_EQ(space.first, g);
    EXPECT_EQ(g->next, other);
    EXPECT_EQ(space.count, 2);
    EXPECT_EQ(g->categoryBits, 0xFFFFFFFFu);
    EXPECT_EQ(GeomGetCollideBits(g), 0xFFFFFFFFu);
    EXPECT_EQ(g->sweepIndex, -1);
    EXPECT_EQ(g->leafCacheIndex, -1);
    EXPECT_EQ(g->lastPosition, nullptr);
    const float* p = GeomGetPosition(g);
    const float* R = GeomGetRotation(g);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(R[0], 1.0f);
    EXPECT_EQ(R[5], 1.0f);
    EXPECT_EQ(R[1], 0.0f);
    EXPECT_EQ(GeomGetSizeInBytes(g), static_cast<int>(sizeof(dxSphere)) + 64);
    GeomSetCategoryBits(g, 0x1234567890ul);
    EXPECT_EQ(g->categoryBits, 0x34567890u);
    g->recomputeAABB();
    EXPECT_EQ(g->aabb[1], 2.0f);
    EXPECT_EQ(g->flags & kGeomAABBBad, 0u);
}

TEST(Geom, EnableDisableMarkMovedOnlyOnChange) {
    CTestSpace space;
    dxGeom* g = CreateSphere(&space, 1);
    g->flags &= ~(kGeomDirty | kGeomMoved);
    GeomEnable(g);
    EXPECT_EQ(g->flags & kGeomMoved, 0u);
    GeomDisable(g);
    EXPECT_EQ(g->flags & kGeomMoved, kGeomMoved);
    EXPECT_EQ(GeomIsEnabled(g), 0);
    GeomEnable(g);
    EXPECT_NE(GeomIsEnabled(g), 0);
}

TEST(Geom, BodyAttachAndDetach) {
    dxWorld* w = WorldCreate();
    dxBody* b = BodyCreate(w);
    BodySetPosition(b, 1, 2, 3);
    dxGeom* g = CreateBox(nullptr, 1, 1, 1);
    GeomSetBody(g, b);
    EXPECT_EQ(GeomGetPosition(g), b->position);
    EXPECT_EQ(g->lastPosition, b->lastPosition);
    EXPECT_EQ(b->geoms, g);
    EXPECT_EQ(GeomGetSizeInBytes(g), static_cast<int>(sizeof(dxBox)));
    g->flags = kGeomPlaceable | kGeomEnabled;
    GeomSetBody(g, b); // the same body: nothing
    EXPECT_EQ(g->flags & kGeomMoved, 0u);
    dxGeom* g2 = CreateSphere(nullptr, 1);
    GeomSetBody(g2, b);
    EXPECT_EQ(b->geoms, g2); // newest first
    EXPECT_EQ(GeomGetBodyNext(g2), g);
    GeomSetPosition(g2, 4, 5, 6); // through the body: moves both
    EXPECT_EQ(GeomGetPosition(g)[1], 5.0f);
    GeomSetBody(g, nullptr);
    EXPECT_NE(GeomGetPosition(g), b->position);
    EXPECT_EQ(GeomGetPosition(g)[2], 6.0f);
    EXPECT_EQ(g->lastPosition, nullptr);
    EXPECT_EQ(b->geoms, g2);
    EXPECT_EQ(g2->bodyNext, nullptr);
    GeomDestroy(g2); // unlinks itself from the body
    EXPECT_EQ(b->geoms, nullptr);
    GeomDestroy(g);
    WorldDestroy(w);
}

TEST(Geom, OffsetTransforms) {
    dxWorld* w = WorldCreate();
    dxBody* b = BodyCreate(w);
    BodySetPosition(b, 1, 2, 3);
    dxGeom* g = CreateSphere(nullptr, 1);
    float offset[3] = {0, 1, 0};
    GeomCreateTransform(g, offset, nullptr);
    EXPECT_EQ(GeomIsTransformed(g), 1);
    GeomSetBody(g, b);
    const float* p = GeomGetPosition(g);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 3.0f);
    EXPECT_EQ(p[2], 3.0f);
    EXPECT_EQ(g->lastPosition[1], 3.0f);
    // Turning the body turns the offset: a quarter turn about z takes +y to -x.
    const float R[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    BodySetRotation(b, R);
    EXPECT_NEAR(p[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p[1], 2.0f, 1e-6f);
    EXPECT_NEAR(g->lastPosition[0], 0.0f, 1e-6f); // a teleport leaves no motion
    GeomSetTransformPosition(g, 0, 0, 2);
    EXPECT_NEAR(p[2], 5.0f, 1e-6f);
    EXPECT_EQ(GeomGetTransformPosition(g)[2], 2.0f);
    // A tunnelling body keeps the step's starting position.
    b->position[0] = 5;
    g->computeFinalTx(); // a step's start: the last position follows
    EXPECT_NEAR(g->lastPosition[0], 1.0f, 1e-6f);
    b->tunnelState = 2;
    b->position[0] = 10;
    g->computeFinalTx();
    EXPECT_NEAR(g->lastPosition[0], 1.0f, 1e-6f);
    EXPECT_NEAR(p[0], 10.0f, 1e-6f);
    b->tunnelState = 0;
    GeomSetBody(g, nullptr); // the last pose kept in a fresh block
    EXPECT_NEAR(GeomGetPosition(g)[0], 10.0f, 1e-6f);
    GeomSetPosition(g, 0, 0, 0);
    EXPECT_NEAR(GeomGetPosition(g)[2], 2.0f, 1e-6f);
    GeomDestroy(g);
    WorldDestroy(w);
}

// The cylinder's box bounds its cross-section by the square around it, and
// its axis is the rotation's second column.
TEST(Geom, CylinderBoxAndParams) {
    dxGeom* g = CreateCylinder(nullptr, 0.5f, 4.0f);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->classId, kCylinderClass);
    GeomSetPosition(g, 1, 2, 3);
    g->recomputeAABB();
    EXPECT_EQ(g->aabb[0], 0.5f);
    EXPECT_EQ(g->aabb[1], 1.5f);
    EXPECT_EQ(g->aabb[2], 0.0f);
    EXPECT_EQ(g->aabb[3], 4.0f);
    EXPECT_EQ(g->aabb[5], 3.5f);
    // Lying along x: the half length goes to x, the radius to y and z.
    const float R[12] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0};
    GeomSetRotation(g, R);
    g->recomputeAABB();
    EXPECT_EQ(g->aabb[1] - g->aabb[0], 4.0f);
    EXPECT_EQ(g->aabb[3] - g->aabb[2], 1.0f);
    EXPECT_EQ(g->aabb[5] - g->aabb[4], 1.0f);

    GeomCylinderSetParams(g, 2.0f, 1.0f);
    float radius = 0, length = 0;
    dxGeom* hull = g;
    GeomCylinderGetParams(g, &radius, &length, &hull);
    EXPECT_EQ(radius, 2.0f);
    EXPECT_EQ(length, 1.0f);
    // The companion prism keeps the shape it was built with.
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(GeomGetClass(hull), kConvexClass);
    EXPECT_EQ(static_cast<dxConvex*>(hull)->numVerts, 8);
    GeomCylinderGetParams(g, &radius, &length, nullptr);
    EXPECT_EQ(GeomGetSizeInBytes(g), static_cast<int>(sizeof(dxCylinder)) + 64);
    GeomDestroy(g);
}

TEST(Space, ListCacheAndMovedChain) {
    CTestSpace outer;
    auto* inner = new CTestSpace;
    SpaceAdd(&outer, inner);
    dxGeom* a = CreateSphere(inner, 1);
    dxGeom* b = CreateSphere(inner, 1);
    dxGeom* c = CreateSphere(inner, 1);
    // List order: newest first.
    EXPECT_EQ(inner->getGeom(0), c);
    EXPECT_EQ(inner->getGeom(1), b);
    EXPECT_EQ(inner->currentGeom, b);
    EXPECT_EQ(inner->getGeom(2), a);
    EXPECT_EQ(inner->getGeom(5), nullptr);
    EXPECT_EQ(inner->getGeom(1), b);

    // Clean everything, then move a: it goes to the head and both spaces learn of it.
    for (dxGeom* g : {a, b, c, static_cast<dxGeom*>(inner)})
        g->flags &= ~(kGeomDirty | kGeomAABBBad | kGeomMoved);
    GeomMoved(a);
    EXPECT_EQ(inner->first, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(inner->flags & kGeomMoved, kGeomMoved);
    EXPECT_EQ(outer.flags & kGeomDirty, kGeomDirty);
    // Moving an already dirty geom does not reorder its list.
    inner->flags &= ~kGeomDirty;
    outer.flags &= ~kGeomDirty;
    GeomMoved(b);
    EXPECT_EQ(inner->first, b);
    GeomMoved(a);
    EXPECT_EQ(inner->first, b);
    EXPECT_EQ(outer.flags & kGeomDirty, kGeomDirty);

    GeomSetPosition(a, 0, 10, 0);
    inner->computeAABB();
    EXPECT_EQ(inner->aabb[3], 11.0f);
    EXPECT_EQ(inner->aabb[2], -1.0f);
    SpaceRemove(inner, c);
    EXPECT_EQ(inner->count, 2);
    EXPECT_EQ(c->space, nullptr);
    EXPECT_EQ(inner->currentGeom, nullptr);
    GeomDestroy(c);
    SpaceDestroy(inner); // destroys a and b with it
    EXPECT_EQ(outer.count, 0);
    CTestSpace empty;
    empty.computeAABB();
    for (float f : empty.aabb) EXPECT_EQ(f, 0.0f);
}

} // namespace
} // namespace physics_geom_test
