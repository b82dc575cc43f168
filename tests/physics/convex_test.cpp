// The convex geom: building the hull from triangles, its box and world arrays,
// the mass of a closed mesh, and its colliders against every other geom.
#include "collision/collide_main.h"
#include "core/scratch.h"
#include "physics/collision_convex.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "physics/rotation.h"
#include "tests/physics/convex_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace physics_convex_test {
namespace {

using testsupport::boxMesh;
using testsupport::STriMesh;

// The distance in bytes from one result to the next. The colliders write a ContactGeom, but here
// each of them sits inside a larger Contact, so the step is the size of the whole record.
constexpr int kSkip = static_cast<int>(sizeof(Contact));

// The tetrahedron of four corners, wound outward.
STriMesh tetraMesh(const CVector& a, const CVector& b, const CVector& c, const CVector& d) {
    // The mean of the four corners lies inside any tetrahedron that isn't flat, so add can use it
    // to turn each triangle outward whatever order the corners come in. Each of the four faces
    // leaves out one corner.
    STriMesh m;
    for (const CVector& v : {a, b, c, d}) m.verts.insert(m.verts.end(), {v.x, v.y, v.z});
    const CVector in = (a + b + c + d) * 0.25f;
    m.add(0, 1, 2, in);
    m.add(0, 1, 3, in);
    m.add(0, 2, 3, in);
    m.add(1, 2, 3, in);
    return m;
}

// The geom is put in no space, so the caller has to destroy it. A messageOut buffer needs
// kConvexMessageSize bytes to hold any message; both outputs may be null.
dxConvex* makeConvex(const STriMesh& m, bool* warnedOut = nullptr, char* messageOut = nullptr) {
    char message[kConvexMessageSize] = "";
    bool warned = false;
    dxGeom* g =
        CreateConvex(nullptr, m.verts.data(), m.vertexCount(), m.tris.data(), m.triCount(), message, &warned);
    if (warnedOut) *warnedOut = warned;
    if (messageOut) std::strcpy(messageOut, message);
    return static_cast<dxConvex*>(g);
}

// Counts the vertex indices before the 255 that ends a loop. The limit of 16 is the size of a
// face's array, so a loop without an end mark gives 16 and nothing is read past it.
int loopLength(const unsigned char* loop) {
    int n = 0;
    while (n < 16 && loop[n] != 255) ++n;
    return n;
}

// The 12 triangles must merge in pairs into 6 squares. Edges are kept once per direction, so the
// cube's 12 edges come down to 3.
TEST(ConvexGeom, ACubeMergesIntoSixSquareFacesAndThreeDirections) {
    dxConvex* g = makeConvex(boxMesh(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(g->classId, kConvexClass);
    ASSERT_EQ(g->numFaces, 6);
    EXPECT_EQ(g->numEdges, 3);
    EXPECT_EQ(g->numVerts, 8);
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(loopLength(g->faces[f]), 4) << f;
        EXPECT_EQ(g->faces[f][4], 255) << f;
        // The loop runs counter-clockwise seen from outside.
        const CVector* v = g->localVerts;
        const CVector a = v[g->faces[f][0]], b = v[g->faces[f][1]], c = v[g->faces[f][2]];
        // The cube is centred on the origin, so the middle of the diagonal from a to c points
        // straight out of the face. A positive product with the normal of the first two sides
        // means that the loop is wound outward.
        const CVector n = (b - a).crossProduct(c - b);
        EXPECT_GT(n * (a + c) * 0.5f, 0.0f) << f;
    }
    // One representative per axis direction.
    int axes = 0;
    // The edges are 1 long and parallel to an axis, so each sets exactly one bit: 1 for x, 2 for
    // y, 4 for z. Three edges reach 7 only if no direction is repeated.
    for (int e = 0; e < 3; ++e) {
        const CVector d = g->localVerts[g->edges[e].second] - g->localVerts[g->edges[e].first];
        axes |= (std::fabs(d.x) > 0.5f ? 1 : 0) | (std::fabs(d.y) > 0.5f ? 2 : 0) |
                (std::fabs(d.z) > 0.5f ? 4 : 0);
    }
    EXPECT_EQ(axes, 7);
    EXPECT_EQ(g->centre, CVector(0, 0, 0));
    EXPECT_FLOAT_EQ(g->minDistOut, 0.5f);
    EXPECT_FLOAT_EQ(GeomConvexMinDistOut(g), 0.5f);
    GeomDestroy(g);
}

// With the origin inside but off the middle, the centre moves along the
// nearest face's normal to halfway between it and the opposite face.
TEST(ConvexGeom, TheInnerCentreMovesHalfwayFromTheNearestFace) {
    // In the first row the x faces are at 1.3 and -0.7. The nearest is 0.7 away, and halfway
    // between the two is 0.3, the box's own centre. In the last row the x faces at 1 and -1 are
    // nearest and already balanced, so the offset of -0.2 in y is not corrected.
    const struct {
        CVector half;
        CVector boxCentre; // also where the centre must end
    } cases[] = {
        {CVector(1, 2, 3), CVector(0.3f, 0, 0)},
        {CVector(3, 1, 2), CVector(0, -0.2f, 0)},
        {CVector(2, 3, 1), CVector(0, 0, 0.7f)},
        // The nearest faces (x) are already equally far: the centre stays.
        {CVector(1, 2, 3), CVector(0, -0.2f, 0)},
    };
    for (const auto& c : cases) {
        dxConvex* g = makeConvex(boxMesh(c.half.x, c.half.y, c.half.z, c.boxCentre));
        // Picks the origin for the last row alone, the only one with no x offset and a half side
        // of 1 in x; the others expect the box centre.
        const CVector expected = c.boxCentre.x != 0.0f || c.half.x != 1.0f ? c.boxCentre : CVector(0, 0, 0);
        EXPECT_NEAR(g->centre.x, expected.x, 1e-6f);
        EXPECT_NEAR(g->centre.y, expected.y, 1e-6f);
        EXPECT_NEAR(g->centre.z, expected.z, 1e-6f);
        // The smallest half side is 1 in every row, so the distance to the nearest face ends at 1,
        // wherever the centre started.
        EXPECT_NEAR(g->minDistOut, 1.0f, 1e-6f);
        GeomDestroy(g);
    }
}

TEST(ConvexGeom, AVertexInTheMiddleOfAnOutlineEdgeWarnsButBuilds) {
    // A cube whose -z face carries an extra vertex in the middle of its bottom edge.
    STriMesh m = boxMesh(0.5f, 0.5f, 0.5f);
    m.verts.insert(m.verts.end(), {0.0f, -0.5f, -0.5f}); // vertex 8, between 0 and 1
    m.tris.clear();
    const CVector in(0, 0, 0);
    // The -y face is missing from this list and the -z face, the last entry, is skipped in the
    // loop. Those two share the edge from 0 to 1 and are built by hand below, so that both use
    // vertex 8.
    const int quads[5][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {2, 3, 7, 6}, {4, 5, 7, 6}, {0, 1, 3, 2}};
    for (int q = 0; q < 5; ++q) {
        if (q == 4) continue;
        m.add(quads[q][0], quads[q][1], quads[q][2], in);
        m.add(quads[q][0], quads[q][2], quads[q][3], in);
    }
    // -y face split at vertex 8, and the -z face fanned from it.
    m.add(0, 8, 5, in);
    m.add(0, 5, 4, in);
    m.add(8, 1, 5, in);
    m.add(8, 1, 3, in);
    m.add(8, 3, 2, in);
    m.add(8, 2, 0, in);
    bool warned = false;
    char message[kConvexMessageSize];
    dxConvex* g = makeConvex(m, &warned, message);
    EXPECT_TRUE(warned);
    // The outline runs straight on at vertex 8, an angle of 180 degrees and so above the limit.
    // This is reported as a warning, and the hull still has the plain cube's six faces and three
    // edge directions.
    EXPECT_NE(std::strstr(message, "must be less than 179.77 deg, is 180.00"), nullptr) << message;
    EXPECT_EQ(g->numFaces, 6);
    EXPECT_EQ(g->numEdges, 3);
    // Still usable: it rests on a floor box.
    if (!gScratchMemory) initScratchMemory();
    // The floor box is 1 thick and centred at -0.9, so its top is at -0.4 and the cube's bottom at
    // -0.5 is 0.1 inside it.
    dxGeom* floor = CreateBox(nullptr, 10, 1, 10);
    GeomSetPosition(floor, 0, -0.9f, 0);
    GeomSetPosition(g, 0, 0, 0);
    g->computeAABB();
    Contact out[kConvexMaxContacts];
    EXPECT_GT(Collide(g, floor, 1, &out[0].geom, kSkip), 0);
    GeomDestroy(floor);
    GeomDestroy(g);
}

TEST(ConvexGeom, TheBoxHoldsTheWorldVerticesAndTheOrigin) {
    // A tetrahedron well away from its own origin.
    dxConvex* g =
        makeConvex(tetraMesh(CVector(5, 0, 0), CVector(6, 0, 0), CVector(5, 1, 0), CVector(5, 0, 1)));
    EXPECT_EQ(g->numFaces, 4);
    EXPECT_EQ(g->numEdges, 6);
    // A quarter turn about y, then placed at (1, 2, 3): local x goes to world -z.
    const float R[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    GeomSetRotation(g, R);
    GeomSetPosition(g, 1, 2, 3);
    g->computeAABB();
    EXPECT_LE(g->aabb[0], 1.0f);
    // The vertices end up with z between -3 and -2, since 3 - 5 = -2 and 3 - 6 = -3. An upper z
    // limit of 3 or more therefore comes from including the geom's position.
    EXPECT_GE(g->aabb[5], 3.0f);
    CVector* verts;
    int nv, nf, ne;
    unsigned char(*faces)[16];
    SCollisionConvexHull::SEdge* edges;
    CVector centre;
    GeomConvexGetParams(g, &verts, &nv, &faces, &nf, &edges, &ne, &centre);
    ASSERT_EQ(nv, 4);
    for (int i = 0; i < nv; ++i) {
        const CVector l = g->localVerts[i];
        // The turn gives x = 1 + z, y = 2 + y and z = 3 - x of the local corner, so (6, 0, 0) is
        // expected at (1, 2, -3).
        EXPECT_NEAR(verts[i].x, 1 + l.z, 1e-5f);
        EXPECT_NEAR(verts[i].y, 2 + l.y, 1e-5f);
        EXPECT_NEAR(verts[i].z, 3 - l.x, 1e-5f);
        EXPECT_GE(verts[i].x, g->aabb[0]);
        EXPECT_LE(verts[i].z, g->aabb[5]);
    }
    EXPECT_NEAR(centre.x, 1 + g->centre.z, 1e-5f);
    EXPECT_NEAR(centre.z, 3 - g->centre.x, 1e-5f);
    CVector local;
    GeomConvexGetParamsLocal(g, &verts, &nv, &faces, &nf, &edges, &ne, &local);
    // Compares pointers: the local variant hands out the geom's own array, not a copy, so the
    // result is only good while the geom keeps that hull.
    EXPECT_EQ(verts, g->localVerts);
    EXPECT_EQ(local, g->centre);
    EXPECT_GT(GeomGetSizeInBytes(g), static_cast<int>(sizeof(dxConvex)));
    GeomDestroy(g);
}

// Going from 8 vertices to 4 on the same geom shows that the counts are replaced, not added to.
// The index list is flat, so it is viewed as triples for the call.
TEST(ConvexGeom, SettingParamsAgainReplacesTheHull) {
    dxConvex* g = makeConvex(boxMesh(0.5f, 0.5f, 0.5f));
    const STriMesh m = tetraMesh(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1));
    char message[kConvexMessageSize];
    bool warned = false;
    g->setParams(m.verts.data(), 4, reinterpret_cast<const unsigned short(*)[3]>(m.tris.data()), 4, message,
                 &warned);
    EXPECT_EQ(g->numVerts, 4);
    EXPECT_EQ(g->numFaces, 4);
    EXPECT_EQ(g->numEdges, 6);
    EXPECT_FALSE(warned);
    GeomDestroy(g);
}

TEST(ConvexGeomDeathTest, InputThatMakesNoHullIsFatal) {
    // Three points on one line: they are valid as indices, but their triangle has no area and
    // yields too few edges. The third call uses index 3, one past the last of the 3 vertices.
    const float line[] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    const unsigned short flat[] = {0, 1, 2};
    const unsigned short outside[] = {0, 1, 3};
    char message[kConvexMessageSize];
    bool warned = false;
    EXPECT_DEATH(CreateConvex(nullptr, line, 3, flat, 0, message, &warned),
                 "ConvexHull with no faces, and 0 tri faces");
    EXPECT_DEATH(CreateConvex(nullptr, line, 3, flat, 1, message, &warned),
                 "ConvexHull not at least 3 edges, 1 edges");
    EXPECT_DEATH(CreateConvex(nullptr, line, 3, outside, 1, message, &warned), "Vertex index 3 out of range");
}

// The companion prism's side count follows the radius.
TEST(ConvexGeom, ACylinderCarriesItsPrism) {
    // The radii 3.99 and 4 lie on either side of a step from 8 to 10 sides, and 16 and 20 show
    // that the count stays at 16.
    const struct {
        float radius;
        int sides;
    } cases[] = {{0.5f, 4}, {1.0f, 6}, {3.99f, 8}, {4.0f, 10}, {16.0f, 16}, {20.0f, 16}};
    for (const auto& c : cases) {
        dxGeom* cyl = CreateCylinder(nullptr, c.radius, 2.0f);
        float radius, length;
        dxGeom* hull = nullptr;
        GeomCylinderGetParams(cyl, &radius, &length, &hull);
        ASSERT_NE(hull, nullptr);
        auto* prism = static_cast<dxConvex*>(hull);
        // Two rings of vertices, one face per side plus two caps. The side counts are even, so
        // opposite sides are parallel and give sides / 2 edge directions, plus one along the axis:
        // 6 sides make 12 vertices, 8 faces and 4 edges.
        EXPECT_EQ(prism->numVerts, 2 * c.sides) << c.radius;
        EXPECT_EQ(prism->numFaces, c.sides + 2) << c.radius;
        EXPECT_EQ(prism->numEdges, 1 + c.sides / 2) << c.radius;
        // The middle of the prism, as far from the caps as the inscribed circle allows.
        EXPECT_NEAR(prism->centre.length(), 0.0f, 1e-4f) << c.radius;
        // The flat sides are nearer to the axis than the radius. Radius 1 with 6 sides gives
        // 0.866, which is below the 1 to either cap and decides the result; radius 4 with 10 sides
        // gives 3.80, so the caps decide.
        const float inscribed = c.radius * std::cos(3.1415927f / static_cast<float>(c.sides));
        EXPECT_NEAR(prism->minDistOut, std::fmin(inscribed, 1.0f), 1e-4f * c.radius) << c.radius;
        GeomDestroy(cyl);
    }
}

// ---------------------------------------------------------------------------
// Mass

TEST(ConvexMass, MatchesTheBoxFormulas) {
    const STriMesh cube = boxMesh(0.5f, 0.5f, 0.5f, CVector(0.5f, 0.5f, 0.5f));
    Mass m;
    MassSetConvexTotal(&m, 2.0f, cube.verts.data(), cube.vertexCount(), cube.tris.data(), cube.triCount());
    EXPECT_FLOAT_EQ(m.mass, 2.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.c[i], 0.5f, 1e-6f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.I[5 * i], 2.0f / 6.0f, 1e-5f);
    EXPECT_NEAR(m.I[1], 0.0f, 1e-5f);

    // A 1 x 2 x 3 box of density 3 beside the box formulas.
    const STriMesh box = boxMesh(0.5f, 1.0f, 1.5f, CVector(2, -1, 4));
    MassSetConvex(&m, 3.0f, box.verts.data(), box.vertexCount(), box.tris.data(), box.triCount());
    Mass ref;
    // The reference box has mass 3 * 1 * 2 * 3 = 18 and is centred on its own origin. The mesh is
    // centred at (2, -1, 4), yet its inertia must agree, because that offset belongs in c alone.
    MassSetBox(&ref, 3.0f, 1, 2, 3);
    EXPECT_NEAR(m.mass, ref.mass, 1e-4f);
    EXPECT_NEAR(m.c[0], 2.0f, 1e-4f);
    EXPECT_NEAR(m.c[1], -1.0f, 1e-4f);
    EXPECT_NEAR(m.c[2], 4.0f, 1e-4f);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.I[4 * i + j], ref.I[4 * i + j], 2e-3f) << i << j;

    // A tetrahedron: volume 1/6, centre at the mean of its corners, products of inertia present.
    const STriMesh tet = tetraMesh(CVector(0, 0, 0), CVector(1, 0, 0), CVector(0, 1, 0), CVector(0, 0, 1));
    massUniformDensityConvex(&m, tet.verts.data(), 4, tet.tris.data(), 4);
    EXPECT_NEAR(m.mass, 1.0f / 6.0f, 1e-6f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.c[i], 0.25f, 1e-6f);
    // About the centroid: Ixx = 1/30 - (1/6)(1/16 + 1/16) and Ixy = -(1/120 - (1/6)/16).
    EXPECT_NEAR(m.I[0], 1.0f / 80.0f, 1e-5f);
    EXPECT_NEAR(m.I[1], 1.0f / 480.0f, 1e-5f);
}

TEST(ConvexMassDeathTest, NonPositiveCountsOrMassAreFatal) {
    const STriMesh cube = boxMesh(0.5f, 0.5f, 0.5f);
    Mass m;
    // One message covers all three cases, so a total mass of zero is reported with this text too,
    // although both counts are positive there.
    const char* text = "Non-Positive vertex or face count in mesh mass calculation";
    EXPECT_DEATH(massUniformDensityConvex(&m, cube.verts.data(), 0, cube.tris.data(), 12), text);
    EXPECT_DEATH(MassSetConvex(&m, 1.0f, cube.verts.data(), 8, cube.tris.data(), 0), text);
    EXPECT_DEATH(MassSetConvexTotal(&m, 0.0f, cube.verts.data(), 8, cube.tris.data(), 12), text);
}

// ---------------------------------------------------------------------------
// Colliders

struct ConvexColliders : ::testing::Test {
    Contact out[kConvexMaxContacts];
    // The scratch memory is global and has to exist before the first collision; it is set up only
    // if no earlier test has done so.
    ConvexColliders() {
        if (!gScratchMemory) initScratchMemory();
        std::memset(out, 0, sizeof(out));
    }
    // The results replace those of the previous call in out, so they have to be checked before
    // colliding again. The 1 does not limit the call to one contact: tests below expect four.
    int collide(dxGeom* a, dxGeom* b) { return Collide(a, b, 1, &out[0].geom, kSkip); }
    const ContactGeom& c(int i) const { return out[i].geom; }
};

// A unit cube resting on each kind of geom, sunk by 0.1 ft into it: contacts
// push the cube straight up by the overlap.
TEST_F(ConvexColliders, EveryShapeUnderACubeGivesTheOverlap) {
    const STriMesh cube = boxMesh(0.5f, 0.5f, 0.5f);
    struct SCase {
        const char* name;
        dxGeom* other;
        float topOfOther; // y of the other shape's top
        int minContacts;
    };
    dxGeom* sphere = CreateSphere(nullptr, 1.0f);
    dxGeom* box = CreateBox(nullptr, 4, 1, 4);
    dxGeom* capsule = CreateCapsule(nullptr, 0.5f, 3.0f); // along z
    dxGeom* cylinder = CreateCylinder(nullptr, 3.0f, 1.0f);
    dxGeom* slab = reinterpret_cast<dxGeom*>(makeConvex(boxMesh(3, 0.5f, 3)));
    // A round top touches at a point or along a line and has to give at least one contact, while a
    // flat top has to hold the cube with four.
    const SCase cases[] = {
        {"sphere", sphere, 1.0f, 1},     {"box", box, 0.5f, 4},     {"capsule", capsule, 0.5f, 1},
        {"cylinder", cylinder, 0.5f, 4}, {"convex", slab, 0.5f, 4},
    };
    for (const SCase& k : cases) {
        SCOPED_TRACE(k.name);
        dxConvex* g = makeConvex(cube);
        GeomSetPosition(k.other, 0, 0, 0);
        k.other->computeAABB();
        // The cube's centre is half a side above its bottom: on the box, 0.5 + 0.5 - 0.1 = 0.9
        // puts the bottom at 0.4, which is 0.1 below the top. Every move of the cube is followed
        // by computeAABB before it collides.
        GeomSetPosition(g, 0, k.topOfOther + 0.5f - 0.1f, 0);
        g->computeAABB();
        const int n = collide(g, k.other);
        EXPECT_GE(n, k.minContacts);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(c(i).normal[1], 1.0f, 1e-4f) << i;
            EXPECT_NEAR(c(i).depth, 0.1f, 2e-3f) << i;
            // The points have to lie in the overlap, between the cube's bottom and the other
            // shape's top; for the box that is 0.4 to 0.5, with a small tolerance.
            EXPECT_GE(c(i).pos[1], k.topOfOther - 0.1f - 2e-3f) << i;
            EXPECT_LE(c(i).pos[1], k.topOfOther + 2e-3f) << i;
        }
        // Lifted clear, nothing.
        GeomSetPosition(g, 0, k.topOfOther + 0.5f + 0.05f, 0);
        g->computeAABB();
        EXPECT_EQ(collide(g, k.other), 0);
        // The other order: the same contacts with the normal turned round.
        GeomSetPosition(g, 0, k.topOfOther + 0.5f - 0.1f, 0);
        g->computeAABB();
        const int m = collide(k.other, g);
        EXPECT_EQ(m, n);
        // The count check above doesn't end the test, so the first record is read only if this
        // call wrote one.
        if (m > 0) {
            EXPECT_NEAR(c(0).normal[1], -1.0f, 1e-4f);
        }
        GeomDestroy(g);
    }
    for (dxGeom* o : {sphere, box, capsule, cylinder, slab}) GeomDestroy(o);
}

