// Geometric helpers the narrow-phase tests share.

#include "collision/collide_utils.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "collision/collide_local.h"
#include "physics/collision_util.h"

// Normalizes in place and returns the former length; a zero vector stays zero and returns 0. For
// (3,0,4) the divisor is 4, the ratios are 0.75 and 0, l is 1.25, and the result is (0.6,0,0.8)
// with length 5.
float collide_Normalize(float& x, float& y, float& z) {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    // Dividing by the largest magnitude first keeps the squares in range.
    float* big;
    float* o1;
    float* o2;
    float m;
    if (ay > ax) {
        if (az > ay) {
            big = &z, o1 = &x, o2 = &y, m = az;
        } else {
            big = &y, o1 = &x, o2 = &z, m = ay;
        }
    } else if (az > ax) {
        big = &z, o1 = &x, o2 = &y, m = az;
    } else {
        if (ax <= 0.0f) {
            x = y = z = 0.0f;
            return 0.0f;
        }
        big = &x, o1 = &y, o2 = &z, m = ax;
    }
    // Both ratios lie between -1 and 1, so l stays between 1 and the square root of 3. They keep
    // their own signs because m is positive, while the largest component gets its sign back
    // through copysign.
    const float r1 = *o1 / m, r2 = *o2 / m;
    const float l = std::sqrt(1.0f + r1 * r1 + r2 * r2);
    *big = std::copysign(1.0f / l, *big);
    *o1 = r1 / l;
    *o2 = r2 / l;
    return l * m;
}

// ---------------------------------------------------------------------------
// Clipping

namespace {

CVector vec3(const float* p) {
    return {p[0], p[1], p[2]};
}

CVector crossingPoint(float d0, float d1, const CVector& p0, const CVector& p1) {
    CVector out;
    intersectSgPn(&out.x, d0, d1, &p0.x, &p1.x);
    return out;
}

// One clip on the points of a list: out receives the new point order, each
// entry the index of the kept point or, for a created point, -1 - (index of the
// edge's end point j, the crossing lying on edge (j - 1, j)). Returns the new
// count, or -1 when the list is unchanged.
int clipOrder(const CVector* points, int count, const float* m, float k, float* dist, int* out) {
    const CVector M = vec3(m);
    // The plane is shifted outward by a tolerance relative to k, so that points standing on it
    // count as inside despite rounding.
    const float kk = k - kCollideFltEpsilon * std::fabs(k);
    int inside = 0, first = -1;
    for (int i = 0; i < count; ++i) {
        dist[i] = M * points[i] - kk;
        if (dist[i] >= 0.0f) {
            ++inside;
            if (first < 0) first = i;
        }
    }
    if (inside == count) return -1;
    if (inside == 0) return 0;
    constexpr int kMax = SCollidePointList::kMaxPoints;
    int n = 0;
    auto push = [&](int entry) {
        // The cap keeps writes within the callers' arrays of kMaxPoints entries; entries past it
        // are dropped.
        if (n < kMax) out[n++] = entry;
    };
    // A crossing whose inside end already stands on the plane would repeat it.
    const float onPlane = 2.0f * kCollideFltEpsilon * std::fabs(k);
    // A point exactly on the plane has a dist of about epsilon times |k| because of the shift,
    // hence the doubled threshold.
    auto pushCrossing = [&](int inPoint, int j) {
        if (dist[inPoint] > onPlane) push(-1 - j);
    };
    // Point 0 is outside, so a convex polygon has one inside run, starting at first. If only point
    // 0 of a square is outside, the order is -2, 1, 2, 3, -1: the crossing on edge (0, 1), the
    // three kept points, then the crossing on edge (3, 0).
    if (first > 0) {
        pushCrossing(first, first);
        int i = first;
        while (i < count && dist[i] >= 0.0f) push(i++);
        if (i < count)
            pushCrossing(i - 1, i);
        else
            pushCrossing(count - 1, 0);
    } else {
        // Point 0 is inside, so the outside run sits in the middle or at the end. If only point 1
        // of a square is outside, the order is 0, -2, -3, 2, 3.
        int i = 0;
        while (i < count && dist[i] >= 0.0f) push(i++);
        pushCrossing(i - 1, i);
        while (i < count && dist[i] < 0.0f) ++i;
        if (i < count) {
            pushCrossing(i, i);
            while (i < count && dist[i] >= 0.0f) push(i++);
        } else {
            // The outside run reaches the end of the list, so the polygon comes back in over the
            // closing edge to point 0.
            pushCrossing(0, 0);
        }
    }
    return n;
}

// The crossing on edge (j - 1, j), cyclic.
CVector edgeCrossing(const CVector* points, const float* dist, int count, int j) {
    const int i = j == 0 ? count - 1 : j - 1;
    return crossingPoint(dist[i], dist[j], points[i], points[j]);
}

// Clips a lone point or a segment (count 1 or 2) against the plane: an
// outside point empties the list, as does a segment wholly outside; a
// segment's outside end moves to the crossing. Returns the index of the moved
// end, or -1 when none moved.
int clipShortList(CVector* point, int32_t& count, const float* m, float k) {
    float dist[2];
    const CVector M = vec3(m);
    const float kk = k - kCollideFltEpsilon * std::fabs(k);
    for (int i = 0; i < count; ++i) dist[i] = M * point[i] - kk;
    if (count == 1) {
        if (dist[0] < 0.0f) count = 0;
        return -1;
    }
    const bool in0 = dist[0] >= 0.0f, in1 = dist[1] >= 0.0f;
    if (!in0 && !in1) {
        count = 0;
        return -1;
    }
    // Both ends are inside at this point, since the case of both outside has already returned.
    if (in0 == in1) return -1;
    const int out = in0 ? 1 : 0, in = 1 - out;
    point[out] = crossingPoint(dist[out], dist[in], point[out], point[in]);
    return out;
}

} // namespace

