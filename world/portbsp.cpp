// The room BSP: finding rooms for points and boxes, filing actors, the walks
// that carry every world collision query to the room trees and the actors it
// reaches, the water plane, and the neighbourhood searches.

#include <cmath>

#include "collision/collide_main.h"
#include "core/run.h"
#include "entity/actor.h"
#include "entity/game_base.h"
#include "fish/wiiwater.h"
#include "world/portal.h"
#include "world/portal_sim.h"
#include "render/visibility.h"

namespace {

// Collision-part flags each query purpose skips; 0x1000 (switched off) in all.
constexpr int kIgnoreRoomPartFlagsForPurpose[16] = {
    0x5004, 0x1204, 0x5004, 0x1001002,  0x1084,   0x1404, 0x1804, 0x1000,
    0x5004, 0x5004, 0x5004, 0x20005004, 0x401004, 0x5004, 0x1404, 0x401004,
};
constexpr int kWaterGroundType = 6;
// A ray whose whole rise or fall is no more than this skips the water test, which keeps the
// division by d.y away from zero.
constexpr float kWaterMinSlope = 0.000001f;
// Added to the radius of a change to get its notice reach: a change of radius 10 reaches 60, so an
// actor with a bounding sphere of 5 is told while its centre is nearer than 55.
constexpr float kGeometryNotifyReach = 50.0f;

// Rooms the current query has searched; queries must not nest, since this
// table and the query below are shared by the whole walk.
uint8_t searchedRooms[CPortalSet::kMaxRooms];
// Set only while collisionDetection walks the tree, so a callback that starts another query is
// caught before it clears searchedRooms under the outer one.
bool queryRunning = false;

// Positive in front of the plane, negative behind. Callers compare the result with radii, so node
// normals have to be of unit length.
float side(const SBspNode& n, const CVector& p) {
    return n.normal * p - n.distance;
}

// Run after each room search so that an actor hit recorded next does not carry the room, part or
// ground type of the room before it.
void resetRoomContext(SCollisionContext& c) {
    c.entity.room = -1;
    c.part = -1;
    c.groundType = 0;
    c.partFlags = 0xFFFFFFFFu;
}

// The ray's pre-test against an actor's bounding sphere.
bool rayReachesSphere(const CCollisionInfo& q, const CVector& c, float r) {
    // k is positive when the ray starts inside the sphere, which accepts at once, even when the
    // centre lies behind the start.
    const CVector e = c - q.ray.start;
    const float k = r * r - e * e;
    if (k > 0) return true;
    const float b = e * q.ray.dir;
    if (b < 0) return false;
    // qq is the squared half chord the line cuts from the sphere; below zero the line misses. A
    // centre 10 ahead and 3 aside with r = 5 gives k = 25 - 109 = -84, b = 10 and qq = 16, so the
    // ray enters at 10 - 4 = 6.
    const float qq = b * b + k;
    if (qq < 0) return false;
    const float reach = q.ray.length * q.tHit;
    // Rejects a sphere entered only beyond the nearest hit so far, compared in squares to save the
    // root. For an entry at 6 (b = 10, qq = 16), a reach of 5 rejects since 16 < 25, and a reach
    // of 7 accepts since 16 is not below 9.
    if (b > reach && qq < (b - reach) * (b - reach)) return false;
    return true;
}

} // namespace

// A purpose outside 0 to 15 uses the flags of purpose 0 instead of reading past the table.
int roomPartFlagsToIgnoreForPurpose(int purpose) {
    return kIgnoreRoomPartFlagsForPurpose[purpose >= 0 && purpose < 16 ? purpose : 0];
}

// The walks, with the set they walk.
struct SBspWalk {
    CPortalSet& set;
    CCollisionInfo& q;

    const SBspNode& node(int i) const { return set.bspNodes[i]; }
    bool firstOnly() const { return q.stopAtFirstHit; }

