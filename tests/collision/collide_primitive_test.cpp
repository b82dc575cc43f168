// Shape records: triangles, boxes, swept boxes and the safe normalisation.

#include <gtest/gtest.h>

#include "collision/collide_primitive.h"
#include "collision/collide_utils.h"

namespace collision_collide_primitive_test {
namespace {

SCollisionTri makePrimitiveTri(const CVector& a, const CVector& b, const CVector& c) {
    SCollisionTri t{a, 0.0f, b, 0.0f, c, 0.0f, SCollisionTri::eAllFeatures};
    t.computeNormal();
    return t;
}

TEST(CollisionTriTest, NormalFollowsTheWindingAndRefusesCollinearPoints) {
    SCollisionTri t = makePrimitiveTri({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(t.normal(), CVector(0, 0, 1));
    t = makePrimitiveTri({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
    EXPECT_EQ(t.normal(), CVector(0, 0, -1));
    t = makePrimitiveTri({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_FALSE(computeNormal(t));
    EXPECT_EQ(t.normal(), CVector(0, 0, 0));
}

TEST(CollisionTriTest, ContainsPointDropsTheDominantNormalAxis) {
    // The triangle lies in y = 0; the point is high above it, so only the test
    // in (x, z) can see it inside and the stored normal chooses the test.
    struct Case {
        CVector normal;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0, 1}, false},          // (x, y): the triangle is a line there
        {{1, 0, 0}, false},          // (y, z)
        {{0.6f, 0.8f, 0}, true},     // (x, z)
        {{0.7f, 0.7f, 0.14f}, true}, // ax > ay fails, ay > az holds: (x, z)
        {{0.7f, 0.7f, 0.7f}, false}, // all equal: (x, y)
    };
    SCollisionTri t{{0, 0, 0}, 0, {1, 0, 0}, 0, {0, 0, 1}, 0, 63};
    for (const Case& c : cases) {
        t.setNormal(c.normal);
        EXPECT_EQ(t.containsPoint({0.2f, 100, 0.2f}), c.inside) << c.normal.x << " " << c.normal.y;
    }
}

TEST(CollisionTriTest, EdgesAndVerticesAreInsideAndDegenerateTrianglesHoldNothing) {
    const SCollisionTri t = makePrimitiveTri({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
    const CVector in[] = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 0.5f, 7}};
    for (const CVector& p : in) EXPECT_TRUE(t.containsPoint(p)) << p.x << "," << p.y;
    const CVector out[] = {{-0.001f, 1, 0}, {1.01f, 1, 0}, {3, 0, 0}};
    for (const CVector& p : out) EXPECT_FALSE(t.containsPoint(p)) << p.x << "," << p.y;
    SCollisionTri line{{0, 0, 0}, 0, {1, 0, 0}, 0, {2, 0, 0}, 1, 63};
    EXPECT_FALSE(line.containsPoint({1, 0, 0}));
}

TEST(CollisionTriTest, SuspiciousTriangles) {
    struct Case {
        CVector a, b, c;
        float normalScale;
        bool suspicious;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.0f, false},
        {{0, 0, 0}, {0.04f, 0, 0}, {0, 1, 0}, 1.0f, true},     // an edge under 1/24 ft
        {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.006f, 0}, 1.0f, true}, // area under 1/288 ft²
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1.1f, true},         // normal far from unit
    };
    for (const Case& c : cases) {
        SCollisionTri t = makePrimitiveTri(c.a, c.b, c.c);
        t.setNormal(t.normal() * c.normalScale);
        EXPECT_EQ(t.isSuspicious(), c.suspicious);
    }
}

TEST(CollideNormalizeTest, ReturnsTheFormerLength) {
    struct Case {
        CVector in, out;
        float length;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0f},
        {{0, -3, 0}, {0, -1, 0}, 3.0f},
        {{3, 0, -4}, {0.6f, 0, -0.8f}, 5.0f},
        {{1e30f, 1e30f, 0}, {0.70710677f, 0.70710677f, 0}, 1.4142135e30f}, // no overflow
    };
    for (const Case& c : cases) {
        CVector v = c.in;
        EXPECT_FLOAT_EQ(collide_Normalize(v), c.length);
        EXPECT_FLOAT_EQ(v.x, c.out.x);
        EXPECT_FLOAT_EQ(v.y, c.out.y);
        EXPECT_FLOAT_EQ(v.z, c.out.z);
    }
}

SCollisionBox turnedBox() {
    // Axes turned 90 degrees about y, half extents 1, 2, 3, centre (10, 0, 0).
    const float rot[12] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0};
    const float pos[3] = {10, 0, 0};
    const float sides[3] = {2, 4, 6};
    SCollisionBox b;
    b.setupODE(pos, rot, sides);
    return b;
}

TEST(CollisionBoxTest, VerticesFollowTheBitOrder) {
    const SCollisionBox b = turnedBox();
    float v[24];
    b.computeVertices(v);
    // Vertex 0: all minus; vertex 7: all plus.
    EXPECT_EQ(CVector(v[0], v[1], v[2]), b.centre - b.axis0 * 1 - b.axis1 * 2 - b.axis2 * 3);
    EXPECT_EQ(CVector(v[21], v[22], v[23]), b.centre + b.axis0 * 1 + b.axis1 * 2 + b.axis2 * 3);
    float x, y, z;
    getBoxVertex(x, y, z, b, 5); // plus on axes 0 and 2
    EXPECT_EQ(CVector(x, y, z), b.centre + b.axis0 * 1 - b.axis1 * 2 + b.axis2 * 3);
    CBoundingBox3D box;
    b.calcBoundingBox(box);
    EXPECT_FLOAT_EQ(box.min.x, 10 - 3 - 0.05f);
    EXPECT_FLOAT_EQ(box.max.y, 2 + 0.05f);
    EXPECT_FLOAT_EQ(box.max.z, 1 + 0.05f);
}

TEST(CollisionBoxTest, ContainsPointHasASurfaceBand) {
    const SCollisionBox b = turnedBox();
    // Axis 1 is +y with half extent 2: its upper face is at y = 2.
    struct Case {
        float y;
        int answer;
    };
    const Case cases[] = {{0, -1}, {1.995f, 0}, {2.005f, 0}, {2.02f, 1}, {-2.02f, 1}, {-1.995f, 0}};
    for (const Case& c : cases) EXPECT_EQ(b.containsPoint({10, c.y, 0}), c.answer) << c.y;
}

TEST(CollisionBoxTest, MostParallelFaceOpposesTheDirection) {
    const SCollisionBox b = turnedBox();
    float dot;
    CVector n;
    EXPECT_EQ(b.mostParallelFace(-b.axis1, dot, &n), 3);
    EXPECT_FLOAT_EQ(dot, -1.0f);
    EXPECT_EQ(n, b.axis1);
    EXPECT_EQ(b.mostParallelFace(b.axis2, dot, &n), 4);
    EXPECT_EQ(n, -b.axis2);
    // A zero direction opposes nothing: a defined answer all the same.
    EXPECT_EQ(b.mostParallelFace(vzero, dot, nullptr), 0);
    EXPECT_EQ(dot, 0.0f);
}

TEST(CollisionShapeBoxTest, SweptBoxes) {
    SCollisionSphere s;
    s.setup(CVector(1, 2, 3), 0.5f);
    CBoundingBox3D box;
    s.calcBoundingBox(box, 0.0f, {100, 0, 0});
    EXPECT_FLOAT_EQ(box.max.x, 1.55f); // t = 0 ignores the delta
    s.calcBoundingBox(box, 0.5f, {100, 0, 0});
    EXPECT_FLOAT_EQ(box.max.x, 51.55f);
    EXPECT_FLOAT_EQ(box.min.x, 0.45f);

    SCollisionCapsule c;
    c.setup(CVector(0, 0, 0), CVector(0, 2, 0), 1.0f);
    EXPECT_FLOAT_EQ(c.halfLength, 1.0f);
    EXPECT_EQ(c.axis, CVector(0, 1, 0));
    c.calcBoundingBox(box, 1.0f, {0, 0, 4});
    EXPECT_FLOAT_EQ(box.min.y, -1.05f);
    EXPECT_FLOAT_EQ(box.max.y, 3.05f);
    EXPECT_FLOAT_EQ(box.max.z, 5.05f);

    // Thrown up at 32 ft/s under gravity -32: the apex is 16 ft up at s = 1.
    SCollisionParticle p;
    p.setup({0, 0, 0}, {1, 32, 0}, {0, -32, 0});
    p.calcBoundingBox(box, 1.5f);
    EXPECT_FLOAT_EQ(box.max.y, 16.0f);
    EXPECT_FLOAT_EQ(box.min.y, 0.0f);
    EXPECT_FLOAT_EQ(box.max.x, 1.5f);
    p.calcBoundingBox(box, 0.5f); // before the apex: the end point bounds it
    EXPECT_FLOAT_EQ(box.max.y, 12.0f);
}

TEST(CollisionShapeInstanceTest, PointsMoveDirectionsTurnLengthsStay) {
    CMatrix rot;
    rot.genMatrix(CEulerAngles(0.3f, 1.1f, -0.4f));
    const CVector pos(5, -2, 7);
    SCollisionCapsule c;
    c.setup(CVector(1, 2, 3), CVector(4, 2, 3), 0.25f);
    SCollisionCapsule local;
    local.instance(c, pos, rot);
    const CVector back = rot.xformB2I(local.p0) + pos;
    EXPECT_NEAR(back.x, 1, 1e-5f);
    EXPECT_NEAR(back.y, 2, 1e-5f);
    EXPECT_NEAR(back.z, 3, 1e-5f);
    const CVector axisBack = rot.xformB2I(local.axis);
    EXPECT_NEAR(axisBack.x, 1, 1e-6f);
    EXPECT_EQ(local.radius, 0.25f);
    EXPECT_EQ(local.halfLength, 1.5f);

    SCollisionRay r;
    r.setup(CVector(0, 0, 0), CVector(0, 0, -2));
    SCollisionRay lr;
    lr.instance(r, vzero, rot);
    EXPECT_EQ(lr.length, 2.0f);
    EXPECT_NEAR(lr.dir.lengthSq(), 1.0f, 1e-6f);
}

} // namespace
} // namespace collision_collide_primitive_test
