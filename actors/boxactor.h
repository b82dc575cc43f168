// Rigid-body box actors. So far the class record that characters and obstacle
// avoidance tell box actors apart by (no box actor can be made yet).
#pragma once

#include "entity/actor.h"

class CBoxActor : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
