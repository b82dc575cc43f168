// The career's script globals and level list.

#include "game/tolvane.h"

int32_t g_tolvane_num_inv_levels = 0;
