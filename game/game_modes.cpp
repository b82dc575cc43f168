// Game modes from level names, and the small challenge state scripts set.

#include "game/game.h"

#include "core/strutil.h"
#include "game/BoatRace.h"
#include "game/CastingChallenge.h"
#include "game/player_profile.h"

const CGame::SGameModeTag CGame::kGameModeTags[kGameModeCount] = {
    {"", eGameModeNone},
    {"QUICK", eGameModeQuick},
    {"TOURNAMENT", eGameModeTournament},
    {"INVITATIONAL", eGameModeInvitational},
    {"RACE", eGameModeRace},
    {"HAULIN", eGameModeHaulin},
    {"AQUARIUM", eGameModeAquarium},
    {"OUTDOOR", eGameModeOutdoor},
    {"Orvanta", eGameModeOrvanta},
    {"MAINMENU", eGameModeMainMenu},
    {"CASTING", eGameModeCasting},
};

// The first tag in table order that the name holds wins, so
// "MAINMENU_OUTDOOR.lvl" is OUTDOOR. Tags match anywhere ("RACE" in "TRACE").
void CGame::parseGameMode(const char* levelName) {
    gameMode = eGameModeNone;
    for (int mode = 1; mode < kGameModeCount; ++mode) {
        if (levelName && stristr(levelName, kGameModeTags[mode].tag)) {
            gameMode = kGameModeTags[mode].mode;
            break;
        }
    }
    fishingAllowed = gameMode != eGameModeRace;
}

bool CGame::tutorialFinished() const {
    return gPlayerProfile && gPlayerProfile->tutorialFinished;
}

void CGame::setupPartyGame(unsigned int players) {
    // Past four players the matches would have no slot for a turn.
    const int32_t count = players == 0 ? 1 : players > 4 ? 4 : static_cast<int32_t>(players);
    gCastingChallenge->numPlayers = count;
    gBoatRace->numPlayers = count;
}
