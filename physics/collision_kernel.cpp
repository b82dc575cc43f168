// Geoms, spaces, transforms and the collider table.
#include "physics/collision_kernel.h"

#include "core/qelheap.h"
#include "physics/collision_convex.h"
#include "physics/collision_cylinder.h"
#include "physics/collision_set.h"
#include "physics/collision_std.h"
#include "physics/rotation.h"
#include "physics/velocity.h"
#include "platform/gtfo.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>

// Indexed by the class of the first geom, then of the second. A null fn means the pair makes no
// contacts; swap set to 1 means fn takes the two geoms in the opposite order.
SColliderEntry colliders[kGeomClassCount][kGeomClassCount];
bool colliders_initialized = false;

namespace {

// Raised together on a move: kGeomAABBBad makes recomputeAABB work the box out again, and
// kGeomDirty tells GeomMoved that the geom has already been brought to the front of its space's
// list.
constexpr uint32_t kGeomMovedFlags = kGeomDirty | kGeomAABBBad | kGeomMoved;
// 12 floats of rotation plus 4 of position, so the position starts at block + 12 and one ourFree
// of the rotation pointer releases both.
constexpr int kOwnBlockFloats = 16; // a 3x4 rotation, then a position

// The caller fills the block and hands it to a geom, which owns it for as long as it has no body.
float* allocOwnBlock(const char* failure) {
    auto* block = static_cast<float*>(ourMemAlign(16, kOwnBlockFloats * static_cast<int>(sizeof(float))));
    if (!block) GTFO("%s", failure);
    return block;
}

// The first registration of a slot wins, and a null fn leaves the table alone. For a pair of the
// same class both tests look at one slot: the first fills it with swap 0 and the second finds it
// taken, so it stays unswapped.
void setCollider(int a, int b, ColliderFn fn) {
    if (!fn) return;
    if (!colliders[a][b].fn) {
        colliders[a][b].fn = fn;
        colliders[a][b].swap = 0;
    }
    if (!colliders[b][a].fn) {
        colliders[b][a].fn = fn;
        colliders[b][a].swap = 1;
    }
}

void copyFinalToLast(SGeomTransform* t) {
    std::memcpy(t->lastPosition, t->finalPosition, sizeof(t->lastPosition));
}

// tome holds the address of whichever pointer leads to this geom, the space's first or the
// previous geom's next, so the head needs no special case and no search is made. The geom's own
// next and tome are left stale for the caller to reset or relink.
void unlinkFromSpace(dxGeom* g) {
    if (g->next) g->next->tome = g->tome;
    *g->tome = g->next;
}

void linkAtSpaceHead(dxSpace* s, dxGeom* g) {
    g->next = s->first;
    g->tome = &s->first;
    if (s->first) s->first->tome = &g->next;
    s->first = g;
}

} // namespace

void initColliders() {
    if (colliders_initialized) return;
    colliders_initialized = true;
    std::memset(colliders, 0, sizeof(colliders));
    // Registration order decides which of a pair's two orders is native.
    // The plane rows stay null: no operation makes a plane geom.
    const struct {
        int a, b;
        ColliderFn fn;
    } registrations[] = {
        {kSphereClass, kSphereClass, CollideSphereSphere},
        {kSphereClass, kBoxClass, CollideSphereBox},
        {kSphereClass, kPlaneClass, nullptr},
        {kBoxClass, kBoxClass, CollideBoxBox},
        {kBoxClass, kPlaneClass, nullptr},
        {kCapsuleClass, kSphereClass, CollideCapsuleSphere},
        {kCapsuleClass, kBoxClass, CollideCapsuleBox},
        {kCapsuleClass, kCapsuleClass, CollideCapsuleCapsule},
        {kCapsuleClass, kPlaneClass, nullptr},
        {kCylinderClass, kPlaneClass, CollideCylPlane},
        {kCylinderClass, kBoxClass, CollideCylBox},
        {kCylinderClass, kSphereClass, CollideCylS},
        {kCylinderClass, kCylinderClass, CollideCylCyl},
        {kCylinderClass, kCapsuleClass, CollideCylCapsule},
        {kConvexClass, kPlaneClass, CollideConvexPlane},
        {kConvexClass, kBoxClass, CollideConvexBox},
        {kConvexClass, kSphereClass, CollideConvexSphere},
        {kConvexClass, kCylinderClass, CollideConvexCylinder},
        {kConvexClass, kCapsuleClass, CollideConvexCapsule},
        {kConvexClass, kConvexClass, CollideConvexConvex},
        {kBoxClass, kSetClass, CollideSetBox},
        {kSphereClass, kSetClass, CollideSetSphere},
        {kCylinderClass, kSetClass, CollideSetCylinder},
        {kCapsuleClass, kSetClass, CollideSetCapsule},
        {kConvexClass, kSetClass, CollideConvexSet},
    };
    // The cylinder-box entry, for example, fills [cylinder][box] with swap 0 and [box][cylinder]
    // with swap 1, so CollideCylBox gets the cylinder first whichever way round Collide is called.
    for (const auto& r : registrations) setCollider(r.a, r.b, r.fn);
}

