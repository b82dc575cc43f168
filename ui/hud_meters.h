// The fishing meters: line tension, drag, the fish's stamina and the player's
// reputation at the lake. So far each is an element that caches nothing and
// draws nothing; the reputation meter keeps the fish pick-up's show request.
#pragma once

#include "ui/overlay_element.h"

class HUDLineTensionMeter : public CHudElement {};

class HUDDragAdjustment : public CHudElement {};

class HUDFishStamina : public CHudElement {};

class HUDReputationMeter : public CHudElement {
public:
    // A landed fish asks for a timed showing in the mode without a tag.
    bool showRequest = false;
};
