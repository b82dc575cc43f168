// The time factor: geometric ramps, the per-type table, local records, script
// mode and its end, and the two script functions.

#include <gtest/gtest.h>

#include "core/timefact.h"
#include "entity/game_base.h"
#include "entity/timefact_globals.h"
#include "tests/support/veska_assembler.h"

#include <cmath>
#include <string>
#include <vector>

namespace core_timefact_test {
namespace {

// Steps the one global time factor through simulated time and checks the factor it reports for
// each object type. Time moves through process, so a test sets a factor, advances the clock and
// reads the result with getRealTimeFactor. The cheat factor multiplies that result, while the
// script factor replaces the type's own ramp as long as script mode is on. Local records and the
// script functions are checked against the same global object, which is why both fixtures call
// init before and after each test. Types are written as plain numbers and cast here, including
// numbers outside the table.
ETimeFactorObjectType type(int t) {
    return static_cast<ETimeFactorObjectType>(t);
}

class TimeFactorTest : public testing::Test {
protected:
    void SetUp() override { gTimeFactor->init(); }
    void TearDown() override { gTimeFactor->init(); }
};

TEST_F(TimeFactorTest, ResetFillsTheRampTable) {
    // Each row gives a type and its expected factor at 0, 0.5 and 1 second. Halfway through a
    // geometric ramp the factor is the start times the square root of end over start: 0.5 *
    // sqrt(0.01 / 0.5) = 0.0707107.
    const struct {
        int type;
        float atZero, atHalf, atOne;
    } rows[] = {
        {0, 1.0f, 1.0f, 1.0f},
        {3, 1.0f, 1.0f, 1.0f},
        {5, 1.0f, 1.0f, 1.0f},
        {6, 0.4f, 0.4f, 0.4f},
        {11, 0.4f, 0.4f, 0.4f},
        {12, 0.8f, 0.8f, 0.8f},
        {13, 0.4f, 0.4f, 0.4f},
        {17, 0.4f, 0.4f, 0.4f},
        {18, 1.0f, 1.0f, 1.0f},
        {21, 0.05f, 0.05f, 0.05f},
        {24, 0.8f, 0.8f, 0.8f},
        {29, 0.8f, 0.8f, 0.8f},
        // Falling ramps: 0.5 down to 0.01 over a second, geometrically.
        {19, 0.5f, 0.0707107f, 0.01f},
        {20, 0.5f, 0.0707107f, 0.01f},
        {22, 0.5f, 0.0707107f, 0.01f},
        {23, 0.5f, 0.0707107f, 0.01f},
    };
    for (const auto& r : rows) {
        // Time adds up across process calls, so without a fresh start the second row would begin
        // one second into its ramp.
        gTimeFactor->init();
        EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(type(r.type)), r.atZero) << "type " << r.type;
        gTimeFactor->process(0.5f);
        EXPECT_NEAR(gTimeFactor->getRealTimeFactor(type(r.type)), r.atHalf, 1e-6f) << "type " << r.type;
        gTimeFactor->process(0.5f);
        EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(type(r.type)), r.atOne) << "type " << r.type;
    }
    EXPECT_EQ(gTimeFactor->ramps[3].rampTime, 10.0f);
    EXPECT_EQ(gTimeFactor->getCheatTimeFactor(), 1.0f);
    EXPECT_FALSE(gTimeFactor->scriptActive);
}

// A script of calls and checks, run from a fresh master.
enum EStep { kCheat, kSet, kProcess, kExpect, kExpectActive };
// The meaning of a and b depends on the step. kCheat takes a factor in a; kSet takes a factor and
// a ramp time in seconds; kProcess takes the seconds to advance; kExpect takes a type and its
// expected factor; kExpectActive takes 1 or 0 for script mode.
struct SStep {
    EStep step;
    // b defaults to 0, so a kSet step without it has no ramp and takes effect at once.
    float a, b = 0.0f;
};
struct SScenario {
    const char* name;
    std::vector<SStep> steps;
};

