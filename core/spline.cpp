// Cubic curves: set-up, evaluation, bounds, length, closest point and the
// cardinal basis.

#include "core/spline.h"

#include <algorithm>
#include <cmath>
#include <limits>

// --- one dimension -----------------------------------------------------------------------

void C1DCubicSpline::setupHermite(float p0, float t0, float t1, float p1) {
    // Solves f(0) = p0, f'(0) = t0, f(1) = p1 and f'(1) = t1 for the four coefficients. With
    // values 0 and 1 and both tangents 1, a and b come out 0 and c is 1: the straight line f(t) =
    // t.
    a = 2.0f * p0 + t0 + t1 - 2.0f * p1;
    b = -3.0f * p0 - 2.0f * t0 - t1 + 3.0f * p1;
    c = t0;
    d = p0;
}

void C1DCubicSpline::setupBezier(float p0, float p1, float p2, float p3) {
    // The Bernstein form multiplied out into powers of t. Control values 0, 1, 2, 3 give a = 0, b
    // = 0, c = 3, d = 0, so evenly spaced controls run at constant speed.
    a = p3 - 3.0f * p2 + 3.0f * p1 - p0;
    b = 3.0f * p0 - 6.0f * p1 + 3.0f * p2;
    c = 3.0f * p1 - 3.0f * p0;
    d = p0;
}

void C1DCubicSpline::setupQuadraticBezier(float p0, float p1, float p2) {
    // A zero cubic term lets eval, derivative and extractBezier treat the quadratic like any other
    // curve.
    a = 0.0f;
    b = p0 - 2.0f * p1 + p2;
    c = 2.0f * p1 - 2.0f * p0;
    d = p0;
}

void C1DCubicSpline::setupLinear(float p0, float p1) {
    a = 0.0f;
    b = 0.0f;
    c = p1 - p0;
    d = p0;
}

// Inverts setupBezier: c = 3(p1 - p0) yields p1, b then yields p2, and p3 is f(1). For c = 3 with
// the rest 0 it gives back 0, 1, 2, 3.
void C1DCubicSpline::extractBezier(float* p0, float* p1, float* p2, float* p3) const {
    *p0 = d;
    *p1 = d + c / 3.0f;
    *p2 = d + (2.0f * c + b) / 3.0f;
    *p3 = a + b + c + d;
}

void C1DCubicSpline::getSegment(float ta, float tb, C1DCubicSpline* out) const {
    const float s = tb - ta;
    if (s > 0.0f) {
        // The new parameter covers s of the old one per unit, so by the chain rule both tangents
        // shrink by s. For t^2 from 0.5 to 1, the values 0.25 and 1 with tangents 0.5 and 1 give
        // 0.25t^2 + 0.5t + 0.25, which is (0.5 + 0.5t)^2.
        out->setupHermite(eval(ta), s * derivative(ta), s * derivative(tb), eval(tb));
    } else {
        // With no forward span, the curve holds its value at ta; equal ends and zero tangents make
        // a, b and c vanish.
        const float v = eval(ta);
        out->setupHermite(v, 0.0f, 0.0f, v);
    }
}

// A Bezier curve never leaves the range of its control values, so no roots of the derivative are
// needed. The range can be wider than the curve: controls 0, 1, 1, 0 give 0 to 1, while the curve
// peaks at 0.75.
void C1DCubicSpline::getExtentsFast(float* min, float* max) const {
    float p[4];
    extractBezier(&p[0], &p[1], &p[2], &p[3]);
    float lo = p[0], hi = p[1];
    if (hi < lo) std::swap(lo, hi);
    for (int i = 2; i < 4; ++i) {
        if (p[i] < lo) lo = p[i];
        if (p[i] > hi) hi = p[i];
    }
    *min = lo;
    *max = hi;
}

// --- three dimensions --------------------------------------------------------------------

void C3DCubicSpline::setupHermite(const CVector& p0, const CVector& t0, const CVector& t1,
                                  const CVector& p1) {
    // The axes are independent cubics sharing one parameter, so each set-up simply runs once per
    // axis.
    x.setupHermite(p0.x, t0.x, t1.x, p1.x);
    y.setupHermite(p0.y, t0.y, t1.y, p1.y);
    z.setupHermite(p0.z, t0.z, t1.z, p1.z);
}

