// The world set geom and its colliders.

#include "physics/collision_set.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "collision/collide_main.h"
#include "core/scratch.h"
#include "physics/collision_convex.h"
#include "physics/collision_std.h"
#include "physics/sweep.h"
#include "physics/velocity.h"

namespace {

// Collides a physics geom with the static world, reached through the function table gWorldSetTree.
// Each collider builds one query on scratch memory and passes it through collideWithSet:
// checkTunneling casts the step's motion as a ray and may move the body back, the shape is set up
// from the resulting pose, and createContactList runs the query and copies its results out as
// contacts. That order matters, because the shape setup reads positions the guard may have
// changed. CollideSetCreateTriList is the other route: it gathers world leaves for geoms whose
// motion needs no ray.
constexpr int kSetResults = 12;
constexpr uint32_t kCollideBitsPlayerPurpose = 0x20000; // geoms asking as purpose 10
constexpr uint32_t kCategoryPhysicsObjects = 0x2000;    // geoms that may hit physics objects

int purposeOf(dxGeom* g) {
    return (GeomGetCollideBits(g) & kCollideBitsPlayerPurpose) ? 10 : 11;
}

// A 2 x 4 x 1 box gives 0.5, the distance from its centre to its nearest face.
float halfSmallestSide(dxGeom* g) {
    float sides[3];
    GeomBoxGetLengths(g, sides);
    return 0.5f * std::min(sides[0], std::min(sides[1], sides[2]));
}

// A collision query on the scratch stack for the length of one collider call.
struct SScratchQuery {
    SScratchQuery()
        : query(new (pushScratchMemory(static_cast<int>(sizeof(CCollisionInfo)))) CCollisionInfo),
          cleanup(query, __FILE__, __LINE__) {}
    // Declared before cleanup because members initialise in declaration order and the helper takes
    // the finished pointer.
    CCollisionInfo* query;
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup;
};

// The set's world before the world registers its own: empty.
CBoundingVolumeNode* noTree() {
    return nullptr;
}
int noHits(CCollisionInfo*, CBoundingVolumeNode*) {
    return 0;
}
CBoundingVolumeNode** noLeaves(CBoundingVolumeNode*, const CBoundingBox3D&, CBoundingVolumeNode** cursor,
                               CBoundingVolumeNode**) {
    // Returning cursor unchanged means an empty list, which callers can tell apart from null.
    return cursor;
}
int noTriListHits(SCollisionInfoODE*, CBoundingVolumeNode**, CBoundingVolumeNode**) {
    return 0;
}
void noPartFlags(int) {}
void noLeafCache(dxGeom*) {}
const CBoundingBox3D& noBounds() {
    // Static, so the returned reference outlives the call.
    static const CBoundingBox3D none = {};
    return none;
}

// A query down the world's tree; nothing without one.
int intersectWorldSet(CCollisionInfo* query) {
    CBoundingVolumeNode* root = gWorldSetTree.root();
    return root ? gWorldSetTree.intersect(query, root) : 0;
}

} // namespace

// The initialisers follow the field order of SWorldSetTree. Every slot holds a function from the
// start, so callers test the root for null but never the function pointers.
SWorldSetTree gWorldSetTree = {noTree, noHits, noLeaves, noTriListHits, noPartFlags, noBounds, noLeafCache};

int selectRoomPartFlagsFor(dxGeom* g) {
    const int purpose = purposeOf(g);
    gWorldSetTree.selectRoomPartFlagsForPurpose(purpose);
    return purpose;
}

// Only the first three components of pos and normal are written; the fourth keeps whatever the
// buffer held.
void resultToContact(const SCollisionResult& r, ContactGeom& c) {
    c.pos[0] = r.point.x;
    c.pos[1] = r.point.y;
    c.pos[2] = r.point.z;
    c.normal[0] = r.normal.x;
    c.normal[1] = r.normal.y;
    c.normal[2] = r.normal.z;
    c.depth = r.depth;
    c.groundType = r.context.groundType;
    c.breaker = r.context.entity.breaker;
    c.partFlags = r.context.partFlags;
}

