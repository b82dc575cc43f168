// The casting challenge match.

#include "game/CastingChallenge.h"

#include "core/qestring.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "frontend/CMenuHero.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "sdk/os.h"
#include "ui/InGameMenu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {
CastingChallenge theCastingChallenge;
// The script's view of the match.
Ptr32<CastingChallenge> gCastingChallengeScript;
constexpr float kScoresTextScale = 1.5f;
} // namespace

CastingChallenge* gCastingChallenge = &theCastingChallenge;

// --- the hot-seat matches' shared steps ------------------------------------------------------

void CHotSeatMatch::startOn(const char* level) {
    // The player count is left alone here; Initialize sets it. ReturnToMenu passes levelName
    // itself as the argument, and snprintf between overlapping buffers is undefined, so the test
    // below compares pointers, not text. Another name is cut to 41 characters plus the terminator,
    // and null becomes an empty name.
    active = true;
    currentPlayer = 0;
    scoresShown = false;
    // A match started again on its own level keeps the name it has.
    if (level != levelName) std::snprintf(levelName, sizeof levelName, "%s", level ? level : "");
}

// Out-of-range counts are pulled to the nearest end: 0 gives 1 and 7 gives 4. The upper bound
// keeps every turn inside playerScores.
int32_t CHotSeatMatch::clampPlayers(int players) {
    return std::clamp(players, 1, kMaxPlayers);
}

void CHotSeatMatch::reloadLevel() const {
    gGame->chainToNextLevel(levelName, 0.0f);
}

void CHotSeatMatch::askRetry(void (*answered)()) {
    gInGameDialog->enableDialog(1, answered, "Retry?", "Retry?", nullptr, nullptr, false, false, false);
}

void CHotSeatMatch::showFinalScores(const DynamicString& text, void (*retry)()) {
    scoresShown = true;
    // The host's trace: the dialog's text, a line of the log for each line
    // of it that holds anything.
    for (const char* line = text.c_str(); line && *line;) {
        // Without a closing newline the rest of the text is the last line, and the null set below
        // ends the loop. Blank lines have length 0 and are skipped, so "Final Score\n\nPlayer 1:
        // 120\n" logs two lines.
        const char* end = std::strchr(line, '\n');
        const int length = static_cast<int>(end ? end - line : std::strlen(line));
        if (length > 0) OSReport("Scores: %.*s\n", length, line);
        line = end ? end + 1 : nullptr;
    }
    gInGameDialog->enableDialog(3, retry, "Scores", text.c_str(), nullptr, nullptr, false, false, true);
    gInGameDialog->setDialogTextFontScale(kScoresTextScale);
}

void CHotSeatMatch::returnToMainMenu() {
    g_go_straight_to_mainmenu = true;
    gGame->chainToNextLevel("MAINMENU_OUTDOOR.lvl", 0.0f);
    gPlayerProfile->save();
}

bool CHotSeatMatch::answeredYes() {
    // The answer sits on the one dialog object that the scores and the question share, so it is
    // read in the question's callback, before another dialog is opened.
    return gInGameDialog->answer == eUserSelectionYes;
}

// --- the casting challenge ------------------------------------------------------------------

void CastingChallenge::start(const char* level) {
    startOn(level);
    perfectCastCombo = 0;
    std::fill(std::begin(playerScores), std::end(playerScores), 0);
    scores.empty();
    lastScore = CastingChallengeScore();
}

int CastingChallenge::Initialize(int players) {
    // With no match started the script still gets 1, but nothing changes. The totals in
    // playerScores and lastScore are not touched here; start clears those.
    if (!active) return 1;
    currentPlayer = 0;
    numPlayers = clampPlayers(players);
    perfectCastCombo = 0;
    scoresShown = false;
    scores.empty();
    return 1;
}

void CastingChallenge::SaveScores(int score) {
    // The score is filed under currentPlayer, so a turn's script must save before it calls
    // NextPlayer, or the score lands on the following player. Each call adds an entry to the list,
    // and each entry becomes a line of the final text.
    lastScore.player = currentPlayer;
    lastScore.score = score;
    scores.add(lastScore);
    // After the last of four turns currentPlayer is 4, one past the array, hence the check.
    if (playerSlot()) playerScores[currentPlayer] = score;
    gStats->AddMaxIntStat(CStatistics::kBestCastingScore, score);
}

// Negative means a goes first: 300 against 200 gives 200 - 300 = -100.
int CastingChallenge::aiCastingScoreSort(const CastingChallengeScore* a, const CastingChallengeScore* b) {
    return b->score - a->score;
}

void CastingChallenge::NextPlayer(int) {
    // The turn is advanced before the test. With two players the first call makes it 1 and reloads
    // the level; the second makes it 2, which falls through to the scores. The argument plays no
    // part.
    ++currentPlayer;
    if (currentPlayer < numPlayers) {
        reloadLevel();
        return;
    }
    // A script that calls again after the last turn would otherwise open a second scores dialog.
    // The flag stays up until start or Initialize clears it.
    if (scoresShown) return;
    DynamicString text(numPlayers == 1 ? "Final Score\n\n" : "Final Scores\n\n");
    // Equal scores stay in the order they were played.
    std::stable_sort(scores.begin(), scores.end(),
                     [](const CastingChallengeScore& a, const CastingChallengeScore& b) {
                         // Turns the three-way result into the strict "comes before" that
                         // stable_sort requires; equal scores give false both ways round.
                         return aiCastingScoreSort(&a, &b) < 0;
                     });
    for (const CastingChallengeScore& s : scores) {
        char line[64];
        // Players are stored from 0 and shown from 1. Two full-width integers and the fixed text
        // take at most 35 characters, so the buffer cannot cut a line.
        std::snprintf(line, sizeof line, "Player %d:    %d\n", s.player + 1, s.score);
        text += line;
    }
    showFinalScores(text, Retry);
}

