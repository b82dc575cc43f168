// The main world's broadphase: sweep and prune, pairs, islands and the
// level's partition.
#include "physics/sweep.h"

#include "collision/collide_main.h"
#include "core/qelheap.h"
#include "core/scratch.h"
#include "physics/collision_kernel.h"
#include "physics/collision_set.h"
#include "physics/velocity.h"
#include "platform/gtfo.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The record's box keys on the three axes overlap another's (touching counts).
bool keysOverlap(const uint32_t* minA, const uint32_t* maxA, const uint32_t* minB, const uint32_t* maxB) {
    for (int a = 0; a < 3; ++a)
        if (minA[a] > maxB[a] || minB[a] > maxA[a]) return false;
    return true;
}

void unlinkEndpoint(SEndpoint* e, int a, SEndpoint** head) {
    if (e->prev[a])
        e->prev[a]->next[a] = e->next[a];
    else if (head[a] == e)
        head[a] = e->next[a];
    if (e->next[a]) e->next[a]->prev[a] = e->prev[a];
    e->prev[a] = e->next[a] = nullptr;
}

void insertBefore(SEndpoint* e, SEndpoint* c, int a, SEndpoint** head) {
    e->next[a] = c;
    e->prev[a] = c->prev[a];
    if (c->prev[a])
        c->prev[a]->next[a] = e;
    else
        head[a] = e;
    c->prev[a] = e;
}

void insertAfter(SEndpoint* e, SEndpoint* c, int a) {
    e->prev[a] = c;
    e->next[a] = c->next[a];
    if (c->next[a]) c->next[a]->prev[a] = e;
    c->next[a] = e;
}

void setBoxKeys(CSweepAABB* r, const float* box) {
    for (int a = 0; a < 3; ++a) {
        r->min.value[a] = encodeFloat(box[2 * a]);
        r->max.value[a] = encodeFloat(box[2 * a + 1]);
    }
}

} // namespace

// The partition and the heap are built before the objects, whose
// construction empties the quadtree's node lists.
CSweepHeap sweepHeap;
CQuadtree quadtree;
CEmbeddedOctree embeddedOctree;
namespace {
CSweepObjects ourSweepObjects;
}
CSweepObjects* gSweepObjects = &ourSweepObjects;
void (*sweepCallback)(void* context, dxGeom* g1, dxGeom* g2) = nullptr;
SPhysicsContext sweepData = {};

