// The career's script functions: tournaments begun and ended, standings
// computed and shown, the lodge's lake moving on, unlocks, the penalty and
// reputation, each called as a script calls it.

#include <gtest/gtest.h>

#include "angler/Angler.h"
#include "core/qearray.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "frontend/CMS_BLevelSelect.h"
#include "game/TourneyAI.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "game/tolvane.h"
#include "tests/game/career_fixture.h"
#include "tests/support/veska_assembler.h"
#include "ui/InGameMenu.h"
#include "ui/overlay.h"

#include <cstring>
#include <vector>

namespace game_tolvane_globals_test {
namespace {

using Op = EVeskaOpcode;
using A = VeskaAssembler;

// Calls the exported career functions against the program's global state, with the fixture's own
// angler as the hero. The hero pointer and the cash are saved and put back; the tournament
// players, the dialog, the tournament well and the lodge's lake index are reset, so that one test
// does not affect the next.
class TolvaneGlobalsScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        TolvaneGlobals::initClass();
        gStats->Reset();
        savedHero = gHeroList[0];
        gHeroList[0] = &angler;
        ai.reset();
        ai.scores.Reset();
        savedCash = gPlayerProfile->cash;
        gInGameDialog->reset();
        gInGameDialog->buildTree();
        gGame->retryOffered = false;
    }
    void TearDown() override {
        // The list still points at the fixture's angler, which goes away with the fixture, so the
        // old hero must be back before then.
        gHeroList[0] = savedHero;
        gPlayerProfile->cash = savedCash;
        gStats->Reset();
        ai.scores.Reset();
        ai.penaltySeconds = 0;
        gInGameDialog->reset();
        gOverlay->root.tournamentWell.reset();
        g_orvanta_selected_level_index = 0;
        VeskaTestVM::TearDown();
    }
    static uint32_t call(const char* name, std::vector<uint32_t> words = {}) {
        // The export receives a bare pointer, so the words are padded to eight. The first word is
        // where a result comes back.
        words.resize(8, 0u);
        DynamicString error;
        EXPECT_EQ(callVeskaExport(name, words.data(), error), eProcessTickIdle)
            << name << " " << error.c_str();
        return words[0];
    }
    // The level script's reward: 600 less 100 a place (500 for the winner).
    static void loadRewardScript() {
        VeskaAssembler a{"reward"};
        a.exportLine('C', static_cast<uint32_t>(a.here()), "GetTournamentCashReward"); // the name levels bind
        a.function("int GetTournamentCashReward(int)");
        // The place arrives at frame -4 and the result is built at frame -8. For place 3 that is 3
        // * -100 = -300, plus 600 = 300.
        a.op(Op::ENTER, A::imm16(16));
        a.op(Op::MULI, A::frame(-8), A::frame(-4), A::imm16(-100));
        a.op(Op::ADDI, A::frame(-8), A::frame(-8), A::imm16(600));
        a.op(Op::RET);
        ASSERT_NE(loadVeskaProgramOrFail(a), nullptr);
    }
    // The human at the place (1 to 4) among three opponents.
    void rankHumanAt(int place) {
        // Earlier catches are dropped first, so a second call in the same test ranks the players
        // afresh.
        for (int i = 0; i < ai.playerCount; ++i) {
            CTourneyAI::STourneyPlayer& p = ai.players[i];
            p.wellCount = 0;
            p.total = 0;
        }
        int weight = 10;
        for (int i = 0, opponent = 0; i < CTourneyAI::kMaxPlayers; ++i) {
            CTourneyAI::STourneyPlayer& p = ai.players[i];
            // The human takes the wanted rank and the opponents fill the others in order. For
            // place 3 the opponents get ranks 1, 2 and 4, so their catches weigh 9, 8 and 6
            // against the human's 7.
            const int rank = p.human ? place : (opponent < place - 1 ? opponent + 1 : opponent + 2);
            if (!p.human) ++opponent;
            p.addCatch(static_cast<float>(weight - rank));
        }
        // The rank is read after sorting, since the catches alone do not reorder the players.
        ai.sort();
        ASSERT_EQ(ai.getPlayerRank(), place);
    }
    CTourneyAI& ai = *CTourneyAI::getInstance();
    CAngler angler;
    CActor* savedHero = nullptr;
    float savedCash = 0;
};

