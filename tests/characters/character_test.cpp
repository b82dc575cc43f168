// The character base: registration, set-up of the capsule, level text, save
// state, control mapping, queries against a character, character against
// character, and the motor joints its body is driven by.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/level_fuzz.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/qstep.h"
#include "physics/velocity.h"
#include "tests/support/test_character.h"
#include "tools/formats/physics_world.h"

namespace characters_character_test {

using testsupport::CTestCharacter;
using VM = VeskaVirtualMachine;

namespace {

// The static flag makes every call after the first a no-op, so each test that needs the registry
// can call this in whatever order the tests run. Classes go in from parent to child: CActorBase,
// CActor, CCharacter, then the test classes, since a child such as CCharacter lists the properties
// of its parent ahead of its own. The registration of the engine classes happens between VM::init
// and VM::kill.
void registerOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    VM::init();
    // Looking a class up by name first avoids registering it twice when other code in the test
    // program has done so already. CActorBase stands for CActor as well, because the two are
    // registered together here.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CCharacter")) CCharacter::initClass(gActorClassRegistry);
    VM::kill();
    testsupport::registerTestCharacterClasses();
}

TEST(CharacterClass, RegistersItsPropertiesInOrderAndCannotBeCreated) {
    registerOnce();
    const CEntityClassType& t = CCharacter::registryEntry;
    // With no create function the class serves only as a base, so a CCharacter in a level is
    // always an instance of some subclass.
    EXPECT_EQ(t.create, nullptr);
    EXPECT_EQ(t.currentVersion, 1);
    EXPECT_EQ(t.parent, &CActor::registryEntry);
    const char* tags[] = {"charInfoFilename", "hitPoints",          "maxHitPoints", "invulnerableFlag",
                          "deathEvent",       "requestDialogEvent", "spawnType",    "modelNetData"};
    // Inherited properties come first in the table, so the character's own property i sits at
    // first + i. The eight tags therefore fill first to first + 7, and modelNetData is the last of
    // them. Adding or reordering a property means changing this list too.
    const int first = CActor::registryEntry.propertyCount;
    ASSERT_EQ(t.propertyCount, first + 8);
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(t.properties[first + i].tag, tags[i]) << i;
    const CEntityProperty& net = t.properties[first + 7];
    EXPECT_TRUE(net.hasFlag(CEntityProperty::eFlagReplicated));
    EXPECT_TRUE(net.hasFlag(CEntityProperty::eFlagTransient));
    EXPECT_EQ(net.size, 48);
    // The net variable keeps its own copy of the property index, which has to agree with the table
    // entry or it would refer to another property.
    EXPECT_EQ(CCharacter::CNetVar_modelNetData::propertyIndex, net.index);
    // The test character follows its parent.
    EXPECT_TRUE(CTestCharacter::registryEntry.isOfTypeHash(CCharacter::registryEntry.hash));
}

TEST(CharacterDefaults, ConstructionSetsThePerLifeState) {
    CTestCharacter c;
    EXPECT_STREQ(c.charInfoVariantName.c_str(), "Random");
    EXPECT_EQ(c.collisionRadius, 1.0f);
    // This height marks a capsule nobody has set. It is below any valid height, so
    // verifyCapsuleSetup replaces it with the minimum.
    EXPECT_EQ(c.collisionHeight, -999.0f);
    EXPECT_EQ(c.floorHeight, CCharacter::kInvalidFloorHeight);
    EXPECT_EQ(c.hitPoints, 100.0f);
    EXPECT_EQ(c.spawnType, 2);
    EXPECT_EQ(c.localPlayerIndex, -1);
    EXPECT_EQ(c.lookAtAxisMask, 7);
    // A timer of -1 means that no order is being timed. It differs from 0, which is a timer that
    // has run out and makes processScriptWalkQueue finish the order.
    EXPECT_EQ(c.scriptWalkTimer, -1.0f);
    EXPECT_EQ(c.physicsMode, CCharacter::ePhysicsModeMotors);
    EXPECT_EQ(c.aimDirection.z, 1.0f);
    for (const SScriptWalkInfo& w : c.walkQueue) {
        EXPECT_EQ(w.atDestTol, 3.0f);
        // The huge default is why an order left as constructed makes the character run (walkMode
        // 2): no real distance exceeds it. An order has to lower the value, for example to 1, to
        // make the character walk.
        EXPECT_EQ(w.runDistTol, 1e30f);
        EXPECT_EQ(w.destActor.get(), nullptr);
    }
    for (int r : c.aniRanges) EXPECT_EQ(r, -1);
}

TEST(CharacterCapsule, AnUnsetHeightBecomesTheMinimumWithOneWarning) {
    CTestCharacter c;
    std::snprintf(c.name, sizeof c.name, "%s", "walker");
    c.collisionRadius = 1.5f;
    CStrList warnings;
    EXPECT_TRUE(c.verifyCapsuleSetup(warnings));
    // The minimum height is twice the radius plus 0.05, here 2 x 1.5 + 0.05 = 3.05, so a capsule
    // always keeps a short straight part between its round ends.
    EXPECT_FLOAT_EQ(c.collisionHeight, 3.05f);
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.get(0),
                 "walker has invalid capusle dimensions - changed to minimum valid dimensions");
    // The centre of gravity follows the corrected height and not the unset one: half of 3.05 is
    // 1.525.
    EXPECT_FLOAT_EQ(c.cog.y, 0.5f * 3.05f);
    // A valid capsule is left alone and warns no more.
    EXPECT_TRUE(c.verifyCapsuleSetup(warnings));
    EXPECT_EQ(warnings.count, 1);
}

