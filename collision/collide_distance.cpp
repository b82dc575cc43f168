// Exact squared distances between points, segments and triangles, the core
// under the sphere, capsule and tube tests.

#include <cmath>

#include "collision/collide_primitive.h"
#include "collision/collide_utils.h"

namespace {

CVector vec(const float* p) {
    return {p[0], p[1], p[2]};
}

float clamp01(float x) {
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// A null pointer skips the write, so a caller may ask for the distance without the parameters.
void store(float* out, float value) {
    if (out) *out = value;
}

} // namespace

// Projects q on the segment p + d * u and clamps u to [0, 1]. With p at the origin, d = (2, 0, 0)
// and q = (3, 1, 0), c1 = 6 is at least c2 = 4, so u = 1 and the result is 2.
float dt2SGPT(const float* p, const float* d, const float* q, float* u) {
    const CVector D = vec(d);
    const CVector w = vec(q) - vec(p);
    const float c1 = w * D;
    float k;
    // A zero-length segment gives c1 = 0 and ends here as a point, before the division by c2.
    if (c1 <= 0.0f) {
        k = 0.0f;
    } else {
        const float c2 = D * D;
        k = c1 >= c2 ? 1.0f : c1 / c2;
    }
    store(u, k);
    return (w - D * k).lengthSq();
}

// The segments are p0 + d0 * s and p1 + d1 * t: both direction arguments are full edge vectors,
// not unit axes or end points.
float dt2SGSG(const float* p0, const float* d0, const float* p1, const float* d1, float* s, float* t) {
    const CVector D0 = vec(d0), D1 = vec(d1);
    const CVector w = vec(p1) - vec(p0);
    const float a = D0 * D0, b = D0 * D1, c = D1 * D1;
    const float e0w = w * D0, e1w = w * D1, f = w * w;
    const float det = a * c - b * b;
    auto distance = [&](float ss, float tt) { return (w + D1 * tt - D0 * ss).lengthSq(); };
    float bs, bt;
    // det equals a * c times the squared sine of the angle between the segments, so the limit does
    // not depend on their lengths. A zero-length segment fails the strict test, which keeps a and
    // c non-zero in the divisions below.
    if (det > kCollideFltEpsilon * a * c) {
        // The quadratic is strictly convex: inside the square its stationary
        // point wins, otherwise the best of the four edges' minima.
        const float sN = e0w * c - b * e1w;
        const float tN = b * e0w - a * e1w;
        // sN and tN are still scaled by det, so the range test needs no division.
        if (sN >= 0.0f && sN <= det && tN >= 0.0f && tN <= det) {
            bs = sN / det;
            bt = tN / det;
        } else {
            // Each row fixes one parameter at 0 or 1 and clamps the other's own minimum along that
            // edge.
            const float edges[4][2] = {
                {0.0f, clamp01(-e1w / c)},
                {1.0f, clamp01((b - e1w) / c)},
                {clamp01(e0w / a), 0.0f},
                {clamp01((e0w + b) / a), 1.0f},
            };
            float best = kCollideFltMax;
            bs = bt = 0.0f;
            for (const auto& e : edges) {
                const float dist = distance(e[0], e[1]);
                if (dist < best) best = dist, bs = e[0], bt = e[1];
            }
        }
    } else {
        // Parallel or degenerate: the best of a fixed list of candidates. One
        // whose division gives no number never wins.
        float best = kCollideFltMax;
        bs = bt = kCollideFltMax;
        auto offer = [&](float ss, float tt, float dist) {
            if (dist < best) best = dist, bs = ss, bt = tt;
        };
        // Corner pairs: segments running the same way can face each other end to start, opposed
        // ones end to end or start to start. With d0 = (4, 0, 0), p1 - p0 = (6, 1, 0) and d1 = (2,
        // 0, 0), e0w = 24 exceeds a = 16, so s = 1, t = 0 is offered at 16 - 48 + 37 = 5.
        if (b >= 0.0f) {
            if (e1w <= -c || e0w < 0.0f) offer(0.0f, 1.0f, f + 2.0f * e1w + c);
            if (e0w > a || b < e1w) offer(1.0f, 0.0f, a - 2.0f * e0w + f);
        } else {
            if (b - e1w > c || e0w > a - b) offer(1.0f, 1.0f, distance(1.0f, 1.0f));
            if (e0w < 0.0f || e1w > 0.0f) offer(0.0f, 0.0f, f);
        }
        if (-c <= e1w && e1w <= 0.0f) {
            const float tt = -e1w / c;
            // At tt = -e1w / c the full form f + 2 * e1w * tt + c * tt * tt shrinks to this. The t
            // = 0 case below shortens the same way.
            offer(0.0f, tt, f + e1w * tt);
        }
        if (e1w <= b && b <= e1w + c) {
            const float tt = (b - e1w) / c;
            offer(1.0f, tt, distance(1.0f, tt));
        }
        if (0.0f <= e0w && e0w <= a) {
            const float ss = e0w / a;
            offer(ss, 0.0f, f - e0w * ss);
        }
        if (-b <= e0w && e0w <= a - b) {
            const float ss = (e0w + b) / a;
            offer(ss, 1.0f, distance(ss, 1.0f));
        }
    }
    store(s, bs);
    store(t, bt);
    return distance(bs, bt);
}

// The nearest point is V0 + e0 * s + e1 * t, so s weighs V1, t weighs V2 and 1 - s - t weighs V0.
// A negative result means a degenerate triangle, and then s and t are not written: test the result
// before reading them.
float dt2TRPT(const SCollisionTri& tri, const float* q, float* s, float* t) {
    const CVector diff = vec(q) - tri.V0;
    if (diff.lengthSq() <= kCollideFltEpsilon) {
        store(s, 0.0f);
        store(t, 0.0f);
        return diff.lengthSq();
    }
    const CVector e0 = tri.V1 - tri.V0, e1 = tri.V2 - tri.V0;
    const float a = e0 * e0, b = e0 * e1, c = e1 * e1;
    const float raw = a * c - b * b;
    const float det = raw < 0.0f ? -raw : raw;
    if (a <= kCollideFltEpsilon || c <= kCollideFltEpsilon || det <= kCollideFltEpsilon)
        return -kCollideFltMax;
    // The quadratic a s² + 2 b s t + c t² + 2 d s + 2 e t + f over the
    // triangle, minimised by the region of its unclamped stationary point.
    const float d = -(e0 * diff), e = -(e1 * diff);
    // Both are the stationary point times det. Comparing them with 0 and det picks the region, and
    // only the inside case has to divide by det.
    float ss = b * e - c * d;
    float tt = b * d - a * e;
    if (ss + tt <= det) {
        if (ss < 0.0f) {
            if (tt < 0.0f) {
                // Nearest V0, d and e are half the slopes along e0 and e1. A negative d means the
                // distance still falls towards V1, so the edge t = 0 holds the answer; otherwise
                // the edge s = 0 does.
                if (d < 0.0f) {
                    tt = 0.0f;
                    ss = -d >= a ? 1.0f : -d / a;
                } else {
                    ss = 0.0f;
                    tt = e >= 0.0f ? 0.0f : -e >= c ? 1.0f : -e / c;
                }
            } else {
                ss = 0.0f;
                tt = e >= 0.0f ? 0.0f : -e >= c ? 1.0f : -e / c;
            }
        } else if (tt < 0.0f) {
            tt = 0.0f;
            ss = d >= 0.0f ? 0.0f : -d >= a ? 1.0f : -d / a;
        } else {
            ss /= det;
            tt /= det;
        }
    } else if (ss < 0.0f) {
        // Past V2, these are half the slopes in s and t at that corner. When t1 > t0 the distance
        // falls on the way to V1, so the answer is on edge V1-V2, whose squared length is denom;
        // otherwise it is on the edge s = 0.
        const float t0 = b + d, t1 = c + e;
        if (t1 > t0) {
            const float numer = t1 - t0, denom = a - 2.0f * b + c;
            ss = numer >= denom ? 1.0f : numer / denom;
            tt = 1.0f - ss;
        } else {
            ss = 0.0f;
            tt = t1 <= 0.0f ? 1.0f : e >= 0.0f ? 0.0f : -e / c;
        }
    } else if (tt < 0.0f) {
        // The same choice at V1, with the roles of s and t exchanged.
        const float t0 = b + e, t1 = a + d;
        if (t1 > t0) {
            const float numer = t1 - t0, denom = a - 2.0f * b + c;
            tt = numer >= denom ? 1.0f : numer / denom;
            ss = 1.0f - tt;
        } else {
            tt = 0.0f;
            ss = t1 <= 0.0f ? 1.0f : d >= 0.0f ? 0.0f : -d / a;
        }
    } else {
        // Beyond edge V1-V2, where t = 1 - s. For V0 = (0, 0, 0), V1 = (2, 0, 0), V2 = (0, 2, 0)
        // and q = (2, 2, 0), numer = 4 and denom = 8 give s = t = 0.5, the point (1, 1, 0) and a
        // squared distance of 2.
        const float numer = c + e - b - d;
        if (numer <= 0.0f) {
            ss = 0.0f;
        } else {
            const float denom = a - 2.0f * b + c;
            ss = numer >= denom ? 1.0f : numer / denom;
        }
        tt = 1.0f - ss;
    }
    store(s, ss);
    store(t, tt);
    return (tri.V0 + e0 * ss + e1 * tt - vec(q)).lengthSq();
}

// Tries a crossing first, which gives 0, then takes the least of the edge and end point distances.
// As in dt2TRPT, a negative result marks a degenerate triangle and leaves s and t unwritten.
float dt2TRSG(const SCollisionTri& tri, const float* p, const float* d, float* s, float* t, float* u) {
    const CVector P0 = vec(p), D = vec(d);
    if (D.lengthSq() <= kCollideFltEpsilon) {
        store(u, 0.0f);
        return dt2TRPT(tri, p, s, t);
    }
    const CVector e0 = tri.V1 - tri.V0, e1 = tri.V2 - tri.V0, e2 = tri.V2 - tri.V1;
    const float a = e0 * e0, b = e0 * e1, c = e1 * e1;
    const float raw = a * c - b * b;
    if (a <= kCollideFltEpsilon || c <= kCollideFltEpsilon || (raw < 0.0f ? -raw : raw) <= kCollideFltEpsilon)
        return -kCollideFltMax;
    const CVector w = P0 - tri.V0;
    if (w.lengthSq() <= kCollideFltEpsilon) {
        store(s, 0.0f);
        store(t, 0.0f);
        store(u, 0.0f);
        return w.lengthSq();
    }
    // Does the segment cross the triangle?
    const CVector P = D.crossProduct(e1);
    // det changes sign with the side the segment comes from, and both signs count as a crossing.
    // Near zero the segment runs along the plane, and the edge and end point tests below answer
    // alone.
    const float det = P * e0;
    const CVector Q = w.crossProduct(e0);
    const float pw = P * w, qd = Q * D;
    bool crosses = false;
    if (det > kCollideFltEpsilon)
        crosses = pw >= 0.0f && pw <= det && qd >= 0.0f && pw + qd <= det;
    else if (det < -kCollideFltEpsilon)
        crosses = pw <= 0.0f && det <= pw && qd <= 0.0f && pw + qd >= det;
    if (crosses) {
        const float k = (Q * e1) / det;
        if (k >= 0.0f && k <= 1.0f) {
            store(s, pw / det);
            store(t, qd / det);
            store(u, k);
            return 0.0f;
        }
    }
    // The closest pair lies on an edge or above the face at an end point.
    const CVector n = tri.normal();
    // With n along e0 x e1, the three vectors point into the triangle, so positive products below
    // mean inside that edge. They are not unit length, so only the signs matter, not the sizes.
    const CVector m0 = n.crossProduct(e0), m2 = n.crossProduct(e2), m1 = e1.crossProduct(n);
    const CVector P1 = P0 + D;
    const float a0 = m0 * (P0 - tri.V0), b0 = m0 * (P1 - tri.V0);
    const float a2 = m2 * (P0 - tri.V1), b2 = m2 * (P1 - tri.V1);
    const float a1 = m1 * (P0 - tri.V0), b1 = m1 * (P1 - tri.V0);
    float best = kCollideFltMax, bs = 0.0f, bt = 0.0f, bu = 0.0f;
    auto offer = [&](float dist, float ss, float tt, float uu) {
        if (dist < best) best = dist, bs = ss, bt = tt, bu = uu;
    };
    float cu, cv, cs, ct;
    // An edge is skipped when both ends of the segment lie inside it. The tolerances here and in
    // the end point tests overlap, so at least one candidate is offered.
    if (a0 <= kCollideFltEpsilon || b0 <= kCollideFltEpsilon) {
        const float dist = dt2SGSG(&P0.x, &D.x, &tri.V0.x, &e0.x, &cu, &cv);
        offer(dist, cv, 0.0f, cu);
    }
    if (a2 <= kCollideFltEpsilon || b2 <= kCollideFltEpsilon) {
        const float dist = dt2SGSG(&P0.x, &D.x, &tri.V1.x, &e2.x, &cu, &cv);
        // cv runs from V1 to V2, so cv = 0.25 becomes s = 0.75, t = 0.25.
        offer(dist, 1.0f - cv, cv, cu);
    }
    if (a1 <= kCollideFltEpsilon || b1 <= kCollideFltEpsilon) {
        const float dist = dt2SGSG(&P0.x, &D.x, &tri.V0.x, &e1.x, &cu, &cv);
        offer(dist, 0.0f, cv, cu);
    }
    if (a0 > -kCollideFltEpsilon && a2 > -kCollideFltEpsilon && a1 > -kCollideFltEpsilon) {
        // The degenerate tests above match those in dt2TRPT, so its negative marker cannot get in
        // here and win.
        const float dist = dt2TRPT(tri, &P0.x, &cs, &ct);
        offer(dist, cs, ct, 0.0f);
    }
    if (b0 > -kCollideFltEpsilon && b2 > -kCollideFltEpsilon && b1 > -kCollideFltEpsilon) {
        const float dist = dt2TRPT(tri, &P1.x, &cs, &ct);
        offer(dist, cs, ct, 1.0f);
    }
    store(s, bs);
    store(t, bt);
    store(u, bu);
    return best;
}

// Here w runs from q to p and b is the negated dot product, both opposite to dt2SGSG, so formulas
// cannot be copied between the two unchanged.
float sqDistSegmentSegment(const CVector& p, const CVector& d, const CVector& q, const CVector& e, float* s,
                           float* t) {
    const CVector w = p - q;
    const float a = d * d;
    const float b = -(d * e);
    const float c = e * e;
    const float b0 = w * d;
    const float b1 = -(w * e);
    const float det = std::fabs(a * c - b * b);
    float sv, tv;
    if (det >= 1e-4f) {
        // The quadratic is strictly convex: the minimiser inside the square,
        // or else the least of the four edges' clamped minimisers (which is
        // the constrained minimiser, since the interior one lies outside).
        sv = (b * b1 - c * b0) / det;
        tv = (b * b0 - a * b1) / det;
        if (sv < 0.0f || sv > 1.0f || tv < 0.0f || tv > 1.0f) {
            // Leaves out the constant w * w, which does not affect which edge wins.
            auto value = [&](float x, float y) {
                return a * x * x + 2.0f * b * x * y + c * y * y + 2.0f * b0 * x + 2.0f * b1 * y;
            };
            float best = kCollideFltMax;
            for (int edge = 0; edge < 4; ++edge) {
                float x, y;
                if (edge < 2) {
                    x = static_cast<float>(edge);
                    y = clamp01(-(b * x + b1) / c);
                } else {
                    y = static_cast<float>(edge - 2);
                    x = clamp01(-(b * y + b0) / a);
                }
                const float v = value(x, y);
                if (v < best) {
                    best = v;
                    sv = x;
                    tv = y;
                }
            }
        }
    } else if (b > 0.0f) {
        // Parallel and opposed.
        if (b0 >= 0.0f) {
            sv = 0.0f;
            tv = 0.0f;
        } else if (-b0 <= a) {
            sv = -b0 / a;
            tv = 0.0f;
        } else {
            sv = 1.0f;
            // q lies past the end of the first segment and e leads back to it. With d = (2, 0, 0),
            // q - p = (3, 1, 0) and e = (-4, 0, 0), k = 2 and b = 8, so t = 0.25 reaches x = 2,
            // level with that end.
            const float k = -(a + b0);
            tv = k >= b ? 1.0f : k / b;
        }
    } else {
        // Parallel, running the same way.
        if (-b0 >= a) {
            sv = 1.0f;
            tv = 0.0f;
        } else if (b0 <= 0.0f) {
            sv = -b0 / a;
            tv = 0.0f;
        } else {
            sv = 0.0f;
            // b may be zero here, but then b0 >= -b holds and the division is not reached.
            tv = b0 >= -b ? 1.0f : -b0 / b;
        }
    }
    store(s, sv);
    store(t, tv);
    const float dist =
        a * sv * sv + 2.0f * b * sv * tv + c * tv * tv + 2.0f * b0 * sv + 2.0f * b1 * tv + w * w;
    // Rounding in the sum can leave a tiny negative value for touching segments.
    return dist < 0.0f ? 0.0f : dist;
}
