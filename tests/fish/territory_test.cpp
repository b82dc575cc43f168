// Territory nodes: the class and its properties, the wander radius, the box a
// node covers, and a node without its marker buoy.

#include <gtest/gtest.h>

#include <cstring>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fish/Territory_Node.h"
#include "tests/fish/lakelife_support.h"

namespace {

bool readProperty(CEntity& e, const char* tag, const char* text) {
    CInStreamMemory in(text, static_cast<int>(std::strlen(text)));
    DynamicString error;
    return e.readPropertyText(tag, in, error);
}

TEST(TerritoryNode, TheClassHasItsPropertiesInOrderWithTheirDefaults) {
    testsupport::registerLakeLifeClasses();
    CEntityClassType* type = gActorClassRegistry->findByClassName("CTerritoryNode");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(CTerritoryNode::fileVersion, 5);
    const int base = CActor::registryEntry.propertyCount;
    const char* tags[] = {"leftSide", "size", "radius", "m_bSpawnMarker"};
    ASSERT_EQ(type->propertyCount, base + 4);
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(type->getPropertyByIndex(base + i)->tag, tags[i]);

    CTerritoryNode node;
    EXPECT_TRUE(node.leftSide);
    EXPECT_EQ(node.getMaxWanderRadius(), 5.0f);
    EXPECT_FALSE(node.spawnMarker);
    EXPECT_EQ(node.navPolyCount, 0);
    EXPECT_EQ(node.navPolys.count, 0);
    ASSERT_TRUE(readProperty(node, "radius", "42.5"));
    EXPECT_EQ(node.getMaxWanderRadius(), 42.5f);
}

TEST(TerritoryNode, TheBoxIsCentredInXAndZAndStandsOnTheNode) {
    testsupport::registerLakeLifeClasses();
    CTerritoryNode node;
    node.size = CVector(10, 4, 6);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(node.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(node.boundingBox.min, CVector(-5, 0, -3));
    EXPECT_EQ(node.boundingBox.max, CVector(5, 4, 3));
    // Without its marker buoy the node has no body and collides with nothing.
    EXPECT_EQ(node.getODEBody(nullptr), nullptr);
    CCollisionInfo query;
    query.setupRay(CVector(-20, 1, 0), CVector(20, 1, 0));
    for (int purpose : {0, 2, 4, 5, 7, 8, 12}) {
        query.purpose = purpose;
        EXPECT_FALSE(node.collideWithMe(query)) << purpose;
    }
}

} // namespace
