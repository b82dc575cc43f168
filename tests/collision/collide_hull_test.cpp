// The shapes that own buffers: collide meshes (oriented boxes) and convex hulls,
// their queries, the penetration dispatch, and the hull clippers.

#include <gtest/gtest.h>

#include <cmath>

#include "collision/collide_main.h"
#include "collision/collide_utils.h"
#include "tests/collision/collide_fixture.h"
#include "core/qelheap.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"

namespace collision_collide_hull_test {
namespace {

// Checks box meshes, convex hulls, their queries and the face clippers on small shapes whose
// answers can be worked out by hand. A typical test sets up a shape, asks one question of it, then
// reads the return value and the contacts left in the query's result slots. Results are compared
// exactly where the arithmetic allows it and within a tolerance elsewhere. Tests about ownership
// also read the heap's byte count before and after a scope, so a buffer left behind shows up as a
// difference. Hull face planes are built on demand, so a test that reads them directly has to ask
// for them first.
const CBoundingBox3D kUnitBox{{0, 0, 0}, {1, 1, 1}};
const CBoundingBox3D kCentredBox{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};

// Adds both heaps together, so a test need not know which one a mesh or hull buffer came from.
// Only the difference between two readings means anything, as other live allocations are counted
// too.
int heapBytesInUse() {
    return gOurHeap.usedBytes + gOurMem2Heap.usedBytes;
}

// Wraps the in-place fill so the matrix can be passed straight as an argument.
CMatrix identity() {
    CMatrix m;
    m.identity();
    return m;
}

// A turn by heading a (about the y axis).
CMatrix rotY(float a) {
    CMatrix m;
    m.genMatrix(CEulerAngles(0.0f, a, 0.0f));
    return m;
}

// ---------------------------------------------------------------------------
// Collide meshes

TEST(CollideMeshTest, ABoxBecomesTwelveOutwardTriangles) {
    SCollisionCollideMesh mesh;
    mesh.constructor();
    // -1 means no motion has been chosen. setup replaces it, and calcBoundingBox aborts on a mesh
    // with faces that still holds it, as the death test below shows.
    EXPECT_EQ(mesh.motion, -1);
    const SCollisionCollideMesh::SMeshSetup setup(kUnitBox);
    mesh.setup(setup, vzero, identity(), vzero);
    // Six faces of two triangles each.
    ASSERT_EQ(mesh.faceCount, 12);
    EXPECT_EQ(mesh.faces[0].tri.normal(), CVector(0, 0, -1));
    const CVector centre(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < 12; ++i) {
        const SEdgeTri& t = mesh.faces[i].tri;
        EXPECT_NEAR(t.normal().length(), 1.0f, 1e-6f) << i;
        // The normal is dotted with the line from the box's centre to the triangle's centroid,
        // which is positive only if the winding faces outward. For face 0, in the plane z = 0,
        // that line has z = -0.5 and the normal z = -1, giving 0.5.
        EXPECT_GT(t.normal() * ((t.V0 + t.V1 + t.V2) * (1.0f / 3.0f) - centre), 0.0f) << i;
        EXPECT_EQ(t.E[0], t.V1 - t.V0);
        // Edge i starts at vertex i, so the last one closes the loop from V2 back to V0.
        EXPECT_EQ(t.E[2], t.V0 - t.V2);
    }
    // An array already large enough is kept whole, its count included.
    const SCollisionCollideMesh::SFaceStart* before = mesh.faces;
    mesh.resize(8, false);
    EXPECT_EQ(mesh.faces, before);
    EXPECT_EQ(mesh.faceCount, 12);
    // Thirteen is more than the array holds, so this time the count follows the request. The
    // pointer saved in before must not be used from here on, since the faces may have moved.
    mesh.resize(13, false);
    EXPECT_EQ(mesh.faceCount, 13);
    mesh.reset();
    EXPECT_EQ(mesh.faces, nullptr);
    EXPECT_EQ(mesh.faceCount, 0);
}

TEST(CollideMeshTest, SupportPointsAndMovedTriangles) {
    SCollisionCollideMesh mesh;
    mesh.constructor();
    const SCollisionCollideMesh::SMeshSetup setup(kUnitBox);
    // The box now spans 10 to 11 in x and 0 to 1 in y and z, and travels 2 down over the whole
    // motion.
    mesh.setup(setup, CVector(10, 0, 0), identity(), CVector(0, -2, 0));
    float out[3] = {-1, -1, -1};
    const float x[3] = {1, 0, 0};
    mesh.getSupportPoint(out, x);
    // Four corners tie at x = 11, so the y and z of this answer are left unchecked. Along the
    // diagonal tried next a single corner, (11, 1, 1), is farthest.
    EXPECT_EQ(out[0], 11.0f);
    const float diag[3] = {1, 1, 1};
    mesh.getSupportPoint(out, diag);
    EXPECT_EQ(CVector(out[0], out[1], out[2]), CVector(11, 1, 1));
    mesh.getSupportPoint(nullptr, diag); // nothing to write to: no crash

    SCollisionTri moved;
    EXPECT_TRUE(mesh.interpolateTri(moved, 0, 0.5f));
    // Half of the motion (0, -2, 0) is one unit down. The motion is a pure translation, so the
    // normal stays as it was.
    EXPECT_EQ(moved.V0, mesh.faces[0].tri.V0 + CVector(0, -1, 0));
    EXPECT_EQ(moved.normal(), CVector(0, 0, -1));
    mesh.reset();
}

TEST(CollideMeshTest, BoxesAtRestAndOverTheMotion) {
    SCollisionCollideMesh mesh;
    mesh.constructor();
    const SCollisionCollideMesh::SMeshSetup setup(kUnitBox);
    mesh.setup(setup, vzero, identity(), CVector(3, 0, -2));
    CBoundingBox3D box;
    mesh.calcBoundingBox(box, 0.5f);
    // The box covers the motion up to the given time, plus a margin of 0.05 on all sides. In x
    // that is 1 + 3 * 0.5 + 0.05 = 2.55 at the top, while the bottom stays at the start, 0 - 0.05.
    // In z the motion is negative, so the low side moves instead: 0 - 2 * 0.5 - 0.05 = -1.05.
    EXPECT_FLOAT_EQ(box.max.x, 2.55f);
    EXPECT_FLOAT_EQ(box.min.x, -0.05f);
    EXPECT_FLOAT_EQ(box.min.z, -1.05f);
    EXPECT_FLOAT_EQ(box.max.z, 1.05f);
    // Each face keeps its own box.
    EXPECT_FLOAT_EQ(mesh.faces[0].box.max.z, 0.05f);
    // With motion 0 the stored delta is ignored, and only the box at rest and its margin remain.
    mesh.motion = 0;
    mesh.calcBoundingBox(box, 0.5f);
    EXPECT_FLOAT_EQ(box.max.x, 1.05f);
    EXPECT_FLOAT_EQ(box.min.z, -0.05f);
    mesh.reset();
    mesh.calcBoundingBox(box, 1.0f); // no faces: an empty box
    EXPECT_TRUE(box.isEmpty());
}

// resize gives the mesh a face without choosing a motion, so motion is still the constructor's -1
// when the box is asked for. The statement runs in a child process, so the mesh that is never
// reset there costs the parent nothing.
TEST(CollideMeshDeathTest, AnUnknownMotionIsFatal) {
    // This style runs the test binary again to reach the fatal statement instead of only forking,
    // which holds up better when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SCollisionCollideMesh mesh;
            mesh.constructor();
            mesh.resize(1, false);
            CBoundingBox3D box;
            mesh.calcBoundingBox(box, 1.0f);
        },
        "Unknown mesh type");
}

