// The lake chooser's station. So far the lake the lodge has selected, which
// the standings move on after each tournament.
#pragma once

#include <cstdint>

// The lake the lodge shows, 0 to 4.
extern int32_t g_orvanta_selected_level_index;
