// The plain shape records of the collision library. So far the triangle that
// every world and model surface is made of, as results and notifications copy it.
#pragma once

#include <cstdint>

#include "core/dirmat.h"

// A triangle: 13 words, the unit normal's components interleaved with the
// vertices.
struct SCollisionTri {
    CVector V0;
    float nx;
    CVector V1;
    float ny;
    CVector V2;
    float nz;
    // Features that may make contacts of their own: 1 edge V0V1, 2 edge V1V2,
    // 4 edge V2V0, 8 vertex V0, 16 vertex V1, 32 vertex V2.
    uint32_t flags;
};

static_assert(sizeof(SCollisionTri) == 52);