uint32_t encodeFloat(float f) {
    uint32_t b = std::bit_cast<uint32_t>(f);
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

float decodeFloat(uint32_t k) {
    return std::bit_cast<float>((k & 0x80000000u) ? (k & 0x7FFFFFFFu) : ~k);
}

// --- pairs -------------------------------------------------------------------------------

SPairElem* CPairManager::addPair(int a, int b) {
    if (a > b) std::swap(a, b);
    while (idLimit < b + 1) heads[idLimit++] = 0;
    // b's list: the pairs in which b is the larger id, by idA ascending.
    uint16_t prevB = 0;
    for (uint16_t e = heads[b]; e && elems[e].idB == b && elems[e].idA <= a; e = elems[e].nextB) {
        if (elems[e].idA == a) return &elems[e];
        prevB = e;
    }
    // a's list: past the pairs in which a is the larger id, then by idB ascending.
    uint16_t prevA = 0;
    for (uint16_t e = heads[a]; e; e = link(a, e)) {
        if (elems[e].idA == a && elems[e].idB > b) break;
        prevA = e;
    }
    if (freeHead == 0) GTFO("SWEEP allocPairElem - no more!  Need to increase kMaxSweepPairElems");
    uint16_t n = static_cast<uint16_t>(freeHead);
    freeHead = elems[n].nextA;
    elems[n].idA = static_cast<uint16_t>(a);
    elems[n].idB = static_cast<uint16_t>(b);
    uint16_t& atB = prevB ? elems[prevB].nextB : heads[b];
    elems[n].nextB = atB;
    atB = n;
    uint16_t& atA = prevA ? link(a, prevA) : heads[a];
    elems[n].nextA = atA;
    atA = n;
    usedCount++;
    return &elems[n];
}

void CPairManager::removePairItem(int id, uint16_t e) {
    for (uint16_t* at = &heads[id]; *at; at = &link(id, *at)) {
        if (*at == e) {
            *at = link(id, e);
            return;
        }
    }
}

void CPairManager::freeElem(uint16_t e) {
    elems[e].nextA = static_cast<uint16_t>(freeHead);
    freeHead = e;
    usedCount--;
}

void CPairManager::removePair(int a, int b) {
    if (a > b) std::swap(a, b);
    if (b >= idLimit) return;
    uint16_t e = heads[b];
    while (e && elems[e].idB == b && elems[e].idA != a) e = elems[e].nextB;
    if (!e || elems[e].idB != b) return;
    removePairItem(a, e);
    removePairItem(b, e);
    freeElem(e);
}

void CPairManager::removePairsContainingId(int id) {
    if (id >= idLimit) return;
    while (heads[id]) {
        uint16_t e = heads[id];
        heads[id] = link(id, e);
        removePairItem(elems[e].other(id), e);
        freeElem(e);
    }
}

void CPairManager::removeAllPairs() {
    std::memset(heads, 0, sizeof(heads));
    std::memset(elems, 0, sizeof(elems));
    for (int i = 1; i < kMaxSweepPairElems; ++i)
        elems[i].nextA = static_cast<uint16_t>(i + 1 < kMaxSweepPairElems ? i + 1 : 0);
    freeHead = 1;
    usedCount = 0;
    idLimit = 0;
}

SPairElem* CPairManager::getFirstPairElem(int id) {
    if (id >= idLimit || !heads[id]) return nullptr;
    return &elems[heads[id]];
}

SPairElem* CPairManager::getNextPairElem(int id, SPairElem* e) {
    uint16_t n = link(id, static_cast<uint16_t>(e - elems));
    return n ? &elems[n] : nullptr;
}

// --- the three axis lists ------------------------------------------------------------

CMultiBody::CMultiBody() {
    pairs.removeAllPairs();
    records = new (std::nothrow) CSweepAABB[kMaxSweepObjects];
    if (!records) GTFO("Out of memory");
    std::memset(static_cast<void*>(records), 0, sizeof(CSweepAABB) * kMaxSweepObjects);
    for (int i = 0; i < kMaxSweepObjects; ++i) {
        records[i].qtNode = -1;
        records[i].id = kNoSweepId;
    }
    std::memset(&minSentinel, 0, sizeof(minSentinel));
    std::memset(&maxSentinel, 0, sizeof(maxSentinel));
    linkSentinels();
}

CMultiBody::~CMultiBody() {
    delete[] records;
}

void CMultiBody::linkSentinels() {
    for (int a = 0; a < 3; ++a) {
        listHead[a] = &minSentinel;
        minSentinel.value[a] = encodeFloat(-1e31f);
        minSentinel.prev[a] = nullptr;
        minSentinel.next[a] = &maxSentinel;
        maxSentinel.value[a] = encodeFloat(1e31f);
        maxSentinel.prev[a] = &minSentinel;
        maxSentinel.next[a] = nullptr;
    }
    minSentinel.owner = maxSentinel.owner = nullptr;
    minSentinel.kind = maxSentinel.kind = kEndpointSentinel;
}

void CMultiBody::reset() {
    pairs.removeAllPairs();
    for (int i = 0; i < kMaxSweepObjects; ++i) {
        CSweepAABB* r = &records[i];
        if (r->id != kNoSweepId)
            for (int a = 0; a < 3; ++a) {
                unlinkEndpoint(&r->min, a, listHead);
                unlinkEndpoint(&r->max, a, listHead);
            }
        r->qtNext = r->qtPrev = nullptr;
        r->qtNode = -1;
        r->id = kNoSweepId;
    }
}

bool CMultiBody::overlap(const CSweepAABB* a, const CSweepAABB* b) {
    return keysOverlap(a->min.value, a->max.value, b->min.value, b->max.value);
}

void CMultiBody::addOverlapPair(int a, int b) {
    if (a == b) return;
    dxGeom* ga = gSweepObjects->objects[a].geom;
    dxGeom* gb = gSweepObjects->objects[b].geom;
    if (!ga || !gb) return;
    if (!(ga->categoryBits & gb->collideBits) || !(gb->categoryBits & ga->collideBits)) return;
    if (ga->body == gb->body) return; // also two geoms without a body
    pairs.addPair(a, b);
}

void CMultiBody::insertEndpoint(SEndpoint* e, int a) {
    if (!listHead[a]) {
        listHead[a] = e;
        e->prev[a] = e->next[a] = nullptr;
        return;
    }
    SEndpoint* c = listHead[a];
    while (c->value[a] < e->value[a] && c->next[a]) c = c->next[a];
    if (c->value[a] >= e->value[a])
        insertBefore(e, c, a, listHead);
    else
        insertAfter(e, c, a);
}

void CMultiBody::addObjects(dxGeom** geoms, int n) {
    if (n <= 0) return;
    auto** sorted =
        static_cast<SEndpoint**>(sweepHeap.allocMemory((2 * n + 1) * static_cast<int>(sizeof(void*))));
    int m = 0;
    for (int i = 0; i < n; ++i) {
        dxGeom* g = geoms[i];
        CSweepAABB* r = &records[g->sweepIndex];
        r->id = static_cast<uint16_t>(g->sweepIndex);
        setBoxKeys(r, g->aabb);
        r->min.owner = r->max.owner = r;
        r->min.kind = kEndpointMin;
        r->max.kind = kEndpointMax;
        sorted[m++] = &r->min;
        sorted[m++] = &r->max;
        quadtree.intersectObject(r);
        quadtree.addObject(r, false);
    }
    sorted[m] = nullptr;
    for (int a = 0; a < 3; ++a) {
        // Equal keys are ordered by id, then minimum before maximum, so that
        // the lists do not depend on the sort's handling of ties.
        std::sort(sorted, sorted + m, [a](const SEndpoint* x, const SEndpoint* y) {
            if (x->value[a] != y->value[a]) return x->value[a] < y->value[a];
            if (x->owner->id != y->owner->id) return x->owner->id < y->owner->id;
            return x->kind < y->kind;
        });
        SEndpoint* c = embeddedOctree.findStartEndpoint(a, sorted[0]->value[a]);
        for (int i = 0; i < m; ++i) {
            SEndpoint* e = sorted[i];
            while (c->value[a] < e->value[a] && c->next[a]) c = c->next[a];
            insertBefore(e, c, a, listHead);
        }
    }
    sweepHeap.freeMemory(sorted);
}

void CMultiBody::updateObject(int id, const float box[6]) {
    CSweepAABB* r = &records[id];
    uint32_t oldMin[3], oldMax[3];
    std::memcpy(oldMin, r->min.value, sizeof(oldMin));
    std::memcpy(oldMax, r->max.value, sizeof(oldMax));
    setBoxKeys(r, box);
    for (int a = 0; a < 3; ++a) {
        const uint32_t newMin = r->min.value[a], newMax = r->max.value[a];
        // The sentinels end every walk, even for a box that is not finite.
        // The minimum moves down: maxima passed may start overlaps.
        SEndpoint* n = r->min.prev[a];
        if (n && n->kind != kEndpointSentinel && newMin < n->value[a]) {
            for (; n->kind != kEndpointSentinel && newMin < n->value[a]; n = n->prev[a])
                if (n->kind == kEndpointMax && overlap(n->owner, r)) addOverlapPair(n->owner->id, id);
            unlinkEndpoint(&r->min, a, listHead);
            insertAfter(&r->min, n, a);
        }
        // The maximum moves up: minima passed may start overlaps.
        n = r->max.next[a];
        if (n && n->kind != kEndpointSentinel && newMax > n->value[a]) {
            for (; n->kind != kEndpointSentinel && newMax > n->value[a]; n = n->next[a])
                if (n->kind == kEndpointMin && overlap(n->owner, r)) addOverlapPair(n->owner->id, id);
            unlinkEndpoint(&r->max, a, listHead);
            insertBefore(&r->max, n, a, listHead);
        }
        // The minimum moves up: maxima passed may end overlaps.
        n = r->min.next[a];
        if (n && n->kind != kEndpointSentinel && newMin > n->value[a]) {
            for (; n->kind != kEndpointSentinel && newMin > n->value[a]; n = n->next[a])
                if (n->kind == kEndpointMax && n->owner != r &&
                    keysOverlap(n->owner->min.value, n->owner->max.value, oldMin, oldMax))
                    pairs.removePair(n->owner->id, id);
            unlinkEndpoint(&r->min, a, listHead);
            insertBefore(&r->min, n, a, listHead);
        }
        // The maximum moves down: minima passed may end overlaps.
        n = r->max.prev[a];
        if (n && n->kind != kEndpointSentinel && newMax < n->value[a]) {
            for (; n->kind != kEndpointSentinel && newMax < n->value[a]; n = n->prev[a])
                if (n->kind == kEndpointMin && n->owner != r &&
                    keysOverlap(n->owner->min.value, n->owner->max.value, oldMin, oldMax))
                    pairs.removePair(n->owner->id, id);
            unlinkEndpoint(&r->max, a, listHead);
            insertAfter(&r->max, n, a);
        }
    }
    quadtree.addObject(r, true);
}

void CMultiBody::removeObject(int id) {
    if (id < 0 || id >= kMaxSweepObjects || records[id].id == kNoSweepId) return;
    CSweepAABB* r = &records[id];
    for (int a = 0; a < 3; ++a) {
        unlinkEndpoint(&r->min, a, listHead);
        unlinkEndpoint(&r->max, a, listHead);
    }
    r->removeFromQuadtree();
    pairs.removePairsContainingId(id);
    r->id = kNoSweepId;
}

// --- the scratch heap --------------------------------------------------------------

void CSweepHeap::init() {
    if (!block) {
        block = ourMalloc(kSweepHeapBytes);
        if (!block) GTFO("Out of memory");
    }
    heap.kill();
    heap.init(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(block)), kSweepHeapBytes,
              static_cast<int>(alignof(void*)), 4);
}

