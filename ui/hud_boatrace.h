// The boat race's minimap and the boat's speedometer. So far both are elements
// that cache nothing and draw nothing.
#pragma once

#include "ui/overlay_element.h"

class HUDMiniMapBoatRace : public CHudElement {};

class HUDBoatSpeedometer : public CHudElement {};