// Returns the number of contacts written, which is 0 for a geom against itself, for a class
// outside the table and for a pair with no collider.
int Collide(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip) {
    if (g1 == g2) return 0;
    // A bare geom or a space whose class is not yet set lies outside the table.
    if (g1->classId < 0 || g1->classId >= kGeomClassCount || g2->classId < 0 ||
        g2->classId >= kGeomClassCount)
        return 0;
    const SColliderEntry& entry = colliders[g1->classId][g2->classId];
    if (!entry.fn) return 0;
    if (!entry.swap) return entry.fn(g1, g2, flags, contacts, skip);
    // The collider runs in its registered order, then the normals are flipped to suit the caller's
    // order. Only the normals change; everything else in the contacts stays as the collider wrote
    // it.
    int n = entry.fn(g2, g1, flags, contacts, skip);
    negateContactNormals(contacts, n, skip);
    return n;
}

// skip is the distance in bytes between records, so the contacts may sit inside larger structures
// and must be reached through contactAt, not by plain indexing.
void negateContactNormals(ContactGeom* contacts, int n, int skip) {
    for (int i = 0; i < n; ++i) {
        ContactGeom* c = contactAt(contacts, i, skip);
        c->normal[0] = -c->normal[0];
        c->normal[1] = -c->normal[1];
        c->normal[2] = -c->normal[2];
    }
}

// --- geoms -----------------------------------------------------------------------

dxGeom::dxGeom(dxSpace* inSpace, int placeable) {
    // Done here so that the table is filled before the first geom exists; later calls return at
    // once.
    initColliders();
    // Stays outside the collider table until a class is set, and Collide returns 0 for it until
    // then.
    classId = -1;
    flags = kGeomDirty | kGeomAABBBad | kGeomEnabled | kGeomMoved | (placeable ? kGeomPlaceable : 0u);
    actor = nullptr;
    groundType = 0;
    body = nullptr;
    bodyNext = nullptr;
    if (placeable) {
        float* block = allocOwnBlock("Out of memory");
        rotation = block;
        position = block + 12;
        dRSetIdentity(rotation);
        position[0] = position[1] = position[2] = position[3] = 0.0f;
    } else {
        rotation = nullptr;
        position = nullptr;
    }
    lastPosition = nullptr;
    next = nullptr;
    tome = nullptr;
    space = nullptr;
    islandMark = 0;
    for (float& f : aabb) f = 0.0f;
    categoryBits = collideBits = 0xFFFFFFFFu;
    sweepIndex = -1;
    material = eGeomMaterialDefault;
    notifyContext = nullptr;
    notifyContactCallback = nullptr;
    collideFilterCallback = nullptr;
    transform = nullptr;
    notifyContactThreshold = 0.0f;
    leafCacheIndex = -1;
    // Must come last: adding writes next, tome, space and flags, and the assignments above would
    // wipe the links out.
    if (inSpace) SpaceAdd(inSpace, this);
}

dxGeom::~dxGeom() {
    if (space) SpaceRemove(space, this);
    // Only a placeable geom without a body owns its pose block. With a transform, rotation points
    // into the transform itself, so the owned block is baseRotation. This has to run before the
    // transform is deleted and before bodyRemove clears body, or the body's own arrays would be
    // taken for the geom's.
    if ((flags & kGeomPlaceable) && !body) ourFree(transform ? transform->baseRotation : rotation);
    delete transform;
    bodyRemove();
    gWorldSetTree.releaseGeom(this);
}

int dxGeom::AABBTest(dxGeom*, float*) {
    return 1;
}

// The box is worked out only when it is asked for after a move; repeated calls cost nothing until
// GeomMoved or a space's add raises the flag again.
void dxGeom::recomputeAABB() {
    if (flags & kGeomAABBBad) {
        computeAABB();
        flags &= ~kGeomAABBBad;
    }
}

