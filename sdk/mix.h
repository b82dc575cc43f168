// MIX: the mixer's settings over AX. Here only the console's sound mode: mono
// gives both channels of the main mix their mean.
#pragma once

#include "sdk/sdk_types.h"

constexpr u32 MIX_SOUND_MODE_MONO = 0;
constexpr u32 MIX_SOUND_MODE_STEREO = 1;
constexpr u32 MIX_SOUND_MODE_SURROUND = 2; // mixed as stereo

void MIXInit();
void MIXQuit();
void MIXSetSoundMode(u32 mode);
u32 MIXGetSoundMode();
// Applies changed settings (once per audio frame).
void MIXUpdateSettings();
