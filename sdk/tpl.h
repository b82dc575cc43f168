// TPL: texture palette files (a set of textures with their palettes) bound in
// place after loading.
#pragma once

#include "sdk/sdk_types.h"

constexpr u32 TPL_VERSION = 0x0020AF30u; // the first word of every palette file

// The head of a palette file as loaded; TPLBind turns its offset into an address.
struct TPLPalette {
    u32 versionNumber; // big-endian in the file
    u32 numDescriptors;
    u32 descriptorArray; // an offset from the palette until bound, then its address (below 4 GB)
};
static_assert(sizeof(TPLPalette) == 12);

// Binds a palette loaded in place; a buffer whose header is not a palette's is
// an OSPanic.
void TPLBind(TPLPalette* palette);
