// Meshes, render packets and morph targets: the bounded readers of their stored
// halves (header and data), and the blocks' memory.

#include "render/mesh.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "core/qelheap.h"
#include "core/qestring.h"
#include "core/run.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/model.h"
#include "render/render_context.h"
#include "render/render_local.h"
#include "render/wiirend.h"
#include "sdk/gx.h"
#include "sdk/os.h"

namespace {

// Turns stored packets into drawable ones in two steps. The header pass reads counts and sizes and
// allocates the morph targets; the data pass relies on those values to allocate the vertex block,
// check it and fill the targets. The checked readers return false with a reason, and thin wrappers
// make the same failure fatal. A packet either owns its block or borrows a streamed one, and
// ownsData decides who frees it. Drawing walks a list of packets, reusing render state between
// neighbours that agree, while the static mesh list gathers its chained entries into one
// display-list node.
constexpr int kBlockAlignment = 64;
// The stored size of one morph header: a 16-bit index, a 32-bit channel and a 32-bit vertex count,
// 2 + 4 + 4 = 10 bytes. Change it together with CMorphTarget::loadHeaderChecked.
constexpr int kMorphHeaderSize = 10;
constexpr const char* kRebuildMessage =
    "Render packet version out of date.  Rebuild all sets/model non-incrementally!";

// Morph targets are built in place in one heap block rather than by new[],
// whose hidden element count some sanitizer builds guard in ways the engine
// heap's own bookkeeping then trips over.
CMorphTarget* allocMorphTargets(int n) {
    // The block carries no element count, so the caller must keep n and hand the same number to
    // freeMorphTargets.
    void* block = ourMalloc(static_cast<int>(sizeof(CMorphTarget)) * n);
    if (!block) GTFO("CRenderPacket::loadBinary - Out of memory for %d morph targets", n);
    auto* targets = static_cast<CMorphTarget*>(block);
    for (int i = 0; i < n; ++i) new (targets + i) CMorphTarget;
    return targets;
}

// Runs the destructors by hand, since the targets were built by placement new in a raw heap block.
// n must be the count they were allocated with. The caller's pointer is cleared, but its count is
// not; callers zero that themselves.
void freeMorphTargets(CMorphTarget*& targets, int n) {
    if (!targets) return;
    for (int i = 0; i < n; ++i) targets[i].~CMorphTarget();
    ourFree(targets);
    targets = nullptr;
}

// Makes a block the processor wrote visible to the graphics processor.
void publish(void* block, int size) {
    // The order matters: the data cache is written back to memory first, then the vertex cache is
    // dropped, so that the next fetch finds the new bytes rather than stale ones.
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

// Also returns capacity to zero, so a later setVertexCount allocates afresh instead of writing
// through the null pointer.
void CMorphTarget::freeMemory() {
    if (vertices) ourFree(vertices);
    vertices = nullptr;
    vertexCount = 0;
    capacity = 0;
}

// Resizes while keeping the vertices that remain. Shrinking, even to zero, only lowers the count
// and keeps the block. For example, going from 10 vertices to 4 and then to 8 allocates nothing
// the second time, because capacity is still 10, and clears vertices 4 to 7.
void CMorphTarget::setVertexCount(int n) {
    if (n < 0) GTFO("CMorphTarget::setMorphCount - %d is not valid", n);
    if (n >= vertexCount && n != 0) {
        if (n > capacity) {
            // The product is taken in 64 bits because the allocator takes an int; a count whose
            // byte size exceeds that range must stop here instead of wrapping to a small block.
            const int64_t bytes = int64_t{n} * kVertexSize;
            if (bytes > 0x7FFFFFFF)
                GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", n);
            auto* grown = static_cast<uint8_t*>(ourMalloc(static_cast<int>(bytes)));
            if (!grown) GTFO("CMorphTarget::setMorphCount - Out of memory allocating %d vertices", n);
            // Only the live vertices are copied, not the old capacity; the space beyond them is
            // cleared below.
            if (vertices) {
                std::memcpy(grown, vertices, static_cast<size_t>(vertexCount) * kVertexSize);
                ourFree(vertices);
            }
            vertices = grown;
            capacity = n;
        }
        // Clears from the old count up to the new one. This also covers reused capacity, which may
        // still hold vertices from before a shrink.
        std::memset(vertices + static_cast<size_t>(vertexCount) * kVertexSize, 0,
                    static_cast<size_t>(n - vertexCount) * kVertexSize);
    }
    vertexCount = n;
}

bool CMorphTarget::loadHeaderChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t n;
    if (!r.i16(index)) return r.fail("CMorphTarget::loadHeader - unable to read index.");
    if (!r.i32(vertexChannel)) return r.fail("CMorphTarget::loadHeader - unable to read vertexChannel.");
    if (!r.i32(n)) return r.fail("CMorphTarget::loadHeader - unable to read vertexCount.");
    // The count comes from the stream, so it is tested against the vertex size before it can drive
    // an allocation.
    if (!r.fits(n, kVertexSize)) return r.fail("CMorphTarget::loadHeader - vertexCount %d is not valid", n);
    setVertexCount(n);
    return true;
}

// Needs loadHeaderChecked to have run first: that call sets vertexCount and allocates the array
// this one fills.
bool CMorphTarget::loadDataChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    if (!r.fits(vertexCount, kVertexSize) || !r.bytes(vertices, int64_t{vertexCount} * kVertexSize))
        return r.fail("CMorphTarget::loadData - unable to read vertexList.");
    return true;
}

