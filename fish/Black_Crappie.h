// The Black Crappie (CBlack_Crappie): a small panfish, held in one hand.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kBlackCrappieInfo;

class CBlack_Crappie : public CFishOfSpecies<kBlackCrappieInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
