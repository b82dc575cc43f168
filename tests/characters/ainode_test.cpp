// AI nodes: made by name with their type flags, handed back, and so far never
// available to anyone.

#include <gtest/gtest.h>

#include "characters/ainode.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/veska.h"
#include "tests/support/test_character.h"

using VM = VeskaVirtualMachine;

namespace {

void registerOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    VM::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CAINode")) CAINode::initClass(gActorClassRegistry);
    VM::kill();
}

TEST(AINode, IsMadeByNameWithItsTypeFlagsAndIsHandedBack) {
    registerOnce();
    EXPECT_EQ(CAINode::registryEntry.parent, &CActor::registryEntry);
    EXPECT_EQ(CAINode::registryEntry.currentVersion, 11);
    const CEntityProperty& flags =
        CAINode::registryEntry.properties[CAINode::registryEntry.propertyCount - 1];
    EXPECT_STREQ(flags.tag, "type");

    DynamicString error;
    CAINode* node = static_cast<CAINode*>(createActorOfType("CAINode", error));
    ASSERT_NE(node, nullptr) << error.c_str();
    EXPECT_EQ(node->nodeFlags, 0u);
    EXPECT_EQ(node->status, CAINode::eAINodeFree);
    node->nodeFlags = 0xCDCDCDC9u; // a school's record: a full 32-bit word
    EXPECT_EQ(node->nodeFlags, 0xCDCDCDC9u);

    testsupport::CTestCharacter character;
    EXPECT_FALSE(node->isAvailable(&character));
    EXPECT_FALSE(node->isAvailable(nullptr));

    node->status = CAINode::eAINodeReserved;
    node->release(true);
    EXPECT_EQ(node->status, CAINode::eAINodeResting);
    node->status = CAINode::eAINodeReserved;
    node->release(false);
    EXPECT_EQ(node->status, CAINode::eAINodeFree);
    node->deleteThis();
}

} // namespace
