// Fish spawners: the actors that put a species' fish into their territory.
// So far the least the angler switches: found by class, in range of a point,
// on or off.
#pragma once

#include "entity/actor.h"

// What a fish tells the spawner it came from when it is gone.
class IAnimalSpawner {
public:
    virtual ~IAnimalSpawner() = default;
    virtual void animalRemoved(CActor* animal) = 0;
};

class CFishSpawner : public CActor, public IAnimalSpawner {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }

    // Whether the spawner lies within radius feet of a point.
    bool isInRange(const CVector& p, float radius) const;
    void enableSpawner() { spawning = true; }
    void disableSpawner() { spawning = false; }
    void animalRemoved(CActor*) override {}

    bool spawning = false;

    static CEntityClassType registryEntry;
    static int fileVersion;
};