// d0 and d1 are the signed distances of p0 and p1 and must differ; the clipping code calls this
// only with one end inside and one outside. With d0 = -1 and d1 = 3, f is 0.75 and the result lies
// a quarter of the way from p0 to p1.
void intersectSgPn(float* out, float d0, float d1, const float* p0, const float* p1) {
    const float f = d1 / (d1 - d0);
    out[0] = p1[0] + f * (p0[0] - p1[0]);
    out[1] = p1[1] + f * (p0[1] - p1[1]);
    out[2] = p1[2] + f * (p0[2] - p1[2]);
}

// Keeps the part of the list where m * p >= k. m need not have unit length, because the crossings
// depend only on ratios of distances and the tolerance scales with k.
void clipPolyPln(SCollidePointList& list, const float* m, float k) {
    const int count = list.count;
    if (count <= 0) return;
    // One or two points do not form a closed polygon. The cyclic walk would count a segment's
    // single edge twice and create two equal crossings.
    if (count <= 2) {
        // A moved end keeps its normal.
        clipShortList(list.point, list.count, m, k);
        return;
    }
    float dist[SCollidePointList::kMaxPoints];
    int order[SCollidePointList::kMaxPoints];
    const int n = clipOrder(list.point, count, m, k, dist, order);
    if (n < 0) return;
    // The new list is built apart because created points still read the old points and distances;
    // writing in place would overwrite them too soon.
    SCollidePointList out;
    for (int i = 0; i < n; ++i) {
        if (order[i] >= 0) {
            out.point[i] = list.point[order[i]];
            out.normal[i] = list.normal[order[i]];
        } else {
            const int j = -1 - order[i];
            out.point[i] = edgeCrossing(list.point, dist, count, j);
            // A created point takes the normal of the end point of the edge it lies on.
            out.normal[i] = list.normal[j];
        }
    }
    for (int i = 0; i < n; ++i) {
        list.point[i] = out.point[i];
        list.normal[i] = out.normal[i];
    }
    list.count = n;
}