    // Tests what is filed at one node: its room's tree first, then its actors. Inner nodes need
    // this as much as leaves, because putActorIntoBsp leaves an actor that crosses a plane at the
    // node of that plane.
    bool visit(int i) {
        const SBspNode& n = node(i);
        bool hit = false;
        if (!q.skipWorld && n.room >= 0 && !searchedRooms[n.room]) {
            searchedRooms[n.room] = 1;
            CRoom& room = set.rooms[n.room];
            if (room.bvt.root) {
                // The mask is not part of the query, so it is set again before each room tree is
                // searched.
                bvt_setRoomPartFlagsToIgnore(roomPartFlagsToIgnoreForPurpose(q.purpose));
                // Has to be set before the search, so that results recorded inside the tree can
                // name their room.
                q.context.entity.room = n.room;
                hit = q.intersectBVT(room.bvt.root) > 0;
                resetRoomContext(q.context);
                if (hit && firstOnly()) {
                    q.context.entity.breaker = -1;
                    return true;
                }
            }
        }
        // A negative ignoreCount turns the actors off altogether, which findGroundHeight relies
        // on; the room's result still counts.
        if (q.ignoreCount < 0 || q.purpose == CPortalSet::kPurposeNoActors) return hit;
        const bool isRay = q.primitiveType == eCollisionPrimRay;
        for (CActor* a = n.actors; a;) {
            // The callback may relink or unlink the actor: take the next link first.
            CActor* next = a->leafNext;
            if ((a->actorFlags & kActorCollisionFlag) && !q.isActorIgnored(a)) {
                const bool reaches = isRay ? rayReachesSphere(q, a->worldCentre, a->boundingSphereRadius)
                                           : !q.trivialRejectSphere(a->worldCentre, a->boundingSphereRadius);
                if (reaches) {
                    q.context.entity.actor = a;
                    const bool actorHit = a->collideWithMe(q);
                    q.context.entity.actor = nullptr;
                    if (actorHit) {
                        hit = true;
                        if (firstOnly()) return true;
                    }
                }
            }
            a = next;
        }
        return hit;
    }

    // Goes near child, own node, far child, so that near hits shorten tHit before the farther
    // tests. With stopAtFirstHit the first hit in this order ends the walk, and it need not be the
    // nearest one.
    bool ray(int i) {
        const SBspNode& n = node(i);
        if (q.trivialRejectBox(n.box)) return false;
        if (n.isLeaf()) return visit(i);
        const bool frontNear = n.normal * q.ray.start > n.distance;
        const int nearChild = frontNear ? n.front : n.back, farChild = frontNear ? n.back : n.front;
        bool hit = ray(nearChild);
        if (hit && firstOnly()) return true;
        if (visit(i)) {
            hit = true;
            if (firstOnly()) return true;
        }
        // The end is taken at tHit, not at the full length. A ray starting 10 in front of the
        // plane and falling 20 towards it ends at -10 with tHit 1 and enters the far side; after a
        // hit at 0.4 it ends at 2 and the far side is skipped.
        const float endSide = n.normal * (q.ray.start + q.ray.delta * q.tHit);
        const bool reachesFar = frontNear ? endSide <= n.distance : endSide >= n.distance;
        if (reachesFar && ray(farChild)) hit = true;
        return hit;
    }

    // The centre's side goes first. A centre exactly on the plane counts as behind.
    bool sphere(int i, const CVector& c, float r) {
        const SBspNode& n = node(i);
        if (n.isLeaf()) return visit(i);
        const float s = side(n, c);
        const int first = s > 0 ? n.front : n.back, second = s > 0 ? n.back : n.front;
        bool hit = sphere(first, c, r);
        if (hit && firstOnly()) return true;
        if (visit(i)) {
            hit = true;
            if (firstOnly()) return true;
        }
        // The other side is entered only when the sphere pokes through the plane: with r = 3, s =
        // 2 searches both children and s = -5 only the back one.
        if ((s > 0 ? s < r : s > -r) && sphere(second, c, r)) hit = true;
        return hit;
    }

    // Recurses into the side the sphere starts on and loops on into the other, with the node's own
    // contents tested in between.
    bool movingSphere(int i) {
        const CVector& s0 = q.sphere.centre;
        const float r = q.sphere.radius;
        bool hit = false;
        while (i >= 0) {
            const SBspNode& n = node(i);
            int rest = -1;
            float sign = 1;
            if (!n.isLeaf()) {
                const bool front = n.normal * s0 > n.distance;
                if (movingSphere(front ? n.front : n.back)) {
                    hit = true;
                    if (firstOnly()) return true;
                }
                rest = front ? n.back : n.front;
                // The sign makes the end's distance positive on the far side, whichever side the
                // sphere started on.
                sign = front ? -1.0f : 1.0f;
            }
            // A hit here does not end the walk early.
            if (visit(i)) hit = true;
            if (n.isLeaf()) break;
            // Stops when the sphere at tHit is still wholly on the near side. Starting in front
            // with r = 3, an end 5 in front gives -5 + 3 = -2 and stops; an end 2 in front gives 1
            // and goes on to the far child.
            if (sign * side(n, s0 + q.delta * q.tHit) + r < 0) break;
            i = rest;
        }
        return hit;
    }