// ---------------------------------------------------------------------------
// Oriented-box queries

TEST(OrientedBoxQueryTest, SetUpsChooseTheTypeByTheDelta) {
    CCollisionInfo q;
    q.setupOrientedBox(kCentredBox, CVector(0, 5, 0), identity());
    EXPECT_EQ(q.primitiveType, eCollisionPrimOrientedBox);
    EXPECT_EQ(q.collideMesh.motion, 0);
    // A box at rest starts from this large tHit, while a moving one starts from
    // kInitialIntersectT, as checked further down.
    EXPECT_EQ(q.tHit, 100000.0f);
    EXPECT_EQ(q.tMin, 0.0f);
    // 5 - 0.5 - 0.05: position, half height, margin.
    EXPECT_FLOAT_EQ(q.sweptBox.min.y, 4.45f);
    EXPECT_FLOAT_EQ(q.sweptBox.max.y, 5.55f);

    // Shorter than FLT_EPSILON squared: a box at rest.
    q.setupOrientedBox(kCentredBox, CVector(0, 5, 0), identity(), CVector(0.0003f, 0, 0));
    EXPECT_EQ(q.primitiveType, eCollisionPrimOrientedBox);
    // It is the squared length that is compared with FLT_EPSILON, about 1.19e-7. 0.0003 squared is
    // 9e-8 and counts as rest; 0.00035 squared is about 1.23e-7 and counts as motion.
    q.setupOrientedBox(kCentredBox, CVector(0, 5, 0), identity(), CVector(0.00035f, 0, 0));
    EXPECT_EQ(q.primitiveType, eCollisionPrimMovingOrientedBox);

    q.setupOrientedBox(kCentredBox, CVector(0, 5, 0), rotY(0.5f), CVector(0, -4, 0));
    EXPECT_EQ(q.primitiveType, eCollisionPrimMovingOrientedBox);
    EXPECT_EQ(q.collideMesh.motion, 1);
    EXPECT_EQ(q.collideMesh.delta, CVector(0, -4, 0));
    EXPECT_EQ(q.deltaLength, 4.0f);
    EXPECT_EQ(q.tHit, kInitialIntersectT);
    // The turn is about y, so the vertical extent of the box is still 4.5 to 5.5. The low side
    // then goes down by the motion covered up to the current tHit.
    EXPECT_FLOAT_EQ(q.sweptBox.min.y, 4.5f - 4.0f * kInitialIntersectT - 0.05f);
    q.updateIntersectT(0.25f); // an earlier hit shrinks the box
    // 4.5 - 4 * 0.25 - 0.05.
    EXPECT_FLOAT_EQ(q.sweptBox.min.y, 3.45f);
}

