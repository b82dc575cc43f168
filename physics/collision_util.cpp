// Geometric kernels shared by the colliders.
#include "physics/collision_util.h"

#include "physics/rotation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Computes contacts, closest points, clipped segments and polynomial roots from plain float arrays
// and CVector pairs, keeping no state between calls. Segment and box queries minimise a squared
// distance, walking through the regions where its formula changes. The root finders form a chain:
// a quartic falls back to a cubic, then a quadratic, then a line as leading coefficients vanish,
// and a true quartic also solves a cubic on its way. dt2CISG feeds that chain with its stationary
// condition and scores the roots through dt2CIPT. Rotations are stored in rows of four floats, so
// column i is R[i], R[4 + i], R[8 + i].
float cbrtSigned(float v) {
    return static_cast<float>(std::cbrt(static_cast<double>(v)));
}

// The root finders branch on the sign of a discriminant, so rounding noise must become an exact 0:
// 5e-8 takes the repeated-root branch instead of giving two nearly equal roots, and -5e-8 does not
// lose the root altogether.
float snapToZero(float v) {
    return std::fabs(v) <= FLT_EPSILON ? 0.0f : v;
}

void sub3(float* out, const float* a, const float* b) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

void setPoint(float* out, const float* p) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

// p + k·d.
void pointAlong(float* out, const float* p, float k, const float* d) {
    out[0] = p[0] + k * d[0];
    out[1] = p[1] + k * d[1];
    out[2] = p[2] + k * d[2];
}

// The parameter in [0, 1] of the least value of a·s² + 2b·s + ... along one edge of the square.
float edgeMinimum(float linear, float quadratic) {
    // The function is quadratic·s² + 2·linear·s, whose slope at 0 has the sign of linear, so a
    // value that is not negative puts the minimum at 0. With linear -2 and quadratic 8 the result
    // is 0.25.
    if (linear >= 0.0f) return 0.0f;
    // This also catches a zero quadratic term, so the division below has a positive divisor.
    if (-linear >= quadratic) return 1.0f;
    return -linear / quadratic;
}

} // namespace

// The normal points from sphere 2 to sphere 1 and the position lies midway between the two facing
// surface points. With radii 1 and 2 and centres 2 apart, depth is 1 and k is 0.5·(2 - 1 - 2) =
// -0.5, so the contact sits half a unit from c1 towards c2.
int CollideSpheres(const float* c1, float r1, const float* c2, float r2, ContactGeom* contact) {
    float d[3];
    sub3(d, c1, c2);
    float dist = dmath::sqrt(dDOT(d, d));
    if (dist > r1 + r2) return 0;
    // Coincident centres give no direction to normalise, so a fixed x normal stands in and the
    // division by dist is avoided.
    if (dist <= 0.0f) {
        setPoint(contact->pos, c1);
        contact->normal[0] = 1.0f;
        contact->normal[1] = 0.0f;
        contact->normal[2] = 0.0f;
        contact->depth = r1 + r2;
        return 1;
    }
    float inv = 1.0f / dist;
    for (int i = 0; i < 3; ++i) contact->normal[i] = d[i] * inv;
    float k = 0.5f * (r2 - r1 - dist);
    pointAlong(contact->pos, c1, k, contact->normal);
    contact->depth = r1 + r2 - dist;
    return 1;
}

// Solves the two conditions that the joining line is perpendicular to both directions. For the x
// axis through the origin and a y-directed line through (3, -4, 1), k is 0, q1 is 3 and q2 is 4,
// so alpha is 3 and beta is 4: the points (3, 0, 0) and (3, 0, 1).
void LineClosestApproach(const float* pa, const float* ua, const float* pb, const float* ub, float* alpha,
                         float* beta) {
    float p[3];
    sub3(p, pb, pa);
    float k = dDOT(ua, ub);
    float q1 = dDOT(ua, p);
    float q2 = -dDOT(ub, p);
    float den = 1.0f - k * k;
    // For unit directions den is the squared sine of the angle between the lines. Below about 0.57
    // degrees the solution is badly conditioned, so both parameters become 0, which names pa and
    // pb themselves.
    if (den <= 0.0001f) {
        *alpha = 0.0f;
        *beta = 0.0f;
        return;
    }
    den = 1.0f / den;
    *alpha = (q1 + k * q2) * den;
    *beta = (k * q1 + q2) * den;
}

