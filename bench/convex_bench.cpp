// Convex polyhedra: half-space cuts and point additions per second, set against
// a plain polygon-list solid doing the same work (faces clipped one by one and a
// cap rebuilt from the points on the plane; visible faces replaced by a fan from
// the horizon). Both sides use fixed storage and the same tolerances.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "core/convex_polyhedron.h"
#include "core/mathutil.h"
#include "sdk/host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kCuts = 6;    // planes per solid
constexpr int kPoints = 8;  // points per solid
constexpr int kSolids = 64; // distinct cases per timed pass

// Half the thickness of the layer that counts as on the plane. It grows with the plane's distance:
// 0.01 at d = 0 and 0.0108 at d = 0.8.
float tolerance(float d) {
    return 0.001f * std::fabs(d) + 0.01f;
}

// --- the reference: a solid as a list of face polygons ----------------------------------

struct SRefFace {
    // Fixed storage: intersectHalfSpace drops corners past this limit. A cut adds at most one
    // corner to a convex face, so a box face has at most 10 after six cuts.
    static constexpr int kMaxVerts = 32;
    CVector v[kMaxVerts];
    int n = 0;
    // Points on the plane satisfy point * normal == d, with * as the dot product; larger values
    // lie outside the solid. The clipping and visibility tests both rely on this sign.
    CVector normal;
    float d = 0;

    // Newell's plane through the polygon; false when degenerate.
    bool computePlane() {
        // Each edge adds its share, so collinear neighbours do no harm. The length of N is twice
        // the area: the unit square (0,0), (1,0), (1,1), (0,1) in x and y gives N.z = 2, pointing
        // to the side from which the corners run counterclockwise.
        CVector N(0, 0, 0), sum(0, 0, 0);
        for (int i = 0; i < n; ++i) {
            const CVector& a = v[i];
            const CVector& b = v[(i + 1) % n];
            N.x += (a.y - b.y) * (a.z + b.z);
            N.y += (a.z - b.z) * (a.x + b.x);
            N.z += (a.x - b.x) * (a.y + b.y);
            sum += a;
        }
        const float L = N.length();
        // Refuses areas under 0.0005 and leaves normal and d as they were. With no corners the
        // loop adds nothing and L is 0.
        if (n < 3 || L < 0.001f) return false;
        normal = N / L;
        // Averages the corners' distances, so the plane passes through their centre even if
        // rounding has left them slightly out of flat.
        d = normal * sum / static_cast<float>(n);
        return true;
    }
};

struct SRefSolid {
    static constexpr int kMaxFaces = 64;
    SRefFace faces[kMaxFaces];
    int n = 0;

