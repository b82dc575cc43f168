// The player's reputation per region: ten career lakes, each with its points
// and the requirement that unlocks its tournament, held as the saved image.
#pragma once

#include <cstdint>

class Reputation {
public:
    static constexpr int kImageSize = 524;
    static constexpr int kRegionCount = 10;
    static constexpr int kRegionSize = 52;
    static constexpr int kRegionNameSize = 44;
    static constexpr int kPointsOffset = 44, kRequirementOffset = 48;
    static constexpr int kCountOffset = kRegionCount * kRegionSize;
    static_assert(kCountOffset + 4 == kImageSize);

    Reputation() { Initialize(); }
    // Sets every region's points to 0.
    void clearData();
    // Fills the regions' names and requirements, points unchanged; 1.
    int Initialize();
    // The points of the named region (without regard to case), 0 for none.
    int getReputation(const char* region) const;
    // In free fishing only: the total-reputation statistic grows by the whole
    // amount, and the named region by as much as its requirement still
    // allows; reaching the requirement unlocks the lake's tournament, says so
    // and, after a few seconds without input, offers to go there. The float
    // is not used. The points added.
    int addReputation(const char* region, int amount, float);

    uint8_t image[kImageSize] = {};

private:
    // The index of the named region (its lake's index), or -1.
    int findRegionIndex(const char* region) const;
    // The record of the named region, or null.
    uint8_t* findRegion(const char* region);
    const uint8_t* findRegion(const char* region) const;
};

// The profile's reputation for the current world set: points added, and the
// points held.
int influencePlayerReputationBy(int amount);
int getPlayerReputation();
