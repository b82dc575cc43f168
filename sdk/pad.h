// PAD: the classic controller ports, used only to recalibrate before a restart.
#pragma once

#include "sdk/sdk_types.h"

constexpr u32 PAD_CHAN0_BIT = 0x80000000u;
constexpr u32 PAD_CHAN1_BIT = 0x40000000u;
constexpr u32 PAD_CHAN2_BIT = 0x20000000u;
constexpr u32 PAD_CHAN3_BIT = 0x10000000u;

BOOL PADRecalibrate(u32 mask);
