// The convex geom: a closed convex polyhedron built from a triangle list, its
// colliders (which hand the geometry to the collision library's hull tests)
// and the mass of a closed triangle mesh.
#pragma once

#include "collision/collide_primitive.h"
#include "core/dirmat.h"
#include "physics/collision_kernel.h"

class CCollisionInfo;
struct Mass;
struct SCollisionResult;

// Working limits of the hull builder; input beyond them is a fatal error.
constexpr int kConvexMaxFaces = 36;
constexpr int kConvexMaxFaceEdges = 28; // boundary edges of one face while merging
constexpr int kConvexMaxEdgeDirections = 48;
constexpr int kConvexMaxDirectionMembers = 16;
constexpr int kConvexMaxVerts = 255; // face loops index vertices with bytes, 255 ends a loop
// The contact records a convex collider may write, whatever the caller asked.
constexpr int kConvexMaxContacts = 12;
// Room the builder's warning text needs in the caller's buffer.
constexpr int kConvexMessageSize = 128;

class dxConvex : public dxGeom {
public:
    explicit dxConvex(dxSpace* space);
    ~dxConvex() override;

    // World vertices and centre from the geom's pose, and the box around them
    // and the local origin.
    void computeAABB() override;
    // The same from an explicit 3x4 rotation and position (no offset step).
    void computeAABB(const float* R, const float* pos);

    // Builds the hull of a closed convex triangle list (winding outward):
    // faces merged by normal, distinct edge directions, face loops, an inner
    // centre. A nearly straight corner in a face loop writes a warning into
    // message (kConvexMessageSize characters) and sets *warned.
    void setParams(const float* verts, int numVerts, const unsigned short (*tris)[3], int numTris,
                   char* message, bool* warned);
    void freeMemory();

    CVector centre;      // inner centre, local frame
    CVector worldCentre; // centre in world space, from the last computeAABB
    float minDistOut;    // distance from centre to the nearest face plane
    CVector* localVerts; // owned
    // Owned: the world vertices, then the face loops, then the edges.
    CVector* worldBlock;
    int numVerts;
    unsigned char (*faces)[16];
    int numFaces;
    SCollisionConvexHull::SEdge* edges; // one per distinct edge direction
    int numEdges;

private:
    void poseVertices(const float* R, const float* pos);
};

// Fatal when the geom cannot be allocated or the hull cannot be built.
dxGeom* CreateConvex(dxSpace* space, const float* verts, int numVerts, const unsigned short* tris,
                     int numTris, char* message, bool* warned);
// The world arrays (valid after a computeAABB) and the world centre.
void GeomConvexGetParams(dxGeom* g, CVector** verts, int* numVerts, unsigned char (**faces)[16],
                         int* numFaces, SCollisionConvexHull::SEdge** edges, int* numEdges, CVector* centre);
// The same with the local vertices and centre.
void GeomConvexGetParamsLocal(dxGeom* g, CVector** verts, int* numVerts, unsigned char (**faces)[16],
                              int* numFaces, SCollisionConvexHull::SEdge** edges, int* numEdges,
                              CVector* centre);
float GeomConvexMinDistOut(dxGeom* g);

// Mass of the closed triangle mesh (tris: three indices per triangle) at unit
// density, of the given density, or of the given total mass.
void massUniformDensityConvex(Mass* m, const float* verts, int numVerts, const unsigned short* tris,
                              int numTris);
void MassSetConvex(Mass* m, float density, const float* verts, int numVerts, const unsigned short* tris,
                   int numTris);
void MassSetConvexTotal(Mass* m, float totalMass, const float* verts, int numVerts,
                        const unsigned short* tris, int numTris);

// Makes info a hull query of the convex geom with the 12 results as its list,
// ignoring every actor; returns 1.
int setupInfoConvex(CCollisionInfo& info, SCollisionResult* results, dxGeom* convex);
// The query's first (at most 12) results as contacts; the number written.
int processContactList(CCollisionInfo* info, dxGeom* g1, dxGeom* g2, ContactGeom* contacts, int skip, bool);

// Each writes up to 12 contacts whatever flags asks.
int CollideConvexSphere(dxGeom* convex, dxGeom* other, int flags, ContactGeom* contacts, int skip);
int CollideConvexPlane(dxGeom* convex, dxGeom* other, int flags, ContactGeom* contacts, int skip);
int CollideConvexBox(dxGeom* convex, dxGeom* other, int flags, ContactGeom* contacts, int skip);
int CollideConvexCylinder(dxGeom* convex, dxGeom* other, int flags, ContactGeom* contacts, int skip);
int CollideConvexCapsule(dxGeom* convex, dxGeom* other, int flags, ContactGeom* contacts, int skip);
int CollideConvexConvex(dxGeom* convex, dxGeom* other, int flags, ContactGeom* contacts, int skip);
