// Convex hulls against one-sided world triangles and against other hulls: a
// separating-axis search over face normals and edge pairs, then the contact
// reporters that turn the winning feature pair into one or several contacts.

#include <cmath>

#include "collision/collide_local.h"
#include "collision/collide_main.h"
#include "collision/collide_utils.h"

namespace {

// Above this depth a contact is one point: the clipped sets would spread it
// over features far from where the shapes really meet.
constexpr float kDeep = 10.05f;
// Cosine above which two directions count as the same (0.995), and its square
// for the edge-along-face scores |a x b|² / |b|².
constexpr float kFlat = 0.995f;
constexpr float kAlong = 0.990025f;

// Callers here ignore the returned value: the 1 that a reporter gives back means its case was
// dealt with, not that a result was stored. tri is null when the other shape is a hull, box or
// capsule.
int contact(SCollisionInfoODE& q, const CVector& p, const CVector& n, float depth, const SCollisionTri* tri) {
    return q.createResult(p, n, depth, tri, 0.0f, 1.0f, nullptr);
}

// |a x b|² / |b|²: how far b lies in the plane whose normal is a (a unit).
float alongScore(const CVector& a, const CVector& b) {
    // b must have some length. For a = (0, 0, 1), b = (3, 0, 0) scores 9 / 9 = 1, and b = (3, 0,
    // 0.3) scores 9 / 9.09 = 0.9901, just enough to pass kAlong.
    return a.crossProduct(b).lengthSq() / b.lengthSq();
}

// Anything but 0 or 1 gives V2, so callers wrap the index with % 3. The reference points into tri.
const CVector& triVertex(const SCollisionTri& tri, int k) {
    return k == 0 ? tri.V0 : k == 1 ? tri.V1 : tri.V2;
}

// Edge k is tested as bit k and vertex k as eVertex0 shifted by k.
bool triFlag(const SCollisionTri& tri, uint32_t bit) {
    return (tri.flags & bit) != 0;
}

// A face polygon clipped to the other shape's face, as contacts: its centre
// alone when the shapes are deep in each other (the points would spread the
// contact), else every point below that face at its own depth, given by
// depthBelow. Nothing when the clip left no area.
template <class DepthBelow>
int reportClippedFace(SCollisionInfoODE& q, const SCollidePointList& list, const CVector& normal, float depth,
                      DepthBelow depthBelow) {
    if (list.count < 3) return 0;
    if (depth > kDeep) {
        // The mean of the corners stands for the polygon and takes the depth found by the search,
        // not its own distance below the face.
        CVector sum = vzero;
        for (int i = 0; i < list.count; ++i) sum = sum + list.point[i];
        contact(q, sum * (1.0f / static_cast<float>(list.count)), normal, depth, nullptr);
        return 1;
    }
    for (int i = 0; i < list.count; ++i) {
        const float d = depthBelow(list.point[i]);
        if (d > 0.0f) contact(q, list.point[i], normal, d, nullptr);
    }
    // A clip that left a polygon counts as handled even if none of its points was below the face,
    // so the caller tries nothing further.
    return 1;
}

} // namespace

int SCollisionInfoODE::chEdgeEdge(const CVector& p, const CVector& d, const CVector& q, const CVector& e,
                                  const CVector& normal, float depth, const SCollisionTri* tri) {
    // s and t are the fractions along d and e of the closest points. At depth 1 the tolerance is
    // 0.2, so the points must be more than 0.8 and less than 1.2 apart; the contact then sits
    // midway between them.
    float s, t;
    sqDistSegmentSegment(p, d, q, e, &s, &t);
    const CVector A = p + d * s;
    const CVector B = q + e * t;
    // Edges whose closest points are not as far apart as the depth says meet
    // somewhere else: the contact would be invented.
    if (!(std::fabs((A - B).length() - depth) < 0.1f * depth + 0.1f)) return 0;
    contact(*this, (A + B) * 0.5f, normal, depth, tri);
    return 1;
}

// Cuts a hull face, given as a loop of indices into verts, to the triangle. Shallow points take
// the triangle's own normal and their own depth below its plane; a deep hit becomes one mean point
// with the normal and depth of the search.
int SCollisionInfoODE::clipFaceReportResults(const unsigned char* index, int count, const CVector* verts,
                                             const SCollisionTri& tri, const CVector& normal, float depth) {
    SCollidePointListValid list;
    // Only the base part is assigned here, so rejectMask has to be cleared separately before the
    // clip. A set bit i leaves point i out of the contacts.
    static_cast<SCollidePointList&>(list) = SCollidePointList(index, count, verts);
    list.rejectMask = 0;
    if (!clipPolygonToTriangle(list, tri)) return 0;
    const CVector n = tri.normal();
    const float dT = n * tri.V0;
    if (depth <= kDeep) {
        for (int i = 0; i < list.count; ++i) {
            if (list.rejectMask & (1u << i)) continue;
            const float d = dT - n * list.point[i];
            if (d > 0.0f) contact(*this, list.point[i], n, d, &tri);
        }
        return 1;
    }
    CVector sum = vzero;
    int admitted = 0;
    for (int i = 0; i < list.count; ++i) {
        if (list.rejectMask & (1u << i)) continue;
        sum = sum + list.point[i];
        ++admitted;
    }
    // With no admitted point there is no mean to take, and 0 lets the caller try a simpler
    // contact.
    if (admitted == 0) return 0;
    contact(*this, sum * (1.0f / static_cast<float>(admitted)), normal, depth, &tri);
    return 1;
}

// Cuts a hull edge to the prism above the triangle, one side after another, and reports the ends
// left below the plane. The ends are taken by value because the cuts move them, and each cut works
// on the result of the one before.
int SCollisionInfoODE::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& tri,
                                               const CVector& normal, float depth) {
    const CVector n = tri.normal();
    bool use0 = true, use1 = true;
    for (int k = 0; k < 3; ++k) {
        const CVector& Vk = triVertex(tri, k);
        // m points into the triangle from edge k, so a negative s lies outside. When both ends are
        // outside the same side, nothing of the segment is left.
        const CVector m = n.crossProduct(triVertex(tri, (k + 1) % 3) - Vk);
        const float s0 = (p0 - Vk) * m;
        const float s1 = (p1 - Vk) * m;
        if (s0 < 0.0f && s1 < 0.0f) return 0;
        // An end cut on a non-contact edge belongs to the neighbour across it.
        const bool edgeFlagged = triFlag(tri, 1u << k);
        if (s0 < 0.0f) {
            // With s0 = -1 and s1 = 3 the factor is -0.25, so p0 moves a quarter of the way to p1,
            // where its distance from the side is 0.
            p0 = p0 - (p1 - p0) * (s0 / (s1 - s0));
            if (!edgeFlagged) use0 = false;
        } else if (s1 < 0.0f) {
            p1 = p1 - (p0 - p1) * (s1 / (s0 - s1));
            if (!edgeFlagged) use1 = false;
        }
    }
    const float dT = n * tri.V0;
    const float d0 = dT - n * p0;
    const float d1 = dT - n * p1;
    int result = 0;
    if (d0 >= 0.0f) {
        // Set even when use0 is false: the contact is left to the neighbouring triangle, and the
        // caller must not put a fallback in its place.
        result = 1;
        // The end may lie deeper below the plane than the least overlap, so its depth is capped at
        // the one the search found.
        if (use0) contact(*this, p0, normal, d0 < depth ? d0 : depth, &tri);
    }
    if (d1 < 0.0f) return result;
    if (!use1) return 1;
    // Lengths are compared squared, so 1e-4 means 0.01: p1 is not added beside a usable p0 that
    // close.
    if (use0 && (p1 - p0).lengthSq() <= 1e-4f) return 1;
    contact(*this, p1, normal, d1 < depth ? d1 : depth, &tri);
    return 1;
}

