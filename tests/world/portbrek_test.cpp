// Breakable set parts: the breaker record and its checks, damage levels and
// the part rules written into the rooms, pieces knocked off and the break,
// events, sounds, the script class; and the debris chunks the pieces become.

#include <gtest/gtest.h>

#include "tests/support/sound_bank_rig.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "actors/chunk_manager.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "fish/wiiwater.h"
#include "fuzz/harnesses/breaker_fuzz.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/model.h"
#include "sdk/host.h"
#include "sound/st_sound_engine.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_hash.h"
#include "tests/support/veska_assembler.h"
#include "tests/world/set_reading.h"
#include "tools/formats/physics_world.h"
#include "tests/support/sample_sets.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

namespace world_portbrek_test {
namespace {

using testsupport::buildSetFile;
using testsupport::makeFloorRoom;
using testsupport::SetBreaker;
using testsupport::SetBreakerPart;
using testsupport::SetBreakerRef;
using testsupport::SetDesc;
using worldtest::readSet;
using L = SBreakerLogicalPart;

// Many literals below follow from this count and must change with it: the "10 of 10" and "11 of
// 11" messages, the memory total with its 10 parts and 20 references, and the literal state lists.
// A crate of ten also makes a quarter of the damage fall between two whole pieces.
constexpr int kPieces = 10;

// A 40-foot dock floor at height 0 and a second room beside it; on the dock a
// row of ten one-foot pieces at x = 5, 7, ... 23, each a render part (its index)
// and a collision part (its index + 1, after the floor).
SetDesc dockSet() {
    // The dock's render parts are the ten pieces alone, while its collision list starts with the
    // floor. That is why the refused indices later differ: render part 10 is one past the end,
    // collision part 10 is still the last piece.
    SetDesc d;
    d.rooms.push_back(makeFloorRoom("dock", 0, 0, 4, 10, 0));
    d.rooms.push_back(makeFloorRoom("shore", 40, 0, 4, 10, 0));
    d.rooms[0].pvs = {1};
    d.rooms[1].pvs = {0};
    // The opening stands in the plane x = 40, where the dock ends and the shore begins, and joins
    // rooms 0 and 1.
    d.doorways.push_back({{{40, 0, 0}, {40, 10, 0}, {40, 10, 40}, {40, 0, 40}}, 0, 1});
    for (int i = 0; i < kPieces; ++i) {
        const float x = 5.0f + 2.0f * static_cast<float>(i);
        // Each box is one foot on a side with a one-foot gap to its neighbour, and its underside
        // is a foot above the floor. Piece 0 spans x = 4.5 to 5.5, piece 9 spans 22.5 to 23.5.
        const testsupport::SetBox box{{x - 0.5f, 1, 19.5f}, {x + 0.5f, 2, 20.5f}};
        d.rooms[0].renderParts.push_back(testsupport::makePiecePart("piece", box));
        testsupport::SetCollisionPart collision;
        collision.name = "piece";
        collision.box = box;
        d.rooms[0].collisionParts.push_back(collision);
    }
    return d;
}

// The dock's crate: n pieces of the kinds given (4 for every missing one).
SetBreaker crate(std::vector<int> kinds = {}) {
    SetBreaker b;
    b.name = "crate";
    b.box = {{4, 1, 19}, {24, 2, 21}};
    // The resize both pads and cuts, so a test may name just the leading kinds; the kinds beyond
    // those given become plain chunks.
    kinds.resize(kPieces, L::kChunk);
    for (int i = 0; i < kPieces; ++i) {
        SetBreakerPart p;
        p.kind = kinds[static_cast<size_t>(i)];
        // This is the centre of the box that dockSet gives the piece of the same index. The
        // distance from a hit to this point decides which pieces fly first, so the two formulas
        // must stay in step.
        p.position = {5.0f + 2.0f * static_cast<float>(i), 1.5f, 20.0f};
        b.parts.push_back(p);
        // The references alternate: 2i is the render part of piece i and 2i + 1 its collision
        // part. The load tests spoil references by index and rely on this; reference 3, for
        // example, is the collision half of piece 1.
        b.refs.push_back({static_cast<int16_t>(i), 0, static_cast<int16_t>(i), false});
        b.refs.push_back({static_cast<int16_t>(i), 0, static_cast<int16_t>(i + 1), true});
    }
    return b;
}

const CRenderPart& renderPart(int i) {
    return gPortalSet->rooms[0].renderParts[i];
}
// Takes the piece's index, not the collision part's: the one added steps over the floor, so piece
// 9 is collision part 10.
const CCollisionPart& collisionPart(int piece) {
    return gPortalSet->rooms[0].collisionParts[piece + 1];
}
bool hidden(int piece) {
    return (renderPart(piece).flags & CRenderPart::kSwitchedOff) != 0;
}
bool switchedOff(int piece) {
    return (collisionPart(piece).flags & CCollisionPart::kSwitchedOff) != 0;
}

// Each record made here counts as a new attack, while the same record passed twice is ignored the
// second time. A test that wants damage to add up must therefore call this again, even for the
// same strength.
SDamageInfo hit(float strength, const CVector& at = CVector(0, 0, 0)) {
    SDamageInfo info;
    info.reset();
    info.strength = strength;
    info.collision.point = at;
    return info;
}

// The world of the dock set with the physics started, as a level has it; the
// chunks are reset before the physics goes.
class BreakerTest : public testing::Test {
protected:
    void SetUp() override {
        // A water object left from an earlier test would change the depth at which debris is
        // retired, so every test starts without one and the water test asks for its own in the set
        // description.
        gWater = nullptr;
        // Every hit's chunks are heard, however many still sound.
        sound.load({{"crate_chunk", 1.0f, false, 1.0f, 100.0f, 0, true, 8},
                    {"crate_break", 1.0f, false, 1.0f, 100.0f, 0, true, 8}});
    }
    // Runs too for tests that never made a scene or have unloaded the set themselves, so these
    // calls must also work on an empty set. The scene ends before the set it was built on is
    // unloaded.
    void TearDown() override {
        gPortalSet->resetChunks();
        scene.reset();
        gPortalSet->unload();
    }
    testsupport::SoundBankRig sound;
    void load(const SetDesc& d) {
        scene.emplace(buildSetFile(d));
        // The assertions return from this helper alone, not from the test that called it; the
        // message carries the scene's own error so that a refused set can be told from a failed
        // test.
        ASSERT_TRUE(scene->ok()) << scene->error();
        ASSERT_EQ(gPortalSet->breakers.count, static_cast<int>(d.breakers.size()));
    }
    void loadCrate(const SetBreaker& b) {
        SetDesc d = dockSet();
        d.breakers.push_back(b);
        load(d);
    }
    // Looks the breaker up anew on each call, since the record belongs to the loaded set. A
    // reference kept across an unload or a second load would point at a breaker that is gone.
    CBreaker& breaker() { return gPortalSet->breakers[0]; }
    // Gives the states in the order of the logical parts, so a whole crate can be compared at once
    // and a failure prints the full row. In the literal lists of the tests 0 is hidden and 1 is
    // shown.
    std::vector<int> states() {
        std::vector<int> out;
        for (int i = 0; i < breaker().logicalPartCount; ++i) out.push_back(breaker().logicalParts[i].state);
        return out;
    }
    // One game frame: the set's debris, then the physics.
    void frame() {
        gPortalSet->processChunks(1.0f / 30.0f);
        scene->frame();
    }