void CSweepHeap::lock() {
    if (locked) GTFO("Already locked");
    locked = true;
}

void CSweepHeap::unlock() {
    if (!locked) GTFO("Not already locked");
    locked = false;
}

void* CSweepHeap::allocMemory(int size) {
    if (!block) GTFO("Heap not initialized");
    if (!locked) GTFO("Heap not locked");
    unsigned int at = heap.allocMemory(size);
    if (!at) GTFO("Out of heap memory");
    return reinterpret_cast<void*>(static_cast<uintptr_t>(at));
}

void CSweepHeap::freeMemory(void* p) {
    heap.freeMemory(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)));
}

// --- objects, pairs and islands ------------------------------------------------------

CSweepObjects::CSweepObjects() {
    std::memset(static_cast<void*>(pairs), 0, sizeof(pairs));
    std::memset(static_cast<void*>(moving), 0, sizeof(moving));
    std::memset(static_cast<void*>(objects), 0, sizeof(objects));
    triListList = geomTriList = nullptr;
    pairCount = 0;
    droppedPairs = 0;
    reset();
}

void CSweepObjects::init() {
    sweepHeap.init();
}

void CSweepObjects::reset() {
    numObjects = 0;
    for (int i = 0; i < kMaxSweepObjects; ++i) {
        idNext[i] = i + 1 < kMaxSweepObjects ? i + 1 : -1;
        objects[i] = {nullptr, 0};
    }
    freeId = 0;
    multiBody.reset();
    quadtree.resetNodeObjectLists();
    islandPass = 3;
}

