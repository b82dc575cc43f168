// GJK and the expanding polytope algorithm over two collide meshes' support
// points, with Johnson's sub-determinants cached between iterations.

#include "collision/collide_gjk.h"

#include <cmath>

#include "collision/collide_utils.h"

namespace {

// Decides whether two convex meshes overlap and how deep, asking them only for their furthest
// point in a direction. intersect() moves a simplex of up to four difference points towards the
// origin. penetrate() takes over the simplex it leaves, pads it to a tetrahedron and grows that
// outwards until no support point lies beyond the face nearest the origin. Both stages share y,
// supportA and supportB, where one slot must hold one matching triple, because the witness points
// are rebuilt from them. Faces come from a fixed pool that penetrate() resets before seeding, so
// an object serves one query at a time.
constexpr float kEps = kCollideFltEpsilon;

CVector vec(const float* p) {
    return CVector(p[0], p[1], p[2]);
}

void store(float* out, const CVector& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

CVector support(const SCollisionCollideMesh* m, const CVector& dir) {
    CVector p = vzero;
    m->getSupportPoint(&p.x, &dir.x);
    return p;
}

// Ties two faces along a shared edge in both directions, since silhouette() may cross it from
// either side. The edge has its own number in each face, so both numbers are kept.
void link(CCollide_GJK::SFaceGJK* f, int e, CCollide_GJK::SFaceGJK* g, int ge) {
    f->adjFace[e] = g;
    f->adjEdge[e] = ge;
    g->adjFace[ge] = f;
    g->adjEdge[ge] = e;
}

} // namespace

CCollide_GJK::CCollide_GJK() : gjkTolerance(1.1920929e-5f), epaTolerance(1.1920929e-5f) {
    resetFaceList();
}

// Threads the whole pool onto the free list and forgets the sorted one. Old face contents stay
// until addFace() overwrites them, and neighbours until link() does.
void CCollide_GJK::resetFaceList() {
    faceHead = nullptr;
    for (int i = 0; i < kMaxFaces; ++i) faces[i].next = i + 1 < kMaxFaces ? &faces[i + 1] : nullptr;
    freeFaces = &faces[0];
}

// ---------------------------------------------------------------------------
// GJK

bool CCollide_GJK::isDegenerate(const float* w) const {
    // allBits still holds the previous round's full simplex, so a vertex that the last reduction
    // dropped also counts as a repeat. Meeting it again means the search is going round in
    // circles.
    for (int i = 0; i < 4; ++i) {
        if (!(allBits & (1u << i))) continue;
        if (std::fabs(w[0] - y[i].x) <= kEps && std::fabs(w[1] - y[i].y) <= kEps &&
            std::fabs(w[2] - y[i].z) <= kEps)
            return true;
    }
    return false;
}

bool CCollide_GJK::calcSupportPointsFromAxis(float* v, const SCollisionCollideMesh* A,
                                             const SCollisionCollideMesh* B) {
    // intersect() stops once bits is 15, so one of the four slots is free here.
    last = 0;
    while (bits & (1u << last)) ++last;
    lastBit = 1u << last;
    const CVector dir = vec(v);
    supportA[last] = support(A, -dir);
    supportB[last] = support(B, dir);
    const CVector w = supportA[last] - supportB[last];
    // The slot may still hold a dropped vertex that this test reads, so y[last] is overwritten
    // only afterwards.
    if (isDegenerate(&w.x)) return false;
    y[last] = w;
    ylen2[last] = w.lengthSq();
    return true;
}

// Fills det[set][i], the unscaled weight of y[i] in the point nearest the origin on that set's
// span. Only sets with the new vertex are computed; the others keep values from the round that
// added their newest member. allBits must already include the new slot.
void CCollide_GJK::calcDeterminants() {
    const int n = last;
    for (int i = 0; i < 4; ++i) {
        if (bits & (1u << i)) dot[i][n] = dot[n][i] = y[i] * y[n];
    }
    dot[n][n] = ylen2[n];
    det[lastBit][n] = 1.0f;
    for (int j = 0; j < 4; ++j) {
        const uint32_t sj = 1u << j;
        if (!(bits & sj)) continue;
        const uint32_t s2 = sj | lastBit;
        // For y[j] = (2, 0, 0) and y[n] = (-1, 0, 0) the weights are 1 + 2 = 3 and 4 + 2 = 6.
        // Scaled by their sum 9 they give (2 * 3 - 1 * 6) / 9 = 0, the origin itself.
        det[s2][j] = dot[n][n] - dot[n][j];
        det[s2][n] = dot[j][j] - dot[j][n];
        for (int k = 0; k < j; ++k) {
            const uint32_t sk = 1u << k;
            if (!(bits & sk)) continue;
            const uint32_t s3 = sk | s2;
            // A vertex's weight in a triple is built from the pair without it: k's from {j, n},
            // j's from {k, n}. The pair {k, j} for n's weight is cached from an earlier round.
            det[s3][k] = det[s2][j] * (dot[j][j] - dot[j][k]) + det[s2][n] * (dot[n][j] - dot[n][k]);
            det[s3][j] = det[sk | lastBit][k] * (dot[k][k] - dot[k][j]) +
                         det[sk | lastBit][n] * (dot[n][k] - dot[n][j]);
            det[s3][n] =
                det[sk | sj][k] * (dot[k][k] - dot[k][n]) + det[sk | sj][j] * (dot[j][k] - dot[j][n]);
        }
    }
    // Sets 14, 13, 11 and 7 are the triples that lack one slot each; 14 is binary 1110, all but
    // slot 0.
    if (allBits == 15) {
        det[15][0] = det[14][1] * (dot[1][1] - dot[1][0]) + det[14][2] * (dot[2][1] - dot[2][0]) +
                     det[14][3] * (dot[3][1] - dot[3][0]);
        det[15][1] = det[13][0] * (dot[0][0] - dot[0][1]) + det[13][2] * (dot[2][0] - dot[2][1]) +
                     det[13][3] * (dot[3][0] - dot[3][1]);
        det[15][2] = det[11][0] * (dot[0][0] - dot[0][2]) + det[11][1] * (dot[1][0] - dot[1][2]) +
                     det[11][3] * (dot[3][0] - dot[3][2]);
        det[15][3] = det[7][0] * (dot[0][0] - dot[0][3]) + det[7][1] * (dot[1][0] - dot[1][3]) +
                     det[7][2] * (dot[2][0] - dot[2][3]);
    }
}

bool CCollide_GJK::isValid(int subset) const {
    for (int i = 0; i < 4; ++i) {
        const uint32_t bit = 1u << i;
        if (!(allBits & bit)) continue;
        // A member must have positive weight, and an outsider must not gain one when added.
        // Together these mean that no larger or smaller set gives a nearer point.
        if (subset & bit) {
            if (det[subset][i] <= 0.0f) return false;
        } else if (det[subset | bit][i] > 0.0f) {
            return false;
        }
    }
    return true;
}

// Runs only on a subset that isValid() accepted, so the weights are positive and sum is not zero.
// maxLen2 gives intersect() a scale for judging how small v is.
void CCollide_GJK::getAxis(float* v, int subset) {
    float sum = 0.0f;
    CVector p = vzero;
    maxLen2 = 0.0f;
    for (int i = 0; i < 4; ++i) {
        if (!(subset & (1 << i))) continue;
        sum += det[subset][i];
        p += y[i] * det[subset][i];
        if (ylen2[i] > maxLen2) maxLen2 = ylen2[i];
    }
    store(v, p * (1.0f / sum));
}

bool CCollide_GJK::calcAxisAndSimplex(float* v) {
    // Counting down visits the submasks of bits, largest first: for bits = 5 it tries 5, 4 and 1
    // and skips 3 and 2. On the first round bits is 0, so only the lone new vertex is tested
    // below.
    for (uint32_t s = bits; s; --s) {
        if ((s & bits) != s) continue;
        if (isValid(static_cast<int>(s | lastBit))) {
            bits = s | lastBit;
            getAxis(v, static_cast<int>(bits));
            return true;
        }
    }
    if (isValid(static_cast<int>(lastBit))) {
        bits = lastBit;
        maxLen2 = ylen2[last];
        store(v, y[last]);
        return true;
    }
    return false;
}

int CCollide_GJK::intersect(float* v, const SCollisionCollideMesh* A, const SCollisionCollideMesh* B) {
    bits = allBits = 0;
    float mu = kCollideFltMax;
    for (;;) {
        if (!calcSupportPointsFromAxis(v, A, B)) return 0;
        if (vec(v) * y[last] > 0.0f) return 0; // v separates the shapes
        allBits = bits | lastBit;
        calcDeterminants();
        if (!calcAxisAndSimplex(v)) return 0;
        const float len2 = vec(v).lengthSq();
        if (mu - len2 <= kEps * mu) return 0; // no more progress
        // Four vertices enclose the origin; with fewer, a v tiny beside the longest vertex means
        // that the origin lies on the simplex. bits and the slots are left in place for
        // penetrate().
        if (bits == 15 || len2 <= gjkTolerance * maxLen2) {
            store(v, vzero);
            return 1;
        }
        mu = len2;
    }
}

// ---------------------------------------------------------------------------
// Seeding the polytope

bool isOriginContained(const float* a, const float* b, const float* c, const float* d) {
    const CVector P[4] = {vec(a), vec(b), vec(c), vec(d)};
    // Each face with its opposite vertex: the origin must lie on that vertex's side.
    static const int kFace[4][4] = {{0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 3, 1}, {1, 2, 3, 0}};
    for (const auto& f : kFace) {
        const CVector& p = P[f[0]];
        const CVector n = (P[f[1]] - p).crossProduct(P[f[2]] - p);
        // Equal signs mean the wrong side. With n = (0, 0, 1), p at z = -1 and the opposite vertex
        // at z = 2, n * p is -1 and the other product 3, so the origin passes this face.
        if ((n * p <= 0.0f) == (n * (P[f[3]] - p) <= 0.0f)) return false;
    }
    return true;
}

// dir points outwards here, the reverse of calcSupportPointsFromAxis(), which takes v and searches
// along -v.
void CCollide_GJK::supportPair(int slot, const CVector& dir, const SCollisionCollideMesh* A,
                               const SCollisionCollideMesh* B) {
    supportA[slot] = support(A, dir);
    supportB[slot] = support(B, -dir);
    y[slot] = supportA[slot] - supportB[slot];
}

// Moves only what the expansion reads. ylen2, dot and det still describe the old slots, so no GJK
// step may follow.
void CCollide_GJK::moveSlot(int to, int from) {
    supportA[to] = supportA[from];
    supportB[to] = supportB[from];
    y[to] = y[from];
}

// The origin lies on the segment from y[0] to y[1], so three supports spread around it form a
// double pyramid. The half that holds the origin is kept, with slot 4 moved over the end that this
// half does not use.
bool CCollide_GJK::expandLineToTetrahedron(const SCollisionCollideMesh* A, const SCollisionCollideMesh* B) {
    CVector d = y[1] - y[0];
    collide_Normalize(d);
    // A start direction across d: d crossed with the axis of its smallest component.
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    CVector p;
    if (ay < ax)
        p = ay < az ? CVector(-d.z, 0.0f, d.x) : CVector(-d.y, d.x, 0.0f);
    else
        p = ax <= az ? CVector(0.0f, -d.z, d.y) : CVector(-d.y, d.x, 0.0f);
    // A third of a turn about d, from the quaternion (sin 60 d, cos 60).
    const float qx = 0.8660254f * d.x, qy = 0.8660254f * d.y, qz = 0.8660254f * d.z, qw = 0.5f;
    auto turn = [&](const CVector& v) {
        const CVector u(qx, qy, qz);
        const CVector t = u.crossProduct(v) * 2.0f;
        return v + t * qw + u.crossProduct(t);
    };
    const CVector p1 = turn(p);
    const CVector p2 = turn(p1);
    supportPair(2, p, A, B);
    supportPair(3, p1, A, B);
    supportPair(4, p2, A, B);
    if (isOriginContained(&y[2].x, &y[0].x, &y[3].x, &y[4].x)) {
        moveSlot(1, 4);
        return true;
    }
    if (isOriginContained(&y[2].x, &y[1].x, &y[3].x, &y[4].x)) {
        moveSlot(0, 4);
        return true;
    }
    return false;
}

// The origin lies in the triangle, so a support is taken on each side of its plane. The
// tetrahedron with slot 4 is tested first and copied down; slot 3 is already in place.
bool CCollide_GJK::expandTriangleToTetrahedron(const SCollisionCollideMesh* A,
                                               const SCollisionCollideMesh* B) {
    const CVector n = (y[1] - y[0]).crossProduct(y[2] - y[0]);
    supportPair(3, n, A, B);
    supportPair(4, -n, A, B);
    if (isOriginContained(&y[1].x, &y[0].x, &y[2].x, &y[4].x)) {
        moveSlot(3, 4);
        return true;
    }
    return isOriginContained(&y[1].x, &y[0].x, &y[2].x, &y[3].x);
}

// ---------------------------------------------------------------------------
// EPA

CCollide_GJK::SFaceGJK* CCollide_GJK::addFace(int i0, int i1, int i2, float lower, float upper) {
    // Removed faces do not return to the pool during an expansion, so it can run dry; penetrate()
    // then stops growing and uses the face in hand.
    SFaceGJK* f = freeFaces;
    if (!f) return nullptr;
    f->index[0] = i0;
    f->index[1] = i1;
    f->index[2] = i2;
    f->valid = 1;
    const CVector& y0 = y[i0];
    const CVector e1 = y[i1] - y0, e2 = y[i2] - y0;
    CVector n = e1.crossProduct(e2);
    // A rejected face stays in the free list.
    if (collide_Normalize(n) <= kEps) return nullptr;
    const float e11 = e1 * e1, e22 = e2 * e2, e12 = e1 * e2;
    const float d = e11 * e22 - e12 * e12;
    if (d <= kEps) return nullptr;
    f->det = d;
    // n enters twice, so its sign cancels and the point is right for either winding.
    f->closest = n * (n * y0);
    f->dist2 = f->closest.lengthSq();
    const float y1 = y0 * e1, y2 = y0 * e2;
    // For y0 = (-1, -1, 1), e1 = (4, 0, 0) and e2 = (0, 4, 0), d is 256 and both numerators are
    // 64. A quarter of each edge added to y0 gives (0, 0, 1), which is closest.
    f->lambda1 = y2 * e12 - y1 * e22;
    f->lambda2 = y1 * e12 - y2 * e11;
    freeFaces = f->next;
    f->next = nullptr;
    // Only a face the origin projects into, within the bounds, can be the answer.
    if (f->lambda1 >= 0.0f && f->lambda2 >= 0.0f && f->lambda1 + f->lambda2 <= d && lower <= f->dist2 &&
        f->dist2 <= upper) {
        if (!faceHead || f->dist2 < faceHead->dist2) {
            f->next = faceHead;
            faceHead = f;
        } else {
            SFaceGJK* prev = faceHead;
            while (prev->next && prev->next->dist2 < f->dist2) prev = prev->next;
            f->next = prev->next;
            prev->next = f;
        }
    }
    // A face that was not queued is returned too: it still bounds the polytope and needs its
    // neighbours linked.
    return f;
}

void CCollide_GJK::SFaceGJK::silhouette(int edge, const float* w, SEdgeBuffer& buffer) {
    // An edge between two removed faces is inside the hole, not on the horizon.
    if (!valid) return;
    if (closest * vec(w) < dist2) {
        // Not seen: the shared edge is on the horizon. A full buffer drops the
        // edge, and the new faces then fail to close and end the expansion.
        if (buffer.count < kMaxSilhouette) {
            buffer.face[buffer.count] = this;
            buffer.edge[buffer.count] = edge;
            ++buffer.count;
        }
        return;
    }
    // Cleared before recursing so that the walk cannot come back through this face. Taking the
    // remaining edges in winding order keeps the horizon in order.
    valid = 0;
    const int e1 = (edge + 1) % 3, e2 = (edge + 2) % 3;
    adjFace[e1]->silhouette(adjEdge[e1], w, buffer);
    adjFace[e2]->silhouette(adjEdge[e2], w, buffer);
}

int CCollide_GJK::penetrate(float* v, float* pA, float* pB, const SCollisionCollideMesh* A,
                            const SCollisionCollideMesh* B) {
    if (!intersect(v, A, B)) return 0;
    int count = 0;
    // Packs the live vertices into the lowest slots: bits = 13 moves slots 2 and 3 to 1 and 2.
    // Going upwards never overwrites a slot still to be read.
    for (int i = 0; i < 4; ++i) {
        if (!(bits & (1u << i))) continue;
        if (i != count) moveSlot(count, i);
        ++count;
    }
    if (count < 2) return 0;
    if (count == 2 && !expandLineToTetrahedron(A, B)) return 0;
    if (count == 3 && !expandTriangleToTetrahedron(A, B)) return 0;

    resetFaceList();
    // Neighbours run their shared edge in opposite directions, f0 from 0 to 1 and f1 from 1 to 0.
    // The links below and the faces built on the horizon depend on it.
    SFaceGJK* f0 = addFace(0, 1, 2, 0.0f, kCollideFltMax);
    SFaceGJK* f1 = addFace(0, 3, 1, 0.0f, kCollideFltMax);
    SFaceGJK* f2 = addFace(0, 2, 3, 0.0f, kCollideFltMax);
    SFaceGJK* f3 = addFace(1, 3, 2, 0.0f, kCollideFltMax);
    if (!f0 || !f1 || !f2 || !f3) return 0;
    // A dist2 of 0 puts the origin in the face's plane: closest is then no direction, and the
    // division by dist2 has no result.
    if (f0->dist2 == 0.0f || f1->dist2 == 0.0f || f2->dist2 == 0.0f || f3->dist2 == 0.0f || !faceHead)
        return 0;
    link(f0, 0, f1, 2);
    link(f0, 1, f3, 2);
    link(f0, 2, f2, 0);
    link(f1, 0, f2, 2);
    link(f1, 1, f3, 0);
    link(f2, 1, f3, 1);

    int n = 4;
    float mu = kCollideFltMax; // upper bound of the squared depth
    SFaceGJK* f = nullptr;
    SEdgeBuffer buffer;
    do {
        f = faceHead;
        faceHead = f->next;
        // silhouette() leaves removed faces in the sorted list, so they are passed over as they
        // surface.
        if (!f->valid) continue;
        if (n == kMaxVerts) break;
        const int wi = n++;
        supportPair(wi, f->closest, A, B);
        const CVector& w = y[wi];
        const float cw = f->closest * w;
        // cw * cw / dist2 is the squared distance of the support plane. For closest = (0, 0, 2)
        // and w = (1, 0, 3) it is 36 / 4 = 9, so the depth is at most 3.
        mu = std::fmin(mu, cw * cw / f->dist2);
        // The furthest point is already a corner of f, so nothing of A - B lies beyond the face.
        if (w == y[f->index[0]] || w == y[f->index[1]] || w == y[f->index[2]]) break;
        f->valid = 0;
        buffer.count = 0;
        for (int e = 0; e < 3; ++e) f->adjFace[e]->silhouette(f->adjEdge[e], &w.x, buffer);
        if (buffer.count == 0) return 0;
        SFaceGJK* first = nullptr;
        SFaceGJK* prev = nullptr;
        bool closed = true;
        for (int i = 0; i < buffer.count && closed; ++i) {
            SFaceGJK* g = buffer.face[i];
            const int e = buffer.edge[i];
            // The horizon edge is taken backwards, to oppose its owner g, and joined to w. A new
            // face nearer than f or beyond mu is linked but not queued.
            SFaceGJK* nf = addFace(g->index[(e + 1) % 3], g->index[e], wi, f->dist2, mu);
            if (!nf || (prev && prev->index[1] != nf->index[0])) {
                closed = false;
                break;
            }
            link(nf, 0, g, e);
            if (prev)
                link(prev, 1, nf, 2);
            else
                first = nf;
            prev = nf;
        }
        // The last new face must end where the first begins. If the ring stays open, f, popped
        // this round, is the face reported.
        if (!closed || first->index[0] != prev->index[1]) break;
        link(prev, 1, first, 2);
    } while (faceHead && faceHead->dist2 <= mu);

    const SFaceGJK& r = *f;
    const float inv = 1.0f / r.det;
    const int i0 = r.index[0], i1 = r.index[1], i2 = r.index[2];
    store(v, r.closest);
    // The weights that rebuild closest from y also apply to supportA and supportB, so pA - pB
    // equals v up to rounding.
    store(pA,
          supportA[i0] +
              ((supportA[i1] - supportA[i0]) * r.lambda1 + (supportA[i2] - supportA[i0]) * r.lambda2) * inv);
    store(pB,
          supportB[i0] +
              ((supportB[i1] - supportB[i0]) * r.lambda1 + (supportB[i2] - supportB[i0]) * r.lambda2) * inv);
    return 1;
}
