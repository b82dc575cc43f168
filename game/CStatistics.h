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
    // Counters the catches and averages use.
    static constexpr int kCasts = 26, kFishCaught = 30, kLegendaryCaught = 31;
    static constexpr int kTournamentsEntered = 38, kTournamentsWon = 39;
    static constexpr int kAverageCast = 0, kAverageWeight = 1, kTotalCastDistance = 5;
    static constexpr int kTotalWeight = 3, kLargestFish = 4, kSuccessRate = 6;

    // Fills the save image from the counters (big-endian).
    void save();
    // Takes counters and records from a save image.
    void load(const uint8_t* image);
    // Every counter and record back to zero.
    void Reset();
    // Adds to an integer statistic; an index outside the counters is ignored.
    void AddIntStat(int index, int amount);
    // A catch for the equipped rod and lure; the argument is not used. The
    // per-rod and per-lure records are not kept yet, so nothing is counted.
    void AddKill(int) {}
    // The catch's weight into the total and the largest, then the averages.
    void RecordFishStats(CFish* fish);
    // The average cast distance, fish weight and tournament success rate.
    void CalculateAverages();

    int32_t intStatistics[kIntStatistics] = {};
    float floatStatistics[kFloatStatistics] = {};
    uint8_t saveImage[kImageSize] = {};
};

extern CStatistics* gStats;
