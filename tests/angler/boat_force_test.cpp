// The boat's force model: a hull point's lift and the planing bias, the
// turning target, trolling, lateral grip, thrust, rolling resistance, rate
// damping, self-righting and the box buoyancy.

#include <gtest/gtest.h>

#include <cmath>

#include "angler/boat.h"
#include "angler/simmath.h"
#include "angler/vehicle_def_boat.h"
#include "physics/velocity.h"
#include "tests/support/boat_rig.h"
#include "tools/formats/test_lake.h"

namespace angler_boat_force_test {
namespace {

constexpr float kMph = 1.4666667f; // feet per second in a mile per hour
constexpr float kWeight = 100.0f * 32.174f;

CMatrix rotationOf(const CEulerAngles& a) {
    CMatrix m;
    m.genMatrix(a);
    return m;
}

// An unprepared boat (top speed 100 mph) over the test lake's still water,
// its hull 6 x 3 x 16 ft with the points placed and calibrated.
class BoatForces : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no force is ever measured
        // over a lake that did not load.
        ASSERT_TRUE(lake.loaded()) << lake.error();
        testsupport::rigTestBoat(boat, CVector(0, 0, 60), nullptr, false);
        // With no offset, depth counts from the plain surface at y = 0, which sinkPointTo relies
        // on.
        boat.def.waterlineOffset = 0.0f;
        s().position = CVector(0, 0, 60);
        s().zeroForceAndMoment();
    }
    CVehicleState& s() { return boat.state; }
    CBoatSuspension& hull() { return boat.def.hull; }
    CBoatWheel& point(int i) { return hull().points[i]; }
    // Places the hull so that point i's contact lies `depth` under the surface
    // the point sees (a moving hull: no slow-waterline correction).
    void sinkPointTo(int i, float depth) {
        // The contact sits one radius below the attachment. Solving position.y + attachment.y -
        // radius = -depth gives the hull height. Rotation is ignored, so the depth is exact only
        // for a level hull.
        const CBoatWheel& p = point(i);
        s().position.y = -depth - (p.attachment.y - p.radius);
    }
    // The force methods add to the state's totals, so clearing them here leaves only what the next
    // call contributes. A test that skips move has to clear them itself.
    void move(const CVector& bodyVelocity) {
        s().setBodyVelocity(bodyVelocity);
        s().zeroForceAndMoment();
    }

    testsupport::CTestLake lake;
    CBoat boat;
};

TEST_F(BoatForces, CalibrationPlacesTheReferenceUnderTheHullAndSharesTheWeight) {
    // Points 0 and 1 are the bow pair at positive z, points 2 and 3 the stern pair. Across the
    // beam each point is set in 2.5 ft from the 3 ft half width, leaving it 0.5 ft off the
    // centreline.
    EXPECT_EQ(point(0).attachment, CVector(-3 + 2.5f, -2.5f, 6));
    EXPECT_EQ(point(3).attachment, CVector(3 - 2.5f, -2.5f, -6));
    EXPECT_EQ(hull().reference, CVector(0, -7.5f, 0));
    for (const CBoatWheel& p : hull().points) {
        // Five feet of compression carries a quarter of the weight: 804.35 / 5 = 160.87 lb per
        // foot. The rest position is therefore the one where the contact is exactly at the
        // surface.
        EXPECT_FLOAT_EQ(p.spring.stiffness, 0.25f * kWeight / 5.0f);
        EXPECT_FLOAT_EQ(p.inverseLoadShare, 4.0f);
    }
}

