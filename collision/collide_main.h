// The collision query and its results. A query carries one shape at rest or
// moving, its filters and a result list; results say who was hit, where, and
// how a contact is answered. Damage records and the game base's notification
// queue hold results by value, and scripts see them inside damage records, so
// every address of a result is a 32-bit word and its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/collide_primitive.h"
#include "core/addr32.h"
#include "core/dirmat.h"
#include "core/scratch.h"

class CActor;
class CBoundingVolumeNode;
class CCollisionMesh;
struct SVertex;
struct SSpaceTri;
struct SAxisResult;
struct SCollidePointList;
class dxGeom;

// The party that a hit belongs to.
struct SCollisionEntity {
    SCollisionEntity() { reset(); }
    void reset();
    // 1 an actor, 3 a breakable part, 2 the world, 0 nothing.
    int getType() const;
    bool canGetNotified() const { return getType() == 1; }

    Ptr32<CActor> actor; // the actor hit
    int32_t room;        // index of the world room hit, -1 for none
    int32_t breaker;     // index of the breakable world part hit, -1 for none
};

// What is being tested; a query holds the current one and every result copies
// it whole.
struct SCollisionContext {
    SCollisionContext() { reset(); }
    SCollisionContext(const SCollisionContext&) = default;
    void reset();
    SCollisionContext& operator=(const SCollisionContext&) = default;

    SCollisionEntity entity;
    int32_t part;       // model or room collision part of the hit, -1 for none
    int32_t groundType; // ground type of the surface (6: water)
    uint32_t partFlags; // flags of the room part; all bits set when none
    int32_t face;       // triangle within the list or leaf under test, -1 for none
    Ptr32<void> leaf;   // the bounding-volume leaf under test
    Ptr32<dxGeom> geom; // the physics geom of this side of a contact
};

// The copy of a hit triangle kept in a result, with one word of its own.
struct SResultTri {
    SCollisionTri tri;
    uint32_t extra;

    void copy(const SCollisionTri& src) {
        tri = src;
        extra = 0;
    }
};

// One hit or contact.
struct SCollisionResult {
    static constexpr float kFltMax = 3.4028235e38f;

    // Leaves the record as it is: result lists are reset slot by slot as they fill.
    SCollisionResult() {}
    SCollisionResult(const SCollisionResult&) = default;
    SCollisionResult& operator=(const SCollisionResult&) = default;
    void reset();
    void setContext(const SCollisionContext& c) { context = c; }

    SCollisionContext context;
    CVector point;
    CVector normal; // unit, from what was hit toward the query's shape
    float depth;
    Ptr32<const SCollisionTri> sourceTri; // the triangle that produced the result, or null
    int32_t meshFace;                     // query mesh triangle of a moving collide-mesh contact
    int32_t pointCount;                   // contact points found for that triangle pair
    bool unsharedEdge;                    // cleared for contacts on an edge shared by coplanar triangles
    float t;                              // fraction of the motion at which the contact begins
    float tEnd;                           // fraction of the motion at which the contact ends
    SResultTri triCopy;
};

// A collision notification queued for an actor.
struct SCollisionNotify : SCollisionResult {
    SCollisionNotify() { reset(); }
    SCollisionNotify(const SCollisionNotify&) = default;
    SCollisionNotify& operator=(const SCollisionNotify&) = default;
    void reset();

    SCollisionEntity other;     // the other party of the collision
    CVector pointVelocity;      // velocity of this party at the point
    CVector otherPointVelocity; // velocity of the other party at the point
    float otherInvMass;         // inverse effective mass of the other party (0: immovable)
    float restitution;          // bounce coefficient of the response
    bool causesDamage;          // the notification may be turned into damage
    bool wantsResponse;         // the receiver applies a collision impulse for it
};

