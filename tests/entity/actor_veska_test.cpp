// What scripts reach: the actor methods, "createActorOfType", the game base's
// global functions, the material system and the button bindings.

#include <gtest/gtest.h>

#include "core/strlist.h"
#include "core/vartable.h"
#include "entity/VeskaInputEvents.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/game_base.h"
#include "entity/game_base_globals.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "entity/veska_globals.h"
#include "fuzz/harnesses/entity_fixture.h"
#include "game/game.h"
#include "platform/wiicont.h"
#include "render/material.h"
#include "render/waveform.h"
#include "sdk/host.h"
#include "sdk/host_input.h"
#include "sdk/vi.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/input_timeline.h"
#include "tools/formats/model_writers.h"
#include "tests/support/veska_assembler.h"
#include "world/portal.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace entity_actor_veska_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// Concrete actor the tests can create, either directly or by class name from a script. The two
// overrides return plain fields, so a test sets hidden or player and the native under test sees
// the change through the virtual call.
class CScriptActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CScriptActor; }
    static CEntityClassType registryEntry;
    bool isHidden() const override { return hidden; }
    int getLocalPlayerIndex() const override { return player; }
    bool hidden = false;
    int player = -1;
};
// Names CActor's entry as the parent, so isOfType("CActor") holds for a CScriptActor. Constructing
// the entry is only half of the setup: registerClasses() still has to add it to the registry under
// that parent.
CEntityClassType CScriptActor::registryEntry("CScriptActor", &CScriptActor::create, nullptr, 1,
                                             &CActor::registryEntry, sizeof(CScriptActor));

void registerClasses() {
    // The class registry outlives a single test while SetUp runs before each one, so the static
    // flag limits the registration to the first call in the process.
    static bool registered = false;
    if (registered) return;
    registered = true;
    testsupport::registerTestEntityClasses();
    // The VM is up only for this stretch and is killed again below, before the fixture's base
    // class does its own setup.
    VM::init();
    // Skipped when the shared test registration has already put CActorBase in the registry, so
    // neither base class is initialised twice.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    VM::kill();
    // Has to follow the block above, since the parent, CActor, must be in the registry before a
    // child is registered under it.
    CScriptActor::registryEntry.registerWithParent(gActorClassRegistry);
}

// Fixture with the script-facing classes and globals exported to the VM and a game base for them
// to act on. Tests then call natives by their full signature, or load small assembled programs
// that do.
class ActorScriptTest : public VeskaTestVM {
protected:
    void SetUp() override {
        // Comes before the base SetUp because its first run ends in VM::kill(), which would
        // otherwise take down the VM the test is about to use.
        registerClasses();
        VeskaTestVM::SetUp();
        VeskaGlobals::initClass();
        // Parents are exported before their children, as each call names its parent by string:
        // CEntity, then CActorBase, then CActor. The natives registered below mention these types
        // in their signatures.
        VM::exportClass("CEntity", nullptr, -1);
        VM::exportClass("CActorBase", "CEntity", -1);
        VM::exportClass("CActor", "CActorBase", -1);
        CActorBase::initClass_IMPL();
        ActorBaseGlobals::initClass();
        CActorGroup::initClass();
        // The struct and the enum appear in the signatures of the material natives, so both are
        // exported ahead of CMaterialSystem::initClass().
        VM::exportClass("SWaveformControl", nullptr, 20);
        VM::exportEnum("E2DTransformControllerSlot");
        CMaterialSystem::initClass();
        GameBaseGlobals::initClass();
        VeskaInputEvents::initClass();
        // With no rooms in the portal set no actor can be in one, which is why veska_getRoom is
        // expected to give null in the relations test.
        gPortalSet->rooms.n(0);
        // The exception code is a static of the VM. Clearing it here and again in TearDown keeps a
        // test that raises on purpose from affecting the next one.
        VM::nativeFunctionExceptionCode = 0;
    }
    void TearDown() override {
        VM::nativeFunctionExceptionCode = 0;
        VeskaTestVM::TearDown();
    }

    // Makes a heap actor, lists it in the game so that lookups by name find it, and places it with
    // zero angles. The test that calls this must hand the actor to deleteActor() before it ends.
    // Names longer than the field are cut.
    CScriptActor* make(const char* name, const CVector& at) {
        CScriptActor* a = new CScriptActor;
        std::strncpy(a->name, name, sizeof(a->name) - 1);
        game.addActorToList(a);
        a->warpToEulerAngles(at, CEulerAngles(0.0f, 0.0f, 0.0f));
        return a;
    }

    // The natives act on this object: tests call a global function and then read the outcome from
    // game's own fields, lists and counters.
    CGameBase game;
};

// Compares each component to within 1e-4, since positions that pass through rotations and back do
// not return bit for bit. The label tells cases of a table apart in the failure output.
void expectNear(const CVector& v, const CVector& w, const std::string& what = "") {
    EXPECT_NEAR(v.x, w.x, 1e-4f) << what;
    EXPECT_NEAR(v.y, w.y, 1e-4f) << what;
    EXPECT_NEAR(v.z, w.z, 1e-4f) << what;
}

// A method's native name: "<result> CActorBase::<name>{@CActorBase}(<arguments>)".
std::string method(const char* result, const char* name, const char* arguments = "") {
    // The export is found by its whole text, so result, object type and arguments must match
    // exactly. For example method("Vector", "i2w", "Vector") gives "Vector
    // CActorBase::i2w{@CActorBase}(Vector)".
    return std::string(result) + " CActorBase::" + name + "{@CActorBase}(" + arguments + ")";
}

