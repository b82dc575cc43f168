// The water temperature: the morning draw, the curve through the day, the
// fatal hours and the script class.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/mathutil.h"
#include "core/qestring.h"
#include "entity/veska.h"
#include "fish/WaterTempManager.h"
#include "tests/support/veska_assembler.h"

namespace fish_water_temp_test {
namespace {

// Checks the daily water temperature against values worked out here in double precision. A test
// sets gRandomNumber first, because both the constructor and SetTempRange take the morning's
// random part from it, and firstDraw then predicts that part. The curve tests compare GetWaterTemp
// with a cosine blend between neighbouring values. The script tests work on the object behind
// gWaterTempMan, which the fixture saves and restores around them.
constexpr double kPiD = 3.14159265358979323846;

// The first value the generator gives after `seed`, as a fraction of 2^31.
double firstDraw(uint32_t seed) {
    // The uint32_t arithmetic wraps at 2^32 and the mask keeps the low 31 bits, so the result lies
    // in [0, 1). Seed 0 gives 12345 / 2^31, about 0.0000057.
    return static_cast<double>((seed * 1103515245u + 12345u) & 0x7FFFFFFFu) / 2147483648.0;
}

TEST(WaterTemp, TheMorningLiesTenToTwentyDegreesAboveTheScriptsValue) {
    for (const uint32_t seed : {0u, 1u, 777u, 0x7FFFFFFFu, 123456789u}) {
        gRandomNumber = seed;
        WaterTempManager temps(15.9f, 19.0f, 17.2f, 15.0f);
        const double expected = 15.9 + 10.0 + 10.0 * firstDraw(seed);
        EXPECT_NEAR(temps.mornTemp, expected, 1e-4) << seed;
        EXPECT_GE(temps.mornTemp, 25.9f);
        // The draw stays below 1, but rounding to float may still land on 35.9 or a hair above,
        // hence the slack.
        EXPECT_LT(temps.mornTemp, 35.9f + 1e-4f);
        EXPECT_EQ(temps.noonTemp, 19.0f);
        EXPECT_EQ(temps.eveningTemp, 17.2f);
        EXPECT_EQ(temps.nightTemp, 15.0f);

        // Every script call draws once more.
        const uint32_t before = gRandomNumber;
        // The new morning starts from the new argument, 5 + 10 = 15, and does not build on the
        // morning set before.
        temps.SetTempRange(5.0f, 6.0f, 7.0f, 8.0f);
        EXPECT_NEAR(temps.mornTemp, 15.0 + 10.0 * firstDraw(before), 1e-4) << seed;
        EXPECT_EQ(temps.noonTemp, 6.0f);
        EXPECT_EQ(temps.eveningTemp, 7.0f);
        EXPECT_EQ(temps.nightTemp, 8.0f);
    }
    EXPECT_EQ(gWaterTempMan, &kWaterTempMan);
}

TEST(WaterTemp, TheGameStartsWithItsOwnDay) {
    // These read the shared object itself, so a test that changes it has to put the old values
    // back.
    EXPECT_EQ(kWaterTempMan.noonTemp, 19.0f);
    EXPECT_EQ(kWaterTempMan.eveningTemp, 17.2f);
    EXPECT_EQ(kWaterTempMan.nightTemp, 15.0f);
    // 15.9 raised by the start-up draw.
    EXPECT_GE(kWaterTempMan.mornTemp, 25.9f);
    EXPECT_LE(kWaterTempMan.mornTemp, 35.9f);
}

TEST(WaterTemp, TheCurveRunsThroughTheFourValuesByHour) {
    gRandomNumber = 31337;
    WaterTempManager temps(4.0f, 20.0f, 16.0f, 12.0f);
    const double morn = 14.0 + 10.0 * firstDraw(31337);
    // With x = 0.25 the weight m is about 0.146, so going from 20 to 16 gives about 19.41, where a
    // straight line would give 19.
    const auto cosine = [](double a, double b, double x) {
        const double m = (1.0 - std::cos(kPiD * x)) * 0.5;
        return a * (1.0 - m) + b * m;
    };
    // The joints lie at 0, 10, 14, 18 and 24, so the stretches last 10, 4, 4 and 6 hours. Hour 2.5
    // is a quarter of the first, and 17.999 is 3.999 / 4 of the third.
    const struct {
        float hour;
        double expected;
    } cases[] = {
        {0.0f, 12.0},                               // night at midnight
        {5.0f, (12.0 + morn) / 2},                  // halfway to the morning
        {10.0f, morn},                              // the morning at ten
        {12.0f, (morn + 20.0) / 2},                 // halfway to noon
        {14.0f, 20.0},                              // noon at two
        {15.0f, cosine(20.0, 16.0, 0.25)},          //
        {18.0f, 16.0},                              // the evening at six
        {21.0f, 14.0},                              // halfway to the night
        {24.0f, 12.0},                              // and night again at midnight
        {2.5f, cosine(12.0, morn, 0.25)},           //
        {9.999f, cosine(12.0, morn, 0.9999)},       // just before a joint
        {17.999f, cosine(20.0, 16.0, 3.999 / 4.0)}, //
    };
    for (const auto& c : cases) EXPECT_NEAR(temps.GetWaterTemp(c.hour), c.expected, 2e-4) << c.hour;
    // The game's own hour is noon.
    EXPECT_EQ(temps.GetWaterTemp(), temps.GetWaterTemp(12.0f));
}

TEST(WaterTemp, TheCosineIsFlatAtBothEnds) {
    EXPECT_EQ(cosineInterplate(3.0f, 7.0f, 0.0f), 3.0f);
    EXPECT_NEAR(cosineInterplate(3.0f, 7.0f, 1.0f), 7.0f, 1e-6f);
    EXPECT_NEAR(cosineInterplate(3.0f, 7.0f, 0.5f), 5.0f, 1e-6f);
    // Close to the ends it moves much less than a straight line would.
    EXPECT_LT(cosineInterplate(0.0f, 1.0f, 0.01f), 0.001f);
    // One hundredth from an end the cosine weight differs from it by about 0.00025, against 0.01
    // on a straight line.
    EXPECT_GT(cosineInterplate(0.0f, 1.0f, 0.99f), 0.999f);
}

using WaterTempDeathTest = ::testing::Test;

TEST(WaterTempDeathTest, ANegativeOrUndefinedHourIsFatal) {
    // NaN compares false with everything, so a plain "hour < 0" check would let it through.
    for (const float hour : {-0.001f, -12.0f, std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::infinity()}) {
        // The call runs in a child process, so its exit with code 70 does not end the test run.
        EXPECT_EXIT(kWaterTempMan.GetWaterTemp(hour), testing::ExitedWithCode(70),
                    "Time is messed up in the WaterTempManager!")
            << hour;
    }
}

// --- the script class ----------------------------------------------------------------------

class WaterTempScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        WaterTempManager::initClass();
        // The copy is taken after initClass, and TearDown writes it back because the manager
        // outlives the test.
        saved = *gWaterTempMan;
    }
    void TearDown() override {
        *gWaterTempMan = saved;
        VeskaTestVM::TearDown();
    }
    // Gives the float's bit pattern, not its rounded value: 1.0f becomes 0x3F800000.
    static uint32_t f(float v) {
        uint32_t w;
        std::memcpy(&w, &v, 4);
        return w;
    }
    // Constructing this placeholder draws from the generator too, so a test must set or read the
    // seed in its own body.
    WaterTempManager saved{0.0f, 0.0f, 0.0f, 0.0f};
};