TEST(OrientedBoxQueryTest, TypeChangesCreateAndFreeTheBuffers) {
    const int before = heapBytesInUse();
    {
        CCollisionInfo q;
        q.setupOrientedBox(kCentredBox, vzero, identity(), CVector(0, 1, 0));
        EXPECT_GT(heapBytesInUse(), before);
        // Three rows of four floats, the fourth in each row being padding.
        const float rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const float sides[3] = {1, 1, 1};
        q.setupBoxODE(&vzero.x, rot, sides); // 11 to 13 frees the mesh
        EXPECT_EQ(heapBytesInUse(), before);
        // The buffer is gone by now, so this set-up has to create a mesh again before the next
        // line can show it being kept.
        q.setupOrientedBox(kCentredBox, vzero, identity());
        q.setupOrientedBox(kCentredBox, vzero, identity(), CVector(0, 1, 0)); // 10 to 11 keeps it
        EXPECT_EQ(q.collideMesh.faceCount, 12);

        Cube cube;
        setupHullQuery(q, cube);
        // The box's mesh has been freed, and the hull query holds no heap memory until a test
        // needs its face planes.
        EXPECT_EQ(heapBytesInUse(), before);
        EXPECT_EQ(q.penetratePlane(0, 1, 0, -0.5f), 1); // builds the face planes
        EXPECT_GT(heapBytesInUse(), before);
        q.setupRay(vzero, CVector(1, 0, 0)); // 23 to 1 destroys the hull
        EXPECT_EQ(heapBytesInUse(), before);
        q.setupOrientedBox(kCentredBox, vzero, identity());
    } // the destructor frees what is left
    EXPECT_EQ(heapBytesInUse(), before);
}

TEST(OrientedBoxQueryTest, CopiesAndLocalFrames) {
    const int before = heapBytesInUse();
    {
        CCollisionInfo q;
        const CVector pos(4, 2, -1);
        const CMatrix rot = rotY(0.7f);
        q.setupOrientedBox(kCentredBox, pos, rot, CVector(0, -3, 0));

        CCollisionInfo copy;
        // Both queries free their faces at the end of the scope, so the assignment has to give the
        // copy an array of its own. A shared array would be freed twice, and a lost one would show
        // in the last heap reading.
        copy = q;
        ASSERT_EQ(copy.primitiveType, eCollisionPrimMovingOrientedBox);
        ASSERT_EQ(copy.collideMesh.faceCount, 12);
        EXPECT_NE(copy.collideMesh.faces, q.collideMesh.faces); // a copy of its own
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(copy.collideMesh.faces[i].tri.V1, q.collideMesh.faces[i].tri.V1);
        EXPECT_EQ(copy.collideMesh.delta, q.collideMesh.delta);

        // In the box's own frame it is the local box again, moving by rotᵀ delta.
        CCollisionInfo local;
        // Uses the same pos and rot the box was placed with, so the two transforms cancel and the
        // corners come back to those of kCentredBox.
        q.instance(pos, rot, &local);
        ASSERT_EQ(local.primitiveType, eCollisionPrimMovingOrientedBox);
        const SCollisionCollideMesh::SMeshSetup setup(kCentredBox);
        for (int i = 0; i < 12; ++i) {
            const SEdgeTri& t = local.collideMesh.faces[i].tri;
            // kBoxTri holds three corner indices per triangle, so entry 3 * i is the corner used
            // as V0 of triangle i.
            EXPECT_TRUE(t.V0.isCloseTo(setup.corners[SCollisionCollideMesh::kBoxTri[3 * i]], 1e-5f)) << i;
            EXPECT_TRUE(t.E[1].isCloseTo(t.V2 - t.V1, 1e-6f));
        }
        EXPECT_TRUE(local.collideMesh.delta.isCloseTo(rot.xformI2B(CVector(0, -3, 0)), 1e-6f));
        EXPECT_FLOAT_EQ(local.sweptBox.max.y, 0.55f);
        // The motion is along y, the axis of the turn, so it is still 3 down in the local frame.
        EXPECT_FLOAT_EQ(local.sweptBox.min.y, -0.5f - 3.0f * kInitialIntersectT - 0.05f);
    }
    EXPECT_EQ(heapBytesInUse(), before);
}

