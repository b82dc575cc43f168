// The navigation mesh: loading, polygon searches, points in polygons, paths
// (A* over the polygons, the funnel walks in the plane and in space, the push
// off the border), terminal edges and clearances, parts and the script class.

#include "world/navmesh.h"

#include <cstring>

#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "entity/veska_args.h"
#include "world/portal_local.h"

namespace {
CNavMesh theNavMesh;

// Stored in the file in place of a neighbour index where an edge has no polygon beyond it.
constexpr uint32_t kNoNeighbor = 0xFFFFFFFFu;
constexpr float kNoDistance = 2147483648.0f;
// Bytes of a vertex, the smallest polygon record, a part record without
// spawn rules and an edge record.
constexpr int kVertexBytes = 12;
// The fixed part is region, centre, two heights, two normals, vertex count and part index: 4 + 12
// + 8 + 24 + 4 + 4 = 56. A vertex adds 12 for its index, neighbour and edge record. These sizes
// must follow readPoly, or loadBinary's size check goes wrong.
constexpr int kPolyFixedBytes = 56;
constexpr int kPolyBytesPerVertex = 12;
constexpr int kPartBytes = 16;
constexpr int kEdgeBytes = 28;
// How far terminal edges are looked for around an edge's samples, and the
// spacing of the samples.
constexpr float kClearanceRadius = 10.0f;
constexpr float kClearanceStep = 0.5f;
constexpr int kMaxClearanceSamples = 4097; // an edge of 2,048 ft at the step
// Extra height allowed around a polygon in the terminal-edge search.
constexpr float kTerminalEdgeHeightSlack = 4.0f;
// The border push: feet of path resampled, the smoothing step, and the push.
constexpr float kResampleLength = 40.0f;
constexpr int kResamples = 20;
constexpr float kSmoothStep = 0.1f;
// Together with the smoothing step this is the furthest an entry moves in one round: 0.1 + 0.2 =
// 0.3, the box growth per iteration. Change one and the growth must follow.
constexpr float kBorderPush = 0.2f;
constexpr float kBorderBoxGrowthPerIteration = 0.3f;

float randomUnit() {
    return static_cast<float>(inlineRand()) * (1.0f / 2147483648.0f);
}

// Solves normal * point = distance for y, the height of the plane above (x, z). The normal must
// not be horizontal, since its y is the divisor.
float planeHeight(const CVector& normal, float distance, float x, float z) {
    return (distance - normal.x * x - normal.z * z) / normal.y;
}

} // namespace

CNavMesh* gNavMesh = &theNavMesh;
// The script global is bound to the address of this handle; initClass_IMPL fills it from gNavMesh.
Ptr32<CNavMesh> gNavMeshScript;

SNavMeshDisplayOptions CNavMesh::meshDisplayOptions = {{0.6f, 0.8f, 0.5f, 0.6f, 0.7f, 0.8f, 5.0f}};

// --- records ------------------------------------------------------------------------------

void SNavPoly::setDefaults() {
    f = g = h = 0.0f;
    state = 0;
    parent = nullptr;
    precomputedDistance[0] = precomputedDistance[1] = kNoDistance;
    precomputedNext[0] = precomputedNext[1] = nullptr;
    heapIndex = -1;
    numVerts = 0;
    std::memset(verts, 0, sizeof verts);
    for (SNavPoly*& n : neighbors) n = nullptr;
    std::memset(edges, 0, sizeof edges);
    region = 0;
    center = normal = kZeroVector;
    xRange[0] = xRange[1] = zRange[0] = zRange[1] = yRange[0] = yRange[1] = 0.0f;
    bottomHeight = topHeight = 0.0f;
    bottomNormal = topNormal = kUnitVectorY;
    bottomDist = topDist = 0.0f;
    partIndex = -1;
    cacheNode = nullptr;
}

// Copies words 1 to 3 into the runtime values; word 0 is not copied. CNavMesh::reset calls this so
// that a rule starts again from what the file gave it.
void SSpawnRule::resetRuntimeData() {
    for (int i = 0; i < 3; ++i) runtime[i] = words[i + 1];
    counter = 0;
}

void SNavPartInfo::reset() {
    nameHash = 0;
    enabled = true;
    box.empty();
    fileTerrainBits = terrainBits = 0;
    value = 1.0f;
    spawnRuleCount = 0;
    std::memset(spawnRules, 0, sizeof spawnRules);
}

// Clears the answers and leaves the search settings alone. The FLT_MAX distances matter, because
// getClosestPointOnPoly compares with them: results left from an earlier search would shut out
// polygons that are further away.
void SFindClosestPolyInfo::resetResults() {
    closestPoint = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    horizontalDistance = FLT_MAX;
    verticalOffset = 0.0f;
    bestDistanceSq = FLT_MAX;
    poly = nullptr;
    edgeStart = edgeEnd = kZeroVector;
}

void SNavMeshPathQuery::setDefaults() {
    *this = SNavMeshPathQuery();
}

void SNavMeshPathQuery::resetResults() {
    solveStatus = eSolveNoRoute;
    numPathPoints = 0;
    corridorLength = 0;
}

// --- geometry -----------------------------------------------------------------------------

float sideOfLineXZ(const CVector& a, const CVector& b, const CVector& c) {
    return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

bool lineSegIntersectXZ(const CVector& a, const CVector& b, const CVector& c, const CVector& d,
                        CVector* point, float* t) {
    const float rx = b.x - a.x, rz = b.z - a.z;
    const float sx = d.x - c.x, sz = d.z - c.z;
    const float denom = rx * sz - rz * sx;
    // Parallel segments, overlapping ones included, count as not crossing.
    if (denom == 0.0f) return false;
    const float qx = c.x - a.x, qz = c.z - a.z;
    const float ta = (qx * sz - qz * sx) / denom;
    const float tc = (qx * rz - qz * rx) / denom;
    // The ends are excluded, so segments that only touch at an end do not cross. The negated form
    // also refuses values that are not numbers.
    if (!(ta > 0.0f && ta < 1.0f && tc > 0.0f && tc < 1.0f)) return false;
    // The height comes from a-b alone; c-d may pass above or below it.
    if (point) *point = a + (b - a) * ta;
    if (t) *t = ta;
    return true;
}

// The nearest place is chosen in the xz plane, but the result carries the height of the segment
// there. A segment shorter than about 0.003 in the plane, such as a vertical one, gives its
// midpoint instead of a division by almost zero.
void closestPointOnLineSeg2D(const CVector& p, const CVector& a, const CVector& b, CVector* out) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float lengthSq = dx * dx + dz * dz;
    if (lengthSq < 1e-5f) {
        *out = (a + b) * 0.5f;
        return;
    }
    const float t = limit(0.0f, ((p.x - a.x) * dx + (p.z - a.z) * dz) / lengthSq, 1.0f);
    *out = a + (b - a) * t;
}

// --- storage and loading --------------------------------------------------------------------

CNavMesh::CNavMesh() = default;

CNavMesh::~CNavMesh() {
    freeMemory();
}

// Drops the old mesh, then allocates for the given counts. Failure for the vertices or the heap
// returns false, with earlier blocks still held for the caller to release; failure for polygons or
// regions is fatal. Region targets stay unset until reset.
bool CNavMesh::initializeMemory(int vertexCount, int polygonCount, int regionCount) {
    freeMemory();
    if (vertexCount > 0) {
        vertices = static_cast<CVector*>(ourMalloc2(vertexCount * static_cast<int>(sizeof(CVector))));
        if (!vertices) return false;
    }
    vertexCapacity = vertexCount;
    if (polygonCount > 0) {
        polys = static_cast<SNavPoly*>(ourMalloc2(polygonCount * static_cast<int>(sizeof(SNavPoly))));
        if (!polys) GTFO("Out of memory");
        // The memory is raw, so each polygon is constructed in place and then given its defaults.
        for (int i = 0; i < polygonCount; ++i) new (&polys[i]) SNavPoly, polys[i].setDefaults();
    }
    polyCapacity = polygonCount;
    if (regionCount > 0) {
        regionTargets =
            static_cast<CVector(*)[2]>(ourMalloc2(regionCount * static_cast<int>(sizeof(CVector[2]))));
        if (!regionTargets) GTFO("Out of memory");
    }
    regionCapacity = regionCount;
    // The heap counts from 1 and a polygon is in it at most once, so one slot more than the
    // polygons is enough.
    heap = static_cast<SNavObject**>(ourMalloc2((polygonCount + 1) * static_cast<int>(sizeof(SNavObject*))));
    if (!heap) return false;
    heapCapacity = polygonCount + 1;
    heapCount = 0;
    return true;
}