// Clips like clipPolyPln, but carries one reject bit per point instead of normals. Created points
// are rejected unless keepNew is set.
void clipPolyPlnValid(SCollidePointListValid& list, const float* m, float k, bool keepNew) {
    const int count = list.count;
    if (count <= 0) return;
    if (count <= 2) {
        const int moved = clipShortList(list.point, list.count, m, k);
        if (moved >= 0 && !keepNew) list.rejectMask |= 1u << moved;
        return;
    }
    float dist[SCollidePointList::kMaxPoints];
    int order[SCollidePointList::kMaxPoints];
    const int n = clipOrder(list.point, count, m, k, dist, order);
    if (n < 0) return;
    CVector points[SCollidePointList::kMaxPoints];
    uint32_t mask = 0;
    for (int i = 0; i < n; ++i) {
        if (order[i] >= 0) {
            points[i] = list.point[order[i]];
            // Moves the reject bit along with its point. With order 0, -2, -3, 2, 3, old point 2
            // rejected and keepNew false, the mask goes from binary 00100 to 01110: two created
            // points, then old point 2 at index 3.
            mask |= ((list.rejectMask >> order[i]) & 1u) << i;
        } else {
            points[i] = edgeCrossing(list.point, dist, count, -1 - order[i]);
            if (!keepNew) mask |= 1u << i;
        }
    }
    for (int i = 0; i < n; ++i) list.point[i] = points[i];
    list.rejectMask = mask;
    list.count = n;
}

// When dst is a larger triangle type, only its SCollisionTri part is filled, so the edges must be
// computed afterwards.
void copyTri(SCollisionTri& dst, const SCollisionTri& src) {
    dst = src;
}

// E[k] starts at corner k and runs to the next one, in the same order as the edge flag bits.
void computeEdges(SEdgeTri& tri) {
    tri.E[0] = tri.V1 - tri.V0;
    tri.E[1] = tri.V2 - tri.V1;
    tri.E[2] = tri.V0 - tri.V2;
}

// Each M[k] points into the triangle and has unit length, so M[k] * p - d[k] is a true distance
// from edge k, positive inside. The edges are refreshed first because the planes are built from
// them.
void computePlanes(SSpaceTri& tri) {
    computeEdges(tri);
    const CVector n = tri.normal();
    const CVector* start[3] = {&tri.V0, &tri.V1, &tri.V2};
    for (int k = 0; k < 3; ++k) {
        tri.M[k] = n.crossProduct(tri.E[k]);
        collide_Normalize(tri.M[k]);
        tri.d[k] = tri.M[k] * *start[k];
    }
}

// Reads tri.E, so computeEdges must have run on the triangle. The edge normals stay unnormalized,
// which clipPolyPln allows.
void clipTri(SCollidePointList& list, const SEdgeTri& tri) {
    const CVector n = tri.normal();
    const CVector* start[3] = {&tri.V0, &tri.V1, &tri.V2};
    for (int e = 0; e < 3 && list.count > 0; ++e) {
        const CVector m = n.crossProduct(tri.E[e]);
        clipPolyPln(list, &m.x, m * *start[e]);
    }
}

void clipTriValid(SCollidePointListValid& list, const SEdgeTri& tri) {
    const CVector n = tri.normal();
    const CVector* start[3] = {&tri.V0, &tri.V1, &tri.V2};
    for (int e = 0; e < 3 && list.count > 0; ++e) {
        const CVector m = n.crossProduct(tri.E[e]);
        // Points created on a flagged edge stay valid, while those created on an unflagged one are
        // marked rejected.
        clipPolyPlnValid(list, &m.x, m * *start[e], (tri.flags >> e) & 1u);
    }
}

// Cuts the list to the box's two slabs across the face, leaving the direction of axis itself
// unbounded. A centre at 2 with half size 1 along m keeps 1 to 3: the first plane has k = 1, the
// opposite one k = -3.
void clipBoxFace2(SCollidePointList& list, const SBaseBox& box, int axis) {
    for (int j = 0; j < 3 && list.count > 0; ++j) {
        if (j == axis) continue;
        const CVector m = box.axis(j);
        clipPolyPln(list, &m.x, m * box.centre - box.half(j));
        if (list.count == 0) return;
        const CVector mm = -m;
        clipPolyPln(list, &mm.x, mm * box.centre - box.half(j));
    }
}

