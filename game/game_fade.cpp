// The screen fade: a full-window colour whose opacity and colour move to a
// target over a given time; and the game lights, timed dynamic lights with
// ramps that scripts place.

#include "entity/game_base.h"
#include "game/game.h"
#include "render/hudpoly.h"
#include "render/light_info.h"

#include "core/timefact.h"
#include "render/mini3d.h"

#include <cmath>

namespace {

// Keeps every channel within its own byte when fade() packs them. A red of 256 shifted by 16 would
// set the lowest bit of the opacity.
bool isChannel(float value) {
    return value >= 0 && value <= 255.0f; // false for NaN
}

} // namespace

// Only records the target and the time; processScreenFade() moves the colour. One bad value drops
// the whole request, and the negated comparison also rejects a NaN duration.
void fade(float opacity, float red, float green, float blue, float duration) {
    if (!isChannel(opacity) || !isChannel(red) || !isChannel(green) || !isChannel(blue) || !(duration >= 0))
        return;
    // Fractions are cut off. Opacity 255 with black gives 0xFF000000.
    gGame->screenFadeTarget = static_cast<uint32_t>(opacity) << 24 | static_cast<uint32_t>(red) << 16 |
                              static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue);
    gGame->screenFadeTime = duration;
    // An opacity below 1 packs to a zero alpha, a fade back to the clear picture. Its done flag
    // drops at once rather than at the next step.
    if (opacity < 1.0f) gGame->screenFadeDone = false;
}

void CGame::processScreenFade() {
    const float dt = gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime;
    // Also catches a time of 0, so the division below is never by zero. Taking the target itself
    // removes any rounding left by earlier steps.
    if (screenFadeTime <= dt) {
        screenFadeColour = screenFadeTarget;
        screenFadeTime = 0;
        // At start there is no time left either; noFadeYet keeps that idle state from counting as
        // a finished fade.
        if (!noFadeYet) screenFadeDone = true;
        return;
    }
    // Each step covers dt / time-left of the remaining distance, so the colour
    // moves linearly and arrives as the time runs out.
    const float t = dt / screenFadeTime;
    // With 1 s left and frames of 0.25 s, an alpha going from 0 to 255 first gains 0.25 of 255,
    // then a third of the remaining 191.25: 63.75 both times, before rounding to bytes.
    const ARGBFloat from(screenFadeColour), to(screenFadeTarget);
    const ARGBFloat now(from.a + (to.a - from.a) * t, from.r + (to.r - from.r) * t,
                        from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t);
    screenFadeColour = now.toARGB();
    screenFadeDone = false;
    noFadeYet = false;
    screenFadeTime -= dt;
}

void CGame::resetScreenFade() {
    screenFadeTarget = 0;
    screenFadeColour = 0;
    screenFadeTime = 0;
}

void CGame::renderScreenFade() {
    if ((screenFadeColour >> 24) == 0) return;
    float x1, y1, x2, y2;
    CMini3D::getWindow(&x1, &y1, &x2, &y2);
    CHUDPoly poly;
    poly.x = x1;
    poly.y = y1;
    poly.width = x2 - x1;
    poly.height = y2 - y1;
    poly.colour = screenFadeColour;
    poly.draw(ePolyBlendAlpha, eClampNone);
}

// The qualified name calls the base version directly, without virtual dispatch, so an override
// cannot lead back here.
void CGame::renderLetterbox() {
    if (gGameBase) gGameBase->CGameBase::renderLetterbox();
}

// Passes on the reciprocal, so 4 becomes 0.25. The factor must not be 0; the script proxy tests
// that before calling.
void CGame::slowTime(float factor) {
    gTimeFactor->setCheatTimeFactor(1.0f / factor);
}

// --- game lights ---------------------------------------------------------------------------

float CGame::SLight::process(float dt) {
    // Time is taken off before the light is queued, so a light in its last frame returns 0 and is
    // not drawn.
    timeLeft -= dt;
    if (timeLeft <= 0) return 0;
    float factor = 1.0f;
    const float elapsed = duration - timeLeft;
    // With a duration of 4 and a rampUp of 1, an elapsed 0.25 gives a quarter of the intensity. A
    // ramp of 0 is skipped, which also avoids dividing by it.
    if (rampUp != 0 && elapsed < rampUp)
        factor = elapsed / rampUp;
    else if (rampDown != 0 && timeLeft < rampDown)
        factor = timeLeft / rampDown;
    // Lights are queued afresh every frame; the renderer keeps none.
    CDynamicLightInfo light;
    light.setDefaults();
    light.lightType = type;
    light.position = position;
    light.size = size;
    light.rotation = orientation;
    light.orientation = orientation.extractPBH();
    light.color = colour;
    light.intensity = intensity * factor;
    light.lightSetFlag = flagA;
    light.lightActorFlag = flagB;
    light.precomputeStuff();
    light.setDefaultFalloffTexture();
    light.setDefaultGoboTexture();
    gDynamicLightQueue->addDynamicLightNextFrame(light);
    return light.intensity;
}

// timeLeft is both the timer and the mark of a used slot. When every slot is still burning, the
// new light is silently dropped.
void CGame::addLight(const SLight& light) {
    for (SLight& slot : lights) {
        if (slot.timeLeft > 0) continue;
        slot = light;
        return;
    }
}

void CGame::processLights(float dt) {
    for (SLight& light : lights)
        if (light.timeLeft > 0) light.process(dt);
}

void CGame::resetLights() {
    for (SLight& light : lights) light.timeLeft = 0;
}

void addLight(CVector pos, float radius, CVector rgb, float intensity, float duration, float rampUp,
              float rampDown) {
    // Ramps that together outlast the light would overlap, so such a light is refused; ramps that
    // exactly fill the duration are accepted.
    if (rampUp + rampDown > duration) return;
    CGame::SLight light;
    light.type = 1;
    light.position = pos;
    // The size is the full extent: a radius of 10 gives 20 on each axis.
    light.size = CVector(2 * radius, 2 * radius, 2 * radius);
    light.orientation.identity();
    // No alpha: the colour's three bytes only.
    light.colour = ARGBFloat(0.0f, rgb.x / 255.0f, rgb.y / 255.0f, rgb.z / 255.0f).toARGB();
    light.intensity = intensity;
    light.duration = duration;
    light.rampUp = rampUp;
    light.rampDown = rampDown;
    light.timeLeft = duration;
    light.flagA = light.flagB = 1;
    gGame->addLight(light);
}
