// The collision query object and its results.

#include "collision/collide_main.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "collision/collide_local.h"
#include "collision/collide_utils.h"
#include "core/flib.h"
#include "core/qelheap.h"
#include "entity/actor_base.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "core/run.h"

// ---------------------------------------------------------------------------
// Result records

void SCollisionEntity::reset() {
    // Null and -1 are the "not set" values that getType tests, so a freshly reset entity has type
    // 0.
    actor = nullptr;
    room = -1;
    breaker = -1;
}

// The tests run in order of priority: an actor wins over a breaker, and a breaker over a room. An
// entity with room 4 and breaker 2 therefore answers 3, so a breaker can carry its room without
// being taken for plain room geometry.
int SCollisionEntity::getType() const {
    if (actor) return 1;
    if (breaker >= 0) return 3;
    if (room >= 0) return 2;
    return 0;
}

void SCollisionContext::reset() {
    entity.reset();
    part = -1;
    groundType = 0;
    // The reset value has all 32 bits set, so any mask tested against it passes until a real part
    // supplies its own flags.
    partFlags = 0xFFFFFFFFu;
    face = -1;
    leaf = nullptr;
    geom = nullptr;
}

void SCollisionResult::reset() {
    context.reset();
    point.zero();
    normal.zero();
    depth = 0.0f;
    // triCopy is not cleared here. A null sourceTri is what tells readers such as instanceRestore
    // that the copy holds no real triangle.
    sourceTri = nullptr;
    meshFace = -1;
    pointCount = 0;
    unsharedEdge = true;
    // The interval starts inside out, with t at the largest float and tEnd at the most negative,
    // so the first real value compared by minimum or maximum replaces it.
    t = kFltMax;
    tEnd = -kFltMax;
}

void SCollisionNotify::reset() {
    // The base part is reset by name because this method hides the base version; without the call,
    // the point, normal and triangle of an earlier contact would stay.
    SCollisionResult::reset();
    other.reset();
    pointVelocity.zero();
    otherPointVelocity.zero();
    otherInvMass = 0.0f;
    restitution = 0.5f;
    causesDamage = true;
    wantsResponse = true;
}

// ---------------------------------------------------------------------------
// Result lists

namespace {

// An array of count reset results on the engine heap; null when it is full.
SCollisionResult* allocResults(int count) {
    void* block = ourMalloc(count * static_cast<int>(sizeof(SCollisionResult)));
    if (!block) return nullptr;
    auto* list = static_cast<SCollisionResult*>(block);
    // The heap block is raw memory, so the objects are constructed in place before reset assigns
    // to their members.
    for (int i = 0; i < count; ++i) new (&list[i]) SCollisionResult;
    for (int i = 0; i < count; ++i) list[i].reset();
    return list;
}

// Results never hold anything to release: freeing the block is enough.
void freeResults(SCollisionResult* list) {
    ourFree(list);
}

} // namespace

// Frees the old list only when this query owns it and the new list is a different one. Ownership
// of the new list is not taken here: a caller handing over a heap list sets ownsResults after this
// call. Setting it before would make this call free the list being replaced, which may be the
// embedded ownResult.
void SCollisionInfoODE::setResultList(SCollisionResult* list, int count, int capacity) {
    if (ownsResults && list != results) {
        freeResults(results);
        ownsResults = false;
    }
    results = list;
    resultCapacity = capacity;
    resultCount = count;
}

// Hands out a reset slot and counts it. A full list does not refuse: with capacity 4 and count 4
// the count stays 4 and results[3] is wiped and returned, so the newest hit replaces the last one.
// Null comes back only when the capacity is not positive.
SCollisionResult* SCollisionInfoODE::nextResult() {
    if (resultCapacity <= 0) return nullptr;
    resultCount = resultCount + 1 < resultCapacity ? resultCount + 1 : resultCapacity;
    SCollisionResult* r = &results[resultCount - 1];
    r->reset();
    return r;
}

SCollisionResult* SCollisionInfoODE::getResult() const {
    // With no results this still points at slot 0 and not at null, so callers must look at
    // resultCount to know whether there was a hit.
    return resultCount > 0 ? &results[resultCount - 1] : &results[0];
}

