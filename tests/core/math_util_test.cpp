// The shared random generator, angle wrapping, lags, rate limits and curves.

#include <gtest/gtest.h>

#include "core/mathutil.h"

#include <cmath>

namespace core_math_util_test {
namespace {

constexpr uint32_t kMultiplier = 1103515245u;

// The seed whose next draw is s: the generator step inverted (the multiplier is
// odd, so it has an inverse modulo 2^32, found by Newton's iteration).
uint32_t seedForDraw(uint32_t s) {
    uint32_t inv = kMultiplier;
    for (int i = 0; i < 5; ++i) inv *= 2u - kMultiplier * inv;
    return ((s - 12345u) * inv) & 0x7FFFFFFFu;
}

// How many generator steps f makes.
template <typename F>
int stepsTaken(F f) {
    gRandomNumber = 99;
    f();
    const uint32_t after = gRandomNumber;
    gRandomNumber = 99;
    for (int n = 0; n < 10; ++n) {
        if (gRandomNumber == after) return n;
        inlineRand();
    }
    return -1;
}

TEST(MathRandom, Sequence) {
    gRandomNumber = 1;
    EXPECT_EQ(inlineRand(), 1103527590);
    EXPECT_EQ(inlineRand(), 377401575);
    EXPECT_EQ(inlineRand(), 662824084);
    EXPECT_EQ(gRandomNumber, 662824084u);
    // A clock seed above 2^31 still gives draws below 2^31 (32-bit wrap-around).
    gRandomNumber = 0xFFFFFFFFu;
    EXPECT_EQ(inlineRand(), static_cast<int>((0xFFFFFFFFu * kMultiplier + 12345u) & 0x7FFFFFFFu));
    for (uint32_t s : {0u, 1u, 0x7FFFFFFFu, 123456789u}) {
        gRandomNumber = seedForDraw(s);
        EXPECT_EQ(static_cast<uint32_t>(inlineRand()), s);
    }
}

TEST(MathRandom, FloatDraws) {
    struct Case {
        uint32_t draw;
        float lo, hi, expected;
    };
    const Case cases[] = {
        {0, 2, 5, 2},
        {0x40000000u, 2, 6, 4},
        {0x7FFFFFFFu, 0, 1, 1}, // rounds up to 2^31 as a float: hi itself
        {0x7FFFFFBFu, 0, 1, 0x1p-31f * static_cast<float>(0x7FFFFFBFu)},
        {0x40000000u, 5, 1, 3}, // crossed bounds simply scale negatively
    };
    for (const Case& c : cases) {
        gRandomNumber = seedForDraw(c.draw);
        EXPECT_EQ(fRand(c.lo, c.hi), c.expected) << c.draw;
    }
    EXPECT_LT(0x1p-31f * static_cast<float>(0x7FFFFFBFu), 1.0f);
    EXPECT_EQ(stepsTaken([] { fRand(0, 1); }), 1);
}

TEST(MathRandom, IntegerDraws) {
    struct Case {
        uint32_t draw;
        int lo, hi, expected;
    };
    const Case cases[] = {
        {0, 0, 9, 0},
        {0x7FFFFFFFu, 0, 9, 9}, // the largest draws give hi, never hi + 1
        {0x7FFFFF00u, 0, 9, 9},
        {0x40000000u, 0, 9, 4}, // 9.99999 * 0.5
        {0, 3, 3, 3},
        {0x7FFFFFFFu, 3, 3, 3},
        {0, -5, -1, -5}, // truncation toward zero: only a draw of 0 gives lo
        {1000, -5, -1, -4},
        {0x7FFFFFFFu, -5, -1, -1},
        {0x40000000u, -5, -1, -2},
    };
    for (const Case& c : cases) {
        gRandomNumber = seedForDraw(c.draw);
        EXPECT_EQ(iRand(c.lo, c.hi), c.expected) << c.draw << " in [" << c.lo << ", " << c.hi << "]";
    }
    EXPECT_EQ(stepsTaken([] { iRand(3, 3); }), 1);

    // Uniform over [0, 9]; over [-5, -1] the top value takes about 40 percent.
    gRandomNumber = 2024;
    int counts[10] = {}, top = 0;
    for (int i = 0; i < 20000; ++i) {
        const int v = iRand(0, 9);
        ASSERT_TRUE(v >= 0 && v <= 9);
        ++counts[v];
        if (iRand(-5, -1) == -1) ++top;
    }
    for (int c : counts) EXPECT_NEAR(c, 2000, 200);
    EXPECT_NEAR(top, 8000, 400);
}

TEST(MathRandom, WeightedChoice) {
    const float weights[] = {1, 0, 1};
    EXPECT_EQ(stepsTaken([&] { randChoice(3, weights); }), 1); // zero weights draw nothing
    EXPECT_EQ(stepsTaken([&] { randChoice(1, weights); }), 0);
    const float negative[] = {1, -2, 3, 4};
    EXPECT_EQ(stepsTaken([&] { randChoice(4, negative); }), 2);
    gRandomNumber = 7;
    int seen[3] = {};
    for (int i = 0; i < 4000; ++i) ++seen[randChoice(3, weights)];
    EXPECT_EQ(seen[1], 0);
    EXPECT_NEAR(seen[0], 2000, 200);
    EXPECT_NEAR(seen[2], 2000, 200);
    // A draw below weight / total picks the later index.
    gRandomNumber = seedForDraw(0x3FFFFF00u);
    EXPECT_EQ(randChoice(3, weights), 2);
    gRandomNumber = seedForDraw(0x40000000u);
    EXPECT_EQ(randChoice(3, weights), 0);
    EXPECT_EQ(randChoice(0, weights), 0);
}

TEST(MathAngles, Wrapping) {
    struct Case {
        float a, expected;
    };
    const Case wrapped[] = {
        {3 * kPi / 2, -kPi / 2}, {kPi, kPi},   {-kPi, -kPi}, {7.0f, 7.0f - k2Pi},
        {-7.0f, -7.0f + k2Pi},   {0.5f, 0.5f},
    };
    for (const Case& c : wrapped) EXPECT_NEAR(wrapPi(c.a), c.expected, 2e-6f) << c.a;
    EXPECT_NEAR(wrapPi(100.0f), 100.0f - 16 * k2Pi, 2e-5f);
    EXPECT_EQ(wrapPi(kPi), kPi); // untouched, not merely close
    EXPECT_EQ(wrapPi(-kPi), -kPi);
    EXPECT_EQ(wrapPi(0.25f), 0.25f);
    for (float a = -50.0f; a < 50.0f; a += 0.731f) {
        const float w = wrapPi(a);
        EXPECT_GE(w, -kPi);
        EXPECT_LE(w, kPi);
    }
    const CEulerAngles e = wrapPi(CEulerAngles(7.0f, -7.0f, 1.0f));
    EXPECT_EQ(e.pitch, wrapPi(7.0f));
    EXPECT_EQ(e.heading, wrapPi(-7.0f));
    EXPECT_EQ(e.bank, 1.0f);

    const Case wrapped2[] = {
        {-0.5f, k2Pi - 0.5f}, {7.0f, 7.0f - k2Pi}, {1.0f, 1.0f}, {-7.0f, 2 * k2Pi - 7.0f}};
    for (const Case& c : wrapped2) EXPECT_NEAR(wrap2Pi(c.a), c.expected, 2e-6f) << c.a;

    EXPECT_EQ(clampAngularDisplacement(0.3f, 0.5f), 0.3f);
    EXPECT_NEAR(clampAngularDisplacement(6.0f, 0.5f), 6.0f - k2Pi, 1e-6f);
    EXPECT_EQ(clampAngularDisplacement(2.0f, 0.5f), 0.5f);
    EXPECT_EQ(clampAngularDisplacement(-2.0f, 0.5f), -0.5f);
    EXPECT_EQ(clampAngularDisplacement(4.0f, 4.0f), 4.0f); // within the limit: not wrapped

    EXPECT_TRUE(isBetween(0, 0, 1));
    EXPECT_TRUE(isBetween(0, 1, 1));
    EXPECT_FALSE(isBetween(0, 1.5f, 1));
    EXPECT_FALSE(isBetween(0, -0.5f, 1));
    EXPECT_TRUE(isBetween(-0.5f, 0.5f));
    EXPECT_FALSE(isBetween(0.6f, 0.5f));
}

TEST(MathSmoothing, LagsAndRateLimits) {
    // lag takes the target first.
    EXPECT_EQ(lag(10, 60, 0, 1 / 30.0f), 10.0f);
    EXPECT_NEAR(lag(10, 3, 0, 1 / 30.0f), 1.0f, 1e-6f);
    EXPECT_EQ(lag(10, 0, 4, 1 / 30.0f), 10.0f);
    EXPECT_EQ(lag(10, -1, 4, 1 / 30.0f), 10.0f);

    EXPECT_NEAR(wrapPiLag(-3.0f, 3, 3.0f, 0.1f), wrapPi(3.0f + 0.3f * (k2Pi - 6.0f)), 1e-6f); // the short way
    EXPECT_NEAR(wrapPiLag(7.0f, 100, 0, 0.1f), 7.0f - k2Pi, 1e-6f);

    EXPECT_NEAR(rateLimit(10, 2, 0, 0.5f), 1.0f, 0);
    EXPECT_NEAR(rateLimit(-10, 2, 0, 0.5f), -1.0f, 0);
    EXPECT_EQ(rateLimit(0.5f, 2, 0, 0.5f), 0.5f);

    EXPECT_NEAR(aRateLimit(-3.0f, 1, 3.0f, 0.1f, 1), 3.1f, 1e-6f);
    EXPECT_NEAR(aRateLimit(0.5f, 1, 6.0f, 1, 2), 0.5f, 1e-5f);
    EXPECT_NEAR(aRateLimit(-3.0f, 1, 3.1f, 0.1f, 1), 3.2f - k2Pi, 1e-6f); // wrapped past pi
    EXPECT_NEAR(aRateLimit(-3.0f, 1, 3.1f, 0.1f, 0), 3.2f, 1e-6f);        // left unwrapped

    // lagGracefully takes the current value first.
    EXPECT_EQ(lagGracefully(0, 10, 100, 0.1f, 0.5f), 5.0f);
    EXPECT_EQ(lagGracefully(0, 10, 10, 0.1f, 0.5f), 1.0f);
    const CEulerAngles e = lagGracefully(CEulerAngles(0, 3.0f, 1), CEulerAngles(1, -3.0f, 1), 10, 0.1f, 0.5f);
    EXPECT_EQ(e.pitch, 0.5f);
    EXPECT_EQ(e.heading, 2.0f); // the long way: differences are not wrapped
    EXPECT_EQ(e.bank, 1.0f);
}

TEST(MathCurves, BenderAndEase) {
    EXPECT_EQ(bender(0.5f, -0.5f), -0.375f);
    EXPECT_EQ(bender(0, 0.3f), 0.3f);
    EXPECT_EQ(bender(1, -0.5f), -0.25f);
    EXPECT_EQ(bender(0.5f, 0), 0.0f);
    EXPECT_EQ(calculateDoubleEndWeightedInterp(0), 0.0f);
    EXPECT_EQ(calculateDoubleEndWeightedInterp(0.5f), 0.5f);
    EXPECT_EQ(calculateDoubleEndWeightedInterp(1), 1.0f);
    EXPECT_NEAR(calculateDoubleEndWeightedInterp(0.01f), 0.0f, 0.001f); // flat at the ends
    EXPECT_NEAR(calculateDoubleEndWeightedInterp(0.25f), 0.1464466f, 1e-6f);
}

} // namespace
} // namespace core_math_util_test
