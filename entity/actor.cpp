// The class every placed actor class derives from.

#include "entity/actor.h"

#include "entity/veska.h"

// Abstract to the class registry: only its subclasses are created by name.
CEntityClassType CActor::registryEntry("CActor", nullptr, &CActor::fileVersion, 1, &CActorBase::registryEntry,
                                       sizeof(CActor));
int CActor::fileVersion = 1;

void CActor::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CActor", "CActorBase", -1);
}
