// Geoms measured from a model's named collision parts: the names, the boxes,
// capsules and cylinders recovered from their triangles, the convexity check,
// convex hulls and their masses, the stored description, and the containers of
// types 5, 6 and 7 with the queries they answer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "fuzz/harnesses/geominfo_fuzz.h"
#include "physics/collision_convex.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/model.h"
#include "tests/collision/geom_world.h"
#include "tests/support/replay_deadline.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/geominfo_writer.h"
#include "tools/formats/model_writers.h"

namespace collision_geomparts_test {
namespace {

using testsupport::CollisionMeshDesc;

// A box mesh from lo to hi, each vertex turned by `angle` about y.
CollisionMeshDesc turnedBox(const float lo[3], const float hi[3], float angle = 0.0f) {
    // The mesh numbers its corners by which side they lie on: later tests rely on vertex 0 being
    // lo, vertex 1 differing from it in x alone, and vertex 7 being hi.
    CollisionMeshDesc mesh = testsupport::boxCollisionMesh(lo, hi);
    const float c = std::cos(angle), s = std::sin(angle);
    for (auto& v : mesh.vertices) {
        // Both old coordinates are read before either is written, because the new z still needs
        // the old x. With angle 0 the cosine is 1 and the sine 0, so the box keeps its corners.
        const float x = v[0], z = v[2];
        v[0] = c * x + s * z;
        v[2] = -s * x + c * z;
    }
    return mesh;
}

// Three floats a vertex, three indices a triangle.
struct SMesh {
    std::vector<float> vertices;
    std::vector<unsigned short> indices;
    explicit SMesh(const CollisionMeshDesc& m) {
        for (const auto& v : m.vertices) vertices.insert(vertices.end(), v.begin(), v.end());
        for (const auto& t : m.triangles) indices.insert(indices.end(), t.begin(), t.end());
    }
    // The counts come from the flat arrays, so a box of 8 corners holds 24 floats and gives 8
    // here.
    int vertexCount() const { return static_cast<int>(vertices.size() / 3); }
    int triCount() const { return static_cast<int>(indices.size() / 3); }
    // The stride of 12 is three 4-byte floats with no padding. For a convex kind, info keeps
    // pointers into these vectors, so the SMesh must outlive each later createGeom or getMass on
    // that description.
    bool measure(SGeomInfo& info, char* err) const {
        return info.analyzeMesh(vertices.data(), vertexCount(), 12, indices.data(), triCount(), err);
    }
};

// The tetrahedron with corners at the origin and 2 ft along each axis; its
// fourth face is x + y + z = 2. Vertex 0 is the corner on x, so the slanted
// face meets it.
CollisionMeshDesc corner() {
    CollisionMeshDesc m;
    m.vertices = {{2, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 0, 2}};
    // Each triangle is wound so that its edge cross product points out of the solid: {1, 0, 3}
    // gives x cross z, which is -y, and {0, 2, 3} gives (4, 4, 4). Vertex 0 meets -y, -z and the
    // slanted face, so measuring this mesh as a box fails on the third.
    m.triangles = {{1, 0, 3}, {1, 2, 0}, {1, 3, 2}, {0, 2, 3}};
    return m;
}

// The matrix is stored row by row, so column j is made of the members j, j + 3 and j + 6: column 1
// is m1, m4, m7.
void expectColumn(const CMatrix& m, int j, const CVector& e) {
    const float col[3][3] = {{m.m0, m.m3, m.m6}, {m.m1, m.m4, m.m7}, {m.m2, m.m5, m.m8}};
    EXPECT_NEAR(col[j][0], e.x, 1e-5f) << "column " << j;
    EXPECT_NEAR(col[j][1], e.y, 1e-5f) << "column " << j;
    EXPECT_NEAR(col[j][2], e.z, 1e-5f) << "column " << j;
}

// The tolerance is absolute and applies to each component by itself, so it suits values of about a
// foot and not large coordinates.
void expectVec(const CVector& v, const CVector& e, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, e.x, tol);
    EXPECT_NEAR(v.y, e.y, tol);
    EXPECT_NEAR(v.z, e.z, tol);
}

// Matching ignores case and needs a '.' or '_' before the word. When two surfaces are named, as in
// _STICKY_SLICK, the expected one is slick, whichever comes first in the name.
TEST(GeomPartName, SuffixesChooseShapeAndSurface) {
    const struct {
        const char* name;
        bool found;
        int kind;
        int material;
    } cases[] = {
        {"crate_box.03", true, eGeomTypeBox, eGeomMaterialDefault},
        {"Wheel.CYLINDER_SLICK", true, eGeomTypeCylinder, eGeomMaterialSlick},
        {"rock", false, eGeomTypeCapsule, eGeomMaterialSticky}, // unchanged
        {"ball_sphere_sticky", true, eGeomTypeSphere, eGeomMaterialSticky},
        {"lid_sphere_box", true, eGeomTypeBox, eGeomMaterialDefault}, // box is tried first
        {"plank_CONVEX_STICKY_SLICK", true, eGeomTypeConvex, eGeomMaterialSlick},
        {"crate.Capsule", true, eGeomTypeCapsule, eGeomMaterialDefault},
        {"cratebox", false, eGeomTypeCapsule, eGeomMaterialSticky}, // no separator
        {"crate-box", false, eGeomTypeCapsule, eGeomMaterialSticky},
        {"log_CAPSULESLICK", true, eGeomTypeCapsule, eGeomMaterialDefault}, // "SLICK" wants its own separator
    };
    for (const auto& c : cases) {
        SGeomInfo info;
        // Capsule and sticky are set first so that a name without a shape must leave both alone,
        // while a name with a shape but no surface must put the material back to default. For
        // crate.Capsule the kind already matches, so that row rests on the return value and the
        // material.
        info.kind = eGeomTypeCapsule;
        info.material = eGeomMaterialSticky;
        EXPECT_EQ(info.analyzePartName(c.name), c.found) << c.name;
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.material, c.material) << c.name;
    }
}

