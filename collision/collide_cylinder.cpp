// Flat-ended cylinders against one-sided triangles: the separating-axis search
// picks the contact axis, then the contacts come from the side line lying on
// the triangle, the end face standing on it, or the triangle's edges crossing
// the surface; and the sweep of a moving cylinder's side against the
// triangle's contact edges and vertices.

#include <algorithm>
#include <cmath>

#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"

namespace {

// Contacts at rest carry no motion times.
int contact(SCollisionInfoODE& q, const CVector& p, const CVector& n, float depth, const SCollisionTri& tri) {
    return q.createResult(p, n, depth, &tri, 0.0f, 0.0f, nullptr);
}

// Strictly inside every edge plane of the triangle.
bool insidePrism(const SSpaceTri& st, const CVector& x) {
    for (int k = 0; k < 3; ++k)
        if (!(st.d[k] < st.M[k] * x)) return false;
    return true;
}

} // namespace

int SCollisionInfoODE::cylinderPenetrateTriangle(const SCollisionCylinder& cyl, const SCollisionTri& tri) {
    const CVector n = tri.normal();
    const float s0 = n * cyl.p0 - n * tri.V0;
    const float s1 = s0 + n * cyl.axisVec;
    if (s0 <= 0.0f && s1 <= 0.0f) return 0;
    SSpaceTri st;
    copyTri(st, tri);
    computePlanes(st);
    SAxisResult res;
    if (!findAxisTriCyl(res, st, cyl)) return 0;
    if (res.normal.lengthSq() < 0.01f) return 0;
    const float c = n * cyl.axis;
    const float c2 = c * c;
    switch (res.code) {
    case 4:
    case 5:
    case 6: {
        const float k = n * res.normal;
        if (k <= 0.99f) {
            if (std::fabs(k) < 0.1f || std::fabs(k) > 0.995f) return resultClipTriToCyl(res, cyl, st, tri);
            contact(*this, res.point, res.normal, res.depth, tri);
            return 1;
        }
        // A winning rim or side axis along the normal, with the cylinder
        // neither upright nor lying, has no contact shape here.
        if (c2 > 0.95f) return resultCylCap_Tri(cyl, st, tri);
        if (c2 < 0.01f) return resultCylAxis_Tri(cyl, st, tri);
        return 0;
    }
    case 2:
    case 3:
        if (resultClipTriToCyl(res, cyl, st, tri)) return 1;
        return c2 <= 0.5f ? resultCylAxis_Tri(cyl, st, tri) : resultCylCap_Tri(cyl, st, tri);
    case 7:
        return resultClipTriToCyl(res, cyl, st, tri);
    case 1:
        return c2 <= 0.5f ? resultCylAxis_Tri(cyl, st, tri) : resultCylCap_Tri(cyl, st, tri);
    default:
        return 0;
    }
}

int SCollisionInfoODE::resultCylAxis_Tri(const SCollisionCylinder& cyl, const SSpaceTri& st,
                                         const SCollisionTri& tri) {
    const CVector n = st.normal();
    const float planeD = n * st.V0;
    const float c = n * cyl.axis;
    CVector w = cyl.axis * c - n;
    collide_Normalize(w);
    // The side line nearest the plane, from its lower end.
    SCollidePointList list;
    list.count = 2;
    if (c < 0.0f) {
        list.point[0] = cyl.p0 + cyl.axisVec + w * cyl.radius;
        list.point[1] = list.point[0] - cyl.axisVec;
    } else {
        list.point[0] = cyl.p0 + w * cyl.radius;
        list.point[1] = list.point[0] + cyl.axisVec;
    }
    for (int k = 0; k < 3 && list.count > 0; ++k) clipPolyPln(list, &st.M[k].x, st.d[k]);
    int made = 0;
    for (int i = 0; i < list.count; ++i) {
        const CVector& X = list.point[i];
        const float depth = planeD - n * X;
        if (depth < 0.0f) continue;
        contact(*this, X + n * depth, n, depth, tri);
        made = 1;
    }
    return made;
}

