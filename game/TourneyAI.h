// Tournament opponents and standings: three computer anglers who are not
// simulated on the lake but catch fish by chance over time, each keeping a
// live well of its five heaviest fish, ranked with the player by the weight of
// their wells; and the standings' saved image.
#pragma once

#include <cstdint>

class TournamentScores {
public:
    static constexpr int kImageSize = 200; // five standings of 40 bytes

    // Copies the standings into, and out of, the profile's image.
    void SaveToProfile(uint8_t* profileImage) const;
    void LoadFromProfile(const uint8_t* profileImage);
    // Removes every standing.
    void Reset();

    uint8_t standings[kImageSize] = {};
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

    // The engine clock as a 64-bit count that does not wrap.
    int64_t now();
    // The weight of an opponent's catch; 0 for none.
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