    // Optional because the scene can be built only once a test has described its set, and because
    // TearDown has to end it at a chosen moment, between the chunks and the unload.
    std::optional<physicstest::CPhysicsWorldScene> scene;
};

// --- the record ----------------------------------------------------------------------------

TEST_F(BreakerTest, TheRecordIsReadWholeAndTheCollisionPartsLearnTheirBreaker) {
    // The first seven parts take one kind each, apart from two level parts, and the rest are
    // chunks, so one load shows how the levels of the whole, level and destroyed parts are
    // settled.
    SetBreaker b =
        crate({L::kWhole, L::kLevel, L::kLevel, L::kDestroyed, L::kChunk, L::kFlyOnBreak, L::kAlways});
    b.parts[1].damageLevel = 0;
    b.parts[2].damageLevel = 2;
    // The level parts reach level 2, which makes three levels, 0 to 2. The destroyed part is put
    // at 3 + 1 = 4, whatever its record says.
    b.parts[3].damageLevel = 77; // replaced from the levels
    b.maxHitPoints = 80;
    b.damageThreshold = 5;
    b.weightInLbs = 12;
    b.onGetHurt = "crateHurt";
    b.onBroken = "crateBroken!"; // 12 characters: a whole word of padding
    b.breakSound = "crate_break";
    b.breakEffect = "splinters";
    b.chunkSound = "crate_chunk";
    b.spare = 0xABCD;
    b.orientation = {0.1f, 0.2f, 0.3f};
    b.reserved = 42;
    SetDesc d = dockSet();
    d.breakers.push_back(b);
    SetBreaker other = crate();
    other.name = "fence";
    // The fence refers to the shore's floor alone. A collision part holds a single breaker index,
    // so sharing a piece with the crate would leave the checks on the pieces' owner without a
    // clear answer.
    other.refs = {{0, 1, 0, true}};
    d.breakers.push_back(other);
    load(d);
    const CBreaker& c = breaker();
    EXPECT_STREQ(c.name, "crate");
    EXPECT_EQ(c.properties.maxHitPoints, 80.0f);
    EXPECT_EQ(c.properties.damageThreshold, 5.0f);
    EXPECT_EQ(c.properties.weightInLbs, 12.0f);
    EXPECT_STREQ(c.properties.onGetHurt.getData(), "crateHurt");
    EXPECT_STREQ(c.properties.onBroken.getData(), "crateBroken!");
    EXPECT_STREQ(c.properties.breakSoundName.c_str(), "crate_break");
    EXPECT_STREQ(c.properties.breakEffectName.c_str(), "splinters");
    EXPECT_STREQ(c.properties.chunkSoundName.c_str(), "crate_chunk");
    // The sound names resolve to loaded sounds because SetUp put both into the bank before the set
    // was read.
    EXPECT_TRUE(c.properties.breakSound);
    EXPECT_TRUE(c.properties.chunkSound);
    EXPECT_EQ(c.properties.spare, 0xABCDu);
    // The record's three angles are pitch, heading and bank in that order, so the middle one, 0.2,
    // is the heading.
    EXPECT_FLOAT_EQ(c.orientation.heading, 0.2f);
    EXPECT_EQ(c.reserved, 42);
    EXPECT_EQ(c.box.max.x, 24.0f);
    EXPECT_EQ(c.logicalPartCount, kPieces);
    EXPECT_EQ(c.partRefCount, 2 * kPieces);
    // Levels: 1 + the highest kind-2 level; the whole at 0, the destroyed above the last.
    EXPECT_EQ(c.damageLevelCount, 3);
    EXPECT_TRUE(c.hasWholePart);
    EXPECT_EQ(c.logicalParts[0].damageLevel, 0);
    EXPECT_EQ(c.logicalParts[3].damageLevel, 4);
    EXPECT_EQ(c.logicalParts[4].position.x, 13.0f);
    // The first collision part is the floor; the pieces name the crate, the
    // shore's floor the fence.
    EXPECT_EQ(gPortalSet->rooms[0].collisionParts[0].breaker, -1);
    for (int i = 0; i < kPieces; ++i) EXPECT_EQ(collisionPart(i).breaker, 0) << i;
    EXPECT_EQ(gPortalSet->rooms[1].collisionParts[0].breaker, 1);
    // The name was written in lower case: the lookup ignores case, and the result is the index in
    // the set's list, where the crate is 0.
    EXPECT_EQ(gPortalSet->findBreakerByName("FENCE"), 1);
    int bytes = 0;
    // 188 bytes for the breaker, 116 for each of ten logical parts and 6 for each of twenty
    // references give 1468. The total is checked both as the result and through the pointer.
    EXPECT_EQ(c.getMemoryUsage(&bytes), 188 + 116 * 10 + 6 * 20);
    EXPECT_EQ(bytes, 188 + 116 * 10 + 6 * 20);
}

TEST_F(BreakerTest, RecordsNamingWhatTheSetDoesNotHoldFailTheLoad) {
    // The rows mostly come in pairs, the last value that loads and the first that is refused, so a
    // check that is off by one fails on one side or the other. The messages are compared whole,
    // including the 750 bytes left, which changes if the breaker record grows or shrinks.
    const struct {
        const char* what;
        void (*damage)(SetBreaker&);
        const char* message; // empty: the record loads
    } cases[] = {
        {"last logical part", [](SetBreaker& b) { b.refs[0].logicalPart = kPieces - 1; }, ""},
        {"logical part", [](SetBreaker& b) { b.refs[3].logicalPart = kPieces; },
         "Breaker crate: part reference 3 names logical part 10 of 10"},
        {"negative logical part", [](SetBreaker& b) { b.refs[0].logicalPart = -1; },
         "Breaker crate: part reference 0 names logical part -1 of 10"},
        {"last room",
         [](SetBreaker& b) {
             // Room 1 holds a single collision part, its floor, so the reference has to change its
             // part index along with the room to remain valid.
             b.refs[1] = {0, 1, 0, true};
         },
         ""},
        {"room", [](SetBreaker& b) { b.refs[0].room = 2; },
         "Breaker crate: part reference 0 names room 2 of 2"},
        {"negative room", [](SetBreaker& b) { b.refs[0].room = -1; },
         "Breaker crate: part reference 0 names room -1 of 2"},
        {"last render part", [](SetBreaker& b) { b.refs[0].part = kPieces - 1; }, ""},
        {"render part", [](SetBreaker& b) { b.refs[0].part = kPieces; },
         "Breaker crate: part reference 0 names render part 10 of 10 in room dock"},
        {"last collision part", [](SetBreaker& b) { b.refs[1].part = kPieces; }, ""},
        {"collision part", [](SetBreaker& b) { b.refs[1].part = kPieces + 1; },
         "Breaker crate: part reference 1 names collision part 11 of 11 in room dock"},
        {"31 characters", [](SetBreaker& b) { b.name = std::string(31, 'n'); }, ""},
        {"unterminated name", [](SetBreaker& b) { b.name = std::string(32, 'n'); },
         "Breaker name nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn is not terminated"},
        {"hit points", [](SetBreaker& b) { b.maxHitPoints = NAN; },
         "Breaker crate has hit points, threshold or weight that are not numbers"},
        {"threshold", [](SetBreaker& b) { b.damageThreshold = INFINITY; },
         "Breaker crate has hit points, threshold or weight that are not numbers"},
        {"highest level",
         [](SetBreaker& b) {
             // 1 << 24 is 16777216, the highest level accepted and also the point up to which a
             // float holds every whole number. The next row asks for one more and is refused.
             b.parts[0] = {L::kLevel, 1 << 24};
         },
         ""},
        {"level",
         [](SetBreaker& b) {
             b.parts[0] = {L::kLevel, (1 << 24) + 1};
         },
         "Breaker crate: part 0 has damage level 16777217 (at most 16777216)"},
        {"parts beyond the bytes", [](SetBreaker& b) { b.partCountAdjust = 1000000; },
         "Bad breaker logical parts count 1000010: the file holds 750 more bytes"},
    };
    for (const auto& c : cases) {
        SetBreaker b = crate();
        c.damage(b);
        SetDesc d = dockSet();
        d.breakers.push_back(b);
        std::string message;
        // Starts at the opposite of the expected value, so the check below proves that the reader
        // itself cleared it. These errors refuse the set but let the program go on, unlike the
        // wrong versions in the next test.
        bool fatal = true;
        const bool expectOk = c.message[0] == 0;
        EXPECT_EQ(readSet(buildSetFile(d), &message, &fatal), expectOk) << c.what << ": " << message;
        if (!expectOk) {
            EXPECT_EQ(message, c.message) << c.what;
            EXPECT_FALSE(fatal) << c.what;
            // A refused record must not leave half a set behind: the rooms, read without fault
            // before the breaker, are gone as well.
            EXPECT_EQ(gPortalSet->rooms.count, 0) << c.what;
        }
        // Unloads after accepted and refused rows alike, so that no row starts on the set of the
        // one before.
        gPortalSet->unload();
    }
    // More breakers than the bytes left can hold.
    SetDesc d = dockSet();
    // Only the written count grows, by 100000, and no records follow it. The reader meets the end
    // of the file and must report that instead of trusting the count.
    d.breakerCountAdjust = 100000;
    std::string message;
    EXPECT_FALSE(readSet(buildSetFile(d), &message));
    EXPECT_EQ(message, "Unexpected end of file");
}

TEST_F(BreakerTest, WrongVersionsAreFatalAndNamedAsTheBreakers) {
    const struct {
        void (*damage)(SetBreaker&);
        const char* message;
    } cases[] = {
        {[](SetBreaker& b) { b.version = 12; }, "CBreaker::loadBinary - Bad version 12 must be 11"},
        {[](SetBreaker& b) { b.propertiesVersion = 2; },
         "CBreakerProperties::loadBinary - Bad version 2 must be 3"},
        {[](SetBreaker& b) { b.eventVersion = 0; }, "CEventBase::loadBinary - Bad version 0 must be 1"},
    };
    for (const auto& c : cases) {
        SetBreaker b = crate();
        c.damage(b);
        SetDesc d = dockSet();
        d.breakers.push_back(b);
        std::string message;
        // Set to false first, the reverse of the test above, so that a true afterwards can only
        // come from the reader.
        bool fatal = false;
        EXPECT_FALSE(readSet(buildSetFile(d), &message, &fatal));
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(fatal);
    }
    // The record's own entry point and the set's stop the program, in the
    // breaker's file; the set's names the set file.
    SetBreaker b = crate();
    b.version = 12;
    const std::string record = testsupport::buildBreakerRecord(b);
    // EXPECT_EXIT runs the statement in a child process, which may stop with the fatal exit code
    // while this test goes on. The expected text is a pattern and "File: portbrek" matches just
    // the start of the file name.
    EXPECT_EXIT(
        {
            CInStreamMemory in(record.data(), static_cast<int>(record.size()));
            CBreaker breaker;
            breaker.loadBinary(in);
        },
        testing::ExitedWithCode(host::kExitFatal),
        "Msg: CBreaker::loadBinary - Bad version 12 must be 11\nFile: portbrek");
    SetDesc d = dockSet();
    d.breakers.push_back(b);
    testsupport::TestDisc disc;
    disc.write("sets/crate.bst", buildSetFile(d));
    disc.mount();
    DynamicString error;
    // The set is asked for as crate.pst but read from sets/crate.bst, so the message shows the
    // name of the file actually opened. The four backslashes are one in the output: the string
    // literal halves them and the pattern halves them again.
    EXPECT_EXIT(gPortalSet->loadBst("crate.pst", error), testing::ExitedWithCode(host::kExitFatal),
                "Msg: 'sets\\\\crate.bst': CBreaker::loadBinary - Bad version 12 must be 11\nFile: portbrek");
}

// --- damage ---------------------------------------------------------------------------------

TEST_F(BreakerTest, TenShownPiecesHitForAQuarterKeepEightAndTheTwoNearestFly) {
    // The crate has 100 hit points, as the later tests of full damage show. 25 of damage leaves
    // three quarters of ten pieces, 7.5, which comes out as 8 kept, so two fly. In later tests 10
    // of damage keeps 9 and sends one.
    SetBreaker b = crate();
    b.chunkSound = "crate_chunk";
    b.breakSound = "crate_break";
    loadCrate(b);
    EXPECT_EQ(states(), std::vector<int>(kPieces, L::kShown));
    const int starts = sound.device.starts;
    // From x = 30 the distances are 7 feet to piece 9 and 9 feet to piece 8, so these two go and
    // the order is free of ties.
    SDamageInfo info = hit(25, CVector(30, 1.5f, 20)); // beyond the last piece, at x = 23
    EXPECT_EQ(breaker().getHurt(info), 1);
    std::vector<int> expected(kPieces, L::kShown);
    expected[8] = expected[9] = L::kDebris;
    EXPECT_EQ(states(), expected);
    EXPECT_EQ(sound.device.starts, starts + 1) << "one chunk sound for the hit";
    EXPECT_EQ(gPortalSet->activeChunkCount, 2);
    EXPECT_FALSE(breaker().broken);
    // Debris is drawn under its piece's transform and keeps colliding off.
    EXPECT_FALSE(hidden(9));
    EXPECT_EQ(renderPart(9).instanceTransform, &breaker().logicalParts[9].currentTransform);
    // A null transform means that the piece is drawn in its built place; only pieces in flight are
    // given one.
    EXPECT_EQ(renderPart(7).instanceTransform, nullptr);
    EXPECT_TRUE(switchedOff(9));
    EXPECT_FALSE(switchedOff(7));
    // The same attack again is ignored.
    EXPECT_EQ(breaker().getHurt(info), 0);
    EXPECT_EQ(breaker().currentDamage, 25.0f);
    // Another quarter: two more, again the nearest to the new hit (ties to the first found).
    // Half the hit points: five kept, so three more fly. Between pieces 1 and 2
    // the first found wins, and again between 0 and 3.
    SDamageInfo second = hit(25, CVector(8, 1.5f, 20));
    EXPECT_EQ(breaker().getHurt(second), 1);
    expected[0] = expected[1] = expected[2] = L::kDebris;
    EXPECT_EQ(states(), expected);
    EXPECT_EQ(sound.device.starts, starts + 2);
}

TEST_F(BreakerTest, TheThresholdIsTakenFromItsValueUp) {
    SetBreaker b = crate();
    b.damageThreshold = 10;
    loadCrate(b);
    // nextafter gives the largest float below 10, so the two hits stand on either side of the
    // threshold with no value between them. The threshold is a gate and not a deduction: the hit
    // of 10 adds its full 10.
    SDamageInfo below = hit(std::nextafter(10.0f, 0.0f));
    EXPECT_EQ(breaker().getHurt(below), 0);
    EXPECT_EQ(breaker().currentDamage, 0.0f);
    SDamageInfo at = hit(10);
    EXPECT_EQ(breaker().getHurt(at), 1);
    EXPECT_EQ(breaker().currentDamage, 10.0f);
    EXPECT_EQ(breaker().lastAttackId, at.attackId);
}

TEST_F(BreakerTest, AWholePartHidesAtTheFirstLevelAndLevelPartsShowAtTheirs) {
    // Parts 8 and 9 get the kinds 0 and 7, which stand for no rule; the test holds that such parts
    // are hidden from the start and stay so.
    SetBreaker b = crate({L::kWhole, L::kLevel, L::kLevel, L::kDestroyed, L::kChunk, L::kFlyOnBreak,
                          L::kAlways, L::kChunk, 0, 7});
    b.parts[1].damageLevel = 0;
    b.parts[2].damageLevel = 1; // two levels: up to 50 and up to 100
    loadCrate(b);
    // Intact: the whole and the level-0 part; pieces hidden behind the whole.
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 0, 0, 0, 0, 1, 0, 0, 0}));
    // Two levels over 100 hit points are 50 each. 30 falls in the first, which hides the whole and
    // the level-0 part and shows the level-1 part; 60 falls in the second, where no level part is
    // left to show.
    SDamageInfo first = hit(30);
    EXPECT_EQ(breaker().getHurt(first), 1);
    EXPECT_EQ(breaker().currentDamageLevel, 1);
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(gPortalSet->activeChunkCount, 0) << "nothing flies off a breaker with a whole";
    SDamageInfo second = hit(30);
    breaker().getHurt(second);
    EXPECT_EQ(breaker().currentDamageLevel, 2);
    // The destroyed part is still hidden here: with two levels it waits for level 3, which needs
    // the full 100.
    EXPECT_EQ(states(), (std::vector<int>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(hidden(0));
    EXPECT_TRUE(switchedOff(0));
    EXPECT_FALSE(hidden(6));
    // Unknown kinds stay hidden whatever happens.
    EXPECT_TRUE(hidden(8));
    EXPECT_TRUE(hidden(9));
}

TEST_F(BreakerTest, ComputedLevelsOnATable) {
    SetBreaker b = crate({L::kLevel});
    // A highest level of 3 makes four levels of 25 each. Damage is divided by 25 and rounded up,
    // so 25 is still level 1 and 25.01 is level 2. Full damage is level 5, one above the last, and
    // values outside 0 to 100 are first brought to the nearer end.
    b.parts[0].damageLevel = 3; // four levels over 100 hit points
    loadCrate(b);
    const struct {
        float damage;
        float kept;
        int level;
    } cases[] = {{-5, 0, 0},  {0, 0, 0},         {0.001f, 0.001f, 1}, {25, 25, 1},   {25.01f, 25.01f, 2},
                 {75, 75, 3}, {75.5f, 75.5f, 4}, {99.99f, 99.99f, 4}, {100, 100, 5}, {250, 100, 5}};
    for (const auto& c : cases) {
        breaker().currentDamage = c.damage;
        breaker().computeDamageLevel();
        EXPECT_EQ(breaker().currentDamage, c.kept) << c.damage;
        EXPECT_EQ(breaker().currentDamageLevel, c.level) << c.damage;
    }
    // Without level parts, any damage short of the hit points leaves level 0.
    breaker().damageLevelCount = 0;
    breaker().currentDamage = 99;
    breaker().computeDamageLevel();
    EXPECT_EQ(breaker().currentDamageLevel, 0);
    breaker().currentDamage = 100;
    breaker().computeDamageLevel();
    EXPECT_EQ(breaker().currentDamageLevel, 1);
}

TEST_F(BreakerTest, AFullDamageSetByTheScriptLooksDestroyedButABlowStillBreaksIt) {
    SetBreaker b = crate({L::kDestroyed, L::kChunk, L::kChunk});
    loadCrate(b);
    // These three steps bring the crate to its destroyed look without a blow. The broken flag, the
    // break and the debris belong to getHurt, so the chunks simply vanish and the crate can still
    // be broken once.
    breaker().currentDamage = breaker().properties.maxHitPoints;
    breaker().computeDamageLevel();
    breaker().setPartStatus();
    EXPECT_EQ(breaker().currentDamageLevel, breaker().damageLevelCount + 1);
    EXPECT_EQ(breaker().logicalParts[0].state, L::kShown);
    EXPECT_EQ(breaker().logicalParts[1].state, L::kHidden);
    EXPECT_FALSE(breaker().broken);
    EXPECT_EQ(gPortalSet->activeChunkCount, 0);
    // The damage is already at its limit, so a blow of 1 is enough. The breaker refuses hits by
    // its broken flag, not by the damage it carries.
    SDamageInfo blow = hit(1);
    EXPECT_EQ(breaker().getHurt(blow), 1);
    EXPECT_TRUE(breaker().broken);
    SDamageInfo later = hit(1000);
    EXPECT_EQ(breaker().getHurt(later), 0) << "a broken breaker takes nothing";
}

TEST_F(BreakerTest, ADisabledBreakerHidesAndSwitchesOffEveryPartWhateverTheDamage) {
    loadCrate(crate());
    SDamageInfo info = hit(25, CVector(30, 1.5f, 20));
    breaker().getHurt(info);
    const uint32_t generation = getCollisionCacheGeneration();
    // Changing the switch alone does nothing to the rooms; setPartStatus carries it into the
    // render and collision parts. It is taken there before the pieces' own states, so even the two
    // in flight are hidden and lose their transform.
    breaker().masterEnableSwitch = false;
    breaker().setPartStatus();
    for (int i = 0; i < kPieces; ++i) {
        EXPECT_TRUE(hidden(i)) << i;
        EXPECT_EQ(renderPart(i).instanceTransform, nullptr) << i;
        EXPECT_TRUE(switchedOff(i)) << i;
    }
    // Eight collision parts changed: the collision generation moved on, once.
    EXPECT_EQ(getCollisionCacheGeneration(), generation + 1);
    // No collision flag changes again: the generation stays.
    breaker().setPartStatus();
    EXPECT_EQ(getCollisionCacheGeneration(), generation + 1);
    // The hits are still counted while disabled.
    SDamageInfo more = hit(10);
    EXPECT_EQ(breaker().getHurt(more), 1);
    EXPECT_EQ(breaker().currentDamage, 35.0f);
    breaker().resetState();
    EXPECT_TRUE(breaker().masterEnableSwitch);
    EXPECT_EQ(breaker().currentDamage, 0.0f);
    // Back in place: the pieces that flew are shown where they were.
    for (int i = 0; i < kPieces; ++i) EXPECT_FALSE(hidden(i)) << i;
    EXPECT_EQ(states(), std::vector<int>(kPieces, L::kShown));
}

TEST_F(BreakerTest, BreakingSendsEveryPieceOffAndHalfTheFlyingOnesOnSeededDraws) {
    SetBreaker b = crate({L::kWhole, L::kFlyOnBreak, L::kFlyOnBreak, L::kFlyOnBreak, L::kFlyOnBreak,
                          L::kChunk, L::kAlways, L::kAlways, L::kAlways, L::kAlways});
    b.breakSound = "crate_break";
    loadCrate(b);
    gRandomNumber = 12345;
    // The draws, by the generator's own rule: one per flying piece, then seven
    // (launch x, z, y and the spin's direction and length) for every piece
    // sent, then the break sound's choice of its one variant.
    uint32_t seed = 12345;
    // The test repeats the generator outside the game. Masking with 0x7FFFFFFF keeps values below
    // 2^31, so comparing with 0x40000000, half of that range, sends a flying piece in half of the
    // cases.
    auto draw = [&seed]() {
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return seed;
    };
    std::vector<int> expected = {0, 0, 0, 0, 0, L::kDebris, 1, 1, 1, 1};
    for (int i = 1; i <= 5; ++i) {
        // The order inside this condition matters: piece 5 is a plain chunk, goes in any case and
        // must not use up a draw. For pieces 1 to 4 the draw is made first and the seven launch
        // draws follow just for those sent.
        const bool send = i == 5 || draw() < 0x40000000u;
        // A flying piece that is not sent stays behind as shown, although it was hidden behind the
        // whole until the break.
        expected[static_cast<size_t>(i)] = send ? L::kDebris : L::kShown;
        if (send)
            for (int k = 0; k < 7; ++k) draw();
    }
    draw();
    const int starts = sound.device.starts;
    breaker().die();
    EXPECT_TRUE(breaker().broken);
    EXPECT_EQ(breaker().currentDamage, 100.0f);
    expected[0] = L::kHidden;
    EXPECT_EQ(states(), expected);
    // Equal seeds mean that the game made as many draws as the rule above. One draw more or fewer
    // anywhere in the break would leave a different number here.
    EXPECT_EQ(gRandomNumber, seed);
    EXPECT_EQ(sound.device.starts, starts + 1) << "the break sound";
    int flying = 0;
    for (int i = 1; i <= 5; ++i) flying += expected[static_cast<size_t>(i)] == L::kDebris;
    EXPECT_EQ(gPortalSet->activeChunkCount, flying);
}

TEST_F(BreakerTest, DieUsesTheLargerOfThresholdAndHitPoints) {
    SetBreaker b = crate();
    // With the threshold above the 100 hit points, a blow of 100 would be turned away as too weak.
    // die therefore has to strike with 150, after which the damage is cut back to 100.
    b.damageThreshold = 150;
    loadCrate(b);
    breaker().die();
    EXPECT_TRUE(breaker().broken);
    EXPECT_EQ(breaker().currentDamage, 100.0f);
    EXPECT_EQ(gPortalSet->activeChunkCount, kPieces);
}

TEST_F(BreakerTest, HealthAndItsShareWithAndWithoutHitPoints) {
    loadCrate(crate());
    breaker().currentDamage = 30;
    EXPECT_EQ(breaker().getHealth(), 70.0f);
    EXPECT_FLOAT_EQ(breaker().getHealthPct(), 0.7f);
    // A breaker without hit points has no share of health left, not a NaN.
    breaker().properties.maxHitPoints = 0;
    breaker().currentDamage = 0;
    EXPECT_EQ(breaker().getHealthPct(), 0.0f);
}

// --- events and the script class ------------------------------------------------------------

struct SEventLog {
    int hurt = 0, brokenCalls = 0;
    uint32_t breaker = 0, info = 0, brokenBreaker = 0;
    // Starts at -1, which no hit leaves here, so a callback that did not run is told apart from
    // one that saw zero damage.
    float damageAtHurt = -1;
};
// Shared by the two callbacks because they are plain functions that receive nothing but the
// script's argument block. SetUp of the script tests clears it, so counts do not run on from one
// test to the next.
SEventLog gEvents;

void onHurt(void* block) {
    // The arguments lie in the block as 32-bit words in the order of the signature: the breaker's
    // address, then the damage record's.
    const auto* words = static_cast<const uint32_t*>(block);
    ++gEvents.hurt;
    gEvents.breaker = words[0];
    gEvents.info = words[1];
    // The damage is read during the call, as the breaker changes right after it; this is how the
    // test can tell that the event comes before the damage is added.
    gEvents.damageAtHurt = fromAddr32<CBreaker>(words[0])->currentDamage;
}
void onBroken(void* block) {
    ++gEvents.brokenCalls;
    gEvents.brokenBreaker = *static_cast<const uint32_t*>(block);
}

class BreakerScriptTest : public BreakerTest {
protected:
    void SetUp() override {
        BreakerTest::SetUp();
        // The order is fixed: the machine must exist before the class is registered, and the
        // exported functions name @CBreaker in their signatures. They have to be there before
        // setupEvents looks for them.
        VeskaVirtualMachine::init();
        CBreaker::initClass();
        VeskaVirtualMachine::exportNativeFunction(
            nullptr, "void crate_onGetHurt(@CBreaker breaker, @SDamageInfo dInfo)", onHurt);
        VeskaVirtualMachine::exportNativeFunction(nullptr, "void crate_onBroken(@CBreaker breaker)",
                                                  onBroken);
        gEvents = {};
    }
    void TearDown() override {
        // The set goes first, while the machine its breakers' events are bound to still exists.
        BreakerTest::TearDown();
        VeskaVirtualMachine::kill();
    }
    // Drops the error text, so it suits calls that are expected to succeed; tests that check a
    // raised text call callVeskaExport themselves.
    static EProcessTickResult call(const char* name, void* block) {
        FastString error;
        return callVeskaExport(name, block, error);
    }
};

TEST_F(BreakerScriptTest, EventsAreCalledWithTheBreakerAndTheDamageRecord) {
    SetBreaker b = crate();
    // An event is named by its full signature without parameter names or blanks after the comma,
    // though the function was exported with both.
    b.onGetHurt = "void crate_onGetHurt(@CBreaker,@SDamageInfo)";
    b.onBroken = "void crate_onBroken(@CBreaker)";
    loadCrate(b);
    CStrList warnings;
    // Loading the set stores the names only; this step finds the functions behind them, so it must
    // come before the first hit that should be heard.
    ASSERT_TRUE(gPortalSet->setupEvents(warnings)) << (warnings.count ? warnings.get(0) : "");
    SDamageInfo info = hit(40);
    breaker().getHurt(info);
    EXPECT_EQ(gEvents.hurt, 1);
    EXPECT_EQ(gEvents.breaker, toAddr32(&breaker()));
    EXPECT_EQ(gEvents.info, toAddr32(&info));
    EXPECT_EQ(gEvents.damageAtHurt, 0.0f) << "called before the damage is added";
    EXPECT_EQ(gEvents.brokenCalls, 0);
    // die works through getHurt, so the hurt event is heard a second time along with the one
    // broken event.
    breaker().die();
    EXPECT_EQ(gEvents.hurt, 2);
    EXPECT_EQ(gEvents.brokenCalls, 1);
    EXPECT_EQ(gEvents.brokenBreaker, toAddr32(&breaker()));
    // A name the script does not export is listed with the breaker's name.
    gPortalSet->breakers[0].properties.onBroken.setData("missing_onBroken");
    // With late binding allowed a missing function is not an error yet, so it is turned off for
    // this one call. The switch is shared by the whole program and must be put back before the
    // next test.
    CEventBase::allowLateBinding = false;
    EXPECT_FALSE(gPortalSet->setupEvents(warnings));
    CEventBase::allowLateBinding = true;
    ASSERT_EQ(warnings.count, 1);
    // rfind with a start position of 0 can match at the beginning alone, so this asks whether the
    // line starts with the breaker's name and a tab.
    EXPECT_EQ(std::string(warnings.get(0)).rfind("crate\t", 0), 0u) << warnings.get(0);
}

#pragma pack(push, 1)
// The script's call block has the result first, then the object, then the arguments. The packing
// keeps the members without gaps, since the called method finds them by position.
struct SFloatCall {
    float result;
    uint32_t object;
};
struct SVectorCall {
    CVector result;
    uint32_t object;
};
// A method without a result has no slot for one, so here the object comes first and the argument
// follows it.
struct SFloatArgCall {
    uint32_t object;
    float value;
};
#pragma pack(pop)

// Runs the methods in sequence on one crate, so the steps depend on each other: it is fully
// damaged, disabled, repaired, read and finally broken. Moving a call changes what the later ones
// find.
TEST_F(BreakerScriptTest, TheMethodsReadAndDriveTheBreaker) {
    SetBreaker b = crate({L::kDestroyed, L::kChunk});
    b.orientation = {0.5f, 1.5f, -0.25f};
    loadCrate(b);
    const uint32_t self = toAddr32(&breaker());
    SFloatArgCall set{self, 100};
    EXPECT_EQ(call("void CBreaker::setCurrentDamage{@CBreaker}(float)", &set), eProcessTickIdle);
    EXPECT_EQ(breaker().currentDamageLevel, breaker().damageLevelCount + 1);
    EXPECT_EQ(breaker().logicalParts[0].state, L::kShown);
    EXPECT_FALSE(breaker().broken);
    EXPECT_EQ(gPortalSet->activeChunkCount, 0) << "no debris from a set damage";
    // The results start at -1, a value none of these calls should give, so a method that wrote
    // nothing would be noticed.
    SFloatCall damage{-1, self};
    call("float CBreaker::getCurrentDamage{@CBreaker}()", &damage);
    EXPECT_EQ(damage.result, 100.0f);
    SFloatCall health{-1, self};
    call("float CBreaker::getHealth{@CBreaker}()", &health);
    EXPECT_EQ(health.result, 0.0f);
    struct {
        uint32_t object;
        // A script bool takes a full 32-bit word in the call block, both as an argument here and
        // as a result below.
        int32_t flag;
    } off{self, 0};
    call("void CBreaker::enable{@CBreaker}(bool)", &off);
    EXPECT_TRUE(hidden(0));
    struct {
        int32_t result;
        uint32_t object;
    } enabled{-1, self};
    call("bool CBreaker::isEnabled{@CBreaker}()", &enabled);
    EXPECT_EQ(enabled.result, 0);
    // The repair goes through resetState: it switches the crate on again and clears the damage,
    // which is why the health share read next is 1.
    uint32_t fix = self;
    call("void CBreaker::fixIt{@CBreaker}()", &fix);
    EXPECT_TRUE(breaker().masterEnableSwitch);
    EXPECT_EQ(breaker().currentDamage, 0.0f);
    SFloatCall pct{-1, self};
    call("float CBreaker::getHealthPct{@CBreaker}()", &pct);
    EXPECT_EQ(pct.result, 1.0f);
    SVectorCall centre{{0, 0, 0}, self};
    call("vector CBreaker::getPosAtCenter{@CBreaker}()", &centre);
    // The centre of the crate's box, from (4, 1, 19) to (24, 2, 21): (4 + 24) / 2 = 14 and (1 + 2)
    // / 2 = 1.5.
    EXPECT_EQ(centre.result.x, 14.0f);
    EXPECT_EQ(centre.result.y, 1.5f);
    SVectorCall orient{{0, 0, 0}, self};
    call("vector CBreaker::getOrient{@CBreaker}()", &orient);
    EXPECT_EQ(orient.result.x, 0.5f);
    EXPECT_EQ(orient.result.y, 1.5f);
    EXPECT_EQ(orient.result.z, -0.25f);
    // The members at their offsets.
    breaker().properties.weightInLbs = 77;
    // Reads the member by its byte offset from the start of the object instead of by name, so
    // moving a member of CBreaker without its offset constant fails here.
    EXPECT_EQ(*reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(&breaker()) +
                                              CBreaker::kWeightInLbsOffset),
              77.0f);
    uint32_t die = self;
    call("void CBreaker::die{@CBreaker}()", &die);
    EXPECT_TRUE(breaker().broken);
    // A null damage record raises its own text and changes nothing.
    struct {
        uint32_t object;
        uint32_t info;
    } hurt{self, 0};
    FastString error;
    EXPECT_EQ(callVeskaExport("void CBreaker::veska_getHurt{@CBreaker}(@SDamageInfo)", &hurt, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CBreaker::getHurt() called with NULL pointer");
    struct {
        float result;
        uint32_t object;
        uint32_t actor;
    } distance{-1, self, 0};
    EXPECT_EQ(callVeskaExport("float CBreaker::getDistanceFromActor{@CBreaker}(@CActor)", &distance, error),
              eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "CBreaker::getDistanceFromActor() called with NULL pointer");
    // The slot held -1 before the call: a raised error still leaves a defined result of 0.
    EXPECT_EQ(distance.result, 0.0f);
}

TEST_F(BreakerScriptTest, EveryMethodOnANullBreakerRaisesItsText) {
    // The texts name the native method behind the script's name, so they differ for some: fixIt
    // reports resetState, and enable reports setMasterEnableSwitch.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"float CBreaker::getCurrentDamage{@CBreaker}()",
         "CBreaker::getCurrentDamage - called on NULL object"},
        {"void CBreaker::setCurrentDamage{@CBreaker}(float)",
         "CBreaker::setCurrentDamage - called on NULL object"},
        {"void CBreaker::fixIt{@CBreaker}()", "CBreaker::resetState - called on NULL object"},
        {"bool CBreaker::isEnabled{@CBreaker}()", "CBreaker::getMasterEnableSwitch - called on NULL object"},
        {"void CBreaker::enable{@CBreaker}(bool)", "CBreaker::setMasterEnableSwitch - called on NULL object"},
        {"float CBreaker::getDistanceFromActor{@CBreaker}(@CActor)",
         "CBreaker::getDistanceFromActor - called on NULL object"},
        {"vector CBreaker::getPosAtCenter{@CBreaker}()", "CBreaker::getPosAtCenter - called on NULL object"},
        {"string CBreaker::getName{@CBreaker}()", "CBreaker::getName - called on NULL object"},
        {"void CBreaker::die{@CBreaker}()", "CBreaker::die - called on NULL object"},
        {"void CBreaker::veska_getHurt{@CBreaker}(@SDamageInfo)",
         "CBreaker::veska_getHurt - called on NULL object"},
        {"float CBreaker::getHealth{@CBreaker}()", "CBreaker::getHealth - called on NULL object"},
        {"float CBreaker::getHealthPct{@CBreaker}()", "CBreaker::getHealthPct - called on NULL object"},
        {"vector CBreaker::getOrient{@CBreaker}()", "CBreaker::getOrient - called on NULL object"},
    };
    for (const auto& c : cases) {
        // A block of zeros serves every signature, with or without a result slot in front:
        // wherever the method looks for its object, it finds null.
        alignas(8) uint8_t block[64] = {};
        const bool stringResult = std::strncmp(c.name, "string ", 7) == 0;
        // A string result is returned into an object that must already exist, so an empty one is
        // built in the block and destroyed by hand after the call, as the byte array does not do
        // it.
        if (stringResult) new (block) FastString();
        FastString error;
        EXPECT_EQ(callVeskaExport(c.name, block, error), eProcessTickNativeException) << c.name;
        EXPECT_STREQ(error.c_str(), c.text) << c.name;
        if (stringResult) reinterpret_cast<FastString*>(block)->~FastString();
    }
}

