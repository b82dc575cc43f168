// Meshes, render packets and morph targets: the bounded readers of their stored
// halves (header and data), and the blocks' memory.

#include "render/mesh.h"

#include <cstring>

#include "core/qelheap.h"
#include "core/qestring.h"
#include "core/run.h"
#include "render/render_local.h"
#include "sdk/gx.h"
#include "sdk/os.h"

namespace {

constexpr int kBlockAlignment = 64;
constexpr int kMorphHeaderSize = 10;
constexpr const char* kRebuildMessage =
    "Render packet version out of date.  Rebuild all sets/model non-incrementally!";

// Makes a block the processor wrote visible to the graphics processor.
void publish(void* block, int size) {
    DCFlushRange(block, static_cast<u32>(size));
    GXInvalidateVtxCache();
}

} // namespace

// --- morph targets ----------------------------------------------------------------------

void CMorphTarget::setDefaults() {
    index = -1;
    vertexChannel = -1;
    vertices = nullptr;
    vertexCount = 0;
    capacity = 0;
}

void CMorphTarget::freeMemory() {
    if (vertices) ourFree(vertices);
    vertices = nullptr;
    vertexCount = 0;
    capacity = 0;
}

void CMorphTarget::setVertexCount(int n) {
    if (n < 0) GTFO("CMorphTarget::setMorphCount - %d is not valid", n);
    if (n >= vertexCount && n != 0) {
        if (n > capacity) {
            const int64_t bytes = int64_t{n} * kVertexSize;
            if (bytes > 0x7FFFFFFF)
                GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", n);
            auto* grown = static_cast<uint8_t*>(ourMalloc(static_cast<int>(bytes)));
            if (!grown) GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", n);
            if (vertices) {
                std::memcpy(grown, vertices, static_cast<size_t>(vertexCount) * kVertexSize);
                ourFree(vertices);
            }
            vertices = grown;
            capacity = n;
        }
        std::memset(vertices + static_cast<size_t>(vertexCount) * kVertexSize, 0,
                    static_cast<size_t>(n - vertexCount) * kVertexSize);
    }
    vertexCount = n;
}

bool CMorphTarget::loadHeaderChecked(CInStream& in, String& error) {
    CAssetReader r(in, error);
    int32_t n;
    if (!r.i16(index)) return r.fail("CMorphTarget::loadHeader - unable to read index.");
    if (!r.i32(vertexChannel)) return r.fail("CMorphTarget::loadHeader - unable to read vertexChannel.");
    if (!r.i32(n)) return r.fail("CMorphTarget::loadHeader - unable to read vertexCount.");
    if (!r.fits(n, kVertexSize)) return r.fail("CMorphTarget::loadHeader - vertexCount %d is not valid", n);
    setVertexCount(n);
    return true;
}

bool CMorphTarget::loadDataChecked(CInStream& in, String& error) {
    CAssetReader r(in, error);
    if (!r.fits(vertexCount, kVertexSize) || !r.bytes(vertices, int64_t{vertexCount} * kVertexSize))
        return r.fail("CMorphTarget::loadData - unable to read vertexList.");
    return true;
}

void CMorphTarget::loadHeader(CInStream& in) {
    DynamicString error;
    if (!loadHeaderChecked(in, error)) GTFO("%s", error.c_str());
}

void CMorphTarget::loadData(CInStream& in) {
    DynamicString error;
    if (!loadDataChecked(in, error)) GTFO("%s", error.c_str());
}

void SMorph::reset() {
    count = 0;
    for (int i = 0; i < kMaxMorphs; ++i) {
        slot[i] = -1;
        weight[i] = 0.0f;
    }
}

// --- render packets ---------------------------------------------------------------------

bool CRenderPacket::loadHeaderChecked(CInStream& in, String& error) {
    CAssetReader r(in, error);
    int32_t version;
    if (!r.i32(version)) return false;
    if (version != kVersion) return r.fail("CRenderPacket::loadBinary - Unknown version : %d", version);
    if (!r.i32(dataSize) || !r.i32(vertexType)) return false;
    if (vertexType != kVertexTypeSkinned && vertexType != kVertexTypeGX)
        return r.fail("Unsupported vertex type.  Please rebuild assets non-incrementally.");
    int32_t morphs;
    if (!r.i32(vertexCount) || !r.i32(triangleCount) || !r.i32(thirdCount) || !r.i32(morphs)) return false;
    if (!r.fits(morphs, kMorphHeaderSize))
        return r.fail("CRenderPacket::loadBinary - Bad morph target count %d", morphs);
    if (morphTargets) {
        delete[] morphTargets;
        morphTargets = nullptr;
    }
    morphTargetCount = 0;
    if (morphs > 0) {
        morphTargets = new CMorphTarget[static_cast<size_t>(morphs)];
        morphTargetCount = morphs;
    }
    for (int i = 0; i < morphTargetCount; ++i)
        if (!morphTargets[i].loadHeaderChecked(in, error)) return false;
    return true;
}

