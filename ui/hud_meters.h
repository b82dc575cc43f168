// The fishing meters: line tension, drag, the fish's stamina and the player's
// reputation at the lake. Each decides every frame from the game's state
// whether it draws; only the reputation meter fades in and out. All four cut
// their pictures from the HUD atlas.
#pragma once

#include <cstdint>

#include "render/texture.h"
#include "ui/hud_tournament.h"
#include "ui/overlay_element.h"

class CAngler;

// The player's angler: the cached gPlayerAngler, else the first hero when it
// is an angler (then cached). Null without one.
CAngler* hudPlayerAngler();

// The gate every fishing meter passes before it draws: not a menu level, no
// pause menu or dialog, a player angler. The angler, or null.
CAngler* hudMeterAngler();

// The HUD atlas every meter caches: a missing one is fatal.
inline constexpr const char* kHudAtlasName = "ui\\hud_elements.tga";

class HUDLineTensionMeter : public CHudElement {
public:
    bool cache(String& error, CStrList& warnings) override;
    // During a fight or while snagged: the gauge and the tension marker.
    void render() override;

    textureStruct texture;
};

class HUDDragAdjustment : public CHudElement {
public:
    bool cache(String& error, CStrList& warnings) override;
    // Trolling, aiming, reeling or fighting, while the fishing indicators are
    // on: the bar and one pip per drag step.
    void render() override;

    textureStruct texture;
};

class HUDFishStamina : public CHudElement {
public:
    bool cache(String& error, CStrList& warnings) override;
    // During a fight, while the fishing indicators are on: the frame and five
    // pips, each a fifth of the hooked fish's stamina.
    void render() override;

    textureStruct texture;
};

class HUDReputationMeter : public CHudElement {
public:
    static constexpr float kShowSeconds = 12.0f;

    HUDReputationMeter();
    // Active, enabled, opaque; the first reset makes the points text a child.
    void reset() override;
    void enter(EState state, float t) override;
    // In the mode without a tag: the lake's points and requirement from the
    // profile, and the timed showing's countdown.
    void process(float dt) override;
    bool cache(String& error, CStrList& warnings) override;
    // The frame, the fill, its cap and the texts, while the lake's tournament
    // is still locked.
    void render() override;
    // The next level begins with a timed showing.
    void cleanUp() override { firstShowing = true; }

    bool showRequest = false; // a landed fish asks for a timed showing
    bool firstShowing = true; // a level's start asks for one
    int32_t points = 0;
    int32_t requirement = 0;
    textureStruct texture;
    CHudText pointsText; // a child of the meter
    CHudText requirementText;
    float displayTimer = kShowSeconds;

private:
    bool textAdded = false;
};