TEST_F(ConvexColliders, APlaneUnderACubeGivesItsSunkFace) {
    dxConvex* g = makeConvex(boxMesh(0.5f, 0.5f, 0.5f));
    // The plane is y = -0.4 with its normal up. The cube's bottom is at -0.5, so its four lower
    // corners are each 0.1 below the plane.
    dxPlane plane(nullptr, 0, 1, 0, -0.4f);
    g->computeAABB();
    const int n = CollideConvexPlane(g, &plane, 1, &out[0].geom, kSkip);
    EXPECT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(c(i).depth, 0.1f, 1e-5f);
        EXPECT_NEAR(c(i).normal[1], 1.0f, 1e-6f);
    }
    GeomDestroy(g);
}

TEST_F(ConvexColliders, TheQuerySetUpMakesAHullQueryOfPurposeTen) {
    dxConvex* g = makeConvex(boxMesh(0.5f, 0.5f, 0.5f));
    GeomSetPosition(g, 1, 2, 3);
    g->computeAABB();
    CCollisionInfo q;
    SCollisionResult results[kConvexMaxContacts];
    EXPECT_EQ(setupInfoConvex(q, results, g), 1);
    EXPECT_EQ(q.primitiveType, eCollisionPrimConvexHull);
    EXPECT_EQ(q.purpose, 10);
    EXPECT_EQ(q.ignoreCount, -1);
    EXPECT_EQ(q.resultCapacity, kConvexMaxContacts);
    // The query points to the geom's world vertices instead of copying them, so it depends on the
    // computeAABB call above and on the geom staying alive.
    EXPECT_EQ(q.convexHull.vertices, g->worldBlock);
    EXPECT_EQ(q.convexHull.centre, CVector(1, 2, 3));
    EXPECT_EQ(q.sweptBox.min, CVector(0.5f, 1.5f, 2.5f));

    // The physics' world query takes the same hull from the geom.
    SCollisionInfoODE& ode = q;
    q.setPrimitiveType(eCollisionPrimNone);
    ode.setupGeomODE(g);
    EXPECT_EQ(q.primitiveType, eCollisionPrimConvexHull);
    EXPECT_EQ(q.convexHull.vertexCount, 8);
    // A floor triangle 0.1 ft into the cube's bottom.
    SCollisionTri floor{CVector(-5, 1.6f, -5), 0, CVector(-5, 1.6f, 15),      0,
                        CVector(15, 1.6f, -5), 0, SCollisionTri::eAllFeatures};
    floor.computeNormal();
    // Storing starts again at index 0. The call below returns 1 although four results are stored,
    // so the number of contacts has to be read from resultCount.
    q.setResultList(results, 0, kConvexMaxContacts);
    EXPECT_EQ(q.intersectTriListODE(&floor, 1), 1);
    ASSERT_EQ(q.resultCount, 4);
    EXPECT_NEAR(results[0].depth, 0.1f, 1e-5f);
    GeomDestroy(g);
}

} // namespace
} // namespace physics_convex_test
