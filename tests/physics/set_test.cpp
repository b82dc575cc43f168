// The world set geom: its box, the tunnelling guard and the contacts its
// colliders make against a world tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "physics/collision_convex.h"
#include "physics/collision_set.h"
#include "physics/collision_std.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "tests/physics/convex_mesh.h"
#include "tools/formats/bvt_writers.h"
#include "world/portal.h"
#include "world/portbvt.h"

namespace physics_set_test {
namespace {

// A floor of two triangles at y = 0, facing up, over [-10, 10]² in x and z,
// standing in as the world's tree.
struct SetWorld : testing::Test {
    void SetUp() override {
        std::vector<testsupport::BvtTriangle> soup(2);
        const float a[3][3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}};
        const float b[3][3] = {{-10, 0, -10}, {10, 0, 10}, {10, 0, -10}};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) {
                soup[0].corner[k][j] = a[k][j];
                soup[1].corner[k][j] = b[k][j];
            }
        const std::string block = testsupport::buildBvtBlock(soup);
        CInStreamMemory in(block.data(), static_cast<int>(block.size()));
        DynamicString error;
        room.allocGeometryMemory(0, 1); // one collision part, of both triangles
        ASSERT_TRUE(tree.loadBinaryChecked(in, &room, error));
        CBoundingVolumeNode::root = tree.root;
        if (!gScratchMemory) initScratchMemory();
        world = WorldCreate();
        set = CreateSet(nullptr);
    }
    void TearDown() override {
        for (dxGeom* g : geoms) GeomDestroy(g);
        GeomDestroy(set);
        WorldDestroy(world);
        CBoundingVolumeNode::root = nullptr;
        tree.free();
    }

    // A sphere geom on a body that moved from `from` to `to` this step.
    dxGeom* movedSphere(float r, const CVector& from, const CVector& to) {
        dxBody* b = BodyCreate(world);
        dxGeom* g = CreateSphere(nullptr, r);
        GeomSetBody(g, b);
        BodySetPosition(b, to.x, to.y, to.z);
        b->lastPosition[0] = from.x, b->lastPosition[1] = from.y, b->lastPosition[2] = from.z;
        g->recomputeAABB();
        geoms.push_back(g);
        return g;
    }

    int collide(dxGeom* g) { return Collide(g, set, 0, contacts, static_cast<int>(sizeof(ContactGeom))); }

    CRoom room;
    CBoundingVolumeTree tree;
    dxWorld* world = nullptr;
    dxGeom* set = nullptr;
    std::vector<dxGeom*> geoms;
    ContactGeom contacts[12];
};

TEST_F(SetWorld, TheSetSpansTheWorld) {
    EXPECT_EQ(GeomGetClass(set), kSetClass);
    set->recomputeAABB();
    EXPECT_EQ(set->aabb[0], -999999.0f);
    EXPECT_EQ(set->aabb[5], 999999.0f);
}

TEST_F(SetWorld, WhichGeomsTheGuardTests) {
    struct Case {
        const char* name;
        float radius;
        float moved;
        int tunnelState;
        bool rejected;
    } cases[] = {
        {"moved less than 0.9 of its size", 0.5f, 0.4f, 0, true},
        {"moved more", 0.5f, 0.5f, 0, false},
        {"tunnelled last step", 0.5f, 0.1f, 2, false},
        {"smaller than 0.1 ft", 0.05f, 0.001f, 0, false},
        {"not moved", 0.05f, 0.0f, 2, true},
    };
    for (const Case& c : cases) {
        dxGeom* g = movedSphere(c.radius, CVector(0, 5, 0), CVector(c.moved, 5, 0));
        g->body->tunnelState = c.tunnelState;
        EXPECT_EQ(checkTunnelingTrivialReject(g, setColliderSize(g)), c.rejected) << c.name;
        g->body->fidelity = eSimFidelityLow;
        EXPECT_TRUE(checkTunnelingTrivialReject(g, setColliderSize(g))) << c.name;
        EXPECT_TRUE(checkTunnelingTrivialReject(g, -1.0f)) << c.name;
    }
    dxGeom* loose = CreateSphere(nullptr, 0.01f); // no body
    EXPECT_TRUE(checkTunnelingTrivialReject(loose, 0.01f));
    GeomDestroy(loose);
}

TEST_F(SetWorld, ABallOnTheFloorGetsItsContact) {
    dxGeom* g = movedSphere(0.5f, CVector(0, 0.4f, 0), CVector(0, 0.4f, 0));
    ASSERT_EQ(collide(g), 1);
    EXPECT_EQ(contacts[0].normal[1], 1.0f);
    EXPECT_NEAR(contacts[0].depth, 0.1f, 1e-6f);
    EXPECT_EQ(contacts[0].pos[1], 0.0f);
    EXPECT_EQ(g->body->tunnelState, 0);
    // Lifted clear of the floor: nothing.
    BodySetPosition(g->body, 0, 0.6f, 0);
    g->recomputeAABB();
    EXPECT_EQ(collide(g), 0);
}

