// Territory nodes: the class and its properties, the wander radius, the box a
// node covers, and a node without its marker buoy.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "fish/Territory_Node.h"
#include "collision/geomutil.h"
#include "game/player_profile.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "tools/formats/lakelife_support.h"
#include "tests/support/prop_rig.h"

namespace fish_territory_test {
namespace {

// Feeds the text through the entity's own property reader, so a test sets a field by its tag as
// loaded data would. The length leaves out the terminating zero, and the error text is dropped:
// the caller learns only whether it worked.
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
    // Inherited properties come first, so the node's own four start at this index, whatever number
    // CActor has.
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
    // Three different sizes, so that swapped axes would show: x gives -5 to 5, z gives -3 to 3,
    // and y is not halved but runs from 0 to 4.
    node.size = CVector(10, 4, 6);
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(node.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(node.boundingBox.min, CVector(-5, 0, -3));
    EXPECT_EQ(node.boundingBox.max, CVector(5, 4, 3));
    // Without its marker buoy the node has no body and collides with nothing.
    EXPECT_EQ(node.getODEBody(nullptr), nullptr);
    CCollisionInfo query;
    // At height 1 the ray runs through the box just checked, so a miss comes from the lack of a
    // buoy and not from the geometry. The purposes tried are the seven that do hit once a node has
    // its marker.
    query.setupRay(CVector(-20, 1, 0), CVector(20, 1, 0));
    for (int purpose : {0, 2, 4, 5, 7, 8, 12}) {
        query.purpose = purpose;
        EXPECT_FALSE(node.collideWithMe(query)) << purpose;
    }
}

} // namespace

// --- the marker buoy ----------------------------------------------------------------------------

namespace {

constexpr const char* kMarkerModel = "manmade\\buoy_round.smf";

// Gives the centre of the body, which lies half a foot above the node's own position. The node
// must have its marker, since the body pointer is not checked.
CVector toBodyPos(CTerritoryNode& n) {
    const float* p = BodyGetPosition(n.markerBody);
    return CVector(p[0], p[1], p[2]);
}

// A node with its marker on the test lake with a running physics world.
class TerritoryMarker : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerLakeLifeClasses();
        testsupport::registerPropClasses();
        // The box's height fixes the numbers used below: from -1.5 to 2.5 its centre is at 0.5 and
        // its lowest point at -1.5. The last argument asks for a collision part, without which the
        // marker's set-up is fatal.
        ASSERT_TRUE(testsupport::cacheBoxModel(kMarkerModel, {-1, -1.5f, -1}, {1, 2.5f, 1}, true));
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
        // The profile is shared by the whole process, so its difficulty is put back in TearDown.
        // At 0 the marker appears.
        savedDifficulty = gPlayerProfile->difficulty;
        gPlayerProfile->difficulty = 0;
    }
    // The node goes before the lake, because its body and geoms belong to the lake's physics
    // world.
    void TearDown() override {
        node.reset();
        lake.reset();
        gPlayerProfile->difficulty = savedDifficulty;
    }
    CTerritoryNode& makeNode(bool marker = true, const char* model = kMarkerModel) {
        // Replaces the node of an earlier call, so a reference returned before is no longer valid.
        // The position must be set ahead of setup, which takes the anchor and the body's starting
        // point from it.
        node.emplace();
        std::strcpy(node->name, "Territory1");
        node->markerModel.setModelName(model);
        node->spawnMarker = marker;
        node->setPos(&home, nullptr);
        EXPECT_TRUE(node->setup(error, warnings)) << error.c_str();
        return *node;
    }
    void placeBody(const CVector& at, const CVector& velocity) {
        BodySetPosition(node->markerBody, at.x, at.y, at.z);
        BodySetLinearVel(node->markerBody, velocity.x, velocity.y, velocity.z);
    }
    CVector processForce() {
        // Forces add up on the body until a physics step uses them, and no step runs here.
        // Clearing them first leaves just what this one process call adds.
        for (float& f : node->markerBody->externalForce) f = 0.0f;
        node->process(1.0f / 30.0f);
        const float* f = node->markerBody->externalForce;
        return CVector(f[0], f[1], f[2]);
    }

    const CVector home{0.0f, 0.0f, 50.0f};
    std::optional<testsupport::CPropLake> lake;
    std::optional<CTerritoryNode> node;
    DynamicString error;
    CStrList warnings;
    int32_t savedDifficulty = 0;
};

