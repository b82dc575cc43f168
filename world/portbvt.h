// Bounding volume trees of collision triangles: a binary tree of boxes whose
// leaves hold small lists of triangles, one per room and per model collision
// mesh, and the set tree built over the rooms' trees. The queries of the
// collision library walk them.
#pragma once

#include <cstdint>

#include "core/addr32.h"
#include "core/box3d.h"

class CDisplayList;
class CCollisionPart;
class CInStream;
struct CRoom;
class CCollisionInfo;
struct SCollisionInfoODE;
struct SCollisionTri;
class String;
class dxGeom;

// A leaf's triangles: vertex positions and one word per face.
struct CBoundingVolumeLeaf {
    static constexpr int kMaxVertices = 32;
    static constexpr int kMaxFaces = 16;

    uint16_t vertexCount;
    uint16_t faceCount;
    Ptr32<CVector> vertices;
    Ptr32<uint32_t> faces; // see the face word helpers below

    // Runs the query's triangle-list test on the leaf's triangles that the
    // current part filter lets through; results carry the room's face and part.
    int intersectTriList(CCollisionInfo* info);
};
static_assert(sizeof(CBoundingVolumeLeaf) == 12);

// Face word: three 5-bit corner indices, six contact flags, 11-bit part index.
inline int faceCorner(uint32_t face, int k) {
    return static_cast<int>((face >> (5 * k)) & 31u);
}
inline uint32_t faceContactFlags(uint32_t face) {
    return (face >> 15) & 63u;
}
inline int facePart(uint32_t face) {
    return static_cast<int>(face >> 21);
}

class CBoundingVolumeNode {
public:
    // The room value of the set tree's inner nodes; compared, never followed.
    static constexpr uint32_t kSetTreeMarker = 1;

    CBoundingVolumeNode() : child0(nullptr), child1(nullptr), parent(nullptr) { roomWord = 0; }

    bool isLeaf() const { return !child0 && roomWord != kSetTreeMarker; }
    CBoundingVolumeLeaf* leaf() const { return fromAddr32<CBoundingVolumeLeaf>(child1.addr()); }
    CRoom* room() const { return roomWord == kSetTreeMarker ? nullptr : fromAddr32<CRoom>(roomWord); }
    void setRoom(CRoom* r) { roomWord = toAddr32(r); }

    // Fatal when the rooms cannot be split: for sets built in code.
    static void buildSetBVT();
    // The loader's form: false, with the reason, when the rooms cannot be split.
    static bool buildSetBVT(String& error);
    static void freeSetBVT();
    // The queries, run on a tree's root node.
    // The nearest triangle the segment start + s delta crosses for s below t.
    int raytrace(CCollisionInfo* info, const CVector& start, const CVector& delta, float t);
    int intersectSphere(CCollisionInfo* info, const CVector& centre, float radius);
    int intersectMovingSphere(CCollisionInfo* info, const CVector& centre, float radius,
                              const CVector& delta);
    int intersectParticle(CCollisionInfo* info);
    int intersectAABB(CCollisionInfo* info, const CBoundingBox3D& box);
    // Appends the leaf nodes whose boxes meet the box, from cursor up to end
    // (leaves beyond it are dropped); returns where writing stopped.
    CBoundingVolumeNode** intersectAABBCreateTriListList(const CBoundingBox3D& box,
                                                         CBoundingVolumeNode** cursor,
                                                         CBoundingVolumeNode** end);
    static int intersectTriListODE(SCollisionInfoODE* info, CBoundingVolumeNode** begin,
                                   CBoundingVolumeNode** end);
    // No query type asks for this walk: it finds nothing.
    static int intersectAIBVT(CCollisionInfo*, const void*) { return 0; }
    // The leaf cache: an entry per rigid-body geom that remembers the tree
    // leaves near it between steps, found through the geom's leafCacheIndex.
    // No query fills it; a set reset frees every entry, and a destroyed geom
    // frees its own so that no entry is taken as a dead geom's.
    struct SGeomLeafCacheEntry {
        dxGeom* owner = nullptr; // null while the entry is free
    };
    static constexpr int kGeomLeafCacheSize = 1024;
    static SGeomLeafCacheEntry geomLeafCache[kGeomLeafCacheSize];
    static void resetGeomCache();
    // Frees the geom's entry, when it has one; the geom keeps its index.
    static void releaseGeom(dxGeom* geom);

    static CBoundingVolumeNode* root; // the set tree, null until built
    static int leafCount;             // room trees attached by the last build

    Ptr32<CBoundingVolumeNode> child0;
    Ptr32<void> child1; // the second child, or in a leaf node its leaf
    uint32_t roomWord;  // the room (0 in a model's tree, the marker in set-tree inner nodes)
    CBoundingBox3D box;
    Ptr32<CBoundingVolumeNode> parent;
};
static_assert(sizeof(CBoundingVolumeNode) == 40);

class CBoundingVolumeTree {
public:
    CBoundingVolumeTree() = default;
    ~CBoundingVolumeTree();
    CBoundingVolumeTree(const CBoundingVolumeTree&) = delete;
    CBoundingVolumeTree& operator=(const CBoundingVolumeTree&) = delete;

    // Reads a tree block; a corrupt one is fatal with its message.
    void loadBinary(CInStream& in, CRoom* room);
    // The same, returning false with the message instead of stopping.
    bool loadBinaryChecked(CInStream& in, CRoom* room, String& error);
    int getMemoryUsage() const;
    // The triangles the tree's leaves hold.
    int getFaceCount() const;
    void free();

    // How the debug drawing shows a tree.
    struct SRenderOptions {
        int32_t filterMode; // 2: only triangles of parts with bit 0x4000
        uint32_t mask;      // colour mode 5 marks parts whose flag test meets it
        // 3 by part, 4 by face, 5 flagged parts red-brown, 6 by ground type,
        // anything else white.
        int32_t colorMode;
        bool edges; // contact edges and corners drawn as lines
    };
    // Queues the tree for the debug drawing of collision geometry.
    void addToDisplayList(CDisplayList& list);
    // Draws the tree lit, coloured by the options, under the debug lights.
    void render(const SRenderOptions& options) const;
    static void renderRecursive(const CBoundingVolumeNode* node, const SRenderOptions& options);
    static void renderEdgesRecursive(const CBoundingVolumeNode* node, const SRenderOptions& options);
    // The colour (0xAARRGGBB) of a face of the given part (null in a model's
    // tree) under the options.
    static uint32_t faceColor(const SRenderOptions& options, const CCollisionPart* part, int partIndex,
                              int faceId, bool suspicious);

    CBoundingVolumeNode* root = nullptr;
    void* block = nullptr; // the one heap block of every node and leaf
    int blockSize = 0;
};

// The current part-flag mask: triangles of parts sharing a bit with it are skipped.
void bvt_setRoomPartFlagsToIgnore(int mask);
// The part flags a query of the purpose skips (the world's table; purposes
// outside it take entry 0). Switched-off parts (0x1000) are skipped by all.
int roomPartFlagsToIgnoreForPurpose(int purpose);

// Gives the models' collision meshes their trees (CCollisionMesh::treeHandlers).
void registerCollisionMeshTrees();
// Gives the physics' world set geom the set tree and the world's bounds
// (gWorldSetTree).
void registerWorldSet();
// Makes every cached triangle list stale.
void invalidateCollisionCache();
// The generation cached triangle lists are checked against.
uint32_t getCollisionCacheGeneration();
