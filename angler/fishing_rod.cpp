// The fishing rod: the cast states, the per-frame step and the line's colour.

#include "angler/fishing_rod.h"

#include <algorithm>
#include <cmath>

#include "angler/Angler.h"
#include "angler/fishing_reel.h"
#include "angler/line.h"
#include "entity/game_base.h"
#include "fish/wiiwater.h"
#include "platform/wiicont.h"

namespace {
void* createRod() {
    return new CFishingRod;
}
} // namespace

int CFishingRod::fileVersion = 2;
CEntityClassType CFishingRod::registryEntry("CFishingRod", createRod, &CFishingRod::fileVersion, 1,
                                            &CActor::registryEntry, sizeof(CFishingRod));

void CFishingRod::startBeingCarried(CActor* c) {
    carrier = c;
    if (!c) return;
    heroRod = gHeroList[0] == c;
    processPriority = c->processPriority + 1;
}

const char* CFishingRod::getTagNameForCarryHand(int hand) {
    if (hand == 9) return kTipBoneName;
    return castState == eCastCasting ? kCastTagname : kHandRightTagname;
}

void CFishingRod::SetState(ECastState s) {
    if (s == castState) return;
    castState = s;
    enterState();
}

void CFishingRod::enterState() {
    blinkTime = 0.0f;
    switch (castState) {
    case eCastInWater:
    case eCastHooked:
    case eCastSnagged:
        castingGame.setState(castState);
        break;
    default:
        break;
    }
}

void CFishingRod::Cast() {
    if (castState == eCastIdle) SetState(eCastCasting);
}

void CFishingRod::Reset() {
    SetState(eCastIdle);
    castingGame.reset();
    setFishHooked(nullptr);
    if (gForceFeedback)
        for (int channel = 0; channel < CForceFeedbackManager::kChannels; ++channel)
            gForceFeedback->toggle(channel, 0.0f, 0.0f, 0.0f);
    ++resets;
}

void CFishingRod::setInputs(SFishingInputs in) {
    in.reel *= reel ? reel->getReelSpeed() : 0.0f;
    reelingRate = in.reel;
    castingGame.setInputs(in);
}

void CFishingRod::setFishHooked(CFish* fish) {
    hookedFish = fish;
    castingGame.setFishHooked(fish);
}

int CFishingRod::getLineStrength() const {
    const CLine* line = castingGame.line;
    return line ? line->getLineStrength() : 0;
}

void CFishingRod::process(float dt) {
    switch (castState) {
    case eCastCasting:
        ProcessCast(dt);
        break;
    case eCastInWater:
        processFishing(dt);
        break;
    case eCastSnagged:
        castingGame.process(dt);
        break;
    case eCastHooked:
        // The fight holds still while the angler lifts the fish out.
        if (auto* angler = static_cast<CAngler*>(CEntity::cast(carrier, CAngler::registryEntry.hash)))
            if (angler->getState() != CAngler::eAnglerClaiming) castingGame.process(dt);
        break;
    default:
        break;
    }
    updateLineColor(dt);
}

void CFishingRod::ProcessCast(float dt) {
    castingGame.process(dt);
    // Below the surface: the lure has landed.
    if (gWater && lureNode.position.y < gWater->surfaceHeight) SetState(eCastInWater);
}

void CFishingRod::processFishing(float dt) {
    castingGame.process(dt);
    if (castingGame.isFinished()) SetState(eCastIdle); // back at the angler's feet
}

uint32_t CFishingRod::lineColorFor(float tension, float blinkPhase) {
    const float t = std::fabs(tension);
    float b = 0.0f;
    if (t >= 0.5f) {
        float f = 2.0f * t * t;
        if (t >= 0.95f) f *= 2.0f;
        b = std::clamp((std::sin(2.0f * kPi * f * blinkPhase) + 0.5f) / 1.5f, 0.0f, 1.0f);
    }
    const auto channel = [b](float rest, float warn) {
        return static_cast<uint32_t>(rest * (1.0f - b) + warn * b);
    };
    return channel(128.0f, 255.0f) << 24 | channel(16.0f, 255.0f) << 16 | channel(128.0f, 0.0f) << 8 |
           channel(16.0f, 0.0f);
}

void CFishingRod::updateLineColor(float dt) {
    if (castState != eCastHooked && castState != eCastSnagged) {
        lineColor = kDefaultLineColor;
        return;
    }
    const float t = std::fabs(castingGame.getGameplayTension());
    if (t < 0.5f) {
        blinkTime = 0.0f;
        lineColor = kDefaultLineColor;
        return;
    }
    lineColor = lineColorFor(t, blinkTime);
    blinkTime += dt;
}