void C3DCubicSpline::setupBezier(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3) {
    x.setupBezier(p0.x, p1.x, p2.x, p3.x);
    y.setupBezier(p0.y, p1.y, p2.y, p3.y);
    z.setupBezier(p0.z, p1.z, p2.z, p3.z);
}

void C3DCubicSpline::setupQuadraticBezier(const CVector& p0, const CVector& p1, const CVector& p2) {
    x.setupQuadraticBezier(p0.x, p1.x, p2.x);
    y.setupQuadraticBezier(p0.y, p1.y, p2.y);
    z.setupQuadraticBezier(p0.z, p1.z, p2.z);
}

void C3DCubicSpline::setupLinear(const CVector& p0, const CVector& p1) {
    x.setupLinear(p0.x, p1.x);
    y.setupLinear(p0.y, p1.y);
    z.setupLinear(p0.z, p1.z);
}

void C3DCubicSpline::extractBezier(CVector* p0, CVector* p1, CVector* p2, CVector* p3) const {
    x.extractBezier(&p0->x, &p1->x, &p2->x, &p3->x);
    y.extractBezier(&p0->y, &p1->y, &p2->y, &p3->y);
    z.extractBezier(&p0->z, &p1->z, &p2->z, &p3->z);
}

void C3DCubicSpline::getSegmentExtentsFast(float ta, float tb, CBoundingBox3D* box) const {
    // One scratch cubic serves all three axes because getSegment overwrites all its coefficients.
    // The six box sides are all written, so the box needs no preparation; when tb <= ta it shrinks
    // to the point at ta.
    C1DCubicSpline part;
    x.getSegment(ta, tb, &part);
    part.getExtentsFast(&box->min.x, &box->max.x);
    y.getSegment(ta, tb, &part);
    part.getExtentsFast(&box->min.y, &box->max.y);
    z.getSegment(ta, tb, &part);
    part.getExtentsFast(&box->min.z, &box->max.z);
}

float C3DCubicSpline::approxLength(float tolerance) const {
    CVector p0, p1, p2, p3;
    extractBezier(&p0, &p1, &p2, &p3);
    return approxBezierLength(p0, p1, p2, p3, tolerance);
}

float C3DCubicSpline::findClosestTimeOnSegment(const CVector& point, float& bestDistanceSq, const CVector& p0,
                                               const CVector& p1, const CVector& p2, const CVector& p3,
                                               float ta, float tb) const {
    // The caller's bestDistanceSq is the starting bound: a large value searches without limit, a
    // small one ignores anything farther away.
    return findClosestTimeOnSegment(point, bestDistanceSq, p0, p1, p2, p3, ta, tb, 0);
}

float C3DCubicSpline::findClosestTimeOnSegment(const CVector& point, float& bestDistanceSq, const CVector& p0,
                                               const CVector& p1, const CVector& p2, const CVector& p3,
                                               float ta, float tb, int depth) const {
    // Branch and bound: test the midpoint, split there, and descend only into halves that could
    // still beat the best distance. Only midpoints are sampled, so ta and tb themselves are
    // approached but never returned by the first call.
    const float m = (ta + tb) * 0.5f;
    const CVector M = eval(m);
    float result = -1.0f;
    const float dSq = point.distanceSqTo(M);
    if (dSq < bestDistanceSq) {
        bestDistanceSq = dSq;
        result = m;
    }
    // From 0 to 1 the width falls below 0.0001 at depth 14 (1/16384), well before the depth bound.
    if (tb - ta < 0.0001f || depth >= kMaxSplineRecursionDepth) return result;

    // De Casteljau's split at the middle gives each half its own Bezier points. The joint M comes
    // from eval, so p0..p3 must describe this same curve between ta and tb.
    const CVector p01 = (p0 + p1) * 0.5f, p12 = (p1 + p2) * 0.5f, p23 = (p2 + p3) * 0.5f;
    const CVector p012 = (p01 + p12) * 0.5f, p123 = (p12 + p23) * 0.5f;
    struct SHalf {
        CVector q0, q1, q2, q3;
        float ta, tb;
        CBoundingBox3D box;
    } halves[2] = {{p0, p01, p012, M, ta, m, {}}, {M, p123, p23, p3, m, tb, {}}};
    // Each half lies inside the box of its control points, so the distance to the box is a lower
    // bound on the distance to the curve.
    for (SHalf& h : halves) {
        h.box.empty();
        h.box.add(h.q0);
        h.box.add(h.q1);
        h.box.add(h.q2);
        h.box.add(h.q3);
    }
    // The nearer half first, the right one on a tie.
    const bool leftFirst =
        point.distanceSqTo(halves[0].box.center()) < point.distanceSqTo(halves[1].box.center());
    for (int k = 0; k < 2; ++k) {
        const SHalf& h = halves[leftFirst ? k : 1 - k];
        // A half this small (size 0.01 or less) is not searched; the midpoint already tested is
        // one of its ends and stands for it.
        if (h.box.size().lengthSq() <= 0.0001f) continue;
        // Tested after the first half has been searched, so a hit there has already lowered
        // bestDistanceSq and may rule out the second half.
        if (!(point.distanceSqTo(h.box.closestPointTo(point)) < bestDistanceSq)) continue;
        const float t =
            findClosestTimeOnSegment(point, bestDistanceSq, h.q0, h.q1, h.q2, h.q3, h.ta, h.tb, depth + 1);
        // A result of 0 or more means the call lowered bestDistanceSq, so the later hit is the
        // closer one. This relies on parameters not being negative, as -1 marks no hit.
        if (t >= 0.0f) result = t;
    }
    return result;
}

