// The texture cache.
#pragma once

#include <cstdint>

class CInStream;

// A texture handle: the name of its file and, once cached, its slot.
struct textureStruct {
    static constexpr int kMaxNameLength = 63;

    uint32_t reserved = 0; // copied, not interpreted
    int32_t slotIndex = 0; // 0 while not cached, -1 after removal from the cache
    char name[kMaxNameLength + 1] = {};
};

static_assert(sizeof(textureStruct) == 72);

// Loads the texture called name from a stream positioned at its data into the
// texture cache; true when the cache holds it afterwards.
bool cacheOptimizedTexture(const char* name, bool, CInStream& in);

// Textures load without their first mip level (set by "skipmip.yes" and by
// automation).
extern bool gForceSkipFirstMIP;
