// Convex polyhedra: cutting by half-spaces and clip volumes, and growing by
// points (one step of an incremental convex hull).

#include "core/convex_polyhedron.h"

#include "core/clip_volume.h"

#include <cmath>
#include <utility>

using SFace = CWingedEdgeModel::SFace;
using SEdge = CWingedEdgeModel::SEdge;
using SVert = CWingedEdgeModel::SVert;

namespace {

// Vertex classes while cutting (combined by OR on edges), and the kept mark.
enum : uintptr_t { kOnPlane = 0, kOutside = 1, kInside = 2, kCrossing = 3, kKept = 4 };

// The cap walk of one cut gives up after this many steps.
constexpr int kMaxCapSteps = 999;

// Work stacks of the floods: every edge (or face) is marked once and pushes
// at most three neighbours.
SEdge* sEdgeStack[3 * CWingedEdgeModel::kMaxEdges + 1];
SFace* sFaceStack[CWingedEdgeModel::kMaxEdges + 1];

// Makes b follow a in a cycle.
void link(SEdge* a, SEdge* b) {
    a->next = b;
    b->prev = a;
}

float planeTolerance(float d) {
    return 0.001f * std::fabs(d) + 0.01f;
}

// Marks the edges and start vertices reachable from the edge without touching
// an outside vertex.
void floodKeptPart(SEdge* start) {
    int top = 0;
    sEdgeStack[top++] = start;
    while (top > 0) {
        SEdge* e = sEdgeStack[--top];
        if (!e || e->mark == kOutside || e->mark == kKept) continue;
        e->mark = kKept;
        e->vert->mark = kKept;
        sEdgeStack[top++] = e->prev;
        sEdgeStack[top++] = e->next;
        sEdgeStack[top++] = e->twin;
    }
}

// Takes the pair (a, its successor) out of the face's cycle and returns both to
// the pool; the face's first edge moves to the edge before the pair.
void removeFoldedPair(SFace* f, SEdge* a) {
    SEdge* b = a->next;
    SEdge* before = a->prev;
    SEdge* after = b->next;
    if (f->firstEdge == a || f->firstEdge == b) f->firstEdge = before;
    link(before, after);
    CWingedEdgeModel::freeEdge(a);
    CWingedEdgeModel::freeEdge(b);
}

} // namespace

