// The player's statistics: saturating counters, best values, lake scores by
// game mode, exploration, tournament wins, favourites, the reset, the saved
// image's layout, the script class and the statistics page's rows.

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
#include <initializer_list>
#include <string>
#include <vector>

namespace game_statistics_test {
namespace {

// One less than INT_MAX. The cases below expect a counter to stop here even when INT_MAX itself
// was stored, so INT_MAX plus INT_MAX gives this value.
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
        // The slot is written directly, past the adding function, so a case can start from a value
        // such as INT_MAX that adding would not leave there.
        gStats->intStatistics[28] = c.stored;
        EXPECT_EQ(gStats->AddIntStat(28, c.added), c.result) << c.stored << " + " << c.added;
        EXPECT_EQ(gStats->intStatistics[28], c.result);
    }
    // Outside the counters: nothing, and 0.
    for (int n : {-1, 47}) {
        // The integer slots run from 0 to 46, so -1 and 47 are the nearest indexes on either side
        // that must be refused.
        EXPECT_EQ(gStats->AddIntStat(n, 5), 0);
        EXPECT_EQ(gStats->GetIntStat(n), 0);
    }
    EXPECT_EQ(gStats->GetIntStat(46), 0);
    // Slot 46 is the last one in range. Reading back a written 9 shows that the 0 before it was
    // the slot's content and not a refusal.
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
    // The larger value is kept, but the ceiling is tested against the sum of both. 1073741824
    // twice makes 2147483648, past the ceiling, so the ceiling is stored; 1073741823 twice makes
    // exactly 2147483646, which does not pass it, so the value stays as it is.
    for (const auto& c : ints) {
        gStats->intStatistics[44] = c.stored;
        EXPECT_EQ(gStats->AddMaxIntStat(44, c.value), c.result) << c.stored << " " << c.value;
    }
    EXPECT_EQ(gStats->AddMaxIntStat(47, 1), 0);

    gStats->floatStatistics[2] = 2.0e9f;
    // The sum of 4.0e9 passes the ceiling here too. 2147483646 has no exact float, and the nearest
    // one is 2147483648, hence the expected value.
    EXPECT_EQ(gStats->AddMaxFloatStat(2, 2.0e9f), 2147483648.0f);
    gStats->floatStatistics[2] = 10.0f;
    EXPECT_EQ(gStats->AddMaxFloatStat(2, 12.5f), 12.5f);
    EXPECT_EQ(gStats->AddMaxFloatStat(2, 3.0f), 12.5f);
    EXPECT_EQ(gStats->AddFloatStat(5, 2.5f), 2.5f);
    // The float slots end at 9, so slot 10 is refused with 0 for adding as well as for reading.
    EXPECT_EQ(gStats->AddFloatStat(10, 1.0f), 0.0f);
    EXPECT_EQ(gStats->GetFloatStat(10), 0.0f);
    EXPECT_EQ(gStats->GetFloatStat(5), 2.5f);
}

TEST_F(StatisticsTest, BestTimesKeepTheSmallestNonNegativeValue) {
    const struct {
        float value;
        float stored;
    } steps[] = {{95.0f, 95.0f}, {100.0f, 95.0f}, {90.0f, 90.0f}, {-1.0f, 90.0f}};
    // The steps share slot 8 with no reset between them, so their order matters: 95 is stored, 100
    // is slower and refused, 90 replaces it, and -1 is refused although it is smaller.
    for (const auto& s : steps) EXPECT_EQ(gStats->AddMinFloatStat(8, s.value), s.stored) << s.value;
    // A stored 0 takes any value but a negative one.
    gStats->floatStatistics[8] = 0.0f;
    EXPECT_EQ(gStats->AddMinFloatStat(8, -4.0f), 0.0f);
    // Past the ceiling: 0 and nothing changes.
    gStats->floatStatistics[8] = 2.0e9f;
    // The sum is tested as it is for the maxima, but the outcome differs: the maximum stores the
    // ceiling, while the minimum returns 0 and leaves the slot alone. The 0 is therefore not the
    // stored value, and the slot has to be read separately.
    EXPECT_EQ(gStats->AddMinFloatStat(8, 2.0e9f), 0.0f);
    EXPECT_EQ(gStats->floatStatistics[8], 2.0e9f);
}