void CNavMesh::freeMemory() {
    // Must come first: clearing the cache writes to the cached polygons, which are released just
    // below.
    clearCache();
    for (void* block :
         {static_cast<void*>(vertices), static_cast<void*>(polys), static_cast<void*>(regionTargets),
          static_cast<void*>(parts), static_cast<void*>(edges), static_cast<void*>(heap)})
        if (block) ourFree2(block);
    vertices = nullptr;
    polys = nullptr;
    regionTargets = nullptr;
    parts = nullptr;
    edges = nullptr;
    heap = nullptr;
    vertexCapacity = numVertices = polyCapacity = numPolys = regionCapacity = numRegions = 0;
    numParts = edgeCapacity = numEdges = heapCapacity = heapCount = 0;
    // The changed-part list points into the parts block that was just released, so it has to be
    // emptied as well.
    numChangedParts = 0;
    clearancesDirty = false;
}

void CNavMesh::empty() {
    freeMemory();
    lowestAirBottom = FLT_MAX;
}

int CNavMesh::getMemoryUsage() const {
    return static_cast<int>(sizeof(CNavMesh)) + vertexCapacity * static_cast<int>(sizeof(CVector)) +
           polyCapacity * static_cast<int>(sizeof(SNavPoly)) +
           heapCapacity * static_cast<int>(sizeof(SNavObject*)) +
           regionCapacity * static_cast<int>(sizeof(CVector[2])) +
           numParts * static_cast<int>(sizeof(SNavPartInfo));
}

namespace {

// Reads one polygon record in file order and checks its indices, since later code uses them
// without looking. The mesh's counts must already be set. The region is not checked here;
// solvePolysPrecomputed does that before it uses it as an index.
bool readPoly(CFieldReader& r, CNavMesh& mesh, int index, uint32_t edgeCount) {
    SNavPoly& poly = mesh.polys[index];
    uint32_t region = 0, n = 0;
    if (!r.u32(region) || !r.vec(poly.center) || !r.f32(poly.bottomHeight) || !r.f32(poly.topHeight) ||
        !r.vec(poly.bottomNormal) || !r.vec(poly.topNormal) || !r.u32(n))
        return false;
    poly.region = static_cast<int32_t>(region);
    if (n < 1 || n > SNavPoly::kMaxVerts)
        return r.fail("Navigation polygon %d has %u vertices (1 to %d)", index, n, SNavPoly::kMaxVerts);
    poly.numVerts = static_cast<int32_t>(n);
    for (uint32_t k = 0; k < n; ++k) {
        if (!r.u32(poly.verts[k])) return false;
        if (poly.verts[k] >= static_cast<uint32_t>(mesh.numVertices))
            return r.fail("Navigation polygon %d names vertex %u of %d", index, poly.verts[k],
                          mesh.numVertices);
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t neighbor = 0;
        if (!r.u32(neighbor)) return false;
        if (neighbor == kNoNeighbor) continue;
        // The neighbour may be a polygon not read yet. Its address is already fixed, because the
        // whole array was allocated beforehand.
        if (neighbor >= static_cast<uint32_t>(mesh.numPolys))
            return r.fail("Navigation polygon %d names neighbour %u of %d", index, neighbor, mesh.numPolys);
        poly.neighbors[k] = &mesh.polys[neighbor];
    }
    for (uint32_t k = 0; k < n; ++k) {
        if (!r.u32(poly.edges[k])) return false;
        // An edge without a neighbour is never looked up: any index will do there.
        if (poly.neighbors[k] && poly.edges[k] >= edgeCount)
            return r.fail("Navigation polygon %d names edge record %u of %u", index, poly.edges[k],
                          edgeCount);
    }
    uint32_t part = 0;
    if (!r.u32(part)) return false;
    // A polygon must belong to a part, so a mesh with polygons but no parts fails here.
    if (part >= static_cast<uint32_t>(mesh.numParts))
        return r.fail("Navigation polygon %d names part %u of %d", index, part, mesh.numParts);
    poly.partIndex = static_cast<int32_t>(part);
    return true;
}

bool readPart(CFieldReader& r, SNavPartInfo& part, int index) {
    uint32_t bits = 0, rules = 0;
    if (!r.u32(part.nameHash) || !r.u32(bits) || !r.f32(part.value) || !r.u32(rules)) return false;
    if (rules > SNavPartInfo::kMaxSpawnRules)
        return r.fail("Navigation part %d has %u spawn rules (at most %d)", index, rules,
                      SNavPartInfo::kMaxSpawnRules);
    // Two copies are kept: the file's bits stay as they are, while the working bits can be changed
    // by script and are restored by reset.
    part.fileTerrainBits = part.terrainBits = static_cast<int32_t>(bits);
    part.spawnRuleCount = static_cast<int32_t>(rules);
    for (uint32_t i = 0; i < rules; ++i)
        for (uint32_t& w : part.spawnRules[i].words)
            if (!r.u32(w)) return false;
    return true;
}

} // namespace

// Replaces the mesh with the one in the stream. The old mesh is dropped first, so a failed load
// leaves an empty mesh and not the previous one.
bool CNavMesh::loadBinary(CInStream& in, String& error) {
    empty();
    CFieldReader r(in, error);
    uint32_t header[5];
    for (uint32_t& w : header)
        if (!r.u32(w)) return false;
    const uint32_t V = header[0], P = header[1], R = header[2], N = header[3], E = header[4];
    // No vertices and no polygons is a valid file without a mesh, not an error.
    if (V == 0 && P == 0) return true;
    if (R > P) return r.fail("Navigation block has %u regions for %u polygons", R, P);
    // Every record has its least size: the counts must fit the bytes left
    // before anything is allocated for them.
    const int64_t least = int64_t{V} * kVertexBytes + int64_t{P} * (kPolyFixedBytes + kPolyBytesPerVertex) +
                          int64_t{N} * kPartBytes + int64_t{E} * kEdgeBytes;
    if (V > 0x7FFFFFF || P > 0x7FFFFFF || N > 0x7FFFFFF || E > 0x7FFFFFF || least > r.remaining())
        return r.fail(
            "Navigation block counts (%u vertices, %u polygons, %u parts, %u edges) run past the end "
            "of the file",
            V, P, N, E);
    // The reading sits in a lambda so that a failure at whatever step comes out at one place,
    // where empty releases what was allocated.
    const bool ok = [&] {
        if (!initializeMemory(static_cast<int>(V), static_cast<int>(P), static_cast<int>(R)))
            return r.fail("Out of memory for the navigation mesh's %u vertices and %u polygons", V, P);
        // The counts are set before the records are read, because readPoly compares its indices
        // with them.
        numVertices = static_cast<int32_t>(V);
        numPolys = static_cast<int32_t>(P);
        numRegions = static_cast<int32_t>(R);
        if (N > 0) {
            parts = static_cast<SNavPartInfo*>(ourMalloc2(static_cast<int>(N * sizeof(SNavPartInfo))));
            if (!parts) GTFO("Out of memory");
            // Resetting gives the parts an empty box and clears the spawn rules that the file does
            // not fill.
            for (uint32_t i = 0; i < N; ++i) parts[i].reset();
        }
        numParts = static_cast<int32_t>(N);
        for (int i = 0; i < numVertices; ++i)
            if (!r.vec(vertices[i])) return false;
        for (int i = 0; i < numPolys; ++i)
            if (!readPoly(r, *this, i, E)) return false;
        for (int i = 0; i < numParts; ++i)
            if (!readPart(r, parts[i], i)) return false;
        if (E > 0) {
            edges = static_cast<SNavEdge*>(ourMalloc2(static_cast<int>(E * sizeof(SNavEdge))));
            if (!edges) GTFO("Out of memory");
        }
        edgeCapacity = numEdges = static_cast<int32_t>(E);
        for (int i = 0; i < numEdges; ++i) {
            if (!r.floats(edges[i].storedClearance, SNavEdge::kMasks)) return false;
            std::memcpy(edges[i].clearance, edges[i].storedClearance, sizeof edges[i].clearance);
        }
        return true;
    }();
    if (!ok) {
        empty();
        return false;
    }
    // The derived data needs the complete records. reset then marks the region targets as unused
    // and brings parts, rules and clearances to their starting state.
    calculateRuntimePolyData();
    reset();
    return true;
}

