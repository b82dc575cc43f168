// The skinned vertex transform: blends each vertex of a skinned packet by up to
// four bone matrices on the CPU, then draws it from the skeletal render cache
// through the packet's own display list, or vertex by vertex when it cannot be
// cached. The cache lets one skinned mesh drawn several times in a frame (main
// view, reflections, shadows) be transformed once.

#include "render/wiirend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/addr32.h"
#include "render/mesh.h"
#include "render/render_local.h"

namespace {

using namespace skinned;

// A transformed vertex as the temporary buffer and the float cache hold it.
struct STransformedVertex {
    float position[3];
    float normal[3];
    float texCoord[2];
};
static_assert(sizeof(STransformedVertex) == kFloatVertexSize);

float fixedToFloat(int16_t v, float scale) {
    return static_cast<float>(v) * scale;
}

int16_t s16At(const uint8_t* p) {
    return static_cast<int16_t>(loadBig16(p));
}

// Transforms every record into `out`; false (nothing usable) when a record
// names a bone the list does not hold.
bool transformVertices(const uint8_t* records, int vertexCount, int positionFraction,
                       const CWiiBoneXForm* bones, int boneCount, STransformedVertex* out) {
    const float positionScale = 1.0f / static_cast<float>(1 << (positionFraction & 15));
    const uint8_t* p = records;
    for (int v = 0; v < vertexCount; ++v) {
        const int n = skinned::boneCount(p[0]);
        const uint8_t* positions = p + 1;
        const uint8_t* weights = positions + 6 * n;
        const uint8_t* normal = weights + 2 * n;
        const uint8_t* boneNumbers = normal + 6;
        const uint8_t* texCoord = boneNumbers + n;
        const float nx = fixedToFloat(s16At(normal), 1.0f / 32768.0f);
        const float ny = fixedToFloat(s16At(normal + 2), 1.0f / 32768.0f);
        const float nz = fixedToFloat(s16At(normal + 4), 1.0f / 32768.0f);
        STransformedVertex& o = out[v];
        std::memset(&o, 0, sizeof o);
        for (int b = 0; b < n; ++b) {
            if (boneNumbers[b] >= boneCount) return false;
            const float(&m)[3][4] = bones[boneNumbers[b]].m;
            const float w = fixedToFloat(s16At(weights + 2 * b), positionScale);
            const float x = fixedToFloat(s16At(positions + 6 * b), positionScale);
            const float y = fixedToFloat(s16At(positions + 6 * b + 2), positionScale);
            const float z = fixedToFloat(s16At(positions + 6 * b + 4), positionScale);
            for (int r = 0; r < 3; ++r) {
                o.position[r] += w * (m[r][0] * x + m[r][1] * y + m[r][2] * z + m[r][3]);
                o.normal[r] += w * (m[r][0] * nx + m[r][1] * ny + m[r][2] * nz);
            }
        }
        o.texCoord[0] = static_cast<float>(loadBig16(texCoord)) / 1024.0f;
        o.texCoord[1] = static_cast<float>(loadBig16(texCoord + 2)) / 1024.0f;
        p = texCoord + 4;
    }
    return true;
}

// A fixed-point component of the compressed form, truncated and held to the
// field's range.
template <typename T>
T saturate(float v, int fraction) {
    const float scaled = v * static_cast<float>(1 << (fraction & 15));
    constexpr float lo = static_cast<float>(std::numeric_limits<T>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<T>::max());
    if (!(scaled > lo)) return std::numeric_limits<T>::min(); // NaN too
    if (scaled >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(scaled);
}

// Writes the transformed vertices into a cache block in the form the block's
// display list reads, big-endian.
void storeVertices(const STransformedVertex* in, int count, bool compressed, int positionFraction,
                   int texCoordFraction, uint8_t* block) {
    for (int v = 0; v < count; ++v) {
        const STransformedVertex& s = in[v];
        if (!compressed) {
            uint8_t* o = block + v * kFloatVertexSize;
            const float* f = s.position; // position, normal, texture coordinate in a row
            for (int i = 0; i < 8; ++i) storeBE32(o + 4 * i, std::bit_cast<uint32_t>(f[i]));
            continue;
        }
        uint8_t* o = block + v * kCompressedVertexSize;
        for (int i = 0; i < 3; ++i)
            storeBE16(o + 2 * i, static_cast<uint16_t>(saturate<int16_t>(s.position[i], positionFraction)));
        for (int i = 0; i < 3; ++i) o[6 + i] = static_cast<uint8_t>(saturate<int8_t>(s.normal[i], 6));
        for (int i = 0; i < 2; ++i)
            storeBE16(o + 9 + 2 * i,
                      static_cast<uint16_t>(saturate<int16_t>(s.texCoord[i], texCoordFraction)));
    }
}

SSkeletalRenderCacheEntry* findCacheEntry(const void* data) {
    for (SSkeletalRenderCacheEntry& e : skeletalRenderCacheEntries)
        if (e.block && e.boneCacheID == CMini3D::boneCacheID && e.source == data &&
            e.frameNumber == currentFrameNumber)
            return &e;
    return nullptr;
}

// A new entry holding `size` bytes, or null when the frame's budget is spent,
// no entry is free or the skeletal heap is full.
SSkeletalRenderCacheEntry* makeCacheEntry(const void* data, int size) {
    if (currentFramesLoad > kSkeletalFrameBudget) return nullptr;
    for (int k = 0; k < kSkeletalCacheEntries; ++k) {
        const int i = (lastEntryIndex + k) % kSkeletalCacheEntries;
        SSkeletalRenderCacheEntry& e = skeletalRenderCacheEntries[i];
        if (e.block) continue;
        lastEntryIndex = i;
        const unsigned int address = skeletalHeap.allocMemory(size);
        if (!address) return nullptr;
        e = {currentFrameNumber, fromAddr32<void>(address), CMini3D::boneCacheID, data};
        currentFramesLoad += size;
        return &e;
    }
    return nullptr;
}

} // namespace

int APIDLLpolyListGCBoneVertex(void* data, int vertexCount, unsigned short*, int triangleCount,
                               const CWiiBoneXForm* bones, int boneCount, int flags) {
    if (vertexCount > kMaxSkinnedVertices || vertexCount < 0) return 0;
    const auto* block = static_cast<const uint8_t*>(data);
    const uint32_t listSize = loadBig32(block);
    const bool compressed = block[kCompressedOffset] != 0;
    const int outputSize = block[kOutputSizeOffset];
    const bool index16 = block[kIndexKindOffset] == SGCPacketHeader::kIndex16;

    SSkeletalRenderCacheEntry* entry = CMini3D::boneCacheID ? findCacheEntry(data) : nullptr;
    if (!entry) {
        auto* temp = static_cast<STransformedVertex*>(CMini3D::tempVertexBuffer);
        if (!transformVertices(block + SGCPacketHeader::kSize + listSize, vertexCount,
                               block[kPositionFracOffset], bones, std::min(boneCount, CMini3D::kMaxBones),
                               temp))
            return 0;
        if (CMini3D::boneCacheID) entry = makeCacheEntry(data, vertexCount * outputSize);
        if (entry) {
            auto* cache = static_cast<uint8_t*>(entry->block);
            storeVertices(temp, vertexCount, compressed, block[kPositionFracOffset],
                          block[kTexCoordFracOffset], cache);
            DCFlushRange(cache, static_cast<u32>(vertexCount * outputSize));
            GXInvalidateVtxCache();
        }
    }

    if (entry) {
        setRenderStates(flags, index16 ? eWiiVertexTypeIndex16 : eWiiVertexTypeIndex8, nullptr);
        const auto* cache = static_cast<const uint8_t*>(entry->block);
        const u8 stride = static_cast<u8>(outputSize);
        GXSetArray(GX_VA_POS, cache, stride);
        GXSetArray(GX_VA_NRM, cache + (compressed ? 6 : 12), stride);
        GXSetArray(GX_VA_TEX0, cache + (compressed ? 9 : 24), stride);
        GXFlush();
        GXCallDisplayList(block + SGCPacketHeader::kSize, listSize);
        return 1;
    }

    // Straight into the FIFO: each list vertex's position index picks the
    // transformed vertex.
    const auto* temp = static_cast<const STransformedVertex*>(CMini3D::tempVertexBuffer);
    const int count = triangleCount * 3;
    if (count > 0xFFFF) return 0;
    setRenderStates(flags, eWiiVertexTypeSVertex, nullptr);
    OSLockMutex(&renderMutex);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<u16>(count));
    const uint8_t* list = block + SGCPacketHeader::kSize + kListDataOffset;
    for (int i = 0; i < count; ++i) {
        const int index = index16 ? loadBig16(list + 2 * kIndicesPerVertex * i) : list[kIndicesPerVertex * i];
        const STransformedVertex& v = temp[index];
        GXPosition3f32(v.position[0], v.position[1], v.position[2]);
        GXNormal3f32(v.normal[0], v.normal[1], v.normal[2]);
        GXTexCoord2f32(v.texCoord[0], v.texCoord[1]);
    }
    GXEnd();
    GXFlush();
    OSUnlockMutex(&renderMutex);
    return 1;
}
