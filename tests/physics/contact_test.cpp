// Contact processing: the surface each pair of materials gets, characters and
// conveyors, heavy bodies on light ones, the tunnelling contact, warm starts
// and jointed pairs.
#include "characters/character.h"
#include "tests/support/test_character.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "tools/formats/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace physics_contact_test {
namespace {

using physicstest::buildFloor;
using physicstest::CPhysicsWorldScene;

// A belt for the conveyor material.
class CTestBelt : public CActor, public IConveyor {
public:
    int getConveyorDirection() const override { return direction; }
    float getConveyorSpeed() const override { return speed; }
    int direction = 1;
    float speed = 3.0f;
};

// Two boxes stand one above the other with their centres at y = 1.5 and y = 0.5, so y = 1 is
// halfway between them and serves as the touching height in most tests. Joints are made in the
// group of gPhysics, which the context passes on.
struct ContactProcessing : ::testing::Test {
    CPhysicsWorldScene scene{buildFloor(10.0f, 0.0f)};
    dxBody* upper = scene.addBox(1.0f, 1.0f, CVector(0, 1.5f, 0));
    dxBody* lower = scene.addBox(1.0f, 1.0f, CVector(0, 0.5f, 0));
    SPhysicsContext context{gPhysics->world, gPhysics->space, gPhysics->contactGroup};

    // A destructor body runs before the members are destroyed, so the contact joints are cleared
    // while the bodies they refer to still exist in the scene.
    ~ContactProcessing() override { JointGroupClear(gPhysics->contactGroup); }

