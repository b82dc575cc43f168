// The hot-seat matches: turns, final scores and times in their dialog, the
// retry question's two answers, the best-score statistics, the player count's
// bounds and the script classes.

#include <gtest/gtest.h>

#include "entity/game_base.h"
#include "frontend/CMenuHero.h"
#include "game/BoatRace.h"
#include "game/CastingChallenge.h"
#include "game/player_profile.h"
#include "tests/game/save_fixture.h"
#include "tests/support/veska_assembler.h"
#include "ui/InGameMenu.h"

#include <cstring>
#include <string>
#include <vector>

namespace game_hot_seat_test {
namespace {

// On a disc with the save icon and a NAND, since declining a retry saves.
class HotSeatTest : public testsupport::SaveGameTest {
protected:
    // The base fixture runs first, then the state shared by all these tests is set to known
    // values: no game mode, a dialog that is reset before its tree is built, and an empty level
    // name, so a name found there later was put there by the test.
    void SetUp() override {
        SaveGameTest::SetUp();
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeNone;
        gInGameDialog->reset();
        gInGameDialog->buildTree();
        gLevelToLoad[0] = 0;
        g_go_straight_to_mainmenu = false;
    }
    void TearDown() override {
        gInGameDialog->reset();
        gLevelToLoad[0] = 0;
        g_go_straight_to_mainmenu = false;
        // Cleared here and not in SetUp, so a value set during one test does not reach the next.
        quitLevel = false;
        gGame->gameMode = savedMode;
        SaveGameTest::TearDown();
    }
    int32_t savedMode = 0;
    // The open dialog's title and message.
    static const char* title() {
        // The yes/no question has its own window with its own title; every other kind takes its
        // title from the message dialog.
        return gInGameDialog->kind == InGameDialog::kYesNo ? gInGameDialog->yesNoWindow->title
                                                           : gInGameDialog->messageDialog->title;
    }
    static const char* text() { return gInGameDialog->messageDialog->message; }
    // The dialog's question closed with the answer.
    static void answer(int selection) { gInGameDialog->disableDialog(selection); }
};

TEST_F(HotSeatTest, ChallengeTurnsReloadTheLevelThenTheFinalScoresShowOnce) {
    CastingChallenge& c = *gCastingChallenge;
    c.start("CASTING_CHALLENGE_1.lvl");
    gGame->setupPartyGame(3);
    EXPECT_EQ(c.Initialize(3), 1);
    for (int score : {10, 30, 20}) {
        // Emptied before each turn, since the name left by the turn before would otherwise satisfy
        // the check below.
        gLevelToLoad[0] = 0;
        c.SaveScores(score);
        c.NextPlayer(0);
        // NextPlayer has already moved the turn on, so this holds with 1 and 2 after the first two
        // turns. After the third, currentPlayer is 3 and the name must stay empty.
        if (c.currentPlayer < 3) {
            EXPECT_STREQ(gLevelToLoad, "CASTING_CHALLENGE_1.lvl");
        }
    }
    EXPECT_STREQ(gLevelToLoad, "") << "no reload after the last turn";
    // Slots count from 0 while the dialog counts from 1: slot 1 is the text's Player 2.
    EXPECT_EQ(c.playerScores[1], 30);
    EXPECT_TRUE(gInGameDialog->shown);
    EXPECT_EQ(gInGameDialog->kind, 3);
    EXPECT_STREQ(title(), "Scores");
    EXPECT_STREQ(text(), "Final Scores\n\nPlayer 2:    30\nPlayer 3:    20\nPlayer 1:    10\n");
    EXPECT_EQ(gInGameDialog->callback, &CastingChallenge::Retry);
    // The greatest of the three scores, not the 20 saved last.
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kBestCastingScore), 30);
    // Again after the scores: only the turn moves on.
    gInGameDialog->reset();
    gInGameDialog->buildTree();
    // Moves currentPlayer from 3 to 4. The scores appeared when it reached the player count, so
    // going beyond the count must not show them again.
    c.NextPlayer(0);
    EXPECT_EQ(c.currentPlayer, 4);
    EXPECT_FALSE(gInGameDialog->shown);
}