// Needs a transform. The final pose is the base pose applied to the local one: with an identity
// base rotation, base position (10, 0, 0) and local position (0, 2, 0), the final position is (10,
// 2, 0).
void dxGeom::computeFinalTx() {
    SGeomTransform* t = transform;
    // The old final position is saved before it is overwritten, except while the body's
    // tunnelState is nonzero, when lastPosition keeps its earlier value.
    if (!(body && body->tunnelState != 0)) copyFinalToLast(t);
    dMULTIPLY0_331(t->finalPosition, t->baseRotation, t->localPosition);
    for (int i = 0; i < 3; ++i) t->finalPosition[i] += t->basePosition[i];
    dMULTIPLY0_333(t->finalRotation, t->baseRotation, t->localRotation);
}

// Walks the addresses of the links, so removing the first geom of the body is the same as removing
// a later one. The pose pointers are not touched; callers that keep the geom must point them
// elsewhere.
void dxGeom::bodyRemove() {
    if (body) {
        for (dxGeom** link = &body->geoms; *link; link = &(*link)->bodyNext) {
            if (*link == this) {
                *link = bodyNext;
                break;
            }
        }
    }
    body = nullptr;
    bodyNext = nullptr;
}

void GeomDestroy(dxGeom* g) {
    delete g;
}

SGeomTransform* CreateGeomTransform() {
    // The nothrow form gives null on failure, which the check below depends on. The braces
    // value-initialise the record, and GeomCreateTransform relies on that for localPosition when
    // pos is null.
    auto* t = new (std::nothrow) SGeomTransform{};
    if (!t) GTFO("CreateGeomTransform - Out of memory");
    return t;
}

// pos and R may each be null, R then standing for the identity. The geom takes ownership of the
// new transform and deletes it in its destructor.
void GeomCreateTransform(dxGeom* g, float* pos, float* R) {
    SGeomTransform* t = CreateGeomTransform();
    if (!t) GTFO("Out of memory dCreateGeomTransform");
    if (pos)
        for (int i = 0; i < 3; ++i) t->localPosition[i] = pos[i];
    if (R)
        std::memcpy(t->localRotation, R, sizeof(t->localRotation));
    else
        dRSetIdentity(t->localRotation);
    GeomSetTransform(g, t);
}

// The geom's former pose pointers become the transform's base, and its own pointers now lead to
// the transform's final pose. The base pointers must therefore be taken first. A geom can be given
// a transform only once.
void GeomSetTransform(dxGeom* g, SGeomTransform* t) {
    assert(!g->transform && (g->flags & kGeomPlaceable));
    t->basePosition = g->position;
    t->baseRotation = g->rotation;
    g->position = t->finalPosition;
    g->rotation = t->finalRotation;
    g->lastPosition = t->lastPosition;
    g->transform = t;
    g->computeFinalTx();
    // computeFinalTx has just saved a final position from before there was a real one; copying
    // again makes the last and final positions agree, so the geom does not seem to have jumped.
    copyFinalToLast(t);
    GeomMoved(g);
}

int GeomGetClass(dxGeom* g) {
    return g->classId;
}
dxBody* GeomGetBody(dxGeom* g) {
    return g->body;
}
dxGeom* GeomGetBodyNext(dxGeom* g) {
    return g->bodyNext;
}
float* GeomGetPosition(dxGeom* g) {
    return g->position;
}
float* GeomGetRotation(dxGeom* g) {
    return g->rotation;
}
int GeomIsTransformed(dxGeom* g) {
    return g->transform != nullptr;
}
// The offset from the base pose, not a world position; the geom must have a transform.
float* GeomGetTransformPosition(dxGeom* g) {
    return g->transform->localPosition;
}
void GeomSetActor(dxGeom* g, CActor* actor) {
    g->actor = actor;
}
CActor* GeomGetActor(dxGeom* g) {
    return g->actor;
}
void GeomSetMaterial(dxGeom* g, EGeomMaterial material) {
    g->material = material;
}
EGeomMaterial GeomGetMaterial(dxGeom* g) {
    return g->material;
}
void GeomSetGroundType(dxGeom* g, int groundType) {
    g->groundType = groundType;
}
int GeomGetGroundType(dxGeom* g) {
    return g->groundType;
}
void GeomSetCategoryBits(dxGeom* g, unsigned long bits) {
    g->categoryBits = static_cast<uint32_t>(bits);
}
void GeomSetCollideBits(dxGeom* g, unsigned long bits) {
    g->collideBits = static_cast<uint32_t>(bits);
}
uint32_t GeomGetCollideBits(dxGeom* g) {
    return g->collideBits;
}
// Gives the masked flag bit, so test for nonzero and do not compare with 1.
int GeomIsEnabled(dxGeom* g) {
    return static_cast<int>(g->flags & kGeomEnabled);
}
void GeomSetNotifyContext(dxGeom* g, void* context) {
    g->notifyContext = context;
}
void GeomSetNotifyContactCallback(dxGeom* g, void (*callback)(void*, const dxJointContactGroup*)) {
    g->notifyContactCallback = callback;
}
void GeomSetNotifyContactThreshold(dxGeom* g, float threshold) {
    g->notifyContactThreshold = threshold;
}
void GeomSetCollideFilterCallback(dxGeom* g, bool (*callback)(void*, dxGeom*, dxGeom*)) {
    g->collideFilterCallback = callback;
}