// Derives what the file does not store: ranges, normals, the bottom and top planes, the part boxes
// and the lowest bottom of the air parts.
void CNavMesh::calculateRuntimePolyData() {
    lowestAirBottom = FLT_MAX;
    for (int i = 0; i < numParts; ++i) parts[i].box.empty();
    for (int i = 0; i < numPolys; ++i) {
        SNavPoly& p = polys[i];
        // The first vertex is repeated after the last, so loops can read edge k as vertices k and
        // k + 1 without wrapping. A polygon with kMaxVerts vertices therefore uses one slot more.
        p.verts[p.numVerts] = p.verts[0];
        const CVector& first = vertex(&p, 0);
        p.xRange[0] = p.xRange[1] = first.x;
        p.yRange[0] = p.yRange[1] = first.y;
        p.zRange[0] = p.zRange[1] = first.z;
        CVector n(0, 0, 0);
        for (int k = 0; k < p.numVerts; ++k) {
            const CVector& a = vertex(&p, k);
            const CVector& b = vertex(&p, k + 1);
            p.xRange[0] = min(p.xRange[0], a.x);
            p.xRange[1] = max(p.xRange[1], a.x);
            p.yRange[0] = min(p.yRange[0], a.y);
            p.yRange[1] = max(p.yRange[1], a.y);
            p.zRange[0] = min(p.zRange[0], a.z);
            p.zRange[1] = max(p.zRange[1], a.z);
            // Sums over the edges, so no single corner decides the normal and a slightly bent
            // polygon still gets a sensible one. For polygons wound so that their inside is on the
            // negative side of sideOfLineXZ, it points up.
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
        }
        n.normalize();
        p.normal = n;
        // Distance of the plane through the centre at the bottom height; planeHeight turns it back
        // into a height at another x and z.
        p.bottomDist = p.bottomNormal * CVector(p.center.x, p.bottomHeight, p.center.z);
        p.topDist = p.topNormal * CVector(p.center.x, p.topHeight, p.center.z);
        if (p.partIndex < 0) continue;
        SNavPartInfo& part = parts[p.partIndex];
        part.box.add(CVector(p.xRange[0], p.yRange[0], p.zRange[0]));
        part.box.add(CVector(p.xRange[1], p.yRange[1], p.zRange[1]));
        // Bit 2 is air, as in setPartTerrainTypeByName. The file's bits are used, so later changes
        // by script do not move this value.
        if ((part.fileTerrainBits & 2) && p.bottomHeight < lowestAirBottom) lowestAirBottom = p.bottomHeight;
    }
}

// Puts the mesh back to its state after loading. The stored clearances belong to the file's parts
// and terrain bits, so copying them back is enough and the pending recalculation can be dropped.
void CNavMesh::reset() {
    for (int i = 0; i < numRegions; ++i) regionTargets[i][0] = regionTargets[i][1] = kUnusedSlot;
    for (int i = 0; i < numParts; ++i) {
        SNavPartInfo& part = parts[i];
        part.enabled = true;
        part.terrainBits = part.fileTerrainBits;
        for (SSpawnRule& rule : part.spawnRules) rule.resetRuntimeData();
    }
    for (int i = 0; i < numEdges; ++i)
        std::memcpy(edges[i].clearance, edges[i].storedClearance, sizeof edges[i].clearance);
    clearancesDirty = false;
    numChangedParts = 0;
    clearCache();
}

void CNavMesh::clearCache() {
    // The back pointers go before the list does: a polygon that kept its cacheNode would be passed
    // over by the full scan in findClosestPoly without being in the cache.
    for (SNavPoly** slot = polyCache.getNewest(); slot; slot = polyCache.getOlder(slot))
        (*slot)->cacheNode = nullptr;
    polyCache.empty();
}

// --- polygon searches ----------------------------------------------------------------------

bool CNavMesh::isPolyUsable(const SNavPoly* poly, int terrainMask) const {
    if (poly->partIndex < 0 || poly->partIndex >= numParts) return false;
    const SNavPartInfo& part = parts[poly->partIndex];
    // One common bit is enough: a land and sea part (1 + 4 = 5) suits a mask of 4.
    return part.enabled && (part.terrainBits & terrainMask) != 0;
}

// The table has an entry for each combination of terrain bits, found at mask - 1: land and air, 1
// + 2 = 3, reads entry 2. A mask outside the table gives 0, which blocks the edge as soon as the
// query asks for a minimum radius above 0.
float CNavMesh::edgeClearance(const SNavEdge& edge, int terrainMask) {
    return terrainMask >= 1 && terrainMask <= SNavEdge::kMasks ? edge.clearance[terrainMask - 1] : 0.0f;
}

// Tests one polygon and writes to info only when it is at least as good as the best so far.
// Returns -1 if the polygon is ruled out by terrain or region, -2 if it is too far or worse, 1 if
// taken, and 2 if taken at distance 0, which lets the caller stop.
int CNavMesh::getClosestPointOnPoly(SNavPoly* poly, SFindClosestPolyInfo& info) {
    if (!isPolyUsable(poly, info.terrainMask)) return -1;
    if (info.region != -1 && poly->region != info.region) return -1;
    // The reach shrinks to the best horizontal distance found so far, so later polygons tend to
    // fail the cheap range test.
    const float r = min(info.searchRadius, info.horizontalDistance);
    const CVector& p = info.point;
    if (p.x < poly->xRange[0] - r || p.x > poly->xRange[1] + r || p.z < poly->zRange[0] - r ||
        p.z > poly->zRange[1] + r || !(poly->normal.y >= 0.001f))
        return -2;
    // Height of the point above the polygon's plane, measured straight up. The test before it has
    // refused normals with y below 0.001, so the division holds.
    const float h = (p * poly->normal - poly->center * poly->normal) / poly->normal.y;
    if (h < -info.verticalTolerance) return -2;
    float offset = h;
    if (info.threeD) {
        // The point is slid along the slope to the centre, where it is compared with the bottom
        // and top heights. Between them the offset is 0; otherwise it is the signed move back into
        // the range.
        const float y = poly->center.y + h;
        offset = y > poly->topHeight ? poly->topHeight - y
                                     : (y < poly->bottomHeight ? poly->bottomHeight - y : 0.0f);
    } else if (h > info.verticalTolerance) {
        return -2;
    }
    // The nearest point of the edges the point lies strictly outside of.
    bool outside = false;
    float nearestSq = FLT_MAX;
    CVector nearest = p, edgeA(FLT_MAX, FLT_MAX, FLT_MAX), edgeB(FLT_MAX, FLT_MAX, FLT_MAX);
    for (int k = 0; k < poly->numVerts; ++k) {
        const CVector& a = vertex(poly, k);
        const CVector& b = vertex(poly, k + 1);
        // A point on an edge gives 0 and counts as inside, so neighbours both accept a point on
        // their common edge.
        if (!(sideOfLineXZ(a, b, p) > 0.0f)) continue;
        outside = true;
        CVector c;
        closestPointOnLineSeg2D(p, a, b, &c);
        const float dSq = xzDistanceSq(p, c);
        if (dSq < nearestSq) {
            nearestSq = dSq;
            nearest = c;
            edgeA = a;
            edgeB = b;
        }
    }
    if (!outside) {
        nearestSq = 0.0f;
        nearest = p;
    } else if (nearestSq > r * r) {
        return -2;
    }
    // In space the vertical miss counts too: 3 feet outside and 4 feet above the top give 9 + 16 =
    // 25. In the plane only the 9 would count.
    const float d = info.threeD ? offset * offset + nearestSq : nearestSq;
    // Equal distances pass, so of two equally near polygons the one tested later wins.
    if (d > info.bestDistanceSq) return -2;
    info.poly = poly;
    info.closestPoint = {nearest.x, info.threeD ? p.y + offset : p.y, nearest.z};
    info.horizontalDistance = dmath::sqrt(nearestSq);
    info.verticalOffset = offset;
    info.bestDistanceSq = d;
    // When the point is inside, these keep FLT_MAX, since no edge was the nearest.
    info.edgeStart = edgeA;
    info.edgeEnd = edgeB;
    return d == 0.0f ? 2 : 1;
}

// Makes the polygon the newest cache entry, taking out its old entry first so that it is listed
// once.
void CNavMesh::touchCache(SNavPoly* poly) {
    if (poly->cacheNode) polyCache.remove(poly->cacheNode);
    SNavPoly** slot = polyCache.add();
    // A full cache gives no slot. The oldest polygon then loses its back pointer and its entry,
    // and the second add uses the room.
    if (!slot) {
        SNavPoly** oldest = polyCache.getOldest();
        (*oldest)->cacheNode = nullptr;
        polyCache.remove(oldest);
        slot = polyCache.add();
    }
    *slot = poly;
    poly->cacheNode = slot;
}

