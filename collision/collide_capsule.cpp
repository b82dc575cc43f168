// Capsules against one-sided triangles: the side as a tube (parallel to the
// plane or not) and the two end spheres, each adding its own contacts; and the
// sweep of a moving capsule, whose earliest hit wins.

#include <cmath>

#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"

namespace {

constexpr float kEps = kCollideFltEpsilon;

// Contacts at rest carry no motion times.
int contact(SCollisionInfoODE& q, const CVector& p, const CVector& n, float depth, const SCollisionTri& tri) {
    return q.createResult(p, n, depth, &tri, 0.0f, 0.0f, nullptr);
}

CVector triPoint(const SCollisionTri& tri, float s, float t) {
    return tri.V0 * (1.0f - s - t) + tri.V1 * s + tri.V2 * t;
}

// The contact of a point A on the axis whose nearest triangle point is Q, L
// from it (L already limited to r). The way from the axis to Q is the normal
// only when the point is clear of the face and the way is steep enough to be
// told from the face normal; otherwise the face normal. False with no contact
// when the way points out of the face's back (the axis is behind it).
bool sideContact(const SCollisionTri& tri, const CVector& Q, const CVector& A, float L, CVector& point,
                 CVector& normal) {
    const CVector n = tri.normal();
    if (L > 0.01f) {
        CVector D = Q - A;
        const float len = collide_Normalize(D);
        if (n * D > 0.0f) return false;
        if (-(n * D) <= 0.95f && len > kEps) {
            point = Q;
            normal = -D;
            return true;
        }
    }
    point = A - n * L;
    normal = n;
    return true;
}

} // namespace

int SCollisionInfoODE::capsulePenetrateTriangle_SphereInternal(const float* centre, float r,
                                                               const SCollisionTri& tri, float d2, float s,
                                                               float t) {
    const CVector c(centre[0], centre[1], centre[2]);
    const CVector n = tri.normal();
    const float eta = n * c - n * tri.V0;
    if (isTriEdgeIgnored(tri, s, t)) return 0;
    if (eta > 0.0f && d2 > r * r) return 0;
    const float u = 1.0f - s - t;
    // A centre behind the plane counts only under the inside of the face.
    if (eta < 0.0f && (s <= kEps || t <= kEps || u <= kEps)) return 0;
    const CVector Q = triPoint(tri, s, t);
    CVector point, normal;
    float L, depth;
    if (eta > 0.0f) {
        L = std::fmin(std::sqrt(d2), r);
        depth = r - L;
        if (!sideContact(tri, Q, c, L, point, normal)) return 1;
    } else {
        // Behind the face the way runs from the face to the centre, and the
        // contact deepens by the centre's distance.
        L = -std::sqrt(d2);
        depth = r - L;
        point = c - n * L;
        normal = n;
    }
    return contact(*this, point, normal, depth, tri);
}

int SCollisionInfoODE::tubePenetrateTriangleEdge_Parallel(const SCollisionTube& tube, const SSpaceTri& tri) {
    const float r = tube.radius;
    const float len = 2.0f * tube.halfLength;
    const CVector& a = tube.axis;
    const CVector* start[3] = {&tri.V0, &tri.V1, &tri.V2};
    bool made = false;
    for (int k = 0; k < 3; ++k) {
        // A contact edge is answered by the end spheres alone.
        if (tri.flags & (1u << k)) continue;
        const CVector& S = *start[k];
        const CVector& E = tri.E[k];
        if (std::fabs(a * tri.M[k]) <= kEps) {
            // Axis and edge parallel: the stretch of the edge beside the axis.
            const CVector w = S - tube.p0;
            const float a0 = a * w;
            const float a1 = a0 + a * E;
            CVector wp = w - a * a0;
            const float dist = collide_Normalize(wp);
            const float depth = r - dist;
            if (!((a0 < len || a1 < len) && (a0 > 0.0f || a1 > 0.0f) && depth > 0.0f)) continue;
            float t0 = 0.0f, t1 = 1.0f;
            if (a0 > len)
                t0 = (len - a0) / (a1 - a0);
            else if (a0 < 0.0f)
                t0 = -a0 / (a1 - a0);
            if (a1 > len)
                t1 = (len - a0) / (a1 - a0);
            else if (a1 < 0.0f)
                t1 = -a0 / (a1 - a0);
            made |= contact(*this, S + E * t0, -wp, depth, tri) != 0;
            made |= contact(*this, S + E * t1, -wp, depth, tri) != 0;
        } else {
            float te, ta;
            const float d2 = dt2SGSG(&S.x, &E.x, &tube.p0.x, &tube.axisVec.x, &te, &ta);
            if (!(d2 < tube.radiusSq)) continue;
            const CVector c = tube.p0 + tube.axisVec * ta;
            // The edge point in the triangle's parameters.
            const float s = k == 0 ? te : k == 1 ? 1.0f - te : 0.0f;
            const float t = k == 0 ? 0.0f : k == 1 ? te : 1.0f - te;
            made |= capsulePenetrateTriangle_SphereInternal(&c.x, r, tri, d2, s, t) != 0;
        }
    }
    return made ? 0 : 1;
}

int SCollisionInfoODE::tubePenetrateTriangle_Parallel(const SCollisionTube& tube, const SCollisionTri& tri) {
    SSpaceTri space;
    copyTri(space, tri);
    computePlanes(space);
    SCollidePointList list;
    list.count = 2;
    list.point[0] = tube.p0;
    list.point[1] = tube.p0 + tube.axisVec;
    list.normal[0].zero();
    list.normal[1].zero();
    clipTri(list, space);
    if (list.count <= 0) return tubePenetrateTriangleEdge_Parallel(tube, space);
    const CVector n = tri.normal();
    const float dT = n * tri.V0;
    bool made = false;
    for (int i = 0; i < list.count && i < 2; ++i) {
        const CVector& P = list.point[i];
        const float eta = n * P - dT;
        const float depth = tube.radius - eta;
        made |= contact(*this, P - n * eta, n, depth > 0.0f ? depth : 0.0f, tri) != 0;
    }
    return made ? 0 : 1;
}

