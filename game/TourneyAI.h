// Tournament opponents and standings: three computer anglers who are not
// simulated on the lake but catch fish by chance over time, each keeping a
// live well of its five heaviest fish, ranked with the player by the weight of
// their wells; and the standings' saved image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/qearray.h"

class DynamicString;

// One line of the standings: a player and the points won over the series.
// The same 40 bytes are the saved form (points big-endian).
struct TournamentStanding {
    static constexpr int kNameSize = 35;

    uint8_t human = 0;
    char name[kNameSize] = {};
    int32_t points = 0;
};
static_assert(sizeof(TournamentStanding) == 40 && offsetof(TournamentStanding, points) == 36);

// Standings points across the tournaments of a series, kept lowest first.
class TournamentScores {
public:
    static constexpr int kSavedStandings = 5;
    static constexpr int kLoadedStandings = 4;
    static constexpr int kImageSize = kSavedStandings * static_cast<int>(sizeof(TournamentStanding));
    static_assert(kImageSize == 200);

    // Adds points to the entry of that name and kind, or appends one; sorts.
    void AddEntry(const char* name, int points, bool human);
    // 4 minus the index of the first human entry (the player's place among
    // four); 4 without a human entry.
    int getStandingsRank() const;
    // The standings' text, best first under a header line.
    void GetStandings(DynamicString* text) const;
    // Removes every standing.
    void Reset() { entries.empty(); }
    // The first five entries into the profile's image; out again, the image's
    // first four records as they are.
    void SaveToProfile(uint8_t* profileImage) const;
    void LoadFromProfile(const uint8_t* profileImage);
    int count() const { return entries.count; }
    const TournamentStanding& get(int i) const { return entries[i]; }

    // Lowest points first; equal points keep their order.
    static int sortTournamentEntry(const TournamentStanding* a, const TournamentStanding* b);

private:
    void sort();

    Array<TournamentStanding> entries{8, 0, 0x7FFFFFFF};
};

class CTourneyAI {
public:
    static constexpr int kOpponents = 3;
    static constexpr int kMaxPlayers = 1 + kOpponents;
    static constexpr int kWellSize = 5;
    static constexpr int kNameSize = 64;
    static constexpr int kNpcNameCount = 15;
    // Engine time units a second, and an opponent's time between catch checks.
    static constexpr int64_t kTicksPerSecond = 1180000;
    static constexpr int64_t kCheckInterval = 90000000; // about 76 seconds
    static constexpr int64_t kFirstCheckDelay = 30000000;

    struct STourneyPlayer {
        // The well's total less the penalty, never below 0.
        float getScore() const;
        // The heaviest fish, 0 for an empty well.
        float getLargestCatch() const { return wellCount > 0 ? well[0] : 0.0f; }
        // Adds a fish; the well keeps its kWellSize heaviest, heaviest first.
        void addCatch(float weight);
        // One catch check at the engine time: true when a fish was caught.
        bool update(int64_t now);

        char name[kNameSize] = {};
        float total = 0;
        uint8_t human = 0;
        float well[kWellSize + 1] = {};
        int32_t wellCount = 0;
        int64_t interval = 0;
        int64_t nextCheck = 0;
        float penalty = 0; // pounds off the player's score
    };

    static CTourneyAI* getInstance();

    // The players made anew: the human first, then three opponents; the
    // flags and the penalty cleared.
    void reset();
    // One frame: catch checks while fishing is allowed, the penalty after.
    void update();
    // Stops the opponents; resuming moves every next check by the paused time.
    void pause();
    void unpause();
    void addPlayerCatch(float weight);
    void resetPlayerWell();
    // The human's 1-based place, -1 without a human.
    int getPlayerRank() const;
    // The i-th ranked player; false past the last.
    bool getPlayerInfo(int i, const char*& name, float& score, bool& human) const;
    // Ranks the players by score, then by largest fish; the human wins a full tie.
    void sort();
    // The ranking's standings points (10, 7, 5 and 0) into the series.
    void finalizeStandings();
    TournamentScores& getTournamentScores() { return scores; }

    // The engine clock as a 64-bit count that does not wrap.
    int64_t now();
    // The weight of an opponent's catch from a randomly picked fish spawner
    // of the level, when its class is allowed in the tournament; 0 for none.
    // With retry it draws again until an allowed spawner is picked, and
    // gives 0 only when the level holds none.
    float generateAICatchWeight(bool retry);
    float getProbabilityOfAdvance() const;
    float getScaleBoost() const;

    STourneyPlayer players[kMaxPlayers];
    int32_t playerCount = 0;
    STourneyPlayer* humanPlayer = nullptr;
    TournamentScores scores;
    bool intervalsStarted = false;
    bool paused = false;
    int64_t pauseStart = 0;
    int32_t penaltySeconds = 0; // set by the level script

private:
    void createPlayers();
    void startIntervals();

    uint32_t lastClock = 0;
    int64_t clock = 0;
    bool clockStarted = false;
};