// --- debris ---------------------------------------------------------------------------------

TEST_F(BreakerTest, SmallPiecesFlyBallisticallyAndLargeOnesAsBodies) {
    loadCrate(crate());
    const struct {
        CVector size;
        bool body;
    } cases[] = {{{1, 1, 1}, false}, {{2, 1, 1}, true}, {{2, 0, 0}, false}, {{2.01f, 0, 0}, true}};
    for (const auto& c : cases) {
        CChunkable* chunk = gPortalSet->getNextChunk();
        gPortalSet->setupChunk(chunk, c.size, CVector(20, 5, 20), CEulerAngles(0, 0, 0), CVector(0, 0, 0));
        EXPECT_EQ(chunk->body != nullptr, c.body) << c.size.x << " " << c.size.y;
        EXPECT_EQ(chunk->geom != nullptr, c.body);
        EXPECT_EQ(chunk->life, 10.0f);
        if (c.size.y == 0) {
            // A body's thin sides are thickened to at least half a foot.
            EXPECT_GE(chunk->boxMax.y, c.body ? 0.25f : 0.0f);
            EXPECT_LT(chunk->boxMax.y, c.body ? 0.3f : 1e-6f);
        }
    }
    EXPECT_EQ(gPortalSet->activeChunkCount, 4);
}

