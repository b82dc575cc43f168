// Geometric helpers the narrow-phase tests share: safe normalisation, point
// list clipping, interval projections and the small circle and segment kernels.
#pragma once

#include <cstdint>

#include "collision/collide_primitive.h"
#include "core/dirmat.h"

inline constexpr float kCollideFltEpsilon = 1.1920929e-7f;
inline constexpr float kCollideFltMax = 3.4028235e38f;
inline constexpr float kCollideFltMin = 1.1754944e-38f;

// Normalises (x, y, z) in place by its largest component (no overflow for huge
// vectors) and returns the former length; the zero vector stays zero and gives 0.
float collide_Normalize(float& x, float& y, float& z);
inline float collide_Normalize(CVector& v) {
    return collide_Normalize(v.x, v.y, v.z);
}

// ---------------------------------------------------------------------------
// Squared distances between points, segments (origin p, direction d: the points
// p + u d for u in [0, 1]) and triangles (V0 + s e0 + t e1, e0 = V1 - V0,
// e1 = V2 - V0). Null result pointers are not stored. The triangle kernels
// return -FLT_MAX for a degenerate triangle: callers reject negative results.

float dt2SGPT(const float* p, const float* d, const float* q, float* u);
float dt2SGSG(const float* p0, const float* d0, const float* p1, const float* d1, float* s, float* t);
float dt2TRPT(const SCollisionTri& tri, const float* q, float* s, float* t);
float dt2TRSG(const SCollisionTri& tri, const float* p, const float* d, float* s, float* t, float* u);

// ---------------------------------------------------------------------------
// Working records of the contact generators

// A small polygon or point set with a normal per point. More than two points
// are a convex polygon in order; exactly two are a segment.
struct SCollidePointList {
    static constexpr int kMaxPoints = 20;

    SCollidePointList() = default;
    // The points verts[index[i]] for i below count (at most kMaxPoints), no normals.
    SCollidePointList(const unsigned char* index, int count, const CVector* verts);
    // The four corners of box face 2k + s (s = 1 on the +axis k side), in order
    // around it, no normals.
    SCollidePointList(const SBaseBox& box, int face);

    int32_t count;
    CVector point[kMaxPoints];
    CVector normal[kMaxPoints]; // zero when none is known
};

// A point list whose set bits of rejectMask keep point i from being reported.
struct SCollidePointListValid : SCollidePointList {
    uint32_t rejectMask;
};

// The segment origin -> origin + direction.
struct SBaseSeg {
    CVector origin;
    CVector direction;
};

// A rectangle's four corners, in order around it.
struct SBaseRect {
    CVector C[4];
};

// A triangle with its edges and the three edge planes: unit M[k] = n x E[k]
// pointing into the triangle, d[k] = M[k] . (start of edge k); X lies inside
// edge k when M[k] . X >= d[k].
struct SSpaceTri : SEdgeTri {
    CVector M[3];
    float d[3];
};

void copyTri(SCollisionTri& dst, const SCollisionTri& src);
void computeEdges(SEdgeTri& tri);
void computePlanes(SSpaceTri& tri);

// ---------------------------------------------------------------------------
// Clipping and projections

// The point where the segment from p0 (signed distance d0) to p1 (d1) crosses the plane.
void intersectSgPn(float* out, float d0, float d1, const float* p0, const float* p1);
// Keeps the part of the list with m.x >= k (less a tolerance of FLT_EPSILON |k|).
// Never grows the list past its capacity.
void clipPolyPln(SCollidePointList& list, const float* m, float k);
// The same on the points only, carrying each kept point's reject bit along;
// created points are rejected unless keepNew.
void clipPolyPlnValid(SCollidePointListValid& list, const float* m, float k, bool keepNew);
// Clips the list to the prism over the triangle's edges.
void clipTri(SCollidePointList& list, const SEdgeTri& tri);
// The same with the reject mask: points made on edge e are kept when the
// triangle's flag bit e is set.
void clipTriValid(SCollidePointListValid& list, const SEdgeTri& tri);
// Clips the list to |axis_j . (x - centre)| <= half_j for the two axes j other than axis.
void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int axis);
// Clips the list to the four side planes of the rectangle.
void clipRect(SCollidePointList& list, const SBaseRect& rect);
// Clips the list to the side planes of a hull face whose loop is index.
void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const unsigned char* index,
                const SCollisionConvexHull& hull);