// The layout scripts and damage records rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(SCollisionEntity) == 12);
static_assert(sizeof(SCollisionContext) == 36);
static_assert(sizeof(SResultTri) == 56);
static_assert(sizeof(SCollisionResult) == 144);
static_assert(offsetof(SCollisionResult, point) == 36);
static_assert(offsetof(SCollisionResult, unsharedEdge) == 76);
static_assert(offsetof(SCollisionResult, t) == 80);
static_assert(offsetof(SCollisionResult, triCopy) == 88);
static_assert(sizeof(SCollisionNotify) == 192);
static_assert(offsetof(SCollisionNotify, other) == 144);
static_assert(offsetof(SCollisionNotify, otherInvMass) == 180);
static_assert(offsetof(SCollisionNotify, causesDamage) == 188);
static_assert(offsetof(SCollisionNotify, wantsResponse) == 189);
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------
// The query

// The shape of a query. Numbers not listed are never stored and count as no shape.
enum ECollisionPrimitiveType : int32_t {
    eCollisionPrimNone = 0,
    eCollisionPrimRay = 1,
    eCollisionPrimSphere = 2,
    eCollisionPrimMovingSphere = 3,
    eCollisionPrimParticle = 4,
    eCollisionPrimMovingCapsule = 8,
    eCollisionPrimOrientedBox = 10,
    eCollisionPrimMovingOrientedBox = 11,
    eCollisionPrimBox = 13,
    eCollisionPrimSphereODE = 14,
    eCollisionPrimCapsule = 15,
    eCollisionPrimCylinder = 16,
    eCollisionPrimConvexHull = 23,
};

// The actor flag of actors that take part in collision queries.
inline constexpr uint32_t kActorCollisionFlag = 4;

// The t a fresh sweep starts from, just past the end of the motion so that a
// hit at its very end counts.
inline constexpr float kInitialIntersectT = 1.00001f;

// The lower layer of a query: shape, motion, result list and current context.
// The physics uses it alone for its geom-against-world tests.
struct SCollisionInfoODE {
    ECollisionPrimitiveType primitiveType;
    CBoundingBox3D sweptBox; // holds the shape over the motion still to be searched
    // The shape; the live record follows primitiveType.
    union {
        SCollisionRay ray;
        SCollisionSphere sphere;
        SCollisionParticle particle;
        SCollisionCapsule capsule;
        SCollisionCylinder cylinder;
        SCollisionBox box;
        SCollisionCollideMesh collideMesh; // types 10 and 11; owns its faces
        SCollisionConvexHull convexHull;   // type 23; owns its face planes
    };
    bool hasDelta; // the delta is meaningful for a type at rest (a box's hint)
    float deltaLength;
    float invDeltaLength; // 0 for a zero delta
    float deltaLengthSq;
    CVector delta; // the shape's motion over the query (feet)
    CVector deltaDir;
    SCollisionResult* results;
    int32_t resultCount;
    int32_t resultCapacity;
    SCollisionContext context; // copied into every result made
    bool ownsResults;          // results was allocated here and is freed here

    SCollisionInfoODE() {}
    SCollisionInfoODE(const SCollisionInfoODE&) = delete;
    SCollisionInfoODE& operator=(const SCollisionInfoODE&) = delete;

    // Stores the type, creating or freeing the mesh and hull buffers as the
    // type enters or leaves them.
    void setPrimitiveType(ECollisionPrimitiveType type);
    void setDelta(float dx, float dy, float dz);
    void setDelta(const CVector& d) { setDelta(d.x, d.y, d.z); }
    bool isMovingType() const;

    void setResultList(SCollisionResult* list, int count, int capacity);
    // The next slot, reset; the last one again when the list is full; null for
    // a list without slots.
    SCollisionResult* nextResult();
    // The last filled result, or the first slot when none is filled.
    SCollisionResult* getResult() const;
    // Records a contact at rest: merged with a near one, reduced when the list is
    // full. 1 when recorded, merged or dropped as redundant; 0 when refused. The
    // triangle is optional.
    int createResult(float px, float py, float pz, float nx, float ny, float nz, float depth,
                     const SCollisionTri* tri, float t, float tEnd, const char* label);
    int createResult(const CVector& p, const CVector& n, float depth, const SCollisionTri* tri, float t,
                     float tEnd, const char* label) {
        return createResult(p.x, p.y, p.z, n.x, n.y, n.z, depth, tri, t, tEnd, label);
    }

