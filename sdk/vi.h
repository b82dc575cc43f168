// VI: the video interface: television format, retraces and their callbacks,
// the frame buffer shown next, and black screen.
#pragma once

#include "sdk/sdk_types.h"

enum : u32 { VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5 };

using VIRetraceCallback = void (*)(u32 retraceCount);

void VIInit();
void VIFlush();
void VISetBlack(BOOL black);
void VISetNextFrameBuffer(void* frameBuffer);
void* VIGetCurrentFrameBuffer();
void VIWaitForRetrace();
u32 VIGetRetraceCount();
u32 VIGetTvFormat();
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);
