// The cylinder's colliders against spheres, planes and capsules, with depths
// checked against the exact geometry.
#include "physics/collision_cylinder.h"
#include "physics/collision_std.h"
#include "physics/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace physics_cylinder_test {
namespace {

constexpr int kSkip = static_cast<int>(sizeof(Contact));

struct CylinderColliders : ::testing::Test {
    Contact out[4];
    dxGeom* cyl = CreateCylinder(nullptr, 1.0f, 2.0f); // radius 1, caps at y = +-1
    CylinderColliders() { std::memset(out, 0, sizeof(out)); }
    ~CylinderColliders() override { GeomDestroy(cyl); }
    int collide(dxGeom* a, dxGeom* b) { return Collide(a, b, 1, &out[0].geom, kSkip); }
    const ContactGeom& c(int i) const { return out[i].geom; }
    // The cylinder turned by angle about z (its axis tilts from y towards -x).
    void tilt(float angle) {
        float R[12];
        const float s = std::sin(angle), co = std::cos(angle);
        const float rows[12] = {co, -s, 0, 0, s, co, 0, 0, 0, 0, 1, 0};
        std::memcpy(R, rows, sizeof(R));
        GeomSetRotation(cyl, R);
    }
};

void expectVec(const float* v, const CVector& e, float tol = 1e-5f) {
    EXPECT_NEAR(v[0], e.x, tol);
    EXPECT_NEAR(v[1], e.y, tol);
    EXPECT_NEAR(v[2], e.z, tol);
}

TEST_F(CylinderColliders, SphereAgainstCapSideAndRim) {
    const float rimGap = std::sqrt(0.08f); // |(1.2, 1.2) - (1, 1)|
    const struct {
        const char* name;
        CVector sphere;
        int count;
        CVector normal; // stored: from the sphere into the cylinder
        float depth;
    } cases[] = {
        {"on the cap", CVector(0, 1.3f, 0), 1, CVector(0, -1, 0), 0.2f},
        {"under the cap", CVector(0.2f, -1.4f, 0), 1, CVector(0, 1, 0), 0.1f},
        {"beside the side", CVector(1.3f, 0.5f, 0), 1, CVector(-1, 0, 0), 0.2f},
        {"near the rim", CVector(1.2f, 1.2f, 0), 1, CVector(-0.70710677f, -0.70710677f, 0), 0.5f - rimGap},
        // Both the axial and the radial tests overlap, but the rim is out of reach.
        {"beyond the rim", CVector(1.4f, 1.4f, 0), 0, CVector(0, 0, 0), 0},
        {"above", CVector(0, 1.6f, 0), 0, CVector(0, 0, 0), 0},
        {"aside", CVector(0, 0, -1.6f), 0, CVector(0, 0, 0), 0},
    };
    dxGeom* sphere = CreateSphere(nullptr, 0.5f);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        GeomSetPosition(sphere, k.sphere.x, k.sphere.y, k.sphere.z);
        ASSERT_EQ(collide(cyl, sphere), k.count);
        if (!k.count) continue;
        expectVec(c(0).normal, k.normal);
        EXPECT_NEAR(c(0).depth, k.depth, 1e-5f);
        // On the sphere's surface, towards the cylinder.
        expectVec(c(0).pos, k.sphere + k.normal * 0.5f);
        EXPECT_EQ(c(0).groundType, 0);
        // The other order turns the normal round.
        ASSERT_EQ(collide(sphere, cyl), 1);
        expectVec(c(0).normal, -k.normal);
    }
    GeomDestroy(sphere);
}