TEST_F(TerritoryMarker, FloatsOnlyInArcadeWithABodyCentredOnItsCollisionPart) {
    gPlayerProfile->difficulty = 1;
    EXPECT_EQ(makeNode().markerBody, nullptr) << "only the easy difficulty shows the marker";
    gPlayerProfile->difficulty = 0;
    EXPECT_EQ(makeNode(false).markerBody, nullptr) << "not asked for";
    CTerritoryNode& n = makeNode();
    ASSERT_NE(n.markerBody, nullptr);
    ASSERT_NE(n.markerGeoms, nullptr);
    EXPECT_EQ(n.markerBodyCentre, CVector(0.0f, 0.5f, 0.0f));
    EXPECT_EQ(n.markerLowestPoint, -1.5f);
    EXPECT_EQ(n.anchor, home);
    EXPECT_EQ(n.markerStartPos, home + CVector(0.0f, 0.5f, 0.0f));
    EXPECT_EQ(toBodyPos(n), n.markerStartPos);
    EXPECT_TRUE(BodyIsEnabled(n.markerBody));
    EXPECT_NEAR(CPhysics::convertMassToLbs(BodyGetMassValue(n.markerBody)), 1500.0f, 0.5f);
    // The box reaches the lake floor under the node.
    const float depth = gWater->findWaterDepthAtLocation(home.x, home.z);
    // The box hangs the full water depth below the buoy's lowest point, while its top stays at the
    // buoy's own 2.5. Purposes that ask for the column rely on this extra length.
    EXPECT_EQ(n.boundingBox.min.y, -1.5f - depth);
    EXPECT_EQ(n.boundingBox.max.y, 2.5f);
    n.destroyMarkerODE();
    EXPECT_EQ(n.markerBody, nullptr);
    EXPECT_EQ(n.markerGeoms, nullptr);
}

TEST_F(TerritoryMarker, WithoutACollisionPartTheMarkerIsFatal) {
    ASSERT_TRUE(testsupport::cacheBoxModel("manmade\\buoy_bare.smf", {-1, -1, -1}, {1, 1, 1}, false));
    // The death test runs the call in a child process, so the fixture's own node is not touched.
    // The expected text is a regular expression, hence the escaped brackets.
    EXPECT_DEATH(makeNode(true, "manmade\\buoy_bare.smf"),
                 "CTerritoryNode::setupMarkerODE\\(\\) 'Territory1' - You asked for a collision mesh");
}

TEST_F(TerritoryMarker, ItFloatsOnASpringAFootBelowItsCentreWithDragAndDamping) {
    CTerritoryNode& n = makeNode();
    const float m = BodyGetMassValue(n.markerBody);
    CVector force, torque;
    // Centre 1.5 ft up: the point a foot below is out of the water.
    placeBody(home + CVector(0, 1.5f, 0), CVector(2, 0, 0));
    // placeBody sets only position and linear velocity, so this spin lasts into the submerged case
    // below, where it gives the damping torque.
    BodySetAngularVel(n.markerBody, 0, 1, 0);
    n.calculateBuoyantFM(force, torque);
    EXPECT_EQ(force, CVector(0, 0, 0));
    EXPECT_EQ(torque, CVector(0, 0, 0));
    // Submerged by half a foot, moving: spring up, drag against the motion.
    placeBody(home + CVector(0, 0.5f, 0), CVector(2, -1, 0));
    n.calculateBuoyantFM(force, torque);
    // The expected force comes from a spring calibrated here in the same way, so the test checks
    // the node's use of it. With the centre at 0.5 the point a foot below is at -0.5, a
    // displacement of 0.5.
    CSpring spring;
    spring.calibrate(m, 32.0f, 0.5f, 1.0f);
    spring.maxDisplacement = 1.5f;
    // The speed takes in the vertical part, the root of 2² + 1², but the drag acts only sideways:
    // the force in y is the spring's alone.
    const float speed = std::sqrt(5.0f);
    EXPECT_NEAR(force.x, -0.01f * m * speed * 2.0f, 1e-3f);
    EXPECT_EQ(force.z, 0.0f);
    EXPECT_NEAR(force.y, spring.calculateForce(0.5f, -1.0f), 1e-3f);
    EXPECT_GT(force.y, 0.0f);
    // The size is that of the whole box, column to the lake floor included, so the damping grows
    // with the depth of the water. The spin is 1, so it drops out of the product.
    EXPECT_NEAR(torque.y, -0.125f * m * n.boundingBox.size().lengthSq(), 1e-2f);
    // The physics' callback hands the same to the body and ignores its end-of-frame call.
    float f[3] = {}, t[3] = {};
    // Nothing has moved since the direct call, so the two forces must match exactly.
    CTerritoryNode::fetchFM(&n, f, t, 1.0f / 60.0f);
    EXPECT_EQ(CVector(f[0], f[1], f[2]), force);
    // Null force and torque mark the end-of-frame call, and a null node is let through as well.
    // Nothing is compared: it is enough that both calls return.
    CTerritoryNode::fetchFM(&n, nullptr, nullptr, 0.0f);
    CTerritoryNode::fetchFM(nullptr, f, t, 0.0f);
}

