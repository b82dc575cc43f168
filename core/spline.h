// Cubic curve maths for paths, cameras and swimming: one-dimensional cubics on
// 0..1, their three-dimensional form with bounds, length and closest-point
// search, and the cardinal spline basis through four keys.
#pragma once

#include "core/box3d.h"
#include "core/dirmat.h"

// f(t) = a t^3 + b t^2 + c t + d on 0..1.
class C1DCubicSpline {
public:
    float a, b, c, d;

    // Start value, start tangent, end tangent, end value (in that order).
    void setupHermite(float p0, float t0, float t1, float p1);
    void setupBezier(float p0, float p1, float p2, float p3);
    void setupQuadraticBezier(float p0, float p1, float p2);
    void setupLinear(float p0, float p1);
    // The Bezier control values of the curve.
    void extractBezier(float* p0, float* p1, float* p2, float* p3) const;

    float eval(float t) const { return a * t * t * t + b * t * t + c * t + d; }
    float derivative(float t) const { return 3.0f * a * t * t + 2.0f * b * t + c; }

    // The part between ta and tb re-expressed on 0..1; a constant when tb <= ta.
    void getSegment(float ta, float tb, C1DCubicSpline* out) const;
    // The range of the Bezier control values: it contains the curve on 0..1.
    void getExtentsFast(float* min, float* max) const;
};

class C3DCubicSpline {
public:
    C1DCubicSpline x, y, z;

    void setupHermite(const CVector& p0, const CVector& t0, const CVector& t1, const CVector& p1);
    void setupBezier(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3);
    void setupQuadraticBezier(const CVector& p0, const CVector& p1, const CVector& p2);
    void setupLinear(const CVector& p0, const CVector& p1);
    void extractBezier(CVector* p0, CVector* p1, CVector* p2, CVector* p3) const;
    CVector eval(float t) const { return {x.eval(t), y.eval(t), z.eval(t)}; }

    // A box containing the curve between ta and tb.
    void getSegmentExtentsFast(float ta, float tb, CBoundingBox3D* box) const;
    // The arc length, subdivided until each piece is within the tolerance.
    float approxLength(float tolerance) const;
    // The parameter between ta and tb (whose Bezier points are p0..p3) closest to
    // the point; lowers bestDistanceSq when it finds something closer, and returns
    // -1 when this part holds nothing closer than bestDistanceSq was.
    float findClosestTimeOnSegment(const CVector& point, float& bestDistanceSq, const CVector& p0,
                                   const CVector& p1, const CVector& p2, const CVector& p3, float ta,
                                   float tb) const;

private:
    float findClosestTimeOnSegment(const CVector& point, float& bestDistanceSq, const CVector& p0,
                                   const CVector& p1, const CVector& p2, const CVector& p3, float ta,
                                   float tb, int depth) const;
};

// The splitting recursions stop this deep and answer as if the piece were flat
// enough: a tolerance of 0 or control points that are not numbers would never
// stop splitting otherwise.
constexpr int kMaxSplineRecursionDepth = 24;

// The length of the Bezier curve; the tolerance must be above 0. Far from the
// origin the tolerance is raised to what floats there can tell apart, so the
// work stays bounded wherever the curve lies; `pieces`, when given, receives
// the number of pieces the length was summed from.
float approxBezierLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                         float tolerance, int* pieces = nullptr);
// 1 with *result = the parameter at which the curve reaches the length, or 0
// with *result = the curve's whole length when it is shorter.
int approxBezierParamForLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                               float length, float* result, float tolerance);
float distance(const CVector& a, const CVector& b);
// The angle moved by one turn towards reference when it lies more than pi away.
float wrapMe(float angle, float reference);

// The weights of a cardinal spline through keys P0..P3 at one parameter; the
// curve runs from P1 (u = 0) to P2 (u = 1).
class CSpline {
public:
    float w[4];  // position weights of P0..P3
    float dw[4]; // derivative weights

    // Tension 0 gives a Catmull-Rom spline.
    void setParameter(float u, float tension);
    // The weighted sum for angles, each key taken within pi of its neighbour.
    float angleRadians(float a0, float a1, float a2, float a3) const;
};