    // The particle's position picks the near child, while the corners of the swept box decide
    // about the far one; a box that only touches the plane does not enter it.
    bool particle(int i) {
        const SBspNode& n = node(i);
        if (n.isLeaf()) return visit(i);
        const bool frontNear = n.normal * q.particle.p > n.distance;
        bool hit = particle(frontNear ? n.front : n.back);
        if (hit && firstOnly()) return true;
        if (visit(i)) {
            hit = true;
            if (firstOnly()) return true;
        }
        bool reachesFar = false;
        for (int k = 0; k < 8 && !reachesFar; ++k) {
            const float s = side(n, q.sweptBox.corner(k));
            reachesFar = frontNear ? s < 0 : s > 0;
        }
        if (reachesFar && particle(frontNear ? n.back : n.front)) hit = true;
        return hit;
    }

    // Tests the node before its children. The swept box then picks one side to loop into, or, when
    // it crosses the plane, recurses into the back and loops into the front.
    bool capsule(int i) {
        bool hit = false;
        while (i >= 0) {
            const SBspNode& n = node(i);
            if (visit(i)) hit = true;
            if (n.isLeaf()) break;
            const int c = q.sweptBox.classifyPlane(n.normal, n.distance);
            if (c < 0) {
                i = n.back;
            } else if (c == 0) {
                if (capsule(n.back)) {
                    hit = true;
                    if (firstOnly()) return true;
                }
                i = n.front;
            } else {
                i = n.front;
            }
        }
        return hit;
    }

    // Searches the children before the node's own contents, and both children when the swept box
    // crosses the plane (c == 0).
    bool box(int i) {
        const SBspNode& n = node(i);
        if (n.isLeaf()) return visit(i);
        const int c = q.sweptBox.classifyPlane(n.normal, n.distance);
        bool hit = false;
        if (c >= 0 && box(n.front)) {
            hit = true;
            if (firstOnly()) return true;
        }
        if (c <= 0 && box(n.back)) {
            hit = true;
            if (firstOnly()) return true;
        }
        if (visit(i)) hit = true;
        return hit;
    }

    // Picks the walk by primitive type. The capsule and box walks read q.sweptBox and the particle
    // walk does too, so it must be filled beforehand. A type not listed here reports no hit in the
    // tree.
    bool walk() {
        const int root = set.bspRoot;
        switch (static_cast<int>(q.primitiveType)) {
        case 1:
            return ray(root);
        case 2:
        case 5:
        case 14:
            return sphere(root, q.sphere.centre, q.sphere.radius);
        case 3:
        case 19:
            return movingSphere(root);
        case 4:
            return particle(root);
        case 6:
        case 7:
        case 8:
        case 15:
        case 16:
            return capsule(root);
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 17:
        case 18:
        case 23:
        case 24:
            return box(root);
        default:
            return false;
        }
    }
};

// --- rooms for points and boxes ------------------------------------------------------------

void CPortalSet::resetBsp() {
    // Linked actors hold pointers into the nodes' list heads, so all must be unlinked before the
    // nodes go. Each removal has to advance the head, or these loops would not end.
    for (int i = 0; i < bspNodes.count; ++i)
        while (bspNodes[i].actors) bspNodes[i].actors->removeFromBsp();
    while (leafActors) leafActors->removeFromBsp();
    bspNodes.n(0);
    bspRoot = -1;
    bspLoaded = false;
}

// Gives -1 for a point in no room. With a tree loaded, the planes alone decide and the room boxes
// are not consulted.
int CPortalSet::findRoomForPoint(const CVector& p) const {
    if (!bspLoaded) {
        // Rooms made in code without a set file: the first box that holds the point.
        for (int i = 0; i < rooms.count; ++i) {
            const CBoundingBox3D& b = rooms[i].bounds;
            if (p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y && p.z >= b.min.z &&
                p.z <= b.max.z)
                return i;
        }
        return -1;
    }
    int i = bspRoot;
    while (i >= 0) {
        const SBspNode& n = bspNodes[i];
        // A node that names a room ends the descent, even if it has children.
        if (n.room >= 0) return n.room;
        if (n.isLeaf()) return -1;
        // A point exactly on the plane goes to the front.
        i = n.normal * p < n.distance ? n.back : n.front;
    }
    return -1;
}

