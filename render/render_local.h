// Helpers private to the renderer: the asset caches' shared list work and the
// layout of skinned packet blocks. Its binary assets are read with the shared
// bounded reader.
#pragma once

#include <cstdint>

#include "core/dosio.h"
#include "core/field_reader.h"

// The reference-counted asset caches keep their live entries at the front of
// their list, each entry knowing its index.

// Destroys an entry whose last reference went: the last live entry takes its slot.
template <typename Entry>
void destroyCacheEntry(Entry** list, int& count, Entry* e) {
    const int freed = e->index;
    --count;
    if (count > 0 && freed != count) {
        list[freed] = list[count];
        list[freed]->index = freed;
    }
    delete e;
    list[count] = nullptr;
}

// Destroys every entry nobody references, keeping the others' order.
template <typename Entry>
void removeUnusedCacheEntries(Entry** list, int& count) {
    int next = 0;
    for (int i = 0; i < count; ++i) {
        Entry* e = list[i];
        list[i] = nullptr;
        if (e->referenceCount == 0) {
            delete e;
            continue;
        }
        e->index = next;
        list[next++] = e;
    }
    count = next;
}

// --- skinned packet blocks ----------------------------------------------------------------

// The layout of a skinned packet's block, shared by its check and its transform.
// Records are packed without alignment and read byte by byte; multi-byte
// values are big-endian, as the graphics processor reads the block.
namespace skinned {
constexpr int kOutputSizeOffset = 12;     // bytes of one cached vertex: 32 or 13
constexpr int kPositionFracOffset = 13;   // input positions and weights, compressed output positions
constexpr int kTexCoordFracOffset = 14;   // compressed output texture coordinates
constexpr int kIndexKindOffset = 15;      // 1 = 8-bit indices, 2 = 16-bit
constexpr int kCompressedOffset = 16;     // 0 = float output
constexpr int kFloatVertexSize = 32;      // position, normal, texture coordinate as floats
constexpr int kCompressedVertexSize = 13; // 3 x s16, 3 x s8, 2 x s16
constexpr int kListDataOffset = 4;        // the draw command's vertex data within the list
constexpr int kIndicesPerVertex = 3;      // position, normal and texture coordinate, one index each

// A record's bone count: 1 to 3 as stored, anything else 4.
inline int boneCount(uint8_t stored) {
    return stored >= 1 && stored <= 3 ? stored : 4;
}
// Count, per bone a position and a weight, the normal, per bone its number, the
// texture coordinate.
inline int recordSize(int bones) {
    return 1 + 8 * bones + 6 + bones + 4;
}
} // namespace skinned
