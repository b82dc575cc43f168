// Local obstacle avoidance: the query's change tests, the voxel grid (set-up
// on the ground's side slope, cells, walls drawn in, the A* over the free
// cells, the cheapest cell toward the goal) and the cache of answers.

#include "world/obsavoid.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "collision/collide_main.h"
#include "collision/collide_primitive.h"
#include "core/mathutil.h"
#include "world/portal.h"

namespace {

CObstacleAvoidance gTheOnlyObstacleAvoidance;

constexpr float kHalf = 16.0f; // the grid spans [-16, 16) feet on x and z
constexpr float kMaxTilt = 0.78539816f;
constexpr float kNoRouteCost = 2147483648.0f;
constexpr float kBlockedCost = 0.95f; // dearer cells are never entered
constexpr float kDiagonalStep = 1.25f;
constexpr int kMaxSafeSteps = 24;
// The two cells whose ground heights give the side slope: row 8, columns 14 and 18.
constexpr short kSlopeLeftCell = 270, kSlopeRightCell = 274;
constexpr int kSlopeRayPurpose = 8;

// (row, column) steps of the eight directions; odd ones are diagonal.
constexpr int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

constexpr CVector vmax(2147483648.0f, 2147483648.0f, 2147483648.0f);

bool beyond(const CVector& a, const CVector& b, float horizontal, float vertical) {
    return std::fabs(a.x - b.x) > horizontal || std::fabs(a.z - b.z) > horizontal ||
           std::fabs(a.y - b.y) > vertical;
}

} // namespace

CObstacleAvoidance* gObstacleAvoidance = &gTheOnlyObstacleAvoidance;
StaticHeap<CObstacleAvoidance::SCachedQueryResult, CObstacleAvoidance::kCacheSize>
    CObstacleAvoidance::collCache;

COABase::SVoxel* COABase::heapVoxels[kMaxHeap];
int COABase::numVoxelsOnHeap = 0;
int16_t COABase::collPathVoxels[kMaxPath];
int COABase::numVoxelsInPath = 0;
CVector COABase::collPathHops[kMaxPath];
int COABase::collHopIndexes[kMaxPath];
int COABase::numHopsInPath = 0;
CActor* COABase::collActors[kMaxActors];
int COABase::numActors = 0;
CObsAvoidQuery* COABase::sActiveOAQuery = nullptr;
CVoxelGrid* COABase::sActiveInstance = nullptr;

// --- the query -----------------------------------------------------------------------------

void CObsAvoidQuery::reset() {
    owner = nullptr;
    radius = 1.5f;
    start = goal = preferred = previousStart = solvedStart = solvedGoal = vmax;
    flags = 0;
    blocker = nullptr;
}

bool CObsAvoidQuery::setStart(const CVector& p, float horizontalTolerance, float verticalTolerance) {
    if (p.x != start.x || p.z != start.z) {
        previousStart = start;
        start = p;
    }
    if (!beyond(p, solvedStart, horizontalTolerance, verticalTolerance)) return false;
    flags |= kMoved;
    return true;
}

bool CObsAvoidQuery::setGoal(const CVector& p, float horizontalTolerance, float verticalTolerance) {
    goal = p;
    if (!beyond(p, solvedGoal, horizontalTolerance, verticalTolerance)) return false;
    flags = 0;
    return true;
}

bool CObsAvoidQuery::haveReached(const CVector& p) const {
    const CVector d = p - start;
    if (std::fabs(d.x) > 0.5f || std::fabs(d.y) > 1.5f || std::fabs(d.z) > 0.5f) return false;
    if (d.x == 0.0f && d.z == 0.0f) return true;
    const CVector e = start - previousStart;
    if (e.x == 0.0f && e.z == 0.0f) return false;
    return d.x * e.x + d.z * e.z < 0.0f;
}

// --- the grid ------------------------------------------------------------------------------