TEST(OrientedBoxQueryTest, PenetratingAPlaneGivesEachCornerBelowIt) {
    ListQuery l;
    // The box's lower four corners lie 0.2 ft below y = 0.
    l.q.setupOrientedBox(kCentredBox, CVector(0, 0.3f, 0), identity());
    EXPECT_EQ(l.q.penetratePlane(0, 1, 0, 0), 1);
    ASSERT_EQ(l.q.resultCount, 4); // shared corners merge
    for (int i = 0; i < 4; ++i) {
        // A mesh reports the reverse of the plane's normal here. Hulls report the plane's normal
        // unchanged, see PenetratingAPlane below.
        EXPECT_EQ(l.q.results[i].normal, CVector(0, -1, 0));
        EXPECT_FLOAT_EQ(l.q.results[i].depth, 0.2f);
        EXPECT_FLOAT_EQ(l.q.results[i].point.y, -0.2f);
        // A plane contact has no triangle behind it.
        EXPECT_EQ(l.q.results[i].sourceTri.get(), nullptr);
    }
    // Without this the four contacts above would still be counted below.
    l.q.resetIntersectionResults();
    // The mesh query reads the plane as n * p + d = 0, so d = 1 puts it at y = -1. The hull query
    // reads n * p = d, with the opposite sign of d.
    EXPECT_EQ(l.q.penetratePlane(0, 1, 0, 1.0f), 0); // the plane y = -1 is below the box
    EXPECT_EQ(l.q.resultCount, 0);
}

TEST(OrientedBoxQueryTest, PenetrateDispatchesByType) {
    ListQuery l;
    l.q.setupOrientedBox(kUnitBox, vzero, identity());
    SCollisionSphere s;
    // The depth is the radius less the distance to the face, 0.5 - 0.3 = 0.2. The centre lies over
    // the middle of the face, on the diagonal its two triangles share, so the test does not fix
    // how many contacts result.
    s.setup(CVector(0.5f, 0.5f, -0.3f), 0.5f); // 0.3 ft in front of the -z face
    EXPECT_EQ(l.q.penetrateSphere(s), 0);      // the mesh loop answers 0 ...
    ASSERT_GE(l.q.resultCount, 1);             // ... but its triangle tests made contacts
    EXPECT_EQ(l.q.results[0].normal, CVector(0, 0, -1));
    EXPECT_FLOAT_EQ(l.q.results[0].depth, 0.2f);

    Cube cube;
    EXPECT_EQ(l.q.penetrateConvexHull(cube.hull), 0); // a box never tests a hull
    // Shapes without a mesh or hull answer 0 and make nothing.
    ListQuery ray;
    ray.q.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    EXPECT_EQ(ray.q.penetratePlane(0, 1, 0, 0), 0);
    EXPECT_EQ(ray.q.penetrateSphere(s), 0);
    EXPECT_EQ(ray.q.resultCount, 0);
}

// ---------------------------------------------------------------------------
// Convex hulls

