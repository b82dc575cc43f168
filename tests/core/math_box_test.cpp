// Axis-aligned bounding boxes and the oriented box overlap test.

#include <gtest/gtest.h>

#include "core/box3d.h"
#include "core/mathutil.h"
#include "core/xform.h"

#include <cmath>

namespace core_math_box_test {
namespace {

CBoundingBox3D box(CVector lo, CVector hi) {
    CBoundingBox3D b;
    b.min = lo;
    b.max = hi;
    return b;
}

const CBoundingBox3D kUnit = box({0, 0, 0}, {1, 1, 1});

void expectBox(const CBoundingBox3D& b, CVector lo, CVector hi, float tol = 0.0f) {
    EXPECT_NEAR(b.min.x, lo.x, tol);
    EXPECT_NEAR(b.min.y, lo.y, tol);
    EXPECT_NEAR(b.min.z, lo.z, tol);
    EXPECT_NEAR(b.max.x, hi.x, tol);
    EXPECT_NEAR(b.max.y, hi.y, tol);
    EXPECT_NEAR(b.max.z, hi.z, tol);
}

TEST(MathBox, EmptyAndGrowing) {
    static_assert(sizeof(CBoundingBox3D) == 24);
    CBoundingBox3D b;
    b.empty();
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.min.x, 9.999999933815813e36f);
    EXPECT_EQ(b.max.y, -1e37f);
    b.add(CVector(1, -2, 3));
    expectBox(b, {1, -2, 3}, {1, -2, 3});
    EXPECT_FALSE(b.isEmpty());
    b.add(CVector(-1, 0, 5));
    expectBox(b, {-1, -2, 3}, {1, 0, 5});
    CBoundingBox3D e;
    e.empty();
    const CBoundingBox3D before = b;
    b.add(e); // adding an empty box changes nothing
    expectBox(b, before.min, before.max);
    e.add(b); // adding to an empty box copies
    expectBox(e, before.min, before.max);
    b.add(CVector(0, 10, 0), 1.0f);
    expectBox(b, {-1, -2, -1}, {1, 11, 5});
    EXPECT_TRUE(box({0, 0, 0}, {1, -1, 1}).isEmpty()); // one crossed axis is enough
    EXPECT_FALSE(box({0, 0, 0}, {0, 0, 0}).isEmpty());

    CBoundingBox3D grown = kUnit;
    grown.expand(0.5f);
    expectBox(grown, {-0.5f, -0.5f, -0.5f}, {1.5f, 1.5f, 1.5f});
}

TEST(MathBox, SizeAdjustments) {
    CBoundingBox3D b = box({0, 0, 0}, {1, 5, 2});
    b.ensureMinimumSize(2);
    expectBox(b, {-0.5f, 0, 0}, {1.5f, 5, 2});
    CBoundingBox3D s = kUnit;
    s.shrink(1, 0.5f); // inside out, then recentred at 0.5 wide
    expectBox(s, {0.25f, 0.25f, 0.25f}, {0.75f, 0.75f, 0.75f});
    CBoundingBox3D t = box({0, 0, 0}, {4, 4, 4});
    t.shrink(1, 0.5f);
    expectBox(t, {1, 1, 1}, {3, 3, 3});
}

TEST(MathBox, Reading) {
    const CBoundingBox3D b = box({-1, 0, 2}, {3, 4, 6});
    EXPECT_EQ(b.center(), CVector(1, 2, 4));
    EXPECT_EQ(b.size(), CVector(4, 4, 4));
    EXPECT_EQ(b.corner(0), b.min);
    EXPECT_EQ(b.corner(7), b.max);
    EXPECT_EQ(b.corner(1), CVector(3, 0, 2));
    EXPECT_EQ(b.corner(6), CVector(-1, 4, 6));
    EXPECT_EQ(b.closestPointTo({10, 1, -5}), CVector(3, 1, 2));
    EXPECT_EQ(box({-1, 0, 0}, {2, 0, 0}).computeBoundingSphereRadiusFromOrigin(), 2.0f);
    EXPECT_EQ(box({-3, -4, 0}, {1, 1, 0}).computeBoundingSphereRadiusFromOrigin(), 5.0f);

    // Three draws, z first: reseeding and drawing by hand gives the same point.
    gRandomNumber = 1234;
    const CVector p = b.randomPoint();
    gRandomNumber = 1234;
    const float z = fRand(2, 6), y = fRand(0, 4), x = fRand(-1, 3);
    EXPECT_EQ(p, CVector(x, y, z));
    EXPECT_TRUE(b.contains(p));
}

TEST(MathBox, PointTests) {
    struct Case {
        CVector p;
        int code;
        bool inside;
        float distanceSq;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0, true, 0}, {{1, 0.5f, 0}, 0, true, 0}, // on a face and an edge
        {{-1, 2, 0.5f}, 1 | 8, false, 2}, {{2, -1, 3}, 2 | 4 | 32, false, 1 + 1 + 4},
        {{0.5f, 0.5f, -3}, 16, false, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kUnit.codePoint(c.p), c.code);
        EXPECT_EQ(kUnit.contains(c.p), c.inside);
        EXPECT_EQ(kUnit.distanceSqToPoint(c.p), c.distanceSq);
    }
}