TEST_F(SetWorld, AFastSmallBallIsPutBackInFrontOfTheFloor) {
    const float r = 0.05f;
    dxGeom* g = movedSphere(r, CVector(1, 3, 1), CVector(1, -3, 1));
    // The ball put back still dips into the floor; the guard adds its own contact.
    ASSERT_EQ(collide(g), 2);
    EXPECT_EQ(g->body->tunnelState, 2);
    EXPECT_NEAR(g->body->position[1], 0.5f * r + 0.02f, 1e-5f);
    EXPECT_EQ(g->position, g->body->position);
    EXPECT_NEAR(g->aabb[2], 0.5f * r + 0.02f - r, 1e-5f); // its box went with it
    EXPECT_NEAR(contacts[0].depth, r - (0.5f * r + 0.02f), 1e-6f);
    EXPECT_EQ(contacts[1].normal[1], 1.0f);
    EXPECT_NEAR(contacts[1].pos[1], 0.5f * r + 0.02f, 1e-5f);
    EXPECT_NEAR(contacts[1].depth, 0.5f * r, 1e-6f);
}

TEST_F(SetWorld, AJointedBodyStaysAndGetsTwiceItsOvershoot) {
    const float r = 0.05f;
    dxGeom* g = movedSphere(r, CVector(1, 3, 1), CVector(1, -3, 1));
    dxJointNode node{};
    g->body->firstJoint = &node;
    ASSERT_EQ(collide(g), 1);
    g->body->firstJoint = nullptr;
    EXPECT_EQ(g->body->position[1], -3.0f);
    EXPECT_EQ(g->body->tunnelState, 2);
    // Normal against the motion; the overshoot is the way back to 0.5 r + 0.02.
    EXPECT_EQ(contacts[0].normal[1], 1.0f);
    EXPECT_NEAR(contacts[0].depth, 2.0f * (3.0f + 0.5f * r + 0.02f), 1e-4f);
}

TEST_F(SetWorld, LeafListsOnlyForGeomsTheGuardLeavesAlone) {
    CBoundingVolumeNode* list[400];
    dxGeom* slow = movedSphere(0.5f, CVector(0, 0.4f, 0), CVector(0, 0.4f, 0));
    CBoundingVolumeNode** end = CollideSetCreateTriList(slow, list, list + 400);
    ASSERT_NE(end, nullptr);
    EXPECT_GE(end - list, 1);
    dxGeom* fast = movedSphere(0.05f, CVector(0, 3, 0), CVector(0, -3, 0));
    EXPECT_EQ(CollideSetCreateTriList(fast, list, list + 400), nullptr);
}

// The floor's part flags against the world's table for the geom's purpose
// (10 for geoms colliding with bit 0x20000: 0x5004; else 11: 0x20005004),
// through the colliders and through the sweep space's leaf lists alike.
TEST_F(SetWorld, TheWorldsPurposeTableFiltersTheFloor) {
    const struct {
        const char* name;
        uint32_t partFlags;
        uint32_t collideBits;
        int contacts;
    } cases[] = {
        {"a plain floor", 0, 0xFFFFFFFFu, 1},
        {"switched off, purpose 10", 0x1000, 0xFFFFFFFFu, 0},
        {"switched off, purpose 11", 0x1000, 0x3, 0},
        {"bit 0x4000, purpose 10", 0x4000, 0xFFFFFFFFu, 0},
        {"bit 0x20000000, purpose 10", 0x20000000, 0xFFFFFFFFu, 1},
        {"bit 0x20000000, purpose 11", 0x20000000, 0x3, 0},
        {"bit 0x8, in neither table entry", 0x8, 0x3, 1},
    };
    dxGeom* g = movedSphere(0.5f, CVector(0, 0.4f, 0), CVector(0, 0.4f, 0));
    for (const auto& c : cases) {
        room.collisionParts[0].flags = c.partFlags;
        invalidateCollisionCache(); // the parts' switches changed
        GeomSetCollideBits(g, c.collideBits);
        EXPECT_EQ(collide(g), c.contacts) << c.name;
        CBoundingVolumeNode* list[16];
        CBoundingVolumeNode** end = CollideSetCreateTriList(g, list, list + 16);
        ASSERT_NE(end, nullptr) << c.name;
        Contact found[12]; // the most a geom gets from the world
        EXPECT_EQ(collideGeomTriLists(g, list, end, found), c.contacts) << c.name;
    }
    room.collisionParts[0].flags = 0;
    invalidateCollisionCache();
}

