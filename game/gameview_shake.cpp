// What disturbs the camera after its mode has placed it: the game's and the
// script's shakes, the impact push with its blur, and the slow oscillators
// that make the underwater lure cameras bob.

#include "game/gameview.h"

#include "core/mathutil.h"
#include "render/post_process_fx.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;
// The rates of the sideways and the vertical jitter: two unrelated rates, so
// the shake never settles into a pattern.
constexpr float kShakeSideRate = 30.0f;
constexpr float kShakeUpRate = 37.0f;
// An impact tips the camera down by up to 5 degrees.
constexpr float kImpactPitch = 0.0872665f;

// The vector in the camera's own frame turned into the world.
CVector cameraToWorld(const CVector& v, const CEulerAngles& orientation) {
    CMatrix m;
    m.genMatrix(orientation);
    return m.xformB2I(v);
}

} // namespace

void CGameView::CShaker::process(float dt, const CEulerAngles& cameraOrientation) {
    if (timeLeft == 0.0f) return;
    timeLeft -= dt;
    if (timeLeft <= 0.0f) {
        reset();
        return;
    }
    float s = strength;
    const float elapsed = duration - timeLeft;
    if (rampUp != 0.0f && elapsed < rampUp)
        s = s * elapsed / rampUp;
    else if (rampDown != 0.0f && timeLeft < rampDown)
        s = s * timeLeft / rampDown;
    const CVector local(s * std::sin(kTwoPi * kShakeSideRate * timeLeft),
                        s * std::cos(kTwoPi * kShakeUpRate * timeLeft), 0.0f);
    offset = cameraToWorld(local, cameraOrientation);
}

void CGameView::shakeCamera(float strength, float duration, float rampUp, float rampDown) {
    gameShaker.strength = strength;
    gameShaker.duration = gameShaker.timeLeft = duration;
    gameShaker.rampUp = rampUp;
    gameShaker.rampDown = rampDown;
}

void CGameView::shakeDueToScript(float strength, float duration, float rampUp, float rampDown) {
    scriptShaker.strength = strength;
    scriptShaker.duration = scriptShaker.timeLeft = duration;
    scriptShaker.rampUp = rampUp;
    scriptShaker.rampDown = rampDown;
}

void CGameView::impactCamera(CVector dirMag, float hitDuration, float recoveryDuration) {
    impactVector = dirMag;
    impactHit = hitDuration;
    impactRecovery = recoveryDuration;
    impactTimeLeft = hitDuration + recoveryDuration;
}

void CGameView::processCameraShake(float dt) {
    scriptShaker.process(dt, orientation);
    gameShaker.process(dt, orientation);
    position += scriptShaker.offset + gameShaker.offset;

    if (impactTimeLeft > 0.0f) {
        impactTimeLeft -= dt;
        if (impactTimeLeft < 0.0f) impactTimeLeft = 0.0f;
        const float total = impactHit + impactRecovery;
        const float elapsed = total - impactTimeLeft;
        const float k = elapsed < impactHit ? elapsed / impactHit : 1.0f - elapsed / total;
        position += cameraToWorld(impactVector * k, orientation);
        orientation.pitch -= kImpactPitch * k;
        gPostProcessFx->setBlurAmount(k * sGVarImpactBlurAmount);
    } else {
        gPostProcessFx->setBlurAmount(0.0f);
    }
}

// --- oscillators ---------------------------------------------------------------------------

void CGameView::CCameraOscillator::Setup(float stopTime_, float periodMax_, float periodMin_,
                                         float amplitudeMax_, float amplitudeMin_, float pauseMax_,
                                         float pauseMin_) {
    stopTime = stopTime_;
    periodMax = periodMax_;
    periodMin = periodMin_;
    amplitudeMax = amplitudeMax_;
    amplitudeMin = amplitudeMin_;
    pauseMax = pauseMax_;
    pauseMin = pauseMin_;
    active = true;
}

float CGameView::CCameraOscillator::Process(float dt, float time) {
    if (!active) return 0.0f;
    elapsed += dt;
    if (pause > 0.0f) {
        if (elapsed >= pause) {
            pause = 0.0f;
            CalculateNext();
        }
        return 0.0f;
    }
    // Before the first cycle is drawn the period is 0: the step is a finished
    // cycle, which draws the first one (never a division by zero).
    if (period > 0.0f) {
        value = amplitude * (1.0f - std::cos(kTwoPi * elapsed / period));
        if (elapsed < period) return value;
    }
    if (time < stopTime) {
        if (pauseMax > 0.0f)
            pause = fRand(pauseMin, pauseMax);
        else
            CalculateNext();
    } else {
        active = false;
    }
    return 0.0f;
}

void CGameView::CCameraOscillator::CalculateNext() {
    elapsed = 0.0f;
    value = 0.0f;
    float a = fRand(amplitudeMin, amplitudeMax);
    if (amplitude > 0.0f) a = -a;
    amplitude = a * 0.5f;
    period = fRand(periodMin, periodMax);
}
