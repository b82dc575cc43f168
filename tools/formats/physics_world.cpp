// The world manager over a static world built in code.
#include "tools/formats/physics_world.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "physics/collision_std.h"
#include "physics/sweep.h"
#include "physics/velocity.h"
#include "world/portal.h"

#include <string>

namespace physicstest {

std::vector<testsupport::BvtTriangle> buildFloor(float half, float y) {
    std::vector<testsupport::BvtTriangle> soup(2);
    const float a[3][3] = {{-half, y, -half}, {-half, y, half}, {half, y, half}};
    const float b[3][3] = {{-half, y, -half}, {half, y, half}, {half, y, -half}};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j) {
            soup[0].corner[k][j] = a[k][j];
            soup[1].corner[k][j] = b[k][j];
        }
    return soup;
}

CPhysicsWorldScene::CPhysicsWorldScene(const std::vector<testsupport::BvtTriangle>& soup, float extent)
    : savedBounds(gPortalSet->bounds) {
    const std::string block = testsupport::buildBvtBlock(soup);
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    DynamicString error;
    loaded = tree.loadBinaryChecked(in, nullptr, error);
    CBoundingVolumeNode::root = loaded ? tree.root : nullptr;
    if (!gScratchMemory) initScratchMemory();
    gPortalSet->bounds.min = CVector(-extent, -extent, -extent);
    gPortalSet->bounds.max = CVector(extent, extent, extent);
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree();
    gPhysics->init();
    gPhysics->initSet();
}

CPhysicsWorldScene::~CPhysicsWorldScene() {
    for (dxBody* b : bodies) {
        while (dxGeom* g = b->geoms) GeomDestroy(g);
        BodyDestroy(b);
    }
    gPhysics->makeSureWorldIsEmpty();
    gPhysics->killSet();
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    CBoundingVolumeNode::root = nullptr;
    tree.free();
    gPortalSet->bounds = savedBounds;
}

dxBody* CPhysicsWorldScene::addBody(dxGeom* g, float mass, const CVector& at) {
    dxBody* b = BodyCreate(gPhysics->world);
    Mass m;
    if (g->classId == kSphereClass) {
        MassSetSphereTotal(&m, mass, GeomSphereGetRadius(g));
    } else {
        float sides[3];
        GeomBoxGetLengths(g, sides);
        MassSetBoxTotal(&m, mass, sides[0], sides[1], sides[2]);
    }
    BodySetMass(b, &m);
    GeomSetBody(g, b);
    BodySetPosition(b, at.x, at.y, at.z);
    BodyEnable(b);
    bodies.push_back(b);
    return b;
}

dxBody* CPhysicsWorldScene::addSphere(float radius, float mass, const CVector& at) {
    return addBody(CreateSphere(gPhysics->space, radius), mass, at);
}

dxBody* CPhysicsWorldScene::addBox(float side, float mass, const CVector& at) {
    return addBody(CreateBox(gPhysics->space, side, side, side), mass, at);
}

void CPhysicsWorldScene::frame() {
    gPhysics->process(1.0f / 30.0f, 2);
}

} // namespace physicstest
