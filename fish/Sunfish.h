// The Sunfish (CSunfish): a panfish with no legendary fish, which ignores lures.
#pragma once

#include "fish/FishSpecies.h"

extern const SFishSpeciesInfo kSunfishInfo;