    // The shape of a physics geom (sphere, box, capsule, cylinder, convex; other
    // classes leave the shape as it was), bounded by the geom's box. tMin and
    // tHit stay.
    void setupGeomODE(dxGeom* geom);

    // Contact of a resting sphere with a one-sided triangle, through createResult.
    int spherePenetrateTriangleODE(const SCollisionSphere& sphere, const SCollisionTri& tri);
    // The physics' geom query over a triangle list: no early stop, and the
    // context's face keeps the last index tested.
    int intersectTriListODE(const SCollisionTri* tris, int count);

    // Contacts of a resting capsule with a one-sided triangle: its side (up to
    // two contacts) and both end spheres; nonzero when any was made.
    int capsulePenetrateTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri);
    // The contact of one sphere of a capsule (centre c, radius r) whose nearest
    // triangle point is (s, t) at squared distance d2.
    int capsulePenetrateTriangle_SphereInternal(const float* c, float r, const SCollisionTri& tri, float d2,
                                                float s, float t);
    // The side tests. 0: the side made a contact; 1: none, the end spheres
    // decide; 2: the capsule cannot touch the triangle at all.
    int tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& tri);
    // The parallel side against the triangle's non-contact edges: 0 when it
    // made a contact, else 1.
    int tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SSpaceTri& tri);
    int tubePenetrateTriangle_NonParallel(const SCollisionTube& tube, const SCollisionTri& tri);

    // Contacts of a resting box with a one-sided triangle: the least deep of
    // thirteen separating axes, then contacts by the kind of that axis.
    int boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& tri);
    // Box face `face` clipped to the triangle's prism: each point below the
    // triangle's plane at its own depth (at most maxDepth), along the
    // triangle's normal. 0 when the clip leaves nothing.
    int boxClipFaceReportResults(const SCollisionBox& box, int face, const SCollisionTri& tri,
                                 const CVector& normal, float maxDepth);

    // Contacts of a resting flat-ended cylinder with a one-sided triangle: the
    // axis search picks the winning axis, then the side line, the end face or
    // the triangle's edges crossing the surface make the contacts.
    int cylinderPenetrateTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);
    // The side line nearest the plane, clipped to the triangle's prism, each
    // point below the plane moved onto it. st is tri with its edge planes.
    int resultCylAxis_Tri(const SCollisionCylinder& cylinder, const SSpaceTri& st, const SCollisionTri& tri);
    // The lower end face's centre and three rim points 120 degrees apart, those
    // below the plane and inside the prism moved onto the plane.
    int resultCylCap_Tri(const SCollisionCylinder& cylinder, const SSpaceTri& st, const SCollisionTri& tri);
    // Where the triangle's contact edges and vertices cross the cylinder's
    // surface, along the axis result's normal.
    int resultClipTriToCyl(SAxisResult& res, const SCollisionCylinder& cylinder, const SSpaceTri& st,
                           const SCollisionTri& tri);

    // Separating axes of a hull and a one-sided triangle (the triangle's normal,
    // the hull's faces, edge pairs), then contacts on the winning features; 0
    // when apart or when the hull's centre is not in front of the triangle.
    int convexHullPenetrateTriangle(const SCollisionConvexHull& hull, const SCollisionTri& tri);
    // A hull face (count vertices of verts by index) clipped to the triangle's
    // prism: each point above the triangle at its own depth, or one averaged
    // contact when deep. 0 when the clip leaves nothing.
    int clipFaceReportResults(const unsigned char* index, int count, const CVector* verts,
                              const SCollisionTri& tri, const CVector& normal, float depth);
    // A hull edge cut to the triangle's prism; ends made on a non-contact edge
    // give no contact.
    int chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& tri, const CVector& normal,
                                float depth);
    // Triangle edge `edge` (p0 to p1) cut to the side planes of hull face `face`,
    // each end at its depth below that face.
    int chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& tri, int edge, int face,
                                const SCollisionConvexHull& hull, const CVector& normal, float depth);
    // One contact midway between the closest points of the edges p + s d and
    // q + t e, only when their distance agrees with depth (within 10 % + 0.1 ft).
    int chEdgeEdge(const CVector& p, const CVector& d, const CVector& q, const CVector& e,
                   const CVector& normal, float depth, const SCollisionTri* tri);
};

