// The loaded world's set: here only its bounds, which the broadphase's
// partition covers.
#pragma once

#include "core/box3d.h"

class CPortalSet {
public:
    CPortalSet();

    // Union of the room boxes; ±8191.75 on every axis while the set has no rooms.
    CBoundingBox3D bounds;
};

extern CPortalSet thePortalSet;
extern CPortalSet* gPortalSet;