TEST_F(CylinderColliders, PlaneUnderUprightTiltedAndLyingCylinders) {
    dxPlane floor(nullptr, 0, 1, 0, 0); // y = 0, solid below
    const struct {
        const char* name;
        float angle;
        float height;
        int count;
    } cases[] = {
        {"upright", 0.0f, 0.9f, 3},
        {"tilted a little", 0.05f, 0.9f, 3},
        // The far end of the lowest side line stays above the plane.
        {"tilted past 45 degrees", 1.0f, 1.2f, 1},
        {"lying", 1.5707964f, 0.9f, 2},
        {"clear", 0.0f, 1.01f, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        tilt(k.angle);
        GeomSetPosition(cyl, 0, k.height, 0);
        const int n = CollideCylPlane(cyl, &floor, 1, &out[0].geom, kSkip);
        ASSERT_EQ(n, k.count);
        if (!n) continue;
        // The first contact is the deepest point of the solid.
        const float a = std::fabs(k.angle);
        const float exact = std::fabs(std::cos(a)) * 1.0f + std::sin(a) * 1.0f - k.height;
        EXPECT_NEAR(c(0).depth, exact, 1e-5f);
        for (int i = 0; i < n; ++i) {
            // Every point lies on the cylinder's rim at its own depth below the plane.
            EXPECT_NEAR(c(i).depth, -c(i).pos[1], 1e-5f) << i;
            EXPECT_GT(c(i).depth, 0.0f) << i;
            expectVec(c(i).normal, CVector(0, 1, 0));
        }
        if (k.angle == 0.0f) {
            for (int i = 1; i < n; ++i) expectVec(c(i).pos, CVector(0, 0.9f - 1.0f, 0));
        }
    }
}

TEST_F(CylinderColliders, CapsuleOnTheCapAcrossTheSideAndClear) {
    dxGeom* capsule = CreateCapsule(nullptr, 0.25f, 2.0f); // along z
    const struct {
        const char* name;
        CVector at;
        int count;
        CVector normal;
        float depth;
        CVector pos;
    } cases[] = {
        {"lying on the cap", CVector(0, 1.2f, 0), 1, CVector(0, -1, 0), 0.05f, CVector(0, 0.95f, 1)},
        {"lying against the side", CVector(1.2f, 0, 0), 1, CVector(-1, 0, 0), 0.05f, CVector(1, 0, 0)},
        {"clear of the cap", CVector(0, 1.3f, 0), 0, CVector(0, 0, 0), 0, CVector(0, 0, 0)},
        {"clear of the side", CVector(1.3f, 0, 0), 0, CVector(0, 0, 0), 0, CVector(0, 0, 0)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        GeomSetPosition(capsule, k.at.x, k.at.y, k.at.z);
        ASSERT_EQ(collide(cyl, capsule), k.count);
        if (!k.count) continue;
        expectVec(c(0).normal, k.normal);
        EXPECT_NEAR(c(0).depth, k.depth, 1e-5f);
        expectVec(c(0).pos, k.pos);
    }
    // Standing on end over the rim: one contact, its depth no more than the
    // overlap along the axis.
    const float R[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0}; // capsule's z along world y
    GeomSetRotation(capsule, R);
    GeomSetPosition(capsule, 1.1f, 2.2f, 0);
    ASSERT_EQ(collide(cyl, capsule), 1);
    EXPECT_GT(c(0).depth, 0.0f);
    EXPECT_LE(c(0).depth, 0.05f + 1e-5f);
    GeomDestroy(capsule);
}

TEST(CylinderHelpers, ProjectionAndContactRecords) {
    dxGeom* g = CreateCylinder(nullptr, 2.0f, 6.0f);
    GeomSetPosition(g, 1, 2, 3);
    SLocalContact_BaseCylinder cyl;
    cyl.setup(g);
    EXPECT_EQ(cyl.halfLength, 3.0f);
    EXPECT_EQ(cyl.radiusSq, 4.0f);
    const struct {
        float u[3];
        float lo, hi;
    } cases[] = {
        {{0, 1, 0}, -1, 5},   // along the axis: the half length
        {{2, 0, 0}, -2, 6},   // across, unnormalised: twice the radius
        {{0, 0, -1}, -5, -1}, // across the other way
    };
    for (const auto& k : cases) {
        float lo, hi;
        projectCyl(cyl, k.u, lo, hi);
        EXPECT_FLOAT_EQ(lo, k.lo);
        EXPECT_FLOAT_EQ(hi, k.hi);
    }
    Contact out[2];
    std::memset(out, 0, sizeof(out));
    out[0].geom.breaker = 7;
    ContactGeom* cursor = &out[0].geom;
    const SLocalContact_Contact ctx{kSkip, g, nullptr};
    const float p[3] = {1, 2, 3}, n[3] = {0, 1, 0};
    initContact(cursor, p, n, 0.5f, ctx);
    EXPECT_EQ(cursor, &out[1].geom);
    expectVec(out[0].geom.normal, CVector(0, -1, 0));
    expectVec(out[0].geom.pos, CVector(1, 2, 3));
    EXPECT_EQ(out[0].geom.depth, 0.5f);
    EXPECT_EQ(out[0].geom.breaker, 7); // left as it was
    GeomDestroy(g);
}

TEST_F(CylinderColliders, BoxFacesUnderStandingAndLyingCylinders) {
    dxGeom* slab = CreateBox(nullptr, 10, 1, 10); // top face at y = 0
    GeomSetPosition(slab, 0, -0.5f, 0);
    Contact many[12];
    auto run = [&](dxGeom* a, dxGeom* b) { return Collide(a, b, 1, &many[0].geom, kSkip); };

    // Standing: the cap lies wholly on the face, so the rim point and the two
    // at +-120 degrees.
    GeomSetPosition(cyl, 0, 0.9f, 0);
    ASSERT_EQ(run(cyl, slab), 3);
    for (int i = 0; i < 3; ++i) {
        const ContactGeom& k = many[i].geom;
        EXPECT_NEAR(k.depth, 0.1f, 1e-5f) << i;
        EXPECT_NEAR(k.pos[1], -0.1f, 1e-5f) << i;
        EXPECT_NEAR(std::hypot(k.pos[0], k.pos[2]), 1.0f, 1e-5f) << i;
        expectVec(k.normal, CVector(0, 1, 0));
    }
    // Lying along x: the two ends of the lowest side line.
    tilt(-1.5707964f);
    ASSERT_EQ(run(cyl, slab), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(many[i].geom.depth, 0.1f, 1e-5f) << i;
        expectVec(many[i].geom.pos, CVector(i == 0 ? 1.0f : -1.0f, -0.1f, 0));
    }
    // The box asked first: the same contacts, normals turned round.
    ASSERT_EQ(run(slab, cyl), 2);
    expectVec(many[0].geom.normal, CVector(0, -1, 0));
    // Lifted clear.
    GeomSetPosition(cyl, 0, 1.05f, 0);
    EXPECT_EQ(run(cyl, slab), 0);
    GeomDestroy(slab);
}

TEST_F(CylinderColliders, ABoxOnTheCapGivesPointsOnTheCapInsideTheRim) {
    const struct {
        const char* name;
        float sides[3];
        float turn; // about y
    } cases[] = {
        {"small square", {0.5f, 0.5f, 0.5f}, 0.0f},
        {"small turned", {0.5f, 0.5f, 0.8f}, 0.5f},
        {"board wider than the cap", {3.0f, 0.5f, 0.6f}, 0.3f},
    };
    Contact many[12];
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        dxGeom* box = CreateBox(nullptr, k.sides[0], k.sides[1], k.sides[2]);
        const float s = std::sin(k.turn), co = std::cos(k.turn);
        const float R[12] = {co, 0, s, 0, 0, 1, 0, 0, -s, 0, co, 0};
        GeomSetRotation(box, R);
        GeomSetPosition(box, 0, 1.0f + 0.5f * k.sides[1] - 0.05f, 0);
        const int n = Collide(cyl, box, 1, &many[0].geom, kSkip);
        ASSERT_GE(n, 3);
        ASSERT_LE(n, 12);
        for (int i = 0; i < n; ++i) {
            const ContactGeom& c = many[i].geom;
            EXPECT_NEAR(c.depth, 0.05f, 1e-4f) << i;
            // On the cap (the box face's generator) or on the box's face (the cap's).
            EXPECT_GE(c.pos[1], 0.95f - 1e-4f) << i;
            EXPECT_LE(c.pos[1], 1.0f + 1e-4f) << i;
            EXPECT_LE(std::hypot(c.pos[0], c.pos[2]), 1.0f + 1e-4f) << i;
            expectVec(c.normal, CVector(0, -1, 0), 1e-4f);
        }
        GeomDestroy(box);
    }
}

// Local y (the axis) along world x.
constexpr float kAlongX[12] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0};
// Local y along world z.
constexpr float kAlongZ[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};

