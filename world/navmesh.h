// The navigation mesh: convex polygons over the walkable ground and the
// swimmable water, joined edge to edge and grouped into named parts that
// scripts switch on and off. It answers the AI's questions: the polygon that
// holds or lies nearest a point, random and pulled-in points, and paths (A*
// over the polygons, the shortest line through the polygon corridor, then a
// push away from the mesh border).
#pragma once

#include <cfloat>
#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"
#include "core/qearray.h"

class CInStream;
class String;

// Terrain bits of a part, as a script sees them: three 4-byte bools.
struct STerrainTypeInfo {
    uint32_t land; // 1
    uint32_t air;  // 2: the lake's water volumes
    uint32_t sea;  // 4

    static void initClass();
    static void initClass_IMPL();
};
static_assert(sizeof(STerrainTypeInfo) == 12);

// The A* record at the start of every polygon.
struct SNavObject {
    float f;       // total cost
    float g;       // cost so far
    float h;       // estimate to the start
    int32_t state; // 0 unvisited, 1 open, 2 closed
    SNavObject* parent;
    float precomputedDistance[2]; // 2^31 = none
    SNavObject* precomputedNext[2];
    int32_t heapIndex; // -1 when not in the open list
};

struct SNavPoly : SNavObject {
    static constexpr int kMaxVerts = 12;

    int32_t numVerts;
    uint32_t verts[kMaxVerts + 1];  // the ring, its first index repeated after the last
    SNavPoly* neighbors[kMaxVerts]; // across edge k (vertex k to k + 1); null for none
    uint32_t edges[kMaxVerts];      // edge record of edge k
    int32_t region;                 // connected-area number
    CVector center;
    CVector normal; // computed from the ring
    float xRange[2], zRange[2], yRange[2];
    float bottomHeight, topHeight;
    CVector bottomNormal, topNormal;
    float bottomDist, topDist; // computed plane distances
    int32_t partIndex;
    SNavPoly** cacheNode; // the polygon's slot in the polygon cache, null when not cached

    void setDefaults();
};

struct SNavEdge {
    static constexpr int kMasks = 7;
    float storedClearance[kMasks]; // for terrain masks 1 to 7, as the file gives them
    float clearance[kMasks];       // current, recomputed after part changes
};

// Kept with the part, never read by the program.
struct SSpawnRule {
    uint32_t words[4];
    uint32_t runtime[3];
    int32_t counter;

    void resetRuntimeData();
};

struct SNavPartInfo {
    static constexpr int kMaxSpawnRules = 4;

    uint32_t nameHash; // computeStringHashIgnoreCase(name, 0)
    bool enabled;
    CBoundingBox3D box; // of the part's polygons
    int32_t fileTerrainBits;
    int32_t terrainBits;
    float value;
    int32_t spawnRuleCount;
    SSpawnRule spawnRules[kMaxSpawnRules];

    void reset();
};

// Parameters and results of one polygon search.
struct SFindClosestPolyInfo {
    CVector point{0, 0, 0};
    float searchRadius = 2.0f;
    float verticalTolerance = 8.0f;
    float verticalTolerance2 = 8.0f; // not used
    // Tolerances of 3D searches; an offset outside the height range only adds
    // to the distance, so they never reject.
    float tolerance3DAbove = 2.0f;
    float tolerance3DBelow = 2.0f;
    int32_t region = -1; // -1: any
    int32_t terrainMask = 5;
    bool threeD = false;
    // Results.
    CVector closestPoint{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    float horizontalDistance = FLT_MAX;
    float verticalOffset = 0.0f;
    float bestDistanceSq = FLT_MAX;
    SNavPoly* poly = nullptr;
    CVector edgeStart{0, 0, 0}, edgeEnd{0, 0, 0};

    void resetResults();
};

enum ESolveStatus : int32_t {
    eSolveFound = 0,
    eSolveNoRoute = 1,
    eSolveNoStart = 2,
    eSolveNoGoal = 3,
    eSolveNoStartOrGoal = 4,
    eSolveDifferentRegions = 5,
};

struct SNavMeshPathQuery {
    static constexpr float defaultDesiredRadius = 4.0f;
    static constexpr float defaultMinimumRadius = 2.0f;
    static constexpr int kMaxPoints = 64;

    int32_t solveMode = 0; // 0 A*, 1 precomputed
    bool polygonsOnly = false;
    CVector start{0, 0, 0};
    CVector goal{0, 0, 0};
    SFindClosestPolyInfo search; // its terrain mask and 3D flag are the query's
    float desiredRadius = defaultDesiredRadius;
    float minimumRadius = defaultMinimumRadius;
    float maxPathLength = 2147483648.0f;
    int32_t precomputedTarget = -1;
    int32_t solveStatus = eSolveNoRoute;
    CVector pathPoints[kMaxPoints];
    int32_t numPathPoints = 0;
    SNavPoly* corridor[kMaxPoints];
    int32_t corridorLength = 0;
    CVector portals[2 * kMaxPoints];
    CVector startOnMesh{0, 0, 0};
    CVector goalOnMesh{0, 0, 0};

