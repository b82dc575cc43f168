// The Sunfish (CSunfish): a panfish with no legendary fish, which ignores lures.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kSunfishInfo;