void CMorphTarget::loadHeader(CInStream& in) {
    DynamicString error;
    // The reason is passed as an argument, not as the format, so a percent sign within it is not
    // taken for a conversion.
    if (!loadHeaderChecked(in, error)) GTFO("%s", error.c_str());
}

void CMorphTarget::loadData(CInStream& in) {
    DynamicString error;
    if (!loadDataChecked(in, error)) GTFO("%s", error.c_str());
}

void SMorph::reset() {
    count = 0;
    for (int i = 0; i < kMaxMorphs; ++i) {
        // A slot of -1 marks the entry as unused; zero would be a valid index.
        slot[i] = -1;
        weight[i] = 0.0f;
    }
}

// --- render packets ---------------------------------------------------------------------

bool CRenderPacket::loadHeaderChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t version;
    if (!r.i32(version)) return false;
    if (version != kVersion) return r.fail("CRenderPacket::loadBinary - Unknown version : %d", version);
    if (!r.i32(dataSize) || !r.i32(vertexType)) return false;
    if (vertexType != kVertexTypeSkinned && vertexType != kVertexTypeGX)
        return r.fail("Unsupported vertex type.  Please rebuild assets non-incrementally.");
    int32_t morphs;
    if (!r.i32(vertexCount) || !r.i32(triangleCount) || !r.i32(thirdCount) || !r.i32(morphs)) return false;
    // Each announced target needs at least its stored header, so the count is tested against that
    // size before the array is allocated.
    if (!r.fits(morphs, kMorphHeaderSize))
        return r.fail("CRenderPacket::loadBinary - Bad morph target count %d", morphs);
    // Drops the targets of an earlier load while morphTargetCount still holds their number; the
    // count is zeroed only afterwards.
    freeMorphTargets(morphTargets, morphTargetCount);
    morphTargetCount = 0;
    if (morphs > 0) {
        morphTargets = allocMorphTargets(morphs);
        morphTargetCount = morphs;
    }
    // The headers of all the targets come one after another; their vertices follow later, after
    // the packet's block. On a failure here the array and its count stay in step, so freeMemory
    // can still release them.
    for (int i = 0; i < morphTargetCount; ++i)
        if (!morphTargets[i].loadHeaderChecked(in, error)) return false;
    return true;
}

bool CRenderPacket::checkBlock(const uint8_t* block, String& error) const {
    // The header, and the display list it announces, must lie inside the block
    // before anything in them is read.
    const uint32_t listSize = loadBig32(block);
    // The minimum-size test comes first, so a negative dataSize is rejected before the cast to
    // unsigned. The sum is 64-bit: a list size of 0xFFFFFFFF plus the header would wrap in 32 bits
    // and pass as tiny.
    if (dataSize < kMinimumBlock ||
        uint64_t{listSize} + SGCPacketHeader::kSize > static_cast<uint64_t>(dataSize) ||
        block[SGCPacketHeader::kVersionOffset] != SGCPacketHeader::kVersion) {
        error = kRebuildMessage;
        return false;
    }
    return true;
}

