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

// Builds floor and basin triangle lists and runs the game's physics over such a list or over a
// world read from a set file. Both constructors keep the global portal set's bounds before a load
// can change them, and start the physics last, whether or not the load succeeded. Added bodies are
// recorded in a list, which the destructor works through before it stops the physics and puts the
// old bounds back. The scene works through globals such as gPhysics and gPortalSet, so two scenes
// must not be alive at once.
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

std::vector<testsupport::BvtTriangle> buildBasin(int cells, float cell, float curvature) {
    const float centre = 0.5f * cell * static_cast<float>(cells);
    auto height = [&](float x, float z) {
        // z runs negative, so the offset from the centre is z + centre. With cells = 4 and cell =
        // 10 the centre is x = 20, z = -20, where the height is -3; at the corner (0, 0) it is
        // curvature * 800 - 3.
        const float dx = x - centre, dz = z + centre;
        return curvature * (dx * dx + dz * dz) - 3.0f;
    };
    std::vector<testsupport::BvtTriangle> soup;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const float x0 = cell * static_cast<float>(i), x1 = x0 + cell;
            const float z0 = -cell * static_cast<float>(j), z1 = z0 - cell;
            // Both triangles share the diagonal from (x0, z0) to (x1, z1). Since z1 is less than
            // z0, this corner order gives normals towards +y; swapping two corners would turn a
            // face down.
            const float corners[2][3][2] = {{{x0, z0}, {x1, z0}, {x1, z1}}, {{x0, z0}, {x1, z1}, {x0, z1}}};
            for (const auto& tri : corners) {
                testsupport::BvtTriangle t;
                for (int k = 0; k < 3; ++k) {
                    t.corner[k][0] = tri[k][0];
                    t.corner[k][1] = height(tri[k][0], tri[k][1]);
                    t.corner[k][2] = tri[k][1];
                }
                soup.push_back(t);
            }
        }
    return soup;
}

CPhysicsWorldScene::CPhysicsWorldScene(const std::vector<testsupport::BvtTriangle>& soup, float extent)
    : savedBounds(gPortalSet->bounds) {
    const std::string block = testsupport::buildBvtBlock(soup);
    CInStreamMemory in(block.data(), static_cast<int>(block.size()));
    DynamicString error;
    loaded = tree.loadBinaryChecked(in, nullptr, error);
    // After a failed load the root is null but the setup still runs to its end, so the destructor
    // can take down the same things either way.
    CBoundingVolumeNode::root = loaded ? tree.root : nullptr;
    if (!gScratchMemory) initScratchMemory();
    // The bounds have to be in place before initQuadtree, because the partition is laid over them.
    gPortalSet->bounds.min = CVector(-extent, -extent, -extent);
    gPortalSet->bounds.max = CVector(extent, extent, extent);
    gSweepObjects->init();
    gSweepObjects->reset();
    gSweepObjects->initQuadtree();
    gPhysics->init();
    gPhysics->initSet();
}

CPhysicsWorldScene::CPhysicsWorldScene(const std::string& setFile)
    : savedBounds(gPortalSet->bounds), fromSet(true) {
    if (!gScratchMemory) initScratchMemory();
    gSweepObjects->init();
    gSweepObjects->reset();
    CInStreamMemory in(setFile.data(), static_cast<int>(setFile.size()));
    DynamicString error;
    bool fatal = false;
    // Finishing the load builds the set tree and the broadphase's partition.
    loaded = gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error);
    // The null test is needed because a std::string must not be assigned from a null pointer.
    if (!loaded) message = error.c_str() ? error.c_str() : "";
    gPhysics->init();
    gPhysics->initSet();
}

CPhysicsWorldScene::~CPhysicsWorldScene() {
    // The inner loop relies on GeomDestroy taking the geom off its body's list. A body destroyed
    // elsewhere must also be removed from bodies, or it would be destroyed again here.
    for (dxBody* b : bodies) {
        while (dxGeom* g = b->geoms) GeomDestroy(g);
        BodyDestroy(b);
    }
    gPhysics->makeSureWorldIsEmpty();
    gPhysics->killSet();
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
    if (fromSet) gPortalSet->unload();
    // For a soup world the root points into tree, so it is cleared before the nodes are freed.
    CBoundingVolumeNode::root = nullptr;
    tree.free();
    gPortalSet->bounds = savedBounds;
}

dxBody* CPhysicsWorldScene::addBody(dxGeom* g, float mass, const CVector& at) {
    dxBody* b = BodyCreate(gPhysics->world);
    Mass m;
    // Every geom that is not a sphere is read as a box, so no other shape may be passed in.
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
    // The destructor destroys what is listed here, so the caller does not own the returned body.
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