// Tries the four end pairs, then an end against the inside of the other segment, then both
// insides, and returns at the first match. The order matters: the last stage does not clamp its
// parameters, because the earlier ones have dealt with the ends.
void ClosestLineSegmentPoints(const float* a1, const float* a2, const float* b1, const float* b2, float* cp1,
                              float* cp2) {
    float A[3], B[3], d[3];
    sub3(A, a2, a1);
    sub3(B, b2, b1);

    // Vertex against vertex.
    struct {
        const float* a;
        const float* b;
        bool aUp;   // A·(b - a) must be >= 0 (else <= 0)
        bool bDown; // B·(b - a) must be <= 0 (else >= 0)
    } const pairs[] = {
        {a1, b1, false, false}, {a1, b2, false, true}, {a2, b1, true, false}, {a2, b2, true, true}};
    for (const auto& pr : pairs) {
        sub3(d, pr.b, pr.a);
        float ka = dDOT(A, d), kb = dDOT(B, d);
        // Both tests passing means that moving inwards from either end cannot shorten the gap,
        // which is enough for this pair of ends to be the nearest.
        if ((pr.aUp ? ka >= 0.0f : ka <= 0.0f) && (pr.bDown ? kb <= 0.0f : kb >= 0.0f)) {
            setPoint(cp1, pr.a);
            setPoint(cp2, pr.b);
            return;
        }
    }

    float la = dDOT(A, A), lb = dDOT(B, B);
    // Edge against vertex: the vertex projects inside the other segment and
    // is the nearer end of its own segment to that projection.
    if (la > 0.0f) {
        const float* ends[2] = {b1, b2};
        for (int e = 0; e < 2; ++e) {
            sub3(d, ends[e], a1);
            float t = dDOT(A, d) / la;
            // A projection on or beyond an end belongs to the end pairs tried above.
            if (t <= 0.0f || t >= 1.0f) continue;
            float pa[3], back[3];
            pointAlong(pa, a1, t, A);
            sub3(back, ends[e], pa);
            float k = dDOT(B, back);
            if (e == 0 ? k >= 0.0f : k <= 0.0f) {
                setPoint(cp1, pa);
                setPoint(cp2, ends[e]);
                return;
            }
        }
    }
    if (lb > 0.0f) {
        const float* ends[2] = {a1, a2};
        for (int e = 0; e < 2; ++e) {
            sub3(d, ends[e], b1);
            float t = dDOT(B, d) / lb;
            if (t <= 0.0f || t >= 1.0f) continue;
            float pb[3], back[3];
            pointAlong(pb, b1, t, B);
            sub3(back, ends[e], pb);
            float k = dDOT(A, back);
            if (e == 0 ? k >= 0.0f : k <= 0.0f) {
                setPoint(cp1, ends[e]);
                setPoint(cp2, pb);
                return;
            }
        }
    }

    // Edge against edge.
    float k = dDOT(A, B);
    float det = la * lb - k * k;
    // Parallel segments have no single nearest pair here, so the first ends are returned instead
    // of dividing by zero.
    if (det <= 0.0f) {
        setPoint(cp1, a1);
        setPoint(cp2, b1);
        return;
    }
    sub3(d, b1, a1);
    float q1 = dDOT(A, d), q2 = dDOT(B, d);
    float alpha = (lb * q1 - k * q2) / det;
    float beta = (k * q1 - la * q2) / det;
    pointAlong(cp1, a1, alpha, A);
    pointAlong(cp2, b1, beta, B);
}

