// The Kentucky Spotted Bass (CSpotted_Bass): a leaping bass held in one hand.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kSpottedBassInfo;
