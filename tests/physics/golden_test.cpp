// The physics' golden run: a fixed scene stepped a fixed number of times, its
// bodies' state hashed and compared with the recorded value.
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "tools/formats/physics_scene.h"
#include "tools/formats/physics_world.h"
#include "tests/support/sample_sets.h"
#include "world/portal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <cstring>
#include <vector>

namespace physics_golden_test {
namespace {

using physicstest::CTestScene;

uint64_t fnv1a(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// The bodies' whole state, float bits and flags.
uint64_t hashBodies(const std::vector<dxBody*>& bodies) {
    uint64_t h = 14695981039346656037ull;
    for (dxBody* b : bodies) {
        h = fnv1a(h, b->position, 3 * sizeof(float));
        h = fnv1a(h, b->quaternion, 4 * sizeof(float));
        h = fnv1a(h, b->linearVel, 3 * sizeof(float));
        h = fnv1a(h, b->angularVel, 3 * sizeof(float));
        h = fnv1a(h, &b->autoDisableTimer, sizeof(float));
        h = fnv1a(h, &b->flags, sizeof(b->flags));
    }
    return h;
}

// Rolling drag on the pile, as owners of loose bodies apply it; forces from
// this callback do not keep a body awake.
void dampen(void* context, float* force, float* torque, float) {
    auto* b = static_cast<dxBody*>(context);
    for (int i = 0; i < 3; ++i) {
        force[i] = -0.5f * b->mass.mass * b->linearVel[i];
        torque[i] = -2.0f * b->mass.I[5 * i] * b->angularVel[i];
    }
}

void pushAlongX(void*, float* force, float* torque, float) {
    force[0] = 40.0f;
    force[1] = force[2] = 0.0f;
    torque[0] = torque[1] = torque[2] = 0.0f;
}

TEST(PhysicsGolden, PileAndPushedIslandHashToTheRecordedState) {
    CTestScene scene;
    dxGeom* floor = CreateBox(scene.space, 200.0f, 2.0f, 200.0f);
    GeomSetPosition(floor, 0, -1, 0);

    std::vector<dxBody*> bodies;
    // The pile: spheres and capsules dropped onto each other.
    const struct {
        bool capsule;
        float x, y, z;
    } pile[] = {
        {false, 0.0f, 1.0f, 0.0f}, {false, 2.1f, 1.0f, 0.2f},   {false, 1.0f, 2.9f, 0.1f},
        {true, 0.5f, 4.6f, -0.3f}, {false, -1.9f, 1.3f, -0.4f}, {true, -0.8f, 6.2f, 0.5f},
        {false, 0.3f, 8.0f, 0.2f},
    };
    const float tilt[12] = {0.8f, 0, 0.6f, 0, 0, 1, 0, 0, -0.6f, 0, 0.8f, 0};
    for (const auto& p : pile) {
        dxGeom* g = p.capsule ? CreateCapsule(scene.space, 0.5f, 2.0f) : CreateSphere(scene.space, 1.0f);
        dxBody* b = scene.addBody(g, 2.0f, p.x, p.y, p.z);
        if (p.capsule) {
            Mass m;
            MassSetCapsule(&m, 1.0f, 3, 0.5f, 2.0f);
            BodySetMass(b, &m);
            BodySetRotation(b, tilt);
        }
        BodySetNotifyContext(b, b);
        BodySetDerivativeCallback(b, dampen);
        bodies.push_back(b);
    }
    // The other island: a sphere pushed along the floor for the whole run.
    dxBody* pushed = scene.addBody(CreateSphere(scene.space, 1.0f), 1.0f, 40.0f, 1.0f, 0.0f);
    BodySetDerivativeCallback(pushed, pushAlongX);
    bodies.push_back(pushed);

    for (int i = 0; i < 360; ++i) scene.step(1.0f / 60.0f);

    for (size_t i = 0; i + 1 < bodies.size(); ++i) EXPECT_FALSE(BodyIsEnabled(bodies[i])) << i;
    EXPECT_TRUE(BodyIsEnabled(pushed));
    EXPECT_GT(pushed->position[0], 60.0f);

    const uint64_t h = hashBodies(bodies);
    EXPECT_EQ(h, 0xa19440bebd69e9f5ull) << std::hex << "0x" << h;
}

// Boxes on boxes: a stack of three, the middle one turned a quarter of a right
// angle, a box dropped corner first onto the floor and one slid into the
// stack's foot, stepped until everything sleeps.
TEST(PhysicsGolden, StackedAndTurnedBoxesHashToTheRecordedState) {
    CTestScene scene;
    dxGeom* floor = CreateBox(scene.space, 200.0f, 2.0f, 200.0f);
    GeomSetPosition(floor, 0, -1, 0);
    std::vector<dxBody*> bodies;
    const float eighth[12] = {0.70710677f, 0, 0.70710677f, 0, 0, 1, 0, 0, -0.70710677f, 0, 0.70710677f, 0};
    // Tipped 30 degrees about x, then 30 about z: a corner points down.
    const float corner[12] = {0.8660254f, -0.5f, 0,     0,          0.4330127f, 0.75f,
                              -0.5f,      0,     0.25f, 0.4330127f, 0.8660254f, 0};
    const struct {
        float x, y, z;
        const float* R;
    } boxes[] = {
        {0.0f, 0.5f, 0.0f, nullptr}, {0.1f, 1.6f, 0.05f, eighth},  {-0.05f, 2.7f, 0.0f, nullptr},
        {4.0f, 3.0f, 0.0f, corner},  {-6.0f, 0.5f, 0.2f, nullptr},
    };
    for (const auto& b : boxes) {
        dxBody* body = scene.addBody(CreateBox(scene.space, 1.0f, 1.0f, 1.0f), 1.0f, b.x, b.y, b.z);
        if (b.R) BodySetRotation(body, b.R);
        BodySetNotifyContext(body, body);
        BodySetDerivativeCallback(body, dampen);
        bodies.push_back(body);
    }
    BodySetLinearVel(bodies.back(), 6.0f, 0.0f, 0.0f);
    for (int i = 0; i < 480; ++i) scene.step(1.0f / 60.0f);

    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_FALSE(BodyIsEnabled(bodies[i])) << i << " asleep";
        EXPECT_GT(bodies[i]->position[1], 0.45f) << i << " on the floor or a box, not through";
    }
    EXPECT_GT(bodies[2]->position[1], 2.3f) << "the stack stands";
    const uint64_t h = hashBodies(bodies);
    EXPECT_EQ(h, 0x6409af6a87436869ull) << std::hex << "0x" << h;
}

// A chain of every joint type hung from the world and swung: ball, hinge,
// slider, universal, hinge-2 and fixed, one body each, with a hinge stop and
// a slider stop.
TEST(PhysicsGolden, AChainOfEveryJointTypeHashesToTheRecordedState) {
    CTestScene scene;
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 6; ++i) {
        dxBody* b = BodyCreate(scene.world);
        Mass m;
        MassSetBoxTotal(&m, 1.0f, 1.0f, 1.0f, 1.0f);
        BodySetMass(b, &m);
        BodySetPosition(b, 0, -2.0f * static_cast<float>(i + 1), 0);
        BodyEnable(b);
        bodies.push_back(b);
    }
    auto link = [&](dxJoint* j, int i) {
        JointAttach(j, bodies[static_cast<size_t>(i)], i ? bodies[static_cast<size_t>(i - 1)] : nullptr);
        return j;
    };
    dxJoint* ball = link(JointCreateBall(scene.world, nullptr), 0);
    JointSetBallAnchor(ball, 0, 0, 0);
    dxJoint* hinge = link(JointCreateHinge(scene.world, nullptr), 1);
    JointSetHingeAnchor(hinge, 0, -3, 0);
    JointSetHingeAxis(hinge, 0, 0, 1);
    JointSetHingeParam(hinge, kParamLoStop, -0.5f);
    JointSetHingeParam(hinge, kParamHiStop, 0.5f);
    dxJoint* slider = link(JointCreateSlider(scene.world, nullptr), 2);
    JointSetSliderAxis(slider, 0, 1, 0);
    JointSetSliderParam(slider, kParamLoStop, -0.5f);
    JointSetSliderParam(slider, kParamHiStop, 0.5f);
    dxJoint* universal = link(JointCreateUniversal(scene.world, nullptr), 3);
    JointSetUniversalAnchor(universal, 0, -7, 0);
    JointSetUniversalAxis1(universal, 1, 0, 0);
    JointSetUniversalAxis2(universal, 0, 0, 1);
    dxJoint* hinge2 = link(JointCreateHinge2(scene.world, nullptr), 4);
    JointSetHinge2Anchor(hinge2, 0, -9, 0);
    dxJoint* fixed = link(JointCreateFixed(scene.world, nullptr), 5);
    JointSetFixed(fixed, -1, -1);
    BodySetLinearVel(bodies[0], 3, 0, 1);
    BodySetAngularVel(bodies[5], 0, 2, 0);
    for (int i = 0; i < 240; ++i) {
        for (dxBody* b : bodies) BodySetAutoDisableTimerToMax(b);
        scene.step(1.0f / 60.0f);
    }
    for (dxBody* b : bodies) EXPECT_TRUE(std::isfinite(b->position[1]));
    const uint64_t h = hashBodies(bodies);
    EXPECT_EQ(h, 0xcb2f49fc1eb71ce3ull) << std::hex << "0x" << h;
}

// Balls dropped into a lake basin through the world manager's frames: the
// broadphase, the world set's colliders, contact processing, sleep and the
// wake-up of touched sleepers together.
TEST(PhysicsGolden, BallsDroppedOnTheLakeBedHashToTheRecordedState) {
    physicstest::CPhysicsWorldScene scene(physicstest::buildBasin(16, 2.0f, 0.02f));
    ASSERT_TRUE(scene.ok());
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 8; ++i) {
        const CVector at(11.0f + 2.3f * static_cast<float>(i % 4), 1.0f + 1.5f * static_cast<float>(i / 4),
                         -13.0f - 2.1f * static_cast<float>(i % 3));
        bodies.push_back(scene.addSphere(0.3f + 0.1f * static_cast<float>(i % 3), 0.3f, at));
    }
    // A heavy ball falls on the others late, when some sleep.
    for (int i = 0; i < 300; ++i) {
        if (i == 150) bodies.push_back(scene.addSphere(0.6f, 5.0f, CVector(16.0f, 2.0f, -16.0f)));
        scene.frame();
    }
    for (const dxBody* b : bodies) {
        EXPECT_GT(b->position[1], -3.0f) << "in the basin, not through its bed";
        EXPECT_LT(b->position[1], 0.0f);
    }
    const uint64_t h = hashBodies(bodies);
    EXPECT_EQ(h, 0x00bcab7e7a0cb509ull) << std::hex << "0x" << h;
}

