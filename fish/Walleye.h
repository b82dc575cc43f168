// The Walleye (CWalleye): held in one hand below 2 ft.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kWalleyeInfo;