TEST(CharacterText, PropertiesCarriedActorsAndTheVariantGoRoundTheLevelText) {
    registerOnce();
    ASSERT_NE(gGameBase, nullptr);
    CTestCharacter rod;
    std::snprintf(rod.name, sizeof rod.name, "%s", "Rod");
    // Carried actors are written as names and looked up again on reading, so the rod has to be in
    // the game's actor list before the text is read back.
    gGameBase->addActorToList(&rod);

    CTestCharacter c;
    std::snprintf(c.name, sizeof c.name, "%s", "Angler");
    c.allocCarryHandList(2);
    // Only the second hand is filled, so the text has to show both an empty hand and a named
    // actor, and the reader has to keep the hands apart.
    c.carryHands[1].carriedActor = &rod;
    c.charInfoFilename = "angler";
    c.charInfoVariantName = "Hat";
    c.maxHitPoints = 80.0f;
    c.spawnType = 0;
    char buffer[8192];
    COutStreamMemory out(buffer, sizeof(buffer));
    CWriter writer(out);
    DynamicString error;
    ASSERT_TRUE(writer.beginBlock("CTestCharacter", error));
    ASSERT_TRUE(c.writeText(writer, error)) << error.c_str();
    ASSERT_TRUE(writer.endBlock(error));
    // The string is built from the stream position, so its length does not depend on a terminator
    // in the buffer.
    const std::string text(buffer, static_cast<size_t>(out.tell()));
    for (const char* line : {"carried_actor_0 = \"\"\n", "carried_actor_1 = Rod\n",
                             "charInfoVariantName = Hat\n", "charInfoFilename = angler\n", "spawnType = 0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    CTestCharacter back;
    // The text holds no hand count that would allocate the hands. They must exist before reading,
    // or the carried actor tags have no slot to go to.
    back.allocCarryHandList(2);
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    ASSERT_TRUE(reader.beginBlock(nullptr, error)) << error.c_str();
    ASSERT_TRUE(back.readText(reader, error)) << error.c_str();
    EXPECT_STREQ(back.name, "Angler");
    EXPECT_EQ(back.carryHands[0].carriedActor, nullptr);
    EXPECT_EQ(back.carryHands[1].carriedActor, &rod);
    EXPECT_STREQ(back.charInfoVariantName.c_str(), "Hat");
    EXPECT_STREQ(back.charInfoFilename.c_str(), "angler");
    EXPECT_EQ(back.maxHitPoints, 80.0f);
    EXPECT_EQ(back.spawnType, 0);

    // A hand the character does not have is no tag of its own: it goes on to
    // the actor's reader, which skips tags it does not know.
    CTestCharacter oneHand;
    oneHand.allocCarryHandList(1);
    const char value[] = "Rod";
    // The length of 3 leaves out the terminating null, so the reader sees just the name.
    CInStreamMemory rodText(value, 3);
    EXPECT_TRUE(oneHand.readPropertyText("carried_actor_1", rodText, error)) << error.c_str();
    EXPECT_EQ(oneHand.carryHands[0].carriedActor, nullptr);
    // A name no actor has fails.
    const char nobody[] = "Nobody";
    CInStreamMemory nobodyText(nobody, 6);
    // Hand 0 exists this time, so the tag is the character's own and the name is really looked up.
    // An unknown name is an error and not an empty hand.
    EXPECT_FALSE(oneHand.readPropertyText("carried_actor_0", nobodyText, error));
    EXPECT_STREQ(error.c_str(), "Failed to find actor (Nobody)");
    // The list refers to a local object, so the rod is taken out before it goes out of scope.
    gGameBase->removeActorFromList(&rod);
}

// The level reader's fuzz seeds hold a character: the full seed loads, with
// its carried actor and variant read.
TEST(CharacterText, TheLevelSeedsCharacterLoads) {
    const std::string seed = testsupport::levelFuzzSeedCorpus()[0];
    // The harness has to accept the seed first. The load after it goes straight through the game
    // object, so that the resulting actors can be inspected.
    ASSERT_EQ(testsupport::runLevelFuzzHarness(reinterpret_cast<const uint8_t*>(seed.data()), seed.size()),
              0);
    ASSERT_NE(gGameBase, nullptr);
    CInStreamMemory in(seed.data(), static_cast<int>(seed.size()));
    DynamicString error;
    ASSERT_TRUE(gGameBase->loadLevelFromStream(in, error)) << error.c_str();
    // The static cast checks nothing by itself; the type query two lines down confirms that it was
    // right. That query also accepts subclasses, as it must for a class that cannot be created.
    auto* c = static_cast<CCharacter*>(gGameBase->findActorByName("C"));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->isOfType("CCharacter"));
    EXPECT_EQ(c->carryHands[1].carriedActor, gGameBase->findActorByName("A"));
    EXPECT_STREQ(c->charInfoVariantName.c_str(), "Hat");
    EXPECT_EQ(c->hitPoints, 50.0f);
    gGameBase->unloadLevel();
    // The hero slots are global and decide whether a character saves its state, so they are
    // emptied for the tests that follow.
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
}

TEST(CharacterSaveState, OnlyHeroesSaveTheirHitPoints) {
    CTestCharacter c;
    // A character that is in no hero slot takes no room at all, not even for the base state. Once
    // it is in gHeroList the size is the base state plus 4 bytes, one float for the hit points.
    EXPECT_EQ(c.getSaveStateSize(), 0);
    gHeroList[0] = &c;
    EXPECT_EQ(c.getSaveStateSize(), CActorBase::kSaveStateSize + 4);
    c.hitPoints = 42.5f;
    COutStreamMemory out;
    ASSERT_TRUE(c.saveState(out));
    const std::string bytes(out.getBuffer(), static_cast<size_t>(out.getLength()));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.getSaveStateSize()));

    CTestCharacter back;
    // The slot passes to the second character, so that it is the hero while it loads.
    gHeroList[0] = &back;
    DynamicString error;
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_TRUE(back.loadState(in, error)) << error.c_str();
    EXPECT_EQ(back.hitPoints, 42.5f);

    // The hit points are the last 4 bytes. Cutting 2 leaves the base state whole and half a float,
    // so the failure comes from the character's own read and carries its text.
    CInStreamMemory cut(bytes.data(), static_cast<int>(bytes.size()) - 2);
    EXPECT_FALSE(back.loadState(cut, error));
    EXPECT_STREQ(error.c_str(), "CCharacter::loadState - error reading hitPoints");
    gHeroList[0] = nullptr;
}