// The reverse case: an edge of the triangle cut to the outline of a hull face, with depths
// measured below that face. clipChSegment moves the ends and sets a flag for each one that may
// carry a contact.
int SCollisionInfoODE::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionTri& tri, int edge,
                                               int face, const SCollisionConvexHull& hull,
                                               const CVector& normal, float /*depth*/) {
    bool flag0, flag1;
    if (!clipChSegment(p0, p1, flag0, flag1, tri, edge, face, hull)) return 0;
    const SCollisionConvexHull::SFace& f = hull.faces[face];
    float d0 = f.d - f.normal * p0;
    float d1 = f.d - f.normal * p1;
    // Two ends within 0.01 ft are one point: keep the deeper.
    if (flag0 && flag1 && (p1 - p0).lengthSq() < 1e-4f) {
        // -1 fails the tests below, which drops that end. When both are equally deep, p1 is the
        // one kept.
        if (d1 < d0)
            d1 = -1.0f;
        else
            d0 = -1.0f;
    }
    int result = 0;
    if (d0 >= 0.0f) {
        result = 1;
        if (flag0) contact(*this, p0, normal, d0, &tri);
    }
    if (d1 < 0.0f) return result;
    if (!flag1) return 1;
    contact(*this, p1, normal, d1, &tri);
    return 1;
}

namespace {

// The best separating axis of a hull-triangle search.
struct STriAxis {
    // The kind says which index fields are meaningful. The others hold defaults or leftovers from
    // an axis that was beaten later.
    enum EKind { eHullVertex, eTriVertex, eEdgeEdge };
    EKind kind = eHullVertex;
    float depth = 0.0f;
    int hullVertex = 0; // the hull vertex (hull vertex, edge pair)
    int hullFace = 0;   // the hull face (triangle vertex)
    int hullEdge = 0;   // the hull edge (edge pair)
    int triVertex = 0;  // the triangle vertex (triangle vertex)
    int triEdge = 0;    // the triangle edge (edge pair)
};

// The triangle's vertex of least (or, with largest, greatest) projection on m;
// a later vertex wins only when strictly beyond the earlier ones.
float triExtreme(const SCollisionTri& tri, const CVector& m, bool largest, int& index) {
    index = 0;
    float best = m * tri.V0;
    for (int k = 1; k < 3; ++k) {
        const float v = m * triVertex(tri, k);
        if (largest ? v > best : v < best) {
            best = v;
            index = k;
        }
    }
    return best;
}

} // namespace