void CSweepObjects::freeMemory() {
    multiBody.pairs.removeAllPairs();
    multiBody.reset();
    reset();
}

int CSweepObjects::registerObject() {
    if (freeId < 0)
        GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", kMaxSweepObjects);
    int id = freeId;
    freeId = idNext[id];
    idNext[id] = -2;
    numObjects++;
    return id;
}

int CSweepObjects::addObject(dxGeom* g) {
    sweepHeap.lock();
    addObjects(&g, 1);
    sweepHeap.unlock();
    return 1;
}

void CSweepObjects::addObjects(dxGeom** geoms, int n) {
    for (int i = 0; i < n; ++i) {
        int id = registerObject();
        geoms[i]->sweepIndex = id;
        objects[id] = {geoms[i], 1};
    }
    multiBody.addObjects(geoms, n);
}

int CSweepObjects::removeObject(int* id) {
    int i = *id;
    if (i < 0 || i >= kMaxSweepObjects || idNext[i] != -2) return -2;
    multiBody.removeObject(i);
    objects[i] = {nullptr, 0};
    idNext[i] = freeId;
    freeId = i;
    numObjects--;
    *id = -1;
    return 1;
}

bool preCallback(dxGeom** g1, dxGeom** g2) {
    dxGeom* a = *g1;
    dxGeom* b = *g2;
    bool awakeA = a->body && BodyIsEnabled(a->body);
    bool awakeB = b->body && BodyIsEnabled(b->body);
    if (!awakeA && !awakeB) return false;
    if (a->body && a->body == b->body) return false;
    if (!(a->flags & kGeomEnabled) || !(b->flags & kGeomEnabled)) return false;
    if (!(a->categoryBits & b->collideBits) || !(b->categoryBits & a->collideBits)) return false;
    if (a->collideFilterCallback && !a->collideFilterCallback(a->notifyContext, a, b)) return false;
    if (b->collideFilterCallback && !b->collideFilterCallback(b->notifyContext, b, a)) return false;
    if (a->material == eGeomMaterialConveyor) {
        *g1 = b;
        *g2 = a;
    }
    return true;
}

void CSweepObjects::collidePair(int a, int b) {
    dxGeom* first = objects[a < b ? a : b].geom;
    dxGeom* second = objects[a < b ? b : a].geom;
    if (!preCallback(&first, &second)) return;
    if (pairCount >= kMaxSweepPairs) {
        droppedPairs++;
        return;
    }
    pairs[pairCount++] = {first, second};
}

int CSweepObjects::collideGeoms() {
    pairCount = 0;
    CPairManager& pm = multiBody.pairs;
    for (int id = 0; id < pm.idLimit; ++id) {
        if (!objects[id].present) continue;
        // Each pair once, from its larger id.
        for (uint16_t e = pm.heads[id]; e && pm.elems[e].idB == id; e = pm.elems[e].nextB) {
            int other = pm.elems[e].idA;
            if (objects[other].present) collidePair(other, id);
        }
    }
    for (int i = 0; i < pairCount; ++i)
        if (sweepCallback) sweepCallback(&sweepData, pairs[i].first, pairs[i].second);
    return 1;
}

bool CSweepObjects::processIslandGeom(int id, bool) {
    dxGeom* g = objects[id].geom;
    if (g->islandMark == islandPass) return false;
    g->islandMark = islandPass;
    if (!g->body || BodyIsLocked(g->body)) return false;
    if (BodyIsEnabled(g->body)) return true;
    BodyEnable(g->body);
    return true;
}

void CSweepObjects::activateIslandRecursive(int id, bool collideWithSet) {
    if (numObjects <= 0) return;
    static SIdInfo stack[kMaxSweepObjects];
    int depth = 0;
    stack[depth++] = {static_cast<uint16_t>(id), nullptr};
    processIslandGeom(id, collideWithSet);
    CPairManager& pm = multiBody.pairs;
    while (depth > 0) {
        SIdInfo& top = stack[depth - 1];
        top.current = top.current ? pm.getNextPairElem(top.id, top.current) : pm.getFirstPairElem(top.id);
        if (!top.current) {
            depth--;
            continue;
        }
        int other = top.current->other(top.id);
        if (objects[other].present && processIslandGeom(other, collideWithSet)) {
            if (depth > numObjects - 1) GTFO("ID stack overflow");
            stack[depth++] = {static_cast<uint16_t>(other), nullptr};
        }
    }
}

void CSweepObjects::initQuadtree() {
    quadtree.init();
    embeddedOctree.init();
}

void CSweepObjects::freeQuadtree() {
    quadtree.freeMemory();
}

// --- quadtree ------------------------------------------------------------------------

SQuadnode::SQuadnode() : child{-1, -1, -1, -1}, box{}, center{}, objects(nullptr) {}