bool CConvexPolyhedron::intersectHalfSpace(const CVector& n, float d) {
    // 1. Classify the vertices.
    const float tol = planeTolerance(d);
    uintptr_t all = 0;
    for (SVert* v = firstVert; v; v = v->next) {
        v->dist = v->pos * n - d;
        v->mark = v->dist > tol ? kOutside : v->dist < -tol ? kInside : kOnPlane;
        all |= v->mark;
    }
    if (!(all & kInside)) {
        reset();
        return false;
    }
    if (all == kInside) return true;

    // 2. Split every edge that crosses the plane; remember the edges starting
    // farthest outside and farthest inside.
    SEdge* outsideEdge = nullptr;
    SEdge* insideEdge = nullptr;
    float farthestOut = tol, farthestIn = -tol;
    for (SFace* f = firstFace; f; f = f->next) {
        SEdge* E = f->firstEdge;
        if (!E) continue;
        do {
            SVert* A = E->vert;
            SVert* B = E->next->vert;
            E->mark = A->mark | B->mark;
            if (A->dist > farthestOut) {
                farthestOut = A->dist;
                outsideEdge = E;
            }
            if (A->dist < farthestIn) {
                farthestIn = A->dist;
                insideEdge = E;
            }
            if (E->mark == kCrossing) {
                SVert* N = allocVert();
                N->pos = (B->pos * A->dist - A->pos * B->dist) / (A->dist - B->dist);
                N->dist = 0.0f;
                N->mark = kOnPlane;
                // e1 runs from N to B after E in this face.
                SEdge* e1 = allocEdge();
                e1->face = f;
                e1->vert = N;
                link(e1, E->next);
                link(E, e1);
                // e2 runs from B to N before the twin, which now starts at N.
                if (SEdge* T = E->twin) {
                    SEdge* e2 = allocEdge();
                    e2->face = T->face;
                    e2->vert = B;
                    link(T->prev, e2);
                    link(e2, T);
                    T->vert = N;
                    e1->twin = e2;
                    e2->twin = e1;
                }
                E->mark = A->mark;
            }
            E = E->next;
        } while (E != f->firstEdge);
    }
    if (!outsideEdge || !insideEdge) return true; // nothing beyond the tolerance on one side

    // 3. Mark the part that stays.
    floodKeptPart(insideEdge);

    // 4. The cap: start from a two-edged face along the outside edge and walk it
    // round the cut, swallowing the edges that lead to removed vertices.
    SFace* F = allocFace();
    SEdge* a = F->addEdge();
    SEdge* b = F->addEdge();
    SEdge* o = outsideEdge;
    a->vert = o->next->vert;
    b->vert = o->vert;
    SEdge* formerTwin = o->twin;
    a->twin = o;
    o->twin = a;
    b->twin = formerTwin;
    if (formerTwin) formerTwin->twin = b;
    SEdge* C = a;
    SEdge* P = b;
    for (int step = 0; step < kMaxCapSteps && C; ++step) {
        SEdge* X = C->twin;
        if (!X) break; // an open model: the cap ends here
        SVert* V = C->vert;
        SFace* G = X->face;
        if (G == F) {
            if (X == C->prev) std::swap(C, X);
            if (X == C->next) {
                if (C->prev == X) { // the pair is all the cap has
                    removeFoldedPair(F, C);
                    F->firstEdge = nullptr;
                    break;
                }
                SEdge* before = C->prev;
                removeFoldedPair(F, C);
                P = before->prev;
                C = before;
            } else {
                P = C;
                C = C->next;
            }
        } else if (V->mark == kKept) {
            if (C == P) break;
            C = C->next;
        } else {
            SEdge* Y = X->next;
            SEdge* Z = Y->next;
            if (G->firstEdge == Y) G->firstEdge = Z;
            link(X, Z);
            Y->face = F;
            link(C->prev, Y);
            link(Y, C);
            C->vert = Z->vert;
            if (G->firstEdge && G->firstEdge->next->next == G->firstEdge) G->deleteIfOnlyTwoEdges();
            if (Y->twin && Y->twin == Y->prev) removeFoldedPair(F, Y->prev);
            P = C;
            C = C->next;
        }
    }

    // 5. Judge the cap.
    if (F->computePlane()) {
        deleteEmptyFacesAndIsolatedVertices();
        return true;
    }
    deleteDegenerateFaces();
    if (!firstFace) {
        reset();
        return false;
    }
    return true;
}

bool CConvexPolyhedron::intersectHalfSpaces(int count, const CVector* normals, const float* dists) {
    if (!firstFace) return false;
    constexpr int kBatch = 32;
    int batch[kBatch];
    int batched = 0;
    for (int i = 0; i < count; ++i) {
        // Classify against the vertices as they were before this batch's cuts.
        const float tol = planeTolerance(dists[i]);
        uintptr_t bits = 0;
        for (SVert* v = firstVert; v && bits != kCrossing; v = v->next) {
            const float s = v->pos * normals[i] - dists[i];
            if (s > tol) bits |= kOutside;
            if (s < -tol) bits |= kInside;
        }
        if (bits == kOutside) {
            reset();
            return false;
        }
        if (bits == kCrossing) batch[batched++] = i;
        if (batched == kBatch || (i == count - 1 && batched > 0)) {
            for (int k = 0; k < batched; ++k)
                if (!intersectHalfSpace(normals[batch[k]], dists[batch[k]])) return false;
            batched = 0;
        }
    }
    return true;
}

bool CConvexPolyhedron::intersectClipVolume(const CClipVolume& cv) {
    if (!firstFace) return false;
    const int slabs = cv.slabCount < 0                        ? 0
                      : cv.slabCount > CClipVolume::kMaxSlabs ? CClipVolume::kMaxSlabs
                                                              : cv.slabCount;
    bool cutLo[CClipVolume::kMaxSlabs] = {};
    bool cutHi[CClipVolume::kMaxSlabs] = {};
    bool anyCut = false;
    for (int i = 0; i < slabs; ++i) {
        const CClipVolume::SSlab& slab = cv.slabs[i];
        const float tolLo = planeTolerance(slab.min);
        const float tolHi = planeTolerance(slab.max);
        unsigned side = ~0u;
        for (SVert* v = firstVert; v; v = v->next) {
            const float s = v->pos * slab.normal;
            if (s < slab.min + tolLo) {
                side &= 1;
                if (s < slab.min - tolLo) cutLo[i] = true;
            } else if (s > slab.max - tolHi) {
                side &= 2;
                if (s > slab.max + tolHi) cutHi[i] = true;
            } else {
                side = 0;
            }
        }
        if (side != 0) {
            reset();
            return false;
        }
        anyCut = anyCut || cutLo[i] || cutHi[i];
    }
    if (!anyCut) return true;
    for (int i = 0; i < slabs; ++i) {
        const CClipVolume::SSlab& slab = cv.slabs[i];
        if (cutLo[i] && !intersectHalfSpace(-slab.normal, -slab.min)) return false;
        if (cutHi[i] && !intersectHalfSpace(slab.normal, slab.max)) return false;
    }
    return true;
}

