// The American Eel (CEel): a snake-like fish with no legendary fish, which ignores lures; one joint serves as
// head and mouth.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kEelInfo;