// Tries recently found polygons first, since queries tend to stay in one area, and then the rest
// of the mesh. The results in info are not reset here, so the caller has to hand them over fresh.
bool CNavMesh::findClosestPoly(SFindClosestPolyInfo& info) {
    bool accepted = false;
    bool onPoly = false;
    for (SNavPoly** slot = polyCache.getNewest(); slot && !onPoly; slot = polyCache.getOlder(slot)) {
        const int answer = getClosestPointOnPoly(*slot, info);
        accepted = accepted || answer > 0;
        onPoly = answer == 2;
    }
    for (int i = 0; i < numPolys && !onPoly; ++i) {
        // Cached polygons have been tested in the loop above.
        if (polys[i].cacheNode) continue;
        const int answer = getClosestPointOnPoly(&polys[i], info);
        accepted = accepted || answer > 0;
        onPoly = answer == 2;
    }
    // Done after both loops, because it reorders the list that the first one walks.
    if (accepted) touchCache(info.poly);
    return accepted;
}

// Fills a query from separate arguments; region -1 means all regions, and the unnamed last
// argument is ignored. The outputs asked for are written even when nothing is found, so go by the
// return value.
bool CNavMesh::findClosestPoly(const CVector& point, float radius, int region, SNavPoly** poly,
                               CVector* closest, int terrainMask, bool threeD, CVector* edgeStart,
                               CVector* edgeEnd, float) {
    SFindClosestPolyInfo info;
    info.point = point;
    info.searchRadius = radius;
    info.region = region;
    info.terrainMask = terrainMask;
    info.threeD = threeD;
    info.tolerance3DAbove = info.tolerance3DBelow = 0.0f;
    const bool found = findClosestPoly(info);
    if (poly) *poly = info.poly;
    if (closest) *closest = info.closestPoint;
    if (edgeStart) *edgeStart = info.edgeStart;
    if (edgeEnd) *edgeEnd = info.edgeEnd;
    return found;
}

// A search radius of 0 accepts only polygons that have the point inside or on their border, in
// whatever region.
SNavPoly* CNavMesh::getPolyContaining(const CVector& point, int terrainMask, bool threeD) {
    SNavPoly* poly = nullptr;
    findClosestPoly(point, 0.0f, -1, &poly, nullptr, terrainMask, threeD, nullptr, nullptr, 0.0f);
    return poly;
}