TEST_F(BoatForces, APointsLiftByDepth) {
    move(CVector(0, 0, 1)); // moving: the hull sees the plain waterline
    const struct {
        float depth;
        float lift; // in shares of the weight
        float locationY;
    } kCases[] = {
        {-5.5f, 0.0f, 0.0f}, {-5.0f, 0.0f, 0.0f}, {-2.5f, 0.5f, -2.5f},
        {0.0f, 1.0f, 0.0f},  {5.0f, 2.0f, 5.0f},  {9.0f, 2.0f, 5.0f}, // compression held at the travel
    };
    // Compression is depth + 5, held between 0 and 10. A depth of -2.5 gives 2.5 ft and half a
    // share; a depth of 9 would give 14 but is held at 10, so two shares.
    for (const auto& c : kCases) {
        // springFM moves the location it applies its force at, so each case starts again from the
        // attachment.
        point(0).location = point(0).attachment;
        sinkPointTo(0, c.depth);
        s().zeroForceAndMoment();
        point(0).springFM(s());
        SCOPED_TRACE(c.depth);
        EXPECT_NEAR(point(0).load, c.lift * 0.25f * kWeight, 0.05f);
        EXPECT_NEAR(s().bodyForce.y, c.lift * 0.25f * kWeight, 0.05f);
        // A point clear of the water makes no lift, and the zeros in the table's first two rows
        // are only fillers for its location.
        if (c.lift > 0) {
            EXPECT_NEAR(point(0).location.y, point(0).attachment.y + c.locationY, 1e-4f);
        }
    }
}

// The bias f is 0.25 x (1 - mph / 100) with a floor of 0.0375, added at the bow and taken from the
// stern. At 40 mph it is 0.15; at 99 mph the formula gives 0.0025, so the floor applies. It needs
// forward throttle and more than 10 mph.
TEST_F(BoatForces, PlaningLiftsTheBowAboveTenMilesAnHourAndReverseCutsTheStern) {
    const struct {
        float throttle;
        float mph;
        float front, rear; // lift factors
    } kCases[] = {
        {1.0f, 9.9f, 1.0f, 1.0f},        {0.0f, 40.0f, 1.0f, 1.0f},
        {1.0f, 40.0f, 1.15f, 0.85f},     // f = 0.25 x 0.6
        {1.0f, 99.0f, 1.0375f, 0.9625f}, // f never below 0.0375
        {1.0f, 10.5f, 1.224f, 0.776f},   // nearly 0.25 far below top speed
        {-1.0f, 0.5f, 1.0f, 0.75f},      // reverse outside trolling
        {-1.0f, 20.0f, 1.0f, 0.75f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.throttle << " at " << c.mph << " mph");
        boat.def.setThrottle(c.throttle);
        move(CVector(0, 0, c.mph * kMph));
        // One point from each end is enough, since the factor depends on whether the index is
        // below 2.
        for (int i : {0, 2}) {
            sinkPointTo(i, 0.0f);
            s().zeroForceAndMoment();
            point(i).springFM(s());
            const float factor = i < 2 ? c.front : c.rear;
            EXPECT_NEAR(s().bodyForce.y / (0.25f * kWeight), factor, 2e-3f) << "point " << i;
        }
    }
    // Trolling's reverse keeps the stern's lift.
    boat.boatState = CBoat::eBoatTrolling;
    // The same full reverse cut the stern to 0.75 in the table above; here the whole quarter share
    // must remain.
    boat.def.setThrottle(-1.0f);
    move(CVector(0, 0, 0.5f));
    sinkPointTo(2, 0.0f);
    s().zeroForceAndMoment();
    point(2).springFM(s());
    EXPECT_NEAR(s().bodyForce.y, 0.25f * kWeight, 0.05f);
}

