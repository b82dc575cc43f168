// The Small Mouth Bass (CSMBass): a leaping bass held in one hand.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kSMBassInfo;

class CSMBass : public CFishOfSpecies<kSMBassInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
