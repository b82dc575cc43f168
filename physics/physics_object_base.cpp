// The physics objects' class-wide calls.

#include "physics/physics_object_base.h"

void CPhysicsObjectBase::reset() {}

bool CPhysicsObject::cache(String&, CStrList&) {
    return true;
}