// Proves a skinned block consistent with the packet's counts before it is used. The steps build on
// each other: form and index kind, then the extent of the records, then the indices, then the draw
// command itself. Later steps read bytes that earlier ones have shown to be inside the block.
bool CRenderPacket::checkSkinnedBlock(const uint8_t* block, int size, int vertexCount, int triangleCount,
                                      String& error) {
    using namespace skinned;
    const auto fail = [&](const char* what) {
        error.printf("Skinned packet: %s", what);
        return false;
    };
    if (size < kMinimumBlock) return fail("block too small");
    const bool compressed = block[kCompressedOffset] != 0;
    if (block[kOutputSizeOffset] != (compressed ? kCompressedVertexSize : kFloatVertexSize))
        return fail("output vertex size does not match its form");
    const int indexBytes = block[kIndexKindOffset];
    if (indexBytes != SGCPacketHeader::kIndex8 && indexBytes != SGCPacketHeader::kIndex16)
        return fail("bad index kind");
    if (vertexCount < 0 || triangleCount < 0) return fail("negative counts");
    const uint64_t listSize = loadBig32(block);
    // The records follow the display list and end inside the block.
    uint64_t at = SGCPacketHeader::kSize + listSize;
    // Records vary in length: the first byte of each gives its bone count, which gives its size.
    // So the end can only be found by walking them, and each start is checked before that byte is
    // read.
    for (int v = 0; v < vertexCount; ++v) {
        if (at >= static_cast<uint64_t>(size)) return fail("vertex records run past the block");
        at += static_cast<uint64_t>(recordSize(boneCount(block[at])));
    }
    // Catches a last record that starts inside the block but ends outside it. With no vertices the
    // loop never runs, and this test alone shows that the display list fits.
    if (at > static_cast<uint64_t>(size)) return fail("vertex records run past the block");
    // Every vertex of the list's one draw command names the same record for
    // its position, normal and texture coordinate arrays.
    const uint64_t indices = uint64_t{static_cast<uint32_t>(triangleCount)} * 3 * kIndicesPerVertex;
    // Each triangle has three corners and each corner kIndicesPerVertex indices. The list must be
    // long enough for the draw header plus these, or the loop below would read into the vertex
    // records.
    if (kListDataOffset + indices * static_cast<uint64_t>(indexBytes) > listSize)
        return fail("display list shorter than its triangles");
    const uint8_t* list = block + SGCPacketHeader::kSize + kListDataOffset;
    for (uint64_t i = 0; i < indices; ++i) {
        // Wide indices are stored big-endian. With a vertexCount of 0 any index fails, so a packet
        // with triangles must have vertices.
        const int index = indexBytes == 1 ? list[i] : loadBig16(list + 2 * i);
        if (index >= vertexCount) return fail("display list index beyond the vertices");
    }
    // The graphics processor reads the whole list: it must be that one draw of
    // the triangles and zero padding, nothing it would take for another command.
    const uint8_t* head = block + SGCPacketHeader::kSize;
    // A zero byte is a no-operation to the graphics processor; 0x90 draws triangles, with the
    // vertex format in the low three bits masked off here. The 16-bit count that follows is in
    // vertices: 2 triangles must give 6, and more than 21845 triangles cannot match.
    if (head[0] != 0 || (head[1] & 0xF8) != 0x90 ||
        static_cast<uint64_t>(loadBig16(head + 2)) != indices / kIndicesPerVertex)
        return fail("display list is not one draw of its triangles");
    for (uint64_t i = kListDataOffset + indices * static_cast<uint64_t>(indexBytes); i < listSize; ++i)
        if (head[i] != 0) return fail("display list holds more than its triangles");
    return true;
}

// Needs the header read first, for dataSize, the vertex type and the counts. After a false return
// the packet may still own a block that failed its checks: it must not be drawn, and freeMemory or
// another load releases it.
bool CRenderPacket::loadDataChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    if (dataSize < 1) return r.fail("No data has been stored. Plonk!!");
    if (!r.fits(dataSize, 1)) return r.truncated();
    // Guarantees that checkBlock, which starts by reading the list size, has those bytes to read.
    if (dataSize < kMinimumBlock) return r.fail("%s", kRebuildMessage);
    // A borrowed streaming block is only forgotten here, since its memory belongs to someone else.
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
    if (vertexType == kVertexTypeSkinned &&
        !checkSkinnedBlock(data, dataSize, vertexCount, triangleCount, error))
        return false;
    // Done only once the checks have passed, and before any draw can use the block.
    publish(data, dataSize);
    // Vertices follow in the same order as the headers, each target reading the number its own
    // header announced.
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

