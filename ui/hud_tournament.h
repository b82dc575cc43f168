// The tournament's HUD: the live-well window on the left, which comes up when
// the well changes, and the standings panel in the bottom-right corner; with
// the HUD's shared rectangle drawing in fractions of the safe area.
#pragma once

#include <cstdint>

#include "game/TournamentWell.h"
#include "render/hudpoly.h"
#include "render/texture.h"
#include "ui/overlay_element.h"

class CBitFont;

// The television safe area of the current window, in 2-D units: the window
// shrunk by the game base's safe-area borders.
struct SHudSafeArea {
    float x1, y1, x2, y2;
    float width() const { return x2 - x1; }
    float height() const { return y2 - y1; }
};
SHudSafeArea getHudSafeArea();

// A plain screen polygon at (x, y) of size (w, h), all four fractions of the
// safe area; the caller sets its alignment, colour and texture.
CHUDPoly safeAreaPoly(float x, float y, float w, float h);

// One screen polygon whose top-left corner is at (x, y) and whose size is
// (w, h), all four fractions of the safe area; ARGB colour; with a texture
// the texture window (uMin, vMin)-(uMax, vMax), without one a plain polygon;
// alpha blending, no clamping.
void drawRectangle(float w, float h, float x, float y, int colour, textureStruct* tex = nullptr,
                   float uMin = 0.0f, float vMin = 0.0f, float uMax = 1.0f, float vMax = 1.0f);

// v taken linearly from inMin..inMax onto outMin..outMax.
float remapRange(float v, float inMin, float inMax, float outMin, float outMax);

// Whether the pause menu or the in-game dialog covers the HUD.
bool hudCoveredByMenu();

class HUDTournamentWellDisplayWindow : public CHudElement {
public:
    enum EAnimationState : int32_t {
        eAnimationNone = 0,
        eAnimationShow = 1,    // a fish was added: hold the window up
        eAnimationReplace = 2, // a lighter fish is being swapped out
    };
    static constexpr int kFishIcons = 13;
    static constexpr float kVisibleTime = 4.0f;   // seconds up after the last change
    static constexpr float kAnimationTime = 3.0f; // each of show and replace
    static constexpr float kDeactivateTime = 1.0f;

    explicit HUDTournamentWellDisplayWindow(TournamentWell* shownWell) : well(shownWell) {}
    ~HUDTournamentWellDisplayWindow() override;

    void reset() override;
    void enter(EState state, float t) override;
    void process(float dt) override;
    bool cache(String& error, CStrList& warnings) override;
    void render() override;

    void setDesiredAnimationState(EAnimationState state);
    // Counts the animation down; a finished replacement forgets the swapped-out
    // fish, sorts the well and shows it; a finished showing ends.
    void processAnimationState(float dt);
    // One row: icon, name and weight inside the rectangle (safe-area
    // fractions), with the given alpha.
    void renderSingleEntry(const TournamentWell::TournamentWellEntry& entry, float x0, float x1, float y0,
                           float y1, float alpha, CBitFont* font);

    bool shownWithMap = false; // the fish finder is open, so the window stays up
    float visibleTimer = 0.0f;
    EAnimationState desiredAnimationState = eAnimationNone;
    float animationDuration = 0.0f;
    float animationTimer = 0.0f;
    TournamentWell* well; // the overlay's live well
};

class HUDTourneyInfo : public CHudElement {
public:
    HUDTourneyInfo() { enabled = true; }
    ~HUDTourneyInfo() override;

    bool cache(String& error, CStrList& warnings) override;
    void render() override;

    // A score in pounds taken to the nearest hundredth, split into the whole
    // pounds and the hundredths (0 to 99); a non-finite score is 0.
    static void splitScore(float score, int& whole, int& hundredths);

    textureStruct backgroundTexture = {0, 0, "ui\\trophyAI_background.tga"};
};
