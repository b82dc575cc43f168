// The Small Mouth Bass (CSMBass): a leaping bass held in one hand.
#pragma once

#include "fish/FishSpecies.h"

extern const SFishSpeciesInfo kSMBassInfo;
