// The tournament opponents: the live well, the ranking and its ties, the
// penalty, pausing, and the player's rank.

#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "core/qestring.h"
#include "entity/game_base.h"
#include "fish/FishTables.h"
#include "game/TourneyAI.h"
#include "game/savegame.h"
#include "tests/support/npc_rig.h"
#include "ui/overlay.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "sdk/os.h"

#include <cstring>
#include <optional>
#include <string>

namespace game_tourney_test {
namespace {

using Player = CTourneyAI::STourneyPlayer;

// Each test has its own CTourneyAI, freshly reset. Fishing is off in the shared game object, so
// update() treats the tournament as over unless a test turns fishing on; it is turned on again
// afterwards for the tests that follow.
class TourneyTest : public testing::Test {
protected:
    void SetUp() override {
        ai.reset();
        gGame->fishingAllowed = false;
    }
    void TearDown() override { gGame->fishingAllowed = true; }
    // Players in this order, the human where asked, with these wells.
    void setPlayers(std::initializer_list<std::initializer_list<float>> wells, int human) {
        // Starts the list over, so a test can call this several times for new line-ups.
        ai.playerCount = 0;
        int i = 0;
        for (const auto& well : wells) {
            Player& p = ai.players[ai.playerCount++];
            // Clears what reset() or an earlier line-up left in the slot; otherwise the old well
            // would add to the new one.
            p = Player();
            // The name records the starting slot, so order() shows after a sort where each player
            // came from.
            std::snprintf(p.name, sizeof p.name, "P%d", i);
            p.human = i == human;
            for (float w : well) p.addCatch(w);
            ++i;
        }
        // Points into the array itself, so it holds only until the players move; sort() has to set
        // it anew. A `human` of -1 matches no slot and leaves it null.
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
    // Every case starts with five fish of 2.0, a total of 10. A 1.5 is lighter than all of them
    // and is not kept. A 3.0 pushes out one 2.0, giving 8 + 3 = 11. Another 2.0 changes nothing
    // that can be seen.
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
    // The scores are 3, 3, 3 and 1 + 1 = 2. P2, the human, passes P0 and P1, which tie with it in
    // full, while those two keep their order.
    ai.sort();
    EXPECT_EQ(order(), "P2 P0 P1 P3 ");
    EXPECT_EQ(ai.getPlayerRank(), 1);
    // Equal scores: the larger fish ranks first, the human included.
    setPlayers({{1.0f, 2.0f}, {3.0f}, {0.5f}, {2.5f, 0.5f}}, 0);
    // P0, P1 and P3 each total 3.0, so their largest fish decide: 3.0 for P1, 2.5 for P3 and 2.0
    // for P0. P2 has only 0.5 in all and comes last.
    ai.sort();
    EXPECT_EQ(order(), "P1 P3 P0 P2 ");
    EXPECT_EQ(ai.getPlayerRank(), 3);
    // The human began in slot 0 and is now in slot 2; the pointer must have moved along.
    EXPECT_STREQ(ai.humanPlayer->name, "P0");
    const char* name = nullptr;
    float score = 0;
    bool human = false;
    // The index counts from 0, unlike the rank: index 2 is rank 3. Fatal on failure, because
    // `name` would still be null.
    ASSERT_TRUE(ai.getPlayerInfo(2, name, score, human));
    EXPECT_STREQ(name, "P0");
    EXPECT_FLOAT_EQ(score, 3.0f);
    EXPECT_TRUE(human);
    // Four players have the indexes 0 to 3, so 4 is the first one refused.
    EXPECT_FALSE(ai.getPlayerInfo(4, name, score, human));
    setPlayers({{1.0f}, {2.0f}}, -1);
    EXPECT_EQ(ai.getPlayerRank(), -1);
}

TEST_F(TourneyTest, APenaltyCostsAPoundAStartedMinuteOnceFishingEnds) {
    const struct {
        int seconds;
        // The human starts with 3.0 pounds. 60 seconds cost one pound, and 61 have started a
        // second minute and cost two. 600 would cost ten, but the score stops at 0.
        float score;
    } cases[] = {{0, 3.0f}, {60, 2.0f}, {61, 1.0f}, {600, 0.0f}};
    for (const auto& c : cases) {
        // Built anew for each row, so no penalty carries over from the row before.
        setPlayers({{3.0f}, {2.5f}}, 0);
        ai.penaltySeconds = c.seconds;
        ai.update(); // fishing is over
        EXPECT_FLOAT_EQ(ai.humanPlayer->getScore(), c.score) << c.seconds;
        // The opponent has 2.5, so the human leads only without a penalty; at 2.0 and below the
        // rank must drop to 2.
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
        // Starting at 1 leaves the human out, and j < i compares each pair of opponents once.
        for (int j = 1; j < i; ++j) EXPECT_STRNE(ai.players[i].name, ai.players[j].name);
    }
    // An invitational brings the same three.
    const int mode = gGame->gameMode;
    gGame->gameMode = eGameModeInvitational;
    // Two separate objects must choose the same names, so the choice can't depend on what one
    // object did before. The game mode is put back before the comparison, as other tests share it.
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
    // A real wait: the clock has to advance while paused, or there would be no shift to measure.
    OSSleepTicks(OSMillisecondsToTicks(OSTime{200}));
    // With fishing on, the pause is the only thing left that can keep update() from moving the
    // checks.
    gGame->fishingAllowed = true;
    ai.update(); // nothing while paused
    for (int i = 0; i < ai.playerCount; ++i) EXPECT_EQ(ai.players[i].nextCheck, before[i]);
    ai.unpause();
    // Read after unpause() has taken its own reading, so this is the true pause or slightly more.
    // The shift may therefore fall short of it, by less than a hundredth of a second, but may not
    // exceed it.
    const int64_t paused = ai.now() - start;
    EXPECT_GT(paused, 200 * CTourneyAI::kTicksPerSecond / 1000 - 1);
    for (int i = 1; i < ai.playerCount; ++i) {
        // Within the clock's reading between unpausing and now.
        EXPECT_LE(ai.players[i].nextCheck - before[i], paused);
        EXPECT_GT(ai.players[i].nextCheck - before[i], paused - CTourneyAI::kTicksPerSecond / 100);
    }
}

// --- standings ---------------------------------------------------------------------------

std::string standingsOrder(const TournamentScores& scores) {
    // Lists the entries as stored, lowest points first, as "name:points".
    std::string text;
    for (int i = 0; i < scores.count(); ++i)
        text += std::string(scores.get(i).name) + ":" + std::to_string(scores.get(i).points) + " ";
    return text;
}

TEST(TournamentScores, EntriesAddUpAndSortLowestFirstKeepingEqualsInOrder) {
    TournamentScores scores;
    scores.AddEntry("Bo", 10, false);
    scores.AddEntry("Me", 7, true);
    scores.AddEntry("Dale", 5, false);
    scores.AddEntry("Clem", 5, false);
    EXPECT_EQ(standingsOrder(scores), "Dale:5 Clem:5 Me:7 Bo:10 ");
    // The ranks expected in this test equal four less the index of the first human entry: index 2
    // gives 2 here, index 0 gives 4 further down even with five entries, and index 3 gives 1 at
    // the end.
    EXPECT_EQ(scores.getStandingsRank(), 2);
    // Same name and kind add up; a human of an opponent's name is another entry.
    scores.AddEntry("Me", 10, true);
    scores.AddEntry("Bo", 1, true);
    // "Me" has 7 + 10 = 17 and moves past the opponent Bo. The human Bo is a separate entry with 1
    // point, and the two entries of 5 keep their order.
    EXPECT_EQ(standingsOrder(scores), "Bo:1 Dale:5 Clem:5 Bo:10 Me:17 ");
    EXPECT_EQ(scores.getStandingsRank(), 4) << "the first human entry is the lowest";
    scores.Reset();
    EXPECT_EQ(scores.count(), 0);
    EXPECT_EQ(scores.getStandingsRank(), 4) << "no human";
    scores.AddEntry("Me", 10, true);
    scores.AddEntry("A", 1, false);
    scores.AddEntry("B", 2, false);
    scores.AddEntry("C", 3, false);
    EXPECT_EQ(scores.getStandingsRank(), 1) << "on top of four";
}

TEST_F(TourneyTest, FinalStandingsGiveTenSevenFiveAndNothing) {
    ai.scores.Reset();
    setPlayers({{3.0f}, {4.0f}, {1.0f}, {2.0f}}, 0);
    // Points go by position, so the sort must come first. The catches 4, 3, 2 and 1 earn P1 10, P0
    // 7, P3 5 and P2 nothing.
    ai.sort();
    ai.finalizeStandings();
    EXPECT_EQ(standingsOrder(ai.getTournamentScores()), "P2:0 P3:5 P0:7 P1:10 ");
    // A second call counts as another tournament: the same points are added again and double every
    // total.
    ai.finalizeStandings();
    EXPECT_EQ(standingsOrder(ai.getTournamentScores()), "P2:0 P3:10 P0:14 P1:20 ");
    EXPECT_EQ(ai.getTournamentScores().getStandingsRank(), 2);
    ai.scores.Reset();
}

TEST(TournamentScores, TheStandingsTextListsTheBestFirst) {
    TournamentScores scores;
    scores.AddEntry("Ann", 0, true);                // 3 letters: 26
    scores.AddEntry("Tim Li", 5, false);            // 6 letters less three pieces' two: 21
    scores.AddEntry("Bo", 7, false);                // 2 letters with its correction: 27
    scores.AddEntry("Maximilianussonn", 10, false); // past twelve: cut at 15
    DynamicString text;
    scores.GetStandings(&text);
    // The text runs from the last entry to the first, since the standings are stored lowest first,
    // and numbers them from 1. The blanks after a name depend on its letters, so the points don't
    // start at the same character in each row.
    EXPECT_STREQ(text.c_str(), "Rank    Name               Points\n"
                               "    1       Maximilianusson10\n"
                               "    2       Bo                         7\n"
                               "    3       Tim Li               5\n"
                               "    4       Ann                       0\n");
}

TEST(TournamentScores, SavedStandingsKeepFiveAndLoadFour) {
    TournamentScores scores;
    for (int i = 0; i < 6; ++i) scores.AddEntry(("P" + std::to_string(i)).c_str(), i, i == 2);
    uint8_t image[TournamentScores::kImageSize];
    // The fill is neither 0 nor 1, so the human bytes checked below must really have been written.
    std::memset(image, 0xEE, sizeof image);
    scores.SaveToProfile(image);
    EXPECT_EQ(image[0], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(image + 1), "P0");
    // Each record takes 40 bytes: the human byte at 0, the name from 1 and the points, high byte
    // first, at 36. Entry 2 starts at byte 80, and the points of entry 4 are at 160 + 36 = 196.
    EXPECT_EQ(image[2 * 40], 1) << "the human byte";
    EXPECT_EQ(getBigS32(image + 4 * 40 + 36), 4);
    // The sixth entry is not saved.
    TournamentScores loaded;
    // Loading must replace what was there; were it to add, "old" would still be counted.
    loaded.AddEntry("old", 99, false);
    // A name that fills its 35 bytes is cut within them.
    std::memset(image + 3 * 40 + 1, 'x', 35);
    loaded.LoadFromProfile(image);
    ASSERT_EQ(loaded.count(), 4);
    // The field has 35 bytes and no end mark left in it, so 34 letters remain and the last byte
    // ends the name.
    EXPECT_EQ(std::string(loaded.get(3).name), std::string(34, 'x'));
    EXPECT_EQ(loaded.get(2).human, 1);
    EXPECT_EQ(loaded.get(1).points, 1);
    // Empty records load as they are.
    uint8_t empty[TournamentScores::kImageSize] = {};
    // Records of zeros are not skipped: they count as four entries with empty names.
    loaded.LoadFromProfile(empty);
    EXPECT_EQ(loaded.count(), 4);
    EXPECT_EQ(loaded.get(0).name[0], 0);
}

// --- the opponents' catches --------------------------------------------------------------

class TourneyCatchTest : public testing::Test {
protected:
    void SetUp() override {
        // A test that made a game object of its own may have left none behind.
        gGameBase = gGame;
        scene.emplace();
        // The well belongs to the shared overlay, and the classes it allows decide which picks
        // count as a catch. Emptied before and after, it passes no class from one test to another.
        gOverlay->root.tournamentWell.reset();
        savedProfileDifficulty = gPlayerProfile->difficulty;
    }
    void TearDown() override {
        gOverlay->root.tournamentWell.reset();
        gPlayerProfile->difficulty = savedProfileDifficulty;
        scene.reset();
    }
    static void allow(const char* className) {
        gOverlay->root.tournamentWell.allowedClasses.add(DynamicString(className));
    }
    // One step of the generator, kept to 31 bits, to foretell gRandomNumber. From a seed of 1 it
    // gives 1103515245 + 12345 = 1103527590.
    static uint32_t step(uint32_t seed) { return (seed * 1103515245u + 12345u) & 0x7FFFFFFFu; }
    // The weight a species has at a given share of its size range; the length is dropped.
    static float weightAt(EFishSpecies species, float fraction) {
        float weight = 0, length = 0;
        generateRandomWeightLength(species, fraction, weight, length);
        return weight;
    }
    int32_t savedProfileDifficulty = 0;
    std::optional<testsupport::NpcScene> scene;
    CTourneyAI ai;
};

TEST_F(TourneyCatchTest, AnAllowedSpawnerGivesAWeightOfItsSpeciesFromTwoDraws) {
    scene->addSpawner(eLMBass);
    allow("clmbass");
    for (int difficulty : {0, 1}) {
        gPlayerProfile->difficulty = difficulty;
        // The least share of the size range a catch can have: 0.25 at difficulty 1 and 0.15 at 0.
        // It sets the lower bound below, and a share of 1 sets the upper.
        const float boost = difficulty == 1 ? 0.25f : 0.15f;
        for (uint32_t seed : {1u, 77u, 123456u, 0x7FFFFFF0u}) {
            gRandomNumber = seed;
            const float weight = ai.generateAICatchWeight(false);
            // Exactly two steps: one draw more or fewer would shift every later random number.
            EXPECT_EQ(gRandomNumber, step(step(seed))) << "the spawner's pick, then the size";
            EXPECT_GE(weight, weightAt(eLMBass, boost)) << seed;
            EXPECT_LE(weight, weightAt(eLMBass, 1.0f)) << seed;
            EXPECT_GT(weight, 0.0f);
        }
    }
}

TEST_F(TourneyCatchTest, ADisallowedPickGivesNothingUnlessForcedToDrawAgain) {
    scene->addSpawner(eCatfish);
    scene->addSpawner(eLMBass);
    allow("CLMBass");
    int misses = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        gRandomNumber = seed;
        misses += ai.generateAICatchWeight(false) == 0.0f;
        // The same seed again, so the forced call starts with the same pick as the unforced one
        // and has to draw on when that pick is the catfish.
        gRandomNumber = seed;
        EXPECT_GT(ai.generateAICatchWeight(true), 0.0f) << seed;
    }
    // Both spawners must get picked in the forty tries: no miss would mean the catfish is never
    // chosen, forty that the bass never is.
    EXPECT_GT(misses, 0);
    EXPECT_LT(misses, 40);
}

TEST_F(TourneyCatchTest, WithoutAnAllowedSpawnerAForcedDrawEnds) {
    // A forced draw repeats until it finds an allowed fish, so it must see beforehand that there
    // is none, or it would not end. The seed still being 5 at the end shows that it gave up before
    // drawing.
    gRandomNumber = 5;
    EXPECT_EQ(ai.generateAICatchWeight(true), 0.0f) << "no spawner at all";
    scene->addSpawner(eCatfish);
    allow("CLMBass");
    EXPECT_EQ(ai.generateAICatchWeight(true), 0.0f) << "only a disallowed one";
    EXPECT_EQ(gRandomNumber, 5u) << "nothing drawn";
}

} // namespace
} // namespace game_tourney_test