    // One contact at p whose normal points from g2 towards g1.
    static Contact contactAt(const CVector& p, const CVector& n, float depth) {
        Contact c;
        // Zeroing the whole record gives the fields not set below, such as the surface and the
        // friction direction, a known value that tests can compare against.
        std::memset(static_cast<void*>(&c), 0, sizeof(c));
        c.geom.pos[0] = p.x, c.geom.pos[1] = p.y, c.geom.pos[2] = p.z;
        c.geom.normal[0] = n.x, c.geom.normal[1] = n.y, c.geom.normal[2] = n.z;
        c.geom.depth = depth;
        return c;
    }
    // The first joint of the group made last for the body.
    static dxJointContact* lastMade(dxBody* b) { return b->contactGroups->group->contact(0); }
    // Returns the number of contacts made; c must point to at least n records in a row.
    int process(dxGeom* g1, dxGeom* g2, Contact* c, int n = 1) {
        return gPhysics->processContacts(&context, g1, g2, c, n);
    }
};

// Each row gives the two geoms their materials, processes one contact and compares the surface of
// the resulting joint exactly, so a change to any constant of a pair shows up here under the row's
// name.
TEST_F(ContactProcessing, SurfacesOfTheMaterialPairs) {
    constexpr float kGrip = 1e30f;
    // With secondIsWorld the world geom takes the place of the lower box. collideBits1 goes to the
    // first geom only: the two rows for material 3 differ in nothing else, and the mask of 1 turns
    // the ordinary friction of 0.82 into full grip.
    const struct Case {
        const char* name;
        int m1, m2;
        bool secondIsWorld;
        uint32_t collideBits1;
        uint32_t mode;
        float mu, softErp, softCfm;
    } cases[] = {
        {"box on the world", 0, 0, true, ~0u, 0x3014, 0.82f, 0.5f, 0.00001f},
        {"sticky", 2, 0, false, ~0u, 0x14, kGrip, 0.5f, 0.00001f},
        {"slick", 0, 4, false, ~0u, 0x3014, 0.05f, 0.5f, 0.00001f},
        {"soft-body bone", 1, 0, false, ~0u, 0x301C, 0.82f, 0.5f, 0.00001f},
        {"3 against the world only", 3, 0, true, 1u, 0x14, kGrip, 0.5f, 0.00001f},
        {"3 otherwise", 3, 0, true, ~0u, 0x3014, 0.82f, 0.5f, 0.00001f},
        {"9", 9, 0, false, ~0u, 0x3018, 0.1f, 1.0f, 0.0f},
        {"10 on 10", 10, 10, false, ~0u, 0x18, 0.05f, 0.1f, 0.00001f},
        {"10 on other", 0, 10, false, ~0u, 0x18, kGrip, 0.1f, 0.00001f},
        {"6", 6, 0, false, ~0u, 0x3014, 0.82f, 0.5f, 0.00001f},
        {"glass", 8, 0, false, ~0u, 0x3014, 0.82f, 0.5f, 0.00001f},
        {"13", 13, 0, false, ~0u, 0x3018, 0.05f, 0.1f, 0.01f},
        {"13 beats sticky", 2, 13, false, ~0u, 0x3018, 0.05f, 0.1f, 0.01f},
    };
    for (const Case& k : cases) {
        dxGeom* g1 = upper->geoms;
        dxGeom* g2 = k.secondIsWorld ? odeSetID : lower->geoms;
        GeomSetMaterial(g1, static_cast<EGeomMaterial>(k.m1));
        GeomSetMaterial(g2, static_cast<EGeomMaterial>(k.m2));
        GeomSetCollideBits(g1, k.collideBits1);
        // At y = 1 the point lies 0.5 below the upper body's centre at 1.5, which is where the
        // local y of -0.5 expected further down comes from.
        Contact c = contactAt(CVector(0.2f, 1.0f, 0.1f), CVector(0, 1, 0), 0.01f);
        // Stops the test if no contact was made, because lastMade would otherwise read the joint
        // of an earlier row, or a null list in the first.
        ASSERT_EQ(process(g1, g2, &c), 1) << k.name;
        const dxJointContact* j = lastMade(upper);
        EXPECT_EQ(j->contact.surface.mode, k.mode) << k.name;
        EXPECT_EQ(j->contact.surface.mu, k.mu) << k.name;
        EXPECT_EQ(j->contact.surface.softErp, k.softErp) << k.name;
        EXPECT_EQ(j->contact.surface.softCfm, k.softCfm) << k.name;
        EXPECT_EQ(j->contact.surface.bounce, 0.1f) << k.name;
        EXPECT_EQ(j->contact.geom.depth, 0.01f) << k.name;
        EXPECT_EQ(j->node[0].body, upper) << k.name;
        EXPECT_EQ(j->node[1].body, k.secondIsWorld ? nullptr : lower) << k.name;
        // Material 6 keeps no local points; the others keep them in each geom's frame.
        EXPECT_EQ(j->contact.localPoint1[1], k.m1 == 6 ? 0.0f : -0.5f) << k.name;
        GeomSetMaterial(odeSetID, eGeomMaterialDefault);
        GeomSetCollideBits(g1, ~0u);
    }
}

// The normal points towards the first geom, so its sign has to be read from the wall's side. Wall
// first with 0.5 and wall second with -0.5 are the same slope in either order, and both are
// flattened. The opposite signs are kept, and so is 0.8, which is too close to vertical.
TEST_F(ContactProcessing, AWallMaterialTurnsShallowSlopesIntoWalls) {
    const struct {
        bool wallFirst;
        float ny;
        bool flattened;
    } cases[] = {{true, 0.5f, true},
                 {false, -0.5f, true},
                 {true, 0.8f, false},
                 {true, -0.5f, false},
                 {false, 0.5f, false}};
    for (const auto& k : cases) {
        GeomSetMaterial(upper->geoms, k.wallFirst ? static_cast<EGeomMaterial>(13) : eGeomMaterialDefault);
        GeomSetMaterial(lower->geoms, k.wallFirst ? eGeomMaterialDefault : static_cast<EGeomMaterial>(13));
        // Completes a unit normal: ny = 0.5 gives nx = 0.866. Flattening must therefore do more
        // than clear y; it also has to scale x back up to 1.
        const float nx = std::sqrt(1.0f - k.ny * k.ny);
        Contact c = contactAt(CVector(0, 1, 0), CVector(nx, k.ny, 0), 0.01f);
        process(upper->geoms, lower->geoms, &c);
        const float* n = lastMade(upper)->contact.geom.normal;
        if (k.flattened) {
            EXPECT_EQ(n[1], 0.0f) << k.ny;
            EXPECT_FLOAT_EQ(n[0], 1.0f) << k.ny;
        } else {
            EXPECT_EQ(n[1], k.ny);
        }
    }
}

TEST_F(ContactProcessing, UprightBodiesOfMaterial7SlideAndLyingOnesGrip) {
    GeomSetMaterial(lower->geoms, static_cast<EGeomMaterial>(7));
    Contact c = contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f);
    process(upper->geoms, lower->geoms, &c);
    EXPECT_EQ(lastMade(upper)->contact.surface.mode, 0x3004u);
    EXPECT_EQ(lastMade(upper)->contact.surface.mu, 0.05f);
    // Three rows of four floats. This is a quarter turn about z: the second column, the body's own
    // y axis in the world, becomes (-1, 0, 0) and lies level.
    const float onItsSide[12] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
    BodySetRotation(lower, onItsSide);
    process(upper->geoms, lower->geoms, &c);
    EXPECT_EQ(lastMade(upper)->contact.surface.mode, 0x14u);
    EXPECT_EQ(lastMade(upper)->contact.surface.mu, 1e30f);
    // The world set of that material has no body: it counts as lying.
    GeomSetMaterial(odeSetID, static_cast<EGeomMaterial>(7));
    process(upper->geoms, odeSetID, &c);
    EXPECT_EQ(lastMade(upper)->contact.surface.mu, 1e30f);
}

