// AX: the audio DSP's voices and mixer. So far the master volume.
#pragma once

#include "sdk/sdk_types.h"

constexpr u16 AX_MAX_VOLUME = 0x8000; // unity

u16 AXGetMasterVolume();
void AXSetMasterVolume(u16 volume);
