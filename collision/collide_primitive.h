// The plain shape records of the collision library: the triangle every world
// and model surface is made of, and the shapes a query can take (ray, sphere,
// capsule and cylinder tubes, particle path, box). Each sets itself up, moves
// itself into a local frame and bounds itself.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/dirmat.h"

class CXForm;
class dxGeom;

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

// A triangle with its edge vectors E0 = V1 - V0, E1 = V2 - V1, E2 = V0 - V2,
// valid after computeEdges.
struct SEdgeTri : SCollisionTri {
    CVector E[3];
};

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

// ---------------------------------------------------------------------------
// Shapes that own buffers. They live in a query's shape union, so they have no
// C++ constructors: the query calls constructor() and reset() (or the hull's
// pair) as its type enters and leaves them.

// A small triangle mesh at rest or moving linearly by delta: the oriented-box
// queries carry their box as one.
struct SCollisionCollideMesh {
    // One triangle with its edges, and its box over the motion searched.
    struct SFaceStart {
        SEdgeTri tri;
        CBoundingBox3D box;
    };

    // What a mesh is built from: points and 16-bit index triples. Built from a
    // box, it holds the box's own corners and the 12 outward triangles of kBoxTri.
    struct SMeshSetup {
        SMeshSetup(const CVector* v, int vCount, const uint16_t* idx, int tCount)
            : vertices(v), vertexCount(vCount), indices(idx), triCount(tCount) {}
        explicit SMeshSetup(const CBoundingBox3D& box);
        SMeshSetup(const SMeshSetup&) = delete;
        SMeshSetup& operator=(const SMeshSetup&) = delete;

        const CVector* vertices;
        int32_t vertexCount;
        const uint16_t* indices;
        int32_t triCount;
        CVector corners[8]; // the box's corners when built from one
    };

    static const uint16_t kBoxTri[36];

    int32_t motion; // -1 not set up, 0 at rest, 1 moving linearly by delta
    CVector delta;
    int32_t faceCount;
    SFaceStart* faces; // owned

    void constructor();
    // Frees the faces, then constructor().
    void reset();
    // Makes room for count faces; an array already that large is kept as it is,
    // faceCount included. The motion records are never needed here.
    void resize(int count, bool motionRecords);
    // The set-up's triangles placed by xf (each vertex v becomes v * xf).
    void initStart(const SMeshSetup& setup, const CXForm& xf);
    void initStart(const SMeshSetup& setup, const CVector& pos, const CMatrix& rot);
    // A moving mesh: rot v + pos, moving by delta.
    void setup(const SMeshSetup& setup, const CVector& pos, const CMatrix& rot, const CVector& delta);
    void copy(const SCollisionCollideMesh& src);
    // src expressed in the frame at pos whose axes are the columns of rot; the
    // face boxes wait for the next calcBoundingBox.
    void instance(const SCollisionCollideMesh& src, const CVector& pos, const CMatrix& rot);
    // Refreshes every face's box over the motion up to t and returns their union.
    void calcBoundingBox(CBoundingBox3D& box, float t) const;
    void calcAABBStatic(CBoundingBox3D& box, int face) const;
    void calcAABBLinear(CBoundingBox3D& box, int face, float t) const;
    // The vertex furthest along dir (the first on ties); nothing written for
    // null arguments or no faces.
    void getSupportPoint(float* out, const float* dir) const;
    // The face moved by t * delta, its normal recomputed; whether it has one.
    bool interpolateTri(SCollisionTri& tri, int face, float t) const;
};

// A view of a physics convex geom: its vertices, edges and face loops, and the
// face planes worked out on first use.
struct SCollisionConvexHull {
    static constexpr int kMaxFaceVerts = 16;
    static constexpr uint8_t kNoVert = 255; // ends a face loop shorter than 16

    struct SEdge {
        uint8_t first;
        uint8_t second;
    };

    struct SFace {
        CVector normal; // outward, unit
        float d;        // normal . x = d on the face
        int32_t vertexCount;

        // Whether p lies on the polygon (within 0.01 ft of its plane and inside
        // every side within 0.01 ft).
        bool containsPointCH(const CVector* p, const unsigned char* verts, const CVector* vertices) const;
    };

    int32_t vertexCount;
    int32_t edgeCount;
    int32_t faceCount;
    mutable int32_t faceCapacity; // faces allocated
    CVector centre;
    CVector* vertices;              // the geom's, or an owned copy when instanced
    mutable SFace* faces;           // owned; planes of the current vertices once facesReady
    SEdge* edges;                   // the geom's
    unsigned char (*faceVerts)[16]; // the geom's face loops
    bool ownsVertices;              // vertices was allocated by instanceConvexHull
    mutable bool facesReady;

    void constructorConvexHull();
    void destructorConvexHull();
    void setupConvexHull(const CVector& centre, CVector* vertices, int vertexCount,
                         unsigned char (*faceVerts)[16], int faceCount, SEdge* edges, int edgeCount);
    // The convex geom's world arrays, when it has them all; otherwise the
    // record stays as it was.
    void setupODE(dxGeom* geom);
    // hull expressed in the frame at pos whose axes are the columns of rot.
    void instanceConvexHull(const SCollisionConvexHull& hull, const CVector& pos, const CMatrix& rot);
    void resizeConvexHull(int count) const;
    void setupConvexHullFaces() const;
    // Sets the face planes up when they are stale.
    void ensureFaces() const {
        if (!facesReady) setupConvexHullFaces();
    }
    // Number of vertices in face f's loop (up to the first 255, at most 16).
    int faceLoopLength(int f) const;
    void calcBoundingBox(CBoundingBox3D& box) const;
    // 1 outside, 0 on the surface, -1 inside.
    int containsPointCH(const CVector* p) const;
    bool faceHasVert(int face, int vert) const;
    float computeIntervalMinVert(float x, float y, float z, int& index) const;
    float computeIntervalMaxVert(float x, float y, float z, int& index) const;
    // The other end of the first face edge at vert parallel to dir; 255 when none.
    unsigned char findEdgeVert(unsigned char vert, const CVector& dir) const;
    unsigned char findEdgeVert(unsigned char vert, SEdge e) const;
    // The other end of the edge at vert most perpendicular to dir, with its score.
    unsigned char getEdgeVertPerp(unsigned char vert, const CVector& dir, float& best) const;
    // The face most opposed to dir, its normal's dot with dir in dot; 0 with
    // dot 0 when no face opposes it.
    int mostParallelFace(const CVector& dir, float& dot, CVector* normal) const;
    CVector getEdgeDir(SEdge e) const { return vertices[e.second] - vertices[e.first]; }
    CVector getEdgeDir(int edge) const { return getEdgeDir(edges[edge]); }
};
