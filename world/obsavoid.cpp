// Local obstacle avoidance: the query's change tests, the voxel grid (set-up
// on the ground's side slope, cells, walls drawn in, the A* over the free
// cells, the cheapest cell toward the goal) and the cache of answers.

#include "world/obsavoid.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "collision/collide_main.h"
#include "collision/collide_primitive.h"
#include "core/box3d.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "entity/actor.h"
#include "world/portal.h"

namespace {

CObstacleAvoidance gTheOnlyObstacleAvoidance;

constexpr float kHalf = 16.0f; // the grid spans [-16, 16) feet on x and z
// A quarter turn of pi, 45 degrees: the limit for the grid's pitch and bank. With both held to it
// the grid's up vector keeps a positive y, which the division in rasteriseFootprint needs.
constexpr float kMaxTilt = 0.78539816f;
constexpr float kNoRouteCost = 2147483648.0f;
constexpr float kBlockedCost = 0.95f; // dearer cells are never entered
// A free diagonal step costs 1.25 where the two straight steps round the corner cost 2, so routes
// cut corners.
constexpr float kDiagonalStep = 1.25f;
// Samples lie one foot apart. With the grid's centre 8 feet ahead of the creature, the far edge is
// 8 + 16 = 24 feet away, so more samples straight ahead would fall outside.
constexpr int kMaxSafeSteps = 24;
// The two cells whose ground heights give the side slope: row 8, columns 14 and 18.
constexpr short kSlopeLeftCell = 270, kSlopeRightCell = 274;
constexpr int kSlopeRayPurpose = 8;

// (row, column) steps of the eight directions; odd ones are diagonal.
constexpr int kStep[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Stands for "no point yet". It is so far from real positions that the first setStart or setGoal
// after a reset counts as a change.
constexpr CVector vmax(2147483648.0f, 2147483648.0f, 2147483648.0f);

// A box test on each axis, not a distance. A difference equal to the tolerance still counts as
// within it.
bool beyond(const CVector& a, const CVector& b, float horizontal, float vertical) {
    return std::fabs(a.x - b.x) > horizontal || std::fabs(a.z - b.z) > horizontal ||
           std::fabs(a.y - b.y) > vertical;
}

} // namespace

CObstacleAvoidance* gObstacleAvoidance = &gTheOnlyObstacleAvoidance;
StaticHeap<CObstacleAvoidance::SCachedQueryResult, CObstacleAvoidance::kCacheSize>
    CObstacleAvoidance::collCache;

// The search state is static and so shared by all grids: one solve must end before another begins.
// This is a binary heap with the smallest f at index 0, and each cell's heapIndex must match its
// slot.
COABase::SVoxel* COABase::heapVoxels[kMaxHeap];
int COABase::numVoxelsOnHeap = 0;
int16_t COABase::collPathVoxels[kMaxPath];
int COABase::numVoxelsInPath = 0;
// World positions of the route's turns. collHopIndexes gives, for the same index, the place of
// that turn in collPathVoxels, so the two arrays must be changed together.
CVector COABase::collPathHops[kMaxPath];
int COABase::collHopIndexes[kMaxPath];
int COABase::numHopsInPath = 0;
CActor* COABase::collActors[kMaxActors];
int COABase::numActors = 0;
// Set only while a solve runs. The actor filter receives nothing but an actor, so it finds the
// query here.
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

// Stores the new position and returns true, with kMoved added, when it lies beyond the tolerances
// from solvedStart. The other flag bits stay as they are.
bool CObsAvoidQuery::setStart(const CVector& p, float horizontalTolerance, float verticalTolerance) {
    // previousStart changes only on a real move in x or z. A creature that stands still keeps the
    // direction of its last step, which haveReached needs.
    if (p.x != start.x || p.z != start.z) {
        previousStart = start;
        start = p;
    }
    if (!beyond(p, solvedStart, horizontalTolerance, verticalTolerance)) return false;
    flags |= kMoved;
    return true;
}

// The goal is stored even when the change is within the tolerances. Small changes do not add up
// unseen, because the test is against solvedGoal and not against the last goal given.
bool CObsAvoidQuery::setGoal(const CVector& p, float horizontalTolerance, float verticalTolerance) {
    goal = p;
    if (!beyond(p, solvedGoal, horizontalTolerance, verticalTolerance)) return false;
    // A new goal drops the whole flag word, so neither an earlier failure nor kMoved carries over
    // to it.
    flags = 0;
    return true;
}

// A point counts as reached when it is close and the last step went past it. After a step from x =
// 0 to x = 1, a point at 0.7 gives -0.3 * 1 < 0 and is reached; one at 1.3 gives a positive
// product and is still ahead.
bool CObsAvoidQuery::haveReached(const CVector& p) const {
    const CVector d = p - start;
    if (std::fabs(d.x) > 0.5f || std::fabs(d.y) > 1.5f || std::fabs(d.z) > 0.5f) return false;
    if (d.x == 0.0f && d.z == 0.0f) return true;
    const CVector e = start - previousStart;
    // Without a last step there is no direction to judge by, so the point counts as not reached.
    if (e.x == 0.0f && e.z == 0.0f) return false;
    return d.x * e.x + d.z * e.z < 0.0f;
}

// --- the grid ------------------------------------------------------------------------------

void CVoxelGrid::reset() {
    parentToLocal.identity();
    localToParent.identity();
    orientation.zero();
    for (SVoxel& v : voxels) v = {0, 0, -1, -1, 0.0f, 0.0f, 0.0f, 0.0f};
    // Both search stamps begin at their last value, so the first solve takes the wrap branch and
    // starts each range from its first stamp.
    openStamp = kLastOpenStamp;
    setupStamp = 0;
    closedStamp = kLastClosedStamp;
    numVoxelsOnHeap = numVoxelsInPath = numHopsInPath = numActors = 0;
    sActiveOAQuery = nullptr;
    sActiveInstance = nullptr;
}

// Both matrices come from the same centre and orientation. Call this after each change of
// orientation, or points sent to the grid frame and back will not agree.
void CVoxelGrid::buildTransforms(const CVector& centre) {
    localToParent.setupLocalToParent(centre, orientation);
    parentToLocal.setupParentToLocal(centre, orientation);
}

// Places the grid and forgets the walls drawn before. The transforms are built twice: first
// without bank, so that the two probe cells have world positions, then again with the bank found
// from the ground under them.
void CVoxelGrid::setup(const CVector& centre, const CEulerAngles& angles) {
    // A new generation of cost marks. When the stamp comes round to 0, the
    // marks of every earlier generation are wiped so none reads as current.
    if (++setupStamp == 0)
        for (SVoxel& v : voxels) v.costStamp = 0, v.zCost = 0.0f;
    orientation = {limit(-kMaxTilt, wrapPi(angles.pitch), kMaxTilt), wrapPi(angles.heading), 0.0f};
    buildTransforms(centre);
    // The ground under two cells across the grid gives the side slope.
    CVector ground[2];
    // Row 8 lies at z = 8 - 15.5 = -7.5 in the grid, half a foot in front of a creature that
    // stands 8 feet behind the centre. The columns give x = -1.5 and x = 2.5.
    const short cells[2] = {kSlopeLeftCell, kSlopeRightCell};
    for (int i = 0; i < 2; ++i) {
        const CVector p = getVoxelPosInWorld(cells[i]);
        CCollisionInfo ray;
        ray.setupRay(p + CVector(0, 5, 0), p - CVector(0, 20, 0));
        ray.purpose = kSlopeRayPurpose;
        ray.ignoreBreakables = false;
        ray.ignoreCount = 0;
        // The ray runs 25 feet down from 5 feet above the cell, so a hit at tHit = 0.2 is 5 - 5 =
        // 0, the cell's own height. On a miss the cell's position stands in for the ground; two
        // misses give no bank.
        ground[i] =
            gPortalSet->collisionDetection(ray) ? p + CVector(0, 5, 0) + CVector(0, -25, 0) * ray.tHit : p;
    }
    orientation.bank = limit(-kMaxTilt, delta2Orient(ground[0] - ground[1]).pitch, kMaxTilt);
    buildTransforms(centre);
}

// Gives the cell under a world point, or -1 outside the grid; height is not tested. The range test
// is written as a negation so that a NaN coordinate also gives -1. The local point (0, 0) falls in
// row 16, column 16, cell 16 * 32 + 16 = 528.
short CVoxelGrid::getVoxelForPoint(const CVector& p) const {
    const CVector local = p * parentToLocal;
    if (!(local.x >= -kHalf && local.x < kHalf && local.z >= -kHalf && local.z < kHalf)) return -1;
    const int row = static_cast<int>(kHalf + local.z), column = static_cast<int>(kHalf + local.x);
    return static_cast<short>(row * kSide + column);
}

// The cell's centre on the grid plane: column 0 is at x = -15.5 and column 31 at x = 15.5.
CVector CVoxelGrid::getVoxelPosInGridFrame(short v) {
    short row, column;
    indexInGrid2IndexInMatrix(v, row, column);
    return {static_cast<float>(column) - 15.5f, 0.0f, static_cast<float>(row) - 15.5f};
}

// A row is 32 cells, so the low five bits are the column: cell 270 is row 8, column 14.
void CVoxelGrid::indexInGrid2IndexInMatrix(short v, short& row, short& column) {
    row = static_cast<short>(v >> 5);
    column = static_cast<short>(v & 31);
}

// A cost counts only when its stamp is that of the current setup; older marks read as 0, free.
// This is why setup need not wipe the cells each time. An index outside the grid also reads as
// free, so callers must test for -1 themselves.
float CVoxelGrid::getZCostOfVoxel(short v) const {
    if (v < 0 || v >= kVoxels) return 0.0f;
    const SVoxel& c = voxels[v];
    return c.costStamp == setupStamp ? c.zCost : 0.0f;
}

// The cost 1 is above kBlockedCost, so the search does not enter the cell. The index is not
// checked here.
void CVoxelGrid::blockVoxel(short v) {
    voxels[v].zCost = 1.0f;
    voxels[v].costStamp = setupStamp;
}

// Draws a wall triangle into the grid as a thick line. Floors and slopes, whose normal has more
// than 0.1 of y, are refused with false. A near vertical triangle seen from above is close to a
// line, so its longest side in x-z covers it.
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
    // The samples start one foot before corner a and are one foot apart. For a length of 3.6 there
    // are 6 of them, at -1, 0, 1, 2, 3 and 4, so both ends are covered.
    const int steps = static_cast<int>(length + 2.5f);
    CVector at = a - along;
    for (int i = 0; i < steps; ++i, at += along) {
        const short v = getVoxelForPoint(at);
        if (v < 0) continue;
        short row, column;
        indexInGrid2IndexInMatrix(v, row, column);
        // The cells round each sample are blocked too, which keeps the route's cell centres away
        // from the wall and leaves room for the creature's body.
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc) {
                const int r = row + dr, c = column + dc;
                // Without the column test, column 31 + 1 would land in column 0 of the next row,
                // on the other side of the grid.
                if (r >= 0 && r < kSide && c >= 0 && c < kSide) blockVoxel(static_cast<short>(r * kSide + c));
            }
    }
    return true;
}