    void setToBox(const CBoundingBox3D& box) {
        // Neighbouring faces run along their common edge in opposite directions: the first goes 0
        // to 4, the third 4 to 0. addPoint finds neighbours by this, so a reordered row must keep
        // its direction.
        static const int kCorners[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                           {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
        n = 6;
        for (int f = 0; f < 6; ++f) {
            faces[f].n = 4;
            for (int i = 0; i < 4; ++i) faces[f].v[i] = box.corner(kCorners[f][i]);
            faces[f].computePlane();
        }
    }

    // Clips every face by the plane and closes the solid with a cap made of the
    // points that lie on it, ordered round their centre.
    bool intersectHalfSpace(const CVector& pn, float pd) {
        const float tol = tolerance(pd);
        CVector cap[SRefFace::kMaxVerts * 4];
        int capCount = 0;
        int kept = 0;
        // cut: some corner lies beyond the plane. inside: some corner lies clearly behind it, by
        // more than the tolerance.
        bool cut = false, inside = false;
        for (int f = 0; f < n; ++f) {
            const SRefFace& in = faces[f];
            SRefFace out;
            for (int i = 0; i < in.n; ++i) {
                const CVector& a = in.v[i];
                const CVector& b = in.v[(i + 1) % in.n];
                const float da = a * pn - pd, db = b * pn - pd;
                // A corner within the tolerance counts as on the plane: it stays in the face and
                // also becomes a cap point.
                if (da <= tol) {
                    if (out.n < SRefFace::kMaxVerts) out.v[out.n++] = a;
                    if (da >= -tol && capCount < SRefFace::kMaxVerts * 4) cap[capCount++] = a;
                    inside = inside || da < -tol;
                } else {
                    cut = true;
                }
                // Only an edge with both ends clear of the tolerance, on opposite sides, gets a
                // new point; otherwise the near end already serves as one. It also keeps da - db
                // well away from zero.
                if ((da > tol && db < -tol) || (da < -tol && db > tol)) {
                    // Weights the ends by their distances: da = 0.3 and db = -0.1 give 0.25 a +
                    // 0.75 b.
                    const CVector p = (b * da - a * db) / (da - db);
                    if (out.n < SRefFace::kMaxVerts) out.v[out.n++] = p;
                    if (capCount < SRefFace::kMaxVerts * 4) cap[capCount++] = p;
                }
            }
            // Clipping does not turn a face, so its plane is copied. kept never passes f, so
            // writing back in place cannot overwrite a face still to be read.
            if (out.n >= 3) {
                out.normal = in.normal;
                out.d = in.d;
                faces[kept++] = out;
            }
        }
        n = kept;
        // Nothing lies clearly behind the plane, so the solid is emptied and the caller stops
        // cutting it.
        if (!inside) {
            n = 0;
            return false;
        }
        if (!cut) return true;
        // The cap: distinct points, sorted by angle about their centre.
        int distinct = 0;
        // A cut edge belongs to two faces and so delivers its point twice. Points closer than 1e-5
        // (1e-10 squared) are merged, compacting the array in place.
        for (int i = 0; i < capCount; ++i) {
            bool seen = false;
            for (int j = 0; j < distinct && !seen; ++j) seen = cap[j].distanceSqTo(cap[i]) < 1e-10f;
            if (!seen) cap[distinct++] = cap[i];
        }
        if (distinct < 3 || n >= kMaxFaces) return n > 0;
        CVector centre(0, 0, 0);
        for (int i = 0; i < distinct; ++i) centre += cap[i];
        centre = centre / static_cast<float>(distinct);
        // u and w span the cutting plane. With w = pn x u, growing angles run counterclockwise
        // seen from outside, the same direction as the other faces.
        CVector u = cap[0] - centre;
        u.normalize();
        const CVector w = pn.crossProduct(u);
        float angle[SRefFace::kMaxVerts * 4];
        int order[SRefFace::kMaxVerts * 4];
        for (int i = 0; i < distinct; ++i) {
            const CVector r = cap[i] - centre;
            angle[i] = dmath::atan2(r * w, r * u);
            order[i] = i;
        }
        // Sorts indices, since angle and cap must stay matched while the comparison reads them.
        std::sort(order, order + distinct, [&](int a, int b) { return angle[a] < angle[b]; });
        SRefFace& c = faces[n];
        c.n = std::min(distinct, SRefFace::kMaxVerts);
        for (int i = 0; i < c.n; ++i) c.v[i] = cap[order[i]];
        c.normal = pn;
        c.d = pd;
        ++n;
        return true;
    }

    // Replaces the faces that see the point by triangles from their horizon.
    void addPoint(const CVector& p) {
        // The visibility margin grows with both the point's and the plane's distance: |p| = 2 and
        // |d| = 1 give 0.001 + 0.003 = 0.004.
        const float base = 0.001f * p.length() + 0.001f;
        bool visible[kMaxFaces];
        float largest = 0.0f;
        bool hidden = false;
        for (int f = 0; f < n; ++f) {
            const float s = p * faces[f].normal - faces[f].d;
            visible[f] = s > 0.001f * std::fabs(faces[f].d) + base;
            if (visible[f]) largest = std::max(largest, s);
            hidden = hidden || !visible[f];
        }
        // Nothing changes when the point is less than 0.2 in front of every face, which includes
        // points inside. If all faces were visible there would be no horizon to build from.
        if (largest < 0.2f || !hidden) return;
        SRefFace horizon[kMaxFaces * 2];
        int edges = 0;
        for (int f = 0; f < n; ++f) {
            if (!visible[f]) continue;
            for (int i = 0; i < faces[f].n; ++i) {
                const CVector& a = faces[f].v[i];
                const CVector& b = faces[f].v[(i + 1) % faces[f].n];
                // An edge is on the horizon when the face across it stays.
                bool shared = false;
                // The neighbour holds the same edge reversed, from b to a. Corners are compared
                // for equality, which works because new faces copy them unchanged.
                for (int g = 0; g < n && !shared; ++g) {
                    if (!visible[g] || g == f) continue;
                    for (int k = 0; k < faces[g].n && !shared; ++k)
                        shared = faces[g].v[k] == b && faces[g].v[(k + 1) % faces[g].n] == a;
                }
                if (!shared && edges < kMaxFaces * 2) {
                    // Keeps the direction of the removed face's edge, so the triangle fits its
                    // remaining neighbour and its normal points outward.
                    SRefFace& t = horizon[edges++];
                    t.n = 3;
                    t.v[0] = a;
                    t.v[1] = b;
                    t.v[2] = p;
                }
            }
        }
        int kept = 0;
        for (int f = 0; f < n; ++f)
            if (!visible[f]) faces[kept++] = faces[f];
        // The fan goes in after the kept faces have moved up. computePlane gives each triangle the
        // plane that the next addPoint tests, and drops slivers without one.
        for (int e = 0; e < edges && kept < kMaxFaces; ++e)
            if (horizon[e].computePlane()) faces[kept++] = horizon[e];
        n = kept;
    }
};

// --- the cases ---------------------------------------------------------------------------

struct SCases {
    CBoundingBox3D box;
    CVector normals[kSolids][kCuts];
    float dists[kSolids][kCuts];
    CVector points[kSolids][kPoints];

    SCases() {
        // Seeds the engine's shared generator, so fRand gives the same cases in each run.
        gRandomNumber = 1126;
        box.min = CVector(-1, -1, -1);
        box.max = CVector(1, 1, 1);
        for (int s = 0; s < kSolids; ++s) {
            for (int i = 0; i < kCuts; ++i) {
                CVector n(fRand(-1, 1), fRand(-1, 1), fRand(-1, 1));
                n.normalize();
                // A vector too short to normalise is replaced by straight up; the cuts need unit
                // normals for their distances.
                if (n.lengthSq() < 0.5f) n = CVector(0, 1, 0);
                normals[s][i] = n;
                // Each plane stays at least 0.2 from the origin, far more than the tolerance, so
                // the origin survives all cuts and no solid may vanish. checkResults counts on
                // this.
                dists[s][i] = fRand(0.2f, 0.8f);
            }
            for (int i = 0; i < kPoints; ++i) {
                CVector dir(fRand(-1, 1), fRand(-1, 1), fRand(-1, 1));
                dir.normalize();
                // Some points may change nothing: the box's corners are 1.73 from the centre, so
                // one at 1.5 along a diagonal, about 0.87 on each axis, lies inside.
                points[s][i] = dir * fRand(1.5f, 3.0f);
            }
        }
    }
};

// First called by checkResults, so making the cases is not timed.
const SCases& cases() {
    static const SCases theCases;
    return theCases;
}

// Counts of what each side produced, checked outside the timed loops.
struct SResult {
    int solids = 0, faces = 0;
};

int faceCount(const CConvexPolyhedron& solid) {
    int n = 0;
    for (CWingedEdgeModel::SFace* f = solid.firstFace; f; f = f->next) ++n;
    return n;
}

int faceCount(const SRefSolid& solid) {
    return solid.n;
}

// Every case cut by its planes, or grown by its points, on one kind of solid.
template <typename Solid, bool kCutting>
SResult runCases() {
    const SCases& c = cases();
    SResult r;
    // One object for each template instance, reused for all cases; setToBox must therefore reset
    // it completely.
    static Solid solid;
    for (int s = 0; s < kSolids; ++s) {
        solid.setToBox(c.box);
        bool kept = true;
        // A plain if, so both branches are compiled for both solids: each type needs
        // intersectHalfSpace and addPoint.
        if (kCutting) {
            for (int i = 0; i < kCuts && kept; ++i)
                kept = solid.intersectHalfSpace(c.normals[s][i], c.dists[s][i]);
        } else {
            for (int i = 0; i < kPoints; ++i) solid.addPoint(c.points[s][i]);
        }
        const int faces = faceCount(solid);
        r.solids += kept && faces > 0;
        r.faces += faces;
    }
    return r;
}

// Both sides keep every solid and end with faces.
void checkResults(benchmark::State& state, SResult (*run)()) {
    // Four is the fewest faces a closed polyhedron can have. The test is on the total, 64 * 4 =
    // 256, not on each solid.
    const SResult r = run();
    if (r.solids != kSolids || r.faces < kSolids * 4) state.SkipWithError("a solid came out wrong");
}

void timed(benchmark::State& state, SResult (*run)(), int perSolid) {
    checkResults(state, run);
    for (auto _ : state) {
        const SResult r = run();
        benchmark::DoNotOptimize(r);
    }
    // A pass counts as 64 * 6 = 384 cuts or 64 * 8 = 512 points, whether or not each one changed
    // its solid. Resetting the box and counting faces are in the time on both sides.
    state.SetItemsProcessed(state.iterations() * kSolids * perSolid);
}

void BM_EngineHalfSpaceCuts(benchmark::State& state) {
    timed(state, runCases<CConvexPolyhedron, true>, kCuts);
}
BENCHMARK(BM_EngineHalfSpaceCuts);

void BM_ReferenceHalfSpaceCuts(benchmark::State& state) {
    timed(state, runCases<SRefSolid, true>, kCuts);
}
BENCHMARK(BM_ReferenceHalfSpaceCuts);

void BM_EnginePointAdditions(benchmark::State& state) {
    timed(state, runCases<CConvexPolyhedron, false>, kPoints);
}
BENCHMARK(BM_EnginePointAdditions);

void BM_ReferencePointAdditions(benchmark::State& state) {
    timed(state, runCases<SRefSolid, false>, kPoints);
}
BENCHMARK(BM_ReferencePointAdditions);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions, as the times are looked up by them.
    reporter.printRatio("half-space cuts, engine / reference", "BM_EngineHalfSpaceCuts",
                        "BM_ReferenceHalfSpaceCuts");
    reporter.printRatio("point additions, engine / reference", "BM_EnginePointAdditions",
                        "BM_ReferencePointAdditions");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