// A box is recovered from face directions and not from the bounds of its vertices; turned by half
// a radian, its axis-aligned bounds would be wider than 2 by 4.
TEST(GeomMeasure, ABoxTurnedAboutYGivesItsRotationAndExtents) {
    // 2 wide (x), 1 high, 4 deep, centred on (1, 0.5, 0) before the turn.
    const float lo[3] = {0, 0, -2}, hi[3] = {2, 1, 2};
    // In radians, and no multiple of a quarter turn, so swapped axes or a transposed matrix can't
    // give the expected columns by chance.
    const float angle = 0.5f;
    SMesh mesh(turnedBox(lo, hi, angle));
    SGeomInfo info;
    info.kind = eGeomTypeBox;
    char err[kGeomErrorSize] = "";
    ASSERT_TRUE(mesh.measure(info, err)) << err;
    // The first faces met at vertex 0 face -z, then -y, then -x: the columns
    // are those directions turned, the extents along them 4, 1, 2.
    const float c = std::cos(angle), s = std::sin(angle);
    // The turn sends (0, 0, -1) to (-s, 0, -c) and (-1, 0, 0) to (-c, 0, s), while -y stays as it
    // is because the turn is about y.
    expectColumn(info.rotation, 0, CVector(-s, 0, -c));
    expectColumn(info.rotation, 1, CVector(0, -1, 0));
    expectColumn(info.rotation, 2, CVector(-c, 0, s));
    expectVec(info.size, CVector(4, 1, 2));
    // The centre turns with the vertices: (1, 0.5, 0) becomes (c * 1 + s * 0, 0.5, -s * 1 + c *
    // 0).
    expectVec(info.centre, CVector(c, 0.5f, -s));
}

