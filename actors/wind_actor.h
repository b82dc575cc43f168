// Wind sources. So far the class record the game base collects wind actors by.
#pragma once

#include "entity/actor.h"

class CWindActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
