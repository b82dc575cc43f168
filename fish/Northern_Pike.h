// The Northern Pike (CNorthern_Pike): a long predator, never held in one hand.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kNorthernPikeInfo;