// A real change of state counts as a move and is passed up through the enclosing spaces; enabling
// an enabled geom does nothing.
void GeomEnable(dxGeom* g) {
    if (g->flags & kGeomEnabled) return;
    GeomMoved(g);
    g->flags |= kGeomEnabled;
}

void GeomDisable(dxGeom* g) {
    if (!(g->flags & kGeomEnabled)) return;
    GeomMoved(g);
    g->flags &= ~kGeomEnabled;
}

void GeomSetBody(dxGeom* g, dxBody* b) {
    assert(g->flags & kGeomPlaceable);
    if (b) {
        // A geom without a body still owns its pose block, which is given up here because the
        // body's arrays take its place.
        if (!g->body) ourFree(g->transform ? g->transform->baseRotation : g->rotation);
        if (g->body == b) return;
        // Has to precede the assignment of the new body, since it searches the list of the body
        // the geom is on now.
        g->bodyRemove();
        g->body = b;
        g->bodyNext = b->geoms;
        b->geoms = g;
        if (!g->transform) {
            // These point at the body's own arrays, so the geom follows the body without any
            // copying.
            g->rotation = b->rotation;
            g->position = b->position;
            g->lastPosition = b->lastPosition;
        } else {
            // Only the base follows the body here; the final pose is a computed copy that needs
            // computeFinalTx after each move.
            g->transform->baseRotation = b->rotation;
            g->transform->basePosition = b->position;
            g->computeFinalTx();
            copyFinalToLast(g->transform);
        }
        GeomMoved(g);
    } else if (g->body) {
        // Detaching copies the body's pose into a block the geom owns, so it stays where it was.
        // bodyRemove comes last because the copies read through g->body.
        float* block = allocOwnBlock("GeomSetBody - Out of memory");
        std::memcpy(block, g->body->rotation, 12 * sizeof(float));
        std::memcpy(block + 12, g->body->position, 4 * sizeof(float));
        if (!g->transform) {
            g->rotation = block;
            g->position = block + 12;
            g->lastPosition = nullptr;
        } else {
            g->transform->baseRotation = block;
            g->transform->basePosition = block + 12;
            g->computeFinalTx();
            copyFinalToLast(g->transform);
        }
        g->bodyRemove();
    }
}

// Sets the base position, not the final one, on a geom with a transform and no body: with an
// identity base rotation and a local offset of (0, 2, 0), asking for (5, 0, 0) puts the geom at
// (5, 2, 0).
void GeomSetPosition(dxGeom* g, float x, float y, float z) {
    assert(g->flags & kGeomPlaceable);
    if (g->body) {
        BodySetPosition(g->body, x, y, z);
    } else {
        float* p = g->transform ? g->transform->basePosition : g->position;
        p[0] = x;
        p[1] = y;
        p[2] = z;
        if (g->transform) {
            g->computeFinalTx();
            // Last is made equal to final, so this placement does not read as motion from the old
            // spot.
            copyFinalToLast(g->transform);
        }
    }
    GeomMoved(g);
}

// R is read as 12 floats, a 3x4 matrix. As with the position, a geom with a body passes it on to
// the body, and one with a transform changes only its base.
void GeomSetRotation(dxGeom* g, const float* R) {
    assert(g->flags & kGeomPlaceable);
    if (g->body) {
        BodySetRotation(g->body, R);
    } else {
        float* r = g->transform ? g->transform->baseRotation : g->rotation;
        std::memcpy(r, R, 12 * sizeof(float));
        if (g->transform) {
            g->computeFinalTx();
            copyFinalToLast(g->transform);
        }
    }
    GeomMoved(g);
}

