// The White Crappie (CWhite_Crappie): a small panfish, held in one hand.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kWhiteCrappieInfo;

class CWhite_Crappie : public CFishOfSpecies<kWhiteCrappieInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