// Cuts the segment to the side planes of hull face `face` widened by 0.01 ft;
// false when nothing is left.
bool clipChSegment(CVector& p0, CVector& p1, int face, const SCollisionConvexHull& hull);
// Cuts triangle edge `edge` (p0 to p1) to the side planes of hull face `face`:
// an end left alone keeps its vertex's contact flag, a cut end takes the edge's.
bool clipChSegment(CVector& p0, CVector& p1, bool& flag0, bool& flag1, const SCollisionTri& tri, int edge,
                   int face, const SCollisionConvexHull& hull);
// Interval of the triangle's vertices on (x, y, z).
void projectTri(const SCollisionTri& tri, float x, float y, float z, float& min, float& max);
void projectBoxMin(const SBaseBox& box, const CVector& dir, float& min);
void projectBoxMax(const SBaseBox& box, const CVector& dir, float& max);
// Interval of the flat-ended tube on (x, y, z); a tube without an axis gives the
// empty interval [FLT_MAX, FLT_MIN].
void projectTube(const SBaseTube& tube, float x, float y, float z, float& min, float& max);
// The winning axis of a triangle-cylinder search.
struct SAxisResult {
    CVector normal; // unit: the way the cylinder moves to separate
    float depth;
    CVector point; // a contact point, for codes 4, 5 and 6
    // 1 triangle normal; 2, 3 cylinder axis (+, -); 4 end-face rim against an
    // edge; 5 side against the triangle's closest point; 6 edge across the
    // axis; 7 edge perpendicular to the axis.
    int32_t code;
};

// Separating axes of a one-sided triangle and a flat-ended cylinder: 0 when one
// separates them, else 1 with the axis of least depth in res.
int findAxisTriCyl(SAxisResult& res, const SSpaceTri& tri, const SCollisionCylinder& cyl);
// Parameters (0, 1 or 2, unsorted) where the line crosses the cylinder's surface.
int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cyl, float* t);

// Squared distance between the segments p + s d and q + t e, s and t in [0, 1],
// with the minimising pair stored through the pointers that are not null.
// Parallel segments (|d.d e.e - (d.e)²| below 1e-4) take fixed rules for the
// pair, so the answer repeats exactly.
float sqDistSegmentSegment(const CVector& p, const CVector& d, const CVector& q, const CVector& e, float* s,
                           float* t);

// ---------------------------------------------------------------------------
// Contact points of touching features (each overwrites the list)

void contactSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b);
// The non-parallel case; c = direction of a x direction of b. Leaves an empty
// list when the segments are too short to place the point.
void contactSgPln(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b, float cx, float cy,
                  float cz);
void contactColinearSgSg(SCollidePointList& list, const SBaseSeg& a, const SBaseSeg& b);
void contactTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
void contactNonCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
// Where the line p + t d enters (t0) and leaves (t1) the tube's infinite
// cylinder widened by extra; a grazing line gives t1 = -FLT_MAX. False, with
// t0 and t1 untouched, when it does not cross.
bool contactTubeLn(const SCollisionTube& tube, float extra, const float* p, const float* d, float& t0,
                   float& t1);

// ---------------------------------------------------------------------------
// Moving separating axes: triangle against triangle or oriented box

// The projection of a triangle or a box on one axis: which vertices lie at
// its ends.
struct SContactConfig {
    SContactConfig() = default;
    SContactConfig(const SContactConfig& src) { *this = src; }
    SContactConfig& operator=(const SContactConfig& src);