    void setDefaults();
    void resetResults();
};

struct STerminalEdge {
    CVector a, b;
    CVector closest;
    float distanceSq;
};

struct STerminalEdgeQuery {
    CVector point{0, 0, 0};
    CBoundingBox3D box{{0, 0, 0}, {0, 0, 0}};
    float radius = 0.0f;
    int32_t terrainMask = 1;
    Array<STerminalEdge> results{64, 0, 0x7FFFFFFF};
};

struct SNavMeshDisplayOptions {
    float values[7];
};

inline constexpr CVector kUnusedSlot(FLT_MAX, FLT_MAX, FLT_MAX);

class CNavMesh {
public:
    static constexpr int kPolyCacheSize = 1024;
    static constexpr int kMaxChangedParts = 16;
    static constexpr float fineStep = 2.0f; // feet between the samples of the border push
    static constexpr int spIterations = 10;
    static SNavMeshDisplayOptions meshDisplayOptions;

    CNavMesh();
    ~CNavMesh();
    CNavMesh(const CNavMesh&) = delete;
    CNavMesh& operator=(const CNavMesh&) = delete;

    // Reads the block after its version word; false with a message naming the
    // record on anything the block cannot hold. The mesh is empty after a failure.
    bool loadBinary(CInStream& in, String& error);
    void empty();
    void reset();
    bool initializeMemory(int vertices, int polygons, int regions);
    void freeMemory();
    int getMemoryUsage() const;
    void calculateRuntimePolyData();

    // Polygon searches.
    bool findClosestPoly(SFindClosestPolyInfo& info);
    bool findClosestPoly(const CVector& point, float radius, int region, SNavPoly** poly, CVector* closest,
                         int terrainMask, bool threeD, CVector* edgeStart, CVector* edgeEnd, float unused);
    SNavPoly* getPolyContaining(const CVector& point, int terrainMask, bool threeD);
    // -1 filtered out, -2 out of range, 1 accepted, 2 accepted at distance 0.
    int getClosestPointOnPoly(SNavPoly* poly, SFindClosestPolyInfo& info);
    CVector getRandomPointInPoly(SNavPoly* poly, float margin, bool clampY);
    CVector embedPointInPoly(const CVector& point, SNavPoly* poly, float margin, bool clampY);

    // Paths.
    void solve(SNavMeshPathQuery* query);
    void solvePolys(SNavMeshPathQuery* query);
    void solvePolysPrecomputed(SNavMeshPathQuery* query);
    bool extractEdges(SNavMeshPathQuery* query);
    bool buildShortestPath(SNavMeshPathQuery* query);
    bool buildShortestPath3D(SNavMeshPathQuery* query);
    bool buildShortestPathIterative(SNavMeshPathQuery* query);

    // The open list of the search.
    static bool compFuncAStar(const SNavObject* a, const SNavObject* b) { return a->f > b->f; }
    void heapInsert(SNavObject* object);
    SNavObject* heapGetMin();
    void heapFixUp(int index);
    void heapExch(int a, int b);

    // Terminal edges and clearances.
    bool findClosestTerminalEdge(STerminalEdgeQuery* query);
    bool findTerminalEdgesInBox(STerminalEdgeQuery* query);
    bool findClosestPointOnTerminalEdges(const STerminalEdgeQuery* query, const CVector& point, float radius,
                                         CVector* closest, float* distanceSq);
    void calculateEdgeClearance(const CVector& a, const CVector& b, SNavEdge* edge);
    void recalculateClearances();

    // Parts.
    SNavPartInfo* findPartInfoByPartName(const char* name);
    void enablePartByName(const char* name, bool enable);
    bool getPartEnabledByName(const char* name);
    void setPartTerrainTypeByName(const char* name, STerrainTypeInfo* info);

    static void initClass();
    static void initClass_IMPL();

    // Whether the polygon's part is enabled and its terrain bits meet the mask.
    bool isPolyUsable(const SNavPoly* poly, int terrainMask) const;
    const CVector& vertex(const SNavPoly* poly, int k) const { return vertices[poly->verts[k]]; }
    static float edgeClearance(const SNavEdge& edge, int terrainMask);

    uint8_t flags[2] = {0, 0};
    int32_t vertexCapacity = 0, numVertices = 0;
    CVector* vertices = nullptr;
    int32_t polyCapacity = 0, numPolys = 0;
    SNavPoly* polys = nullptr;
    int32_t regionCapacity = 0, numRegions = 0;
    CVector (*regionTargets)[2] = nullptr;
    int32_t numParts = 0;
    SNavPartInfo* parts = nullptr;
    int32_t edgeCapacity = 0, numEdges = 0;
    SNavEdge* edges = nullptr;
    bool clearancesDirty = false;
    SNavPartInfo* changedParts[kMaxChangedParts] = {};
    int32_t numChangedParts = 0;
    int32_t heapCapacity = 0, heapCount = 0;
    SNavObject** heap = nullptr;
    bool (*heapOrder)(const SNavObject*, const SNavObject*) = nullptr;
    float lowestAirBottom = FLT_MAX;
    StaticHeap<SNavPoly*, kPolyCacheSize> polyCache; // newest first

private:
    void markPartChanged(SNavPartInfo* part);
    void touchCache(SNavPoly* poly);
    void clearCache();
};
extern CNavMesh* gNavMesh;
// The script's "@CNavMesh gNavMesh": a 32-bit word holding gNavMesh.
extern Ptr32<CNavMesh> gNavMeshScript;

// Geometry in the x-z plane.
float sideOfLineXZ(const CVector& a, const CVector& b, const CVector& c);
bool lineSegIntersectXZ(const CVector& a, const CVector& b, const CVector& c, const CVector& d,
                        CVector* point, float* t);
void closestPointOnLineSeg2D(const CVector& p, const CVector& a, const CVector& b, CVector* out);