void CVoxelGrid::reset() {
    parentToLocal.identity();
    localToParent.identity();
    orientation.zero();
    for (SVoxel& v : voxels) v = {0, 0, -1, -1, 0.0f, 0.0f, 0.0f, 0.0f};
    openStamp = kLastOpenStamp;
    setupStamp = 0;
    closedStamp = kLastClosedStamp;
    numVoxelsOnHeap = numVoxelsInPath = numHopsInPath = numActors = 0;
    sActiveOAQuery = nullptr;
    sActiveInstance = nullptr;
}

void CVoxelGrid::buildTransforms(const CVector& centre) {
    localToParent.setupLocalToParent(centre, orientation);
    parentToLocal.setupParentToLocal(centre, orientation);
}

void CVoxelGrid::setup(const CVector& centre, const CEulerAngles& angles) {
    // A new generation of cost marks. When the stamp comes round to 0, the
    // marks of every earlier generation are wiped so none reads as current.
    if (++setupStamp == 0)
        for (SVoxel& v : voxels) v.costStamp = 0, v.zCost = 0.0f;
    orientation = {limit(-kMaxTilt, wrapPi(angles.pitch), kMaxTilt), wrapPi(angles.heading), 0.0f};
    buildTransforms(centre);
    // The ground under two cells across the grid gives the side slope.
    CVector ground[2];
    const short cells[2] = {kSlopeLeftCell, kSlopeRightCell};
    for (int i = 0; i < 2; ++i) {
        const CVector p = getVoxelPosInWorld(cells[i]);
        CCollisionInfo ray;
        ray.setupRay(p + CVector(0, 5, 0), p - CVector(0, 20, 0));
        ray.purpose = kSlopeRayPurpose;
        ray.ignoreBreakables = false;
        ray.ignoreCount = 0;
        ground[i] =
            gPortalSet->collisionDetection(ray) ? p + CVector(0, 5, 0) + CVector(0, -25, 0) * ray.tHit : p;
    }
    orientation.bank = limit(-kMaxTilt, delta2Orient(ground[0] - ground[1]).pitch, kMaxTilt);
    buildTransforms(centre);
}

short CVoxelGrid::getVoxelForPoint(const CVector& p) const {
    const CVector local = p * parentToLocal;
    if (!(local.x >= -kHalf && local.x < kHalf && local.z >= -kHalf && local.z < kHalf)) return -1;
    const int row = static_cast<int>(kHalf + local.z), column = static_cast<int>(kHalf + local.x);
    return static_cast<short>(row * kSide + column);
}

CVector CVoxelGrid::getVoxelPosInGridFrame(short v) {
    short row, column;
    indexInGrid2IndexInMatrix(v, row, column);
    return {static_cast<float>(column) - 15.5f, 0.0f, static_cast<float>(row) - 15.5f};
}

void CVoxelGrid::indexInGrid2IndexInMatrix(short v, short& row, short& column) {
    row = static_cast<short>(v >> 5);
    column = static_cast<short>(v & 31);
}

float CVoxelGrid::getZCostOfVoxel(short v) const {
    if (v < 0 || v >= kVoxels) return 0.0f;
    const SVoxel& c = voxels[v];
    return c.costStamp == setupStamp ? c.zCost : 0.0f;
}

void CVoxelGrid::blockVoxel(short v) {
    voxels[v].zCost = 1.0f;
    voxels[v].costStamp = setupStamp;
}

bool CVoxelGrid::insert(const SCollisionTri& tri) {
    const CVector n = tri.normal();
    if (std::fabs(n.y) > 0.1f) return false;
    // The two corners farthest apart in x and z.
    const CVector* pairs[3][2] = {{&tri.V0, &tri.V1}, {&tri.V0, &tri.V2}, {&tri.V1, &tri.V2}};
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = xzDistanceSq(*pairs[i][0], *pairs[i][1]);
    const int pick = d[0] >= d[1] && d[0] >= d[2] ? 0 : (d[1] >= d[2] ? 1 : 2);
    const CVector a = *pairs[pick][0], b = *pairs[pick][1];
    const float length = dmath::sqrt(d[pick]);
    CVector along(b.x - a.x, 0.0f, b.z - a.z);
    along.normalize();
    const int steps = static_cast<int>(length + 2.5f);
    CVector at = a - along;
    for (int i = 0; i < steps; ++i, at += along) {
        const short v = getVoxelForPoint(at);
        if (v < 0) continue;
        short row, column;
        indexInGrid2IndexInMatrix(v, row, column);
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int r = row + dr, c = column + dc;
                if (r >= 0 && r < kSide && c >= 0 && c < kSide) blockVoxel(static_cast<short>(r * kSide + c));
            }
    }
    return true;
}