// Tests the triangle's normal, the hull faces turned towards it and the edge pairs, and returns 0
// at the first gap. Otherwise the axis of least overlap picks the case: deep hits try a single
// point first, then come face clips, edge clips and a bare point. Contact normals point from the
// triangle to the hull.
int SCollisionInfoODE::convexHullPenetrateTriangle(const SCollisionConvexHull& hull,
                                                   const SCollisionTri& tri) {
    // Has to come first, because the search and the reporters read the hull's face planes and
    // loops.
    hull.ensureFaces();
    const CVector n = tri.normal();
    const float dT = n * tri.V0;
    const CVector& c = hull.centre;
    // r runs from the hull's centre to the triangle's centroid and tells on which side of an axis
    // the triangle lies.
    const CVector r = (tri.V0 + tri.V1 + tri.V2) * 0.33333334f - c;
    // One-sided: a hull whose centre is not in front never touches.
    if (n * c <= dT) return 0;

    STriAxis best;
    {
        int v;
        // With the plane at 0 and the lowest hull vertex at -0.3, the depth is 0.3 and v is that
        // vertex. A hull that just touches has depth 0 and goes on.
        const float depth = dT - hull.computeIntervalMinVert(n.x, n.y, n.z, v);
        if (depth < 0.0f) return 0;
        best.depth = depth;
        best.hullVertex = v;
    }
    for (int f = 0; f < hull.faceCount; ++f) {
        const SCollisionConvexHull::SFace& face = hull.faces[f];
        // Faces turned away from the triangle are skipped, since pushing out through them would
        // take the hull past it the long way.
        if (face.normal * r <= 0.0f) continue;
        int k;
        // The overlap is how far the triangle's lowest vertex lies below the face plane; k
        // remembers which vertex that is.
        const float depth = face.d - triExtreme(tri, face.normal, false, k);
        if (depth < 0.0f) return 0;
        // Strictly less, so on a tie the earlier axis stays, and the triangle's own normal was
        // tested before all others.
        if (depth < best.depth) {
            best.kind = STriAxis::eTriVertex;
            best.depth = depth;
            best.hullFace = f;
            best.triVertex = k;
        }
    }
    for (int e = 0; e < hull.edgeCount; ++e) {
        const CVector h = hull.getEdgeDir(e);
        for (int k = 0; k < 3; ++k) {
            const CVector Ek = triVertex(tri, (k + 1) % 3) - triVertex(tri, k);
            const CVector m = Ek.crossProduct(h);
            const float mm = m.lengthSq();
            // Edges whose cross product is no longer than 0.01 are too nearly parallel to give a
            // dependable axis.
            if (mm <= 1e-4f) continue;
            int tv, hv;
            float sep;
            // The overlap is the far end of the shape behind minus the near end of the one in
            // front, so the triangle's side decides what is subtracted. m is not unit length,
            // which scales sep but leaves its sign right.
            if (m * r <= 0.0f)
                sep = triExtreme(tri, m, true, tv) - hull.computeIntervalMinVert(m.x, m.y, m.z, hv);
            else
                sep = hull.computeIntervalMaxVert(m.x, m.y, m.z, hv) - triExtreme(tri, m, false, tv);
            // A separating axis ends the test whichever triangle vertex bounds
            // it; the pair only competes when the edge itself does.
            if (sep < 0.0f) return 0;
            // This is the vertex off edge k: for edge 0, which joins vertices 0 and 1, it is
            // vertex 2.
            if (tv == (k + 2) % 3) continue;
            const float len = std::sqrt(mm);
            // Compares without dividing. With len = 2 and sep = 0.6 the true depth is 0.3, and it
            // beats a best of 0.4 because 0.6 < 0.8.
            if (sep < best.depth * len) {
                best.kind = STriAxis::eEdgeEdge;
                best.depth = sep / len;
                best.hullVertex = hv;
                best.hullEdge = e;
                best.triEdge = k;
            }
        }
    }

    const float D = best.depth;
    switch (best.kind) {
    case STriAxis::eEdgeEdge: {
        const int k = best.triEdge;
        const CVector& Vk = triVertex(tri, k);
        const CVector Ek = triVertex(tri, (k + 1) % 3) - Vk;
        CVector N = hull.getEdgeDir(best.hullEdge).crossProduct(Ek);
        collide_Normalize(N);
        // The cross product may point either way, so N is turned against r to run from the
        // triangle to the hull.
        if (N * r > 0.0f) N = -N;
        const CVector& H = hull.vertices[best.hullVertex];
        // Looks up the other end of the winning edge, starting from H. If there is none, hH stays
        // zero and hasH2 keeps it out of the scores and edge tests.
        const unsigned char h2 =
            hull.findEdgeVert(static_cast<unsigned char>(best.hullVertex), hull.edges[best.hullEdge]);
        const bool hasH2 = h2 != SCollisionConvexHull::kNoVert;
        const CVector hH = hasH2 ? hull.vertices[h2] - H : vzero;
        // A deep hit tries the single crossing point first. If the edges' distance disagrees with
        // D, the clips below get their turn.
        if (hasH2 && D > kDeep && chEdgeEdge(H, hH, Vk, Ek, N, D, &tri)) return 1;
        float cf;
        CVector Nf;
        const int f = hull.mostParallelFace(N, cf, &Nf);
        // The hull face must oppose both N and the triangle's normal, and N must agree with that
        // normal, before the two count as lying flat on each other.
        if (cf < -kFlat && N * n > kFlat && Nf * n < -kFlat &&
            clipFaceReportResults(hull.faceVerts[f], hull.faceLoopLength(f), hull.vertices, tri, N, D))
            return 1;
        // A score cannot be negative, so -1 marks an edge that does not qualify and loses to one
        // that does.
        const float sH = hasH2 && N * n > kFlat ? alongScore(n, hH) : -1.0f;
        const float sT = cf < -kFlat ? alongScore(Nf, Ek) : -1.0f;
        // Only the better aligned edge is clipped, the triangle's on a tie. If its clip reports
        // nothing, the point cases below decide.
        if (sH <= sT) {
            if (sT > kAlong && chClipEdgeReportResults(Vk, Vk + Ek, tri, k, f, hull, N, D)) return 1;
        } else if (sH > kAlong && chClipEdgeReportResults(H, H + hH, tri, N, D)) {
            return 1;
        }
        // With no second end there is no edge to cross. The vertex serves alone, but only when the
        // axis is nearly the triangle's normal.
        if (!hasH2) {
            if (N * n <= kFlat) return 0;
            contact(*this, H, N, D, &tri);
            return 1;
        }
        return chEdgeEdge(H, hH, Vk, Ek, N, D, &tri);
    }
    case STriAxis::eHullVertex: {
        const CVector& H = hull.vertices[best.hullVertex];
        // H moved out by D lies on the triangle's plane. If it falls within the outline, the
        // vertex is enough.
        if (D > kDeep && tri.containsPoint(H + n * D)) {
            contact(*this, H, n, D, &tri);
            return 1;
        }
        float cf;
        const int f = hull.mostParallelFace(n, cf, nullptr);
        // The face must contain H, so that the clipped polygon includes the feature the search
        // found.
        if (cf < -kFlat && hull.faceHasVert(f, best.hullVertex) &&
            clipFaceReportResults(hull.faceVerts[f], hull.faceLoopLength(f), hull.vertices, tri, n, D))
            return 1;
        float s;
        const unsigned char h2 = hull.getEdgeVertPerp(static_cast<unsigned char>(best.hullVertex), n, s);
        // s is held to the same limit as alongScore: the edge leaving H has to lie almost flat
        // along the triangle.
        if (s > kAlong && h2 != SCollisionConvexHull::kNoVert &&
            chClipEdgeReportResults(H, hull.vertices[h2], tri, n, D))
            return 1;
        contact(*this, H, n, D, &tri);
        return 1;
    }
    case STriAxis::eTriVertex: {
        const int k = best.triVertex;
        const int f = best.hullFace;
        const SCollisionConvexHull::SFace& face = hull.faces[f];
        const CVector N = -face.normal;
        // D was measured down from the face plane, so moving the vertex by D along the face normal
        // puts p on that plane.
        const CVector p = triVertex(tri, k) + face.normal * D;
        const bool vertexFlagged = triFlag(tri, SCollisionTri::eVertex0 << k);
        if (D > kDeep && vertexFlagged && face.containsPointCH(&p, hull.faceVerts[f], hull.vertices)) {
            contact(*this, p, N, D, &tri);
            return 1;
        }
        if (N * n > kFlat &&
            clipFaceReportResults(hull.faceVerts[f], hull.faceLoopLength(f), hull.vertices, tri, N, D))
            return 1;
        int edge = -1;
        float score = 0.0f;
        for (int j = 0; j < 3; ++j) {
            // This is the edge opposite vertex k, which does not touch it. For k = 0 edge 1 is
            // skipped and edges 0 and 2 are scored.
            if (j == (k + 1) % 3) continue;
            const CVector Ej = triVertex(tri, (j + 1) % 3) - triVertex(tri, j);
            const float s = alongScore(face.normal, Ej);
            // The edge < 0 test takes the first candidate whatever its score, so edge is a valid
            // index after the loop.
            if (edge < 0 || s > score) {
                edge = j;
                score = s;
            }
        }
        if (score > kAlong && chClipEdgeReportResults(triVertex(tri, edge), triVertex(tri, (edge + 1) % 3),
                                                      tri, edge, f, hull, N, D))
            return 1;
        // An unflagged vertex gets no contact, yet the case still counts as handled and returns 1.
        if (vertexFlagged) contact(*this, p, N, D, &tri);
        return 1;
    }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Hull against hull

int CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionConvexHull& b,
                                            int faceA, int faceB, const CVector& normal, float depth) {
    // a's face is cut to the outline of b's and depths are taken below b's. The roles are not
    // equal, which is why callers may try again with the hulls swapped.
    SCollidePointList list(a.faceVerts[faceA], a.faceLoopLength(faceA), a.vertices);
    const SCollisionConvexHull::SFace& f = b.faces[faceB];
    clipChFace(list, f, b.faceVerts[faceB], b);
    return reportClippedFace(*this, list, normal, depth,
                             [&f](const CVector& p) { return f.d - f.normal * p; });
}

// Cuts one hull's edge to the outline of a face on the other. Unlike the triangle versions there
// are no end flags, so both ends may become contacts.
int CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, int face, const SCollisionConvexHull& h,
                                            const CVector& normal, float /*depth*/) {
    if (!clipChSegment(p0, p1, face, h)) return 0;
    const SCollisionConvexHull::SFace& f = h.faces[face];
    float d0 = f.d - f.normal * p0;
    float d1 = f.d - f.normal * p1;
    // Ends within 0.01 ft are one point: keep the deeper.
    if ((p1 - p0).lengthSq() < 1e-4f) {
        // The -1 is also below the -0.01 limit used next, so the dropped end stays out.
        if (d1 < d0)
            d1 = -1.0f;
        else
            d0 = -1.0f;
    }
    int result = 0;
    // An end slightly above the face still counts, with depth 0: d0 = -0.004 gives a contact and
    // d0 = -0.02 does not.
    if (d0 > -0.01f) {
        contact(*this, p0, normal, d0 > 0.0f ? d0 : 0.0f, nullptr);
        result = 1;
    }
    if (d1 > -0.01f) {
        contact(*this, p1, normal, d1 > 0.0f ? d1 : 0.0f, nullptr);
        result = 1;
    }
    return result;
}

