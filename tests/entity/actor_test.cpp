// Placed actors made and deleted while the game runs, actor groups (native and
// from scripts), and the game base's actor list: unique names, the name index,
// wildcard lookups, heroes and level sections.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "animation/skeleton_model.h"
#include "animation/skeleton_modelinstance.h"
#include "tests/support/skeletal_rig.h"
#include "core/strlist.h"
#include "entity/actor.h"
#include "entity/actor_group.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fuzz/harnesses/entity_fixture.h"
#include "render/display_list.h"
#include "sdk/host.h"
#include "tests/support/veska_assembler.h"

#include <cstring>
#include <string>
#include <vector>

namespace entity_actor_test {
namespace {

using VM = VeskaVirtualMachine;
using A = VeskaAssembler;
using Op = EVeskaOpcode;

// The smallest actor class that can be created by name: an entry naming its parent and size, a
// create function, and a getClassType that returns its own entry instead of the parent's.
class CBuoy : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBuoy; }
    static CEntityClassType registryEntry;
};
CEntityClassType CBuoy::registryEntry("CBuoy", &CBuoy::create, nullptr, 1, &CActor::registryEntry,
                                      sizeof(CBuoy));

// Can be created, but its setup always fails with an error text, which takes createActorOfType
// down the path where a finished object has to be thrown away again.
class CSinkingBuoy : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CSinkingBuoy; }
    bool setup(String& error, CStrList&) override {
        error = "sunk";
        return false;
    }
    static CEntityClassType registryEntry;
};
CEntityClassType CSinkingBuoy::registryEntry("CSinkingBuoy", &CSinkingBuoy::create, nullptr, 1,
                                             &CActor::registryEntry, sizeof(CSinkingBuoy));

// SetUp registers the classes once and empties the global hero list. named() makes a CBuoy that
// the game lists and owned keeps, and TearDown deletes what is left in owned while game still
// exists. A test that deletes such an actor itself must first erase it from owned, or it would be
// deleted twice.
class ActorTest : public testing::Test {
protected:
    void SetUp() override {
        // The class registry is global and outlives each fixture, so registration runs for the
        // first test only. The virtual machine is shut down again afterwards, and tests that run
        // scripts start it themselves.
        static bool registered = false;
        if (!registered) {
            registered = true;
            testsupport::registerTestEntityClasses();
            VM::init();
            if (!gActorClassRegistry->findByClassName("CActorBase")) {
                CActorBase::initClass(gActorClassRegistry);
                CActor::initClass(gActorClassRegistry);
            }
            VM::kill();
            CBuoy::registryEntry.registerWithParent(gActorClassRegistry);
            CSinkingBuoy::registryEntry.registerWithParent(gActorClassRegistry);
        }
        // The hero list is global too, so heroes left by an earlier test would otherwise still be
        // in it.
        gHeroList[0] = gHeroList[1] = nullptr;
        gHeroCount = 0;
    }
    // The name is copied without a length check, so it must fit the actor's name array with its
    // terminator. The longest one used here has 31 characters.
    CBuoy* named(const char* name) {
        CBuoy* b = new CBuoy;
        std::strcpy(b->name, name);
        game.addActorToList(b);
        owned.push_back(b);
        return b;
    }
    void TearDown() override {
        for (CBuoy* b : owned) delete b;
    }
    CGameBase game;
    std::vector<CBuoy*> owned;
};