void clipRect(SCollidePointList& list, const SBaseRect& rect) {
    for (int i = 0; i < 4 && list.count > 0; ++i) {
        const CVector& prev = rect.C[(i + 3) % 4];
        // In a rectangle the side from prev to C[i] is perpendicular to the side that ends at
        // prev, so its direction serves as that side's inward normal. This holds only with right
        // angles at the corners.
        const CVector m = rect.C[i] - prev;
        clipPolyPln(list, &m.x, m * prev);
    }
}

void clipChFace(SCollidePointList& list, const SCollisionConvexHull::SFace& face, const unsigned char* index,
                const SCollisionConvexHull& hull) {
    if (face.vertexCount <= 0) return;
    // Starting from the last vertex makes the first pass handle the closing edge.
    const CVector* prev = &hull.vertices[index[face.vertexCount - 1]];
    for (int i = 0; i < face.vertexCount && list.count > 0; ++i) {
        const CVector& cur = hull.vertices[index[i]];
        const CVector m = face.normal.crossProduct(cur - *prev);
        clipPolyPln(list, &m.x, m * cur);
        prev = &cur;
    }
}

namespace {

// Cuts p0..p1 to the side planes of a hull face; `widen` moves the planes
// outward. Reports which ends were cut; false when the segment lies outside.
bool clipSegmentToFace(CVector& p0, CVector& p1, bool& cut0, bool& cut1, int face,
                       const SCollisionConvexHull& hull, bool normalise, float widen) {
    hull.ensureFaces();
    const SCollisionConvexHull::SFace& f = hull.faces[face];
    const unsigned char* index = hull.faceVerts[face];
    cut0 = cut1 = false;
    if (f.vertexCount <= 0) return true;
    const CVector* prev = &hull.vertices[index[f.vertexCount - 1]];
    for (int i = 0; i < f.vertexCount; ++i) {
        const CVector& cur = hull.vertices[index[i]];
        CVector m = f.normal.crossProduct(cur - *prev);
        if (normalise) collide_Normalize(m);
        prev = &cur;
        // widen is a distance only when m has unit length, so a caller passing a nonzero widen
        // must also ask for normalise.
        const float s0 = widen + m * (p0 - cur), s1 = widen + m * (p1 - cur);
        if (s0 < 0.0f && s1 < 0.0f) return false;
        if (s0 < 0.0f) {
            // With s0 = -1 and s1 = 3 the factor is -0.25, so p0 moves a quarter of the way toward
            // p1. Later planes test the shortened segment, and the ends may already have moved
            // when the function returns false.
            p0 -= (p1 - p0) * (s0 / (s1 - s0));
            cut0 = true;
        } else if (s1 < 0.0f) {
            p1 -= (p1 - p0) * (s1 / (s1 - s0));
            cut1 = true;
        }
    }
    return true;
}

} // namespace

bool clipChSegment(CVector& p0, CVector& p1, int face, const SCollisionConvexHull& hull) {
    bool cut0, cut1;
    // The planes move outward by 0.01, so a segment lying just along the face's border is not
    // lost.
    return clipSegmentToFace(p0, p1, cut0, cut1, face, hull, true, 0.01f);
}

bool clipChSegment(CVector& p0, CVector& p1, bool& flag0, bool& flag1, const SCollisionTri& tri, int edge,
                   int face, const SCollisionConvexHull& hull) {
    // An uncut end is still a triangle corner and takes that corner's flag: edge 2 reads bits 5
    // and 3, for V2 and V0.
    flag0 = (tri.flags >> (3 + edge)) & 1u;
    flag1 = (tri.flags >> (3 + (edge + 1) % 3)) & 1u;
    const bool edgeFlag = (tri.flags >> edge) & 1u;
    bool cut0, cut1;
    if (!clipSegmentToFace(p0, p1, cut0, cut1, face, hull, false, 0.0f)) {
        flag0 = flag1 = false;
        return false;
    }
    // A cut end now lies within the edge, so the corner's flag no longer applies and the edge's
    // own flag replaces it.
    if (cut0) flag0 = edgeFlag;
    if (cut1) flag1 = edgeFlag;
    return true;
}