TEST(ConvexHullTest, FacePlanesAndPointTests) {
    // The planes are a cache that can be filled through a const reference, with facesReady telling
    // whether they are there. Code that reads faces directly must make sure they are built first.
    Cube cube;
    const SCollisionConvexHull& h = cube.hull;
    EXPECT_FALSE(h.facesReady);
    h.setupConvexHullFaces();
    EXPECT_TRUE(h.facesReady);
    // The order is that of the fixture's faces: 3 is +x and 5 is +y. The tests below pass these
    // indices as bare numbers, so reordering the faces would break them.
    const CVector normals[6] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(h.faces[f].normal, normals[f]) << f;
        // Planes are stored as n * p = d with n pointing outward, hence 1 on all six sides of a
        // cube reaching from -1 to 1.
        EXPECT_EQ(h.faces[f].d, 1.0f) << f;
        EXPECT_EQ(h.faces[f].vertexCount, 4);
    }
    // The answer is -1 inside, 0 on the surface within a tolerance, and 1 outside. The rows
    // bracket that tolerance from both sides: 0.005 off a face is still on the surface, 0.02 off
    // it is not.
    struct {
        CVector p;
        int expect;
    } cases[] = {
        {{0, 0, 0}, -1},        {{1.005f, 0, 0}, 0},      {{1.02f, 0, 0}, 1},
        {{0.995f, 0.2f, 0}, 0}, {{-0.5f, -0.98f, 0}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(h.containsPointCH(&c.p), c.expect) << c.p.x << " " << c.p.y;

    // Far from the origin the tolerance grows with |p|.
    Cube far(1.0e5f, 1.0e5f + 2.0f);
    // This point is about 0.02 outside the +x face, which near the origin would answer 1. Floats
    // of this size are about 0.008 apart, so a fixed tolerance would be close to the rounding
    // error.
    const CVector out(1.0e5f + 2.02f, 1.0e5f + 1.0f, 1.0e5f + 1.0f);
    EXPECT_EQ(far.hull.containsPointCH(&out), 0);

    const CVector onFace(1, 0.5f, 0.5f), offFace(1, 1.5f, 0.5f), lifted(1.02f, 0.5f, 0.5f);
    const SCollisionConvexHull::SFace& px = h.faces[3];
    EXPECT_TRUE(px.containsPointCH(&onFace, cube.faces[3], cube.v));
    // The face test needs the point to be both on the plane and within the sides. offFace is on
    // the plane x = 1 but past the side at y = 1; lifted is between the sides but 0.02 off the
    // plane.
    EXPECT_FALSE(px.containsPointCH(&offFace, cube.faces[3], cube.v));
    EXPECT_FALSE(px.containsPointCH(&lifted, cube.faces[3], cube.v));
}

TEST(ConvexHullTest, VertexEdgeAndFaceSearches) {
    Cube cube;
    const SCollisionConvexHull& h = cube.hull;
    // Along an edge of corner 0 the other end; a diagonal direction has none.
    EXPECT_EQ(h.findEdgeVert(0, CVector(1, 0, 0)), 1);
    // Neither the length nor the sign of the direction matters: pointing down still finds the
    // corner above. Corner numbers read as bits, 1 for high x, 2 for high y and 4 for high z.
    EXPECT_EQ(h.findEdgeVert(0, CVector(0, -3, 0)), 2);
    // 255 stands for no corner, so callers must check for it before using the answer as an index.
    EXPECT_EQ(h.findEdgeVert(0, CVector(1, 1, 0)), 255);
    EXPECT_EQ(h.findEdgeVert(7, h.edges[0]), 6);

    float best;
    // Corner 0's x and z edges are both perpendicular to y and tie, so the earlier one, leading to
    // corner 1, is kept.
    EXPECT_EQ(h.getEdgeVertPerp(0, CVector(0, 1, 0), best), 1); // the first of the perpendicular edges
    EXPECT_FLOAT_EQ(best, 1.0f);

    float dot;
    CVector n;
    // Picks the face whose normal is most opposed to the direction, the smallest dot product:
    // looking down finds the top face, with a dot of -1.
    EXPECT_EQ(h.mostParallelFace(CVector(0, -1, 0), dot, &n), 5);
    EXPECT_EQ(dot, -1.0f);
    EXPECT_EQ(n, CVector(0, 1, 0));

    int index;
    EXPECT_EQ(h.computeIntervalMinVert(0, 1, 0, index), -1.0f);
    // Corners 0, 1, 4 and 5 all have y = -1.
    EXPECT_EQ(index, 0); // ties keep the lower index
    EXPECT_EQ(h.computeIntervalMaxVert(1, 1, 1, index), 3.0f);
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(h.faceHasVert(3, 7));
    EXPECT_FALSE(h.faceHasVert(3, 0));
}

TEST(ConvexHullTest, InstancedHullsOwnTheirVertices) {
    const int before = heapBytesInUse();
    {
        Cube cube(0.0f, 2.0f);
        SCollisionConvexHull local;
        local.constructorConvexHull();
        // pos is the cube's centre, so in the local frame the cube is centred on the origin. A
        // quarter turn maps it onto itself, which is why its box below still reaches from -1.
        const CVector pos(1, 1, 1);
        const CMatrix rot = rotY(1.5707964f);
        local.instanceConvexHull(cube.hull, pos, rot);
        EXPECT_TRUE(local.ownsVertices);
        EXPECT_FALSE(local.facesReady);
        EXPECT_NE(local.vertices, cube.v);
        // Only the vertices are copied. The edge table is shared, so the source's table has to
        // outlive the instanced hull.
        EXPECT_EQ(local.edges, cube.edges);
        for (int i = 0; i < 8; ++i)
            EXPECT_TRUE(local.vertices[i].isCloseTo(rot.xformI2B(cube.v[i] - pos), 1e-6f));
        EXPECT_TRUE(local.centre.isCloseTo(vzero, 1e-6f));
        CBoundingBox3D box;
        local.calcBoundingBox(box);
        EXPECT_TRUE(box.min.isCloseTo(CVector(-1, -1, -1), 1e-5f));
        float dot;
        CVector n;
        local.mostParallelFace(CVector(0, -1, 0), dot, &n); // planes of the moved vertices
        EXPECT_TRUE(n.isCloseTo(CVector(0, 1, 0), 1e-6f));
        // Releases the copied vertices and the planes built just above, before the heap is read
        // again.
        local.destructorConvexHull();
    }
    EXPECT_EQ(heapBytesInUse(), before);
}

TEST(ConvexHullTest, PenetratingAPlane) {
    // Hulls take the plane as n * p = d. Depth is d less the lowest corner's n * p: face down
    // gives -0.8 - (-1) = 0.2. On an edge the lowest corners give -1.4142135, so the depth is
    // -1.3142135 + 1.4142135 = 0.1, and two corners share it. answer is the return value, contacts
    // the number of results.
    struct Case {
        const char* name;
        CVector n;
        float d;
        int answer;
        int contacts;
        float depth;
    } cases[] = {
        // Face down on the plane y = -0.8: all four lower corners, one depth.
        {"face down", {0, 1, 0}, -0.8f, 1, 4, 0.2f},
        {"apart", {0, 1, 0}, -1.5f, 0, 0, 0},
        {"centre below", {0, 1, 0}, 0.5f, 0, 0, 0},
        // Rolled onto an edge: the lowest corner and its perpendicular neighbour.
        {"on an edge", {0.70710677f, 0.70710677f, 0}, -1.3142135f, 1, 2, 0.1f},
    };
    for (const Case& c : cases) {
        Cube cube;
        ListQuery l;
        setupHullQuery(l.q, cube);
        EXPECT_EQ(l.q.penetratePlane(c.n.x, c.n.y, c.n.z, c.d), c.answer) << c.name;
        EXPECT_EQ(l.q.resultCount, c.contacts) << c.name;
        for (int i = 0; i < l.q.resultCount; ++i) {
            EXPECT_NEAR(l.q.results[i].depth, c.depth, 1e-5f) << c.name;
            EXPECT_EQ(l.q.results[i].normal, c.n) << c.name;
        }
    }
    // A hull's centre below the plane: nothing, however deep its corners.
    Cube high(20.0f, 22.0f);
    ListQuery l;
    setupHullQuery(l.q, high);
    // The centre is at y = 21, half a unit below the plane.
    EXPECT_EQ(l.q.penetratePlane(0, 1, 0, 21.5f), 0);
    // A hull deeper than 10.05 ft gives its lowest corner only.
    Cube tall(-8.0f, 14.0f);
    setupHullQuery(l.q, tall);
    // The centre is at y = 3, exactly on the plane, which still counts as a hit. The depth is 3 -
    // (-8) = 11, past the limit. Four corners tie for lowest, and corner 0 is the one reported.
    EXPECT_EQ(l.q.penetratePlane(0, 1, 0, 3.0f), 1);
    ASSERT_EQ(l.q.resultCount, 1);
    EXPECT_EQ(l.q.results[0].point, CVector(-8, -8, -8));
    EXPECT_FLOAT_EQ(l.q.results[0].depth, 11.0f);
}

TEST(ConvexHullTest, PenetratingASphere) {
    const float h = 0.70710677f;
    // Normals point from the sphere toward the hull, the way the hull is pushed. Over the top face
    // the sphere reaches down to 1.3 - 0.5 = 0.8, so 0.2 deep. With the centre inside, the depth
    // is the distance to the top face plus the radius, 0.5 + 0.3. At the edge and corner it is the
    // radius less the distance to that feature, 0.2 * sqrt(2) and 0.2 * sqrt(3). Beyond a corner
    // the sphere overlaps the cube along x, y and z, yet the corner is 0.69 away, more than the
    // radius.
    struct Case {
        const char* name;
        CVector centre;
        float radius;
        int answer;
        CVector normal;
        float depth;
    } cases[] = {
        {"over the top face", {0, 1.3f, 0}, 0.5f, 1, {0, -1, 0}, 0.2f},
        {"apart", {0, 2, 0}, 0.5f, 0, {}, 0},
        // Inside: the least deep face, however the centre axis scores.
        {"centre inside", {0, 0.5f, 0}, 0.3f, 1, {0, -1, 0}, 0.8f},
        // Beside an edge: from the centre toward the edge.
        {"at an edge", {1.2f, 1.2f, 0}, 0.5f, 1, {-h, -h, 0}, 0.5f - 0.28284273f},
        {"at a corner",
         {1.2f, 1.2f, 1.2f},
         0.5f,
         1,
         {-0.57735026f, -0.57735026f, -0.57735026f},
         0.5f - 0.34641016f},
        {"beyond a corner", {1.4f, 1.4f, 1.4f}, 0.5f, 0, {}, 0},
    };
    for (const Case& c : cases) {
        Cube cube;
        ListQuery l;
        setupHullQuery(l.q, cube);
        SCollisionSphere s;
        s.setup(c.centre, c.radius);
        EXPECT_EQ(l.q.penetrateSphere(s), c.answer) << c.name;
        // A hit makes exactly one contact, so answer serves as the count too.
        ASSERT_EQ(l.q.resultCount, c.answer) << c.name;
        if (!c.answer) continue;
        const SCollisionResult& r = l.q.results[0];
        EXPECT_TRUE(r.normal.isCloseTo(c.normal, 1e-5f)) << c.name;
        EXPECT_NEAR(r.depth, c.depth, 1e-5f) << c.name;
        // The point lies on the sphere's side of the contact, depth back from its surface.
        EXPECT_TRUE(r.point.isCloseTo(c.centre + c.normal * (c.radius - c.depth), 1e-5f)) << c.name;
    }
}

TEST(ConvexHullTest, RaysEnterThroughAFace) {
    // t is the fraction of the way from start to end. From above, the ray enters at y = 1 after 2
    // of its 6 units; slanted, at x = -1 after 2 of 4. A ray that starts inside never enters
    // through a face, so it reports no hit.
    struct Case {
        const char* name;
        CVector start, end;
        int answer;
        float t;
        CVector normal;
    } cases[] = {
        {"from above", {0.5f, 3, 0}, {0.5f, -3, 0}, 1, 2.0f / 6.0f, {0, 1, 0}},
        {"slanted", {-3, 0.5f, 0}, {1, 0.5f, 0}, 1, 0.5f, {-1, 0, 0}},
        {"from inside", {0, 0, 0}, {0, 5, 0}, 0, 0, {}},
        {"short of the hull", {0, 3, 0}, {0, 2, 0}, 0, 0, {}},
        {"passing beside", {1.5f, 3, 0}, {1.5f, -3, 0}, 0, 0, {}},
    };
    for (const Case& c : cases) {
        Cube cube;
        ListQuery l;
        l.q.setupRay(c.start, c.end);
        EXPECT_EQ(l.q.rayIntersectConvexHull(l.q.ray, cube.hull), c.answer) << c.name;
        ASSERT_EQ(l.q.resultCount, c.answer) << c.name;
        if (!c.answer) continue;
        EXPECT_NEAR(l.q.tHit, c.t, 1e-6f) << c.name;
        EXPECT_EQ(l.q.results[0].normal, c.normal) << c.name;
        EXPECT_TRUE(l.q.results[0].point.isCloseTo(c.start + (c.end - c.start) * c.t, 1e-5f)) << c.name;
    }
    // An earlier hit already held is kept.
    Cube cube;
    ListQuery l;
    l.q.setupRay(CVector(0.5f, 3, 0), CVector(0.5f, -3, 0));
    // The ray would enter at t = 1/3, later than the 0.2 already held.
    l.q.updateIntersectT(0.2f);
    EXPECT_EQ(l.q.rayIntersectConvexHull(l.q.ray, cube.hull), 0);
}

// The ray is one that hits in the table above, so the query has to ask for a result slot. The
// empty list is set after setupRay and leaves it none.
TEST(ConvexHullDeathTest, ARayWithoutAResultSlotIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Cube cube;
            CCollisionInfo q;
            q.setupRay(CVector(0.5f, 3, 0), CVector(0.5f, -3, 0));
            q.setResultList(nullptr, 0, 0);
            q.rayIntersectConvexHull(q.ray, cube.hull);
        },
        "Ray nextResult");
}

