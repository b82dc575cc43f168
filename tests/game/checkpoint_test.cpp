// Checkpoints: the image's header, CRC and block size, a restart laying the
// level-start state over the level, the classes and flag left out, heroes,
// the read errors, and the definitions table.

#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "entity/game_base.h"
#include "fuzz/harnesses/checkpoint_fixture.h"
#include "game/game.h"
#include "game/savegame.h"
#include "sdk/host.h"
#include "ui/menu.h"
#include "tests/support/replay_deadline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace game_checkpoint_test {
namespace {

using testsupport::CheckpointLevel;

uint32_t crcOf(const uint8_t* data, int size) {
    SConsoleSaveFileCrc crc;
    crc.begin();
    crc.update(data, size);
    crc.end();
    return crc.value;
}

class CheckpointTest : public testing::Test {
protected:
    void SetUp() override { testsupport::registerCheckpointTestClasses(); }
    void TearDown() override {
        ourFree(gGame->checkpointData);
        gGame->checkpointData = nullptr;
        gGame->checkpointDataSize = 0;
        std::memset(gGame->checkpointDefinitions, 0, sizeof gGame->checkpointDefinitions);
    }
    int32_t word(int offset) const {
        int32_t v;
        std::memcpy(&v, gGame->checkpointData + offset, 4);
        return v;
    }
    CGameBase game;
};

TEST_F(CheckpointTest, TheImageHasItsHeaderCrcAndBlockSize) {
    CheckpointLevel level(game, 3, true);
    // Three props and the hero are saved; the trigger, the path and the
    // flagged prop are not.
    // The hero keeps the base record and its hit points.
    const int payload = 88 + 3 * (36 + 8) + 36 + CActorBase::kSaveStateSize + 4;
    EXPECT_EQ(gGame->getSaveStateSize(), uint32_t(payload));
    int size = 0, block = 0;
    EXPECT_EQ(calculateSaveSize(&size, &block), payload);
    EXPECT_EQ(block, (payload + 14443) / 1024 * 1024);

    EXPECT_EQ(gGame->saveCheckpoint(), 1u);
    ASSERT_NE(gGame->checkpointData, nullptr);
    EXPECT_EQ(gGame->checkpointDataSize, block);
    EXPECT_EQ(word(412), payload);
    EXPECT_EQ(uint32_t(word(0)), crcOf(gGame->checkpointData + 416, payload));
    for (int i = 4; i < 388; ++i) ASSERT_EQ(gGame->checkpointData[i], 0) << i;
    for (int i = 416 + payload; i < block; ++i) ASSERT_EQ(gGame->checkpointData[i], 0) << i;

    const uint8_t* stream = gGame->checkpointData + 416;
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(stream[i] >= 'a' && stream[i] <= 'z') << i;
    int32_t version;
    std::memcpy(&version, stream + 20, 4);
    EXPECT_EQ(version, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(stream + 24), "Angler");
    EXPECT_EQ(stream[56], 0); // no hero 1
    // Records in list order: Prop0, Prop1, Prop2, then the hero.
    const char* names[] = {"Prop0", "Prop1", "Prop2", "Angler"};
    int at = 88;
    for (const char* name : names) {
        EXPECT_STREQ(reinterpret_cast<const char*>(stream + at), name);
        int32_t hash;
        std::memcpy(&hash, stream + at + 32, 4);
        EXPECT_EQ(hash, game.findActorByName(name)->getClassType()->hash) << name;
        at += 36 + (std::strcmp(name, "Angler") ? 8 : CActorBase::kSaveStateSize + 4);
    }
    EXPECT_EQ(at, payload);
}

// A restart right after the level start restores the level-start state; the
// actors left out keep what they have.
TEST_F(CheckpointTest, ARestartRestoresTheCheckpointedState) {
    for (bool hero : {true, false}) {
        CheckpointLevel level(game, 5, hero);
        level.play(1);
        const uint64_t atStart = level.stateHash();
        const int32_t flaggedAtStart = level.flagged->counter;
        gGame->saveCheckpoint();
        level.play(7);
        ASSERT_NE(level.stateHash(), atStart);
        gHeroList[0] = nullptr;
        gMenuController->menuActive = true; // a load leaves the older menu system first
        FastString error;
        EXPECT_EQ(gGame->load(CGame::kCheckpointLoadId, error), 1) << error.c_str();
        EXPECT_FALSE(gMenuController->isMenuActive());
        EXPECT_EQ(level.flagged->counter, flaggedAtStart + 7); // flag 0x40: not restored
        level.flagged->counter = flaggedAtStart;
        EXPECT_EQ(level.stateHash(), atStart);
        EXPECT_EQ(gHeroList[0], level.hero); // null without a hero
        EXPECT_EQ(gGame->load(3, error), 0);
    }
}

TEST_F(CheckpointTest, ShortStreamsFailWithTheirErrors) {
    CheckpointLevel level(game, 2, false);
    std::string image(gGame->getSaveStateSize(), '\0');
    {
        COutStreamMemory out(image.data(), static_cast<int>(image.size()));
        EXPECT_EQ(gGame->saveState(out), static_cast<int>(image.size()));
    }
    struct Case {
        size_t keep;
        const char* error;
    } cases[] = {
        {10, "CGame::loadState - error reading randStr"},
        {22, "CGame::loadState - error reading version"},
        {60, "CGame::loadState - error reading heroName"},
        {100, "CGame::loadState - error reading actorName"},
        {88 + 34, "CGame::loadState - error reading hashCode"},
        {88 + 40, "CCheckpointProp::loadState - error reading state"},
    };
    for (const Case& c : cases) {
        CInStreamMemory in(image.data(), static_cast<int>(c.keep));
        FastString error;
        EXPECT_EQ(gGame->loadState(in, error), 0) << c.keep;
        EXPECT_STREQ(error.c_str(), c.error) << c.keep;
    }
    // A record naming another actor than the level's is refused.
    std::string renamed = image;
    renamed[88] = 'X';
    CInStreamMemory in(renamed.data(), static_cast<int>(renamed.size()));
    FastString error;
    EXPECT_EQ(gGame->loadState(in, error), 0);
    EXPECT_STREQ(error.c_str(), "CGame::loadState - actor mismatch");
}

TEST_F(CheckpointTest, AHeroTheLevelLacksIsFatal) {
    EXPECT_EXIT(
        {
            CheckpointLevel level(game, 1, true);
            gGame->saveCheckpoint();
            std::strcpy(level.hero->name, "Gone");
            FastString error;
            gGame->load(CGame::kCheckpointLoadId, error);
        },
        testing::ExitedWithCode(host::kExitFatal), "Could not find hero actor Angler");
}

// The image only ever holds what the level's own actors wrote; a hero record
// placing the hero outside the world or naming partners the level lacks stops
// the game, as placement and the partner lookups do everywhere.
TEST_F(CheckpointTest, AHeroRecordTheGameCannotWriteIsFatal) {
    struct Case {
        int field;
        const char* bytes;
        size_t size;
        const char* message;
    };
    const float far[3] = {1e9f, 0.0f, 0.0f};
    const Case cases[] = {
        {testsupport::kBasePositionOffset, reinterpret_cast<const char*>(far), sizeof far,
         "Actor Angler tried to move to invalid position"},
        {testsupport::kBaseParentNameOffset, "Nobody", 7,
         "Unable to find actor Nobody to attach to actor Angler"},
        {testsupport::kBaseRestingOnNameOffset, "Nowhere", 8,
         "Unable to find actor Nowhere to rest actor Angler on"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                CheckpointLevel level(game, 2, true);
                gGame->saveCheckpoint();
                const size_t at = kCheckpointHeaderSize + testsupport::heroRecordOffset(game, level.hero);
                std::memcpy(gGame->checkpointData + at + c.field, c.bytes, c.size);
                FastString error;
                gGame->load(CGame::kCheckpointLoadId, error);
            },
            testing::ExitedWithCode(host::kExitFatal), c.message);
    }
}