TEST_F(StatisticsTest, ValuesThatAreNotFiniteChangeNothing) {
    gStats->floatStatistics[3] = 7.0f;
    // Each of these would do harm in one of the three functions: a NaN or an infinity would spoil
    // a sum for good, positive infinity would win a maximum and negative infinity a minimum. The
    // return value is the old 7, not 0 as for a bad index.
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
        // The first two cases both land on lake 3. Without the reset, the weight left by the first
        // would hide a second one that gained nothing.
        gStats->Reset();
        gGame->gameMode = c.mode;
        gStats->AddLakeScore(c.level, 1.5f, 4.25f, eLMBass);
        // The loop reads each record and not just the expected one, so a score that lands in a
        // wrong lake fails as well. The 4.25 goes to the weight and the 1.5 to the second total.
        for (int i = 0; i < CStatistics::kLakeRecords; ++i) {
            EXPECT_EQ(gStats->getLakeWeight(i), i == c.lake ? 4.25f : 0.0f) << c.level << " lake " << i;
            EXPECT_EQ(gStats->getLakeSecondTotal(i), i == c.lake ? 1.5f : 0.0f) << c.level << " lake " << i;
        }
    }
    gGame->gameMode = eGameModeNone;
    // The call is itself the check: a null level name has to return normally.
    gStats->AddLakeScore(nullptr, 0.0f, 1.0f, eLMBass);
    // One byte longer than the name size, which leaves room for a terminator.
    char name[CStatistics::kLakeNameSize + 1];
    // Record 9 is where the TRL case above scored, so that short level name is matched to a record
    // whose own name differs from it.
    EXPECT_STREQ(gStats->getLakeName(9, name), "TABLE_ROCK_LAKE");
    EXPECT_STREQ(gStats->getLakeName(10, name), "");
}

TEST_F(StatisticsTest, ExplorationAndTournamentWinsStayInTheirLakes) {
    gStats->ExplorationFound(0, 0);
    gStats->ExplorationFound(9, 4);
    gStats->ExplorationFound(9, 4);
    // Lakes run from 0 to 9 and spots from 0 to 4; each pair is one step outside one of these
    // ranges.
    for (auto [lake, spot] : {std::pair{10, 0}, {-1, 0}, {0, 5}, {0, -1}})
        gStats->ExplorationFound(lake, spot);
    // Four valid or repeated steps come down to two spots: lake 0 spot 0, and lake 9 spot 4, which
    // was found twice but counts once.
    EXPECT_EQ(gStats->GetExplorationsFound(), 2);
    EXPECT_EQ(gStats->HasSpotBeenFound(9, 4), 1u);
    EXPECT_EQ(gStats->HasSpotBeenFound(9, 3), 0u);
    EXPECT_EQ(gStats->HasSpotBeenFound(10, 0), 0u);

    // Only reward 1 in a tournament or invitational counts.
    gStats->AddTournamentWon(3, 1);
    gGame->gameMode = eGameModeTournament;
    gStats->AddTournamentWon(3, 0);
    // Still 0: the first call had reward 1 but came before the mode was set, and the second had
    // the mode but reward 0.
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kTournamentsWon), 0);
    gStats->AddTournamentWon(3, 1);
    gGame->gameMode = eGameModeInvitational;
    gStats->AddTournamentWon(12, 1); // counted, no lake marked
    // One win for lake 3 in the tournament and one for lake 12 in the invitational. The counter
    // does not depend on the lake index being in range, while the mark for a lake does.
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
    // With no mode the name is compared uncut. In tournament mode a bare name loses its end and
    // matches no lake, as the WYLIE case above shows.
    gGame->gameMode = eGameModeNone;
    gStats->AddLakeScore("FORK", 0.0f, 2.0f, eLMBass);
    // The score finds its record by name, so reaching lake 2 again shows that the name outlived
    // the reset.
    EXPECT_EQ(gStats->getLakeWeight(2), 2.0f);
}

