// The main world's broadphase: an incremental sweep and prune over three axes
// with a fixed pool of overlap pairs, the quadtree and anchors that partition
// the level, and the walk that wakes whole groups of touching sleepers.
#pragma once

#include "core/remheap.h"
#include "physics/physics.h"

#include <cstdint>

class CBoundingVolumeNode;
struct CSweepAABB;

// Sortable keys: unsigned comparison of keys orders like the floats.
uint32_t encodeFloat(float f);
float decodeFloat(uint32_t k);

enum : uint8_t { kEndpointMin = 0, kEndpointMax = 1, kEndpointAnchor = 2, kEndpointSentinel = 3 };

// One end of a box: a node of all three axis lists at once.
struct SEndpoint {
    uint32_t value[3];
    SEndpoint* prev[3];
    SEndpoint* next[3];
    CSweepAABB* owner; // null for anchors and sentinels
    uint8_t kind;
};

struct CSweepAABB {
    SEndpoint min;
    SEndpoint max;
    CSweepAABB* qtNext; // the object list of its quadtree node
    CSweepAABB* qtPrev;
    int16_t qtNode; // -1 when filed in none
    uint16_t id;    // 0xFFFF when not in use

    void removeFromQuadtree();
};

constexpr int kMaxSweepObjects = 1024;
constexpr int kMaxSweepPairElems = 1200; // element 0 stands for none
constexpr int kMaxSweepPairs = 4000;     // queued pairs of one collide pass
constexpr uint16_t kNoSweepId = 0xFFFF;

struct SPairElem {
    uint16_t idA;   // the smaller id
    uint16_t idB;   // the larger id
    uint16_t nextA; // next element of idA's list; the free list's link
    uint16_t nextB; // next element of idB's list

    int other(int id) const { return id == idA ? idB : idA; }
};

// Each id's list holds its pairs by the other id ascending: first those in
// which it is idB (through nextB), then those in which it is idA (through nextA).
class CPairManager {
public:
    int32_t idLimit; // lists exist for ids below it
    SPairElem elems[kMaxSweepPairElems];
    int32_t freeHead;
    int32_t usedCount;
    uint16_t heads[kMaxSweepObjects];

    SPairElem* addPair(int a, int b);
    void removePair(int a, int b);
    void removePairsContainingId(int id);
    void removeAllPairs();
    SPairElem* getFirstPairElem(int id);
    SPairElem* getNextPairElem(int id, SPairElem* e);

private:
    uint16_t& link(int id, uint16_t e) { return elems[e].idA == id ? elems[e].nextA : elems[e].nextB; }
    void removePairItem(int id, uint16_t e);
    void freeElem(uint16_t e);
};

class CMultiBody {
public:
    CMultiBody();
    ~CMultiBody();
    CMultiBody(const CMultiBody&) = delete;
    CMultiBody& operator=(const CMultiBody&) = delete;

    // Forgets every object and pair; sentinels and anchors stay in the lists.
    void reset();
    void addObjects(dxGeom** geoms, int n);
    // box: min x, max x, min y, max y, min z, max z, as a geom stores it.
    void updateObject(int id, const float box[6]);
    void removeObject(int id);
    void addOverlapPair(int a, int b);
    static bool overlap(const CSweepAABB* a, const CSweepAABB* b);
    void insertEndpoint(SEndpoint* e, int axis);
    // The sentinels alone in the three lists.
    void linkSentinels();

    CPairManager pairs;
    SEndpoint* listHead[3];
    SEndpoint minSentinel;
    SEndpoint maxSentinel;
    CSweepAABB* records; // one per id
};

// The broadphase's scratch memory: one block, guarded against nested use.
class CSweepHeap {
public:
    void init();
    void lock();
    void unlock();
    void* allocMemory(int size);
    void freeMemory(void* p);
    bool isLocked() const { return locked; }

private:
    CRemoteHeap heap;
    void* block = nullptr;
    bool locked = false;
};

// Three lists of 1024 geom pointers, or one and the sort array of a batch.
constexpr int kSweepHeapBytes = (3 * kMaxSweepObjects + 1) * static_cast<int>(sizeof(void*));

class CSweepObjects {
public:
    struct SGeomPair {
        dxGeom* first;
        dxGeom* second;
    };
    struct SObject {
        dxGeom* geom;
        uint8_t present;
    };
    // One frame of the island walk.
    struct SIdInfo {
        uint16_t id;
        SPairElem* current;
    };

    CSweepObjects();

    void init();
    void reset();
    void freeMemory();
    int addObject(dxGeom* g);
    void addObjects(dxGeom** geoms, int n);
    int registerObject();
    int removeObject(int* id);
    int collideGeoms();
    void activateIslandRecursive(int id, bool collideWithSet);
    void initQuadtree();
    void freeQuadtree();
    // The world test of the first n geoms of `moving`, through lists of the
    // world tree's leaves near each geom.
    void collideGeomSet(int n);