TEST_F(BreakerTest, APieceWithoutExtentOnTwoAxesKeepsEvenInertia) {
    loadCrate(crate());
    const struct {
        CVector size;
        CVector weights;
    } cases[] = {
        {{2, 0, 0}, {1, 1, 1}},         // b = 0: even weights, no division by zero
        {{0, 0, 0}, {1, 1, 1}},         // a point
        {{1.9f, 0, 0.002f}, {2, 2, 2}}, // b just above 0: its own weights (y and z only large)
        {{1, 1, 1}, {2, 2, 2}},         // a = b = c = 1/2, k = 4
        {{1, 0.5f, 0.5f}, {2, 5, 5}},   // b = 1/8, a = c = 5/16, k = 16
    };
    for (const auto& c : cases) {
        CChunkable* chunk = gPortalSet->getNextChunk();
        gPortalSet->setupChunk(chunk, c.size, CVector(20, 5, 20), CEulerAngles(0, 0, 0), CVector(0, 0, 0));
        // These sizes must stay on the ballistic side of the size limit, since the weights are
        // checked for pieces without a physics body.
        ASSERT_EQ(chunk->body, nullptr);
        const CVector w = chunk->inertiaWeights;
        EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z)) << c.size.z;
        EXPECT_FLOAT_EQ(w.x, c.weights.x) << c.size.x << " " << c.size.z;
        if (c.size.z != 0.002f) {
            EXPECT_FLOAT_EQ(w.y, c.weights.y) << c.size.x;
            EXPECT_FLOAT_EQ(w.z, c.weights.z) << c.size.x;
        } else {
            // Here 2 × 3.61 / 0.000004 is about 1.8 million: large but finite. The exact value
            // depends on rounding, so a lower bound is checked and the y and z entries of this row
            // are not used.
            EXPECT_GT(w.y, 1e6f);
        }
    }
}