// The index in kStep of the step between two cells, or -1 when they are the same or do not touch.
// The solver uses it both for directions and as a test for neighbours.
int CVoxelGrid::getNeighbouringRelation(short from, short to) {
    short r0, c0, r1, c1;
    indexInGrid2IndexInMatrix(from, r0, c0);
    indexInGrid2IndexInMatrix(to, r1, c1);
    for (int d = 0; d < 8; ++d)
        if (r1 - r0 == kStep[d][0] && c1 - c0 == kStep[d][1]) return d;
    return -1;
}

// r is the direction in which the cell was entered. Directions r + 3 to r + 5 lead back to the
// parent and to two cells that also touch the parent; for r = 0 these are 3, 4 and 5. A negative
// r, at the start cell, skips nothing.
bool CVoxelGrid::isBackStep(int r, int d) {
    // The range wraps for steps 3 and 4, which makes it empty: nothing is skipped.
    return r >= 0 && ((r + 3) & 7) <= d && d <= ((r + 5) & 7);
}

// Positive when a belongs after b. Equal costs are ordered by address, that is by cell index, so
// the order is strict and the same grid gives the same route.
int CVoxelGrid::aStarComparisonFunction(const SVoxel* a, const SVoxel* b) {
    if (a->f > b->f) return 1;
    if (a->f == b->f && a > b) return 1;
    return -1;
}

