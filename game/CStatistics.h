// The player's statistics. So far the counters, the saved image the profile
// stores, and the reset; the per-lake, rod and lure records travel in the
// image as they were loaded.
#pragma once

#include <cstdint>

class CStatistics {
public:
    static constexpr int kIntStatistics = 47;
    static constexpr int kFloatStatistics = 10;
    static constexpr int kImageSize = 3340;
    static constexpr int kMoneyEarned = 36;  // total cash earned
    static constexpr int kMostCashHeld = 46; // highest cash held

    // Fills the save image from the counters (big-endian).
    void save();
    // Takes counters and records from a save image.
    void load(const uint8_t* image);
    // Every counter and record back to zero.
    void Reset();
    // Adds to an integer statistic; an index outside the counters is ignored.
    void AddIntStat(int index, int amount);

    int32_t intStatistics[kIntStatistics] = {};
    float floatStatistics[kFloatStatistics] = {};
    uint8_t saveImage[kImageSize] = {};
};

extern CStatistics* gStats;
