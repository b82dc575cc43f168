// The boat's golden run: a boat on the test lake driven by a fixed control
// timeline (throttle, steering, reverse, trolling) for 300 frames through the
// physics step; its body and actor state hashed against a recorded value.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "angler/boat.h"
#include "physics/velocity.h"
#include "tests/support/boat_rig.h"
#include "tests/support/golden_hash.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/physics_world.h"

namespace angler_boat_golden_test {
namespace {

// The hash is taken over raw float bytes, so a change in a single bit of the final state gives
// another value. A deliberate change to the boat's physics needs a new number here, which the
// failing test prints in hex.
constexpr uint64_t kRecordedBoatRun = 0x1020397af9f00145ull;

// What the driver does from a frame on.
struct SControlStep {
    // The first frame the entry holds for. It stays in force until a later entry begins, so frame
    // 0 must have one, or the loop would read a null step.
    int frame;
    int state;
    float accel, brake, steer;
};

constexpr SControlStep kTimeline[] = {
    {0, CBoat::eBoatForward, 1.0f, 0.0f, 0.0f},    {60, CBoat::eBoatForward, 1.0f, 0.0f, 0.6f},
    {110, CBoat::eBoatForward, 0.0f, 0.0f, -0.5f}, {170, CBoat::eBoatReverse, -0.8f, 1.0f, 0.3f},
    {230, CBoat::eBoatTrolling, 0.5f, 0.0f, 0.5f}, {270, CBoat::eBoatTrolling, -0.5f, 0.0f, -1.0f},
};

// The running value passes through each call, so the order of the fields is part of the result.
// Body and actor are both hashed, so an actor transform that drifts from its body shows too.
uint64_t hashBoat(const CBoat& boat) {
    uint64_t h = testsupport::kFnvOffsetBasis;
    const dxBody* b = boat.body;
    h = testsupport::fnv1a(h, b->position, 3 * sizeof(float));
    h = testsupport::fnv1a(h, b->quaternion, 4 * sizeof(float));
    h = testsupport::fnv1a(h, b->linearVel, 3 * sizeof(float));
    h = testsupport::fnv1a(h, b->angularVel, 3 * sizeof(float));
    h = testsupport::fnv1a(h, &boat.pos.get(), sizeof(CVector));
    h = testsupport::fnv1a(h, &boat.orient.get(), sizeof(CEulerAngles));
    h = testsupport::fnv1a(h, &boat.def.engine.gear, sizeof(int32_t));
    h = testsupport::fnv1a(h, &boat.def.engine.torqueAvailable, sizeof(float));
    return h;
}

TEST(BoatGolden, ADrivenBoatHashesToTheRecordedState) {
    testsupport::CTestLake lake;
    ASSERT_TRUE(lake.loaded()) << lake.error();
    physicstest::CPhysicsWorldScene scene(physicstest::buildFloor(400.0f, -20.0f), 500.0f);
    ASSERT_TRUE(scene.ok());
    {
        testsupport::TestBoatRecord record;
        CBoat boat;
        boat.playerOwned = true;
        const CVector start(0, 0, 60);
        testsupport::rigTestBoat(boat, start, &record.item, true);
        ASSERT_NE(boat.body, nullptr);

        const SControlStep* step = nullptr;
        for (int frame = 0; frame < 300; ++frame) {
            for (const SControlStep& s : kTimeline)
                if (s.frame == frame) step = &s;
            // The commands go in before the boat's own step and the scene's frame comes last, so
            // each frame's physics runs on that frame's controls.
            boat.SetState(step->state);
            boat.def.setAccelerationAnalog(step->accel, step->brake, boat.setupState, 1.0f / 30);
            boat.def.setSteeringAnalog(step->steer, boat.setupState, 1.0f / 30);
            boat.process(1.0f / 30);
            scene.frame();
        }
        const CVector& p = boat.pos.get();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
        EXPECT_GT((p - start).length(), 20.0f) << "the boat went somewhere";
        EXPECT_LE(p.y, 0.0f);
        EXPECT_EQ(hashBoat(boat), kRecordedBoatRun) << std::hex << hashBoat(boat);
        // The body is given up while the scene, declared outside this block, still exists.
        boat.killODE();
    }
}

} // namespace
} // namespace angler_boat_golden_test
