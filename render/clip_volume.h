// A convex clip volume made of slabs: a point is inside when, for every slab,
// its distance along the slab's normal lies between the slab's minimum and
// maximum. No slabs: everything is inside.
#pragma once

#include "core/dirmat.h"

#include <cstdint>

class CClipVolume {
public:
    static constexpr int kMaxSlabs = 16;

    struct SSlab {
        CVector normal; // unit length
        float min;      // of normal . p over the volume
        float max;
    };

    int32_t slabCount = 0; // 0 to kMaxSlabs
    SSlab slabs[kMaxSlabs];
};
static_assert(sizeof(CClipVolume::SSlab) == 20 && sizeof(CClipVolume) == 4 + 16 * 20);
