// The physics test stack: the same stack at every build, the kinds sorted
// together, refused properties, the bounding box, the gravity turn, the
// collision purposes, the damage's pushes, the drawing block and the records'
// gravity restore.

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "game/box_test.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/display_list.h"
#include "render/model.h"
#include "core/addr32.h"
#include "tests/support/prop_rig.h"
#include "tests/support/singleton_scopes.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/support/veska_assembler.h"

namespace game_physics_stack_test {
namespace {

// The box model and the four other kinds' models, small boxes by name.
void cacheStackModels() {
    // Capsules and cylinders stand on their longest axis.
    for (const char* name : {"placeholder.smf", "sphere.smf", "rect.smf"})
        ASSERT_TRUE(testsupport::cacheBoxModel(name, CVector(-0.25f, -0.25f, -0.25f),
                                               CVector(0.25f, 0.25f, 0.25f), false));
    for (const char* name : {"capsule.smf", "cylinder.smf"})
        ASSERT_TRUE(testsupport::cacheBoxModel(name, CVector(-0.25f, -0.25f, -0.75f),
                                               CVector(0.25f, 0.25f, 0.75f), false));
}

class PhysicsStack : public testing::Test {
protected:
    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            registered = true;
            VeskaVirtualMachine::init();
            if (!gActorClassRegistry->findByClassName("CActorBase")) {
                CActorBase::initClass(gActorClassRegistry);
                CActor::initClass(gActorClassRegistry);
            }
            CBoxTest::initClass(gActorClassRegistry);
            VeskaVirtualMachine::kill();
        }
        // A game another test started leaves its physics world behind.
        if (gPhysics->world) gPhysics->kill();
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
        if (!gScratchMemory) initScratchMemory();
        cacheStackModels();
        gravityHack = 0;
    }
    void TearDown() override { gravityHack = 0; }
    // A stack of n at (0, 30, 0).
    bool build(CBoxTest& stack, int n, bool multiple = false) {
        stack.pos.value = CVector(0.0f, 30.0f, 0.0f);
        stack.computeDirMat();
        stack.boxCount = n;
        stack.size = CVector(10.0f, 20.0f, 10.0f);
        stack.useMultipleTypes = multiple;
        stack.sphereModelInstance.setModelName("sphere.smf");
        stack.capsuleModelInstance.setModelName("capsule.smf");
        stack.cylinderModelInstance.setModelName("cylinder.smf");
        stack.rectangleModelInstance.setModelName("rect.smf");
        error = "";
        return stack.setup(error, warnings);
    }
    static CVector bodyAt(const CBoxTest& stack, int i) {
        const float* p = BodyGetPosition(stack.getBox(i).body);
        return CVector(p[0], p[1], p[2]);
    }
    static CVector worldGravity() {
        return CVector(gPhysics->world->gravity[0], gPhysics->world->gravity[1], gPhysics->world->gravity[2]);
    }

    std::optional<testsupport::CPropLake> lake;
    DynamicString error;
    CStrList warnings;
};

TEST_F(PhysicsStack, EveryBuildPutsEveryBodyInTheSamePlaceInsideTheVolume) {
    CBoxTest first, second;
    ASSERT_TRUE(build(first, 30)) << error.c_str();
    ASSERT_TRUE(build(second, 30)) << error.c_str();
    ASSERT_EQ(first.getCount(), 30);
    const float r = 0.5f * std::sqrt(3.0f * 0.5f * 0.5f); // half the model box's diagonal
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bodyAt(first, i), bodyAt(second, i));
        const CVector local = bodyAt(first, i) - CVector(0.0f, 30.0f, 0.0f);
        EXPECT_LE(std::fabs(local.x), 5.0f - r + 1e-4f);
        EXPECT_GE(local.y, r - 1e-4f);
        EXPECT_LE(local.y, 20.0f - r + 1e-4f);
        EXPECT_LE(std::fabs(local.z), 5.0f - r + 1e-4f);
        EXPECT_EQ(first.getBox(i).kind, CBoxTest::eKindBox) << "one model unless asked for more";
    }
    // The box holds every body, grown by ten feet.
    EXPECT_LE(first.boundingBox.min.y, bodyAt(first, 0).y - 30.0f - 10.0f + 1e-3f);
    EXPECT_EQ(worldGravity(), CVector(0.0f, -32.0f, 0.0f));
}

