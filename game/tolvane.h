// The career's script globals and level list. So far the number of
// invitationals the level list holds.
#pragma once

#include <cstdint>

constexpr int kMaxInvitationalLevels = 16;
// Invitationals in the level list (at most kMaxInvitationalLevels).
extern int32_t g_tolvane_num_inv_levels;