// The raw box lists its extents in the order z, y, x of the model, so hi = {1, 1, 4} measures 4 x
// 1 x 1. A capsule must then end with its long axis in column 2, and a cylinder with its axis in
// column 1, with the size reordered to match.
TEST(GeomMeasure, CapsulesAndCylindersTurnTheirAxis) {
    // Measured raw along (-z, -y, -x) of the model; the rows give the model's box.
    const struct {
        int kind;
        float hi[3];
        CVector size;
        int axisColumn;
        CVector axis;
    } cases[] = {
        {eGeomTypeCapsule, {1, 1, 4}, {1, 1, 4}, 2, {0, 0, -1}},     // raw 4 x 1 x 1: x longest
        {eGeomTypeCapsule, {1, 4, 1}, {1, 1, 4}, 2, {0, -1, 0}},     // raw 1 x 4 x 1: y longer than z
        {eGeomTypeCapsule, {4, 1, 1}, {1, 1, 4}, 2, {-1, 0, 0}},     // raw 1 x 1 x 4: already z
        {eGeomTypeCylinder, {1, 1, 4}, {1, 4, 1}, 1, {0, 0, -1}},    // raw 4 x 1 x 1: axis x
        {eGeomTypeCylinder, {1, 4, 1}, {1, 4, 1}, 1, {0, -1, 0}},    // raw 1 x 4 x 1: already y
        {eGeomTypeCylinder, {4, 1, 1}, {1, 4, 1}, 1, {-1, 0, 0}},    // raw 1 x 1 x 4: axis z
        {eGeomTypeCylinder, {2, 5, 2}, {2, 5, 2}, 1, {0, -1, 0}},    // 2 x 5 x 2 keeps y
        {eGeomTypeCylinder, {2, 2, 5}, {2, 5, 2}, 1, {0, 0, -1}},    // 5 x 2 x 2 turned onto y
        {eGeomTypeCylinder, {2, 3, 1.5f}, {2, 3, 2}, 1, {0, -1, 0}}, // raw 1.5 x 3 x 2: x, z widened to 2
    };
    for (const auto& k : cases) {
        const float lo[3] = {0, 0, 0};
        SMesh mesh(turnedBox(lo, k.hi));
        SGeomInfo info;
        info.kind = k.kind;
        char err[kGeomErrorSize] = "";
        ASSERT_TRUE(mesh.measure(info, err)) << err;
        expectVec(info.size, k.size);
        // Just the axis column is compared, since a round shape looks the same however the other
        // two columns are turned about it. The axis keeps the sign of the raw direction, hence -z,
        // -y or -x.
        expectColumn(info.rotation, k.axisColumn, k.axis);
    }
}

TEST(GeomMeasure, ShapesThatAreNotBoxesFailWithTheirMessages) {
    const float lo[3] = {0, 0, 0}, one[3] = {1, 1, 1}, two[3] = {2, 2, 2};
    CollisionMeshDesc slanted; // a face at 45 degrees at vertex 0
    slanted.vertices = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, -1, 0}};
    // The first normal is +y and the second points along (-1, -1, 0); the angle between their
    // lines is 45 degrees, so no box can hold both faces.
    slanted.triangles = {{0, 1, 2}, {0, 3, 1}};
    CollisionMeshDesc flat; // a square of two triangles
    flat.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    // Both triangles face +y, so vertex 0 yields one direction where a box needs three.
    flat.triangles = {{0, 2, 1}, {0, 3, 2}};
    CollisionMeshDesc away = testsupport::boxCollisionMesh(lo, one); // no triangle at vertex 0
    // Face directions are gathered from the triangles that use vertex 0. These two use vertices 1
    // to 6, so none is found although all eight corners are there.
    away.triangles = {{1, 2, 3}, {4, 5, 6}};
    CollisionMeshDesc empty;
    CollisionMeshDesc sliver = testsupport::boxCollisionMesh(lo, one); // a triangle of no area first
    // Two equal indices make a zero cross product, which has no direction. It touches vertex 0 and
    // comes first, so it has to be passed over for the real faces behind it to be measured.
    sliver.triangles.insert(sliver.triangles.begin(), {0, 0, 1});
    const struct {
        int kind;
        CollisionMeshDesc mesh;
        const char* message; // null: measured
    } cases[] = {
        {eGeomTypeBox, slanted,
         "Mesh isn't a simple box, it has a pair of faces that are neither perpendicular nor parallel."},
        {eGeomTypeBox, flat, "Mesh isn't a simple box, it's probably a degenerate plane"},
        {eGeomTypeBox, away, "Mesh isn't a simple box, it's probably a degenerate plane"},
        {eGeomTypeBox, empty, "Mesh isn't a simple box, it's probably a degenerate plane"},
        {eGeomTypeBox, sliver, nullptr},
        {eGeomTypeCylinder, testsupport::boxCollisionMesh(lo, two),
         "Can't determine cylinder axis from box size.  (Box can't be a cube.  Yes, this is a kludge.)"},
        {eGeomTypeSphere, testsupport::boxCollisionMesh(lo, two), nullptr},
        {eGeomTypeCollisionParts, testsupport::boxCollisionMesh(lo, two), "BUG: bogus shape."},
    };
    for (const auto& k : cases) {
        SMesh mesh(k.mesh);
        SGeomInfo info;
        info.kind = k.kind;
        char err[kGeomErrorSize] = "";
        // The data pointer of an empty vector may or may not be null, so null is passed outright
        // for the mesh without triangles.
        const bool ok =
            info.analyzeMesh(mesh.vertices.data(), mesh.vertexCount(), 12,
                             mesh.indices.empty() ? nullptr : mesh.indices.data(), mesh.triCount(), err);
        EXPECT_EQ(ok, k.message == nullptr) << err;
        // Success must also leave the buffer empty, so a message written on the way to a good
        // result fails here.
        EXPECT_STREQ(err, k.message ? k.message : "");
    }
}