TEST_F(ActorTest, CreatingActorsWhileTheGameRuns) {
    // The class is found whatever the case of its name. The actor is named after the class without
    // its leading C, plus the first free number, giving Buoy0.
    CActor* buoy = createActorOfType("cbuoy", CVector(1, 2, 3));
    ASSERT_NE(buoy, nullptr);
    EXPECT_STREQ(buoy->getName(), "Buoy0");
    EXPECT_EQ(game.actorListHead, buoy);
    EXPECT_EQ(buoy->setupStatus, 2);
    EXPECT_EQ(buoy->pos.get().z, 3.0f);
    EXPECT_TRUE(buoy->isEnabled());
    EXPECT_EQ(game.findActorByName("buoy0"), buoy);

    EXPECT_EQ(createActorOfType("CActor", CVector(0, 0, 0)), nullptr);
    EXPECT_EQ(createActorOfType("CNothing", CVector(0, 0, 0)), nullptr);
    // A set-up failure leaves nothing behind.
    EXPECT_EQ(createActorOfType("CSinkingBuoy", CVector(0, 0, 0)), nullptr);
    EXPECT_EQ(game.findActorByName("SinkingBuoy0"), nullptr);
    EXPECT_EQ(buoy->nextActor, nullptr);

    char error[1024] = "x";
    EXPECT_EQ(createActorOfType("CActor", error), nullptr);
    EXPECT_STREQ(error, "Can't create instance of abstract type CActor");
    // The message for a 2000-character class name is longer than the buffer the function may fill.
    // It must stop at kCreateActorErrorSize - 1 characters plus the terminator, so the first '#'
    // beyond that size has to survive.
    char guarded[kCreateActorErrorSize + 8];
    std::memset(guarded, '#', sizeof(guarded));
    EXPECT_EQ(createActorOfType(std::string(2000, 'C').c_str(), guarded), nullptr);
    EXPECT_EQ(std::strlen(guarded), static_cast<size_t>(kCreateActorErrorSize - 1));
    EXPECT_EQ(guarded[kCreateActorErrorSize], '#');
    CEntity* made = createActorOfType("CBuoy", error);
    // Success clears the buffer, which still held the abstract-type message from the earlier call.
    EXPECT_STREQ(error, "");
    FastString message;
    // The cast selects the overload that takes a String, as opposed to the one that fills a
    // character buffer.
    EXPECT_EQ(createActorOfType("CNothing", static_cast<String&>(message)), nullptr);
    EXPECT_STREQ(message.c_str(), "Can't create entity of unknown class type: CNothing");
    delete made;

    // The buoy is put in a group and made a hero so that deleteActor has to clear every place that
    // refers to it: the group, the hero list, the name lookup and the actor list. The null call
    // before it must change nothing.
    CActorGroup& group = *game.actorGroups.add();
    group.add(buoy);
    game.setHero(buoy, 0);
    deleteActor(nullptr, true);
    deleteActor(buoy, true);
    EXPECT_EQ(group.count, 0);
    EXPECT_EQ(gHeroCount, 0);
    EXPECT_EQ(game.findActorByName("Buoy0"), nullptr);
    EXPECT_EQ(game.actorListHead, nullptr);

    CBuoy plain;
    EXPECT_EQ(plain.getDeadState(), 1);
    EXPECT_FALSE(plain.canSpawn());
    EXPECT_FALSE(plain.canCarryMe());
}

TEST_F(ActorTest, ADeletedActorIsNoLongerFoundOrAHero) {
    CBuoy* a = named("Alpha");
    named("Beta");
    EXPECT_EQ(game.findActorByName("alpha"), a); // builds the index
    game.setHero(a, 0);
    owned.erase(owned.begin());
    delete a; // without telling the game
    // The index was built while Alpha existed, so its entry must go when the actor is destroyed,
    // or this lookup would return a freed pointer.
    EXPECT_EQ(game.findActorByName("alpha"), nullptr);
    EXPECT_FALSE(game.isHero(a));
    EXPECT_EQ(gHeroCount, 0);
}

TEST_F(ActorTest, UniqueNames) {
    named("Buoy2");
    named("buoy7x");
    named("Other9");
    char out[32];
    // The new number is one more than the highest found on actors with the same base. Buoy2 gives
    // 3; buoy7x does not count because a letter follows its digits, and Other9 has another base.
    // With no match, as for Fresh, numbering starts at 0.
    game.makeUniqueActorName(out, "Buoy");
    EXPECT_STREQ(out, "Buoy3");
    game.makeUniqueActorName(out, "Fresh");
    EXPECT_STREQ(out, "Fresh0");
    // A long base is cut so that the name and its number fit 31 characters.
    const std::string longBase(40, 'L');
    // This name is 30 letters and a 9, so the next number is 10. Two digits leave room for only 29
    // letters: 29 + 2 = 31, which with the terminator fills out exactly.
    named((std::string(30, 'L') + "9").c_str());
    game.makeUniqueActorName(out, longBase.c_str());
    EXPECT_STREQ(out, (std::string(29, 'L') + "10").c_str());
    EXPECT_EQ(std::strlen(out), 31u);
}

