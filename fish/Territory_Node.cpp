// Territory nodes.

#include "fish/Territory_Node.h"

#include "collision/collide_main.h"
#include "entity/veska.h"

namespace {
void* createTerritoryNode() {
    return new CTerritoryNode;
}
} // namespace

int CTerritoryNode::fileVersion = 5;
CEntityClassType CTerritoryNode::registryEntry("CTerritoryNode", createTerritoryNode,
                                               &CTerritoryNode::fileVersion, 5, &CActor::registryEntry,
                                               sizeof(CTerritoryNode));

CTerritoryNode::CTerritoryNode() {
    markerModel.setModelName("manmade\\buoy_round.smf");
}

CTerritoryNode::~CTerritoryNode() {
    destroyMarkerODE();
}

void CTerritoryNode::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeBool, "On Left Side", "leftSide", ENTITY_MEMBER_OFFSET(CTerritoryNode, leftSide), true,
          sizeof(bool));
    t.add(P::eDataTypeVector, "Size", "size", ENTITY_MEMBER_OFFSET(CTerritoryNode, size), true,
          sizeof(CVector));
    t.add(P::eDataTypeFloat, "Radius", "radius", ENTITY_MEMBER_OFFSET(CTerritoryNode, radius), true, 4);
    t.add(P::eDataTypeBool, "Spawn marker buoy?", "m_bSpawnMarker",
          ENTITY_MEMBER_OFFSET(CTerritoryNode, spawnMarker), true, sizeof(bool));
    VeskaVirtualMachine::exportClass("CTerritoryNode", "CActor", -1);
}

bool CTerritoryNode::setup(String& error, CStrList& warnings) {
    if (!CActor::setup(error, warnings)) return false;
    stopActorsRestingOnMe();
    boundingBox =
        CBoundingBox3D{{-0.5f * size.x, 0.0f, -0.5f * size.z}, {0.5f * size.x, size.y, 0.5f * size.z}};
    return true;
}

void CTerritoryNode::process(float) {}

bool CTerritoryNode::collideWithMe(CCollisionInfo&) {
    return false;
}

CDisplayListNode* CTerritoryNode::addToDisplayList(CDisplayList&) {
    return nullptr;
}

void CTerritoryNode::calculateBuoyantFM(CVector& force, CVector& torque) {
    force = CVector(0, 0, 0);
    torque = CVector(0, 0, 0);
}

bool CTerritoryNode::setupMarkerODE() {
    return false;
}

void CTerritoryNode::destroyMarkerODE() {}

void CTerritoryNode::simUpdate() {}

void CTerritoryNode::fetchFM(void* context, CVector* force, CVector* torque, float) {
    if (!context || !force || !torque) return;
    static_cast<CTerritoryNode*>(context)->calculateBuoyantFM(*force, *torque);
}

void CTerritoryNode::notifyMovedCB(void* context) {
    if (context) static_cast<CTerritoryNode*>(context)->simUpdate();
}
