// The Catfish (CCatfish): a heavy bottom feeder that never leaps; its large-catch tag is its own.
#pragma once

#include "fish/FishTables.h"

extern const SFishSpeciesInfo kCatfishInfo;
