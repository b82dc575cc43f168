// The records and helpers every cylinder collider shares, and the cylinder's
// colliders against spheres, planes and capsules.
#pragma once

#include "core/dirmat.h"
#include "physics/collision_kernel.h"
#include "physics/collision_util.h"

// A collider's view of one cylinder; its axis is the rotation's second column.
struct SLocalContact_BaseCylinder {
    const float* pos;
    const float* R; // 3x4
    float halfLength;
    float radius;
    float radiusSq;

    void setup(dxGeom* cylinder);
};

// Where a collider's contacts go.
struct SLocalContact_Contact {
    int skip; // bytes between contact records
    dxGeom* g1;
    dxGeom* g2;
};

// The cylinder's extent [lo, hi] along u (u need not be unit length).
void projectCyl(const SLocalContact_BaseCylinder& cyl, const float* u, float& lo, float& hi);
// Writes -n, depth and ground type 0 into the cursor's contact and moves the
// cursor on; the position must have been written already.
void initContact_NoPos(ContactGeom*& cursor, const float* n, float depth, const SLocalContact_Contact& ctx);
void initContact(ContactGeom*& cursor, const float* pos, const float* n, float depth,
                 const SLocalContact_Contact& ctx);

// The normals the algorithms find point from the cylinder towards the other
// geom; the contacts store them negated. Each returns the contacts written.
int CollideCylS(dxGeom* cylinder, dxGeom* sphere, int flags, ContactGeom* contacts, int skip);
// Up to 3 contacts.
int CollideCylPlane(dxGeom* cylinder, dxGeom* plane, int flags, ContactGeom* contacts, int skip);
int CollideCylCapsule(dxGeom* cylinder, dxGeom* capsule, int flags, ContactGeom* contacts, int skip);

// The working record of the cylinder-box collider.
struct SLocalContact_CylBox {
    SLocalContact_Contact contact; // the cylinder is g1, the box g2
    SLocalContact_BaseCylinder cyl;
    CVector capCentre; // the cap facing the box (cap generator)
    float capOffset;   // capCentre . normal
    const float* boxPos;
    const float* boxR;
    float halfSide[3];
    unsigned char contained[3]; // the cylinder's extent along box axis i lies within that slab
    int edgeFlags;              // 1: the edge's start has a contact; 2: its end has
    CVector normal;             // from the cylinder towards the box

    CVector boxAxis(int i) const { return CVector(boxR[i], boxR[4 + i], boxR[8 + i]); }
    CVector boxCentre() const { return CVector(boxPos[0], boxPos[1], boxPos[2]); }
};

// Up to 12 contacts, whatever flags asks.
int CollideCylBox(dxGeom* cylinder, dxGeom* box, int flags, ContactGeom* contacts, int skip);
// The contact generators: a box face against the cylinder, the cylinder's cap
// against the box, the cylinder's side against the box.
void contactGenerate_CylBox_BoxAxis(SLocalContact_CylBox& ctx, int axis, ContactGeom*& cursor, int& count);
void contactGenerate_CylBox_CylAxis(SLocalContact_CylBox& ctx, ContactGeom*& cursor, int& count);
int contactGenerate_CylBox_Radial(SLocalContact_CylBox& ctx, ContactGeom*& cursor);
void contactGenerateBoxEdge(float* a, float* b, SLocalContact_CylBox& ctx, ContactGeom*& cursor, int& count);
// depth: how far p lies under the cap; whether it lies under the cap inside the rim.
bool isContained(float& depth, const float* p, const SLocalContact_CylBox& ctx);

// Clippers; each returns 1 when something is left.
// [t0, t1] of segment a-b inside the infinite cylinder and, when n is given,
// where n.x < d.
int clipSegToCylinder(float t[2], const float* a, const float* b, const SLocalContact_BaseCylinder& cyl,
                      const float* n, float d);
// a-b clipped in place to the box's slabs i, j, k in turn (an index below 0 is skipped).
int clipSegToBox(float* a, float* b, int i, int j, int k, SLocalContact_CylBox& ctx);
// The part of a-b where the linear function with end values da, db is not negative.
int clipSeg(float* a, float* b, float da, float db);
// p moved towards c until within slabs i and j (an index below 0 is skipped).
int clipPointToBox(float* p, const float* c, int i, int j, SLocalContact_CylBox& ctx);
int clipPoint(float* p, const float* c, float dp, float dc);

// The working record of the cylinder-cylinder collider.
struct SLocalContact_CylCyl {
    struct SCylinder {
        SLocalContact_BaseCylinder base;
        CVector capCentre;     // the cap facing the other cylinder
        CVector toOther;       // the other's position minus this one's
        float toOtherAlong0;   // toOther . the first cylinder's axis
        float toOtherAlong1;   // toOther . the second cylinder's axis
        float capProjector[9]; // I - a a^T of this cylinder's axis, row by row
        SEllipse rimEllipse;   // this cap's rim seen along the other's axis

        CVector axis() const { return CVector(base.R[1], base.R[5], base.R[9]); }
        CVector xAxis() const { return CVector(base.R[0], base.R[4], base.R[8]); }
        CVector zAxis() const { return CVector(base.R[2], base.R[6], base.R[10]); }
        CVector position() const { return CVector(base.pos[0], base.pos[1], base.pos[2]); }
    };

    SLocalContact_Contact contact;
    SCylinder cyl[2];
    float depth;    // the chosen separation, negated once contacts are made
    CVector normal; // from the first cylinder towards the second

    void calc_properties();
    // Cylinder i's projector, and cylinder j's rim as seen along i's axis.
    void project_Cap(int i, int j);
};

// Up to 5 contacts.
int CollideCylCyl(dxGeom* first, dxGeom* second, int flags, ContactGeom* contacts, int skip);
// The generators: n is the record's normal when A is the first cylinder, else
// its negation; each returns the contacts written.
int contact_CylCyl_CapCap(SLocalContact_CylCyl& ctx, const SLocalContact_CylCyl::SCylinder& A,
                          const SLocalContact_CylCyl::SCylinder& B, ContactGeom*& cursor);
int contact_CylCyl_AxAx(SLocalContact_CylCyl& ctx, const SLocalContact_CylCyl::SCylinder& A,
                        const SLocalContact_CylCyl::SCylinder& B, ContactGeom*& cursor);
int contact_CylCyl_AxCap(SLocalContact_CylCyl& ctx, const SLocalContact_CylCyl::SCylinder& A,
                         const SLocalContact_CylCyl::SCylinder& B, ContactGeom*& cursor);
int contact_CylCyl_Pt(SLocalContact_CylCyl& ctx, const SLocalContact_CylCyl::SCylinder& A,
                      const SLocalContact_CylCyl::SCylinder& B, ContactGeom*& cursor);