// The height of 0.01 is raised to 0.1, the smallest box side that createGeom accepts, so a thin
// part that was measured can still be made. The other sides stay 3 and 2, in the raw order z, y,
// x.
TEST(GeomMeasure, ExtentsAreAtLeastATenthOfAFoot) {
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 0.01f, 3};
    SMesh mesh(turnedBox(lo, hi));
    SGeomInfo info;
    info.kind = eGeomTypeBox;
    char err[kGeomErrorSize] = "";
    ASSERT_TRUE(mesh.measure(info, err)) << err;
    expectVec(info.size, CVector(3, 0.1f, 2));
}

TEST(GeomConvexity, ALiftedCornerFailsWithItsExcessAndLimit) {
    const struct {
        float lift;
        const char* message;
    } cases[] = {
        {0.0f, ""},
        {0.03f, ""}, // within 0.02 x (1 + 1.03)
        {0.05f,
         "Collision part is not convex.  Vertex 7 is 0.05 ft out of spec.  Allowable limit is 0.041ft"},
    };
    for (const auto& k : cases) {
        const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
        CollisionMeshDesc cube = testsupport::boxCollisionMesh(lo, hi);
        // Lifting by 0.05 puts the corner at y = 1.05, where the limit is 0.02 x (1 + 1.05) =
        // 0.041, less than the lift. At 0.03 the limit is 0.0406, so that lift passes.
        cube.vertices[7][1] += k.lift; // the corner (1, 1, 1)
        SMesh mesh(cube);
        char err[kGeomErrorSize] = "";
        // A true result goes with an empty message, so the table's message column also says which
        // rows pass.
        EXPECT_EQ(validConvexHull(mesh.vertices.data(), mesh.vertexCount(), mesh.indices.data(),
                                  mesh.triCount(), err),
                  k.message[0] == 0)
            << k.lift;
        EXPECT_STREQ(err, k.message);
    }
}

