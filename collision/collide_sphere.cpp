// Sphere tests: a resting sphere pressed into a triangle, a sphere or a
// capsule, and a moving sphere swept against a triangle, a sphere or a tube,
// with the rule that gives a shared edge to one of its two triangles.

#include <cmath>

#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "core/run.h"

namespace {

constexpr float kEps = kCollideFltEpsilon;

// With the corners running counterclockwise about tri.normal(), the normal crossed with the unit
// edge direction points into the triangle, in its plane. For an edge from (0,0,0) to (2,0,0) and a
// normal along +z, the vector is (0,1,0) and the result is 2. A zero-length edge returns 0, which
// the sweep uses to skip it.
float edgePlane(float& mx, float& my, float& mz, const SCollisionTri& tri, const CVector& from,
                const CVector& to) {
    CVector u = to - from;
    const float length = collide_Normalize(u);
    const CVector m = tri.normal().crossProduct(u);
    mx = m.x;
    my = m.y;
    mz = m.z;
    return length;
}

// Lexicographic order of points: x, then y, then z.
bool lessThan(const CVector& a, const CVector& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
}

} // namespace

float calcEdgePlane0(float& mx, float& my, float& mz, const SCollisionTri& tri) {
    return edgePlane(mx, my, mz, tri, tri.V0, tri.V1);
}

float calcEdgePlane1(float& mx, float& my, float& mz, const SCollisionTri& tri) {
    return edgePlane(mx, my, mz, tri, tri.V1, tri.V2);
}

float calcEdgePlane2(float& mx, float& my, float& mz, const SCollisionTri& tri) {
    return edgePlane(mx, my, mz, tri, tri.V2, tri.V0);
}

// s and t weigh V1 - V0 and V2 - V0, so t = 0 is edge 01, s = 0 is edge 20 and s + t = 1 is edge
// 12. An unflagged edge is shared, and two neighbours wound alike run along it in opposite
// directions, so comparing its ends in a fixed order lets one keep it and the other ignore it.
// With V0 (0,0,0) and V1 (1,0,0) this triangle keeps edge 01; a neighbour starting it at (1,0,0)
// gets true.
bool isTriEdgeIgnored(const SCollisionTri& tri, float s, float t) {
    const uint32_t f = tri.flags;
    if (!(f & SCollisionTri::eEdge01) && std::fabs(t) <= kEps) {
        // A flagged corner is kept even when the edge running through it goes to the neighbour.
        if ((f & SCollisionTri::eVertex0) && std::fabs(s) <= kEps) return false;
        if ((f & SCollisionTri::eVertex1) && std::fabs(s - 1.0f) <= kEps) return false;
        return lessThan(tri.V1, tri.V0);
    }
    if (!(f & SCollisionTri::eEdge20) && std::fabs(s) <= kEps) {
        if ((f & SCollisionTri::eVertex0) && std::fabs(t) <= kEps) return false;
        if ((f & SCollisionTri::eVertex2) && std::fabs(t - 1.0f) <= kEps) return false;
        return lessThan(tri.V0, tri.V2);
    }
    if (!(f & SCollisionTri::eEdge12) && std::fabs(s + t - 1.0f) <= kEps) {
        if ((f & SCollisionTri::eVertex1) && std::fabs(t) <= kEps) return false;
        if ((f & SCollisionTri::eVertex2) && std::fabs(s) <= kEps) return false;
        return lessThan(tri.V2, tri.V1);
    }
    return false;
}

