// The boat the angler drives and fishes from. So far the least the angler asks
// of it: its definition's steering, stopping, the claim and the fishing seat.
#pragma once

#include "entity/actor.h"

// The boat's driving model.
class CBoatDef {
public:
    // The steering input, -1 (left) to 1 (right).
    float getSteer() const { return steer; }
    float steer = 0.0f;
};

class CBoat : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    CBoatDef* getBoatDef() { return &def; }
    // Brings the boat to rest.
    void stopBoat() { stopped = true; }
    // The angler lifts a fish aboard (true) or is done.
    void setClaiming(bool on) { claiming = on; }
    // The fishing seat's turn (degrees).
    void setFishingSeatTurn(float degrees) { fishingSeatTurn = degrees; }
    float getFishingSeatTurn() const { return fishingSeatTurn; }

    CBoatDef def;
    bool stopped = false, claiming = false;
    float fishingSeatTurn = 0.0f;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
