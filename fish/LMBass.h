// The Large Mouth Bass (CLMBass): the game's leaping bass, held in two hands from 2 ft.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kLMBassInfo;