// Restores the heap order after the cell at this slot became cheaper or was appended. Each swap
// also updates both heapIndex values, which solve relies on to find an open cell's slot.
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

// Removes and returns the cheapest cell; the heap must not be empty. The last cell moves to the
// top and sinks below any cheaper child.
COABase::SVoxel* CVoxelGrid::popHeap() {
    SVoxel* top = heapVoxels[0];
    top->heapIndex = -1;
    heapVoxels[0] = heapVoxels[--numVoxelsOnHeap];
    // When the popped cell was the only one, this writes 0 back into it. The search tells open
    // cells by searchStamp, not by heapIndex, so the value is not used.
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

// A* from one cell to another over the eight neighbours. On success collPathVoxels holds the route
// from the start; on failure numVoxelsInPath is 0. A cell is open or closed only if it bears this
// search's stamp, so the cells need no clearing between searches.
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
    // The start cell is put on the list whatever its cost, so a creature that stands inside a
    // drawn footprint can still find a way out.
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
        const int r = cell->parent >= 0 ? getNeighbouringRelation(cell->parent, index) : -1;
        short row, column;
        indexInGrid2IndexInMatrix(index, row, column);
        for (int d = 0; d < 8; ++d) {
            if (isBackStep(r, d)) continue;
            // From here to the end of the loop body r is a row and hides the direction r above, so
            // the back step test has to come first.
            const int r = row + kStep[d][0], c = column + kStep[d][1];
            if (r < 0 || r >= kSide || c < 0 || c >= kSide) continue;
            const short n = static_cast<short>(r * kSide + c);
            SVoxel& next = voxels[n];
            const float cost = getZCostOfVoxel(n);
            // A closed cell is final: it is not opened again, even if a cheaper way to it turns
            // up.
            if (next.searchStamp == closedStamp || cost > kBlockedCost) continue;
            const float g = cell->g + cost + ((d & 1) ? kDiagonalStep : 1.0f);
            const float h = xzDistance(getVoxelPosInGridFrame(n), target);
            const float f = g + h;
            // Once the target has been reached, ways that already cost more than that route are
            // dropped.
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
                // The cell is already open and its f has gone down, so it can only move towards
                // the top of the heap; siftUp alone restores the order.
                next.parent = index;
                next.f = f;
                next.g = g;
                next.h = h;
                siftUp(next.heapIndex);
            }
            // Reaching the target does not end the search. It goes on until the target itself is
            // popped or the list runs empty, so a cheaper way can still replace its parent.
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
    // The parents lead from the target back to the start, so the array is filled from the end. For
    // a route of 5 cells the target gets index 4 and the start index 0.
    for (short v = to; v >= 0 && at > 0; v = voxels[v].parent) {
        --at;
        voxels[v].searchStamp = 0;
        if (at < kMaxPath) collPathVoxels[at] = v;
    }
    // A route with more than kMaxPath cells keeps only its first part, so its last hop lies short
    // of the target.
    numVoxelsInPath = length < kMaxPath ? length : kMaxPath;
    return true;
}

