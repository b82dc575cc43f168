// The Striped Bass (CStriped_Bass): the heaviest bass, a leaper.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

// Binds the species record to its class as a template argument. The extern matters: without it the
// const would be local to its source file.
extern const SFishSpeciesInfo kStripedBassInfo;

class CStriped_Bass : public CFishOfSpecies<kStripedBassInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