namespace {

// Lists the rooms of the leaves the box reaches, front side first where it crosses a plane.
// Several leaves may name one room, hence the duplicate check.
void roomsForBox(const Array<SBspNode>& nodes, int i, const CBoundingBox3D& box, int* list, int max,
                 int& count) {
    while (i >= 0) {
        const SBspNode& n = nodes[i];
        if (n.isLeaf()) {
            // Once the list is full, further rooms are dropped without notice, so a count equal to
            // max may mean that there were more.
            if (n.room < 0 || count >= max) return;
            for (int k = 0; k < count; ++k)
                if (list[k] == n.room) return;
            list[count++] = n.room;
            return;
        }
        const int c = box.classifyPlane(n.normal, n.distance);
        if (c > 0) {
            i = n.front;
        } else if (c < 0) {
            i = n.back;
        } else {
            roomsForBox(nodes, n.front, box, list, max, count);
            i = n.back;
        }
    }
}

} // namespace

int CPortalSet::findRoomsForBoundingBox(const CBoundingBox3D& box, int* list, int max) const {
    int count = 0;
    if (rooms.count > 0) roomsForBox(bspNodes, bspRoot, box, list, max, count);
    return count;
}

// --- collision queries ---------------------------------------------------------------------

bool CPortalSet::collisionDetection(CCollisionInfo& q) {
    if (queryRunning) GTFO("CPortalSet::collisionDetection - a world query started inside another");
    // A sight ray between rooms that cannot see each other is reported as blocked without a walk.
    // No result is recorded then, so callers must not expect one with every true. A start outside
    // all rooms is blocked too.
    if (q.purpose == kPurposeSight && q.primitiveType == eCollisionPrimRay && q.stopAtFirstHit) {
        const int from = findRoomForPoint(q.ray.start);
        if (from < 0 || !canPossiblySeeRoomFromOtherRoom(from, findRoomForPoint(q.ray.end))) return true;
    }
    std::memset(searchedRooms, 0, sizeof(searchedRooms));
    bool hit = false;
    if (bspRoot >= 0) {
        queryRunning = true;
        SBspWalk walk{*this, q};
        hit = walk.walk();
        queryRunning = false;
    }
    // Comes after the walk, so tHit already stands at the nearest solid hit and water counts only
    // when it is nearer.
    if (q.collideWater && q.primitiveType == eCollisionPrimRay && getWaterEnable()) {
        const CVector& s = q.ray.start;
        const CVector& d = q.ray.delta;
        if (std::fabs(d.y) > kWaterMinSlope) {
            // From y = 10 with d.y = -12 and the surface at 4, t is 0.5; a floor already hit at
            // 0.4 hides the water.
            const float t = (gWater->surfaceHeight - s.y) / d.y;
            if (t >= 0 && t <= 1 && t < q.tHit) {
                q.updateIntersectT(t);
                SCollisionResult* r = q.nextResult();
                q.context.groundType = kWaterGroundType;
                // There may be no result record to fill; the hit still counts, with tHit already
                // shortened.
                if (r) {
                    r->setContext(q.context);
                    r->point = s + d * t;
                    r->normal = CVector(0, 1, 0);
                    r->depth = 0;
                    r->t = t;
                    r->context.groundType = kWaterGroundType;
                    r->context.entity.room = findRoomForPoint(r->point);
                }
                return true;
            }
        }
    }
    return hit;
}

// Casts straight down to one unit below the set's bounds and returns that bottom height when
// nothing is hit, so the caller gets a number in either case.
float CPortalSet::findGroundHeight(float x, float y, float z) {
    const float bottom = bounds.min.y - 1.0f;
    CCollisionInfo q;
    q.setupRay(CVector(x, y, z), CVector(x, bottom, z));
    q.purpose = kPurposeGround;
    // The first hit of the walk may not be the highest ground, so the whole ray is searched.
    q.stopAtFirstHit = false;
    q.ignoreCount = -1;
    if (!collisionDetection(q)) return bottom;
    const SCollisionResult* r = q.getResult();
    // Without a result record the height comes from tHit: from y = 50 to a bottom of -50, a tHit
    // of 0.25 gives 25.
    return r ? r->point.y : y + (bottom - y) * q.tHit;
}

