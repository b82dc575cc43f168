// The attraction meter, the lure's distance and depth, and the gift card a
// level script shows as a reward.
#pragma once

#include <cstdint>

#include "render/hudpoly.h"
#include "render/texture.h"
#include "ui/overlay_element.h"

// While reeling in quick fishing: an icon whose glow shows how strongly the
// fish near the lure are drawn to it, flickering faster and wider as the
// attraction rises.
class HUDAttractionMeter : public CHudElement {
public:
    // Enabled only in the mode without a tag and in quick fishing.
    void reset() override;
    // The flicker, while the player reels.
    void process(float dt) override;
    bool cache(String& error, CStrList& warnings) override;
    void render() override;

    float wobble = 0.0f;       // added to the glow's opacity
    float wobbleSpeed = 0.25f; // its sign is the direction
    CHUDPoly meterPoly;
    textureStruct atlasTexture;
};

// While reeling or fighting: the lure's distance and depth in feet.
class HUDLureStats : public CHudElement {
public:
    // Enabled unless the level is a race or a menu.
    void reset() override;
    void process(float) override {}
    bool cache(String& error, CStrList& warnings) override;
    void render() override;

    CHUDPoly panelPoly;
    textureStruct atlasTexture;
};

// The gift card: spins in while growing and fading in, rests facing the
// player for three seconds and fades away.
class HUDGiftCard : public CHudElement {
public:
    enum EPhase : int32_t { ePhaseSpinIn = 0, ePhaseHold = 1, ePhaseFadeOut = 2 };
    static constexpr float kDefaultYDepthPercent = 5.0f;

    // Disabled until the angler asks for it.
    void reset() override;
    // Takes the angler's request while the card is not shown.
    void processInput(float dt) override;
    void process(float dt) override;
    bool cache(String& error, CStrList& warnings) override;
    void render() override;
    // Shows the card from the start of its spin.
    virtual void restartFadeIn();
    virtual void setYDepthPercent(float p) { yDepthPercent = p; }

    int32_t phase = ePhaseSpinIn;
    textureStruct cardTexture;
    float spin = 0.0f;                           // radians, in the screen's plane
    float yDepthPercent = kDefaultYDepthPercent; // the top edge, in percent of the safe area's height
    float holdTimer = 0.0f;
};