// The friction of a character depends on how high the contact is above its feet and on whether it
// is being moved. A collision height of 2 puts the centre of gravity at 1, and the feet are found
// by going down that far from the body's position.
TEST_F(ContactProcessing, CharacterFrictionByHeightAndMovement) {
    testsupport::CTestCharacter hero;
    hero.collisionHeight = 2.0f;
    hero.computeCog();
    ASSERT_EQ(hero.cog.y, 1.0f);
    dxGeom* g = upper->geoms;
    GeomSetMaterial(g, static_cast<EGeomMaterial>(12));
    GeomSetActor(g, &hero);
    // The body sits at the centre of gravity, y = 1.5: its feet are at 0.5.
    const struct {
        const char* name;
        float contactY;
        float forward;
        float mu;
        float depth;
    } cases[] = {
        {"0.5 ft above the feet", 1.0f, 0.0f, 0.001f, 0.05f},
        {"at the feet, walking", 0.5f, 1.0f, 0.05f, 0.05f},
        {"at the feet, standing", 0.5f, 0.0f, 0.82f, 0.04f},
        {"standing, shallow", 0.5f, 0.0f, 0.82f, 0.0f},
    };
    // Standing contacts lose 0.01 of depth, with zero as the lower limit: 0.05 becomes 0.04, and
    // 0.005 becomes 0 rather than -0.005. The other two rows keep their 0.05. Only the row that
    // expects zero goes in with the shallow depth.
    for (const auto& k : cases) {
        hero.controls = CVector(0, 0, k.forward);
        Contact c = contactAt(CVector(0, k.contactY, 0), CVector(0, 1, 0), k.depth == 0.0f ? 0.005f : 0.05f);
        process(g, odeSetID, &c);
        const Contact& made = lastMade(upper)->contact;
        EXPECT_EQ(made.surface.mode, 0x3018u) << k.name;
        EXPECT_EQ(made.surface.softErp, 1.0f) << k.name;
        EXPECT_EQ(made.surface.softCfm, 0.0f) << k.name;
        EXPECT_EQ(made.surface.mu, k.mu) << k.name;
        EXPECT_NEAR(made.geom.depth, k.depth, 1e-7f) << k.name;
    }
    // The character is a local object and is destroyed before the fixture's scene, so the geom
    // must not keep pointing to it.
    GeomSetActor(g, nullptr);
}