// Returns v itself when it is free. Otherwise it walks from the query's start towards its goal in
// steps of one foot and gives the cheapest cell met, or v if no sample lies in the grid. Without
// an active query in kModeFindRoute the answer is -1.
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
        // Equal costs replace the answer, so the farthest of the cheapest cells wins. With costs
        // 0, 0, 1, 0 the answer is the fourth sample; with stopAtBlocked the walk ends at the
        // third and the answer is the second.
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
    // Ages the answers and drops those whose time is up. The walk goes on from what remove
    // returns, because r may not be used once it has been removed.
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

// --- the footprints ------------------------------------------------------------------------

namespace {

// Widens the actor's box on all sides, since the route is a line of cell centres while the
// creature has a width.
constexpr float kFootprintMargin = 1.25f;
constexpr float kLeadSpeed = 1.0f;    // slower actors leave their box where it is
constexpr float kMaxLeadSpeed = 5.0f; // feet per second
constexpr float kDropHeight = 20.0f;
constexpr float kMaxFootprintHeight = 12.0f;
constexpr float kCollinear = 0.0001f;

// Twice the signed area of the triangle o, a, b in x-z: zero when they are in line, positive when
// b lies on the side reached by turning from +x to +z. The hull and the inside tests share this
// sign.
float crossXZ(const CVector& o, const CVector& a, const CVector& b) {
    return (a.x - o.x) * (b.z - o.z) - (a.z - o.z) * (b.x - o.x);
}

// Cuts towards zero: 1.9 * 4 = 7.6 becomes 7 and gives 1.75, and -1.9 gives -1.75.
float truncateToQuarter(float v) {
    return static_cast<float>(static_cast<int>(v * 4.0f)) * 0.25f;
}

} // namespace

// Builds the hull by sorting the points round a pivot and dropping those that would make it turn
// inwards. It takes at most 8 points, the size of its work arrays. The hull runs in the positive
// sense of crossXZ, and hull[n] repeats hull[0], so the array needs one more place than
// kMaxHullPoints.
int CObstacleAvoidance::convexHullXZ(const CVector* points, int count, CVector* hull) {
    // The pivot: lowest z, on a tie highest x.
    int pivot = 0;
    // A lowest point is sure to be on the hull, and all others lie within half a turn of it, so
    // the sign of a cross product is enough to sort them.
    for (int i = 1; i < count; ++i)
        if (points[i].z < points[pivot].z ||
            (points[i].z == points[pivot].z && points[i].x > points[pivot].x))
            pivot = i;
    const CVector& p = points[pivot];
    // Of the points in line with the pivot only the farthest stays (on equal
    // distances the one numbered higher), so the order below is strict.
    bool alive[8] = {};
    int order[8], n = 0;
    for (int i = 0; i < count; ++i) alive[i] = i != pivot;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count && alive[i]; ++j) {
            if (!alive[j] || !(std::fabs(crossXZ(p, points[i], points[j])) < kCollinear)) continue;
            const float di = std::fabs(points[i].x - p.x) + std::fabs(points[i].z - p.z);
            const float dj = std::fabs(points[j].x - p.x) + std::fabs(points[j].z - p.z);
            // Of two equal points the first goes. A copy of the pivot has distance 0 and is in
            // line with each other point, so it is dropped as soon as it meets another live one.
            if (di <= dj)
                alive[i] = false; // i is the nearer, or numbered lower
            else
                alive[j] = false;
        }
    for (int i = 0; i < count; ++i)
        if (alive[i]) order[n++] = i;
    // Around the pivot: a point stays before another when their cross product is positive.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && crossXZ(p, points[order[j - 1]], points[order[j]]) < 0.0f; --j)
            std::swap(order[j - 1], order[j]);
    int top = 0;
    hull[top++] = p;
    for (int i = 0; i < n; ++i) {
        const CVector& q = points[order[i]];
        // Takes back hull points at which the path to q would turn the wrong way. With only two
        // points left the turn would be about the pivot itself, which the sorted order rules out,
        // hence the message.
        while (top >= 2 && !(crossXZ(hull[top - 2], hull[top - 1], q) >= 0.0f)) {
            if (top == 2) GTFO("Hell! Froze");
            --top;
        }
        hull[top++] = q;
    }
    if (top > CObstacleAvoidance::kMaxHullPoints) top = CObstacleAvoidance::kMaxHullPoints;
    hull[top] = hull[0];
    return top;
}