TEST(MathBox, SphereAndPlane) {
    struct SphereCase {
        CVector c;
        float r;
        bool hits;
    };
    const SphereCase spheres[] = {
        {{2, 0.5f, 0.5f}, 1.0f, true}, // touching counts
        {{2, 0.5f, 0.5f}, 0.99f, false}, {{0.5f, 0.5f, 0.5f}, 0.01f, true},
        {{2, 2, 0.5f}, 1.5f, true},                                // corner distance sqrt 2
        {{2, 2, 0.5f}, 1.4f, false},     {{2, 2, 2}, 1.7f, false}, // corner distance sqrt 3
        {{0.5f, 3, 0.5f}, 1.5f, false},
    };
    for (const SphereCase& s : spheres) EXPECT_EQ(kUnit.intersectsSphere(s.c, s.r), s.hits) << s.r;

    struct PlaneCase {
        CVector n;
        float d;
        int side;
    };
    const PlaneCase planes[] = {
        {{0, 1, 0}, 0, 1},  // resting on the plane from above
        {{0, 1, 0}, 1, -1}, // touching from below
        {{0, 1, 0}, 0.5f, 0}, {{0, -1, 0}, 0, -1}, {{1, 1, 0}, 2.5f, -1}, {{1, 1, 0}, 1.5f, 0},
    };
    for (const PlaneCase& p : planes) EXPECT_EQ(kUnit.classifyPlane(p.n, p.d), p.side) << p.d;
}

TEST(MathBox, Segments) {
    struct Case {
        CVector origin, delta;
        float t;
        CVector normal;
    };
    const Case cases[] = {
        {{-2, 0.5f, 0.5f}, {4, 0, 0}, 0.5f, {-1, 0, 0}},
        {{-2, 0.5f, 0.5f}, {1, 0, 0}, 1e37f, {}},  // too short
        {{-2, 0.5f, 0.5f}, {-4, 0, 0}, 1e37f, {}}, // away from the box
        {{0.5f, 3, 0.5f}, {0, -4, 0}, 0.5f, {0, 1, 0}},
        {{-1, -1, 0.5f}, {2, 2, 0}, 0.5f, {-1, 0, 0}}, // through an edge: x wins the tie
        {{-1, 2, 0.5f}, {4, 0, 0}, 1e37f, {}},         // passes above
        {{-1, 0.5f, 5}, {4, 0, -8}, 0.5f, {0, 0, 1}},  // enters through the far z face
    };
    for (const Case& c : cases) {
        CVector normal(9, 9, 9);
        EXPECT_EQ(kUnit.rayIntersect(c.origin, c.delta, &normal), c.t);
        if (c.t < 1e37f) {
            EXPECT_EQ(normal, c.normal);
        }
        EXPECT_EQ(kUnit.rayIntersect(c.origin, c.delta, nullptr), c.t);
    }
    CVector normal;
    EXPECT_EQ(kUnit.rayIntersect({0.5f, 0.5f, 0.5f}, {0, 3, 4}, &normal), 0.0f);
    CVector away(0, -3, -4);
    away.normalize();
    EXPECT_EQ(normal, away); // from inside: -delta normalised
    EXPECT_EQ(kUnit.rayIntersect({0.5f, 0.5f, 0.5f}, {0, 0, 0}, &normal), 0.0f);
    EXPECT_EQ(normal, vzero);
}

