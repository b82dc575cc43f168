// The reel on the rod. So far the least the line simulation asks of it: the
// speed the reel turns the player's cranking into line.
#pragma once

#include "entity/actor.h"

class CFishingRod;

class CFishingReel : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Feet of line per unit of reeling input.
    float getReelSpeed() const { return reelSpeed; }

    float reelSpeed = 1.0f;
    CFishingRod* ownerRod = nullptr;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