// Blocks the cells under an actor's widened box. The box is dropped onto the tilted grid plane and
// turned into a hull, and the cells of a circle round it are tested. False means the actor does
// not matter to this grid, and the caller drops it from the list.
bool CVoxelGrid::rasteriseFootprint(CActor* actor) {
    CBoundingBox3D box = actor->boundingBox;
    box.expand(kFootprintMargin);
    CVector velocity = actor->getInertialVelocity();
    velocity.y = 0.0f;
    const float speed = velocity.length();
    if (speed >= kLeadSpeed) {
        // A moving actor's box is shifted along its path in its own frame. At 5 feet per second or
        // more along its +z, min.z moves 2 feet and max.z 3 feet, so the box also grows by one
        // foot at the front.
        const float v = speed < kMaxLeadSpeed ? speed : kMaxLeadSpeed;
        const CVector w = actor->dirMat.xformI2B(velocity * (1.0f / speed));
        box.min += w * (0.4f * v);
        box.max += w * (0.6f * v);
    }
    // Each corner dropped onto the grid's ground plane, on quarter feet.
    const CVector up = localToParent.rotate(CVector(0, 1, 0));
    const CVector origin = CVector(0, 0, 0) * localToParent;
    const CVector drop(0.0f, -200.0f, 0.0f);
    CVector corners[8];
    for (int i = 0; i < 8; ++i) {
        const CVector w = actor->pos.get() + actor->dirMat.xformB2I(box.corner(i));
        const CVector top(truncateToQuarter(w.x), truncateToQuarter(w.y) + kDropHeight,
                          truncateToQuarter(w.z));
        // Where the vertical line through the corner meets the grid's plane; the products of two
        // vectors are dot products. t is not limited to 0 to 1, so a corner far below the plane is
        // lifted onto it just as well.
        const float t = ((origin - top) * up) / (drop * up);
        corners[i] = top + drop * t;
    }
    CVector hull[CObstacleAvoidance::kMaxHullPoints + 1];
    const int n = CObstacleAvoidance::convexHullXZ(corners, 8, hull);
    // The circle round the two hull points farthest apart.
    int a = 0, b = 0;
    float farthest = -1.0f;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const float d = xzDistanceSq(hull[i], hull[j]);
            if (d > farthest) farthest = d, a = i, b = j;
        }
    const float radius = 0.5f * dmath::sqrt(farthest > 0.0f ? farthest : 0.0f);
    const CVector centre = ((hull[a] + hull[b]) * 0.5f) * parentToLocal;
    if (centre.y < -kMaxFootprintHeight || centre.y > kMaxFootprintHeight) return false;
    CVector local[CObstacleAvoidance::kMaxHullPoints + 1];
    for (int i = 0; i <= n; ++i) local[i] = hull[i] * parentToLocal;
    // Cells this near the centre are inside the hull whatever its shape.
    float innerSq = FLT_MAX;
    for (int i = 0; i < n; ++i) {
        const float ex = local[i + 1].x - local[i].x, ez = local[i + 1].z - local[i].z;
        const float lengthSq = ex * ex + ez * ez;
        if (lengthSq <= 0.0f) continue;
        // The cross product is the edge's length times the centre's distance from its line, so c *
        // c / lengthSq is that distance squared without a square root.
        const float c = crossXZ(local[i], local[i + 1], centre);
        const float d = c * c / lengthSq;
        if (d < innerSq) innerSq = d;
    }
    // The allowance is taken from the squared distance. With the nearest edge 3 feet away the
    // limit is 9 - 1 = 8, so cells up to about 2.8 feet from the centre skip the edge tests. Below
    // one foot the limit is negative and each cell is tested in full.
    innerSq -= 1.0f;
    const int r = static_cast<int>(radius + 0.5f);
    const int cx = static_cast<int>(kHalf + centre.x), cz = static_cast<int>(kHalf + centre.z);
    // The centre may lie off the grid while the circle still reaches into it, so only a circle
    // wholly outside is refused. The limits below then cut the loops to real cells.
    if (cx + r < 0 || cx - r >= kSide || cz + r < 0 || cz - r >= kSide) return false;
    const int x0 = cx - r < 0 ? 0 : cx - r, x1 = cx + r >= kSide ? kSide - 1 : cx + r;
    const int z0 = cz - r < 0 ? 0 : cz - r, z1 = cz + r >= kSide ? kSide - 1 : cz + r;
    const float radiusSq = radius * radius;
    for (int row = z0; row <= z1; ++row)
        for (int column = x0; column <= x1; ++column) {
            const float dd = static_cast<float>((column - cx) * (column - cx) + (row - cz) * (row - cz));
            if (dd > radiusSq) continue;
            const short v = static_cast<short>(row * kSide + column);
            bool inside = dd <= innerSq;
            if (!inside) {
                // Inside when no edge has the cell's centre on its outer side.
                const CVector c = getVoxelPosInGridFrame(v);
                inside = true;
                for (int i = 0; i < n && inside; ++i) inside = crossXZ(local[i], local[i + 1], c) >= 0.0f;
            }
            if (inside) blockVoxel(v);
        }
    return true;
}

// --- the grid search -----------------------------------------------------------------------

