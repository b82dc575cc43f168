// The White Crappie (CWhite_Crappie): a small panfish, held in one hand.
#pragma once

#include "fish/FishSpecies.h"

extern const SFishSpeciesInfo kWhiteCrappieInfo;
