// A character's life: damage and its special types, dying and the hero's
// delay, spawning, the countdowns, the soft body (and a character without
// one), soft-body impacts and the cloth's fidelity.

#include <gtest/gtest.h>

#include <cstring>

#include "animation/bonesim.h"
#include "characters/character.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/softbody.h"
#include "physics/velocity.h"
#include "tests/support/soft_body_rig.h"
#include "tests/support/test_character.h"
#include "tools/formats/physics_scene.h"

namespace characters_character_life_test {

using testsupport::CTestCharacter;

namespace {

// Makes the character a hero for the life of the scope.
struct SHeroScope {
    explicit SHeroScope(CActor* a) : saved(gHeroList[0]) { gHeroList[0] = a; }
    ~SHeroScope() { gHeroList[0] = saved; }
    CActor* saved;
};

SDamageInfo damageOf(int32_t type, float strength) {
    SDamageInfo d;
    d.reset();
    d.damageType = type;
    d.strength = strength;
    d.continuousStrength = 3.0f;
    d.reserved = 5; // the flag word
    return d;
}

class CharacterLife : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gGameBase, nullptr);
        c.enableWord = CActorBase::kEnabled;
        std::snprintf(c.name, sizeof c.name, "%s", "Walker");
    }
    CTestCharacter c;
};

TEST_F(CharacterLife, DamageTypesInvulnerabilityAndRepeatedAttacks) {
    // Invulnerable: refused, marked 107, nothing left of it.
    c.invulnerableFlag = 1;
    SDamageInfo d = damageOf(eDamageGeneric, 30.0f);
    EXPECT_FALSE(c.getHurt(d));
    EXPECT_EQ(d.damageType, 107);
    EXPECT_EQ(d.strength, 0.0f);
    EXPECT_EQ(d.continuousStrength, 0.0f);
    EXPECT_EQ(c.hitPoints, 100.0f);

    // The same attack id a second time arrives with no strength.
    c.invulnerableFlag = 0;
    SDamageInfo first = damageOf(eDamageGeneric, 30.0f);
    EXPECT_TRUE(c.getHurt(first));
    EXPECT_EQ(first.strength, 30.0f);
    SDamageInfo again = damageOf(eDamageGeneric, 30.0f);
    again.attackId = first.attackId;
    EXPECT_TRUE(c.getHurt(again));
    EXPECT_EQ(again.strength, 0.0f);
    EXPECT_TRUE(c.isEnabled());
    EXPECT_EQ(again.reserved, 5);

    // Type 106 takes the character out of the game and clears the flag.
    SDamageInfo out = damageOf(106, 1.0f);
    EXPECT_TRUE(c.getHurt(out));
    EXPECT_FALSE(c.isEnabled());
    EXPECT_EQ(out.reserved, 0) << "the flag word cleared";
    EXPECT_EQ(c.getDeadState(), 2) << "a disabled character counts as dead";
}

TEST_F(CharacterLife, NegativeHitPointsBecomeZeroAndTheNextFrameKills) {
    c.setHitPoints(-5.0f);
    EXPECT_EQ(c.hitPoints, 0.0f);
    EXPECT_EQ(c.getDeadState(), 0);
    c.deathDelay = 0.0f;
    c.processAutonomy(1.0f / 30.0f);
    EXPECT_EQ(c.getDeadState(), 2);
    EXPECT_EQ(c.deathDelay, 0.0f) << "only a hero is given the delay";
    // Dead stays dead and dies no more.
    EXPECT_FALSE(c.shouldIDieNow());
    // A character with hit points left lives on.
    CTestCharacter alive;
    EXPECT_FALSE(alive.shouldIDieNow());
    EXPECT_EQ(alive.deadState, 0);
}

TEST_F(CharacterLife, AHeroGetsTheDeathDelayButIsDeadAtOnce) {
    SHeroScope hero(&c);
    c.hitPoints = 0.0f;
    c.deathDelay = 0.0f;
    EXPECT_TRUE(c.shouldIDieNow());
    EXPECT_EQ(c.deathDelay, 0.5f);
    EXPECT_EQ(c.deadState, 2);
}