TEST_F(BoatForces, TheYawTargetFollowsSpeedAndSteering) {
    // The yaw target scales with the filtered steering, so it is set directly to full lock instead
    // of being ramped up over several steps.
    hull().filteredSteer = 1.0f;
    const float Iyy = s().inertia.y;
    // 120 degrees a second in radians, the full turning rate. It is reached at 10 ft/s, so 5 ft/s
    // gives half of it and 2 ft/s a fifth.
    const float q = 2.0943952f;
    const struct {
        float forward;
        float throttle;
        float target;
    } kCases[] = {
        {0.0f, 1.0f, 0.0f},        // a stopped boat does not spin
        {5.0f, 1.0f, 0.5f * q},    // slow: in proportion to the speed
        {20.0f, 1.0f, q},          // 120 degrees a second
        {20.0f, -1.0f, -0.6f * q}, // a reverse throttle turns the other way, softer
        {-2.0f, -1.0f, -0.6f * q * 0.2f},
        {-5.0f, -1.0f, -0.6f * q * 0.5f}, // reversing faster than 3 ft/s halves it
    };
    for (const auto& c : kCases) {
        hull().setThrottle(c.throttle);
        move(CVector(0, 0, c.forward));
        hull().BoatFM(s());
        // The moment is five times the yaw inertia times the gap between target and present rate.
        // The hull is not rotating in these cases, so the gap is the target itself.
        EXPECT_NEAR(s().bodyMoment.y, 5.0f * Iyy * c.target, 0.01f) << c.forward << " " << c.throttle;
    }
    // The present yaw rate is what the target pulls against.
    hull().setThrottle(1.0f);
    move(CVector(0, 0, 20.0f));
    // The rate of 10 is cut to 6.2832 before the subtraction, so the gap is 2.0944 - 6.2832 =
    // -4.1888 and the moment brakes the spin despite full steering.
    s().setBodyRotationRate(CVector(0, 10.0f, 0)); // limited to 2 pi
    hull().BoatFM(s());
    EXPECT_NEAR(s().bodyMoment.y, 5.0f * Iyy * (q - 6.2831855f), 0.01f);
}

TEST_F(BoatForces, TheHullLeansIntoTheTurnAndDampsItsSideways) {
    boat.def.setSteer(0.5f);
    move(CVector(8.0f, 0, 50.0f));
    hull().BoatFM(s());
    // The roll moment grows with both steering and forward speed: half steering at 50 ft/s gives
    // -750.
    EXPECT_FLOAT_EQ(s().bodyMoment.z, -3000.0f * 0.5f * 50.0f / 100.0f);
    EXPECT_FLOAT_EQ(s().bodyForce.x, -25.0f * 100.0f * 5.0f) << "sideways speed limited to 5 ft/s";
}

TEST_F(BoatForces, ThePlayersTrollingBoatTurnsOnTheSteeringAlone) {
    boat.boatState = CBoat::eBoatTrolling;
    boat.playerOwned = true;
    boat.def.setSteer(-0.5f);
    // Both the raw and the filtered steering are set, so the result does not hang on which one the
    // branch reads.
    hull().filteredSteer = -0.5f;
    for (float forward : {0.0f, 20.0f}) {
        move(CVector(1.0f, 0, forward));
        hull().BoatFM(s());
        // The moment is 400 times the steering, -200 here, with or without way on. The exact zero
        // force also shows that the 1 ft/s of sideways slip goes undamped in this mode.
        EXPECT_EQ(s().bodyMoment, CVector(0, -200.0f, 0));
        EXPECT_EQ(s().bodyForce, CVector(0, 0, 0));
    }
    // Not the player's: the driving model turns it.
    boat.playerOwned = false;
    move(CVector(0, 0, 20.0f));
    hull().BoatFM(s());
    EXPECT_LT(s().bodyMoment.y, -100.0f);
}

TEST_F(BoatForces, TheLateralCoefficientRisesToThirtyDegreesThenToOneAndFoldsBeyondNinety) {
    // The cubic is 0.066d - 0.001312d^2 + 0.000007783d^3 in degrees. At 30 that is 1.98 - 1.1808 +
    // 0.210141 = 1.009341, slightly above the 1.0 the curve then falls to in a straight line by 90
    // degrees.
    const float c30 = solveLateralCfZeroToThirty(30.0f);
    EXPECT_NEAR(c30, 1.009341f, 1e-5f);
    const struct {
        float degrees, cf;
    } kCases[] = {{0, 0},
                  {10, 0.66f - 0.1312f + 0.007783f},
                  {30, c30},
                  {-30, c30},
                  {60, c30 + 0.5f * (1 - c30)},
                  {90, 1.0f},
                  {150, c30},
                  {180, 0.0f}};
    // The lookup takes radians and ignores the sign, so the caller has to supply the force's
    // direction. Beyond 90 the angle folds back: 150 reads as 30 and 180 as 0.
    for (const auto& c : kCases)
        EXPECT_NEAR(point(0).lookupLateralCf(c.degrees * 0.01745329f), c.cf, 1e-4f) << c.degrees;
}