TEST_F(StatisticsTest, TheSavedImageKeepsItsLayout) {
    // Four different bytes make the byte order visible: the image must begin with 01 and have 04
    // at offset 3, the highest byte first.
    gStats->intStatistics[0] = 0x01020304;
    gStats->intStatistics[46] = 7;
    gStats->floatStatistics[9] = 1.5f;
    gStats->ExplorationFound(1, 2);
    gGame->gameMode = eGameModeNone;
    gStats->AddLakeScore("OUACHITA", 0.0f, 3.0f, eLMBass);
    // Saving fills saveImage, which the offsets below read, so the values have to be set before
    // this call.
    EXPECT_EQ(gStats->save("ignored"), 1u);
    const uint8_t* image = gStats->saveImage;
    EXPECT_EQ(image[0], 0x01);
    EXPECT_EQ(image[3], 0x04);
    // The 47 integers of 4 bytes take offsets 0 to 187, so slot 46 is at 46 * 4 = 184.
    EXPECT_EQ(getBigS32(image + 184), 7);
    // The floats follow at 188, and slot 9 is 9 * 4 = 36 bytes further on.
    EXPECT_EQ(getBigFloat(image + 188 + 36), 1.5f);
    // The lake records start at 240 and are 52 bytes each, so lake 1 is at 292. Within a record
    // the name is at 4, the weight at 36 and the spot marks at 44, one byte a spot. Moving a field
    // would make existing images load wrongly.
    const uint8_t* ouachita = image + 240 + 52;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ouachita + 4)), "OUACHITA");
    EXPECT_EQ(getBigFloat(ouachita + 36), 3.0f);
    EXPECT_EQ(ouachita[44 + 2], 1);

    // Loading takes every piece back but the lake names, which are the game's.
    uint8_t copy[CStatistics::kImageSize];
    // image points into the statistics object itself, so the bytes are copied out before they are
    // altered and before the object is reset.
    std::memcpy(copy, image, sizeof copy);
    // Lake 0 gets a name with no terminator in its 32 bytes and lake 1 an empty one. If loading
    // took either, the name checks below would fail.
    std::memset(copy + 240 + 4, 'A', 32);
    std::memset(copy + 240 + 52 + 4, 0, 32);
    // Clearing first means that the values found after the load can only have come from the copy.
    gStats->Reset();
    gStats->load(copy);
    EXPECT_EQ(gStats->GetIntStat(0), 0x01020304);
    EXPECT_EQ(gStats->GetFloatStat(9), 1.5f);
    EXPECT_EQ(gStats->HasSpotBeenFound(1, 2), 1u);
    char name[CStatistics::kLakeNameSize + 1];
    EXPECT_STREQ(gStats->getLakeName(0, name), "AMISTAD");
    EXPECT_STREQ(gStats->getLakeName(1, name), "OUACHITA");
    // The weight of lake 1 is loaded although the name in the same record was blanked, so records
    // are matched by position and not by name.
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
        // The tests below call the methods by their export names, so the class is initialised
        // before the first call.
        CStatistics::initClass();
        gStats->Reset();
    }
    void TearDown() override {
        // gStats is shared with the other tests of the program, so the counts made here are
        // cleared again.
        gStats->Reset();
        VeskaTestVM::TearDown();
    }
    // Calls the method: the result slot when it has one, the object word, then
    // the arguments. The result word.
    static uint32_t call(const char* name, CStatistics* stats, std::vector<uint32_t> words, bool result,
                         EProcessTickResult expected = eProcessTickIdle, const char* message = "") {
        // Both inserts go to the front, so the object word goes in first and the result slot
        // second to end up ahead of it. A call with argument 5 and a result becomes 0, object, 5.
        words.insert(words.begin(), stats ? toAddr32(stats) : 0u);
        if (result) words.insert(words.begin(), 0u);
        // The callee gets a bare pointer and no count, so a short list is padded with zeros to
        // eight words.
        words.resize(8, 0u);
        DynamicString error;
        EXPECT_EQ(callVeskaExport(name, words.data(), error), expected) << name;
        // The error text may be null when nothing was raised, and is then compared as an empty
        // string.
        EXPECT_STREQ(error.c_str() ? error.c_str() : "", message) << name;
        // This is the result only when a result slot was asked for; otherwise the first word is
        // the object's.
        return words[0];
    }
    static uint32_t f(float v) {
        uint32_t w;
        // The bits are copied, not the number converted: 61.5 travels as 0x42760000 and not as 61.
        std::memcpy(&w, &v, 4);
        return w;
    }
};

TEST_F(StatisticsScript, MethodsReachTheStatisticsAndANullObjectRaises) {
    // An export is found by its full signature, with the receiver's type in braces, so a changed
    // parameter type needs a changed string here.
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
    // The method returns the running count, and finding egg 0 a second time counts again.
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
    // A win counts only in a tournament or invitational, so the mode is set just for this call and
    // then put back.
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
    // Two arguments are enough for the longest of these signatures. The result flag has to match
    // the signature, or the null object word would sit in the wrong place.
    for (const auto& n : nulls)
        call(n.name, nullptr, {1, 1}, n.result, eProcessTickNativeException, n.message);
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kEasterEggs), 2) << "a refused call changes nothing";
}

// --- the statistics page's rows ----------------------------------------------------------