// Directions 1 to 4 stand for +z, -z, -x and +x, and the belt's speed becomes the motion along
// that direction.
TEST_F(ContactProcessing, ConveyorsMoveWhatLiesOnThemWhileEnabled) {
    CTestBelt belt;
    dxGeom* g = lower->geoms;
    GeomSetMaterial(g, eGeomMaterialConveyor);
    GeomSetActor(g, &belt);
    const struct {
        int direction;
        CVector dir;
    } cases[] = {
        {1, CVector(0, 0, 1)}, {2, CVector(0, 0, -1)}, {3, CVector(-1, 0, 0)}, {4, CVector(1, 0, 0)}};
    for (const auto& k : cases) {
        belt.direction = k.direction;
        // Starts below the expected value in every round, so the 1.0 checked at the end can't be
        // left over from the previous direction.
        upper->autoDisableTimer = 0.2f;
        Contact c = contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f);
        process(upper->geoms, g, &c);
        const Contact& made = lastMade(upper)->contact;
        // The belt's bits are added to the ordinary ones: 0x3014 | 0x76 is 0x3076.
        EXPECT_EQ(made.surface.mode, 0x3014u | 0x76u) << k.direction;
        EXPECT_EQ(made.surface.motion1, 3.0f);
        EXPECT_EQ(CVector(made.frictionDir1[0], made.frictionDir1[1], made.frictionDir1[2]), k.dir)
            << k.direction;
        EXPECT_EQ(upper->autoDisableTimer, 1.0f);
    }
    belt.direction = 7; // no motion
    Contact c = contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f);
    process(upper->geoms, g, &c);
    EXPECT_EQ(lastMade(upper)->contact.surface.mode, 0x3014u);
    belt.direction = 1;
    // The direction is valid again here, so the missing motion can only come from the disabled
    // actor.
    belt.enableWord = CActorBase::kDisabled;
    process(upper->geoms, g, &c);
    EXPECT_EQ(lastMade(upper)->contact.surface.mode, 0x3014u) << "a stopped belt keeps only its grip bits";
    EXPECT_EQ(lastMade(upper)->contact.surface.motion1, 0.0f);
    GeomSetActor(g, nullptr);
}

// The world comes first and has no body whose timer could be raised, so processing has to skip
// that step and still set the belt's motion. The normal points down because it runs from the box,
// now second, towards the world.
TEST_F(ContactProcessing, ABeltWithoutAFirstBodyStartsNoTimer) {
    CTestBelt belt;
    GeomSetMaterial(upper->geoms, eGeomMaterialConveyor);
    GeomSetActor(upper->geoms, &belt);
    Contact c = contactAt(CVector(0, 1, 0), CVector(0, -1, 0), 0.01f);
    ASSERT_EQ(process(odeSetID, upper->geoms, &c), 1);
    const dxJointContact* j = lastMade(upper);
    EXPECT_EQ(j->flags & kJointReversed, kJointReversed) << "the belt's body becomes the first";
    EXPECT_EQ(j->contact.surface.motion1, 3.0f);
    GeomSetActor(upper->geoms, nullptr);
}

// Which body is on top is decided by the normal, not by the names: with ny = -1 the body called
// upper is the one underneath. So 10 on 1 is flagged with ny = 1, and masses 1 and 10 are flagged
// with ny = -1. A heavy body below, equal masses or a slanted normal of 0.5 are not.
TEST_F(ContactProcessing, AHeavyBodyOnALightOneAsksForMoreIterations) {
    const struct {
        float upperMass, lowerMass, ny;
        bool flagged;
    } cases[] = {{10.0f, 1.0f, 1.0f, true},
                 {1.0f, 1.0f, 1.0f, false},
                 {10.0f, 1.0f, 0.5f, false},
                 {1.0f, 10.0f, -1.0f, true},
                 {10.0f, 1.0f, -1.0f, false}};
    for (const auto& k : cases) {
        Mass m;
        MassSetBoxTotal(&m, k.upperMass, 1, 1, 1);
        BodySetMass(upper, &m);
        MassSetBoxTotal(&m, k.lowerMass, 1, 1, 1);
        BodySetMass(lower, &m);
        upper->flags &= ~kBodyLargeMassRatio;
        lower->flags &= ~kBodyLargeMassRatio;
        // The first contact has a level normal and would never raise the flag; the row's normal is
        // in the second, so looking at the first contact alone is not enough.
        Contact c[2] = {contactAt(CVector(0, 1, 0), CVector(1, 0, 0), 0.01f),
                        contactAt(CVector(0, 1, 0), CVector(0, k.ny, std::sqrt(1 - k.ny * k.ny)), 0.01f)};
        process(upper->geoms, lower->geoms, c, 2);
        EXPECT_EQ((upper->flags & kBodyLargeMassRatio) != 0, k.flagged)
            << k.upperMass << " on " << k.lowerMass;
        // Both bodies of the pair carry the flag, the light one as well.
        EXPECT_EQ((lower->flags & kBodyLargeMassRatio) != 0, k.flagged);
    }
}