// Reports a vertex of vh lying under a face of fh, and returns 1 on all paths because the bare
// vertex is the last resort. faceNormal points out of fh, while normal is the contact normal; the
// two are opposite when the face belongs to the pair's first hull.
int CCollisionInfo::chVertVsFace(const SCollisionConvexHull& vh, const SCollisionConvexHull& fh, int vert,
                                 int face, const CVector& normal, const CVector& faceNormal, float depth) {
    const CVector& P = vh.vertices[vert];
    if (depth > kDeep) {
        // The vertex lies depth below the face, so this puts it back on the face plane.
        const CVector out = P + faceNormal * depth;
        if (fh.containsPointCH(&out) == 0) {
            contact(*this, P, normal, depth, nullptr);
            return 1;
        }
    }
    float cf;
    const int f = vh.mostParallelFace(faceNormal, cf, nullptr);
    // vh's face has to oppose fh's and contain the vertex. Either outline may do the cutting, so
    // the swapped order is tried when the first returns 0.
    if (cf < -kFlat && vh.faceHasVert(f, vert) &&
        (chClipFaceReportResults(vh, fh, f, face, normal, depth) ||
         chClipFaceReportResults(fh, vh, face, f, normal, depth)))
        return 1;
    float s;
    const unsigned char p2 = vh.getEdgeVertPerp(static_cast<unsigned char>(vert), faceNormal, s);
    if (s > kAlong && p2 != SCollisionConvexHull::kNoVert &&
        chClipEdgeReportResults(P, vh.vertices[p2], face, fh, normal, depth))
        return 1;
    contact(*this, P, normal, depth, nullptr);
    return 1;
}

namespace {

// The best separating axis of a hull pair.
struct SPairAxis {
    // eNone and eCentre name no feature, so they lead to no contact even though no axis separated
    // the hulls.
    enum EKind { eNone, eCentre, eFaceA, eFaceB, eEdges };
    EKind kind = eNone;
    float depth = 32767.0f;
    int face = 0;   // the face (eFaceA, eFaceB)
    int vertex = 0; // the other hull's vertex under it (eFaceA, eFaceB)
    int edgeA = 0;  // the edges (eEdges)
    int edgeB = 0;
    int vertA = 0; // each hull's vertex at the end of its interval (eEdges)
    int vertB = 0;
};

} // namespace