TEST_F(BreakerTest, The513thChunkReusesTheFirstAndHidesItsFlyingPiece) {
    loadCrate(crate());
    SDamageInfo info = hit(10, CVector(5, 1.5f, 20)); // one piece, the first
    breaker().getHurt(info);
    ASSERT_EQ(breaker().logicalParts[0].state, L::kDebris);
    ASSERT_EQ(gPortalSet->nextChunk, 1);
    // The crate's piece has slot 0, so this fills the remaining slots up to the last and brings
    // the next index back round to 0. From there the oldest chunk is given out again, even though
    // it is still flying.
    for (int i = 1; i < CPortalSet::kMaxChunks; ++i) {
        CChunkable* chunk = gPortalSet->getNextChunk();
        gPortalSet->setupChunk(chunk, CVector(1, 1, 1), CVector(20, 50, 20), CEulerAngles(0, 0, 0),
                               CVector(0, 0, 0));
    }
    EXPECT_EQ(gPortalSet->nextChunk, 0);
    EXPECT_EQ(gPortalSet->activeChunkCount, CPortalSet::kMaxChunks);
    CChunkable* reused = gPortalSet->getNextChunk();
    EXPECT_EQ(reused, &gPortalSet->chunkList[0]);
    // Handing the slot out is already enough to end the old flight: the piece is hidden and its
    // link cut before setupChunk is called. Otherwise the crate's piece would follow the new
    // chunk's movement.
    EXPECT_EQ(breaker().logicalParts[0].state, L::kHidden);
    EXPECT_TRUE(hidden(0));
    EXPECT_EQ(reused->breaker, nullptr);
    EXPECT_EQ(reused->partIndex, -1);
    gPortalSet->setupChunk(reused, CVector(1, 1, 1), CVector(20, 50, 20), CEulerAngles(0, 0, 0),
                           CVector(0, 0, 0));
    // The reused slot was still in the active list, so setting it up again must not add it a
    // second time.
    EXPECT_EQ(gPortalSet->activeChunkCount, CPortalSet::kMaxChunks) << "listed once";
    gPortalSet->resetChunks();
    EXPECT_EQ(gPortalSet->activeChunkCount, 0);
    EXPECT_EQ(gPortalSet->nextChunk, 0);
    EXPECT_FALSE(gPortalSet->chunkList[5].isAlive());
}