TEST_F(GeomWorld, ConvexDescriptionsSkipTheSizeCheckAndWeighAboutTheModelOrigin) {
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    SMesh cube(testsupport::boxCollisionMesh(lo, hi));
    SGeomInfo info;
    info.kind = eGeomTypeConvex;
    ASSERT_TRUE(cube.measure(info, err)) << err;
    expectVec(info.centre, CVector(0.5f, 0.5f, 0.5f));
    expectVec(info.size, CVector(1, 1, 1));
    EXPECT_EQ(info.vertices, cube.vertices.data()) << "the description points into the mesh";
    // A box of this size would be refused as smaller than 0.1 ft. The hull is built from the mesh
    // pointers, so the size plays no part.
    info.size = CVector(0, 0, 0); // measured, never checked
    dxGeom* g = info.createGeom(gPhysics->space, 4, 2, err);
    ASSERT_NE(g, nullptr) << err;
    EXPECT_EQ(GeomGetClass(g), kConvexClass);
    EXPECT_EQ(g->categoryBits, 4u);
    // The container never held this geom, so it has to be destroyed here; TearDown wouldn't reach
    // it.
    GeomDestroy(g);
    // The unit cube [0, 1]^3 about the origin: Ixx = 2/3, Ixy = -1/4.
    Mass m;
    // The mass comes from the mesh and not from the geom, which is gone by now, nor from the size,
    // which is zero. Density 2 times a volume of 1 gives 2.
    info.getMass(&m, 2.0f);
    EXPECT_NEAR(m.mass, 2.0f, 1e-4f);
    EXPECT_NEAR(m.c[0], 0.5f, 1e-5f);
    // Ixx is the integral of y squared plus z squared, 1/3 + 1/3. About the cube's own centre it
    // would be 1/6 per unit of mass, so this value shows which point the inertia is taken about.
    EXPECT_NEAR(m.I[0], 2.0f * 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR(m.I[1], 2.0f * -0.25f, 1e-4f);
    EXPECT_NEAR(m.I[5], 2.0f * 2.0f / 3.0f, 1e-4f);

    // Kept from a file, a convex description has no hull to build.
    SGeomInfo bare;
    bare.kind = eGeomTypeConvex;
    EXPECT_EQ(bare.createGeom(gPhysics->space, 4, 2, err), nullptr);
    EXPECT_STREQ(err, "Convex geom without a collision part");
    // A lifted corner fails the hull before it is built.
    CollisionMeshDesc lifted = testsupport::boxCollisionMesh(lo, hi);
    lifted.vertices[7][1] += 0.05f;
    SMesh bent(lifted);
    // Measuring takes the bent mesh without complaint; convexity is checked in createGeom, where
    // the 0.05 lift exceeds the limit.
    ASSERT_TRUE(bent.measure(info, err));
    EXPECT_EQ(info.createGeom(gPhysics->space, 4, 2, err), nullptr);
    EXPECT_NE(std::strstr(err, "Collision part is not convex."), nullptr) << err;
}

TEST_F(GeomWorld, CreateGeomMarginsLimitsAndMassesPerKind) {
    // Comparisons with NaN are false, so a check that looks for sizes below the minimum or above
    // the maximum would let it through. The size has to be shown to lie within the range.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int kind;
        CVector size;
        const char* message; // null: made
        float mass;          // at density 2, without the margin
    } cases[] = {
        {eGeomTypeBox, {1, 2, 3}, nullptr, 12.0f},
        {eGeomTypeBox, {0.1f, 2, 3}, nullptr, 1.2f},
        {eGeomTypeBox, {0.09f, 2, 3}, "Invalid size: 0.09,2,3", 0},
        {eGeomTypeBox, {1, 2, 99999.9f}, nullptr, 399999.6f},
        {eGeomTypeBox, {1, 2, 100000}, "Invalid size: 1,2,100000", 0},
        {eGeomTypeBox, {1, nan, 3}, "Invalid size: 1,nan,3", 0},
        {eGeomTypeSphere, {2, 2, 2}, nullptr, 2.0f * 4.0f / 3.0f * 3.14159265f},
        {eGeomTypeCapsule,
         {1, 1, 4},
         nullptr,
         2.0f * (3.14159265f * 0.25f * 3 + 4.0f / 3.0f * 3.14159265f * 0.125f)},
        {eGeomTypeCapsule,
         {1, 1, 1.05f},
         "Invalid bounding box for capsule: X:1.000000 Y:1.000000 Z:1.050000",
         0},
        {eGeomTypeCylinder, {2, 3, 2}, nullptr, 2.0f * 3.14159265f * 3},
    };
    for (const auto& k : cases) {
        SGeomInfo info;
        info.kind = k.kind;
        info.size = k.size;
        info.material = eGeomMaterialSlick;
        info.groundType = 6;
        // Clearing the buffer keeps the message of an earlier row from passing for this row's.
        std::memset(err, 0, sizeof err);
        dxGeom* g = info.createGeom(gPhysics->space, 4, 2, err);
        EXPECT_EQ(g != nullptr, k.message == nullptr) << k.kind << " " << err;
        if (!g) {
            EXPECT_STREQ(err, k.message);
            continue;
        }
        EXPECT_EQ(GeomGetMaterial(g), eGeomMaterialSlick);
        EXPECT_EQ(GeomGetGroundType(g), 6);
        if (k.kind == eGeomTypeCapsule) {
            float r, l;
            GeomCapsuleGetParams(g, &r, &l);
            // The capsule's size 1 x 1 x 4 means radius 0.5 and a straight part of 4 - 1 = 3; the
            // geom adds 0.025 to each.
            EXPECT_FLOAT_EQ(r, 0.525f);
            EXPECT_FLOAT_EQ(l, 3.025f);
        }
        if (k.kind == eGeomTypeCylinder) {
            float r, l;
            GeomCylinderGetParams(g, &r, &l, nullptr);
            // For the cylinder, the radius 2 / 2 = 1 and the full length 3 each grow by the same
            // 0.025.
            EXPECT_FLOAT_EQ(r, 1.025f);
            EXPECT_FLOAT_EQ(l, 3.025f);
        }
        GeomDestroy(g);
        Mass m;
        info.getMass(&m, 2.0f);
        // The tolerance scales with the mass, as the rows run from about 1 to 400000, where a
        // fixed one would be too loose or too tight. The expected masses use the size without the
        // margin.
        EXPECT_NEAR(m.mass, k.mass, k.mass * 1e-5f) << k.kind;
    }
}

