// Emission shapes: sampling, normals, containment, their keys, the random
// helpers, and the shape and region modules.

#include <gtest/gtest.h>

#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_shapes.h"
#include "sdk/host.h"
#include "tests/particles/pyl_test_text.h"
#include "tools/formats/pyl_writers.h"

#include <cmath>
#include <memory>

namespace particles_pyrelle_shapes_test {

using namespace testsupport;
using pyltest::Replay;
using pyltest::SeededRandom;
using pyltest::TextSource;

namespace {

// The product of two vectors is their dot product, so this is the root of the squared length.
float length(const CVector& v) {
    return std::sqrt(v * v);
}

TEST(PyrelleShapes, RandomHelpersGiveUnitDirectionsAndBallPoints) {
    // The helpers take no generator argument; the seed object in scope decides what they draw,
    // which makes each run repeat the same numbers.
    SeededRandom seed(17);
    for (int i = 0; i < 500; ++i) {
        EXPECT_NEAR(length(pylRandomDirectionVector()), 1.0f, 1e-5f);
        EXPECT_LE(length(pylRandomPointInUnitSphere()), 1.0f + 1e-6f);
    }
}

TEST(PyrelleShapes, BallPointAfterElevenMissesReusesTheLastTry) {
    // A seed whose first eleven tries all fall outside the ball, found by replay.
    uint32_t found = 0;
    float x = 0, y = 0, z = 0;
    // The unit ball fills about 0.52 of its cube, so eleven misses in a row happen for roughly one
    // seed in 3500. The limit leaves ample room, and the search stops at the first hit.
    for (uint32_t candidate = 1; candidate < 3000000 && !found; ++candidate) {
        Replay r(candidate);
        bool inside = false;
        for (int i = 0; i < 11 && !inside; ++i) {
            // The draws must come in the order x, y, z, as in the helper, or the replay would
            // follow a different sequence. After eleven misses these variables still hold the last
            // try, and the formula below uses them.
            x = r.signedUnit();
            y = r.signedUnit();
            z = r.signedUnit();
            inside = x * x + y * y + z * z <= 1.0f;
        }
        if (!inside) found = candidate;
    }
    ASSERT_NE(found, 0u);
    const float pi = 3.14159265f;
    // The last z, from -1 to 1, is mapped to 0 to 1 and becomes the distance from the centre: z =
    // 1 gives k = 0, and z = -1 gives k = 1.
    const float k = 1.0f - std::sqrt(0.5f * z + 0.5f);
    // The last x serves as the z component of a unit direction, and side is what remains for the
    // xy plane. The last y gives the angle, from 0 to a full turn. The direction has length 1, so
    // the point has length k and cannot leave the ball.
    const float side = std::sqrt(1.0f - x * x);
    SeededRandom seed(found);
    const CVector p = pylRandomPointInUnitSphere();
    EXPECT_NEAR(p.x, side * k * std::cos(pi * y + pi), 1e-5f);
    EXPECT_NEAR(p.y, side * k * std::sin(pi * y + pi), 1e-5f);
    EXPECT_NEAR(p.z, x * k, 1e-5f);
    EXPECT_LE(length(p), 1.0f);
}

TEST(PyrelleShapes, SphereSurfaceAndHemisphere) {
    SeededRandom seed(23);
    CPyrelleSphere sphere;
    sphere.radius = 2;
    sphere.surfaceOnly = true;
    for (int i = 0; i < 300; ++i) {
        EXPECT_NEAR(length(sphere.getPoint()), 2.0f, 1e-5f);
        CVector p, n;
        sphere.getPointAndNormal(&p, &n);
        EXPECT_NEAR(length(p), 2.0f, 1e-5f);
        // On a sphere about the origin the normal is the point divided by the radius, here 2.
        EXPECT_NEAR(n.x, p.x / 2, 1e-6f);
        EXPECT_NEAR(n.y, p.y / 2, 1e-6f);
        EXPECT_NEAR(n.z, p.z / 2, 1e-6f);
    }
    // The hemisphere is the half with y at or above 0, unlike the cylinder and cone, whose axis is
    // z. Both the point and its normal must stay in that half, for surface and volume sampling
    // alike. The radius is left at its default of 1.
    for (const bool surface : {true, false}) {
        CPyrelleSphere half;
        half.hemisphere = true;
        half.surfaceOnly = surface;
        for (int i = 0; i < 300; ++i) {
            EXPECT_GE(half.getPoint().y, 0.0f);
            CVector p, n;
            half.getPointAndNormal(&p, &n);
            EXPECT_GE(p.y, 0.0f);
            EXPECT_GE(n.y, 0.0f);
            EXPECT_LE(length(p), 1.0f + 1e-5f);
            EXPECT_NEAR(length(n), 1.0f, 1e-5f);
        }
    }
}

TEST(PyrelleShapes, ContainmentByCase) {
    CPyrelleSphere sphere;
    sphere.radius = 2;
    CPyrelleSphere half;
    half.hemisphere = true;
    CPyrelleBox box;
    // The size is the full extent, so the box reaches 1, 2 and 3 from the centre, and the corner
    // (1, -2, 3) still counts as inside.
    box.size = CVector(2, 4, 6);
    CPyrelleCylinder cylinder;
    cylinder.radius = 1;
    // The height is centred on the origin: z runs from -1 to 1.
    cylinder.height = 2;
    CPyrelleCone cone;
    // radius1 belongs to the bottom at z = -0.5 and radius2 to the top at z = 0.5. At z = 0 the
    // cone is 0.5 wide and holds x = 0.4; at z = -0.25 it is 0.25 wide and does not.
    cone.radius1 = 0;
    cone.radius2 = 1;
    cone.height = 1;
    CPyrelleCone flat;
    // Without height there is no fraction along the axis to take a radius from, and the answer is
    // false even at the origin.
    flat.height = 0;
    CPyrelleDisk disk;
    CPyrellePoint point;
    CPyrelleInfiniteVolume infinite;
    const struct {
        const char* what;
        CPyrelleShape* shape;
        CVector p;
        bool inside;
    } cases[] = {
        {"sphere on its surface", &sphere, {0, 2, 0}, true},
        {"sphere just outside", &sphere, {0, 2.001f, 0}, false},
        {"hemisphere above", &half, {0, 0.5f, 0}, true},
        {"hemisphere below", &half, {0, -0.001f, 0}, false},
        {"box corner", &box, {1, -2, 3}, true},
        {"box beyond x", &box, {1.01f, 0, 0}, false},
        {"box beyond -y", &box, {0, -2.01f, 0}, false},
        {"box beyond z", &box, {0, 0, 3.01f}, false},
        {"cylinder top rim", &cylinder, {1, 0, 1}, true},
        {"cylinder above", &cylinder, {0, 0, 1.001f}, false},
        {"cylinder beside", &cylinder, {0.8f, 0.61f, 0}, false},
        {"cone middle", &cone, {0.4f, 0, 0}, true},
        {"cone narrower below", &cone, {0.4f, 0, -0.25f}, false},
        {"cone apex", &cone, {0, 0, -0.5f}, false}, // radius 0 there
        {"cone top", &cone, {0, 1, 0.5f}, true},
        {"cone above", &cone, {0, 0, 0.51f}, false},
        {"cone of no height", &flat, {0, 0, 0}, false},
        {"disk", &disk, {0, 0, 0}, false},
        {"point", &point, {0, 0, 0}, false},
        {"infinite volume", &infinite, {0, 0, 0}, false},
    };
    // Disk, point and infinite volume answer false even for the origin, so containment cannot be
    // used with them, whatever the last one's name suggests.
    for (const auto& c : cases) EXPECT_EQ(c.shape->containsPoint(c.p), c.inside) << c.what;
}

TEST(PyrelleShapes, BoxPointsNormalsAndFaces) {
    SeededRandom seed(31);
    CPyrelleBox box;
    // With no extent in z, the normal is decided between x and y, and the points must still pass
    // the box's own containment test.
    box.size = CVector(1.8f, 3.6f, 0);
    for (int i = 0; i < 300; ++i) {
        CVector p, n;
        box.getPointAndNormal(&p, &n);
        EXPECT_TRUE(box.containsPoint(p));
        // The axis of the largest component, with its sign; z for a tie.
        const float ax = std::fabs(p.x), ay = std::fabs(p.y), az = std::fabs(p.z);
        // For p = (0.5, -1.2, 0), y is larger than x and z, so the normal is (0, -1, 0).
        const CVector expected = ax > ay && ax > az ? CVector(p.x > 0 ? 1.f : -1.f, 0, 0)
                                 : ay > az          ? CVector(0, p.y > 0 ? 1.f : -1.f, 0)
                                                    : CVector(0, 0, p.z > 0 ? 1.f : -1.f);
        EXPECT_EQ(n.x, expected.x);
        EXPECT_EQ(n.y, expected.y);
        EXPECT_EQ(n.z, expected.z);
    }
    CPyrelleBox point; // size 0: every component ties, and z takes it
    point.size = CVector(0, 0, 0);
    CVector p, n;
    point.getPointAndNormal(&p, &n);
    // The sign test is "greater than 0", so a zero component gives the negative direction.
    EXPECT_EQ(n.z, -1.0f);

    CPyrelleBox oneWay;
    // This setting overrides the choice by largest component: the normal is +z on whichever face
    // the point lies.
    oneWay.oneDirectionNormals = true;
    oneWay.surfaceOnly = true;
    for (int i = 0; i < 50; ++i) {
        oneWay.getPointAndNormal(&p, &n);
        EXPECT_EQ(n.z, 1.0f);
        EXPECT_EQ(n.x, 0.0f);
        // On a face: one component at half the size.
        EXPECT_TRUE(std::fabs(p.x) == 0.5f || std::fabs(p.y) == 0.5f || std::fabs(p.z) == 0.5f);
    }
}

TEST(PyrelleShapes, ConeOfEqualRadiiIsACylinder) {
    CPyrelleCone cone;
    cone.radius1 = cone.radius2 = 1.5f;
    cone.height = 2;
    CPyrelleCylinder cylinder;
    cylinder.radius = 1.5f;
    cylinder.height = 2;
    for (const bool surface : {false, true}) {
        cone.surfaceOnly = cylinder.surfaceOnly = surface;
        // The same seed must give both shapes the same draws in the same order. An extra or
        // reordered draw in one of them would break the exact equality below, even if its points
        // were still well spread.
        for (uint32_t s = 1; s < 40; ++s) {
            CVector a, an, b, bn;
            {
                // Each seed object lives in its own block, so the cylinder starts again from the
                // beginning of the sequence.
                SeededRandom seed(s);
                cone.getPointAndNormal(&a, &an);
            }
            {
                SeededRandom seed(s);
                cylinder.getPointAndNormal(&b, &bn);
            }
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.z, b.z);
            EXPECT_EQ(an.x, bn.x);
        }
    }
}

TEST(PyrelleShapes, SampledPointsLieInTheirShapes) {
    SeededRandom seed(47);
    CPyrelleCone cone;
    cone.radius1 = 0.5f;
    cone.radius2 = 2;
    cone.height = 3;
    CPyrelleCylinder cylinder;
    cylinder.radius = 2;
    cylinder.height = 1;
    for (int i = 0; i < 300; ++i) {
        CVector p, n;
        cone.getPointAndNormal(&p, &n);
        // The fraction up the cone, 0 at z = -1.5 and 1 at z = 1.5. The radius there is 0.5 +
        // 1.5t, so z = 0 gives t = 0.5 and a radius of 1.25.
        const float t = (1.5f + p.z) / 3.0f;
        EXPECT_LE(std::sqrt(p.x * p.x + p.y * p.y), 0.5f + 1.5f * t + 1e-4f);
        EXPECT_NEAR(length(n), 1.0f, 1e-5f);
        EXPECT_LT(n.z, 0.0f); // widening upwards: the side faces down
        cylinder.getPointAndNormal(&p, &n);
        EXPECT_TRUE(cylinder.containsPoint(p));
        // The side of a cylinder is upright, so its normals have no z part, even for points
        // sampled inside the volume.
        EXPECT_EQ(n.z, 0.0f);
    }
    // Surface points lie on the slanted side itself: the distance from the axis must equal the
    // radius at that height, so none falls within the end caps.
    cone.surfaceOnly = true;
    for (int i = 0; i < 100; ++i) {
        const CVector p = cone.getPoint();
        const float t = (1.5f + p.z) / 3.0f;
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 0.5f + 1.5f * t, 1e-4f);
    }
}

