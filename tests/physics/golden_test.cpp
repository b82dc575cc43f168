// The physics' golden run: a fixed scene stepped a fixed number of times, its
// bodies' state hashed and compared with the recorded value.
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "tools/formats/physics_scene.h"
#include "tools/formats/physics_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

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

// Bodies dropped on a lake bed through the world manager's frames: the
// broadphase, the world set's colliders and contact processing together.
TEST(PhysicsGolden, BodiesDroppedOnTheLakeBedHashToTheRecordedState) {
    physicstest::CPhysicsWorldScene scene(testsupport::buildLakeBed(10, 3.0f, 1, 2026));
    ASSERT_TRUE(scene.ok());
    std::vector<dxBody*> bodies;
    for (int i = 0; i < 8; ++i) {
        const CVector at(4.0f + 3.1f * static_cast<float>(i % 4), 2.0f + 1.5f * static_cast<float>(i / 4),
                         -6.0f - 2.7f * static_cast<float>(i % 3));
        bodies.push_back(i % 3 == 2 ? scene.addBox(1.0f, 0.5f, at) : scene.addSphere(0.5f, 0.3f, at));
    }
    // One heavy ball lands on a light box.
    bodies.push_back(scene.addSphere(0.4f, 5.0f, CVector(4.0f + 3.1f * 2.0f, 5.0f, -6.0f - 2.7f * 2.0f)));
    for (int i = 0; i < 300; ++i) scene.frame();
    const uint64_t h = hashBodies(bodies);
    EXPECT_EQ(h, 0x0ull) << std::hex << "0x" << h;
}

} // namespace