// Works in the box's frame and follows the squared distance along the segment. That function is
// convex and its derivative is linear between the points where the segment crosses a face plane,
// so the loop steps from crossing to crossing until the derivative reaches zero or the segment
// ends.
void ClosestLineBoxPoints(const float* p1, const float* p2, const float* c, const float* R, const float* side,
                          float* lret, float* bret) {
    float tmp[3], s[3], v[3], sign[3], h[3], tanchor[3];
    int region[3];
    sub3(tmp, p1, c);
    dMULTIPLY1_331(s, R, tmp);
    sub3(tmp, p2, p1);
    dMULTIPLY1_331(v, R, tmp);
    for (int i = 0; i < 3; ++i) {
        sign[i] = 1.0f;
        // Mirroring an axis makes its motion non-negative, so the point can pass a slab in one
        // direction alone and region can only grow. sign undoes the mirroring on the final box
        // point.
        if (v[i] < 0.0f) {
            s[i] = -s[i];
            v[i] = -v[i];
            sign[i] = -1.0f;
        }
        h[i] = 0.5f * side[i];
    }
    for (int i = 0; i < 3; ++i) {
        if (v[i] > 0.0f) {
            if (s[i] < -h[i]) {
                // region is -1 below the slab, 0 within it and 1 above. tanchor is the parameter
                // at which the line meets the next face, or the face already passed when region is
                // 1.
                region[i] = -1;
                tanchor[i] = (-h[i] - s[i]) / v[i];
            } else {
                region[i] = s[i] > h[i] ? 1 : 0;
                tanchor[i] = (h[i] - s[i]) / v[i];
            }
        } else {
            region[i] = 0;
            // An axis without motion adds nothing to the derivative, and 2 lies past the segment's
            // end, so it is not picked as a crossing.
            tanchor[i] = 2.0f;
        }
    }
    // Half the derivative of the squared distance. An axis outside its slab is v·(t - tanchor)
    // from the face, and its square contributes v²·(t - tanchor).
    auto derivative = [&](float at) {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
            if (region[i]) sum += v[i] * v[i] * (at - tanchor[i]);
        return sum;
    };

    float t = 0.0f;
    float dd = derivative(0.0f);
    // A derivative that is not negative at the start means the distance does not shrink along the
    // segment, so t stays 0.
    if (dd < 0.0f) {
        for (;;) {
            float next = 1.0f;
            for (int i = 0; i < 3; ++i)
                if (tanchor[i] > t && tanchor[i] < 1.0f && tanchor[i] < next) next = tanchor[i];
            float dn = derivative(next);
            if (dn >= 0.0f) {
                // Interpolates the zero between two crossings. On one axis with s = -3, v = 4 and
                // h = 1, the near face is met at 0.5; dd is -8 and dn is 0, so t becomes 0.5,
                // where the point touches the face.
                t = t - dd * (next - t) / (dn - dd);
                break;
            }
            for (int i = 0; i < 3; ++i) {
                // Exact comparison works because next was copied from one of these values, and
                // ties advance together. An axis entering its slab now waits for the far face; one
                // leaving it gets the same anchor again, from which its distance is measured.
                if (tanchor[i] == next) {
                    tanchor[i] = (h[i] - s[i]) / v[i];
                    region[i]++;
                }
            }
            t = next;
            dd = dn;
            if (t >= 1.0f) {
                t = 1.0f;
                break;
            }
        }
    }

    for (int i = 0; i < 3; ++i) lret[i] = p1[i] + t * (p2[i] - p1[i]);
    for (int i = 0; i < 3; ++i) {
        float x = s[i] + t * v[i];
        // Clamping gives the nearest point of the solid box, so a segment point inside the box is
        // its own answer.
        if (x < -h[i]) x = -h[i];
        if (x > h[i]) x = h[i];
        tmp[i] = x * sign[i];
    }
    dMULTIPLY0_331(bret, R, tmp);
    for (int i = 0; i < 3; ++i) bret[i] += c[i];
}