// ---------------------------------------------------------------------------
// Clipping to hull faces

TEST(HullClipTest, ClipChFaceKeepsThePartOverTheFace) {
    Cube cube;
    // The clip is handed faces[5] directly, so the planes must exist before that.
    cube.hull.setupConvexHullFaces();
    // A square on the +y face's plane sticking out over +x.
    SCollidePointList l;
    l.count = 4;
    // x runs from 0 to 2 and the face ends at x = 1. The cut replaces the two outer corners by two
    // on the side, so the count stays 4.
    const CVector p[4] = {{0, 1, 0}, {2, 1, 0}, {2, 1, 0.5f}, {0, 1, 0.5f}};
    for (int i = 0; i < 4; ++i) l.point[i] = p[i], l.normal[i] = vzero;
    clipChFace(l, cube.hull.faces[5], cube.faces[5], cube.hull);
    ASSERT_EQ(l.count, 4);
    float maxX = -10;
    for (int i = 0; i < l.count; ++i) maxX = std::max(maxX, l.point[i].x);
    EXPECT_NEAR(maxX, 1.0f, 1e-6f);
    // Wholly outside: nothing left.
    for (int i = 0; i < 4; ++i) l.point[i] = p[i] + CVector(5, 0, 0);
    // The clip works on the list in place, so points and count are both set again before reuse.
    l.count = 4;
    clipChFace(l, cube.hull.faces[5], cube.faces[5], cube.hull);
    EXPECT_EQ(l.count, 0);
}

