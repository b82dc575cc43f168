// The actor base: construction, the property table, set-up, enabling and the
// world index, placement and the frame conversions, attach and rest relations,
// the replicated pose and the drawing helpers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/render_support.h"
#include "tests/support/sound_bank_rig.h"

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/entity_fixture.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "sdk/host.h"
#include "tools/formats/model_writers.h"
#include "sound/st_sound_engine.h"
#include "world/portal.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace entity_actor_base_test {
namespace {

using P = CEntityProperty;

// A placed actor that counts its stopProcessing calls, may claim a rigid body
// and may carry a model with a "Reel" tag.
class CTestActor : public CActor {
public:
    // Must return this class's own entry. Without the override the actor would report its parent's
    // class, and set-up would not see flags placed on this entry.
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CTestActor; }
    static CEntityClassType registryEntry;

    void stopProcessing(EStopProcessingReason reason) override {
        ++stops;
        CActor::stopProcessing(reason);
    }
    // The returned pointer is only a non-null marker and does not point to a real body, so nothing
    // may dereference it.
    dxBody* getODEBody(CVector*) override { return hasBody ? reinterpret_cast<dxBody*>(this) : nullptr; }
    CModelInstance* getModelInstancePtr() override { return hasModel ? &model : nullptr; }
    // Records the user data instead of drawing, which lets the drawing test see what a node passes
    // to its actor.
    void basicDisplayListCallback(SDisplayListCallbackInfo*, void* userData) override {
        drawnWith = userData;
    }
    // The two notify overrides only count and do not call the base class.
    void attachNotify() override { ++attachNotes; }
    void detachNotify(CActor*) override { ++detachNotes; }

    int stops = 0;
    int attachNotes = 0;
    int detachNotes = 0;
    bool hasBody = false;
    bool hasModel = false;
    CModelInstance model;
    void* drawnWith = nullptr;
};
CEntityClassType CTestActor::registryEntry("CTestActor", &CTestActor::create, nullptr, 1,
                                           &CActor::registryEntry, sizeof(CTestActor));

// Gives the instance a cached model whose one tag part lies at `at`.
void giveTaggedModel(CModelInstance& instance, const char* modelName, const char* tagName,
                     const CVector& at) {
    // Builds a one-frame model with a single tag in memory and loads it through the model cache,
    // so no file is needed. An ASSERT that fails here returns from this helper only; the calling
    // test goes on.
    testsupport::SmbModel model;
    model.tagParts = {tagName};
    model.frames = {{{{1, 0, 0, 0, at.x, at.y, at.z}}}};
    const std::string bytes = testsupport::buildSmb(model);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    // The cache has to be initialised and hold the chunk under this name before the instance can
    // find it by name.
    CModelCache::init();
    ASSERT_TRUE(CModelCache::loadPackageChunk(modelName, in, false, error)) << error.c_str();
    instance.setModelName(modelName);
    ASSERT_TRUE(instance.cache(error, nullptr, true)) << error.c_str();
}

// An actor whose set-up fails.
class CFailingActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // Fails without calling the base set-up, so the only error text is the one given here.
    bool setup(String& error, CStrList&) override {
        error = "no good";
        return false;
    }
    static CEntityClassType registryEntry;
};
// There is no factory function, so the registry cannot create this class; the test constructs it
// directly.
CEntityClassType CFailingActor::registryEntry("CFailingActor", nullptr, nullptr, 1, &CActor::registryEntry,
                                              sizeof(CFailingActor));

// The class registry outlives a single test, so registration happens once per process. The
// engine's actor classes go in first, since the test classes name CActor as their parent, and
// their initClass calls are made while the virtual machine is up.
void registerActorClasses() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    testsupport::registerTestEntityClasses();
    VeskaVirtualMachine::init();
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
    CTestActor::registryEntry.registerWithParent(gActorClassRegistry);
    CFailingActor::registryEntry.registerWithParent(gActorClassRegistry);
}

class ActorBaseTest : public testing::Test {
protected:
    void SetUp() override {
        registerActorClasses();
        // The portal set is global and one test below gives it two rooms, so the table is emptied
        // before each test.
        gPortalSet->rooms.n(0);
    }
    // As a fixture member the game outlives the actors local to a test body, so they can still
    // unlink themselves from its list when they are destroyed.
    CGameBase game;
};

// Compares each component to within 1e-5. A NaN component fails, because no difference from it
// counts as near.
void expectVector(const CVector& v, float x, float y, float z, const char* what = "") {
    EXPECT_NEAR(v.x, x, 1e-5f) << what;
    EXPECT_NEAR(v.y, y, 1e-5f) << what;
    EXPECT_NEAR(v.z, z, 1e-5f) << what;
}

CMatrix matrixOf(float pitch, float heading, float bank) {
    CMatrix m;
    m.genMatrix(CEulerAngles(pitch, heading, bank));
    return m;
}

TEST_F(ActorBaseTest, ConstructionDefaults) {
    CTestActor a;
    EXPECT_EQ(a.actorFlags, 9u);
    EXPECT_TRUE(a.isEnabled());
    EXPECT_EQ(a.setupStatus, 0);
    EXPECT_EQ(a.processPriority, 100);
    EXPECT_EQ(a.processRadius, 250.0f);
    expectVector(a.boundingBox.min, -4, 0, -4);
    expectVector(a.boundingBox.max, 4, 8, 4);
    // The default box is 8 units along each axis, so its squared diagonal is 3 * 64 = 192, and the
    // sphere's radius is half the diagonal, about 6.93.
    EXPECT_NEAR(a.boundingSphereRadius, 0.5f * std::sqrt(192.0f), 1e-5f);
    expectVector(a.worldCentre, 0, 4, 0);
    EXPECT_EQ(a.leafIndex, -1);
    EXPECT_EQ(a.restPart, -1);
    EXPECT_EQ(a.restOnActorValid, 1);
    // A frame number this far back makes a new actor count as not recently seen.
    EXPECT_EQ(a.lastFrameVisible, gFrameNumber - 999);
    EXPECT_EQ(a.damageFilterEvent.getFrameSize(), 8);
    EXPECT_STREQ(a.getTagNameForCarryHand(0), "unknown");
    EXPECT_EQ(a.getLocalPlayerIndex(), -1);
    EXPECT_EQ(a.getDefaultProcessPriority(), 100);
}