// Minimises a·s² + 2b·st + c·t² + 2d·s + 2e·t + f over the unit square. The unconstrained minimum
// picks one of nine regions, and outside the square the search moves to one edge through
// edgeMinimum.
float ClosestSegSeg(const float* p0, const float* p1, const float* q0, const float* q1, float* sOut,
                    float* tOut) {
    float D0[3], D1[3], w[3];
    sub3(D0, p1, p0);
    sub3(D1, q1, q0);
    sub3(w, p0, q0);
    float a = dDOT(D0, D0), b = -dDOT(D0, D1), c = dDOT(D1, D1);
    float d = dDOT(D0, w), e = -dDOT(D1, w), f = dDOT(w, w);
    float det = std::fabs(a * c - b * b);
    float s, t;
    if (det >= FLT_EPSILON) {
        // s and t are still multiplied by det here, so the range tests compare with det and the
        // division waits until the minimum is known to lie inside.
        s = b * e - c * d;
        t = b * d - a * e;
        if (s >= 0.0f) {
            if (s <= det) {
                if (t >= 0.0f) {
                    if (t <= det) {
                        s /= det;
                        t /= det;
                    } else {
                        t = 1.0f;
                        s = edgeMinimum(b + d, a);
                    }
                } else {
                    t = 0.0f;
                    s = edgeMinimum(d, a);
                }
            } else if (t >= 0.0f) {
                if (t <= det) {
                    s = 1.0f;
                    t = edgeMinimum(b + e, c);
                } else if (-(b + d) < a) { // corner (1, 1): the least lies on t = 1
                    t = 1.0f;
                    s = edgeMinimum(b + d, a);
                } else {
                    s = 1.0f;
                    t = edgeMinimum(b + e, c);
                }
            } else if (-d < a) { // corner (1, 0)
                t = 0.0f;
                s = edgeMinimum(d, a);
            } else {
                s = 1.0f;
                t = edgeMinimum(b + e, c);
            }
        } else if (t >= 0.0f) {
            if (t <= det) {
                s = 0.0f;
                t = edgeMinimum(e, c);
            } else if (b + d < 0.0f) { // corner (0, 1)
                t = 1.0f;
                s = edgeMinimum(b + d, a);
            } else {
                s = 0.0f;
                t = edgeMinimum(e, c);
            }
        } else if (d < 0.0f) { // corner (0, 0)
            t = 0.0f;
            s = edgeMinimum(d, a);
        } else {
            s = 0.0f;
            t = edgeMinimum(e, c);
        }
    } else if (b > 0.0f) { // parallel, opposite directions
        // q0 projects at or behind p0, and the second segment runs further back, so the two starts
        // are nearest.
        if (d >= 0.0f) {
            s = 0.0f;
            t = 0.0f;
        } else if (-d <= a) {
            s = -d / a;
            t = 0.0f;
        } else {
            s = 1.0f;
            float k = a + d;
            // q0 lies beyond p1, so s is 1 and t walks back towards it. With p from 0 to 1 and q
            // from 3 to -1 on one line, a is 1, b is 4 and d is -3, so k is -2 and t is 0.5, which
            // meets p1.
            t = -k >= b ? 1.0f : -k / b;
        }
    } else { // parallel, same direction
        if (-d >= a) {
            s = 1.0f;
            t = 0.0f;
        } else if (d <= 0.0f) {
            s = -d / a;
            t = 0.0f;
        } else {
            s = 0.0f;
            t = d >= -b ? 1.0f : -d / b;
        }
    }
    if (sOut) *sOut = s;
    if (tOut) *tOut = t;
    // Rounding can leave the square of touching segments slightly below zero; fabs keeps the
    // result non-negative.
    return std::fabs(a * s * s + 2.0f * b * s * t + c * t * t + 2.0f * d * s + 2.0f * e * t + f);
}

int ClipLineCircle(const float* p, const float* d, const float* c, float r, float t[2]) {
    float w[3];
    sub3(w, p, c);
    float A = dDOT(d, d), B = dDOT(w, d), C = dDOT(w, w) - r * r;
    float disc = B * B - A * C;
    if (disc > 0.0f) {
        float root = dmath::sqrt(disc);
        // Solves A·t² + 2B·t + C = 0. Where C outweighs A, the forms below avoid subtracting
        // nearly equal numbers.
        if (std::fabs(A) >= std::fabs(C)) {
            t[0] = (-B - root) / A;
            t[1] = (-B + root) / A;
        } else if (B >= 0.0f) {
            // B and root add without cancellation, and the other root follows from the product
            // C/A. With A = 1, B = 3 and C = 5, root is 2, t[1] is -1 and t[0] is -5.
            t[1] = C * (-1.0f / (B + root));
            t[0] = C / (A * t[1]);
        } else {
            t[0] = C * (-1.0f / (B - root));
            t[1] = C / (A * t[0]);
        }
        return 2;
    }
    if (disc == 0.0f) {
        t[0] = -B / A;
        return 1;
    }
    return 0;
}

// The ends are relative to the box centre. Returns 2 with the kept part in a and b, or 0 before
// either is changed. With projections 0 and 4 and h = 1, b moves (4 - 1)/(4 - 0) = 0.75 of the way
// to a.
int clipSegToBoxAxis(CVector& a, CVector& b, const float* axis, float h) {
    float ta = a.x * axis[0] + a.y * axis[1] + a.z * axis[2];
    float tb = b.x * axis[0] + b.y * axis[1] + b.z * axis[2];
    if (tb > h) {
        if (ta > h) return 0;
        b = b + (a - b) * ((tb - h) / (tb - ta));
        // The lower face is tested against the clipped end, so a segment crossing the whole slab
        // is cut at both faces.
        tb = h;
    } else if (ta > h) {
        a = a + (b - a) * ((ta - h) / (ta - tb));
        ta = h;
    }
    if (tb < -h) {
        if (ta < -h) return 0;
        b = b + (a - b) * ((tb + h) / (tb - ta));
    } else if (ta < -h) {
        a = a + (b - a) * ((ta + h) / (ta - tb));
    }
    return 2;
}

