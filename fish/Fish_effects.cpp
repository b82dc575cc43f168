// The fish's particle effects, sounds and rumble: splashes at the surface, a
// wake while hooked, a disturbance above it in the fight, sparkles for reward
// and legendary fish, drips when it is lifted out of the water.

#include <cmath>
#include <initializer_list>

#include "core/mathutil.h"
#include "core/strlist.h"
#include "fish/Fish.h"
#include "fish/wiiwater.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "platform/wiicont.h"

const char kSplashFxName[] = "fx_fish_fight.pyl";
const char kTrailFxName[] = "fx_water_fish_trail.pyl";
const char kMagicFishTrailFxName[] = "fx_unlock_fishtrail.pyl";
const char kMagicFishHookedFxName[] = "fx_item_unlock.pyl";
const char kLegendaryFxName[] = "fx_unlock_legendary.pyl";
const char kFishOutOfWaterFxName[] = "fx_fish_pullout.pyl";
const char kDisturbFxName[] = "fx_water_fish_disturbance_trail.pyl";
const char kFishJumpDripFxName[] = "fx_fish_jump.pyl";
const char kTopwaterStrikeSplashFxName[] = "fx_water_splash_fish.pyl";
const char kUnderwaterSfxName[] = "underwaterSplash";

namespace {

constexpr float kSplashDuration = 5.0f;
constexpr float kTrailDuration = 2.5f;
constexpr float kTopwaterSplashDuration = 2.5f;
// A trail starts only for a fish this far under the surface.
constexpr float kTrailDepth = 1.0f;
constexpr float kTrailLead = 1.0f; // feet ahead of the fish

float waterHeight() {
    return gWater->surfaceHeight;
}

bool isActive(int handle) {
    return handle != -1 && gFx->isEffectActive(handle);
}

// Starts an effect by file name; -1 when it cannot start.
int start(const char* name) {
    // startEffect reports failure as 0, while the handle fields use -1 for none, which is the
    // value isActive and killEffect test for.
    const int handle = gFx->startEffect(name, 0);
    return handle != 0 ? handle : -1;
}

void rumble(float strength1, float strength2, float duration) {
    // The effects can also play with no force feedback object; only the rumble is then left out.
    if (gForceFeedback) gForceFeedback->toggle(0, strength1, strength2, duration);
}

} // namespace

void CFish::cacheEffects(CStrList& warnings) {
    const char* const effects[] = {kSplashFxName,          kTrailFxName,        kMagicFishTrailFxName,
                                   kMagicFishHookedFxName, kLegendaryFxName,    kFishOutOfWaterFxName,
                                   kDisturbFxName,         kFishJumpDripFxName, kTopwaterStrikeSplashFxName};
    for (const char* name : effects) gFx->cacheEffect(name, warnings);
    splashSound.Cache(warnings);
    underwaterSound.cache(kUnderwaterSfxName, warnings);
}

// Resets the caller's own handle to -1, so killing the same effect twice does nothing the second
// time.
void CFish::killEffect(int32_t& handle) {
    if (handle != -1) gFx->killEffect(handle);
    handle = -1;
}

void CFish::killEffects() {
    // The list covers each handle that the play methods here start. A new effect needs its handle
    // added, or it would go on running after the rest are stopped.
    for (int32_t* handle : {&splashFx, &trailFx, &rewardFx, &legendaryFx, &outOfWaterFx, &disturbFx, &jumpFx,
                            &topwaterStrikeFx})
        killEffect(*handle);
}

// A splash still running is cut off and a new one started, so crossing the surface twice in quick
// succession shows both. The effect sits at the height of the water whatever the fish's own
// height, while the sound stays at the fish.
void CFish::playSplash() {
    killEffect(splashFx);
    splashFx = start(kSplashFxName);
    const CVector here = pos.get();
    gFx->setEffectPosition(splashFx, CVector(here.x, waterHeight(), here.z));
    gFx->setEffectDuration(splashFx, kSplashDuration);
    splashSound.Start(this, 0.5f, 0.0f);
    splashSound.SetPosition(here);
    rumble(1.0f, 1.0f, 0.5f);
}

