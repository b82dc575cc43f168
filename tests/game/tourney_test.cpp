// The tournament opponents: the live well, the ranking and its ties, the
// penalty, pausing, and the player's rank.

#include <gtest/gtest.h>

#include "game/TourneyAI.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "sdk/os.h"

#include <string>

namespace {

using Player = CTourneyAI::STourneyPlayer;

class TourneyTest : public testing::Test {
protected:
    void SetUp() override {
        ai.reset();
        gGame->fishingAllowed = false;
    }
    void TearDown() override { gGame->fishingAllowed = true; }
    // Players in this order, the human where asked, with these wells.
    void setPlayers(std::initializer_list<std::initializer_list<float>> wells, int human) {
        ai.playerCount = 0;
        int i = 0;
        for (const auto& well : wells) {
            Player& p = ai.players[ai.playerCount++];
            p = Player();
            std::snprintf(p.name, sizeof p.name, "P%d", i);
            p.human = i == human;
            for (float w : well) p.addCatch(w);
            ++i;
        }
        ai.humanPlayer = human >= 0 ? &ai.players[human] : nullptr;
    }
    std::string order() const {
        std::string names;
        for (int i = 0; i < ai.playerCount; ++i) names += std::string(ai.players[i].name) + " ";
        return names;
    }
    CTourneyAI ai;
};

TEST_F(TourneyTest, TheWellKeepsTheFiveHeaviestFirst) {
    const struct {
        float added;
        float total;
        float largest;
    } cases[] = {{1.5f, 10.0f, 2.0f}, {3.0f, 11.0f, 3.0f}, {2.0f, 10.0f, 2.0f}};
    for (const auto& c : cases) {
        Player p;
        for (int i = 0; i < 5; ++i) p.addCatch(2.0f);
        p.addCatch(c.added);
        EXPECT_EQ(p.wellCount, 5) << c.added;
        EXPECT_FLOAT_EQ(p.total, c.total) << c.added;
        EXPECT_FLOAT_EQ(p.getLargestCatch(), c.largest) << c.added;
        for (int i = 1; i < p.wellCount; ++i) EXPECT_GE(p.well[i - 1], p.well[i]);
    }
    Player empty;
    EXPECT_EQ(empty.getLargestCatch(), 0.0f);
}

TEST_F(TourneyTest, RankingByScoreThenLargestFishAndTheHumanWinsAFullTie) {
    // Equal opponents keep their order; the human moves up through a full tie.
    setPlayers({{3.0f}, {3.0f}, {3.0f}, {1.0f, 1.0f}}, 2);
    ai.sort();
    EXPECT_EQ(order(), "P2 P0 P1 P3 ");
    EXPECT_EQ(ai.getPlayerRank(), 1);
    // Equal scores: the larger fish ranks first, the human included.
    setPlayers({{1.0f, 2.0f}, {3.0f}, {0.5f}, {2.5f, 0.5f}}, 0);
    ai.sort();
    EXPECT_EQ(order(), "P1 P3 P0 P2 ");
    EXPECT_EQ(ai.getPlayerRank(), 3);
    EXPECT_STREQ(ai.humanPlayer->name, "P0");
    const char* name = nullptr;
    float score = 0;
    bool human = false;
    ASSERT_TRUE(ai.getPlayerInfo(2, name, score, human));
    EXPECT_STREQ(name, "P0");
    EXPECT_FLOAT_EQ(score, 3.0f);
    EXPECT_TRUE(human);
    EXPECT_FALSE(ai.getPlayerInfo(4, name, score, human));
    setPlayers({{1.0f}, {2.0f}}, -1);
    EXPECT_EQ(ai.getPlayerRank(), -1);
}

TEST_F(TourneyTest, APenaltyCostsAPoundAStartedMinuteOnceFishingEnds) {
    const struct {
        int seconds;
        float score;
    } cases[] = {{0, 3.0f}, {60, 2.0f}, {61, 1.0f}, {600, 0.0f}};
    for (const auto& c : cases) {
        setPlayers({{3.0f}, {2.5f}}, 0);
        ai.penaltySeconds = c.seconds;
        ai.update(); // fishing is over
        EXPECT_FLOAT_EQ(ai.humanPlayer->getScore(), c.score) << c.seconds;
        EXPECT_EQ(ai.getPlayerRank(), c.score >= 2.5f ? 1 : 2) << c.seconds;
    }
}

TEST_F(TourneyTest, ResettingMakesTheHumanAndThreeDifferentOpponents) {
    EXPECT_EQ(ai.playerCount, CTourneyAI::kMaxPlayers);
    EXPECT_TRUE(ai.players[0].human);
    EXPECT_EQ(ai.getPlayerRank(), 1);
    for (int i = 1; i < ai.playerCount; ++i) {
        EXPECT_FALSE(ai.players[i].human);
        EXPECT_EQ(ai.players[i].interval, CTourneyAI::kCheckInterval);
        for (int j = 1; j < i; ++j) EXPECT_STRNE(ai.players[i].name, ai.players[j].name);
    }
    // An invitational brings the same three.
    const int mode = gGame->gameMode;
    gGame->gameMode = eGameModeInvitational;
    CTourneyAI first, second;
    first.reset();
    second.reset();
    gGame->gameMode = mode;
    for (int i = 1; i < CTourneyAI::kMaxPlayers; ++i)
        EXPECT_STREQ(first.players[i].name, second.players[i].name);
}

TEST_F(TourneyTest, PausingMovesEveryNextCheckByThePausedTime) {
    ai.update(); // starts the engine's clock for this instance
    int64_t before[CTourneyAI::kMaxPlayers];
    for (int i = 0; i < ai.playerCount; ++i) before[i] = ai.players[i].nextCheck;
    ai.pause();
    const int64_t start = ai.pauseStart;
    OSSleepTicks(OSMillisecondsToTicks(OSTime{200}));
    gGame->fishingAllowed = true;
    ai.update(); // nothing while paused
    for (int i = 0; i < ai.playerCount; ++i) EXPECT_EQ(ai.players[i].nextCheck, before[i]);
    ai.unpause();
    const int64_t paused = ai.now() - start;
    EXPECT_GT(paused, 200 * CTourneyAI::kTicksPerSecond / 1000 - 1);
    for (int i = 1; i < ai.playerCount; ++i) {
        // Within the clock's reading between unpausing and now.
        EXPECT_LE(ai.players[i].nextCheck - before[i], paused);
        EXPECT_GT(ai.players[i].nextCheck - before[i], paused - CTourneyAI::kTicksPerSecond / 100);
    }
}

} // namespace