// ---------------------------------------------------------------------------
// Projections

void projectTri(const SCollisionTri& tri, float x, float y, float z, float& min, float& max) {
    const CVector dir(x, y, z);
    const float d0 = dir * tri.V0, d1 = dir * tri.V1, d2 = dir * tri.V2;
    min = max = d0;
    if (d1 < min)
        min = d1;
    else if (d1 > d0)
        max = d1;
    if (d2 < min)
        min = d2;
    else if (d2 > max)
        max = d2;
}

namespace {

// Half the box's extent along dir. Half sizes 1, 2, 3 and a dir of (0.6, 0.8, 0) in the box's axes
// give 0.6 + 1.6 = 2.2. The result scales with the length of dir.
float boxSpan(const SBaseBox& box, const CVector& dir) {
    return box.half0 * std::fabs(box.axis0 * dir) + box.half1 * std::fabs(box.axis1 * dir) +
           box.half2 * std::fabs(box.axis2 * dir);
}

} // namespace

void projectBoxMin(const SBaseBox& box, const CVector& dir, float& min) {
    min = box.centre * dir - boxSpan(box, dir);
}

void projectBoxMax(const SBaseBox& box, const CVector& dir, float& max) {
    max = box.centre * dir + boxSpan(box, dir);
}

void projectTube(const SBaseTube& tube, float x, float y, float z, float& min, float& max) {
    const CVector dir(x, y, z);
    const float a = tube.axisVec * dir, L = tube.axisVec * tube.axisVec;
    if (L <= kCollideFltEpsilon) {
        min = kCollideFltMax;
        max = kCollideFltMin;
        return;
    }
    // Squared length of the part of dir across the axis; rounding can push it below zero when dir
    // runs along the axis. For an axisVec of (0,0,4), radius 1 and dir (0.6,0,0.8), a is 3.2,
    // perpSq is 0.36 and half is 0.6 + 1.6 = 2.2.
    float perpSq = dir * dir - a * a / L;
    if (perpSq < 0.0f) perpSq = 0.0f;
    const float half = tube.radius * std::sqrt(perpSq) + 0.5f * std::fabs(a);
    const float c = (tube.p0 + tube.axisVec * 0.5f) * dir;
    min = c - half;
    max = c + half;
}

// ---------------------------------------------------------------------------
// The cylinder kernel

