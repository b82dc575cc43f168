// Moving platforms. So far the class record that characters standing on one
// recognise it by (no platform can be made yet).
#pragma once

#include "entity/actor.h"

class CPlatform : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static CEntityClassType registryEntry;
    static int fileVersion;
};
