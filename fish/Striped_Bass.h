// The Striped Bass (CStriped_Bass): the heaviest bass, a leaper.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kStripedBassInfo;
