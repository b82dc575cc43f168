// Snag volumes: the box over an obstacle, which queries it answers, its geoms
// following the actor's enable state, and the stamina draw.

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "core/scratch.h"
#include "fish/snagvol.h"
#include "physics/collision_kernel.h"
#include "physics/physics.h"
#include "tests/support/prop_rig.h"

namespace fish_snagvol_test {
namespace {

// Actors that queries come from, told apart by class name only.
class CFishStandIn : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CFishStandIn::registryEntry("CFish", nullptr, nullptr, 1, &CActor::registryEntry,
                                             sizeof(CFishStandIn));
class CBoatStandIn : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBoatStandIn::registryEntry("CBoat", nullptr, nullptr, 1, &CActor::registryEntry,
                                             sizeof(CBoatStandIn));
class CPlainActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CPlainActor::registryEntry("CPlainActor", nullptr, nullptr, 1, &CActor::registryEntry,
                                            sizeof(CPlainActor));

class SnagVolume : public testing::Test {
protected:
    // The order matters: classes, scratch memory and physics must be up before setup builds the
    // geom, and the position is set first so that the geom starts at the volume's place.
    void SetUp() override {
        testsupport::registerPropClasses();
        // Scratch memory outlives the test and TearDown leaves it alone, so only the first test
        // that needs it makes it.
        if (!gScratchMemory) initScratchMemory();
        gPhysics->init();
        const CVector at(30, -20, 100);
        snag.setPos(&at, nullptr);
        ASSERT_TRUE(snag.setup(error, warnings)) << error.c_str();
    }
    // The geoms go while the physics world is still up. The pointer is cleared because the
    // fixture's members, snag among them, are destroyed only after TearDown and would otherwise
    // hold a dangling container.
    void TearDown() override {
        delete snag.geomContainer;
        snag.geomContainer = nullptr;
        gPhysics->kill();
    }
    // A ray down through the middle of the volume on behalf of the source.
    bool downRay(int purpose, CActor* source) {
        // The ray falls from y -10 to -30 and the box spans y -20.1 to -14.9 around x 30, z 100,
        // so it always crosses the box and only purpose and source decide the answer. A new query
        // for each call keeps ignored classes from carrying over.
        CCollisionInfo q;
        q.setupRay(CVector(30, -10, 100), CVector(30, -30, 100));
        q.purpose = purpose;
        q.sourceActor = source;
        return snag.collideWithMe(q);
    }
    CSnagVol snag;
    DynamicString error;
    CStrList warnings;
};

TEST_F(SnagVolume, ADefaultVolumeIsAFiveByFivePointTwoBoxStandingOnItsOrigin) {
    // The origin lies 0.1 above the bottom face: the height of 5.2 runs from -0.1 to 5.1, which
    // puts the centre at 2.5.
    EXPECT_EQ(snag.boundingBox.min, CVector(-2.5f, -0.1f, -2.5f));
    EXPECT_EQ(snag.boundingBox.max, CVector(2.5f, 5.1f, 2.5f));
    EXPECT_EQ(snag.actorFlags & (CActorBase::eFlagDrawn | CActorBase::eFlagProcessable), 0u);
    EXPECT_NE(snag.actorFlags & kActorCollisionFlag, 0u);
    EXPECT_EQ(snag.restOnActorValid, 0);
    ASSERT_NE(snag.geomContainer, nullptr);
    dxGeom* g = snag.geomContainer->getSingleGeom();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(snag.geomContainer->singleSize, CVector(5.0f, 5.2f, 5.0f));
    EXPECT_EQ(GeomGetBody(g), nullptr) << "static";
    EXPECT_EQ(GeomGetActor(g), &snag);
    EXPECT_EQ(g->categoryBits, 0x2000u);
    const float* p = GeomGetPosition(g);
    // Half of -0.1 + 5.1 is 2.5 above the origin, so an actor at y -20 has its geom at -17.5.
    EXPECT_FLOAT_EQ(p[1], -20.0f + 2.5f) << "the geom sits at the box's centre";
    // Moving the actor takes the geom along.
    const CVector moved(0, 0, 0);
    snag.setPos(&moved, nullptr);
    // The pointer fetched before the move is read again, so this also shows that setPos shifts the
    // existing geom.
    EXPECT_FLOAT_EQ(GeomGetPosition(g)[1], 2.5f);
}

TEST_F(SnagVolume, OnlyTheSnaggingPurposesHitAndNeverForAFishOrABoat) {
    CPlainActor plain;
    CFishStandIn fish;
    CBoatStandIn boat;
    struct Case {
        int purpose;
        bool hits;
    } cases[] = {{0, true},  {2, true},  {5, true},  {8, true},  {12, true}, {7, false},
                 {1, false}, {3, false}, {4, false}, {6, false}, {9, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(downRay(c.purpose, &plain), c.hits) << "purpose " << c.purpose;
        // With no source there is no class to match against the ignored list, so the purpose alone
        // decides, as for a plain actor.
        EXPECT_EQ(downRay(c.purpose, nullptr), c.hits) << "purpose " << c.purpose << " without a source";
        EXPECT_FALSE(downRay(c.purpose, &fish)) << "purpose " << c.purpose;
        EXPECT_FALSE(downRay(c.purpose, &boat)) << "purpose " << c.purpose;
    }
}

TEST_F(SnagVolume, AQueryKeepsIgnoringFishAndBoatsAndMeetsAnyNumberOfVolumes) {
    CCollisionInfo q;
    q.setupRay(CVector(30, -10, 100), CVector(30, -30, 100));
    q.purpose = 8;
    // Far more volumes than the query's list of ignored classes could take
    // the names of once each.
    for (int i = 0; i < 40; ++i) snag.collideWithMe(q);
    EXPECT_STREQ(q.ignoredClasses, "CBoat|CFish");
    CFishStandIn fish;
    EXPECT_TRUE(q.isActorIgnored(&fish));
}

TEST_F(SnagVolume, DisablingTheActorDisablesItsGeomsAndEnablingRestoresThem) {
    dxGeom* g = snag.geomContainer->getSingleGeom();
    EXPECT_TRUE(GeomIsEnabled(g));
    // The geom is switched, not rebuilt, so the pointer taken before stays good through both
    // calls.
    snag.onEnabled(false);
    EXPECT_FALSE(GeomIsEnabled(g));
    snag.onEnabled(true);
    EXPECT_TRUE(GeomIsEnabled(g));
}

TEST_F(SnagVolume, StaminaIsFiveToTenAndComesFromTheSharedGenerator) {
    std::set<int> seen;
    // With even draws the chance that 600 of them miss one of six values is practically nil. Six
    // different values, all within 5 to 10, mean that both ends can come up.
    for (int i = 0; i < 600; ++i) {
        const int s = snag.GetStamina();
        ASSERT_GE(s, 5);
        ASSERT_LE(s, 10);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 6u);
    // Exactly one step of the shared generator per call.
    gRandomNumber = 12345u;
    // Both runs start from the same seed, so equal end states mean GetStamina drew exactly once.
    // No draw, or a second one, would shift every later random number in the game.
    snag.GetStamina();
    const auto after = gRandomNumber;
    gRandomNumber = 12345u;
    inlineRand();
    EXPECT_EQ(after, gRandomNumber);
}

} // namespace
} // namespace fish_snagvol_test