TEST(CharacterControls, NavigationAnimationsOnATable) {
    // For the sets with sideways moves, the expected number is 3 plus the angle from +z towards +x
    // in steps of 45 degrees: (0.7, 0.7) is one step, 4, and (-0.7, -0.7) is five steps, 8. The
    // four way set rounds to quarter turns: (0.3, -0.6) lies at about 153 degrees, nearest to the
    // octant at 135, yet gives 7 for straight back. Numbers 1 and 2 are turns in place. The dead
    // zone applies to those turns only, since 0.05 gives 0 but -0.05 with flag 8 gives 9.
    const struct {
        float x, z;
        int flags;
        ENavigationAnimationSet set;
        int expected;
    } cases[] = {
        {0.0f, 0.0f, 0, eNavSetEightWays, 0},
        // A pure turn, whatever the set.
        {1.0f, 0.0f, 0, eNavSetForward, 2},
        {1.0f, 0.0f, 0, eNavSetForwardBackward, 2},
        {1.0f, 0.0f, 0, eNavSetFourWays, 2},
        {1.0f, 0.0f, 0, eNavSetEightWays, 2},
        {-1.0f, 0.0f, 0, eNavSetEightWays, 1},
        // No turning in place: the sideways input moves.
        {1.0f, 0.0f, 8, eNavSetFourWays, 5},
        {1.0f, 0.0f, 8, eNavSetEightWays, 5},
        {1.0f, 0.0f, 8, eNavSetForward, 3},
        {1.0f, 0.0f, 8, eNavSetForwardBackward, 3},
        {-0.05f, 0.0f, 8, eNavSetFourWays, 9},
        // Octants.
        {0.7f, 0.7f, 0, eNavSetEightWays, 4},
        {-0.7f, -0.7f, 0, eNavSetEightWays, 8},
        {0.0f, -1.0f, 0, eNavSetEightWays, 7},
        {-0.7f, 0.7f, 0, eNavSetEightWays, 10},
        {0.0f, -1.0f, 0, eNavSetForwardBackward, 7},
        {0.0f, -1.0f, 0, eNavSetForward, 3},
        {0.3f, -0.6f, 0, eNavSetFourWays, 7},
        // A small turn in place does nothing.
        {0.05f, 0.0f, 0, eNavSetEightWays, 0},
    };
    CTestCharacter c;
    for (const auto& k : cases) {
        c.controls = CVector(k.x, 0.0f, k.z);
        // Assigning the whole word clears whatever an earlier case or call left in it.
        c.frameFlags = k.flags;
        EXPECT_EQ(c.animationForControls(k.set), k.expected) << k.x << "," << k.z << " flags " << k.flags;
    }
    // The percentage is the length of the input held to 1: (3, 4) has length 5 and gives 1, while
    // (0.3, 0.4) has length 0.5 and passes through.
    c.controls = CVector(3.0f, 0.0f, 4.0f);
    EXPECT_EQ(c.getMovementPct(), 1.0f);
    c.controls = CVector(0.3f, 0.0f, 0.4f);
    EXPECT_FLOAT_EQ(c.getMovementPct(), 0.5f);
}

