// The fish finder: the hand-held GPS map and sonar of the fishing levels. So
// far an element that caches nothing and draws nothing, keeping where the
// player's angler stood when it was set up.
#pragma once

#include "core/dirmat.h"
#include "ui/overlay_element.h"

class HUDFishFinder : public CHudElement {
public:
    // The map measures from here; the angler's set-up writes it.
    CVector startPosition{0.0f, 0.0f, 0.0f};
};