void CFish::playTrail(bool withSound) {
    if (landed) return;
    if (pos.get().y < waterHeight() - kTrailDepth && hookSet && !isActive(trailFx)) {
        killEffect(trailFx);
        trailFx = start(rewardFish ? kMagicFishTrailFxName : kTrailFxName);
        gFx->setEffectDuration(trailFx, kTrailDuration);
    }
    positionTrail(true);
    if (!withSound) return;
    underwaterSound.start(pos.get(), this, nullptr, 0, 0);
    rumble(0.0f, 0.5f, 0.5f);
}

// Does nothing once the fish reaches the surface, so a trail still running stays where it was last
// put. Heading 0 points along +z and a quarter turn along +x, so the sine goes to x and the cosine
// to z.
void CFish::positionTrail(bool withOrientation) {
    if (!isActive(trailFx) || pos.get().y >= waterHeight()) return;
    const float heading = orient.get().heading;
    const CVector ahead = pos.get() + CVector(std::sin(heading), 0.0f, std::cos(heading)) * kTrailLead;
    if (withOrientation)
        gFx->setEffectPositionAndOrientation(trailFx, ahead, orient.get());
    else
        gFx->setEffectPosition(trailFx, ahead);
}

void CFish::playMagic() {
    if (!isActive(rewardFx)) rewardFx = start(kMagicFishHookedFxName);
    positionMagic();
}

void CFish::positionMagic() {
    gFx->setEffectPosition(rewardFx, pos.get());
}

void CFish::playLegendary() {
    legendaryFx = start(kLegendaryFxName);
    gFx->setEffectPosition(legendaryFx, pos.get());
}

void CFish::playOutOfWater() {
    if (!isActive(outOfWaterFx)) outOfWaterFx = start(kFishOutOfWaterFxName);
    positionOutOfWaterFx();
}

void CFish::positionOutOfWaterFx() {
    // The drips start a quarter of the body length under the fish's position, 0.5 for a fish of
    // length 2, and are turned to the main view rather than to the fish.
    const CVector below = pos.get() - CVector(0.0f, 0.25f * length(), 0.0f);
    gFx->setEffectPositionAndOrientation(outOfWaterFx, below, gMainView->orientation);
}

void CFish::playDisturb() {
    if (!isActive(disturbFx)) disturbFx = start(kDisturbFxName);
    // The disturbance follows the fish only under water.
    if (pos.get().y < waterHeight()) gFx->setEffectPosition(disturbFx, pos.get());
}

void CFish::stopDisturb() {
    killEffect(disturbFx);
}

void CFish::playJump() {
    killEffect(jumpFx);
    jumpFx = start(kFishJumpDripFxName);
    gFx->setEffectPosition(jumpFx, pos.get());
}

void CFish::playTopwaterStrikeSplash() {
    // setPos may ask for this splash on many frames in a row while the fish nears the surface.
    // Those calls are dropped until the running splash has ended.
    if (isActive(topwaterStrikeFx)) return;
    topwaterStrikeFx = start(kTopwaterStrikeSplashFxName);
    const CVector here = pos.get();
    gFx->setEffectPosition(topwaterStrikeFx, CVector(here.x, waterHeight(), here.z));
    gFx->setEffectDuration(topwaterStrikeFx, kTopwaterSplashDuration);
}

void CFish::processEffects(float dt) {
    if (isActive(legendaryFx)) gFx->setEffectPosition(legendaryFx, pos.get());
    if (landed && isActive(outOfWaterFx)) positionOutOfWaterFx();
    // Runs before the fight branch on purpose of order: playTrail starts and orients the reward
    // trail, and positionTrail below then only moves it.
    if (rewardFish && hookSet) {
        positionMagic();
        playTrail(false);
    }
    const bool fighting = fishState == eFishStateFight;
    if (fighting && !landed) {
        positionTrail(false);
        if (pos.get().y < waterHeight())
            playDisturb();
        else
            stopDisturb();
    }
    if (fightJumping && isActive(jumpFx)) gFx->setEffectPosition(jumpFx, pos.get());
    if (fighting && !exhausted && !landed) {
        // updateTimers also takes dt off this timer during a fight outside the menu levels. With
        // both run each frame, a drawn pause of 1.0 passes in about half a second.
        thrashTimer -= dt;
        if (thrashTimer <= 0.0f) {
            underwaterSound.start(pos.get(), this, nullptr, 0, 0);
            thrashTimer = fRand(0.5f, 1.0f);
        }
    }
}