TEST_F(CharacterLife, ADyingCharacterIsDeadOnceItsDelayRunsOut) {
    CSoftBodySim moving;
    moving.restTimer = 10.0f; // just started: not at rest
    const struct {
        bool softBody;
        float dt;
        int stateAfter;
    } cases[] = {
        {false, 0.49f, 1}, // just inside the delay
        {false, 0.51f, 2}, // just past it
        {true, 0.51f, 1},  // a soft body still moving holds the delay
    };
    for (const auto& k : cases) {
        c.hitPoints = 0.0f;
        c.deadState = 1;
        c.deathDelay = 0.5f;
        c.softBody = k.softBody ? &moving : nullptr;
        c.updateTimers(k.dt);
        c.shouldIDieNow();
        EXPECT_EQ(c.deadState, k.stateAfter) << k.softBody << " " << k.dt;
    }
    c.softBody = nullptr;
}

TEST_F(CharacterLife, TimersCountDownToZeroEachUnderItsCondition) {
    c.navigationHoldTime = 1.0f;
    c.countdown = 0.2f;
    c.aiNodeState = 0;
    c.aiNodeTimer = 2.0f;
    c.scriptWalkTimer = -1.0f;
    c.impactCooldown = 0.25f;
    c.updateTimers(0.5f);
    EXPECT_EQ(c.navigationHoldTime, 0.5f);
    EXPECT_EQ(c.countdown, 0.0f) << "never below zero";
    EXPECT_EQ(c.aiNodeTimer, 2.0f) << "the node timer runs only while the node is used";
    EXPECT_EQ(c.scriptWalkTimer, -1.0f) << "no walk timer stays none";
    EXPECT_EQ(c.impactCooldown, 0.0f);
    c.aiNodeState = 2;
    c.scriptWalkTimer = 3.0f;
    c.updateTimers(0.5f);
    EXPECT_EQ(c.aiNodeTimer, 1.5f);
    EXPECT_EQ(c.scriptWalkTimer, 2.5f);
}

TEST_F(CharacterLife, SpawningRestoresLifeAndOnlyNonHeroesMay) {
    c.spawnType = 0;
    EXPECT_FALSE(c.canSpawn());
    c.spawnType = 2;
    EXPECT_TRUE(c.canSpawn());
    {
        SHeroScope hero(&c);
        EXPECT_FALSE(c.canSpawn());
    }
    c.hitPoints = 0.0f;
    c.deadState = 2;
    c.invulnerableFlag = 1;
    c.maxHitPoints = 80.0f;
    c.spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_EQ(c.hitPoints, 80.0f);
    EXPECT_EQ(c.deadState, 0);
    EXPECT_EQ(c.spawnType, 1);
    EXPECT_EQ(c.invulnerableFlag, 0);
    EXPECT_TRUE(c.aliveFlag);
    c.unspawn();
    EXPECT_FALSE(c.isEnabled());
}

// A carried actor that says someone else carries it.
class CHeldElsewhere : public CActor {
public:
    CActor* whoIsCarryingMe() override { return carrier; }
    CActor* carrier = nullptr;
};

TEST_F(CharacterLife, SpawningWhileAnotherCarriesTheActorIsFatal) {
    CTestCharacter other;
    std::snprintf(other.name, sizeof other.name, "%s", "Thief");
    CHeldElsewhere rod;
    std::snprintf(rod.name, sizeof rod.name, "%s", "Rod");
    rod.carrier = &other;
    c.allocCarryHandList(1);
    c.carryHands[0].carriedActor = &rod;
    EXPECT_DEATH(c.spawn(CVector(0, 0, 0), CEulerAngles(0, 0, 0)),
                 "Walker is carrying Rod, but Rod thinks it is being carried by Thief");
    c.carryHands[0].carriedActor = nullptr;
}

TEST_F(CharacterLife, ACharacterWithoutASoftBodyStartsNoneAndStaysInItsPose) {
    // The pool of rag-dolls is empty: asking it is fatal.
    EXPECT_DEATH(getSoftBodySim(nullptr, "hero.sbs"), "getSoftBodySim - hero.sbs couldn't find an instance.");
    c.hitPoints = 0.0f;
    c.softBodyRequest = true;
    c.softBodyRequestVectors[0] = CVector(0, 0, 5);
    const CVector before = c.pos.get();
    c.processAutonomy(1.0f / 30.0f);
    EXPECT_FALSE(c.softBodyRequest) << "the request is dropped";
    EXPECT_EQ(c.softBody, nullptr);
    EXPECT_EQ(c.physicsMode, CCharacter::ePhysicsModeMotors);
    EXPECT_EQ(c.pos.get(), before);
    EXPECT_EQ(c.deadState, 2);
}

