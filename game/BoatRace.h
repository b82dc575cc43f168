// The boat race: the second hot-seat mini-game, one to four players racing a
// boat on the race level in turn. Each turn's time and whether the player won
// are kept across the level reloads; after the last player the final times
// are shown. A turn may also be retried on its own, keeping the match.
// Scripts drive it through "@BoatRace gBoatRace".
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "game/CastingChallenge.h"

struct BoatRaceScore {
    int32_t player = 0;
    int32_t time = 0; // seconds
    bool won = false;
};

class BoatRace : public CHotSeatMatch {
public:
    // Starts a match on the race level.
    void start(const char* level);
    // While a match runs: back to the first player's turn with no times. 1.
    int Initialize(int players);
    // The turn's time, kept for the player and counted for the best time.
    void SaveScores(int time);
    // Marks the turn won or lost; the hero's boat stops meeting drifting
    // objects.
    void setPlayerWon(bool won);
    // The next player's turn, or after the last the final times (once).
    void NextPlayer(int);
    // Ends the turn with the "Retry?" question: yes races the turn again.
    void terminateBoatRace();
    static void Retry();
    static void ReturnToMenu();
    // Shortest time first.
    static int aiRacingScoreSort(const BoatRaceScore* a, const BoatRaceScore* b);

    // Declares the script class "BoatRace" and its global.
    static void initClass();
    static void initClass_IMPL();

    // A retry of the current turn is answered.
    static bool m_bRetry;

    int32_t playerTimes[kMaxPlayers] = {};
    bool playerWon[kMaxPlayers] = {};
    Array<BoatRaceScore> scores{8, 0, 0x7FFFFFFF};
    BoatRaceScore lastScore;

private:
    void restart();
};

extern BoatRace global_boat_race;
extern BoatRace* gBoatRace;
