// The Kentucky Spotted Bass (CSpotted_Bass): a leaping bass held in one hand.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kSpottedBassInfo;

class CSpotted_Bass : public CFishOfSpecies<kSpottedBassInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