bool SQuadnode::containsAABB(const CSweepAABB* r) const {
    return box[0] <= r->min.value[0] && box[3] >= r->max.value[0] && box[2] <= r->min.value[2] &&
           box[5] >= r->max.value[2];
}

int SQuadnode::addClassifyAABB(const CSweepAABB* r) const {
    int bits = 0;
    for (int k = 0; k < 2; ++k) {
        int a = k == 0 ? 0 : 2;
        if (r->min.value[a] > center[a])
            bits |= 1 << k;
        else if (r->max.value[a] >= center[a])
            return -1; // straddles the centre line
    }
    return child[bits];
}

int SQuadnode::intersectClassifyAABB(const CSweepAABB* r) const {
    int mask = 15;
    if (r->min.value[0] > center[0])
        mask = 10;
    else if (r->max.value[0] < center[0])
        mask = 5;
    if (r->min.value[2] > center[2])
        mask &= 12;
    else if (r->max.value[2] < center[2])
        mask &= 3;
    return mask;
}

void CQuadtree::reset() {
    leafCount = 0;
    nodeCount = 0;
    nodes = nullptr;
    root = -1;
    depth = 0;
    fullTree = true;
    overWorldBox = true;
}

void CQuadtree::freeMemory() {
    delete[] nodes;
    reset();
}

void CQuadtree::init() {
    freeMemory();
    const CBoundingBox3D& world = gWorldSetTree.bounds();
    leafCount = 256;
    nodeCount = 1023 / 3;
    depth = 0;
    for (int n = nodeCount; n > 0; n /= 4) depth++;
    nodes = new (std::nothrow) SQuadnode[static_cast<size_t>(nodeCount)];
    if (!nodes) GTFO("Out of memory");
    root = 0;
    const float mn[3] = {world.min.x, world.min.y, world.min.z};
    const float mx[3] = {world.max.x, world.max.y, world.max.z};
    buildFullTree(0, 1, mn, mx);
}

void CQuadtree::buildFullTree(int i, int level, const float* mn, const float* mx) {
    SQuadnode& node = nodes[i];
    float c[3];
    for (int a = 0; a < 3; ++a) {
        c[a] = (mn[a] + mx[a]) * 0.5f;
        node.box[a] = encodeFloat(mn[a]);
        node.box[3 + a] = encodeFloat(mx[a]);
        node.center[a] = encodeFloat(c[a]);
    }
    if (level == depth) return;
    for (int k = 0; k < 4; ++k) {
        float cmn[3] = {mn[0], mn[1], mn[2]}, cmx[3] = {mx[0], mx[1], mx[2]};
        (k & 1 ? cmn : cmx)[0] = c[0];
        (k & 2 ? cmn : cmx)[2] = c[2];
        int index = 4 * i + k + 1;
        node.child[k] = static_cast<int16_t>(index);
        buildFullTree(index, level + 1, cmn, cmx);
    }
}

void CQuadtree::resetNodeObjectLists() {
    for (int i = 0; i < nodeCount; ++i) nodes[i].objects = nullptr;
}

int CQuadtree::getNodeContaining(const CSweepAABB* r) const {
    int node = root;
    for (int next = nodes[node].addClassifyAABB(r); next >= 0; next = nodes[node].addClassifyAABB(r))
        node = next;
    return node;
}

void CQuadtree::addObject(CSweepAABB* r, bool tryCurrent) {
    if (root < 0) return;
    if (tryCurrent && r->qtNode >= 0 && nodes[r->qtNode].containsAABB(r)) return;
    int target = nodes[root].containsAABB(r) ? getNodeContaining(r) : root;
    if (target == r->qtNode) return;
    r->removeFromQuadtree();
    SQuadnode& node = nodes[target];
    r->qtNext = node.objects;
    r->qtPrev = nullptr;
    if (node.objects) node.objects->qtPrev = r;
    node.objects = r;
    r->qtNode = static_cast<int16_t>(target);
}

void CQuadtree::intersectObject(const CSweepAABB* r) {
    if (root < 0) return;
    int stack[13];
    int top = 0;
    stack[top++] = root;
    while (top > 0) {
        const SQuadnode& node = nodes[stack[--top]];
        for (const CSweepAABB* o = node.objects; o; o = o->qtNext)
            if (CMultiBody::overlap(r, o)) gSweepObjects->multiBody.addOverlapPair(r->id, o->id);
        int mask = node.intersectClassifyAABB(r);
        for (int k = 0; k < 4; ++k)
            if (node.child[k] >= 0 && (mask & (1 << k))) stack[top++] = node.child[k];
    }
}

void CSweepAABB::removeFromQuadtree() {
    if (qtNode >= 0 && quadtree.nodes) {
        if (qtPrev)
            qtPrev->qtNext = qtNext;
        else
            quadtree.nodes[qtNode].objects = qtNext;
        if (qtNext) qtNext->qtPrev = qtPrev;
    }
    qtNext = qtPrev = nullptr;
    qtNode = -1;
}

// --- anchors and sentinels -------------------------------------------------------------