// ---------------------------------------------------------------------------
// The geom

dxSet::dxSet(dxSpace* space) : dxGeom(space, 0) {
    classId = kSetClass;
}

// The box is fixed and depends on no pose, stored as a min and max pair per axis.
void dxSet::computeAABB() {
    for (int k = 0; k < 3; ++k) {
        aabb[2 * k] = -999999.0f;
        aabb[2 * k + 1] = 999999.0f;
    }
}

dxGeom* CreateSet(dxSpace* space) {
    return new dxSet(space);
}

// Measures roughly how far the geom reaches from its centre in its thinnest direction, ignoring
// the length of capsules and cylinders. The -1 for other classes makes checkTunnelingTrivialReject
// return true.
float setColliderSize(dxGeom* g) {
    switch (GeomGetClass(g)) {
    case kSphereClass:
        return GeomSphereGetRadius(g);
    case kBoxClass:
        return halfSmallestSide(g);
    case kCapsuleClass: {
        float radius, length;
        GeomCapsuleGetParams(g, &radius, &length);
        return radius;
    }
    case kCylinderClass: {
        float radius, length;
        GeomCylinderGetParams(g, &radius, &length, nullptr);
        return radius;
    }
    case kConvexClass:
        return GeomConvexMinDistOut(g);
    default:
        return -1.0f;
    }
}

float setTriListSize(dxGeom* g) {
    // A short cylinder can pass through thinner geometry than its radius.
    if (GeomGetClass(g) == kCylinderClass) {
        float radius, length;
        GeomCylinderGetParams(g, &radius, &length, nullptr);
        // With radius 1 and length 0.2 the size is 0.2, so a leaf list is allowed only for moves
        // up to 0.18.
        return std::min(radius, length);
    }
    return setColliderSize(g);
}

// ---------------------------------------------------------------------------
// The tunnelling guard

bool checkTunnelingTrivialReject(dxGeom* g, float size) {
    dxBody* body = g->body;
    // Without a body there is nothing to put back, and low-fidelity bodies go without the guard.
    if (!body || body->fidelity == eSimFidelityLow || size < 0.0f) return true;
    if (!g->lastPosition) return true;
    const CVector d(g->position[0] - g->lastPosition[0], g->position[1] - g->lastPosition[1],
                    g->position[2] - g->lastPosition[2]);
    // A resting geom's position equals its last one exactly.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return true;
    const float reach = 0.9f * size;
    // A sphere of radius 0.5 skips the ray for moves up to 0.45. Sizes under 0.1 get a ray for any
    // movement, as does a body whose tunnelState is still nonzero from an earlier hit. Squared
    // lengths avoid a square root.
    return size >= 0.1f && d.lengthSq() <= reach * reach && body->tunnelState == 0;
}

