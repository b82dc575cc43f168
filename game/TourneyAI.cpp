// Tournament opponents and standings.

#include "game/TourneyAI.h"

#include <cstring>

void TournamentScores::SaveToProfile(uint8_t* profileImage) const {
    std::memcpy(profileImage, standings, kImageSize);
}

void TournamentScores::LoadFromProfile(const uint8_t* profileImage) {
    std::memcpy(standings, profileImage, kImageSize);
}

void TournamentScores::Reset() {
    std::memset(standings, 0, sizeof standings);
}

CTourneyAI* CTourneyAI::getInstance() {
    static CTourneyAI instance;
    return &instance;
}