// Tries the centres' axis, the faces of both hulls and all edge pairs, and returns 0 at the first
// gap. A winning face goes to chVertVsFace(); a winning edge pair tries face on face, then edge on
// face, then a point. Contact normals point from B to A.
int CCollisionInfo::convexHullPenetrateConvexHull(const SCollisionConvexHull& A,
                                                  const SCollisionConvexHull& B) {
    A.ensureFaces();
    B.ensureFaces();
    const CVector dc = B.centre - A.centre;
    SPairAxis best;
    int ia, ib;
    // Hulls with the same centre have no such axis. Both face loops then skip everything as well,
    // and the edge pairs decide alone.
    if (dc.lengthSq() > 0.0f) {
        // The centres' axis only screens: a later axis within 0.01 ft wins.
        CVector u = dc;
        collide_Normalize(u);
        const float overlap =
            A.computeIntervalMaxVert(u.x, u.y, u.z, ia) - B.computeIntervalMinVert(u.x, u.y, u.z, ib);
        if (overlap < 0.0f) return 0;
        best.kind = SPairAxis::eCentre;
        best.depth = overlap + 0.01f;
    }
    for (int f = 0; f < A.faceCount; ++f) {
        const SCollisionConvexHull::SFace& face = A.faces[f];
        // dc runs from A to B, so A's faces have to look along it, and B's, in the next loop,
        // against it.
        if (!(face.normal * dc > 0.0f)) continue;
        // face.d is already A's far end along this normal, so only B needs projecting. ib becomes
        // B's deepest vertex under the face.
        const float overlap =
            face.d - B.computeIntervalMinVert(face.normal.x, face.normal.y, face.normal.z, ib);
        if (overlap < 0.0f) return 0;
        if (overlap < best.depth) {
            best.kind = SPairAxis::eFaceA;
            best.depth = overlap;
            best.face = f;
            best.vertex = ib;
        }
    }
    for (int f = 0; f < B.faceCount; ++f) {
        const SCollisionConvexHull::SFace& face = B.faces[f];
        if (!(face.normal * dc < 0.0f)) continue;
        const float overlap =
            face.d - A.computeIntervalMinVert(face.normal.x, face.normal.y, face.normal.z, ia);
        if (overlap < 0.0f) return 0;
        if (overlap < best.depth) {
            best.kind = SPairAxis::eFaceB;
            best.depth = overlap;
            best.face = f;
            best.vertex = ia;
        }
    }
    for (int ea = 0; ea < A.edgeCount; ++ea) {
        const CVector hA = A.getEdgeDir(ea);
        for (int eb = 0; eb < B.edgeCount; ++eb) {
            const CVector m = hA.crossProduct(B.getEdgeDir(eb));
            const float mm = m.lengthSq();
            if (mm <= 1e-4f) continue;
            // ia and ib are the vertices that bound the overlap from either side. For the winning
            // pair they become P and Q, where the contact edges start.
            const float overlap = m * dc > 0.0f ? A.computeIntervalMaxVert(m.x, m.y, m.z, ia) -
                                                      B.computeIntervalMinVert(m.x, m.y, m.z, ib)
                                                : B.computeIntervalMaxVert(m.x, m.y, m.z, ib) -
                                                      A.computeIntervalMinVert(m.x, m.y, m.z, ia);
            if (overlap < 0.0f) return 0;
            const float len = std::sqrt(mm);
            // overlap is scaled by the length of m, so the best depth is scaled to match, and the
            // division is made only for a winner.
            if (overlap < best.depth * len) {
                best.kind = SPairAxis::eEdges;
                best.depth = overlap / len;
                best.edgeA = ea;
                best.edgeB = eb;
                best.vertA = ia;
                best.vertB = ib;
            }
        }
    }

    const float D = best.depth;
    switch (best.kind) {
    case SPairAxis::eFaceB: {
        // B's outward normal already points from B to A, so it serves as both normals. In the next
        // case A's normal is negated for the contact and kept as it is for the face.
        const CVector& n = B.faces[best.face].normal;
        return chVertVsFace(A, B, best.vertex, best.face, n, n, D);
    }
    case SPairAxis::eFaceA: {
        const CVector& n = A.faces[best.face].normal;
        return chVertVsFace(B, A, best.vertex, best.face, -n, n, D);
    }
    case SPairAxis::eEdges:
        break;
    default:
        // Nothing but the centres' axis: no feature to put a contact on.
        return 0;
    }

    CVector N = A.getEdgeDir(best.edgeA).crossProduct(B.getEdgeDir(best.edgeB));
    collide_Normalize(N);
    // Turned against dc so that it points from B to A, as in the face cases.
    if (N * dc > 0.0f) N = -N;
    const CVector& P = A.vertices[best.vertA];
    const CVector& Q = B.vertices[best.vertB];
    // The winning edge is followed from its known end to the other one. kNoVert means that no
    // other end was found, and hP or hQ then stays zero.
    const unsigned char p2 = A.findEdgeVert(static_cast<unsigned char>(best.vertA), A.edges[best.edgeA]);
    const unsigned char q2 = B.findEdgeVert(static_cast<unsigned char>(best.vertB), B.edges[best.edgeB]);
    const bool hasP2 = p2 != SCollisionConvexHull::kNoVert;
    const bool hasQ2 = q2 != SCollisionConvexHull::kNoVert;
    const CVector hP = hasP2 ? A.vertices[p2] - P : vzero;
    const CVector hQ = hasQ2 ? B.vertices[q2] - Q : vzero;
    if (hasP2 && hasQ2 && D > kDeep && chEdgeEdge(P, hP, Q, hQ, N, D, nullptr)) return 1;
    float cA, cB;
    CVector nA, nB;
    // N points at A, so A's face towards B is the one most opposed to N, and B's is the one most
    // opposed to -N.
    const int fA = A.mostParallelFace(N, cA, &nA);
    const int fB = B.mostParallelFace(-N, cB, &nB);
    // The faces are also checked against each other: two directions each within 0.995 of the axis
    // can still be almost twice as far apart.
    if (cA < -kFlat && cB < -kFlat && nA * nB < -kFlat &&
        (chClipFaceReportResults(A, B, fA, fB, N, D) || chClipFaceReportResults(B, A, fB, fA, N, D)))
        return 1;
    // A's edge is scored against B's face and B's edge against A's. An edge with no second end, or
    // a face that does not oppose the axis, gets -1 and cannot pass kAlong.
    const float sA = hasP2 && cB < -kFlat ? alongScore(nB, hP) : -1.0f;
    const float sB = hasQ2 && cA < -kFlat ? alongScore(nA, hQ) : -1.0f;
    if (sA > sB) {
        if (sA > kAlong && chClipEdgeReportResults(P, A.vertices[p2], fB, B, N, D)) return 1;
    } else if (sB > kAlong && chClipEdgeReportResults(Q, B.vertices[q2], fA, A, N, D)) {
        return 1;
    }
    // A lone vertex over a face that opposes the axis needs no crossing point and is the contact
    // itself.
    if (!hasP2 && cB < -kFlat) {
        contact(*this, P, N, D, nullptr);
        return 1;
    }
    if (!hasQ2 && cA < -kFlat) {
        contact(*this, Q, N, D, nullptr);
        return 1;
    }
    if (!hasP2 || !hasQ2) {
        // One edge has no second end to measure against: the vertex alone.
        contact(*this, hasP2 ? Q : P, N, D, nullptr);
        return 1;
    }
    // The last resort for two whole edges. It may still return 0, when their distance does not
    // match D.
    return chEdgeEdge(P, hP, Q, hQ, N, D, nullptr);
}

// ---------------------------------------------------------------------------
// Hull against box

namespace {

// Callers build i with one bit for each box axis, so flipping bit k moves to the other end of the
// edge along axis k.
CVector boxVertex(const SBaseBox& box, int i) {
    CVector v;
    getBoxVertex(v.x, v.y, v.z, box, i);
    return v;
}

// Distance of p below box face 2k + s, measured along that face's outward normal.
float depthBelowBoxFace(const SBaseBox& box, int boxFace, const CVector& p) {
    // boxFace 5 is axis 2 on the plus side. With the centre at 0, a half size of 2 and p at 1.5
    // along the axis, the plus face gives 0.5 and the minus face 3.5.
    const int k = boxFace >> 1;
    const CVector& a = box.axis(k);
    if (boxFace & 1) return (a * box.centre + box.half(k)) - a * p;
    return a * p - (a * box.centre - box.half(k));
}

// The best separating axis of a hull and a box.
struct SBoxAxis {
    enum EKind { eNone, eCentre, eBoxFace, eHullFace, eEdges };
    EKind kind = eNone;
    float depth = 32767.0f;
    int boxFace = 0; // eBoxFace
    int face = 0;    // eHullFace
    int edge = 0;    // eEdges: the hull edge and the box axis
    int axis = 0;
    int vertex = 0; // the hull vertex that gave the projection (eBoxFace, eEdges)
};

} // namespace