TEST_F(BoatForces, GripOpposesTheSlipAndIsLostPastTheTiltLimit) {
    // lateralFM takes its compression from the last spring pass. No springFM runs here, so the
    // value is planted by hand; zero would mean the point is out of the water.
    point(0).spring.lastDisplacement = 5.0f;
    point(0).location = point(0).attachment;
    move(CVector(2.0f, 0, 20.0f));
    float forces[2];
    // The two normals straddle the limit. At 0.81 the grip scales with the normal's y, while at
    // exactly 0.8 it already drops to a factor of 0.01.
    const float normals[2] = {0.81f, 0.8f};
    for (int i = 0; i < 2; ++i) {
        point(0).waterNormal = CVector(0, normals[i], 0);
        s().zeroForceAndMoment();
        point(0).lateralFM(s());
        forces[i] = s().bodyForce.x;
        EXPECT_EQ(s().bodyMoment.z, 0.0f) << "no roll from grip";
    }
    // The slip angle is about 5.7 degrees and cf about 0.336, so the two forces come to roughly
    // -24.5 and -0.30.
    const float cf = point(0).lookupLateralCf(std::atan2(2.0f, 20.0f));
    EXPECT_NEAR(forces[0], -cf * 0.9f * 100.0f * 0.81f, 1e-3f);
    EXPECT_NEAR(forces[1], -cf * 0.9f * 100.0f * 0.01f, 1e-4f);
    // Nearly at rest, the slip is measured against 30 ft/s.
    point(0).waterNormal = CVector(0, 1, 0);
    move(CVector(-2.0f, 0, 0.0f));
    point(0).lateralFM(s());
    // The force is positive because the slip is to the negative side. Using 30 ft/s as the forward
    // part keeps the angle near 4 degrees; the true zero would make it 90 and give full grip at a
    // crawl.
    EXPECT_NEAR(s().bodyForce.x, point(0).lookupLateralCf(std::atan2(-2.0f, 30.0f)) * 90.0f, 1e-3f);
    // Out of the water there is nothing to grip.
    point(0).spring.lastDisplacement = 0.0f;
    move(CVector(2.0f, 0, 20.0f));
    point(0).lateralFM(s());
    EXPECT_EQ(s().bodyForce, CVector(0, 0, 0));
}

TEST_F(BoatForces, ThrustSpinsPastTheLoadAndStopsPastSixtyDegreesOfTilt) {
    CBoatWheel& p = point(0);
    p.load = 1000.0f;
    p.setTorqueAvailable(500.0f);
    p.TractiveFM(s());
    EXPECT_FALSE(p.spinning);
    EXPECT_FLOAT_EQ(s().bodyForce.z, 500.0f);
    // Slip is the torque over the load, 500 / 1000, and stays at 1 once the torque exceeds the
    // load. The spinning force is half the torque, 1500, and so is not capped by the load of 1000.
    EXPECT_FLOAT_EQ(p.slipRatio, 0.5f);
    s().zeroForceAndMoment();
    p.setTorqueAvailable(3000.0f);
    p.TractiveFM(s());
    EXPECT_TRUE(p.spinning);
    EXPECT_FLOAT_EQ(s().bodyForce.z, 1500.0f) << "a spinning point pushes half";
    EXPECT_FLOAT_EQ(p.slipRatio, 1.0f);
    p.load = 0.0f;
    p.TractiveFM(s());
    EXPECT_EQ(p.slipRatio, 0.0f) << "no load gives no slip, not a division by zero";

    // Through the hull: thrust only while the hull's up axis stays above 60 degrees.
    for (const float bank : {1.0f, 1.06f}) {
        s().orientation = rotationOf(CEulerAngles(0, 0, bank));
        // With no speed there is no rolling resistance, so any force along z comes from thrust
        // alone.
        s().setBodyVelocity(CVector(0, 0, 0));
        sinkPointTo(0, 2.0f);
        s().zeroForceAndMoment();
        hull().setTorqueAvailable(400.0f);
        hull().calculateFM(s());
        // The limit is cos 60 = 0.5 for the up axis: a bank of 1.0 leaves 0.540 and keeps thrust,
        // 1.06 leaves 0.489 and loses it.
        if (bank < 1.0472f) {
            EXPECT_GT(s().bodyForce.z, 0.0f) << bank;
        } else {
            EXPECT_EQ(s().bodyForce.z, 0.0f) << bank;
        }
    }
}

