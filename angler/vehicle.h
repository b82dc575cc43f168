// The class type "CVehicle": registered for the levels and scripts that name
// it, with its network warp record; no actor of this class is ever made.
#pragma once

#include "entity/actor.h"

class CVehicle : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    // The vehicle's own speed, feet per second; a vehicle that does not move
    // has none.
    virtual float getSpeed() { return 0.0f; }

    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    CRPC_warpTo vehicleWarpToRPC{this};
};