int SCollisionInfoODE::spherePenetrateTriangleODE(const SCollisionSphere& sphere, const SCollisionTri& tri) {
    const CVector n = tri.normal();
    const CVector& c = sphere.centre;
    const float dist = n * (c - tri.V0);
    // The face is one-sided: a centre on or behind the plane makes no contact, however far the
    // sphere reaches through.
    if (dist > sphere.radius || dist <= 0.0f) return 0;
    float s, t;
    const float d2 = dt2TRPT(tri, &c.x, &s, &t);
    if (d2 > sphere.radiusSq || d2 < 0.0f) return 0;
    const CVector Q = tri.V0 + (tri.V1 - tri.V0) * s + (tri.V2 - tri.V0) * t;
    CVector D = c - Q;
    // Within 0.01 of Q, D is too short to give a steady direction, so the face normal replaces it.
    // The same happens when D leans less than about 18 degrees from the normal (cosine above
    // 0.95).
    bool faceNormal = D.lengthSq() <= 1e-4f;
    if (!faceNormal) {
        collide_Normalize(D);
        faceNormal = n * D > 0.95f;
    }
    if (!faceNormal) {
        // A contact on an unflagged feature belongs to the face.
        uint32_t feature = 0;
        // Corners come before edges because a corner also meets an edge's condition: s = 0, t = 1
        // would otherwise pass for edge 20. The sum is compared with a value just under 1 since
        // rounding can keep s + t from reaching it.
        if (s == 0.0f && t == 0.0f)
            feature = SCollisionTri::eVertex0;
        else if (s == 0.0f && t == 1.0f)
            feature = SCollisionTri::eVertex2;
        else if (s == 0.0f)
            feature = SCollisionTri::eEdge20;
        else if (s == 1.0f)
            feature = SCollisionTri::eVertex1;
        else if (t == 0.0f)
            feature = SCollisionTri::eEdge01;
        else if (s + t > 0.99998808f)
            feature = SCollisionTri::eEdge12;
        if (feature && !(tri.flags & feature)) faceNormal = true;
    }
    // A face contact uses the centre dropped onto the plane, any other contact the closest point.
    // The depth comes from the distance to Q in both cases: radius 1 and d2 = 0.25 give 0.5.
    const CVector point = faceNormal ? c - n * dist : Q;
    const CVector normal = faceNormal ? n : D;
    createResult(point, normal, sphere.radius - std::sqrt(d2), &tri, 0.0f, 1.0f, nullptr);
    return 1;
}

// The normal points from q toward the query sphere and the point lies on the surface around q.
// Radius 2 at x = 2.5 against radius 1 at the origin gives R = 3, L = 2.5, a point at x = 1 and a
// depth of 0.5.
int CCollisionInfo::spherePenetrateSphere(const SCollisionSphere& sphere, const CVector& q, float rq) {
    CVector w = sphere.centre - q;
    const float R = sphere.radius + rq;
    if (w.lengthSq() > R * R) return 0;
    SCollisionResult* r = hitSlot(*this);
    const float L = collide_Normalize(w);
    r->normal = w;
    r->point = q + w * rq;
    r->depth = R - L;
    return 1;
}

int CCollisionInfo::spherePenetrateCapsule(const SCollisionSphere& sphere, const CVector& p0,
                                           const CVector& p1, float rc) {
    const CVector& c = sphere.centre;
    const CVector axis = p1 - p0;
    float u;
    // The axis keeps its full length, so u runs from 0 at p0 to 1 at p1.
    const float d2 = dt2SGPT(&p0.x, &axis.x, &c.x, &u);
    const float R = sphere.radius + rc;
    if (d2 > R * R || d2 < 0.0f) return 0;
    SCollisionResult* r = hitSlot(*this);
    // Unlike the sphere-sphere test, the normal points from the query sphere
    // toward the capsule's axis, and the point lies on the query sphere.
    CVector D = p0 + axis * u - c;
    const float L = collide_Normalize(D);
    r->normal = D;
    r->point = c + D * sphere.radius;
    r->depth = R - L;
    return 1;
}

int CCollisionInfo::sphereSweepTriangle(const SCollisionSphere& sphere, const SCollisionTri& tri) {
    CBoundingBox3D tb;
    tb.empty();
    tb.add(tri.V0);
    tb.add(tri.V1);
    tb.add(tri.V2);
    // Each entry is the gap between the boxes on one side of one axis, and a single gap of zero or
    // more rules out contact. A swept box over x 0 to 4 and a triangle over x 5 to 6 give -6 and
    // 1, so the pair is rejected.
    const float gaps[6] = {sweptBox.min.x - tb.max.x, sweptBox.min.y - tb.max.y, sweptBox.min.z - tb.max.z,
                           tb.min.x - sweptBox.max.x, tb.min.y - sweptBox.max.y, tb.min.z - sweptBox.max.z};
    float largest = gaps[0];
    for (float g : gaps) largest = g > largest ? g : largest;
    if (largest >= 0.0f) return 0;
    const CVector n = tri.normal();
    const float k = deltaDir * n;
    // The part of the normal across the motion has squared length 1 - k * k, so this limit drops
    // faces the motion would only skim.
    if (purpose == 8 && (n - deltaDir * k).lengthSq() >= sideNormalLimitSq) return 0;
    // The motion must run against the normal. The product passed on is the signed travel along the
    // normal over the whole sweep.
    if (!(k < 0.0f)) return 0;
    return sphereSweepTriangle_passedTrivialReject(sphere, tri, k * deltaLength);
}

