// The player's statistics: saturating counters, best values, lake scores by
// game mode, exploration, tournament wins, favourites, the reset, the saved
// image's layout and the script class.

#include <gtest/gtest.h>

#include "tests/game/career_fixture.h"

#include "entity/veska.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/savegame.h"
#include "tests/support/veska_assembler.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCeiling = 2147483646;

using StatisticsTest = CareerTest;

TEST_F(StatisticsTest, IntegerCountersSaturateAtBothEnds) {
    const struct {
        int stored;
        int added;
        int result;
    } cases[] = {
        {kCeiling - 1, 1, kCeiling}, // reaching the ceiling
        {kCeiling, 1, kCeiling},     // held there
        {kCeiling - 5, 100, kCeiling}, {INT_MAX, INT_MAX, kCeiling}, {5, -3, 2},
        {INT_MIN + 1, -1, INT_MIN}, // the bottom, just inside
        {INT_MIN, -1, INT_MIN},     // and never a wrap past it
    };
    for (const auto& c : cases) {
        gStats->intStatistics[28] = c.stored;
        EXPECT_EQ(gStats->AddIntStat(28, c.added), c.result) << c.stored << " + " << c.added;
        EXPECT_EQ(gStats->intStatistics[28], c.result);
    }
    // Outside the counters: nothing, and 0.
    for (int n : {-1, 47}) {
        EXPECT_EQ(gStats->AddIntStat(n, 5), 0);
        EXPECT_EQ(gStats->GetIntStat(n), 0);
    }
    EXPECT_EQ(gStats->GetIntStat(46), 0);
    gStats->intStatistics[46] = 9;
    EXPECT_EQ(gStats->GetIntStat(46), 9);
}

TEST_F(StatisticsTest, MaximaKeepTheLargerOrTheCeilingWhenTheSumPassesIt) {
    const struct {
        int stored;
        int value;
        int result;
    } ints[] = {
        {10, 5, 10}, {10, 15, 15}, {1073741824, 1073741824, kCeiling}, {1073741823, 1073741823, 1073741823}};
    for (const auto& c : ints) {
        gStats->intStatistics[44] = c.stored;
        EXPECT_EQ(gStats->AddMaxIntStat(44, c.value), c.result) << c.stored << " " << c.value;
    }
    EXPECT_EQ(gStats->AddMaxIntStat(47, 1), 0);

    gStats->floatStatistics[2] = 2.0e9f;
    EXPECT_EQ(gStats->AddMaxFloatStat(2, 2.0e9f), 2147483648.0f);
    gStats->floatStatistics[2] = 10.0f;
    EXPECT_EQ(gStats->AddMaxFloatStat(2, 12.5f), 12.5f);
    EXPECT_EQ(gStats->AddMaxFloatStat(2, 3.0f), 12.5f);
    EXPECT_EQ(gStats->AddFloatStat(5, 2.5f), 2.5f);
    EXPECT_EQ(gStats->AddFloatStat(10, 1.0f), 0.0f);
    EXPECT_EQ(gStats->GetFloatStat(10), 0.0f);
    EXPECT_EQ(gStats->GetFloatStat(5), 2.5f);
}

TEST_F(StatisticsTest, BestTimesKeepTheSmallestNonNegativeValue) {
    const struct {
        float value;
        float stored;
    } steps[] = {{95.0f, 95.0f}, {100.0f, 95.0f}, {90.0f, 90.0f}, {-1.0f, 90.0f}};
    for (const auto& s : steps) EXPECT_EQ(gStats->AddMinFloatStat(8, s.value), s.stored) << s.value;
    // A stored 0 takes any value but a negative one.
    gStats->floatStatistics[8] = 0.0f;
    EXPECT_EQ(gStats->AddMinFloatStat(8, -4.0f), 0.0f);
    // Past the ceiling: 0 and nothing changes.
    gStats->floatStatistics[8] = 2.0e9f;
    EXPECT_EQ(gStats->AddMinFloatStat(8, 2.0e9f), 0.0f);
    EXPECT_EQ(gStats->floatStatistics[8], 2.0e9f);
}

TEST_F(StatisticsTest, ValuesThatAreNotFiniteChangeNothing) {
    gStats->floatStatistics[3] = 7.0f;
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(gStats->AddFloatStat(3, bad), 7.0f);
        EXPECT_EQ(gStats->AddMaxFloatStat(3, bad), 7.0f);
        EXPECT_EQ(gStats->AddMinFloatStat(3, bad), 7.0f);
    }
    EXPECT_EQ(gStats->floatStatistics[3], 7.0f);
}