// --- culling by portal visibility ---------------------------------------------------------

namespace {

// The walk of an oriented box down the BSP: culled (true) unless some leaf it
// reaches has a visible rectangle its screen rectangle overlaps.
struct SPortalCullWalk {
    const Array<SBspNode>& nodes;
    const CPortalVisibility& vis;
    const CVector& centre;
    const CMatrix& orientation;
    // The box in its own axes around centre; the planes are brought to it, not its corners to the
    // world.
    CBoundingBox3D localBox;
    SVisRect rect;
    // Beyond this distance from a plane the box is taken to lie wholly on the centre's side. It
    // must be no smaller than the box's reach from its centre, or a visible side could be skipped.
    float margin;

    bool culled(int i) const {
        while (i >= 0 && i < nodes.count) {
            const SBspNode& n = nodes[i];
            if (n.room >= 0 || n.isLeaf()) return leafCulls(n.room);
            const float s = n.normal * centre - n.distance;
            if (s > margin) {
                i = n.front;
            } else if (s < -margin) {
                i = n.back;
            } else {
                // The plane in the box's axes has the turned normal and lies at -s from the
                // centre: with the centre 2 in front, its distance is -2.
                const int side = localBox.classifyPlane(orientation.xformI2B(n.normal), -s);
                if (side > 0) {
                    i = n.front;
                } else if (side < 0) {
                    i = n.back;
                } else {
                    // One visible leaf is enough to keep the box, so the back side is tried only
                    // when the front culls.
                    if (!culled(n.front)) return false;
                    i = n.back;
                }
            }
        }
        return true;
    }

    // A leaf without a room culls, as nothing can be seen through it. Rectangles that merely share
    // an edge do not overlap.
    bool leafCulls(int room) const {
        if (room < 0 || room >= CPortalVisibility::kMaxRooms) return true;
        const SVisRect& r = vis.roomRecords[room].visible;
        return rect.x0 >= r.x1 || rect.y0 >= r.y1 || rect.x1 <= r.x0 || rect.y1 <= r.y0;
    }
};

} // namespace

// True means that the box need not be drawn. The visibility pointer is read at once and must not
// be null.
bool CPortalSet::cullOrientedBoxWithPortalVisibility(const CVector& centre, const CMatrix& orientation,
                                                     const CVector& halfExtents, float margin,
                                                     const CPortalVisibility* visibility) const {
    const CPortalVisibility& vis = *visibility;
    SVisRect rect = vis.emptyRect();
    int andCode = ~0, orCode = 0;
    for (int i = 0; i < 8; ++i) {
        // Signs (+,+,+), (+,+,-), (+,-,+) ... (-,-,-).
        const CVector local(i & 4 ? -halfExtents.x : halfExtents.x, i & 2 ? -halfExtents.y : halfExtents.y,
                            i & 1 ? -halfExtents.z : halfExtents.z);
        float s[2];
        const int code = vis.camera.worldToScreen(s, centre + orientation.xformB2I(local));
        // A corner with a negative code adds nothing to the rectangle, which is then incomplete.
        if (code >= 0) rect.add(s[0], s[1]);
        andCode &= code;
        orCode |= code;
    }
    // A bit common to all eight codes puts every corner outside in the same way, so the box is
    // culled. This has to come before the next test, which would keep a box whose codes are all
    // negative.
    if (andCode != 0) return true;
    // With even one negative code the rectangle cannot be trusted to cover the box, so the box is
    // kept.
    if (orCode < 0 || bspRoot < 0) return false;
    vis.clampToClipRegion(rect, orCode);
    const SPortalCullWalk walk{bspNodes, vis, centre, orientation, {-halfExtents, halfExtents}, rect, margin};
    return walk.culled(bspRoot);
}

// --- actors --------------------------------------------------------------------------------