int CCollisionInfo::chClipFaceReportResults(const SCollisionConvexHull& a, const SCollisionBox& box,
                                            int faceA, int boxFace, const CVector& normal, float depth) {
    SCollidePointList list(a.faceVerts[faceA], a.faceLoopLength(faceA), a.vertices);
    // The clip needs only the axis. The low bit, which side the face is on, matters for the depth
    // alone.
    clipBoxFace2(list, box, boxFace >> 1);
    return reportClippedFace(*this, list, normal, depth, [&box, boxFace](const CVector& p) {
        return depthBelowBoxFace(box, boxFace, p);
    });
}

int CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionBox& box, int boxFace,
                                            const CVector& normal, float /*depth*/) {
    SCollidePointList list;
    // The edge goes through the polygon clipper as a list of two points, with zero for the normals
    // that a bare segment does not have.
    list.count = 2;
    list.point[0] = p0;
    list.point[1] = p1;
    list.normal[0] = vzero;
    list.normal[1] = vzero;
    clipBoxFace2(list, box, boxFace >> 1);
    if (list.count <= 0) return 0;
    int result = 0;
    // The limit of 2 keeps this to a segment's two contacts, whatever the clip leaves in the list.
    for (int i = 0; i < list.count && i < 2; ++i) {
        const float d = depthBelowBoxFace(box, boxFace, list.point[i]);
        if (d >= 0.0f) {
            contact(*this, list.point[i], normal, d, nullptr);
            result = 1;
        }
    }
    return result;
}

// The same scheme as hull against hull, with the box projected from its own axes and only its
// three axes needed as face normals. N points from the box to the hull in all cases.
int CCollisionInfo::convexHullPenetrateBox(const SCollisionConvexHull& A, const SCollisionBox& box) {
    A.ensureFaces();
    const CVector dc = box.centre - A.centre;
    SBoxAxis best;
    int ia;
    float boxMin, boxMax;
    if (dc.lengthSq() > 0.0f) {
        // The centres' axis only screens: a later axis within 0.01 ft wins.
        CVector u = dc;
        collide_Normalize(u);
        projectBoxMin(box, u, boxMin);
        const float overlap = A.computeIntervalMaxVert(u.x, u.y, u.z, ia) - boxMin;
        if (overlap < 0.0f) return 0;
        best.kind = SBoxAxis::eCentre;
        best.depth = overlap + 0.01f;
    }
    for (int k = 0; k < 3; ++k) {
        const CVector& a = box.axis(k);
        const float ac = a * box.centre;
        float overlap;
        int face;
        // The side on which the box lies selects the face that meets the hull. For dc = (-3, 0, 0)
        // and the axis (1, 0, 0) the box lies to the left, so its plus side, face 1, is used.
        if (dc * a < 0.0f) {
            overlap = (ac + box.half(k)) - A.computeIntervalMinVert(a.x, a.y, a.z, ia);
            face = 2 * k + 1;
        } else {
            overlap = A.computeIntervalMaxVert(a.x, a.y, a.z, ia) - (ac - box.half(k));
            face = 2 * k;
        }
        if (overlap < 0.0f) return 0;
        if (overlap < best.depth) {
            best.kind = SBoxAxis::eBoxFace;
            best.depth = overlap;
            best.boxFace = face;
            best.vertex = ia;
        }
    }
    // The hull's faces are all tested here, not only those turned towards the box, so a gap along
    // one that looks away also ends the search.
    for (int f = 0; f < A.faceCount; ++f) {
        const SCollisionConvexHull::SFace& face = A.faces[f];
        projectBoxMin(box, face.normal, boxMin);
        const float overlap = face.d - boxMin;
        if (overlap < 0.0f) return 0;
        if (overlap < best.depth) {
            best.kind = SBoxAxis::eHullFace;
            best.depth = overlap;
            best.face = f;
        }
    }
    for (int e = 0; e < A.edgeCount; ++e) {
        const CVector h = A.getEdgeDir(e);
        for (int k = 0; k < 3; ++k) {
            CVector m = h.crossProduct(box.axis(k));
            if (m.lengthSq() <= 1e-4f) continue;
            // m is made unit length, so overlap is a real distance and compares with best.depth
            // directly.
            collide_Normalize(m);
            float overlap;
            if (m * dc > 0.0f) {
                projectBoxMin(box, m, boxMin);
                overlap = A.computeIntervalMaxVert(m.x, m.y, m.z, ia) - boxMin;
            } else {
                projectBoxMax(box, m, boxMax);
                overlap = boxMax - A.computeIntervalMinVert(m.x, m.y, m.z, ia);
            }
            if (overlap < 0.0f) return 0;
            if (overlap < best.depth) {
                best.kind = SBoxAxis::eEdges;
                best.depth = overlap;
                best.edge = e;
                best.axis = k;
                best.vertex = ia;
            }
        }
    }

    const float D = best.depth;
    switch (best.kind) {
    case SBoxAxis::eBoxFace: {
        const int k = best.boxFace >> 1;
        const CVector N = (best.boxFace & 1) ? box.axis(k) : -box.axis(k);
        const CVector& H = A.vertices[best.vertex];
        // H + N * D is the vertex moved out onto the plane of the box face.
        if (D > kDeep && box.containsPoint(H + N * D) < 1) {
            contact(*this, H, N, D, nullptr);
            return 1;
        }
        float cf;
        const int f = A.mostParallelFace(N, cf, nullptr);
        // As with the other pairs, the hull's face must contain the vertex that the search found
        // before it is clipped.
        if (cf < -kFlat && A.faceHasVert(f, best.vertex) &&
            chClipFaceReportResults(A, box, f, best.boxFace, N, D))
            return 1;
        float s;
        const unsigned char h2 = A.getEdgeVertPerp(static_cast<unsigned char>(best.vertex), N, s);
        if (s > kAlong && h2 != SCollisionConvexHull::kNoVert &&
            chClipEdgeReportResults(H, A.vertices[h2], box, best.boxFace, N, D))
            return 1;
        contact(*this, H, N, D, nullptr);
        return 1;
    }
    case SBoxAxis::eHullFace: {
        const CVector& Nf = A.faces[best.face].normal;
        const CVector N = -Nf;
        int bits = 0;
        // Setting bit k where N runs along axis k picks the corner furthest along N, which is the
        // one deepest below the hull's face.
        for (int k = 0; k < 3; ++k)
            if (N * box.axis(k) >= 0.0f) bits |= 1 << k;
        const CVector B = boxVertex(box, bits);
        if (D > kDeep) {
            const CVector in = B - N * D;
            if (A.containsPointCH(&in) < 1) {
                contact(*this, B, N, D, nullptr);
                return 1;
            }
        }
        float cX;
        // Nf points from the hull to the box, so the box face that meets it is the one most
        // opposed to Nf.
        const int fX = box.mostParallelFace(Nf, cX, nullptr);
        if (cX < -kFlat && chClipFaceReportResults(A, box, best.face, fX, N, D)) return 1;
        int k = 0;
        float sBest = 0.0f;
        // Looks for the box axis that lies flattest in the hull's face. On equal scores the lower
        // axis stays.
        for (int j = 0; j < 3; ++j) {
            const float s = alongScore(N, box.axis(j));
            if (s > sBest) {
                sBest = s;
                k = j;
            }
        }
        // Flipping bit k gives the other end of the box edge through B: from corner 5 along axis 2
        // that is corner 1.
        if (sBest > kAlong && chClipEdgeReportResults(B, boxVertex(box, bits ^ (1 << k)), best.face, A, N, D))
            return 1;
        contact(*this, B, N, D, nullptr);
        return 1;
    }
    case SBoxAxis::eEdges:
        break;
    default:
        // Nothing but the centres' axis: no feature to put a contact on.
        return 0;
    }

    const int k = best.axis;
    // E spans the whole box edge, twice the half size, so start + E is the opposite corner.
    const CVector E = box.axis(k) * (2.0f * box.half(k));
    CVector N = A.getEdgeDir(best.edge).crossProduct(box.axis(k));
    collide_Normalize(N);
    if (N * dc > 0.0f) N = -N;
    int bits = 0;
    // Bit k stays 0, which makes start the minus end of the edge. The other two bits choose, among
    // the four edges along axis k, the one furthest towards the hull.
    for (int j = 0; j < 3; ++j)
        if (j != k && N * box.axis(j) >= 0.0f) bits |= 1 << j;
    const CVector start = boxVertex(box, bits);
    const CVector& H = A.vertices[best.vertex];
    const unsigned char h2 = A.findEdgeVert(static_cast<unsigned char>(best.vertex), A.edges[best.edge]);
    const bool hasH2 = h2 != SCollisionConvexHull::kNoVert;
    const CVector hH = hasH2 ? A.vertices[h2] - H : vzero;
    if (hasH2 && D > kDeep && chEdgeEdge(H, hH, start, E, N, D, nullptr)) return 1;
    float cA, cX;
    CVector nA, nX;
    const int fA = A.mostParallelFace(N, cA, &nA);
    const int fX = box.mostParallelFace(-N, cX, &nX);
    if (cA < -kFlat && cX < -kFlat && nA * nX < -kFlat && chClipFaceReportResults(A, box, fA, fX, N, D))
        return 1;
    // The axis can stand for the face normal on either side of the box, because the score squares
    // the sign away.
    const float sH = hasH2 && cX < -kFlat ? alongScore(box.axis(fX >> 1), hH) : -1.0f;
    const float sX = cA < -kFlat ? alongScore(nA, E) : -1.0f;
    // Only the edge with the higher score is clipped, the box's on a tie; after a failed clip the
    // vertex or the crossing point decides.
    if (sH > sX) {
        if (sH > kAlong && chClipEdgeReportResults(H, A.vertices[h2], box, fX, N, D)) return 1;
    } else if (sX > kAlong && chClipEdgeReportResults(start, start + E, fA, A, N, D)) {
        return 1;
    }
    if (!hasH2) {
        // No second end to measure the edges' distance with: the vertex alone.
        contact(*this, H, N, D, nullptr);
        return 1;
    }
    return chEdgeEdge(H, hH, start, E, N, D, nullptr);
}

