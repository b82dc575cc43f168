// Winged-edge models: the record pools, building boxes and pyramids, copying,
// twin matching, merging and clean-up.

#include "core/winged_edge.h"

#include "platform/gtfo.h"

#include <utility>

using SFace = CWingedEdgeModel::SFace;
using SEdge = CWingedEdgeModel::SEdge;
using SVert = CWingedEdgeModel::SVert;

SFace CWingedEdgeModel::faceHeap[kMaxFaces];
SVert CWingedEdgeModel::vertHeap[kMaxVerts];
SEdge CWingedEdgeModel::edgeHeap[kMaxEdges];
SFace* CWingedEdgeModel::firstFreeFace = nullptr;
SVert* CWingedEdgeModel::firstFreeVert = nullptr;
SEdge* CWingedEdgeModel::firstFreeEdge = nullptr;
bool CWingedEdgeModel::heapInitted = false;

namespace {

// An empty pool stops the program; the report names this module and the place
// the pool ran dry, as the fatal texts always have.
enum { kFaceFatalLine = 82, kVertFatalLine = 113, kEdgeFatalLine = 338 };

// Setting the two globals before the call makes the report carry the pool's own place instead of
// this helper's. It does not return, so the allocators can use their record straight after the
// null check.
[[noreturn]] void poolExhausted(const char* text, int line) {
    gtfoSourceFile = "winged_edge";
    gtfoSourceLine = line;
    reallyGTFO("%s", text);
}

// The box's faces as corner numbers, each counter-clockwise seen from outside.
constexpr int kBoxFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
// The pyramid's four sides meeting at the apex, then the base.
constexpr int kPyramidSides[4][3] = {{4, 0, 2}, {4, 3, 1}, {4, 1, 0}, {4, 2, 3}};
// The points are numbered by bits, so 0, 1, 3, 2 walks round the base where 0, 1, 2, 3 would cross
// it. Each base edge also runs against the side that shares it (1 to 3 here, 3 to 1 in the second
// side), which findEdgeTwins needs.
constexpr int kPyramidBase[4] = {0, 1, 3, 2};

} // namespace

// Threads each pool into a free list ending in null, which the allocators read as exhausted. The
// flag makes later calls do nothing; threading again would hand out records that living models
// still hold.
void CWingedEdgeModel::initHeaps() {
    if (heapInitted) return;
    heapInitted = true;
    for (int i = 0; i < kMaxFaces; ++i) faceHeap[i].next = i + 1 < kMaxFaces ? &faceHeap[i + 1] : nullptr;
    for (int i = 0; i < kMaxVerts; ++i) vertHeap[i].next = i + 1 < kMaxVerts ? &vertHeap[i + 1] : nullptr;
    for (int i = 0; i < kMaxEdges; ++i) edgeHeap[i].next = i + 1 < kMaxEdges ? &edgeHeap[i + 1] : nullptr;
    firstFreeFace = &faceHeap[0];
    firstFreeVert = &vertHeap[0];
    firstFreeEdge = &edgeHeap[0];
}

CWingedEdgeModel::CWingedEdgeModel() : firstFace(nullptr), firstVert(nullptr) {
    initHeaps();
}

// Delegating first leaves both lists null, so the reset() inside the assignment finds nothing to
// free instead of following unset pointers.
CWingedEdgeModel::CWingedEdgeModel(const CWingedEdgeModel& o) : CWingedEdgeModel() {
    *this = o;
}

CWingedEdgeModel::~CWingedEdgeModel() {
    reset();
}

// --- records -----------------------------------------------------------------------------

SVert* CWingedEdgeModel::allocVert() {
    SVert* v = firstFreeVert;
    if (!v) poolExhausted("Out of convex polyhedra verts.", kVertFatalLine);
    firstFreeVert = v->next;
    // The one next field serves both lists, so the free list must move on before it is overwritten
    // here. Pushing at the front is also why a model's lists run against the order of allocation.
    // The position and mark stay as the last user left them.
    v->next = firstVert;
    firstVert = v;
    return v;
}

SFace* CWingedEdgeModel::allocFace() {
    SFace* f = firstFreeFace;
    if (!f) poolExhausted("Out of convex polyhedra faces.", kFaceFatalLine);
    firstFreeFace = f->next;
    // Only the links are prepared; normal, d, area and mark hold old values until computePlane or
    // the copy fills them in.
    f->firstEdge = nullptr;
    f->next = firstFace;
    firstFace = f;
    return f;
}

SEdge* CWingedEdgeModel::allocEdge() {
    SEdge* e = firstFreeEdge;
    if (!e) poolExhausted("Out of convex polyhedra edges.", kEdgeFatalLine);
    firstFreeEdge = e->next;
    e->face = nullptr;
    e->next = nullptr;
    e->prev = nullptr;
    e->twin = nullptr;
    e->vert = nullptr;
    return e;
}

// Overwrites next and does no unlinking, so a caller must take the edge out of its cycle, and read
// next, beforehand.
void CWingedEdgeModel::freeEdge(SEdge* e) {
    e->next = firstFreeEdge;
    firstFreeEdge = e;
}