TEST(GeomInfoRecord, LoadsFieldByFieldAndAShortRecordLeavesTheDefaults) {
    testsupport::GeomInfoRecord r;
    r.kind = 3;
    r.centre[0] = 1.5f, r.centre[1] = -2.0f, r.centre[2] = 0.25f;
    r.size[0] = 1, r.size[1] = 2, r.size[2] = 3;
    // Nine different values make a transposed matrix show up: m1 must be 2, and would be 4 if
    // columns were read first.
    for (int i = 0; i < 9; ++i) r.rotation[i] = static_cast<float>(i + 1);
    r.groundType = 11;
    r.material = 4;
    const std::string bytes = testsupport::buildGeomInfoRecord(r);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(SGeomInfo::kBinarySize));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    SGeomInfo info;
    ASSERT_TRUE(info.loadBinary(in));
    EXPECT_EQ(info.kind, 3);
    EXPECT_EQ(info.centre, CVector(1.5f, -2.0f, 0.25f));
    EXPECT_EQ(info.size, CVector(1, 2, 3));
    const CMatrix& m = info.rotation; // row by row
    const float rows[9] = {m.m0, m.m1, m.m2, m.m3, m.m4, m.m5, m.m6, m.m7, m.m8};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(rows[i], static_cast<float>(i + 1));
    EXPECT_EQ(info.groundType, 11);
    EXPECT_EQ(info.material, 4);

    for (size_t cut : {size_t(71), size_t(0), size_t(36)}) {
        CInStreamMemory shortIn(bytes.data(), static_cast<int>(cut));
        SGeomInfo partial;
        // Non-zero values are set first, so the zeros expected below must come from the failed
        // load and not from construction. The record's size is 1, 2, 3, so a zero size shows that
        // no part of a short record is kept.
        partial.kind = 2;
        partial.groundType = 5;
        EXPECT_FALSE(partial.loadBinary(shortIn)) << cut;
        EXPECT_EQ(partial.kind, 0);
        EXPECT_EQ(partial.groundType, 0);
        EXPECT_EQ(partial.size, CVector(0, 0, 0));
    }
}

