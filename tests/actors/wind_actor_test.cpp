// Placed wind sources: the setters' ranges, the force of a heading and pitch
// turned by the source's own orientation, a minimum above the maximum, the
// set-up's box and flags, and the script methods.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actors/wind_actor.h"
#include "core/mathutil.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "tests/support/veska_assembler.h"

namespace actors_wind_actor_test {
namespace {

using VM = VeskaVirtualMachine;

// Safe to call from several tests: the static flag makes later calls return at once. The virtual
// machine is up just for the registration, so a test that calls script methods has to start it
// again itself.
void registerWind() {
    static bool done = false;
    if (done) return;
    done = true;
    VM::init();
    // Finding CActorBase is taken to mean CActor is registered too. Otherwise both go in here,
    // base before derived, ahead of CWindActor.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    CWindActor::initClass(gActorClassRegistry);
    VM::kill();
}

TEST(WindSource, TheSettersAcceptTheirRangesAndIgnoreTheRest) {
    // Pairs a setter with the field it writes, so one loop can check both ends of a range and the
    // values just outside.
    struct Row {
        void (CWindActor::*setter)(float);
        float CWindActor::*field;
        float value;
        bool accepted;
    };
    const Row rows[] = {
        {&CWindActor::setHeading, &CWindActor::heading, 360.0f, true},
        {&CWindActor::setHeading, &CWindActor::heading, 0.0f, true},
        {&CWindActor::setHeading, &CWindActor::heading, 360.5f, false},
        {&CWindActor::setHeading, &CWindActor::heading, -1.0f, false},
        {&CWindActor::setPitch, &CWindActor::pitch, -180.0f, true},
        {&CWindActor::setPitch, &CWindActor::pitch, 180.0f, true},
        {&CWindActor::setPitch, &CWindActor::pitch, 180.5f, false},
        {&CWindActor::setPitch, &CWindActor::pitch, -180.5f, false},
        {&CWindActor::setMagnitudeMax, &CWindActor::magMax, 0.0f, true},
        {&CWindActor::setMagnitudeMax, &CWindActor::magMax, -0.5f, false},
        {&CWindActor::setMagnitudeMin, &CWindActor::magMin, 0.0f, true},
        {&CWindActor::setMagnitudeMin, &CWindActor::magMin, -0.5f, false},
    };
    for (const Row& r : rows) {
        CWindActor wind;
        // 7 appears in none of the rows, so a refused call shows as 7 left in place, and an
        // accepted 0 shows as a real write.
        wind.*r.field = 7.0f;
        (wind.*r.setter)(r.value);
        EXPECT_EQ(wind.*r.field, r.accepted ? r.value : 7.0f) << r.value;
    }
}

TEST(WindSource, HeadingAndPitchPointTheForceAndAPlacedSourceTurnsIt) {
    struct Row {
        float heading, pitch, turn; // degrees; turn: the source's own heading
        CVector force;
    };
    // A force of 2 pitched up by 45 degrees splits evenly between y and z: 2 * 0.7071 = 1.414 on
    // both.
    const float h = std::sqrt(0.5f) * 2.0f;
    const Row rows[] = {
        {0, 0, 0, {0, 0, 2}},    {90, 0, 0, {2, 0, 0}}, {0, 90, 0, {0, -2, 0}}, // positive pitch points down
        {0, -45, 0, {0, h, h}},  {0, 0, 90, {2, 0, 0}}, // the source turned: body z is world x
        {90, 0, 90, {0, 0, -2}},
    };
    for (const Row& r : rows) {
        CWindActor wind;
        // The actor's orientation is in radians, while the wind's own heading and pitch stay in
        // degrees: a turn of 90 becomes 1.5708 here.
        const CEulerAngles turn(0, r.turn * 3.14159265f / 180.0f, 0);
        const CVector origin(0, 0, 0);
        wind.setPosEulerAngles(&origin, &turn);
        // The fields are written directly, bypassing the setters, so setupForce() must be called
        // before the force is read.
        wind.heading = r.heading;
        wind.pitch = r.pitch;
        wind.magMax = 2;
        wind.setupForce();
        EXPECT_NEAR(wind.force.x, r.force.x, 1e-5f) << r.heading << " " << r.pitch << " " << r.turn;
        EXPECT_NEAR(wind.force.y, r.force.y, 1e-5f) << r.heading << " " << r.pitch << " " << r.turn;
        EXPECT_NEAR(wind.force.z, r.force.z, 1e-5f) << r.heading << " " << r.pitch << " " << r.turn;
    }
}

TEST(WindSource, AMinimumAboveTheMaximumStillGustsBetweenThemAndAZeroMaximumLosesTheDirection) {
    CWindActor wind;
    wind.setMagnitudeMax(2);
    wind.setMagnitudeMin(6);
    // The bounds are reversed, 6 as the minimum and 2 as the maximum, yet the length must stay
    // from 2 to 6 on all fifty steps.
    for (int i = 0; i < 50; ++i) {
        wind.process(0.5f);
        const float length = wind.force.length();
        EXPECT_GE(length, 2.0f - 1e-5f);
        EXPECT_LE(length, 6.0f + 1e-5f);
    }
    // The minimum is still 6, but the force must not gust back up to it: a vector of zero length
    // has no direction left to scale.
    wind.setMagnitudeMax(0);
    wind.process(0.5f);
    EXPECT_EQ(wind.force.lengthSq(), 0.0f) << "a zero force stays zero";
    wind.setHeading(45);
    EXPECT_EQ(wind.force.lengthSq(), 0.0f) << "the maximum is still 0";
}

TEST(WindSource, SetUpMakesAnUndrawnUnqueriedBoxOnTheOriginAndTheScriptSteersIt) {
    registerWind();
    CWindActor wind;
    // The box is centred on the origin in x and z but stands on it in y: a size of (4, 6, 2) gives
    // x from -2 to 2, y from 0 to 6 and z from -1 to 1.
    wind.triggerSize = CVector(4, 6, 2);
    wind.magMax = 3;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(wind.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(wind.actorFlags & 0x5u, 0u);
    EXPECT_EQ(wind.boundingBox.min.x, -2.0f);
    EXPECT_EQ(wind.boundingBox.min.y, 0.0f);
    EXPECT_EQ(wind.boundingBox.max.y, 6.0f);
    EXPECT_EQ(wind.boundingBox.max.z, 1.0f);
    // setup() has already worked out the force: with the heading and pitch untouched, the whole
    // maximum of 3 lies along z.
    EXPECT_NEAR(wind.force.z, 3.0f, 1e-6f);

    // registerWind() leaves the virtual machine shut down, so it is started again and the class's
    // script side set up before the exports are called.
    VM::init();
    CWindActor::initClass_IMPL();
    struct Call {
        const char* name;
        float value;
        float CWindActor::*field;
    };
    const Call calls[] = {
        {"void CWindActor::setHeading{@CWindActor}(float)", 90.0f, &CWindActor::heading},
        {"void CWindActor::setPitch{@CWindActor}(float)", -30.0f, &CWindActor::pitch},
        {"void CWindActor::setMagnitudeMax{@CWindActor}(float)", 5.0f, &CWindActor::magMax},
        {"void CWindActor::setMagnitudeMin{@CWindActor}(float)", 1.0f, &CWindActor::magMin},
    };
    for (const Call& c : calls) {
        // The argument block holds the object's 32-bit address, then the float's raw bits.
        // Assigning the float would convert it, storing the integer 90 for 90.0f, hence the
        // memcpy.
        uint32_t block[2] = {toAddr32(&wind), 0};
        std::memcpy(&block[1], &c.value, 4);
        DynamicString callError;
        EXPECT_EQ(callVeskaExport(c.name, block, callError), eProcessTickIdle) << c.name << callError.c_str();
        EXPECT_EQ(wind.*c.field, c.value) << c.name;
    }
    // No process() or setupForce() call comes between, so the setters themselves must refresh the
    // force: heading 90, pitch -30 and maximum 5 give x = 5 * cos(30°) = 4.33.
    EXPECT_NEAR(wind.force.x, 5.0f * std::cos(30.0f * 3.14159265f / 180.0f), 1e-4f);
    // On a null object the script is told.
    uint32_t nullBlock[2] = {0, 0};
    DynamicString nullError;
    // The zero argument is a valid heading, which leaves the null object as the reason for the
    // exception.
    EXPECT_EQ(callVeskaExport(calls[0].name, nullBlock, nullError), eProcessTickNativeException);
    VM::kill();
}

} // namespace
} // namespace actors_wind_actor_test
