// Fish spawners.

#include "fish/Fish_Spawner.h"

namespace {
void* createSpawner() {
    return new CFishSpawner;
}
} // namespace

int CFishSpawner::fileVersion = 1;
CEntityClassType CFishSpawner::registryEntry("CFishSpawner", createSpawner, &CFishSpawner::fileVersion, 1,
                                             &CActor::registryEntry, sizeof(CFishSpawner));

bool CFishSpawner::isInRange(const CVector& p, float radius) const {
    return (pos.get() - p).lengthSq() <= radius * radius;
}