TEST_F(CheckpointTest, DefinitionsAreKeptOnceAndAtMostTwentyFive) {
    std::snprintf(game.levelName, sizeof game.levelName, "lake1");
    gGame->defineCheckpoint("cp_dock", "Dock");
    gGame->defineCheckpoint("CP_DOCK", "dock"); // the same, without regard to case
    EXPECT_STREQ(gGame->checkpointDefinitions[0].name, "Dock");
    EXPECT_STREQ(gGame->checkpointDefinitions[0].level, "lake1");
    EXPECT_STREQ(gGame->checkpointDefinitions[0].command, "cp_dock");
    EXPECT_EQ(gGame->checkpointDefinitions[1].name[0], 0);
    for (int i = 1; i < 30; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "cp%d", i);
        gGame->defineCheckpoint(name, name);
    }
    EXPECT_STREQ(gGame->checkpointDefinitions[24].name, "cp24");
    std::memset(gGame->checkpointDefinitions, 0, sizeof gGame->checkpointDefinitions);
    gGame->defineCheckpoint("true", "Refused"); // a command that cannot be set up
    EXPECT_EQ(gGame->checkpointDefinitions[0].name[0], 0);
    const std::string longCommand(300, 'c');
    std::memset(gGame->checkpointDefinitions, 0, sizeof gGame->checkpointDefinitions);
    gGame->defineCheckpoint(longCommand.c_str(), "Long");
    EXPECT_EQ(std::strlen(gGame->checkpointDefinitions[0].command), 255u);
}

// A fixed level and seed give the same image, byte for byte.
TEST_F(CheckpointTest, Golden) {
    CheckpointLevel level(game, 6, true);
    level.play(5);
    gRandomNumber = 12345;
    gGame->saveCheckpoint();
    uint64_t hash = 14695981039346656037ull;
    for (int i = 0; i < gGame->checkpointDataSize; ++i) {
        hash ^= gGame->checkpointData[i];
        hash *= 1099511628211ull;
    }
    EXPECT_EQ(gGame->checkpointDataSize, 14336);
    EXPECT_EQ(hash, 514027808681344859ull) << hash;
}

TEST(CheckpointFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeCheckpointSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::checkpointSeedCorpus();
    // The harness's level has a game base and a hero of its own, current only
    // while an input is laid over it: the game, with no hero, is current again
    // after each, for the tests that follow.
    gGameBase = gGame;
    gHeroList[0] = gHeroList[1] = nullptr;
    gHeroCount = 0;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("checkpoint seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runCheckpointFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                        seeds[i].size()),
                  0)
            << "seed " << i;
        EXPECT_EQ(gGameBase, gGame) << "seed " << i;
        EXPECT_EQ(gHeroList[0], nullptr) << "seed " << i;
        EXPECT_EQ(gHeroCount, 0) << "seed " << i;
    }
}

} // namespace
} // namespace game_checkpoint_test
