// The vehicle layer: the state's accumulators and their moods, the two body
// callbacks (non-finite values refused, the push applied once per substep,
// the pose limits written back), the water under a hull point and the engine
// (prepared torques, park, the speed boost, the shift points, form drag).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "angler/boat.h"
#include "angler/simmath.h"
#include "angler/vehicle_def.h"
#include "angler/vehicle_engine.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "physics/velocity.h"
#include "tools/formats/test_lake.h"

namespace angler_vehicle_test {
namespace {

// Checks the vehicle layer from the bottom up, without stepping a physics world: first the force
// accumulators on a bare state, then the two body callbacks, called by hand on a boat whose body
// the test has placed. For the callbacks the boat's own definition is swapped for a scripted one,
// so each force in the result can be traced to the test. The surface and engine tests keep the
// boat's own definition and set just the speeds, gears and throttle it reads. The engine tests
// also depend on the global game mode, which their fixture saves and puts back.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A definition whose force evaluation is what the test gives it.
class CScriptedDef : public CVehicleDef {
public:
    // Runs the common part first, so the push and the heading resistance still count, then adds
    // the scripted vectors one at a time. Adding them singly matters: the finite check is made per
    // contribution, and a sum made here would let one bad vector spoil the good ones.
    void calculateFM(CVehicleState& s, float) override {
        commonFM(s);
        for (const CVector& f : forces) s.addBodyForce(f);
        for (const CVector& m : moments) s.addBodyMoment(m);
        ++evaluations;
    }
    std::vector<CVector> forces, moments;
    // Counts the calls, so a test can tell an evaluation that was skipped from one that gave zero.
    int evaluations = 0;
};

// A world to hold the test's bodies, destroyed after them.
struct SWorld {
    SWorld() : world(WorldCreate()) {}
    ~SWorld() { WorldDestroy(world); }
    dxWorld* world;
};

CMatrix rotationOf(const CEulerAngles& a) {
    CMatrix m;
    m.genMatrix(a);
    return m;
}

void setBodyRotation(dxBody* body, const CMatrix& m) {
    // The body takes three rows of four floats, the fourth of each being padding, so the nine
    // matrix elements go in row by row with a 0 after every third. Element m7 therefore lands at
    // index 4 * 2 + 1, where the pose test reads it back.
    const float R[12] = {m.m0, m.m1, m.m2, 0, m.m3, m.m4, m.m5, 0, m.m6, m.m7, m.m8, 0};
    BodySetRotation(body, R);
}

// Gives the boat a real body and the scripted definition. Members are destroyed in reverse order,
// so the world, declared first, outlives the boat whose body lives in it.
class Vehicle : public testing::Test {
protected:
    void SetUp() override {
        boat.body = BodyCreate(holder.world);
        BodyEnable(boat.body);
        // CBoat has a member def of its own that hides the base class's pointer of the same name,
        // hence the cast. The definition also needs its owner set before it is evaluated.
        static_cast<CVehicleBase&>(boat).def = &scripted;
        scripted.setOwner(&boat);
    }
    // Points the base back at the boat's own definition, so the boat is not destroyed while still
    // referring to the scripted one.
    void TearDown() override { static_cast<CVehicleBase&>(boat).def = &boat.def; }