int clipSegToBox(CVector& a, CVector& b, const CVector& centre, const float* R, const CVector& halfSides) {
    CVector la = a - centre, lb = b - centre;
    const float half[3] = {halfSides.x, halfSides.y, halfSides.z};
    for (int i = 0; i < 3; ++i) {
        const float axis[3] = {R[i], R[4 + i], R[8 + i]};
        if (!clipSegToBoxAxis(la, lb, axis, half[i])) return 0;
    }
    // The axes clip local copies in turn, and the caller's ends are written once something has
    // survived them all; a miss leaves them unchanged.
    a = la + centre;
    b = lb + centre;
    return 1;
}

// A slope below tol reports no root even when c0 is also near 0, so n stays usable as a loop
// count.
int CalcRootA(float* roots, int& n, float c0, float c1, float tol) {
    if (std::fabs(c1) >= tol) {
        roots[0] = -c0 / c1;
        n = 1;
        return 1;
    }
    n = 0;
    return 0;
}

int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float tol) {
    if (std::fabs(c2) <= tol) return CalcRootA(roots, n, c0, c1, tol);
    float disc = snapToZero(c1 * c1 - 4.0f * c2 * c0);
    if (disc < 0.0f) {
        n = 0;
        return 0;
    }
    if (disc > 0.0f) {
        float root = dmath::sqrt(disc);
        roots[0] = (-c1 - root) / (2.0f * c2);
        roots[1] = (-c1 + root) / (2.0f * c2);
        n = 2;
    } else {
        roots[0] = -c1 / (2.0f * c2);
        n = 1;
    }
    return 1;
}

// Substituting x = y - A/3 leaves y³ + p·y + 2q = 0, and the sign of D tells one real root from
// three.
int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float tol) {
    if (std::fabs(c3) <= tol) return CalcRootA(roots, n, c0, c1, c2, tol);
    float inv = 1.0f / c3;
    float A = c2, B = c1, C = c0;
    if (inv != 1.0f) {
        A *= inv;
        B *= inv;
        C *= inv;
    }
    float shift = A / 3.0f;
    float p = B - A * A / 3.0f;
    float q = 0.5f * (A * (2.0f * A * A - 9.0f * B) / 27.0f + C);
    float D = snapToZero(q * q + p * p * p / 27.0f);
    if (D > 0.0f) {
        float root = dmath::sqrt(D);
        roots[0] = cbrtSigned(-q + root) + cbrtSigned(-q - root) - shift;
        n = 1;
    } else if (D < 0.0f) {
        // D below 0 forces p below 0, so the square root is real. For x³ - 6x² + 11x - 6, p is -1,
        // q is 0, phi is 30 degrees and shift is -2, giving the roots 3, 1 and 2.
        float rho = dmath::sqrt(-p / 3.0f);
        float phi = dmath::atan2(dmath::sqrt(-D), -q) / 3.0f;
        float cp = dmath::cos(phi), sp = dmath::sin(phi);
        const float root3 = 1.7320508f;
        roots[0] = 2.0f * rho * cp - shift;
        roots[1] = -rho * (cp + root3 * sp) - shift;
        roots[2] = -rho * (cp - root3 * sp) - shift;
        n = 3;
    } else {
        // D of 0 means a repeated root, which is listed twice, so n is 3 with duplicates.
        float u = cbrtSigned(-q);
        roots[0] = 2.0f * u - shift;
        roots[1] = -u - shift;
        roots[2] = -u - shift;
        n = 3;
    }
    return 1;
}