TEST_F(SetWorld, ACylinderStandingOnTheFloorGetsItsRim) {
    dxBody* b = BodyCreate(world);
    dxGeom* g = CreateCylinder(nullptr, 0.5f, 0.25f);
    ASSERT_NE(g, nullptr);
    geoms.push_back(g);
    GeomSetBody(g, b);
    BodySetPosition(b, 1, 0.1f, 1);
    b->lastPosition[0] = 1, b->lastPosition[1] = 0.1f, b->lastPosition[2] = 1;
    g->recomputeAABB();
    // The guard's sizes: the radius, and for leaf lists the shorter of radius and length.
    EXPECT_EQ(setColliderSize(g), 0.5f);
    EXPECT_EQ(setTriListSize(g), 0.25f);
    // Its lower end face is 0.025 ft into the floor: three rim points span it.
    ASSERT_EQ(collide(g), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(contacts[i].normal[1], 1.0f) << i;
        EXPECT_NEAR(contacts[i].depth, 0.025f, 1e-6f) << i;
    }
}

// A convex cube on a body: its guard size is its inner radius, it rests on
// the floor through its bottom face, and when the guard puts it back after a
// fall through the floor its world hull goes with it.
TEST_F(SetWorld, AConvexCubeRestsOnTheFloorAndIsPutBackWithItsHull) {
    const testsupport::STriMesh cube = testsupport::boxMesh(0.5f, 0.5f, 0.5f);
    char message[kConvexMessageSize];
    bool warned = false;
    auto* g = static_cast<dxConvex*>(
        CreateConvex(nullptr, cube.verts.data(), 8, cube.tris.data(), cube.triCount(), message, &warned));
    geoms.push_back(g);
    dxBody* b = BodyCreate(world);
    GeomSetBody(g, b);
    BodySetPosition(b, 1, 0.4f, 1);
    b->lastPosition[0] = 1, b->lastPosition[1] = 0.4f, b->lastPosition[2] = 1;
    g->recomputeAABB();
    EXPECT_EQ(setColliderSize(g), 0.5f);
    ASSERT_EQ(collide(g), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(contacts[i].normal[1], 1.0f, 1e-6f) << i;
        EXPECT_NEAR(contacts[i].depth, 0.1f, 1e-5f) << i;
        EXPECT_NEAR(contacts[i].pos[1], -0.1f, 1e-5f) << i;
    }

    // Fallen from 3 ft above to 3 ft below the floor in one step.
    BodySetPosition(b, 1, -3, 1);
    b->lastPosition[0] = 1, b->lastPosition[1] = 3, b->lastPosition[2] = 1;
    g->recomputeAABB();
    EXPECT_GT(collide(g), 0);
    const float y = g->position[1];
    EXPECT_GT(y, 0.0f);
    EXPECT_NEAR(g->worldCentre.y, y, 1e-5f);
    float lowest = g->worldBlock[0].y;
    for (int i = 1; i < g->numVerts; ++i) lowest = std::min(lowest, g->worldBlock[i].y);
    EXPECT_NEAR(lowest, y - 0.5f, 1e-5f);
    EXPECT_NEAR(g->aabb[2], y - 0.5f, 1e-5f);
}

TEST(OpposingNormalsTest, ContactsFromBothSidesTakeTheFaceNormals) {
    SCollisionTri front{{0, 0, 0}, 0, {0, 1, 0}, 0, {1, 0, 0}, 1, 63};
    front.setNormal(CVector(0, 0, -1));
    SCollisionTri back = front;
    back.setNormal(CVector(0, 0, 1));
    SCollisionResult r[3];
    for (SCollisionResult& x : r) x.reset();
    r[0].sourceTri = &front;
    r[0].triCopy.copy(front);
    r[0].normal = CVector(0.6f, 0, 0.8f); // an edge normal, pushing one way
    r[1] = r[0];
    r[1].normal = CVector(0.6f, 0, 0.8f);
    r[2].sourceTri = &back;
    r[2].triCopy.copy(back);
    r[2].normal = CVector(-0.6f, 0, -0.8f); // and the other
    opposingNormals(r, 3);
    EXPECT_EQ(r[0].normal, CVector(0, 0, -1));
    EXPECT_EQ(r[1].normal, CVector(0, 0, -1)); // same triangle right after it
    EXPECT_EQ(r[2].normal, CVector(0, 0, 1));

    // Nothing opposed: the normals stay.
    r[0].normal = r[1].normal = r[2].normal = CVector(0.6f, 0, 0.8f);
    opposingNormals(r, 3);
    EXPECT_EQ(r[2].normal, CVector(0.6f, 0, 0.8f));
}

} // namespace
} // namespace physics_set_test
