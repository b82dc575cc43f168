// The path point: an invisible box-shaped marker for the AI.

#include "game/path_point.h"

#include "core/box3d.h"
#include "entity/veska.h"

// Registers an AI marker's class with its properties and, in setup, turns the actor into an
// undrawn, unprocessed box.
CEntityClassType CPathPoint::registryEntry("CPathPoint", &CPathPoint::create, &CPathPoint::fileVersion, 5,
                                           &CActor::registryEntry, sizeof(CPathPoint));
int CPathPoint::fileVersion = 5;

void CPathPoint::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeBool, "On Left Side", "leftSide", ENTITY_MEMBER_OFFSET(CPathPoint, leftSide), true, 1);
    t.add(P::eDataTypeUnsigned, "Type flags", "type", ENTITY_MEMBER_OFFSET(CPathPoint, type), true, 4);
    t.add(P::eDataTypeInt, "Rule", "fleeCellRule", ENTITY_MEMBER_OFFSET(CPathPoint, fleeCellRule), true, 4);
    t.add(P::eDataTypeVector, "Size", "size", ENTITY_MEMBER_OFFSET(CPathPoint, size), true, 12);
    VeskaVirtualMachine::exportClass("CPathPoint", "CActor", -1);
}

bool CPathPoint::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    // These changes follow the base's set-up, so its own flag settings cannot undo them.
    restOnActorValid = 0;
    actorFlags &= ~(eFlagDrawn | eFlagProcessable | eFlagProcessing);
    CBoundingBox3D box;
    // The box is centred on the position in x and z and rises from it in y: a size of (4, 6, 2)
    // runs from (-2, 0, -1) to (2, 6, 1).
    box.min = CVector(-size.x * 0.5f, 0.0f, -size.z * 0.5f);
    box.max = CVector(size.x * 0.5f, size.y, size.z * 0.5f);
    setBoundingBox(box);
    return true;
}