TEST_F(BreakerTest, AKnockedOffPieceSettlesFlatOnTheFloorAndItsBoxesFollowIt) {
    SetBreaker b = crate();
    // The size decides which axis is the thin one and so how the piece should come to rest; the
    // tilt in the next line makes sure that it does not simply start out flat.
    b.parts[9].size = {1.0f, 0.2f, 0.6f}; // thinnest along its own y
    b.parts[9].orientation = {0.4f, 0.0f, 0.3f};
    loadCrate(b);
    // The launch draws its speed and spin from this generator, so a fixed seed gives the same
    // flight on every run.
    gRandomNumber = 99;
    SDamageInfo info = hit(10, CVector(30, 1.5f, 20));
    breaker().getHurt(info);
    ASSERT_EQ(breaker().logicalParts[9].state, L::kDebris);
    int frames = 0;
    // 300 frames at 1/30 s are 10 seconds, the full life of a chunk. Ending in fewer frames shows
    // that the piece was retired because it came to rest.
    while (gPortalSet->activeChunkCount > 0 && frames < 300) {
        frame();
        ++frames;
    }
    ASSERT_EQ(gPortalSet->activeChunkCount, 0) << "retired before its life ran out";
    EXPECT_LT(frames, 300);
    const SBreakerLogicalPart& piece = breaker().logicalParts[9];
    EXPECT_EQ(piece.state, L::kDebris) << "it lies where it came to rest";
    EXPECT_FALSE(hidden(9));
    // Flat: the piece's thin axis stands along the floor's normal.
    const CChunkable& chunk = gPortalSet->chunkList[0];
    CMatrix m;
    m.genMatrix(chunk.orientation);
    // The absolute value accepts either face upward, as the piece may turn over in flight.
    EXPECT_NEAR(std::fabs(m.getBodyYAxisInInertialSpace().y), 1.0f, 1e-3f);
    // On the dock's boards: the centre at least half its thickness above them
    // (the last step's rest of motion may lift it a little more).
    const CVector at = chunk.currentTransform.extractTrans();
    EXPECT_GE(at.y, 0.1f - 1e-4f);
    EXPECT_LT(at.y, 0.4f);
    // The render part's and the collision part's boxes are the piece's box where it lies.
    const CBoundingBox3D& box = renderPart(9).worldBox;
    // Lying flat, the piece has its 0.2 feet of thickness along the height. The other two sides
    // depend on the direction it came to rest in, so they are not compared with its size.
    EXPECT_NEAR(box.max.y - box.min.y, 0.2f, 1e-3f);
    EXPECT_NEAR(box.center().y, at.y, 1e-4f);
    EXPECT_EQ(collisionPart(9).box.min.x, box.min.x);
    EXPECT_EQ(collisionPart(9).box.max.z, box.max.z);
    EXPECT_NEAR(box.center().x, at.x, 1e-3f);
}