    SGeomPair pairs[kMaxSweepPairs];
    dxGeom* moving[kMaxSweepObjects];
    void* triListList;
    void* geomTriList;
    int32_t numObjects;
    int32_t freeId;
    int32_t idNext[kMaxSweepObjects]; // -2: in use
    SObject objects[kMaxSweepObjects];
    CMultiBody multiBody;
    int32_t islandPass; // odd; raised by 2 at every pass
    int32_t pairCount;
    int32_t droppedPairs; // accepted pairs past the queue's end, for debugging

private:
    void collidePair(int a, int b);
    bool processIslandGeom(int id, bool collideWithSet);
};

extern CSweepObjects* gSweepObjects;
extern CSweepHeap sweepHeap;
// The collide pass's pair callback and its context.
extern void (*sweepCallback)(void* context, dxGeom* g1, dxGeom* g2);
extern SPhysicsContext sweepData;

// The pair filter of the broadphase; may exchange the geoms so that a
// conveyor comes second.
bool preCallback(dxGeom** g1, dxGeom** g2);

// --- the level's partition ----------------------------------------------------------

struct SQuadnode {
    SQuadnode();
    bool containsAABB(const CSweepAABB* r) const;
    int addClassifyAABB(const CSweepAABB* r) const;
    int intersectClassifyAABB(const CSweepAABB* r) const;

    int16_t child[4]; // bit 0: larger x than the centre, bit 1: larger z
    uint32_t box[6];  // keys: minimum x, y, z, then maximum x, y, z
    uint32_t center[3];
    CSweepAABB* objects;
};

class CQuadtree {
public:
    CQuadtree() { reset(); }
    ~CQuadtree() { delete[] nodes; }
    CQuadtree(const CQuadtree&) = delete;
    CQuadtree& operator=(const CQuadtree&) = delete;

    void reset();
    void init();
    void freeMemory();
    void resetNodeObjectLists();
    void addObject(CSweepAABB* r, bool tryCurrent);
    int getNodeContaining(const CSweepAABB* r) const;
    void intersectObject(const CSweepAABB* r);

    int32_t leafCount;
    int32_t nodeCount;
    SQuadnode* nodes;
    int32_t root;
    int32_t depth;
    bool fullTree;
    bool overWorldBox;

private:
    void buildFullTree(int i, int level, const float* mn, const float* mx);
};

constexpr int kMaxAnchors = 31;

class CEmbeddedOctree {
public:
    struct SBstEntry {
        uint32_t key;
        SEndpoint* anchor;
    };

    void init();
    SEndpoint* findStartEndpoint(int axis, uint32_t key) const;

    int32_t count[3];
    SBstEntry bst[3][kMaxAnchors];
    SEndpoint anchors[kMaxAnchors];

private:
    void insertValues(int axis, int node, const float* values, int& counter);
};

extern CQuadtree quadtree;
extern CEmbeddedOctree embeddedOctree;

// --- the main world's space -------------------------------------------------------------

// The main world's space: its geoms are the sweep-and-prune objects, and its
// collide pass is the whole broadphase of a substep, the world set included.
class dxSweepSpace : public dxSpace {
public:
    explicit dxSweepSpace(dxSpace* parent);
    // The geom becomes an object at the next clean or collide pass.
    void add(dxGeom* g) override;
    void remove(dxGeom* g) override;
    // Also adds an enabled geom to the structure, or removes a disabled one, at once.
    void dirty(dxGeom* g) override;
    // Brings boxes and objects up to date without colliding.
    void cleanGeoms() override;
    int getSizeInBytes() const override { return static_cast<int>(sizeof(*this)); }
    void collide(void* context, void (*callback)(void*, dxGeom*, dxGeom*)) override;
    void collide2(void* context, dxGeom* geom, void (*callback)(void*, dxGeom*, dxGeom*)) override;
};

dxSpace* dSweepSpaceCreate(dxSpace* parent);

// Tests the leading geoms of fast bodies of several geoms against the world
// first, so a body cannot tunnel through a surface with a trailing geom.
void tunnelCompositeBodies();
// A query of the geom's shape against the triangles of the listed leaves;
// at most 12 contacts.
int collideGeomTriLists(dxGeom* g, CBoundingVolumeNode** start, CBoundingVolumeNode** end, Contact* contacts);

struct SCollisionResult;

// Where two of a geom's world contacts push from opposite sides (a thin wall),
// both take their triangles' face normals.
void opposingNormals(SCollisionResult* results, int n);
