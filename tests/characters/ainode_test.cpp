// AI nodes: made by name with their properties, who may use one (filters,
// heroes, the 4 ft rule), the animation list over seeded draws, a use from
// reservation to rest, the level text's animation block and the AI spline
// path timed in feet.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "characters/ai_spline_path.h"
#include "characters/ainode.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "tests/support/skeletal_rig.h"
#include "tests/support/spline_paths.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/level_writers.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "entity/veska.h"
#include "tests/support/test_character.h"

namespace characters_ainode_test {

using VM = VeskaVirtualMachine;

namespace {

// Fills the shared class registry once per test program. Each class is added only when its name is
// not found, since other tests may have registered it already, and the parents go in before
// CAINode. The script machine is started just for the registration and stopped again, so a test
// that needs it running has to start it itself.
void registerOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    VM::init();
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CAINode")) CAINode::initClass(gActorClassRegistry);
    VM::kill();
}

TEST(AINode, IsMadeByNameWithItsTypeFlagsAndIsHandedBack) {
    registerOnce();
    EXPECT_EQ(CAINode::registryEntry.parent, &CActor::registryEntry);
    EXPECT_EQ(CAINode::registryEntry.currentVersion, 11);
    const char* const tags[] = {
        "idleTime",     "allowedClasses",  "filterBaseName", "heroCanUseMeFlag",     "contextDisplayTag",
        "arrivalEvent", "completionEvent", "enRouteEvent",   "animationSignalEvent", "type",
        "m_bMustPass"};
    const int first = CActor::registryEntry.propertyCount;
    // The node's property table begins with the properties inherited from CActor, so its own
    // eleven start at index `first`. The count is asserted before the loop because the loop reads
    // the table up to first + 10.
    ASSERT_EQ(CAINode::registryEntry.propertyCount, first + 11);
    for (int i = 0; i < 11; ++i) EXPECT_STREQ(CAINode::registryEntry.properties[first + i].tag, tags[i]) << i;

    DynamicString error;
    CAINode* node = static_cast<CAINode*>(createActorOfType("CAINode", error));
    ASSERT_NE(node, nullptr) << error.c_str();
    EXPECT_EQ(node->nodeFlags, 0u);
    EXPECT_EQ(node->status, CAINode::eAINodeFree);
    EXPECT_EQ(node->idleTime, 5.0f);
    EXPECT_STREQ(node->allowedClasses.c_str(), "CCharacter");
    EXPECT_STREQ(node->filterBaseName.c_str(), "*");
    for (int a : node->aniList) EXPECT_EQ(a, -1);
    node->nodeFlags = 0xCDCDCDC9u; // a school's record: a full 32-bit word
    EXPECT_EQ(node->nodeFlags, 0xCDCDCDC9u);

    testsupport::CTestCharacter character;
    EXPECT_TRUE(node->isAvailable(&character)) << "a free node with the default filters";
    EXPECT_FALSE(node->isAvailable(nullptr));

    node->status = CAINode::eAINodeReserved;
    // The argument says whether the use was completed: true sends the node to rest, false frees it
    // at once. The status is set back to reserved in between so that both calls start from the
    // same state.
    node->release(true);
    EXPECT_EQ(node->status, CAINode::eAINodeResting);
    node->status = CAINode::eAINodeReserved;
    node->release(false);
    EXPECT_EQ(node->status, CAINode::eAINodeFree);
    node->deleteThis();
}

// The game's list of characters for the life of the scope.
struct SCharacterListScope {
    // Copies the actors into the scope's own array and points the game at it. The copy has no
    // bounds check, so a caller may pass at most kMaxProcessedCharacters + 1 actors, and gGameBase
    // must exist. As the game then points into this object, the destructor has to put the old list
    // back before the array goes away.
    explicit SCharacterListScope(std::initializer_list<CActor*> actors) {
        savedList = gGameBase->characterList;
        savedCount = gGameBase->characterCount;
        int n = 0;
        for (CActor* a : actors) list[n++] = a;
        gGameBase->characterList = list;
        gGameBase->characterCount = n;
    }
    ~SCharacterListScope() {
        gGameBase->characterList = savedList;
        gGameBase->characterCount = savedCount;
    }
    CActor* list[CCharacter::kMaxProcessedCharacters + 1] = {};
    CActor** savedList;
    int32_t savedCount;
};

// Puts an actor into the first hero slot for the life of the scope and restores the former one
// afterwards. The hero count is left as it is.
struct SHeroScope {
    explicit SHeroScope(CActor* a) : saved(gHeroList[0]) { gHeroList[0] = a; }
    ~SHeroScope() { gHeroList[0] = saved; }
    CActor* saved;
};

void name(CActor& a, const char* text) {
    std::snprintf(a.name, sizeof a.name, "%s", text);
}

TEST(AINode, NameFiltersAreOneOrSeveralCommaSeparatedPatterns) {
    const std::string longPiece(64, '*');
    const struct {
        const char* filter;
        const char* actor;
        bool matches;
    } cases[] = {
        {"*", "Anyone", true},
        {"A*,B*", "Bob", true},
        {"A*,B*", "Carl", false},
        {"A*,B*", "Anne", true},
        {"b*", "Bob", true}, // without regard to case
        {"Bo?", "Bob", true},
        {"Bo?", "Bobby", false},
        {"Carl,,Bob", "Bob", true},
        {"x,", "Bob", false},
        // A piece of 63 characters is matched; a longer one matches nothing.
        {"*,Bob", "Bob", true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CAINode::nameMatchesFilter(k.filter, k.actor), k.matches) << k.filter << " " << k.actor;
    // A piece of exactly 63 characters: 62 wildcards and a closing "b" against a name of 63 b's.
    // The leading "x," makes the filter a list, and as "x" cannot match the name, the result rests
    // on the long piece alone.
    const std::string fits = std::string(62, '?') + "b";
    const std::string name63(63, 'b');
    EXPECT_TRUE(CAINode::nameMatchesFilter(("x," + fits).c_str(), name63.c_str()));
    // One character more, 64 in all. Compared in full it would match the 64 b's, so the expected
    // false can come only from the length limit.
    const std::string tooLong = std::string(63, '?') + "b";
    const std::string name64(64, 'b');
    EXPECT_FALSE(CAINode::nameMatchesFilter(("x," + tooLong).c_str(), name64.c_str()));
    // Even 64 stars, which as a pattern would fit every name, match nothing once the piece is too
    // long.
    EXPECT_FALSE(CAINode::nameMatchesFilter(("x," + longPiece).c_str(), "Bob"));
}

TEST(AINode, AvailabilityFollowsStatusFiltersHeroesAndTheFourFootRule) {
    registerOnce();
    CAINode node;
    const CVector at(10, 0, 10);
    node.setPosEulerAngles(&at, nullptr);
    testsupport::CTestCharacter bob, carl, near;
    name(bob, "Bob");
    name(carl, "Carl");
    name(near, "Near");
    bob.setPosEulerAngles(&at, nullptr);
    node.filterBaseName = "A*,B*";
    EXPECT_TRUE(node.isAvailable(&bob));
    // Carl is refused by name alone: he is of the same class as Bob and the node is free, but his
    // name fits neither "A*" nor "B*".
    EXPECT_FALSE(node.isAvailable(&carl));
    node.status = CAINode::eAINodeResting;
    EXPECT_FALSE(node.isAvailable(&bob));
    node.status = CAINode::eAINodeFree;

    // Classes: "*" passes everyone, another class refuses.
    node.allowedClasses = "CFish";
    EXPECT_FALSE(node.isAvailable(&bob));
    node.allowedClasses = "*";
    EXPECT_TRUE(node.isAvailable(&bob));

    // A hero passes the filters when the node lets heroes use it.
    node.allowedClasses = "CFish";
    node.heroCanUseMeFlag = 1;
    // Carl fails both the class filter and the name filter here, so the flag by itself must not
    // let him in. The same call succeeds below once he stands in the hero list.
    EXPECT_FALSE(node.isAvailable(&carl)) << "not a hero";
    {
        SHeroScope hero(&carl);
        EXPECT_TRUE(node.isAvailable(&carl));
        // ...but another character within 4 ft still keeps the node.
        const struct {
            float distance;
            bool available;
        } cases[] = {{3.9f, false}, {4.0f, false}, {4.1f, true}};
        // The distance runs along x from the node at (10, 0, 10), so 3.9 puts the other character
        // at x = 13.9. Exactly 4.0 still blocks the node: the limit is inclusive. The list scope
        // is made anew in each round and restores the game's list at its end.
        for (const auto& k : cases) {
            const CVector p = at + CVector(k.distance, 0, 0);
            near.setPosEulerAngles(&p, nullptr);
            SCharacterListScope list({&carl, &near});
            EXPECT_EQ(node.isAvailable(&carl), k.available) << k.distance;
        }
        // The asking character itself, standing on the node, does not count.
        SCharacterListScope list({&carl, &bob});
        const CVector p(50, 0, 50);
        // Bob has stood on the node since the start of the test and would block it himself. At
        // (50, 0, 50) he is about 56 ft away, which leaves Carl as the one character near the
        // node.
        bob.setPosEulerAngles(&p, nullptr);
        carl.setPosEulerAngles(&at, nullptr);
        EXPECT_TRUE(node.isAvailable(&carl));
    }
}

TEST(AINode, AnimationListsOverSeededDraws) {
    testsupport::SkbSkeleton s = testsupport::chainSkeleton({"bip01"});
    for (const char* n : {"sit", "wave", "yawn", "stretch"}) {
        testsupport::SkbAnimation a;
        a.name = n;
        a.file = std::string(n) + ".ani";
        s.animations.push_back(a);
    }
    testsupport::TestRig rig(s, testsupport::chainModel(1, 1.0f));
    testsupport::CTestCharacter c;
    c.bindRig(&rig.model);
    char ignored[256];
    const int sit = rig.skeleton.findAnimationByName("sit", ignored);
    const int wave = rig.skeleton.findAnimationByName("wave", ignored);
    const int yawn = rig.skeleton.findAnimationByName("yawn", ignored);
    const int stretch = rig.skeleton.findAnimationByName("stretch", ignored);
    ASSERT_GE(sit, 0);
    // "stretch" needs a real index: if it were -1, the count in the loop would take the missing
    // name's entry for a hit and the shares would be wrong.
    ASSERT_GE(stretch, 0);

    CAINode node;
    // The first index is the slot, in playing order; the second is one of the alternatives for
    // that slot, of which a build picks one. Slots 3 to 6 stay empty.
    node.animationNames[0][0] = "sit";
    node.animationNames[1][0] = "wave";
    node.animationNames[1][1] = "yawn";
    node.animationNames[2][0] = "stretch";
    node.animationNames[2][1] = "missing"; // not in the skeleton: -1
    int lengths[4] = {};
    int waves = 0, yawns = 0;
    constexpr int kRuns = 7000;
    // A fixed seed makes the draws, and so the counts below, the same on every run.
    gRandomNumber = 12345;
    for (int run = 0; run < kRuns; ++run) {
        node.buildAniList(&c);
        EXPECT_EQ(node.aniList[0], sit);
        int length = 1;
        if (node.aniList[1] != -1) {
            ++length;
            waves += node.aniList[1] == wave;
            yawns += node.aniList[1] == yawn;
            // A reached third slot gives "stretch" or the missing name's -1.
            if (node.aniList[2] == stretch) ++length;
        } else {
            EXPECT_EQ(node.aniList[2], -1) << "the list ends at the first slot not reached";
        }
        for (int i = 3; i < CAINode::kAniSlots; ++i) EXPECT_EQ(node.aniList[i], -1) << "slot 3 is empty";
        // Sorts the run by the number of usable entries. Length 2 covers two cases: the list
        // stopped after slot 1, or slot 2 was reached and drew the missing name.
        lengths[length]++;
    }
    // Slot 1 is reached with probability 6/7, slot 2 with (6/7)(5/7); a
    // reached slot 2 picks "stretch" or the missing name evenly.
    const float reached1 = static_cast<float>(kRuns - lengths[1]) / kRuns;
    // Runs of length 1 are those that did not reach slot 1, so the rest did: about 6000 of the
    // 7000.
    EXPECT_NEAR(reached1, 6.0f / 7.0f, 0.015f);
    // The expected share is 0.5 * 6/7 * 5/7, about 0.306 or 2143 runs. Over 7000 draws such a
    // share scatters by about 0.0055, so the tolerance of 0.015 leaves nearly three times that.
    EXPECT_NEAR(static_cast<float>(lengths[3]) / kRuns, 0.5f * (6.0f / 7.0f) * (5.0f / 7.0f), 0.015f);
    EXPECT_NEAR(static_cast<float>(waves) / (waves + yawns), 0.5f, 0.02f);

    // The cursor hands the list out and wraps from the seventh entry.
    for (int i = 0; i < CAINode::kAniSlots; ++i) node.aniList[i] = 100 + i;
    node.aniCursor = 0;
    for (int i = 0; i < CAINode::kAniSlots; ++i) EXPECT_EQ(node.getNextAni(), 100 + i);
    EXPECT_EQ(node.getNextAni(), 100) << "after the last of seven, the first again";
    // Without a character the list is empty.
    node.buildAniList(nullptr);
    EXPECT_EQ(node.getNextAni(), -1);
}

TEST(AINode, AUseReservesArrivesAndRestsForTheIdleTime) {
    CAINode node;
    testsupport::CTestCharacter c;
    // Reserved: the character holds the node and has 60 s to reach it.
    c.snagNode(&node);
    EXPECT_EQ(node.status, CAINode::eAINodeReserved);
    EXPECT_EQ(c.aiNode, &node);
    EXPECT_EQ(c.aiNodeState, 0);
    EXPECT_EQ(c.aiNodeTimer, 60.0f);
    // Arrived at a node with no animation: released at once, without completion.
    c.aiNodeState = 1;
    // False means the character is no longer busy with a node. The node goes straight back to free
    // instead of resting, because the use does not count as completed.
    EXPECT_FALSE(c.processNodeInteraction(1.0f / 30.0f));
    EXPECT_EQ(c.aiNode, nullptr);
    EXPECT_EQ(node.status, CAINode::eAINodeFree);

    // A completed use rests the node for its idle time.
    c.snagNode(&node);
    c.releaseNode(true);
    EXPECT_EQ(node.status, CAINode::eAINodeResting);
    EXPECT_FALSE(node.isAvailable(&c));
    // 149 frames of 1/30 s make about 4.97 s, just short of the default idle time of 5 s. The next
    // step is two frames long and reaches about 5.03 s, so rounding in the summed time cannot
    // decide the result.
    for (int frame = 0; frame < 149; ++frame) node.process(1.0f / 30.0f);
    EXPECT_FALSE(node.isAvailable(&c)) << "still resting just before 5 s";
    node.process(2.0f / 30.0f);
    EXPECT_EQ(node.status, CAINode::eAINodeFree);
    EXPECT_TRUE(node.isAvailable(&c));

    // While the node is used its timer runs; at 0 the node is let go.
    c.snagNode(&node);
    c.aiNodeState = 2;
    c.aiNodeTimer = 0.5f;
    // The timer is counted down here, and processNodeInteraction then acts on what is left: 0.25 s
    // keeps the node, 0 lets it go. Both steps are exact in binary, so the timer lands on 0
    // precisely. Running out leaves the node free, not resting.
    c.updateTimers(0.25f);
    EXPECT_TRUE(c.processNodeInteraction(0.25f));
    c.updateTimers(0.25f);
    EXPECT_FALSE(c.processNodeInteraction(0.25f));
    EXPECT_EQ(node.status, CAINode::eAINodeFree);
    // The look-at point: 2 ft ahead and 4 ft up.
    const CEulerAngles east(0.0f, 1.5707964f, 0.0f);
    node.setPosEulerAngles(nullptr, &east);
    const CVector look = node.getLookAtPoint();
    EXPECT_NEAR(look.x, 2.0f, 1e-5f);
    EXPECT_NEAR(look.y, 4.0f, 1e-5f);
    EXPECT_NEAR(look.z, 0.0f, 1e-5f);
}

TEST(AINode, TheAnimationBlockGoesRoundTheLevelTextAndFailsAtAMissingValue) {
    registerOnce();
    CAINode node;
    // The count is stored as a value of its own: it is read back as 3 although just two names are
    // filled in. Those two sit far apart, at [0][0] and [6][3], to show that both indices survive
    // the trip.
    node.numAnis = 3;
    node.animationNames[0][0] = "sit";
    node.animationNames[6][3] = "yawn";
    char buffer[16384];
    COutStreamMemory out(buffer, sizeof buffer);
    CWriter writer(out);
    DynamicString error;
    // The test opens and closes the surrounding block itself; writeText adds the node's contents
    // inside it.
    ASSERT_TRUE(writer.beginBlock("Node", error)) << error.c_str();
    ASSERT_TRUE(node.writeText(writer, error)) << error.c_str();
    ASSERT_TRUE(writer.endBlock(error)) << error.c_str();
    // The string is cut at the stream's position, because the rest of the buffer was never filled.
    const std::string text(buffer, static_cast<size_t>(out.tell()));
    EXPECT_NE(text.find("<Animation_list>"), std::string::npos);
    EXPECT_NE(text.find("animationNames_6_3"), std::string::npos);

    // The block is read back whatever the case of its name.
    std::string other = text;
    const size_t at = other.find("Animation_list>");
    // "Animation_list" is 14 characters long and so is its replacement, so the text keeps its
    // length. The closing tag is changed separately, with end + 2 stepping over its "</". Both
    // must be changed alike for the block to stay paired.
    other.replace(at, 14, "ANIMATION_LIST");
    const size_t end = other.find("</Animation_list>");
    other.replace(end + 2, 14, "ANIMATION_LIST");
    CAINode back;
    CInStreamMemory in(other.data(), static_cast<int>(other.size()));
    CReader reader(in);
    ASSERT_TRUE(reader.beginBlock(nullptr, error)) << error.c_str();
    ASSERT_TRUE(back.readText(reader, error)) << error.c_str();
    EXPECT_EQ(back.numAnis, 3);
    EXPECT_STREQ(back.animationNames[0][0].c_str(), "sit");
    EXPECT_STREQ(back.animationNames[6][3].c_str(), "yawn");

    // The level text's writer: a whole block reads, a block cut after its
    // first name fails.
    for (const bool complete : {true, false}) {
        testsupport::LevelText level;
        level.actors = {
            testsupport::aiNodeActor("Bench", {{"idleTime", "2.5"}}, {{"sit"}, {"wave", "yawn"}}, complete)};
        const std::string levelText = testsupport::buildLevelText(level);
        CInStreamMemory levelIn(levelText.data(), static_cast<int>(levelText.size()));
        CReader levelReader(levelIn);
        // Cleared so that a message printed in this round cannot be left over from an earlier one.
        error = "";
        ASSERT_TRUE(levelReader.jumpToBlock("actors", error)) << error.c_str();
        ASSERT_TRUE(levelReader.jumpToBlock("Bench", error)) << error.c_str();
        CAINode read;
        // The cut block makes readText fail, yet what was read before the cut stays in the node:
        // the idle time and the first name are checked in both rounds. A caller must therefore not
        // take a failed read for an untouched node.
        EXPECT_EQ(read.readText(levelReader, error), complete) << error.c_str();
        EXPECT_EQ(read.idleTime, 2.5f);
        EXPECT_STREQ(read.animationNames[0][0].c_str(), "sit");
        if (complete) {
            EXPECT_EQ(read.numAnis, 3);
            EXPECT_STREQ(read.animationNames[1][1].c_str(), "yawn");
        }
    }
}

TEST(AINode, SetupBoxesTheNodeAndWarnsOfAnUnknownContextTag) {
    registerOnce();
    CAINode node;
    name(node, "Bench");
    node.contextDisplayTag = "SIT_HERE";
    DynamicString error;
    CStrList warnings;
    // An unknown tag does not fail the set-up. It adds one warning, which starts with the node's
    // name, and leaves contextEntry null.
    ASSERT_TRUE(node.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(node.boundingBox.max, CVector(0.5f, 1.0f, 0.5f));
    ASSERT_EQ(warnings.count, 1);
    EXPECT_STREQ(warnings.get(0), "Bench - Undefined context display tag 'SIT_HERE'");
    EXPECT_EQ(node.contextEntry, nullptr);
    CAINode gate;
    // A node that must be passed gets a far larger box, 40 ft wide, 6 ft high and 4 ft deep, in
    // place of the small one above.
    gate.m_bMustPass = true;
    ASSERT_TRUE(gate.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(gate.boundingBox.min, CVector(-20.0f, 0.0f, -2.0f));
    EXPECT_EQ(gate.boundingBox.max, CVector(20.0f, 6.0f, 2.0f));
}

// What the node's events were called with.
struct SEventSeen {
    int calls = 0;
    uint32_t node = 0, character = 0;
    std::string text;
} gEventSeen;

// Reads the argument block of a script call: the node is the 32-bit word at offset 0 and the
// character the one at offset 4. The results go into the global gEventSeen, which a test has to
// reset before it counts.
void nodeSeen_proxy(void* block) {
    ++gEventSeen.calls;
    std::memcpy(&gEventSeen.node, block, 4);
    std::memcpy(&gEventSeen.character, static_cast<uint8_t*>(block) + 4, 4);
}

// Takes the same two words first, which also counts the call, so `calls` is the total over both
// functions. The String object lies in the block itself at offset 8; its c_str() is tested for
// null because a std::string may not be assigned from a null pointer.
void nodeSignal_proxy(void* block) {
    nodeSeen_proxy(block);
    const String* text = reinterpret_cast<const String*>(static_cast<uint8_t*>(block) + 8);
    gEventSeen.text = text->c_str() ? text->c_str() : "";
}

class AINodeEvents : public VeskaTestVM {
protected:
    // The late-binding flag is static and outlives the test, so TearDown sets it back to true. It
    // is changed after the base set-up and restored before the base teardown.
    void SetUp() override {
        VeskaTestVM::SetUp();
        CEventBase::allowLateBinding = false;
    }
    void TearDown() override {
        CEventBase::allowLateBinding = true;
        VeskaTestVM::TearDown();
    }
};

TEST_F(AINodeEvents, EventsPassTheNodeAndTheCharacterAsWordsAndTheSignalItsText) {
    // Both class names are declared first because the signatures exported next refer to them.
    VM::forwardDeclareClass("CAINode");
    VM::forwardDeclareClass("CCharacter");
    VM::exportNativeFunction(nullptr, "void nodeSeen(@CAINode aiNode, @CCharacter triggerActor)",
                             nodeSeen_proxy);
    VM::exportNativeFunction(
        nullptr, "void nodeSignal(@CAINode aiNode, @CCharacter triggerActor, String text)", nodeSignal_proxy);
    CAINode node;
    testsupport::CTestCharacter c;
    // The event text names the function by its parameter types alone, while the export above also
    // gives the parameters names. With late binding off, the functions are exported and the events
    // filled in before setup runs.
    node.enRouteEvent.setData("void nodeSeen(@CAINode,@CCharacter)");
    node.arrivalEvent.setData("void nodeSeen(@CAINode,@CCharacter)");
    node.completionEvent.setData("void nodeSeen(@CAINode,@CCharacter)");
    node.animationSignalEvent.setData("void nodeSignal(@CAINode,@CCharacter,String)");
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(node.setup(error, warnings)) << error.c_str();
    gEventSeen = {};
    c.snagNode(&node);
    EXPECT_EQ(gEventSeen.calls, 1) << "en route";
    EXPECT_EQ(gEventSeen.node, toAddr32(&node));
    EXPECT_EQ(gEventSeen.character, toAddr32(&c));
    node.arrivalNotify(&c);
    EXPECT_EQ(gEventSeen.calls, 2);
    char text[] = "splash";
    node.animationSignalNotify(&c, text);
    EXPECT_EQ(gEventSeen.calls, 3);
    EXPECT_EQ(gEventSeen.text, "splash");
    node.animationSignalNotify(&c, nullptr);
    EXPECT_EQ(gEventSeen.calls, 3) << "no text, no event";
    // Completion fires before the node rests; a release without it fires nothing.
    c.releaseNode(true);
    EXPECT_EQ(gEventSeen.calls, 4);
    EXPECT_EQ(node.status, CAINode::eAINodeResting);
    // Frees the node by hand, so the second use need not wait out the idle time.
    node.status = CAINode::eAINodeFree;
    c.snagNode(&node);
    c.releaseNode(false);
    EXPECT_EQ(gEventSeen.calls, 5) << "only the en-route event of the second use";
}

// A suite of its own name, since GoogleTest does not allow TEST and TEST_F to share one and the
// timing test below uses plain TEST.
class AiSplinePathScript : public VeskaTestVM {};

TEST_F(AiSplinePathScript, IsOccupiedAnswersFalseAndRaisesOnANullObject) {
    // The script classes are exported from the root down, each naming a parent that is already
    // there, before initClass_IMPL adds the path's own functions.
    VM::exportClass("CEntity", nullptr, -1);
    VM::exportClass("CActorBase", "CEntity", -1);
    VM::exportClass("CActor", "CActorBase", -1);
    VM::exportClass("CSplinePath", "CActor", -1);
    VM::exportClass("CAiSplinePath", "CSplinePath", -1);
    CAiSplinePath::initClass_IMPL();
    const char* const name = "bool CAiSplinePath::isOccupied{@CAiSplinePath}()";
    CAiSplinePath path;
    // Word 0 receives the result and word 1 carries the object. The 7 is a filler: finding 0
    // afterwards proves that the call wrote its answer of false.
    uint32_t block[2] = {7, toAddr32(&path)};
    FastString error;
    EXPECT_EQ(callVeskaExport(name, block, error), eProcessTickIdle) << error.c_str();
    EXPECT_EQ(block[0], 0u);
    uint32_t nullBlock[2] = {7, 0};
    EXPECT_EQ(callVeskaExport(name, nullBlock, error), eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CAiSplinePath::isOccupied - called on a NULL object");
    // The exception code is static too; it is cleared so that the error raised on purpose does not
    // carry over into what runs next.
    VM::nativeFunctionExceptionCode = 0;
}

TEST(AiSplinePath, KeysAreTimedByTheLengthOfTheirSegments) {
    CAiSplinePath path;
    // Key durations as given; the set-up replaces them with the lengths.
    testsupport::setPathKeys(path, {{CVector(0, 0, 0)}, {CVector(3, 4, 0)}, {CVector(3, 4, 10)}});
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(path.setup(error, warnings)) << error.c_str();
    // The first segment goes from (0, 0, 0) to (3, 4, 0), a 3-4-5 triangle and so 5 ft long; the
    // second is 10 ft straight along z. One unit of time stands for one foot, which makes the
    // total 15.
    EXPECT_NEAR(path.getKeyDuration(0), 5.0f, 0.01f);
    EXPECT_NEAR(path.getKeyDuration(1), 10.0f, 0.01f);
    EXPECT_NEAR(path.getTotalTime(), 15.0f, 0.02f);
    EXPECT_FALSE(path.isOccupied());
    EXPECT_EQ(path.getKeyRecordSize(), 156);
    // A key size of 155, one byte below the AI path's record, is refused by the base class's
    // constructor. EXPECT_DEATH runs the statement in a child process, so the abort does not end
    // the test program.
    EXPECT_DEATH(CSplinePath tooSmall(155), "Invalid key size");
}

} // namespace
} // namespace characters_ainode_test