// A thin body standing on its edge is handed to ballistic flight when the
// physics would put it to sleep, provided an impact lies ahead of it.
TEST_F(BreakerTest, AThinBodyOnItsEdgeFinishesItsFallBallistically) {
    loadCrate(crate());
    const struct {
        const char* what;
        CVector size;
        float bank;
        CVector at;
        bool candidate;
        bool handedOver;
    } cases[] = {
        {"thin, on edge, over the dock", {3, 0.3f, 1}, 0.5f * kPi, {20, 3, 20}, true, true},
        {"not yet a candidate", {3, 0.3f, 1}, 0.5f * kPi, {20, 3, 20}, false, false},
        {"lying flat", {3, 0.3f, 1}, 0.0f, {20, 3, 20}, true, false},
        {"0.75 feet is not thin", {3, 0.75f, 1}, 0.5f * kPi, {20, 3, 20}, true, false},
        {"just under", {3, 0.74f, 1}, 0.5f * kPi, {20, 3, 20}, true, true},
        {"over nothing", {3, 0.3f, 1}, 0.5f * kPi, {200, 3, 200}, true, false},
    };
    // Each row runs one step on a new chunk. Banking by half of pi turns the thin y axis to the
    // horizontal, so the piece stands on its edge.
    for (const auto& c : cases) {
        CChunkable* chunk = gPortalSet->getNextChunk();
        gPortalSet->setupChunk(chunk, c.size, c.at, CEulerAngles(0, 0, c.bank), CVector(0, 0, 0));
        ASSERT_NE(chunk->body, nullptr) << c.what;
        // The lowered timer marks a body that the physics has begun to count down to sleep. With
        // the full 1.0 it is still moving freely and is left to the physics.
        chunk->body->autoDisableTimer = c.candidate ? 0.5f : 1.0f;
        EXPECT_TRUE(chunk->process(1.0f / 30.0f)) << c.what;
        EXPECT_EQ(chunk->body == nullptr, c.handedOver) << c.what;
        if (c.handedOver) {
            // The piece now flies by a predicted impact. A fall of 3 feet takes less than half a
            // second, and after a single step the height has hardly changed from 3.
            EXPECT_TRUE(chunk->onFloor) << c.what;
            EXPECT_LT(chunk->impactTime, 1.0f) << c.what;
            EXPECT_GT(chunk->position.y, 2.9f) << c.what;
        }
        // Ends the chunk before the next row, which would otherwise share the world with a body
        // dropped at the same place.
        chunk->stop();
    }
}

TEST_F(BreakerTest, PiecesAreRetiredByLifeDepthAndDistance) {
    loadCrate(crate());
    const float kDt = 1.0f / 30.0f;
    // Off the set's edge with nothing below: no impact is predicted; it falls
    // until 10 feet below the set's lowest point, -1 (no water).
    CChunkable* falling = gPortalSet->getNextChunk();
    gPortalSet->setupChunk(falling, CVector(1, 1, 1), CVector(200, 4, 200), CEulerAngles(0, 0, 0),
                           CVector(0, 0, 0));
    EXPECT_EQ(falling->impactTime, CChunkable::kNoImpact);
    int frames = 0;
    while (falling->process(kDt)) ++frames;
    // y = 4 - 16 t^2 is below -11 once t > 0.968 s: the 30th step (t = 1.0 s) ends it.
    EXPECT_EQ(frames, 29);
    // Its life runs out first when it is given less.
    CChunkable* brief = gPortalSet->getNextChunk();
    gPortalSet->setupChunk(brief, CVector(1, 1, 1), CVector(200, 5, 200), CEulerAngles(0, 0, 0),
                           CVector(0, 0, 0));
    brief->life = 0.1f;
    EXPECT_TRUE(brief->process(kDt));
    EXPECT_TRUE(brief->process(kDt));
    // Two steps use 0.067 of the 0.1 seconds, and this one asks for more than the 0.033 left, so
    // the life stops at 0 and does not go below. The piece is still near height 5, which rules out
    // the depth limit as the cause.
    EXPECT_FALSE(brief->process(0.05f));
    EXPECT_EQ(brief->life, 0.0f);
    // A body thrown beyond the world's reach hides its piece and stops.
    SDamageInfo info = hit(10, CVector(30, 1.5f, 20));
    breaker().getHurt(info);
    CChunkable* piece = nullptr;
    // The other chunks made in this test belong to no breaker, so the one with a link is the
    // crate's piece 9, the nearest to the hit.
    for (CChunkable& c : gPortalSet->chunkList)
        if (c.breaker) piece = &c;
    ASSERT_NE(piece, nullptr);
    // Setting the chunk up again keeps its link to the crate, so it can be thrown far away as a
    // body of 3 feet and still hide piece 9 when it is stopped.
    gPortalSet->setupChunk(piece, CVector(3, 3, 3), CVector(40000, 0, 0), CEulerAngles(0, 0, 0),
                           CVector(0, 0, 0));
    ASSERT_NE(piece->body, nullptr);
    EXPECT_FALSE(piece->process(kDt));
    EXPECT_EQ(piece->body, nullptr);
    EXPECT_EQ(breaker().logicalParts[9].state, L::kHidden);
}

