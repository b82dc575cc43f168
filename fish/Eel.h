// The American Eel (CEel): a snake-like fish with no legendary fish, which ignores lures; one joint serves as
// head and mouth.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kEelInfo;

class CEel : public CFishOfSpecies<kEelInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