// Whether the triangle's bounds and the box overlap (touching counts as apart).
bool triIntersectBox(const CBoundingBox3D& box, const SCollisionTri& tri);

// Whether the boxes overlap or touch on all three axes.
bool boxesIntersect(const CBoundingBox3D& a, const CBoundingBox3D& b);

// Keeps the parts of the sorted intervals [lo, hi] (pairs of floats) where
// c + b s + a s² / 2 >= 0; intervals holds room for count + 1 pairs and at most
// eight are kept. Returns the number of intervals left.
int updateIntervalsInsidePlane(float* intervals, int count, float c, float b, float a);

// The query every collision question of the program is asked through.
class CCollisionInfo : public SCollisionInfoODE {
public:
    static constexpr int kMaxIgnoredActors = 12;
    static constexpr int kIgnoredClassesSize = 128;
    // Two points nearer than its square root are one point.
    static constexpr float kNearTolSq = 1.0000001e-6f;

    CCollisionInfo();
    ~CCollisionInfo();
    CCollisionInfo(const CCollisionInfo&) = delete;
    CCollisionInfo& operator=(const CCollisionInfo& src);

    // The in-place constructor used on scratch memory.
    void constructor();
    void setDefaults();
    // Everything but the result list and the shape.
    void copyCommon(const CCollisionInfo& src);

    // This query expressed in the frame at pos whose axes are the columns of rot.
    void instance(const CVector& pos, const CMatrix& rot, CCollisionInfo* local) const;
    // Brings the results of a local copy back into this query's frame.
    void instanceRestore(const CVector& pos, const CMatrix& rot, const CCollisionInfo& local);

    void setupRay(const CVector& start, const CVector& end);
    void setupMovingSphere(const CVector& centre, float radius, const CVector& delta);
    void setupParticle(const CVector& p, const CVector& v, const CVector& a, float time);
    void setupCapsule(const CVector& p0, const CVector& p1, float radius);
    void setupCapsule(const CVector& p0, const CVector& p1, float radius, const CVector& delta);
    void setupSphereODE(const float* centre, float radius);
    void setupCapsuleODE(const float* pos, const float* rot, float length, float radius);
    void setupCylinderODE(const float* pos, const float* rot, float length, float radius);
    // The convex geom's world-space hull, bounded by the geom's box; contacts at
    // rest are all kept whatever their depth.
    bool setupConvexHull(dxGeom* geom);
    void setupBoxODE(const float* pos, const float* rot, const float* sides);
    void setupBoxHintODE(const float* pos, const float* rot, const float* sides, float dx, float dy,
                         float dz);
    // The local box placed at pos, rot as a collide mesh at rest.
    void setupOrientedBox(const CBoundingBox3D& box, const CVector& pos, const CMatrix& rot);
    // The same moving by delta; a delta shorter than FLT_EPSILON makes the box at rest.
    void setupOrientedBox(const CBoundingBox3D& box, const CVector& pos, const CMatrix& rot,
                          const CVector& delta);