namespace {

// Contacts closer than this (0.01 ft, squared) count as one point.
constexpr float kSamePointSq = 0.0001f;
// The most members a reduced cluster may have: a full list plus the new contact.
constexpr int kMaxClusterMembers = 64;

// Working copy of one contact. The reduction in createResult projects and marks these copies, and
// the result list itself stays untouched until a slot is chosen for writing.
struct SClusterMember {
    SCollisionResult* result; // null for the new contact
    CVector point;
    float depth;
    CVector q; // the point projected onto the cluster's plane
    // Set for members that span the cluster or are clearly the deepest; an unmarked member is the
    // first to be given up.
    bool marked;
};

// 1/sqrt(x) estimated from the float's bits, without refinement.
float fastInvSqrt(float x) {
    // Shifting the bits right by one roughly halves the exponent, and subtracting from the
    // constant negates it, which gives the power -1/2. This holds for positive x only.
    return std::bit_cast<float>(kInvShift - (AsInteger(x) >> 1));
}

// Index of the closest pair among count points (every ordered pair, the first
// pair found keeping a tie).
void closestPair(const CVector* const* points, int count, int& a, int& b) {
    float best = 0.0f;
    // With fewer than two points both indexes stay -1, so callers must pass at least two before
    // indexing with them.
    a = b = -1;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j) {
            if (i == j) continue;
            const float d = points[i]->distanceSqTo(*points[j]);
            if (a < 0 || d < best) {
                best = d;
                a = i;
                b = j;
            }
        }
}

} // namespace

