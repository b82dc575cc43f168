// Sphere, box, capsule and cylinder geoms and the sphere, box and capsule
// colliders.
#pragma once

#include "physics/collision_kernel.h"

class dxSphere : public dxGeom {
public:
    dxSphere(dxSpace* space, float radius);
    void computeAABB() override;
    float radius;
};

class dxBox : public dxGeom {
public:
    dxBox(dxSpace* space, float lx, float ly, float lz);
    void computeAABB() override;
    alignas(16) float sides[4]; // full side lengths along the local axes
};

// A capsule along its local z axis: the segment of `length` with hemispherical ends.
class dxCapsule : public dxGeom {
public:
    dxCapsule(dxSpace* space, float radius, float length);
    void computeAABB() override;
    float radius;
    float length;
};

// The most sides a cylinder's companion prism has.
constexpr int kCylinderHullMaxSides = 16;
// The sides of the companion prism of a cylinder of this radius.
int cylinderHullSides(float radius);

// A solid cylinder with flat caps along its local y axis (the rotation's second
// column), the caps at ±length/2. Its companion convex hull is a prism built
// with it, for the colliders that need a polyhedron; it keeps the shape it was
// built with when the cylinder's dimensions change.
class dxCylinder : public dxGeom {
public:
    dxCylinder(dxSpace* space, float radius, float length);
    ~dxCylinder() override;
    void computeAABB() override;
    float radius;
    float length;
    dxGeom* hull = nullptr; // the companion prism: owned, in no space
};

// The plane a·x + b·y + c·z = d. Nothing creates one; its class keeps its
// place in the collider table.
class dxPlane : public dxGeom {
public:
    dxPlane(dxSpace* space, float a, float b, float c, float d);
    void computeAABB() override;
    float params[4];
};

dxGeom* CreateSphere(dxSpace* space, float radius);
dxGeom* CreateBox(dxSpace* space, float lx, float ly, float lz);
dxGeom* CreateCapsule(dxSpace* space, float radius, float length);
// Null when the engine heap cannot hold it.
dxGeom* CreateCylinder(dxSpace* space, float radius, float length);
void GeomSphereSetRadius(dxGeom* g, float radius);
float GeomSphereGetRadius(dxGeom* g);
void GeomBoxSetLengths(dxGeom* g, float lx, float ly, float lz);
void GeomBoxGetLengths(dxGeom* g, float out[3]);
void GeomCapsuleSetParams(dxGeom* g, float radius, float length);
void GeomCapsuleGetParams(dxGeom* g, float* radius, float* length);
// Only the two values: a companion hull keeps the shape it was built with.
void GeomCylinderSetParams(dxGeom* g, float radius, float length);
// hull may be null; otherwise it receives the companion hull.
void GeomCylinderGetParams(dxGeom* g, float* radius, float* length, dxGeom** hull);
void GeomPlaneGetParams(dxGeom* g, float out[4]);

int CollideSphereSphere(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);
int CollideSphereBox(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);
int CollideCapsuleSphere(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);
int CollideCapsuleBox(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);
int CollideCapsuleCapsule(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);
// At most flags & 0xFFFF contacts (at least 1), normals from g2 towards g1.
int CollideBoxBox(dxGeom* g1, dxGeom* g2, int flags, ContactGeom* contacts, int skip);

// Box against box by the separating-axis test over the 15 axes of the pair.
// `normal` gets the contact normal pointing from box 1 towards box 2, `depth`
// the penetration along it and `code` the winning axis (1-3 box 1's faces, 4-6
// box 2's, 7-15 the edge pairs, box 1's edge outer). Contacts carry the normal
// of box 1 towards box 2; at most maxContacts (at least 1) are written, `skip`
// bytes apart. 0 when the boxes are apart.
int BoxBox(const float p1[3], const float R1[12], const float side1[3], const float p2[3], const float R2[12],
           const float side2[3], float normal[3], float* depth, int* code, int maxContacts,
           ContactGeom* contacts, int skip);
// The quadrilateral p (four points in order) clipped to |x| <= h[0], |y| <= h[1];
// the points, at most 8, go to ret in the polygon's order.
int intersectRectQuad(float h[2], float p[8], float ret[16]);
// Chooses m of the n points p (x, y pairs, n <= 8) spread around their centre:
// iret[0] = i0, then the points nearest in angle to i0's turned by 2π/m steps.
void cullPoints(int n, float p[], int m, int i0, int iret[]);