TEST_F(StatisticsTest, LakeScoresFollowTheGameModesSuffix) {
    const struct {
        int mode;
        const char* level;
        int lake; // -1: no lake gains
    } cases[] = {
        {eGameModeTournament, "WYLIE_TOURNAMENT", 3},
        {eGameModeQuick, "wylie_QUICK", 3},
        {eGameModeNone, "Amistad", 0},
        {eGameModeInvitational, "TRL_ORVANTA_INVITATIONAL", 9},
        {eGameModeInvitational, "FORK_ORVANTA_INVITATIONAL", 2},
        {eGameModeTournament, "WYLIE", -1},        // the cut takes any five characters
        {eGameModeTournament, "_TOURNAMENT", -1},  // nothing is left
        {eGameModeTournament, "X_TOURNAMENT", -1}, // no such lake
        {eGameModeQuick, "TESTLAKE_QUICK", -1},
    };
    for (const auto& c : cases) {
        gStats->Reset();
        gGame->gameMode = c.mode;
        gStats->AddLakeScore(c.level, 1.5f, 4.25f, eLMBass);
        for (int i = 0; i < CStatistics::kLakeRecords; ++i) {
            EXPECT_EQ(gStats->getLakeWeight(i), i == c.lake ? 4.25f : 0.0f) << c.level << " lake " << i;
            EXPECT_EQ(gStats->getLakeSecondTotal(i), i == c.lake ? 1.5f : 0.0f) << c.level << " lake " << i;
        }
    }
    gGame->gameMode = eGameModeNone;
    gStats->AddLakeScore(nullptr, 0.0f, 1.0f, eLMBass);
    char name[CStatistics::kLakeNameSize + 1];
    EXPECT_STREQ(gStats->getLakeName(9, name), "TABLE_ROCK_LAKE");
    EXPECT_STREQ(gStats->getLakeName(10, name), "");
}

TEST_F(StatisticsTest, ExplorationAndTournamentWinsStayInTheirLakes) {
    gStats->ExplorationFound(0, 0);
    gStats->ExplorationFound(9, 4);
    gStats->ExplorationFound(9, 4);
    for (auto [lake, spot] : {std::pair{10, 0}, {-1, 0}, {0, 5}, {0, -1}})
        gStats->ExplorationFound(lake, spot);
    EXPECT_EQ(gStats->GetExplorationsFound(), 2);
    EXPECT_EQ(gStats->HasSpotBeenFound(9, 4), 1u);
    EXPECT_EQ(gStats->HasSpotBeenFound(9, 3), 0u);
    EXPECT_EQ(gStats->HasSpotBeenFound(10, 0), 0u);

    // Only reward 1 in a tournament or invitational counts.
    gStats->AddTournamentWon(3, 1);
    gGame->gameMode = eGameModeTournament;
    gStats->AddTournamentWon(3, 0);
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kTournamentsWon), 0);
    gStats->AddTournamentWon(3, 1);
    gGame->gameMode = eGameModeInvitational;
    gStats->AddTournamentWon(12, 1); // counted, no lake marked
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kTournamentsWon), 2);
    EXPECT_TRUE(gStats->getTournamentWon(3));
    EXPECT_FALSE(gStats->getTournamentWon(4));
    EXPECT_FALSE(gStats->getTournamentWon(12));

    // The reset clears the records but keeps the lake names.
    gStats->AddLakeScore("FORK", 0.0f, 2.0f, eLMBass);
    gStats->Reset();
    EXPECT_EQ(gStats->GetExplorationsFound(), 0);
    EXPECT_FALSE(gStats->getTournamentWon(3));
    EXPECT_EQ(gStats->getLakeWeight(2), 0.0f);
    gGame->gameMode = eGameModeNone;
    gStats->AddLakeScore("FORK", 0.0f, 2.0f, eLMBass);
    EXPECT_EQ(gStats->getLakeWeight(2), 2.0f);
}

TEST_F(StatisticsTest, TheSavedImageKeepsItsLayout) {
    gStats->intStatistics[0] = 0x01020304;
    gStats->intStatistics[46] = 7;
    gStats->floatStatistics[9] = 1.5f;
    gStats->ExplorationFound(1, 2);
    gGame->gameMode = eGameModeNone;
    gStats->AddLakeScore("OUACHITA", 0.0f, 3.0f, eLMBass);
    EXPECT_EQ(gStats->save("ignored"), 1u);
    const uint8_t* image = gStats->saveImage;
    EXPECT_EQ(image[0], 0x01);
    EXPECT_EQ(image[3], 0x04);
    EXPECT_EQ(getBigS32(image + 184), 7);
    EXPECT_EQ(getBigFloat(image + 188 + 36), 1.5f);
    const uint8_t* ouachita = image + 240 + 52;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ouachita + 4)), "OUACHITA");
    EXPECT_EQ(getBigFloat(ouachita + 36), 3.0f);
    EXPECT_EQ(ouachita[44 + 2], 1);

    // Loading takes every piece back but the lake names, which are the game's.
    uint8_t copy[CStatistics::kImageSize];
    std::memcpy(copy, image, sizeof copy);
    std::memset(copy + 240 + 4, 'A', 32);
    std::memset(copy + 240 + 52 + 4, 0, 32);
    gStats->Reset();
    gStats->load(copy);
    EXPECT_EQ(gStats->GetIntStat(0), 0x01020304);
    EXPECT_EQ(gStats->GetFloatStat(9), 1.5f);
    EXPECT_EQ(gStats->HasSpotBeenFound(1, 2), 1u);
    char name[CStatistics::kLakeNameSize + 1];
    EXPECT_STREQ(gStats->getLakeName(0, name), "AMISTAD");
    EXPECT_STREQ(gStats->getLakeName(1, name), "OUACHITA");
    EXPECT_EQ(gStats->getLakeWeight(1), 3.0f);
}

