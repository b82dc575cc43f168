// How deeply two convex collide meshes overlap: GJK with Johnson's distance
// sub-algorithm decides whether they intersect, then the expanding polytope
// algorithm on their Minkowski difference finds the penetration vector and a
// witness point on each. The meshes are seen only through their support points.
#pragma once

#include <cstdint>

#include "collision/collide_primitive.h"
#include "core/dirmat.h"

class CCollide_GJK {
public:
    static constexpr int kMaxVerts = 100;
    static constexpr int kMaxFaces = 100;
    static constexpr int kMaxSilhouette = 200;

    struct SEdgeBuffer;

    // One face of the polytope.
    struct SFaceGJK {
        int32_t index[3];     // vertices (slots of y), counter-clockwise seen from outside
        float dist2;          // squared distance of its plane from the origin
        float det;            // Gram determinant of its two edge vectors
        float lambda1;        // barycentric numerators (over det) of the origin's
        float lambda2;        // projection, for vertices 1 and 2
        CVector closest;      // the point of its plane nearest the origin
        int32_t adjEdge[3];   // the same edge's index in the neighbour
        SFaceGJK* adjFace[3]; // the neighbour across edge i (vertex i to i + 1)
        uint8_t valid;        // nonzero until removed from the polytope
        SFaceGJK* next;       // sorted list or free list

        // Removes the faces that w sees, starting here (reached across `edge`),
        // and collects the horizon's edges in order around it.
        void silhouette(int edge, const float* w, SEdgeBuffer& buffer);
    };

    struct SEdgeBuffer {
        SFaceGJK* face[kMaxSilhouette];
        int32_t edge[kMaxSilhouette];
        int32_t count;
    };

    CCollide_GJK();
    void resetFaceList();
    // 1 when A and B overlap, with v the penetration vector (the point of the
    // boundary of A - B nearest the origin) and pA, pB the witness points; 0
    // otherwise, and for every degenerate case. v in: the first search direction.
    int penetrate(float* v, float* pA, float* pB, const SCollisionCollideMesh* A,
                  const SCollisionCollideMesh* B);
    // 1 with v = 0 when they overlap.
    int intersect(float* v, const SCollisionCollideMesh* A, const SCollisionCollideMesh* B);
    bool calcSupportPointsFromAxis(float* v, const SCollisionCollideMesh* A, const SCollisionCollideMesh* B);
    void calcDeterminants();
    bool calcAxisAndSimplex(float* v);
    bool isValid(int subset) const;
    void getAxis(float* v, int subset);
    bool isDegenerate(const float* w) const;
    bool expandLineToTetrahedron(const SCollisionCollideMesh* A, const SCollisionCollideMesh* B);
    bool expandTriangleToTetrahedron(const SCollisionCollideMesh* A, const SCollisionCollideMesh* B);
    SFaceGJK* addFace(int i0, int i1, int i2, float lower, float upper);

    float det[16][4];
    float dot[4][4];
    CVector supportA[kMaxVerts];
    CVector supportB[kMaxVerts];
    CVector y[kMaxVerts]; // supportA - supportB; 0-3 the simplex, all the polytope
    float ylen2[4];
    float maxLen2;
    uint32_t bits;
    int32_t last;
    uint32_t lastBit;
    uint32_t allBits;
    float gjkTolerance;
    float epaTolerance;
    SFaceGJK* faceHead;
    SFaceGJK* freeFaces;
    SFaceGJK faces[kMaxFaces];

private:
    // Slot `slot` from A's support along dir and B's against it.
    void supportPair(int slot, const CVector& dir, const SCollisionCollideMesh* A,
                     const SCollisionCollideMesh* B);
    void moveSlot(int to, int from);
};

// Whether the origin lies strictly inside the tetrahedron.
bool isOriginContained(const float* a, const float* b, const float* c, const float* d);