struct SCylCylCase {
    const char* name;
    float r0;
    const float* R0; // null: upright
    float r1;
    const float* R1;
    CVector p1; // the first cylinder sits at the origin; both have length 2
    int count;
    float depth;
    CVector normal; // stored: from the second into the first
    CVector points[4];
};

TEST(CylinderCylinder, ContactsByHowTheAxesLie) {
    const SCylCylCase cases[] = {
        // Equal caps stacked with a small offset: four quarter points of the
        // first cylinder's top rim.
        {"caps stacked",
         1,
         nullptr,
         1,
         nullptr,
         CVector(0.05f, 1.9f, 0),
         4,
         0.1f,
         CVector(0, -1, 0),
         {CVector(-1, 1, 0), CVector(1, 1, 0), CVector(0, 1, -1), CVector(0, 1, 1)}},
        // Offset beyond the rims' reach: the one rim point nearest the other cap.
        {"caps far apart",
         1,
         nullptr,
         1,
         nullptr,
         CVector(1.95f, 1.98f, 0),
         1,
         0.02f,
         CVector(0, -1, 0),
         {CVector(1, 1, 0)}},
        // Side by side: the two ends of the overlap, none at the closest point.
        {"lying side by side",
         1,
         kAlongX,
         1,
         kAlongX,
         CVector(0, 1.9f, 0),
         2,
         0.1f,
         CVector(0, -1, 0),
         {CVector(1, 1, 0), CVector(-1, 1, 0)}},
        // Crossed: one contact at the closest point of the second axis.
        {"crossed",
         1,
         kAlongX,
         1,
         kAlongZ,
         CVector(0, 1.9f, 0),
         1,
         0.1f,
         CVector(0, -1, 0),
         {CVector(0, 1.9f, 0)}},
        // Standing on a lying one: the chord of the standing cap, each end at
        // its own depth in the lying side.
        {"standing on a lying one",
         1,
         kAlongX,
         0.5f,
         nullptr,
         CVector(0, 1.9f, 0),
         2,
         0.1f,
         CVector(0, -1, 0),
         {CVector(-0.5f, 0.9f, 0), CVector(0.5f, 0.9f, 0)}},
        {"apart along the axis", 1, nullptr, 1, nullptr, CVector(0, 2.05f, 0), 0, 0, CVector(0, 0, 0), {}},
        {"apart sideways", 1, kAlongX, 1, kAlongX, CVector(0, 0, 2.05f), 0, 0, CVector(0, 0, 0), {}},
        {"crossed apart", 1, kAlongX, 1, kAlongZ, CVector(0, 2.05f, 0), 0, 0, CVector(0, 0, 0), {}},
    };
    Contact out[5];
    for (const SCylCylCase& k : cases) {
        SCOPED_TRACE(k.name);
        dxGeom* a = CreateCylinder(nullptr, k.r0, 2.0f);
        dxGeom* b = CreateCylinder(nullptr, k.r1, 2.0f);
        if (k.R0) GeomSetRotation(a, k.R0);
        if (k.R1) GeomSetRotation(b, k.R1);
        GeomSetPosition(b, k.p1.x, k.p1.y, k.p1.z);
        std::memset(out, 0, sizeof(out));
        const int n = Collide(a, b, 1, &out[0].geom, kSkip);
        ASSERT_EQ(n, k.count);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(out[i].geom.depth, k.depth, 1e-5f) << i;
            expectVec(out[i].geom.normal, k.normal);
            expectVec(out[i].geom.pos, k.points[i], 1e-5f);
        }
        GeomDestroy(a);
        GeomDestroy(b);
    }
}

} // namespace
} // namespace physics_cylinder_test