// The geom must have a transform. Only the local offset changes, so a body it is attached to stays
// put.
void GeomSetTransformPosition(dxGeom* g, float x, float y, float z) {
    SGeomTransform* t = g->transform;
    t->localPosition[0] = x;
    t->localPosition[1] = y;
    t->localPosition[2] = z;
    g->computeFinalTx();
    copyFinalToLast(t);
    GeomMoved(g);
}

// Each clean geom is flagged and brought to the head of its space's list, then the same is done
// for the space, itself a geom. For a clean geom in space S inside space W, the geom heads S and S
// heads W, while W, having no parent, is only flagged by the last loop. Had S been dirty, S would
// keep its place and just be flagged.
void GeomMoved(dxGeom* g) {
    while (g->space && !(g->flags & kGeomDirty)) {
        g->flags |= kGeomMovedFlags;
        g->space->dirty(g);
        g = g->space;
    }
    // An already dirty geom keeps its place; the spaces above still learn of it.
    for (; g; g = g->space) g->flags |= kGeomMovedFlags;
}

// --- spaces ------------------------------------------------------------------------

dxSpace::dxSpace(dxSpace* parent) : dxGeom(parent, 0) {
    // The dxGeom constructor has already linked this space into its parent, if any; the 0 passed
    // to it leaves a space without a pose block.
    count = 0;
    first = nullptr;
    currentIndex = 0;
    currentGeom = nullptr;
    lockCount = 0;
}

// A space owns the geoms in it, so one that should outlive it must be removed first.
dxSpace::~dxSpace() {
    // Each geom removes itself from the list as it is destroyed.
    while (first) GeomDestroy(first);
}

// An empty space gets an all-zero box. Otherwise the box starts inside out at infinity so that the
// first geom replaces every bound: x extents [0, 2] and [1, 5] end as [0, 5].
void dxSpace::computeAABB() {
    if (!first) {
        for (float& f : aabb) f = 0.0f;
        return;
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float box[6] = {kInf, -kInf, kInf, -kInf, kInf, -kInf};
    for (dxGeom* g = first; g; g = g->next) {
        // Brings a stale member up to date before its box is read; for a nested space this
        // descends into its own geoms.
        g->recomputeAABB();
        for (int i = 0; i < 6; i += 2) {
            if (g->aabb[i] < box[i]) box[i] = g->aabb[i];
            if (g->aabb[i + 1] > box[i + 1]) box[i + 1] = g->aabb[i + 1];
        }
    }
    std::memcpy(aabb, box, sizeof(box));
}

dxGeom* dxSpace::getGeom(int i) {
    dxGeom* g;
    // Asking for 0, 1, 2 in turn takes one step each from the remembered geom; other requests walk
    // from the head. An index below 0 or past the end gives null, which also empties the cache.
    if (currentGeom && currentIndex == i - 1) {
        g = currentGeom->next;
    } else {
        g = first;
        for (int k = 0; k < i && g; ++k) g = g->next;
        if (i < 0) g = nullptr;
    }
    currentGeom = g;
    currentIndex = i;
    return g;
}

// g must not be in a space already, since its links are overwritten without unlinking it. Being at
// the head now, it needs only the flags; GeomMoved then tells this space and those above.
void dxSpace::add(dxGeom* g) {
    g->space = this;
    linkAtSpaceHead(this, g);
    count++;
    currentGeom = nullptr;
    g->flags |= kGeomMovedFlags;
    GeomMoved(this);
}

// Unlinking reads next and tome, so they are cleared afterwards. The geom itself lives on, and the
// remembered geom is dropped because it could be this one.
void dxSpace::remove(dxGeom* g) {
    unlinkFromSpace(g);
    count--;
    g->next = nullptr;
    g->tome = nullptr;
    g->space = nullptr;
    currentGeom = nullptr;
    GeomMoved(this);
}

// Moves g to the front without changing the count, which keeps recently moved geoms ahead of the
// clean ones.
void dxSpace::dirty(dxGeom* g) {
    unlinkFromSpace(g);
    linkAtSpaceHead(this, g);
}

void SpaceAdd(dxSpace* space, dxGeom* g) {
    space->add(g);
}
void SpaceRemove(dxSpace* space, dxGeom* g) {
    space->remove(g);
}
void SpaceCollide(dxSpace* space, void* context, void (*callback)(void*, dxGeom*, dxGeom*)) {
    space->collide(context, callback);
}
void SpaceDestroy(dxSpace* space) {
    GeomDestroy(space);
}