void CConvexPolyhedron::addPoint(const CVector& p) {
    // 1. Which faces see the point.
    const float base = 0.001f * p.length() + 0.001f;
    SFace* V = nullptr;
    SFace* H = nullptr;
    float largest = 0.0f, smallest = 0.0f;
    for (SFace* f = firstFace; f; f = f->next) {
        const float s = p * f->normal - f->d;
        const float tol = 0.001f * std::fabs(f->d) + base;
        if (s > tol) {
            f->mark = kOutside;
            if (s > largest) {
                largest = s;
                V = f;
            }
        } else {
            f->mark = kInside;
            if (s < smallest) {
                smallest = s;
                H = f;
            }
        }
    }
    // 2. Points less than 0.2 outside are ignored.
    if (largest < 0.2f || !V || !H) return;

    // 3. The faces that stay: those hidden from the point and joined to H.
    int top = 0;
    sFaceStack[top++] = H;
    H->mark = kKept;
    while (top > 0) {
        SFace* f = sFaceStack[--top];
        SEdge* e = f->firstEdge;
        if (!e) continue;
        do {
            SFace* g = e->twin ? e->twin->face : nullptr;
            if (g && g->mark == kInside) {
                g->mark = kKept;
                sFaceStack[top++] = g;
            }
            e = e->next;
        } while (e != f->firstEdge);
    }

    // 4. V absorbs every face that does not stay; its cycle becomes the horizon.
    SEdge* E = V->firstEdge;
    SEdge* S = E->prev;
    for (int step = 0; step < 4 * kMaxEdges && E; ++step) {
        SEdge* T = E->twin;
        SFace* G = T ? T->face : nullptr;
        if (G == V && T == E->prev) {
            SEdge* following = E->next;
            E->deleteMe();
            T->deleteMe();
            if (!V->firstEdge) break;
            S = following->prev;
            E = following;
        } else if (!G || G == V || G->mark == kKept) {
            if (E == S) break;
            E = E->next;
        } else {
            SEdge* following = T->next;
            deleteEdgeAndMergeFaces(T);
            S = following->prev;
            E = following;
        }
    }
    deleteEmptyFacesAndIsolatedVertices();
    if (!V->firstEdge) return;

    // 6. A fan of triangles from the horizon to the new vertex.
    SVert* Q = allocVert();
    Q->pos = p;
    SEdge* oldFirst = V->firstEdge;
    SEdge* up = V->addEdge();
    SEdge* down = V->addEdge();
    up->vert = oldFirst->vert;
    down->vert = Q;
    up->twin = down;
    down->twin = up;
    V->firstEdge = up->prev;
    for (SEdge* B = oldFirst; B != V->firstEdge;) {
        SEdge* pred = B->prev; // from Q to B's start
        SEdge* following = B->next;
        SEdge* before = pred->prev;
        SFace* tri = allocFace();
        SEdge* back = allocEdge(); // from B's end to Q, in the triangle
        SEdge* out = allocEdge();  // from Q to B's end, in V where B was
        back->vert = following->vert;
        out->vert = Q;
        back->twin = out;
        out->twin = back;
        // V: before -> out -> following.
        out->face = V;
        link(before, out);
        link(out, following);
        // The triangle: pred -> B -> back.
        tri->firstEdge = pred;
        pred->face = B->face = back->face = tri;
        link(pred, B);
        link(B, back);
        link(back, pred);
        tri->computePlane();
        tri->mark = kCrossing;
        B = following;
    }
    V->computePlane();
    deleteDegenerateFaces();
}