TEST_F(BoatForces, TrollingPushesWithTheThrottleAlone) {
    boat.boatState = CBoat::eBoatTrolling;
    for (const float t : {0.5f, -0.5f}) {
        boat.def.setThrottle(t);
        s().zeroForceAndMoment();
        point(1).TractiveFM(s());
        // Ahead at half throttle gives 0.01 x 50 x 100 x 0.5 = 25; astern gives -150, six times
        // stronger. No torque or load is set, and the push makes no moment even though point 1 is
        // off centre.
        EXPECT_FLOAT_EQ(s().bodyForce.z, 0.01f * (t >= 0 ? 50.0f : 300.0f) * 100.0f * t);
        EXPECT_EQ(s().bodyMoment, CVector(0, 0, 0));
    }
}

TEST_F(BoatForces, RollingResistanceIsThreeTimesStrongerWhenSlowAndFadesWithTheThrottle) {
    const struct {
        float forward, filteredThrottle, force;
    } kCases[] = {
        {3.0f, 0.0f, -0.75f * 3.0f * 100.0f}, // 2.05 mph
        {4.0f, 0.0f, -0.25f * 4.0f * 100.0f}, // 2.7 mph
        {4.0f, 0.45f, -0.5f * 0.25f * 4.0f * 100.0f}, {4.0f, 0.9f, 0.0f},
        {-4.0f, 0.0f, 0.75f * 4.0f * 100.0f},
    };
    // The stronger factor ends somewhere between 2.05 and 2.7 mph. The comparison is signed, so
    // going astern at 4 ft/s still counts as slow. Resistance fades in a straight line to nothing
    // at 0.9 filtered throttle.
    for (const auto& c : kCases) {
        move(CVector(0, 0, c.forward));
        hull().filteredThrottle = c.filteredThrottle;
        point(2).rollResistFM(s());
        EXPECT_NEAR(s().bodyForce.z, c.force, 1e-3f) << c.forward << " " << c.filteredThrottle;
    }
}

TEST_F(BoatForces, RateDampingHasDeadZones) {
    const CVector I = s().inertia;
    const struct {
        CVector degreesPerSecond;
        float steer;
        CVector moment; // degrees per second beyond the zone, times -5
    } kCases[] = {
        // Without steering the yaw rate is damped from zero.
        {CVector(80, 80, 8), 0.0f, CVector(0, -400, 0)},
        {CVector(100, 100, 15), 0.0f, CVector(-50, -500, -25)},
        {CVector(-100, -100, -15), 0.0f, CVector(50, 500, 25)},
        {CVector(0, 100, 0), 0.5f, CVector(0, -0.5f * 5 * 55, 0)},
        {CVector(0, 100, 0), 1.0f, CVector(0, 0, 0)},
    };
    // Pitch has a zone of 90 degrees a second and roll one of 10. Steering s widens the yaw zone
    // to 90s and scales the damping by 1 - s: at half steering 100 - 45 = 55, and -5 x 55 x 0.5 =
    // -137.5. Full steering leaves yaw undamped.
    for (const auto& c : kCases) {
        s().zeroForceAndMoment();
        s().setBodyRotationRate(c.degreesPerSecond * 0.01745329f);
        hull().filteredSteer = c.steer;
        hull().stabilizeFM(s());
        const CVector expected = multiplyBy(c.moment * 0.01745329f, I);
        const CVector& m = s().bodyMoment;
        SCOPED_TRACE(testing::Message() << c.degreesPerSecond.y << " " << c.steer);
        EXPECT_NEAR(m.x, expected.x, 1e-3f * I.x);
        EXPECT_NEAR(m.y, expected.y, 1e-3f * I.y);
        EXPECT_NEAR(m.z, expected.z, 1e-3f * I.z);
    }
}