    // Contacts of the query's oriented box (10) or convex hull (23), at rest,
    // with another shape; every other type answers 0.
    int penetrateSphere(const SCollisionSphere& sphere);
    int penetrateCapsule(const SCollisionCapsule& capsule);
    int penetrateBox(const SCollisionBox& box);
    // The plane n.x + d = 0 for the box, n.x = d for the hull; solid below.
    int penetratePlane(float nx, float ny, float nz, float d);
    int penetrateConvexHull(const SCollisionConvexHull& hull);

    // Every mesh vertex below the plane n.x + d = 0 gives a contact along -n.
    int meshPenetratePlane(const SCollisionCollideMesh& mesh, float nx, float ny, float nz, float d);
    // The shape's triangle test against every mesh triangle; the tests add
    // their own results and the loops answer 0.
    int meshPenetrateSphere(const SCollisionCollideMesh& mesh, const SCollisionSphere& sphere);
    int meshPenetrateCapsule(const SCollisionCollideMesh& mesh, const SCollisionCapsule& capsule);
    int meshPenetrateBox(const SCollisionCollideMesh& mesh, const SCollisionBox& box);
    // The sphere's least-penetrating axis against the hull (centre, faces,
    // edges, vertices) and one contact on it; 0 when apart.
    int convexHullPenetrateSphere(const SCollisionConvexHull& hull, const SCollisionSphere& sphere);
    // Separating axes of two hulls (the centres' axis, both hulls' faces, edge
    // pairs) and the contacts of the winning features; 0 when apart.
    int convexHullPenetrateConvexHull(const SCollisionConvexHull& a, const SCollisionConvexHull& b);
    // Separating axes of the hull and a capsule (the centres' axis, hull faces,
    // edges and vertices against the end spheres and the side) and the
    // contacts of the winner; 0 when apart.
    int convexHullPenetrateCapsule(const SCollisionConvexHull& a, const SCollisionCapsule& capsule);
    // One contact on the hull edge p0-p1 at its point nearest the capsule's axis.
    int chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionCapsule& capsule,
                                const CVector& normal, float depth);
    // Contacts of vertex `vert` of hull vh sunk below face `face` of hull fh:
    // one point, a clipped face or an edge, as the features lie.
    int chVertVsFace(const SCollisionConvexHull& vh, const SCollisionConvexHull& fh, int vert, int face,
                     const CVector& normal, const CVector& faceNormal, float depth);
    // Face faceA of a clipped to the side planes of face faceB of b: each point
    // at its depth below faceB, or one averaged contact when deep. 0 when fewer
    // than three points are left.
    int chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b, int faceA,
                                int faceB, const CVector& normal, float depth);
    // A segment cut to hull face `face` (widened by 0.01 ft), each end at its
    // depth below the face.
    int chClipEdgeReportResults(CVector p0, CVector p1, int face, const SCollisionConvexHull& h,
                                const CVector& normal, float depth);
    // Separating axes of the hull and a box (the centres' axis, box axes, hull
    // faces, hull edges against box axes) and the contacts of the winner; 0
    // when apart.
    int convexHullPenetrateBox(const SCollisionConvexHull& a, const SCollisionBox& box);
    // Face faceA of a clipped to the side slabs of box face boxFace, each point
    // at its depth below that face, or one averaged contact when deep. 0 when
    // fewer than three points are left.
    int chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionBox& box, int faceA,
                                int boxFace, const CVector& normal, float depth);
    // A segment cut to the side slabs of box face boxFace, each end not above
    // the face at its depth below it.
    int chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionBox& box, int boxFace,
                                const CVector& normal, float depth);
    using SCollisionInfoODE::chClipEdgeReportResults;
    // The ray's entry into the hull as the next result, when earlier than tHit.
    int rayIntersectConvexHull(const SCollisionRay& ray, const SCollisionConvexHull& hull);
    // The hull's lowest vertex, face or edge below the plane n.x = d.
    int convexHullPenetratePlane(const SCollisionConvexHull& hull, const CVector& n, float d);

    // Oriented box at rest: each mesh triangle overlapping the triangle whose
    // corners come nearest the triangle's (the distance kept in tHit) makes a
    // result at the triangle's centroid.
    int meshIntersectTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    // Moving oriented box: the earliest contact of its triangles with the
    // triangle, one result per contact point; whether the results changed.
    int meshSweepTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    // The first contact time of mesh triangle `face` with tri (into tInitial)
    // and its points; true only when earlier than tHit.
    bool bisectmotion(const SCollisionCollideMesh& mesh, int face, const SEdgeTri& tri,
                      SCollidePointList& points);
    // Contacts of the mesh against a world triangle: wholly over the triangle,
    // its corners below the plane; straddling an edge, the penetration solver
    // against the triangle grown across its non-contact edges picks the plane.
    int meshPenetrateTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri);
    // The moving box against a triangle: its first contact over the motion, or
    // the penetration test when it touches at the start.
    int boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& tri);

    // tHit = t, the results emptied and the swept box shrunk to the motion up to t.
    void updateIntersectT(float t);
    void resetIntersectionResults();
    // The box of the shape over its motion up to tHit, for the types that move or
    // are bounded per set-up.
    void calcSweptBox(CBoundingBox3D& box) const;

    void ignoreActor(CActor* actor);
    void ignoreActorType(const char* className);
    bool isActorIgnored(CActor* actor) const;

    // Sphere tests: contacts of a resting query sphere, and sweeps of a moving
    // one that keep only the earliest hit.
    int spherePenetrateTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri) {
        return spherePenetrateTriangleODE(sphere, tri);
    }
    int spherePenetrateSphere(const SCollisionSphere& sphere, const CVector& centre, float radius);
    // The normal points from the query sphere toward the capsule's axis.
    int spherePenetrateCapsule(const SCollisionSphere& sphere, const CVector& p0, const CVector& p1,
                               float radius);
    int sphereSweepTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri);
    // dn = delta . n, negative.
    int sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& sphere, const SCollisionTri& tri,
                                                float dn);
    int sphereSweepSphere(const SBaseSphere& sphere, const CVector& centre, float radius);
    int sphereSweepTube(const SBaseSphere& sphere, const SCollisionTube& tube);
    int sphereSweepTube(const SBaseSphere& sphere, const CVector& a, const CVector& b, float radius);
    // The moving capsule's contact edges, then (when none hit) its contact
    // vertices, then both end spheres against the triangle; the earliest hit
    // is kept. A capsule moving away from the face never hits it.
    int capsuleSweepTriangle(const SCollisionCapsule& capsule, const SCollisionTri& tri);
    // The moving cylinder's side against the triangle's contact edges, then
    // (when none hit) its contact vertices; the earliest hit is kept. The end
    // faces and the triangle's face are not swept.
    int cylinderSweepTriangle(const SCollisionCylinder& cylinder, const SCollisionTri& tri);
    // The moving tube's side against the triangle's contact edges that meet the
    // swept box, then (when none hit) its contact vertices inside it. -1 when
    // the whole triangle lies to one side of the swept box.
    int tubeSweepTriangleSide(const SCollisionTube& tube, const SCollisionTri& tri);

    // Searches: the query's test over one triangle, a list, and simple shapes.
    int intersectTriangle(const SCollisionTri& tri);
    int intersectTriangle(const SVertex& a, const SVertex& b, const SVertex& c);
    int intersectTriangle(const CVector& a, const CVector& b, const CVector& c);
    int intersectTriList(const SCollisionTri* tris, int count);
    // Walks a tree with the walk that fits the query's type. The trees are the
    // world's, and so are these two (world/portbvt.cpp).
    int intersectBVT(CBoundingVolumeNode* root);
    // The collision mesh's tree (nothing for a mesh without one).
    int intersectCollisionMesh(const CCollisionMesh* mesh);
    int intersectBox(const CBoundingBox3D& box);
    int intersectSphere(const CVector& centre, float radius);
    int intersectCapsule(const CVector& p0, const CVector& p1, float radius);
    // The side of the tube from p0 to p1 (no end caps).
    int intersectCylinder(const CVector& p0, const CVector& p1, float radius);
    // One-sided: a ray running along the normal never hits.
    int rayIntersectTriangle(const SCollisionRay& ray, const SCollisionTri& tri);
    int particleIntersectTriangle(const SCollisionParticle& particle, const SCollisionTri& tri);
    int rayIntersectTube(const SCollisionRay& ray, const SCollisionTube& tube);
    // The query's tube moving by delta against a fixed sphere or tube, sides only.
    int tubeSweepSphere(const SCollisionTube& tube, const SBaseSphere& sphere);
    int tubeSweepTube(const SCollisionTube& tube, const CVector& a, const CVector& b, float radius);

    // True when the query surely misses the sphere or the box.
    bool trivialRejectSphere(const CVector& centre, float radius) const;
    bool trivialRejectBox(const CBoundingBox3D& box) const;

    int32_t purpose; // why the query is asked (read by the world and actors)
    // The category of the collision context the query is asked in (characters
    // test with 16 when it is 0); read back as the result's surface material.
    int32_t category;
    CActor* sourceActor;     // on whose behalf; a query lives for one call
    bool cullBackfaces;      // a ray hits only triangles facing it
    bool stopAtFirstHit;     // any hit answers the question
    bool skipWorld;          // the world tests only actors
    bool collideWater;       // a ray also hits the water surface
    bool ignoreBreakables;   // world faces of breakable parts are ignored
    float sideNormalLimitSq; // purpose 8 sphere sweeps skip steeper side normals
    float tMin;              // smallest t a sweep accepts
    float tHit;              // t of the earliest hit so far
    float tInitial;          // what tHit restarts from
    SCollisionResult ownResult;
    const SCollisionTri* currentTri;          // the triangle under a per-triangle sweep
    int32_t ignoreCount;                      // negative: every actor is ignored
    CActor* ignoredActors[kMaxIgnoredActors]; // for the query's one call
    char ignoredClasses[kIgnoredClassesSize]; // class names joined by '|'
};