// Adds a penetration contact while keeping the list small. A repeat of a known contact only
// deepens it; the first two go straight in; later ones are weighed against the results facing the
// same way, and only the points that span that patch are worth a slot. Returns 1 when the contact
// was stored or is already covered by others, and 0 when it was refused, so 1 does not mean that
// resultCount grew.
int SCollisionInfoODE::createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                                    const SCollisionTri* tri, float t, float tEnd, const char* /*label*/) {
    const CVector P(px, py, pz);
    const CVector N(nx, ny, nz);
    // The test is on the squared length, so a normal passes when its length is within about 0.0005
    // of 1. The dot products below are used as cosines and depend on this.
    if (std::fabs(N.lengthSq() - 1.0f) >= 0.001f || !isValidPosition(P)) return 0;

    // Writes the contact into slot; a slot outside the list refuses it.
    auto fill = [&](SCollisionResult* slot) -> int {
        if (!slot) return 0;
        // The reset must come before setResultTri, which leaves sourceTri alone when there is no
        // triangle; a reused slot would otherwise keep the old pointer.
        slot->reset();
        slot->setContext(context);
        setResultTri(*slot, tri);
        slot->point = P;
        slot->normal = N;
        slot->depth = depth;
        slot->t = t;
        slot->tEnd = tEnd;
        return 1;
    };
    auto takeNext = [&]() -> SCollisionResult* {
        // Unlike nextResult, this gives null when the list is full, so a contact cannot silently
        // overwrite the last slot.
        return resultCount < resultCapacity ? &results[resultCount++] : nullptr;
    };

    for (int i = 0; i < resultCount; ++i) {
        SCollisionResult& r = results[i];
        // The normals must agree to about a quarter of a degree (cosine 0.999992). Two contacts at
        // one point with different normals, as in a corner, stay separate.
        if (r.point.distanceSqTo(P) <= kSamePointSq && r.normal * N >= 0.999992f) {
            // Only the depth is raised. The point, normal, triangle and context remain those of
            // the contact stored first.
            if (depth > r.depth) r.depth = depth;
            return 1;
        }
    }
    if (resultCount < 2 && resultCount < resultCapacity) return fill(takeNext());

    // The cluster: results sharing the new contact's normal, then the contact.
    SClusterMember members[kMaxClusterMembers];
    int count = 0;
    for (int i = 0; i < resultCount; ++i) {
        SCollisionResult& r = results[i];
        // A cosine above 0.95 means within about 18 degrees of the new normal.
        if (r.normal * N > 0.95f) {
            // One place is held back for the new contact, so at most 63 stored results can join. A
            // 64th stops the program before the array would overflow.
            if (count == kMaxClusterMembers - 1) GTFO("createResult - too many contacts (%d)", resultCount);
            members[count++] = {&r, r.point, r.depth, vzero, false};
        }
    }
    // The new contact goes in last with a null result. Later steps rely on both: loops that stop
    // at count - 1 skip it, and a null result identifies it.
    members[count++] = {nullptr, P, depth, vzero, false};
    SClusterMember& added = members[count - 1];

    CVector nAvg = N;
    CVector pSum = vzero;
    for (int i = 0; i < count; ++i) {
        // The new normal already started the sum, so the member without a result is skipped. All
        // the others lie within 18 degrees of N, so the sum cannot cancel to zero before it is
        // normalised.
        if (members[i].result) nAvg += members[i].result->normal;
        pSum += members[i].point;
    }
    nAvg.normalize();
    const CVector pAvg = pSum / static_cast<float>(count);
    // The cluster's plane passes through the average point with the average normal; d0 is its
    // offset along that normal.
    const float d0 = pAvg * nAvg;

    // One or two points cannot be thinned out, so the contact takes a free slot if there is one.
    // The rest of this block decides what to overwrite in a full list.
    if (count <= 2) {
        if (resultCount < resultCapacity) return fill(takeNext());
        if (count == 2) {
            SCollisionResult* r = members[0].result;
            // The only result facing the same way gives up its slot unless it is strictly deeper;
            // at equal depth the new contact wins.
            return r->depth > depth ? 0 : fill(r);
        }
        // Reached with a full list in which nothing faces the same way. A count of 0 here means
        // the list has no capacity at all.
        if (resultCount == 0) return 0;
        if (resultCount == 1) return results[0].depth >= depth ? 0 : fill(&results[0]);
        const CVector* points[kMaxClusterMembers];
        const int n = resultCount < kMaxClusterMembers ? resultCount : kMaxClusterMembers;
        for (int i = 0; i < n; ++i) points[i] = &results[i].point;
        int a, b;
        closestPair(points, n, a, b);
        // A new direction matters more than a near duplicate: the shallower of the two closest
        // results is overwritten, whatever the new contact's depth. At equal depth the second of
        // the pair goes.
        return fill(results[a].depth < results[b].depth ? &results[a] : &results[b]);
    }

    // Reduce the cluster to the points that span it.
    for (int i = 0; i < count; ++i) {
        SClusterMember& m = members[i];
        // Moves the point along the average normal onto the plane. With d0 = 2 and a point at
        // offset 2.5, the step is -0.5 along nAvg. Spread is then measured in the plane, without
        // depth differences adding distance.
        m.q = m.point + nAvg * (d0 - m.point * nAvg);
    }
    int far = 0;
    float farDist = members[0].q.distanceSqTo(pAvg);
    for (int i = 1; i < count; ++i) {
        const float d = members[i].q.distanceSqTo(pAvg);
        if (d > farDist) farDist = d, far = i;
    }
    // The member farthest from the centre is the first corner of the patch to keep.
    members[far].marked = true;
    int deepest = -1, second = -1;
    for (int i = 0; i < count; ++i) {
        // Ties go to the later member, so the new contact, being last, beats a stored one of equal
        // depth. Depths 0.02, 0.05, 0.05 give deepest = 2 and second = 1. At least three members
        // exist here, so second is set after the loop.
        if (deepest < 0 || members[i].depth >= members[deepest].depth) {
            second = deepest;
            deepest = i;
        } else if (second < 0 || members[i].depth >= members[second].depth) {
            second = i;
        }
    }
    // The deepest point earns a mark of its own only when it leads by more than 0.01. Among nearly
    // equal depths the outline alone decides.
    if (members[deepest].depth - members[second].depth > 0.01f) members[deepest].marked = true;

    if (farDist <= kSamePointSq) {
        // Every point coincides.
        if (members[deepest].result) return 1;
        // Here the new contact is the deepest, so second is a stored member and its result is not
        // null.
        return fill(members[second].result);
    }

    // v points from the far corner through the centre. The member reaching farthest along it,
    // beyond the centre, becomes the opposite corner.
    const CVector v = pAvg - members[far].q;
    const float pv = pAvg * v;
    int opposite = -1;
    float oppositeValue = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float value = members[i].q * v;
        // The far member itself cannot qualify: its value is pv minus the squared length of v.
        // Rounding may leave no member beyond the centre, which is why opposite is checked before
        // use.
        if (value > pv && (opposite < 0 || value > oppositeValue)) opposite = i, oppositeValue = value;
    }
    if (opposite >= 0) {
        members[opposite].marked = true;
        const CVector w = members[far].q - members[opposite].q;
        // side lies in the plane, at right angles to the line between the two corners. The largest
        // and smallest values along it give the patch its width.
        CVector side = nAvg.crossProduct(w);
        side *= fastInvSqrt(side.lengthSq());
        const float s0 = side * pAvg;
        int most = -1, least = -1;
        float mostValue = 0.0f, leastValue = 0.0f;
        for (int i = 0; i < count; ++i) {
            const float value = side * members[i].q;
            // The 0.01 margin keeps members that practically lie on the centre line from counting
            // as width. A row of contacts along an edge thus keeps its two ends, plus the deepest
            // if that stands out.
            if (value > s0 + 0.01f && (most < 0 || value > mostValue)) most = i, mostValue = value;
            if (value < s0 - 0.01f && (least < 0 || value < leastValue)) least = i, leastValue = value;
        }
        if (most >= 0) members[most].marked = true;
        if (least >= 0) members[least].marked = true;
    }

    // The new contact lies inside the outline and is not notably deeper, so the stored ones
    // already represent it. It is dropped, yet reported as accepted.
    if (!added.marked) return 1;
    // The first stored member that is not needed for the outline gives up its slot, so the list
    // does not grow even when it has room.
    for (int i = 0; i < count - 1; ++i)
        if (!members[i].marked) return fill(members[i].result);
    if (resultCount < resultCapacity) return fill(takeNext());

    // Now every member is marked and the list is full. At most five marks can be given, so the
    // cluster has three to five members, and one of the two closest in the plane must go.
    const CVector* points[kMaxClusterMembers];
    for (int i = 0; i < count; ++i) points[i] = &members[i].q;
    int a, b;
    closestPair(points, count, a, b);
    const float deepDepth = members[deepest].depth;
    int victim;
    // The depth test is made in double precision.
    if (a == deepest && static_cast<double>(deepDepth) > 0.1 && members[b].depth < 0.5f * deepDepth) {
        victim = b;
    } else if (b == deepest && static_cast<double>(deepDepth) > 0.1 && members[a].depth < 0.5f * deepDepth) {
        victim = a;
    } else {
        // Replace the one of the pair nearer to the rest of the cluster.
        auto nearest = [&](int self) {
            float best = members[self].q.distanceSqTo(pAvg);
            for (int i = 0; i < count; ++i) {
                if (i == a || i == b) continue;
                const float d = members[self].q.distanceSqTo(members[i].q);
                if (d < best) best = d;
            }
            return best;
        };
        victim = nearest(a) < nearest(b) ? a : b;
    }
    // The new contact itself lost, so the list stays as it is and the call still counts as
    // accepted.
    if (!members[victim].result) return 1;
    return fill(members[victim].result);
}