TEST(MathBox, TransformedBox) {
    const CBoundingBox3D cube = box({-1, -1, -1}, {1, 1, 1});
    CXForm X;
    X.setupLocalToParent({10, 0, 0}, CEulerAngles(0, kPi / 4, 0));
    CBoundingBox3D b;
    b.setToTransformedBox(cube, X);
    const float r = std::sqrt(2.0f);
    expectBox(b, {10 - r, -1, -r}, {10 + r, 1, r}, 1e-5f);
    // Tight: every corner of the moved box lies inside, some on each face.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(box(b.min - CVector(1e-5f, 1e-5f, 1e-5f), b.max + CVector(1e-5f, 1e-5f, 1e-5f))
                        .contains(cube.corner(i) * X));
    // In place gives the same result as into another box.
    CBoundingBox3D self = cube;
    self.setToTransformedBox(self, X);
    expectBox(self, b.min, b.max);
    // A mirroring transform swaps the roles of min and max.
    CXForm mirror;
    mirror.setupScaleAboutPoint({-2, 1, 1}, vzero);
    CBoundingBox3D m;
    m.setToTransformedBox(box({1, 0, 0}, {3, 1, 1}), mirror);
    expectBox(m, {-6, 0, 0}, {-2, 1, 1});
}

TEST(MathBox, OrientedBoxesIntersect) {
    const CBoundingBox3D cube = box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    CMatrix identity, turned;
    identity.identity();
    turned.genMatrix(CEulerAngles(0, kPi / 4, 0));
    struct Case {
        CVector posB;
        const CMatrix* RB;
        bool overlaps;
    };
    const Case cases[] = {
        {{1.1f, 0, 0}, &turned, true}, // the turned cube's edge reaches x = 0.393
        {{1.3f, 0, 0}, &turned, false},    {{0.99f, 0, 0}, &identity, true},
        {{1.01f, 0, 0}, &identity, false}, {{0.9f, 0.9f, 0.9f}, &identity, true},
        {{0, 0, 0}, &turned, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxesIntersect(cube, vzero, identity, cube, c.posB, *c.RB), c.overlaps) << c.posB.x;
        EXPECT_EQ(boxesIntersect(cube, c.posB, *c.RB, cube, vzero, identity), c.overlaps) << c.posB.x;
    }
    // Off-centre body boxes: centres far from the origins of their frames.
    const CBoundingBox3D shifted = box({4.5f, -0.5f, -0.5f}, {5.5f, 0.5f, 0.5f});
    EXPECT_TRUE(boxesIntersect(shifted, {-5, 0, 0}, identity, cube, vzero, identity));
    EXPECT_FALSE(boxesIntersect(shifted, vzero, identity, cube, vzero, identity));
    // Edge against edge: a ridge along x under a ridge along z. From 1.414 to
    // about 1.915 apart only the cross axis x cross z separates them.
    CMatrix a, b;
    a.genMatrix(CEulerAngles(kPi / 4, 0, 0));
    b.genMatrix(CEulerAngles(0, 0, kPi / 4));
    EXPECT_FALSE(boxesIntersect(cube, vzero, a, cube, {0, 1.6f, 0}, b));
    EXPECT_TRUE(boxesIntersect(cube, vzero, a, cube, {0, 1.3f, 0}, b));
}

} // namespace
} // namespace core_math_box_test