int findAxisTriCyl(SAxisResult& res, const SSpaceTri& tri, const SCollisionCylinder& cyl) {
    constexpr float kAlongAxis = 0.99999976f; // |A . n| at or above this: the axis is the normal
    const CVector& A = cyl.axis;
    const CVector& P0 = cyl.p0;
    const CVector& D = cyl.axisVec;
    const float h = cyl.halfLength, r = cyl.radius;
    const CVector c = P0 + D * 0.5f;
    const CVector n = tri.normal();
    const float dT = n * tri.V0;
    float a = A * n;
    // Rounding may take a just past 1, which would put a negative number under the square root
    // below.
    if (std::fabs(a) > 1.0f) a = a > 0.0f ? 1.0f : -1.0f;
    const float absA = std::fabs(a);

    // The triangle's normal.
    const float cn = c * n;
    // The cylinder's half extent along n: h = 2, r = 1 and a = 0.8 give 1.6 + 0.6 = 2.2. With the
    // centre 1 above the plane, the depth is then 1.2.
    const float ext = h * absA + r * std::sqrt(1.0f - a * a);
    if (cn + ext < dT || dT < cn - ext) return 0;
    res.code = 1;
    res.depth = dT - (cn - ext);
    res.normal = n;

    // The cylinder's axis.
    if (absA < kAlongAxis) {
        float tmin, tmax;
        projectTri(tri, A.x, A.y, A.z, tmin, tmax);
        const float s = A * P0;
        // The cylinder covers s to s + 2h along its axis. Leaving past tmax needs a move along A,
        // leaving below tmin one along -A.
        const float e = h + s + h;
        if (e < tmin || tmax < s) return 0;
        if (tmax - s < res.depth) {
            res.code = 2;
            res.depth = tmax - s;
            res.normal = A;
        }
        if (e - tmin < res.depth) {
            res.code = 3;
            res.depth = e - tmin;
            res.normal = -A;
        }
    }

    // The axis segment's distance to the triangle.
    float s, t, u;
    const float dist2 = dt2TRSG(tri, &P0.x, &D.x, &s, &t, &u);
    // Every point of the cylinder lies within r of the axis segment, so a triangle farther away
    // than r cannot touch it.
    if (dist2 > cyl.radiusSq || dist2 < 0.0f) return 0;
    const CVector* V[3] = {&tri.V0, &tri.V1, &tri.V2};
    if (dist2 > 1e-4f) {
        const float dep = r - std::sqrt(dist2);
        if (dep < res.depth) {
            const CVector onTri = tri.V0 + (tri.V1 - tri.V0) * s + (tri.V2 - tri.V0) * t;
            CVector away = P0 + D * u - onTri;
            collide_Normalize(away);
            res.code = 5;
            res.depth = dep;
            res.point = onTri;
            res.normal = away;
        }
    } else if (res.depth > r - 0.01f) {
        // The axis touches or pierces the triangle: push out across an edge.
        for (int k = 0; k < 3; ++k) {
            const CVector& Ek = tri.E[k];
            CVector w = D.crossProduct(Ek);
            const float wSq = w.lengthSq();
            if (wSq < 1e-4f) continue;
            const float wLen = std::sqrt(wSq);
            // The sign makes w point from the edge into the triangle whichever way the axis
            // crosses it, so -w leads out across the edge.
            w = w * (1.0f / (a > 0.0f ? wLen : -wLen));
            const float dd = (c - *V[k]) * w + r;
            if (dd >= res.depth) continue;
            const float DD = D * D, EE = Ek * Ek, DE = D * Ek;
            const float den = DD * EE - DE * DE;
            if (den > 0.0f) {
                const CVector toV = *V[k] - c;
                // Position along the edge's line of the point nearest to the cylinder's axis line;
                // it is not limited to the edge itself.
                const float sigma = (DE * (D * toV) - DD * (Ek * toV)) / den;
                res.code = 6;
                res.depth = dd;
                res.point = *V[k] + Ek * sigma;
                res.normal = -w;
            }
        }
    }

    // An axis point at least r from both end faces: the rims cannot do better.
    if (std::fabs(u) <= kCollideFltEpsilon)
        u = 0.0f;
    else if (std::fabs(1.0f - u) <= kCollideFltEpsilon)
        u = 1.0f;
    else if ((1.0f - std::fabs(1.0f - 2.0f * u)) * h >= r)
        return 1;
    if (absA >= kAlongAxis) return 1;
    const CVector& U = cyl.xAxis;
    const CVector& Vv = cyl.yAxis;
    const float nU = n * U, nV = n * Vv;
    if (std::sqrt(nU * nU + nV * nV) < kCollideFltEpsilon) return 1;

    // Edges against the side and against the end-face rims.
    auto consider = [&](const CVector& dir, int code, const CVector* point) {
        float tmin, tmax, cmin, cmax;
        projectTri(tri, dir.x, dir.y, dir.z, tmin, tmax);
        projectTube(cyl, dir.x, dir.y, dir.z, cmin, cmax);
        const float d1 = cmax - tmin;
        if (d1 < 0.0f) return false;
        if (d1 < res.depth) {
            res.code = code;
            res.depth = d1;
            res.normal = -dir;
            if (point) res.point = *point;
        }
        const float d2 = tmax - cmin;
        if (d2 < 0.0f) return false;
        if (d2 < res.depth) {
            res.code = code;
            res.depth = d2;
            res.normal = dir;
            if (point) res.point = *point;
        }
        return true;
    };
    for (int k = 0; k < 3; ++k) {
        const CVector& Vk = *V[k];
        CVector e = tri.E[k];
        const float len = collide_Normalize(e);
        CVector w = e.crossProduct(A);
        const float wSq = w.lengthSq();
        if (wSq < 1e-4f) continue;
        const float sw = std::sqrt(wSq);
        w = w * (1.0f / sw);
        // w, q and e are mutually perpendicular unit vectors, so seen along the edge, the edge is
        // a point in the plane of w and q.
        const CVector q = w.crossProduct(e);
        // The edge is nearly square to the axis, so q is nearly the axis direction and the rim
        // would look flat in this view.
        if (wSq > 0.9999f) {
            if (!consider(q, 7, nullptr)) return 0;
            continue;
        }
        const CVector rel = c - Vk;
        const float dw = w * rel;
        if (std::fabs(dw) > r) continue;
        const float dq = q * rel;
        // Picks the end face on the edge's side of the centre.
        const CVector cap = dq >= 0.0f ? c - A * h : c + A * h;
        const float along = (cap - Vk) * e;
        // The rim extends r * sw to each side of its centre along the edge; the edge is skipped if
        // that stretch misses it.
        const float reach = 0.01f + r * sw;
        if (along < -reach || along > reach + len) continue;
        const float qa = q * A;
        const float kappa = h * std::fabs(qa) - std::fabs(dq);
        if (!(kappa <= 0.0f || std::fabs(qa) * (std::fabs(dw) - r) + kappa <= 0.0f)) continue;
        const float ra = A * (Vk - c), rb = A * tri.E[k];
        // Both edge ends lie beyond the same end face, so the edge passes the cylinder by.
        if (ra * (ra + rb) > 0.0f && std::min(std::fabs(ra), std::fabs(ra + rb)) > h + 0.01f) continue;
        // Near zero the sign of kappa is uncertain, so both values of j are tried; beyond 0.01
        // either way a single one is enough.
        const int jFirst = kappa > 0.01f ? 1 : 0;
        const int jLast = kappa < -0.01f ? 0 : 1;
        for (int j = jFirst; j <= jLast; ++j) {
            const CVector fromCap = Vk - cap;
            const float p2[2] = {fromCap * w, fromCap * q};
            // Seen along the edge, the rim is an ellipse: r along w and r shortened by |e * A|
            // along q.
            const SEllipse ell = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, r, r * std::fabs(e * A)};
            float onEll[2], g[2];
            distPtEll(p2, ell, onEll, g, j);
            const CVector dir = w * g[0] + q * g[1];
            CVector radial = U * (dir * U) + Vv * (dir * Vv);
            const float radialLen = collide_Normalize(radial);
            // A direction along the axis names no rim point; the depth and
            // normal do not need one, so the previous point stays.
            const CVector rim = cap + radial * r;
            if (!consider(dir, 4, radialLen > 0.0f ? &rim : nullptr)) return 0;
        }
    }
    return 1;
}