int CVoxelGrid::getNeighbouringRelation(short from, short to) {
    short r0, c0, r1, c1;
    indexInGrid2IndexInMatrix(from, r0, c0);
    indexInGrid2IndexInMatrix(to, r1, c1);
    for (int d = 0; d < 8; ++d)
        if (r1 - r0 == kStep[d][0] && c1 - c0 == kStep[d][1]) return d;
    return -1;
}

int CVoxelGrid::aStarComparisonFunction(const SVoxel* a, const SVoxel* b) {
    if (a->f > b->f) return 1;
    if (a->f == b->f && a > b) return 1;
    return -1;
}

void CVoxelGrid::siftUp(int at) {
    while (at > 0) {
        const int parent = (at - 1) / 2;
        if (aStarComparisonFunction(heapVoxels[parent], heapVoxels[at]) < 0) break;
        std::swap(heapVoxels[parent], heapVoxels[at]);
        heapVoxels[parent]->heapIndex = static_cast<int16_t>(parent);
        heapVoxels[at]->heapIndex = static_cast<int16_t>(at);
        at = parent;
    }
}

bool CVoxelGrid::pushHeap(SVoxel* v) {
    if (numVoxelsOnHeap == kMaxHeap) return false;
    heapVoxels[numVoxelsOnHeap] = v;
    v->heapIndex = static_cast<int16_t>(numVoxelsOnHeap);
    siftUp(numVoxelsOnHeap++);
    return true;
}

COABase::SVoxel* CVoxelGrid::popHeap() {
    SVoxel* top = heapVoxels[0];
    top->heapIndex = -1;
    heapVoxels[0] = heapVoxels[--numVoxelsOnHeap];
    heapVoxels[0]->heapIndex = 0;
    int at = 0;
    for (;;) {
        const int left = 2 * at + 1, right = left + 1;
        int least = at;
        if (left < numVoxelsOnHeap && aStarComparisonFunction(heapVoxels[least], heapVoxels[left]) > 0)
            least = left;
        if (right < numVoxelsOnHeap && aStarComparisonFunction(heapVoxels[least], heapVoxels[right]) > 0)
            least = right;
        if (least == at) break;
        std::swap(heapVoxels[least], heapVoxels[at]);
        heapVoxels[least]->heapIndex = static_cast<int16_t>(least);
        heapVoxels[at]->heapIndex = static_cast<int16_t>(at);
        at = least;
    }
    return top;
}

