// The Northern Pike (CNorthern_Pike): a long predator, never held in one hand.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kNorthernPikeInfo;

class CNorthern_Pike : public CFishOfSpecies<kNorthernPikeInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
