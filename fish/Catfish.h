// The Catfish (CCatfish): a heavy bottom feeder that never leaps; its large-catch tag is its own.
#pragma once

#include "fish/Fish.h"
#include "fish/FishTables.h"

extern const SFishSpeciesInfo kCatfishInfo;

class CCatfish : public CFishOfSpecies<kCatfishInfo> {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry) {
        registerFishSpecies(registry, registryEntry);
    }
    static CEntityClassType registryEntry;
    static int fileVersion;
};
