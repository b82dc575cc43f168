// The Muskie (CMusky): a long predator that leaps in a fight.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kMuskyInfo;
