// Meshes and render packets: pre-built geometry stored the way the graphics
// processor reads it, loaded with one read into its final place, and the morph
// targets a skinned packet may carry.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/xform.h"

class CInStream;
class String;
class CMaterial;
class CDisplayList;
struct SDisplayListCallbackInfo;

// --- morph targets ----------------------------------------------------------------------

// An alternative vertex set of a skinned packet, held as opaque 52-byte records.
class CMorphTarget {
public:
    static constexpr int kVertexSize = 52;

    CMorphTarget() { setDefaults(); }
    ~CMorphTarget() { freeMemory(); }
    CMorphTarget(const CMorphTarget&) = delete;
    CMorphTarget& operator=(const CMorphTarget&) = delete;

    void setDefaults();
    void freeMemory();
    // A count at or above the current one grows the array and zeroes the new
    // records; a smaller one only changes the count.
    void setVertexCount(int n);
    int getVertexCount() const { return vertexCount; }
    // The stored header and data; false with the reason in error. The header's
    // vertex count must fit in what the stream still holds.
    bool loadHeaderChecked(CInStream& in, String& error);
    bool loadDataChecked(CInStream& in, String& error);
    void loadHeader(CInStream& in);
    void loadData(CInStream& in);

    int16_t index;
    int32_t vertexChannel;
    uint8_t* vertices; // vertexCount x 52 bytes
    int32_t vertexCount;

private:
    int32_t capacity = 0; // records allocated
};

// The active morph targets of a skinned model and their weights.
struct SMorph {
    static constexpr int kMaxMorphs = 50;
    void reset();

    int32_t count;
    int32_t slot[kMaxMorphs];
    float weight[kMaxMorphs];
};

// --- render packets ---------------------------------------------------------------------

// The 32-byte header of a packet's GPU block, big-endian as the graphics
// processor reads it; parsed field by field, never cast.
struct SGCPacketHeader {
    static constexpr int kSize = 32;
    static constexpr int kVersionOffset = 17;
    static constexpr uint8_t kVersion = 4;
    // Vertex data flags (dataFlags()).
    static constexpr uint32_t kUVSetA = 0x20;        // one more coordinate set follows
    static constexpr uint32_t kUVSetB = 0x40;        // and another
    static constexpr uint32_t kNBT = 0x80;           // the normal is a normal-binormal-tangent triple
    static constexpr uint32_t kTexCoord1 = 0x400;    // a second texture coordinate
    static constexpr uint32_t kColour0Alpha = 0x800; // colour 0 carries alpha
    static constexpr uint32_t kColour1 = 0x1000;     // colour 1 is present
    static constexpr uint32_t kPrelit = 0x20000;     // colour 0 is the final lighting
    // Index kinds.
    static constexpr uint8_t kIndex8 = 1, kIndex16 = 2;

    uint8_t bytes[kSize];

    uint32_t displayListSize() const { return be32(0); }
    uint32_t dataFlags() const { return be32(4); }
    uint8_t stride() const { return bytes[12]; }
    uint8_t positionFraction() const { return bytes[13]; }
    uint8_t texCoord0Fraction() const { return bytes[14]; }
    uint8_t indexKind() const { return bytes[15]; }
    uint8_t vertexFormat() const { return bytes[16]; }
    uint8_t version() const { return bytes[17]; }
    uint8_t texCoord1Fraction() const { return bytes[18]; }
    uint8_t uvSetAFraction() const { return bytes[19]; }
    uint8_t uvSetBFraction() const { return bytes[20]; }
    const uint8_t* displayList() const { return bytes + kSize; }

    // Points GX at an indexed packet's vertex arrays, then runs the display list.
    void render() const;

private:
    uint32_t be32(int at) const {
        return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
               static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
    }
};
static_assert(sizeof(SGCPacketHeader) == 32);

class CRenderPacket {
public:
    static constexpr int kVersion = 9;
    static constexpr int kVertexTypeSkinned = 4;
    static constexpr int kVertexTypeGX = 6;
    // Below this a block cannot hold its header and the vertex count of its
    // display list's first command.
    static constexpr int kMinimumBlock = 36;

    CRenderPacket() = default;
    virtual ~CRenderPacket() { freeMemory(); }
    CRenderPacket(const CRenderPacket&) = delete;
    CRenderPacket& operator=(const CRenderPacket&) = delete;

    bool loadHeaderChecked(CInStream& in, String& error);
    bool loadDataChecked(CInStream& in, String& error);
    void loadHeader(CInStream& in);
    void loadData(CInStream& in);
    // Attaches a block the world's streaming heap holds; checked like a loaded one.
    bool loadStreamingDataChecked(void* block, String& error);
    // Whether a skinned block can be drawn as it stands: its output form, its
    // vertex records inside the block, and a display list of triangleCount
    // triangles whose indices all lie below vertexCount. Loads check it.
    static bool checkSkinnedBlock(const uint8_t* block, int size, int vertexCount, int triangleCount,
                                  String& error);
    void loadStreamingData(void* block);
    void freeStreamingData();
    bool isStreamingDataLoaded() const { return data != nullptr; }
    static void* allocPacketMemory(int size);
    static void freePacketMemory(void* block);
    void freeMemory();
    void getMemoryUsage(int* header, int* dataBytes, int flags) const;

    const SGCPacketHeader* getHeader() const { return reinterpret_cast<const SGCPacketHeader*>(data); }
    // The vertex count of the display list's first command (statistics only).
    int getListVertexCount() const { return data ? data[34] << 8 | data[35] : 0; }

    // Draws the packets in order: skinned ones through the CPU transform, the
    // others through their display lists, setting the render states only where
    // a packet's header differs from the one drawn before it.
    static void renderPacketList(CRenderPacket** packets, int count);

    int32_t dataSize = 0;
    int32_t vertexType = 0;
    int32_t vertexCount = 0;
    int32_t triangleCount = 0;
    int32_t thirdCount = 0; // kept, never used
    int32_t morphTargetCount = 0;
    CMorphTarget* morphTargets = nullptr;
    uint8_t* data = nullptr; // 64-byte aligned; null while a streamed packet is out
    void* indexList = nullptr;

private:
    bool checkBlock(const uint8_t* block, String& error) const;
    bool ownsData = false;
};

class CMesh : public CRenderPacket {
public:
    static constexpr int kVersion = 2;

    bool loadHeaderChecked(CInStream& in, String& error);
    void loadHeader(CInStream& in);
    void freeMemory();
    void getMemoryUsage(int* header, int* dataBytes, int flags) const;
    // Draws the one packet.
    void render();

    CBoundingBox3D box;
};

// Opaque meshes drawn with one material and one transform each, gathered so
// that they reach the display list as one node. Entries hang on chains; the
// node lists them chain by chain in head order.
class CStaticOpaqueMeshList {
public:
    static constexpr int kMaxEntries = 100;
    static constexpr int kChains = 512;
    static constexpr float kExtent = 9999.9f; // the node's box reaches this far on every axis

    struct SEntry {
        CMesh* mesh;
        CMaterial* material;
        CXForm transform;
        int32_t next; // the next entry of the chain, or -1
    };

    CStaticOpaqueMeshList() { reset(); }
    // No entries; every chain empty.
    void reset();
    // One node for every entry, drawn through the render context; nothing
    // without entries.
    void addToDisplayList(CDisplayList& list) const;
    static void displayListCallback(SDisplayListCallbackInfo* info);

    int32_t count;
    SEntry entries[kMaxEntries];
    int32_t chainHeads[kChains]; // first entry of each chain, or -1
};
extern CStaticOpaqueMeshList* gStaticOpaqueMeshList;