// Sources are added from the weakest up and the earlier ones are left in place, so each step shows
// that the new one outranks the rest: AI, local player, animation sync, cinematic.
TEST(CharacterControls, SourcesInOrder) {
    CTestCharacter c;
    EXPECT_EQ(c.processControlOverride(0.1f), CCharacter::eControlAI);
    c.localPlayerIndex = 0;
    EXPECT_EQ(c.processControlOverride(0.1f), CCharacter::eControlLocalPlayer);
    CTestCharacter host;
    c.syncHost = &host;
    EXPECT_EQ(c.processControlOverride(0.1f), CCharacter::eControlAnimationSync);
    c.actorFlags |= CActorBase::eFlagCinematic;
    EXPECT_EQ(c.processControlOverride(0.1f), CCharacter::eControlCinematic);
    // The two stronger sources have to go before the script animation is considered. The player
    // index stays 0, which is why the fall through ends at the local player and not at the AI.
    c.actorFlags &= ~CActorBase::eFlagCinematic;
    c.syncHost = nullptr;
    // A script animation the model no longer plays ends and falls through at once.
    c.scriptAnimation = 3;
    EXPECT_EQ(c.processControlOverride(0.1f), CCharacter::eControlLocalPlayer);
    EXPECT_EQ(c.scriptAnimation, -1);
}