TEST_F(PhysicsStack, WithEveryKindTheRecordsLieSortedByKind) {
    CBoxTest stack;
    ASSERT_TRUE(build(stack, 40, true)) << error.c_str();
    std::vector<int> seen(5, 0);
    for (int i = 0; i < stack.getCount(); ++i) {
        ++seen[stack.getBox(i).kind];
        if (i > 0) {
            EXPECT_LE(stack.getBox(i - 1).kind, stack.getBox(i).kind) << i;
        }
    }
    for (int kind = 0; kind < 5; ++kind) EXPECT_GT(seen[kind], 0) << kind;
    EXPECT_STREQ(stack.modelForKind(CBoxTest::eKindCapsule).getModelName(), "capsule.smf");
}

TEST_F(PhysicsStack, PropertiesThatCannotBuildAStackAreRefused) {
    const struct {
        const char* what;
        int count;
        CVector size;
        bool ok;
    } cases[] = {
        {"no bodies", 0, CVector(10, 20, 10), true},
        {"one body", 1, CVector(10, 20, 10), true},
        {"a negative count", -1, CVector(10, 20, 10), false},
        {"an infinite size", 1, CVector(10, INFINITY, 10), false},
        {"a size that is no number", 1, CVector(NAN, 20, 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cacheStackModels(); // the last stack's model left the cache with it
        CBoxTest stack;
        stack.pos.value = CVector(0.0f, 30.0f, 0.0f);
        stack.boxCount = c.count;
        stack.size = c.size;
        error = "";
        EXPECT_EQ(stack.setup(error, warnings), c.ok) << error.c_str();
        if (!c.ok) {
            EXPECT_NE(std::string(error.c_str()).find("CBoxTest"), std::string::npos) << error.c_str();
            EXPECT_EQ(stack.getCount(), 0);
        }
        if (c.ok && c.count == 0) {
            EXPECT_TRUE(stack.boundingBox.isEmpty());
        }
    }
}

TEST_F(PhysicsStack, TheGravityTurnsOnceAroundWithoutEverPointingUp) {
    testsupport::SoundBankRig sounds;
    sounds.load({{kGravityShiftSoundName1, 0.5f, false, 0, 1000, 0, false},
                 {kGravityShiftSoundName2, 0.5f, false, 0, 1000, 0, false}});
    CBoxTest stack;
    ASSERT_TRUE(build(stack, 2)) << error.c_str();
    gravityHack = 2;
    gravityDir = 0;
    stack.process(0.0f);
    EXPECT_EQ(gravityHack, 1);
    EXPECT_NEAR(worldGravity().x, -32.0f, 1e-4f) << "it starts along -x";
    // By frame times: a quarter turn at 0.07 radians a second takes 22.44 s;
    // the first cue sounds as gravity passes straight down, the second three
    // quarters round.
    const struct {
        float seconds; // since the start
        float x, y;
        int cues; // started so far
    } frames[] = {
        {22.0f, -32.0f * std::cos(1.54f), -32.0f * std::sin(1.54f), 0},
        {23.0f, -32.0f * std::cos(1.61f), -32.0f * std::sin(1.61f), 1},
        {45.0f, -32.0f * std::cos(3.15f), -32.0f * std::fabs(std::sin(3.15f)), 1},
        {67.0f, -32.0f * std::cos(4.69f), -32.0f * std::fabs(std::sin(4.69f)), 1},
        {68.0f, -32.0f * std::cos(4.76f), -32.0f * std::fabs(std::sin(4.76f)), 2},
    };
    float t = 0.0f;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.seconds);
        while (t + 0.5f <= f.seconds + 1e-4f) {
            stack.process(0.5f);
            sounds.process(0.5f);
            t += 0.5f;
            EXPECT_LE(worldGravity().y, 0.0f);
        }
        EXPECT_NEAR(worldGravity().x, f.x, 1e-3f);
        EXPECT_NEAR(worldGravity().y, f.y, 1e-3f);
        EXPECT_EQ(worldGravity().z, 0.0f);
        EXPECT_EQ(sounds.device.starts, f.cues);
    }
    // The other plane: x and z change places.
    gravityHack = 2;
    gravityDir = 1;
    stack.process(0.0f);
    EXPECT_NEAR(worldGravity().z, -32.0f, 1e-4f);
    EXPECT_EQ(worldGravity().x, 0.0f);
}