int CalcRootA(float* roots, int& n, float c0, float c1, float c2, float c3, float c4, float tol) {
    if (std::fabs(c4) <= tol) return CalcRootA(roots, n, c0, c1, c2, c3, tol);
    float inv = 1.0f / c4;
    float A = c3, B = c2, C = c1, D = c0;
    if (inv != 1.0f) {
        A *= inv;
        B *= inv;
        C *= inv;
        D *= inv;
    }
    float cubic[3] = {0.0f, 0.0f, 0.0f};
    int nc = 0;
    // The resolvent's leading coefficient is 1: only a tolerance of 1 or more
    // can leave it without a root.
    if (!CalcRootA(cubic, nc, 4.0f * B * D - A * A * D - C * C, A * C - 4.0f * D, -B, 1.0f, tol)) {
        n = 0;
        return 0;
    }
    // One real root y of the resolvent splits the quartic into two quadratics. For x⁴ - 5x² + 4, y
    // is 4, R is 3, e is 0 and f is 1, which gives 2, 1, -1 and -2.
    float y = cubic[0];
    float R2 = snapToZero(A * A / 4.0f - B + y);
    n = 0;
    if (R2 > 0.0f) {
        float R = dmath::sqrt(R2);
        float e = (4.0f * A * B - 8.0f * C - A * A * A) / (4.0f * R);
        float f = 0.75f * A * A - R2 - 2.0f * B;
        float fe = snapToZero(f + e);
        if (fe >= 0.0f) {
            float k = dmath::sqrt(fe);
            roots[n++] = -A / 4.0f + 0.5f * (R + k);
            roots[n++] = -A / 4.0f + 0.5f * (R - k);
        }
        float fm = snapToZero(f - e);
        if (fm >= 0.0f) {
            float k = dmath::sqrt(fm);
            roots[n++] = -A / 4.0f + 0.5f * (k - R);
            roots[n++] = -A / 4.0f - 0.5f * (k + R);
        }
    } else if (R2 == 0.0f) {
        // With R at 0 the division that forms e is impossible, so the split is taken from y² - 4D
        // instead.
        float y4 = y * y - 4.0f * D;
        if (y4 >= -FLT_EPSILON) {
            float g = y4 > 0.0f ? 2.0f * dmath::sqrt(y4) : 0.0f;
            float f = 0.75f * A * A - 2.0f * B;
            if (f + g >= FLT_EPSILON) {
                float k = dmath::sqrt(f + g);
                roots[n++] = -A / 4.0f + 0.5f * k;
                roots[n++] = -A / 4.0f - 0.5f * k;
            }
            if (f - g >= FLT_EPSILON) {
                float k = dmath::sqrt(f - g);
                roots[n++] = -A / 4.0f + 0.5f * k;
                roots[n++] = -A / 4.0f - 0.5f * k;
            }
        }
    }
    return n > 0 ? 1 : 0;
}

// Drops the point onto the circle's plane and scales the offset to the radius. A point 5 out and 3
// above a circle of radius 2 gives (5 - 2)² + 3² = 18.
float dt2CIPT(const float* c, const float* R, float r, float px, float py, float pz, float* q) {
    const float n[3] = {R[1], R[5], R[9]};
    const float v[3] = {px - c[0], py - c[1], pz - c[2]};
    float along = dDOT(n, v);
    float g[3];
    for (int i = 0; i < 3; ++i) g[i] = v[i] - along * n[i];
    float G = dDOT(g, g);
    if (G > FLT_EPSILON) {
        float k = r / dmath::sqrt(G);
        float near[3], diff[3];
        for (int i = 0; i < 3; ++i) near[i] = c[i] + k * g[i];
        if (q) setPoint(q, near);
        diff[0] = px - near[0];
        diff[1] = py - near[1];
        diff[2] = pz - near[2];
        return dDOT(diff, diff);
    }
    // On the axis the whole circle is equally far, so there is no single nearest point to report.
    if (q) q[0] = q[1] = q[2] = FLT_MAX;
    return r * r + along * along;
}

float dt2CISG(const float* c, const float* R, float r, const float* s0, const float* d, float* q, float* t) {
    const float n[3] = {R[1], R[5], R[9]};
    float delta[3];
    sub3(delta, s0, c);
    float alpha = dDOT(n, delta), beta = dDOT(n, d);
    float A0 = dDOT(delta, delta) - alpha * alpha;
    float A1 = dDOT(delta, d) - alpha * beta;
    float A2 = dDOT(d, d) - beta * beta;
    float P = dDOT(delta, d), Q = dDOT(d, d);
    float r2 = r * r;
    float roots[4];
    int count = 0;
    // Setting the derivative of the distance to zero leaves a square root; squaring it away gives
    // this quartic in t. Squaring can add false roots, so the loop measures the real distance at
    // each one.
    CalcRootA(roots, count, P * P * A0 - r2 * A1 * A1,
              2.0f * P * P * A1 + 2.0f * P * Q * A0 - 2.0f * r2 * A1 * A2,
              P * P * A2 + 4.0f * P * Q * A1 + Q * Q * A0 - r2 * A2 * A2,
              2.0f * P * Q * A2 + 2.0f * Q * Q * A1, Q * Q * A2, 1.1920929e-5f);
    float best = FLT_MAX;
    for (int i = 0; i < count; ++i) {
        float u = roots[i];
        // A stationary point beyond an end is tried at that end.
        if (u < 0.0f) u = 0.0f;
        if (u > 1.0f) u = 1.0f;
        float p[3], near[3];
        pointAlong(p, s0, u, d);
        float value = dt2CIPT(c, R, r, p[0], p[1], p[2], near);
        if (value < best) {
            best = value;
            if (q) setPoint(q, near);
            if (t) *t = u;
        }
    }
    return best;
}

