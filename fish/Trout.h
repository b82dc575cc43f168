// The Trout (CTrout): held in one hand unless it is a large catch.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kTroutInfo;
