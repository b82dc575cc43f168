// The Large Mouth Bass (CLMBass): the game's leaping bass, held in two hands from 2 ft.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kLMBassInfo;

class CLMBass : public CFishOfSpecies<kLMBassInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