namespace {

// Which side of a plane the actor lies on: -1 behind, 1 in front, 0 across.
int classifyActorOnPlane(const CActor* a, const SBspNode& n) {
    // The bounding sphere settles the clear cases cheaply; only an actor whose sphere crosses the
    // plane has its box corners tested.
    const float s = side(n, a->worldCentre);
    const float r = a->boundingSphereRadius;
    if (s <= -r) return -1;
    if (s >= r) return 1;
    for (int k = 0; k < 8; ++k) {
        const float c = side(n, a->b2w(a->boundingBox.corner(k)));
        // Any corner strictly on the other side from the centre means across. With r = 5 and s = 3
        // the sphere crosses, yet the actor is in front if no corner lies below 0.
        if (s <= 0 ? c > 0 : c < 0) return 0;
    }
    return s <= 0 ? -1 : 1;
}

// Adds the rooms below node i to the actor's list, so the caller must zero bspRoomCount first.
void findActorRoomsRecursive(const CPortalSet& set, const Array<SBspNode>& nodes, CActor* a, int i) {
    while (i >= 0) {
        const SBspNode& n = nodes[i];
        if (n.isLeaf()) {
            const int room = n.room;
            if (room < 0) return;
            for (int k = 0; k < a->bspRoomCount; ++k)
                if (a->bspRooms[k] == room) return;
            if (a->bspRoomCount < CPortalSet::kMaxActorRooms) {
                a->bspRooms[a->bspRoomCount++] = room;
                return;
            }
            // Full: the farthest listed room gives way to a nearer one.
            int farthest = 0;
            for (int k = 1; k < a->bspRoomCount; ++k)
                if (roomSimulationDistance(set, a->bspRooms[k]) >
                    roomSimulationDistance(set, a->bspRooms[farthest]))
                    farthest = k;
            if (roomSimulationDistance(set, a->bspRooms[farthest]) > roomSimulationDistance(set, room))
                a->bspRooms[farthest] = room;
            return;
        }
        const int c = classifyActorOnPlane(a, n);
        if (c < 0) {
            i = n.back;
        } else if (c > 0) {
            i = n.front;
        } else {
            findActorRoomsRecursive(set, nodes, a, n.back);
            i = n.front;
        }
    }
}

// leafPrevLink holds the address of the pointer that leads to this actor, be it the head or a
// neighbour's leafNext, so unlinking needs no search. The actor must not be in a list already.
void link(CActor* a, CActor** head, int index) {
    a->leafIndex = index;
    a->leafNext = *head;
    if (*head) (*head)->leafPrevLink = &a->leafNext;
    a->leafPrevLink = head;
    *head = a;
}

} // namespace

// Files the actor at the deepest node whose planes above it do not cut it, then sets roomIndex
// from its centre and bspRooms from every room it touches.
void CPortalSet::putActorIntoBsp(CActor* a) {
    if (!a) return;
    if (a->setupStatus == CActorBase::eSetupRunning) {
        a->removeFromBsp();
        return;
    }
    if (!bspLoaded) {
        // Rooms made in code: one implicit leaf over the room boxes.
        a->removeFromBsp();
        link(a, &leafActors, 0);
        a->roomIndex = findRoomForPoint(a->worldCentre);
        a->bspRoomCount = a->roomIndex >= 0 ? 1 : 0;
        a->bspRooms[0] = a->roomIndex;
        return;
    }
    if (bspRoot < 0) return;
    int i = bspRoot;
    while (!bspNodes[i].isLeaf()) {
        const int c = classifyActorOnPlane(a, bspNodes[i]);
        if (c == 0) break;
        i = c < 0 ? bspNodes[i].back : bspNodes[i].front;
    }
    // An actor still at the same node keeps its place in the list; only a change of node relinks
    // it.
    if (a->leafIndex != i || !a->leafPrevLink) {
        a->removeFromBsp();
        link(a, &bspNodes[i].actors, i);
    }
    // roomIndex needs a single room even for an actor across a plane, so the descent goes on by
    // the centre alone.
    int leaf = i;
    while (!bspNodes[leaf].isLeaf())
        leaf = side(bspNodes[leaf], a->worldCentre) < 0 ? bspNodes[leaf].back : bspNodes[leaf].front;
    a->roomIndex = bspNodes[leaf].room;
    if (leaf == i) {
        a->bspRoomCount = a->roomIndex >= 0 ? 1 : 0;
        a->bspRooms[0] = a->roomIndex;
        return;
    }
    a->bspRoomCount = 0;
    findActorRoomsRecursive(*this, bspNodes, a, i);
}

