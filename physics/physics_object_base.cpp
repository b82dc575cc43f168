// The rigid-body world's manager and the physics objects' class-wide calls.

#include "physics/physics_object_base.h"

namespace {
CPhysics thePhysics;
} // namespace

CPhysics* gPhysics = &thePhysics;

void resetPhysicsManager() {}

void CPhysics::process(int substeps, float dt) {
    if (substeps <= 0) return;
    ++framesProcessed;
    timeProcessed += dt;
}

void CPhysicsObjectBase::reset() {}

bool CPhysicsObject::cache(String&, CStrList&) {
    return true;
}
