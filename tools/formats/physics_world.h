// The world manager over a static world built in code: a triangle soup made
// into the world's tree, the broadphase's partition over it, and the physics
// started with its world set. The fixture of the frame tests, the golden run
// and the benchmarks. No test framework here.
#pragma once

#include "core/dirmat.h"
#include "physics/physics.h"
#include "tools/formats/bvt_writers.h"
#include "world/portbvt.h"

#include <string>
#include <vector>

namespace physicstest {

// Two triangles facing up at height y over [-half, half] in x and z.
std::vector<testsupport::BvtTriangle> buildFloor(float half, float y);
// A lake basin: cells x cells squares of the given size, two triangles each,
// from x = 0 and z = 0 towards +x and -z, facing up; the bed rises from -3 ft
// at its centre by curvature x the squared distance from it.
std::vector<testsupport::BvtTriangle> buildBasin(int cells, float cell, float curvature);

class CPhysicsWorldScene {
public:
    // The partition covers extent feet about the origin on every axis.
    explicit CPhysicsWorldScene(const std::vector<testsupport::BvtTriangle>& soup, float extent = 100.0f);
    // The world of a set file, read and finished by the set loader as a level
    // loads it; the set is unloaded with the scene.
    explicit CPhysicsWorldScene(const std::string& setFile);
    ~CPhysicsWorldScene();
    CPhysicsWorldScene(const CPhysicsWorldScene&) = delete;
    CPhysicsWorldScene& operator=(const CPhysicsWorldScene&) = delete;

    // Whether the tree or set loaded.
    bool ok() const { return loaded; }
    // Why the set did not load.
    const std::string& error() const { return message; }

    // An awake body of the given mass (simulation units) with one geom of its
    // own in the main space.
    dxBody* addBody(dxGeom* g, float mass, const CVector& at);
    dxBody* addSphere(float radius, float mass, const CVector& at);
    dxBody* addBox(float side, float mass, const CVector& at);
    // One game frame: two substeps of 1/60 s.
    void frame();

    std::vector<dxBody*> bodies;

private:
    CBoundingVolumeTree tree;
    CBoundingBox3D savedBounds;
    bool loaded = false;
    bool fromSet = false;
    std::string message;
};

} // namespace physicstest
