// The player's statistics. So far the counters, the saved image the profile
// stores, and the reset; the per-lake, rod and lure records travel in the
// image as they were loaded.
#pragma once

#include <cstdint>

class CFish;

class CStatistics {
public:
    static constexpr int kIntStatistics = 47;
    static constexpr int kFloatStatistics = 10;
    static constexpr int kImageSize = 3340;
    static constexpr int kMoneyEarned = 36;  // total cash earned
    static constexpr int kMostCashHeld = 46; // highest cash held
    static constexpr int kCastsLanded = 26, kPerfectCasts = 27, kFishCaught = 30, kLegendaryCaught = 31;
    static constexpr int kTournamentsEntered = 38, kTournamentsWon = 39;
    static constexpr int kFavoredRod = 40, kFavoredLure = 41;
    static constexpr int kAverageCast = 0, kAverageWeight = 1, kLongestCast = 2, kTotalWeight = 3;
    static constexpr int kTotalCastDistance = 5, kTournamentSuccess = 6;
    static constexpr float kFloatCeiling = 2147483648.0f;
    // The per-item records of the save image: casts and catches per tackle-box
    // index, at most this many rods and lures.
    static constexpr int kRodRecords = 24, kLureRecords = 165;
    // The names the catch's statistics use for the same counters.
    static constexpr int kCasts = kCastsLanded, kSuccessRate = kTournamentSuccess, kLargestFish = 4;

    // Fills the save image from the counters (big-endian).
    void save();
    // Takes counters and records from a save image.
    void load(const uint8_t* image);
    // Every counter and record back to zero.
    void Reset();
    // Adds to an integer statistic; an index outside the counters is ignored.
    void AddIntStat(int index, int amount);
    // A catch for the equipped rod and lure; the argument is not used. The
    // per-rod and per-lure records live in the save image, but only their cast
    // count (AddCast) is placed in them so far; no catch count has a place
    // there yet, so a catch is counted nowhere but in the species counters.
    void AddKill(int) {}
    // The catch's weight into the total and the largest, then the averages.
    void RecordFishStats(CFish* fish);
    // Float statistics: the sum, or the larger of the two, both held below
    // kFloatCeiling; an index outside the counters changes nothing and gives 0.
    float AddFloatStat(int index, float amount);
    float AddMaxFloatStat(int index, float value);
    // One more cast with the equipped rod and lure of the tackle box.
    void AddCast();
    // The most cast rod and lure follow the equipped ones once these pass them.
    void CalculateFavorites();
    // The average cast distance, fish weight and tournament success rate.
    void CalculateAverages();
    // Casts recorded for the rod or lure at that tackle-box index (0 outside).
    int32_t getRodCasts(int rod) const;
    int32_t getLureCasts(int lure) const;

    int32_t intStatistics[kIntStatistics] = {};
    float floatStatistics[kFloatStatistics] = {};
    uint8_t saveImage[kImageSize] = {};
};

extern CStatistics* gStats;