// ---------------------------------------------------------------------------
// The query: shape, motion and lifecycle

namespace {

// Both box types keep their shape in collideMesh, so switching between them neither clears nor
// rebuilds it.
bool isMeshType(ECollisionPrimitiveType type) {
    return type == eCollisionPrimOrientedBox || type == eCollisionPrimMovingOrientedBox;
}

} // namespace

// Brings up and tears down the shapes that need it, collideMesh and convexHull, as the type
// changes. Set-ups must call this before they fill the shape. Assigning primitiveType directly
// would leave a mesh or hull unbuilt or unreleased.
void SCollisionInfoODE::setPrimitiveType(ECollisionPrimitiveType type) {
    const bool wasMesh = isMeshType(primitiveType), isMesh = isMeshType(type);
    if (wasMesh && !isMesh) collideMesh.reset();
    if (!wasMesh && isMesh) collideMesh.constructor();
    const bool wasHull = primitiveType == eCollisionPrimConvexHull, isHull = type == eCollisionPrimConvexHull;
    if (wasHull && !isHull) convexHull.destructorConvexHull();
    if (!wasHull && isHull) convexHull.constructorConvexHull();
    primitiveType = type;
}

bool SCollisionInfoODE::isMovingType() const {
    return primitiveType == eCollisionPrimMovingSphere || primitiveType == eCollisionPrimMovingCapsule ||
           primitiveType == eCollisionPrimMovingOrientedBox;
}

// Keeps the delta together with its direction, length and inverse length. For (0, 3, 4) the
// squared length is 25, the length 5 and the inverse 0.2.
void SCollisionInfoODE::setDelta(float dx, float dy, float dz) {
    delta = deltaDir = CVector(dx, dy, dz);
    deltaLengthSq = dx * dx + dy * dy + dz * dz;
    if (deltaLengthSq > 0.0f) {
        deltaLength = collide_Normalize(deltaDir);
        invDeltaLength = 1.0f / deltaLength;
    } else {
        // A delta so small that its squares underflow to 0 also ends here. It is stored as exactly
        // zero, so no division by zero happens and all the derived fields agree.
        delta.zero();
        deltaDir.zero();
        deltaLength = 0.0f;
        invDeltaLength = 0.0f;
    }
}

CCollisionInfo::CCollisionInfo() {
    constructor();
}

CCollisionInfo::~CCollisionInfo() {
    // Going back to the defaults also releases: setPrimitiveType drops a mesh or hull, and
    // setResultList frees an owned list.
    setDefaults();
}

void CCollisionInfo::constructor() {
    // These three must be set before setDefaults runs. It reads the old primitiveType and
    // ownsResults to decide what to release, and leftover values could make it destroy a shape
    // that was never built or free a wild pointer.
    results = nullptr;
    ownsResults = false;
    primitiveType = eCollisionPrimNone;
    // Fields no default names start zeroed, so copies and boxes are repeatable.
    std::memset(static_cast<void*>(&capsule), 0, sizeof(capsule));
    // The clearing above covers only capsule's bytes, so capsule has to stay at least as large as
    // each of these shapes.
    static_assert(sizeof(SCollisionCapsule) >= sizeof(SCollisionBox) &&
                  sizeof(SCollisionCapsule) >= sizeof(SCollisionRay) &&
                  sizeof(SCollisionCapsule) >= sizeof(SCollisionCollideMesh) &&
                  sizeof(SCollisionCapsule) >= sizeof(SCollisionConvexHull));
    sweptBox.empty();
    hasDelta = false;
    setDelta(0.0f, 0.0f, 0.0f);
    setDefaults();
}

