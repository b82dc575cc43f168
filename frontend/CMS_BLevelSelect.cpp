// The lake chooser's station.

#include "frontend/CMS_BLevelSelect.h"

int32_t g_orvanta_selected_level_index = 0;