TEST_F(ActorTest, WildcardsAndGroupsByName) {
    named("Float1");
    named("Float2");
    named("Flag");
    named("Shore");
    CActorGroup group;
    // The folder and the extension are dropped from the pattern before matching, and case is
    // ignored, so this is the same as float? and finds Float1 and Float2.
    EXPECT_EQ(game.findActorsByWildcard(&group, "levels\\float?.act"), 2);
    EXPECT_EQ(group.count, 2);
    EXPECT_EQ(game.findActorsByWildcard(&group, "Fl*"), 3);
    // The group already held the two floats. The count is 3 and not 5, so a repeated search does
    // not list an actor twice.
    EXPECT_EQ(group.count, 3);
    EXPECT_EQ(game.findActorsByWildcard(&group, "*"), 0); // a pattern starts with a literal
    EXPECT_EQ(game.findActorsByWildcard(nullptr, "Fl*"), 0);

    game.actorGroups.add()->setName("Boats");
    game.actorGroups.add()->setName("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"); // 32 characters
    EXPECT_EQ(game.findActorGroupByName("boats"), 0);
    EXPECT_EQ(game.findActorGroupByName("abcdefghijklmnopqrstuvwxyz012345"), 1);
    EXPECT_EQ(game.findActorGroupByName("Nothing"), -1);
    // The free function returns a pointer to the group, where the game's method of the same name
    // returns its index or -1.
    EXPECT_EQ(findActorGroupByName("BOATS"), &game.actorGroups[0]);
}

