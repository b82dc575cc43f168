// The reel on the rod.

#include "angler/fishing_reel.h"

namespace {
void* createReel() {
    return new CFishingReel;
}
} // namespace

int CFishingReel::fileVersion = 1;
CEntityClassType CFishingReel::registryEntry("CFishingReel", createReel, &CFishingReel::fileVersion, 1,
                                             &CActor::registryEntry, sizeof(CFishingReel));
