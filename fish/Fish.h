// The fish. So far the attribute block of a catch, which the trophy records of
// the player profile keep, and what the angler asks of the fish on its line.
#pragma once

#include <cstdint>

#include "animation/skeleton_modelinstance.h"
#include "characters/character.h"

// The recorded attributes of a caught fish: an integer and nine floats, the
// first float the weight in pounds. Copied whole.
struct FishAttributes {
    int32_t kind = 0;
    float weight = 0;
    float values[8] = {};
};
static_assert(sizeof(FishAttributes) == 40);

// A fish; so far what the angler reads of a hooked one.
class CFish : public CCharacter {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return &modelInstance; }
    // Stamina left, 0 to 100.
    float getStaminaPercent() const { return staminaPercent; }
    // The angler's animation for lifting this fish aboard.
    const char* getClaimAnimation() const { return claimAnimation; }

    CDeformableModelInstance modelInstance;
    float staminaPercent = 100.0f;
    const char* claimAnimation = "CLAIM_TWOHANDS";
};
