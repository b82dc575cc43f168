// The loaded world's set and spatial index.
#include "world/portal.h"

#include "entity/actor.h"
#include "world/portal_load.h"

#include "core/strutil.h"

namespace {
constexpr float kNoRoomsExtent = 8191.75f;
}

CPortalSet::CPortalSet() {
    bounds.min = CVector(-kNoRoomsExtent, -kNoRoomsExtent, -kNoRoomsExtent);
    bounds.max = CVector(kNoRoomsExtent, kNoRoomsExtent, kNoRoomsExtent);
}

CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;

void CPortalSet::putActorIntoBsp(CActor* actor) {
    actor->removeFromBsp();
    actor->leafIndex = 0;
    actor->roomIndex = findRoomForPoint(actor->worldCentre);
    actor->leafNext = leafActors;
    if (leafActors) leafActors->leafPrevLink = &actor->leafNext;
    actor->leafPrevLink = &leafActors;
    leafActors = actor;
}

int CPortalSet::findRoomForPoint(const CVector& c) const {
    for (int i = 0; i < rooms.count; ++i) {
        const CBoundingBox3D& b = rooms[i].bounds;
        if (c.x >= b.min.x && c.x <= b.max.x && c.y >= b.min.y && c.y <= b.max.y && c.z >= b.min.z &&
            c.z <= b.max.z)
            return i;
    }
    return -1;
}

void CPortalSet::unload() {
    portalSetUnload(*this);
}

int CPortalSet::findBreakerByName(const char* name) const {
    for (int i = 0; i < breakers.count; ++i)
        if (__qel_stricmp(breakers[i].name, name) == 0) return i;
    return -1;
}
