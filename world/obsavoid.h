// Local obstacle avoidance for the AI: the question a creature asks
// (CObsAvoidQuery), the 32 by 32 grid of one-foot cells laid on the ground
// ahead of it (CVoxelGrid) with its A* over the free cells, and the service
// that keeps recent answers per creature for a short while.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qearray.h"
#include "core/xform.h"
#include "entity/entity_ref.h"

class CActor;
class CActorBase;
struct SCollisionTri;
class CObsAvoidQuery;
class CVoxelGrid;

// The height above the ground from which the sweeps are made.
inline constexpr CVector kAIDefCharacterCenter(0.0f, 3.0f, 0.0f);

class CObsAvoidQuery {
public:
    // Mode bits (the low 16 with kMoved masked out) and result bits of flags.
    static constexpr uint32_t kModeMask = 0xFFFF;
    static constexpr uint32_t kModeFindRoute = 0x20;
    static constexpr uint32_t kMoved = 0x4000;
    static constexpr uint32_t kFailed = 0x80000000u;
    static constexpr uint32_t kBlockedByOther = 0x20000000u;
    static constexpr uint32_t kBlockedByBox = 0x00010000u;
    static constexpr uint32_t kSubstituteGoal = 0xC0000000u;

    CObsAvoidQuery() { reset(); }
    void reset();
    // Whether p moved beyond the tolerances from the last solved start/goal.
    bool setStart(const CVector& p, float horizontalTolerance, float verticalTolerance);
    bool setGoal(const CVector& p, float horizontalTolerance, float verticalTolerance);
    // Whether p is close to the start and behind the creature's last move.
    bool haveReached(const CVector& p) const;
    uint32_t mode() const { return flags & kModeMask & ~kMoved; }

    CActorBase* owner; // the asker, whose stack holds the query for one step
    float radius;
    CVector start;
    CVector goal;
    CVector preferred;
    CVector previousStart;
    CVector solvedStart, solvedGoal;
    uint32_t flags;
    CActorBase* blocker; // answered within the step that asked
};

// What every grid shares: the cell record and the work tables of the one
// query that runs at a time.
class COABase {
public:
    static constexpr int kSide = 32;
    static constexpr int kVoxels = kSide * kSide;
    static constexpr int kMaxHeap = 512;
    static constexpr int kMaxPath = 32;
    static constexpr int kMaxActors = 32;

    struct SVoxel {
        uint16_t costStamp;   // the set-up stamp zCost was written under
        uint16_t searchStamp; // the open stamp while open, the closed stamp once closed
        int16_t parent;       // -1 none
        int16_t heapIndex;    // -1 when not in the open list
        float zCost;          // 1 blocked, 0 free
        float f, g, h;
    };

    static SVoxel* heapVoxels[kMaxHeap];
    static int numVoxelsOnHeap;
    static int16_t collPathVoxels[kMaxPath];
    static int numVoxelsInPath;
    static CVector collPathHops[kMaxPath];
    static int collHopIndexes[kMaxPath];
    static int numHopsInPath;
    static CActor* collActors[kMaxActors]; // filled and read within one solve
    static int numActors;
    static CObsAvoidQuery* sActiveOAQuery;
    static CVoxelGrid* sActiveInstance;
};

class CVoxelGrid : public COABase {
public:
    static constexpr uint16_t kFirstOpenStamp = 1, kLastOpenStamp = 32767;
    static constexpr uint16_t kFirstClosedStamp = 32768, kLastClosedStamp = 65535;

    CVoxelGrid() { reset(); }
    void reset();
    // Lays the grid with its centre at centre, facing the heading of angles,
    // banked along the ground's side slope.
    void setup(const CVector& centre, const CEulerAngles& angles);
    short getVoxelForPoint(const CVector& p) const;
    static CVector getVoxelPosInGridFrame(short v);
    CVector getVoxelPosInWorld(short v) const { return getVoxelPosInGridFrame(v) * localToParent; }
    static void indexInGrid2IndexInMatrix(short v, short& row, short& column);
    float getZCostOfVoxel(short v) const;
    void blockVoxel(short v);
    // Blocks the cells along a near-vertical triangle; false for others.
    bool insert(const SCollisionTri& tri);
    // A* from cell from to cell to; the route goes to collPathVoxels.
    bool solve(short from, short to);
    short findSafeVoxelAlongPath(short v, bool stopAtBlocked) const;
    // The direction of the step from a to b, -1 when b is not a neighbour of a.
    static int getNeighbouringRelation(short from, short to);
    // Whether the search skips direction d from a cell it reached by step r
    // (-1: the start, which skips nothing): the three directions back toward the parent.
    static bool isBackStep(int r, int d);
    // -1 or 1: 1 when a sorts after b (greater f, or equal f and higher index).
    static int aStarComparisonFunction(const SVoxel* a, const SVoxel* b);
    bool pushHeap(SVoxel* v);
    // The search of the active query over this grid, after its obstacles are
    // drawn in: fills the hops, writes the point to steer to into result and
    // returns the result word (0, or the failure and substitute-goal bits).
    uint32_t solve(CVector& result);
    // Draws the actor's footprint in; false when it lies off the grid.
    bool rasteriseFootprint(CActor* actor);

    CXForm parentToLocal, localToParent;
    CEulerAngles orientation;
    SVoxel voxels[kVoxels];
    uint16_t setupStamp;
    uint16_t openStamp;
    uint16_t closedStamp;

private:
    short indexOf(const SVoxel* v) const { return static_cast<short>(v - voxels); }
    void siftUp(int at);
    SVoxel* popHeap();
    void buildTransforms(const CVector& centre);
    // The route's turning points into collPathHops; the index of the widest one.
    int buildHops();
    // Skips the detour before the widest hop the creature can reach straight.
    void shortcut(int widest, int& worldSweeps);
    // Sweeps every leg; false when one hits the world (its wall is drawn in).
    bool checkHops(int& worldSweeps);
    // A sphere swept from `from` to `to` against the world alone; a hit's
    // triangle is drawn in.
    bool sweepWorld(const CVector& from, const CVector& to, int& worldSweeps);
};

class CObstacleAvoidance {
public:
    static constexpr int kCacheSize = 32;
    static constexpr int kMaxHullPoints = 9; // and one more to close the ring

    // Kept for up to seconds: an actor deleted meanwhile reads as null, so
    // its entry is never taken for a later actor's.
    struct SCachedQueryResult {
        TEntityRef<CActorBase> owner;
        uint32_t flags;
        CVector goal;
        CVector result;
        TEntityRef<CActorBase> blocker;
        float timeToLive; // seconds
    };
    static StaticHeap<SCachedQueryResult, kCacheSize> collCache;

    // Resets the grid and empties the cache (AI set up or reset).
    void reset();
    // Ages the cached answers; those out of time are dropped.
    void process(float dt);
    // The owner's cached answer, null when there is none.
    static SCachedQueryResult* findCached(const CActorBase* owner);
    // The point the query's owner should steer to now: preferred when nothing
    // stands in its corridor, else the grid's answer. Updates flags and blocker.
    CVector solve(CObsAvoidQuery& query);
    // The vicinity filter of the active query: another actor that counts as an
    // obstacle for the owner, at most 6 feet above or below it.
    static bool findActorsInVicinity_callback(CActor* actor);
    // The convex hull in x and z of count points (at most 8), closed by
    // repeating its first point; returns the hull's points without the
    // repeat. An ordering that leaves no hull is fatal.
    static int convexHullXZ(const CVector* points, int count, CVector* hull);

    CVoxelGrid grid;
};
extern CObstacleAvoidance* gObstacleAvoidance;