TEST_F(BoatForces, AHeeledHullRightsItself) {
    for (const float bank : {0.0f, 0.3f, -0.5f}) {
        s().zeroForceAndMoment();
        s().orientation = rotationOf(CEulerAngles(0, 0, bank));
        boat.def.levelingFM(s(), 1.0f / 60);
        // The moment follows the sine of the bank, so a level hull gets none and the sign flips
        // with the side it leans to. A pure bank must not leak into pitch.
        EXPECT_NEAR(s().bodyMoment.z, -7.0f * s().inertia.z * std::sin(bank), 1e-2f) << bank;
        EXPECT_NEAR(s().bodyMoment.x, 0.0f, 1e-4f);
    }
    s().zeroForceAndMoment();
    s().orientation = rotationOf(CEulerAngles(0.2f, 0, 0));
    boat.def.levelingFM(s(), 1.0f / 60);
    EXPECT_NEAR(s().bodyMoment.x, -7.0f * s().inertia.x * std::sin(0.2f), 1e-2f) << "nose up comes down";
}

TEST_F(BoatForces, TheBoxFloatsOnASpringAndDragsInTheWater) {
    dxWorld* world = WorldCreate();
    dxBody* body = BodyCreate(world);
    Mass mass;
    MassSetBoxTotal(&mass, 10.0f, 2, 2, 2);
    BodySetMass(body, &mass);
    const CVector size(2, 2, 2), nowhere(0, 0, 0);
    CVector force, torque;
    BodySetPosition(body, 0, -1, 60);
    ASSERT_TRUE(makeBoxFloat(body, size, 2.0f, 0.0f, force, torque, nowhere));
    // Mass 10 under a gravity of 32 weighs 320, so the lift is 640.
    EXPECT_NEAR(force.y, 2.0f * 10.0f * 32.0f, 1e-2f) << "a foot under, twice its weight (travel 1 ft)";
    EXPECT_EQ(torque, CVector(0, 0, 0));
    // Moving and turning: quadratic drag against the motion, the spin damped.
    BodySetLinearVel(body, 3, 0, 4);
    BodySetAngularVel(body, 0, 1, 0);
    ASSERT_TRUE(makeBoxFloat(body, size, 2.0f, 0.0f, force, torque, nowhere));
    // The speed is 5, so the drag is 0.01 x 10 x 25 = 2.5, shared out along the direction of
    // travel as -1.5 and -2.0.
    EXPECT_NEAR(force.x, -0.01f * 10 * 25 * 0.6f, 1e-4f);
    EXPECT_NEAR(force.z, -0.01f * 10 * 25 * 0.8f, 1e-4f);
    EXPECT_NEAR(torque.y, -0.05f * 0.25f * 10 * 12, 1e-4f);
    // The offset raises the float line; out of the water nothing applies.
    BodySetPosition(body, 0, 0.5f, 60);
    // The centre is half a foot above the surface and the box's lower half foot is in the water,
    // yet without the offset the call returns false: depth is measured at the centre, not the
    // lowest face.
    EXPECT_TRUE(makeBoxFloat(body, size, 2.0f, 1.0f, force, torque, nowhere));
    EXPECT_FALSE(makeBoxFloat(body, size, 2.0f, 0.0f, force, torque, nowhere));
    EXPECT_FALSE(makeBoxFloat(nullptr, size, 2.0f, 0.0f, force, torque, nowhere));
    // The applying form adds to the body's external force.
    BodySetPosition(body, 0, -1, 60);
    // The velocity left from the drag case is cleared so that only buoyancy acts upwards.
    BodySetLinearVel(body, 0, 0, 0);
    makeBoxFloat(body, size, CVector(0, -1, 60), 2.0f, 0.0f);
    // The total is exactly one call's lift, so the earlier calls that fill force and torque left
    // the body's own accumulator alone.
    EXPECT_NEAR(body->externalForce[1], 640.0f, 1e-2f);
    // The body goes before the world that holds it.
    BodyDestroy(body);
    WorldDestroy(world);
}

} // namespace
} // namespace angler_boat_force_test