// The other fields of tunnel are filled only when flag becomes 2. L cannot be zero in the
// divisions below, because the trivial reject has already returned for a geom that did not move.
void checkTunneling(CCollisionInfo* query, dxGeom* g, float size, STunnelingData& tunnel) {
    tunnel.flag = 0;
    if (checkTunnelingTrivialReject(g, size)) return;
    const CVector p0(g->lastPosition[0], g->lastPosition[1], g->lastPosition[2]);
    const CVector p1(g->position[0], g->position[1], g->position[2]);
    const CVector d = p1 - p0;
    const float L = d.length();
    // The ray runs 0.01 past the end position, to catch a surface the geom has only just reached.
    const float reach = L + 0.01f;
    query->setupRay(p0, p0 + d * (reach / L));
    query->cullBackfaces = true;
    if (g->categoryBits & kCategoryPhysicsObjects)
        query->ignoreActorType("!CPhysicsObjectBase");
    else
        query->ignoreCount = -1;
    const int hit = intersectWorldSet(query);
    if (!hit || query->resultCount == 0) {
        // The same query object carries the shape next, so both ways out reset it from its ray
        // setup.
        query->setDefaults();
        return;
    }
    dxBody* body = g->body;
    body->tunnelState = 2;
    tunnel.flag = 2;
    tunnel.normal = query->results[query->resultCount - 1].normal;
    // Copied before the reset below; it is a fraction of the extended ray, hence the product with
    // reach.
    const float t = query->tHit;
    query->setDefaults();
    // Backs off from the hit by half the size plus 0.02, but never behind the start. With L = 2, t
    // = 0.5 and size = 0.5, safe is 1.005 - 0.25 - 0.02 = 0.735, and delta pulls the geom back by
    // 1.265.
    const float safe = std::max(t * reach - 0.5f * size - 0.02f, 0.0f);
    const CVector q = p0 + d * (safe / L);
    const CVector delta = q - p1;

    if (body->firstJoint) {
        // A jointed body is not moved; its contact pushes the overshoot back.
        tunnel.normal = d * (-1.0f / L);
        tunnel.point = p1;
        // The normal opposes the motion, so the dot product is the overshoot L - safe; 1.265 gives
        // a depth of 2.53.
        tunnel.depth = 2.0f * (delta * tunnel.normal);
        return;
    }
    tunnel.point = q;
    tunnel.depth = 0.5f * size;
    // Each position vector moves once, however many geoms share it.
    float* moved[16];
    int movedCount = 0;
    // Geoms without a transform can share the body's position vector, so adding delta per geom
    // would shift it repeatedly.
    auto moveOnce = [&](float* p) {
        for (int i = 0; i < movedCount; ++i)
            if (moved[i] == p) return;
        if (movedCount < 16) moved[movedCount++] = p;
        p[0] += delta.x;
        p[1] += delta.y;
        p[2] += delta.z;
    };
    // All geoms of the body shift by the same delta, boxes included, so they keep their
    // arrangement and their bounds still match.
    for (dxGeom* other = body->geoms; other; other = other->bodyNext) {
        for (int k = 0; k < 3; ++k) {
            other->aabb[2 * k] += (&delta.x)[k];
            other->aabb[2 * k + 1] += (&delta.x)[k];
        }
        if (GeomGetClass(other) == kConvexClass) {
            // Its world hull is what the query reads: it moves with the box.
            auto* convex = static_cast<dxConvex*>(other);
            convex->worldCentre += delta;
            for (int i = 0; i < convex->numVerts; ++i) convex->worldBlock[i] += delta;
        }
        moveOnce(other->position);
    }
    // A transformed geom's position points into its transform block, so the loop may not have
    // reached the body's own vector. If another geom shared it, moveOnce skips it here.
    if (g->transform) moveOnce(body->position);
}

// ---------------------------------------------------------------------------
// Contacts

int createContactList(CCollisionInfo* query, SCollisionResult* results, dxGeom* g, dxGeom* /*set*/,
                      ContactGeom* contacts, int skip, bool, STunnelingData& tunnel) {
    query->ignoreCount = -1;
    if (GeomGetCollideBits(g) == 1) query->ignoreBreakables = true;
    query->setResultList(results, 0, kSetResults);
    // Must precede the walk, which skips the part flags selected here.
    query->purpose = selectRoomPartFlagsFor(g);
    intersectWorldSet(query);
    opposingNormals(query->results, query->resultCount);
    // Added after opposingNormals, so that pass does not see the guard's contact; the count is
    // read afterwards to include it.
    if (tunnel.flag)
        query->createResult(tunnel.point, tunnel.normal, tunnel.depth, nullptr, 0.0f, 1.0f, nullptr);
    const int count = query->resultCount;
    for (int i = 0; i < count; ++i) resultToContact(query->results[i], *contactAt(contacts, i, skip));
    return count;
}