TEST(StatsPrinter, EachAddFunctionWritesItsRowAtTheCount) {
    StatsPrinter p;
    p.clear();
    EXPECT_EQ(p.AddHeader("Casts", true), 0);
    EXPECT_EQ(p.AddSpace(), 1);
    EXPECT_EQ(p.AddRow("Number of casts:", 12), 2);
    EXPECT_EQ(p.AddRow("Weight", 2.26f), 3);
    EXPECT_EQ(p.AddRow("Money Earned:", "$%d.00", 40), 4);
    EXPECT_EQ(p.AddHeader2Columns("Lake name", "Total Weight"), 5);
    EXPECT_EQ(p.AddRowSpecialSize("Lakeside Trigger Rod", 0.75f), 6);
    EXPECT_EQ(p.AddHeader("Favored Rod:", false), 7);
    // An assertion, since the loop below reads eight rows and means nothing if fewer were added.
    ASSERT_EQ(p.numRows, 8);

    constexpr unsigned kText = 0xFFFFFAC8u, kHeader = 0xFFF6EB73u, kWhite = 0xFFFFFFFFu;
    // One entry for each call above, in the same order. The weight 2.26 is shown with one decimal
    // as 2.3, and the format given for the money turns 40 into $40.00.
    const struct {
        int columns;
        const char* left;
        const char* right;
        float position;
        unsigned colour, second;
        float scale, spacing;
        int flag;
    } rows[] = {
        {1, "Casts", "", 0.0f, kHeader, kWhite, 1.0f, 0.2f, 1},
        {1, " ", "", 0.0f, kHeader, kWhite, 1.0f, 0.0f, 0},
        {2, "Number of casts:", "12", 0.85f, kText, kWhite, 1.0f, 0.0f, 0},
        {2, "Weight", "2.3", 0.85f, kText, kWhite, 1.0f, 0.0f, 0},
        {2, "Money Earned:", "$40.00", 0.85f, kText, kWhite, 1.0f, 0.0f, 0},
        {2, "Lake name", "Total Weight", 0.85f, kHeader, kHeader, 1.0f, 0.2f, 0},
        {1, "Lakeside Trigger Rod", "", 0.0f, kText, kWhite, 0.75f, 0.0f, 0},
        {1, "Favored Rod:", "", 0.0f, kHeader, kWhite, 1.0f, 0.2f, 0},
    };
    for (int i = 0; i < 8; ++i) {
        const StatsPrinter::Row& r = p.rows[i];
        const auto& e = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.columns, e.columns);
        EXPECT_STREQ(r.text[0], e.left);
        EXPECT_STREQ(r.text[1], e.right);
        EXPECT_STREQ(r.text[2], "");
        EXPECT_EQ(r.position[0], 0.0f);
        EXPECT_EQ(r.position[1], e.position);
        EXPECT_EQ(r.position[2], 0.0f);
        EXPECT_EQ(r.colour, e.colour);
        EXPECT_EQ(r.secondColour, e.second);
        EXPECT_EQ(r.scale, e.scale);
        // 0.2 has no exact binary form, so the spacing is compared with a tolerance; the other
        // numbers are compared exactly.
        EXPECT_FLOAT_EQ(r.spacing, e.spacing);
        EXPECT_EQ(r.flag, e.flag);
    }
    // A fresh row past the count.
    EXPECT_EQ(p.rows[8].columns, 0);
    EXPECT_EQ(p.rows[8].colour, kText);
    EXPECT_EQ(p.rows[8].secondColour, kWhite);
    EXPECT_EQ(p.rows[8].scale, 1.0f);

    // An empty text adds nothing.
    EXPECT_EQ(p.AddHeader("", true), 0);
    EXPECT_EQ(p.AddRow("", 1), 0);
    EXPECT_EQ(p.AddRowSpecialSize("", 1.0f), 0);
    EXPECT_EQ(p.AddHeader2Columns("", "x"), 0);
    EXPECT_EQ(p.numRows, 8);
}

