// The front end's camera path.

#include "frontend/CMenuCameraPath.h"

#include "entity/veska.h"
#include "frontend/CMenuActor.h"
#include "game/gameview_cams.h"

using cams::actorAs;

// Extends the base camera path with the menu station it leads to. The level supplies a handle as
// the Target property, and setup turns it into the typed pointer that stations read to learn where
// a ride ends.
int CMenuCameraPath::fileVersion = 1;
CEntityClassType CMenuCameraPath::registryEntry("CMenuCameraPath", &CMenuCameraPath::create,
                                                &CMenuCameraPath::fileVersion, 1,
                                                &CCameraPathActor::registryEntry, sizeof(CMenuCameraPath));

void CMenuCameraPath::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    registryEntry.add(CEntityProperty::eDataTypeHActor, "Target", "hTarget",
                      ENTITY_MEMBER_OFFSET(CMenuCameraPath, hTarget), true, 4);
    VeskaVirtualMachine::exportClass("CMenuCameraPath", "CCameraPathActor", -1);
}

bool CMenuCameraPath::setup(String& error, CStrList& warnings) {
    if (!CCameraPathActor::setup(error, warnings)) return false;
    target = actorAs<CMenuActor>(hTarget.ptr());
    // A handle to an actor that is not a menu station counts as no target. In the editor setup
    // still succeeds, so target can be null there.
    if (!target && !CEntity::editorMode) {
        error.printf("%s has no target\n", getName());
        return false;
    }
    return true;
}