namespace {

struct SVicinity {
    const Array<SBspNode>& nodes;
    CVector p;
    float radius;
    CActor** out;
    int max;
    int count;
    unsigned int flagMask;
    bool anyFlags; // flagMask 0xFFFFFFFF in the first form: no flag test
    bool (*accept)(CActor*);

    void search(int i) {
        if (i < 0 || i >= nodes.count || count >= max) return;
        const SBspNode& n = nodes[i];
        for (CActor* a = n.actors; a; a = a->leafNext) {
            if (!anyFlags && !(a->actorFlags & flagMask)) continue;
            const float r = a->boundingSphereRadius;
            // The squared sum of both radii, written out: radius 10 and r = 2 give 100 + 4 + 40 =
            // 144, so the centres may be 12 apart.
            if ((a->worldCentre - p).lengthSq() > radius * radius + r * r + 2 * radius * r) continue;
            if (accept && !accept(a)) continue;
            out[count++] = a;
            if (count >= max) return;
        }
        if (n.isLeaf()) return;
        const float s = side(n, p);
        // Goes down each side the search sphere touches: with radius 10, s = 12 searches only the
        // front and s = 3 both.
        if (s <= radius) search(n.back);
        if (s >= -radius) search(n.front);
    }
};

} // namespace

// A mask of all ones means no flag test here, so actors without any flag are found too. With a
// class expression max limits the matches written, not the candidates looked at.
int CPortalSet::findActorsInVicinity(const CVector& p, float radius, CActor** out, int max,
                                     const char* classExpression, unsigned int flagMask) {
    if (bspRoot < 0 || max <= 0) return 0;
    const bool anyFlags = flagMask == 0xFFFFFFFFu;
    if (!classExpression) {
        SVicinity v{bspNodes, p, radius, out, max, 0, flagMask, anyFlags, nullptr};
        v.search(bspRoot);
        return v.count;
    }
    // Every candidate first, then the class filter. The temporary list is sized
    // by the actors that can be linked at all, never by a stale count.
    int limitCount = gGameBase ? gGameBase->setActorCount : 0;
    int linked = 0;
    for (int i = 0; i < bspNodes.count; ++i)
        for (CActor* a = bspNodes[i].actors; a; a = a->leafNext) ++linked;
    if (limitCount <= 0 || limitCount > linked) limitCount = linked;
    if (limitCount == 0) return 0;
    CActor** all = new CActor*[limitCount];
    // Collects into the temporary list, so that actors of other classes do not use up the places
    // in out.
    SVicinity v{bspNodes, p, radius, all, limitCount, 0, flagMask, anyFlags, nullptr};
    v.search(bspRoot);
    int written = 0;
    for (int i = 0; i < v.count && written < max; ++i)
        if (all[i]->isOfType(classExpression)) out[written++] = all[i];
    delete[] all;
    return written;
}

// Here a mask of all ones is a real test: an actor with no flags set is left out. A null accept
// takes every actor that passes the flags and the distance.
int CPortalSet::findActorsInVicinity(const CVector& p, float radius, CActor** out, int max,
                                     unsigned int flagMask, bool (*accept)(CActor*)) {
    if (bspRoot < 0 || max <= 0) return 0;
    SVicinity v{bspNodes, p, radius, out, max, 0, flagMask, false, accept};
    v.search(bspRoot);
    return v.count;
}

namespace {

void notifyRecursive(const Array<SBspNode>& nodes, int i, const CVector& p, float radius, float reach) {
    if (i < 0) return;
    const SBspNode& n = nodes[i];
    for (CActor* a = n.actors; a;) {
        CActor* next = a->leafNext; // the actor may relink in its callback
        // Only an actor whose whole bounding sphere lies inside the reach is told.
        if ((a->worldCentre - p).length() < reach - a->boundingSphereRadius)
            a->notifySetGeometryChanged(p, radius);
        a = next;
    }
    if (n.isLeaf()) return;
    const float s = side(n, p);
    if (s > -reach) notifyRecursive(nodes, n.front, p, radius, reach);
    if (s < reach) notifyRecursive(nodes, n.back, p, radius, reach);
}

} // namespace

// Actors get the radius of the change itself; the wider reach only decides who is told.
void CPortalSet::notifyActorsGeometryChanged(const CVector& p, float radius) {
    notifyRecursive(bspNodes, bspRoot, p, radius, radius + kGeometryNotifyReach);
}