int SCollisionInfoODE::tubePenetrateTriangle_NonParallel(const SCollisionTube& tube,
                                                         const SCollisionTri& tri) {
    float s, t, u;
    const float d2 = dt2TRSG(tri, &tube.p0.x, &tube.axisVec.x, &s, &t, &u);
    // A degenerate triangle has no distance: nothing to touch.
    if (d2 < 0.0f || d2 > tube.radiusSq) return 2;
    if (std::fabs(u) <= kEps || std::fabs(u - 1.0f) <= kEps) return 1;
    // The nearest point on a non-contact edge belongs to the neighbour across
    // it, unless it sits on a contact vertex of that edge.
    const uint32_t f = tri.flags;
    auto on = [](float x, float v) { return std::fabs(x - v) <= kEps; };
    if (!(f & SCollisionTri::eEdge20) && on(s, 0.0f)) {
        if (!((f & SCollisionTri::eVertex0 && on(t, 0.0f)) || (f & SCollisionTri::eVertex2 && on(t, 1.0f))))
            return 1;
    } else if (!(f & SCollisionTri::eEdge01) && on(t, 0.0f)) {
        if (!((f & SCollisionTri::eVertex0 && on(s, 0.0f)) || (f & SCollisionTri::eVertex1 && on(s, 1.0f))))
            return 1;
    } else if (!(f & SCollisionTri::eEdge12) && on(s + t, 1.0f)) {
        if (!((f & SCollisionTri::eVertex1 && on(t, 0.0f)) || (f & SCollisionTri::eVertex2 && on(s, 0.0f))))
            return 1;
    }
    const CVector Q = triPoint(tri, s, t);
    const CVector A = tube.p0 + tube.axisVec * u;
    const float L = std::fmin(std::sqrt(d2), tube.radius);
    CVector point, normal;
    if (!sideContact(tri, Q, A, L, point, normal)) return 2;
    return contact(*this, point, normal, tube.radius - L, tri) ? 0 : 1;
}

int SCollisionInfoODE::capsulePenetrateTriangle(const SCollisionCapsule& cap, const SCollisionTri& tri) {
    const CVector n = tri.normal();
    const float r = cap.radius;
    const float s0 = n * cap.p0 - n * tri.V0;
    const float s1 = s0 + n * cap.axisVec;
    if ((s0 > r && s1 > r) || (s0 + s1) * 0.5f <= 0.0f) return 0;
    const int code = std::fabs(n * cap.axis) < kEps ? tubePenetrateTriangle_Parallel(cap, tri)
                                                    : tubePenetrateTriangle_NonParallel(cap, tri);
    if (code == 2) return 0;
    int made = code == 0;
    const CVector ends[2] = {cap.p0, cap.p0 + cap.axisVec};
    for (const CVector& c : ends) {
        float s, t;
        const float d2 = dt2TRPT(tri, &c.x, &s, &t);
        if (d2 < 0.0f) continue;
        made |= capsulePenetrateTriangle_SphereInternal(&c.x, r, tri, d2, s, t) != 0;
    }
    return made;
}

int CCollisionInfo::tubeSweepTriangleSide(const SCollisionTube& tube, const SCollisionTri& tri) {
    const int c0 = sweptBox.codePoint(tri.V0);
    const int c1 = sweptBox.codePoint(tri.V1);
    const int c2 = sweptBox.codePoint(tri.V2);
    if (c0 & c1 & c2) return -1;
    currentTri = &tri;
    int hit = 0;
    const uint32_t f = tri.flags;
    if (!(c0 & c1) && (f & SCollisionTri::eEdge01)) hit |= tubeSweepTube(tube, tri.V0, tri.V1, 0.0f);
    if (!(c1 & c2) && (f & SCollisionTri::eEdge12)) hit |= tubeSweepTube(tube, tri.V1, tri.V2, 0.0f);
    if (!(c2 & c0) && (f & SCollisionTri::eEdge20)) hit |= tubeSweepTube(tube, tri.V2, tri.V0, 0.0f);
    if (!hit) {
        const CVector* v[3] = {&tri.V0, &tri.V1, &tri.V2};
        const int code[3] = {c0, c1, c2};
        for (int k = 0; k < 3; ++k) {
            if (code[k] == 0 && (f & (SCollisionTri::eVertex0 << k)))
                hit |= tubeSweepSphere(tube, SBaseSphere{*v[k], 0.0f});
        }
    }
    currentTri = nullptr;
    return hit;
}

int CCollisionInfo::capsuleSweepTriangle(const SCollisionCapsule& cap, const SCollisionTri& tri) {
    const float dn = delta * tri.normal();
    if (!(dn < 0.0f)) return 0;
    int hit = tubeSweepTriangleSide(cap, tri);
    if (hit < 0) return 0;
    currentTri = &tri;
    SCollisionSphere end;
    end.centre = cap.p0;
    end.radius = cap.radius;
    end.radiusSq = cap.radiusSq;
    hit |= sphereSweepTriangle_passedTrivialReject(end, tri, dn);
    end.centre = cap.p0 + cap.axisVec;
    hit |= sphereSweepTriangle_passedTrivialReject(end, tri, dn);
    currentTri = nullptr;
    return hit;
}