    // Triangle: 2 a face (all three at one value), 3 an edge low and a vertex
    // high, 4 a vertex low and an edge high, 5 a vertex at each end. Box: 6 a
    // face at each end, 7 an edge at each end, 8 a vertex at each end.
    int32_t kind;
    // Triangle: [0..2] the vertices by rising projection. Box: the low end's
    // face [0..3], edge [0..1] or vertex [0]; the high end's face [4..7],
    // edge [6..7] or vertex [7]; each face in order around it.
    int32_t index[8];
    float min;
    float mid; // the triangle's middle vertex; FLT_MIN for a box
    float max;
};

// The running state of one axis search.
struct SPrimPrimAS {
    SContactConfig config0; // both features' configurations on the axis that last raised tFirst
    SContactConfig config1;
    // 0 when feature 1 lay wholly below feature 0 on that axis, 1 the other
    // way round, 2 while never set (the features overlap at time 0).
    int32_t side;
    float tFirst;
    float tLast;
    CVector axis; // the axis that last raised tFirst, not unit
};

struct STriTriAS : SPrimPrimAS {
    const SEdgeTri* a; // feature 0
    const SEdgeTri* b; // feature 1
};

struct SBoxTriAS : SPrimPrimAS {
    const SEdgeTri* tri; // feature 0
    const SBaseBox* box; // feature 1
};

void getTriConfig(SContactConfig& cfg, const SCollisionTri& tri, float x, float y, float z);
// One axis with feature 1 moving by v relative to feature 0: false when it
// separates them over [0, tMax]; otherwise narrows [tFirst, tLast] and, when
// tFirst rises, saves the side, both configurations and the axis.
bool axisFind(SPrimPrimAS& as, float vx, float vy, float vz, float ax, float ay, float az,
              const SContactConfig& cfg0, const SContactConfig& cfg1, float tMax);
bool triTriAxisFind(STriTriAS& as, const CVector& v, const CVector& axis, float tMax);
bool boxTriAxisFind(SBoxTriAS& as, const CVector& v, const CVector& axis, float tMax);
// The same from plain intervals, saving nothing.
bool triTriAxisTest(STriTriAS& as, const CVector& v, const CVector& axis, float tMax);
// Whether a, moving by v relative to b, touches b within [0, tMax]; the first
// and last times go to the pointers that are not null.
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax, float* tFirst,
                float* tLast);
// The same, with the points where a (moved to the first time) and b touch.
bool intersectTriTri(const SEdgeTri& a, const SEdgeTri& b, const float* v, float tMax,
                     SCollidePointList& list, float* tFirst, float* tLast);
// Whether the triangles overlap now; touching counts as apart.
bool testTriTri(const SEdgeTri& a, const SEdgeTri& b);
bool isAxisSeperatingTriTri(float x, float y, float z, const SCollisionTri& a, const SCollisionTri& b);
// The box moving by v against the triangle: 0 no contact within [0, tMax];
// 1 contact, its points (with one normal, from the triangle toward the box)
// in list; 2 the two overlap at time 0 and the list is left alone.
int intersectTriBox(const SEdgeTri& tri, const SBaseBox& box, const float* v, float tMax,
                    SCollidePointList& list, float* tFirst, float* tLast);

// b's vertices with b's normal, clipped to a's prism.
void contactCoplanarTriTri(SCollidePointList& list, const SEdgeTri& a, const SEdgeTri& b);
// The segment's ends with the triangle's normal, clipped to its prism.
void contactSgTri(SCollidePointList& list, const SBaseSeg& s, const SEdgeTri& tri);
// The segment's ends, or the triangle's vertices, clipped to the rectangle (no normals).
void contactCoplanarSegRect(SCollidePointList& list, const SBaseSeg& s, const SBaseRect& rect);
void contactCoplanarTriRect(SCollidePointList& list, const SCollisionTri& tri, const SBaseRect& rect);
