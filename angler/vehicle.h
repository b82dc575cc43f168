// The class type "CVehicle": registered for the levels and scripts that name
// it, with its network warp record; no actor of this class is ever made.
#pragma once

#include "entity/actor.h"

class CVehicle : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    CRPC_warpTo vehicleWarpToRPC{this};
};
