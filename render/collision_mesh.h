// The collision mesh of a static model's collision part: a triangle mesh with a
// bounding-volume tree over its triangles, as the model file stores it.
#pragma once

#include <cstdint>

#include "core/box3d.h"

class CInStream;
class String;
class CBoundingVolumeTree;

class CCollisionMesh {
public:
    static constexpr int kVersion = 6;

    CCollisionMesh() { bbox.empty(); }
    ~CCollisionMesh() { freeMemory(); }
    CCollisionMesh(const CCollisionMesh&) = delete;
    CCollisionMesh& operator=(const CCollisionMesh&) = delete;

    // Frees what the mesh holds, then allocates each array for its own count
    // (a mesh of vertices without triangles still holds its vertices); the tree
    // only when both counts are above 0.
    void allocMemory(int vertexCount, int triangleCount);
    void freeMemory();
    // The stored form; false with the reason in error. A second pass over a mesh
    // that holds vertices must state the same counts.
    bool loadBinaryChecked(CInStream& in, String& error);
    void loadBinary(CInStream& in);
    void computeBoundingBox();
    int getMemoryUsage() const;

    // The tree's storage and stored form are the world's bounding-volume trees',
    // which register them at start-up (registerCollisionMeshTrees); until then a
    // mesh gets no tree, and one stored with a tree fails to load.
    struct STreeHandlers {
        CBoundingVolumeTree* (*create)();
        void (*destroy)(CBoundingVolumeTree* tree);
        bool (*loadBinaryChecked)(CBoundingVolumeTree* tree, CInStream& in, String& error);
    };
    static STreeHandlers treeHandlers;

    CBoundingVolumeTree* tree = nullptr;
    int32_t numVertices = 0;
    CVector* vertices = nullptr;
    int32_t numTriangles = 0;
    uint16_t* triangles = nullptr;    // three vertex indices per triangle
    uint8_t* triangleBytes = nullptr; // one per triangle, 0xFF until loaded
    CBoundingBox3D bbox;
    int32_t code = 0; // copied into the physics geometry built from the mesh
};