// --- length ------------------------------------------------------------------------------

namespace {

// The two halves of a Bezier curve split at its middle.
void splitBezier(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3, CVector* left,
                 CVector* right) {
    // Weights 1, 3, 3, 1 over 8 are the curve at t = 0.5. Coordinates 0, 0, 8, 8 split into 0, 0,
    // 2, 4 and 4, 6, 8, 8.
    const CVector m = (p0 + p1 * 3.0f + p2 * 3.0f + p3) / 8.0f;
    left[0] = p0;
    left[1] = (p0 + p1) * 0.5f;
    left[2] = (p0 + p1 * 2.0f + p2) * 0.25f;
    left[3] = m;
    right[0] = m;
    right[1] = (p1 + p2 * 2.0f + p3) * 0.25f;
    right[2] = (p2 + p3) * 0.5f;
    right[3] = p3;
}

float bezierLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                   float tolerance, int depth, int* pieces) {
    // The curve is at least as long as its chord and at most as long as its control polygon, so
    // their mean is off by at most half the gap.
    const float chord = distance(p0, p3);
    const float polygon = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
    if (chord + tolerance > polygon || depth >= kMaxSplineRecursionDepth) {
        ++*pieces;
        return (chord + polygon) * 0.5f;
    }
    // The tolerance is passed down undivided: it bounds the gap of each piece, not of the whole
    // curve. Four pieces accepted at 0.01 can add up to an error of almost 0.02.
    CVector l[4], r[4];
    splitBezier(p0, p1, p2, p3, l, r);
    return bezierLength(l[0], l[1], l[2], l[3], tolerance, depth + 1, pieces) +
           bezierLength(r[0], r[1], r[2], r[3], tolerance, depth + 1, pieces);
}

// Walks the pieces from the start of the curve, using up length as it goes. The result is a
// parameter local to this piece when 1 is returned, and the piece's own length when 0 is returned.
int bezierParamForLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                         float length, float* result, float tolerance, int depth) {
    const float chord = distance(p0, p3);
    const float polygon = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
    if (chord + tolerance >= polygon || depth >= kMaxSplineRecursionDepth) {
        const float L = (chord + polygon) * 0.5f;
        // The piece is used up; its length goes back so that the caller can subtract it. Otherwise
        // the parameter is interpolated linearly within the piece, with 0 for a piece of no
        // length.
        if (L < length) {
            *result = L;
            return 0;
        }
        *result = L > 0.0f ? length / L : 0.0f;
        return 1;
    }
    CVector l[4], r[4];
    splitBezier(p0, p1, p2, p3, l, r);
    float left;
    if (bezierParamForLength(l[0], l[1], l[2], l[3], length, &left, tolerance, depth + 1)) {
        *result = left * 0.5f;
        return 1;
    }
    // Here left holds the length of the left half, and the right half is asked for the remainder.
    // With halves of length 4 and a target of 6, the right half finds 2/4 = 0.5, which maps to 0.5
    // + 0.25 = 0.75.
    float right;
    if (bezierParamForLength(r[0], r[1], r[2], r[3], length - left, &right, tolerance, depth + 1)) {
        *result = 0.5f + right * 0.5f;
        return 1;
    }
    *result = left + right;
    return 0;
}