// The stack caches its two gravity cues at set-up: a cue whose sample file the
// disc lacks is named in the warnings and the stack still sets up; a cue the
// bank lacks says nothing.
TEST_F(PhysicsStack, ItsSetUpNamesTheSampleFilesTheGravityCuesLack) {
    using testsupport::SoundBankRig;
    const std::vector<testsupport::RigCue> cues = {{kGravityShiftSoundName1, 0.5f, false},
                                                   {kGravityShiftSoundName2, 0.5f, false}};
    // The disc's look-up joins the folder to a name holding folders so.
    const std::vector<std::string> named = {
        "Can't cache sound 'levels/0physics_demo2/gravity_pull_1': Could not find file "
        "'sound\\levels/0physics_demo2/\\gravity_pull_1.smp'",
        "Can't cache sound 'levels/0physics_demo2/gravity_pull_2': Could not find file "
        "'sound\\levels/0physics_demo2/\\gravity_pull_2.smp'"};
    // Each stack lives to the end: the last one gone lets the models go.
    CBoxTest stacks[std::size(testsupport::kCueStates)];
    for (size_t i = 0; i < std::size(stacks); ++i) {
        const testsupport::CueState state = testsupport::kCueStates[i];
        SCOPED_TRACE(describe(state));
        SoundBankRig sounds;
        sounds.loadAs(state, cues);
        warnings.removeAll();
        ASSERT_TRUE(build(stacks[i], 2)) << error.c_str();
        EXPECT_EQ(SoundBankRig::cueWarnings(warnings),
                  state == testsupport::CueState::kSampleMissing ? named : std::vector<std::string>{});
    }
}

TEST_F(PhysicsStack, QueriesHitTheStackByTheirPurpose) {
    CBoxTest stack;
    ASSERT_TRUE(build(stack, 1)) << error.c_str();
    const CVector body = bodyAt(stack, 0);
    const struct {
        int purpose;
        CVector from, to;
        bool hit;
    } cases[] = {
        {1, body + CVector(-5, 0, 0), body + CVector(5, 0, 0), false},
        {4, body + CVector(-5, 0, 0), body + CVector(5, 0, 0), false},
        {3, body + CVector(-5, 0, 0), body + CVector(5, 0, 0), true},
        {2, body + CVector(-5, 0, 0), body + CVector(5, 0, 0), true},
        {5, body + CVector(-5, 0, 0), body + CVector(5, 0, 0), true},
        // Inside the box but 3 feet from the body: the box answers, the body not.
        {3, body + CVector(-5, 3, 0), body + CVector(5, 3, 0), true},
        {2, body + CVector(-5, 3, 0), body + CVector(5, 3, 0), false},
        // Outside the box: nothing.
        {3, body + CVector(-5, 40, 0), body + CVector(5, 40, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.purpose << " " << c.from.y - body.y);
        CScratchQuery query;
        query->setupRay(c.from, c.to);
        query->purpose = c.purpose;
        EXPECT_EQ(stack.collideWithMe(*query), c.hit);
        if (c.hit) {
            EXPECT_GT(query->resultCount, 0);
        }
    }
}

TEST_F(PhysicsStack, DamagePushesTheBodiesNearItsContactByItsStrength) {
    CBoxTest stack;
    ASSERT_TRUE(build(stack, 1)) << error.c_str();
    dxBody* body = stack.getBox(0).body;
    const CVector at = bodyAt(stack, 0);
    const struct {
        float strength;
        float distance; // of the contact from the body
        float pushed;   // force along +x; 0 none
    } cases[] = {
        {10.0f, 0.9f, 5.0f},  {10.0f, 1.1f, 0.0f},   {20.0f, 0.9f, 5.0f},
        {21.0f, 3.9f, 20.0f}, {100.0f, 3.9f, 20.0f}, {100.0f, 4.1f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.strength << " at " << c.distance);
        for (float& f : body->force) f = 0.0f;
        SDamageInfo damage{};
        damage.reset();
        damage.collision.reset();
        damage.strength = c.strength;
        damage.collision.point = at + CVector(0.0f, c.distance, 0.0f);
        damage.collision.t = 0.0f;
        damage.wSourceOfDamage = damage.collision.point - CVector(3.0f, 0.0f, 0.0f);
        damage.flag = false;
        EXPECT_TRUE(stack.getHurt(damage));
        EXPECT_TRUE(damage.flag);
        EXPECT_NEAR(body->force[0], c.pushed, 1e-4f);
    }
    // Without a contact the bodies wake and nothing is pushed.
    for (float& f : body->force) f = 0.0f;
    SDamageInfo none{};
    none.reset();
    none.collision.reset();
    none.collision.point = at; // a stale point: the record says no contact
    none.wSourceOfDamage = at - CVector(3.0f, 0.0f, 0.0f);
    none.strength = 100.0f;
    EXPECT_TRUE(stack.getHurt(none));
    EXPECT_EQ(body->force[0], 0.0f);
    EXPECT_EQ(body->force[1], 0.0f);
}

TEST_F(PhysicsStack, OneNodeCarriesEveryBodyAndAFullArenaDrawsNothing) {
    CBoxTest stack;
    ASSERT_TRUE(build(stack, 6)) << error.c_str();
    for (const bool shadows : {true, false}) {
        stack.castShadows = shadows;
        CDisplayList list;
        CDisplayListNode* node = stack.addToDisplayList(list);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->flags, shadows ? 21 : 17);
        EXPECT_EQ(node->callback, &CBoxTest::displayListCallback);
        EXPECT_EQ(list.userDataLeft(), CDisplayList::kUserDataSize - (6 * 72 + 8));
        const auto* words = static_cast<const uint32_t*>(node->userData);
        EXPECT_EQ(words[1], 6u);
        // Each transform puts the model's origin where the body puts it.
        const auto* transforms =
            reinterpret_cast<const CXForm*>(static_cast<const uint8_t*>(node->userData) + 8);
        for (int i = 0; i < 6; ++i) {
            const CVector origin = bodyAt(stack, i) - stack.getBox(i).comOffset;
            EXPECT_NEAR(transforms[i].m[12], origin.x, 1e-4f);
            EXPECT_NEAR(transforms[i].m[13], origin.y, 1e-4f);
            EXPECT_NEAR(transforms[i].m[14], origin.z, 1e-4f);
        }
    }
    // A block that would not fit: nothing added, nothing fatal.
    CDisplayList full;
    full.allocUserData(CDisplayList::kUserDataSize - 6 * 72);
    EXPECT_EQ(stack.addToDisplayList(full), nullptr);
    EXPECT_EQ(full.userDataLeft(), 6 * 72);
}

