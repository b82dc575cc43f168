// The front end's HUD: the controller-button hints, the level-selection title
// bar and the aquarium's information. So far each is an element that caches
// nothing and draws nothing, keeping what the overlay's switch writes.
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
    bool idleOnly = true; // only while the controls are idle
    EHUDMenuButtonHintsMode hintsMode = eHUDMenuButtonHintsBoth;
};

class HUDLevelSelectionHints : public CHudElement {
public:
    static constexpr int kTextSize = 256;

    char hintText[kTextSize] = {};
};

class HUDAquariumInfo : public CHudElement {};
