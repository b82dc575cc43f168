// PAD: the classic controller ports. None is attached on this console; the
// engine resets them, stops their motors and recalibrates them before a restart.
#pragma once

#include "sdk/sdk_types.h"

constexpr u32 PAD_CHAN0_BIT = 0x80000000u;
constexpr u32 PAD_CHAN1_BIT = 0x40000000u;
constexpr u32 PAD_CHAN2_BIT = 0x20000000u;
constexpr u32 PAD_CHAN3_BIT = 0x10000000u;

// Motor commands.
constexpr u32 PAD_MOTOR_STOP = 0;
constexpr u32 PAD_MOTOR_RUMBLE = 1;
constexpr u32 PAD_MOTOR_STOP_HARD = 2;

BOOL PADRecalibrate(u32 mask);
BOOL PADReset(u32 mask);
void PADControlMotor(s32 chan, u32 command);
