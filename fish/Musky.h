// The Muskie (CMusky): a long predator that leaps in a fight.
#pragma once

#include "fish/FishSpecies.h"

extern const SFishSpeciesInfo kMuskyInfo;