TEST(PyrelleShapes, DiskPointsAndNormals) {
    SeededRandom seed(53);
    CPyrelleDisk disk;
    disk.radius = 2;
    disk.thickness = 0.1f;
    int up = 0, down = 0;
    disk.twoSided = true;
    for (int i = 0; i < 400; ++i) {
        CVector p, n;
        disk.getPointAndNormal(&p, &n);
        EXPECT_LE(std::sqrt(p.x * p.x + p.y * p.y), 2.0f + 1e-5f);
        // The bound is the full thickness to either side of the disk's plane.
        EXPECT_LE(std::fabs(p.z), 0.1f);
        (n.z > 0 ? up : down)++;
        EXPECT_EQ(std::fabs(n.z), 1.0f);
    }
    // Each side is required to get only a quarter of the 400 normals, far below an even split, so
    // the check does not hang on the exact seed.
    EXPECT_GT(up, 100);
    EXPECT_GT(down, 100);
    // Ring normals need not point along z, so only their length is checked from here on.
    disk.ringNormals = true;
    for (int i = 0; i < 50; ++i) {
        CVector p, n;
        disk.getPointAndNormal(&p, &n);
        EXPECT_NEAR(length(n), 1.0f, 1e-5f);
    }
}

TEST(PyrelleShapes, CreationByTypeAndKeys) {
    const struct {
        int type;
        std::vector<PylEntry> keys;
    } cases[] = {
        {1, {}},
        {2, {}},
        {3, {pylProp("radius", "3"), pylProp("hemisphere", "1")}},
        {4, {pylProp("size", pylVector(1, 2, 3)), pylProp("oneDirectionNormals", "1")}},
        {5, {pylProp("radius", "3"), pylProp("height", "4")}},
        {6, {pylProp("radius", "3"), pylProp("twoSided", "1"), pylProp("ringNormals", "0")}},
        {7, {pylProp("radius1", "3"), pylProp("radius2", "5"), pylProp("height", "4")}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CPyrelleShape> shape(CPyrelleShape::createNewShape(c.type));
        ASSERT_EQ(shape->getType(), c.type);
        EXPECT_GE(shape->getMemorySizeInBytes(), static_cast<int>(sizeof(CPyrelleShape)));
        std::vector<PylEntry> keys = {pylProp("surfaceOnly", "1"), pylProp("thickness", "0.5")};
        // The common keys go in front, since the base part of a shape is read before the shape's
        // own keys.
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        {
            TextSource src(buildPylEntries(keys));
            DynamicString error;
            ASSERT_TRUE(shape->readText(src.reader, error)) << c.type << ": " << error.c_str();
            EXPECT_TRUE(shape->surfaceOnly);
            EXPECT_EQ(shape->thickness, 0.5f);
        }
        // Types 1 and 2 have no keys of their own and are left out of the missing-key check.
        if (!c.keys.empty()) { // the last key missing fails the read
            keys.pop_back();
            TextSource src(buildPylEntries(keys));
            DynamicString error;
            std::unique_ptr<CPyrelleShape> again(CPyrelleShape::createNewShape(c.type));
            EXPECT_FALSE(again->readText(src.reader, error)) << c.type;
            EXPECT_NE(std::string(error.c_str()).find("Parse error"), std::string::npos) << error.c_str();
        }
    }
    CPyrelleCone cone;
    TextSource src(
        buildPylEntries({pylProp("surfaceOnly", "0"), pylProp("thickness", "0"), pylProp("radius1", "3"),
                         pylProp("radius2", "5"), pylProp("height", "4")}));
    DynamicString error;
    ASSERT_TRUE(cone.readText(src.reader, error));
    // Three different values, so two keys stored in each other's fields would show.
    EXPECT_EQ(cone.radius1, 3.0f);
    EXPECT_EQ(cone.radius2, 5.0f);
    EXPECT_EQ(cone.height, 4.0f);
    // The checked version returns null for the numbers just outside 1 to 7, which lets a reader
    // report an error. The unchecked one ends the process for the same numbers.
    EXPECT_EQ(CPyrelleShape::createNewShapeChecked(0), nullptr);
    EXPECT_EQ(CPyrelleShape::createNewShapeChecked(8), nullptr);
}

TEST(PyrelleShapesDeathTest, UnknownShapeTypeIsFatal) {
    // The call runs in a child process, since it does not return. The pattern is matched against
    // what the child writes to stderr, so the wording and line breaks of the message are part of
    // the test.
    EXPECT_EXIT(CPyrelleShape::createNewShape(8), testing::ExitedWithCode(host::kExitFatal),
                "Msg: Unknown Pyrelle shape type\nFile: pyrelle_shapes\nLine: 58\n");
    EXPECT_EXIT(CPyrelleShape::createNewShape(0), testing::ExitedWithCode(host::kExitFatal),
                "Unknown Pyrelle shape type");
}

TEST(PyrelleShapes, ShapeModulesTestPointsInTheirFrameAndRegionsJoinThem) {
    CEffect effect;
    effect.frames.frames.add(effect.frames.createNewReferenceFrame(ePylEffectFrame));
    effect.frames.frames[0]->index = 0;

    auto* sphere = new CSphereShapeModule;
    auto* box = new CBoxShapeModule;
    auto* region = new CPyrelleRegion;
    // The casts give the list one common pointer type. The region is added first and so gets the
    // lowest index; the effect owns all three, and the attach calls below only build the tree.
    for (CPyrelleModule* m : {static_cast<CPyrelleModule*>(region), static_cast<CPyrelleModule*>(sphere),
                              static_cast<CPyrelleModule*>(box)})
        ASSERT_TRUE(effect.addModule(m));
    // Frame 0 moves with the effect instance, while -2 is the world and stays put.
    sphere->frame = effect.frames.getFrame(0);
    box->frame = effect.frames.getFrame(-2);
    // The module makes its own shape, so only the size is set. A size of 2 makes the box reach
    // from -1 to 1.
    static_cast<CPyrelleBox*>(box->moduleShape)->size = CVector(2, 2, 2);
    ASSERT_TRUE(region->attachChildModule(sphere));
    ASSERT_TRUE(region->attachChildModule(box));
    ASSERT_TRUE(effect.attachChildModule(region));
    EXPECT_EQ(sphere->getType(), 26);
    EXPECT_EQ(box->getType(), 27);
    EXPECT_EQ(CCylinderShapeModule().getType(), 28);
    EXPECT_EQ(CConeShapeModule().getType(), 29);
    EXPECT_EQ(region->getType(), 25);
    EXPECT_EQ(region->moduleFlags, 2);
    EXPECT_EQ(sphere->moduleFlags, 2);

    CEffectInstance instance;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    instance.position = CVector(10, 0, 0);
    // The transforms are computed after the position is set, because the sphere's test goes
    // through its frame; computed earlier, they would not know of the move to x = 10.
    effect.frames.computeAllXForms(0, &instance);

    // Points are given in world space. The sphere has its default radius of 1 around x = 10, so
    // 10.9 is in and 11.1 is out. The region contains a point when at least one of its children
    // does.
    const struct {
        CVector p;
        bool sphere, box, region;
    } cases[] = {
        {{10.9f, 0, 0}, true, false, true}, // the sphere sits at the instance
        {{11.1f, 0, 0}, false, false, false},
        {{0.5f, 0, 0}, false, true, true}, // the box in the world
        {{1.01f, 0, 0}, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sphere->containsPoint(&instance, c.p), c.sphere) << c.p.x;
        EXPECT_EQ(box->containsPoint(&instance, c.p), c.box) << c.p.x;
        EXPECT_EQ(region->containsPoint(&instance, c.p), c.region) << c.p.x;
    }
    // The instance is released while the effect and its modules still exist.
    instance.release();
}

} // namespace
} // namespace particles_pyrelle_shapes_test
