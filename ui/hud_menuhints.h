// The front end's HUD: the controller-button hints in the bottom-right corner,
// the level-selection title bar at the bottom centre and the trophy room's
// title and navigation hints.
#pragma once

#include <cstdint>

#include "ui/overlay_element.h"

// Which of the two button hints show.
enum EHUDMenuButtonHintsMode : int32_t {
    eHUDMenuButtonHintsBoth = 0,
    eHUDMenuButtonHintsLower = 1,
    eHUDMenuButtonHintsUpper = 2,
};

class HUDMenuButtonHints : public CHudElement {
public:
    ~HUDMenuButtonHints() override;
    void reset() override;
    bool cache(String& error, CStrList& warnings) override;
    void render() override;

    // The hints at the given opacity (nothing at 0 or below) in a layout: the
    // lower hint at the bottom edge, the upper one above it.
    static void DrawSplitMenuHints(float alpha, EHUDMenuButtonHintsMode mode);
    // The opacity of idle-only hints after t seconds without input: hidden
    // below 3 s, rising from 3 s, opaque from 5 s.
    static float idleAlpha(float t);

    bool idleOnly = true; // only while the controls are idle
    EHUDMenuButtonHintsMode hintsMode = eHUDMenuButtonHintsBoth;
};

class HUDLevelSelectionHints : public CHudElement {
public:
    static constexpr int kTextSize = 256;

    ~HUDLevelSelectionHints() override;
    void reset() override;
    bool cache(String& error, CStrList& warnings) override;
    // Only with a text: the bar and the text centred on it.
    void render() override;

    char hintText[kTextSize] = {};
};

class HUDAquariumInfo : public CHudElement {
public:
    enum EAquariumMode : int32_t {
        eAquariumTitle = 0,    // the title and the button hints
        eAquariumNavigate = 1, // the navigation hint
        eAquariumZoomed = 2,   // the navigation hint of a zoomed view
    };

    ~HUDAquariumInfo() override;
    void reset() override;
    // Caches only in the aquarium level.
    bool cache(String& error, CStrList& warnings) override;
    void render() override;

    int32_t aquariumMode = eAquariumTitle;
};