TEST_F(PhysicsStack, DisablingTheActorPutsEveryBodyToSleepAndEnablingWakesThem) {
    CBoxTest stack;
    ASSERT_TRUE(build(stack, 5)) << error.c_str();
    for (const bool on : {false, true, false}) {
        stack.onEnabled(on);
        for (int i = 0; i < stack.getCount(); ++i)
            EXPECT_EQ(BodyIsEnabled(stack.getBox(i).body) != 0, on) << i;
    }
    // A damage wakes them all.
    SDamageInfo damage{};
    damage.reset();
    damage.collision.reset();
    stack.getHurt(damage);
    for (int i = 0; i < stack.getCount(); ++i) EXPECT_NE(BodyIsEnabled(stack.getBox(i).body), 0) << i;
}

TEST_F(PhysicsStack, TheRecordsRestoreGravityOnlyWhileTheWorldIsThere) {
    {
        CBoxTest stack;
        ASSERT_TRUE(build(stack, 2)) << error.c_str();
        gPhysics->setGravity(CVector(5.0f, -1.0f, 0.0f));
    }
    EXPECT_EQ(worldGravity(), CVector(0.0f, -32.0f, 0.0f));
    // A record outliving the world has nothing to set.
    CBoxTest::CBox* orphan = new CBoxTest::CBox;
    dxWorld* world = gPhysics->world;
    gPhysics->world = nullptr;
    delete orphan;
    gPhysics->world = world;
}

} // namespace

namespace {

// The script's two commands on a stack and on none.
class PhysicsStackScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        CBoxTest::initClass(gActorClassRegistry);
        VeskaVirtualMachine::nativeFunctionExceptionCode = 0;
    }
    void TearDown() override {
        VeskaVirtualMachine::nativeFunctionExceptionCode = 0;
        gravityHack = 0;
        VeskaTestVM::TearDown();
    }
    testsupport::ClassRegistryScope classes;
};

TEST_F(PhysicsStackScript, MessingWithGravityStartsATurnInItsPlane) {
    const struct {
        const char* method;
        int dir;
    } cases[] = {{"messWithGravity", 0}, {"messWithGravity2", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        CBoxTest stack;
        gravityHack = 0;
        gravityDir = 1 - c.dir;
        uint32_t block[4] = {toAddr32(&stack)};
        FastString error;
        const std::string name = std::string("void CBoxTest::") + c.method + "{@CBoxTest}()";
        EXPECT_EQ(callVeskaExport(name.c_str(), block, error), 0) << error.c_str();
        EXPECT_EQ(gravityHack, 2);
        EXPECT_EQ(gravityDir, c.dir);
        // On no stack: the script's exception, and nothing changes.
        gravityHack = 0;
        uint32_t none[4] = {};
        EXPECT_EQ(callVeskaExport(name.c_str(), none, error), eProcessTickNativeException);
        EXPECT_EQ(std::string(error.c_str()),
                  std::string("CBoxTest::") + c.method + " - called on NULL object");
        EXPECT_EQ(gravityHack, 0);
        VeskaVirtualMachine::nativeFunctionExceptionCode = 0;
    }
}

} // namespace
} // namespace game_physics_stack_test