TEST(GeomInfoFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the seeds are also written to that directory; the replay below runs
    // either way.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeGeomInfoSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::geomInfoSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        // Built afresh in each pass, so each seed has a deadline of its own, labelled with its
        // index.
        const testsupport::ReplayDeadline deadline("geom_info seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runGeomInfoFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                      seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

TEST_F(GeomWorld, TypeFiveMakesOneGeomPerNamedPartUpToThirtyOne) {
    auto named = [](int count, int unnamed) {
        std::vector<std::pair<std::string, CollisionMeshDesc>> parts;
        for (int i = 0; i < count; ++i) {
            // Box i spans x from 2i to 2i + 1, which leaves a gap of 1 ft before the next, so no
            // two parts touch.
            const float lo[3] = {static_cast<float>(2 * i), 0, 0},
                        hi[3] = {static_cast<float>(2 * i + 1), 1, 1};
            // An unnamed index of -1 matches no part, so all of them get a shape suffix.
            parts.push_back({i == unnamed ? "rock" : "p" + std::to_string(i) + "_BOX",
                             testsupport::boxCollisionMesh(lo, hi)});
        }
        return parts;
    };
    const struct {
        const char* model;
        int parts, unnamed;
        int geoms; // -1: fails
    } cases[] = {
        {"parts31.smf", 31, -1, 31},
        {"parts32.smf", 32, -1, -1},
        {"parts32rock.smf", 32, 5, 31}, // a part without a shape is skipped
    };
    for (const auto& k : cases) {
        const CModel* model = cacheModel(k.model, named(k.parts, k.unnamed));
        ASSERT_NE(model, nullptr) << k.model;
        std::memset(err, 0, sizeof err);
        const bool ok = setupFrom(model, eGeomTypeCollisionParts);
        // The limit counts parts that have a shape, not parts in the model: 32 boxes fail, but 31
        // boxes and a rock pass. The same container is set up again for each row, also after a
        // failure.
        EXPECT_EQ(ok, k.geoms >= 0) << k.model << " " << err;
        if (ok) {
            EXPECT_EQ(container.getGeomCount(), k.geoms);
        } else {
            EXPECT_STREQ(err, "Too many geoms");
        }
    }
}

TEST_F(GeomWorld, TypeFiveQuotesThePartThatCouldNotBeMeasured) {
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 2, 1};
    const CModel* model = cacheModel(
        "quoted.smf", {{"base_BOX", testsupport::boxCollisionMesh(lo, hi)}, {"lid_BOX", corner()}});
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(setupFrom(model, eGeomTypeCollisionParts));
    EXPECT_STREQ(err, "Error with part 'lid_BOX'.  Mesh isn't a simple box, it has a pair of faces that are "
                      "neither perpendicular nor parallel.");

    // A crate and its handle: a box and a capsule, their union's centre of mass
    // at the body's origin, the ground type of each part kept.
    CollisionMeshDesc crate = testsupport::boxCollisionMesh(lo, hi);
    // The mesh code becomes the ground type of the geom made from this part, checked below.
    crate.code = 9;
    const float hlo[3] = {-0.25f, 2, 0.25f}, hhi[3] = {1.25f, 2.5f, 0.75f};
    const CModel* good =
        cacheModel("crate_handle.smf",
                   {{"crate_BOX", crate}, {"handle_CAPSULE", testsupport::boxCollisionMesh(hlo, hhi)}});
    ASSERT_NE(good, nullptr);
    // Held in the fixture's member, so setupFrom attaches the geoms to it and TearDown destroys it
    // after the container has let go of them.
    body = BodyCreate(gPhysics->world);
    ASSERT_TRUE(setupFrom(good, eGeomTypeCollisionParts, 6.0f)) << err;
    ASSERT_EQ(container.getGeomCount(), 2);
    EXPECT_EQ(GeomGetClass(container.getGeom(0)), kBoxClass);
    EXPECT_EQ(GeomGetClass(container.getGeom(1)), kCapsuleClass);
    EXPECT_EQ(GeomGetGroundType(container.getGeom(0)), 9);
    // The given mass is the total for the body, shared by both parts, whatever their volumes add
    // up to.
    EXPECT_FLOAT_EQ(BodyGetMassValue(body), 6.0f);
    // Box 1 x 2 x 1 (volume 2) at (0.5, 1, 0.5); capsule radius 0.25, straight
    // 1 ft along x, at (0.5, 2.25, 0.5): the union's centre lies between.
    const float capsule = 3.14159265f * 0.0625f * 1.0f + 4.0f / 3.0f * 3.14159265f * 0.015625f;
    // The capsule's volume is about 0.262, so the centre is at (2 + 0.589) / 2.262, about 1.145.
    // The fixture starts centre at 9, 9, 9, so a setup that left it unwritten would fail here.
    EXPECT_NEAR(centre.y, (2.0f * 1.0f + capsule * 2.25f) / (2.0f + capsule), 1e-4f);
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
}

TEST_F(GeomWorld, TypeSixCentresTheOnlyPartsHullOnItsCentreOfMass) {
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 1, 1};
    // The part name has no shape suffix: this type takes the shape from the container's type and
    // needs the model to have exactly one part.
    const CModel* one = cacheModel("hull1.smf", {{"hull", testsupport::boxCollisionMesh(lo, hi)}});
    const CModel* two =
        cacheModel("hull2.smf", {{"a", testsupport::boxCollisionMesh(lo, hi)}, {"b", corner()}});
    CollisionMeshDesc lifted = testsupport::boxCollisionMesh(lo, hi);
    lifted.vertices[7][1] += 0.2f;
    const CModel* bent = cacheModel("hull3.smf", {{"bent", lifted}});
    // All three pointers are used below, so the later cacheModel calls must leave the earlier
    // models in place even though each calls init again.
    ASSERT_TRUE(one && two && bent);
    body = BodyCreate(gPhysics->world);
    ASSERT_TRUE(setupFrom(one, eGeomTypeConvex, 3.0f)) << err;
    ASSERT_NE(container.singleGeom, nullptr);
    EXPECT_EQ(GeomGetClass(container.singleGeom), kConvexClass);
    expectVec(centre, CVector(1, 0.5f, 0.5f));
    EXPECT_EQ(GeomGetBody(container.singleGeom), body);
    EXPECT_FLOAT_EQ(BodyGetMassValue(body), 3.0f);
    // The hull's own vertices sit about the centre of mass.
    CVector* verts;
    int n, nf, ne;
    unsigned char(*faces)[16];
    SCollisionConvexHull::SEdge* edges;
    CVector c;
    GeomConvexGetParamsLocal(container.singleGeom, &verts, &n, &faces, &nf, &edges, &ne, &c);
    ASSERT_EQ(n, 8);
    // Vertex 0 of the model is (0, 0, 0); less the centre (1, 0.5, 0.5) it becomes (-1, -0.5,
    // -0.5). There is no margin on a hull's vertices.
    expectVec(verts[0], CVector(-1, -0.5f, -0.5f));

    EXPECT_FALSE(setupFrom(two, eGeomTypeConvex));
    EXPECT_STREQ(err, "Can't find single collision part for convex hull");
    EXPECT_FALSE(setupFrom(bent, eGeomTypeConvex));
    EXPECT_NE(std::strstr(err, "Collision part is not convex.  Vertex 7 is"), nullptr) << err;
    // The geom from the first, successful setup must be gone too; a failed setup leaves the
    // container without a single geom.
    EXPECT_EQ(container.getSingleGeom(), nullptr);
}

