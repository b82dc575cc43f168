// Collision meshes: storage and the bounded reader of the stored form.

#include "render/collision_mesh.h"

#include <cstring>

#include "core/qelheap.h"
#include "core/qestring.h"
#include "core/run.h"
#include "render/render_local.h"

namespace {

// A vertex (three floats) and a triangle (three indices and a byte) as stored.
constexpr int kStoredVertex = 12;
constexpr int kStoredTriangle = 7;

// A count below 1 gives null and not an empty block, and allocMemory relies on this: it raises a
// count only when its array exists.
template <typename T>
T* allocArray(int n) {
    if (n < 1) return nullptr;
    void* p = ourMalloc(static_cast<int>(sizeof(T)) * n);
    if (!p) GTFO("CModel::allocCollisionMemory - Out of memory");
    return static_cast<T*>(p);
}

} // namespace

// Static storage starts out as null pointers, which is the state allocMemory tests for before it
// calls create.
CCollisionMesh::STreeHandlers CCollisionMesh::treeHandlers;

void CCollisionMesh::allocMemory(int vertexCount, int triangleCount) {
    freeMemory();
    vertices = allocArray<CVector>(vertexCount);
    triangles = allocArray<uint16_t>(triangleCount > 0 ? 3 * triangleCount : 0);
    triangleBytes = allocArray<uint8_t>(triangleCount);
    if (vertices) numVertices = vertexCount;
    // triangleBytes was asked for with the same count, so it exists whenever triangles does.
    if (triangles) {
        numTriangles = triangleCount;
        std::memset(triangleBytes, 0xFF, static_cast<size_t>(triangleCount));
    }
    if (vertexCount > 0 && triangleCount > 0 && treeHandlers.create) tree = treeHandlers.create();
}

// Leaves the mesh as constructed except for code, so a second call does nothing and allocMemory
// can begin with it.
void CCollisionMesh::freeMemory() {
    // Not tested for null: a tree exists only if create was registered, so destroy has to be
    // registered along with it.
    if (tree) treeHandlers.destroy(tree);
    tree = nullptr;
    if (vertices) ourFree(vertices);
    if (triangles) ourFree(triangles);
    if (triangleBytes) ourFree(triangleBytes);
    vertices = nullptr;
    triangles = nullptr;
    triangleBytes = nullptr;
    numVertices = numTriangles = 0;
    bbox.empty();
}

// The stored order is version, code, the two counts, vertices, indices, triangle bytes and then
// the tree. The bounding box is not stored but computed from the vertices at the end.
bool CCollisionMesh::loadBinaryChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t version, v, t;
    if (!r.i32(version)) return false;
    if (version != kVersion)
        return r.fail("CCollisionMesh::loadBinary - Bad version %d must be %d", version, kVersion);
    if (!r.i32(code) || !r.i32(v) || !r.i32(t)) return false;
    // The sum is made in 64 bits so large counts can't wrap, and checked before anything is
    // allocated. For 100 vertices and 50 triangles it is 1200 + 350 = 1550 bytes.
    if (v < 0 || t < 0 || !r.fits(int64_t{v} * kStoredVertex + int64_t{t} * kStoredTriangle, 1))
        return r.fail("CCollisionMesh::loadBinary - Bad counts %d vertices, %d triangles", v, t);
    // A mesh that already has vertices is refilled in place, so pointers to its arrays stay valid
    // over a reload.
    if (!vertices) {
        allocMemory(v, t);
    } else if (v != numVertices || t != numTriangles) {
        return r.fail("CCollisionMesh::loadBinary - Counts changed from %d, %d to %d, %d", numVertices,
                      numTriangles, v, t);
    }
    for (int i = 0; i < v; ++i) {
        float p[3];
        if (!r.floats(p, 3)) return false;
        vertices[i] = {p[0], p[1], p[2]};
    }
    for (int i = 0; i < 3 * t; ++i) {
        int16_t index;
        if (!r.i16(index)) return false;
        // Indices are read as signed but mean 0 to 65535: a stored -1 becomes 65535 here and is
        // then checked against v. With no vertices, the first index already fails.
        triangles[i] = static_cast<uint16_t>(index);
        if (triangles[i] >= v)
            return r.fail("CCollisionMesh::loadBinary - Vertex index %d out of range", triangles[i]);
    }
    if (!r.bytes(triangleBytes, t)) return false;
    if (v > 0 && t > 0) {
        if (!tree) return r.fail("CCollisionMesh::loadBinary - No reader of bounding-volume trees");
        if (!treeHandlers.loadBinaryChecked(tree, in, error)) return false;
    }
    computeBoundingBox();
    return true;
}

void CCollisionMesh::loadBinary(CInStream& in) {
    DynamicString error;
    if (!loadBinaryChecked(in, error)) GTFO("%s", error.c_str());
}

void CCollisionMesh::computeBoundingBox() {
    bbox.empty();
    for (int i = 0; i < numVertices; ++i) bbox.add(vertices[i]);
}

// Seven bytes per triangle is also the size in memory: three 2-byte indices and one byte. Ten
// vertices and 4 triangles add 120 + 28 = 148 bytes. The tree's own storage is not counted.
int CCollisionMesh::getMemoryUsage() const {
    return static_cast<int>(sizeof(CCollisionMesh)) + kStoredVertex * numVertices +
           kStoredTriangle * numTriangles;
}