TEST_F(HotSeatTest, OnePlayerAndEqualScoresKeepTheirOrder) {
    CastingChallenge& c = *gCastingChallenge;
    c.start("CASTING_CHALLENGE_1.lvl");
    c.Initialize(1);
    c.SaveScores(7);
    c.NextPlayer(0);
    // With one player the heading is the singular "Final Score".
    EXPECT_STREQ(text(), "Final Score\n\nPlayer 1:    7\n");

    // Starting again must drop the 7 from the match before, or the list below would hold a fifth
    // line.
    c.start("CASTING_CHALLENGE_1.lvl");
    c.Initialize(4);
    for (int score : {5, 9, 5, 5}) {
        c.SaveScores(score);
        c.NextPlayer(0);
    }
    // The 9 comes first, and the three equal fives stay in turn order 1, 3, 4. A sort that is not
    // stable could swap them.
    EXPECT_STREQ(text(), "Final Scores\n\nPlayer 2:    9\nPlayer 1:    5\nPlayer 3:    5\nPlayer 4:    5\n");
}

TEST_F(HotSeatTest, RetryingStartsOverAndDecliningReturnsToTheMenu) {
    CastingChallenge& c = *gCastingChallenge;
    c.start("CASTING_CHALLENGE_1.lvl");
    c.Initialize(2);
    c.SaveScores(3);
    // Called without NextPlayer, so the match is left during the first player's turn with one
    // score recorded.
    CastingChallenge::Retry();
    EXPECT_EQ(gInGameDialog->kind, 1);
    EXPECT_STREQ(title(), "Retry?");
    answer(eUserSelectionYes);
    EXPECT_EQ(c.currentPlayer, 0);
    EXPECT_EQ(c.scores.count, 0);
    EXPECT_EQ(c.playerScores[0], 0);
    EXPECT_STREQ(gLevelToLoad, "CASTING_CHALLENGE_1.lvl");
    EXPECT_FALSE(g_go_straight_to_mainmenu);
    EXPECT_EQ(gStats->GetIntStat(CStatistics::kBestCastingScore), 3) << "an abandoned turn still counts";

    CastingChallenge::Retry();
    // The level name still holds the challenge's level from the first answer, so the check below
    // shows that declining replaces it.
    answer(eUserSelectionNo);
    EXPECT_TRUE(g_go_straight_to_mainmenu);
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_OUTDOOR.lvl");
}

TEST_F(HotSeatTest, PlayerCountsStayWithinTheFourSlots) {
    CastingChallenge& c = *gCastingChallenge;
    c.active = false;
    c.numPlayers = 2;
    // The result is 1 even when no match is active and the count is left alone, so it does not
    // tell whether the count was taken.
    EXPECT_EQ(c.Initialize(3), 1);
    EXPECT_EQ(c.numPlayers, 2) << "no match started: nothing";
    c.start("CASTING_CHALLENGE_1.lvl");
    const struct {
        int asked;
        int kept;
    } cases[] = {{0, 1}, {1, 1}, {4, 4}, {5, 4}, {-3, 1}};
    for (const auto& k : cases) {
        c.Initialize(k.asked);
        EXPECT_EQ(c.numPlayers, k.kept) << k.asked;
        // setupPartyGame takes an unsigned count: -3 would arrive as 4294967293 and be kept as 4,
        // not as the 1 that Initialize gives.
        if (k.asked < 0) continue;
        gGame->setupPartyGame(static_cast<unsigned>(k.asked));
        EXPECT_EQ(gBoatRace->numPlayers, k.kept) << k.asked;
        EXPECT_EQ(gCastingChallenge->numPlayers, k.kept) << k.asked;
    }
    // The largest unsigned value must be limited to 4 before it is treated as signed; read as -1
    // it would give 1.
    gGame->setupPartyGame(0xFFFFFFFFu);
    EXPECT_EQ(gBoatRace->numPlayers, 4);
    // A turn past the fourth is recorded without a player slot.
    c.currentPlayer = 4;
    c.SaveScores(12);
    EXPECT_EQ(c.scores[c.scores.count - 1].player, 4);
    for (int s : c.playerScores) EXPECT_EQ(s, 0);
    // A level name is cut within its field.
    const std::string longName(80, 'L');
    c.start(longName.c_str());
    // The comparison reads up to the terminator, so it shows both that 41 of the 80 letters are
    // kept and that the name is terminated.
    EXPECT_EQ(std::string(c.levelName), std::string(41, 'L'));
}

