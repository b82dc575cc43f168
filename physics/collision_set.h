// The static world as one geom: its colliders run a collision query of the
// geom's shape against the world's triangle tree, guarded against geoms that
// would pass through a surface in one step.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "physics/collision_kernel.h"

class CBoundingBox3D;
class CBoundingVolumeNode;
class CCollisionInfo;
struct SCollisionInfoODE;
struct SCollisionResult;

// The static world behind the set: its triangle tree over the rooms and its
// bounds are the world's, which registers them at start-up (registerWorldSet).
// Until then the set is empty: no tree, nothing found, a world of no extent.
struct SWorldSetTree {
    // The tree over the rooms; null while no set is loaded.
    CBoundingVolumeNode* (*root)();
    // Runs a collision query down a tree, with the walk that fits its type.
    int (*intersect)(CCollisionInfo* query, CBoundingVolumeNode* root);
    // Appends the leaves whose boxes meet the box, from cursor up to end
    // (leaves beyond it are dropped); returns where writing stopped.
    CBoundingVolumeNode** (*createTriListList)(CBoundingVolumeNode* root, const CBoundingBox3D& box,
                                               CBoundingVolumeNode** cursor, CBoundingVolumeNode** end);
    // Runs a physics query over a list of leaves.
    int (*intersectTriListODE)(SCollisionInfoODE* query, CBoundingVolumeNode** begin,
                               CBoundingVolumeNode** end);
    // Makes the tree's walks skip, from now on, the part flags the world's
    // table gives a query purpose (switched-off parts among them).
    void (*selectRoomPartFlagsForPurpose)(int purpose);
    // The extent of the world.
    const CBoundingBox3D& (*bounds)();
    // Frees the geom's entry of the tree's leaf cache; the geom destructor's.
    void (*releaseGeom)(dxGeom* geom);
};
extern SWorldSetTree gWorldSetTree;

// The world set: class 6, not placeable, boxed by +-999999 ft.
class dxSet : public dxGeom {
public:
    explicit dxSet(dxSpace* space);
    void computeAABB() override;
};

dxGeom* CreateSet(dxSpace* space);

// What the tunnelling guard found.
struct STunnelingData {
    int32_t flag; // 0 no tunnelling, 2 tunnelling found
    CVector point;
    CVector normal;
    float depth;
};

// The guard's size of a geom for the colliders, and for the leaf lists of the
// sweep space (cylinders: the smaller of radius and length); -1 for classes
// that never meet the set.
float setColliderSize(dxGeom* g);
float setTriListSize(dxGeom* g);

// Selects the world's part flags to skip for the geom's query purpose (10 for
// geoms colliding with bit 0x20000, else 11) and returns the purpose.
int selectRoomPartFlagsFor(dxGeom* g);
// A world query's result as a physics contact.
void resultToContact(const SCollisionResult& r, ContactGeom& c);

// True when the geom needs no tunnelling ray this step.
bool checkTunnelingTrivialReject(dxGeom* g, float size);
// Casts the geom's motion of the step against the world; on a hit the body is
// put back in front of the surface (or, when jointed, given a deeper contact).
void checkTunneling(CCollisionInfo* query, dxGeom* g, float size, STunnelingData& tunnel);
// Runs the query against the world tree and writes its results as contacts.
int createContactList(CCollisionInfo* query, SCollisionResult* results, dxGeom* g, dxGeom* set,
                      ContactGeom* contacts, int skip, bool, STunnelingData& tunnel);

int CollideSetSphere(dxGeom* g, dxGeom* set, int flags, ContactGeom* contacts, int skip);
int CollideSetBox(dxGeom* g, dxGeom* set, int flags, ContactGeom* contacts, int skip);
int CollideSetCapsule(dxGeom* g, dxGeom* set, int flags, ContactGeom* contacts, int skip);
int CollideSetCylinder(dxGeom* g, dxGeom* set, int flags, ContactGeom* contacts, int skip);
int CollideConvexSet(dxGeom* g, dxGeom* set, int flags, ContactGeom* contacts, int skip);

// The world leaves the geom's box touches, written from cursor on (at most
// end); null when the geom must go through its collider and guard instead.
CBoundingVolumeNode** CollideSetCreateTriList(dxGeom* g, CBoundingVolumeNode** cursor,
                                              CBoundingVolumeNode** end);