// ---------------------------------------------------------------------------
// Hull against capsule

namespace {

// The axis from the edge p + u e (u in [0, 1]) to the end sphere s, when s is
// the capsule end nearer that edge and the axis faces the capsule: the hull's
// overlap on it in depth, with the hull's vertex furthest along it.
bool chEdgeIntersectSpheres(float& depth, int& vert, const CVector& s, const CVector& o, float r,
                            const CVector& dc, const CVector& p, const CVector& e, float ee,
                            const SCollisionConvexHull& a) {
    const CVector w = s - p;
    const float u = (e * w) / ee;
    // u is where s falls along the edge; outside 0 to 1 a vertex is nearer. Written as a negation,
    // the test also rejects the NaN that an edge of zero length would give.
    if (!(u >= 0.0f && u <= 1.0f)) return false;
    CVector n = w - e * u;
    // A sphere centre within 0.01 of the edge gives no dependable direction.
    if (!(n.lengthSq() > 1e-4f)) return false;
    collide_Normalize(n);
    // If the other end lies lower along n, it bounds the capsule instead and n * s - r would not
    // be the capsule's near side.
    if (n * s > n * o || n * dc <= 0.0f) return false;
    // With the hull reaching 2, n * s = 2.3 and r = 0.5, the overlap is 2 - 1.8 = 0.2. A negative
    // value is passed on as it is, for the caller to read as a gap.
    depth = a.computeIntervalMaxVert(n.x, n.y, n.z, vert) - (n * s - r);
    return true;
}

// The same from a hull vertex v.
bool chVertIntersectSpheres(float& depth, const CVector& s, const CVector& o, float r, const CVector& /*dc*/,
                            const CVector* v, int& vert, const SCollisionConvexHull& a) {
    CVector n = s - *v;
    if (!(n.lengthSq() > 1e-4f)) return false;
    collide_Normalize(n);
    // The vertex must lie on the side of the hull that n points out of. This does the work of the
    // dc test in the edge version.
    if (n * s > n * o || (*v - a.centre) * n < 0.0f) return false;
    depth = a.computeIntervalMaxVert(n.x, n.y, n.z, vert) - (n * s - r);
    return true;
}

} // namespace

// Reports one contact, at the point of the hull edge nearest the capsule's axis, and so returns 1
// on its only path.
int CCollisionInfo::chClipEdgeReportResults(CVector p0, CVector p1, const SCollisionCapsule& cap,
                                            const CVector& normal, float depth) {
    float s;
    sqDistSegmentSegment(p0, p1 - p0, cap.p0, cap.axisVec, &s, nullptr);
    contact(*this, p0 + (p1 - p0) * s, normal, depth, nullptr);
    return 1;
}

namespace {

// The best separating axis of a hull and a capsule.
struct SCapsuleAxis {
    enum EKind { eNone, eCentre, eFace, eFeature };
    EKind kind = eNone;
    float depth = 32767.0f;
    int face = 0;           // the face (eFace)
    int lowerEnd = 0;       // the capsule end deeper below it (eFace)
    int vertex = 0;         // the hull vertex the axis names (eFeature)
    CVector normal = vzero; // the contact normal (eFeature)
};

} // namespace