TEST_F(TolvaneGlobalsScript, EndingATournamentPaysTheScriptsRewardForThePlace) {
    loadRewardScript();
    gPlayerProfile->cash = 0;
    rankHumanAt(1);
    call("void endTournament()");
    EXPECT_EQ(gPlayerProfile->cash, 500.0f);
    EXPECT_FALSE(gGame->retryOffered);
    rankHumanAt(3);
    call("void endTournament()");
    // The reward is added to the cash: 500 from the win plus 300 for third place. The retry is
    // offered now, but was not for the winner.
    EXPECT_EQ(gPlayerProfile->cash, 800.0f);
    EXPECT_TRUE(gGame->retryOffered);
    // Without an angler hero nothing happens.
    gHeroList[0] = nullptr;
    call("void endTournament()");
    EXPECT_EQ(gPlayerProfile->cash, 800.0f);
}

TEST_F(TolvaneGlobalsScript, WithoutTheRewardFunctionNothingIsPaid) {
    gPlayerProfile->cash = 20;
    rankHumanAt(2);
    call("void endTournament()");
    EXPECT_EQ(gPlayerProfile->cash, 20.0f);
    EXPECT_TRUE(gGame->retryOffered) << "the name is left to bind late, so the place is still noted";
}

TEST_F(TolvaneGlobalsScript, StandingsAreComputedShownAndRankedForTheScript) {
    rankHumanAt(2);
    call("void calcStandings()");
    EXPECT_EQ(call("int getStandingsResult()"), 2u);
    // Showing the standings also moves the lodge's lake on by one. Index 4 is the last of the
    // five, so the first call wraps to 0 and the second moves to 1.
    g_orvanta_selected_level_index = 4;
    call("void displayStandings()");
    EXPECT_TRUE(gInGameDialog->shown);
    EXPECT_EQ(gInGameDialog->kind, InGameDialog::kText);
    EXPECT_STREQ(gInGameDialog->textDialog->title, "Standings");
    EXPECT_EQ(g_orvanta_selected_level_index, 0) << "the lodge's lake wraps after the fifth";
    call("void displayStandings()");
    EXPECT_EQ(g_orvanta_selected_level_index, 1);
    call("void resetStandings()");
    EXPECT_EQ(ai.getTournamentScores().count(), 0);
    // With the scores cleared, the human is reported last of the four.
    EXPECT_EQ(call("int getStandingsResult()"), 4u);
    call("void setPenaltySeconds(int)", {61});
    EXPECT_EQ(ai.penaltySeconds, 61);
}

TEST_F(TolvaneGlobalsScript, BeginningATournamentCopiesTheAllowedClasses) {
    Array<FastString> classes;
    classes.add(FastString());
    classes[0] = "CLMBass";
    classes.add(FastString());
    classes[1] = "CSMBass";
    // An entry from before the call, which must be gone afterwards: the new list replaces the old
    // one and is not added to it.
    gOverlay->root.tournamentWell.allowedClasses.add(DynamicString("COld"));
    // The script passes the list as the 32-bit address of the array, which has to stay alive
    // during the call.
    call("void beginTournament(@StringList)", {toAddr32(&classes)});
    const TournamentWell& well = gOverlay->root.tournamentWell;
    ASSERT_EQ(well.allowedClasses.count, 2);
    // The class was added as CLMBass, so the comparison ignores case.
    EXPECT_TRUE(well.isAllowed("clmbass"));
    EXPECT_FALSE(well.isAllowed("COld"));
    call("void beginTournament(@StringList)", {0u});
    EXPECT_EQ(well.allowedClasses.count, 0) << "a null list allows nothing";
}

TEST_F(TolvaneGlobalsScript, UnlocksAndReputationReachTheProfile) {
    const int savedLevels = g_tolvane_num_levels;
    g_tolvane_num_levels = 4;
    // Cleared first, so that the entries found set below can only come from the two calls.
    std::memset(gPlayerProfile->levelUnlocks, 0, sizeof gPlayerProfile->levelUnlocks);
    call("void unlockLevel(int)", {2});
    call("void unlockTournament(int)", {3});
    // Levels and tournaments share one array: level 2 sets entry 4 and tournament 3 sets entry 7.
    EXPECT_EQ(gPlayerProfile->levelUnlocks[4], 1);
    EXPECT_EQ(gPlayerProfile->levelUnlocks[7], 1);
    g_tolvane_num_levels = savedLevels;
    std::memset(gPlayerProfile->levelUnlocks, 0, sizeof gPlayerProfile->levelUnlocks);
    // With only entry 0 unlocked, the reputation is still expected to be 0.
    gPlayerProfile->levelUnlocks[0] = 1;
    EXPECT_EQ(call("int getPlayerReputation()"), 0u);
}

} // namespace
} // namespace game_tolvane_globals_test