namespace {

constexpr int kMaxAttempts = 5;
constexpr int kMaxWorldSweeps = 16;
constexpr float kSweepRadius = 1.5f;
constexpr float kSweepBackOff = 0.25f;
// Legs up to this length are not swept. A straight step to the next cell is 1 foot and is skipped;
// a diagonal one is about 1.41 feet and is checked.
constexpr float kShortLeg = 1.25f;
constexpr int kSweepPurpose = 15;
// Just inside the grid's half width of 16, so a goal moved to the border still falls in a cell.
constexpr float kGoalInset = 15.95f;

bool isBoxActor(CActor* a) {
    return a->isOfType("CBoxActor");
}

// Moves a sweep's start 0.25 feet back from its leg, so a wall it touches counts.
void backOff(CVector& from, const CVector& to) {
    CVector dir = to - from;
    dir.normalize();
    from -= dir * kSweepBackOff;
}

void setupSweep(CCollisionInfo& info, const CVector& from, const CVector& to) {
    info.setupMovingSphere(from, kSweepRadius, to - from);
    info.purpose = kSweepPurpose;
    info.ignoreBreakables = true;
}

} // namespace

// Reduces the route's cells to its start, its turns and its end. Steps in directions 0, 0, 1, 1
// give hops at cells 0, 2 and 4. Returns the hop with the widest detour for shortcut, or 0 when
// the route is a single cell.
int CVoxelGrid::buildHops() {
    collPathHops[0] = getVoxelPosInWorld(collPathVoxels[0]);
    collHopIndexes[0] = 0;
    numHopsInPath = 1;
    int widest = 0;
    float widestX = 0.0f;
    for (int i = 1; i < numVoxelsInPath; ++i) {
        const bool last = i == numVoxelsInPath - 1;
        // The last cell is tested for first, because the comparison reads the cell after i.
        if (!last && getNeighbouringRelation(collPathVoxels[i - 1], collPathVoxels[i]) ==
                         getNeighbouringRelation(collPathVoxels[i], collPathVoxels[i + 1]))
            continue;
        // The widest detour: greatest |x| across the grid, the positive side on a tie.
        const float x = getVoxelPosInGridFrame(collPathVoxels[i]).x;
        if (widest == 0 || std::fabs(x) > std::fabs(widestX) ||
            (std::fabs(x) == std::fabs(widestX) && x > widestX)) {
            widest = numHopsInPath;
            widestX = x;
        }
        collPathHops[numHopsInPath] = getVoxelPosInWorld(collPathVoxels[i]);
        collHopIndexes[numHopsInPath++] = i;
    }
    return widest;
}

// True when the world blocks the leg. A wall that was hit is drawn into the grid, so the next
// search goes round it; this is how the solver learns of walls, which setup does not draw. A hit
// counts as blocked even when insert refuses the triangle.
bool CVoxelGrid::sweepWorld(const CVector& from, const CVector& to, int& worldSweeps) {
    CCollisionInfo info;
    setupSweep(info, from, to);
    info.ignoreCount = -1; // the obstacle actors are drawn in the grid already
    ++worldSweeps;
    if (!gPortalSet->collisionDetection(info)) return false;
    const SCollisionResult* r = info.resultCount > 0 ? info.getResult() : nullptr;
    if (r && r->sourceTri) insert(r->triCopy.tri);
    return true;
}

// Looks for a hop the creature can walk to in a straight line, from the widest detour back to the
// first. The line does not follow the searched cells, so the actors' boxes are tested as well as
// the world. If no line is clear the route stays as it was.
void CVoxelGrid::shortcut(int widest, int& worldSweeps) {
    // The start keeps moving back with every hop tried.
    CVector from = sActiveOAQuery->start + kAIDefCharacterCenter;
    for (int k = widest; k >= 1; --k) {
        const CVector to = collPathHops[k] + kAIDefCharacterCenter;
        backOff(from, to);
        CCollisionInfo info;
        setupSweep(info, from, to);
        bool hitActor = false;
        for (int i = 0; i < numActors && !hitActor; ++i)
            hitActor = collActors[i]->collideWithMyBoundingBox(info);
        // The world is swept only when no actor is in the way, which saves a sweep from the
        // limited number.
        if (hitActor || sweepWorld(from, to, worldSweeps)) continue;
        // Straight to hop k: the detour before it goes.
        const int kept = numHopsInPath - k;
        // Hop 0 stays. With six hops and k = 3, hops 3, 4 and 5 move to places 1, 2 and 3, and
        // four hops remain.
        for (int i = 0; i < kept; ++i) {
            collPathHops[1 + i] = collPathHops[k + i];
            collHopIndexes[1 + i] = collHopIndexes[k + i];
        }
        numHopsInPath = 1 + kept;
        return;
    }
}

// Sweeps the legs against the world only, since the search already kept them off the actors'
// cells. It stops at the first hit; by then that wall may be in the grid and the route has to be
// searched again.
bool CVoxelGrid::checkHops(int& worldSweeps) {
    for (int k = 1; k < numHopsInPath; ++k) {
        CVector from = collPathHops[k - 1] + kAIDefCharacterCenter;
        const CVector to = collPathHops[k] + kAIDefCharacterCenter;
        if ((to - from).length() <= kShortLeg) continue;
        backOff(from, to);
        if (sweepWorld(from, to, worldSweeps)) return false;
    }
    return true;
}

