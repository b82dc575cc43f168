// The disturbances of the game view's camera: the two shakes with their ramps,
// the impact push with its blur and pitch, and the oscillators' cycles, all on
// exact frame times.

#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "game/gameview.h"
#include "render/post_process_fx.h"

#include <cmath>
#include <cstdint>

namespace game_gameview_shake_test {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The shared generator's next draw of fRand(lo, hi), worked out here from the
// generator's rule so the oscillators' draws can be foreseen.
float foreseeDraw(uint32_t& seed, float lo, float hi) {
    seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return lo + 0x1p-31f * ((hi - lo) * static_cast<float>(seed));
}

class CameraShake : public testing::Test {
protected:
    void SetUp() override {
        view.position = CVector(0, 0, 0);
        view.orientation = CEulerAngles(0, 0, 0);
    }
    void TearDown() override { gPostProcessFx->setBlurAmount(0.0f); }
    // One step of the view's shake with the camera put back at the origin
    // first, so the step's own push is what the camera shows.
    void step(float dt) {
        view.position = CVector(0, 0, 0);
        view.orientation = CEulerAngles(0, 0, 0);
        view.processCameraShake(dt);
    }
    CGameView view;
};

// A shake of 1 second with quarter-second ramps: no strength at the start,
// full from 0.25 to 0.75 seconds, none at the end, and nothing once it ended.
TEST_F(CameraShake, TheRampsShapeTheStrengthOverTheShake) {
    view.shakeCamera(2.0f, 1.0f, 0.25f, 0.25f);
    EXPECT_EQ(view.gameShaker.timeLeft, 1.0f);
    const struct {
        int sixteenths; // time since the start
        float share;    // of the full strength
    } frames[] = {{1, 0.25f},  {3, 0.75f},  {4, 1.0f},  {8, 1.0f}, {12, 1.0f},
                  {13, 0.75f}, {15, 0.25f}, {16, 0.0f}, {17, 0.0f}};
    int at = 0;
    for (const auto& f : frames) {
        while (at < f.sixteenths) {
            step(1.0f / 16.0f);
            ++at;
        }
        const double left = 1.0 - f.sixteenths / 16.0;
        const double s = 2.0 * f.share;
        const double x = left > 0 ? s * std::sin(kTwoPi * 30.0 * left) : 0.0;
        const double y = left > 0 ? s * std::cos(kTwoPi * 37.0 * left) : 0.0;
        EXPECT_NEAR(view.position.x, x, 1e-4) << f.sixteenths;
        EXPECT_NEAR(view.position.y, y, 1e-4) << f.sixteenths;
        EXPECT_EQ(view.position.z, 0.0f) << f.sixteenths;
    }
    EXPECT_EQ(view.gameShaker.timeLeft, 0.0f);
    EXPECT_EQ(view.gameShaker.strength, 0.0f) << "an ended shake is reset";
}

TEST_F(CameraShake, TheShakeIsTurnedByTheCameraAndBothShakersAdd) {
    // Turned half round, the camera's side is the world's -x.
    view.shakeDueToScript(1.0f, 1.0f, 0.0f, 0.0f);
    view.orientation = CEulerAngles(0, kPi, 0);
    view.scriptShaker.process(0.125f, view.orientation);
    const double left = 0.875;
    EXPECT_NEAR(view.scriptShaker.offset.x, -std::sin(kTwoPi * 30.0 * left), 1e-4);
    EXPECT_NEAR(view.scriptShaker.offset.y, std::cos(kTwoPi * 37.0 * left), 1e-4);

    view.shakeDueToScript(1.0f, 1.0f, 0.0f, 0.0f);
    view.shakeCamera(0.5f, 1.0f, 0.0f, 0.0f);
    step(0.125f);
    EXPECT_NEAR(view.position.x, 1.5 * std::sin(kTwoPi * 30.0 * left), 1e-4);
    EXPECT_NEAR(view.position.y, 1.5 * std::cos(kTwoPi * 37.0 * left), 1e-4);
}

TEST_F(CameraShake, AShakeWithoutDurationDoesNothingAndANegativeOneEndsAtOnce) {
    view.shakeCamera(3.0f, 0.0f, 0.0f, 0.0f);
    step(1.0f / 32.0f);
    EXPECT_EQ(view.position.x, 0.0f);
    EXPECT_EQ(view.position.y, 0.0f);
    EXPECT_EQ(view.gameShaker.strength, 3.0f) << "an idle shaker is left as it is";

    view.shakeDueToScript(3.0f, -1.0f, 0.0f, 0.0f);
    step(1.0f / 32.0f);
    EXPECT_EQ(view.position.y, 0.0f);
    EXPECT_EQ(view.scriptShaker.timeLeft, 0.0f);
}

// An impact with a hit of 1/8 second and a recovery of 3/8: k rises over the
// hit, then falls from 1 - hit / total to 0 at the end; the blur follows it.
TEST_F(CameraShake, TheImpactPushesTipsAndBlursForItsTime) {
    view.impactCamera(CVector(0, 0, -2), 0.125f, 0.375f);
    EXPECT_EQ(view.impactTimeLeft, 0.5f);
    const struct {
        int steps; // of 1/32 second
        float k;
    } frames[] = {{1, 0.25f}, {3, 0.75f}, {4, 0.75f}, {8, 0.5f}, {15, 0.0625f}, {16, 0.0f}};
    int at = 0;
    for (const auto& f : frames) {
        while (at < f.steps) {
            step(1.0f / 32.0f);
            ++at;
        }
        EXPECT_FLOAT_EQ(view.position.z, -2.0f * f.k) << f.steps;
        EXPECT_NEAR(view.orientation.pitch, -0.0872665f * f.k, 1e-6f) << f.steps;
        EXPECT_FLOAT_EQ(gPostProcessFx->blurAmount, f.k * 5.0f) << f.steps;
    }
    gPostProcessFx->setBlurAmount(3.0f);
    step(1.0f / 32.0f);
    EXPECT_EQ(gPostProcessFx->blurAmount, 0.0f) << "without an impact every frame clears the blur";
    EXPECT_EQ(view.position.z, 0.0f);
}

TEST_F(CameraShake, TheImpactBlurFollowsTheTweak) {
    const float saved = sGVarImpactBlurAmount;
    sGVarImpactBlurAmount = 8.0f;
    view.impactCamera(CVector(0, 0, 0), 0.125f, 0.375f);
    step(1.0f / 16.0f);
    EXPECT_FLOAT_EQ(gPostProcessFx->blurAmount, 4.0f);
    sGVarImpactBlurAmount = saved;
}

// --- oscillators ---------------------------------------------------------------------------

class CameraOscillator : public testing::Test {
protected:
    void SetUp() override { savedSeed = gRandomNumber; }
    void TearDown() override { gRandomNumber = savedSeed; }
    uint32_t savedSeed = 0;
    CGameView::CCameraOscillator osc;
};

TEST_F(CameraOscillator, TheFirstStepDrawsTheCycleAndTheBumpFollows) {
    EXPECT_EQ(osc.Process(0.5f, 0.0f), 0.0f) << "inactive";
    gRandomNumber = 1234;
    uint32_t seed = 1234;
    osc.Setup(3.0f, 3.0f, 2.5f, 0.2f, -0.2f, 0.0f, 0.0f);
    EXPECT_TRUE(osc.active);
    EXPECT_EQ(osc.period, 0.0f) << "Setup draws nothing";
    EXPECT_EQ(osc.Process(0.25f, -1.0f), 0.0f);
    const float amplitude = foreseeDraw(seed, -0.2f, 0.2f) * 0.5f;
    const float period = foreseeDraw(seed, 2.5f, 3.0f);
    EXPECT_EQ(osc.amplitude, amplitude);
    EXPECT_EQ(osc.period, period);
    EXPECT_EQ(gRandomNumber, seed);
    float elapsed = 0.0f;
    for (int i = 0; i < 8; ++i) {
        elapsed += 0.25f;
        const float v = osc.Process(0.25f, -1.0f);
        EXPECT_NEAR(v, amplitude * (1.0 - std::cos(kTwoPi * elapsed / period)), 1e-5) << elapsed;
        EXPECT_LE(std::fabs(v), 2.0f * std::fabs(amplitude) + 1e-6f);
        EXPECT_GE(v * amplitude, 0.0f) << "the bump keeps the cycle's sign";
    }
}

// Cycles are run through with steps longer than any period: each step ends
// the cycle it is in and draws the next.
TEST_F(CameraOscillator, PositiveDrawsAlternateAndNegativeOnesAfterANegativeKeepTheirSign) {
    const struct {
        float lo, hi;
        int signs[3];
    } cases[] = {{0.1f, 0.3f, {1, -1, 1}}, {-0.3f, -0.1f, {-1, -1, -1}}};
    for (const auto& c : cases) {
        osc.Reset();
        gRandomNumber = 99;
        osc.Setup(3.0f, 3.0f, 2.5f, c.hi, c.lo, 0.0f, 0.0f);
        for (int cycle = 0; cycle < 3; ++cycle) {
            EXPECT_EQ(osc.Process(4.0f, 0.0f), 0.0f) << "a cycle's end gives 0";
            EXPECT_EQ(osc.amplitude > 0 ? 1 : -1, c.signs[cycle]) << c.lo << " cycle " << cycle;
            EXPECT_EQ(osc.elapsed, 0.0f);
        }
    }
}

TEST_F(CameraOscillator, APauseFollowsACycleAndTheStopTimeEndsIt) {
    gRandomNumber = 7;
    uint32_t seed = 7;
    osc.Setup(10.0f, 1.0f, 1.0f, 0.2f, 0.2f, 8.0f, 6.0f);
    // The first step is a finished cycle, so a pause comes first.
    EXPECT_EQ(osc.Process(0.5f, 0.0f), 0.0f);
    float pause = foreseeDraw(seed, 6.0f, 8.0f);
    EXPECT_EQ(osc.pause, pause);
    // The elapsed time keeps counting into the pause.
    float elapsed = 0.5f;
    while (elapsed + 1.0f < pause) {
        EXPECT_EQ(osc.Process(1.0f, 0.0f), 0.0f);
        elapsed += 1.0f;
        EXPECT_EQ(osc.pause, pause) << elapsed;
    }
    EXPECT_EQ(osc.Process(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(osc.pause, 0.0f) << "the pause ended and the next cycle is drawn";
    EXPECT_EQ(osc.amplitude, foreseeDraw(seed, 0.2f, 0.2f) * 0.5f);
    EXPECT_EQ(osc.period, foreseeDraw(seed, 1.0f, 1.0f));
    EXPECT_EQ(osc.elapsed, 0.0f);
    EXPECT_NEAR(osc.Process(0.5f, 0.0f), 0.2f, 1e-6f) << "the top of the bump, halfway";
    EXPECT_EQ(osc.Process(0.5f, 0.0f), 0.0f) << "the cycle ends";
    pause = foreseeDraw(seed, 6.0f, 8.0f);
    EXPECT_EQ(osc.pause, pause);
    EXPECT_EQ(gRandomNumber, seed);

    // A cycle ending at the stop time stops the oscillator; just before, it goes on.
    for (const auto& [time, active] : {std::pair{9.99f, true}, {10.0f, false}}) {
        osc.Setup(10.0f, 1.0f, 1.0f, 0.2f, 0.2f, 0.0f, 0.0f);
        osc.period = 1.0f;
        osc.elapsed = 0.0f;
        osc.pause = 0.0f;
        EXPECT_EQ(osc.Process(1.0f, time), 0.0f);
        EXPECT_EQ(osc.active, active) << time;
    }
    EXPECT_EQ(osc.Process(0.5f, 0.0f), 0.0f) << "a stopped oscillator gives 0";
}

TEST_F(CameraOscillator, AZeroPeriodIsAFinishedCycleNeverADivision) {
    // Without pauses every step draws the next cycle; with them the value
    // stands through the pause, so a division by the zero period would show.
    for (const float pauseMax : {0.0f, 1.0f}) {
        osc.Reset();
        osc.Setup(3.0f, 0.0f, 0.0f, 0.2f, 0.2f, pauseMax, pauseMax);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(osc.Process(0.5f, 0.0f), 0.0f) << pauseMax << " step " << i;
            EXPECT_EQ(osc.value, 0.0f) << pauseMax << " step " << i;
        }
        EXPECT_TRUE(osc.active);
    }
}

} // namespace
} // namespace game_gameview_shake_test
