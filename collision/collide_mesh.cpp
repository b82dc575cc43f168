// The oriented-box queries' collide mesh against one world triangle: at rest,
// which mesh triangles touch it and how near their corners come; moving, the
// earliest time a mesh triangle meets it and the points where they meet, one
// result per point however many neighbouring world triangles report it.

#include <cmath>
#include <initializer_list>

#include "collision/collide_gjk.h"
#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"

namespace {

CVector centroid(const SCollisionTri& t) {
    return (t.V0 + t.V1 + t.V2) * 0.33333334f;
}

// Built once per world triangle, so the loops over mesh faces can reuse the edges. The copy comes
// first because computeEdges works from the copied vertices.
SEdgeTri edgeTri(const SCollisionTri& tri) {
    SEdgeTri et;
    copyTri(et, tri);
    computeEdges(et);
    return et;
}

// Whether p lies within the merge tolerance of a vertex of a or b.
bool nearAVertex(const CVector& p, const SCollisionTri& a, const SCollisionTri& b) {
    for (const SCollisionTri* t : {&a, &b})
        for (const CVector* v : {&t->V0, &t->V1, &t->V2})
            if (p.distanceSqTo(*v) < CCollisionInfo::kNearTolSq) return true;
    return false;
}

// Vertices of a that are exactly vertices of b, counted up to two.
int sharedVertices(const SCollisionTri& a, const SCollisionTri& b) {
    int shared = 0;
    // Equality is exact, with no tolerance. Counting stops at two, which is enough to tell a
    // common edge from a common corner.
    for (const CVector* v : {&a.V0, &a.V1, &a.V2}) {
        if (*v == b.V0 || *v == b.V1 || *v == b.V2) {
            if (++shared == 2) break;
        }
    }
    return shared;
}

} // namespace

// Each mesh face that passes testTriTri is measured by the smallest of its nine squared corner
// distances to the triangle. The point stored is the world triangle's centroid, not the spot where
// the two touch.
int CCollisionInfo::meshIntersectTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri) {
    const SEdgeTri et = edgeTri(tri);
    int answer = 0;
    for (int i = 0; i < mesh.faceCount; ++i) {
        const SEdgeTri& f = mesh.faces[i].tri;
        if (!testTriTri(f, et)) continue;
        float q = kCollideFltMax;
        for (const CVector* a : {&f.V0, &f.V1, &f.V2})
            for (const CVector* b : {&et.V0, &et.V1, &et.V2}) q = std::fmin(q, a->distanceSqTo(*b));
        // At rest tHit holds the nearest corner distance so far.
        if (q - tHit * tHit > 0.0001f) continue;
        updateIntersectT(std::sqrt(q));
        SCollisionResult* r = nextResult();
        if (!r) break;
        r->setContext(context);
        r->meshFace = i;
        r->point = centroid(tri);
        r->normal = tri.normal();
        r->triCopy.copy(tri);
        answer = 1;
    }
    return answer;
}

// Returns true only when this face's contact beats tHit by more than 0.00001. False with points in
// the list means a tie: tHit 0.5 and tInitial 0.499995 give false, yet meshSweepTriangle still
// merges or appends those points. The contact time goes back through the member tInitial.
bool CCollisionInfo::bisectmotion(const SCollisionCollideMesh& mesh, int face, const SEdgeTri& tri,
                                  SCollidePointList& points) {
    if (!mesh.faces) return false;
    // The face's box must have been filled by calcBoundingBox, since initStart leaves it empty.
    // This exit does not touch points, so the caller zeroes the count beforehand.
    if (!triIntersectBox(mesh.faces[face].box, tri)) return false;
    const float limit = tHit + 0.00001f;
    if (!intersectTriTri(mesh.faces[face].tri, tri, &delta.x, limit, points, &tInitial, nullptr)) {
        points.count = 0;
        // A time of 0 would look earlier than a positive tHit, which is why the return also tests
        // the count.
        tInitial = 0.0f;
    }
    return tInitial + 0.00001f < tHit && points.count > 0;
}