void CCollisionInfo::setDefaults() {
    hasDelta = false;
    cullBackfaces = false;
    stopAtFirstHit = false;
    skipWorld = false;
    collideWater = false;
    ignoreBreakables = false;
    ignoreCount = 0;
    ignoredClasses[0] = '\0';
    purpose = 0;
    category = 0;
    sourceActor = nullptr;
    tMin = 0.0f;
    sideNormalLimitSq = 1.01f;
    // The type goes to none before updateIntersectT below, whose calcSweptBox then has no shape to
    // read and leaves sweptBox alone.
    setPrimitiveType(eCollisionPrimNone);
    ownResult.reset();
    context.reset();
    currentTri = nullptr;
    // Back to the single embedded slot. An owned heap list is freed here, while a list lent by a
    // caller is merely let go.
    setResultList(&ownResult, 0, 1);
    updateIntersectT(kInitialIntersectT);
    tInitial = kInitialIntersectT;
}

// Copies the settings, motion and hit state but neither the shape nor the result list: operator=
// copies the shape, and instance transforms it. The type is set first so that a mesh in the target
// is built before its data arrives.
void CCollisionInfo::copyCommon(const CCollisionInfo& src) {
    setPrimitiveType(src.primitiveType);
    hasDelta = src.hasDelta;
    collideWater = src.collideWater;
    purpose = src.purpose;
    category = src.category;
    sourceActor = src.sourceActor;
    cullBackfaces = src.cullBackfaces;
    context = src.context;
    sweptBox = src.sweptBox;
    tMin = src.tMin;
    sideNormalLimitSq = src.sideNormalLimitSq;
    ignoreCount = src.ignoreCount;
    std::memcpy(ignoredActors, src.ignoredActors, sizeof(ignoredActors));
    std::memcpy(ignoredClasses, src.ignoredClasses, sizeof(ignoredClasses));
    ownResult = src.ownResult;
    tHit = src.tHit;
    tInitial = src.tInitial;
    deltaLength = src.deltaLength;
    invDeltaLength = src.invDeltaLength;
    deltaLengthSq = src.deltaLengthSq;
    delta = src.delta;
    deltaDir = src.deltaDir;
    stopAtFirstHit = src.stopAtFirstHit;
    skipWorld = src.skipWorld;
}

CCollisionInfo& CCollisionInfo::operator=(const CCollisionInfo& src) {
    // Copying a query onto itself has nothing to do.
    if (&src == this) return *this;
    copyCommon(src);
    // The list is replaced only when it is too short. A longer one is kept, so resultCapacity may
    // end up larger than the source's.
    if (resultCapacity < src.resultCapacity) {
        SCollisionResult* list = allocResults(src.resultCapacity);
        if (!list) GTFO("CCollision::operator= - Out of memory");
        setResultList(list, 0, src.resultCapacity);
        // Set after setResultList, which clears the flag whenever it frees an older list.
        ownsResults = true;
    }
    for (int i = 0; i < src.resultCount; ++i) results[i] = src.results[i];
    resultCount = src.resultCount;
    switch (src.primitiveType) {
    case eCollisionPrimRay:
        ray = src.ray;
        break;
    case eCollisionPrimSphere:
    case eCollisionPrimMovingSphere:
    case eCollisionPrimSphereODE:
        sphere = src.sphere;
        break;
    case eCollisionPrimParticle:
        particle = src.particle;
        break;
    case eCollisionPrimBox:
        box = src.box;
        break;
    case eCollisionPrimMovingCapsule:
    case eCollisionPrimCapsule:
        capsule = src.capsule;
        break;
    case eCollisionPrimCylinder:
        cylinder = src.cylinder;
        break;
    case eCollisionPrimOrientedBox:
    case eCollisionPrimMovingOrientedBox:
        collideMesh.copy(src.collideMesh);
        break;
    default:
        break;
    }
    return *this;
}

// Sweeps are bounded only up to tHit, so each closer hit shrinks the box and lets more geometry be
// skipped. Types without a case leave out unchanged; setupRay, setupSphereODE and setupConvexHull
// fill sweptBox themselves before calling updateIntersectT.
void CCollisionInfo::calcSweptBox(CBoundingBox3D& out) const {
    switch (primitiveType) {
    case eCollisionPrimMovingSphere:
        sphere.calcBoundingBox(out, tHit, delta);
        break;
    case eCollisionPrimParticle:
        particle.calcBoundingBox(out, tHit);
        break;
    case eCollisionPrimMovingCapsule:
        capsule.calcBoundingBox(out, tHit, delta);
        break;
    case eCollisionPrimBox:
        box.calcBoundingBox(out);
        break;
    case eCollisionPrimCapsule:
        capsule.calcBoundingBox(out);
        break;
    case eCollisionPrimCylinder:
        cylinder.calcBoundingBox(out);
        break;
    case eCollisionPrimOrientedBox:
        collideMesh.calcBoundingBox(out, -1.0f);
        break;
    case eCollisionPrimMovingOrientedBox:
        collideMesh.calcBoundingBox(out, tHit);
        break;
    default:
        break;
    }
}