// Runs an export on a raw argument block and drops the error text. Tests that check the message
// use callVeskaExport() directly. The block holds the result first, if there is one, then the
// object, then the arguments, and the result is written in place.
EProcessTickResult call(const std::string& name, void* block) {
    FastString error;
    return callVeskaExport(name.c_str(), block, error);
}

#pragma pack(push, 1)
// Packed to the script's layout: the result at offset 0, the object at 12 and the argument at 16.
// A method without arguments ignores the last member, so one struct serves all the Vector methods.
struct SVectorCall {
    CVector result;
    uint32_t object;
    CVector argument;
};
// Variant for results of one word. A float result also fits, but its bits must be copied out
// rather than converted from the integer.
struct SWordCall {
    int32_t result;
    uint32_t object;
    int32_t argument;
};
#pragma pack(pop)

TEST_F(ActorScriptTest, VectorMethodsGivePoseAndConversions) {
    CScriptActor* a = make("Boat", CVector(10, 0, 0));
    // warpTo takes the angles as (pitch, heading, bank), as getOrient gives them.
#pragma pack(push, 1)
    struct {
        // A void method has no result slot, so here the object is the first word of the block.
        uint32_t object;
        CVector pos;
        CVector orient;
    } warp{toAddr32(a), CVector(10, 0, 0), CVector(0.1f, kPi / 2, 0.2f)};
#pragma pack(pop)
    ASSERT_EQ(call(method("void", "warpTo", "Vector,Vector"), &warp), 0);
    // With the actor at (10, 0, 0), i2w takes (1, 2, 3) to (11, 2, 3), and w2i takes it back. The
    // heading of kPi / 2 does not enter, so this pair only translates. The body conversions do
    // depend on the angles and are checked by a round trip further down.
    const struct {
        const char* name;
        const char* arguments;
        CVector argument;
        CVector expected;
    } cases[] = {
        {"getPos", "", {}, {10, 0, 0}},
        {"getOrient", "", {}, {0.1f, kPi / 2, 0.2f}},
        {"i2w", "Vector", {1, 2, 3}, {11, 2, 3}},
        {"w2i", "Vector", {11, 2, 3}, {1, 2, 3}},
        {"getBoundsCenter", "", {}, a->worldCentre},
        {"getInertialVelocity", "", {}, {0, 0, 0}},
        {"getBodyVelocity", "", {}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The result starts as 99s, which no case expects, so a method that returns without
        // writing its result fails the comparison.
        SVectorCall v{CVector(99, 99, 99), toAddr32(a), c.argument};
        ASSERT_EQ(call(method("Vector", c.name, c.arguments), &v), 0) << c.name;
        expectNear(v.result, c.expected, c.name);
    }
    // b2w and w2b undo each other, and b2i and i2b too.
    for (const auto& pair : {std::pair("b2w", "w2b"), std::pair("b2i", "i2b")}) {
        SVectorCall there{CVector(), toAddr32(a), CVector(1, 2, 3)};
        call(method("Vector", pair.first, "Vector"), &there);
        // The output of the first conversion becomes the input of the second, so the pair must be
        // exact inverses under the actor's tilted pose, whatever the intermediate vector is.
        SVectorCall back{CVector(), toAddr32(a), there.result};
        call(method("Vector", pair.second, "Vector"), &back);
        expectNear(back.result, CVector(1, 2, 3), pair.first);
    }
    deleteActor(a, true);
}

TEST_F(ActorScriptTest, StateMethodsAndRelations) {
    CScriptActor* boat = make("Boat", CVector(0, 0, 0));
    CScriptActor* seat = make("Seat", CVector(1, 0, 0));
    CScriptActor* rod = make("Rod", CVector(2, 0, 0));
    // Attach through the scripts' own calls.
    for (CScriptActor* child : {seat, rod}) {
        // The object comes first and the argument second: the child is attached to the boat, not
        // the other way round.
        uint32_t block[2] = {toAddr32(child), toAddr32(boat)};
        ASSERT_EQ(call(method("void", "attachToActor", "@CActor"), block), 0);
    }
    // New children go to the front of the parent's list. The seat was attached first and the rod
    // second, so the boat's first child is the rod, the rod's next sibling is the seat, and the
    // seat ends the list.
    const struct {
        const char* name;
        CActor* object;
        CActor* expected;
    } relations[] = {
        {"getAttachParent", seat, boat},           {"getAttachParent", boat, nullptr},
        {"getFirstAttachedChild", boat, rod},      {"getNextAttachedSibling", rod, seat},
        {"getNextAttachedSibling", seat, nullptr}, {"whoIsCarryingMe", seat, nullptr},
    };
    for (const auto& r : relations) {
        // The result word starts as all ones, so an expected null has to be written as zero by the
        // native and cannot pass by being left alone.
        uint32_t block[2] = {0xFFFFFFFFu, toAddr32(r.object)};
        ASSERT_EQ(call(method("@CActor", r.name), block), 0) << r.name;
        EXPECT_EQ(block[0], toAddr32(r.expected)) << r.name << " of " << r.object->name;
    }
    uint32_t detach[1] = {toAddr32(rod)};
    call(method("void", "detachMe"), detach);
    EXPECT_EQ(rod->attachParent, nullptr);

    rod->hidden = true;
    const struct {
        const char* name;
        CActor* object;
        int32_t expected;
    } bools[] = {
        {"isEnabled", boat, 1},
        {"wasVisible", boat, 0},
        {"isHidden", rod, 1},
        {"isHidden", boat, 0},
    };
    for (const auto& b : bools) {
        int32_t block[2] = {-1, static_cast<int32_t>(toAddr32(b.object))};
        call(method("bool", b.name), block);
        EXPECT_EQ(block[0], b.expected) << b.name;
    }
    // Marks the boat as seen in the current frame. The same query gave 0 in the table above, so
    // the change to 1 comes from this call alone.
    boat->updateLastFrameNumberVisible();
    int32_t seen[2] = {-1, static_cast<int32_t>(toAddr32(boat))};
    call(method("bool", "wasVisible"), seen);
    EXPECT_EQ(seen[0], 1);

    // enable(false) goes through the game base.
#pragma pack(push, 1)
    struct {
        uint32_t object;
        int32_t flag;
    } off{toAddr32(seat), 0x100}; // only the low 8 bits count: false
#pragma pack(pop)
    call(method("void", "enable", "bool"), &off);
    EXPECT_FALSE(seat->isEnabled());

    // Names, types and radii.
    struct {
        // The result slot already holds a live string, and the native must replace its contents
        // rather than add to them.
        FastString result;
        uint32_t object;
    } nameCall{FastString("old"), toAddr32(rod)};
    call(method("String", "getName"), &nameCall);
    EXPECT_STREQ(nameCall.result.c_str(), "Rod");
    // A type pattern may list alternatives with '|' and be negated with a leading '!'. The second
    // pattern matches through CScriptActor although CWhatever is no match, and the third is false
    // because the rod is a CScriptActor.
    for (const char* type : {"CActor", "CScriptActor|CWhatever", "!CScriptActor"}) {
        struct {
            int32_t result;
            uint32_t object;
            FastString type;
        } isOf{-1, toAddr32(rod), FastString(type)};
        call(method("bool", "isOfType", "String"), &isOf);
        EXPECT_EQ(isOf.result, type[0] != '!') << type;
    }
    SWordCall radius{0, toAddr32(boat), 0};
    call(method("float", "getBoundingSphereRadius"), &radius);
    // The float came back in an integer slot, so its bytes are copied. A cast would turn the bit
    // pattern into a large number.
    float r;
    std::memcpy(&r, &radius.result, 4);
    EXPECT_FLOAT_EQ(r, boat->boundingSphereRadius);
    // The negative value is sent second on purpose: the radius must still be 30 afterwards, which
    // shows that setProcessRadius leaves the field alone for -5.
    for (float value : {30.0f, -5.0f}) {
        uint32_t block[2] = {toAddr32(boat), 0};
        std::memcpy(&block[1], &value, 4);
        call(method("void", "setProcessRadius", "float"), block);
    }
    EXPECT_EQ(boat->processRadius, 30.0f);
    uint32_t room[2] = {0xFFFFFFFFu, toAddr32(boat)};
    call(method("@CRoom", "veska_getRoom"), room);
    EXPECT_EQ(room[0], 0u);
    // The children go before the boat, as the seat is still attached to it at this point.
    for (CScriptActor* a : {rod, seat, boat}) deleteActor(a, true);
}

// A script calls the methods through its own frames, and a call on a null
// reference fails its thread with the method's text.
TEST_F(ActorScriptTest, AScriptCallsMethodsAndFailsOnANullReference) {
    CScriptActor* a = make("Boat", CVector(1, 2, 3));
    A s("methods");
    // Two program variables receive the results, 12 bytes for the vector and 4 for the bool, so
    // the test can read them after the script has finished.
    const int pos = s.variable(12), enabled = s.variable(4);
    s.function("void query(@CActor)");
    // The caller lays out the callee's block in its own frame. With the call based at 16, the
    // Vector result takes 16 to 27 and the object goes to 28. The function's own argument is read
    // from -4.
    s.op(Op::MOV, A::frame(28), A::frame(-4));
    s.op(Op::CALL, A::native("Vector CActorBase::getPos{@CActorBase}()"), A::none(), A::imm16(16));
    s.op(Op::MOVV, A::var(pos), A::frame(16));
    // Same scheme with a one-word result: the call is based at 32, so the result lies at 32 and
    // the object at 36.
    s.op(Op::MOV, A::frame(36), A::frame(-4));
    s.op(Op::CALL, A::native("bool CActorBase::isEnabled{@CActorBase}()"), A::none(), A::imm16(32));
    s.op(Op::MOV, A::var(enabled), A::frame(32));
    s.op(Op::RET);
    s.function("void nullCall()");
    // The call below is based at 16 with a 4-byte result, so the zero written at 20 is the null
    // object.
    s.op(Op::MOV, A::frame(20), A::imm16(0));
    s.op(Op::CALL, A::native("bool CActorBase::isEnabled{@CActorBase}()"), A::none(), A::imm16(16));
    s.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(s);
    ASSERT_NE(p, nullptr);
    uint32_t arg = toAddr32(a);
    FastString error;
    ASSERT_EQ(runVeskaFunction("void query(@CActor)", p, error, &arg, 4), eProcessTickFinished)
        << error.c_str();
    expectNear(veskaData<CVector>(p, s.offsetOf(pos)), CVector(1, 2, 3));
    EXPECT_EQ(veskaData<int32_t>(p, s.offsetOf(enabled)), 1);
    EXPECT_EQ(runVeskaFunction("void nullCall()", p, error), eProcessTickNativeException);
    // Searches for the native's text instead of comparing the whole message, so any context the
    // thread adds around it does not matter.
    EXPECT_NE(std::string(error.c_str()).find("CActorBase::isEnabled - called on NULL object"),
              std::string::npos)
        << error.c_str();
    deleteActor(a, true);
}

TEST_F(ActorScriptTest, EveryMethodOnANullObjectRaisesItsException) {
    // The message carries the native's own name, which is not always the name scripts use: getPos
    // reports veska_getPos, while getName reports getName. Both are listed so that neither is
    // derived from the other.
    const struct {
        std::string name;
        const char* native;
    } cases[] = {
        {method("bool", "isEnabled"), "isEnabled"},
        {method("bool", "wasVisible"), "veska_wasVisible"},
        {method("Vector", "getPos"), "veska_getPos"},
        {method("Vector", "getOrient"), "veska_getOrient"},
        {method("Vector", "b2w", "Vector"), "veska_b2w"},
        {method("void", "warpTo", "Vector,Vector"), "veska_warpTo"},
        {method("void", "warpToActor", "@CActor"), "warpToActor"},
        {method("String", "getName"), "getName"},
        {method("bool", "isOfType", "String"), "veska_isOfType"},
        {method("void", "getHurt", "@SDamageInfo"), "veska_getHurt"},
        {method("@CRoom", "veska_getRoom"), "veska_getRoom"},
        {method("void", "setDamageFilterEvent", "(void(@CActor,@SDamageInfo))"), "setDamageFilterEvent"},
        {method("void", "detachMe"), "detachMe"},
        {method("void", "setProcessRadius", "float"), "setProcessRadius"},
    };
    for (const auto& c : cases) {
        uint8_t block[64] = {};
        // Vector results come first; the object word is zero wherever it lies.
        FastString error;
        EXPECT_EQ(callVeskaExport(c.name.c_str(), block, error), eProcessTickNativeException) << c.name;
        EXPECT_EQ(std::string(error.c_str()),
                  std::string("CActorBase::") + c.native + " - called on NULL object")
            << c.name;
    }
}

TEST_F(ActorScriptTest, NullArgumentsOfWarpToActorAndGetHurt) {
    CScriptActor* a = make("Mover", CVector(1, 2, 3));
    // The object is valid here and the argument is null, so the check that runs is the one inside
    // the method and not the null-object check of the binding.
    uint32_t warp[2] = {toAddr32(a), 0};
    FastString error;
    EXPECT_EQ(callVeskaExport(method("void", "warpToActor", "@CActor").c_str(), warp, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CActor::warpToActor - passed a NULL destActor");
    // The exception must come before any change to the pose, so the actor is still where make()
    // put it.
    expectNear(a->pos.get(), CVector(1, 2, 3));
    uint32_t hurt[2] = {toAddr32(a), 0};
    EXPECT_EQ(callVeskaExport(method("void", "getHurt", "@SDamageInfo").c_str(), hurt, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CActor::getHurt - called on a NULL object");
    deleteActor(a, true);
}

TEST_F(ActorScriptTest, SetDamageFilterEventReplacesTheLevelsFilter) {
    A s("filters");
    const int hits = s.variable(4);
    // The filter only counts its calls, which is enough to show that getHurt reached the script
    // and did so once.
    s.function("void onHurt(@CActor,@SDamageInfo)");
    s.op(Op::ADDI, A::var(hits), A::var(hits), A::imm16(1));
    s.op(Op::RET);
    VeskaProgram* program = loadVeskaProgramOrFail(s);
    ASSERT_NE(program, nullptr);
    CScriptActor* a = make("Target", CVector(0, 0, 0));
    a->damageFilterEvent.setData("false"); // what the level gave it
    // A function reference travels as the value of its export, so the program must be loaded
    // before this lookup.
    uint32_t block[2] = {toAddr32(a),
                         static_cast<uint32_t>(VM::findExport("void onHurt(@CActor,@SDamageInfo)")->value)};
    call(method("void", "setDamageFilterEvent", "(void(@CActor,@SDamageInfo))"), block);
    SDamageInfo d;
    d.reset();
    // Kept because getHurt changes the attackId in the caller's SDamageInfo, and the test compares
    // the two afterwards.
    const int32_t id = d.attackId;
    uint32_t hurt[2] = {toAddr32(a), toAddr32(&d)};
    call(method("void", "getHurt", "@SDamageInfo"), hurt);
    EXPECT_EQ(veskaData<int32_t>(program, s.offsetOf(hits)), 1);
    EXPECT_NE(d.attackId, id);
    deleteActor(a, true);
}

TEST_F(ActorScriptTest, CreateActorOfTypeMakesANamedListedActor) {
#pragma pack(push, 1)
    // Follows the signature: the result word, the String, then the Vector, without padding. The
    // result starts as all ones so that a call that writes nothing is noticed.
    struct {
        uint32_t result;
        FastString className;
        CVector at;
    } make{0xFFFFFFFFu, FastString("CScriptActor"), CVector(4, 5, 6)};
#pragma pack(pop)
    FastString error;
    ASSERT_EQ(callVeskaExport("@CActor createActorOfType(String,Vector)", &make, error), 0);
    CActor* a = fromAddr32<CActor>(make.result);
    ASSERT_NE(a, nullptr);
    expectNear(a->pos.get(), CVector(4, 5, 6));
    // The native chooses the name itself, so the test reads it from the actor and requires the
    // game's lookup to lead back to the same object.
    EXPECT_EQ(game.findActorByName(a->name), a);
    // The block is reused and its result still holds the first actor's address, so the zero
    // expected below must be written by the failing call.
    make.className = "CNoSuchClass";
    callVeskaExport("@CActor createActorOfType(String,Vector)", &make, error);
    EXPECT_EQ(make.result, 0u);
    deleteActor(a, true);
}

// --- the game base's globals ---------------------------------------------------------

TEST_F(ActorScriptTest, FindsGroupsAndSections) {
    CScriptActor* a1 = make("Buoy01", CVector(0, 0, 0));
    CScriptActor* a2 = make("Buoy02", CVector(0, 0, 0));
    CScriptActor* dock = make("Dock", CVector(0, 0, 0));
    a2->levelSection = 3;
    game.actorGroups.n(1);
    game.actorGroups[0].setName("Markers");
    struct SFind {
        uint32_t result;
        FastString name;
    };
    // Lookups ignore case: "buoy02" finds Buoy02 and "markers" finds Markers. An empty or unknown
    // name gives null without raising an exception, for the plain and the try variant alike.
    const struct {
        const char* function;
        const char* name;
        const void* expected;
    } finds[] = {
        {"@CActor findActorByName(String)", "buoy02", a2},
        {"@CActor findActorByName(String)", "", nullptr},
        {"@CActor tryFindActorByName(String)", "Nobody", nullptr},
        {"@CActor tryFindActorByName(String)", "Dock", dock},
        {"@CActorGroup findActorGroupByName(String)", "markers", &game.actorGroups[0]},
        {"@CActorGroup findActorGroupByName(String)", "Others", nullptr},
    };
    for (const auto& f : finds) {
        SFind block{0xFFFFFFFFu, FastString(f.name)};
        FastString error;
        ASSERT_EQ(callVeskaExport(f.function, &block, error), 0) << f.function;
        EXPECT_EQ(block.result, toAddr32(f.expected)) << f.function << " " << f.name;
    }

    CActorGroup group;
    // The matches are added to the group and their number is returned. "Buoy*" finds two of the
    // three actors, a bare "*" finds none, and a null group gives 0.
    const struct {
        CActorGroup* group;
        const char* pattern;
        int32_t found;
    } wildcards[] = {{&group, "Buoy*", 2}, {&group, "*", 0}, {nullptr, "Buoy*", 0}};
    for (const auto& w : wildcards) {
        struct {
            int32_t result;
            uint32_t group;
            FastString pattern;
        } block{-1, toAddr32(w.group), FastString(w.pattern)};
        FastString error;
        callVeskaExport("int findActorsByWildcard(@CActorGroup,String)", &block, error);
        EXPECT_EQ(block.result, w.found) << w.pattern;
    }
    // Checked after all the calls, so it also shows that the "*" search neither added to the group
    // nor emptied it.
    EXPECT_EQ(group.count, 2);

    // The section is passed as text, although levelSection on the actor is a number: "3" names the
    // section that a2 was put in.
    struct {
        FastString section;
        int32_t flag;
    } sections{FastString("3"), 0};
    FastString error;
    callVeskaExport("void enableActorsInLevelSection(String,bool)", &sections, error);
    for (CScriptActor* a : {a1, a2, dock}) deleteActor(a, true);
}

TEST_F(ActorScriptTest, FlagsDescriptionsMoviesAndNoOps) {
    FastString error;
    // allowHeroControls is stored the other way round, in heroControlsDisabled, so passing 0 is
    // expected to set that field and passing 1 to clear it.
    const struct {
        const char* function;
        int32_t word;
        bool* field;
        bool expected;
    } flags[] = {
        {"void allowEnemyAttack(bool)", 0, &game.allowEnemyAttack, false},
        {"void allowEnemyAttack(bool)", 1, &game.allowEnemyAttack, true},
        {"void allowHeroDamage(bool)", 0x200, &game.allowHeroDamage, false}, // low 8 bits clear
        {"void allowHeroControls(bool)", 0, &game.heroControlsDisabled, true},
        {"void allowHeroControls(bool)", 1, &game.heroControlsDisabled, false},
    };
    for (const auto& f : flags) {
        int32_t word = f.word;
        callVeskaExport(f.function, &word, error);
        EXPECT_EQ(*f.field, f.expected) << f.function << " " << f.word;
    }
    // The letterbox call is expected to leave the mode as it was, so the value is saved first
    // instead of assuming a default.
    const int32_t letterboxMode = game.letterboxMode;
    int32_t on = 1;
    callVeskaExport("void letterbox(bool)", &on, error);
    EXPECT_EQ(game.letterboxMode, letterboxMode);
    callVeskaExport("void snapProfile()", nullptr, error);
    FastString message("stop");
    callVeskaExport("void pauseEditor(String)", &message, error);

    // Longer than the field on purpose: of the 300 characters the first 255 are kept and the rest
    // is cut, with the text still terminated.
    FastString description(std::string(300, 'd').c_str());
    callVeskaExport("void setLevelDescription(String)", &description, error);
    EXPECT_EQ(std::string(game.levelDescription), std::string(255, 'd'));

    FastString movie("intro.thp");
    const int queued = game.videoQueueCount;
    callVeskaExport("void queueVideo(String)", &movie, error);
    EXPECT_EQ(game.videoQueueCount, queued + 1);
    callVeskaExport("void rollCredits()", nullptr, error);
    // rollCredits works through the same queue as queueVideo, so the count has gone up by two in
    // total.
    EXPECT_EQ(game.videoQueueCount, queued + 2);
    FastString cinemat("NoSuchCinemat");
    // Cinematic failures are ignored: no exception.
    EXPECT_EQ(callVeskaExport("void beginCinemat(String)", &cinemat, error), 0);
    EXPECT_EQ(callVeskaExport("void endCinemat(String)", &cinemat, error), 0);
}

TEST_F(ActorScriptTest, AnimationCachingFailuresRaiseTheirExceptions) {
    FastString name("walk");
    FastString error;
    EXPECT_EQ(callVeskaExport("void cacheSkeletalAnimation(String)", &name, error),
              eProcessTickNativeException);
    // The first function opens a file by path under "animations\", while the one below searches
    // the skeletons by name. Both fail for "walk", each with its own text.
    EXPECT_STREQ(error.c_str(), "Error in cacheSkeletalAnimation_proxy: Can't open 'animations\\walk'");
    EXPECT_EQ(callVeskaExport("void cacheSkeletalAnimationByName(String)", &name, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "cacheSkeletalAnimationByName: walk not found in any skeleton");
}

TEST_F(ActorScriptTest, TweakVariablesAreInsertedRemovedAndGoWithTheScripts) {
    // The tweak entries keep the addresses of these locals, so the entries must be gone before the
    // test returns. The removal and the unload at the end see to that.
    int32_t speed = 3;
    float gain = 0.5f;
    bool loud = true;
    FastString error;
    // The block for the numeric kinds is the label, the variable's address, then the lower limit,
    // the upper limit and the step. The bool kind has only the first two.
    struct {
        FastString label;
        uint32_t variable;
        int32_t lo, hi, step;
    } intVar{FastString("Speed"), toAddr32(&speed), 0, 10, 1};
    callVeskaExport("void insertTweakVarInt(String,@int,int,int,int)", &intVar, error);
    struct {
        FastString label;
        uint32_t variable;
        float lo, hi, step;
    } floatVar{FastString("Gain"), toAddr32(&gain), 0.0f, 1.0f, 0.1f};
    callVeskaExport("void insertTweakVarFloat(String,@float,float,float,float)", &floatVar, error);
    struct {
        FastString label;
        uint32_t variable;
    } boolVar{FastString("Loud"), toAddr32(&loud)};
    callVeskaExport("void insertTweakVarBool(String,@bool)", &boolVar, error);
    // Labels are filed under the group "Veska", whatever the type of the variable.
    ASSERT_NE(gGVars->findMember("Veska", "Speed"), nullptr);
    EXPECT_EQ(gGVars->findMember("Veska", "Speed")->variable, &speed);
    EXPECT_EQ(gGVars->findMember("Veska", "Gain")->maximum, 1.0f);
    EXPECT_EQ(gGVars->findMember("Veska", "Loud")->variable, &loud);
    // The table takes a float for every kind of variable, and the write goes through the stored
    // address: 7.0 arrives in the script's int as 7.
    gGVars->set("Veska", "Speed", 7.0f, false);
    EXPECT_EQ(speed, 7);
    FastString label("Gain");
    callVeskaExport("void removeTweakVar(String)", &label, error);
    EXPECT_EQ(gGVars->findMember("Veska", "Gain"), nullptr);
    // The rest go when the level's programs unload.
    VM::unloadAllUserPrograms();
    EXPECT_EQ(gGVars->findMember("Veska", "Speed"), nullptr);
    EXPECT_EQ(gGVars->findMember("Veska", "Loud"), nullptr);
}

// Adds a mounted test disc and a material cache, so that the material natives can load a material
// by name.
class MaterialScriptTest : public ActorScriptTest {
protected:
    void SetUp() override {
        ActorScriptTest::SetUp();
        testsupport::MtbMaterial stock;
        // The stock materials are written before the disc is mounted, and the mount comes before
        // CMaterialCache::init(), so the cache finds them when it starts.
        for (const char* name :
             {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
            disc.write((std::string("materials\\stock\\") + name + ".mtb").c_str(),
                       testsupport::buildMtb(stock));
        disc.write("materials\\water.mtb", testsupport::buildMtb(testsupport::MtbMaterial()));
        disc.mount();
        CMaterialCache::init();
    }
    void TearDown() override {
        // The cache goes first, while the VM is still up. The disc is a member and so outlasts
        // TearDown.
        CMaterialCache::kill();
        ActorScriptTest::TearDown();
    }
    testsupport::TestDisc disc{"scriptmaterials"};
};

TEST_F(MaterialScriptTest, MaterialAnimationSlots) {
    FastString loadError;
    // Takes a reference that keeps the material, and the pointer used below, alive through the
    // test. It is given back by removeReference() at the end.
    CMaterial* water = CMaterialCache::loadByName("water", 0, loadError);
    ASSERT_NE(water, nullptr) << loadError.c_str();
    const SWaveformControl scroll{eWaveType_Saw, 0.5f, 2.0f, 0.25f, 0.1f};
    // Slots 0 to 5 are valid and 6 is the first one past them. It is included to show that an
    // out-of-range slot raises no exception.
    for (int slot = 0; slot <= 6; ++slot) {
#pragma pack(push, 1)
        // The name is given in capitals, yet it must reach the material loaded as "water", since
        // the test watches that object's flags.
        struct {
            uint32_t object;
            FastString name;
            int32_t slot;
            uint32_t wave;
        } set{toAddr32(&gMaterialSystem), FastString("WATER"), slot, toAddr32(&scroll)};
#pragma pack(pop)
        FastString error;
        EXPECT_EQ(callVeskaExport("void CMaterialSystem::setMaterialAnimation{@CMaterialSystem}(String,"
                                  "E2DTransformControllerSlot,@SWaveformControl)",
                                  &set, error),
                  0);
        // The -1 values mark the struct as untouched. The same block is then reused for the read,
        // with only the wave pointer moved to this struct.
        SWaveformControl read{-1, -1, -1, -1, -1};
        set.wave = toAddr32(&read);
        callVeskaExport("void CMaterialSystem::getMaterialAnimation{@CMaterialSystem}(String,"
                        "E2DTransformControllerSlot,@SWaveformControl)",
                        &set, error);
        // Each pass leaves its waveform in place, so the effects add up: the animated flag is off
        // after slot 0, comes on with slot 1 and stays on through slot 5.
        if (slot < 6) {
            EXPECT_EQ(read.type, eWaveType_Saw) << slot;
            EXPECT_EQ(read.frequency, 0.25f) << slot;
            // The flags follow at once: a varying rotation, scale or translation animates
            // (the animation controller alone does not on a single cell).
            EXPECT_EQ((water->textureTransform.flags & C2DTransform::kAnimated) != 0, slot >= 1) << slot;
        } else {
            EXPECT_EQ(read.type, -1) << "slot 6 copies nothing";
        }
    }
    // All the slots are filled by now. The flip-book flag is absent because the material has a
    // single cell, even though its animation controller is set.
    EXPECT_EQ(water->textureTransform.flags, C2DTransform::kRotation | C2DTransform::kScale |
                                                 C2DTransform::kTranslation | C2DTransform::kAnimated);
    // A material that does not load changes nothing; a null object raises.
    const C2DTransform before = water->textureTransform;
#pragma pack(push, 1)
    // There is no "Lava" on the disc. The call still returns 0, and the flags of the loaded
    // material must be the same as before.
    struct {
        uint32_t object;
        FastString name;
        int32_t slot;
        uint32_t wave;
    } missing{toAddr32(&gMaterialSystem), FastString("Lava"), 0, toAddr32(&scroll)};
#pragma pack(pop)
    FastString error;
    EXPECT_EQ(callVeskaExport("void CMaterialSystem::setMaterialAnimation{@CMaterialSystem}(String,"
                              "E2DTransformControllerSlot,@SWaveformControl)",
                              &missing, error),
              0);
    EXPECT_EQ(water->textureTransform.flags, before.flags);
    missing.object = 0;
    EXPECT_EQ(callVeskaExport("void CMaterialSystem::getMaterialAnimation{@CMaterialSystem}(String,"
                              "E2DTransformControllerSlot,@SWaveformControl)",
                              &missing, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CMaterialSystem::getMaterialAnimation - called on NULL object");
    CMaterialCache::removeReference(water);
}

TEST(TextureTransformSlam, DerivesTheFlagsAgain) {
    C2DTransform t;
    // slam() works the flags out from the controllers and keys as they stand, so a default
    // transform gives none, and the later calls give different flags as the fields change.
    t.slam();
    EXPECT_EQ(t.flags, 0);
    // A constant scale sets the scale flag but not the animated one, because the value does not
    // vary with time.
    t.controllers[e2DTransformController_UScale].bias = 2.0f;
    t.slam();
    EXPECT_EQ(t.flags, C2DTransform::kScale);
    // A grid of 4 by 2 cells with two keys turns the transform into a flip book, which counts as
    // animated. The frequency expected at the end is 2, the reciprocal of the last key's time of
    // 0.5.
    t.columns = 4;
    t.rows = 2;
    t.keyCount = 2;
    t.keys[0] = {2, 0.0f};
    t.keys[1] = {5, 0.5f};
    t.slam();
    EXPECT_EQ(t.flags, C2DTransform::kScale | C2DTransform::kFlipBook | C2DTransform::kAnimated);
    EXPECT_FLOAT_EQ(t.controllers[e2DTransformController_Animation].frequency, 2.0f);
}

// --- button bindings -------------------------------------------------------------------

class InputEventsTest : public ActorScriptTest {
protected:
    void SetUp() override {
        ActorScriptTest::SetUp();
        // The input host is reset before the controls start, so no button state carries over from
        // an earlier test.
        host::resetInput();
        initControls();
        gGame->skipBindButtonEvent = 0;
        FastString error;
        // The bindings are static and survive a test, so they are cleared the way a new level
        // clears them.
        VeskaInputEvents::onLevelSetup(error);
    }
    void TearDown() override {
        killControls();
        host::resetInput();
        // The hero list is global. Emptying the slot keeps a pointer to a deleted actor from
        // reaching the next test.
        gHeroList[0] = nullptr;
        ActorScriptTest::TearDown();
    }

    // A program whose functions count calls: "void onA()" into the first
    // counter, "void onB()" into the second.
    VeskaProgram* loadCounters() {
        a.function("void onA()");
        a.op(Op::ADDI, A::var(counts[0]), A::var(counts[0]), A::imm16(1));
        a.op(Op::RET);
        a.function("void onB()");
        a.op(Op::ADDI, A::var(counts[1]), A::var(counts[1]), A::imm16(1));
        a.op(Op::RET);
        return loadVeskaProgramOrFail(a);
    }
    void bind(const char* function, int32_t button) {
        // The function is passed as its export value, so its program must be loaded first. An
        // ASSERT that fails in here leaves only this helper, and the test goes on.
        uint32_t block[2] = {function ? static_cast<uint32_t>(VM::findExport(function)->value) : 0u,
                             static_cast<uint32_t>(button)};
        FastString error;
        ASSERT_EQ(callVeskaExport("void bindButton((void()),EControllerButton)", block, error), 0);
    }
    int count(VeskaProgram* p, int i) { return veskaData<int32_t>(p, a.offsetOf(counts[i])); }
    void frame() {
        // The order matters: the retrace moves the input timeline on by one frame, the poll reads
        // the new state, and only then can the bindings see a button go down. One call therefore
        // matches one "f" step of a timeline.
        VIWaitForRetrace();
        pollControls();
        VeskaInputEvents::callScriptEvents();
    }

    // Must be declared before counts, whose initialisers call a.variable(), as members are
    // initialised in order of declaration.
    A a{"buttons"};
    int counts[2] = {a.variable(4), a.variable(4)};
};

TEST_F(InputEventsTest, TheEnumAndTheBindingsButtons) {
    // Several names share a value: eButtonC equals eButtonX, eButtonZ equals eButtonY, and
    // eButton1 and eButton2 equal the bumpers. Binding through either name therefore reaches the
    // same entry.
    const struct {
        const char* name;
        int value;
    } values[] = {{"eButtonA", 0},           {"eButtonB", 1},      {"eButtonDPadLeft", 2},
                  {"eButtonDPadRight", 3},   {"eButtonDPadUp", 4}, {"eButtonDPadDown", 5},
                  {"eButtonX", 6},           {"eButtonY", 7},      {"eButtonLeftBumper", 8},
                  {"eButtonRightBumper", 9}, {"eButtonC", 6},      {"eButtonZ", 7},
                  {"eButton1", 8},           {"eButton2", 9}};
    for (const auto& v : values) {
        const VeskaExport* e = VM::findExport((std::string("EControllerButton ") + v.name).c_str());
        ASSERT_NE(e, nullptr) << v.name;
        EXPECT_EQ(e->value, v.value) << v.name;
    }
    // The enum value is an index into the bindings, and the entry holds the controller's own
    // button number. The two differ: eButtonX is 6, and entry 6 holds button 8.
    const int buttons[] = {0, 1, 9, 10, 11, 12, 8, 7, 2, 3};
    for (int i = 0; i < VeskaInputEvents::kBindings; ++i)
        EXPECT_EQ(VeskaInputEvents::eventMappings[i].button, buttons[i]) << i;
}

TEST_F(InputEventsTest, BoundButtonsCallOnceWhenTheyGoDownAndTheNextLevelClearsThem) {
    VeskaProgram* p = loadCounters();
    ASSERT_NE(p, nullptr);
    CScriptActor* hero = make("Hero", CVector(0, 0, 0));
    // The hero needs a local player index, as the bindings do not fire for one that has -1.
    hero->player = 0;
    gHeroList[0] = hero;
    bind("void onA()", 0);  // eButtonA
    bind("void onB()", 6);  // eButtonX ...
    bind("void onA()", 6);  // ... rebound through eButtonC: the later call wins
    bind("void onB()", 10); // outside the ten: ignored
    bind("void onB()", -1);
    testsupport::setTimelineFromNow("f1 press 0 A\n"
                                    "f4 release 0 A\n"
                                    "f5 press 0 C\n"
                                    "f6 press 0 A\n");
    // A goes down in frame 1 and counts once, although it is held through frame 3. Its release in
    // frame 4 adds nothing, C in frame 5 calls onA through the rebound entry, and the new press of
    // A in frame 6 makes three.
    const int expectA[] = {1, 1, 1, 1, 2, 3};
    for (int f = 0; f < 6; ++f) {
        frame();
        EXPECT_EQ(count(p, 0), expectA[f]) << "frame " << f + 1;
        EXPECT_EQ(count(p, 1), 0) << "frame " << f + 1;
    }
    // The skip flag, a hero without a local player, and no hero at all.
    testsupport::setTimelineFromNow("f1 release 0 A\nf2 press 0 A\n"
                                    "f3 release 0 A\nf4 press 0 A\n"
                                    "f5 release 0 A\nf6 press 0 A\n");
    // A is still down from the last timeline, so this one begins with a release. The presses then
    // fall in frames 2, 4 and 6, and each meets one blocking condition: the skip flag, the player
    // index of -1, and the empty hero slot.
    frame();
    gGame->skipBindButtonEvent = 1;
    frame();
    gGame->skipBindButtonEvent = 0;
    // The skip flag is off again here but A is up, so the press hidden in frame 2 is lost rather
    // than delivered late.
    frame();
    hero->player = -1;
    frame();
    frame();
    gHeroList[0] = nullptr;
    frame();
    EXPECT_EQ(count(p, 0), 3);
    // A new level's game loop unbinds them all.
    gHeroList[0] = hero;
    // The hero and its player index are restored, so that the missing call below can only come
    // from the cleared bindings.
    hero->player = 0;
    FastString error;
    VeskaInputEvents::onLevelSetup(error);
    testsupport::setTimelineFromNow("f1 release 0 A\nf2 press 0 A\n");
    frame();
    frame();
    EXPECT_EQ(count(p, 0), 3);
    for (const auto& m : VeskaInputEvents::eventMappings)
        EXPECT_EQ(m.command.getKind(), CEventBase::eEventNoOp);
    // The global list lets go of the hero before the actor is deleted.
    gHeroList[0] = nullptr;
    deleteActor(hero, true);
}

} // namespace
} // namespace entity_actor_veska_test