// Points the packet at a block the caller keeps owning, which must stay alive until
// freeStreamingData. The header must already be loaded, because dataSize is the bound used for the
// check. Morph targets are left alone.
bool CRenderPacket::loadStreamingDataChecked(void* block, String& error) {
    if (data && ownsData) ourFree(data);
    data = nullptr;
    ownsData = false;
    indexList = nullptr;
    // The null test has to come first, as checkBlock reads from the block at once. On failure data
    // stays null, so renderPacketList skips the packet.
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
    // An owned block stays in place, so calling this on a packet loaded by loadData does not lose
    // its memory.
    if (!ownsData) data = nullptr;
    indexList = nullptr;
}

void* CRenderPacket::allocPacketMemory(int size) {
    // A size of zero or less takes the same fatal path as a failed allocation, so callers never
    // receive null.
    void* block = size > 0 ? ourMemAlign2(kBlockAlignment, size) : nullptr;
    if (!block) GTFO("CRenderPacket::allocPacketMemory - Out of memory for %d bytes", size);
    return block;
}

void CRenderPacket::freePacketMemory(void* block) {
    if (block) ourFree(block);
}

// Returns the packet to an empty state. With dataSize at zero, loadData fails until a header has
// been read again.
void CRenderPacket::freeMemory() {
    if (data && ownsData) ourFree(data);
    data = nullptr;
    ownsData = false;
    indexList = nullptr;
    freeMorphTargets(morphTargets, morphTargetCount);
    morphTargetCount = 0;
    vertexCount = triangleCount = thirdCount = 0;
    dataSize = 0;
    vertexType = 0;
}

void CRenderPacket::getMemoryUsage(int* header, int* dataBytes, int) const {
    if (header) *header = static_cast<int>(sizeof(CRenderPacket));
    // Counts the packet's block only; morph target vertices are not included.
    if (dataBytes) *dataBytes = dataSize;
}

// --- drawing ---------------------------------------------------------------------------------

void SGCPacketHeader::render() const {
    const uint32_t flags = dataFlags();
    // For other index kinds no arrays are set and only the display list is called.
    if (indexKind() == kIndex8 || indexKind() == kIndex16) {
        // The interleaved array follows the display list; each attribute
        // present starts where the one before it ends.
        const uint8_t* entry = displayList() + displayListSize();
        const u8 step = stride();
        // Captures entry by reference, so each call moves the start for the next attribute; the
        // calls must follow the stored order. With only kPrelit set, position starts at 0, the
        // normal at 6, the colour at 6 + 3 = 9 and the first texture coordinate at 11.
        const auto array = [&](GXAttr attr, int bytes) {
            GXSetArray(attr, entry, step);
            entry += bytes;
        };
        array(GX_VA_POS, 6);
        // With kNBT the normal is stored with its two companion vectors, three bytes each, hence 9
        // instead of 3.
        array(GX_VA_NRM, (flags & kNBT) ? 9 : 3);
        if (flags & (kPrelit | kColour0Alpha))
            array(GX_VA_CLR0, (flags & kPrelit) && (flags & kColour0Alpha) ? 4 : 2);
        if ((flags & kPrelit) && (flags & kColour1)) array(GX_VA_CLR1, 2);
        int coordinate = GX_VA_TEX0;
        array(static_cast<GXAttr>(coordinate++), 4);
        // Further coordinate sets take the next free attribute, not a fixed one: with only kUVSetB
        // present it becomes GX_VA_TEX1.
        for (uint32_t set : {kTexCoord1, kUVSetA, kUVSetB})
            if (flags & set) array(static_cast<GXAttr>(coordinate++), 4);
    }
    GXFlush();
    GXCallDisplayList(displayList(), displayListSize());
}

namespace {

// Packets whose headers agree on these share one render-state set-up.
bool sameSetUp(const SGCPacketHeader& a, const SGCPacketHeader& b) {
    // List size and array addresses are left out on purpose, since render() sets those for each
    // packet.
    return a.dataFlags() == b.dataFlags() && a.indexKind() == b.indexKind() &&
           a.positionFraction() == b.positionFraction() && a.texCoord0Fraction() == b.texCoord0Fraction() &&
           a.vertexFormat() == b.vertexFormat();
}

} // namespace

