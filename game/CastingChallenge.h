// The casting challenge: a hot-seat mini-game for one to four players, each
// playing the challenge level in turn while its script scores the casts. The
// match object outlives the level reloads between the turns; after the last
// player the final scores are shown and the players may go again or return to
// the front end. Scripts drive it through "@CastingChallenge gCastingChallenge".
#pragma once

#include <cstdint>

#include "core/qearray.h"

class DynamicString;

// What the two hot-seat matches (the casting challenge and the boat race)
// share: the level played, the players and their turns.
class CHotSeatMatch {
public:
    static constexpr int kMaxPlayers = 4;
    static constexpr int kLevelNameSize = 42;

    bool active = false;
    char levelName[kLevelNameSize] = {};
    int32_t numPlayers = 1;
    int32_t currentPlayer = 0;
    bool scoresShown = false;

protected:
    // Starts a match on the level (the front end's mini-game item): the turn
    // state cleared, the name copied within its field.
    void startOn(const char* level);
    // The player count within one to four.
    static int32_t clampPlayers(int players);
    // The turn's player slot, or null past the four players.
    bool playerSlot() const { return currentPlayer >= 0 && currentPlayer < kMaxPlayers; }
    // Reloads the level for the turn.
    void reloadLevel() const;
    // The "Retry?" question with the callback.
    static void askRetry(void (*answered)());
    // The final text in the scores dialog; once.
    void showFinalScores(const DynamicString& text, void (*retry)());
    // Back to the front end's main menu with the profile saved.
    static void returnToMainMenu();
    // Whether the dialog that just closed was answered yes.
    static bool answeredYes();
};

struct CastingChallengeScore {
    int32_t player = 0;
    int32_t score = 0;
};

class CastingChallenge : public CHotSeatMatch {
public:
    // Starts a match on the challenge level.
    void start(const char* level);
    // While a match runs: back to the first player's turn with no scores. 1.
    int Initialize(int players);
    // The turn's score, kept for the player and counted for the best score.
    void SaveScores(int score);
    // The next player's turn, or after the last the final scores (once).
    void NextPlayer(int);
    // The "Retry?" question; its answer goes to ReturnToMenu.
    static void Retry();
    static void ReturnToMenu();
    // Highest score first.
    static int aiCastingScoreSort(const CastingChallengeScore* a, const CastingChallengeScore* b);

    // Declares the script class "CastingChallenge" and its global.
    static void initClass();
    static void initClass_IMPL();

    int32_t playerScores[kMaxPlayers] = {};
    int32_t perfectCastCombo = 0;
    Array<CastingChallengeScore> scores{8, 0, 0x7FFFFFFF};
    CastingChallengeScore lastScore;
};

extern CastingChallenge* gCastingChallenge;