// Writes the parameters where the endless line meets the closed cylinder and returns their number,
// 0 to 2. They need not be in ascending order, and nothing limits them to a segment.
int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cyl, float* t) {
    const CVector& d = line.direction;
    if (d * d <= kCollideFltEpsilon) return 0;
    const CVector c = cyl.p0 + cyl.axisVec * 0.5f;
    const CVector w = line.origin - c;
    const float du = d * cyl.xAxis, dv = d * cyl.yAxis, da = d * cyl.axis;
    const float wu = w * cyl.xAxis, wv = w * cyl.yAxis, wa = w * cyl.axis;
    const float Rd = du * du + dv * dv, Rw = wu * wu + wv * wv;
    const float h = cyl.halfLength, r2 = cyl.radiusSq;
    // The line runs along the axis, so it can meet only the end faces. The direction is not zero
    // here, so da is not zero either.
    if (Rd <= kCollideFltEpsilon) {
        if (Rw > r2) return 0;
        t[0] = (h - wa) / da;
        t[1] = (-h - wa) / da;
        return 2;
    }
    const float b = wu * du + wv * dv;
    // Quarter discriminant of Rd * t * t + 2 * b * t + Rw - r2 = 0. With wu = -5, du = 1 and r2 =
    // 4, b is -5 and disc is 4, giving t = 3 and 7.
    const float disc = b * b - (Rw - r2) * Rd;
    if (std::fabs(da) > kCollideFltEpsilon) {
        int n = 0;
        const float ta = (h - wa) / da, tb = (-h - wa) / da;
        for (const float te : {ta, tb}) {
            const float x = wu + te * du, y = wv + te * dv;
            if (x * x + y * y <= r2) t[n++] = te;
        }
        if (n == 2) return 2;
        if (disc < 0.0f) return 0;
        const float lo = ta < tb ? ta : tb, hi = ta < tb ? tb : ta;
        auto offer = [&](float ts) {
            // A side crossing counts only between the end planes, and only while fewer than two
            // crossings are known.
            if (n < 2 && lo <= ts && ts <= hi && std::fabs(ts * da + wa) <= h) t[n++] = ts;
        };
        if (disc > 0.0f) {
            const float root = std::sqrt(disc);
            offer((-b - root) / Rd);
            offer((-b + root) / Rd);
        } else {
            offer(-b / Rd);
        }
        return n;
    }
    if (std::fabs(wa) > h || disc < 0.0f) return 0;
    if (disc <= 0.0f) {
        t[0] = -b / Rd;
        return 1;
    }
    const float root = std::sqrt(disc);
    t[0] = (-b - root) / Rd;
    t[1] = (-b + root) / Rd;
    return 2;
}

