// The wind: its ranges, its vector, the wrap of its heading and the random
// walk's pacing, dead band and range on the circle.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/dirmat.h"
#include "core/mathutil.h"
#include "fish/windsim.h"

namespace fish_windsim_test {
namespace {

TEST(WindSim, StartsStillWithUnitRanges) {
    const CWindSim wind;
    EXPECT_EQ(wind.direction, 0.0f);
    EXPECT_EQ(wind.speed, 0.0f);
    EXPECT_EQ(wind.directionMedian, 0.0f);
    EXPECT_EQ(wind.directionDeviation, 1.0f);
    EXPECT_EQ(wind.speedMedian, 0.0f);
    EXPECT_EQ(wind.speedDeviation, 1.0f);
    EXPECT_EQ(wind.instability, 0.2f);
    EXPECT_EQ(gWindSim, &aWindSim);
}

TEST(WindSim, EachRangeJumpsToItsMedianAndKeepsTheOtherValue) {
    CWindSim wind;
    wind.set(0.75f, 3.0f);
    wind.setSpeedRange(10.0f, 2.0f);
    EXPECT_EQ(wind.getWindSpeed(), 10.0f);
    EXPECT_EQ(wind.direction, 0.75f) << "the speed's range leaves the direction alone";
    EXPECT_EQ(wind.speedMedian, 10.0f);
    EXPECT_EQ(wind.speedDeviation, 2.0f);
    EXPECT_NEAR(wind.getWindVector().length(), 10.0f, 1e-5f);

    wind.setDirectionRange(2.5f, 0.25f);
    EXPECT_EQ(wind.direction, 2.5f);
    EXPECT_EQ(wind.getWindSpeed(), 10.0f) << "the direction's range leaves the speed alone";
    EXPECT_EQ(wind.directionMedian, 2.5f);
    EXPECT_EQ(wind.directionDeviation, 0.25f);

    wind.setInstability(0.7f);
    EXPECT_EQ(wind.instability, 0.7f);
    EXPECT_EQ(wind.direction, 2.5f);
    EXPECT_EQ(wind.getWindSpeed(), 10.0f);
}

TEST(WindSim, TheVectorIsTheHeadingTimesTheSpeedInTheWaterPlane) {
    const struct {
        float heading, speed;
        CVector expected;
    } cases[] = {
        {0.0f, 4.0f, {0.0f, 0.0f, 4.0f}},      // 0 faces +z
        {kPi / 2, 4.0f, {4.0f, 0.0f, 0.0f}},   // a quarter turn faces +x
        {kPi, 2.0f, {0.0f, 0.0f, -2.0f}},      //
        {-kPi / 2, 1.0f, {-1.0f, 0.0f, 0.0f}}, // unwrapped headings work as they are
        {kPi / 4, 0.0f, {0.0f, 0.0f, 0.0f}},   // no speed, no wind
        {kPi / 4, 2.0f, {1.4142135f, 0.0f, 1.4142135f}},
    };
    for (const auto& c : cases) {
        CWindSim wind;
        wind.set(c.heading, c.speed);
        const CVector v = wind.getWindVector();
        EXPECT_NEAR(v.x, c.expected.x, 1e-5f) << c.heading;
        EXPECT_EQ(v.y, 0.0f) << c.heading;
        EXPECT_NEAR(v.z, c.expected.z, 1e-5f) << c.heading;
    }
}

TEST(WindSim, TheDirectionIsReadWrappedIntoOneTurn) {
    const struct {
        float stored, read;
    } cases[] = {
        {-kPi / 2, 3 * kPi / 2},           {0.0f, 0.0f}, {1.0f, 1.0f}, {2 * kPi + 0.5f, 0.5f},
        {-2 * kPi - 0.5f, 2 * kPi - 0.5f},
    };
    for (const auto& c : cases) {
        CWindSim wind;
        wind.set(c.stored, 1.0f);
        EXPECT_NEAR(wind.getWindDir(), c.read, 1e-5f) << c.stored;
        EXPECT_EQ(wind.direction, c.stored) << "reading does not change what is stored";
    }
}

// Calls simulate until it steps (it draws twice from the generator on a step,
// never otherwise) and returns the number of calls that took; 0 when no call
// of `limit` stepped.
int callsUntilAStep(CWindSim& wind, int limit) {
    for (int call = 1; call <= limit; ++call) {
        const uint32_t before = gRandomNumber;
        wind.simulate(1.0f / 30.0f);
        if (gRandomNumber != before) return call;
    }
    return 0;
}

TEST(WindSim, TheWalkStepsOnEveryEleventhCall) {
    CWindSim wind;
    wind.setDirectionRange(1.0f, 0.5f);
    wind.setSpeedRange(10.0f, 2.0f);
    gRandomNumber = 4242;
    // The pace counter is shared by every wind: line up with its next step.
    ASSERT_GT(callsUntilAStep(wind, 11), 0);
    for (int round = 0; round < 4; ++round) {
        const float direction = wind.direction, speed = wind.speed;
        const uint32_t seed = gRandomNumber;
        for (int call = 0; call < 10; ++call) wind.simulate(0.5f);
        EXPECT_EQ(gRandomNumber, seed) << "no draw between steps";
        EXPECT_EQ(wind.direction, direction);
        EXPECT_EQ(wind.speed, speed);
        wind.simulate(0.5f);
        EXPECT_NE(gRandomNumber, seed) << "round " << round;
        // One step: two draws, and both values moved within their step sizes.
        uint32_t expectedSeed = seed;
        for (int draw = 0; draw < 2; ++draw)
            expectedSeed = (expectedSeed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        EXPECT_EQ(gRandomNumber, expectedSeed);
        EXPECT_NE(wind.direction, direction);
        EXPECT_NE(wind.speed, speed);
        EXPECT_LE(std::fabs(wind.direction - direction), 0.2f * 0.2f * 0.5f + 1e-6f);
        EXPECT_LE(std::fabs(wind.speed - speed), 0.2f * 0.1f * 2.0f + 1e-6f);
    }
}

TEST(WindSim, ANarrowRangeOnEitherAxisHoldsTheWindStill) {
    const struct {
        float directionDeviation, speedDeviation;
        bool moves;
    } cases[] = {
        {0.0005f, 2.0f, false},
        {0.5f, 0.0005f, false},
        {0.0f, 0.0f, false},
        {0.001f, 0.001f, true}, // the dead band ends at 0.001
    };
    for (const auto& c : cases) {
        CWindSim wind;
        wind.setDirectionRange(1.0f, c.directionDeviation);
        wind.setSpeedRange(10.0f, c.speedDeviation);
        wind.setInstability(1.0f);
        gRandomNumber = 99;
        for (int call = 0; call < 110; ++call) wind.simulate(0.1f);
        if (c.moves) {
            EXPECT_NE(gRandomNumber, 99u) << c.directionDeviation << " " << c.speedDeviation;
        } else {
            EXPECT_EQ(gRandomNumber, 99u) << c.directionDeviation << " " << c.speedDeviation;
            EXPECT_EQ(wind.direction, 1.0f);
            EXPECT_EQ(wind.speed, 10.0f);
        }
    }
}

TEST(WindSim, TheSpeedStaysWithinItsRange) {
    CWindSim wind;
    wind.setSpeedRange(5.0f, 0.5f);
    wind.setInstability(20.0f); // steps far wider than the range
    gRandomNumber = 7;
    float lowest = 5.0f, highest = 5.0f;
    for (int call = 0; call < 11 * 200; ++call) {
        wind.simulate(0.0f);
        lowest = std::fmin(lowest, wind.speed);
        highest = std::fmax(highest, wind.speed);
    }
    EXPECT_EQ(lowest, 4.5f);
    EXPECT_EQ(highest, 5.5f);
}

// A range around a median near 0 spans the wrap: a direction that steps just
// below 0 is stored near 2 pi and must stay there, not be thrown to the far end
// of the range at the next step.
TEST(WindSim, TheDirectionsRangeHoldsAcrossZero) {
    for (const float median : {0.1f, 0.0f, 2 * kPi - 0.1f}) {
        CWindSim wind;
        const float deviation = 0.3f;
        wind.setDirectionRange(median, deviation);
        wind.setSpeedRange(10.0f, 1.0f);
        wind.setInstability(1.0f);
        const float maxStep = 0.2f * deviation + 1e-5f;
        gRandomNumber = 12345;
        bool belowZero = false, aboveZero = false;
        float last = wind.direction;
        for (int call = 0; call < 11 * 600; ++call) {
            wind.simulate(0.0f);
            const float d = wind.direction;
            ASSERT_GE(d, 0.0f) << "stored wrapped";
            ASSERT_LE(d, 2 * kPi);
            ASSERT_LE(std::fabs(wrapPi(d - median)), deviation + 1e-5f) << median << " call " << call;
            ASSERT_LE(std::fabs(wrapPi(d - last)), maxStep) << median << " call " << call << ": a jump";
            belowZero = belowZero || d > kPi;
            aboveZero = aboveZero || d < kPi;
            last = d;
        }
        EXPECT_TRUE(belowZero && aboveZero) << median << ": the walk crossed 0";
    }
}

// A fixed seed and a fixed range give the same wind every run.
TEST(WindSim, GoldenWalk) {
    CWindSim wind;
    wind.setDirectionRange(1.0f, 0.75f);
    wind.setSpeedRange(8.0f, 3.0f);
    wind.setInstability(2.0f);
    gRandomNumber = 2024;
    ASSERT_GT(callsUntilAStep(wind, 11), 0);
    uint32_t hash = 2166136261u;
    for (int call = 0; call < 11 * 50; ++call) {
        wind.simulate(1.0f / 30.0f);
        for (const float v : {wind.direction, wind.speed}) {
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            hash = (hash ^ bits) * 16777619u;
        }
    }
    EXPECT_EQ(hash, 2762357809u);
}

} // namespace
} // namespace fish_windsim_test
