// Bounding volume trees of collision triangles: the bounded reader of tree
// blocks, the set tree over the rooms, the queries and the triangle-list cache.

#include "world/portbvt.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "collision/collide_main.h"
#include "core/dosio.h"
#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "physics/collision_set.h"
#include "platform/gtfo.h"
#include "render/collision_mesh.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "world/portal.h"
#include "world/portbvt_local.h"

// Loads triangle trees from a stream into a single memory block, links the rooms' trees under a
// tree of inner nodes, and answers ray, sphere, moving sphere, particle and box queries by walking
// down to leaves and testing their faces. Queries share file-level state: the part filter mask,
// the current room and the best or latest hit, so a guard allows one at a time. A room's tree has
// to be loaded before buildSetBVT can link it, and has to stay in memory until freeSetBVT has run.
// Leaf faces are turned into triangles through a small cache that a generation counter
// invalidates. The last part draws the trees for debugging and hands the walks to the model mesh
// and physics code as function tables.
CBoundingVolumeNode* CBoundingVolumeNode::root = nullptr;
// Counts the rooms linked by attachRoom, not the leaves below them. buildSetBVT zeroes it and
// afterwards compares it with the number of rooms it listed.
int CBoundingVolumeNode::leafCount = 0;
CBoundingVolumeNode::SGeomLeafCacheEntry CBoundingVolumeNode::geomLeafCache[kGeomLeafCacheSize];

// Clears just the owners; the other fields of an entry keep their old values, so an entry's owner
// has to be checked before the rest is used.
void CBoundingVolumeNode::resetGeomCache() {
    for (SGeomLeafCacheEntry& entry : geomLeafCache) entry.owner = nullptr;
}

// Called through gWorldSetTree, which holds it as a plain function pointer. A negative index is
// ignored in the same way as one past the end.
void CBoundingVolumeNode::releaseGeom(dxGeom* geom) {
    // An index beyond the cache names no entry of it.
    const int index = geom->leafCacheIndex;
    if (index >= 0 && index < kGeomLeafCacheSize) geomLeafCache[index].owner = nullptr;
}

namespace {

constexpr uint32_t kTreeVersion = 3;
constexpr int kNodeBytes = 40;
constexpr int kLeafBytes = 12;
// Deepest tree the reader follows; far beyond any real tree (a balanced tree
// of 16-triangle leaves is 20 levels deep for ten million triangles).
constexpr int kMaxDepth = 256;
// Stands for "no hit" in place of a separate flag. It is far above the 0 to 1 range of a segment,
// so ordinary less-than comparisons against the best hit reject it.
constexpr float kMiss = 1e30f;

const char* const kVersionMismatch = "CBoundingVolumeTree::loadBinary - Version mismatch";
const char* const kMemoryMismatch = "CBoundingVolumeTree::loadBinary - Memory mismatch";

// ---------------------------------------------------------------------------
// Shared query state

int roomPartFlagsToIgnore = 0;
// The room whose parts faceCounts and describeFace look up. It has to be set to the leaf's own
// room before either runs; null means no part filter and no part data.
CRoom* testRoom = nullptr;
// The room of the tree being walked: the root's, null for a model's tree and
// for the set tree. Only a room tree that has joined the set tree names its
// room in every node; a leaf without one belongs to this room.
CRoom* queryRoom = nullptr;

// Inside a room tree that has not joined the set tree only the root carries a room, because
// loadBinaryChecked sets it there alone. Deeper leaves therefore fall back to the room the query
// stored at its start.
CRoom* roomOfLeaf(const CBoundingVolumeNode& node) {
    CRoom* r = node.room();
    return r ? r : queryRoom;
}
bool intersectEvent = false;
CBoundingVolumeLeaf* intersectedLeafPtr = nullptr;
int intersectedFaceIndex = -1;
CRoom* intersectedRoomPtr = nullptr;
// Part of the key of every cached triangle list. Raising it makes all existing lists stale at once
// without touching the table.
uint32_t collisionCacheMagicNumber = 0;

// A tree query is running (SQueryGuard).
bool queryRunning = false;

} // namespace

// The walks keep their hit and room in file-level variables, so a query started from within
// another would overwrite them. This stops the program instead. The guard is a local of each
// query, so every return path clears the flag.
SQueryGuard::SQueryGuard() {
    if (queryRunning) GTFO("portbvt - a tree query started inside another");
    queryRunning = true;
}

SQueryGuard::~SQueryGuard() {
    queryRunning = false;
}