// A query on the scratch stack (queries are too large for the stack and too
// short-lived for the heap), constructed in place and popped when the scope
// ends, on every path.
class CScratchQuery {
public:
    CScratchQuery()
        : query(static_cast<CCollisionInfo*>(pushScratchMemory(static_cast<int>(sizeof(CCollisionInfo))))),
          cleanup(query, __FILE__, __LINE__) {
        query->constructor();
    }
    CScratchQuery(const CScratchQuery&) = delete;
    CScratchQuery& operator=(const CScratchQuery&) = delete;
    CCollisionInfo* operator->() const { return query; }
    CCollisionInfo& operator*() const { return *query; }
    CCollisionInfo* get() const { return query; }

private:
    CCollisionInfo* query;
    CScratchLocalCleanupHelper<CCollisionInfo> cleanup;
};

// Inward unit normal (m) of edge V0V1, V1V2 or V2V0 in the triangle's plane;
// returns the edge's length.
float calcEdgePlane0(float& mx, float& my, float& mz, const SCollisionTri& tri);
float calcEdgePlane1(float& mx, float& my, float& mz, const SCollisionTri& tri);
float calcEdgePlane2(float& mx, float& my, float& mz, const SCollisionTri& tri);
// Whether the triangle leaves the edge point (s, t) to the neighbour sharing
// that unflagged edge: of two triangles, the one whose edge runs from the
// lexicographically larger end point to the smaller answers.
bool isTriEdgeIgnored(const SCollisionTri& tri, float s, float t);

// The debug colour of a ground type (0xAARRGGBB): the surfaces the game tells
// apart get their own, every other type magenta.
uint32_t getGroundTypeDebugColor(int groundType);