int CCollisionInfo::sphereSweepTriangle_passedTrivialReject(const SCollisionSphere& sphere,
                                                            const SCollisionTri& tri, float dn) {
    const CVector n = tri.normal();
    const CVector& c = sphere.centre;
    const float r = sphere.radius;
    const float dist = n * (c - tri.V0);
    if (dist < 0.0f) return 0;
    if (dist > r && dn > kEps) return 0;
    // Solves dist + dn * t = r. With dist 5, r 1 and dn -8 the sphere meets the plane at t = 0.5.
    // No edge or corner can be touched before the plane is, so a time past tHit or 1 ends the
    // whole test.
    const float tPlane = (r - dist) / dn;
    if (tPlane >= tHit || tPlane > 1.0f) return 0;

    struct Edge {
        const CVector* start;
        const CVector* end;
        uint32_t bit;
        float s, t; // midpoint
        float (*plane)(float&, float&, float&, const SCollisionTri&);
    };
    const Edge edges[3] = {
        {&tri.V0, &tri.V1, SCollisionTri::eEdge01, 0.5f, 0.0f, calcEdgePlane0},
        {&tri.V1, &tri.V2, SCollisionTri::eEdge12, 0.5f, 0.5f, calcEdgePlane1},
        {&tri.V2, &tri.V0, SCollisionTri::eEdge20, 0.0f, 0.5f, calcEdgePlane2},
    };
    CVector m[3];
    float L[3];
    bool known[3] = {false, false, false};
    // Edge planes are worked out on first use, because the face test may stop early and the edge
    // loop then needs the rest.
    auto plane = [&](int e) {
        if (!known[e]) {
            L[e] = edges[e].plane(m[e].x, m[e].y, m[e].z, tri);
            known[e] = true;
        }
    };

    if (tPlane > tMin) {
        // The face: where the sphere first touches the plane.
        const CVector P = c + delta * tPlane - n * r;
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
            plane(e);
            const float sigma = m[e] * (P - *edges[e].start);
            const bool shared = !(tri.flags & edges[e].bit);
            if (sigma < -kEps) {
                // The sphere lands beyond a shared edge and is moving further out across it.
                if (shared && m[e] * delta < 0.0f) return 0; // the neighbour answers
                inside = false;
            } else if (sigma <= kEps && shared && isTriEdgeIgnored(tri, edges[e].s, edges[e].t)) {
                return 0;
            }
        }
        if (inside) {
            updateIntersectT(tPlane);
            SCollisionResult* res = hitSlot(*this, kNoSlotFaceText);
            res->point = P;
            res->normal = n;
            res->triCopy.copy(tri);
            return 1;
        }
    }

    // The edges and vertices the sphere may reach instead.
    currentTri = &tri;
    const CVector E = c + delta;
    int hit = 0;
    for (int e = 0; e < 3; ++e) {
        if (!(tri.flags & edges[e].bit) && isTriEdgeIgnored(tri, edges[e].s, edges[e].t)) continue;
        plane(e);
        if (!(L[e] > kEps)) continue;
        const float s0 = m[e] * (c - *edges[e].start), s1 = m[e] * (E - *edges[e].start);
        // Start and end both lie more than r outside this edge, so the straight path between them
        // cannot reach the triangle either.
        if (s0 < -r && s1 < -r) {
            currentTri = nullptr;
            return 0;
        }
        // An edge is swept only if the centre starts or ends on its outer side; radius 0 makes the
        // tube the bare edge.
        if (s0 < kEps || s1 < kEps) hit |= sphereSweepTube(sphere, *edges[e].start, *edges[e].end, 0.0f);
    }
    const CVector* vertices[3] = {&tri.V0, &tri.V1, &tri.V2};
    const uint32_t vertexBits[3] = {SCollisionTri::eVertex0, SCollisionTri::eVertex1,
                                    SCollisionTri::eVertex2};
    for (int v = 0; v < 3; ++v)
        if (tri.flags & vertexBits[v]) hit |= sphereSweepSphere(sphere, *vertices[v], 0.0f);
    // The edge and corner sweeps record currentTri in their results, so it must not outlive this
    // call.
    currentTri = nullptr;
    return hit ? 1 : 0;
}

