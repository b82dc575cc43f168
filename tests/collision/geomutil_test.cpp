// The geoms actors build from their models: one shape from a bounding box,
// geoms measured from named collision parts, convex hulls, lists of
// descriptions, the stored description, and game queries answered against
// the geoms.

#include <gtest/gtest.h>

#include <cstring>

#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/scratch.h"
#include "physics/collision_std.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/model.h"
#include "tests/collision/geom_world.h"
#include "tests/support/prop_rig.h"

namespace collision_geomutil_test {
namespace {

// Builds geoms through the container's two setup calls, one taking a model, a type and a bounding
// box and the other a list of descriptions, then reads back what they made. The container, the
// body, the centre of mass and the message buffer come from the fixture, so the cases inside one
// test share them. Tests that loop over cases call setup again on the same container, and the
// counts and classes they check hold only if each setup replaces what the last one built. The last
// test places the geoms and sends ray queries at them.
CBoundingBox3D box(const CVector& lo, const CVector& hi) {
    CBoundingBox3D b;
    b.min = lo;
    b.max = hi;
    return b;
}

using GeomContainer = GeomWorld;

// The null model and null body leave the bounding box as the only source of shape and placement,
// so the same box can be run through four types.
TEST_F(GeomContainer, EachKindFromABoundingBoxIsOneShapeAtTheBoxCentre) {
    const CBoundingBox3D b = box({-1, 0, -2}, {1, 4, 2}); // 2 x 4 x 4
    struct Case {
        EGeomType type;
        int geomClass;
    } cases[] = {{eGeomTypeBox, kBoxClass},
                 {eGeomTypeSphere, kSphereClass},
                 {eGeomTypeCapsule, kCapsuleClass},
                 {eGeomTypeCylinder, kCylinderClass}};
    for (const Case& c : cases) {
        ASSERT_TRUE(container.setup(static_cast<const CModel*>(nullptr), nullptr, 1.0f, c.type, b, 4, 0x50D6,
                                    &centre, err))
            << c.type << " " << err;
        EXPECT_EQ(container.getGeomCount(), 1);
        ASSERT_NE(container.singleGeom, nullptr);
        EXPECT_EQ(container.getGeom(5), container.singleGeom) << "single mode answers every index";
        EXPECT_EQ(GeomGetClass(container.singleGeom), c.geomClass);
        // The centre is the midpoint of the box on each axis: (-1 + 1) / 2 = 0, (0 + 4) / 2 = 2
        // and (-2 + 2) / 2 = 0.
        EXPECT_EQ(centre, CVector(0, 2, 0));
        // The recorded size is the measured one; the extra 0.025 goes only into the geom's own
        // dimensions.
        EXPECT_EQ(container.singleSize, CVector(2, 4, 4));
        EXPECT_EQ(container.singleGeom->categoryBits, 4u);
        EXPECT_EQ(container.singleGeom->collideBits, 0x50D6u);
    }
    // Each shape is 0.025 ft larger than measured.
    ASSERT_TRUE(container.setup(static_cast<const CModel*>(nullptr), nullptr, 1.0f, eGeomTypeBox, b, 4, 0,
                                &centre, err));
    float sides[3];
    GeomBoxGetLengths(container.singleGeom, sides);
    EXPECT_FLOAT_EQ(sides[0], 2.025f);
    EXPECT_FLOAT_EQ(sides[1], 4.025f);
    ASSERT_TRUE(container.setup(static_cast<const CModel*>(nullptr), nullptr, 1.0f, eGeomTypeCapsule, b, 4, 0,
                                &centre, err));
    float radius = 0, length = 0;
    GeomCapsuleGetParams(container.singleGeom, &radius, &length);
    // Half the x size plus the margin: 2 / 2 + 0.025.
    EXPECT_FLOAT_EQ(radius, 1.025f);
    EXPECT_FLOAT_EQ(length, 2.025f); // 0.025 + size.z - size.x
}

// The sizes sit close to what setup refuses: a box side of 0.05, and a capsule whose z exceeds its
// x by only 0.05. The last three rows have valid boxes and fail because there is no model to take
// parts from.
TEST_F(GeomContainer, BadSizesAndUnbuiltKindsFailWithTheirMessages) {
    struct Case {
        EGeomType type;
        CBoundingBox3D b;
        const char* message;
    } cases[] = {
        {eGeomTypeBox, box({0, 0, 0}, {1, 0.05f, 1}), "Invalid size: 1,0.05,1"},
        {eGeomTypeCapsule, box({0, 0, 0}, {1, 1, 1.05f}), "Invalid bounding box for capsule: X:1.000000"},
        {eGeomTypeCollisionParts, box({0, 0, 0}, {1, 1, 1}), "Must have at least one geom"},
        {eGeomTypeConvex, box({0, 0, 0}, {1, 1, 1}), "Can't find single collision part for convex hull"},
        {eGeomTypeFirstCollisionPart, box({0, 0, 0}, {1, 1, 1}), "ODE Mesh - No Collision Parts in Model"},
    };
    for (const Case& c : cases) {
        // Clearing the buffer keeps a message left by the previous row from satisfying this row's
        // search.
        std::memset(err, 0, sizeof err);
        EXPECT_FALSE(container.setup(static_cast<const CModel*>(nullptr), nullptr, 1.0f, c.type, c.b, 4, 0,
                                     &centre, err));
        EXPECT_NE(std::strstr(err, c.message), nullptr) << err;
        EXPECT_EQ(container.getGeomCount(), 0);
    }
    // Type 0 builds nothing and succeeds.
    EXPECT_TRUE(container.setup(static_cast<const CModel*>(nullptr), nullptr, 1.0f, eGeomTypeNone,
                                box({0, 0, 0}, {1, 1, 1}), 4, 0, &centre, err));
    EXPECT_EQ(container.getSingleGeom(), nullptr);
}

TEST_F(GeomContainer, TypeSevenIsTheFirstCollisionPartsHullAsStoredWithTheBodysMass) {
    ASSERT_TRUE(testsupport::cacheBoxModel("geomutil_crate.smf", {-1, 0, -1}, {1, 3, 1}, true));
    const CModel* model = CModelCache::findByName("geomutil_crate.smf");
    ASSERT_NE(model, nullptr);
    body = BodyCreate(gPhysics->world);
    // The 9 x 9 x 9 box is a decoy: this type measures the model's hull, so none of its numbers
    // may show up in the results below.
    ASSERT_TRUE(container.setup(model, body, 5.0f, eGeomTypeFirstCollisionPart, box({0, 0, 0}, {9, 9, 9}), 4,
                                0, &centre, err))
        << err;
    ASSERT_NE(container.singleGeom, nullptr);
    EXPECT_EQ(GeomGetClass(container.singleGeom), kConvexClass);
    EXPECT_EQ(centre, CVector(0, 0, 0)) << "the hull keeps the model's origin";
    // Each axis takes its farthest distance from the origin, doubled. The hull spans y from 0 to
    // 3, so y gives 2 * 3 = 6 although the hull is only 3 tall.
    EXPECT_EQ(container.singleSize, CVector(2, 6, 2)) << "twice the reach from the origin";
    EXPECT_EQ(GeomGetBody(container.singleGeom), body);
    EXPECT_FLOAT_EQ(BodyGetMassValue(body), 5.0f);
    EXPECT_EQ(container.singleGeom->categoryBits, 4u);
    EXPECT_EQ(container.singleGeom->collideBits, 0u);
}

TEST_F(GeomContainer, ARotatedOrSecondDescriptionMakesAListAboutTheCentreOfMass) {
    SGeomInfo infos[2];
    for (SGeomInfo& i : infos) {
        i.kind = eGeomTypeBox;
        i.size = CVector(2, 2, 2);
    }
    // Two boxes of equal size weigh the same, so the centre of mass is halfway between them: x =
    // (-2 + 2) / 2 = 0 and z = (0 + 4) / 2 = 2.
    infos[0].centre = CVector(-2, 0, 0);
    infos[1].centre = CVector(2, 0, 4);
    body = BodyCreate(gPhysics->world);
    ASSERT_TRUE(container.setup(2, infos, body, 10.0f, 4, 0, &centre, err)) << err;
    // In list mode the single pointer stays null, so code that handles both modes has to go
    // through getGeom.
    EXPECT_EQ(container.singleGeom, nullptr);
    EXPECT_EQ(container.getGeomCount(), 2);
    EXPECT_FLOAT_EQ(centre.x, 0.0f);
    EXPECT_FLOAT_EQ(centre.z, 2.0f);
    // The transforms sit about the centre of mass, the body's origin.
    const float* p0 = GeomGetTransformPosition(container.getGeom(0));
    const float* p1 = GeomGetTransformPosition(container.getGeom(1));
    // Each position is the description's centre less the centre of mass: z is 0 - 2 = -2 for the
    // first box and 4 - 2 = 2 for the second.
    EXPECT_FLOAT_EQ(p0[0], -2.0f);
    EXPECT_FLOAT_EQ(p0[2], -2.0f);
    EXPECT_FLOAT_EQ(p1[0], 2.0f);
    EXPECT_FLOAT_EQ(p1[2], 2.0f);
    EXPECT_FLOAT_EQ(BodyGetMassValue(body), 10.0f);
    EXPECT_FALSE(container.setup(0, infos, body, 1.0f, 4, 0, &centre, err));
    EXPECT_STREQ(err, "Must have at least one geom");
}

// A lone part stays single while each of its axes lies within 0.001 of the
// body's by its dot product (a turn of up to about 2.56 degrees, cos >= 0.999),
// whatever the size of the single elements; turned further it is a transform.
TEST_F(GeomContainer, ALonePartTurnedWithinTheToleranceIsSingle) {
    constexpr float kDegree = 3.14159265f / 180;
    // The rows at 2.5 and 2.6 degrees bracket the limit on every axis: cos 2.5 is about 0.99905
    // and passes, cos 2.6 is about 0.99897 and does not. The negative banks show that the
    // direction of the turn does not matter.
    const struct Case {
        CEulerAngles turn; // pitch, heading, bank
        bool single;
    } cases[] = {
        {{0, 0, 0}, true},
        {{0, 0.05f * kDegree, 0}, true},
        {{0, 0.5f * kDegree, 0}, true},
        {{0, 2.5f * kDegree, 0}, true},
        {{0, 2.6f * kDegree, 0}, false},
        {{2.5f * kDegree, 0, 0}, true},
        {{2.6f * kDegree, 0, 0}, false},
        {{0, 0, -2.5f * kDegree}, true},
        {{0, 0, -2.6f * kDegree}, false},
        {{0, 10 * kDegree, 0}, false},
    };
    for (const Case& c : cases) {
        SGeomInfo info;
        info.kind = eGeomTypeBox;
        info.size = CVector(2, 2, 2);
        // The centre lies off the origin in every row, including those expected to be single, so
        // an offset alone does not call for a transform.
        info.centre = CVector(1, 0, 0);
        info.rotation.genMatrix(c.turn);
        ASSERT_TRUE(container.setup(1, &info, nullptr, 1.0f, 4, 0, &centre, err)) << err;
        EXPECT_EQ(container.singleGeom != nullptr, c.single)
            << c.turn.pitch / kDegree << " " << c.turn.heading / kDegree << " " << c.turn.bank / kDegree;
        // The geom handed out is of the box class in both outcomes; callers need not unwrap a
        // transform to learn the shape.
        EXPECT_EQ(GeomGetClass(container.getGeom(0)), kBoxClass);
    }
}

TEST_F(GeomContainer, QueriesHitEachGeomAsItsBoxWhereverItWasPlaced) {
    SGeomInfo info;
    info.kind = eGeomTypeBox;
    info.size = CVector(2, 2, 2);
    info.groundType = 7;
    ASSERT_TRUE(container.setup(1, &info, nullptr, 1.0f, 4, 0, &centre, err));
    container.setPosition(CVector(10, 0, 0));
    CCollisionInfo q;
    q.setupRay(CVector(10, 5, 0), CVector(10, -5, 0));
    // A value the geom would not supply, so the checks below can tell the query's own context from
    // the one stored in the result.
    q.context.part = 42;
    EXPECT_TRUE(container.collideWithMe(q));
    // The box is 2 high about y = 0 once placed, so a ray coming down from y = 5 meets its top at
    // y = 1.
    EXPECT_NEAR(q.getResult()->point.y, 1.0f, 1e-4f);
    EXPECT_EQ(q.getResult()->context.groundType, 7);
    EXPECT_EQ(q.getResult()->context.part, 0);
    EXPECT_EQ(q.context.part, 42) << "the query's own context is restored";
    // This ray passes x = 0, where the box would be had setPosition not moved it to x = 10.
    CCollisionInfo miss;
    miss.setupRay(CVector(0, 5, 0), CVector(0, -5, 0));
    EXPECT_FALSE(container.collideWithMe(miss));
}

} // namespace
} // namespace collision_geomutil_test
