// The physics debug view: which geoms it draws, in which colour, and the
// primitive each geom class becomes.
#include "tests/support/render_support.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "tools/formats/physics_world.h"

#include <gtest/gtest.h>

namespace physics_debug_draw_test {
namespace {

using physicstest::buildFloor;
using physicstest::CPhysicsWorldScene;

struct PhysicsDebugDraw : ::testing::Test {
    PhysicsDebugDraw() {
        view.physicsDebug = 1;
        list.view = &view;
    }
    ~PhysicsDebugDraw() override { list.reset(); }

    template <class T>
    const T* prim(int i) const {
        return queuedPrim3D<T>(list, i);
    }
    // The colour of the one primitive drawn for the space.
    unsigned drawnColour() {
        list.reset();
        gPhysics->addDebug3DToDisplayList(list, nullptr);
        const auto* s = prim<CDisplayListPrim_Sphere>(0);
        return list.nodeCount == 1 && s ? s->argb : 0;
    }

    CPhysicsWorldScene scene{buildFloor(10.0f, 0.0f)};
    CBaseView view;
    CDisplayList list;
};

TEST_F(PhysicsDebugDraw, NothingIsDrawnWithoutAViewWhoseSwitchIsOn) {
    dxGeom* g = CreateSphere(gPhysics->space, 1.0f);
    view.physicsDebug = 0;
    gPhysics->addDebug3DToDisplayList(list, nullptr);
    EXPECT_EQ(list.nodeCount, 0);
    list.view = nullptr;
    gPhysics->addDebug3DToDisplayList(list, nullptr);
    EXPECT_EQ(list.nodeCount, 0);
    list.view = &view;
    view.physicsDebug = 1;
    gPhysics->addDebug3DToDisplayList(list, nullptr);
    EXPECT_EQ(list.nodeCount, 1) << "the sphere; the world set draws nothing";
    GeomDestroy(g);
}

TEST_F(PhysicsDebugDraw, EachGeomIsColouredByItsAndItsBodysState) {
    // A static geom first, then the same geom on a body.
    dxGeom* g = CreateSphere(gPhysics->space, 0.5f);
    EXPECT_EQ(drawnColour(), 0x3F9900CCu) << "no body, enabled";
    GeomDisable(g);
    EXPECT_EQ(drawnColour(), 0x3FFF9900u) << "no body, disabled";
    GeomEnable(g);
    GeomDestroy(g);

    dxBody* b = scene.addSphere(0.5f, 1.0f, CVector(0, 5, 0));
    g = b->geoms;
    struct Case {
        const char* what;
        uint32_t bodyFlags;
        bool geomEnabled;
        float timer;
        unsigned colour;
    };
    const Case cases[] = {
        {"awake", 0, true, 1.0f, 0x3F00FF00u},
        {"awake and about to sleep", 0, true, 0.5f, 0x3F0000FFu},
        {"disabled body", kBodyDisabled, true, 1.0f, 0x3FFF0000u},
        {"geom disabled", 0, false, 1.0f, 0x3FFF9900u},
        {"locked, even with its geom disabled", kBodyLocked, false, 1.0f, 0x3F000000u},
    };
    const uint32_t flags = b->flags;
    const float timer = b->autoDisableTimer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        b->flags = flags | c.bodyFlags;
        b->autoDisableTimer = c.timer;
        if (c.geomEnabled)
            g->flags |= kGeomEnabled;
        else
            g->flags &= ~kGeomEnabled;
        EXPECT_EQ(drawnColour(), c.colour);
    }
    b->flags = flags;
    b->autoDisableTimer = timer;
    g->flags |= kGeomEnabled;
}

TEST_F(PhysicsDebugDraw, EachClassBecomesItsPrimitivesUnderTheGeomsTransform) {
    // A quarter turn about x: local y points along world z, local z along -y.
    const float quarter[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    dxGeom* box = CreateBox(gPhysics->space, 2, 4, 6);
    GeomSetPosition(box, 1, 2, 3);
    GeomSetRotation(box, quarter);
    gPhysics->addGeomToDisplayList(list, box, 0x11223344u, nullptr, nullptr);
    const auto* solid = prim<CDisplayListPrim_BoxSolid3D>(0);
    ASSERT_NE(solid, nullptr);
    EXPECT_EQ(solid->minCorner, CVector(-1, -2, -3));
    EXPECT_EQ(solid->maxCorner, CVector(1, 2, 3));
    EXPECT_EQ(solid->pos, CVector(1, 2, 3));
    EXPECT_EQ(solid->orient.getBodyYAxisInInertialSpace(), CVector(0, 0, 1));
    EXPECT_EQ(solid->argb, 0x11223344u);

    // A given position replaces the geom's transform, rotation and all.
    list.reset();
    CVector at(7, 8, 9);
    gPhysics->addGeomToDisplayList(list, box, 1, &at, nullptr);
    ASSERT_NE(prim<CDisplayListPrim_BoxSolid3D>(0), nullptr);
    EXPECT_EQ(prim<CDisplayListPrim_BoxSolid3D>(0)->pos, at);
    EXPECT_EQ(prim<CDisplayListPrim_BoxSolid3D>(0)->orient.getBodyYAxisInInertialSpace(), CVector(0, 1, 0));
    GeomDestroy(box);

    // A capsule: a cylinder along its local z and a sphere at each end.
    list.reset();
    dxGeom* capsule = CreateCapsule(gPhysics->space, 0.5f, 2.0f);
    GeomSetPosition(capsule, 0, 10, 0);
    GeomSetRotation(capsule, quarter);
    gPhysics->addGeomToDisplayList(list, capsule, 1, nullptr, nullptr);
    ASSERT_EQ(list.nodeCount, 3);
    const auto* side = prim<CDisplayListPrim_Cylinder>(0);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->start, CVector(0, 11, 0));
    EXPECT_EQ(side->end, CVector(0, 9, 0));
    EXPECT_EQ(side->radius, 0.5f);
    ASSERT_NE(prim<CDisplayListPrim_Sphere>(1), nullptr);
    EXPECT_EQ(prim<CDisplayListPrim_Sphere>(1)->centre, CVector(0, 11, 0));
    EXPECT_EQ(prim<CDisplayListPrim_Sphere>(2)->centre, CVector(0, 9, 0));
    // Longer than 3 ft: left out.
    list.reset();
    GeomCapsuleSetParams(capsule, 0.5f, 3.5f);
    gPhysics->addGeomToDisplayList(list, capsule, 1, nullptr, nullptr);
    EXPECT_EQ(list.nodeCount, 0);
    GeomDestroy(capsule);

    // A cylinder lies along its local y.
    dxGeom* cylinder = CreateCylinder(gPhysics->space, 1.0f, 4.0f);
    ASSERT_NE(cylinder, nullptr);
    GeomSetRotation(cylinder, quarter);
    gPhysics->addGeomToDisplayList(list, cylinder, 1, nullptr, nullptr);
    ASSERT_NE(prim<CDisplayListPrim_Cylinder>(0), nullptr);
    EXPECT_EQ(prim<CDisplayListPrim_Cylinder>(0)->start, CVector(0, 0, -2));
    EXPECT_EQ(prim<CDisplayListPrim_Cylinder>(0)->end, CVector(0, 0, 2));
    GeomDestroy(cylinder);

    // A plane, placeable or not: a 20 ft square on it, across y and z for a
    // normal with an x part (solved for x).
    list.reset();
    dxGeom* plane = new dxPlane(gPhysics->space, 2, 0, 1, 4);
    gPhysics->addGeomToDisplayList(list, plane, 1, nullptr, nullptr);
    const auto* quad = prim<CDisplayListPrim_SimpleMesh>(0);
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(quad->vertexCount, 4);
    EXPECT_EQ(quad->polyCount, 1);
    EXPECT_EQ(quad->polyList[0], 4);
    EXPECT_EQ(quad->vertices[0], CVector(7, -10, -10));
    EXPECT_EQ(quad->vertices[2], CVector(-3, 10, 10));
    GeomDestroy(plane);

    // A geom that is not placeable draws nothing.
    list.reset();
    dxGeom* loose = CreateSphere(gPhysics->space, 1.0f);
    loose->flags &= ~kGeomPlaceable;
    gPhysics->addGeomToDisplayList(list, loose, 1, nullptr, nullptr);
    EXPECT_EQ(list.nodeCount, 0);
    loose->flags |= kGeomPlaceable;
    GeomDestroy(loose);
}

} // namespace
} // namespace physics_debug_draw_test
