// The oriented-box queries' collide mesh against one world triangle: at rest,
// which mesh triangles touch it and how near their corners come; moving, the
// earliest time a mesh triangle meets it and the points where they meet, one
// result per point however many neighbouring world triangles report it.

#include <cmath>
#include <initializer_list>

#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"

namespace {

CVector centroid(const SCollisionTri& t) {
    return (t.V0 + t.V1 + t.V2) * 0.33333334f;
}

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
    for (const CVector* v : {&a.V0, &a.V1, &a.V2}) {
        if (*v == b.V0 || *v == b.V1 || *v == b.V2) {
            if (++shared == 2) break;
        }
    }
    return shared;
}

} // namespace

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

bool CCollisionInfo::bisectmotion(const SCollisionCollideMesh& mesh, int face, const SEdgeTri& tri,
                                  SCollidePointList& points) {
    if (!mesh.faces) return false;
    if (!triIntersectBox(mesh.faces[face].box, tri)) return false;
    const float limit = tHit + 0.00001f;
    if (!intersectTriTri(mesh.faces[face].tri, tri, &delta.x, limit, points, &tInitial, nullptr)) {
        points.count = 0;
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
        if (!earlier && resultCount >= resultCapacity) continue;
        SCollisionTri F;
        mesh.interpolateTri(F, i, tInitial);
        for (int k = 0; k < points.count; ++k) {
            const CVector& p = points.point[k];
            const CVector& np = points.normal[k];
            SCollisionResult* r = nullptr;
            if (!earlier) {
                for (int j = 0; j < resultCount && !r; ++j)
                    if (results[j].point.distanceSqTo(p) < kNearTolSq) r = &results[j];
            }
            if (r) {
                // The point is already reported: at most decide who owns it.
                const SCollisionTri& rt = r->triCopy.tri;
                const bool sameWorldTri = r->context.face == context.face;
                if (rt.normal() * triNormal > 0.999f && !sameWorldTri && !nearAVertex(r->point, F, tri)) {
                    // On an edge two coplanar world triangles share.
                    if (sharedVertices(tri, rt) == 2) r->unsharedEdge = false;
                    continue;
                }
                const CVector cR = sameWorldTri ? triCentre : centroid(rt);
                const CVector cRF = centroid(mesh.faces[r->meshFace].tri);
                const CVector cF = centroid(mesh.faces[i].tri);
                const CVector& d = deltaDir;
                const float owner[4] = {d * (cR - cRF), d * (triCentre - cRF), d * (cR - cF),
                                        d * (triCentre - cF)};
                int best = 0;
                for (int m = 1; m < 4; ++m)
                    if (owner[m] < owner[best]) best = m;
                switch (best) {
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
    if (earliest) {
        mesh.calcBoundingBox(sweptBox, tHit);
        return 1;
    }
    return resultCount > startCount ? 1 : 0;
}
