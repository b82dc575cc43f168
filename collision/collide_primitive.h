// The plain shape records of the collision library: the triangle every world
// and model surface is made of, and the shapes a query can take (ray, sphere,
// capsule and cylinder tubes, particle path, box). Each sets itself up, moves
// itself into a local frame and bounds itself.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"

// A triangle: 13 words, the unit normal's components interleaved with the
// vertices (the collision trees store it so).
struct SCollisionTri {
    // Features that may make contacts of their own.
    enum EFlags : uint32_t {
        eEdge01 = 1,
        eEdge12 = 2,
        eEdge20 = 4,
        eVertex0 = 8,
        eVertex1 = 16,
        eVertex2 = 32,
        eAllFeatures = 63,
    };

    CVector V0;
    float nx;
    CVector V1;
    float ny;
    CVector V2;
    float nz;
    uint32_t flags; // EFlags

    CVector normal() const { return {nx, ny, nz}; }
    void setNormal(const CVector& n) {
        nx = n.x;
        ny = n.y;
        nz = n.z;
    }
    // Normal (V1 - V0) x (V2 - V1) made unit; false (and a zero normal) for a
    // triangle too thin to have one.
    bool computeNormal();
    // Whether p, projected along the normal's largest component, lies in the
    // triangle; edges and vertices count as inside.
    bool containsPoint(const CVector& p) const;
    // Edges shorter than 1/24 ft, area below 1/288 ft² or a normal far from unit.
    bool isSuspicious() const;
    // Clears the vertices and the normal; the flags stay.
    void zero();
};
static_assert(sizeof(SCollisionTri) == 52);

bool computeNormal(SCollisionTri& tri);

struct SCollisionRay {
    CVector start;
    CVector end;
    CVector delta; // end - start
    CVector dir;   // delta made unit
    float length;  // |delta|

    void setup(const float* start, const float* end);
    void setup(const CVector& s, const CVector& e) { setup(&s.x, &e.x); }
    void instance(const SCollisionRay& src, const CVector& pos, const CMatrix& rot);
};

// A sphere as the sphere sweeps take it.
struct SBaseSphere {
    CVector centre;
    float radius;
};

struct SCollisionSphere : SBaseSphere {
    float radiusSq;

    void setup(const float* centre, float radius);
    void setup(const CVector& c, float r) { setup(&c.x, r); }
    void instance(const SCollisionSphere& src, const CVector& pos, const CMatrix& rot);
    // The sphere and, when t > 0, the sphere moved by t * d; widened by radius + 0.05.
    void calcBoundingBox(CBoundingBox3D& box, float t, const CVector& d) const;
};

// A flat-ended cylinder: end point, radius and the vector to the other end.
struct SBaseTube {
    CVector p0;
    float radius;
    CVector axisVec; // from the first end to the second
};

// The record capsules and cylinders share.
struct SCollisionTube : SBaseTube {
    float halfLength;
    CVector axis; // unit
    float radiusSq;
    CVector xAxis; // unit, perpendicular to the axis
    CVector yAxis; // the third axis of the tube's frame

    void instance(const SCollisionTube& src, const CVector& pos, const CMatrix& rot);
    // Centred on a geom's position, the axis and the frame taken from the
    // columns of its 3x4 rotation.
    void setupFromGeom(const float* pos, const float* rot, float length, float radius, int axisColumn,
                       int xColumn, int yColumn);
    // Both ends widened by radius + 0.05 (a cylinder too, on every side).
    void calcBoundingBox(CBoundingBox3D& box) const;
};

// The points within radius of the segment p0 -> p0 + axisVec.
struct SCollisionCapsule : SCollisionTube {
    void setup(const float* p0, const float* p1, float radius);
    void setup(const CVector& a, const CVector& b, float r) { setup(&a.x, &b.x, r); }
    // From a geom's centre and 3x4 rotation; the axis is the third column.
    void setupODE(const float* pos, const float* rot, float length, float radius);
    // Both ends at the start and moved by t * d, widened by radius + 0.05.
    void calcBoundingBox(CBoundingBox3D& box, float t, const CVector& d) const;
    using SCollisionTube::calcBoundingBox;
};

struct SCollisionCylinder : SCollisionTube {
    // From a geom's centre and 3x4 rotation; the axis is the second column.
    void setupODE(const float* pos, const float* rot, float length, float radius);
};

// A point thrown with velocity v under acceleration a: p + v s + a s² / 2.
struct SCollisionParticle {
    CVector p;
    CVector v;
    CVector a;

    void setup(const CVector& p, const CVector& v, const CVector& a);
    void instance(const SCollisionParticle& src, const CVector& pos, const CMatrix& rot);
    CVector positionAt(float s) const;
    // The path over [0, t], turning points included; not widened.
    void calcBoundingBox(CBoundingBox3D& box, float t) const;
};

// An oriented box: three unit axes with their half extents, then the centre.
struct SBaseBox {
    CVector axis0;
    float half0;
    CVector axis1;
    float half1;
    CVector axis2;
    float half2;
    CVector centre;

    const CVector& axis(int k) const { return k == 0 ? axis0 : k == 1 ? axis1 : axis2; }
    float half(int k) const { return k == 0 ? half0 : k == 1 ? half1 : half2; }
};

// Vertex i: the plus sign on axis k when i has bit value 1 << k.
void getBoxVertex(float& x, float& y, float& z, const SBaseBox& box, int i);

struct SCollisionBox : SBaseBox {
    // Axis k is column k of the 3x4 rotation, half k = sides[k] / 2.
    void setupODE(const float* pos, const float* rot, const float* sides);
    void instance(const SCollisionBox& src, const CVector& pos, const CMatrix& rot);
    // The eight vertices in vertex order, 24 floats.
    void computeVertices(float* out) const;
    // The eight vertices widened by 0.05.
    void calcBoundingBox(CBoundingBox3D& box) const;
    // 1 outside, 0 within 0.01 ft of the surface, -1 inside.
    int containsPoint(const CVector& p) const;
    // The face most opposed to dir: face 2k has outward normal -axis k, face
    // 2k + 1 +axis k. dot gets the face normal's dot with dir; a zero dir
    // opposes no face and answers face 0 with dot 0.
    int mostParallelFace(const CVector& dir, float& dot, CVector* normal) const;
};