// Expected values are script factor times cheat factor. In the take-over case the ramp from 1.0 to
// 0.25 over 2 s stands at 0.5 after 1 s, the new ramp starts there, and a cheat factor of 3 makes
// it 1.5. Starting from the already multiplied value would count the cheat factor twice and give
// 4.5.
TEST_F(TimeFactorTest, ScriptModeOnATableOfCases) {
    const SScenario scenarios[] = {
        {"set 0.5 overrides every type and scales with the cheat factor",
         {{kCheat, 2.0f},
          {kSet, 0.5f},
          {kExpect, 5, 1.0f},
          {kExpect, 21, 1.0f},
          {kExpect, 19, 1.0f},
          {kProcess, 3.0f},
          {kExpect, 12, 1.0f},
          {kExpectActive, 1}}},
        {"ramp to 0.25 over 2 s is geometric",
         {{kSet, 0.25f, 2.0f},
          {kExpect, 5, 1.0f},
          {kProcess, 1.0f},
          {kExpect, 5, 0.5f},
          {kProcess, 1.0f},
          {kExpect, 5, 0.25f},
          {kProcess, 5.0f},
          {kExpect, 5, 0.25f},
          {kExpectActive, 1}}},
        {"a script factor of 1.0 ends script mode at the next process",
         {{kSet, 0.5f},
          {kSet, 1.0f},
          {kExpectActive, 1},
          {kExpect, 21, 1.0f},
          {kProcess, 0.0f},
          {kExpectActive, 0},
          {kExpect, 21, 0.05f},
          {kExpect, 5, 1.0f}}},
        {"a ramp back to 1.0 ends script mode once complete",
         {{kSet, 0.25f},
          {kSet, 1.0f, 2.0f},
          {kProcess, 1.0f},
          {kExpect, 5, 0.5f},
          {kProcess, 1.0f},
          {kExpectActive, 1},
          {kExpect, 5, 1.0f},
          {kProcess, 0.1f},
          {kExpectActive, 0}}},
        {"the cheat factor applies once when a ramp starts",
         {{kCheat, 2.0f}, {kSet, 0.5f, 1.0f}, {kExpect, 5, 2.0f}, {kProcess, 1.0f}, {kExpect, 5, 1.0f}}},
        {"a ramp taken over mid-way starts from the present script value",
         {{kCheat, 3.0f}, {kSet, 0.25f, 2.0f}, {kProcess, 1.0f}, {kSet, 1.0f, 1.0f}, {kExpect, 5, 1.5f}}},
        {"a ramp from 0 starts at exactly 0",
         {{kSet, 0.0f},
          {kExpect, 5, 0.0f},
          {kSet, 1.0f, 1.0f},
          {kExpect, 5, 0.0f},
          {kProcess, 0.5f},
          {kExpect, 5, 0.0f},
          {kProcess, 0.5f},
          {kExpect, 5, 1.0f}}},
        {"a ramp to 0 starts at its start factor",
         {{kSet, 0.0f, 1.0f}, {kExpect, 5, 1.0f}, {kProcess, 0.25f}, {kExpect, 5, 0.0f}}},
        {"factors below 0 count as 0",
         {{kSet, -2.0f}, {kExpect, 5, 0.0f}, {kSet, 1.0f, 1.0f}, {kExpect, 5, 0.0f}}},
    };
    for (const SScenario& s : scenarios) {
        gTimeFactor->init();
        for (size_t i = 0; i < s.steps.size(); ++i) {
            const SStep& step = s.steps[i];
            switch (step.step) {
            case kCheat:
                gTimeFactor->setCheatTimeFactor(step.a);
                break;
            case kSet:
                gTimeFactor->setScriptTimeFactor(step.a, step.b);
                break;
            case kProcess:
                gTimeFactor->process(step.a);
                break;
            case kExpect: {
                const float f = gTimeFactor->getRealTimeFactor(type(static_cast<int>(step.a)));
                // A geometric ramp that starts at 0 would divide by its start factor, and 0 times
                // infinity is not a number. This check reports that case separately from a merely
                // wrong value.
                EXPECT_FALSE(std::isnan(f)) << s.name << ", step " << i;
                EXPECT_NEAR(f, step.b, 1e-6f) << s.name << ", step " << i;
                break;
            }
            case kExpectActive:
                // Setting 1.0 does not end script mode by itself; the flag stays on until a later
                // process call finds the ramp complete.
                EXPECT_EQ(gTimeFactor->scriptActive, step.a != 0.0f) << s.name << ", step " << i;
            }
        }
    }
}