// Searches, sweeps the route and searches again with the walls found, until a route is clear or
// the limits are met. result is then the first hop not yet reached, or the query's start on
// failure. Returns the flag bits for the query. The caller must have set the active query and
// drawn the actors.
uint32_t CVoxelGrid::solve(CVector& result) {
    CObsAvoidQuery& q = *sActiveOAQuery;
    const bool findRoute = q.mode() == CObsAvoidQuery::kModeFindRoute;
    const short startCell = getVoxelForPoint(q.start);
    CVector goalLocal = q.goal * parentToLocal;
    // A goal beyond the grid is pulled in to its border, so the search heads for the border cell
    // nearest to it in the grid's frame.
    goalLocal.x = limit(-kGoalInset, goalLocal.x, kGoalInset);
    goalLocal.z = limit(-kGoalInset, goalLocal.z, kGoalInset);
    const short goalCell = getVoxelForPoint(goalLocal * localToParent);
    short target = -1;
    if (findRoute) {
        target = goalCell;
        if (getZCostOfVoxel(goalCell) > 0.0f) {
            target = findSafeVoxelAlongPath(goalCell, false);
            // No better cell was found than the blocked goal cell itself, so there is nothing to
            // search for and the loop is skipped.
            if (target == goalCell) target = -1;
        }
    } else {
        target = findSafeVoxelAlongPath(-1, false);
    }
    numHopsInPath = 0;
    bool blocked = true;
    int attempts = 0, worldSweeps = 0;
    while (blocked && target >= 0 && startCell >= 0) {
        ++attempts;
        // No search is needed for the creature's own cell or one beside it. When that is the
        // goal's cell the real goal is given, not the cell's centre.
        if (target == startCell || getNeighbouringRelation(startCell, target) >= 0) {
            collPathHops[0] = target == goalCell ? q.goal : getVoxelPosInWorld(target);
            collHopIndexes[0] = 0;
            numHopsInPath = 1;
            blocked = false;
            break;
        }
        if (!solve(startCell, target)) {
            collPathHops[0] = q.start;
            collHopIndexes[0] = 0;
            numHopsInPath = 1;
            break;
        }
        shortcut(buildHops(), worldSweeps);
        blocked = !checkHops(worldSweeps);
        // blocked keeps the result of the last check, so a route that proves clear on the last
        // permitted try still counts.
        if (attempts >= kMaxAttempts || worldSweeps > kMaxWorldSweeps) break;
        // A wall drawn by the sweeps may now cover the target, in which case another cell on the
        // line to the goal is chosen.
        if (blocked && getZCostOfVoxel(target) > 0.0f) target = findSafeVoxelAlongPath(target, false);
    }
    if (blocked) {
        uint32_t word = 0;
        // The failure bits are set per actor, so an empty list would give 0 and look like success.
        // CObstacleAvoidance::solve calls this only when at least one actor was drawn.
        for (int i = 0; i < numActors; ++i)
            word |= isBoxActor(collActors[i]) ? CObsAvoidQuery::kFailed | CObsAvoidQuery::kBlockedByBox
                                              : CObsAvoidQuery::kFailed | CObsAvoidQuery::kBlockedByOther;
        result = q.start;
        return word;
    }
    const uint32_t word = findRoute && target != goalCell ? CObsAvoidQuery::kSubstituteGoal : 0u;
    // Hop 0 is the fallback if all later hops count as reached; it is also the answer when there
    // is only one hop.
    result = collPathHops[0];
    for (int k = 1; k < numHopsInPath; ++k)
        if (!q.haveReached(collPathHops[k])) {
            result = collPathHops[k];
            break;
        }
    return word;
}

// --- the service's query -------------------------------------------------------------------

namespace {

constexpr float kMinSearchRange = 2.5f;
constexpr float kMaxSearchRange = 24.0f;
constexpr float kMaxObstacleHeightDifference = 6.0f;
constexpr float kGridAhead = 8.0f; // the grid's centre ahead of the creature
constexpr float kCorridorHalfWidth = 2.0f, kCorridorHeight = 6.0f, kCorridorBeyond = 1.5f;
constexpr float kCachedGoalX = 0.5f, kCachedGoalY = 2.0f, kCachedGoalZ = 0.5f;
constexpr float kRouteSpeed = 20.0f; // feet: an answer this far away is kept one second
constexpr float kMinLifetime = 0.1f, kMaxLifetime = 1.0f;
constexpr float kFailedLifetimeSpread = 0.9f; // a stuck creature asks again within a second

// The active query and grid for one solve, released however it returns.
struct SActiveQuery {
    SActiveQuery(CObsAvoidQuery& q, CVoxelGrid& g) {
        COABase::sActiveOAQuery = &q;
        COABase::sActiveInstance = &g;
    }
    ~SActiveQuery() {
        COABase::sActiveOAQuery = nullptr;
        COABase::sActiveInstance = nullptr;
    }
};

} // namespace