TEST_F(ContactProcessing, ATunnellingBodyGetsAHardContactWithTheWorld) {
    upper->tunnelState = 2;
    Contact c = contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f);
    process(upper->geoms, odeSetID, &c);
    // Bit 16 is already part of 0x3014, so the mode is the same as for an ordinary contact; the
    // softCfm of 0 instead of 0.00001 is what tells the two apart.
    EXPECT_EQ(lastMade(upper)->contact.surface.mode, 0x3014u | 16u);
    EXPECT_EQ(lastMade(upper)->contact.surface.softCfm, 0.0f);
    process(upper->geoms, lower->geoms, &c);
    EXPECT_EQ(lastMade(upper)->contact.surface.softCfm, 0.00001f) << "only against the world";
}

TEST_F(ContactProcessing, JointedBodiesMakeNoContacts) {
    // A node on the stack that names lower is enough to make the two bodies count as jointed;
    // there is no real joint behind it.
    dxJointNode node{nullptr, lower, nullptr};
    upper->firstJoint = &node;
    Contact c = contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f);
    EXPECT_EQ(process(upper->geoms, lower->geoms, &c), 0);
    // The list stays null: a refused pair doesn't even leave an empty group behind.
    EXPECT_EQ(upper->contactGroups, nullptr);
    // Unlinking the node shows that it alone held the contact back, and it keeps the body from
    // pointing to a local that is about to go.
    upper->firstJoint = nullptr;
    EXPECT_EQ(process(upper->geoms, lower->geoms, &c), 1);
}

TEST_F(ContactProcessing, ContactsThatStayedStartWithLastStepsImpulses) {
    Contact c = contactAt(CVector(0.2f, 1.0f, 0.2f), CVector(0, 1, 0), 0.01f);
    process(upper->geoms, lower->geoms, &c);
    dxJointContact* old = lastMade(upper);
    for (int i = 0; i < 6; ++i) old->lambda[i] = static_cast<float>(i + 1);
    // The step hands this step's groups over as last step's.
    upper->lastContactGroups = upper->contactGroups;
    // With the current list empty, lastMade below can only find groups made after the handover.
    upper->contactGroups = nullptr;
    JointGroupClear(gPhysics->contactGroup);

    // An old contact is matched by its distance from the new one. The limit lies between 0.19 and
    // 0.21, and every row is measured from the same old contact at x = 0.2.
    const struct {
        float dx;
        bool warm;
    } cases[] = {{0.0f, true}, {0.19f, true}, {0.21f, false}};
    for (const auto& k : cases) {
        Contact moved = contactAt(CVector(0.2f + k.dx, 1.0f, 0.2f), CVector(0, 1, 0), 0.01f);
        process(upper->geoms, lower->geoms, &moved);
        // The old impulses were 1 to 6, so a 6 in the last slot shows that the copy reaches the
        // end of the array, while a cold start leaves 0.
        EXPECT_EQ(lastMade(upper)->lambda[5], k.warm ? 6.0f : 0.0f) << k.dx;
    }
    // Another pair has no history.
    process(upper->geoms, odeSetID, &c);
    // The contact is at the old one's place, so distance alone would have matched; the different
    // second geom is what rules it out.
    EXPECT_EQ(lastMade(upper)->lambda[0], 0.0f);
}