void CEmbeddedOctree::insertValues(int axis, int node, const float* values, int& counter) {
    if (node >= count[axis]) return;
    insertValues(axis, 2 * node + 1, values, counter);
    uint32_t key = encodeFloat(values[counter]);
    anchors[counter].value[axis] = key;
    bst[axis][node] = {key, &anchors[counter]};
    counter++;
    insertValues(axis, 2 * node + 2, values, counter);
}

void CEmbeddedOctree::init() {
    const SQuadnode& rootNode = quadtree.nodes[quadtree.root];
    float mn[3], mx[3], cell[3];
    for (int a = 0; a < 3; ++a) {
        mn[a] = decodeFloat(rootNode.box[a]);
        mx[a] = decodeFloat(rootNode.box[3 + a]);
        float extent = mx[a] - mn[a];
        // A box that is not finite has no anchors in order.
        if (!std::isfinite(extent) || extent < 0.0f) GTFO("Invalid BST");
        cell[a] = 50.0f;
        // Counted in floats first: a wide world's count does not fit an int.
        const float anchors = std::ceil(extent / 50.0f) + 0.1f + 1.0f;
        if (anchors > static_cast<float>(kMaxAnchors)) {
            count[a] = kMaxAnchors;
            cell[a] = extent / 30.0f;
        } else {
            count[a] = static_cast<int>(anchors);
        }
    }
    const uint32_t low = encodeFloat(-1e30f);
    for (int a = 0; a < 3; ++a)
        for (auto& e : bst[a]) e = {low, nullptr};
    for (SEndpoint& e : anchors) {
        std::memset(&e, 0, sizeof(e));
        e.value[0] = e.value[1] = e.value[2] = low;
        e.kind = kEndpointAnchor;
    }
    for (int a = 0; a < 3; ++a) {
        float values[kMaxAnchors];
        for (int i = 0; i < count[a]; ++i) values[i] = mn[a] + static_cast<float>(i) * cell[a];
        int counter = 0;
        insertValues(a, 0, values, counter);
        // In order, the anchors' values never fall.
        float previous = -1e30f;
        int stack[kMaxAnchors];
        int top = 0;
        for (int node = 0; node < count[a] || top > 0;) {
            if (node < count[a]) {
                stack[top++] = node;
                node = 2 * node + 1;
                continue;
            }
            node = stack[--top];
            float v = decodeFloat(bst[a][node].key);
            if (!(v >= previous)) GTFO("Invalid BST");
            previous = v;
            node = 2 * node + 2;
        }
    }
    CMultiBody& mb = gSweepObjects->multiBody;
    mb.linkSentinels();
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < count[a]; ++i) mb.insertEndpoint(bst[a][i].anchor, a);
}

SEndpoint* CEmbeddedOctree::findStartEndpoint(int axis, uint32_t key) const {
    SEndpoint* best = nullptr;
    for (int node = 0; node < count[axis];) {
        if (bst[axis][node].key < key) {
            best = bst[axis][node].anchor;
            node = 2 * node + 2;
        } else {
            node = 2 * node + 1;
        }
    }
    return best ? best : gSweepObjects->multiBody.listHead[axis];
}

void opposingNormals(SCollisionResult* results, int n) {
    int i = 0;
    while (i < n - 1) {
        SCollisionResult& first = results[i];
        if (!first.sourceTri) return;
        bool opposed = false;
        for (int j = i + 1; j < n; ++j) {
            if (results[j].normal * first.normal < -0.9999995f) {
                results[j].normal = results[j].triCopy.tri.normal();
                opposed = true;
            }
        }
        if (!opposed) {
            ++i;
            continue;
        }
        const SCollisionTri& tri = first.triCopy.tri;
        int k = i + 1;
        for (; k < n; ++k) {
            const SCollisionResult& r = results[k];
            if (r.sourceTri.get() != first.sourceTri.get() || !(r.triCopy.tri.V0 == tri.V0) ||
                !(r.triCopy.tri.V1 == tri.V1) || !(r.triCopy.tri.V2 == tri.V2))
                break;
            results[k].normal = r.triCopy.tri.normal();
        }
        first.normal = tri.normal();
        i = k;
    }
}

// --- the main world's space -----------------------------------------------------------

namespace {

constexpr int kGeomListBytes = kMaxSweepObjects * static_cast<int>(sizeof(dxGeom*));
// Leaves one geom's world list may hold; the buffer keeps that much in reserve.
constexpr int kTriListReserve = 400;
constexpr int kMaxSetContacts = 12;

// A geom that only collides with the world set's category meets the world
// through the moving-geom test alone and is never an object.
bool takesPartInSweep(const dxGeom* g) {
    return (g->flags & kGeomEnabled) && g != odeSetID && g->collideBits != 1;
}

// A body lying still on what it touched last step: its world contacts are
// carried over instead of tested again.
bool isResting(const dxBody* b) {
    return !(b->flags & kBodyInputNextFrame) && b->position[0] == b->lastPosition[0] &&
           b->position[1] == b->lastPosition[1] && b->position[2] == b->lastPosition[2] &&
           b->lastContactGroups;
}

// Appends to a list of kMaxSweepObjects geoms. A geom to add beyond that would
// be one object more than the structure can hold.
void appendToAdd(dxGeom** list, int& n, dxGeom* g) {
    if (n >= kMaxSweepObjects)
        GTFO("CSweepObjects::addObject - Too many objects (currently %d slots)", kMaxSweepObjects);
    list[n++] = g;
}

void removeSweepObject(dxGeom* g) {
    if (gSweepObjects->removeObject(&g->sweepIndex) != 1)
        GTFO("Error removing object from sweep and prune system");
}

dxGeom** allocGeomList() {
    return static_cast<dxGeom**>(sweepHeap.allocMemory(kGeomListBytes));
}

} // namespace