TEST(HullClipTest, SegmentsAreCutToTheWidenedFace) {
    Cube cube;
    // x0 and x1 are the ends expected after the cut. The third row lies past the side at x = 1 but
    // within the extra 0.01, so it comes through unchanged.
    struct Case {
        CVector p0, p1;
        bool kept;
        float x0, x1;
    } cases[] = {
        {{-3, 1, 0}, {3, 1, 0}, true, -1.01f, 1.01f}, // both ends cut, 0.01 ft beyond the sides
        {{0, 1, 0}, {0.5f, 1, 0}, true, 0.0f, 0.5f},  // inside: untouched
        {{1.005f, 1, 0}, {1.008f, 1, 0}, true, 1.005f, 1.008f},
        {{2, 1, 0}, {3, 1, 0}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The ends are cut in place, so the table's own points are copied first.
        CVector a = c.p0, b = c.p1;
        EXPECT_EQ(clipChSegment(a, b, 5, cube.hull), c.kept) << c.p0.x;
        if (!c.kept) continue;
        EXPECT_NEAR(a.x, c.x0, 1e-5f);
        EXPECT_NEAR(b.x, c.x1, 1e-5f);
    }
}

TEST(HullClipTest, TriangleEdgesCarryTheirContactFlags) {
    Cube cube;
    // Edge 1 of the triangle runs from V1 to V2, across the +y face.
    const SCollisionTri tri{{0, 5, 0}, 0, {-3, 1, 0}, 1, {3, 1, 0}, 0, 0};
    // An end made by a cut is a contact only if the edge's bit is set, while an uncut end goes by
    // its vertex's bit. In the last row the segment misses the face, and both flags come back
    // false although both vertex bits are set.
    struct Case {
        uint32_t flags;
        CVector p0, p1;
        bool kept, flag0, flag1;
    } cases[] = {
        // Both ends cut: both take the edge's bit (2).
        {SCollisionTri::eVertex1 | SCollisionTri::eVertex2, {-3, 1, 0}, {3, 1, 0}, true, false, false},
        {SCollisionTri::eEdge12, {-3, 1, 0}, {3, 1, 0}, true, true, true},
        // Only the far end cut: the near end keeps V1's bit (16).
        {SCollisionTri::eVertex1, {0, 1, 0}, {3, 1, 0}, true, true, false},
        {SCollisionTri::eVertex1 | SCollisionTri::eVertex2, {2, 1, 0}, {3, 1, 0}, false, false, false},
    };
    for (const Case& c : cases) {
        SCollisionTri t = tri;
        t.flags = c.flags;
        CVector a = c.p0, b = c.p1;
        // Each flag starts as the opposite of what is expected, so the test fails if the clip
        // leaves one unwritten, even when the segment is rejected.
        bool f0 = !c.flag0, f1 = !c.flag1;
        // The 1 is the triangle's edge, the 5 the hull's +y face.
        EXPECT_EQ(clipChSegment(a, b, f0, f1, t, 1, 5, cube.hull), c.kept) << c.flags;
        EXPECT_EQ(f0, c.flag0) << c.flags;
        EXPECT_EQ(f1, c.flag1) << c.flags;
        if (c.kept) {
            EXPECT_NEAR(b.x, std::min(c.p1.x, 1.0f), 1e-6f); // no widening in this form
        }
    }
}

// ---------------------------------------------------------------------------
// Geoms as query shapes

TEST(GeomQueryTest, SetupGeomODETakesTheShapeAndTheGeomsBox) {
    CCollisionInfo q;
    q.setupRay(vzero, CVector(1, 0, 0));
    // Values unlike the defaults, to show that setupGeomODE leaves them alone.
    q.tHit = 0.25f;
    q.tMin = -0.5f;

    dxGeom* s = CreateSphere(nullptr, 1.5f);
    GeomSetPosition(s, 1, 2, 3);
    // The query takes over the geom's box, which has to be brought up to date after the move.
    s->recomputeAABB();
    q.setupGeomODE(s);
    EXPECT_EQ(q.primitiveType, eCollisionPrimSphereODE);
    EXPECT_EQ(q.sphere.centre, CVector(1, 2, 3));
    // 1.5 squared. The box below is the centre plus and minus 1.5, without the 0.05 margin
    // oriented boxes get.
    EXPECT_EQ(q.sphere.radiusSq, 2.25f);
    EXPECT_EQ(q.sweptBox.min, CVector(-0.5f, 0.5f, 1.5f));
    EXPECT_EQ(q.sweptBox.max, CVector(2.5f, 3.5f, 4.5f));
    EXPECT_EQ(q.tHit, 0.25f); // tMin and tHit are the caller's
    EXPECT_EQ(q.tMin, -0.5f);

    dxGeom* b = CreateBox(nullptr, 2, 4, 6);
    GeomSetPosition(b, 0, 10, 0);
    b->recomputeAABB();
    q.setupGeomODE(b);
    EXPECT_EQ(q.primitiveType, eCollisionPrimBox);
    // CreateBox takes full side lengths, so the 4 along y becomes a half of 2, and the top is at
    // 10 + 2.
    EXPECT_EQ(q.box.half1, 2.0f);
    EXPECT_EQ(q.box.centre, CVector(0, 10, 0));
    EXPECT_EQ(q.sweptBox.max.y, 12.0f);

    dxGeom* c = CreateCapsule(nullptr, 0.5f, 3.0f);
    c->recomputeAABB();
    q.setupGeomODE(c);
    EXPECT_EQ(q.primitiveType, eCollisionPrimCapsule);
    EXPECT_EQ(q.capsule.radius, 0.5f);
    EXPECT_EQ(q.capsule.axisVec.length(), 3.0f);
    // The capsule lies along z and its length leaves out the round ends: 3 / 2 + 0.5.
    EXPECT_EQ(q.sweptBox.max.z, 2.0f);

    // A cylinder stands along its second column.
    dxGeom* y = CreateCylinder(nullptr, 0.5f, 3.0f);
    GeomSetPosition(y, 0, 1, 0);
    y->recomputeAABB();
    q.setupGeomODE(y);
    EXPECT_EQ(q.primitiveType, eCollisionPrimCylinder);
    EXPECT_EQ(q.cylinder.radius, 0.5f);
    // The axis runs from the lower end, 1 - 3 / 2, up by the full length to 2.5.
    EXPECT_EQ(q.cylinder.p0, CVector(0, -0.5f, 0));
    EXPECT_EQ(q.cylinder.axisVec, CVector(0, 3, 0));
    EXPECT_EQ(q.sweptBox.max, CVector(0.5f, 2.5f, 0.5f));
    // The geoms were created without a space, so nothing else will destroy them.
    GeomDestroy(s);
    GeomDestroy(b);
    GeomDestroy(c);
    GeomDestroy(y);
}

} // namespace
} // namespace collision_collide_hull_test