TEST_F(ActorTest, Heroes) {
    CBuoy* a = named("A");
    CBuoy* b = named("B");
    CBuoy* c = named("C");
    // Each case starts with no heroes, makes its calls in order and compares the slots. Slot -1
    // takes the first free one, so A then B fill 0 and 1. The count is the highest used slot plus
    // one, not the number of heroes: A alone in slot 1 gives 2. A null actor empties the list
    // unless both slots are taken.
    const struct {
        std::vector<std::pair<CActor*, int>> calls;
        CActor* slot0;
        CActor* slot1;
        int count;
    } cases[] = {
        {{{a, 0}}, a, nullptr, 1},
        {{{a, -1}, {b, -1}}, a, b, 2},
        {{{a, 0}, {b, 1}, {c, 0}}, a, b, 2},       // full: not replaced
        {{{a, 0}, {b, 1}, {a, 0}}, a, nullptr, 1}, // A removed and put back, B dropped
        {{{a, 1}}, nullptr, a, 2},
        {{{a, 0}, {b, 1}, {nullptr, 0}}, a, b, 2}, // full: nothing changes
        {{{a, 0}, {nullptr, 0}}, nullptr, nullptr, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        gHeroList[0] = gHeroList[1] = nullptr;
        gHeroCount = 0;
        for (const auto& [actor, slot] : cases[i].calls) game.setHero(actor, slot);
        EXPECT_EQ(gHeroList[0], cases[i].slot0) << i;
        EXPECT_EQ(gHeroList[1], cases[i].slot1) << i;
        EXPECT_EQ(gHeroCount, cases[i].count) << i;
    }
    // Both slots are null after the last case, so comparing pointers alone would wrongly report
    // null as a hero.
    EXPECT_FALSE(game.isHero(nullptr));
    // The slot is written directly and gHeroCount is still 0 from the last case, so the distance
    // must be found from the slots and not from the count. The hero at (3, 4, 0) gives 9 + 16 =
    // 25.
    gHeroList[0] = a;
    gHeroList[1] = nullptr;
    const CVector at(3, 4, 0);
    a->setPos(&at, nullptr);
    EXPECT_EQ(game.getDistanceSqToClosestHero(CVector(0, 0, 0)), 25.0f);
    gHeroList[0] = nullptr;
    // Without a hero the result is this large value. Zero would look like a hero standing on the
    // point.
    EXPECT_EQ(game.getDistanceSqToClosestHero(CVector(0, 0, 0)), 1073676288.0f);
}

TEST_F(ActorTest, LevelSections) {
    std::strcpy(game.levelSections[2], "Dock");
    CBuoy* docked = named("Docked");
    CBuoy* elsewhere = named("Elsewhere");
    // An actor's section number is one more than the index in levelSections, so 3 means the entry
    // at index 2, Dock. The actor in section 1 must keep its state.
    docked->levelSection = 3;
    elsewhere->levelSection = 1;
    game.enableActorsInLevelSection("DOCK", false);
    EXPECT_FALSE(docked->isEnabled());
    EXPECT_TRUE(elsewhere->isEnabled());
    game.enableActorsInLevelSection("dock", true);
    EXPECT_TRUE(docked->isEnabled());
}

TEST_F(ActorTest, GroupsFromNativeCode) {
    CBuoy* a = named("A");
    CBuoy* b = named("B");
    CBuoy* c = named("C");
    CActorGroup g;
    g.setName("Marks");
    // add returns the actor's index. A repeated actor gives the index it already has and takes no
    // new place, so C still gets 2, and null gives -1.
    EXPECT_EQ(g.add(a), 0);
    EXPECT_EQ(g.add(b), 1);
    EXPECT_EQ(g.add(a), 0);
    EXPECT_EQ(g.add(nullptr), -1);
    EXPECT_EQ(g.add(c), 2);
    // Removal closes the gap and keeps the order: B moves to 0 and C to 1. Moving the last actor
    // into the gap would put C first.
    g.removeByIndex(0);
    EXPECT_EQ(g.get(0), b);
    EXPECT_EQ(g.get(1), c);
    // The veska_ variants accept a bad index, returning null or doing nothing. The plain get and
    // removeByIndex end the program on one, as the exit checks below show.
    EXPECT_EQ(g.veska_get(-1), nullptr);
    EXPECT_EQ(g.veska_get(2), nullptr);
    g.veska_removeByIndex(5);
    EXPECT_EQ(g.count, 2);
    EXPECT_TRUE(g.removeByPointer(c));
    EXPECT_FALSE(g.removeByPointer(c));
    EXPECT_EQ(g.find(b), 0);

    // Equal distances keep the exchange sort's order.
    const CVector pa(2, 0, 0), pb(-2, 0, 0), pc(1, 0, 0);
    a->setPos(&pa, nullptr);
    b->setPos(&pb, nullptr);
    c->setPos(&pc, nullptr);
    CActorGroup s;
    s.add(a);
    s.add(b);
    s.add(c);
    // The squared distances are 4, 4 and 1. A is not exchanged with B, being no farther, but is
    // exchanged with C, which gives C, B, A; the last pair is equal and stays. A stable sort would
    // give C, A, B and change the order callers see.
    s.sortByDistanceToPoint(CVector(0, 0, 0));
    EXPECT_EQ(s.get(0), c);
    EXPECT_EQ(s.get(1), b); // a and b are equally far: b was swapped past a
    EXPECT_EQ(s.get(2), a);

    // The exit checks run in a child process, so g and full are unchanged here afterwards. Only B
    // is left in g, hence the 1 in the message.
    EXPECT_EXIT(
        g.get(3), testing::ExitedWithCode(host::kExitFatal),
        testing::HasSubstr("Msg: CActorGroup::get - invalid index 3 used on actor group 'Marks', which "
                           "contains 1 actors"));
    EXPECT_EXIT(g.removeByIndex(-1), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Msg: CActorGroup::removeByIndex - invalid index -1"));
    // The first 256 actors fit. many[256] is the 257th, so it is the one named in the message, and
    // the group's 32-character name must be printed whole.
    CActorGroup full;
    full.setName("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EXIT(
        {
            static CBuoy many[257];
            std::strcpy(many[256].name, "Last");
            for (CBuoy& m : many) full.add(&m);
        },
        testing::ExitedWithCode(host::kExitFatal),
        testing::HasSubstr(
            "Msg: CActorGroup::add - actor group 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345' is full (256 "
            "actors) - can't add actor Last"));
}

TEST_F(ActorTest, GroupsFromScripts) {
    VM::init();
    CActorGroup::initClass();
    CBuoy* a = named("A");
    CBuoy* b = named("B");
    // The group lives inside the script's data segment and native code works on it in place, so
    // the 1064 bytes reserved below must equal the real size.
    EXPECT_EQ(VM::findExport("sizeof(CActorGroup)")->value, 1064);
    A asm_("groups");
    asm_.assume('S', "sizeof(CActorGroup)", 1064);
    const int group = asm_.variable(1064), count = asm_.variable(4), first = asm_.variable(4);
    // A static group: constructed, its destructor registered with the program.
    asm_.initFunction();
    // The last operand of CALL is where the call's frame part begins. A void method finds its
    // object there. A method with a result leaves it there and finds the object 4 bytes on and an
    // argument 8 bytes on: add uses 20, 24 and 28.
    asm_.op(Op::LEA, A::frame(16), A::var(group));
    asm_.op(Op::CALL, A::native("void CActorGroup::constructor{@CActorGroup}()"), A::none(), A::imm16(16));
    asm_.op(Op::CTR, A::var(group), A::none(), A::native("void CActorGroup::destructor{@CActorGroup}()"));
    asm_.op(Op::RET);
    asm_.function("void fill(@CActor,@CActor)");
    // frame(-8) = a, frame(-4) = b
    for (int arg : {-8, -4, -8}) {
        asm_.op(Op::LEA, A::frame(24), A::var(group));
        asm_.op(Op::MOV, A::frame(28), A::frame(static_cast<int16_t>(arg)));
        asm_.op(Op::CALL, A::native("int CActorGroup::add{@CActorGroup}(@CActor)"), A::none(), A::imm16(20));
    }
    asm_.op(Op::LEA, A::frame(36), A::var(group));
    asm_.op(Op::CALL, A::native("int CActorGroup::n{@CActorGroup}()"), A::none(), A::imm16(32));
    asm_.op(Op::MOV, A::var(count), A::frame(32));
    asm_.op(Op::LEA, A::frame(44), A::var(group));
    asm_.op(Op::MOV, A::frame(48), A::imm16(1));
    asm_.op(Op::CALL, A::native("@CActor CActorGroup::get{@CActorGroup}(int)"), A::none(), A::imm16(40));
    asm_.op(Op::MOV, A::var(first), A::frame(40));
    asm_.op(Op::RET);
    asm_.function("void nullCall()");
    // The object slot is set to 0, so the method is called on a null group and must stop the
    // script with an error.
    asm_.op(Op::MOV, A::frame(20), A::imm16(0));
    asm_.op(Op::CALL, A::native("int CActorGroup::n{@CActorGroup}()"), A::none(), A::imm16(16));
    asm_.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(asm_);
    ASSERT_NE(p, nullptr);
    uint32_t args[2] = {toAddr32(a), toAddr32(b)};
    FastString error;
    ASSERT_EQ(runVeskaFunction("void fill(@CActor,@CActor)", p, error, args, 8), eProcessTickFinished)
        << error.c_str();
    EXPECT_EQ(veskaData<int32_t>(p, asm_.offsetOf(count)), 2);
    // Despite its name, the variable first holds the result of get(1), which is B.
    EXPECT_EQ(veskaData<uint32_t>(p, asm_.offsetOf(first)), toAddr32(b));
    // Constructing the group from a script entered it in the game base's list. That entry lets the
    // game reach the group when an actor is deleted.
    ASSERT_EQ(game.scriptActorGroups.count, 1);

    // An actor deleted while the script's group holds it leaves the group.
    owned.erase(owned.begin());
    delete a;
    const CActorGroup* held =
        reinterpret_cast<const CActorGroup*>(p->getDataSegment() + asm_.offsetOf(group));
    EXPECT_EQ(held->count, 1);
    // B has moved from index 1 to 0, as in any other removal.
    EXPECT_EQ(held->actors[0].get(), b);

    EXPECT_LT(runVeskaFunction("void nullCall()", p, error), 0);
    EXPECT_THAT(error.c_str(), testing::HasSubstr("CActorGroup::n - called on NULL object"));
    // Unloading destroys the group, which leaves the game base's list.
    VM::unloadProgramByName("groups");
    EXPECT_EQ(game.scriptActorGroups.count, 0);
    VM::kill();
}

// A script that destroys a group it holds by value reads the same storage
// afterwards: count 0 and an empty name, in every build (an optimiser may drop
// stores made in a destructor, since the object's life ends there).
TEST_F(ActorTest, AGroupAScriptDestroysReadsEmpty) {
    VM::init();
    CActorGroup::initClass();
    CBuoy* a = named("A");
    A asm_("dropped");
    asm_.assume('S', "sizeof(CActorGroup)", 1064);
    const int group = asm_.variable(1064), before = asm_.variable(4), after = asm_.variable(4);
    // The group is constructed inside fill and no destructor is registered with CTR, so only
    // destroy() ends it and unloading does not destroy it a second time.
    asm_.function("void fill(@CActor)");
    asm_.op(Op::LEA, A::frame(16), A::var(group));
    asm_.op(Op::CALL, A::native("void CActorGroup::constructor{@CActorGroup}()"), A::none(), A::imm16(16));
    asm_.op(Op::LEA, A::frame(24), A::var(group));
    // The single argument is at -4. With two arguments, as in the test before, the last one is at
    // -4 and the first at -8.
    asm_.op(Op::MOV, A::frame(28), A::frame(-4));
    asm_.op(Op::CALL, A::native("int CActorGroup::add{@CActorGroup}(@CActor)"), A::none(), A::imm16(20));
    asm_.op(Op::LEA, A::frame(36), A::var(group));
    asm_.op(Op::CALL, A::native("int CActorGroup::n{@CActorGroup}()"), A::none(), A::imm16(32));
    asm_.op(Op::MOV, A::var(before), A::frame(32));
    asm_.op(Op::RET);
    asm_.function("void destroy()");
    asm_.op(Op::LEA, A::frame(16), A::var(group));
    asm_.op(Op::CALL, A::native("void CActorGroup::destructor{@CActorGroup}()"), A::none(), A::imm16(16));
    asm_.op(Op::LEA, A::frame(24), A::var(group));
    // Reads the count from the same address after the destructor has run. The 1 stored in before
    // proves that the group was not empty beforehand.
    asm_.op(Op::CALL, A::native("int CActorGroup::n{@CActorGroup}()"), A::none(), A::imm16(20));
    asm_.op(Op::MOV, A::var(after), A::frame(20));
    asm_.op(Op::RET);
    VeskaProgram* p = loadVeskaProgramOrFail(asm_);
    ASSERT_NE(p, nullptr);
    uint32_t args[1] = {toAddr32(a)};
    FastString error;
    ASSERT_EQ(runVeskaFunction("void fill(@CActor)", p, error, args, 4), eProcessTickFinished)
        << error.c_str();
    EXPECT_EQ(veskaData<int32_t>(p, asm_.offsetOf(before)), 1);
    CActorGroup* held = reinterpret_cast<CActorGroup*>(p->getDataSegment() + asm_.offsetOf(group));
    // Without a name set here, the check for an empty name at the end would pass even if the
    // destructor cleared nothing.
    held->setName("Marks"); // as a level's group assigned to the script's would be
    ASSERT_EQ(game.scriptActorGroups.count, 1);
    ASSERT_EQ(runVeskaFunction("void destroy()", p, error), eProcessTickFinished) << error.c_str();
    EXPECT_EQ(veskaData<int32_t>(p, asm_.offsetOf(after)), 0);
    EXPECT_EQ(held->count, 0);
    EXPECT_EQ(held->name[0], 0);
    EXPECT_EQ(game.scriptActorGroups.count, 0) << "the destroyed group left the game base's list";
    VM::unloadProgramByName("dropped");
    VM::kill();
}

TEST_F(ActorTest, SkinnedModelsAreQueuedInTwoPasses) {
    // One opaque packet shown by part 0, and a blended material that no
    // packet uses: the opaque pass draws the packet, the transparent pass is
    // queued (the palette has a blended material) and draws nothing.
    testsupport::BfmModel shape = testsupport::chainModel(1, 0.0f);
    shape.parts.push_back({"body", 0, {-1, -1, -1, 1, 1, 1}});
    shape.materials.resize(2);
    shape.materials[1].embedded.transparencyMode = 8;
    shape.palettes = {{0}};
    shape.lods = {{testsupport::BfmPacket()}};
    testsupport::TestRig rig(testsupport::chainSkeleton({"root"}), shape);
    CDisplayList list;
    CDeformableModelInstance model;
    model.setModelPtr(&rig.model);
    // The callback is a lambda without captures, so it can reach the counter only because that is
    // static. It is reset by hand, as a static keeps its value if the test runs again.
    static int calls;
    calls = 0;
    CDisplayListNode* first = CActor::addDfmInstanceToDisplayList(
        list, &model,
        [](CDisplayList&, CDisplayListNode*, SDeformableModelDisplayListData* data, void* user) {
            // The callback runs while the nodes are being queued, since the list is never drawn
            // here. The first call is the opaque pass with its one packet, the second the
            // transparent pass with none.
            EXPECT_EQ(data->packetCount, calls == 0 ? 1 : 0);
            EXPECT_EQ(user, &calls);
            ++calls;
        },
        &calls);
    ASSERT_EQ(list.nodeCount, 2);
    // The opaque node is returned and has no partner, while the transparent node points back to
    // it.
    EXPECT_EQ(first, &list.nodes[0]);
    EXPECT_EQ(list.nodes[1].partner, first);
    EXPECT_EQ(list.nodes[0].partner, nullptr);
    EXPECT_EQ(list.nodes[0].owner, &model) << "the skinned instance is stored in its node";
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace entity_actor_test