// Keeps actors other than the owner that are obstacles to it and, when there is an owner, stand at
// most 6 feet above or below it.
bool CObstacleAvoidance::findActorsInVicinity_callback(CActor* actor) {
    const CObsAvoidQuery* q = COABase::sActiveOAQuery;
    if (!q || actor == q->owner) return false;
    CActor* owner = static_cast<CActor*>(q->owner);
    if (owner && std::fabs(actor->pos.get().y - owner->pos.get().y) > kMaxObstacleHeightDifference)
        return false;
    return actor->isAIObstacle(owner);
}

// Gives the point to walk to now: the preferred point when the way is free, otherwise a cached or
// newly found hop round the obstacles. Cheap tests come first, and the grid is set up only when an
// actor stands in the corridor ahead.
CVector CObstacleAvoidance::solve(CObsAvoidQuery& q) {
    const CVector d = q.preferred - q.start;
    const float distance = d.length();
    // The preferred point is the start itself; going on would divide by a zero distance.
    if (distance <= 1e-30f) return q.preferred;
    SCachedQueryResult* cached = findCached(q.owner);
    if (cached && std::fabs(q.goal.x - cached->goal.x) < kCachedGoalX &&
        std::fabs(q.goal.y - cached->goal.y) < kCachedGoalY &&
        std::fabs(q.goal.z - cached->goal.z) < kCachedGoalZ) {
        // A failure is repeated until its entry runs out, so a stuck creature does not search each
        // time it asks. A found hop is reused only until the creature has reached it.
        if (cached->flags & CObsAvoidQuery::kFailed) {
            q.flags |= cached->flags;
            q.blocker = cached->blocker;
            return cached->result;
        }
        if (!q.haveReached(cached->result)) {
            q.blocker = cached->blocker;
            return cached->result;
        }
    }
    const CVector u = d * (1.0f / distance);
    CVector answer = q.preferred;
    uint32_t word = 0;
    {
        // Must come before the actor search, whose callback reads the active query. The early
        // returns below rely on its destructor to clear the pointers.
        SActiveQuery active(q, grid);
        // With the default radius of 1.5 the range runs from 4 to 24 feet; a preferred point 10
        // feet away gives 10.
        const float range = limit(kMinSearchRange + q.radius, distance, kMaxSearchRange);
        COABase::numActors = gPortalSet->findActorsInVicinity(
            q.start + kAIDefCharacterCenter, range, COABase::collActors, COABase::kMaxActors,
            kActorCollisionFlag, findActorsInVicinity_callback);
        if (COABase::numActors == 0) return q.preferred;
        // The first obstacle in the corridor ahead is the blocker; none: go straight.
        CBoundingBox3D corridor;
        corridor.min = {-kCorridorHalfWidth, 0.0f, 0.0f};
        corridor.max = {kCorridorHalfWidth, kCorridorHeight, range + kCorridorBeyond};
        CMatrix look;
        look.setupToLookInDirection(u);
        q.blocker = nullptr;
        // Takes the first match in the order of collActors, which need not be the nearest actor.
        for (int i = 0; i < COABase::numActors && !q.blocker; ++i) {
            CActor* a = COABase::collActors[i];
            if (boxesIntersect(corridor, q.start, look, a->boundingBox, a->pos.get(), a->dirMat))
                q.blocker = a;
        }
        if (!q.blocker) return q.preferred;
        // The creature stands 8 feet behind the centre, so the grid covers 24 feet ahead of it and
        // 8 feet behind.
        grid.setup(q.start + u * kGridAhead, delta2Orient(u));
        int kept = 0;
        // All the actors found are drawn, not just the blocker. Those outside the grid are removed
        // in place; kept is at most i, so no unread entry is overwritten.
        for (int i = 0; i < COABase::numActors; ++i)
            if (grid.rasteriseFootprint(COABase::collActors[i]))
                COABase::collActors[kept++] = COABase::collActors[i];
        COABase::numActors = kept;
        // With no actor left on the grid, answer is still the preferred point and word is 0, and
        // that is cached like a found hop.
        if (kept > 0) {
            word = grid.solve(answer);
            q.flags |= word;
        }
    }
    // The owner's old entry is overwritten, which keeps one entry per owner. If add gives none,
    // the answer is returned all the same but not kept.
    if (!cached) cached = collCache.add();
    if (cached) {
        cached->owner = q.owner;
        cached->flags = word;
        cached->goal = q.goal;
        cached->result = answer;
        cached->blocker = q.blocker;
        // A found hop 10 feet away is kept 10 / 20 = 0.5 seconds, and one 1 foot away the minimum
        // of 0.1. A failure gets a random time, so creatures stuck together do not all search
        // again at once; a random value of 2^30 gives 0.1 + 0.45 = 0.55 seconds.
        cached->timeToLive =
            word & CObsAvoidQuery::kFailed
                ? kMinLifetime + kFailedLifetimeSpread * static_cast<float>(inlineRand()) / 2147483648.0f
                : limit(kMinLifetime, (answer - q.start).length() / kRouteSpeed, kMaxLifetime);
    }
    return answer;
}
