// The Small Mouth Bass (CSMBass): a leaping bass held in one hand.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kSMBassInfo;
