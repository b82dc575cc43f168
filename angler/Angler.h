// The angler: the player's fisherman. So far what the game shell reads of it
// to decide whether the pause menu may open: its state and how long it stays
// in a casting stance.
#pragma once

#include <cstdint>

#include "characters/character.h"

// The angler's state machine; the game shell reads only the numbers (the
// pause menu's second page opens in states 0 to 2, its main page in any state
// but 4).
enum EAnglerState : int32_t {};

class CAngler : public CCharacter {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    EAnglerState state = EAnglerState(0);
    // Set when the angler takes a casting stance; above 0 while it lasts.
    float castingStanceTimer = 0.0f;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
