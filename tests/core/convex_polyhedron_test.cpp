// Convex polyhedra: boxes and pyramids, cuts by half-spaces and clip volumes,
// growth by points, copies, the pools' limits, and random cases checked against
// an independent half-space computation in double precision.

#include <gtest/gtest.h>

#include "core/convex_polyhedron.h"
#include "core/clip_volume.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace core_convex_polyhedron_test {
namespace {

using Model = CWingedEdgeModel;

// Edges here are directed: an edge shared by two faces is stored once for each, so a box counts
// 24, not 12.
struct SCounts {
    int faces = 0, verts = 0, edges = 0;
};

// Vertices and faces come from the model's own lists, but edges are reached only through the face
// cycles. Each cycle must therefore close on its firstEdge, or the inner loop would not end.
SCounts counts(const Model& m) {
    SCounts c;
    for (Model::SVert* v = m.firstVert; v; v = v->next) ++c.verts;
    for (Model::SFace* f = m.firstFace; f; f = f->next) {
        ++c.faces;
        // A newly allocated face may have no edges yet, and the do-while below needs a non-null
        // start.
        if (Model::SEdge* e = f->firstEdge) {
            do {
                ++c.edges;
                e = e->next;
            } while (e != f->firstEdge);
        }
    }
    return c;
}

// The head is passed by value, so walking the list leaves the pool's own pointer alone.
template <typename T>
int freeCount(T* head) {
    int n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

// Every record not held by a live model is back in its pool.
void expectPoolsFull() {
    // The free lists are static and shared by all models, so these checks hold only when no model
    // is alive. A lower count means that records are still held or were lost.
    EXPECT_EQ(freeCount(Model::firstFreeFace), Model::kMaxFaces);
    EXPECT_EQ(freeCount(Model::firstFreeVert), Model::kMaxVerts);
    EXPECT_EQ(freeCount(Model::firstFreeEdge), Model::kMaxEdges);
}

// A closed, consistent, convex model: cycles of at least three edges owned by
// their face, twins in other faces running the other way, every vertex used,
// Euler's formula, and every vertex inside every face's plane.
::testing::AssertionResult isValidConvexSolid(const Model& m, float tolerance = 0.03f) {
    const SCounts c = counts(m);
    std::vector<const Model::SVert*> used;
    for (Model::SFace* f = m.firstFace; f; f = f->next) {
        if (!f->firstEdge) return ::testing::AssertionFailure() << "face without edges";
        int n = 0;
        Model::SEdge* e = f->firstEdge;
        do {
            // Ownership and both link directions are checked at each edge, since the list must
            // read the same forwards and backwards.
            if (e->face != f || e->next->prev != e || e->prev->next != e)
                return ::testing::AssertionFailure() << "broken cycle";
            // An edge stores its start vertex. If this one runs from A to B, its twin must start
            // at B and the edge after the twin must start at A, which means the twin runs from B
            // to A.
            if (!e->twin || e->twin->twin != e || e->twin->face == f || e->twin->vert != e->next->vert ||
                e->twin->next->vert != e->vert)
                return ::testing::AssertionFailure() << "bad twin";
            used.push_back(e->vert);
            ++n;
            e = e->next;
        } while (e != f->firstEdge && n <= Model::kMaxEdges);
        // Two edges would run there and back along one line and enclose no area.
        if (n < 3) return ::testing::AssertionFailure() << "face of " << n << " edges";
        // The squared length may differ by 1e-3, so the length itself by about 0.0005. The
        // distances below are true distances only with a unit normal.
        if (std::fabs(f->normal.lengthSq() - 1.0f) > 1e-3f)
            return ::testing::AssertionFailure() << "normal not of unit length";
        // The dot product minus d is the signed distance from the plane, positive outside. Testing
        // every vertex against every face is what proves the solid convex, not merely closed.
        for (Model::SVert* v = m.firstVert; v; v = v->next)
            if (v->pos * f->normal - f->d > tolerance)
                return ::testing::AssertionFailure()
                       << "vertex outside a face by " << v->pos * f->normal - f->d;
    }
    // Pointers are compared, not positions, so a second vertex record at the same place that no
    // edge uses still counts as isolated.
    for (Model::SVert* v = m.firstVert; v; v = v->next)
        if (std::find(used.begin(), used.end(), v) == used.end())
            return ::testing::AssertionFailure() << "isolated vertex";
    // The edge count is halved because each edge is stored twice: for a box, 8 - 24 / 2 + 6 = 2.
    if (c.verts - c.edges / 2 + c.faces != 2)
        return ::testing::AssertionFailure()
               << "Euler: " << c.verts << " - " << c.edges / 2 << " + " << c.faces;
    return ::testing::AssertionSuccess();
}

CBoundingBox3D unitBox() {
    CBoundingBox3D b;
    b.min = CVector(0, 0, 0);
    b.max = CVector(1, 1, 1);
    return b;
}

// Matches a normal to within 1e-4, as the squared difference is compared with 1e-8. Returns null
// when no face fits, which AddingPoints uses to show that a face is gone.
Model::SFace* faceWithNormal(const Model& m, const CVector& n) {
    for (Model::SFace* f = m.firstFace; f; f = f->next)
        if ((f->normal - n).lengthSq() < 1e-8f) return f;
    return nullptr;
}

class ConvexPolyhedronTest : public testing::Test {
protected:
    // Runs after the test body, when its local models are already destroyed, so every test of this
    // fixture is also a leak check.
    void TearDown() override { expectPoolsFull(); }
};

TEST_F(ConvexPolyhedronTest, UnitBoxHasOutwardFacesAndLinkedTwins) {
    CConvexPolyhedron box;
    box.setToBox(unitBox());
    const SCounts c = counts(box);
    EXPECT_EQ(c.verts, 8);
    EXPECT_EQ(c.faces, 6);
    EXPECT_EQ(c.edges, 24);
    // Zero tolerance works because the coordinates 0 and 1 and the axis normals are exact in
    // float.
    EXPECT_TRUE(isValidConvexSolid(box, 0.0f));
    // With outward normals, d is the normal times any point of the face: the face at x = 0 has d =
    // 0 and the one at x = 1 has d = 1.
    const struct {
        CVector normal;
        float d;
    } faces[] = {{{-1, 0, 0}, 0}, {{1, 0, 0}, 1},  {{0, -1, 0}, 0},
                 {{0, 1, 0}, 1},  {{0, 0, -1}, 0}, {{0, 0, 1}, 1}};
    for (const auto& f : faces) {
        const Model::SFace* face = faceWithNormal(box, f.normal);
        ASSERT_NE(face, nullptr);
        EXPECT_FLOAT_EQ(face->d, f.d);
        EXPECT_FLOAT_EQ(face->area, 1.0f);
    }
    // Newest first: the +z face was made last.
    EXPECT_EQ(box.firstFace->normal.z, 1.0f);
}

TEST_F(ConvexPolyhedronTest, PyramidFrustumFromTheEyeToTheFarCorners) {
    // The order matters to the call: four base corners at z = 10 first, then the apex.
    const CVector points[5] = {{-1, -1, 10}, {1, -1, 10}, {-1, 1, 10}, {1, 1, 10}, {0, 0, 0}};
    CConvexPolyhedron frustum;
    frustum.setToPyramidFrustum(points);
    EXPECT_TRUE(isValidConvexSolid(frustum, 1e-5f));
    const SCounts c = counts(frustum);
    EXPECT_EQ(c.verts, 5);
    EXPECT_EQ(c.faces, 5);
    // Four triangles give 12 directed edges and the square base gives 4.
    EXPECT_EQ(c.edges, 16);
    EXPECT_FLOAT_EQ(frustum.firstFace->normal.z, 1.0f); // the base, made last
    EXPECT_FLOAT_EQ(frustum.firstFace->d, 10.0f);
    // A near plane cuts the apex off: a frustum of eight corners.
    EXPECT_TRUE(frustum.intersectHalfSpace({0, 0, -1}, -1.0f));
    EXPECT_TRUE(isValidConvexSolid(frustum));
    EXPECT_EQ(counts(frustum).verts, 8);
    EXPECT_EQ(counts(frustum).faces, 6);
}

TEST_F(ConvexPolyhedronTest, HalfSpaceCutsOfTheUnitBox) {
    // Along this unit normal the box corners lie at 0, 0.577, 1.155 and 1.732, so a plane at 0.3
    // separates the origin from the other seven.
    const CVector diagonal = CVector(1, 1, 1) / std::sqrt(3.0f);
    // The diagonal cut crosses three edges. Keeping the origin gives 1 + 3 = 4 vertices, while the
    // reversed plane keeps 7 + 3 = 10 and adds a cap to the six faces.
    const struct {
        CVector n;
        float d;
        bool result;
        int verts, faces;
    } rows[] = {
        {{1, 0, 0}, 0.5f, true, 8, 6},   // halved
        {{1, 0, 0}, 1.005f, true, 8, 6}, // the far face lies within the tolerance
        {{1, 0, 0}, -0.5f, false, 0, 0}, // nothing left
        {diagonal, 0.3f, true, 4, 4},    // one corner stays
        {-diagonal, -0.3f, true, 10, 7}, // that corner goes
        {{0, 1, 0}, 1e-3f, false, 0, 0}, // only a face within the tolerance
    };
    // Each row starts from a fresh box, because a cut changes the model in place.
    for (const auto& r : rows) {
        CConvexPolyhedron box;
        box.setToBox(unitBox());
        EXPECT_EQ(box.intersectHalfSpace(r.n, r.d), r.result) << r.d;
        const SCounts c = counts(box);
        EXPECT_EQ(c.verts, r.verts) << r.d;
        EXPECT_EQ(c.faces, r.faces) << r.d;
        if (r.result) {
            EXPECT_TRUE(isValidConvexSolid(box)) << r.d;
        }
    }
    CConvexPolyhedron box;
    box.setToBox(unitBox());
    ASSERT_TRUE(box.intersectHalfSpace({1, 0, 0}, 0.5f));
    EXPECT_EQ(box.firstFace->normal.x, 1.0f); // the cap is the newest face
    EXPECT_FLOAT_EQ(box.firstFace->d, 0.5f);
    int atHalf = 0;
    // The comparison is exact: the four cap vertices must land on 0.5 itself, not just near it.
    for (Model::SVert* v = box.firstVert; v; v = v->next) atHalf += v->pos.x == 0.5f;
    EXPECT_EQ(atHalf, 4);
    // Cutting an empty model is empty.
    box.reset();
    EXPECT_FALSE(box.intersectHalfSpace({1, 0, 0}, 0.5f));
    const float half = 0.5f;
    // The version taking arrays must also report an empty model as empty, here with a single
    // plane.
    EXPECT_FALSE(box.intersectHalfSpaces(1, &diagonal, &half));
}

TEST_F(ConvexPolyhedronTest, ManyHalfSpacesAndClipVolumes) {
    CConvexPolyhedron box;
    box.setToBox(unitBox());
    const CVector normals[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The plane y <= 2 misses the box, so only x and z are cut. Each cut replaces one face by a
    // cap, and the count stays at six.
    const float dists[3] = {0.5f, 2.0f, 0.25f};
    EXPECT_TRUE(box.intersectHalfSpaces(3, normals, dists));
    EXPECT_TRUE(isValidConvexSolid(box));
    EXPECT_EQ(counts(box).faces, 6);
    // The second plane, y <= -1, removes everything halfway through the list. The call must then
    // return false and leave no faces behind.
    const float away[3] = {0.5f, -1.0f, 0.25f};
    EXPECT_FALSE(box.intersectHalfSpaces(3, normals, away));
    EXPECT_EQ(counts(box).faces, 0);

    // One slab across y: both of its faces cut, the low one first.
    CClipVolume cv;
    cv.slabCount = 1;
    // A slab keeps the points with min <= normal * p <= max.
    cv.slabs[0] = {{0, 1, 0}, 0.25f, 0.75f};
    box.setToBox(unitBox());
    EXPECT_TRUE(box.intersectClipVolume(cv));
    EXPECT_TRUE(isValidConvexSolid(box));
    EXPECT_EQ(counts(box).faces, 6);
    for (Model::SVert* v = box.firstVert; v; v = v->next) EXPECT_TRUE(v->pos.y == 0.25f || v->pos.y == 0.75f);
    EXPECT_EQ(box.firstFace->normal.y, 1.0f);
    EXPECT_FLOAT_EQ(box.firstFace->d, 0.75f);
    // The low side y >= 0.25 is the half-space -y <= -0.25, hence the reversed normal and the
    // negative d. It stands second because new faces go to the front of the list.
    EXPECT_EQ(box.firstFace->next->normal.y, -1.0f);
    EXPECT_FLOAT_EQ(box.firstFace->next->d, -0.25f);

    // A solid that only touches a slab counts as empty, since what remains would have no
    // thickness.
    const struct {
        CClipVolume::SSlab slab;
        bool result;
        int faces;
    } rows[] = {
        {{{1, 0, 0}, -1.0f, 2.0f}, true, 6},  // the box lies inside
        {{{1, 0, 0}, 1.0f, 2.0f}, false, 0},  // only touches the low face
        {{{1, 0, 0}, -2.0f, 0.0f}, false, 0}, // only touches the high face
        {{{1, 0, 0}, 3.0f, 4.0f}, false, 0},  // beyond
        {{{0, 0, 1}, 0.5f, 0.5f}, false, 0},  // a slab thinner than the tolerance
    };
    for (const auto& r : rows) {
        // The same model is filled again for each row, whether the last row left it whole or
        // empty.
        box.setToBox(unitBox());
        cv.slabs[0] = r.slab;
        EXPECT_EQ(box.intersectClipVolume(cv), r.result) << r.slab.min;
        EXPECT_EQ(counts(box).faces, r.faces) << r.slab.min;
    }
    // With no slabs nothing is cut, so the result only tells whether the model holds a solid: true
    // for the box, false after the reset.
    cv.slabCount = 0;
    box.setToBox(unitBox());
    EXPECT_TRUE(box.intersectClipVolume(cv));
    box.reset();
    EXPECT_FALSE(box.intersectClipVolume(cv));
}

TEST_F(ConvexPolyhedronTest, AddingPoints) {
    CConvexPolyhedron box;
    box.setToBox(unitBox());
    box.addPoint({0.5f, 0.5f, 1.1f}); // 0.1 outside: ignored
    EXPECT_EQ(counts(box).faces, 6);
    EXPECT_EQ(counts(box).verts, 8);
    // Only the top face sees this point. It is replaced by four triangles, one for each of its
    // edges, so 6 - 1 + 4 = 9 faces and 8 + 1 = 9 vertices.
    box.addPoint({0.5f, 0.5f, 2.0f});
    EXPECT_TRUE(isValidConvexSolid(box, 1e-4f));
    EXPECT_EQ(counts(box).faces, 9);
    EXPECT_EQ(counts(box).verts, 9);
    int triangles = 0;
    // A face is a triangle when three steps from its first edge lead back to it. The comparison
    // adds 0 or 1.
    for (Model::SFace* f = box.firstFace; f; f = f->next)
        triangles += f->firstEdge->next->next->next == f->firstEdge;
    EXPECT_EQ(triangles, 4);
    EXPECT_EQ(faceWithNormal(box, {0, 0, 1}), nullptr);
    EXPECT_NE(faceWithNormal(box, {0, 0, -1}), nullptr);
    // A point seen by three faces: the corner is pulled out.
    box.addPoint({2, 2, -1});
    EXPECT_TRUE(isValidConvexSolid(box, 1e-3f));
    // A point inside changes nothing.
    const SCounts before = counts(box);
    box.addPoint({0.5f, 0.5f, 0.5f});
    EXPECT_EQ(counts(box).faces, before.faces);
}

TEST_F(ConvexPolyhedronTest, CopiesAreDeepWithListsReversed) {
    CConvexPolyhedron box;
    box.setToBox(unitBox());
    // Only the vertical edge at x = y = 1 lies beyond the plane, at 1.414 against 1.2. Cutting it
    // off adds one face, hence the seven expected below.
    box.intersectHalfSpace(CVector(1, 1, 0) / std::sqrt(2.0f), 1.2f);
    CConvexPolyhedron copy(box);
    EXPECT_TRUE(isValidConvexSolid(copy));
    std::vector<CVector> a, b;
    for (Model::SVert* v = box.firstVert; v; v = v->next) a.push_back(v->pos);
    for (Model::SVert* v = copy.firstVert; v; v = v->next) b.push_back(v->pos);
    std::reverse(b.begin(), b.end());
    // The positions must be equal exactly, not nearly, and stand in the opposite order.
    EXPECT_EQ(a, b);
    std::vector<float> da, db;
    for (Model::SFace* f = box.firstFace; f; f = f->next) da.push_back(f->d);
    for (Model::SFace* f = copy.firstFace; f; f = f->next) db.push_back(f->d);
    std::reverse(db.begin(), db.end());
    EXPECT_EQ(da, db);
    // The area is not carried over: setToBox fills it in, but the faces of a copy have 0.
    for (Model::SFace* f = copy.firstFace; f; f = f->next) EXPECT_EQ(f->area, 0.0f);
    // The copy is independent: cutting it leaves the original whole.
    EXPECT_TRUE(copy.intersectHalfSpace({0, 0, 1}, 0.5f));
    EXPECT_TRUE(isValidConvexSolid(box));
    EXPECT_EQ(counts(box).faces, 7);
    // Self-assignment must not release the records it still has to read.
    const CConvexPolyhedron& itself = copy;
    copy = itself;
    EXPECT_TRUE(isValidConvexSolid(copy));
    // The target already holds a solid here. Its old records must return to the pools, which
    // TearDown confirms by counting.
    copy = box;
    EXPECT_EQ(counts(copy).faces, 7);
}

// --- the pools' limits -------------------------------------------------------------------

using ConvexPolyhedronDeathTest = ConvexPolyhedronTest;

// EXPECT_EXIT runs each statement in a child process, so the pools used up there stay full in this
// one. The expected text includes the line number in winged_edge, so moving those lines means
// updating it here.
TEST_F(ConvexPolyhedronDeathTest, ExhaustedPoolsAreFatal) {
    EXPECT_EXIT(
        {
            Model m;
            for (int i = 0; i <= Model::kMaxFaces; ++i) m.allocFace();
        },
        testing::ExitedWithCode(70), "Msg: Out of convex polyhedra faces\\.\nFile: winged_edge\nLine: 82");
    // Sixty-four boxes take 64 * 8 = 512 vertices, and this happens before faces or edges run out.
    EXPECT_EXIT(
        {
            // Boxes take vertices fastest: the 65th box finds none.
            static CConvexPolyhedron boxes[65];
            for (CConvexPolyhedron& b : boxes) b.setToBox(unitBox());
        },
        testing::ExitedWithCode(70), "Msg: Out of convex polyhedra verts\\.\nFile: winged_edge\nLine: 113");
    // The loop uses <= to ask for one edge more than the pool holds, all on a single face so that
    // no other pool runs short first.
    EXPECT_EXIT(
        {
            Model m;
            Model::SFace* f = m.allocFace();
            for (int i = 0; i <= Model::kMaxEdges; ++i) f->addEdge();
        },
        testing::ExitedWithCode(70), "Msg: Out of convex polyhedra edges\\.\nFile: winged_edge\nLine: 338");
    // Up to the limit all is well, and everything returns.
    {
        // The inner scope destroys the model before TearDown counts the pools.
        Model m;
        for (int i = 0; i < Model::kMaxFaces; ++i) m.allocFace();
        // A null head means the last face has been handed out without an error.
        EXPECT_EQ(Model::firstFreeFace, nullptr);
    }
}

// --- random cases against double precision ------------------------------------------------

struct SPlaneD {
    double nx, ny, nz, d;
    // Zero or less is inside, the same convention as for the model's faces.
    double eval(double x, double y, double z) const { return nx * x + ny * y + nz * z - d; }
};

struct SPointD {
    double x, y, z;
};

// The vertices of the intersection of the half-spaces, by every triple of planes.
std::vector<SPointD> exactVertices(const std::vector<SPlaneD>& planes) {
    // A corner where more than three planes meet is added once for each triple. The duplicates do
    // no harm, as the results are only used for extents and for inside tests.
    std::vector<SPointD> out;
    const size_t n = planes.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k) {
                const SPlaneD &a = planes[i], &b = planes[j], &c = planes[k];
                // The determinant is the triple product of the three normals.
                const double det = a.nx * (b.ny * c.nz - b.nz * c.ny) - a.ny * (b.nx * c.nz - b.nz * c.nx) +
                                   a.nz * (b.nx * c.ny - b.ny * c.nx);
                // It is about zero when the planes share no single point, as with two opposite box
                // faces.
                if (std::fabs(det) < 1e-9) continue;
                // Cramer's rule.
                const double x = (a.d * (b.ny * c.nz - b.nz * c.ny) - a.ny * (b.d * c.nz - b.nz * c.d) +
                                  a.nz * (b.d * c.ny - b.ny * c.d)) /
                                 det;
                // For each coordinate, its column of the determinant is replaced by the d values.
                const double y = (a.nx * (b.d * c.nz - b.nz * c.d) - a.d * (b.nx * c.nz - b.nz * c.nx) +
                                  a.nz * (b.nx * c.d - b.d * c.nx)) /
                                 det;
                const double z = (a.nx * (b.ny * c.d - b.d * c.ny) - a.ny * (b.nx * c.d - b.d * c.nx) +
                                  a.d * (b.nx * c.ny - b.ny * c.nx)) /
                                 det;
                bool inside = true;
                // The point lies on three of these planes itself, so rounding can put it slightly
                // outside them. The small slack keeps such points.
                for (const SPlaneD& p : planes) inside = inside && p.eval(x, y, z) <= 1e-7;
                if (inside) out.push_back({x, y, z});
            }
    return out;
}

TEST_F(ConvexPolyhedronTest, RandomCutsMatchTheExactIntersection) {
    // The fixed seed repeats the same cases on each run with the same library, so the case number
    // in a failure message can be found again.
    std::mt19937 random(1126);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int n = 0; n < 150; ++n) {
        CBoundingBox3D bounds;
        bounds.min = CVector(unit(random), unit(random), unit(random)) * 3.0f;
        // Each side is between 1 and 3 long, so the starting box is never thin compared with the
        // tolerances.
        bounds.max =
            bounds.min + CVector(1.0f + 2.0f * std::fabs(unit(random)), 1.0f + 2.0f * std::fabs(unit(random)),
                                 1.0f + 2.0f * std::fabs(unit(random)));
        // The box counts as six half-spaces: x >= min.x is written as -x <= -min.x.
        std::vector<SPlaneD> planes = {{-1, 0, 0, -bounds.min.x}, {1, 0, 0, bounds.max.x},
                                       {0, -1, 0, -bounds.min.y}, {0, 1, 0, bounds.max.y},
                                       {0, 0, -1, -bounds.min.z}, {0, 0, 1, bounds.max.z}};
        // Cycles through 1 to 8 cuts: case 7 has eight and case 8 has one again.
        const int cuts = 1 + n % 8;
        std::vector<CVector> normals;
        std::vector<float> dists;
        for (int i = 0; i < cuts; ++i) {
            CVector normal(unit(random), unit(random), unit(random));
            // A very short vector gives a poor direction and is skipped, so a case may have fewer
            // planes than cuts. The code below therefore uses normals.size().
            if (normal.lengthSq() < 0.01f) continue;
            normal.normalize();
            // Through a point near the middle, so that something usually stays.
            const CVector through = bounds.center() + bounds.size() * (0.3f * unit(random));
            normals.push_back(normal);
            dists.push_back(normal * through);
            // The reference takes the rounded float normal and distance, so both sides work on the
            // same plane and differ only in how they compute.
            planes.push_back({normal.x, normal.y, normal.z, dists.back()});
        }
        const std::vector<SPointD> exact = exactVertices(planes);

        // Path 0 cuts with one plane at a time and stops once the solid is empty; path 1 passes
        // all planes in one call. Both must agree with the same exact vertices.
        for (int path = 0; path < 2; ++path) {
            CConvexPolyhedron solid;
            solid.setToBox(bounds);
            bool kept = true;
            if (path == 0) {
                for (size_t i = 0; i < normals.size() && kept; ++i)
                    kept = solid.intersectHalfSpace(normals[i], dists[i]);
            } else {
                kept =
                    solid.intersectHalfSpaces(static_cast<int>(normals.size()), normals.data(), dists.data());
            }
            if (!kept) {
                // Only a solid thinner than the tolerances may vanish.
                for (const SPlaneD& p : planes) {
                    // lo and hi measure the exact solid's width along this plane's normal.
                    // Starting them the wrong way round lets the first vertex set both.
                    double lo = 1e30, hi = -1e30;
                    for (const SPointD& v : exact) {
                        const double s = p.nx * v.x + p.ny * v.y + p.nz * v.z;
                        lo = std::min(lo, s);
                        hi = std::max(hi, s);
                    }
                    // One direction thinner than 0.05 is enough to excuse the empty result. The
                    // goto leaves both loops and skips the failure.
                    if (exact.empty() || hi - lo < 0.05) goto vanished;
                }
                ADD_FAILURE() << "case " << n << " path " << path << ": emptied a solid of " << exact.size()
                              << " vertices";
            vanished:
                // A cut that reports false must also have emptied the model, whether or not the
                // loss was excused.
                EXPECT_EQ(counts(solid).faces, 0);
                continue;
            }
            // ASSERT leaves the test on failure, so the loops below only walk lists that are well
            // linked.
            ASSERT_TRUE(isValidConvexSolid(solid, 0.05f)) << "case " << n << " path " << path;
            // Every vertex lies within the tolerance of the exact solid...
            for (Model::SVert* v = solid.firstVert; v; v = v->next)
                for (const SPlaneD& p : planes)
                    EXPECT_LE(p.eval(v->pos.x, v->pos.y, v->pos.z), 0.05) << "case " << n << " path " << path;
            // ...and every exact vertex within the tolerance of the solid.
            for (const SPointD& e : exact)
                for (Model::SFace* f = solid.firstFace; f; f = f->next)
                    EXPECT_LE(f->normal.x * e.x + f->normal.y * e.y + f->normal.z * e.z - f->d, 0.05)
                        << "case " << n << " path " << path;
        }
    }
}

TEST_F(ConvexPolyhedronTest, RandomPointsGrowTheHull) {
    std::mt19937 random(1127);
    std::uniform_real_distribution<float> spread(-2.0f, 3.0f);
    for (int n = 0; n < 60; ++n) {
        CConvexPolyhedron hull;
        hull.setToBox(unitBox());
        std::vector<CVector> inputs;
        // The corners of the starting box are inputs too, as they may remain vertices or end up
        // inside the hull.
        for (int i = 0; i < 8; ++i) inputs.push_back(unitBox().corner(i));
        const int points = 1 + n % 12;
        for (int i = 0; i < points; ++i) {
            // The range reaches 2 beyond the unit box on each side, so points fall inside it, just
            // outside it and far away.
            const CVector p(spread(random), spread(random), spread(random));
            inputs.push_back(p);
            hull.addPoint(p);
            // The hull is checked after each point, because later points build on the faces made
            // so far and the message should name the first that breaks it.
            ASSERT_TRUE(isValidConvexSolid(hull, 0.01f)) << "case " << n << " point " << i;
        }
        // Vertices are input points, never moved...
        for (Model::SVert* v = hull.firstVert; v; v = v->next)
            EXPECT_NE(std::find(inputs.begin(), inputs.end(), v->pos), inputs.end()) << "case " << n;
        // ...and every input lies inside every face, or less than 0.2 outside it.
        for (const CVector& p : inputs)
            for (Model::SFace* f = hull.firstFace; f; f = f->next)
                EXPECT_LE(p * f->normal - f->d, 0.2f + 0.01f) << "case " << n;
    }
}

} // namespace
} // namespace core_convex_polyhedron_test