namespace {

// Every set collider: the guard, then the geom's shape set up where the guard
// left it, then the world query and its contacts.
template <typename SetupShape>
int collideWithSet(dxGeom* g, dxGeom* set, ContactGeom* contacts, int skip, SetupShape setupShape) {
    // Holds the query until the collider returns, so nothing may keep a pointer to it or to the
    // results array on this stack frame.
    SScratchQuery scratch;
    CCollisionInfo* query = scratch.query;
    SCollisionResult results[kSetResults];
    STunnelingData tunnel;
    checkTunneling(query, g, setColliderSize(g), tunnel);
    if (!setupShape(*query, results)) return 0;
    return createContactList(query, results, g, set, contacts, skip, false, tunnel);
}

} // namespace

int CollideSetSphere(dxGeom* g, dxGeom* set, int, ContactGeom* contacts, int skip) {
    return collideWithSet(g, set, contacts, skip, [g](CCollisionInfo& query, SCollisionResult*) {
        query.setupSphereODE(GeomGetPosition(g), GeomSphereGetRadius(g));
        return true;
    });
}

int CollideSetBox(dxGeom* g, dxGeom* set, int, ContactGeom* contacts, int skip) {
    return collideWithSet(g, set, contacts, skip, [g](CCollisionInfo& query, SCollisionResult*) {
        float sides[3];
        GeomBoxGetLengths(g, sides);
        // A box with a body also passes its linear velocity as a hint; one without has none to
        // give.
        if (dxBody* body = g->body)
            query.setupBoxHintODE(GeomGetPosition(g), GeomGetRotation(g), sides, body->linearVel[0],
                                  body->linearVel[1], body->linearVel[2]);
        else
            query.setupBoxODE(GeomGetPosition(g), GeomGetRotation(g), sides);
        return true;
    });
}

int CollideSetCapsule(dxGeom* g, dxGeom* set, int, ContactGeom* contacts, int skip) {
    return collideWithSet(g, set, contacts, skip, [g](CCollisionInfo& query, SCollisionResult*) {
        float radius, length;
        GeomCapsuleGetParams(g, &radius, &length);
        // The getter yields radius then length, while the setup takes length first.
        query.setupCapsuleODE(GeomGetPosition(g), GeomGetRotation(g), length, radius);
        return true;
    });
}

int CollideSetCylinder(dxGeom* g, dxGeom* set, int, ContactGeom* contacts, int skip) {
    return collideWithSet(g, set, contacts, skip, [g](CCollisionInfo& query, SCollisionResult*) {
        float radius, length;
        GeomCylinderGetParams(g, &radius, &length, nullptr);
        query.setupCylinderODE(GeomGetPosition(g), GeomGetRotation(g), length, radius);
        return true;
    });
}

int CollideConvexSet(dxGeom* g, dxGeom* set, int, ContactGeom* contacts, int skip) {
    return collideWithSet(g, set, contacts, skip, [g](CCollisionInfo& query, SCollisionResult* results) {
        // The one setup that can fail, in which case the collider reports no contacts; it also
        // receives the results array.
        return setupInfoConvex(query, results, g) != 0;
    });
}

CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* g, CBoundingVolumeNode** cursor,
                                              CBoundingVolumeNode** end) {
    // Null sends the geom to its collider, whereas a return equal to cursor means that no leaves
    // were found.
    if (!checkTunnelingTrivialReject(g, setTriListSize(g))) return nullptr;
    selectRoomPartFlagsFor(g);
    CBoundingVolumeNode* root = gWorldSetTree.root();
    if (!root) return cursor;
    CBoundingBox3D box;
    // The geom's box interleaves min and max per axis, so even indices form the minimum corner. It
    // must be up to date, as it is not recomputed here.
    box.min = CVector(g->aabb[0], g->aabb[2], g->aabb[4]);
    box.max = CVector(g->aabb[1], g->aabb[3], g->aabb[5]);
    return gWorldSetTree.createTriListList(root, box, cursor, end);
}