// The tolerance a curve's splitting works to. Chord and polygon are floats: a
// few units in the last place of the curve's largest coordinate or of its
// polygon, they differ by rounding alone, and a finer tolerance would split
// every piece to the depth bound (16 million pieces a call) however straight
// it is. So the caller's tolerance is raised to 8 such units (2^-20 of that
// scale); it stays as given for curves within about 1,000 ft of the origin.
// A curve with a coordinate that is not finite is not split at all (-1).
float splittingTolerance(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                         float tolerance) {
    constexpr float kRoundingScale = 1.0f / 1048576.0f; // 2^-20
    // The polygon length must stay first in the list below: a coordinate that is not a number
    // makes it NaN, and std::max keeps a leading NaN because comparisons with it are false.
    float scale = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
    for (const CVector* p : {&p0, &p1, &p2, &p3})
        scale = std::max({scale, std::fabs(p->x), std::fabs(p->y), std::fabs(p->z)});
    // Written as a negation so that NaN fails it as well as infinity.
    if (!(scale <= std::numeric_limits<float>::max())) return -1.0f;
    return std::max(tolerance, scale * kRoundingScale);
}

} // namespace

float approxBezierLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                         float tolerance, int* pieces) {
    int count = 0;
    const float splitting = splittingTolerance(p0, p1, p2, p3, tolerance);
    // A negative tolerance starts the recursion at its depth bound, so the whole curve counts as
    // one piece.
    const float length =
        bezierLength(p0, p1, p2, p3, splitting, splitting < 0.0f ? kMaxSplineRecursionDepth : 0, &count);
    if (pieces) *pieces = count;
    return length;
}

int approxBezierParamForLength(const CVector& p0, const CVector& p1, const CVector& p2, const CVector& p3,
                               float length, float* result, float tolerance) {
    const float splitting = splittingTolerance(p0, p1, p2, p3, tolerance);
    return bezierParamForLength(p0, p1, p2, p3, length, result, splitting,
                                splitting < 0.0f ? kMaxSplineRecursionDepth : 0);
}

float distance(const CVector& a, const CVector& b) {
    return (a - b).length();
}

float wrapMe(float angle, float reference) {
    // Moves by one turn at most, so an angle more than 3 pi away stays out of range. With
    // reference -1, 3.5 becomes about -2.78.
    if (angle < reference - kPi) return angle + k2Pi;
    if (angle > reference + kPi) return angle - k2Pi;
    return angle;
}

// --- cardinal basis ----------------------------------------------------------------------

void CSpline::setParameter(float u, float tension) {
    // Tension 0 gives tau 0.5 and tension 1 gives 0, which removes the outer keys. The weights w
    // sum to 1 for any u; at u = 0.5 and tension 0 they are -0.0625, 0.5625, 0.5625, -0.0625.
    const float tau = (1.0f - tension) * 0.5f;
    const float u2 = u * u, u3 = u2 * u;
    w[0] = -tau * u3 + 2.0f * tau * u2 - tau * u;
    w[1] = (2.0f - tau) * u3 + (tau - 3.0f) * u2 + 1.0f;
    w[2] = (tau - 2.0f) * u3 + (3.0f - 2.0f * tau) * u2 + tau * u;
    w[3] = tau * u3 - tau * u2;
    dw[0] = -3.0f * tau * u2 + 4.0f * tau * u - tau;
    dw[1] = 3.0f * (2.0f - tau) * u2 + 2.0f * (tau - 3.0f) * u;
    dw[2] = 3.0f * (tau - 2.0f) * u2 + 2.0f * (3.0f - 2.0f * tau) * u + tau;
    dw[3] = 3.0f * tau * u2 - 2.0f * tau * u;
}

float CSpline::angleRadians(float a0, float a1, float a2, float a3) const {
    const float b0 = wrapMe(a0, a1);
    const float b2 = wrapMe(a2, a1);
    // Wrapped against b2, not a2, so the keys form one unbroken run. Keys 3.0 and -3.0 blend from
    // 3.0 to about 3.28, not back through 0. The sum is not wrapped again and can lie beyond pi.
    const float b3 = wrapMe(a3, b2);
    return w[0] * b0 + w[1] * a1 + w[2] * b2 + w[3] * b3;
}