// Moves the search limit and discards all results, since hits found at the old limit are no longer
// the nearest. Set the shape and delta first, because the box is rebuilt from them.
void CCollisionInfo::updateIntersectT(float t) {
    tHit = t;
    ownResult.reset();
    resultCount = 0;
    calcSweptBox(sweptBox);
}

// Forgets the hits but keeps tHit and the swept box, unlike updateIntersectT.
void CCollisionInfo::resetIntersectionResults() {
    ownResult.reset();
    resultCount = 0;
}

// Writes this query into local as seen from a body at pos with rotation rot, so the body's
// geometry can be tested in its own frame. instanceRestore brings the hits back. tHit carries over
// unchanged because a rigid move does not alter fractions of the delta.
void CCollisionInfo::instance(const CVector& pos, const CMatrix& rot, CCollisionInfo* local) const {
    local->copyCommon(*this);
    if (local->resultCapacity < resultCapacity) {
        SCollisionResult* list = allocResults(resultCapacity);
        if (!list) GTFO("CCollision::instance= - Out of memory");
        local->setResultList(list, 0, resultCapacity);
        local->ownsResults = true;
    }
    // hasDelta covers a box at rest with a motion hint. The delta is a direction, so it is rotated
    // without pos, and the lengths from copyCommon remain right.
    if (isMovingType() || hasDelta) {
        local->delta = rot.xformI2B(delta);
        local->deltaDir = deltaLength > 0.0f ? rot.xformI2B(deltaDir) : vzero;
    }
    switch (primitiveType) {
    case eCollisionPrimRay:
        local->ray.instance(ray, pos, rot);
        break;
    case eCollisionPrimSphere:
    case eCollisionPrimSphereODE:
        local->sphere.instance(sphere, pos, rot);
        // calcSweptBox has no case for these two types, so the box is built here with the same
        // 0.05 margin as in setupSphereODE.
        local->sweptBox.empty();
        local->sweptBox.add(local->sphere.centre);
        local->sweptBox.expand(0.05f + local->sphere.radius);
        break;
    case eCollisionPrimMovingSphere:
        local->sphere.instance(sphere, pos, rot);
        local->calcSweptBox(local->sweptBox);
        break;
    case eCollisionPrimParticle:
        local->particle.instance(particle, pos, rot);
        local->calcSweptBox(local->sweptBox);
        break;
    case eCollisionPrimMovingCapsule:
    case eCollisionPrimCapsule:
        local->capsule.instance(capsule, pos, rot);
        local->calcSweptBox(local->sweptBox);
        break;
    case eCollisionPrimCylinder:
        local->cylinder.instance(cylinder, pos, rot);
        local->calcSweptBox(local->sweptBox);
        break;
    case eCollisionPrimBox:
        local->box.instance(box, pos, rot);
        local->calcSweptBox(local->sweptBox);
        break;
    case eCollisionPrimOrientedBox:
    case eCollisionPrimMovingOrientedBox:
        local->collideMesh.instance(collideMesh, pos, rot);
        // The local copy's box follows this query's tHit.
        if (primitiveType == eCollisionPrimOrientedBox)
            local->collideMesh.calcBoundingBox(local->sweptBox, -1.0f);
        else
            local->collideMesh.calcBoundingBox(local->sweptBox, tHit);
        break;
    case eCollisionPrimConvexHull:
        local->convexHull.instanceConvexHull(convexHull, pos, rot);
        local->convexHull.calcBoundingBox(local->sweptBox);
        break;
    default:
        break;
    }
}

// Merges the hits of a local query made by instance, with the same pos and rot. With tHit 0.5, a
// local 0.6 is ignored, a local 0.3 discards the earlier hits and becomes the new limit, and a
// local 0.500005 counts as equal, so its hits join the existing ones.
void CCollisionInfo::instanceRestore(const CVector& pos, const CMatrix& rot, const CCollisionInfo& local) {
    constexpr float kSameT = 0.00001f;
    if (local.tHit - kSameT > tHit) return;
    if (local.tHit + kSameT < tHit) updateIntersectT(local.tHit);
    for (int i = 0; i < local.resultCount; ++i) {
        // When this list is full, nextResult returns the last slot again, so further hits
        // overwrite it.
        SCollisionResult* r = nextResult();
        if (!r) return;
        *r = local.results[i];
        // Points are rotated and then shifted by pos; the normal on the next line is a direction
        // and is only rotated.
        r->point = rot.xformB2I(r->point) + pos;
        r->normal = rot.xformB2I(r->normal);
        // Without a source triangle the copy holds no real one, and moving it would turn zeroes
        // into a false triangle at pos. sourceTri itself still points to the unmoved original.
        if (r->sourceTri) {
            SCollisionTri& tri = r->triCopy.tri;
            tri.V0 = rot.xformB2I(tri.V0) + pos;
            tri.V1 = rot.xformB2I(tri.V1) + pos;
            tri.V2 = rot.xformB2I(tri.V2) + pos;
            tri.computeNormal();
        }
    }
}