namespace {

// ---------------------------------------------------------------------------
// Triangles of a leaf

SCollisionTri faceTriangle(const CBoundingVolumeLeaf& leaf, uint32_t face) {
    const CVector* v = leaf.vertices.get();
    SCollisionTri t;
    t.V0 = v[faceCorner(face, 0)];
    t.V1 = v[faceCorner(face, 1)];
    t.V2 = v[faceCorner(face, 2)];
    CVector n = (t.V1 - t.V0).crossProduct(t.V2 - t.V0);
    n.normalize();
    t.setNormal(n);
    t.flags = faceContactFlags(face);
    return t;
}

// Whether the current filter lets the face's part through.
bool faceCounts(uint32_t face, bool skipBreakables) {
    if (!testRoom) return true;
    const CCollisionPart& part = testRoom->collisionParts[facePart(face)];
    if (part.breaker >= 0 && skipBreakables) return false;
    return (part.flags & static_cast<uint32_t>(roomPartFlagsToIgnore)) == 0;
}

// One leaf's faces after filtering, together with the filter they were made under. The arrays hold
// kMaxFaces entries, which is enough because the reader refuses leaves with more.
struct STriListCacheEntry {
    int count;
    const CBoundingVolumeLeaf* leaf;
    int mask;
    bool skipBreakables;
    uint32_t generation;
    SCollisionTri tris[CBoundingVolumeLeaf::kMaxFaces];
    // Maps a place in tris back to the face's place in the leaf. The two differ once a face is
    // filtered out: with four faces and face 1 dropped, this holds 0, 2, 3.
    int faceIndex[CBoundingVolumeLeaf::kMaxFaces];
};

constexpr int kCacheEntries = 16;
STriListCacheEntry triListCacheTable[kCacheEntries];
int triListCacheNext = 0;

// A null leaf is enough to retire an entry, since lookups are made with the address of a real leaf
// and so cannot match it.
void emptyTriListCache() {
    for (STriListCacheEntry& e : triListCacheTable) e.leaf = nullptr;
}

// Returns the leaf's filtered triangles, building them on a miss. Part flags and breakers are not
// in the key, so a change to them shows up only after invalidateCollisionCache. The caller must
// have set testRoom to the leaf's room. The returned reference is good until later misses come
// round to the same slot.
const STriListCacheEntry& triListCache(const CBoundingVolumeLeaf* leaf, bool skipBreakables) {
    for (const STriListCacheEntry& e : triListCacheTable)
        if (e.leaf == leaf && e.mask == roomPartFlagsToIgnore && e.skipBreakables == skipBreakables &&
            e.generation == collisionCacheMagicNumber)
            return e;
    // Slots are reused in turn, whatever their last use: after slot 15 the next miss overwrites
    // slot 0.
    STriListCacheEntry& e = triListCacheTable[triListCacheNext];
    triListCacheNext = (triListCacheNext + 1) % kCacheEntries;
    e.leaf = leaf;
    e.mask = roomPartFlagsToIgnore;
    e.skipBreakables = skipBreakables;
    e.generation = collisionCacheMagicNumber;
    e.count = 0;
    const uint32_t* faces = leaf->faces.get();
    // i counts the leaf's faces and e.count the kept ones, so the kept triangles stay packed at
    // the front in leaf order.
    for (int i = 0; i < leaf->faceCount; ++i) {
        if (!faceCounts(faces[i], skipBreakables)) continue;
        e.tris[e.count] = faceTriangle(*leaf, faces[i]);
        e.faceIndex[e.count] = i;
        ++e.count;
    }
    return e;
}

// Writes the room's face and part into a result made for a leaf.
void describeFace(SCollisionResult& r, const CBoundingVolumeLeaf& leaf, int face) {
    r.context.face = face;
    if (!testRoom) return;
    const CCollisionPart& part = testRoom->collisionParts[facePart(leaf.faces.get()[face])];
    r.context.part = facePart(leaf.faces.get()[face]);
    r.context.partFlags = part.flags;
    r.context.groundType = part.groundType;
    r.context.entity.breaker = part.breaker;
}

// Gives the results this leaf made their room face numbers and parts.
void patchResults(SCollisionInfoODE& info, const CBoundingVolumeLeaf* leaf, const STriListCacheEntry& entry) {
    for (int i = 0; i < info.resultCount; ++i) {
        SCollisionResult& r = info.results[i];
        // The query may already hold results from other leaves, whose numbers belong to other
        // lists and must be left alone.
        if (r.context.leaf.get() != leaf) continue;
        const int listIndex = r.context.face;
        if (listIndex < 0 || listIndex >= entry.count) continue;
        describeFace(r, *leaf, entry.faceIndex[listIndex]);
    }
}

// ---------------------------------------------------------------------------
// Boxes

float invComponent(float d) {
    return d == 0.0f ? 1e30f : 1.0f / d;
}

// Entry parameter in [0, 1] of origin + s dir into the box (Woo's method), or kMiss.
float entryParameter(const CBoundingBox3D& box, const CVector& origin, const CVector& dir,
                     const CVector& inv) {
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    const float iv[3] = {inv.x, inv.y, inv.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    bool inside = true;
    float dist[3];
    for (int k = 0; k < 3; ++k) {
        if (o[k] < lo[k]) {
            inside = false;
            dist[k] = (lo[k] - o[k]) * iv[k];
        } else if (o[k] > hi[k]) {
            inside = false;
            dist[k] = (hi[k] - o[k]) * iv[k];
        } else {
            // Negative marks an axis whose slab already contains the origin, so it loses to any
            // plane that is really ahead.
            dist[k] = -1.0f;
        }
    }
    if (inside) return 0.0f;
    // The segment is inside the box only after it has crossed the last of its candidate planes, so
    // the largest parameter is the only one that can be the entry.
    int w = 0;
    if (dist[1] > dist[w]) w = 1;
    if (dist[2] > dist[w]) w = 2;
    const float s = dist[w];
    // Negative means the segment runs away from the box on that axis; above 1 means it ends before
    // reaching the plane.
    if (s < 0.0f || s > 1.0f) return kMiss;
    for (int k = 0; k < 3; ++k) {
        // The entry axis is skipped because its coordinate is on the plane by construction, and
        // rounding could put it just outside.
        if (k == w) continue;
        const float p = o[k] + s * d[k];
        if (p < lo[k] || p > hi[k]) return kMiss;
    }
    return s;
}

// Boxes that merely share a face, edge or corner count as touching, since the comparisons include
// equality.
bool boxesTouch(const CBoundingBox3D& a, const CBoundingBox3D& b) {
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// ---------------------------------------------------------------------------
// Rays

struct SBvtRayInfo {
    CCollisionInfo* query;
    CVector origin;
    CVector direction; // the whole segment
    CVector invDirection;
    // Starts as the limit the caller passed and shrinks with each nearer hit. Boxes and faces
    // beyond it are skipped.
    float bestT;
};

// Möller-Trumbore; kMiss when the segment's line misses.
float raytraceFace(const SBvtRayInfo& ray, const SCollisionTri& tri, bool oneSided) {
    constexpr float kEpsilon = 1e-6f;
    const CVector e1 = tri.V1 - tri.V0, e2 = tri.V2 - tri.V0;
    const CVector p = ray.direction.crossProduct(e2);
    const float det = e1 * p;
    const CVector tv = ray.origin - tri.V0;
    if (oneSided) {
        // det is positive when the segment runs against the face's normal, so this one test drops
        // both back faces and segments parallel to the face.
        if (det < kEpsilon) return kMiss;
        const float u = tv * p;
        // u, v and t are still scaled by det in this branch, so the limits are compared with det
        // and the division waits for a sure hit. For the triangle (0,0,0), (1,0,0), (0,1,0) and a
        // segment from (0.25, 0.25, 1) along (0, 0, -2), det is 2, u and v are 0.5 and t is 1,
        // which returns 0.5.
        if (u < 0.0f || u > det) return kMiss;
        const CVector q = tv.crossProduct(e1);
        const float v = ray.direction * q;
        if (v < 0.0f || u + v > det) return kMiss;
        const float t = e2 * q;
        if (t < 0.0f) return kMiss;
        return t / det;
    }
    // Two-sided faces accept either sign of det, so only values near zero, where the segment is
    // parallel to the face, are refused. Dividing first keeps the later comparisons independent of
    // the sign.
    if (det > -kEpsilon && det < kEpsilon) return kMiss;
    const float inv = 1.0f / det;
    const float u = (tv * p) * inv;
    if (u < 0.0f || u > 1.0f) return kMiss;
    const CVector q = tv.crossProduct(e1);
    const float v = (ray.direction * q) * inv;
    if (v < 0.0f || u + v > 1.0f) return kMiss;
    const float t = (e2 * q) * inv;
    return t < 0.0f ? kMiss : t;
}

// Tests the faces directly instead of through the triangle-list cache. Only the nearest face is
// recorded; raytrace builds the single result once the walk is over.
void raytraceLeaf(SBvtRayInfo& ray, const CBoundingVolumeNode& node) {
    testRoom = roomOfLeaf(node);
    const CBoundingVolumeLeaf* leaf = node.leaf();
    const uint32_t* faces = leaf->faces.get();
    for (int i = 0; i < leaf->faceCount; ++i) {
        if (!faceCounts(faces[i], ray.query->ignoreBreakables)) continue;
        const float t = raytraceFace(ray, faceTriangle(*leaf, faces[i]), ray.query->cullBackfaces);
        // The strict comparison keeps the first of two faces at equal distance and refuses a hit
        // exactly at the caller's limit.
        if (t < ray.bestT) {
            ray.bestT = t;
            intersectedLeafPtr = const_cast<CBoundingVolumeLeaf*>(leaf);
            intersectedFaceIndex = i;
            // Kept beside the hit because testRoom moves on with each further leaf the walk
            // visits.
            intersectedRoomPtr = testRoom;
            if (ray.query->stopAtFirstHit) return;
        }
    }
}

// Visits the child the segment enters first, so that a hit there can shorten bestT and spare the
// other child. The box of the starting node itself is not tested, only those of its children.
void raytraceRecursive(SBvtRayInfo& ray, const CBoundingVolumeNode& node) {
    if (node.isLeaf()) {
        raytraceLeaf(ray, node);
        return;
    }
    const CBoundingVolumeNode* c0 = node.child0.get();
    // child1 is also the slot where a leaf node keeps its leaf data, so it has to be cast, and may
    // be read as a node only after the isLeaf check above.
    const CBoundingVolumeNode* c1 = static_cast<const CBoundingVolumeNode*>(node.child1.get());
    const float t0 = c0 ? entryParameter(c0->box, ray.origin, ray.direction, ray.invDirection) : kMiss;
    const float t1 = c1 ? entryParameter(c1->box, ray.origin, ray.direction, ray.invDirection) : kMiss;
    const bool firstNear = t0 <= t1;
    const CBoundingVolumeNode* near = firstNear ? c0 : c1;
    const CBoundingVolumeNode* far = firstNear ? c1 : c0;
    const float tNear = firstNear ? t0 : t1, tFar = firstNear ? t1 : t0;
    // If even the nearer child starts beyond the best hit, the farther one does too, so both are
    // dropped together. near can be null when a child is absent and the other one is missed.
    if (tNear > ray.bestT || !near) return;
    raytraceRecursive(ray, *near);
    if (ray.query->stopAtFirstHit && intersectedLeafPtr) return;
    // bestT is read again here, after the near child may have lowered it. Overlapping boxes still
    // get their turn: a hit at 0.4 does not rule out a far box entered at 0.3.
    if (far && tFar < ray.bestT) raytraceRecursive(ray, *far);
}

// ---------------------------------------------------------------------------
// Spheres, swept spheres, particles, boxes

bool sphereMisses(const CBoundingBox3D& box, const CVector& c, float r) {
    float d = 0.0f;
    const float cc[3] = {c.x, c.y, c.z};
    const float lo[3] = {box.min.x, box.min.y, box.min.z};
    const float hi[3] = {box.max.x, box.max.y, box.max.z};
    for (int k = 0; k < 3; ++k) {
        float e = 0.0f;
        if (cc[k] < lo[k])
            e = lo[k] - cc[k];
        else if (cc[k] > hi[k])
            e = cc[k] - hi[k];
        // An early way out on the first axis: a gap in x wider than the radius settles the matter
        // without the other two axes.
        if (k == 0 && e > r) return true;
        d += e * e;
    }
    return d > r * r;
}

const CBoundingVolumeNode* childOf(const CBoundingVolumeNode& n, int k) {
    return k == 0 ? n.child0.get() : static_cast<const CBoundingVolumeNode*>(n.child1.get());
}

// Sets the room before the leaf is tested, because the part filter and the result patching in
// intersectTriList both read testRoom.
int testLeaf(CCollisionInfo* info, const CBoundingVolumeNode& node) {
    testRoom = roomOfLeaf(node);
    return node.leaf()->intersectTriList(info);
}

void sphereRecursive(CCollisionInfo* info, const CBoundingVolumeNode& node, const CVector& c, float r) {
    if (sphereMisses(node.box, c, r)) return;
    if (node.isLeaf()) {
        testLeaf(info, node);
        return;
    }
    for (int k = 0; k < 2; ++k) {
        // Only the second child is skipped. The check has to wait until the first has been walked,
        // because intersectEvent is what reports its hit.
        if (k == 1 && info->stopAtFirstHit && intersectEvent) return;
        if (const CBoundingVolumeNode* child = childOf(node, k)) sphereRecursive(info, *child, c, r);
    }
}

struct SBvtMovingSphereInfo {
    CCollisionInfo* query;
    CVector start;
    CVector motion;
    CVector invMotion;
    float radius;
};

// Growing the box by the radius lets the sphere's centre be tested as a plain segment. The grown
// box keeps square corners, so it may let through a sphere that passes a corner, but it does not
// lose a touching one.
float grownEntry(const SBvtMovingSphereInfo& s, const CBoundingVolumeNode* node) {
    if (!node) return kMiss;
    CBoundingBox3D grown = node->box;
    grown.expand(s.radius);
    return entryParameter(grown, s.start, s.motion, s.invMotion);
}

void movingSphereRecursive(SBvtMovingSphereInfo& s, const CBoundingVolumeNode& node) {
    if (node.isLeaf()) {
        testLeaf(s.query, node);
        return;
    }
    const CBoundingVolumeNode* c0 = childOf(node, 0);
    const CBoundingVolumeNode* c1 = childOf(node, 1);
    const float t0 = grownEntry(s, c0), t1 = grownEntry(s, c1);
    const bool firstNear = t0 <= t1;
    const CBoundingVolumeNode* near = firstNear ? c0 : c1;
    const CBoundingVolumeNode* far = firstNear ? c1 : c0;
    const float tNear = firstNear ? t0 : t1, tFar = firstNear ? t1 : t0;
    // tHit is read from the query at each step rather than copied, so if a leaf test lowers it,
    // later boxes are compared with the new value.
    if (near && tNear <= s.query->tHit) movingSphereRecursive(s, *near);
    if (s.query->stopAtFirstHit && intersectEvent) return;
    if (far && tFar < s.query->tHit) movingSphereRecursive(s, *far);
}

void particleRecursive(CCollisionInfo* info, const CBoundingVolumeNode& node) {
    if (info->trivialRejectBox(node.box)) return;
    if (node.isLeaf()) {
        testLeaf(info, node);
        return;
    }
    for (int k = 0; k < 2; ++k) {
        if (k == 1 && info->stopAtFirstHit && intersectEvent) return;
        if (const CBoundingVolumeNode* child = childOf(node, k)) particleRecursive(info, *child);
    }
}

// The null test at the top lets the callers pass both children without looking, which matters for
// a set-tree node with a missing side.
void aabbRecursive(CCollisionInfo* info, const CBoundingVolumeNode* node, const CBoundingBox3D& box) {
    if (!node || !boxesTouch(node->box, box)) return;
    if (node->isLeaf()) {
        testLeaf(info, *node);
        return;
    }
    aabbRecursive(info, childOf(*node, 0), box);
    if (info->stopAtFirstHit && intersectEvent) return;
    aabbRecursive(info, childOf(*node, 1), box);
}

// ---------------------------------------------------------------------------
// Reading

// Bytes the stream still holds, or -1 when it cannot tell.
int streamRemaining(CInStream& in) {
    const int here = in.tell();
    if (here < 0 || in.seek(0, 2) <= 0) return -1;
    const int end = in.tell();
    in.seek(here, 0);
    return end >= here ? end - here : -1;
}

// Words are little-endian in the file whatever the machine, and a short read counts as failure
// rather than giving a partial value.
bool readWord(CInStream& in, uint32_t& out) {
    uint8_t b[4];
    if (in.read(b, 4) != 4) return false;
    out = loadLittle32(b);
    return true;
}

bool readFloats(CInStream& in, float* out, int count) {
    for (int i = 0; i < count; ++i) {
        uint32_t w;
        if (!readWord(in, w)) return false;
        out[i] = std::bit_cast<float>(w);
    }
    return true;
}

// Reads the node records into block (size bytes, root at its start).
bool readNodes(CInStream& in, char* block, uint32_t size, CRoom* room) {
    struct SPending {
        CBoundingVolumeNode* node;
        int depth;
    };
    // An inner node taken at depth d leaves at most d + 2 entries on the stack. Inner nodes stop
    // at depth 255, which gives 257 entries, so the array cannot overflow.
    SPending stack[kMaxDepth + 2];
    int top = 0;
    // The first free byte of the block, just after the root. It never passes size, because room is
    // checked before each advance; that also keeps the unsigned size - cursor from wrapping.
    uint32_t cursor = kNodeBytes;
    auto* rootNode = new (block) CBoundingVolumeNode;
    stack[top++] = {rootNode, 0};
    const int partCount = room ? room->numCollisionParts : 0;
    while (top > 0) {
        const SPending p = stack[--top];
        CBoundingVolumeNode& node = *p.node;
        float box[6];
        uint32_t inner;
        if (!readFloats(in, box, 6) || !readWord(in, inner)) return false;
        node.box.min = CVector(box[0], box[1], box[2]);
        node.box.max = CVector(box[3], box[4], box[5]);
        if (inner) {
            // Both children are reserved side by side before either is read, so room for two nodes
            // is needed. The depth limit protects the fixed stack from a long chain of inner
            // nodes.
            if (p.depth >= kMaxDepth || size - cursor < 2u * kNodeBytes) return false;
            auto* c0 = new (block + cursor) CBoundingVolumeNode;
            auto* c1 = new (block + cursor + kNodeBytes) CBoundingVolumeNode;
            cursor += 2 * kNodeBytes;
            c0->parent = &node;
            c1->parent = &node;
            node.child0 = c0;
            node.child1 = c1;
            // The first child's subtree comes first in the block.
            stack[top++] = {c1, p.depth + 1};
            stack[top++] = {c0, p.depth + 1};
            continue;
        }
        if (size - cursor < static_cast<uint32_t>(kLeafBytes)) return false;
        auto* leaf = reinterpret_cast<CBoundingVolumeLeaf*>(block + cursor);
        cursor += kLeafBytes;
        // A leaf node has no second child, so the same pointer carries its leaf data.
        node.child1 = leaf;
        uint8_t counts[4];
        if (in.read(counts, 4) != 4) return false;
        const int vertexCount = loadLittle16(counts), faceCount = loadLittle16(counts + 2);
        // The limits keep the fixed arrays of the triangle-list cache large enough, and keep the
        // size sum below from overflowing.
        if (vertexCount > CBoundingVolumeLeaf::kMaxVertices || faceCount > CBoundingVolumeLeaf::kMaxFaces)
            return false;
        // Three floats per vertex and one packed word per face. A tree of one leaf with three
        // vertices and one face takes 40 + 12 + 36 + 4 = 92 bytes.
        const uint32_t need = 12u * vertexCount + 4u * faceCount;
        if (size - cursor < need) return false;
        leaf->vertexCount = static_cast<uint16_t>(vertexCount);
        leaf->faceCount = static_cast<uint16_t>(faceCount);
        auto* vertices = reinterpret_cast<CVector*>(block + cursor);
        auto* faces = reinterpret_cast<uint32_t*>(block + cursor + 12u * vertexCount);
        cursor += need;
        leaf->vertices = vertices;
        leaf->faces = faces;
        if (!readFloats(in, &vertices[0].x, 3 * vertexCount)) return false;
        for (int i = 0; i < faceCount; ++i) {
            if (!readWord(in, faces[i])) return false;
            // Every corner is checked here once, so that faceTriangle can index the vertices on
            // each query without a test.
            for (int k = 0; k < 3; ++k)
                if (faceCorner(faces[i], k) >= vertexCount) return false;
            // Part numbers can only be checked against a room. For a model's tree they stay
            // unchecked, and the queries do not look them up because their room is null.
            if (room && facePart(faces[i]) >= partCount) return false;
        }
    }
    // A block with bytes left over is refused as well: the stated size must match the records
    // exactly.
    return cursor == size;
}

// Visits a node before its children and reads the node again afterwards, so visit may change it
// but must not free it. A null tree is simply skipped.
void forEachNode(CBoundingVolumeNode* node, void (*visit)(CBoundingVolumeNode*, void*), void* data) {
    if (!node) return;
    visit(node, data);
    if (node->isLeaf()) return;
    forEachNode(node->child0.get(), visit, data);
    forEachNode(static_cast<CBoundingVolumeNode*>(node->child1.get()), visit, data);
}

} // namespace

// ---------------------------------------------------------------------------
// Trees

CBoundingVolumeTree::~CBoundingVolumeTree() {
    free();
}

// Nodes, leaves, vertices and faces all lie in the one block, so a single release drops the whole
// tree. It can be called again on an empty tree without effect.
void CBoundingVolumeTree::free() {
    if (block) {
        ourFree(block);
        // A freed leaf's address can come back: no cached list may outlive it.
        emptyTriListCache();
    }
    block = nullptr;
    root = nullptr;
    blockSize = 0;
}

// Drops the old tree first, so after a failure the object is empty and not back at its former
// content. The new block is stored in the object only after every record has been accepted.
bool CBoundingVolumeTree::loadBinaryChecked(CInStream& in, CRoom* room, String& error) {
    free();
    uint32_t version, size;
    if (!readWord(in, version)) {
        error = kMemoryMismatch;
        return false;
    }
    if (version != kTreeVersion) {
        error = kVersionMismatch;
        return false;
    }
    if (!readWord(in, size)) {
        error = kMemoryMismatch;
        return false;
    }
    // A size of zero is a valid empty tree. root stays null, which is what the callers test for.
    if (size == 0) return true;
    // In memory a node takes 40 bytes against its 28 in the file, and a leaf 8
    // more than its record: the block is less than twice what the stream holds.
    const int remaining = streamRemaining(in);
    // Bounds the allocation by what the stream could possibly fill: 72 remaining bytes allow at
    // most 184. When the stream cannot tell its length, the limit is 64 MB.
    const uint64_t limit = remaining < 0 ? (64u << 20) : 2ull * static_cast<uint64_t>(remaining) + kNodeBytes;
    if (size < static_cast<uint32_t>(kNodeBytes) || size > limit || size > 0x7FFFFFF0u) {
        error = kMemoryMismatch;
        return false;
    }
    char* data = static_cast<char*>(ourMalloc(static_cast<int>(size)));
    if (!data) GTFO("CBoundingVolumeTree::loadBinary - Out of memory");
    // Zeroed memory means no field or padding of a partly read tree holds leftover data.
    std::memset(data, 0, size);
    if (!readNodes(in, data, size, room)) {
        ourFree(data);
        error = kMemoryMismatch;
        return false;
    }
    block = data;
    blockSize = static_cast<int>(size);
    root = reinterpret_cast<CBoundingVolumeNode*>(data);
    // Only the root gets the room here. attachRoom gives it to the remaining nodes when the tree
    // joins the set tree.
    root->setRoom(room);
    return true;
}

void CBoundingVolumeTree::loadBinary(CInStream& in, CRoom* room) {
    DynamicString error;
    if (!loadBinaryChecked(in, room, error)) GTFO("%s", error.c_str());
}

// Adds up the same sizes that readNodes used to lay out the block, so a loaded tree gives its
// blockSize plus the 8 added at the start. The tree of one leaf with three vertices and one face
// gives 100, and an empty tree 8.
int CBoundingVolumeTree::getMemoryUsage() const {
    int bytes = 8;
    forEachNode(
        root,
        [](CBoundingVolumeNode* n, void* d) {
            int& b = *static_cast<int*>(d);
            b += kNodeBytes;
            if (n->isLeaf()) b += kLeafBytes + 12 * n->leaf()->vertexCount + 4 * n->leaf()->faceCount;
        },
        &bytes);
    return bytes;
}

int CBoundingVolumeTree::getFaceCount() const {
    int faces = 0;
    forEachNode(
        root,
        [](CBoundingVolumeNode* n, void* d) {
            if (n->isLeaf()) *static_cast<int*>(d) += n->leaf()->faceCount;
        },
        &faces);
    return faces;
}

// ---------------------------------------------------------------------------
// The set tree

namespace {

// The marker in roomWord tells nodes allocated one by one from nodes inside a room's block, which
// freeInnerNodes relies on. The code after the GTFO call uses the pointer, so that call is
// expected not to return.
CBoundingVolumeNode* newInnerNode(const char* outOfMemory) {
    void* p = ourMalloc(sizeof(CBoundingVolumeNode));
    if (!p) GTFO("%s", outOfMemory);
    auto* n = new (p) CBoundingVolumeNode;
    n->roomWord = CBoundingVolumeNode::kSetTreeMarker;
    return n;
}

// Links the room's own tree without copying it, so the set tree points into memory owned by the
// room.
void attachRoom(CBoundingVolumeNode* parent, int slot, CRoom* room) {
    CBoundingVolumeNode* treeRoot = room->bvt.root;
    if (slot == 0)
        parent->child0 = treeRoot;
    else
        parent->child1 = treeRoot;
    treeRoot->parent = parent;
    // A walk from the set root has no single room to fall back on, so each node must name its own
    // before roomOfLeaf can find it.
    forEachNode(
        treeRoot, [](CBoundingVolumeNode* n, void* r) { n->setRoom(static_cast<CRoom*>(r)); }, room);
    ++CBoundingVolumeNode::leafCount;
}

const char* const kCannotSplit =
    "CBoundingVolumeTree::buildFromRoomListRecursive - Don't know how to split node";

// False when some room list cannot be split (rooms whose box centres coincide);
// the nodes built so far stay linked for freeSetBVT.
bool buildFromRoomListRecursive(CBoundingVolumeNode* node, const int* list, int n) {
    if (n <= 0) return true;
    Array<CRoom>& rooms = gPortalSet->rooms;
    node->box.empty();
    CVector sum(0, 0, 0);
    for (int i = 0; i < n; ++i) {
        const CBoundingBox3D& b = rooms[list[i]].bounds;
        node->box.add(b);
        sum += b.center();
    }
    const CVector split = sum * (1.0f / static_cast<float>(n));
    const CVector size = node->box.size();
    // Ties go to the later axis: a cube starts with z, and equal x and y above z start with y.
    int axis = size.x > size.y && size.x > size.z ? 0 : size.y > size.z ? 1 : 2;
    const char* const kOutOfMemory = "CBoundingVolumeTree::buildFromRoomListRecursive - Out of memory";
    // Each list has room for all n entries, because an unsuccessful try can put every room on one
    // side.
    int* first = static_cast<int*>(ourMalloc(n * static_cast<int>(sizeof(int))));
    int* second = static_cast<int*>(ourMalloc(n * static_cast<int>(sizeof(int))));
    if (!first || !second) GTFO("%s", kOutOfMemory);
    int n0 = 0, n1 = 0;
    bool divided = false;
    // Tries the remaining axes in turn when the longest one leaves a side empty. If all three
    // fail, the centres cannot be told apart by their mean and the build is given up.
    for (int tries = 0; tries < 3 && !divided; ++tries) {
        n0 = n1 = 0;
        const float s = (&split.x)[axis];
        for (int i = 0; i < n; ++i) {
            const CVector c = rooms[list[i]].bounds.center();
            if ((&c.x)[axis] < s)
                first[n0++] = list[i];
            else
                second[n1++] = list[i];
        }
        // A single room cannot be divided and is accepted as it is. Its centre equals the mean, so
        // it lands in the second list and becomes child1.
        divided = (n0 > 0 && n1 > 0) || n == 1;
        axis = (axis + 1) % 3;
    }
    bool ok = divided;
    const int* sides[2] = {first, second};
    const int counts[2] = {n0, n1};
    for (int k = 0; ok && k < 2; ++k) {
        // Two or more rooms need an inner node of their own. The child is linked before the
        // recursion, so that freeSetBVT can reach it if the recursion fails.
        if (counts[k] >= 2) {
            CBoundingVolumeNode* child = newInnerNode(kOutOfMemory);
            child->parent = node;
            if (k == 0)
                node->child0 = child;
            else
                node->child1 = child;
            ok = buildFromRoomListRecursive(child, sides[k], counts[k]);
        } else if (counts[k] == 1) {
            attachRoom(node, k, &rooms[sides[k][0]]);
        }
    }
    // Released only here because sides points into both lists until the recursion is done.
    ourFree(first);
    ourFree(second);
    return ok;
}

// Stops at the first node without the marker: that is a room's root, which lies in a block owned
// by the room's tree. Since its roomWord is read to find that out, the room trees must still be in
// memory.
void freeInnerNodes(CBoundingVolumeNode* node) {
    if (!node || node->roomWord != CBoundingVolumeNode::kSetTreeMarker) return;
    freeInnerNodes(node->child0.get());
    freeInnerNodes(static_cast<CBoundingVolumeNode*>(node->child1.get()));
    ourFree(node);
}

} // namespace

// Replaces any earlier set tree. Rooms without a loaded tree are left out. On failure the nodes
// built so far are released, root is null again and error holds the reason.
bool CBoundingVolumeNode::buildSetBVT(String& error) {
    freeSetBVT();
    const char* const kOutOfMemory = "CBoundingVolumeTree::buildSetBVT - Out of memory";
    root = newInnerNode(kOutOfMemory);
    const int total = gPortalSet->rooms.count;
    // Asks for at least one entry, so that a level without rooms does not request zero bytes and
    // take a null result for lack of memory.
    int* list = static_cast<int*>(ourMalloc((total > 0 ? total : 1) * static_cast<int>(sizeof(int))));
    if (!list) GTFO("%s", kOutOfMemory);
    int listed = 0;
    for (int i = 0; i < total; ++i)
        if (gPortalSet->rooms[i].bvt.root) list[listed++] = i;
    leafCount = 0;
    const bool ok = buildFromRoomListRecursive(root, list, listed);
    ourFree(list);
    if (!ok) {
        freeSetBVT();
        error = kCannotSplit;
        return false;
    }
    // Every listed room must have been attached exactly once; any other count means the split lost
    // or repeated a room.
    if (leafCount != listed) GTFO("CBoundingVolumeTree::buildSetBVT - Bad room count");
    return true;
}

void CBoundingVolumeNode::buildSetBVT() {
    DynamicString error;
    if (!buildSetBVT(error)) GTFO("%s", error.c_str());
}

// Frees the inner nodes only. The rooms keep their own trees, which can be linked again by the
// next buildSetBVT.
void CBoundingVolumeNode::freeSetBVT() {
    freeInnerNodes(root);
    root = nullptr;
    emptyTriListCache();
}

// ---------------------------------------------------------------------------
// Queries

int CBoundingVolumeLeaf::intersectTriList(CCollisionInfo* info) {
    if (faceCount == 0) return 0;
    const STriListCacheEntry& entry = triListCache(this, info->ignoreBreakables);
    // patchResults finds the new results by this leaf, so it has to be in the context before the
    // test runs. It is cleared again afterwards so that later results are not credited to this
    // leaf.
    info->context.leaf = this;
    const int hit = info->intersectTriList(entry.tris, entry.count);
    if (hit) {
        intersectEvent = true;
        patchResults(*info, this, entry);
    }
    info->context.leaf = nullptr;
    return hit;
}

// Gives at most one result, the nearest face before t, where t is a fraction of delta. With start
// z = 1, delta z = -2 and a hit at 0.5, the point has z = 0.
int CBoundingVolumeNode::raytrace(CCollisionInfo* info, const CVector& start, const CVector& delta, float t) {
    SQueryGuard guard;
    queryRoom = room();
    intersectedLeafPtr = nullptr;
    intersectedFaceIndex = -1;
    intersectedRoomPtr = nullptr;
    SBvtRayInfo ray{info, start, delta,
                    CVector(invComponent(delta.x), invComponent(delta.y), invComponent(delta.z)), t};
    raytraceRecursive(ray, *this);
    if (!intersectedLeafPtr) return 0;
    info->updateIntersectT(ray.bestT);
    SCollisionResult* r = info->nextResult();
    if (!r) GTFO("Invalid interesection point.\n");
    r->setContext(info->context);
    // The walk kept only the leaf and the face number, so the triangle is built once more for its
    // normal. It is a local, hence the copy into the result.
    const SCollisionTri tri =
        faceTriangle(*intersectedLeafPtr, intersectedLeafPtr->faces.get()[intersectedFaceIndex]);
    r->point = start + delta * ray.bestT;
    r->normal = tri.normal();
    r->triCopy.copy(tri);
    r->context.leaf = intersectedLeafPtr;
    // By now testRoom is the room of the last leaf visited, which need not be the one that was
    // hit. describeFace would otherwise read the wrong part array.
    testRoom = intersectedRoomPtr;
    describeFace(*r, *intersectedLeafPtr, intersectedFaceIndex);
    return 1;
}

int CBoundingVolumeNode::intersectSphere(CCollisionInfo* info, const CVector& centre, float radius) {
    SQueryGuard guard;
    queryRoom = testRoom = room();
    intersectEvent = false;
    sphereRecursive(info, *this, centre, radius);
    return intersectEvent;
}

// The starting node's box is not tested, only its children's, so a tree of one leaf goes straight
// to the triangle test.
int CBoundingVolumeNode::intersectMovingSphere(CCollisionInfo* info, const CVector& centre, float radius,
                                               const CVector& delta) {
    SQueryGuard guard;
    queryRoom = testRoom = room();
    intersectEvent = false;
    SBvtMovingSphereInfo s{info, centre, delta,
                           CVector(invComponent(delta.x), invComponent(delta.y), invComponent(delta.z)),
                           radius};
    movingSphereRecursive(s, *this);
    return intersectEvent;
}

int CBoundingVolumeNode::intersectParticle(CCollisionInfo* info) {
    SQueryGuard guard;
    queryRoom = testRoom = room();
    intersectEvent = false;
    particleRecursive(info, *this);
    return intersectEvent;
}

int CBoundingVolumeNode::intersectAABB(CCollisionInfo* info, const CBoundingBox3D& box) {
    SQueryGuard guard;
    queryRoom = room();
    intersectEvent = false;
    aabbRecursive(info, this, box);
    return intersectEvent;
}

// Gathers leaf nodes only, without testing triangles or touching the shared query state, so it
// needs no guard. The return value is the new end of the list. Leaves that do not fit are left
// out, so a result equal to end can mean an incomplete list.
CBoundingVolumeNode** CBoundingVolumeNode::intersectAABBCreateTriListList(const CBoundingBox3D& box,
                                                                          CBoundingVolumeNode** cursor,
                                                                          CBoundingVolumeNode** end) {
    if (cursor >= end || !boxesTouch(this->box, box)) return cursor;
    if (isLeaf()) {
        *cursor++ = this;
        return cursor;
    }
    if (CBoundingVolumeNode* c = child0.get()) cursor = c->intersectAABBCreateTriListList(box, cursor, end);
    if (auto* c = static_cast<CBoundingVolumeNode*>(child1.get()))
        cursor = c->intersectAABBCreateTriListList(box, cursor, end);
    return cursor;
}

// Takes the node list that intersectAABBCreateTriListList filled; every entry must be a leaf node.
// Each leaf's own room is used, with no fallback, and breakable parts are kept because the cache
// is asked with skipBreakables false.
int CBoundingVolumeNode::intersectTriListODE(SCollisionInfoODE* info, CBoundingVolumeNode** begin,
                                             CBoundingVolumeNode** end) {
    SQueryGuard guard;
    queryRoom = nullptr;
    int hit = 0;
    for (CBoundingVolumeNode** it = begin; it < end; ++it) {
        testRoom = (*it)->room();
        const CBoundingVolumeLeaf* leaf = (*it)->leaf();
        if (leaf->faceCount == 0) continue;
        const STriListCacheEntry& entry = triListCache(leaf, false);
        info->context.leaf = const_cast<CBoundingVolumeLeaf*>(leaf);
        if (info->intersectTriListODE(entry.tris, entry.count)) {
            hit = 1;
            patchResults(*info, leaf, entry);
        }
        info->context.leaf = nullptr;
    }
    return hit;
}

// The mask stays in force for all later queries until it is set again. It is part of the cache
// key, so changing it needs no invalidation.
void bvt_setRoomPartFlagsToIgnore(int mask) {
    roomPartFlagsToIgnore = mask;
}

// Needed after a change to a part's flags or breaker, since the cached lists were filtered with
// the old values and nothing else would notice.
void invalidateCollisionCache() {
    ++collisionCacheMagicNumber;
}

uint32_t getCollisionCacheGeneration() {
    return collisionCacheMagicNumber;
}

// ---------------------------------------------------------------------------
// Debug drawing

namespace {

// Parts with this flag are drawn see-through, and filter mode 2 keeps only them.
constexpr uint32_t kPartDebugVisible = 0x4000;

// A spread of colours from an identity, the same on every run.
uint32_t identityColor(uint32_t id) {
    uint32_t h = id * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return h & 0xFFFFFFu;
}

// Null is an ordinary answer here, for a node without a room or a part number out of range.
// Callers then treat the part as having no flags and ground type 0.
const CCollisionPart* partOf(const CBoundingVolumeNode* node, uint32_t face) {
    const CRoom* room = node->room();
    const int index = facePart(face);
    if (!room || index >= room->numCollisionParts) return nullptr;
    return &room->collisionParts[index];
}

// The lines of the contact edges, sent in batches the back end takes whole.
struct SLineBatch {
    // An even number, so the two ends of a line never fall into different batches; a full batch is
    // 127 lines.
    static constexpr int kMaxVertices = 254;
    SD3DLVertex v[kMaxVertices];
    int count = 0;

    void add(const CVector& a, const CVector& b, uint32_t argb) {
        if (count + 2 > kMaxVertices) flush();
        for (const CVector* p : {&a, &b}) {
            SD3DLVertex& o = v[count++];
            o = {};
            o.x = p->x;
            o.y = p->y;
            o.z = p->z;
            o.color = argb;
        }
    }
    // There is no destructor to send the rest, so whoever fills a batch must call this at the end
    // or the last lines are lost.
    void flush() {
        if (count) CMini3D::lineList(v, count, false);
        count = 0;
    }
};

// Calls fn(node, leaf) for every leaf whose node and ancestors pass the
// renderer's clip test.
template <typename Fn>
void forEachVisibleLeaf(const CBoundingVolumeNode* node, Fn&& fn) {
    if (!CMini3D::setClipping(node->box.min, node->box.max)) return;
    if (node->isLeaf()) {
        if (const CBoundingVolumeLeaf* leaf = node->leaf()) fn(node, leaf);
        return;
    }
    if (node->child0) forEachVisibleLeaf(node->child0.get(), fn);
    if (node->child1) forEachVisibleLeaf(static_cast<const CBoundingVolumeNode*>(node->child1.get()), fn);
}

bool passesFilter(const CBoundingVolumeTree::SRenderOptions& options, const CCollisionPart* part) {
    return options.filterMode != 2 || (part && (part->flags & kPartDebugVisible));
}

void drawTreeNode(SDisplayListCallbackInfo* info) {
    // The callback record carries no renderer settings yet: no filter, white
    // faces, and the edges, which are always drawn.
    const CBoundingVolumeTree::SRenderOptions options = {0, 0, 0, true};
    static_cast<const CBoundingVolumeTree*>(info->node->userData)->render(options);
}

} // namespace

// Precedence matters: a suspicious face gets its own colour in every mode. Its identity is XORed
// with a constant first, so the colour is not the one mode 4 would give the same face.
uint32_t CBoundingVolumeTree::faceColor(const SRenderOptions& options, const CCollisionPart* part,
                                        int partIndex, int faceId, bool suspicious) {
    const uint32_t flags = part ? part->flags : 0u;
    const uint32_t alpha = (flags & kPartDebugVisible) ? 0x80000000u : 0xFF000000u;
    if (suspicious) return alpha | identityColor(static_cast<uint32_t>(faceId) ^ 0x5A5A5A5Au);
    switch (options.colorMode) {
    case 3:
        return alpha | identityColor(static_cast<uint32_t>(partIndex));
    case 4:
        return alpha | identityColor(static_cast<uint32_t>(faceId));
    case 5:
        // The XOR turns round all the tested bits except 0x100000, so that one counts when set and
        // the others when clear, each only if the mask selects it. With mask 0x80, a part without
        // flags is drawn reddish and one with 0x80 set is grey.
        return alpha | ((((flags & 0x504E80u) ^ 0x404E80u) & options.mask) ? 0xB26666u : 0x808080u);
    case 6:
        return alpha | (getGroundTypeDebugColor(part ? part->groundType : 0) & 0xFFFFFFu);
    default:
        return alpha | 0xFFFFFFu;
    }
}

// The list keeps a pointer to this tree and drawTreeNode follows it later, so the tree must
// outlive the list's drawing. An empty tree has no box to give and adds nothing.
void CBoundingVolumeTree::addToDisplayList(CDisplayList& list) {
    if (!root) return;
    list.addNodeNoTrivialReject(root->box, drawTreeNode, 4, 0, this);
}

// Lights are global renderer state, so all eight and the ambient light are saved, replaced by two
// fixed lights for the drawing and put back at the end. A new early return between the two loops
// would leave the debug lights on.
void CBoundingVolumeTree::render(const SRenderOptions& options) const {
    if (!root) return;
    constexpr int kLights = 8;
    CVector savedDir[kLights];
    float savedColor[kLights][3];
    for (int i = 0; i < kLights; ++i) {
        savedDir[i] = CMini3D::getLightVector(i);
        CMini3D::getLightColor(&savedColor[i][0], &savedColor[i][1], &savedColor[i][2], i);
    }
    float ambient[3];
    CMini3D::getAmbientLight(&ambient[0], &ambient[1], &ambient[2]);

    CMini3D::setLightVector(CVector(0.5f, -1.0f, 1.0f), 0);
    CMini3D::setLightColor(0.48f, 0.48f, 0.5f, 0);
    CMini3D::setLightVector(CVector(-1.0f, 0.8f, 0.5f), 1);
    CMini3D::setLightColor(0.52f, 0.52f, 0.5f, 1);
    // The other lights are switched off by making them black; their directions can stay as they
    // are.
    for (int i = 2; i < kLights; ++i) CMini3D::setLightColor(0.0f, 0.0f, 0.0f, i);
    CMini3D::setAmbientLight(0.4f);

    renderRecursive(root, options);
    if (options.edges) renderEdgesRecursive(root, options);

    for (int i = 0; i < kLights; ++i) {
        CMini3D::setLightVector(savedDir[i], i);
        CMini3D::setLightColor(savedColor[i][0], savedColor[i][1], savedColor[i][2], i);
    }
    CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
}

void CBoundingVolumeTree::renderRecursive(const CBoundingVolumeNode* node, const SRenderOptions& options) {
    static const unsigned short kTri[3] = {0, 1, 2};
    forEachVisibleLeaf(node, [&](const CBoundingVolumeNode* leafNode, const CBoundingVolumeLeaf* leaf) {
        const uint32_t* faces = leaf->faces.get();
        for (int i = 0; i < leaf->faceCount; ++i) {
            const CCollisionPart* part = partOf(leafNode, faces[i]);
            if (!passesFilter(options, part)) continue;
            const SCollisionTri tri = faceTriangle(*leaf, faces[i]);
            // The face's identity: its leaf and its place there.
            const int faceId = static_cast<int>(toAddr32(leaf)) + i;
            CMini3D::setARGB(faceColor(options, part, facePart(faces[i]), faceId, tri.isSuspicious()));
            SVertex v[3];
            const CVector* corners[3] = {&tri.V0, &tri.V1, &tri.V2};
            for (int k = 0; k < 3; ++k)
                v[k] = {corners[k]->x, corners[k]->y, corners[k]->z, tri.nx, tri.ny, tri.nz, 0, 0};
            CMini3D::polyList(v, 3, kTri, 1);
        }
    });
}

// Bits 0 to 2 of the contact flags mark the edges starting at corners 0 to 2, and bits 3 to 5 mark
// the corners themselves.
void CBoundingVolumeTree::renderEdgesRecursive(const CBoundingVolumeNode* node,
                                               const SRenderOptions& options) {
    const CVector view = CMini3D::getViewPosition();
    SLineBatch lines;
    forEachVisibleLeaf(node, [&](const CBoundingVolumeNode* leafNode, const CBoundingVolumeLeaf* leaf) {
        const uint32_t* faces = leaf->faces.get();
        for (int i = 0; i < leaf->faceCount; ++i) {
            const uint32_t flags = faceContactFlags(faces[i]);
            if (!flags || !passesFilter(options, partOf(leafNode, faces[i]))) continue;
            const SCollisionTri tri = faceTriangle(*leaf, faces[i]);
            // Skips faces turned away from the viewer or seen edge-on, whose lines would otherwise
            // show up among those of the front faces.
            if (tri.normal() * (view - tri.V0) <= 0.0f) continue;
            // Pulled a little toward the viewer so the lines sit over the face.
            CVector p[3] = {tri.V0, tri.V1, tri.V2};
            // The shift is a share of the distance, so it grows with it: a corner 100 units away
            // moves by 0.5.
            for (CVector& c : p) c += (view - c) * 0.005f;
            // For k = 2 the edge runs from V2 back to V0 and prev is V1, so the modulo closes the
            // triangle.
            for (int k = 0; k < 3; ++k) {
                const CVector& a = p[k];
                const CVector& b = p[(k + 1) % 3];
                const CVector& prev = p[(k + 2) % 3];
                if (flags & (1u << k)) lines.add(a, b, 0xFF000000u);
                // A marked corner is shown by two white strokes, each a tenth of the length of one
                // of the two edges that meet there.
                if (flags & (8u << k)) {
                    lines.add(a, a + (b - a) * 0.1f, 0xFFFFFFFFu);
                    lines.add(a, a + (prev - a) * 0.1f, 0xFFFFFFFFu);
                }
            }
        }
    });
    lines.flush();
}

// --- the collision queries' entry into the trees -----------------------------------------
// Declared with the query (collision/collide_main.h): a query runs against a
// tree through the tree's own walks.

int CCollisionInfo::intersectBVT(CBoundingVolumeNode* root) {
    switch (primitiveType) {
    case eCollisionPrimRay:
        return root->raytrace(this, ray.start, ray.delta, tHit);
    case eCollisionPrimSphere:
        return root->intersectSphere(this, sphere.centre, sphere.radius);
    case eCollisionPrimMovingSphere:
        return root->intersectMovingSphere(this, sphere.centre, sphere.radius, delta);
    case eCollisionPrimParticle:
        return root->intersectParticle(this);
    default:
        return root->intersectAABB(this, sweptBox);
    }
}

// A mesh without a tree, or with an empty one, is simply not hit. The root check is needed because
// a tree of size zero loads successfully and leaves root null.
int CCollisionInfo::intersectCollisionMesh(const CCollisionMesh* mesh) {
    if (!mesh || !mesh->tree || !mesh->tree->root) return 0;
    return intersectBVT(mesh->tree->root);
}

// --- the trees of the subsystems below: model collision meshes, the physics' world set ----

namespace {

// Read anew on each call, because buildSetBVT replaces the root and freeSetBVT clears it. It can
// therefore return null.
CBoundingVolumeNode* setTreeRoot() {
    return CBoundingVolumeNode::root;
}

int intersectTree(CCollisionInfo* query, CBoundingVolumeNode* root) {
    return query->intersectBVT(root);
}

CBoundingVolumeNode** createTriListList(CBoundingVolumeNode* root, const CBoundingBox3D& box,
                                        CBoundingVolumeNode** cursor, CBoundingVolumeNode** end) {
    return root->intersectAABBCreateTriListList(box, cursor, end);
}

const CBoundingBox3D& worldBounds() {
    return gPortalSet->bounds;
}

CBoundingVolumeTree* createMeshTree() {
    return new CBoundingVolumeTree;
}

void destroyMeshTree(CBoundingVolumeTree* tree) {
    delete tree;
}

// A model's tree names no room.
bool loadMeshTree(CBoundingVolumeTree* tree, CInStream& in, String& error) {
    return tree->loadBinaryChecked(in, nullptr, error);
}

} // namespace

// Has to run before collision meshes ask for trees through these handlers. The entries are
// positional, in the order create, destroy, load.
void registerCollisionMeshTrees() {
    CCollisionMesh::treeHandlers = {createMeshTree, destroyMeshTree, loadMeshTree};
}

// Fills the table by position, so the order here must match the declaration. The purpose entry
// changes the same mask that all the other queries use, not one kept for the physics alone.
void registerWorldSet() {
    gWorldSetTree = {
        setTreeRoot,
        intersectTree,
        createTriListList,
        CBoundingVolumeNode::intersectTriListODE,
        [](int purpose) { bvt_setRoomPartFlagsToIgnore(roomPartFlagsToIgnoreForPurpose(purpose)); },
        worldBounds,
        CBoundingVolumeNode::releaseGeom};
}
