// Resting oriented boxes against one-sided triangles: thirteen separating axes
// (the triangle's normal, the box's three axes, nine edge crossings), then
// contacts chosen by the winning axis.

#include <cmath>
#include <initializer_list>

#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "physics/collision_util.h"

namespace {

// Bit of the codes of an axis with the triangle on the box's - side.
constexpr int kMinusSide = 16;

// Contacts at rest carry no motion times.
int contact(SCollisionInfoODE& q, const CVector& p, const CVector& n, float depth, const SCollisionTri& tri) {
    return q.createResult(p, n, depth, &tri, 0.0f, 0.0f, nullptr);
}

const CVector& triVertex(const SCollisionTri& tri, int k) {
    return k == 0 ? tri.V0 : k == 1 ? tri.V1 : tri.V2;
}

// The box point furthest against dir, starting from base: each half axis i
// (other than skip) taken away when it points along dir, added otherwise.
CVector deepestAgainst(const SBaseBox& box, const CVector& base, const CVector& dir, int skip = -1) {
    // With one axis skipped and the box centre as base, the result is the midpoint of an edge;
    // with no skip it is a corner. An axis exactly perpendicular to dir counts as pointing along
    // it, so the choice is still definite.
    CVector p = base;
    for (int i = 0; i < 3; ++i) {
        if (i == skip) continue;
        const CVector h = box.axis(i) * box.half(i);
        p = box.axis(i) * dir >= 0.0f ? p - h : p + h;
    }
    return p;
}

} // namespace

// Returns 0 only when clipping leaves nothing, which lets the caller try its next contact method.
// A return of 1 means the face overlapped the triangle, even if no remaining point lay behind the
// plane.
int SCollisionInfoODE::boxClipFaceReportResults(const SCollisionBox& box, int face, const SCollisionTri& tri,
                                                const CVector& /*normal*/, float maxDepth) {
    SCollidePointListValid list;
    static_cast<SCollidePointList&>(list) = SCollidePointList(box, face);
    // The assignment above fills only the base part of the list, so the mask has to be cleared
    // here before its bits are read below.
    list.rejectMask = 0;
    if (!clipPolygonToTriangle(list, tri)) return 0;
    const CVector n = tri.normal();
    for (int i = 0; i < list.count; ++i) {
        if (list.rejectMask & (1u << i)) continue;
        // Positive behind the triangle's plane. The cap keeps a tilted face from reporting more
        // than the winning axis found: a point 0.2 behind with maxDepth 0.15 reports 0.15.
        const float d = n * (tri.V0 - list.point[i]);
        if (d > 0.0f) contact(*this, list.point[i], n, d < maxDepth ? d : maxDepth, tri);
    }
    return 1;
}