bool CRenderPacket::checkBlock(const uint8_t* block, String& error) const {
    // The header, and the display list it announces, must lie inside the block
    // before anything in them is read.
    const uint32_t listSize = static_cast<uint32_t>(block[0]) << 24 | static_cast<uint32_t>(block[1]) << 16 |
                              static_cast<uint32_t>(block[2]) << 8 | block[3];
    if (dataSize < kMinimumBlock ||
        uint64_t{listSize} + SGCPacketHeader::kSize > static_cast<uint64_t>(dataSize) ||
        block[SGCPacketHeader::kVersionOffset] != SGCPacketHeader::kVersion) {
        error = kRebuildMessage;
        return false;
    }
    return true;
}

bool CRenderPacket::loadDataChecked(CInStream& in, String& error) {
    CAssetReader r(in, error);
    if (dataSize < 1) return r.fail("No data has been stored. Plonk!!");
    if (!r.fits(dataSize, 1)) return r.truncated();
    if (dataSize < kMinimumBlock) return r.fail("%s", kRebuildMessage);
    if (data && ownsData) ourFree(data);
    data = nullptr;
    void* block = vertexType == kVertexTypeSkinned ? ourMemAlign(kBlockAlignment, dataSize)
                                                   : ourMemAlign2(kBlockAlignment, dataSize);
    if (!block) GTFO("Out of memory");
    data = static_cast<uint8_t*>(block);
    ownsData = true;
    indexList = nullptr;
    if (!r.bytes(data, dataSize)) return false;
    if (!checkBlock(data, error)) return false;
    publish(data, dataSize);
    for (int i = 0; i < morphTargetCount; ++i)
        if (!morphTargets[i].loadDataChecked(in, error)) return false;
    return true;
}

void CRenderPacket::loadHeader(CInStream& in) {
    DynamicString error;
    if (!loadHeaderChecked(in, error)) GTFO("%s", error.c_str());
}

void CRenderPacket::loadData(CInStream& in) {
    DynamicString error;
    if (!loadDataChecked(in, error)) GTFO("%s", error.c_str());
}

bool CRenderPacket::loadStreamingDataChecked(void* block, String& error) {
    if (data && ownsData) ourFree(data);
    data = nullptr;
    ownsData = false;
    indexList = nullptr;
    if (!block || !checkBlock(static_cast<const uint8_t*>(block), error)) {
        if (!block) error = kRebuildMessage;
        return false;
    }
    data = static_cast<uint8_t*>(block);
    publish(data, dataSize);
    return true;
}

void CRenderPacket::loadStreamingData(void* block) {
    DynamicString error;
    if (!loadStreamingDataChecked(block, error)) GTFO("%s", error.c_str());
}

void CRenderPacket::freeStreamingData() {
    if (!ownsData) data = nullptr;
    indexList = nullptr;
}

void* CRenderPacket::allocPacketMemory(int size) {
    void* block = size > 0 ? ourMemAlign2(kBlockAlignment, size) : nullptr;
    if (!block) GTFO("CRenderPacket::allocPacketMemory - Out of memory for %d bytes", size);
    return block;
}

void CRenderPacket::freePacketMemory(void* block) {
    if (block) ourFree(block);
}

void CRenderPacket::freeMemory() {
    if (data && ownsData) ourFree(data);
    data = nullptr;
    ownsData = false;
    indexList = nullptr;
    delete[] morphTargets;
    morphTargets = nullptr;
    morphTargetCount = 0;
    vertexCount = triangleCount = thirdCount = 0;
    dataSize = 0;
    vertexType = 0;
}

void CRenderPacket::getMemoryUsage(int* header, int* dataBytes, int) const {
    if (header) *header = static_cast<int>(sizeof(CRenderPacket));
    if (dataBytes) *dataBytes = dataSize;
}

// --- meshes ---------------------------------------------------------------------------------

bool CMesh::loadHeaderChecked(CInStream& in, String& error) {
    CAssetReader r(in, error);
    int32_t version;
    if (!r.i32(version)) return false;
    if (version != kVersion)
        return r.fail("CMesh::loadHeader - Bad version %d must be %d", version, kVersion);
    float b[6];
    if (!r.floats(b, 6)) return false;
    box.min = {b[0], b[1], b[2]};
    box.max = {b[3], b[4], b[5]};
    return CRenderPacket::loadHeaderChecked(in, error);
}

void CMesh::loadHeader(CInStream& in) {
    DynamicString error;
    if (!loadHeaderChecked(in, error)) GTFO("%s", error.c_str());
}

void CMesh::freeMemory() {
    CRenderPacket::freeMemory();
    box.empty();
}

void CMesh::getMemoryUsage(int* header, int* dataBytes, int flags) const {
    CRenderPacket::getMemoryUsage(header, dataBytes, flags);
    if (header) *header = static_cast<int>(sizeof(CMesh));
}
