// Geometric kernels shared by the colliders: sphere contacts, closest points
// of lines, segments and boxes, segment clipping and polynomial roots.
#pragma once

#include "core/dirmat.h"
#include "physics/collision_kernel.h"

// 1 with one contact written (position, normal, depth), 0 when apart.
int CollideSpheres(const float* c1, float r1, const float* c2, float r2, ContactGeom* contact);
// Parameters of the closest points of the lines pa + alpha·ua and pb + beta·ub (unit directions).
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta);
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2);
// The closest points of segment p1-p2 and the solid box (centre c, rotation R, full sides).
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret);
// Squared distance of two segments; s and t (each may be null) get the closest points' parameters.
float ClosestSegSeg(const float* p0, const float* p1, const float* q0, const float* q1, float* s, float* t);
// Parameters where the line p + t·d meets the circle (centre c, radius r) in ascending order.
int ClipLineCircle(const float* p, const float* d, const float* c, float r, float t[2]);
int clipSegToBox(CVector& a, CVector& b, const CVector& centre, const float* R, const CVector& halfSides);
int clipSegToBoxAxis(CVector& a, CVector& b, const float* axis, float h);

// Squared distance from the point p to the circle (centre c, radius r) in the
// plane whose normal is R's second column; the nearest circle point to q when
// q is not null (FLT_MAX three times for a point on the circle's axis).
float dt2CIPT(const float* c, const float* R, float r, float px, float py, float pz, float* q);
// Squared distance from the segment s0 + t·d, t in [0, 1], to that circle, with
// the nearest circle point and t; FLT_MAX, outputs untouched, when no
// stationary point is found.
float dt2CISG(const float* c, const float* R, float r, const float* s0, const float* d, float* q, float* t);

// Real roots of c0 + c1·x (+ c2·x² + c3·x³ + c4·x⁴); a leading coefficient
// within tol of 0 drops the degree. Roots are neither sorted nor unique.
int CalcRootA(float* roots, int& n, float c0, float c1, float tol);
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float tol);
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float tol);
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float c4, float tol);

// A two-dimensional ellipse for the cylinder rim tests: centre (not read by
// distPtEll, points are given relative to it), two perpendicular unit axes and
// the semi-axes along them.
struct SEllipse {
    float centre[2];
    float axis1[2];
    float axis2[2];
    float a; // along axis1
    float b; // along axis2
};
static_assert(sizeof(SEllipse) == 32);

// Signed distance (positive outside) from the point p, relative to the centre,
// to the ellipse, with the nearest ellipse point q and the unit outward normal n
// there. root 0 starts the search from the outside estimate; any other value
// from the other stationary branch, which reaches the far side of the ellipse.
float distPtEll(const float* p, const SEllipse& e, float* q, float* n, int root);