int SCollisionInfoODE::resultCylCap_Tri(const SCollisionCylinder& cyl, const SSpaceTri& st,
                                        const SCollisionTri& tri) {
    constexpr float kUpright = 0.99999523f; // |n . A| above this: the end face lies flat
    const CVector n = st.normal();
    const float planeD = n * st.V0;
    const float r = cyl.radius;
    const float c = n * cyl.axis;
    CVector u = cyl.xAxis, v = cyl.yAxis;
    if (std::fabs(c) <= kUpright) {
        // u runs down the slope of the end face, v along its level line.
        u = cyl.axis * c - n;
        collide_Normalize(u);
        v = u.crossProduct(cyl.axis);
        collide_Normalize(v);
    }
    if (n * cyl.p0 - planeD + cyl.halfLength * c < 0.0f) return 0;
    const CVector K = c < 0.0f ? cyl.p0 + cyl.axisVec : cyl.p0;
    const float d0 = planeD - n * K;
    const CVector R1 = K + u * r;
    const float d1 = planeD - n * R1;
    CVector R2 = K - u * (0.5f * r) + v * (0.8660254f * r);
    CVector R3 = K - u * (0.5f * r) - v * (0.8660254f * r);
    float d2 = planeD - n * R2, d3 = planeD - n * R3;
    if (d2 < 0.0f && d1 - d0 > kCollideFltEpsilon) {
        // The upper rim points would report nothing: take the two where the
        // rim crosses the plane instead, when they are not too near R1.
        const float f = -d0 / (d1 - d0);
        if (f * f < 0.81f) {
            const float fr = f * r;
            const float side = std::sqrt(r * r - fr * fr);
            R2 = K + u * fr + v * side;
            R3 = K + u * fr - v * side;
            d2 = d3 = 0.0f;
        }
    }
    const CVector points[4] = {K, R1, R2, R3};
    const float depths[4] = {d0, d1, d2, d3};
    int made = 0;
    for (int i = 0; i < 4; ++i) {
        if (depths[i] < 0.0f || !insidePrism(st, points[i])) continue;
        contact(*this, points[i] + n * depths[i], n, depths[i], tri);
        made = 1;
    }
    return made;
}

int SCollisionInfoODE::resultClipTriToCyl(SAxisResult& res, const SCollisionCylinder& cyl,
                                          const SSpaceTri& st, const SCollisionTri& tri) {
    const CVector& N = res.normal;
    const float nu = N * cyl.xAxis, nv = N * cyl.yAxis;
    const float cmin =
        std::min(N * cyl.p0, N * (cyl.p0 + cyl.axisVec)) - cyl.radius * std::sqrt(nu * nu + nv * nv);
    const CVector* V[3] = {&st.V0, &st.V1, &st.V2};
    int made = 0;
    // A crossing counts only on a contact feature: the vertex bit at either
    // end, the edge's bit between.
    auto report = [&](int j, float t) {
        const uint32_t bit = t == 0.0f   ? SCollisionTri::eVertex0 << j
                             : t == 1.0f ? SCollisionTri::eVertex0 << ((j + 1) % 3)
                                         : SCollisionTri::eEdge01 << j;
        if (!(st.flags & bit)) return;
        const CVector X = *V[j] + st.E[j] * t;
        const float depth = std::clamp(N * X - cmin, 0.0f, res.depth);
        contact(*this, X, N, depth, tri);
        made = 1;
    };
    for (int j = 0; j < 3; ++j) {
        float t[2];
        const int count = clipLnCyl(SBaseSeg{*V[j], st.E[j]}, cyl, t);
        if (count == 1) {
            if (t[0] >= 0.0f && t[0] <= 1.0f) report(j, t[0]);
        } else if (count == 2) {
            if (t[1] < t[0]) std::swap(t[0], t[1]);
            if ((t[0] < 0.0f && t[1] <= 0.0f) || (t[1] > 1.0f && t[0] >= 1.0f)) continue;
            const float ta = std::max(t[0], 0.0f), tb = std::min(t[1], 1.0f);
            if (ta < 1.0f) report(j, ta);
            report(j, tb);
        }
    }
    return made;
}

int CCollisionInfo::cylinderSweepTriangle(const SCollisionCylinder& cyl, const SCollisionTri& tri) {
    if (!(delta * tri.normal() < 0.0f)) return 0;
    // Only the side sweeps: the end faces and the triangle's face are not tested.
    return tubeSweepTriangleSide(cyl, tri) > 0;
}
