// AI: the audio interface's DMA, which plays buffers of 16-bit stereo samples
// at 48 kHz and calls back when each one has been taken.
#pragma once

#include "sdk/sdk_types.h"

using AIDCallback = void (*)();

// Starts the interface (the stack for its callbacks may be null); a second
// call does nothing.
void AIInit(u8* stack);
// Stops the DMA and forgets the callback: the state of a fresh start.
void AIReset();

// The callback run at interrupt level when a DMA buffer has been taken; returns
// the one it replaces.
AIDCallback AIRegisterDMACallback(AIDCallback callback);
// Names the next buffer (a 32-byte-aligned address and a length that is a
// multiple of 32).
void AIInitDMA(u32 start, u32 length);
void AIStartDMA();
void AIStopDMA();
BOOL AIGetDMAEnableFlag();