TEST_F(TimeFactorTest, LocalRecordsFoldToTheGameTypeAndMeasureFromTheirStart) {
    CLocalTimeFactor local;
    EXPECT_EQ(local.objType, -1);
    // Type 22 would read 0.5 at the start of its own ramp. The record reports 1.0 because it has
    // become type 5 by the time the factor is read.
    local.setObjType(type(22));
    EXPECT_EQ(local.getTimeFactor(), 1.0f);
    EXPECT_EQ(local.objType, 5);
    local.reset();
    EXPECT_EQ(local.getTimeFactor(), 1.0f);
    EXPECT_EQ(local.objType, 5);

    // Below 5 the type stays; type 3 ramps 1.0 to 1.0, measured from the start.
    gTimeFactor->process(4.0f);
    local.setObjType(type(3));
    local.resetStartTime();
    // The record's start is the global clock's reading, 4 seconds after init, and not zero.
    EXPECT_EQ(local.startTime, 4.0f);
    EXPECT_EQ(local.getTimeFactor(), 1.0f);
    EXPECT_EQ(local.objType, 3);
    gTimeFactor->setCheatTimeFactor(0.5f);
    EXPECT_EQ(local.getTimeFactor(), 0.5f);

    // The step is the game base's clamped frame time times the factor.
    CGameBase game;
    // The step follows from the cheat factor set above: 0.02 * 0.5 = 0.01. With the script factor
    // added below, it is 0.02 * 0.25 * 0.5 = 0.0025.
    game.clampedFrameTime = 0.02f;
    EXPECT_FLOAT_EQ(local.getDt(), 0.01f);
    gTimeFactor->setScriptTimeFactor(0.25f, 0.0f);
    EXPECT_FLOAT_EQ(local.getDt(), 0.0025f);
}

TEST_F(TimeFactorTest, TypesOutsideTheTableReadAsTheGameType) {
    gTimeFactor->setCheatTimeFactor(0.5f);
    // Type 5 has a constant factor of 1.0, so a type that falls back to it reads just the cheat
    // factor, 0.5, whether its number is too high or negative.
    EXPECT_EQ(gTimeFactor->getRealTimeFactor(type(30)), 0.5f);
    EXPECT_EQ(gTimeFactor->getRealTimeFactor(type(-7)), 0.5f);
}

// The base fixture is set up first and torn down last, so the time factor is reset while the test
// machine is still in place.
class TimeFactorScriptTest : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        gTimeFactor->init();
        TimefactGlobals::initClass();
    }
    void TearDown() override {
        gTimeFactor->init();
        VeskaTestVM::TearDown();
    }
};

TEST_F(TimeFactorScriptTest, BothFunctionsSetTheScriptFactor) {
    // The two floats are the call's arguments, laid out in the order of the (float,float)
    // signature.
    struct {
        float timeFactor, rampTime;
    } block{0.5f, 0.0f};
    FastString error;
    EXPECT_EQ(callVeskaExport("void setTimeFactor(float,float)", &block, error),
              static_cast<EProcessTickResult>(0));
    EXPECT_TRUE(gTimeFactor->scriptActive);
    // Type 21 reads 0.05 by itself, so 0.5 shows that the script factor has taken over.
    EXPECT_EQ(gTimeFactor->getRealTimeFactor(type(21)), 0.5f);
    // The ramp starts from the 0.5 already set. Halfway through its 2 seconds it stands at
    // sqrt(0.5 * 0.125) = 0.25.
    block = {0.125f, 2.0f};
    EXPECT_EQ(callVeskaExport("void rampTimeFactor(float,float)", &block, error),
              static_cast<EProcessTickResult>(0));
    gTimeFactor->process(1.0f);
    EXPECT_FLOAT_EQ(gTimeFactor->getRealTimeFactor(type(5)), 0.25f);
}

} // namespace
} // namespace core_timefact_test
