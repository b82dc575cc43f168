// The White Crappie (CWhite_Crappie): a small panfish, held in one hand.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kWhiteCrappieInfo;
