// The fishing rod.

#include "angler/fishing_rod.h"

namespace {
void* createRod() {
    return new CFishingRod;
}
} // namespace

int CFishingRod::fileVersion = 1;
CEntityClassType CFishingRod::registryEntry("CFishingRod", createRod, &CFishingRod::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CFishingRod));

void CFishingRod::Reset() {
    castState = eCastIdle;
    castingGame.reset();
    ++resets;
}