dxSweepSpace::dxSweepSpace(dxSpace* parent) : dxSpace(parent) {
    classId = kSpaceClass;
}

dxSpace* dSweepSpaceCreate(dxSpace* parent) {
    return new dxSweepSpace(parent);
}

void dxSweepSpace::add(dxGeom* g) {
    dxSpace::add(g);
    g->sweepIndex = -1;
}

void dxSweepSpace::remove(dxGeom* g) {
    if (g->sweepIndex != -1) removeSweepObject(g);
    dxSpace::remove(g);
}

void dxSweepSpace::dirty(dxGeom* g) {
    dxSpace::dirty(g);
    if (!(g->flags & kGeomEnabled)) {
        if (g->sweepIndex != -1) removeSweepObject(g);
    } else if (g->sweepIndex == -1 && g->collideBits != 1 && g != odeSetID) {
        g->recomputeAABB();
        gSweepObjects->addObject(g);
    }
}

void dxSweepSpace::cleanGeoms() {
    lockCount++;
    gSweepObjects->islandPass += 2;
    sweepHeap.lock();
    dxGeom** toAdd = allocGeomList();
    int n = 0;
    for (dxGeom* g = first; g && (g->flags & kGeomDirty); g = g->next) {
        g->recomputeAABB();
        g->flags &= ~kGeomDirty;
        if (takesPartInSweep(g)) {
            if (g->sweepIndex != -1)
                gSweepObjects->multiBody.updateObject(g->sweepIndex, g->aabb);
            else
                appendToAdd(toAdd, n, g);
        } else if (g->sweepIndex != -1) {
            removeSweepObject(g);
        }
    }
    gSweepObjects->addObjects(toAdd, n);
    sweepHeap.freeMemory(toAdd);
    sweepHeap.unlock();
    lockCount--;
}

void dxSweepSpace::collide(void* context, void (*callback)(void*, dxGeom*, dxGeom*)) {
    lockCount++;
    sweepData = *static_cast<SPhysicsContext*>(context);
    sweepCallback = callback;
    CSweepObjects& so = *gSweepObjects;
    so.pairCount = 0;
    gPhysics->numCollided = 0;

    tunnelCompositeBodies();

    // The geoms that moved, tested against the world below.
    int moving = 0;
    for (dxGeom* g = first; g && (g->flags & kGeomMoved); g = g->next) {
        g->recomputeAABB();
        g->flags &= ~kGeomMoved;
        if (g->flags & kGeomSkipWorldTest) {
            g->flags &= ~kGeomSkipWorldTest;
            continue;
        }
        if (!odeSetID || !(g->flags & kGeomEnabled) || !(odeSetID->categoryBits & g->collideBits)) continue;
        dxBody* b = g->body;
        if (!b || !BodyIsEnabled(b) || isResting(b)) continue;
        if (moving < kMaxSweepObjects) so.moving[moving++] = g;
    }

    gPhysics->addSetContactsToNonMovingBodies(&sweepData);

    if (odeSetID) {
        if (GeomGetClass(odeSetID) == kSetClass)
            so.collideGeomSet(moving);
        else
            for (int i = 0; i < moving; ++i) callback(&sweepData, so.moving[i], odeSetID);
    }

    // Bring the objects up to date with the geoms that changed.
    sweepHeap.lock();
    dxGeom** toAdd = allocGeomList();
    dxGeom** toUpdate = allocGeomList();
    dxGeom** toRemove = allocGeomList();
    int nAdd = 0, nUpdate = 0, nRemove = 0;
    for (dxGeom* g = first; g && (g->flags & kGeomDirty); g = g->next) {
        g->recomputeAABB();
        g->flags &= ~kGeomDirty;
        if (takesPartInSweep(g)) {
            if (g->sweepIndex != -1)
                toUpdate[nUpdate++] = g; // at most one entry per object
            else
                appendToAdd(toAdd, nAdd, g);
        } else if (g->sweepIndex != -1) {
            toRemove[nRemove++] = g;
        }
    }
    for (int i = 0; i < nRemove; ++i) removeSweepObject(toRemove[i]);
    for (int i = 0; i < nUpdate; ++i) {
        dxGeom* g = toUpdate[i];
        so.objects[g->sweepIndex].present = 1;
        so.multiBody.updateObject(g->sweepIndex, g->aabb);
    }
    sweepHeap.freeMemory(toRemove);
    sweepHeap.freeMemory(toUpdate);
    so.addObjects(toAdd, nAdd);
    sweepHeap.freeMemory(toAdd);
    sweepHeap.unlock();

    so.islandPass += 2;
    so.collideGeoms();
    lockCount--;
}