TEST_F(StatisticsTest, FavouritesWithoutAnInventoryAreEmpty) {
    // The test program loads no catalogue: no tackle box to name an item from.
    EXPECT_STREQ(gStats->GetFavoredRod(), "");
    EXPECT_STREQ(gStats->GetSuccessfulLure(), "");
}

class StatisticsScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        CStatistics::initClass();
        gStats->Reset();
    }
    void TearDown() override {
        gStats->Reset();
        VeskaTestVM::TearDown();
    }
    // Calls the method: the result slot when it has one, the object word, then
    // the arguments. The result word.
    static uint32_t call(const char* name, CStatistics* stats, std::vector<uint32_t> words, bool result,
                         EProcessTickResult expected = eProcessTickIdle, const char* message = "") {
        words.insert(words.begin(), stats ? toAddr32(stats) : 0u);
        if (result) words.insert(words.begin(), 0u);
        words.resize(8, 0u);
        DynamicString error;
        EXPECT_EQ(callVeskaExport(name, words.data(), error), expected) << name;
        EXPECT_STREQ(error.c_str() ? error.c_str() : "", message) << name;
        return words[0];
    }
    static uint32_t f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    }
};

TEST_F(StatisticsScript, MethodsReachTheStatisticsAndANullObjectRaises) {
    const char* entered = "void CStatistics::AddTournamentEntered{@CStatistics}(int)";
    const char* egg = "int CStatistics::EasterEggFound{@CStatistics}(int)";
    const char* casting = "void CStatistics::SaveCastingChallengeScore{@CStatistics}(int)";
    const char* race = "void CStatistics::SaveBoatRaceScore{@CStatistics}(float)";
    const char* found = "void CStatistics::ExplorationFound{@CStatistics}(int,int)";
    const char* hasFound = "bool CStatistics::HasExplorationBeenFound{@CStatistics}(int,int)";
    const char* won = "void CStatistics::AddTournamentWon{@CStatistics}(int,int)";
    const char* getWon = "bool CStatistics::getTournamentWon{@CStatistics}(int)";
    call(entered, gStats, {2}, false);
    call(entered, gStats, {2}, false);
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kTournamentsEntered), 2);
    EXPECT_EQ(call(egg, gStats, {0}, true), 1u);
    EXPECT_EQ(call(egg, gStats, {0}, true), 2u);
    call(casting, gStats, {40}, false);
    call(casting, gStats, {30}, false);
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kBestCastingScore), 40);
    call(race, gStats, {f(61.5f)}, false);
    call(race, gStats, {f(50.0f)}, false);
    EXPECT_EQ(gStats->GetFloatStat(CStatistics::kBoatRaceTime), 61.5f) << "the script keeps the highest";
    call(found, gStats, {4, 1}, false);
    EXPECT_EQ(call(hasFound, gStats, {4, 1}, true), 1u);
    EXPECT_EQ(call(hasFound, gStats, {4, 2}, true), 0u);
    gGame->gameMode = eGameModeTournament;
    call(won, gStats, {4, 1}, false);
    gGame->gameMode = eGameModeNone;
    EXPECT_EQ(call(getWon, gStats, {4}, true), 1u);
    EXPECT_EQ(call(getWon, gStats, {10}, true), 0u);
    // The global holds the statistics' address.
    EXPECT_NE(VeskaVirtualMachine::findExport("@CStatistics gStats"), nullptr);

    const struct {
        const char* name;
        bool result;
        const char* message;
    } nulls[] = {
        {entered, false, "CStatistics::AddTournamentEntered - called on NULL object"},
        {egg, true, "CStatistics::EasterEggFound - called on NULL object"},
        {casting, false, "CStatistics::SaveCastingChallengeScore - called on NULL object"},
        {race, false, "CStatistics::SaveBoatRaceScore - called on NULL object"},
        {found, false, "CStatistics::ExplorationFound - called on NULL object"},
        {hasFound, true, "CStatistics::HasExplorationBeenFound - called on NULL object"},
        {won, false, "CStatistics::AddTournamentWon - called on NULL object"},
        {getWon, true, "CStatistics::getTournamentWon - called on NULL object"},
    };
    for (const auto& n : nulls)
        call(n.name, nullptr, {1, 1}, n.result, eProcessTickNativeException, n.message);
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kEasterEggs), 2) << "a refused call changes nothing";
}

} // namespace
