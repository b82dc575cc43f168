// The front end's camera resting places.

#include "frontend/CMenuCameraPoint.h"

#include "core/box3d.h"
#include "entity/veska.h"

// Registers a marker actor with one editable property, its focal length, and at set-up takes the
// flags for drawing and processing from each instance.
int CMenuCameraPoint::fileVersion = 1;
CEntityClassType CMenuCameraPoint::registryEntry("CMenuCameraPoint", &CMenuCameraPoint::create,
                                                 &CMenuCameraPoint::fileVersion, 1, &CActor::registryEntry,
                                                 sizeof(CMenuCameraPoint));

void CMenuCameraPoint::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    registryEntry.add(CEntityProperty::eDataTypeFloat, "Focal length", "focalLength",
                      ENTITY_MEMBER_OFFSET(CMenuCameraPoint, focalLength), true, 4);
    VeskaVirtualMachine::exportClass("CMenuCameraPoint", "CActor", -1);
}

bool CMenuCameraPoint::setup(String& error, CStrList& warnings) {
    if (!CActorBase::setup(error, warnings)) return false;
    // Cleared after the base set-up, so that flags it may have set do not survive.
    actorFlags &= ~(eFlagDrawn | 4u | eFlagProcessable);
    setBoundingBox(CBoundingBox3D{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
    return true;
}