TEST(CharacterQueries, PurposesDecideFirst) {
    CTestCharacter c;
    c.collisionHeight = 6.0f;
    c.computeDirMat();
    // The box is built from the height and the direction matrix, so both are set before it.
    c.setBox();
    const struct {
        int purpose;
        int deadState;
        bool hits;
    } cases[] = {
        {0, 0, true},  {1, 0, false}, {4, 0, false}, {10, 0, false}, {12, 0, false},
        {0, 2, false}, {2, 2, true},  {5, 2, true},  {7, 2, true},   {3, 2, false},
    };
    for (const auto& k : cases) {
        c.deadState = k.deadState;
        CCollisionInfo q;
        // The sweep is the same for every case: a capsule of radius 0.5 starts at x = -5 and
        // travels 10 along x, straight through the character at the origin. The geometry would
        // always hit, so a miss can only come from the purpose or the dead state. A new query for
        // each case keeps an earlier hit from counting.
        q.setupCapsule(CVector(-5.0f, 1.0f, 0.0f), CVector(-5.0f, 2.0f, 0.0f), 0.5f,
                       CVector(10.0f, 0.0f, 0.0f));
        q.purpose = k.purpose;
        EXPECT_EQ(c.collideWithMe(q), k.hits) << "purpose " << k.purpose << " dead " << k.deadState;
        // The context category is 16 only for the test.
        EXPECT_EQ(q.category, 0);
    }
}

TEST(CharacterToCharacter, OverlapsAndThePassThroughList) {
    CTestCharacter a, b;
    for (CTestCharacter* c : {&a, &b}) {
        c->collisionHeight = 6.0f;
        c->collisionRadius = 1.0f;
    }
    // The radii add up to 2, yet 2.5 apart counts as overlapping and 3.5 does not, so the check
    // allows some margin beyond touching. The third spot is directly overhead and 7.5 up, which
    // clears the height of 6.
    const CVector near(2.5f, 0.0f, 0.0f), far(3.5f, 0.0f, 0.0f), above(0.0f, 7.5f, 0.0f);
    b.setPosEulerAngles(&near, nullptr);
    EXPECT_TRUE(a.isIntersectingCharacter(&b));
    EXPECT_FALSE(a.isIntersectingCharacter(&a));
    EXPECT_FALSE(a.isIntersectingCharacter(nullptr));
    EXPECT_TRUE(a.shouldCollideWithCharacter(&b));
    a.temporarilyIgnoreCollisionWithCharacter(&b);
    // The second request must find the existing entry; a duplicate would use up another place in
    // the list.
    a.temporarilyIgnoreCollisionWithCharacter(&b);
    EXPECT_EQ(a.ignoredCharacterCount, 1);
    EXPECT_FALSE(a.shouldCollideWithCharacter(&b));
    // Only a's list holds the pair, but the question is answered from both sides, so it does not
    // matter which of the two characters asks.
    EXPECT_FALSE(b.shouldCollideWithCharacter(&a));
    // Still overlapping: kept; apart: dropped.
    a.processIgnoreCharacterCollision();
    EXPECT_EQ(a.ignoredCharacterCount, 1);
    b.setPosEulerAngles(&far, nullptr);
    EXPECT_FALSE(a.isIntersectingCharacter(&b));
    a.processIgnoreCharacterCollision();
    EXPECT_EQ(a.ignoredCharacterCount, 0);
    b.setPosEulerAngles(&above, nullptr);
    EXPECT_FALSE(a.isIntersectingCharacter(&b));
    // The dead character goes back to the spot that overlapped before, so the dead state alone
    // makes the difference.
    b.deadState = 2;
    b.setPosEulerAngles(&near, nullptr);
    EXPECT_FALSE(a.isIntersectingCharacter(&b));
    a.disableCharacterCollision(true);
    EXPECT_FALSE(a.shouldCollideWithCharacter(&b));
}

TEST(CharacterMovementDeathTest, ANonFiniteDisplacementIsFatal) {
    // The statement runs in a child process, so the character is built inside it. The message is
    // matched as a regular expression, which is why its parentheses are escaped.
    EXPECT_DEATH(
        {
            CTestCharacter c;
            std::snprintf(c.name, sizeof c.name, "%s", "walker");
            c.setPhysicsMode(CCharacter::ePhysicsModeKinematic);
            CVector d(std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f);
            c.collisionDetection(d);
        },
        "CollisionDetection\\(\\) is using invalid data for walker");
}

// Queries come from the scratch stack, which the game sets up at start-up.
void ensureScratch() {
    if (!gScratchMemory) initScratchMemory();
}

