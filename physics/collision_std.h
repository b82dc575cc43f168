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