void dxSweepSpace::collide2(void*, dxGeom*, void (*)(void*, dxGeom*, dxGeom*)) {
    GTFO("dxSweepSpace::collide2 - Not necessary");
}

void tunnelCompositeBodies() {
    dxWorld* w = gPhysics->world;
    if (!w || !odeSetID) return;
    // Geoms of one body noted in a pass; a body with more keeps the rest for
    // the regular moving-geom test.
    constexpr int kMaxNoted = 32;
    for (dxBody* b = w->firstEnabled; b; b = b->nextEnabled) {
        dxGeom* head = b->geoms;
        if (!BodyIsEnabled(b) || !head || !head->bodyNext || !(head->flags & kGeomMoved) || isResting(b))
            continue;
        dxGeom* noted[kMaxNoted];
        float keys[kMaxNoted];
        int count = 0;
        for (dxGeom* g = head; g && count < kMaxNoted; g = g->bodyNext) {
            if (!(g->flags & kGeomEnabled) || !(g->collideBits & odeSetID->categoryBits)) continue;
            if (checkTunnelingTrivialReject(g, setTriListSize(g))) continue;
            noted[count] = g;
            keys[count] = g->position[0] * b->linearVel[0] + g->position[1] * b->linearVel[1] +
                          g->position[2] * b->linearVel[2];
            count++;
        }
        if (count < 2) continue;
        for (int k = 0; k < count; ++k) {
            int lead = 0;
            for (int i = 1; i < count; ++i)
                if (keys[i] > keys[lead]) lead = i;
            keys[lead] = -std::numeric_limits<float>::infinity();
            dxGeom* g = noted[lead];
            g->flags |= kGeomSkipWorldTest;
            g->recomputeAABB();
            sweepCallback(&sweepData, g, odeSetID);
        }
    }
}

void CSweepObjects::collideGeomSet(int n) {
    if (n <= 0) return;
    const int geomListBytes = n * static_cast<int>(sizeof(CBoundingVolumeNode**));
    auto** ends = static_cast<CBoundingVolumeNode***>(ourMalloc(geomListBytes));
    if (!ends) GTFO("CSweepObjects::collide setGeomTriList - Out of memory %d bytes", geomListBytes);
    geomTriList = ends;

    // One buffer of leaf lists for every moving geom, doubled and filled again
    // until the last list ends inside the reserve.
    int capacity = 16 * n + 500;
    CBoundingVolumeNode** buffer = nullptr;
    for (;;) {
        const int bytes = capacity * static_cast<int>(sizeof(CBoundingVolumeNode*));
        buffer = static_cast<CBoundingVolumeNode**>(ourMalloc(bytes));
        if (!buffer) GTFO("CSweepObjects::collide setTriListList - Out of memory %d bytes", bytes);
        triListList = buffer;
        CBoundingVolumeNode** cursor = buffer;
        CBoundingVolumeNode** const full = buffer + capacity - kTriListReserve;
        bool overflow = false;
        for (int i = 0; i < n && !overflow; ++i) {
            if (!moving[i]) continue; // dropped in an earlier attempt
            CBoundingVolumeNode** r = CollideSetCreateTriList(moving[i], cursor, cursor + kTriListReserve);
            ends[i] = r;
            if (r == cursor) {
                moving[i] = nullptr; // nothing of the world near it
            } else if (r) {
                cursor = r;
                overflow = cursor > full;
            }
        }
        if (!overflow) break;
        ourFree(buffer);
        triListList = nullptr;
        capacity *= 2;
    }

    Contact contacts[kMaxSetContacts];
    CBoundingVolumeNode** start = buffer;
    for (int i = 0; i < n; ++i) {
        dxGeom* g = moving[i];
        if (!g) continue;
        CBoundingVolumeNode** end = ends[i];
        if (!end) {
            sweepCallback(&sweepData, g, odeSetID);
            continue;
        }
        if (end == start) continue;
        const int count = collideGeomTriLists(g, start, end, contacts);
        if (count > 0) gPhysics->processContacts(&sweepData, g, odeSetID, contacts, count);
        start = end;
    }
    ourFree(buffer);
    ourFree(ends);
    triListList = nullptr;
    geomTriList = nullptr;
}

int collideGeomTriLists(dxGeom* g, CBoundingVolumeNode** start, CBoundingVolumeNode** end,
                        Contact* contacts) {
    auto* query =
        static_cast<SCollisionInfoODE*>(pushScratchMemory(static_cast<int>(sizeof(SCollisionInfoODE))));
    std::memset(static_cast<void*>(query), 0, sizeof(SCollisionInfoODE));
    query->context.reset();
    query->setupGeomODE(g);
    SCollisionResult results[kMaxSetContacts];
    query->setResultList(results, 0, kMaxSetContacts);
    selectRoomPartFlagsFor(g);
    gWorldSetTree.intersectTriListODE(query, start, end);
    const int count = query->resultCount;
    opposingNormals(results, count);
    std::memset(static_cast<void*>(contacts), 0, sizeof(Contact) * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) resultToContact(results[i], contacts[i].geom);
    query->setPrimitiveType(eCollisionPrimNone);
    popScratchMemory(static_cast<int>(sizeof(SCollisionInfoODE)));
    return count;
}
