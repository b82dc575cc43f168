// The Walleye (CWalleye): held in one hand below 2 ft.
#pragma once

#include "fish/FishSpecies.h"

extern const SFishSpeciesInfo kWalleyeInfo;