TEST_F(HotSeatTest, RaceTimesListShortestFirstInMinutesAndSeconds) {
    BoatRace& r = *gBoatRace;
    r.start("RACE_1.lvl");
    r.Initialize(2);
    // Set before SaveScores, which puts the flag into the record of the turn being saved.
    r.setPlayerWon(true);
    r.SaveScores(95);
    r.NextPlayer(0);
    EXPECT_STREQ(gLevelToLoad, "RACE_1.lvl");
    r.SaveScores(80);
    r.NextPlayer(0);
    EXPECT_STREQ(text(), "Final Times\n\nPlayer 2      1:20\nPlayer 1      1:35\n");
    // The final listing reorders the records themselves: the 80 of player 2 moves to index 0 and
    // the 95 of player 1 to index 1.
    EXPECT_TRUE(r.scores[1].won) << "player 1's record";
    EXPECT_EQ(gStats->GetFloatStat(CStatistics::kBoatRaceTime), 80.0f) << "the best time is the least";

    // Seconds are padded to two digits and minutes are not: 125 is 2 times 60 plus 5, shown as
    // 2:05, and 600 gives 10:00.
    const struct {
        int time;
        const char* text;
    } cases[] = {{9, "Final Time\n\nPlayer 1      0:09\n"},
                 {600, "Final Time\n\nPlayer 1      10:00\n"},
                 {125, "Final Time\n\nPlayer 1      2:05\n"}};
    for (const auto& k : cases) {
        r.start("RACE_1.lvl");
        r.Initialize(1);
        r.SaveScores(k.time);
        r.NextPlayer(0);
        EXPECT_STREQ(text(), k.text) << k.time;
    }
}

TEST_F(HotSeatTest, AnEndedTurnIsRacedAgainKeepingTheMatch) {
    BoatRace& r = *gBoatRace;
    r.start("RACE_1.lvl");
    r.Initialize(2);
    r.SaveScores(70);
    r.NextPlayer(0);
    // Ends the second player's turn before a time is saved. The m_bRetry flag it sets makes a yes
    // repeat this turn instead of restarting the match.
    r.terminateBoatRace();
    EXPECT_TRUE(BoatRace::m_bRetry);
    EXPECT_STREQ(title(), "Retry?");
    answer(eUserSelectionYes);
    EXPECT_EQ(r.currentPlayer, 1);
    EXPECT_EQ(r.scores.count, 1) << "the first player's record stays";
    EXPECT_FALSE(BoatRace::m_bRetry);
    EXPECT_STREQ(gLevelToLoad, "RACE_1.lvl");
    // After the final times, yes restarts the whole match; no goes back.
    r.SaveScores(60);
    r.NextPlayer(0);
    // Asked directly, with m_bRetry false, so the same yes now clears the turn and the records.
    BoatRace::Retry();
    answer(eUserSelectionYes);
    EXPECT_EQ(r.currentPlayer, 0);
    EXPECT_EQ(r.scores.count, 0);
    r.terminateBoatRace();
    // Declining must clear m_bRetry too, or the next match's retry question would repeat a turn
    // instead of starting over.
    answer(eUserSelectionNo);
    EXPECT_FALSE(BoatRace::m_bRetry);
    EXPECT_TRUE(g_go_straight_to_mainmenu);
    EXPECT_STREQ(gLevelToLoad, "MAINMENU_OUTDOOR.lvl");
}

// --- the script classes ---------------------------------------------------------------------

class HotSeatScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        CastingChallenge::initClass();
        BoatRace::initClass();
    }
    // Calls an export by its full signature and returns the first word. The words are laid out as
    // an optional result slot, the object's address (0 for null), then the arguments: Initialize
    // with 3 passes 0, the address, 3. For a void function the returned word is not a result.
    static uint32_t call(const char* name, void* object, std::vector<uint32_t> words, bool result,
                         const char* message = nullptr) {
        words.insert(words.begin(), object ? toAddr32(object) : 0u);
        if (result) words.insert(words.begin(), 0u);
        // Pads the block with zeros to eight words, whatever the number of arguments.
        words.resize(8, 0u);
        DynamicString error;
        EXPECT_EQ(callVeskaExport(name, words.data(), error),
                  message ? eProcessTickNativeException : eProcessTickIdle)
            << name;
        // A null string and an empty one differ for EXPECT_STREQ, so an error without text is
        // compared as empty.
        EXPECT_STREQ(error.c_str() ? error.c_str() : "", message ? message : "") << name;
        return words[0];
    }
};

TEST_F(HotSeatScript, TheFunctionsReachTheMatchesAndANullMatchRaises) {
    // Without a started match, Initialize would leave the player count alone and the 3 expected
    // below would fail.
    gCastingChallenge->start("CASTING_CHALLENGE_1.lvl");
    const struct {
        const char* name;
        void* object;
        std::vector<uint32_t> args;
        bool result;
        uint32_t expected;
    } calls[] = {
        {"int CastingChallenge::Initialize{@CastingChallenge}(int)", gCastingChallenge, {3}, true, 1},
        {"int CastingChallenge::GetNumberOfPlayer{@CastingChallenge}()", gCastingChallenge, {}, true, 3},
        {"int CastingChallenge::GetCurrentPlayer{@CastingChallenge}(int)", gCastingChallenge, {9}, true, 0},
        {"int CastingChallenge::getBonusPoints{@CastingChallenge}(int)", gCastingChallenge, {50}, true, 0},
        {"int CastingChallenge::getPerfectCastCombo{@CastingChallenge}()", gCastingChallenge, {}, true, 0},
        {"int BoatRace::GetNumberOfPlayer{@BoatRace}()",
         gBoatRace,
         {},
         true,
         static_cast<uint32_t>(gBoatRace->numPlayers)},
    };
    // The order of the table matters: Initialize sets the count that GetNumberOfPlayer then reads.
    for (const auto& c : calls) EXPECT_EQ(call(c.name, c.object, c.args, c.result), c.expected) << c.name;
    call("void CastingChallenge::SaveScores{@CastingChallenge}(int)", gCastingChallenge, {44}, false);
    EXPECT_EQ(gCastingChallenge->playerScores[0], 44);
    EXPECT_NE(VeskaVirtualMachine::findExport("@CastingChallenge gCastingChallenge"), nullptr);
    EXPECT_NE(VeskaVirtualMachine::findExport("@BoatRace gBoatRace"), nullptr);

    const struct {
        const char* name;
        bool result;
        const char* message;
    } nulls[] = {
        {"int CastingChallenge::Initialize{@CastingChallenge}(int)", true,
         "CastingChallenge::Initialize - called on NULL object"},
        {"void CastingChallenge::DisplayScores{@CastingChallenge}(int)", false,
         "CastingChallenge::DisplayScores - called on NULL object"},
        {"void CastingChallenge::NextPlayer{@CastingChallenge}(int)", false,
         "CastingChallenge::NextPlayer - called on NULL object"},
        {"int BoatRace::Initialize{@BoatRace}(int)", true, "BoatRace::Initialize - called on NULL object"},
        {"void BoatRace::setPlayerWon{@BoatRace}(bool)", false,
         "BoatRace::setPlayerWon - called on NULL object"},
        {"void BoatRace::terminateBoatRace{@BoatRace}()", false,
         "BoatRace::terminateBoatRace - called on NULL object"},
    };
    // Each call gets the argument 1, including terminateBoatRace, which declares none; the null
    // object must be refused first.
    for (const auto& n : nulls) call(n.name, nullptr, {1}, n.result, n.message);
    // The flag is static and could be set without an object, so this shows that terminateBoatRace
    // raises before touching it.
    EXPECT_FALSE(BoatRace::m_bRetry) << "a refused call changes nothing";
}

} // namespace
} // namespace game_hot_seat_test
