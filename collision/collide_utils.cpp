// Geometric helpers the narrow-phase tests share.

#include "collision/collide_utils.h"

#include <cmath>
#include <initializer_list>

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
        if (n < kMax) out[n++] = entry;
    };
    // A crossing whose inside end already stands on the plane would repeat it.
    const float onPlane = 2.0f * kCollideFltEpsilon * std::fabs(k);
    auto pushCrossing = [&](int inPoint, int j) {
        if (dist[inPoint] > onPlane) push(-1 - j);
    };
    if (first > 0) {
        pushCrossing(first, first);
        int i = first;
        while (i < count && dist[i] >= 0.0f) push(i++);
        if (i < count)
            pushCrossing(i - 1, i);
        else
            pushCrossing(count - 1, 0);
    } else {
        int i = 0;
        while (i < count && dist[i] >= 0.0f) push(i++);
        pushCrossing(i - 1, i);
        while (i < count && dist[i] < 0.0f) ++i;
        if (i < count) {
            pushCrossing(i, i);
            while (i < count && dist[i] >= 0.0f) push(i++);
        } else {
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

} // namespace

void intersectSgPn(float* out, float d0, float d1, const float* p0, const float* p1) {
    const float f = d1 / (d1 - d0);
    out[0] = p1[0] + f * (p0[0] - p1[0]);
    out[1] = p1[1] + f * (p0[1] - p1[1]);
    out[2] = p1[2] + f * (p0[2] - p1[2]);
}

void clipPolyPln(SCollidePointList& list, const float* m, float k) {
    const int count = list.count;
    if (count <= 0) return;
    float dist[SCollidePointList::kMaxPoints];
    if (count <= 2) {
        const CVector M = vec3(m);
        const float kk = k - kCollideFltEpsilon * std::fabs(k);
        for (int i = 0; i < count; ++i) dist[i] = M * list.point[i] - kk;
        if (count == 1) {
            if (dist[0] < 0.0f) list.count = 0;
            return;
        }
        const bool in0 = dist[0] >= 0.0f, in1 = dist[1] >= 0.0f;
        if (!in0 && !in1) {
            list.count = 0;
        } else if (in0 != in1) {
            // The outside end moves to the crossing and keeps its normal.
            const int out = in0 ? 1 : 0, in = 1 - out;
            list.point[out] = crossingPoint(dist[out], dist[in], list.point[out], list.point[in]);
        }
        return;
    }
    int order[SCollidePointList::kMaxPoints];
    const int n = clipOrder(list.point, count, m, k, dist, order);
    if (n < 0) return;
    SCollidePointList out;
    for (int i = 0; i < n; ++i) {
        if (order[i] >= 0) {
            out.point[i] = list.point[order[i]];
            out.normal[i] = list.normal[order[i]];
        } else {
            const int j = -1 - order[i];
            out.point[i] = edgeCrossing(list.point, dist, count, j);
            out.normal[i] = list.normal[j];
        }
    }
    for (int i = 0; i < n; ++i) {
        list.point[i] = out.point[i];
        list.normal[i] = out.normal[i];
    }
    list.count = n;
}

void clipPolyPlnValid(SCollidePointListValid& list, const float* m, float k, bool keepNew) {
    const int count = list.count;
    if (count <= 0) return;
    float dist[SCollidePointList::kMaxPoints];
    if (count <= 2) {
        const CVector M = vec3(m);
        const float kk = k - kCollideFltEpsilon * std::fabs(k);
        for (int i = 0; i < count; ++i) dist[i] = M * list.point[i] - kk;
        if (count == 1) {
            if (dist[0] < 0.0f) list.count = 0;
            return;
        }
        const bool in0 = dist[0] >= 0.0f, in1 = dist[1] >= 0.0f;
        if (!in0 && !in1) {
            list.count = 0;
        } else if (in0 != in1) {
            const int out = in0 ? 1 : 0, in = 1 - out;
            list.point[out] = crossingPoint(dist[out], dist[in], list.point[out], list.point[in]);
            if (!keepNew) list.rejectMask |= 1u << out;
        }
        return;
    }
    int order[SCollidePointList::kMaxPoints];
    const int n = clipOrder(list.point, count, m, k, dist, order);
    if (n < 0) return;
    CVector points[SCollidePointList::kMaxPoints];
    uint32_t mask = 0;
    for (int i = 0; i < n; ++i) {
        if (order[i] >= 0) {
            points[i] = list.point[order[i]];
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

void copyTri(SCollisionTri& dst, const SCollisionTri& src) {
    dst = src;
}

void computeEdges(SEdgeTri& tri) {
    tri.E[0] = tri.V1 - tri.V0;
    tri.E[1] = tri.V2 - tri.V1;
    tri.E[2] = tri.V0 - tri.V2;
}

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
        clipPolyPlnValid(list, &m.x, m * *start[e], (tri.flags >> e) & 1u);
    }
}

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
        const CVector m = rect.C[i] - prev;
        clipPolyPln(list, &m.x, m * prev);
    }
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
    float perpSq = dir * dir - a * a / L;
    if (perpSq < 0.0f) perpSq = 0.0f;
    const float half = tube.radius * std::sqrt(perpSq) + 0.5f * std::fabs(a);
    const float c = (tube.p0 + tube.axisVec * 0.5f) * dir;
    min = c - half;
    max = c + half;
}

// ---------------------------------------------------------------------------
// The cylinder kernel

int clipLnCyl(const SBaseSeg& line, const SCollisionCylinder& cyl, float* t) {
    const CVector& d = line.direction;
    if (d * d <= kCollideFltEpsilon) return 0;
    const CVector c = cyl.p0 + cyl.axisVec * 0.5f;
    const CVector w = line.origin - c;
    const float du = d * cyl.xAxis, dv = d * cyl.yAxis, da = d * cyl.axis;
    const float wu = w * cyl.xAxis, wv = w * cyl.yAxis, wa = w * cyl.axis;
    const float Rd = du * du + dv * dv, Rw = wu * wu + wv * wv;
    const float h = cyl.halfLength, r2 = cyl.radiusSq;
    if (Rd <= kCollideFltEpsilon) {
        if (Rw > r2) return 0;
        t[0] = (h - wa) / da;
        t[1] = (-h - wa) / da;
        return 2;
    }
    const float b = wu * du + wv * dv;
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
