// Weed patches.

#include "fish/grass.h"

#include "entity/veska.h"

namespace {
void* createGrass() {
    return new CGrass;
}
constexpr uint32_t kPatchFlags = 0x401;
} // namespace

int CGrass::fileVersion = 7;
CEntityClassType CGrass::registryEntry("CGrass", createGrass, &CGrass::fileVersion, 7, &CActor::registryEntry,
                                       sizeof(CGrass));

CGrass::CGrass() {
    modelInstance.setModelName("TREES\\HYDRILLA.smf");
}

void CGrass::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeVector, "size", "size", ENTITY_MEMBER_OFFSET(CGrass, size), true, sizeof(CVector));
    t.add(P::eDataTypeInt, "Piece count", "pieceCount", ENTITY_MEMBER_OFFSET(CGrass, pieceCount), true, 4);
    t.add(P::eDataTypeFloat, "View Distance", "viewDistance", ENTITY_MEMBER_OFFSET(CGrass, viewDistance),
          true, 4);
    t.add(P::eDataTypeBool, "Pivot Grass to Collision Normal", "pivotGrassNormal",
          ENTITY_MEMBER_OFFSET(CGrass, pivotGrassNormal), true, sizeof(bool));
    t.add(P::eDataTypeModelInstance, "Grass model", "modelInstance",
          ENTITY_MEMBER_OFFSET(CGrass, modelInstance), true, sizeof(CModelInstance));
    VeskaVirtualMachine::exportClass("CGrass", "CActor", -1);
}

bool CGrass::setup(String& error, CStrList& warnings) {
    actorFlags = kPatchFlags;
    return CActor::setup(error, warnings);
}