bool CVoxelGrid::solve(short from, short to) {
    // New open and closed generations; when either starts over, the marks of
    // its earlier generations are wiped first, so no stale mark reads as
    // current (a stale open mark would move a stale heap index).
    if (openStamp == kLastOpenStamp) {
        openStamp = kFirstOpenStamp;
        for (SVoxel& v : voxels)
            if (v.searchStamp < kFirstClosedStamp) v.searchStamp = 0;
    } else {
        ++openStamp;
    }
    if (closedStamp == kLastClosedStamp) {
        closedStamp = kFirstClosedStamp;
        for (SVoxel& v : voxels)
            if (v.searchStamp >= kFirstClosedStamp) v.searchStamp = 0;
    } else {
        ++closedStamp;
    }
    numVoxelsInPath = 0;
    numVoxelsOnHeap = 0;
    const CVector target = getVoxelPosInGridFrame(to);
    SVoxel& first = voxels[from];
    first.parent = -1;
    first.g = getZCostOfVoxel(from);
    first.h = xzDistance(getVoxelPosInGridFrame(from), target);
    first.f = first.g + first.h;
    first.searchStamp = openStamp;
    pushHeap(&first);
    float bestRoute = kNoRouteCost;
    bool found = false;
    while (numVoxelsOnHeap > 0) {
        SVoxel* cell = popHeap();
        cell->searchStamp = closedStamp;
        const short index = indexOf(cell);
        if (index == to) break;
        // Never step back toward the parent.
        int skipFrom = 8, skipTo = -1;
        if (cell->parent >= 0) {
            const int r = getNeighbouringRelation(cell->parent, index);
            skipFrom = (r + 3) & 7;
            skipTo = (r + 5) & 7;
        }
        short row, column;
        indexInGrid2IndexInMatrix(index, row, column);
        for (int d = 0; d < 8; ++d) {
            if (skipFrom <= d && d <= skipTo) continue;
            const int r = row + kStep[d][0], c = column + kStep[d][1];
            if (r < 0 || r >= kSide || c < 0 || c >= kSide) continue;
            const short n = static_cast<short>(r * kSide + c);
            SVoxel& next = voxels[n];
            const float cost = getZCostOfVoxel(n);
            if (next.searchStamp == closedStamp || cost > kBlockedCost) continue;
            const float g = cell->g + cost + ((d & 1) ? kDiagonalStep : 1.0f);
            const float h = xzDistance(getVoxelPosInGridFrame(n), target);
            const float f = g + h;
            if (f > bestRoute) continue;
            if (next.searchStamp != openStamp) {
                next.parent = index;
                next.f = f;
                next.g = g;
                next.h = h;
                next.searchStamp = openStamp;
                // A full open list ends the search as failed.
                if (!pushHeap(&next)) return false;
            } else if (f < next.f) {
                next.parent = index;
                next.f = f;
                next.g = g;
                next.h = h;
                siftUp(next.heapIndex);
            }
            if (n == to) {
                bestRoute = f;
                found = true;
            }
        }
    }
    if (!found) return false;
    // Count the route along the parents, then keep its first cells from the start.
    int length = 0;
    for (short v = to; v >= 0 && length < kVoxels; v = voxels[v].parent) ++length;
    int at = length;
    for (short v = to; v >= 0 && at > 0; v = voxels[v].parent) {
        --at;
        voxels[v].searchStamp = 0;
        if (at < kMaxPath) collPathVoxels[at] = v;
    }
    numVoxelsInPath = length < kMaxPath ? length : kMaxPath;
    return true;
}

short CVoxelGrid::findSafeVoxelAlongPath(short v, bool stopAtBlocked) const {
    if (v >= 0 && getZCostOfVoxel(v) < 1e-30f) return v;
    const CObsAvoidQuery* q = sActiveOAQuery;
    if (!q || q->mode() != CObsAvoidQuery::kModeFindRoute) return -1;
    CVector toGoal = q->goal - q->start;
    const float distance = toGoal.length();
    toGoal.normalize();
    int steps = static_cast<int>(distance + 0.5f);
    if (steps < 1) steps = 1;
    if (steps > kMaxSafeSteps) steps = kMaxSafeSteps;
    short answer = v;
    float cheapest = FLT_MAX;
    for (int i = 1; i <= steps; ++i) {
        const short cell = getVoxelForPoint(q->start + toGoal * static_cast<float>(i));
        if (cell < 0) continue;
        const float cost = getZCostOfVoxel(cell);
        if (cost <= cheapest) {
            cheapest = cost;
            answer = cell;
        } else if (stopAtBlocked) {
            break;
        }
    }
    return answer;
}

// --- the service ---------------------------------------------------------------------------

void CObstacleAvoidance::reset() {
    grid.reset();
    collCache.empty();
}

void CObstacleAvoidance::process(float dt) {
    for (SCachedQueryResult* r = collCache.getNewest(); r;) {
        r->timeToLive -= dt;
        r = r->timeToLive <= 0.0f ? collCache.remove(r) : collCache.getOlder(r);
    }
}

CObstacleAvoidance::SCachedQueryResult* CObstacleAvoidance::findCached(const CActorBase* owner) {
    for (SCachedQueryResult* r = collCache.getNewest(); r; r = collCache.getOlder(r))
        if (r->owner == owner) return r;
    return nullptr;
}
