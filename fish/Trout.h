// The Trout (CTrout): held in one hand unless it is a large catch.
#pragma once

#include "fish/FishSpecies.h"

extern const SFishSpeciesInfo kTroutInfo;
