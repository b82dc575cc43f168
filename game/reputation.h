// The player's reputation per region. So far its saved image, carried whole.
#pragma once

#include <cstdint>

class Reputation {
public:
    static constexpr int kImageSize = 524;

    Reputation() { Initialize(); }
    // Sets every region's points to 0.
    void clearData();
    // Fills the regions' names and requirements; 1.
    int Initialize();

    uint8_t image[kImageSize] = {};
};