int CCollisionInfo::meshSweepTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri) {
    if (!triIntersectBox(sweptBox, tri)) return 0;
    const SEdgeTri et = edgeTri(tri);
    const int startCount = resultCount;
    bool earliest = false;
    const CVector triCentre = centroid(tri);
    const CVector triNormal = tri.normal();
    for (int i = 0; i < mesh.faceCount; ++i) {
        SCollidePointList points;
        points.count = 0;
        bool earlier = bisectmotion(mesh, i, et, points);
        if (points.count == 0) continue;
        // An earlier contact goes on even when the list is full, because its first point empties
        // the list.
        if (!earlier && resultCount >= resultCapacity) continue;
        SCollisionTri F;
        mesh.interpolateTri(F, i, tInitial);
        for (int k = 0; k < points.count; ++k) {
            const CVector& p = points.point[k];
            const CVector& np = points.normal[k];
            SCollisionResult* r = nullptr;
            // Stored results of a later time are about to be dropped, so an earlier contact is not
            // matched against them. After its first point is stored, earlier is false and its
            // remaining points are compared with the new list.
            if (!earlier) {
                for (int j = 0; j < resultCount && !r; ++j)
                    if (results[j].point.distanceSqTo(p) < kNearTolSq) r = &results[j];
            }
            if (r) {
                // The point is already reported: at most decide who owns it.
                const SCollisionTri& rt = r->triCopy.tri;
                const bool sameWorldTri = r->context.face == context.face;
                // A dot product above 0.999 means the normals differ by less than about 2.6
                // degrees. The result then keeps its present owner.
                if (rt.normal() * triNormal > 0.999f && !sameWorldTri && !nearAVertex(r->point, F, tri)) {
                    // On an edge two coplanar world triangles share.
                    if (sharedVertices(tri, rt) == 2) r->unsharedEdge = false;
                    continue;
                }
                const CVector cR = sameWorldTri ? triCentre : centroid(rt);
                const CVector cRF = centroid(mesh.faces[r->meshFace].tri);
                const CVector cF = centroid(mesh.faces[i].tri);
                const CVector& d = deltaDir;
                // The four pairings of old or new world triangle with old or new mesh face, scored
                // by how far the world centre lies ahead of the mesh centre along the motion. The
                // lowest score wins and a tie keeps the lower index, so the stored pair stays.
                // Start positions will do: moving all faces by one delta shifts the four scores
                // equally.
                const float owner[4] = {d * (cR - cRF), d * (triCentre - cRF), d * (cR - cF),
                                        d * (triCentre - cF)};
                int best = 0;
                for (int m = 1; m < 4; ++m)
                    if (owner[m] < owner[best]) best = m;
                switch (best) {
                // The normal np was found for face i against tri, so it is taken only when the
                // winning pair is exactly that one; otherwise the old normal stays.
                case 1:
                    r->context = context;
                    r->triCopy.copy(tri);
                    if (r->meshFace == i) r->normal = np;
                    break;
                case 2:
                    r->meshFace = i;
                    if (sameWorldTri) r->normal = np;
                    break;
                case 3:
                    r->context = context;
                    r->triCopy.copy(tri);
                    r->meshFace = i;
                    r->normal = np;
                    break;
                default:
                    break;
                }
                continue;
            }
            if (earlier) {
                resetIntersectionResults();
                tHit = tInitial;
                earliest = true;
                earlier = false;
            }
            if (resultCount >= resultCapacity) break;
            SCollisionResult* n = nextResult();
            n->setContext(context);
            n->point = p;
            n->normal = np;
            n->meshFace = i;
            n->pointCount = points.count;
            n->triCopy.copy(tri);
        }
    }
    // The count alone cannot show an earlier hit, since clearing the list may leave it below
    // startCount. Recomputing the box for the shorter time lets later triangles be rejected
    // sooner, and also refreshes the face boxes that bisectmotion tests.
    if (earliest) {
        mesh.calcBoundingBox(sweptBox, tHit);
        return 1;
    }
    return resultCount > startCount ? 1 : 0;
}

namespace {

// Whether the witness point at (s, t) of the triangle may carry the contact
// plane: inside the triangle, and not on a non-contact edge unless on a
// contact vertex at its end.
bool witnessUsable(const SCollisionTri& tri, float s, float t) {
    constexpr float e = kCollideFltEpsilon;
    // Here s weighs V1 and t weighs V2. The negated test also rejects NaN, and it rejects the
    // caller's default of s = t = 0. Past it, the edge tests below catch only points within e of
    // an edge.
    if (!(s > 0.0f && t > 0.0f && s + t < 1.0f)) return false;
    const uint32_t f = tri.flags;
    if (std::fabs(s) <= e) {
        if (f & SCollisionTri::eEdge20) return true;
        return (std::fabs(t) <= e && (f & SCollisionTri::eVertex0)) ||
               (std::fabs(t - 1.0f) <= e && (f & SCollisionTri::eVertex2));
    }
    if (std::fabs(t) <= e) {
        if (f & SCollisionTri::eEdge01) return true;
        return (std::fabs(s) <= e && (f & SCollisionTri::eVertex0)) ||
               (std::fabs(s - 1.0f) <= e && (f & SCollisionTri::eVertex1));
    }
    if (std::fabs(s + t - 1.0f) <= e) {
        if (f & SCollisionTri::eEdge12) return true;
        return (std::fabs(t) <= e && (f & SCollisionTri::eVertex1)) ||
               (std::fabs(s) <= e && (f & SCollisionTri::eVertex2));
    }
    return true;
}

} // namespace