void CRenderPacket::renderPacketList(CRenderPacket** packets, int count) {
    if (CMini3D::newMatrixFlag) CMini3D::loadMatrix();
    // Counts every packet passed in, including those skipped below for having no data.
    CMini3D::stats.batches += count;
    // Starts null on each call, so the first unskinned packet drawn always sets its states,
    // whatever was drawn before the call.
    const SGCPacketHeader* previous = nullptr;
    for (int i = 0; i < count; ++i) {
        CRenderPacket* p = packets[i];
        // A streamed packet whose room is out has nothing to draw.
        if (!p->data) continue;
        if (p->vertexType == kVertexTypeSkinned) {
            CMini3D::stats.polygons += p->triangleCount;
            CMini3D::stats.vertices += 3 * p->triangleCount;
            APIDLLpolyListGCBoneVertex(p->data, p->vertexCount, static_cast<unsigned short*>(p->indexList),
                                       p->triangleCount, CMini3D::theBoneList, CMini3D::theBoneCount,
                                       CMini3D::getPolyFlags());
            // The skinned path sets states of its own.
            previous = nullptr;
            continue;
        }
        CMini3D::stats.polygons += p->triangleCount;
        CMini3D::stats.vertices += p->getListVertexCount();
        const SGCPacketHeader* header = p->getHeader();
        if (!previous || !sameSetUp(*previous, *header))
            setRenderStates(CMini3D::getPolyFlags(), eWiiVertexTypePacket, header);
        header->render();
        previous = header;
    }
}

// --- meshes ---------------------------------------------------------------------------------

bool CMesh::loadHeaderChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t version;
    if (!r.i32(version)) return false;
    if (version != kVersion)
        return r.fail("CMesh::loadHeader - Bad version %d must be %d", version, kVersion);
    // The box is stored as the minimum corner followed by the maximum, x, y, z each, between the
    // mesh version and the packet header, which has a version of its own.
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

void CMesh::render() {
    // The list takes an array of CRenderPacket pointers, and a CMesh** does not convert to that,
    // so the base pointer needs a variable of its own.
    CRenderPacket* self = this;
    renderPacketList(&self, 1);
}

void CMesh::getMemoryUsage(int* header, int* dataBytes, int flags) const {
    CRenderPacket::getMemoryUsage(header, dataBytes, flags);
    // Replaces the base class's figure rather than adding to it, as sizeof(CMesh) already includes
    // the packet; it must therefore come after the base call.
    if (header) *header = static_cast<int>(sizeof(CMesh));
}

// --- the static opaque mesh list -------------------------------------------------------------

namespace {

CStaticOpaqueMeshList theStaticOpaqueMeshList;

} // namespace

CStaticOpaqueMeshList* gStaticOpaqueMeshList = &theStaticOpaqueMeshList;

void CStaticOpaqueMeshList::reset() {
    count = 0;
    // Entries need no clearing: with each head at -1 no chain leads to them.
    for (int32_t& head : chainHeads) head = -1;
}

void CStaticOpaqueMeshList::addToDisplayList(CDisplayList& list) const {
    if (count <= 0) return;
    CMatrix identity;
    identity.identity();
    // Entries carry their own transforms, so the node sits under an identity instance at the
    // origin. The popInstance at the end must balance this.
    list.instance(CVector(0, 0, 0), identity);
    CBoundingBox3D box;
    box.min = {-kExtent, -kExtent, -kExtent};
    box.max = {kExtent, kExtent, kExtent};
    // Chain by chain in head order; an entry linked twice, or a chain that
    // loops, is listed once.
    int order[kMaxEntries];
    int n = 0;
    bool listed[kMaxEntries] = {};
    for (int32_t head : chainHeads)
        for (int32_t e = head; e >= 0 && e < count && !listed[e]; e = entries[e].next) {
            listed[e] = true;
            order[n++] = e;
        }
    // Sized by the entries actually reached, which is why the order is worked out first and the
    // arrays filled in a second pass.
    SModelDisplayListData* data = SModelDisplayListData::alloc(list, n, true);
    for (int i = 0; i < n; ++i) {
        const SEntry& e = entries[order[i]];
        // The three arrays run in parallel: index i must mean the same entry in each.
        data->meshes()[i] = e.mesh;
        data->materials()[i] = e.material;
        data->transforms()[i] = e.transform;
    }
    list.addNodeNoTrivialReject(box, displayListCallback, eDLOpaque | eDLCastsShadow, 0, data);
    list.popInstance();
}

void CStaticOpaqueMeshList::displayListCallback(SDisplayListCallbackInfo* info) {
    // The node's data has the same layout as a model's, so the model callback can draw it
    // unchanged.
    SModelDisplayListData::displayListCallback(info);
}