constexpr const char* kSetTempRange =
    "void WaterTempManager::SetTempRange{@WaterTempManager}(float,float,float,float)";

TEST_F(WaterTempScript, TheGlobalAndTheMethodReachTheManager) {
    EXPECT_NE(VeskaVirtualMachine::findExport("@WaterTempManager gWaterTempMan"), nullptr);
    EXPECT_EQ(gWaterTempManScript.get(), gWaterTempMan);

    gRandomNumber = 5;
    // The object's address takes the first 32-bit word and the four floats follow in the order of
    // the signature.
    std::vector<uint32_t> block = {toAddr32(gWaterTempMan), f(1.0f), f(2.0f), f(3.0f), f(4.0f)};
    DynamicString error;
    EXPECT_EQ(callVeskaExport(kSetTempRange, block.data(), error), 0) << error.c_str();
    EXPECT_NEAR(gWaterTempMan->mornTemp, 11.0 + 10.0 * firstDraw(5), 1e-4);
    EXPECT_EQ(gWaterTempMan->noonTemp, 2.0f);
    EXPECT_EQ(gWaterTempMan->eveningTemp, 3.0f);
    EXPECT_EQ(gWaterTempMan->nightTemp, 4.0f);
}

TEST_F(WaterTempScript, ANullObjectRaisesAndChangesNothing) {
    const WaterTempManager before = *gWaterTempMan;
    // Taken right before the call, so that a draw made ahead of the null check would show.
    const uint32_t seed = gRandomNumber;
    std::vector<uint32_t> block = {0u, f(1.0f), f(2.0f), f(3.0f), f(4.0f)};
    DynamicString error;
    EXPECT_EQ(callVeskaExport(kSetTempRange, block.data(), error), eProcessTickNativeException);
    EXPECT_STREQ(error.c_str(), "WaterTempManager::SetTempRange - called on NULL object");
    EXPECT_EQ(gWaterTempMan->mornTemp, before.mornTemp);
    EXPECT_EQ(gWaterTempMan->nightTemp, before.nightTemp);
    EXPECT_EQ(gRandomNumber, seed) << "no draw for a refused call";
}

} // namespace
} // namespace fish_water_temp_test