TEST_F(CharacterLife, ACharacterHoldingASoftBodyStartsIt) {
    // One shown part, on "Neck" (bone 2); every other bone shows none.
    testsupport::BfmModel withPart = testsupport::ragdollModel();
    withPart.parts.push_back({"collar", 2, {-1, -1, -1, 1, 1, 1}});
    testsupport::RagdollRig rig(withPart);
    c.bindRig(&rig.rig.model);
    auto sim = testsupport::makeRagdoll();
    // The root's body 2 ft ahead of the character: the start offset.
    sim->bones[0]->bodyOffset = CVector(0, 0, 2);
    DynamicString error;
    ASSERT_TRUE(sim->setup(c.getDFMInstancePtr(), error, rig.world, nullptr)) << error.c_str();
    c.softBody = sim.get();
    const CVector at(10, 0, 0);
    c.setPosEulerAngles(&at, nullptr);
    const CEulerAngles facingX(0.0f, 1.5707964f, 0.0f);
    c.setPosEulerAngles(nullptr, &facingX);
    const int32_t idBefore = static_cast<int32_t>(nextAttackId);
    CVector impulse(0, 0, 5);
    EXPECT_TRUE(c.startSoftBodySim(&impulse, nullptr, -1));
    EXPECT_TRUE(c.isSoftBodyActive());
    EXPECT_EQ(c.physicsMode, CCharacter::ePhysicsModeKinematic);
    // The start offset is in body axes: forward is world x here, and the
    // root's centre lies half its 0.6 ft width above the ground.
    EXPECT_NEAR(c.pos.get().x, 12.0f, 1e-4f);
    EXPECT_NEAR(c.pos.get().y, -0.3f, 1e-4f);
    EXPECT_NEAR(c.pos.get().z, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(sim->restTimer, 10.0f) << "one step of no time";
    EXPECT_EQ(sim->lastPosition, c.pos.get()) << "taken where the character now stands";
    EXPECT_EQ(c.softBodyDamageAttackId, idBefore + 1);
    EXPECT_FLOAT_EQ(c.softBodyDamageAmount, 99999.9f);
    EXPECT_EQ(c.softBodyDamageType, 1);
    // Pieces whose parts are all hidden are welded to their parents and
    // collide no more; "Neck" shows its part.
    dxJoint* welds[testsupport::kRagdollBoneCount] = {};
    for (int i = 1; i < testsupport::kRagdollBoneCount; ++i) {
        const CSoftBodyBone* piece = sim->bones[i];
        welds[i] = piece->fixedJoint;
        if (i == 2) {
            EXPECT_EQ(piece->fixedJoint, nullptr);
            EXPECT_TRUE(GeomIsEnabled(piece->geom));
            continue;
        }
        ASSERT_NE(piece->fixedJoint, nullptr) << i;
        EXPECT_EQ(JointGetType(piece->fixedJoint), kJointTypeFixed);
        EXPECT_EQ(JointGetBody(piece->fixedJoint, 0), piece->body) << i;
        EXPECT_EQ(JointGetBody(piece->fixedJoint, 1), piece->parent->body) << i;
        EXPECT_FALSE(GeomIsEnabled(piece->geom)) << i;
    }
    // Once: a second start keeps the welds.
    EXPECT_TRUE(c.startSoftBodySim(&impulse, nullptr, -1));
    for (int i = 1; i < testsupport::kRagdollBoneCount; ++i)
        EXPECT_EQ(sim->bones[i]->fixedJoint, welds[i]) << i;
    // Stopping processing stops it, and the character keeps it.
    c.stopProcessing(eStopProcessingDisabled);
    EXPECT_FALSE(c.isSoftBodyActive());
    EXPECT_EQ(c.softBody, sim.get());
    c.softBody = nullptr;
    c.model.setModelPtr(nullptr);
}

TEST_F(CharacterLife, SoftBodyImpactsHurtOnlyFromMovingBodiesAndTheWorldStandsStill) {
    CSoftBodySim sim;
    sim.active = 1;
    c.softBody = &sim;
    dxWorld* world = WorldCreate();
    dxJointGroup* joints = JointGroupCreate(0);
    dxGeom* mine = CreateSphere(nullptr, 1.0f);
    dxGeom* ground = CreateSphere(nullptr, 1.0f); // a geom without a body, as the world's
    dxGeom* boat = CreateSphere(nullptr, 1.0f);
    GeomSetActor(mine, &c);
    CActor boatActor;
    GeomSetActor(boat, &boatActor);
    dxBody* myBody = BodyCreate(world);
    dxBody* boatBody = BodyCreate(world);
    Mass m;
    MassSetSphereTotal(&m, 2.0f, 1.0f);
    BodySetMass(myBody, &m);
    BodySetMass(boatBody, &m);
    GeomSetBody(mine, myBody);
    GeomSetBody(boat, boatBody);
    BodySetLinearVel(myBody, 0.0f, -3.0f, 0.0f);
    Contact contact;
    std::memset(&contact, 0, sizeof contact);
    contact.geom.normal[1] = 1.0f;

    // The world: an impact is recorded, but nothing moves to hurt.
    c.impactFlag = false;
    dxJointContactGroup* g =
        physicstest::makeContactGroup(world, joints, mine, ground, myBody, nullptr, &contact, 1);
    c.processSoftBodyCollisionCallBack(g);
    EXPECT_TRUE(c.impactFlag);
    EXPECT_EQ(c.impactNormal, CVector(0, 1, 0));
    EXPECT_TRUE(gGameBase->actorDamagedByAttack(&c, c.softBodyDamageAttackId)) << "not hurt yet";
    JointGroupClear(joints);

    // Six times the other body's speed against 4 ft/s: 0.66 is below, 0.67 above.
    const struct {
        float speed;
        bool hurts;
    } cases[] = {{0.66f, false}, {0.67f, true}};
    for (const auto& k : cases) {
        c.softBodyDamageAttackId = SDamageInfo::getNextAttackId();
        BodySetLinearVel(boatBody, k.speed, 0.0f, 0.0f);
        g = physicstest::makeContactGroup(world, joints, boat, mine, boatBody, myBody, &contact, 1);
        c.processSoftBodyCollisionCallBack(g);
        // A second record of the same attack is refused only when it was hurt.
        EXPECT_EQ(!gGameBase->actorDamagedByAttack(&c, c.softBodyDamageAttackId), k.hurts) << k.speed;
        JointGroupClear(joints);
    }
    // The impact's cooldown shuts the callback.
    c.impactFlag = false;
    c.impactCooldown = 0.1f;
    g = physicstest::makeContactGroup(world, joints, mine, ground, myBody, nullptr, &contact, 1);
    c.processSoftBodyCollisionCallBack(g);
    EXPECT_FALSE(c.impactFlag);
    JointGroupClear(joints);

    for (dxGeom* geom : {mine, ground, boat}) GeomDestroy(geom);
    JointGroupDestroy(joints);
    WorldDestroy(world);
    c.softBody = nullptr;
}

class CClothedCharacter : public CTestCharacter {
public:
    int getClothFidelity() override { return fidelity; }
    int fidelity = 0;
};

TEST(CharacterCloth, OnlyFidelitiesZeroToThreeAreKnown) {
    CClothedCharacter c;
    CClothSim cloth;
    c.cloth = &cloth;
    cloth.activityTimer = 0.0f;
    c.processClothSim(1.0f / 30.0f);
    EXPECT_EQ(cloth.activityTimer, 0.0f) << "fidelity 0 does nothing";
    for (int fidelity = 1; fidelity <= 3; ++fidelity) {
        c.fidelity = fidelity;
        cloth.activityTimer = 0.0f;
        c.processClothSim(1.0f / 30.0f);
        // Pumped, then stepped once at rest (a cloth without bones rests): a
        // frame less than the full second.
        EXPECT_NEAR(cloth.activityTimer, 1.0f - 1.0f / 30.0f, 1e-6f) << "pumped at fidelity " << fidelity;
    }
    c.fidelity = 4;
    EXPECT_DEATH(c.processClothSim(1.0f / 30.0f),
                 "CCharacter::processClothSim - Don't know how to handle cloth sim");
    c.cloth = nullptr;
}

} // namespace
} // namespace characters_character_life_test