    SWorld holder;
    CScriptedDef scripted;
    CBoat boat;
};

// Forces may be added in the body's frame or the world's, and a merge turns them all into one. The
// quarter turn makes the two easy to tell apart: 2 along body z must come out as 2 along world x,
// with the body accumulator emptied so that nothing counts twice.
TEST(VehicleState, AccumulatorsMergeIntoOneFrameAndKeepTheirMood) {
    CVehicleState s(CVector(0, 0, -10), nullptr);
    s.orientation = rotationOf(CEulerAngles(0.0f, 1.5707964f, 0.0f)); // body z along world x
    s.zeroForceAndMoment();
    EXPECT_EQ(s.mergeMood, CVehicleState::eMergeNone);
    EXPECT_TRUE(s.cleared);
    s.addBodyForce(CVector(0, 0, 2));
    // Even a single body force leaves the mood mixed; it takes a merge to settle on one frame.
    EXPECT_EQ(s.mergeMood, CVehicleState::eMergeMixed);
    s.mergeAccumulators(CVehicleState::eMergeInertial);
    EXPECT_EQ(s.mergeMood, CVehicleState::eMergeInertial);
    EXPECT_NEAR(s.inertialForce.x, 2.0f, 1e-5f);
    EXPECT_EQ(s.bodyForce, CVector(0, 0, 0));
    // The same mood again changes nothing; the other mood brings it back.
    s.inertialForce.x += 1.0f;
    // The 1 added by hand goes in behind the mood's back. The repeated merge must leave the 3
    // alone, and the way back must carry all 3 to body z.
    s.mergeAccumulators(CVehicleState::eMergeInertial);
    EXPECT_NEAR(s.inertialForce.x, 3.0f, 1e-5f);
    s.mergeAccumulators(CVehicleState::eMergeBody);
    EXPECT_NEAR(s.bodyForce.z, 3.0f, 1e-5f);
    EXPECT_EQ(s.inertialForce, CVector(0, 0, 0));
    EXPECT_EQ(s.mergeMood, CVehicleState::eMergeBody);
}

TEST(VehicleState, NonFiniteContributionsAreRefusedOneByOne) {
    CVehicleState s(CVector(0, 0, 0), nullptr);
    s.zeroForceAndMoment();
    for (const CVector& bad : {CVector(kNaN, 0, 0), CVector(0, kInf, 0), CVector(0, 0, -kInf)}) {
        s.addBodyForce(bad);
        s.addBodyMoment(bad);
        s.addInertialForce(bad);
    }
    EXPECT_EQ(s.mergeMood, CVehicleState::eMergeNone) << "nothing was added";
    s.addBodyForce(CVector(1, 2, 3));
    EXPECT_EQ(s.bodyForce, CVector(1, 2, 3));
    s.setInertialVelocity(CVector(4, 0, 0));
    s.setInertialVelocity(CVector(kNaN, 0, 0));
    // A refused velocity leaves the last good one in place rather than a zero.
    EXPECT_EQ(s.inertialVelocity, CVector(4, 0, 0));
    // No rotation rate has been set, so a point off the centre moves at the body's own velocity.
    EXPECT_EQ(s.getLocalVelocity(CVector(0, 0, 1)), CVector(4, 0, 0));
}

// The factor of 100 must go into the output and not back into the field: 1.5 gives 150 on both
// substeps, whereas a push scaled in place would give 15000 on the second.
TEST_F(Vehicle, ThePushIsAppliedAtAHundredTimesOnEverySubstepAndStaysAsWritten) {
    scripted.pushForce = CVector(0, 0, 1.5f);
    float force[3], torque[3];
    for (int substep = 0; substep < 2; ++substep) {
        CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
        EXPECT_FLOAT_EQ(force[2], 150.0f) << "substep " << substep;
        EXPECT_EQ(scripted.pushForce, CVector(0, 0, 1.5f));
    }
    scripted.pushForce = CVector(0, 0, 0);
    CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
    EXPECT_EQ(force[2], 0.0f) << "a zero push adds nothing";
    // No context, or no time: nothing is evaluated.
    const int before = scripted.evaluations;
    CVehicleBase::calculateFM(nullptr, force, torque, 1.0f / 60);
    CVehicleBase::calculateFM(&boat, force, torque, 0.0f);
    EXPECT_EQ(scripted.evaluations, before);
}

// With the body turned a quarter round, its z axis lies along world x, so the resistance has to
// appear in force[0]. This also shows that the callback hands back forces in the world's frame.
TEST_F(Vehicle, TheHeadingResistancePullsAgainstTheHeading) {
    setBodyRotation(boat.body, rotationOf(CEulerAngles(0.0f, 1.5707964f, 0.0f)));
    scripted.headingResistance = 2000.0f;
    float force[3], torque[3];
    CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
    EXPECT_NEAR(force[0], -2000.0f, 0.01f);
    EXPECT_NEAR(force[2], 0.0f, 0.01f);
}

TEST_F(Vehicle, ABadContributionSparesTheOthersAndABadSumIsZeroAtTheOutput) {
    scripted.forces = {CVector(kNaN, 0, 0), CVector(0, 10, 0)};
    scripted.moments = {CVector(0, 0, kInf), CVector(0, 3, 0)};
    float force[3], torque[3];
    CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
    // The body is unturned here, so body and world axes agree and the scripted numbers can be
    // compared directly.
    EXPECT_EQ(force[1], 10.0f);
    EXPECT_EQ(torque[1], 3.0f);
    // Two finite forces whose sum overflows.
    scripted.forces = {CVector(3e38f, 0, 0), CVector(3e38f, 0, 0)};
    scripted.moments = {CVector(0, 1, 0)};
    CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
    EXPECT_EQ(force[0], 0.0f);
    EXPECT_EQ(force[1], 0.0f);
    EXPECT_EQ(torque[1], 1.0f);
    EXPECT_TRUE(boat.state.cleared);
    EXPECT_EQ(boat.state.mergeMood, CVehicleState::eMergeNone) << "zeroed after the evaluation";
}

TEST_F(Vehicle, ASleepingVehicleWakesWhenEvaluatedAndTheStateFollowsTheBody) {
    BodyDisable(boat.body);
    BodySetPosition(boat.body, 3, -1, 7);
    BodySetLinearVel(boat.body, 0, 0, 4);
    BodySetAngularVel(boat.body, 0, 0.5f, 0);
    // Setting the position and velocities does not wake the body, so the wake seen below comes
    // from the evaluation.
    ASSERT_FALSE(BodyIsEnabled(boat.body));
    float force[3], torque[3];
    CVehicleBase::calculateFM(&boat, force, torque, 1.0f / 60);
    EXPECT_TRUE(BodyIsEnabled(boat.body));
    EXPECT_EQ(boat.state.position, CVector(3, -1, 7));
    EXPECT_EQ(boat.state.inertialVelocity, CVector(0, 0, 4));
    EXPECT_EQ(boat.state.bodyRotationRate, CVector(0, 0.5f, 0));
}

// The actor's height is the body's less the centre of mass offset turned into the world. Level,
// with an offset of 1, a body at 3 would put the actor at 2, above the water, so it is held at 0;
// a body at -2 puts it at -3, which stands.
TEST_F(Vehicle, TheMovedBodyIsHeldWithinTheHeightBandAndTheAngleLimits) {
    constexpr float k15 = CVehicleBase::kAngleLimit;
    boat.centreOfMassOffset = CVector(0, 1, 0);
    const struct {
        float bodyY;
        CEulerAngles angles;
        float actorY, newBodyY;
        CEulerAngles limited;
    } kCases[] = {
        // Above the water the actor stays at 0 and the body within a quarter foot of its place.
        {3.0f, {0, 0, 0}, 0.0f, 1.25f, {0, 0, 0}},
        {1.1f, {0, 0, 0}, 0.0f, 1.0f, {0, 0, 0}},
        // Below it nothing is limited.
        {-2.0f, {0, 0, 0}, -3.0f, -2.0f, {0, 0, 0}},
        // Nose up is laid back to level; nose down stops at 15 degrees.
        {-2.0f, {0.3f, 0.5f, 0}, -3.0f, -2.0f, {0, 0.5f, 0}},
        {-2.0f, {-0.5f, 0, 0}, -3.0f, -2.0f, {-k15, 0, 0}},
        {-2.0f, {-0.1f, 0, 0}, -3.0f, -2.0f, {-0.1f, 0, 0}},
        // The bank is held at 15 degrees either way.
        {-2.0f, {0, 0, 0.4f}, -3.0f, -2.0f, {0, 0, k15}},
        {-2.0f, {0, 0, -0.4f}, -3.0f, -2.0f, {0, 0, -k15}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "body y " << c.bodyY << " pitch " << c.angles.pitch << " bank " << c.angles.bank);
        const CMatrix R = rotationOf(c.angles);
        // Taken from the angles before they are limited, as the actor's height is. For a bank of
        // 0.4 the offset's y is cos 0.4, about 0.921, and the actor lies at -2.921; the limited 15
        // degrees would give -2.966.
        const CVector offset = R.xformB2I(boat.centreOfMassOffset);
        BodySetPosition(boat.body, 5, c.bodyY, 6);
        setBodyRotation(boat.body, R);
        CVehicleBase::notifyMoved(&boat);
        const CEulerAngles a = boat.orient.get();
        EXPECT_NEAR(a.pitch, c.limited.pitch, 1e-4f);
        EXPECT_NEAR(a.heading, c.limited.heading, 1e-4f);
        EXPECT_NEAR(a.bank, c.limited.bank, 1e-4f);
        // The table's heights assume an upright offset of exactly 1, so they are compared for the
        // level poses alone.
        if (c.angles.pitch == 0 && c.angles.bank == 0) {
            EXPECT_NEAR(boat.pos.get().y, c.actorY, 1e-5f);
            EXPECT_NEAR(BodyGetPosition(boat.body)[1], c.newBodyY, 1e-5f);
        } else {
            EXPECT_NEAR(boat.pos.get().y, c.bodyY - offset.y, 1e-5f);
        }
        EXPECT_EQ(BodyGetPosition(boat.body)[0], 5.0f);
        EXPECT_EQ(BodyGetPosition(boat.body)[2], 6.0f);
        const CMatrix back = rotationOf(c.limited);
        EXPECT_NEAR(BodyGetRotation(boat.body)[4 * 2 + 1], back.m7, 1e-4f)
            << "the body takes the limited angles";
    }
}

// Without this the body would keep its upward speed and press against the limit again on the next
// move. With an offset of 1, a body at 1.1 puts the actor at 0.1, over the water, and is held; at
// 0.9 the actor is at -0.1 and nothing is touched. Just the vertical speed may change, so x and z
// are compared exactly.
TEST_F(Vehicle, ABodyHeldDownAtTheSurfaceLosesTheRiseThatCarriedItThere) {
    const struct {
        const char* what;
        float offsetY, bodyY, vy, newBodyY, newVy;
    } kCases[] = {
        // The actor would rise above the water: the body is held down to the
        // band, a rise is stopped and a fall kept.
        {"held down while rising", 1.0f, 1.1f, 4.0f, 1.0f, 0.0f},
        {"held down while falling", 1.0f, 1.1f, -4.0f, 1.0f, -4.0f},
        // The actor just under the water: nothing is held.
        {"at the band's foot while rising", 1.0f, 0.9f, 4.0f, 0.9f, 4.0f},
        {"free below the water", 1.0f, -2.0f, 4.0f, -2.0f, 4.0f},
        // A centre of mass under the actor lifts the body by the band under
        // the water; that is no hold at the surface and the speed stays.
        {"lifted under the water", -1.0f, -3.0f, -4.0f, -2.75f, -4.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        boat.centreOfMassOffset = CVector(0, c.offsetY, 0);
        BodySetPosition(boat.body, 5, c.bodyY, 6);
        setBodyRotation(boat.body, rotationOf(CEulerAngles{0, 0, 0}));
        BodySetLinearVel(boat.body, 2, c.vy, 3);
        CVehicleBase::notifyMoved(&boat);
        EXPECT_NEAR(BodyGetPosition(boat.body)[1], c.newBodyY, 1e-5f);
        const float* v = BodyGetLinearVel(boat.body);
        EXPECT_EQ(v[0], 2.0f);
        EXPECT_EQ(v[1], c.newVy);
        EXPECT_EQ(v[2], 3.0f);
    }
}

// The extra quarter foot depends on the size of the forward speed, not its sign, and 0.2 already
// counts as fast. For a point 1 ft under water at height 0, a fast hull gets 1 - 0.5 = 0.5 of
// depth and a slow one 1 - 0.5 - 0.25 = 0.25.
TEST(VehicleSurface, TheWaterlineRisesAQuarterFootForASlowHull) {
    testsupport::CTestLake lake;
    ASSERT_TRUE(lake.loaded()) << lake.error();
    CBoat boat;
    boat.def.setOwner(&boat);
    boat.def.waterlineOffset = 0.5f;
    const struct {
        float forward;
        float depth;
    } kCases[] = {{0.0f, 0.25f}, {0.19f, 0.25f}, {-0.19f, 0.25f}, {0.2f, 0.5f}, {-3.0f, 0.5f}, {10.0f, 0.5f}};
    for (const auto& c : kCases) {
        boat.state.bodyVelocity = CVector(0, 0, c.forward);
        SSurfaceInfo s{};
        s.point = CVector(0, -1, 60);
        EXPECT_EQ(boat.def.updateSurfaceInfo(s), kGroundTypeWater);
        EXPECT_FLOAT_EQ(s.depth, c.depth) << c.forward;
        EXPECT_FLOAT_EQ(s.surfacePoint.y, -1.0f + c.depth);
        EXPECT_EQ(s.surfaceNormal, CVector(0, 1, 0));
        EXPECT_EQ(s.groundType, kGroundTypeWater);
    }
}

// --- the engine ----------------------------------------------------------------------------

class Engine : public testing::Test {
protected:
    void SetUp() override {
        savedMode = gGame->gameMode;
        // In the outdoor mode prepare leaves the engine as it was, so the tests need another mode.
        gGame->gameMode = eGameModeQuick;
        // The box is 6 ft wide and 3 ft high, which gives the front area of 18 that the drag
        // figures below rest on.
        boat.boundingBox.min = CVector(-3, -1, -8);
        boat.boundingBox.max = CVector(3, 2, 8);
        boat.def.setOwner(&boat);
    }
    void TearDown() override { gGame->gameMode = savedMode; }
    CVehicleEngine& engine() { return boat.def.engine; }
    // Speeds are in miles an hour, in the order of the engine's per-gear arrays: reverse, first,
    // second. The fourth entry is the low torque's scale in tenths, so 4 becomes 0.4.
    void prepare(float reverse, float first, float second, float scale) {
        item.speeds[0] = reverse;
        item.speeds[1] = first;
        item.speeds[2] = second;
        item.speeds[3] = scale;
        engine().prepare(&item);
    }

    int32_t savedMode = 0;
    // Declared before the item, which is built with a pointer to it.
    CBaseItem base;
    CItemBoat item{"Utility 16", &base, nullptr, 0.0, ""};
    CBoat boat;
};

TEST_F(Engine, PreparedFromTheCatalogueRecordAndUnchangedInTheOutdoorMenu) {
    prepare(-10, 25, 45, 4);
    EXPECT_EQ(engine().topSpeed[0], -10.0f);
    EXPECT_EQ(engine().topSpeed[2], 45.0f);
    EXPECT_FLOAT_EQ(engine().lowTorqueScale, 0.4f);
    // The factor 1.4666667 turns miles an hour into feet a second, and reverse counts by its size.
    // First gear's 25 mph is 36.67 ft/s, so its torque is 142500 * 0.08 = 11400; reverse has its
    // own factor of 0.065.
    EXPECT_FLOAT_EQ(engine().lowSpeedTorque[0], 5225000.0f / (1.4666667f * 10.0f) * 0.065f);
    EXPECT_FLOAT_EQ(engine().lowSpeedTorque[1], 5225000.0f / (1.4666667f * 25.0f) * 0.08f);
    EXPECT_FLOAT_EQ(engine().lowSpeedTorque[2], 5225000.0f / (1.4666667f * 45.0f) * 0.08f);
    // Preparing leaves the high-speed torque at 0; it is calibrated later, once the engine is in
    // gear and in use.
    EXPECT_EQ(engine().highSpeedTorque[1], 0.0f);
    EXPECT_EQ(boat.def.getMaxSpeed(), 45.0f);
    // A top speed of 0 gives no low-speed torque rather than a division by 0.
    prepare(0, 0, 0, 4);
    for (float t : engine().lowSpeedTorque) EXPECT_EQ(t, 0.0f);
    engine().setDrive();
    engine().setThrottle(1.0f);
    EXPECT_TRUE(std::isfinite(engine().engineTorqueFx(0.0f)));
    // The front end's outdoor level keeps what the engine had.
    gGame->gameMode = eGameModeOutdoor;
    prepare(-5, 10, 20, 8);
    // The 0 is left from the all-zero record above; a 20 would mean the new record had been taken.
    EXPECT_EQ(engine().topSpeed[2], 0.0f);
}

TEST_F(Engine, ParkAndReverseWithAForwardThrottleGiveNoTorque) {
    prepare(-10, 25, 45, 4);
    EXPECT_TRUE(engine().isPark()) << "an engine starts in park";
    engine().setThrottle(1.0f);
    EXPECT_EQ(engine().engineTorqueFx(10.0f), 0.0f);
    EXPECT_EQ(engine().maxEngineTorqueFx(10.0f), 0.0f);
    engine().setReverse();
    EXPECT_EQ(engine().engineTorqueFx(10.0f), 0.0f);
    EXPECT_EQ(engine().highSpeedTorque[0], 0.0f) << "nothing is calibrated for gear -1 going forward";
    // Reverse with a reverse throttle runs the reverse curve.
    engine().setThrottle(-1.0f);
    // At rest, reverse gives its whole low-speed torque, without the 0.4 that scales the forward
    // gears, and the sign is negative.
    EXPECT_FLOAT_EQ(engine().engineTorqueFx(0.0f), -engine().lowSpeedTorque[0]);
    EXPECT_TRUE(engine().isReverse());
}

// In gear the torque runs in a straight line from the scaled low torque at rest to the form drag
// at top speed, where thrust and drag balance. In second gear that is from about 2533 down to
// about 46.6 at 45 mph (66 ft/s), times the throttle.
TEST_F(Engine, TheForwardCurveRunsFromTheLowTorqueToTheFormDragAtTopSpeedAndTheBoostRaisesIt) {
    prepare(-10, 25, 45, 4);
    engine().setDrive();
    engine().gear = CVehicleEngine::eGearSecond;
    engine().setThrottle(0.5f);
    const float area = 6.0f * 3.0f;
    const float low = engine().lowSpeedTorque[2] * 0.4f;
    EXPECT_FLOAT_EQ(engine().engineTorqueFx(0.0f), 0.5f * low);
    const float high = CVehicleEngine::calibrateFormDrag(area, 1.4666667f * 45.0f);
    EXPECT_FLOAT_EQ(engine().highSpeedTorque[2], high);
    EXPECT_NEAR(engine().engineTorqueFx(90.0f), 0.5f * high, 1e-4f)
        << "beyond top speed the curve stays at its end";
    // Halfway to top speed the value is the mean of the two ends, about 1290. The throttle is
    // still 0.5 here, yet the maximum is not halved by it.
    EXPECT_FLOAT_EQ(engine().maxEngineTorqueFx(22.5f), low + 0.5f * (high - low));
    boat.speedBoost = true;
    EXPECT_FLOAT_EQ(engine().whatsSpeedGain(), 1.3f);
    // The stored torque dates from before the boost, so it is calibrated anew. Drag grows with the
    // square of speed: 1.3 times the speed needs 1.69 times the torque, about 78.7, and the curve
    // now ends at 58.5 mph.
    engine().calibrateHighSpeedTorque();
    EXPECT_FLOAT_EQ(engine().highSpeedTorque[2],
                    CVehicleEngine::calibrateFormDrag(area, 1.4666667f * 45.0f * 1.3f));
    EXPECT_NEAR(engine().maxEngineTorqueFx(45.0f * 1.3f), engine().highSpeedTorque[2], 1e-3f);
}

// Top speeds of 25 and 45 put the shift points at 20 and 40. Below 20 is first gear, from 20 up to
// but not including 40 is second, and the gear held before matters just from 40 on. The speed
// keeps its sign: -30 selects first, where its size would select second.
TEST_F(Engine, TheShiftPointsLieFiveMilesAnHourBelowEachTopSpeed) {
    prepare(-10, 25, 45, 4);
    engine().setDrive();
    engine().setThrottle(1.0f);
    const struct {
        int from;
        float mph;
        int to;
    } kCases[] = {
        {1, 19.9f, 1},
        {1, 20.0f, 2},
        {2, 19.0f, 1},
        {2, -30.0f, 1},
        {1, 39.9f, 2},
        // Beyond both shift points the gear stays.
        {1, 40.0f, 1},
        {2, 60.0f, 2},
    };
    for (const auto& c : kCases) {
        engine().gear = c.from;
        engine().autoShift(c.mph);
        EXPECT_EQ(engine().gear, c.to) << c.from << " at " << c.mph;
    }
    // No shift in park or with a reverse throttle.
    engine().setPark();
    engine().autoShift(30.0f);
    EXPECT_EQ(engine().gear, CVehicleEngine::eGearPark);
    engine().gear = 2;
    // At 5 mph a forward throttle would drop to first, so staying in second shows the reverse
    // throttle blocking the shift.
    engine().setThrottle(-0.5f);
    engine().autoShift(5.0f);
    EXPECT_EQ(engine().gear, 2);
}

TEST_F(Engine, FormDragOpposesTheVelocity) {
    // A speed this close to zero gives no drag at all, which avoids taking a direction from a
    // vector of almost no length.
    EXPECT_EQ(engine().calculateFormDrag(CVector(0, 0, 0.009f), 2.0f), CVector(0, 0, 0));
    const CVector d = engine().calculateFormDrag(CVector(0, 0, 10), 2.0f);
    EXPECT_FLOAT_EQ(d.z, -0.5f * 0.5f * 0.002377f * 100.0f * 2.0f);
    // Without an area the bounding box's front gives one.
    const CVector e = engine().calculateFormDrag(CVector(-10, 0, 0), 0.0f);
    // The motion is sideways, yet the area is still the front's 6 * 3 = 18. The sign is positive
    // because the velocity is along -x.
    EXPECT_FLOAT_EQ(e.x, 0.5f * 0.5f * 0.002377f * 100.0f * 18.0f);
    // The constant is half of 0.002377, so for the same area and speed this equals the size of the
    // drag above, 0.11885; the engine's torque at top speed relies on the two agreeing.
    EXPECT_FLOAT_EQ(CVehicleEngine::calibrateFormDrag(2.0f, 10.0f), 0.5f * 2.0f * 0.0011885f * 100.0f);
}

TEST(VehicleMath, SmallHelpers) {
    EXPECT_EQ(Sign(0.0f), 1.0f);
    EXPECT_EQ(Sign(-0.1f), -1.0f);
    EXPECT_EQ(multiplyBy(CVector(1, 2, 3), CVector(4, 5, 6)), CVector(4, 10, 18));
    // The inertia of a solid box with the given side lengths: mass / 12 times the sum of the
    // squares of the other two sides. With a mass of 12 the factor is 1, so x is 4 + 9 = 13.
    const CVector I = calculateMomentOfInertia(12.0f, CVector(1, 2, 3));
    EXPECT_EQ(I, CVector(13, 10, 5));
    // A dead zone of half-width d: within it, edges included, the result is 0, and beyond it d is
    // taken off the size, so the output starts from 0 without a jump. A width of 0 passes the
    // value through.
    const struct { float x, d, out; } kZones[] = {{5, 2, 3}, {-5, 2, -3}, {2, 2, 0}, {-2, 2, 0}, {1, 0, 1}};
    for (const auto& z : kZones) EXPECT_EQ(defernater(z.x, z.d), z.out) << z.x << " " << z.d;
    // The angle is measured from the second argument's axis toward the first, signed like the
    // first, so straight ahead is 0 and straight back is pi.
    EXPECT_EQ(driftAngle(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(driftAngle(0, -1), 3.1415927f);
    EXPECT_FLOAT_EQ(driftAngle(-1, 0), -1.5707964f);
    EXPECT_FLOAT_EQ(driftAngle(1, 0), 1.5707964f);
    EXPECT_FLOAT_EQ(driftAngle(1, 1), 0.7853982f);
}

} // namespace
} // namespace angler_vehicle_test
