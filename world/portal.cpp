// The loaded world's set.
#include "world/portal.h"

namespace {
constexpr float kNoRoomsExtent = 8191.75f;
}

CPortalSet::CPortalSet() {
    bounds.min = CVector(-kNoRoomsExtent, -kNoRoomsExtent, -kNoRoomsExtent);
    bounds.max = CVector(kNoRoomsExtent, kNoRoomsExtent, kNoRoomsExtent);
}

CPortalSet thePortalSet;
CPortalSet* gPortalSet = &thePortalSet;
