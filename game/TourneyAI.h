// Tournament opponents and standings. So far the standings' saved image.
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
    static CTourneyAI* getInstance();
    TournamentScores scores;
};
