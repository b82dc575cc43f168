// The class record of actors that belong to the water: the game base collects
// the actors deriving from it (that are no characters) into its water list.
#pragma once

#include "entity/actor.h"

class CWaterActorBase : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