// The face must already be out of the model's list.
void CWingedEdgeModel::freeFace(SFace* f) {
    f->next = firstFreeFace;
    firstFreeFace = f;
}

// The vertex must already be out of the model's list.
void CWingedEdgeModel::freeVert(SVert* v) {
    v->next = firstFreeVert;
    firstFreeVert = v;
}

void CWingedEdgeModel::reset() {
    while (SFace* f = firstFace) {
        firstFace = f->next;
        if (SEdge* e = f->firstEdge) {
            // With the cycle open the walk ends at the last edge; closed, it would come back to an
            // edge already on the free list. A face with a single edge is its own prev, so its
            // next becomes null and it is freed once.
            e->prev->next = nullptr; // open the cycle
            while (e) {
                SEdge* following = e->next;
                freeEdge(e);
                e = following;
            }
        }
        freeFace(f);
    }
    while (SVert* v = firstVert) {
        firstVert = v->next;
        freeVert(v);
    }
}

// The new edge has no vertex or twin yet; the caller must set vert before anything walks the
// cycle's positions.
SEdge* SFace::addEdge() {
    SEdge* e = CWingedEdgeModel::allocEdge();
    e->face = this;
    if (!firstEdge) {
        firstEdge = e;
        e->next = e;
        e->prev = e;
    } else {
        e->next = firstEdge;
        // The old last edge is reachable only through firstEdge->prev, so both uses of it come
        // before that link is replaced.
        e->prev = firstEdge->prev;
        firstEdge->prev->next = e;
        firstEdge->prev = e;
    }
    return e;
}

// Sums a cross term for each edge, giving a vector along the normal and twice the area long. The
// unit square (0,0), (1,0), (1,1), (0,1) in z = 0 sums to (0, 0, 2): area 1, normal +z. Reversing
// the cycle flips the normal.
bool SFace::computePlane() {
    CVector n(0, 0, 0), sum(0, 0, 0);
    int count = 0;
    if (SEdge* e = firstEdge) {
        do {
            const CVector& a = e->vert->pos;
            const CVector& b = e->next->vert->pos;
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
            sum += a;
            ++count;
            e = e->next;
        } while (e != firstEdge);
    }
    normal = CVector(0, 0, 0);
    d = 0.0f;
    area = 0.0f;
    if (count < 3) return false;
    const float length = n.length();
    area = 0.5f * length;
    // Written as a negation so that a NaN length fails too. The area is already stored here, while
    // the normal and d stay zero.
    if (!(length >= 0.001f)) return false;
    normal = n / length;
    // Uses the mean of the corners, so a slightly bent face gets a plane through its middle rather
    // than through one chosen corner.
    d = normal * sum / static_cast<float>(count);
    return true;
}

void SEdge::deleteMe() {
    // Moves the face's entry point off the dying edge, or to null when it was the last one, which
    // marks the face as empty.
    if (face->firstEdge == this) face->firstEdge = next != this ? next : nullptr;
    prev->next = next;
    next->prev = prev;
    if (twin && twin->twin == this) twin->twin = nullptr;
    CWingedEdgeModel::freeEdge(this);
}

bool SFace::deleteIfOnlyTwoEdges() {
    SEdge* a = firstEdge;
    if (!a || a->next == a || a->next->next != a) return false;
    SEdge* b = a->next;
    // Both twins are read before deleteMe, which returns the edges to the pool. If a runs u to v
    // and b runs v to u, their twins run v to u and u to v, so they fit each other. The emptied
    // face stays in the model's list.
    SEdge* ta = a->twin;
    SEdge* tb = b->twin;
    a->deleteMe();
    b->deleteMe();
    if (ta) ta->twin = tb;
    if (tb) tb->twin = ta;
    return true;
}

// --- building ----------------------------------------------------------------------------

void CWingedEdgeModel::addFace(SVert* const* verts, const int* corners, int count) {
    SFace* f = allocFace();
    for (int i = 0; i < count; ++i) f->addEdge()->vert = verts[corners[i]];
    // Runs after the whole cycle is built, because the plane needs every edge's end vertex as well
    // as its start.
    f->computePlane();
}

void CWingedEdgeModel::setToBox(const CBoundingBox3D& box) {
    CVector corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = box.corner(i);
    setToBox(corners);
}

void CWingedEdgeModel::setToBox(const CVector* corners) {
    reset();
    SVert* v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = allocVert();
        v[i]->pos = corners[i];
    }
    for (const auto& face : kBoxFaces) addFace(v, face, 4);
    // Must follow the last face. The six faces give 24 half-edges, each side of the box once in
    // either direction, which pair into 12 twins.
    findEdgeTwins();
}

void CWingedEdgeModel::setToPyramidFrustum(const CVector* points) {
    reset();
    SVert* v[5];
    for (int i = 0; i < 5; ++i) {
        v[i] = allocVert();
        v[i]->pos = points[i];
    }
    for (const auto& side : kPyramidSides) addFace(v, side, 3);
    addFace(v, kPyramidBase, 4);
    findEdgeTwins();
}

