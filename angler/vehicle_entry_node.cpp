// Vehicle entry nodes.

#include "angler/vehicle_entry_node.h"

#include "entity/veska.h"

namespace {
// Registers the entry node class with the entity system and the Veska virtual machine, and exposes
// its two radii as float properties. The node is a passive marker: setup takes it out of
// processing and its display callback draws nothing.
constexpr int kNodeFlags = 66;
} // namespace

int CVehicleEntryNode::fileVersion = 1;
CEntityClassType CVehicleEntryNode::registryEntry("CVehicleEntryNode", &CVehicleEntryNode::create,
                                                  &CVehicleEntryNode::fileVersion, 1, &CActor::registryEntry,
                                                  sizeof(CVehicleEntryNode));

void CVehicleEntryNode::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeFloat, "Entry Radius", "m_entryRadius",
          ENTITY_MEMBER_OFFSET(CVehicleEntryNode, m_entryRadius), true, 4);
    t.add(P::eDataTypeFloat, "Exit Radius", "m_exitRadius",
          ENTITY_MEMBER_OFFSET(CVehicleEntryNode, m_exitRadius), true, 4);
    VeskaVirtualMachine::exportClass("CVehicleEntryNode", "CActor", -1);
}

bool CVehicleEntryNode::setup(String& error, CStrList& warnings) {
    // A failed base setup is passed on before the flag is touched.
    if (!CActorBase::setup(error, warnings)) return false;
    // The angler's code reads the radii and pose, so the node needs no per-frame work.
    actorFlags &= ~eFlagProcessable;
    return true;
}

CDisplayListNode* CVehicleEntryNode::addToDisplayList(CDisplayList& list) {
    return addBasicCallbackToDisplayList(list, kNodeFlags, 0, nullptr, true);
}