// Pins the order, kind and size of the rows. The order matters because the property indices
// checked at the end also serve as dirty bit numbers. The warpTo row takes 48 bytes: 12 for a
// position and 36 for a matrix.
TEST_F(ActorBaseTest, ThePropertyTable) {
    const struct {
        const char* tag;
        int kind;
        int size;
    } rows[] = {
        {"name", P::eDataTypeCString, 32},         {"levelSection", P::eDataTypeInt, 4},
        {"createStatus", P::eDataTypeInt, 4},      {"pos", P::eDataTypeVector, 12},
        {"orient", P::eDataTypeEulerAngles, 12},   {"CActorBase_CRPC_warpTo", P::eDataTypeRPC, 48},
        {"processRadius", P::eDataTypeFloat, 4},   {"damageFilterEvent", P::eDataTypeEventCommand, 0},
        {"restOnActorValid", P::eDataTypeBool, 1},
    };
    const CEntityClassType& t = CTestActor::registryEntry;
    ASSERT_EQ(t.propertyCount, 9);
    for (int i = 0; i < 9; ++i) {
        const CEntityProperty* row = t.getPropertyByIndex(i);
        EXPECT_STREQ(row->tag, rows[i].tag);
        EXPECT_EQ(row->kind, rows[i].kind) << rows[i].tag;
        // A size of 0 in the expected rows means that the size is not compared.
        if (rows[i].size) {
            EXPECT_EQ(row->size, rows[i].size) << rows[i].tag;
        }
    }
    EXPECT_TRUE(t.getPropertyByIndex(1)->hasFlag(P::eFlagTransient));
    for (int i : {3, 4, 5}) EXPECT_TRUE(t.getPropertyByIndex(i)->hasFlag(P::eFlagReplicated)) << i;
    EXPECT_EQ(CActorBase::CNetVar_pos::propertyIndex, 3);
    EXPECT_EQ(CActorBase::CNetVar_orient::propertyIndex, 4);
    EXPECT_EQ(CActorBase::CRPC_warpTo::propertyIndex, 5);
}