// ---------------------------------------------------------------------------
// Set-ups

void CCollisionInfo::setupRay(const CVector& start, const CVector& end) {
    setPrimitiveType(eCollisionPrimRay);
    ray.setup(start, end);
    // The other set-ups do not clear this flag; setDefaults does.
    cullBackfaces = true;
    sweptBox.empty();
    sweptBox.add(start);
    sweptBox.add(end);
    tMin = 0.0f;
    updateIntersectT(kInitialIntersectT);
}

void CCollisionInfo::setupMovingSphere(const CVector& centre, float radius, const CVector& d) {
    setPrimitiveType(eCollisionPrimMovingSphere);
    sphere.setup(centre, radius);
    // The delta must be known before updateIntersectT, which sweeps the box along it.
    setDelta(d);
    // A contact up to an inch behind the start counts.
    tMin = deltaLengthSq > 0.0f ? -1.0f / (12.0f * deltaLength) : 0.0f;
    updateIntersectT(kInitialIntersectT);
}

void CCollisionInfo::setupParticle(const CVector& p, const CVector& v, const CVector& a, float time) {
    // Earlier results stay: the caller may be walking a path in pieces.
    setPrimitiveType(eCollisionPrimParticle);
    particle.setup(p, v, a);
    // tHit holds a time here and not a fraction of a delta. It is assigned directly because
    // updateIntersectT would discard the results.
    tHit = time;
    particle.calcBoundingBox(sweptBox, time);
    tMin = 0.0f;
}

void CCollisionInfo::setupCapsule(const CVector& p0, const CVector& p1, float radius) {
    setPrimitiveType(eCollisionPrimCapsule);
    capsule.setup(p0, p1, radius);
    tMin = 0.0f;
    updateIntersectT(kInitialIntersectT);
}

void CCollisionInfo::setupCapsule(const CVector& p0, const CVector& p1, float radius, const CVector& d) {
    setPrimitiveType(eCollisionPrimMovingCapsule);
    capsule.setup(p0, p1, radius);
    setDelta(d);
    // 0.083333336 ft is one inch, so a delta of half a foot gives about -1/6. A zero delta keeps
    // the moving type with tMin at 0.
    tMin = deltaLength > 0.0f ? -0.083333336f / deltaLength : 0.0f;
    updateIntersectT(kInitialIntersectT);
}

void CCollisionInfo::setupSphereODE(const float* centre, float radius) {
    setPrimitiveType(eCollisionPrimSphereODE);
    sphere.setup(centre, radius);
    sweptBox.empty();
    sweptBox.add(sphere.centre);
    sweptBox.expand(0.05f + radius);
    tMin = 0.0f;
    // Penetration tests of this type keep squared distances in tHit.
    updateIntersectT(kInitialIntersectT * sphere.radiusSq);
}

void CCollisionInfo::setupCapsuleODE(const float* pos, const float* rot, float length, float radius) {
    setPrimitiveType(eCollisionPrimCapsule);
    capsule.setupODE(pos, rot, length, radius);
    tMin = 0.0f;
    updateIntersectT(kInitialIntersectT);
}

void CCollisionInfo::setupCylinderODE(const float* pos, const float* rot, float length, float radius) {
    setPrimitiveType(eCollisionPrimCylinder);
    cylinder.setupODE(pos, rot, length, radius);
    tMin = 0.0f;
    updateIntersectT(kInitialIntersectT);
}

bool CCollisionInfo::setupConvexHull(dxGeom* geom) {
    setPrimitiveType(eCollisionPrimConvexHull);
    convexHull.setupODE(geom);
    const float* aabb = geom->aabb;
    // ODE stores the bounds in pairs, minimum then maximum for each axis, hence the even and odd
    // indexes.
    sweptBox.min = CVector(aabb[0], aabb[2], aabb[4]);
    sweptBox.max = CVector(aabb[1], aabb[3], aabb[5]);
    updateIntersectT(100000.0f);
    return true;
}

void CCollisionInfo::setupBoxODE(const float* pos, const float* rot, const float* sides) {
    setPrimitiveType(eCollisionPrimBox);
    box.setupODE(pos, rot, sides);
    tMin = 0.0f;
    updateIntersectT(kInitialIntersectT);
}

void CCollisionInfo::setupBoxHintODE(const float* pos, const float* rot, const float* sides, float dx,
                                     float dy, float dz) {
    setPrimitiveType(eCollisionPrimBox);
    box.setupODE(pos, rot, sides);
    // The type stays that of a box at rest, so this flag is what makes instance rotate the hint
    // into the local frame.
    hasDelta = true;
    setDelta(dx, dy, dz);
    tMin = 0.0f;
    updateIntersectT(kInitialIntersectT);
}