// A broken physics object's model part, taken from its chunk list, flies as
// the set's debris; the world places the engine's chunk every frame.
TEST_F(BreakerTest, AModelChunkIsHandedToTheWorldAndPlacedEveryFrame) {
    loadCrate(crate());
    gChunks->init();
    CModel model;
    model.allocMemory(1, 0, 0, 0, 1, 0);
    // A cube of one foot stays below the size limit for bodies, so its flight does not depend on
    // the physics step.
    model.parts[0].mesh->box = {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    {
        // The inner block makes the list end before gChunks is shut down. The set's chunks are
        // reset inside it, because they hold pointers to the list's chunks.
        CChunkList list;
        list.setup(&model);
        ASSERT_EQ(list.addChunk(0, CVector(20, 5, 20), CEulerAngles(0.25f, 0, 0), CVector(3, 0, 0), 10), 1);
        CModelChunk* engineChunk = list.getHead();
        ASSERT_EQ(gPortalSet->activeChunkCount, 1);
        CChunkable& chunk = *gPortalSet->activeChunkList[0];
        EXPECT_EQ(chunk.modelChunk, engineChunk);
        EXPECT_EQ(chunk.breaker, nullptr);
        EXPECT_EQ(chunk.body, nullptr) << "a one-foot cube flies ballistically";
        EXPECT_EQ(chunk.velocity.x, 3.0f);
        frame();
        const CVector at = chunk.currentTransform.extractTrans();
        // The engine's chunk is copied from the set's debris, not moved on its own, so the
        // positions must be equal to the last bit. At 3 feet per second one frame takes it from 20
        // to about 20.1.
        EXPECT_EQ(engineChunk->position.x, at.x);
        EXPECT_EQ(engineChunk->position.y, at.y);
        EXPECT_GT(engineChunk->position.x, 20.0f);
        EXPECT_EQ(engineChunk->orientation.pitch, chunk.orientation.pitch);
        gPortalSet->resetChunks();
    }
    gChunks->kill();
}

// Ending the scene (as unloading the set does) stops the debris before the
// breakers its chunks carry are destroyed.
TEST_F(BreakerTest, EndingTheSceneStopsTheDebrisBeforeTheBreakersGo) {
    loadCrate(crate());
    breaker().die();
    ASSERT_EQ(gPortalSet->activeChunkCount, kPieces);
    gPortalSet->killScene();
    EXPECT_EQ(gPortalSet->activeChunkCount, 0);
    for (const CChunkable& c : gPortalSet->chunkList) EXPECT_FALSE(c.isAlive());
    gPortalSet->unload();
    gPortalSet->processChunks(1.0f / 30.0f); // nothing left that points at the old breakers
    EXPECT_EQ(gPortalSet->activeChunkCount, 0);
}

TEST_F(BreakerTest, UnderWaterThePieceSinksTenFeetAndIsRetired) {
    SetDesc d = dockSet();
    d.breakers.push_back(crate());
    d.waterEnabled = 1;
    // The depth limit is now counted from the surface: 50 - 10 = 40. The rows lie on either side
    // of it, and a step of a thousandth of a second moves them far too little to cross it.
    d.waterHeight = 50; // far above the boards: the pieces start under water
    load(d);
    const struct {
        float y;
        bool alive;
    } cases[] = {{40.5f, true}, {39.9f, false}};
    for (const auto& c : cases) {
        CChunkable* chunk = gPortalSet->getNextChunk();
        gPortalSet->setupChunk(chunk, CVector(1, 1, 1), CVector(20, c.y, 20), CEulerAngles(0, 0, 0),
                               CVector(0, 0, 0));
        EXPECT_EQ(chunk->process(0.001f), c.alive) << c.y;
    }
}

// --- the fuzz harness's seeds ----------------------------------------------------------------

TEST(BreakerFuzzSeeds, EverySeedPassesTheHarness) {
    // Writes the seeds out as files only when the variable names a directory; an ordinary run
    // leaves the disk alone and tests the seeds from memory.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeBreakerSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::breakerSeedCorpus();
    // Without this an empty corpus would pass, as the loop would then check nothing.
    ASSERT_GT(seeds.size(), 10u);
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(testsupport::runBreakerFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                     seeds[i].size()),
                  0)
            << "seed " << i;
    // This test has no fixture to clean up for it, and the harness may leave the last seed's set
    // loaded.
    gPortalSet->unload();
}

} // namespace

namespace {

// --- the golden run -------------------------------------------------------------------------

// Quantized to 1/256: the hash does not depend on the last bits the builds may
// round differently.
int32_t quantize(float v) {
    // Scales by 256 and rounds to the nearest whole number: 1.5 becomes 384, and a difference of
    // 0.001 usually vanishes. Two values on either side of a rounding step can still differ by
    // one.
    return static_cast<int32_t>(std::lround(static_cast<double>(v) * 256.0));
}

uint64_t hashVector(uint64_t h, const CVector& v) {
    // The three coordinates are hashed as one block of 12 bytes, in the order x, y, z; another
    // order would change the recorded hash.
    const int32_t q[3] = {quantize(v.x), quantize(v.y), quantize(v.z)};
    return testsupport::fnv1a(h, q, sizeof q);
}

// The crate's chunks (alive, body, position, orientation, velocity, life) and
// every piece of the crate (state, where its transform puts its centre).
uint64_t hashDebris(const CBreaker& crate, const std::vector<const CChunkable*>& chunks) {
    uint64_t h = testsupport::kFnvOffsetBasis;
    for (const CChunkable* chunk : chunks) {
        const CChunkable& c = *chunk;
        const int32_t flags[2] = {c.isAlive() ? 1 : 0, c.body ? 1 : 0};
        h = testsupport::fnv1a(h, flags, sizeof flags);
        h = hashVector(h, c.currentTransform.extractTrans());
        h = hashVector(h, CVector(c.orientation.pitch, c.orientation.heading, c.orientation.bank));
        h = hashVector(h, c.velocity);
        const int32_t life = quantize(c.life);
        h = testsupport::fnv1a(h, &life, sizeof life);
    }
    for (int i = 0; i < crate.logicalPartCount; ++i) {
        const SBreakerLogicalPart& p = crate.logicalParts[i];
        h = testsupport::fnv1a(h, &p.state, sizeof p.state);
        // Carries the centre from the piece's built place to where it lies now, by the same
        // transform that the piece is drawn with.
        h = hashVector(h, p.position * p.currentTransform);
    }
    return h;
}

std::string lakeSetFile() {
    return testsupport::sampleSetFile(KELVANE_SAMPLE_SOURCES, "testlake");
}

// The sample lake's crate broken on its dock: its blocks fly ballistically, its
// planks as bodies of the debris world, for 300 frames of the game.
TEST(DebrisGolden, TheSampleLakesCrateBrokenOnTheDockHashesToTheRecordedState) {
    std::optional<physicstest::CPhysicsWorldScene> scene(std::in_place, lakeSetFile());
    ASSERT_TRUE(scene->ok()) << scene->error();
    const int index = gPortalSet->findBreakerByName("crate");
    ASSERT_GE(index, 0);
    CBreaker& crate = gPortalSet->breakers[index];
    ASSERT_EQ(crate.logicalPartCount, 10);
    // Must be set before die, which draws the launch of each piece. Another seed, or a draw added
    // on the way, gives other flights and another hash.
    gRandomNumber = 20261215;
    crate.die();
    ASSERT_TRUE(crate.broken);
    ASSERT_EQ(gPortalSet->activeChunkCount, 10);
    int bodies = 0;
    std::vector<const CChunkable*> chunks;
    for (int i = 0; i < gPortalSet->activeChunkCount; ++i) {
        // The pointers are kept now because pieces leave the active list as they are retired; the
        // chunks themselves stay in the set's fixed array and can still be read at the end.
        chunks.push_back(gPortalSet->activeChunkList[i]);
        bodies += gPortalSet->activeChunkList[i]->body != nullptr;
    }
    EXPECT_EQ(bodies, 2) << "the two planks";
    // 300 frames are 10 seconds, as long as a chunk's life, so the later check for an empty list
    // also covers a piece that did not settle early.
    for (int frame = 0; frame < 300; ++frame) {
        gPortalSet->processChunks(1.0f / 30.0f);
        scene->frame();
    }
    // Everything has come to rest on the dock or in the lake, and is retired.
    EXPECT_EQ(gPortalSet->activeChunkCount, 0);
    for (int i = 0; i < crate.logicalPartCount; ++i) {
        const SBreakerLogicalPart& p = crate.logicalParts[i];
        // A piece hidden on retirement no longer lies anywhere, so only those still marked as
        // debris are checked for their height.
        if (p.state != L::kDebris) continue;
        const CVector at = p.position * p.currentTransform;
        EXPECT_GT(at.y, -20.0f) << i;
        EXPECT_LT(at.y, 5.0f) << i;
    }
    const uint64_t h = hashDebris(crate, chunks);
    // The hash covers the whole run, so a change to the draws, the physics, the sample lake or the
    // hashing order shows up here. On a mismatch the new value is printed in hexadecimal, in the
    // form used in this line.
    EXPECT_EQ(h, 0x0729d43e155f7cdfull) << std::hex << "0x" << h;
    // The same order as in the fixture's TearDown, done by hand here: the debris lets go of its
    // bodies while the physics still exists, and then the scene ends.
    gPortalSet->resetChunks();
    scene.reset();
}

} // namespace
} // namespace world_portbrek_test