TEST_F(ActorBaseTest, CreateStatusIsReadAndWrittenAsTheEnableState) {
    const struct {
        // Positive values enable and zero or negative ones disable. Text that is not a number is
        // refused and leaves the actor as constructed, which is enabled.
        const char* value;
        bool ok;
        bool enabled;
    } cases[] = {
        {"5", true, true}, {"1", true, true}, {"0", true, false}, {"-1", true, false}, {"abc", false, true}};
    for (const auto& c : cases) {
        CTestActor a;
        FastString error;
        CInStreamMemory in(c.value, static_cast<int>(std::strlen(c.value)));
        // The tag is given in capitals although the table spells it createStatus, so the lookup
        // must ignore case.
        EXPECT_EQ(a.readPropertyText("CREATESTATUS", in, error), c.ok) << c.value;
        EXPECT_EQ(a.isEnabled(), c.enabled) << c.value;
    }
    for (const bool enabled : {true, false}) {
        CTestActor a;
        std::strcpy(a.name, "Boat");
        // The section is given a value of its own, so that its absence from the text below comes
        // from the transient flag and not from having nothing to write.
        a.levelSection = 3;
        // Writing the word directly sets the state without the side effects of enable().
        a.enableWord = enabled ? CActorBase::kEnabled : CActorBase::kDisabled;
        char buffer[4096];
        COutStreamMemory out(buffer, sizeof(buffer));
        CWriter writer(out);
        FastString error;
        ASSERT_TRUE(writer.beginBlock("CTestActor", error));
        ASSERT_TRUE(a.writeText(writer, error)) << error.c_str();
        ASSERT_TRUE(writer.endBlock(error));
        // The stream writes no terminator that could be relied on, so the length comes from its
        // position.
        const std::string text(buffer, static_cast<size_t>(out.tell()));
        EXPECT_NE(text.find(enabled ? "createStatus = 1\n" : "createStatus = 0\n"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("levelSection"), std::string::npos) << text;
        EXPECT_EQ(text.find("CRPC"), std::string::npos) << text;
        EXPECT_NE(text.find("name = Boat\n"), std::string::npos) << text;
    }
}

TEST_F(ActorBaseTest, SetUp) {
    CTestActor a;
    // Set-up has to clear a processing flag left over from before.
    a.actorFlags |= CActorBase::eFlagProcessing;
    FastString error;
    CStrList warnings;
    EXPECT_TRUE(a.setupGracefully(error, warnings));
    EXPECT_EQ(a.setupStatus, 2);
    EXPECT_FALSE(a.actorFlags & CActorBase::eFlagProcessing);
    EXPECT_EQ(warnings.count, 0);
    EXPECT_EQ(a.leafIndex, 0); // enabled after set-up: in the world index

    // A deprecated class warns.
    CTestActor::registryEntry.flags |= CEntityClassType::eFlagDeprecated;
    CTestActor b;
    EXPECT_TRUE(b.setupGracefully(error, warnings));
    // The entry is shared by every CTestActor, so the flag is taken off again before the later
    // tests use the class.
    CTestActor::registryEntry.flags &= ~CEntityClassType::eFlagDeprecated;
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.get(0), "Actor class 'CTestActor' is deprecated.  Please find another solution.");

    // A damage filter that names nothing fails set-up, leaving a 6-foot box.
    CEventBase::allowLateBinding = false;
    // With late binding off, a missing function is an error during set-up rather than later, and
    // the lookup needs a running virtual machine. Both are put back after the checks.
    VeskaVirtualMachine::init();
    CTestActor c;
    c.damageFilterEvent.setData("void noSuchFilter(@CActor,@SDamageInfo)");
    EXPECT_FALSE(c.setupGracefully(error, warnings));
    EXPECT_STREQ(error.c_str(), "Function 'void noSuchFilter(@CActor,@SDamageInfo)' not found");
    EXPECT_EQ(c.setupStatus, -1);
    // The default box from construction is replaced by one reaching 3 units to each side of the
    // origin.
    expectVector(c.boundingBox.min, -3, -3, -3);
    expectVector(c.boundingBox.max, 3, 3, 3);
    EXPECT_EQ(c.leafIndex, -1);
    VeskaVirtualMachine::kill();
    CEventBase::allowLateBinding = true;

    CFailingActor failing;
    std::strcpy(failing.name, "Sinker");
    // The exit is tested in a child process, so the fatal error does not end this run and changes
    // made there do not come back.
    EXPECT_EXIT(failing.setupUngracefully(), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: Cant' setup actor Sinker.  no good"));
}

TEST_F(ActorBaseTest, EnablingAndTheWorldIndex) {
    CTestActor a, rester;
    FastString error;
    CStrList warnings;
    a.enableWord = CActorBase::kDisabled;
    ASSERT_TRUE(a.setupGracefully(error, warnings));
    EXPECT_EQ(a.leafIndex, -1); // disabled: not in the index
    a.enable(true);
    EXPECT_TRUE(a.isEnabled());
    EXPECT_EQ(a.leafIndex, 0);
    EXPECT_EQ(a.lastFrameEnabled, gFrameNumber);
    // With an empty room table the actor goes into leaf 0, and being alone there it is the head of
    // the list.
    EXPECT_EQ(gPortalSet->leafActors, &a);

    // Processing and a rester are set up first, so that disabling has both to undo: stopProcessing
    // is called once and the rester is released.
    a.startProcessing();
    rester.restOnActor(&a, 2);
    a.enable(false);
    EXPECT_EQ(a.enableWord, CActorBase::kDisabled);
    EXPECT_EQ(a.stops, 1);
    EXPECT_EQ(rester.restingOn, nullptr);
    EXPECT_EQ(a.firstResting, nullptr);
    EXPECT_EQ(a.leafIndex, -1);
    EXPECT_EQ(gPortalSet->leafActors, nullptr);
    a.enable(false); // already disabled: nothing
    EXPECT_EQ(a.stops, 1);

    // An actor that is not set up stays out of the index.
    CTestActor fresh;
    fresh.onEnabled(true);
    EXPECT_EQ(fresh.leafIndex, -1);

    // Rooms come from the world's table.
    gPortalSet->rooms.n(2);
    // The boxes do not overlap. The actor at the origin lies in room 1, and x = -60 lies in room
    // 0, which runs from -100 to -50.
    gPortalSet->rooms[0].bounds.min = CVector(-100, -100, -100);
    gPortalSet->rooms[0].bounds.max = CVector(-50, 100, 100);
    gPortalSet->rooms[1].bounds.min = CVector(-10, -10, -10);
    gPortalSet->rooms[1].bounds.max = CVector(10, 10, 10);
    a.enable(true);
    EXPECT_EQ(a.roomIndex, 1);
    EXPECT_EQ(a.veska_getRoom(), &gPortalSet->rooms[1]);
    const CVector far(-60, 0, 0);
    // The room is looked up again on a move, not only when the actor is enabled.
    a.setPos(&far, nullptr);
    EXPECT_EQ(a.roomIndex, 0);
}

TEST_F(ActorBaseTest, DestructionLeavesNothingBehind) {
    // Held by pointer so that it can be destroyed in the middle of the test, while the actors
    // related to it live on and can be checked for dangling links.
    auto a = std::make_unique<CTestActor>();
    CTestActor parent, child, rester, next;
    FastString error;
    CStrList warnings;
    game.addActorToList(a.get());
    game.addActorToList(&next);
    ASSERT_TRUE(a->setupGracefully(error, warnings));
    parent.attachActor(a.get());
    a->attachActor(&child);
    rester.restOnActor(a.get(), 0);
    a->restOnActor(&parent, 0);
    // Kept for an address comparison only; it is not dereferenced after the reset.
    CActorBase* raw = a.get();
    a.reset();
    EXPECT_EQ(parent.firstAttached, nullptr);
    EXPECT_EQ(child.attachParent, nullptr);
    EXPECT_EQ(rester.restingOn, nullptr);
    EXPECT_EQ(parent.firstResting, nullptr);
    EXPECT_EQ(game.actorListHead, &next);
    // prevLink is the address of the pointer that leads to an actor. Once the first actor is gone,
    // that is the list head itself.
    EXPECT_EQ(next.prevLink, &game.actorListHead);
    EXPECT_EQ(gPortalSet->leafActors, nullptr);
    EXPECT_NE(gPortalSet->leafActors, raw);
}

// A sound that follows an actor's position keeps the last one when the actor
// goes, and never reads the actor's freed memory.
TEST_F(ActorBaseTest, ASoundFollowingADestroyedActorKeepsItsLastPosition) {
    testsupport::SoundBankRig sound;
    sound.load({{"hum", 1.0f, true}});
    HSound hum;
    ASSERT_TRUE(hum.cache("hum", false));
    auto a = std::make_unique<CTestActor>();
    const CVector at(4, 5, 6);
    a->setPos(&at, nullptr);
    // The sound is given the address of the actor's position, which it reads as it plays, so the
    // actor has to break that link before its memory goes.
    const HSoundInstance h = hum.start(&a->pos.value, a.get());
    ASSERT_TRUE(h.isActive());
    // One step is run while the actor still exists, and a second one after it is gone has to work
    // without the pointer.
    sound.process(0.1f);
    a.reset();
    sound.process(0.1f);
    ASSERT_TRUE(h.isActive()) << "the sound plays on";
    // The tracked pointer is cleared, and the position is the sound's own copy, still at 4, 5, 6.
    EXPECT_EQ(h.dereference()->trackedPosition, nullptr);
    EXPECT_EQ(h.dereference()->position.x, 4.0f);
    EXPECT_EQ(h.dereference()->position.z, 6.0f);
}

TEST_F(ActorBaseTest, SetPosAndWarpTo) {
    CTestActor a;
    const CVector p(1, 2, 3);
    const CMatrix m = matrixOf(0, 0.5f, 0);
    a.setPos(&p, nullptr);
    expectVector(a.pos.get(), 1, 2, 3);
    // The centre is the position plus the middle of the box: (1, 2, 3) + (0, 4, 0) = (1, 6, 3).
    expectVector(a.worldCentre, 1, 6, 3);
    EXPECT_EQ(a.orient.get().heading, 0.0f);
    // A null position or matrix leaves that half of the pose as it was.
    a.setPos(nullptr, &m);
    expectVector(a.pos.get(), 1, 2, 3);
    EXPECT_NEAR(a.orient.get().heading, 0.5f, 1e-6f);
    a.setPos(nullptr, nullptr); // nothing moves

    // Dirty bits mark only real changes.
    a.dirtyBits[0] = 0;
    // Both values equal the current ones, so nothing is marked for sending.
    a.setPos(&p, &m);
    EXPECT_EQ(a.dirtyBits[0], 0u);
    const CVector moved(1, 2, 4);
    a.setPos(&moved, nullptr);
    EXPECT_TRUE(a.getDirtyBit(CActorBase::CNetVar_pos::propertyIndex));
    // The position and orientation bits are independent: a pure move must not mark the
    // orientation.
    EXPECT_FALSE(a.getDirtyBit(CActorBase::CNetVar_orient::propertyIndex));
    const CMatrix turned = matrixOf(0, 1.0f, 0);
    a.setPos(nullptr, &turned);
    EXPECT_TRUE(a.getDirtyBit(CActorBase::CNetVar_orient::propertyIndex));

    // warpTo ends resting even when nothing changes.
    CTestActor boat;
    a.restOnActor(&boat, 0);
    a.warpTo(a.pos.get(), a.dirMat);
    EXPECT_EQ(a.restingOn, nullptr);
    a.warpTo(p, m);
    expectVector(a.pos.get(), 1, 2, 3);
    EXPECT_NEAR(a.orient.get().heading, 0.5f, 1e-6f);
    // The lock count is global, so the warps must release whatever replication lock they take.
    EXPECT_EQ(CReplicationLock::lockCount, 0);
}

TEST_F(ActorBaseTest, EulerAnglesAreKeptExactly) {
    CTestActor a;
    // Extracting the angles again would not give these back exactly.
    const CEulerAngles angles(0.3f, 2.9f, -1.1f);
    // The given angles are stored as they are, so the comparisons below are exact rather than
    // near.
    a.setPosEulerAngles(nullptr, &angles);
    EXPECT_EQ(a.orient.get().pitch, 0.3f);
    EXPECT_EQ(a.orient.get().heading, 2.9f);
    EXPECT_EQ(a.orient.get().bank, -1.1f);
    const CVector p(5, 0, 0);
    a.warpToEulerAngles(p, CEulerAngles(0.0f, -0.7f, 0.0f));
    EXPECT_EQ(a.orient.get().heading, -0.7f);
    expectVector(a.pos.get(), 5, 0, 0);

    CTestActor destination;
    const CVector d(7, 8, 9);
    const CEulerAngles e(0.1f, 0.2f, 0.3f);
    destination.setPosEulerAngles(&d, &e);
    a.warpToActor(&destination);
    expectVector(a.pos.get(), 7, 8, 9);
    EXPECT_EQ(a.orient.get().bank, 0.3f);
    // The exception code is static state of the virtual machine. It is cleared before the call so
    // that the check sees this failure, and cleared afterwards so that it does not reach later
    // tests.
    VeskaVirtualMachine::nativeFunctionExceptionCode = 0;
    a.warpToActor(nullptr);
    EXPECT_EQ(VeskaVirtualMachine::nativeFunctionExceptionCode, eProcessTickNativeException);
    EXPECT_STREQ(VeskaVirtualMachine::nativeFunctionExceptionMessage.c_str(),
                 "CActor::warpToActor - passed a NULL destActor");
    VeskaVirtualMachine::nativeFunctionExceptionCode = 0;
    // The refused warp leaves the actor where the previous one put it.
    expectVector(a.pos.get(), 7, 8, 9);
}

// Headings are brought into the range from -pi to pi with both ends kept as they are. For example,
// 4.0 becomes 4.0 - 6.283 = -2.283, and 7.0 becomes about 0.717.
TEST_F(ActorBaseTest, ComputeDirMatWrapsAngles) {
    const struct {
        float heading, expected;
    } cases[] = {
        {4.0f, 4.0f - 2 * kPi}, {kPi, kPi}, {-kPi, -kPi}, {-4.0f, -4.0f + 2 * kPi}, {7.0f, 7.0f - 2 * kPi}};
    for (const auto& c : cases) {
        CTestActor a;
        // The angles are written straight into the stored value, so that computeDirMat is what
        // wraps them.
        a.orient.value = CEulerAngles(0.0f, c.heading, 0.0f);
        a.computeDirMat();
        EXPECT_NEAR(a.orient.get().heading, c.expected, 1e-5f) << c.heading;
        CMatrix m;
        m.genMatrix(a.orient.get());
        // The matrix must agree with the wrapped angles, not with the ones passed in.
        EXPECT_TRUE(m == a.dirMat);
    }
}

TEST_F(ActorBaseTest, BoundingBoxesHaveAMinimumThickness) {
    CTestActor a;
    const CVector p(10, 0, 0);
    a.setPos(&p, nullptr);
    CBoundingBox3D box;
    box.min = CVector(-1, 2, -3);
    box.max = CVector(1, 2, 3);
    a.setBoundingBox(box);
    // A box that is flat in y is widened to 0.01 about its own plane, so y = 2 becomes 1.995 to
    // 2.005.
    expectVector(a.boundingBox.min, -1, 1.995f, -3);
    expectVector(a.boundingBox.max, 1, 2.005f, 3);
    // The sides are 2, 0.01 and 6, so the squared diagonal is 4 + 0.0001 + 36.
    EXPECT_NEAR(a.boundingSphereRadius, 0.5f * std::sqrt(4.0f + 0.0001f + 36.0f), 1e-5f);
    expectVector(a.worldCentre, 10, 2, 0);
}

TEST_F(ActorBaseTest, FrameConversions) {
    CTestActor a;
    const CVector p(1, 2, 3);
    const CEulerAngles quarterTurn(0.0f, kPi / 2, 0.0f); // body +z faces world +x
    a.setPosEulerAngles(&p, &quarterTurn);
    // The quarter turn takes body z to world x, and adding the position (1, 2, 3) gives (2, 2, 3).
    expectVector(a.b2w(CVector(0, 0, 1)), 2, 2, 3, "b2w");
    expectVector(a.w2b(CVector(2, 2, 3)), 0, 0, 1, "w2b");
    // b2i and i2b only rotate, while i2w and w2i only add or subtract the position.
    expectVector(a.b2i(CVector(0, 0, 1)), 1, 0, 0, "b2i");
    expectVector(a.i2b(CVector(1, 0, 0)), 0, 0, 1, "i2b");
    expectVector(a.veska_i2w(CVector(1, 1, 1)), 2, 3, 4, "i2w");
    expectVector(a.veska_w2i(CVector(1, 1, 1)), 0, -1, -2, "w2i");
    // The script forms answer a vector that is not finite with zeros instead of passing it on.
    expectVector(a.veska_b2w(CVector(NAN, 0, 1)), 0, 0, 0, "NaN");
    expectVector(a.veska_w2b(CVector(INFINITY, 0, 1)), 0, 0, 0, "infinity");
    // Vectors are multiplied on the left of the matrix. The matrix must agree with b2w, and the
    // opposite one must take the point back.
    const CVector q = CVector(0.5f, -2.0f, 4.0f) * a.getBodyToWorldMatrix();
    expectVector(q, a.b2w(CVector(0.5f, -2.0f, 4.0f)).x, a.b2w(CVector(0.5f, -2.0f, 4.0f)).y,
                 a.b2w(CVector(0.5f, -2.0f, 4.0f)).z, "body to world");
    expectVector(q * a.getWorldToBodyMatrix(), 0.5f, -2.0f, 4.0f, "world to body");
    // The limit of 32767 is itself allowed on either side; half a unit more is not.
    EXPECT_TRUE(isValidPosition(CVector(32767, -32767, 0)));
    EXPECT_FALSE(isValidPosition(CVector(0, 32767.5f, 0)));
    EXPECT_FALSE(isValidPosition(CVector(NAN, 0, 0)));
    EXPECT_FALSE(isVectorOk(CVector(0, 0, -INFINITY)));
}

TEST_F(ActorBaseTest, InvalidPositions) {
    CTestActor a;
    std::strcpy(a.name, "Float");
    // A height of 40000 is beyond the position limit, which is fatal for an actor without a body.
    const CVector away(0, 40000, 0);
    EXPECT_EXIT(
        a.setPos(&away, nullptr), testing::ExitedWithCode(host::kExitFatal),
        testing::HasSubstr("Actor Float tried to move to invalid position 0,40000,0 actor pos 0,0,0"));

    // With a body the actor drops below the world instead.
    a.hasBody = true;
    // Only the height is replaced when the actor drops, so x = 5 and z = 6 must survive.
    const CVector start(5, 0, 6);
    a.setPos(&start, nullptr);
    // Fixing the random state makes the drop height predictable. The next state from 99 is
    // 1873839200, or about 0.8726 of 2^31, which puts the actor near y = -2127.4.
    gRandomNumber = 99;
    const uint32_t draw = (99u * 1103515245u + 12345u) & 0x7FFFFFFFu;
    a.setPos(&away, nullptr);
    expectVector(a.pos.get(), 5, -3000.0f + 1000.0f * (static_cast<float>(draw) / 2147483648.0f), 6);
    EXPECT_GE(a.pos.get().y, -3000.0f);
    // The random fraction is below 1, so the height stays at or above -3000 and under -2000.
    EXPECT_LT(a.pos.get().y, -2000.0f);
    const CVector dropped = a.pos.get();
    a.setPos(&away, nullptr); // already below -1000: stays
    expectVector(a.pos.get(), dropped.x, dropped.y, dropped.z);
}

TEST_F(ActorBaseTest, AttachChains) {
    CTestActor rod, reel, boat;
    std::strcpy(rod.name, "Rod");
    std::strcpy(reel.name, "Reel");
    const CVector rodAt(10, 0, 0), reelAt(11, 1, 0);
    rod.setPos(&rodAt, nullptr);
    reel.setPos(&reelAt, nullptr);
    // The offset at this moment, (1, 1, 0), is what the child keeps when the parent moves.
    rod.attachActor(&reel);
    EXPECT_EQ(reel.attachParent, &rod);
    EXPECT_EQ(rod.firstAttached, &reel);
    EXPECT_EQ(reel.attachNotes, 1);
    const CVector rodMoved(20, 0, 0);
    rod.setPos(&rodMoved, nullptr);
    expectVector(reel.pos.get(), 21, 1, 0, "the child follows");

    // Follow-lock: the child stays, then follows from its relative transform.
    reel.followLock = 1;
    const CVector again(30, 0, 0);
    rod.setPos(&again, nullptr);
    expectVector(reel.pos.get(), 21, 1, 0, "locked");
    reel.followLock = 0;
    // The offset from before the lock still holds: 20 + 1 = 21, which is where the reel already
    // stands. The following move to 30 shows that it really follows, giving 31.
    rod.setPos(&rodMoved, nullptr);
    expectVector(reel.pos.get(), 21, 1, 0, "unlocked");
    rod.setPos(&again, nullptr);
    expectVector(reel.pos.get(), 31, 1, 0, "follows again");

    // Re-parenting detaches first, telling the old parent.
    boat.attachActor(&reel);
    EXPECT_EQ(rod.detachNotes, 1);
    EXPECT_EQ(rod.firstAttached, nullptr);
    EXPECT_EQ(reel.attachParent, &boat);

    // The boat is already the reel's parent, so this would close a loop. The second name in the
    // message is empty because the boat was given none.
    EXPECT_EXIT(reel.attachActor(&boat), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: CActorBase::attachActor - circular involving 'Reel' and ''"));
    EXPECT_EXIT(rod.attachActor(&rod), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: CActorBase::attachActor - circular involving 'Rod' and 'Rod'"));
    // Attaching to null is a way to detach.
    reel.attachToActor(nullptr);
    EXPECT_EQ(boat.firstAttached, nullptr);

    // A child missing from its parent's list is a corrupt list.
    rod.attachActor(&reel);
    // Clears the parent's list by hand while the child still names its parent, so the two
    // disagree.
    rod.firstAttached = nullptr;
    EXPECT_EXIT(reel.detachMe(), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: Attach list corruption detected detaching 'Reel'"));
    // The list is repaired before the real detach, which would otherwise end the test with the
    // same fatal error.
    rod.firstAttached = &reel;
    reel.detachMe();
}

TEST_F(ActorBaseTest, SetTagToBodyMatrixMovesTheOtherActorOnlyWithTheTag) {
    CTestActor boat, fish;
    boat.hasModel = true;
    CXForm tag;
    // With an identity transform the other actor lands exactly on the tag, which sits at the
    // boat's own origin.
    tag.identity();
    giveTaggedModel(boat.model, "boat", "Claiming", CVector(0, 0, 0));
    const CVector boatAt(4, 0, 4), fishAt(0, -3, 0);
    boat.setPos(&boatAt, nullptr);
    fish.setPos(&fishAt, nullptr);
    const CEulerAngles turned(0.0f, 1.0f, 0.0f);
    fish.setPosEulerAngles(nullptr, &turned);
    boat.setTagToBodyMatrix(&fish, "Missing", tag);
    expectVector(fish.pos.get(), 0, -3, 0, "no tag");
    // The tag is stored as "Claiming", so tag names are matched without regard to case.
    boat.setTagToBodyMatrix(&fish, "claiming", tag);
    expectVector(fish.pos.get(), 4, 0, 4, "moved");
    EXPECT_EQ(fish.orient.get().heading, 1.0f); // keeps its own orientation
}

TEST_F(ActorBaseTest, AttachingToTags) {
    CTestActor rod, reel, other;
    rod.hasModel = true;
    // The tag lies 2 units along z from the rod's origin, so with the rod at (10, 0, 0) it is at
    // (10, 0, 2) in the world.
    giveTaggedModel(rod.model, "rod", "Reel", CVector(0, 0, 2));
    const CVector rodAt(10, 0, 0), reelAt(0, 5, 0);
    rod.setPos(&rodAt, nullptr);
    reel.setPos(&reelAt, nullptr);

    // Snapped onto the tag at once.
    rod.attachActorToTag(&reel, "Reel", false);
    expectVector(reel.pos.get(), 10, 0, 2, "snapped");
    EXPECT_STREQ(reel.attachTag.c_str(), "Reel");
    const CVector rodMoved(10, 3, 0);
    rod.setPos(&rodMoved, nullptr);
    expectVector(reel.pos.get(), 10, 3, 2, "follows the tag");

    // Keeping the current pose, relative to the tag.
    other.setPos(&reelAt, nullptr);
    // The last argument chooses between keeping the current pose and snapping to the tag. The tag
    // is now at (10, 3, 2), so the offset kept is (-10, 2, -2).
    rod.attachActorToTag(&other, "Reel", true);
    expectVector(other.pos.get(), 0, 5, 0, "kept");
    const CVector rodBack(10, 0, 0);
    // The tag drops back to (10, 0, 2), and adding the kept offset gives (0, 2, 0).
    rod.setPos(&rodBack, nullptr);
    expectVector(other.pos.get(), 0, 2, 0, "moved with the tag");

    // A missing tag leaves the child in place until the parent moves.
    CTestActor loose;
    loose.setPos(&reelAt, nullptr);
    rod.attachActorToTag(&loose, "Missing", false);
    expectVector(loose.pos.get(), 0, 5, 0, "missing tag");
    rod.setPos(&rodMoved, nullptr);
    // Without a tag the child is placed by the parent's own frame, with no offset, so it ends at
    // the rod's position.
    expectVector(loose.pos.get(), 10, 3, 0, "jumps to the parent");

    // Set-up re-attaches with the tag it had.
    FastString error;
    CStrList warnings;
    ASSERT_TRUE(reel.setupGracefully(error, warnings));
    EXPECT_EQ(reel.attachParent, &rod);
    EXPECT_STREQ(reel.attachTag.c_str(), "Reel");
}

TEST_F(ActorBaseTest, RestingOnAMovingActor) {
    CTestActor boat, box;
    const CVector boxAt(1, 1, 0);
    box.setPos(&boxAt, nullptr);
    box.restOnActor(&boat, 4);
    EXPECT_EQ(box.restingOn, &boat);
    // The part index given with the request is stored on the rester, not on the actor beneath it.
    EXPECT_EQ(box.restPart, 4);
    EXPECT_EQ(boat.firstResting, &box);
    const CVector boatMoved(0, 0, 5);
    boat.setPos(&boatMoved, nullptr);
    // The boat moved 5 along z and the box moves by the same amount.
    expectVector(box.pos.get(), 1, 1, 5, "carried once");
    // The base notify moves with warpTo, which ends the rest.
    EXPECT_EQ(box.restingOn, nullptr);
    const CVector boatAgain(0, 0, 9);
    boat.setPos(&boatAgain, nullptr);
    expectVector(box.pos.get(), 1, 1, 5, "released");

    // A mover that nothing may rest on releases its resters when it moves.
    box.restOnActor(&boat, 1);
    // The flag is cleared after the rest has begun, so it is the move that has to notice it.
    boat.restOnActorValid = 0;
    expectVector(box.pos.get(), 1, 1, 5);
    boat.setPos(&boatMoved, nullptr);
    EXPECT_EQ(box.restingOn, nullptr);
    // The boat went from z = 9 to z = 5, and a carried box would have moved by -4.
    expectVector(box.pos.get(), 1, 1, 5, "not carried");

    // Ignored requests.
    box.restOnActor(&box, 0);
    box.restOnActor(nullptr, 0);
    EXPECT_EQ(box.restingOn, nullptr);
    CTestActor parent;
    parent.attachActor(&box);
    // An actor attached to a parent cannot rest on another one, so this request is ignored like
    // the two above.
    box.restOnActor(&boat, 0);
    EXPECT_EQ(box.restingOn, nullptr);

    // Disabling the rester ends its rest too.
    CTestActor crate;
    crate.restOnActor(&parent, 0);
    crate.enable(false);
    EXPECT_EQ(crate.restingOn, nullptr);
}

// The game's actor list in creation order through every way an actor joins or
// leaves it: each append lands after the last actor still listed, whichever
// actor (head, middle or last) left before it.
TEST_F(ActorBaseTest, TheActorListKeepsItsOrderThroughAppendsAndUnlinks) {
    using Order = std::vector<const CActor*>;
    // Walks the links from the head. The limit of 16 ends the walk if a broken list loops, so that
    // the comparison fails instead of hanging.
    const auto order = [this] {
        Order seen;
        for (const CActor* x = game.actorListHead; x && seen.size() < 16; x = x->nextActor) seen.push_back(x);
        return seen;
    };
    CTestActor a, b, c, d, e;
    for (CActor* x : {&a, &b, &c}) game.addActorToList(x);
    EXPECT_EQ(order(), (Order{&a, &b, &c}));

    game.removeActorFromList(&a); // the head
    game.addActorToList(&d);
    EXPECT_EQ(order(), (Order{&b, &c, &d}));

    c.detachFromList(); // the middle
    game.addActorToList(&a);
    EXPECT_EQ(order(), (Order{&b, &d, &a}));

    game.removeActorFromList(&a); // the last
    game.addActorToList(&e);
    EXPECT_EQ(order(), (Order{&b, &d, &e}));

    // Appending a listed actor unlinks it first, so it appears once, at the end.
    game.addActorToList(&b); // a listed actor moves to the end
    EXPECT_EQ(order(), (Order{&d, &e, &b}));
    game.addActorToList(&b); // the last actor appended again stays last
    EXPECT_EQ(order(), (Order{&d, &e, &b}));

    auto doomed = std::make_unique<CTestActor>();
    game.addActorToList(doomed.get());
    // Destroying the last actor must also move the list's idea of its end back to b; otherwise the
    // next append would write into freed memory.
    doomed.reset(); // the last actor destroyed
    game.addActorToList(&c);
    EXPECT_EQ(order(), (Order{&d, &e, &b, &c}));

    CActor* other = nullptr;
    // c leaves through the list head of another owner, with no call on the game. The next append
    // must go after b and not follow c into that list.
    c.addToEndOfList(&other); // the last actor moved to another list
    game.addActorToList(&a);
    EXPECT_EQ(order(), (Order{&d, &e, &b, &a}));
    EXPECT_EQ(other, &c);

    // Removing from the end backwards makes the last position change with each step until the list
    // is empty, and the appends afterwards have to start a new one.
    for (CActor* x : {&b, &a, &e, &d}) game.removeActorFromList(x); // emptied from the end
    EXPECT_EQ(game.actorListHead, nullptr);
    game.addActorToList(&c);
    game.addActorToList(&e);
    EXPECT_EQ(order(), (Order{&c, &e}));
    // Appending c to the game's list also took it out of the other list, which held nothing else.
    EXPECT_EQ(other, nullptr);
}

TEST_F(ActorBaseTest, ListsVisibilityAndRadius) {
    CTestActor a, b;
    CActor* other = nullptr;
    game.addActorToList(&a);
    game.addActorToList(&b);
    a.addToEndOfList(&other); // moves to the end of another list
    EXPECT_EQ(game.actorListHead, &b);
    EXPECT_EQ(other, &a);
    EXPECT_EQ(a.prevLink, &other);
    a.detachFromList();
    EXPECT_EQ(other, nullptr);

    const uint32_t saved = gFrameNumber;
    // 5 - 999 wraps around to 4294966302 in unsigned arithmetic. The new actor must still count as
    // not visible.
    gFrameNumber = 5; // near the start, frame - 999 wraps
    CTestActor fresh;
    EXPECT_FALSE(fresh.wasVisible(100));
    fresh.updateLastFrameNumberVisible();
    gFrameNumber = 6;
    // The span is inclusive: it was last seen in frame 5, so frame 6 is within 1 frame and frame
    // 8, three later, is not.
    EXPECT_TRUE(fresh.wasVisible(1));
    gFrameNumber = 8;
    EXPECT_FALSE(fresh.wasVisible(1));
    // The frame number is global, so it is put back for the other tests.
    gFrameNumber = saved;

    // A negative radius is ignored and the old value kept, while zero is accepted.
    a.setProcessRadius(-1.0f);
    EXPECT_EQ(a.processRadius, 250.0f);
    a.setProcessRadius(0.0f);
    EXPECT_EQ(a.processRadius, 0.0f);

    game.actorsPendingDeletion = false;
    a.markForDeletion();
    EXPECT_TRUE(a.actorFlags & CActorBase::eFlagMarkedForDeletion);
    // Besides the actor's own flag, the game is told that there is something to delete, even
    // though this actor is on no list by now.
    EXPECT_TRUE(game.actorsPendingDeletion);
}

TEST_F(ActorBaseTest, DrawingHelpers) {
    CTestActor a;
    const CVector p(3, 0, 0);
    a.setPos(&p, nullptr);
    CDisplayList list;
    int userValue = 17;
    // A size of 4 bytes with the data makes the node keep a copy; a size of 0, as in the next
    // call, keeps only the caller's pointer.
    CDisplayListNode* copied = a.addBasicCallbackToDisplayList(list, 5, sizeof(userValue), &userValue, true);
    CDisplayListNode* shared = a.addBasicCallbackToDisplayList(list, 6, 0, &userValue, false);
    ASSERT_NE(copied, nullptr);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(list.instanceDepth, 0);
    // The copied node's data: the actor, the user-data pointer and the copy,
    // padded to 8; the shared one's the first two alone.
    const int copiedBytes = (static_cast<int>(sizeof(userValue) + 2 * sizeof(void*)) + 7) & ~7;
    // With 8-byte pointers the first node takes (4 + 16 + 7) & ~7 = 24 bytes and the second 16, so
    // 40 in total.
    EXPECT_EQ(list.userDataUsed, copiedBytes + static_cast<int>(2 * sizeof(void*)));
    EXPECT_EQ(copied->flags, 5) << "the actor's flags, under its transform";
    EXPECT_EQ(shared->flags, 6);
    EXPECT_EQ(copied->position.x, 3.0f);
    {
        // Only the rejecting form drops a box nobody can see.
        CDisplayList hidden;
        // With both volumes empty no box can be inside, so the last argument alone decides whether
        // a node is made.
        hidden.visibleVolume.setEmpty();
        hidden.masterClipVolume.setEmpty();
        EXPECT_EQ(a.addBasicCallbackToDisplayList(hidden, 5, 0, &userValue, true), nullptr);
        EXPECT_NE(a.addBasicCallbackToDisplayList(hidden, 5, 0, &userValue, false), nullptr);
        // The instance depth must be back at zero after the rejected call as well as after the
        // accepted one.
        EXPECT_EQ(hidden.instanceDepth, 0);
    }
    // Changed after queueing and before drawing, so the copied value and the shared one now
    // differ.
    userValue = 99;
    list.draw();
    // The last node drawn passes the caller's own data; the first a copy.
    EXPECT_EQ(a.drawnWith, &userValue);
    SDisplayListCallbackInfo info;
    info.node = copied;
    info.displayList = &list;
    // Drawing left only the last node's data recorded, so the first node's callback is run by hand
    // to see its copy, which still holds 17.
    copied->callback(&info);
    ASSERT_NE(a.drawnWith, &userValue);
    EXPECT_EQ(*static_cast<int*>(a.drawnWith), 17);

    const int before = list.nodeCount;
    a.addMyBoxToDisplayList(list, 0xFF00FF00u);
    ASSERT_EQ(list.nodeCount, before + 1);
    // The index of the new node is the count from before the call.
    const auto* box = queuedPrim3D<CDisplayListPrim_BoxSolid3D>(list, before);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->argb, 0xFF00FF00u);
    EXPECT_EQ(box->pos.x, 3.0f);
    // The corner is in the actor's own frame, where the default box is 8 high; the actor's place
    // is held separately in pos.
    EXPECT_EQ(box->maxCorner.y, 8.0f);

    // The depth is compared with its starting value, because the matrix stack is global and need
    // not be empty here.
    const int depth = CMini3D::iptr;
    a.instance();
    EXPECT_EQ(CMini3D::iptr, depth + 1);
    a.instanceRestore();
    EXPECT_EQ(CMini3D::iptr, depth);

    DynamicString fxError;
    CStrList fxWarnings;
    testsupport::preloadEffects({"splash"});
    ASSERT_TRUE(gFx->cacheEffect("splash", fxError, fxWarnings));
    const int handle = a.startTrackedEffect("splash");
    EXPECT_GT(handle, 0);
    ASSERT_NE(testsupport::effectInstance(handle), nullptr);
    // The effect holds addresses inside the actor, so it follows later moves without being told.
    // The actor must therefore not disappear while such an effect still uses them.
    EXPECT_EQ(testsupport::effectInstance(handle)->attachTarget, &a.pos.value);
    EXPECT_EQ(testsupport::effectInstance(handle)->attachOrientation, &a.dirMat);
    gFx->resetEffectCache();
    // No bank holds "plop": no sound starts and the handle names none.
    EXPECT_EQ(a.startSfxTracked("plop"), 0);
    // The target is the position plus the centre of the default box: (3, 0, 0) + (0, 4, 0).
    expectVector(a.getWTargetPos(), 3, 4, 0);
}

TEST_F(ActorBaseTest, EventsPassingTheActor) {
    CTestActor a;
    // The frame of a void event is one 4-byte word for the actor. The conditions below need 8,
    // because their result takes a word too.
    CEventCommand empty("void f(@CActor a)", 4);
    EXPECT_TRUE(a.callEventCommandPassingThis(empty));
    CEventCondition no("bool f(@CActor a)", 8), yes("bool f(@CActor a)", 8), broken("bool f(@CActor a)", 8);
    yes.setData("true");
    broken.setData("true");
    // The data is valid, but the smaller frame no longer matches what the call passes, which must
    // be reported apart from a false answer.
    broken.setPrototype("bool f(@CActor a)", 4); // a frame the call does not fit
    // The result has three states: 0 for false, which is also the answer of a condition with no
    // data, 1 for true and -1 for a call that failed.
    EXPECT_EQ(a.callEventConditionPassingThis(no), 0);
    EXPECT_EQ(a.callEventConditionPassingThis(yes), 1);
    EXPECT_EQ(a.callEventConditionPassingThis(broken), -1);
}

TEST_F(ActorBaseTest, ReplicatedPoseRows) {
    CTestActor a;
    const CVector p(1, 2, 3);
    a.setPos(&p, nullptr);
    a.initNetworkHistory();
    // Starting the history writes the present pose into it, so the first entry is not left at its
    // initial value.
    expectVector(a.posHistory.entries[0], 1, 2, 3);
    a.sync(0.5f); // the pose is sent every frame
    // The sync moves on to the next history entry and restarts the time since the last send.
    EXPECT_EQ(a.posHistory.currentIndex, 1);
    EXPECT_EQ(a.posHistory.timeSinceSent, 0.0f);

    // A replica takes its pose from the history.
    CTestActor replica;
    replica.replicationRole = 1;
    *static_cast<CVector*>(replica.posHistory.getCurrentHistory()) = CVector(4, 5, 6);
    *static_cast<CEulerAngles*>(replica.orientHistory.getCurrentHistory()) = CEulerAngles(0.0f, 1.25f, 0.0f);
    // The history entries were filled by hand just above, in the place of received data.
    // Interpolation has to copy them into the replica's own pose.
    replica.processInterpolation(0.1f);
    expectVector(replica.pos.get(), 4, 5, 6);
    EXPECT_EQ(replica.orient.get().heading, 1.25f);

    // Remote warps: nothing is recorded without a session.
    a.dirtyBits[0] = 0;
    a.warpToRPC.exec_remote(CVector(9, 9, 9), a.dirMat);
    // The dirty bit of the warpTo row would mark a call waiting to be sent, and there is nobody to
    // send it to.
    EXPECT_FALSE(a.getDirtyBit(CActorBase::CRPC_warpTo::propertyIndex));
    uint8_t payload[48];
    const CVector to(7, 7, 7);
    // The payload is packed as the 12 position bytes followed by the 36 matrix bytes, which makes
    // up the 48 bytes of the warpTo row.
    std::memcpy(payload, &to, 12);
    std::memcpy(payload + 12, &a.dirMat, 36);
    // Unpacking runs the warp on this actor directly, as a received call would.
    a.warpToRPC.unpack_exec_local(payload);
    expectVector(a.pos.get(), 7, 7, 7);
}

} // namespace
} // namespace entity_actor_base_test