void CCollisionInfo::setupOrientedBox(const CBoundingBox3D& b, const CVector& pos, const CMatrix& rot) {
    setPrimitiveType(eCollisionPrimOrientedBox);
    const SCollisionCollideMesh::SMeshSetup mesh(b);
    collideMesh.setup(mesh, pos, rot, vzero);
    // Cleared after setup, to mark the mesh as not moving.
    collideMesh.motion = 0;
    tMin = 0.0f;
    // Penetration contacts of a box at rest are all kept whatever their depth.
    updateIntersectT(100000.0f);
}

void CCollisionInfo::setupOrientedBox(const CBoundingBox3D& b, const CVector& pos, const CMatrix& rot,
                                      const CVector& d) {
    setDelta(d);
    // A negligible delta falls back to the box at rest, which also switches to that version's much
    // larger starting tHit.
    if (deltaLengthSq < kCollideFltEpsilon) {
        setupOrientedBox(b, pos, rot);
        return;
    }
    setPrimitiveType(eCollisionPrimMovingOrientedBox);
    const SCollisionCollideMesh::SMeshSetup mesh(b);
    collideMesh.setup(mesh, pos, rot, delta);
    tMin = 0.0f;
    // A sweep: hits are fractions of the delta, so the search starts just past
    // its end like every other sweep.
    updateIntersectT(kInitialIntersectT);
}

// Loads only the shape and its bounds from the geom. tHit, tMin and the results keep their values,
// and a class without a case leaves the previous type and shape in place while the bounds still
// change.
void SCollisionInfoODE::setupGeomODE(dxGeom* geom) {
    const float* pos = GeomGetPosition(geom);
    const float* rot = GeomGetRotation(geom);
    switch (GeomGetClass(geom)) {
    case kSphereClass:
        setPrimitiveType(eCollisionPrimSphereODE);
        sphere.setup(pos, GeomSphereGetRadius(geom));
        break;
    case kBoxClass: {
        setPrimitiveType(eCollisionPrimBox);
        float sides[3];
        GeomBoxGetLengths(geom, sides);
        box.setupODE(pos, rot, sides);
        break;
    }
    case kCapsuleClass: {
        setPrimitiveType(eCollisionPrimCapsule);
        float radius, length;
        GeomCapsuleGetParams(geom, &radius, &length);
        // The geom call gives radius first, while setupODE takes length first.
        capsule.setupODE(pos, rot, length, radius);
        break;
    }
    case kCylinderClass: {
        setPrimitiveType(eCollisionPrimCylinder);
        float radius, length;
        GeomCylinderGetParams(geom, &radius, &length, nullptr);
        cylinder.setupODE(pos, rot, length, radius);
        break;
    }
    case kConvexClass:
        setPrimitiveType(eCollisionPrimConvexHull);
        convexHull.setupODE(geom);
        break;
    default:
        break;
    }
    const float* aabb = geom->aabb;
    sweptBox.min = CVector(aabb[0], aabb[2], aabb[4]);
    sweptBox.max = CVector(aabb[1], aabb[3], aabb[5]);
}

// ---------------------------------------------------------------------------
// Penetration by the mesh and hull shapes

int CCollisionInfo::penetrateSphere(const SCollisionSphere& s) {
    if (primitiveType == eCollisionPrimOrientedBox) return meshPenetrateSphere(collideMesh, s);
    if (primitiveType == eCollisionPrimConvexHull) return convexHullPenetrateSphere(convexHull, s);
    return 0;
}

int CCollisionInfo::penetrateCapsule(const SCollisionCapsule& c) {
    if (primitiveType == eCollisionPrimOrientedBox) return meshPenetrateCapsule(collideMesh, c);
    if (primitiveType == eCollisionPrimConvexHull) return convexHullPenetrateCapsule(convexHull, c);
    return 0;
}

int CCollisionInfo::penetrateBox(const SCollisionBox& b) {
    if (primitiveType == eCollisionPrimOrientedBox) return meshPenetrateBox(collideMesh, b);
    if (primitiveType == eCollisionPrimConvexHull) return convexHullPenetrateBox(convexHull, b);
    return 0;
}

int CCollisionInfo::penetratePlane(float nx, float ny, float nz, float d) {
    if (primitiveType == eCollisionPrimOrientedBox) return meshPenetratePlane(collideMesh, nx, ny, nz, d);
    if (primitiveType == eCollisionPrimConvexHull)
        return convexHullPenetratePlane(convexHull, CVector(nx, ny, nz), d);
    return 0;
}

int CCollisionInfo::penetrateConvexHull(const SCollisionConvexHull& hull) {
    // A box never has one against a hull.
    if (primitiveType == eCollisionPrimConvexHull) return convexHullPenetrateConvexHull(convexHull, hull);
    return 0;
}