TEST_F(TerritoryMarker, TheTetherPullsItBackOverTheNode) {
    CTerritoryNode& n = makeNode();
    const struct {
        float x;
        float pull;
    } cases[] = {
        {0.0f, 0.0f},
        {0.4f, -0.02f},          // within half a foot: 0.05 per foot
        {0.5f, -0.025f},         // at half a foot, still gentle
        {3.0f, -(9.0f - 0.25f)}, // beyond: |d|^2 - 0.25 toward the anchor
        {-2.0f, 4.0f - 0.25f},
    };
    for (const auto& c : cases) {
        // The body is at rest, which keeps drag out of the result, and 3 ft down, which must add
        // no pull. At x 3 the pull is 9 - 0.25 = 8.75 back toward the anchor. At exactly 0.5 the
        // gentle rule gives 0.025, where the squared one would give 0.
        placeBody(home + CVector(c.x, -3.0f, 0.0f), CVector(0, 0, 0));
        const CVector f = processForce();
        EXPECT_NEAR(f.x, c.pull, 1e-4f) << c.x;
        EXPECT_EQ(f.y, 0.0f) << "horizontal";
    }
    // Right over the anchor the tether pulls nothing, which leaves the drag: half the velocity,
    // reversed, in y as well, so (2, -4) gives (-1, 2).
    placeBody(home, CVector(2, -4, 0));
    const CVector drag = processForce();
    EXPECT_NEAR(drag.x, -1.0f, 1e-5f);
    EXPECT_NEAR(drag.y, 2.0f, 1e-5f);
    // The velocity is still (2, -4), so a zero force shows that process skips a disabled body
    // altogether.
    BodyDisable(n.markerBody);
    EXPECT_EQ(processForce(), CVector(0, 0, 0)) << "a resting marker is left alone";
}

TEST_F(TerritoryMarker, TheNodeFollowsItsBuoyUprightBelowTheHeightClamp) {
    CTerritoryNode& n = makeNode();
    // Turned a quarter about y and tipped: the node takes only the heading.
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.3f, 1.5707964f, 0.2f));
    float r[12];
    // ODE keeps a rotation as three rows of four floats, hence the array of twelve.
    matrixToOdeRotation(turned, r);
    BodySetRotation(n.markerBody, r);
    placeBody(CVector(4, 0.25f, 40), CVector(0, 0, 0));
    n.simUpdate();
    EXPECT_NEAR(n.orient.get().heading, 1.5707964f, 1e-5f);
    EXPECT_EQ(n.orient.get().pitch, 0.0f);
    EXPECT_EQ(n.orient.get().bank, 0.0f);
    // 0.25 less the half foot between body centre and node. The offset is taken upright, so the
    // tipping of the buoy does not shift the node sideways.
    EXPECT_NEAR(n.pos.get().y, -0.25f, 1e-5f) << "the body centre lies half a foot above the node";
    EXPECT_NEAR(n.pos.get().x, 4.0f, 1e-5f);
    // Above 0.75 it is put back at 0.75.
    placeBody(CVector(4, 3.0f, 40), CVector(0, 0, 0));
    n.simUpdate();
    EXPECT_EQ(toBodyPos(n).y, 0.75f);
    // Exactly at the limit the body stays where it is.
    placeBody(CVector(4, 0.75f, 40), CVector(0, 0, 0));
    n.simUpdate();
    EXPECT_EQ(toBodyPos(n).y, 0.75f);
    // Fallen out of the world: stopped.
    placeBody(CVector(4, -1001.0f, 40), CVector(0, 0, 0));
    n.simUpdate();
    EXPECT_FALSE(BodyIsEnabled(n.markerBody));
}

TEST_F(TerritoryMarker, QueriesMeetTheBuoyOrTheColumnToTheFloorByPurpose) {
    CTerritoryNode& n = makeNode();
    const float depth = gWater->findWaterDepthAtLocation(home.x, home.z);
    ASSERT_GT(depth, 3.0f);
    // A ray across the column below the buoy, and one across the buoy itself.
    const float below = -1.5f - 0.5f * (depth - 1.5f);
    // Heights count from the node's home. Each call makes a new query but asks the same node, so
    // anything a query leaves changed on the node would reach the next one.
    auto hits = [&](float height, int purpose) {
        CCollisionInfo query;
        query.setupRay(home + CVector(-10, height, 0), home + CVector(10, height, 0));
        query.purpose = purpose;
        return n.collideWithMe(query);
    };
    const struct {
        int purpose;
        bool column, buoy;
    } cases[] = {{4, true, true},   {7, true, true},   {0, false, true},  {2, false, true},
                 {5, false, true},  {8, false, true},  {12, false, true}, {1, false, false},
                 {3, false, false}, {6, false, false}, {9, false, false}, {13, false, false}};
    // Purposes 4 and 7 meet the whole column, the next five only the buoy, and the rest nothing,
    // even straight through the buoy.
    for (const auto& c : cases) {
        EXPECT_EQ(hits(below, c.purpose), c.column) << c.purpose;
        EXPECT_EQ(hits(1.0f, c.purpose), c.buoy) << c.purpose;
        // The two column purposes come first in the table, so a box left shortened by a later
        // purpose would not spoil their answers and shows up only in this check.
        EXPECT_EQ(n.boundingBox.min.y, -1.5f - depth) << "the box is restored";
    }
}

} // namespace
} // namespace fish_territory_test