int CCollisionInfo::sphereSweepSphere(const SBaseSphere& sphere, const CVector& q, float rq) {
    const CVector& c = sphere.centre;
    const float R = sphere.radius + rq;
    const CVector w = q - c;
    const float k = w * deltaDir;
    float t;
    if (w.lengthSq() >= R * R) {
        if (k < kEps || deltaLengthSq < kEps) return 0;
        // Intersects the centre's path with a sphere of radius R about q. For w = (5,0,0), R = 2
        // and a motion of 10 along x, k is 5, disc is 4, lambda is 3 and t is 0.3. A grazing path,
        // with disc at zero, is no hit.
        const float disc = k * k + R * R - w.lengthSq();
        if (disc <= 0.0f) return 0;
        const float lambda = k - std::sqrt(disc);
        if (!(lambda > tMin * deltaLength && lambda <= deltaLength && lambda < tHit * deltaLength)) return 0;
        t = lambda / deltaLength;
    } else {
        // An overlap at the start counts as a hit at time 0, with no comparison against tHit.
        t = 0.0f;
    }
    updateIntersectT(t);
    SCollisionResult* r = hitSlot(*this);
    const CVector C = c + delta * t;
    CVector N = C - q;
    const float L = collide_Normalize(N);
    if (L >= 1e-5f) {
        r->normal = N;
        r->point = q + N * rq;
        const float rest = 1.0f - t;
        // The depth is the motion still to come, measured into the surface: a head-on motion of 10
        // stopped at t = 0.3 leaves 7.
        r->depth = -(delta * N) * (rest > 0.0f ? rest : 0.0f);
    } else if (deltaLength < kEps) {
        r->normal = CVector(0.0f, 0.0f, 1.0f);
        r->point = CVector(q.x, q.y, q.z - rq);
        r->depth = rq;
    } else {
        r->normal = -deltaDir;
        r->point = q + r->normal * rq;
        r->depth = deltaLength + rq;
    }
    r->t = tHit;
    r->tEnd = kCollideFltMax;
    setResultTri(*r, currentTri);
    return 1;
}

int CCollisionInfo::sphereSweepTube(const SBaseSphere& sphere, const SCollisionTube& tube) {
    const float r = sphere.radius;
    if (!(tube.radius + r > kEps && tube.halfLength > kEps)) return 0;
    float t0, t1;
    if (!contactTubeLn(tube, r, &sphere.centre.x, &delta.x, t0, t1)) return 0;
    if (t0 < 0.0f && t1 < 0.0f) return 0;
    const float t = t0 < tMin ? t1 : t0;
    if (t > 1.0f || t >= tHit || t < tMin) return 0;
    const CVector C = sphere.centre + delta * t;
    const float alpha = (C - tube.p0) * tube.axis;
    // Only the side between the two ends is tested here; the round ends are left to the corner
    // spheres.
    if (alpha < 0.0f || alpha > 2.0f * tube.halfLength) return 0;
    CVector N = (C - tube.p0) - tube.axis * alpha;
    collide_Normalize(N);
    // A sphere that starts inside the widened tube meets its side only on the way out, and this
    // drops that crossing.
    if (N * delta >= 0.0f) return 0;
    updateIntersectT(t);
    SCollisionResult* res = hitSlot(*this);
    res->point = C - N * r;
    res->normal = N;
    const float rest = 1.0f - tHit;
    res->depth = -(N * delta) * (rest > 0.0f ? rest : 0.0f);
    res->t = tHit;
    res->tEnd = kCollideFltMax;
    setResultTri(*res, currentTri);
    return 1;
}

int CCollisionInfo::sphereSweepTube(const SBaseSphere& sphere, const CVector& a, const CVector& b,
                                    float radius) {
    return sphereSweepTube(sphere, tubeBetween(a, b, radius));
}