// The sample disc's test lake, from its set source through the set writer and
// the set loader, as a level loads it.
std::string lakeSetFile() {
    return testsupport::sampleSetFile(KELVANE_SAMPLE_SOURCES, "testlake");
}

// Balls and a crate dropped into the test lake's basin and on its shore and
// dock, two balls rolled against the shore's wall, stepped by the game's frames.
TEST(PhysicsGolden, BallsOnTheTestLakesSetHashToTheRecordedState) {
    physicstest::CPhysicsWorldScene scene(lakeSetFile());
    ASSERT_TRUE(scene.ok()) << scene.error();
    ASSERT_EQ(gPortalSet->rooms.count, 3);
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 6; ++i) {
        const CVector at(-20.0f + 7.3f * static_cast<float>(i % 3), -6.0f + 1.7f * static_cast<float>(i / 3),
                         5.0f - 4.1f * static_cast<float>(i % 2));
        bodies.push_back(scene.addSphere(0.4f + 0.1f * static_cast<float>(i % 3), 0.5f, at));
    }
    for (int i = 0; i < 2; ++i) {
        dxBody* b =
            scene.addSphere(0.5f, 1.0f, CVector(150.0f, 1.0f, -10.0f + 20.0f * static_cast<float>(i)));
        BodySetLinearVel(b, 12.0f, 0.0f, 3.0f - 6.0f * static_cast<float>(i));
        bodies.push_back(b);
    }
    bodies.push_back(scene.addSphere(0.5f, 1.0f, CVector(190.0f, 4.0f, 0.0f))); // on the dock
    bodies.push_back(scene.addBox(1.0f, 2.0f, CVector(10.0f, -4.0f, -10.0f)));  // a crate in the basin
    for (int i = 0; i < 300; ++i) {
        // A heavy ball falls on a sleeping one.
        if (i == 150) bodies.push_back(scene.addSphere(0.8f, 5.0f, CVector(-12.6f, -2.0f, 5.1f)));
        scene.frame();
    }
    const struct {
        size_t first, last;
        float floor;
    } rests[] = {{0, 5, -8.0f}, {6, 7, 0.0f}, {8, 8, 1.0f}, {9, 10, -8.0f}};
    for (const auto& r : rests)
        for (size_t i = r.first; i <= r.last; ++i) {
            EXPECT_GE(bodies[i]->position[1], r.floor) << "ball " << i << " above its floor";
            EXPECT_LT(bodies[i]->position[1], r.floor + 2.0f) << "ball " << i << " resting";
        }
    for (size_t i = 6; i <= 7; ++i)
        EXPECT_LT(bodies[i]->position[0], 170.0f) << "ball " << i << " held by the wall";
    const uint64_t h = hashBodies(bodies);
    EXPECT_EQ(h, 0x606c0cdb8ac055d1ull) << std::hex << "0x" << h;
}

} // namespace
} // namespace physics_golden_test