TEST(CharacterMovement, AFreeMoveGoesAllTheWayAfterTheTurn) {
    ensureScratch();
    CTestCharacter c;
    c.collisionHeight = 6.0f;
    c.setPhysicsMode(CCharacter::ePhysicsModeKinematic);
    c.computeDirMat();
    // With the capsule's swept path free (no world), the move goes all the way.
    CVector d(0.0f, 0.0f, 2.0f);
    c.deltaHeading = 0.5f;
    // The turn has to be applied before the move, because the displacement is in body space and is
    // rotated by the current heading. A move of 2 along z at heading 0.5 ends near (0.96, 1.76).
    // Applying the turn also uses up deltaHeading, so it cannot count twice.
    c.applyDeltaHeading();
    EXPECT_FLOAT_EQ(c.orient.get().heading, 0.5f);
    EXPECT_EQ(c.deltaHeading, 0.0f);
    c.collisionDetection(d);
    EXPECT_NEAR(c.pos.get().x, 2.0f * std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(c.pos.get().z, 2.0f * std::cos(0.5f), 1e-5f);
    EXPECT_TRUE(std::isfinite(c.velocity.y));
}

TEST(CharacterMovement, ZeroFrameTimeLeavesNoFallVelocity) {
    ensureScratch();
    ASSERT_NE(gGameBase, nullptr);
    // The frame time belongs to the shared game object, so it is saved here and put back at the
    // end.
    const float saved = gGameBase->frameTime;
    gGameBase->frameTime = 0.0f;
    CTestCharacter c;
    c.collisionHeight = 6.0f;
    c.setPhysicsMode(CCharacter::ePhysicsModeKinematic);
    c.computeDirMat();
    CVector d(0.0f, -1.0f, 0.0f);
    c.collisionDetection(d);
    // Dividing a drop of 1 by a frame of 0 seconds would give an infinite speed, which later
    // frames would carry on; such a frame has to yield 0.
    EXPECT_EQ(c.velocity.y, 0.0f);
    gGameBase->frameTime = saved;
}

TEST(CharacterMotors, TheMotorsAreSetFromTheDisplacement) {
    physicstest::CPhysicsWorldScene scene(physicstest::buildFloor(40.0f, -10.0f));
    ASSERT_TRUE(scene.ok());
    CTestCharacter c;
    c.collisionHeight = 6.0f;
    c.computeDirMat();
    c.createBody();
    ASSERT_NE(c.body, nullptr);
    c.setPhysicsMode(CCharacter::ePhysicsModeMotors);
    // Displacements are multiplied by this scalar to become motor velocities, and the force limits
    // are divided by it. If it were 30, a move of 2 would ask for a velocity of 60 with a limit of
    // 60 / 30 = 2. A move of 0.1 would ask for 3, which is below the floor of 4, so its limit
    // would be 4 / 30.
    const float s = gPhysics->getImpulseScalar2();
    auto* linear = static_cast<dxJointLMotor*>(c.linearMotor);
    const struct {
        CVector move;   // body space; the character faces +z
        float bodyUp;   // the body's vertical velocity before
        CVector target; // the motor's velocities
        float fmaxXZ, fmaxY;
    } cases[] = {
        // Walking: at least 4 on the ground axes, nothing holding it down.
        {CVector(0.0f, 0.0f, 2.0f), 0.0f, CVector(0.0f, 0.0f, 2.0f * s), std::max(2.0f * s, 4.0f) / s, 0.0f},
        {CVector(0.1f, 0.0f, 0.0f), 0.0f, CVector(0.1f * s, 0.0f, 0.0f), 4.0f / s, 0.0f},
        // Standing while rising faster than 1: held down twice as hard.
        {CVector(0.0f, 0.0f, 0.0f), 3.0f, CVector(0.0f, 0.0f, 0.0f), 0.0f, 2.0f * 3.0f / s},
        {CVector(0.0f, 0.0f, 1.0f), 3.0f, CVector(0.0f, 0.0f, s), std::max(s, 4.0f) / s, 0.5f * 3.0f / s},
        // Rising slower than 1 is left alone.
        {CVector(0.0f, 0.0f, 0.0f), 0.9f, CVector(0.0f, 0.0f, 0.0f), 0.0f, 0.0f},
    };
    for (const auto& k : cases) {
        // The vertical limit depends on the body's speed before the call, so each case sets it
        // afresh.
        BodySetLinearVel(c.body, 0.0f, k.bodyUp, 0.0f);
        CVector d = k.move;
        c.collisionDetection(d);
        EXPECT_FLOAT_EQ(linear->limot[0].vel, k.target.x);
        EXPECT_FLOAT_EQ(linear->limot[1].vel, k.target.y);
        EXPECT_FLOAT_EQ(linear->limot[2].vel, k.target.z);
        EXPECT_FLOAT_EQ(linear->limot[0].fmax, k.fmaxXZ) << k.move.x << "," << k.move.z << " up " << k.bodyUp;
        EXPECT_FLOAT_EQ(linear->limot[2].fmax, k.fmaxXZ);
        // The vertical target stays 0 and only the limit changes. Rising at 3, a standing
        // character gets 2 x 3 / s and a moving one 0.5 x 3 / s, so a walk up a slope is braked
        // less.
        EXPECT_FLOAT_EQ(linear->limot[1].fmax, k.fmaxY) << k.move.x << "," << k.move.z << " up " << k.bodyUp;
        EXPECT_EQ(c.pos.get().z, 0.0f) << "the physics step moves the body, not the sweep";
    }
}

// --- motor joints -----------------------------------------------------------------

class MotorJoints : public testing::Test {
protected:
    void SetUp() override {
        world = WorldCreate();
        body = BodyCreate(world);
    }
    // The body belongs to the world and goes with it; each test destroys the joints it creates.
    void TearDown() override { WorldDestroy(world); }
    dxWorld* world = nullptr;
    dxBody* body = nullptr;
};

TEST_F(MotorJoints, ParametersAddressAxesByHundredsOf256) {
    dxJoint* j = JointCreateAMotor(world, nullptr);
    JointAttach(j, body, nullptr);
    auto* m = static_cast<dxJointAMotor*>(j);
    // The axis count is held to the range 0 to 3, so 5 becomes 3 and -1 becomes 0.
    JointSetAMotorNumAxes(j, 5);
    EXPECT_EQ(m->num, 3);
    JointSetAMotorNumAxes(j, -1);
    EXPECT_EQ(m->num, 0);
    // The axis is the parameter divided by 256. 768 gives 3, which is past the last axis and is
    // held to index 2. The value is stored even though the joint has no axes at this point.
    JointSetAMotorParam(j, 768 + kParamVel, 4.0f);
    EXPECT_EQ(m->limot[2].vel, 4.0f);
    JointSetAMotorParam(j, 256 + kParamFMax, 7.0f);
    EXPECT_EQ(JointGetAMotorParam(j, 256 + kParamFMax), 7.0f);
    EXPECT_EQ(m->limot[1].fmax, 7.0f);
    JointSetAMotorMode(j, kAMotorEuler);
    EXPECT_EQ(m->num, 3);
    // Euler mode needs all three axes, so it sets the count itself and ignores later changes to
    // it.
    JointSetAMotorNumAxes(j, 1);
    EXPECT_EQ(m->num, 3);
    EXPECT_EQ(JointGetType(j), kJointTypeAMotor);
    JointDestroy(j);

    dxJoint* l = JointCreateLMotor(world, nullptr);
    JointAttach(l, body, nullptr);
    // 512 / 256 is 2, the exact group of the third axis, where the 768 above only reached it by
    // being held to the range.
    JointSetLMotorParam(l, 512 + kParamVel, -2.0f);
    EXPECT_EQ(static_cast<dxJointLMotor*>(l)->limot[2].vel, -2.0f);
    EXPECT_EQ(JointGetType(l), kJointTypeLMotor);
    JointDestroy(l);
}

TEST_F(MotorJoints, EulerAnglesFollowTheBodysTurn) {
    dxJoint* j = JointCreateAMotor(world, nullptr);
    JointAttach(j, body, nullptr);
    // The mode is chosen before the axes. Only the first and third are given; the joint derives
    // the second from them. They are set while the body is unturned, so that pose reads as zero.
    JointSetAMotorMode(j, kAMotorEuler);
    JointSetAMotorAxis(j, 0, kAxisRelBody1, 0.0f, 1.0f, 0.0f);
    JointSetAMotorAxis(j, 2, kAxisRelGlobal, 1.0f, 0.0f, 0.0f);
    JointComputeAMotorAngles(j);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(JointGetAMotorAngle(j, i), 0.0f, 1e-6f) << i;
    // A turn of 0.3 about y shows in the first angle only.
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    // The matrix is stored in rows of four floats, the fourth being padding.
    const float R[12] = {c, 0.0f, s, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -s, 0.0f, c, 0.0f};
    BodySetRotation(body, R);
    // The angles are stored values, so they have to be computed again after the body turns;
    // reading alone would return the old ones.
    JointComputeAMotorAngles(j);
    // The test leaves the sign of the angle open and checks only its size.
    EXPECT_NEAR(std::fabs(JointGetAMotorAngle(j, 0)), 0.3f, 1e-5f);
    EXPECT_NEAR(JointGetAMotorAngle(j, 1), 0.0f, 1e-5f);
    EXPECT_NEAR(JointGetAMotorAngle(j, 2), 0.0f, 1e-5f);
    // Only powered axes or axes at a stop make rows.
    dxJoint::Info1 info;
    static_cast<dxJointAMotor*>(j)->limot[0].fmax = 1.0f;
    amotorGetInfo1(static_cast<dxJointAMotor*>(j), &info);
    EXPECT_EQ(info.m, 1);
    JointDestroy(j);
}

TEST_F(MotorJoints, LinearMotorPositionsAlongWorldAxes) {
    // The body is placed before the joint is attached, since positions are measured from where it
    // stood then. Moving from (1, 2) to (5, 1) gives 4 and -1.
    BodySetPosition(body, 1.0f, 2.0f, 3.0f);
    dxJoint* l = JointCreateLMotor(world, nullptr);
    JointAttach(l, body, nullptr);
    JointSetLMotorNumAxes(l, 3);
    // The axis has length 2 on purpose: the position comes out as 4 and not 8, so axes are
    // normalised when set.
    JointSetLMotorAxis(l, 0, kAxisRelGlobal, 2.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(l, 1, kAxisRelGlobal, 0.0f, 1.0f, 0.0f);
    BodySetPosition(body, 5.0f, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(JointGetLMotorPosition(l, 0), 4.0f);
    EXPECT_FLOAT_EQ(JointGetLMotorPosition(l, 1), -1.0f);
    JointDestroy(l);
}

TEST_F(MotorJoints, AMotorBringsTheBodyToItsTargetVelocityWithinTheForceLimit) {
    // Without gravity, the motors alone change the velocity.
    WorldSetGravity(world, 0.0f, 0.0f, 0.0f);
    Mass m;
    MassSetSphereTotal(&m, 2.0f, 1.0f);
    BodySetMass(body, &m);
    dxJoint* l = JointCreateLMotor(world, nullptr);
    JointAttach(l, body, nullptr);
    JointSetLMotorNumAxes(l, 3);
    JointSetLMotorAxis(l, 0, kAxisRelGlobal, 1.0f, 0.0f, 0.0f);
    JointSetLMotorAxis(l, 1, kAxisRelGlobal, 0.0f, 1.0f, 0.0f);
    JointSetLMotorAxis(l, 2, kAxisRelGlobal, 0.0f, 0.0f, 1.0f);
    JointSetLMotorParam(l, kParamVel, 4.0f);
    JointSetLMotorParam(l, kParamFMax, 0.2f);
    // The other axes hold their velocity at 0 with all the force they need.
    JointSetLMotorParam(l, 256 + kParamFMax, 1000.0f);
    JointSetLMotorParam(l, 512 + kParamFMax, 1000.0f);
    BodyEnable(body); // bodies start asleep
    BodySetLinearVel(body, 0.0f, 1.0f, -1.0f);
    const float dt = 1.0f / 30.0f;
    // The solver bounds each step's change by the limit over the mass: 0.1
    // (the character divides its limits by the impulse scalar for that).
    WorldStepFast1(world, dt, 20);
    EXPECT_NEAR(BodyGetLinearVel(body)[0], 0.2f / 2.0f, 0.01f);
    EXPECT_NEAR(BodyGetLinearVel(body)[1], 0.0f, 0.01f);
    EXPECT_NEAR(BodyGetLinearVel(body)[2], 0.0f, 0.01f);
    // At 0.1 a step the target of 4 takes 40 steps. These 60 go well past that, so the check also
    // shows that the motor does not overshoot.
    for (int i = 0; i < 60; ++i) WorldStepFast1(world, dt, 20);
    EXPECT_NEAR(BodyGetLinearVel(body)[0], 4.0f, 0.01f) << "reached, and held there";
    JointDestroy(l);
}

} // namespace
} // namespace characters_character_test