// Material 11 leaves the caller's surface as it is. A mode of 0x4 and a friction of 7 appear in no
// row of the material table, so they can only have come from the record passed in.
TEST_F(ContactProcessing, RawContactsKeepTheirRecords) {
    GeomSetMaterial(lower->geoms, static_cast<EGeomMaterial>(11));
    Contact c = contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f);
    c.surface.mode = 0x4;
    c.surface.mu = 7.0f;
    c.frictionDir1[0] = 1.0f;
    process(upper->geoms, lower->geoms, &c);
    const Contact& made = lastMade(upper)->contact;
    EXPECT_EQ(made.surface.mode, 0x4u);
    EXPECT_EQ(made.surface.mu, 7.0f);
    EXPECT_EQ(made.frictionDir1[0], 1.0f);
}

TEST_F(ContactProcessing, TheGroupsRecordTheirPairAndCount) {
    Contact c[3] = {contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f),
                    contactAt(CVector(0.1f, 1, 0), CVector(0, 1, 0), 0.02f),
                    contactAt(CVector(0.2f, 1, 0), CVector(0, 1, 0), 0.03f)};
    // The world's counter is compared with its earlier value, not with an absolute number.
    const int before = gPhysics->world->contactCount;
    ASSERT_EQ(process(upper->geoms, lower->geoms, c, 3), 3);
    const dxJointContactGroup* g = upper->contactGroups->group;
    EXPECT_EQ(lower->contactGroups->group, g) << "listed under both bodies";
    EXPECT_EQ(g->geom1, upper->geoms);
    EXPECT_EQ(g->geom2, lower->geoms);
    EXPECT_EQ(g->count, 3);
    EXPECT_EQ(gPhysics->world->contactCount, before + 3);
    for (int i = 0; i < 3; ++i) {
        const dxJointContact* j = g->contact(i);
        // The flags are compared as a whole, so this also shows that the pair was not reversed.
        // The growing depths of 0.01, 0.02 and 0.03 show that the joints keep the order of the
        // input.
        EXPECT_EQ(j->flags, kJointInGroup);
        EXPECT_EQ(j->vtable, &contactVtable);
        EXPECT_EQ(j->contact.geom.depth, 0.01f * static_cast<float>(i + 1));
    }
}

using ContactProcessingDeathTest = ContactProcessing;

// GoogleTest runs suites whose names end in DeathTest first. Each EXPECT_EXIT statement runs in a
// child process, so the fatal exit leaves this one running, and the materials set between the
// checks carry on to the next.
TEST_F(ContactProcessingDeathTest, BadMaterialsAndActorsAreFatal) {
    Contact c = contactAt(CVector(0, 1, 0), CVector(0, 1, 0), 0.01f);
    // Material 8 is accepted with a default partner in the table above; it is the pairing with a
    // conveyor that has no surface.
    GeomSetMaterial(upper->geoms, static_cast<EGeomMaterial>(8));
    GeomSetMaterial(lower->geoms, eGeomMaterialConveyor);
    EXPECT_EXIT(process(upper->geoms, lower->geoms, &c), testing::ExitedWithCode(70),
                "CPhysics::nearCallback - Unknown material");
    GeomSetMaterial(upper->geoms, eGeomMaterialDefault);
    EXPECT_EXIT(process(upper->geoms, lower->geoms, &c), testing::ExitedWithCode(70),
                "nearCallback - Material is conveyor but actor isn't");
    // A missing actor and an actor that doesn't implement IConveyor end with the same message.
    CActor notABelt;
    GeomSetActor(lower->geoms, &notABelt);
    EXPECT_EXIT(process(upper->geoms, lower->geoms, &c), testing::ExitedWithCode(70),
                "nearCallback - Material is conveyor but actor isn't");
    GeomSetActor(lower->geoms, nullptr);
    GeomSetMaterial(lower->geoms, static_cast<EGeomMaterial>(12));
    EXPECT_EXIT(process(upper->geoms, lower->geoms, &c), testing::ExitedWithCode(70),
                "nearCallback - Bad actor cast to character");
}

} // namespace
} // namespace physics_contact_test