// Finds the axis of least overlap, leaving at once if any axis separates the two, then builds
// contacts to suit that axis. The winner is kept as a code: 0 for the triangle's normal, 1 to 3
// for a box axis, 4 + 4k + j for box axis k crossed with edge j, plus 16 on the minus side. Codes
// without that bit stop at 14, so it never collides with them.
int SCollisionInfoODE::boxPenetrateTriangle(const SCollisionBox& box, const SCollisionTri& tri) {
    const CVector n = tri.normal();
    const float dT = n * tri.V0;
    const CVector& C = box.centre;
    // One-sided: a box whose centre is behind the plane never touches.
    if (n * C < dT) return 0;
    float lowest;
    projectBoxMin(box, n, lowest);
    if (lowest > dT) return 0;

    int code = 0;
    float depth = dT - lowest;
    CVector normal = n;
    bool edgeFlagged = false;

    // The vertices in box coordinates.
    CVector local[3];
    // In this frame the box is centred at zero and aligned with the axes, so the tests below need
    // only its half sizes.
    for (int i = 0; i < 3; ++i) {
        const CVector w = triVertex(tri, i) - C;
        local[i] = CVector(w * box.axis0, w * box.axis1, w * box.axis2);
    }
    const float half[3] = {box.half0, box.half1, box.half2};

    for (int k = 0; k < 3; ++k) {
        const float p[3] = {(&local[0].x)[k], (&local[1].x)[k], (&local[2].x)[k]};
        const float pmin = std::fmin(p[0], std::fmin(p[1], p[2]));
        const float pmax = std::fmax(p[0], std::fmax(p[1], p[2]));
        // Overlap if the box leaves toward its minus side (lo) or its plus side (hi). With half 1
        // and a triangle spanning 0.8 to 3, lo is 0.2 and hi is 4, so the triangle sits on the
        // plus side and the normal becomes -axis.
        const float lo = half[k] - pmin;
        const float hi = half[k] + pmax;
        const float sigma = std::fmin(lo, hi);
        if (sigma < 0.0f) return 0;
        // Only a strictly smaller overlap wins, so a tie stays with the earlier axis, the
        // triangle's normal first of all.
        if (!(sigma < depth)) continue;
        // A face axis counts only when a deepest vertex of the triangle really
        // touches the box; a contact vertex among them keeps the axis's normal.
        bool found = false, flagged = false;
        for (int i = 0; i < 3 && !flagged; ++i) {
            const float pen = lo <= hi ? half[k] - p[i] : half[k] + p[i];
            if (std::fabs(pen - sigma) > 0.01f || box.containsPoint(triVertex(tri, i)) >= 1) continue;
            found = true;
            flagged = (tri.flags & (SCollisionTri::eVertex0 << i)) != 0;
        }
        if (!found) continue;
        if (lo <= hi) {
            code = 1 + k;
            depth = lo;
            normal = -box.axis(k);
        } else {
            code = kMinusSide + 1 + k;
            depth = hi;
            normal = box.axis(k);
        }
        // Code and depth still name the box axis, but with the face normal c2 below comes out as
        // 1, which sends the case through the face contacts first.
        if (!flagged) normal = n;
    }

    for (int j = 0; j < 3; ++j) {
        const CVector e = local[(j + 1) % 3] - local[j];
        if (e.lengthSq() < 1e-4f) continue;
        // Both ends of the edge project to the same value on an axis perpendicular to it, so one
        // end and the opposite vertex give the triangle's whole extent.
        const CVector& pa = local[j];
        const CVector& pb = local[(j + 2) % 3];
        for (int k = 0; k < 3; ++k) {
            // Axis k crossed with the edge, in box coordinates.
            const CVector L = k == 0   ? CVector(0.0f, -e.z, e.y)
                              : k == 1 ? CVector(e.z, 0.0f, -e.x)
                                       : CVector(-e.y, e.x, 0.0f);
            const float PA = L * pa;
            const float PB = L * pb;
            const float R = std::fabs(L.x) * half[0] + std::fabs(L.y) * half[1] + std::fabs(L.z) * half[2];
            const float up = R + std::fmax(PA, PB);
            const float dn = R - std::fmin(PA, PB);
            const float sigma = std::fmin(up, dn);
            if (sigma < 0.0f) return 0;
            const float LL = L.lengthSq();
            // L is not unit length, so the comparison is made in squares and the root is taken
            // only for a winner: sigma 0.6 with L of length 2 is a true depth of 0.3. The first
            // test drops an edge parallel to the box axis, where the cross product vanishes.
            if (!(LL > 1.4210855e-14f) || !(sigma * sigma < depth * depth * LL)) continue;
            const float len = std::sqrt(LL);
            // The edge must lead the opposite vertex into the box; when the vertex leads, this
            // edge is not the touching feature and the axis is passed over.
            if (up <= dn && PB < PA) {
                code = kMinusSide + 4 + 4 * k + j;
                depth = up / len;
            } else if (up > dn && PA < PB) {
                code = 4 + 4 * k + j;
                depth = dn / len;
            } else {
                continue;
            }
            edgeFlagged = (tri.flags & (1u << j)) != 0;
        }
    }

    const int axisCode = code & ~kMinusSide;
    const bool edgeAxis = axisCode >= 4;
    if (edgeAxis) {
        // Undoes the packing: code 13 gives 9, hence k = 2 and j = 1.
        const int k = (axisCode - 4) >> 2, j = (axisCode - 4) & 3;
        const CVector E = triVertex(tri, (j + 1) % 3) - triVertex(tri, j);
        if (edgeFlagged) {
            // The order of the cross product turns the normal from the triangle toward the box:
            // the loop's axis is box axis cross edge, so a triangle on its plus side needs the
            // reverse.
            normal = code < kMinusSide ? E.crossProduct(box.axis(k)) : box.axis(k).crossProduct(E);
            collide_Normalize(normal);
        } else {
            // A shared edge takes the face's normal: the neighbour sees the same.
            normal = n;
        }
    }

    float phi;
    CVector F;
    const int face = box.mostParallelFace(normal, phi, &F);
    const float c1 = n * F;
    const float c2 = n * normal;

    // 0.995 is the cosine of about 5.7 degrees. Contacts are tried from broad to narrow: a whole
    // face, then an edge, then a single point.
    if (code == 0 || c2 > 0.995f) {
        if (c1 < -0.995f && phi < -0.995f && boxClipFaceReportResults(box, face, tri, normal, depth))
            return 1;
        // Here the normal fits the triangle better than it fits any box face. The box axis most
        // nearly perpendicular to the normal gives the direction of the edge the box rests on.
        if (c2 > -phi) {
            // The box tilted on one of its edges.
            int m = 0;
            float least = std::fabs(box.axis0 * normal);
            for (int i = 1; i < 3; ++i) {
                const float v = std::fabs(box.axis(i) * normal);
                if (v < least) {
                    least = v;
                    m = i;
                }
            }
            if (least < 0.1f) {
                const CVector P = deepestAgainst(box, C, normal, m);
                const CVector h = box.axis(m) * box.half(m);
                if (chClipEdgeReportResults(P - h, P + h, tri, normal, depth)) return 1;
            }
        }
        if (code == 0 || c2 > 0.9999995f) {
            const CVector P = deepestAgainst(box, C, normal);
            // Slides the deepest corner along the normal onto the plane. dT was measured along n,
            // so this holds only because normal is practically n here.
            const CVector Q = P + normal * (dT - normal * P);
            if (tri.containsPoint(Q)) {
                contact(*this, P, normal, depth, tri);
                return 1;
            }
            // The deepest point of the faces turned toward the triangle, inside
            // its prism.
            SEdgeTri edges;
            copyTri(edges, tri);
            computeEdges(edges);
            bool found = false;
            CVector X;
            float least = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float an = box.axis(k) * normal;
                // A face seen edge-on adds no point that its neighbours lack.
                if (std::fabs(an) < 0.001f) continue;
                SCollidePointList list(box, an <= 0.0f ? 2 * k + 1 : 2 * k);
                clipTri(list, edges);
                for (int i = 0; i < list.count; ++i) {
                    const float v = normal * list.point[i];
                    if (!found || v < least) {
                        found = true;
                        least = v;
                        X = list.point[i];
                    }
                }
            }
            if (!found || dT - least < 0.0f) return 0;
            const float d = dT - least;
            contact(*this, X, normal, d < depth ? d : depth, tri);
            return 1;
        }
    }

    if ((axisCode >= 1 && axisCode <= 3) || phi < -0.995f) {
        // The triangle edge lying flattest against the box face.
        int edge = -1;
        float least = 0.0f;
        for (int j = 0; j < 3; ++j) {
            CVector E = triVertex(tri, (j + 1) % 3) - triVertex(tri, j);
            if (E.lengthSq() < 1e-4f) continue;
            collide_Normalize(E);
            const float v = std::fabs(E * normal);
            if (edge < 0 || v < least) {
                edge = j;
                least = v;
            }
        }
        if (edge >= 0 && least < 0.1f) {
            const float third = normal * triVertex(tri, (edge + 2) % 3);
            CVector a = triVertex(tri, edge), b = triVertex(tri, (edge + 1) % 3);
            // The edge must lie further along the normal than the third vertex, so that it is the
            // part of the triangle reaching into the box.
            if (third < normal * a && third < normal * b) {
                // Three rows of four, with the box axes as columns.
                const float R[12] = {box.axis0.x, box.axis1.x, box.axis2.x, 0.0f,
                                     box.axis0.y, box.axis1.y, box.axis2.y, 0.0f,
                                     box.axis0.z, box.axis1.z, box.axis2.z, 0.0f};
                if (clipSegToBox(a, b, C, R, CVector(box.half0, box.half1, box.half2))) {
                    const float h = box.half(face >> 1);
                    for (const CVector& X : {a, b}) {
                        // Depth below the box face, taken at each clipped end: with half size 1,
                        // an end 0.9 out along F is 0.1 deep. An end beyond the face is reported
                        // with depth 0.
                        const float d = h - F * (X - C);
                        contact(*this, X, normal, d > 0.0f ? d : 0.0f, tri);
                    }
                    return 1;
                }
            }
        }
        if (axisCode >= 1 && axisCode <= 3) {
            int top = 0;
            for (int i = 1; i < 3; ++i) {
                // The vertex furthest along the normal is the one deepest in the box; on a tie the
                // later one is taken.
                if (normal * triVertex(tri, i) >= normal * triVertex(tri, top)) top = i;
            }
            contact(*this, triVertex(tri, top), normal, depth, tri);
            return 1;
        }
    }

    if (edgeAxis) {
        const int k = (axisCode - 4) >> 2, j = (axisCode - 4) & 3;
        const CVector along = box.axis(k) * (2.0f * box.half(k));
        // Starts at the minus end of axis k and picks the deepest side on the other two, giving
        // one of the four box edges parallel to k; along then spans its full length.
        const CVector start = deepestAgainst(box, C - box.axis(k) * box.half(k), normal, k);
        const CVector& Vj = triVertex(tri, j);
        return chEdgeEdge(start, along, Vj, triVertex(tri, (j + 1) % 3) - Vj, normal, depth, &tri);
    }
    return 0;
}

// Tests the box moving by delta against the triangle. An overlap already present at the start is
// passed to the resting test, which can find a depth without any motion.
int CCollisionInfo::boxSweepTriangle(const SCollisionBox& box, const SCollisionTri& tri) {
    SEdgeTri et;
    copyTri(et, tri);
    computeEdges(et);
    SCollidePointList list;
    list.count = 0;
    float tFirst, tLast;
    const int r = intersectTriBox(et, box, &delta.x, 1.0f, list, &tFirst, &tLast);
    if (r == 0) return 0;
    if (r == 2 || std::fabs(tFirst) < kCollideFltEpsilon) return boxPenetrateTriangle(box, tri);
    // tHit stays: createResult merges these contacts like those at rest.
    for (int i = 0; i < list.count; ++i) {
        // Depth is the part of the motion left after first touch that runs into the surface:
        // tFirst 0.75 and delta * normal of -2 give 0.5. Motion away from the surface gives a
        // negative value and no contact.
        const float depth = -(1.0f - tFirst) * (delta * list.normal[i]);
        if (depth >= 0.0f) createResult(list.point[i], list.normal[i], depth, &tri, tFirst, tLast, nullptr);
    }
    return 1;
}