int CCollisionInfo::meshPenetrateTriangle(const SCollisionCollideMesh& mesh, const SCollisionTri& tri) {
    SSpaceTri st;
    copyTri(st, tri);
    computePlanes(st);
    const CVector n = tri.normal();

    // The mesh's box against the triangle's side planes.
    CBoundingBox3D box;
    mesh.calcBoundingBox(box, tHit);
    bool anyOutside = false;
    for (int e = 0; e < 3; ++e) {
        int outside = 0;
        for (int i = 0; i < 8; ++i) {
            const CVector c(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                            i & 4 ? box.max.z : box.min.z);
            // The side planes face inward, so a corner below d is outside that edge. All eight
            // outside one plane means no overlap; none outside any plane means the triangle can
            // stand in as an infinite plane.
            if (st.M[e] * c < st.d[e]) ++outside;
        }
        if (outside == 8) return 0;
        anyOutside |= outside > 0;
    }
    if (!anyOutside) {
        currentTri = &tri;
        const int made = meshPenetratePlane(mesh, n.x, n.y, n.z, -(n * tri.V0));
        currentTri = nullptr;
        return made;
    }

    // The triangle grown by 0.1 ft across each non-contact edge, so that the
    // solver's contact plane does not tip over an edge a neighbour owns.
    const CVector* P = st.M;
    const CVector verts[12] = {tri.V0,
                               tri.V1,
                               tri.V2,
                               tri.V0 - P[0] * 0.1f,
                               tri.V1 - P[0] * 0.1f,
                               tri.V1 - P[0] * 0.1f - P[1] * 0.1f,
                               tri.V1 - P[1] * 0.1f,
                               tri.V2 - P[1] * 0.1f,
                               tri.V2 - P[1] * 0.1f - P[2] * 0.1f,
                               tri.V2 - P[2] * 0.1f,
                               tri.V0 - P[2] * 0.1f,
                               tri.V0 - P[2] * 0.1f - P[0] * 0.1f};
    static const uint16_t kGrow[3][12] = {
        {0, 11, 3, 0, 3, 1, 1, 3, 4, 1, 4, 5},
        {1, 5, 6, 1, 6, 7, 1, 7, 2, 2, 7, 8},
        {2, 8, 9, 2, 9, 10, 0, 2, 10, 0, 10, 11},
    };
    // Room for the triangle itself and four more across each of three edges, 13 in all. A strip
    // takes two triangles and its end corners one each, so neighbouring strips share a corner
    // square between them.
    uint16_t idx[3 * 13] = {0, 1, 2};
    int triCount = 1;
    for (int e = 0; e < 3; ++e) {
        // The shift relies on the three edge flags being consecutive bits in the order 01, 12, 20.
        if (tri.flags & (SCollisionTri::eEdge01 << e)) continue;
        for (int i = 0; i < 12; ++i) idx[3 * triCount + i] = kGrow[e][i];
        triCount += 4;
    }
    SCollisionCollideMesh grown;
    grown.constructor();
    grown.motion = 0;
    grown.resize(triCount, false);
    CMatrix identity;
    identity.identity();
    grown.initStart(SCollisionCollideMesh::SMeshSetup(verts, 12, idx, triCount), vzero, identity);

    // Fallback plane, the triangle's own turned over, so depth is the distance below it. With n =
    // (0, 0, 1), V0.z = 2 and a point at z = 1.5, depth is -1.5 + 2 = 0.5.
    CVector N = -n;
    float k = -(n * tri.V0);
    CCollide_GJK gjk;
    CVector w = -n;
    CVector pA, pB;
    if (gjk.penetrate(&w.x, &pA.x, &pB.x, &mesh, &grown)) {
        const CVector e1 = tri.V1 - tri.V0, e2 = tri.V2 - tri.V0, d = pB - tri.V0;
        float s = 0.0f, t = 0.0f;
        if (d.lengthSq() > kCollideFltEpsilon) {
            const float a = e1 * e1, b = e1 * e2, c = e2 * e2, p = d * e1, q = d * e2;
            // Solves for the witness in terms of e1 and e2. With a = c = 4, b = 0, p = 1 and q =
            // 2, den is 16, s is 0.25 and t is 0.5. A zero den leaves both at 0, which
            // witnessUsable turns down.
            const float den = a * c - b * b;
            if (den != 0.0f) {
                s = (c * p - b * q) / den;
                t = (a * q - b * p) / den;
            }
        }
        if (witnessUsable(tri, s, t)) {
            CVector M = w;
            collide_Normalize(M);
            if (M * n > 0.0f) {
                // The faces array from resize is released by hand, on this exit and on the last
                // one.
                grown.reset();
                return 0;
            }
            if (std::fabs(std::fabs(M * n) - 1.0f) <= 1e-5f) M = -n;
            N = M;
            k = N * (pA - w); // the plane through the witness on the triangle
        }
    }

    for (int i = 0; i < mesh.faceCount; ++i) {
        const SEdgeTri& f = mesh.faces[i].tri;
        SCollidePointList list;
        list.count = 3;
        list.point[0] = f.V0;
        list.point[1] = f.V1;
        list.point[2] = f.V2;
        // Clipping to the side planes keeps only the part of the mesh face over the real triangle,
        // not the grown one; the corners left are then measured against the chosen plane.
        clipTri(list, st);
        for (int j = 0; j < list.count; ++j) {
            const float depth = N * list.point[j] - k;
            if (depth >= 0.0f) createResult(list.point[j], N, depth, &tri, 0.0f, 0.0f, nullptr);
        }
    }
    grown.reset();
    return 1;
}