float distPtEll(const float* p, const SEllipse& e, float* q, float* n, int root) {
    const float u = p[0] * e.axis1[0] + p[1] * e.axis1[1];
    const float v = p[0] * e.axis2[0] + p[1] * e.axis2[1];
    const float A = e.a * e.a, B = e.b * e.b;
    float t;
    if (root == 0) {
        // t is the multiplier in x = A·u/(t + A), y = B·v/(t + B). A point outside starts from a
        // large t and one inside from 0, the value for a point on the ellipse itself.
        t = u * u / A + v * v / B > 1.0f ? std::sqrt((u * u + v * v) * std::max(A, B)) : 0.0f;
    } else {
        // The larger root of 6t² + 6(A + B)t + (A² + B² + 4AB - Au² - Bv²).
        const float b = 6.0f * (A + B);
        const float c = A * A + B * B + 4.0f * A * B - A * u * u - B * v * v;
        const float disc = b * b - 24.0f * c;
        // This start is an inflection of G; without a real one, the lowest point of the quadratic
        // is used.
        t = disc >= 0.0f ? (-b + std::sqrt(disc)) / 12.0f : -b / 12.0f;
    }
    // Newton on G(t) = P²Q² - Au²Q² - Bv²P², P = t + A, Q = t + B.
    float step = FLT_MAX;
    for (int i = 0; i < 25; ++i) {
        const float P = t + A, Q = t + B;
        const float G = P * P * Q * Q - A * u * u * Q * Q - B * v * v * P * P;
        const float dG = 2.0f * (P * Q * Q + P * P * Q - A * u * u * Q - B * v * v * P);
        if (dG == 0.0f) {
            // A flat spot: no step can be trusted, so the fallback below answers.
            step = FLT_MAX;
            break;
        }
        step = G / dG;
        t -= step;
        // At least five steps run, and the tolerance grows with t, so large ellipses are not held
        // to an unreachable precision.
        if (i >= 4 && std::fabs(step) <= 4.76837158e-07f * (1.0f + std::fabs(t))) break;
    }
    const float P = t + A, Q = t + B;
    float x, y, nx, ny;
    // Without convergence, or with a divisor near zero, the point stands in as its own nearest
    // point, the distance is 0 and the normal comes from its direction from the centre.
    if (std::fabs(step) > 2.38418579e-06f * (1.0f + std::fabs(t)) || std::fabs(P) < 1.1920929e-07f ||
        Q < 1.1920929e-07f) {
        x = u, y = v;
        nx = u, ny = v;
    } else {
        // For p = (5, 0), a = 2 and b = 1, t settles at 6, so x is 4·5/10 = 2 and the distance is
        // 3. The normal is the ellipse's gradient, (x/a², y/b²).
        x = A * u / P;
        y = B * v / Q;
        nx = x / A;
        ny = y / B;
    }
    q[0] = x * e.axis1[0] + y * e.axis2[0];
    q[1] = x * e.axis1[1] + y * e.axis2[1];
    const float gx = nx * e.axis1[0] + ny * e.axis2[0];
    const float gy = nx * e.axis1[1] + ny * e.axis2[1];
    const float len = std::sqrt(gx * gx + gy * gy);
    if (len > 5.877472e-39f) {
        n[0] = gx / len;
        n[1] = gy / len;
    } else {
        // A zero gradient, as for a fallback point at the centre, gets a fixed unit direction
        // instead of a division by zero.
        n[0] = 1.0f;
        n[1] = 0.0f;
    }
    const float dist = std::sqrt((x - u) * (x - u) + (y - v) * (y - v));
    return t < 0.0f ? -dist : dist;
}