TEST_F(GeomWorld, AHullTheConvexGeomWarnsAboutIsRefusedNotUsed) {
    // A 2 ft cube with an extra corner halfway along its edge from vertex 0 to
    // vertex 1: two faces get corners in a line.
    const float lo[3] = {0, 0, 0}, hi[3] = {2, 2, 2};
    CollisionMeshDesc cube = testsupport::boxCollisionMesh(lo, hi);
    // The new corner is vertex 8. Vertices 0, 8 and 1 lie in a line on both the y = 0 and the z =
    // 0 face, which are cut into three triangles each, so there are 14 triangles instead of 12.
    // The solid is still convex, so the convexity check alone doesn't refuse it.
    cube.vertices.push_back({1, 0, 0});
    cube.triangles = {{0, 2, 8}, {8, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 8, 4}, {8, 1, 4},
                      {1, 5, 4}, {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    const CModel* model = cacheModel("kinked.smf", {{"kinked", cube}});
    ASSERT_NE(model, nullptr);
    body = BodyCreate(gPhysics->world);
    for (EGeomType type : {eGeomTypeFirstCollisionPart, eGeomTypeConvex}) {
        std::memset(err, 0, sizeof err);
        EXPECT_FALSE(setupFrom(model, type)) << type;
        EXPECT_NE(std::strstr(err, "Two edges are nearly co-linear"), nullptr) << err;
        EXPECT_EQ(container.getSingleGeom(), nullptr);
        EXPECT_EQ(body->geoms, nullptr) << "nothing joined the body";
    }
}

TEST_F(GeomWorld, RaysMeetAConvexGeomsFacesAndOtherShapesAnswerAsBoxes) {
    const CModel* model = cacheModel("corner.smf", {{"corner", corner()}});
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(setupFrom(model, eGeomTypeFirstCollisionPart)) << err;
    // The position places the model's origin, so the slanted face now satisfies (x - 10) + y + z =
    // 2.
    container.setPosition(CVector(10, 0, 0));
    const struct {
        float x, z;
        bool hit;
        float y;
    } rays[] = {
        {0.5f, 0.5f, true, 1.0f},  // onto the slanted face x + y + z = 2
        {1.5f, 1.5f, false, 0.0f}, // inside the hull's box, outside the hull
    };
    for (const auto& r : rays) {
        CCollisionInfo q;
        // The rays run straight down from y = 5 to y = -5. The first meets the face at 2 - 0.5 -
        // 0.5 = 1; for the second, x + z is already 3, more than 2, so it misses at each height
        // from 0 up.
        q.setupRay(CVector(10 + r.x, 5, r.z), CVector(10 + r.x, -5, r.z));
        EXPECT_EQ(container.collideWithMe(q), r.hit) << r.x;
        if (r.hit) {
            EXPECT_NEAR(q.getResult()->point.y, r.y, 1e-3f);
        }
    }

    // A sphere answers as its box: the ray past the ball's shoulder still hits
    // the box's top.
    CBoundingBox3D b;
    b.min = CVector(-1, -1, -1);
    b.max = CVector(1, 1, 1);
    // There is no model and no body here, so the sphere is sized from the bounding box. Setting up
    // again must also undo the move to x = 10, or the ray below would miss.
    ASSERT_TRUE(container.setup(static_cast<const CModel*>(nullptr), nullptr, 1.0f, eGeomTypeSphere, b, 4, 0,
                                &centre, err));
    CCollisionInfo q;
    // At x = z = 0.9 the ray passes about 1.27 from the axis, outside the ball's radius of 1 but
    // within the box's sides at 1.
    q.setupRay(CVector(0.9f, 5, 0.9f), CVector(0.9f, -5, 0.9f));
    EXPECT_TRUE(container.collideWithMe(q));
    EXPECT_NEAR(q.getResult()->point.y, 1.0f, 1e-4f);
}

} // namespace
} // namespace collision_geomparts_test