TEST(StatsPrinter, TheListHoldsEightyRowsAndAFullListAddsNothing) {
    StatsPrinter p;
    for (int i = 0; i < 79; ++i) ASSERT_EQ(p.AddSpace(), i);
    EXPECT_EQ(p.AddRow("Last", 7), 79) << "the eightieth row";
    EXPECT_EQ(p.numRows, 80);
    EXPECT_EQ(p.AddRow("Past the end", 8), 0);
    EXPECT_EQ(p.AddSpace(), 0);
    EXPECT_EQ(p.AddRowSpecialSize("Past the end", 1.0f), 0);
    EXPECT_EQ(p.numRows, 80);
    // A refused call returns 0, so the first and last rows are read to show that neither was
    // overwritten.
    EXPECT_STREQ(p.rows[79].text[0], "Last");
    EXPECT_STREQ(p.rows[0].text[0], " ");

    // A split text with room for its first row only.
    StatsPrinter q;
    for (int i = 0; i < 79; ++i) q.AddSpace();
    // 57 characters with their only space at 52: too long for one row, and split after that space
    // into 53 characters and the tail. With one row left, the first part is stored and the tail is
    // dropped.
    const std::string split = std::string(52, 'a') + " tail";
    EXPECT_EQ(q.AddRowSpecialSize(split.c_str(), 1.0f), 79);
    EXPECT_EQ(q.numRows, 80);
    EXPECT_EQ(std::string(q.rows[79].text[0]), std::string(52, 'a') + " ");
}

// Texts made of 'a' with spaces at the given places.
std::string spaced(size_t length, std::initializer_list<size_t> spaces) {
    std::string s(length, 'a');
    // Each place must be below the length, as the index is not checked.
    for (size_t at : spaces) s[at] = ' ';
    return s;
}

TEST(StatsPrinter, LongTextsSplitInTwoAtASpace) {
    const struct {
        std::string text;
        std::string first, second; // second empty: one row
    } cases[] = {
        // 60 characters, spaces at 20 and 52: after character 52.
        {spaced(60, {20, 52}), spaced(53, {20, 52}), " aaaaaaa"},
        // No space from 50 on: the first from 45, then from 40 and on.
        {spaced(60, {20, 47}), spaced(48, {20, 47}), " " + std::string(12, 'a')},
        {spaced(60, {20}), spaced(21, {20}), " " + std::string(39, 'a')},
        {spaced(60, {3}), spaced(4, {3}), " " + std::string(56, 'a')},
        // Fifty characters stay whole; fifty-one split.
        {spaced(50, {10}), spaced(50, {10}), ""},
        {spaced(51, {10}), spaced(11, {10}), " " + std::string(40, 'a')},
        // Without a space: one row, cut to its 63 characters.
        {std::string(70, 'a'), std::string(63, 'a'), ""},
    };
    // Worked through for the first case: the space at 52 ends the first row, which takes
    // characters 0 to 52, 53 in number. The remaining 7 go to the second row behind an added
    // space.
    for (const auto& c : cases) {
        StatsPrinter p;
        SCOPED_TRACE(c.text);
        // The index returned is that of the first row, even when the text takes two.
        EXPECT_EQ(p.AddRowSpecialSize(c.text.c_str(), 0.75f), 0);
        ASSERT_EQ(p.numRows, c.second.empty() ? 1 : 2);
        EXPECT_EQ(std::string(p.rows[0].text[0]), c.first);
        EXPECT_EQ(p.rows[0].scale, 0.75f);
        EXPECT_EQ(p.rows[0].columns, 1);
        if (c.second.empty()) continue;
        EXPECT_EQ(std::string(p.rows[1].text[0]), c.second);
        // The second half keeps the scale and colour of the first, so a split text looks like one
        // entry.
        EXPECT_EQ(p.rows[1].scale, 0.75f);
        EXPECT_EQ(p.rows[1].colour, 0xFFFFFAC8u);
    }
}

TEST_F(StatisticsTest, TheLakeTitlesFollowTheLakeRecords) {
    const char* const titles[] = {"LAKE AMISTAD",      "LAKE OUACHITA",  "LAKE FORK",   "LAKE WYLIE",
                                  "LAKE GUNTERSVILLE", "LAKE CHAMPLAIN", "ONEIDA LAKE", "PICKWICK LAKE",
                                  "LAKE TOHO",         "TABLE ROCK LAKE"};
    const char* const names[] = {"AMISTAD",   "OUACHITA", "FORK",     "WYLIE",     "GUNTERSVILLE",
                                 "CHAMPLAIN", "ONEIDA",   "PICKWICK", "LAKE_TOHO", "TABLE_ROCK_LAKE"};
    // Titles and record names are two separate tables joined only by index, so a lake added or
    // moved in one has to be changed in the other as well.
    for (int i = 0; i < CStatistics::kLakesInUse; ++i) {
        char name[CStatistics::kLakeNameSize + 1];
        EXPECT_STREQ(gStats->getLakeName(i, name), names[i]);
        EXPECT_STREQ(gpLakeFriendlyNames[i], titles[i]);
    }
}

} // namespace
} // namespace game_statistics_test