// Tests the centres' axis and the hull's faces, then the axes from hull edges and vertices to the
// capsule's end spheres and to its side. Contact normals point from the capsule to the hull. A
// capsule lying along a face may give two contacts; the other cases give one at most.
int CCollisionInfo::convexHullPenetrateCapsule(const SCollisionConvexHull& A, const SCollisionCapsule& cap) {
    A.ensureFaces();
    const float r = cap.radius;
    const CVector& P0 = cap.p0;
    const CVector P1 = cap.p0 + cap.axisVec;
    const CVector& U = cap.axis;
    // dc runs from the hull's centre to the middle of the capsule.
    const CVector dc = (P0 + cap.axisVec * 0.5f) - A.centre;
    SCapsuleAxis best;
    int iv;
    // A feature axis: overlap, the hull vertex it names and the normal of its contact.
    auto feature = [&](float overlap, int vertex, const CVector& normal) {
        // false means a gap on this axis, and the caller must then end the whole test without a
        // contact.
        if (overlap < 0.0f) return false;
        if (overlap < best.depth) {
            best.kind = SCapsuleAxis::eFeature;
            best.depth = overlap;
            best.vertex = vertex;
            best.normal = normal;
        }
        return true;
    };
    // The side's axis m (unit): the hull's overlap with the capsule on it.
    auto sideOverlap = [&](const CVector& m, int& vertex) {
        // m must be at right angles to the capsule's axis. Both ends then project to m * P0, and
        // the capsule covers that value plus or minus r.
        return m * dc > 0.0f ? A.computeIntervalMaxVert(m.x, m.y, m.z, vertex) - (m * P0 - r)
                             : (m * P0 + r) - A.computeIntervalMinVert(m.x, m.y, m.z, vertex);
    };
    if (dc.lengthSq() > 0.0f) {
        // The centres' axis only screens: a later axis within 0.02 ft wins.
        CVector u = dc;
        collide_Normalize(u);
        // The capsule's near side is its lower end on u, less the radius.
        const float overlap = A.computeIntervalMaxVert(u.x, u.y, u.z, iv) - (std::fmin(u * P0, u * P1) - r);
        if (overlap < 0.0f) return 0;
        best.kind = SCapsuleAxis::eCentre;
        best.depth = overlap + 0.02f;
    }
    for (int f = 0; f < A.faceCount; ++f) {
        const SCollisionConvexHull::SFace& face = A.faces[f];
        const float h0 = face.normal * P0, h1 = face.normal * P1;
        // With face.d = 1, ends at 1.2 and 3 and r = 0.5, the overlap is 1 - 1.2 + 0.5 = 0.3, and
        // the first end is the lower one.
        const float overlap = face.d - std::fmin(h0, h1) + r;
        if (overlap < 0.0f) return 0;
        if (overlap < best.depth) {
            best.kind = SCapsuleAxis::eFace;
            best.depth = overlap;
            best.face = f;
            best.lowerEnd = h0 < h1 ? 0 : 1;
        }
    }
    // Returning false from the callback stops the walk and marks the shapes as apart; true goes on
    // to the next edge. best is shared by reference, so the edges compete with the face axes
    // already tested.
    const bool apart = !forEachHullEdgeOnce(A, [&](const CVector& p, const CVector& e) {
        const float ee = e.lengthSq();
        float depth;
        for (int end = 0; end < 2; ++end) {
            const CVector& s = end ? P1 : P0;
            if (!chEdgeIntersectSpheres(depth, iv, s, end ? P0 : P1, r, dc, p, e, ee, A)) continue;
            // From the end toward the edge's line.
            CVector n = p + e * ((e * (s - p)) / ee) - s;
            collide_Normalize(n);
            if (!feature(depth, iv, n)) return false;
        }
        CVector m = e.crossProduct(cap.axisVec);
        // An edge parallel to the capsule has no side axis. Returning true moves on, where false
        // would be taken as a gap.
        if (m.lengthSq() <= 1e-4f) return true;
        collide_Normalize(m);
        const float overlap = sideOverlap(m, iv);
        CVector n = e.crossProduct(U);
        collide_Normalize(n);
        // Turned against dc so that it points from the capsule to the hull, like the normals from
        // the end spheres.
        if (n * dc > 0.0f) n = -n;
        return feature(overlap, iv, n);
    });
    if (apart) return 0;
    for (int v = 0; v < A.vertexCount; ++v) {
        const CVector& V = A.vertices[v];
        float depth;
        for (int end = 0; end < 2; ++end) {
            const CVector& s = end ? P1 : P0;
            if (!chVertIntersectSpheres(depth, s, end ? P0 : P1, r, dc, &V, iv, A)) continue;
            // This runs from the capsule's end to the vertex, the reverse of the axis that
            // measured the overlap, because it serves as the contact normal.
            CVector n = V - s;
            collide_Normalize(n);
            if (!feature(depth, iv, n)) return 0;
        }
        // Taking out the part along U leaves the shortest line from the capsule's axis to V, at
        // right angles to the axis as sideOverlap requires.
        CVector g = (V - P0) - U * (U * (V - P0));
        if (g.lengthSq() <= 1e-4f) continue;
        collide_Normalize(g);
        if (!feature(sideOverlap(g, iv), iv, g)) return 0;
    }

    const float D = best.depth;
    if (best.kind == SCapsuleAxis::eNone || best.kind == SCapsuleAxis::eCentre) return 0;
    const bool faceWins = best.kind == SCapsuleAxis::eFace;
    const CVector N = faceWins ? -A.faces[best.face].normal : best.normal;
    // A winning face opposes N exactly, since N is its negated normal. The preset -1 therefore
    // stands and no lookup is needed.
    float cf = -1.0f;
    const int f = faceWins ? best.face : A.mostParallelFace(N, cf, nullptr);
    // The capsule lying along a hull face: its side line, cut to the face.
    if (cf < -kFlat && chClipEdgeReportResults(P0 + N * r, P1 + N * r, f, A, N, D)) return 1;
    if (faceWins) {
        // The point of the lower end's sphere that reaches furthest into the hull, one radius
        // along N from its centre.
        const CVector q = (best.lowerEnd ? P1 : P0) + N * r;
        if (A.containsPointCH(&q) >= 1) return 0;
        contact(*this, q, N, D, nullptr);
        return 1;
    }
    const CVector& H = A.vertices[best.vertex];
    float s;
    const unsigned char h2 = A.getEdgeVertPerp(static_cast<unsigned char>(best.vertex), N, s);
    // If a hull edge from H lies nearly at right angles to N, the contact slides along it to the
    // point nearest the capsule; otherwise H itself is used.
    if (s > kAlong && h2 != SCollisionConvexHull::kNoVert &&
        chClipEdgeReportResults(H, A.vertices[h2], cap, N, D))
        return 1;
    contact(*this, H, N, D, nullptr);
    return 1;
}