void CWingedEdgeModel::findEdgeTwins() {
    for (SFace* f1 = firstFace; f1; f1 = f1->next) {
        if (!f1->firstEdge) continue;
        for (SFace* f2 = f1->next; f2; f2 = f2->next) {
            if (!f2->firstEdge) continue;
            SEdge* e1 = f1->firstEdge;
            do {
                SEdge* e2 = f2->firstEdge;
                do {
                    // Twins share their two vertices in opposite order, compared by address:
                    // separate vertices at equal positions do not match. Edges without a partner
                    // keep the twin they had.
                    if (e1->vert == e2->next->vert && e1->next->vert == e2->vert) {
                        e1->twin = e2;
                        e2->twin = e1;
                    }
                    e2 = e2->next;
                } while (e2 != f2->firstEdge);
                e1 = e1->next;
            } while (e1 != f1->firstEdge);
        }
    }
}

CWingedEdgeModel& CWingedEdgeModel::operator=(const CWingedEdgeModel& o) {
    // Without this check the reset below would free the source itself.
    if (this == &o) return *this;
    reset();
    for (SVert* v = o.firstVert; v; v = v->next) {
        SVert* copy = allocVert();
        copy->pos = v->pos;
        // The source's mark holds the address of its copy, which lets the later passes translate
        // pointers without a search.
        v->mark = reinterpret_cast<uintptr_t>(copy);
    }
    for (SFace* f = o.firstFace; f; f = f->next) {
        SFace* copy = allocFace();
        copy->normal = f->normal;
        copy->d = f->d;
        copy->area = 0.0f;
        f->mark = reinterpret_cast<uintptr_t>(copy);
        if (SEdge* e = f->firstEdge) {
            do {
                SEdge* ce = copy->addEdge();
                ce->vert = reinterpret_cast<SVert*>(e->vert->mark);
                e->mark = reinterpret_cast<uintptr_t>(ce);
                e = e->next;
            } while (e != f->firstEdge);
        }
    }
    // Twins need a pass of their own, since an edge's twin may lie in a face that the previous
    // pass had not yet copied.
    for (SFace* f = o.firstFace; f; f = f->next) {
        if (SEdge* e = f->firstEdge) {
            do {
                reinterpret_cast<SEdge*>(e->mark)->twin =
                    e->twin ? reinterpret_cast<SEdge*>(e->twin->mark) : nullptr;
                e = e->next;
            } while (e != f->firstEdge);
        }
    }
    return *this;
}

// --- clean-up ----------------------------------------------------------------------------

void CWingedEdgeModel::deleteEdgeAndMergeFaces(SEdge* e) {
    SEdge* t = e->twin;
    // Only an edge between two faces can go.
    if (!t || t->face == e->face) return;
    SFace* F = e->face;
    SFace* G = t->face;
    F->firstEdge = nullptr;
    // G must not keep the edge about to be freed as its entry point.
    if (G->firstEdge == t) G->firstEdge = t->next;
    SEdge* en = e->next;
    SEdge* tn = t->next;
    SEdge* ep = e->prev;
    SEdge* tp = t->prev;
    // Splices the two cycles at both ends of the removed edge. With F as e, a, b and G as t, c, d,
    // the result is c, d, a, b. The loop below then relabels just a and b, stopping at c. G keeps
    // its plane as it was.
    tp->next = en;
    en->prev = tp;
    ep->next = tn;
    tn->prev = ep;
    for (SEdge* x = en; x != tn; x = x->next) x->face = G;
    freeEdge(e);
    freeEdge(t);
}

void CWingedEdgeModel::deleteEmptyFacesAndIsolatedVertices() {
    // Marks may still hold addresses from a copy, so they are cleared before serving as in-use
    // flags.
    for (SVert* v = firstVert; v; v = v->next) v->mark = 0;
    // Walking by the address of the link makes removing the first face the same as removing a
    // later one. After a removal link stays put, as it already leads to the next face.
    for (SFace **link = &firstFace, *f; (f = *link);) {
        if (!f->firstEdge) {
            *link = f->next;
            freeFace(f);
            continue;
        }
        SEdge* e = f->firstEdge;
        do {
            e->vert->mark = 1;
            e = e->next;
        } while (e != f->firstEdge);
        link = &f->next;
    }
    for (SVert **link = &firstVert, *v; (v = *link);) {
        if (!v->mark) {
            *link = v->next;
            freeVert(v);
        } else {
            link = &v->next;
        }
    }
}

void CWingedEdgeModel::deleteDegenerateFaces() {
    for (SFace* f = firstFace; f; f = f->next)
        if (f->firstEdge) f->deleteIfOnlyTwoEdges();
    // A normal is either unit length or zero, so 0.7 merely tells the two apart. Merging leaves
    // the emptied face in the list, which keeps f->next valid; the last call then removes it.
    for (SFace* f = firstFace; f; f = f->next)
        if (f->firstEdge && f->normal.lengthSq() < 0.7f) deleteEdgeAndMergeFaces(f->firstEdge);
    deleteEmptyFacesAndIsolatedVertices();
}
