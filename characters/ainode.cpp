// AI nodes: the class and its type flags.

#include "characters/ainode.h"

#include "entity/veska.h"

namespace {
void* createAINode() {
    return new CAINode;
}
} // namespace

int CAINode::fileVersion = 11;
CEntityClassType CAINode::registryEntry("CAINode", createAINode, &CAINode::fileVersion, 11,
                                        &CActor::registryEntry, sizeof(CAINode));

void CAINode::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    t.add(CEntityProperty::eDataTypeUnsigned, "Type flags", "type", ENTITY_MEMBER_OFFSET(CAINode, nodeFlags),
          true, sizeof(uint32_t));
    VeskaVirtualMachine::exportClass("CAINode", "CActor", -1);
}