// Picks one of the triangles between the centre and an edge, weighted by the lengths of its two
// sides from the centre, then a point in it, and pulls that point toward the centre by the margin.
CVector CNavMesh::getRandomPointInPoly(SNavPoly* poly, float margin, bool clampY) {
    const CVector& c = poly->center;
    float weights[SNavPoly::kMaxVerts];
    float sum = 0.0f;
    for (int k = 0; k < poly->numVerts; ++k) {
        weights[k] = (vertex(poly, k) - c).length() * (vertex(poly, k + 1) - c).length();
        sum += weights[k];
    }
    const float pick = randomUnit() * sum;
    int k = 0;
    // Walks the running sum until it passes the pick: weights 4, 6 and 10 with a pick of 8 pass
    // over the 4 and stop in the second triangle, where the sum is 10. The bound on k keeps
    // rounding from running past the last one.
    for (float below = weights[0]; k + 1 < poly->numVerts && pick >= below; below += weights[++k]) {}
    float a = randomUnit(), b = randomUnit();
    // The two numbers span a parallelogram. Points in its far half are mirrored into the triangle:
    // 0.8 and 0.6 become 0.2 and 0.4.
    if (a + b > 1.0f) {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    CVector point = c + (vertex(poly, k) - c) * a + (vertex(poly, k + 1) - c) * b;
    const CVector towardCentre = c - point;
    const float distance = towardCentre.length();
    // A point nearer to the centre than the margin would be pulled past it, so it becomes the
    // centre.
    if (distance < margin)
        point = c;
    else if (distance > 0.0f)
        point += towardCentre * (margin / distance);
    if (clampY) point.y = limit(poly->bottomHeight + margin, point.y, poly->topHeight - margin);
    return point;
}

// Finds where the ray from the centre through the point leaves the polygon, and compares the point
// with that place to decide whether it must move inward.
CVector CNavMesh::embedPointInPoly(const CVector& point, SNavPoly* poly, float margin, bool clampY) {
    const CVector& c = poly->center;
    const CVector far = c + (point - c) * 10000.0f;
    CVector border;
    bool crossed = false;
    for (int k = 0; k < poly->numVerts && !crossed; ++k)
        crossed = lineSegIntersectXZ(c, far, vertex(poly, k), vertex(poly, k + 1), &border, nullptr);
    // No crossing means the point is right above or below the centre, or the ray runs exactly
    // through a corner. Both give the centre.
    if (!crossed) return c;
    const float B = xzDistance(c, border);
    const float D = xzDistance(c, point);
    if (B - D > margin) {
        CVector inside = point;
        inside.y = clampY ? limit(c.y + poly->bottomHeight, point.y, c.y + poly->topHeight) : c.y;
        return inside;
    }
    // Steps back from the border toward the centre by the margin: 5 from centre to border and a
    // margin of 1 move a fifth of the way. If the margin is larger than that distance, the centre
    // is the answer.
    if (margin <= B) return B > 0.0f ? border + (c - border) * (margin / B) : border;
    return c;
}

// --- the open list ------------------------------------------------------------------------

void CNavMesh::heapExch(int a, int b) {
    SNavObject* t = heap[a];
    heap[a] = heap[b];
    heap[b] = t;
    heap[a]->heapIndex = a;
    heap[b]->heapIndex = b;
}

// heapOrder is true when its first argument belongs below its second, so the object rises while
// its parent, at index / 2, should come after it.
void CNavMesh::heapFixUp(int index) {
    while (index > 1 && heapOrder(heap[index / 2], heap[index])) {
        heapExch(index, index / 2);
        index /= 2;
    }
}

void CNavMesh::heapInsert(SNavObject* object) {
    heap[++heapCount] = object;
    object->heapIndex = heapCount;
    heapFixUp(heapCount);
}

// Swaps the root with the last entry, sinks the new root among the remaining n and then cuts off
// the last. The heap must not be empty; solvePolys tests the count first.
SNavObject* CNavMesh::heapGetMin() {
    heapExch(1, heapCount);
    const int n = heapCount - 1;
    int i = 1;
    while (2 * i <= n) {
        int child = 2 * i;
        // The child that comes out earlier is chosen, so that it can stand above the other after
        // the swap.
        if (child + 1 <= n && heapOrder(heap[child], heap[child + 1])) ++child;
        if (!heapOrder(heap[i], heap[child])) break;
        heapExch(i, child);
        i = child;
    }
    SNavObject* min = heap[heapCount--];
    min->heapIndex = -1;
    return min;
}

// --- paths --------------------------------------------------------------------------------

void CNavMesh::solve(SNavMeshPathQuery* query) {
    if (clearancesDirty) recalculateClearances();
    query->resetResults();
    if (query->solveMode == 0)
        solvePolys(query);
    else if (query->solveMode == 1)
        solvePolysPrecomputed(query);
    else
        query->solveStatus = eSolveNoRoute;
}

namespace {

// One end of a path search: the polygon near the point and the point on it.
struct SPathEnd {
    SNavPoly* poly = nullptr;
    CVector onMesh{0, 0, 0};
    float horizontalDistance = 0.0f;
};

// Works on a copy of the query's search settings, so looking up the start leaves nothing behind
// that would narrow the search for the goal.
SPathEnd findPathEnd(CNavMesh& mesh, const SNavMeshPathQuery& q, const CVector& point) {
    SFindClosestPolyInfo info = q.search;
    info.resetResults();
    info.point = point;
    SPathEnd end;
    if (mesh.findClosestPoly(info)) {
        end.poly = info.poly;
        end.onMesh = info.closestPoint;
        end.horizontalDistance = info.horizontalDistance;
    }
    return end;
}

// Points past the 64th are dropped without a signal.
void appendPoint(SNavMeshPathQuery* q, const CVector& p) {
    if (q->numPathPoints < SNavMeshPathQuery::kMaxPoints) q->pathPoints[q->numPathPoints++] = p;
}

} // namespace

void CNavMesh::solvePolys(SNavMeshPathQuery* q) {
    const SPathEnd start = findPathEnd(*this, *q, q->start);
    const SPathEnd goal = findPathEnd(*this, *q, q->goal);
    q->startOnMesh = start.onMesh;
    q->goalOnMesh = goal.onMesh;
    q->corridorLength = 0;
    if (start.poly) q->corridor[0] = start.poly;
    if (!start.poly || !goal.poly) {
        q->solveStatus =
            !start.poly && !goal.poly ? eSolveNoStartOrGoal : (!start.poly ? eSolveNoStart : eSolveNoGoal);
        return;
    }
    const bool startOff = start.horizontalDistance > 0.0f;
    const bool goalOff = goal.horizontalDistance > 0.0f;
    // With both ends off the mesh and closer together than twice the goal's distance from it,
    // going over the mesh would be a detour: a goal 5 feet off and a start 8 feet away (8 < 10)
    // give a straight line.
    if (startOff && goalOff && xzDistance(q->start, q->goal) < 2.0f * goal.horizontalDistance) {
        q->numPathPoints = 0;
        appendPoint(q, q->start);
        appendPoint(q, q->goal);
        q->solveStatus = eSolveFound;
        return;
    }
    // Within one polygon the straight line stays on the mesh. With a desired radius the search
    // runs anyway, ends at once with a corridor of one polygon, and the path can still be pushed
    // off the border.
    if (start.poly == goal.poly && q->desiredRadius == 0.0f) {
        q->numPathPoints = 0;
        appendPoint(q, q->start);
        if (startOff) appendPoint(q, q->startOnMesh);
        if (goalOff) appendPoint(q, q->goalOnMesh);
        appendPoint(q, q->goal);
        q->solveStatus = eSolveFound;
        return;
    }
    // Different regions are refused before the search, which would otherwise go through the whole
    // region of the goal before giving up.
    if (start.poly->region != goal.poly->region) {
        q->solveStatus = eSolveDifferentRegions;
        return;
    }

    // A* from the goal polygon toward the start polygon, so the parents lead
    // from the start to the goal.
    const int mask = q->search.terrainMask;
    // State is 0 for unseen, 1 for open and 2 for closed. The marks of the previous search are
    // still in the polygons and must be cleared.
    for (int i = 0; i < numPolys; ++i) {
        polys[i].state = 0;
        polys[i].heapIndex = -1;
    }
    heapCount = 0;
    heapOrder = compFuncAStar;
    SNavPoly* g0 = goal.poly;
    g0->g = 0.0f;
    g0->h = g0->f = q->startOnMesh.distanceTo(q->goalOnMesh);
    g0->parent = nullptr;
    g0->state = 1;
    heapInsert(g0);
    for (;;) {
        if (heapCount == 0) {
            q->solveStatus = eSolveNoRoute;
            return;
        }
        SNavPoly* current = static_cast<SNavPoly*>(heapGetMin());
        if (current == start.poly) break;
        current->state = 2;
        const CVector& from = current == goal.poly ? q->goalOnMesh : current->center;
        for (int k = 0; k < current->numVerts; ++k) {
            SNavPoly* next = current->neighbors[k];
            if (!next || next->state == 2 || !isPolyUsable(next, mask)) continue;
            // The clearance is looked up for the query's terrain, so a gap may let one kind of
            // mover through and stop another.
            if (edgeClearance(edges[current->edges[k]], mask) < q->minimumRadius) continue;
            const CVector& to = next == start.poly ? q->startOnMesh : next->center;
            // Costs run between centres, with the real start and goal points standing in for the
            // centres of their polygons. Since h is the straight distance to the start, a closed
            // polygon does not need to be opened again.
            const float g = current->g + from.distanceTo(to);
            if (next->state == 0) {
                next->g = g;
                next->h = to.distanceTo(q->startOnMesh);
                next->f = next->g + next->h;
                next->parent = current;
                next->state = 1;
                heapInsert(next);
            } else if (g < next->g) {
                next->g = g;
                next->f = g + next->h;
                next->parent = current;
                // A lower cost can only move the polygon toward the front, so fixing upward is
                // enough.
                heapFixUp(next->heapIndex);
            }
        }
    }
    q->solveStatus = eSolveFound;
    // The corridor is left empty in this case; the route can still be read from the parent links,
    // beginning at the start polygon.
    if (q->polygonsOnly) return;
    // The parent chain leads from the start to the goal; past 64 polygons the
    // corridor is cut and its end treated as the goal's.
    for (SNavObject* o = start.poly; o && q->corridorLength < SNavMeshPathQuery::kMaxPoints; o = o->parent)
        q->corridor[q->corridorLength++] = static_cast<SNavPoly*>(o);
    if (!buildShortestPathIterative(q)) {
        q->solveStatus = eSolveNoRoute;
        q->numPathPoints = 0;
    }
}

// Follows links stored in the polygons to one of the two targets of the start's region, without a
// search. A missing target, a broken chain or one longer than 64 polygons leaves the status at no
// route.
void CNavMesh::solvePolysPrecomputed(SNavMeshPathQuery* q) {
    const SPathEnd start = findPathEnd(*this, *q, q->start);
    q->startOnMesh = start.onMesh;
    if (!start.poly) {
        q->solveStatus = eSolveNoStart;
        return;
    }
    q->solveStatus = eSolveNoRoute;
    // As an unsigned value a negative region becomes huge, so one comparison refuses both kinds of
    // bad index.
    const uint32_t region = static_cast<uint32_t>(start.poly->region);
    const int slot = q->precomputedTarget;
    if (region >= static_cast<uint32_t>(numRegions) || slot < 0 || slot > 1) return;
    const CVector& target = regionTargets[region][slot];
    if (target == kUnusedSlot) return;
    // Follow the next-polygon links toward the region's target.
    q->corridorLength = 0;
    for (SNavObject* o = start.poly; o && q->corridorLength < SNavMeshPathQuery::kMaxPoints;
         o = o->precomputedNext[slot]) {
        SNavPoly* poly = static_cast<SNavPoly*>(o);
        q->corridor[q->corridorLength++] = poly;
        // A distance of 0 marks the polygon that holds the target and ends the chain.
        if (poly->precomputedDistance[slot] == 0.0f) {
            q->goalOnMesh = target;
            q->solveStatus = buildShortestPathIterative(q) ? eSolveFound : eSolveNoRoute;
            return;
        }
    }
}

// Portal i is the edge from corridor polygon i to the next one, stored as two points in the
// polygon's own vertex order. Fails if two polygons in a row are not neighbours.
bool CNavMesh::extractEdges(SNavMeshPathQuery* q) {
    for (int i = 0; i + 1 < q->corridorLength; ++i) {
        const SNavPoly* poly = q->corridor[i];
        int k = 0;
        while (k < poly->numVerts && poly->neighbors[k] != q->corridor[i + 1]) ++k;
        if (k == poly->numVerts) return false;
        q->portals[2 * i] = vertex(poly, k);
        q->portals[2 * i + 1] = vertex(poly, k + 1);
    }
    return true;
}

namespace {

// The funnel walk in the plane over a corridor's portals, shared by the plane
// path and the space path's first step.
class CPlaneFunnel {
public:
    explicit CPlaneFunnel(const SNavMeshPathQuery& query) : q(query) {}

    // Portal i, narrowed by the desired radius and ordered left, right.
    void portal(int i, CVector& p, CVector& r) const {
        // The goal acts as a last portal of no width, which closes the funnel.
        if (i == q.corridorLength - 1) {
            p = r = q.goalOnMesh;
        } else {
            p = q.portals[2 * i];
            r = q.portals[2 * i + 1];
        }
        const float radius = q.desiredRadius;
        if (radius != 0.0f) {
            const float length = xzDistance(p, r);
            // The radius is taken off both ends: a portal 3 wide with radius 1 keeps its middle 1,
            // and one only 1.5 wide shrinks to its midpoint instead of turning inside out.
            if (length < 2.0f * radius) {
                p = r = (p + r) * 0.5f;
            } else {
                const CVector along = (r - p) * (radius / length);
                p += along;
                r -= along;
            }
        }
        // The vertex order does not say which end is left as seen from the apex, so the ends are
        // swapped until right lies on the negative side of left.
        if (sideOfLineXZ(apex, p, r) > 0.0f) std::swap(p, r);
    }

    // Takes portal i. Returns -1 when the funnel took it, else the bound index
    // of the corner found (written to corner), after which the walk resumes at
    // the portal after it.
    int step(int i, CVector& corner) {
        CVector p, r;
        portal(i, p, r);
        if (emptyFunnel) {
            left = p;
            right = r;
            leftIndex = rightIndex = i;
            emptyFunnel = false;
            return -1;
        }
        const float s1 = sideOfLineXZ(apex, left, p), s2 = sideOfLineXZ(apex, right, p);
        const float s3 = sideOfLineXZ(apex, left, r), s4 = sideOfLineXZ(apex, right, r);
        // The left end moved inward. If it is still left of the right bound the funnel narrows;
        // otherwise it has crossed over, and the path must turn at the right bound. The block
        // below mirrors this for the right end.
        if (s1 < 0.0f) {
            if (s2 > 0.0f) {
                left = p;
                leftIndex = i;
            } else {
                return takeCorner(right, rightIndex, corner);
            }
        }
        if (s4 > 0.0f) {
            if (s3 < 0.0f) {
                right = r;
                rightIndex = i;
            } else {
                return takeCorner(left, leftIndex, corner);
            }
        }
        return -1;
    }

    CVector apex{0, 0, 0};

private:
    // The corner becomes the new apex and the funnel starts empty. The caller must go back to the
    // portal after the returned index, because the portals since then were judged from the old
    // apex.
    int takeCorner(const CVector& bound, int index, CVector& corner) {
        corner = bound;
        apex = bound;
        emptyFunnel = true;
        return index;
    }

    // Held by reference, so the query must outlive the funnel; its portals must be filled before
    // the first step.
    const SNavMeshPathQuery& q;
    bool emptyFunnel = true;
    CVector left{0, 0, 0}, right{0, 0, 0};
    int leftIndex = 0, rightIndex = 0;
};

} // namespace

// Pulls the path tight in the plane: start, the corners the funnel finds, goal. A path that fills
// its 64 points or passes maxPathLength returns true but ends there, without the goal.
bool CNavMesh::buildShortestPath(SNavMeshPathQuery* q) {
    if (!extractEdges(q)) {
        q->solveStatus = eSolveNoRoute;
        return false;
    }
    q->numPathPoints = 1;
    q->pathPoints[0] = q->startOnMesh;
    CPlaneFunnel funnel(*q);
    funnel.apex = q->startOnMesh;
    float length = 0.0f;
    for (int i = 0; i < q->corridorLength;) {
        if (q->numPathPoints == SNavMeshPathQuery::kMaxPoints) return true;
        // Copied before the step, which moves the apex when it finds a corner.
        const CVector apex = funnel.apex;
        CVector corner;
        const int bound = funnel.step(i, corner);
        if (bound < 0) {
            ++i;
            continue;
        }
        length += apex.distanceTo(corner);
        // A bound that is still the apex turns again on the spot: one point for it.
        if (!(corner == q->pathPoints[q->numPathPoints - 1])) q->pathPoints[q->numPathPoints++] = corner;
        if (length > q->maxPathLength) return true;
        i = bound + 1;
    }
    if (q->numPathPoints < SNavMeshPathQuery::kMaxPoints) q->pathPoints[q->numPathPoints++] = q->goalOnMesh;
    return true;
}

// The same idea in space, in two passes: a funnel in the plane fixes where the path turns, then a
// funnel over distance and height fixes where it must climb or dive. Entry 0 is the start, entry i
// + 1 belongs to portal i, and the last entry is the goal.
bool CNavMesh::buildShortestPath3D(SNavMeshPathQuery* q) {
    enum EMark { ePlain = 0, eCorner = 1, eAnchor = 2 };
    constexpr int kEntries = SNavMeshPathQuery::kMaxPoints + 1;
    CVector point[kEntries];
    int mark[kEntries];
    const int last = q->corridorLength; // the goal's entry
    if (!extractEdges(q)) {
        q->solveStatus = eSolveNoRoute;
        return false;
    }
    point[0] = q->startOnMesh;
    mark[0] = eAnchor;

    // 1. The horizontal funnel marks the corners.
    CPlaneFunnel funnel(*q);
    funnel.apex = q->startOnMesh;
    for (int i = 0; i < q->corridorLength;) {
        // Set again when the walk goes back after a corner, so that entries past it lose older
        // marks.
        mark[i + 1] = ePlain;
        CVector corner;
        const int bound = funnel.step(i, corner);
        if (bound < 0) {
            ++i;
            continue;
        }
        point[bound + 1] = corner;
        mark[bound + 1] = eCorner;
        i = bound + 1;
    }
    point[last] = q->goalOnMesh;
    mark[last] = eAnchor;

    // 2. Plain entries take the crossing of their full portal with the line
    // between the marked entries around them.
    int before = 0;
    for (int e = 1; e < last; ++e) {
        if (mark[e] != ePlain) {
            before = e;
            continue;
        }
        int after = e + 1;
        while (after <= last && mark[after] == ePlain) ++after;
        if (after > last) return false;
        float t = 0.0f;
        CVector cross;
        // The vertical pass needs a place on each portal. A line that misses the portal or only
        // touches its end makes the whole path fail.
        if (!lineSegIntersectXZ(point[before], point[after], q->portals[2 * (e - 1)],
                                q->portals[2 * (e - 1) + 1], &cross, &t))
            return false;
        point[e] = cross;
    }

    // 3. The vertical funnel over (distance from the apex, height).
    bool emptyFunnel = true;
    float apexHeight = q->startOnMesh.y, distance = 0.0f;
    float lowSlope = 0, highSlope = 0, lowHeight = 0, highHeight = 0;
    int lowIndex = 0, highIndex = 0;
    for (int k = 0; k + 1 <= last;) {
        distance += xzDistance(point[k], point[k + 1]);
        float low, high;
        if (k + 1 == last) {
            low = high = q->goalOnMesh.y;
        } else {
            const SNavPoly* a = q->corridor[k];
            const SNavPoly* b = q->corridor[k + 1];
            const float x = point[k + 1].x, z = point[k + 1].z;
            // The opening between two polygons is what both allow: the higher of the two bottoms
            // to the lower of the two tops, taken at the crossing point.
            low = max(planeHeight(a->bottomNormal, a->bottomDist, x, z),
                      planeHeight(b->bottomNormal, b->bottomDist, x, z));
            high =
                min(planeHeight(a->topNormal, a->topDist, x, z), planeHeight(b->topNormal, b->topDist, x, z));
        }
        if (high < low) return false;
        const float r = q->desiredRadius;
        if (r != 0.0f) {
            if (high - low < 2.0f * r) {
                low = high = (low + high) * 0.5f;
            } else {
                low += r;
                high -= r;
            }
        }
        // With no distance covered a slope has no value, so the funnel is left fully open.
        const float sLow = distance == 0.0f ? -FLT_MAX : (low - apexHeight) / distance;
        const float sHigh = distance == 0.0f ? FLT_MAX : (high - apexHeight) / distance;
        if (emptyFunnel) {
            lowSlope = sLow;
            highSlope = sHigh;
            lowHeight = low;
            highHeight = high;
            lowIndex = highIndex = k;
            emptyFunnel = false;
            ++k;
            continue;
        }
        int cornerIndex = -1;
        float cornerHeight = 0.0f;
        // The bottom rises faster than before. From height 0, an opening of 2 to 6 at distance 10
        // allows slopes 0.2 to 0.6; a bottom of 14 at distance 20 needs 0.7, so the path must bend
        // at the first opening, at height 6.
        if (sLow > lowSlope) {
            if (sLow < highSlope) {
                lowSlope = sLow;
                lowIndex = k;
                lowHeight = low;
            } else {
                cornerIndex = highIndex;
                cornerHeight = highHeight;
            }
        }
        if (cornerIndex < 0 && sHigh < highSlope) {
            if (sHigh > lowSlope) {
                highSlope = sHigh;
                highIndex = k;
                highHeight = high;
            } else {
                cornerIndex = lowIndex;
                cornerHeight = lowHeight;
            }
        }
        if (cornerIndex < 0) {
            ++k;
            continue;
        }
        // The bend becomes a fixed point with a height of its own, even if the path runs straight
        // there in the plane.
        mark[cornerIndex + 1] = eAnchor;
        point[cornerIndex + 1].y = cornerHeight;
        apexHeight = cornerHeight;
        distance = 0.0f;
        emptyFunnel = true;
        // Resumes at the entry of the bend, with the distance counted from it.
        k = cornerIndex + 1;
    }

    // 4. Corners take their heights between the anchors around them.
    int anchor = 0;
    for (int e = 1; e <= last; ++e) {
        if (mark[e] == eAnchor) {
            anchor = e;
            continue;
        }
        if (mark[e] != eCorner) continue;
        int next = e + 1;
        while (next <= last && mark[next] != eAnchor) ++next;
        if (next > last) return false;
        // Height follows the distance walked: between anchors at 0 and 10 that are 20 apart, a
        // corner after 5 gets 2.5. The distances include the plain entries, so they follow the
        // path and not a straight line.
        float along = 0.0f, total = 0.0f;
        for (int j = anchor; j < next; ++j) {
            const float step = xzDistance(point[j], point[j + 1]);
            total += step;
            if (j < e) along += step;
        }
        point[e].y = total == 0.0f ? (point[anchor].y + point[next].y) * 0.5f
                                   : point[anchor].y + (point[next].y - point[anchor].y) * (along / total);
    }

    // 5. The marked entries make the path; it keeps its first 64.
    q->numPathPoints = 0;
    for (int e = 0; e <= last; ++e)
        if (mark[e] != ePlain) appendPoint(q, point[e]);
    return true;
}

// Builds the tight path, then adds the query's own start and goal where they differ from the
// points on the mesh. With a desired radius it also smooths the first stretch and moves the path
// away from the border.
bool CNavMesh::buildShortestPathIterative(SNavMeshPathQuery* q) {
    if (!(q->search.threeD ? buildShortestPath3D(q) : buildShortestPath(q))) return false;
    const bool ownStart = q->start != q->startOnMesh;
    const bool ownGoal = q->goal != q->goalOnMesh;
    const float r = q->desiredRadius;
    if (r == 0.0f) {
        if (ownStart) {
            // Room for the start is made by moving the points up one place; a full path loses its
            // last point.
            const int kept = q->numPathPoints < SNavMeshPathQuery::kMaxPoints
                                 ? q->numPathPoints
                                 : SNavMeshPathQuery::kMaxPoints - 1;
            for (int i = kept; i > 0; --i) q->pathPoints[i] = q->pathPoints[i - 1];
            q->pathPoints[0] = q->start;
            q->numPathPoints = kept + 1;
        }
        if (ownGoal) appendPoint(q, q->goal);
        return true;
    }

    // Resample the first 40 feet every two feet, then the points after them.
    CVector entry[SNavMeshPathQuery::kMaxPoints];
    int entries = 0;
    CBoundingBox3D box;
    box.empty();
    float next = 0.0f, walked = 0.0f;
    int segment = 0;
    bool covered = false;
    for (; segment + 1 < q->numPathPoints && !covered; ++segment) {
        const CVector& a = q->pathPoints[segment];
        const CVector& b = q->pathPoints[segment + 1];
        const float length = a.distanceTo(b);
        while (next <= walked + length) {
            // The twenty samples lie at 0, 2, and so on up to 38 feet. Reaching the place of a
            // twenty-first means the stretch is covered.
            if (entries == kResamples) {
                covered = true;
                break;
            }
            const float t = length > 0.0f ? (next - walked) / length : 0.0f;
            entry[entries] = a + (b - a) * t;
            box.add(entry[entries++]);
            next += fineStep;
        }
        walked += length;
    }
    const int samples = entries;
    if (covered) {
        // The loop above has already advanced segment to the end of the segment where sampling
        // stopped, so copying begins with the first point not passed.
        for (int i = segment; i < q->numPathPoints && entries < SNavMeshPathQuery::kMaxPoints; ++i)
            entry[entries++] = q->pathPoints[i];
    } else if (q->numPathPoints > 0 && entries < SNavMeshPathQuery::kMaxPoints) {
        entry[entries++] = q->pathPoints[q->numPathPoints - 1];
    }
    static_assert(kResampleLength == kResamples * fineStep);

    // Smooth the samples and push every entry off the border it comes near.
    STerminalEdgeQuery border;
    border.terrainMask = q->search.terrainMask;
    border.box = box;
    // The edges are collected once for all rounds, so the box must cover how far the samples can
    // wander plus the radius in which an edge pushes.
    border.box.expand(kBorderBoxGrowthPerIteration * spIterations + r);
    findTerminalEdgesInBox(&border);
    for (int round = 0; round < spIterations; ++round) {
        // The first and last sample stay put. The others move toward the middle of their
        // neighbours by at most 0.1, using neighbours already moved in this round.
        for (int e = 1; e + 1 < samples; ++e) {
            const CVector mid = (entry[e - 1] + entry[e + 1]) * 0.5f;
            const float d = entry[e].distanceTo(mid);
            entry[e] = d <= kSmoothStep ? mid : entry[e] + (mid - entry[e]) * (kSmoothStep / d);
        }
        for (int e = 1; e + 1 < entries; ++e) {
            CVector nearest;
            float dSq = 0.0f;
            if (!findClosestPointOnTerminalEdges(&border, entry[e], r, &nearest, &dSq)) continue;
            const float d = dmath::sqrt(dSq);
            // Exactly on the border there is no direction to push in.
            if (!(d > 0.0f)) continue;
            // Scaling by 0.2 / d makes the push 0.2 feet whatever the distance. The height is left
            // alone.
            entry[e].x += (entry[e].x - nearest.x) * (kBorderPush / d);
            entry[e].z += (entry[e].z - nearest.z) * (kBorderPush / d);
        }
    }
    q->numPathPoints = 0;
    if (ownStart) appendPoint(q, q->start);
    for (int e = 0; e < entries; ++e) appendPoint(q, entry[e]);
    if (ownGoal) appendPoint(q, q->goal);
    return true;
}

// --- terminal edges and clearances ----------------------------------------------------------

namespace {

bool polyBoxMeets(const SNavPoly& p, const CBoundingBox3D& b) {
    return p.xRange[0] <= b.max.x && p.xRange[1] >= b.min.x && p.yRange[0] <= b.max.y &&
           p.yRange[1] >= b.min.y && p.zRange[0] <= b.max.z && p.zRange[1] >= b.min.z;
}

} // namespace

// An edge is terminal when there is no polygon beyond it that this terrain mask may use, so
// disabling a part or changing its terrain creates new ones. Distances are horizontal. The result
// list holds the nearest edge, or nothing.
bool CNavMesh::findClosestTerminalEdge(STerminalEdgeQuery* query) {
    query->results.empty();
    const CVector& p = query->point;
    const float r = query->radius;
    STerminalEdge best{};
    // Starting from the radius makes it the limit: an edge exactly at the radius still counts.
    best.distanceSq = r * r;
    bool found = false;
    for (int i = 0; i < numPolys; ++i) {
        const SNavPoly& poly = polys[i];
        if (p.x < poly.xRange[0] - r || p.x > poly.xRange[1] + r || p.z < poly.zRange[0] - r ||
            p.z > poly.zRange[1] + r || p.y < poly.yRange[0] - kTerminalEdgeHeightSlack ||
            p.y > poly.yRange[1] + kTerminalEdgeHeightSlack || !isPolyUsable(&poly, query->terrainMask))
            continue;
        for (int k = 0; k < poly.numVerts; ++k) {
            const SNavPoly* n = poly.neighbors[k];
            if (n && isPolyUsable(n, query->terrainMask)) continue;
            CVector c;
            closestPointOnLineSeg2D(p, vertex(&poly, k), vertex(&poly, k + 1), &c);
            const float dSq = xzDistanceSq(p, c);
            if (dSq <= best.distanceSq) {
                best = {vertex(&poly, k), vertex(&poly, k + 1), c, dSq};
                found = true;
            }
        }
    }
    if (found) query->results.add(best);
    return found;
}

bool CNavMesh::findTerminalEdgesInBox(STerminalEdgeQuery* query) {
    query->results.empty();
    for (int i = 0; i < numPolys; ++i) {
        const SNavPoly& poly = polys[i];
        if (!polyBoxMeets(poly, query->box) || !isPolyUsable(&poly, query->terrainMask)) continue;
        for (int k = 0; k < poly.numVerts; ++k) {
            const SNavPoly* n = poly.neighbors[k];
            if (n && isPolyUsable(n, query->terrainMask)) continue;
            // The whole polygon was tested against the box, so some edges may lie outside it. The
            // closest point and distance are only placeholders; findClosestPointOnTerminalEdges
            // works them out for its own point.
            query->results.add({vertex(&poly, k), vertex(&poly, k + 1), kZeroVector, 0.0f});
        }
    }
    return query->results.count > 0;
}

// Searches a list made by findTerminalEdgesInBox. The two outputs are written only when an edge is
// within the radius.
bool CNavMesh::findClosestPointOnTerminalEdges(const STerminalEdgeQuery* query, const CVector& point,
                                               float radius, CVector* closest, float* distanceSq) {
    bool found = false;
    float bestSq = radius * radius;
    for (int i = 0; i < query->results.count; ++i) {
        const STerminalEdge& e = query->results[i];
        CVector c;
        closestPointOnLineSeg2D(point, e.a, e.b, &c);
        const float dSq = xzDistanceSq(point, c);
        if (dSq <= bestSq) {
            bestSq = dSq;
            *closest = c;
            found = true;
        }
    }
    if (found) *distanceSq = bestSq;
    return found;
}

void CNavMesh::calculateEdgeClearance(const CVector& a, const CVector& b, SNavEdge* edge) {
    // A corrupt mesh's edge can be astronomically long (or not a number): its
    // samples are capped rather than counted by the half foot for ever.
    const float steps = a.distanceTo(b) / kClearanceStep;
    // A 3 foot edge gives 6 steps and 7 samples. A length that is not a number fails the
    // comparison and gets the cap.
    int samples = steps < kMaxClearanceSamples ? static_cast<int>(steps) + 1 : kMaxClearanceSamples;
    // An odd number puts one sample at the middle of the edge: 2.5 feet give 6, raised to 7.
    if (samples % 2 == 0) ++samples;
    STerminalEdgeQuery query;
    query.radius = kClearanceRadius;
    for (int mask = 1; mask <= SNavEdge::kMasks; ++mask) {
        query.terrainMask = mask;
        float widestSq = 0.0f;
        for (int i = 0; i < samples; ++i) {
            query.point =
                samples == 1 ? (a + b) * 0.5f : a + (b - a) * (static_cast<float>(i) / (samples - 1));
            // A sample with no terminal edge within the radius searched is at
            // least that far from the border.
            const float dSq = findClosestTerminalEdge(&query) ? query.results[0].distanceSq
                                                              : kClearanceRadius * kClearanceRadius;
            // The largest value is kept, not the smallest, since a mover can cross at the widest
            // place. The result does not exceed the search radius of 10.
            widestSq = max(widestSq, dSq);
        }
        edge->clearance[mask - 1] = dmath::sqrt(widestSq);
    }
}

// Works out clearances around the changed parts only. The margin equals the search radius, because
// a change further away cannot be seen from an edge's samples.
void CNavMesh::recalculateClearances() {
    for (int c = 0; c < numChangedParts; ++c) {
        CBoundingBox3D near = changedParts[c]->box;
        if (near.isEmpty()) continue;
        near.expand(kClearanceRadius);
        for (int i = 0; i < numPolys; ++i) {
            SNavPoly& poly = polys[i];
            if (!polyBoxMeets(poly, near)) continue;
            // An edge is shared by two polygons and handled by the one earlier in the array, so it
            // is computed once; a null neighbour does not pass the comparison. This relies on both
            // polygons naming the same edge record.
            for (int k = 0; k < poly.numVerts; ++k)
                if (poly.neighbors[k] > &poly)
                    calculateEdgeClearance(vertex(&poly, k), vertex(&poly, k + 1), &edges[poly.edges[k]]);
        }
    }
    numChangedParts = 0;
    clearancesDirty = false;
}

// --- parts --------------------------------------------------------------------------------

SNavPartInfo* CNavMesh::findPartInfoByPartName(const char* name) {
    const uint32_t hash = computeStringHashIgnoreCase(name, 0);
    for (int i = 0; i < numParts; ++i)
        if (parts[i].nameHash == hash) return &parts[i];
    return nullptr;
}

void CNavMesh::markPartChanged(SNavPartInfo* part) {
    // A full list is worked off right away to make room. The callers change the part before
    // calling, so that calculation already sees its new state.
    if (numChangedParts == kMaxChangedParts) recalculateClearances();
    changedParts[numChangedParts++] = part;
    clearancesDirty = true;
}

void CNavMesh::enablePartByName(const char* name, bool enable) {
    SNavPartInfo* part = findPartInfoByPartName(name);
    // A call that changes nothing stops here and costs no recalculation.
    if (!part || part->enabled == enable) return;
    part->enabled = enable;
    markPartChanged(part);
}

bool CNavMesh::getPartEnabledByName(const char* name) {
    const SNavPartInfo* part = findPartInfoByPartName(name);
    return part && part->enabled;
}

void CNavMesh::setPartTerrainTypeByName(const char* name, STerrainTypeInfo* info) {
    if (!info) return;
    SNavPartInfo* part = findPartInfoByPartName(name);
    if (!part) return;
    // Land, air and sea are bits 1, 2 and 4: land with sea gives 5. With none set the part is 0
    // and suits no mask.
    const int32_t bits = (info->land ? 1 : 0) | (info->air ? 2 : 0) | (info->sea ? 4 : 0);
    if (part->terrainBits == bits) return;
    part->terrainBits = bits;
    markPartChanged(part);
}

// --- script -------------------------------------------------------------------------------

namespace {

void STerrainTypeInfo_constructor_proxy(void* block) {
    VeskaArgs args(block);
    // Script objects start with all three terrain flags off.
    if (STerrainTypeInfo* info = args.object<STerrainTypeInfo>()) *info = {0, 0, 0};
}

// Nothing to release: the three flags own no memory.
void STerrainTypeInfo_destructor_proxy(void*) {}

// The script proxies unpack the call block in the order of the declared parameters, object first.
// A null object raises a script exception, and a string without a buffer is passed on as an empty
// name.
void CNavMesh_enablePart_proxy(void* block) {
    VeskaArgs args(block);
    CNavMesh* mesh = args.object<CNavMesh>();
    const String& name = args.getString();
    const bool enable = args.getBool();
    if (!mesh) return veskaNullObjectException("CNavMesh", "enablePartByName");
    mesh->enablePartByName(name.c_str() ? name.c_str() : "", enable);
}

void CNavMesh_isPartEnabled_proxy(void* block) {
    VeskaArgs args(block);
    // The result slot is taken before the object and the arguments. A null object leaves it
    // unwritten.
    uint8_t* result = args.result();
    CNavMesh* mesh = args.object<CNavMesh>();
    const String& name = args.getString();
    if (!mesh) return veskaNullObjectException("CNavMesh", "getPartEnabledByName");
    VeskaArgs::setBool(result, mesh->getPartEnabledByName(name.c_str() ? name.c_str() : ""));
}

void CNavMesh_setPartTerrainType_proxy(void* block) {
    VeskaArgs args(block);
    CNavMesh* mesh = args.object<CNavMesh>();
    const String& name = args.getString();
    STerrainTypeInfo* info = args.getReference<STerrainTypeInfo>();
    if (!mesh) return veskaNullObjectException("CNavMesh", "setPartTerrainTypeByName");
    mesh->setPartTerrainTypeByName(name.c_str() ? name.c_str() : "", info);
}

} // namespace

// Exports the type with its size, then its functions and members.
void STerrainTypeInfo::initClass() {
    VeskaVirtualMachine::exportClass("STerrainTypeInfo", nullptr, sizeof(STerrainTypeInfo));
    initClass_IMPL();
}

void STerrainTypeInfo::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    VM::exportNativeFunction("STerrainTypeInfo", "void constructor()", STerrainTypeInfo_constructor_proxy);
    VM::exportNativeFunction("STerrainTypeInfo", "void destructor()", STerrainTypeInfo_destructor_proxy);
    // Scripts reach the flags directly at these offsets, so the struct's layout is part of the
    // script interface.
    VM::exportMemberVariable("STerrainTypeInfo", "bool land", offsetof(STerrainTypeInfo, land));
    VM::exportMemberVariable("STerrainTypeInfo", "bool air", offsetof(STerrainTypeInfo, air));
    VM::exportMemberVariable("STerrainTypeInfo", "bool sea", offsetof(STerrainTypeInfo, sea));
}

void CNavMesh::initClass() {
    VeskaVirtualMachine::exportClass("CNavMesh", nullptr, -1);
    initClass_IMPL();
}

void CNavMesh::initClass_IMPL() {
    using VM = VeskaVirtualMachine;
    // The script names are shorter than those in C++, while the null object errors above report
    // the C++ names.
    VM::exportNativeFunction("CNavMesh", "void enablePart(String partName, bool enable)",
                             CNavMesh_enablePart_proxy);
    VM::exportNativeFunction("CNavMesh", "bool isPartEnabled(String partName)", CNavMesh_isPartEnabled_proxy);
    VM::exportNativeFunction("CNavMesh", "void setPartTerrainType(String partName, @STerrainTypeInfo info)",
                             CNavMesh_setPartTerrainType_proxy);
    // Filled before the export below, which passes the handle's address and not the mesh itself.
    gNavMeshScript = gNavMesh;
    VM::exportGlobalVariable("@CNavMesh gNavMesh", &gNavMeshScript, nullptr, nullptr);
}