// Indices past kMaxPoints are ignored, and the normals start at zero.
SCollidePointList::SCollidePointList(const unsigned char* index, int n, const CVector* verts) {
    count = n < kMaxPoints ? n : kMaxPoints;
    for (int i = 0; i < count; ++i) {
        point[i] = verts[index[i]];
        normal[i].zero();
    }
}

bool clipPolygonToTriangle(SCollidePointListValid& list, const SCollisionTri& tri) {
    SEdgeTri edges;
    // clipTriValid reads the edges, so they are computed on a local copy before clipping.
    copyTri(edges, tri);
    computeEdges(edges);
    clipTriValid(list, edges);
    // False means that nothing is left. A true result may still hold rejected points, so the
    // caller has to read rejectMask.
    if (list.count <= 0) return false;
    const CVector n = tri.normal();
    const CVector* v[3] = {&tri.V0, &tri.V1, &tri.V2};
    for (int i = 0; i < list.count; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (!(tri.flags & (SCollisionTri::eVertex0 << k))) continue;
            CVector w = list.point[i] - *v[k];
            // Dropping the part along n measures the distance within the triangle's plane. A point
            // less than 0.01 from a flagged corner is accepted again, even if it was created on an
            // unflagged edge.
            w = w - n * (n * w);
            if (w.lengthSq() < 1e-4f) list.rejectMask &= ~(1u << i);
        }
    }
    return true;
}

SCollidePointList::SCollidePointList(const SBaseBox& box, int face) {
    // The upper bits of face choose the axis and the lowest bit the side: face 5 is the positive
    // side of axis 2, face 4 its negative side.
    const int k = face >> 1;
    const CVector F = box.centre + box.axis(k) * ((face & 1 ? 1.0f : -1.0f) * box.half(k));
    const CVector U = box.axis((k + 1) % 3) * box.half((k + 1) % 3);
    const CVector W = box.axis((k + 2) % 3) * box.half((k + 2) % 3);
    count = 4;
    // The corners go round the face, each sharing a side with the next, as the cyclic clipping
    // requires.
    point[0] = F + U + W;
    point[1] = F - U + W;
    point[2] = F - U - W;
    point[3] = F + U - W;
    for (int i = 0; i < 4; ++i) normal[i].zero();
}