void CastingChallenge::Retry() {
    // Closing the scores dialog leads here, and this question's answer leads to ReturnToMenu.
    askRetry(ReturnToMenu);
}

void CastingChallenge::ReturnToMenu() {
    // The dialog takes a plain function pointer with no object, so the match is reached through
    // the global.
    CastingChallenge& match = *gCastingChallenge;
    if (answeredYes()) {
        // The turn state is reset before the reload is requested, so the new level does not begin
        // with the old turn number and scores.
        match.start(match.levelName);
        match.reloadLevel();
    } else {
        returnToMainMenu();
    }
}

// --- the script class ------------------------------------------------------------------------

namespace {

// The match a proxy was called on; null raises the script's exception.
CastingChallenge* match(VeskaArgs& args, const char* method) {
    // Proxies take the result slot first if they return a value, then the object through this
    // function, then the parameters in prototype order. On null the caller gets null back and must
    // leave the result unwritten.
    CastingChallenge* m = args.object<CastingChallenge>();
    if (!m) veskaNullObjectException("CastingChallenge", method);
    return m;
}

void CastingChallenge_Initialize_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    CastingChallenge* m = match(args, "Initialize");
    const int players = args.getInt();
    if (m) VeskaArgs::setInt(result, m->Initialize(players));
}

void CastingChallenge_SaveScores_proxy(void* block) {
    VeskaArgs args(block);
    CastingChallenge* m = match(args, "SaveScores");
    const int score = args.getInt();
    if (m) m->SaveScores(score);
}

void CastingChallenge_DisplayScores_proxy(void* block) {
    VeskaArgs args(block);
    // Nothing is shown from here apart from the null check; the scores appear through NextPlayer
    // after the last turn.
    match(args, "DisplayScores");
}

void CastingChallenge_NextPlayer_proxy(void* block) {
    VeskaArgs args(block);
    CastingChallenge* m = match(args, "NextPlayer");
    const int player = args.getInt();
    if (m) m->NextPlayer(player);
}

void CastingChallenge_GetCurrentPlayer_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    // Counted from 0. After the last turn it equals the number of players. The prototype's
    // parameter is left unread.
    if (CastingChallenge* m = match(args, "GetCurrentPlayer")) VeskaArgs::setInt(result, m->currentPlayer);
}

void CastingChallenge_GetNumberOfPlayer_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    if (CastingChallenge* m = match(args, "GetNumberOfPlayer")) VeskaArgs::setInt(result, m->numPlayers);
}

void CastingChallenge_getBonusPoints_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    // The bonus is 0 whatever InitialPoints the script passes.
    if (match(args, "getBonusPoints")) VeskaArgs::setInt(result, 0);
}

void CastingChallenge_getPerfectCastCombo_proxy(void* block) {
    VeskaArgs args(block);
    uint8_t* result = args.result();
    if (CastingChallenge* m = match(args, "getPerfectCastCombo"))
        VeskaArgs::setInt(result, m->perfectCastCombo);
}

} // namespace

void CastingChallenge::initClass() {
    VeskaVirtualMachine::exportClass("CastingChallenge", nullptr, -1);
    // The address of this handle, not the handle's value, is given to the virtual machine, so it
    // has to live in static storage.
    gCastingChallengeScript = gCastingChallenge;
    VeskaVirtualMachine::exportGlobalVariable("@CastingChallenge gCastingChallenge", &gCastingChallengeScript,
                                              nullptr, nullptr);
    initClass_IMPL();
}

void CastingChallenge::initClass_IMPL() {
    // Each prototype must agree with its proxy in return type and parameter order, since the proxy
    // unpacks the argument block by hand and no compiler check links the two.
    static const struct {
        const char* prototype;
        void (*proxy)(void*);
    } kFunctions[] = {
        {"int Initialize(int numPlayers)", CastingChallenge_Initialize_proxy},
        {"void SaveScores(int score)", CastingChallenge_SaveScores_proxy},
        {"void DisplayScores(int player)", CastingChallenge_DisplayScores_proxy},
        {"void NextPlayer(int player)", CastingChallenge_NextPlayer_proxy},
        {"int GetCurrentPlayer(int player)", CastingChallenge_GetCurrentPlayer_proxy},
        {"int GetNumberOfPlayer()", CastingChallenge_GetNumberOfPlayer_proxy},
        {"int getBonusPoints(int InitialPoints)", CastingChallenge_getBonusPoints_proxy},
        {"int getPerfectCastCombo()", CastingChallenge_getPerfectCastCombo_proxy},
    };
    for (const auto& f : kFunctions)
        VeskaVirtualMachine::exportNativeFunction("CastingChallenge", f.prototype, f.proxy);
}
