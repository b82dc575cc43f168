// VI: the video interface: television format, retraces and their callbacks,
// the frame buffer shown next, and black screen.
#pragma once

#include "sdk/sdk_types.h"

enum : u32 { VI_NTSC = 0, VI_PAL = 1, VI_MPAL = 2, VI_DEBUG = 3, VI_DEBUG_PAL = 4, VI_EURGB60 = 5 };

using VIRetraceCallback = void (*)(u32 retraceCount);

// Television modes: format in the upper bits, scan in the lower two.
enum VITVMode : u32 {
    VI_TVMODE_NTSC_INT = 0,
    VI_TVMODE_NTSC_PROG = 2,
    VI_TVMODE_PAL_INT = 4,
    VI_TVMODE_MPAL_INT = 8,
    VI_TVMODE_MPAL_PROG = 10,
    VI_TVMODE_EURGB60_INT = 20,
    VI_TVMODE_EURGB60_PROG = 22,
};
enum VIXFBMode : u32 { VI_XFBMODE_SF = 0, VI_XFBMODE_DF = 1 };
enum : u32 { VI_INTERLACE = 0, VI_NON_INTERLACE = 1, VI_PROGRESSIVE = 2 };
enum VIGamma : u32 { VI_GM_0_1 = 0, VI_GM_1_0 = 9, VI_GM_2_2 = 21 };

// A render mode: how the embedded frame buffer is copied out and shown.
struct GXRenderModeObj {
    VITVMode viTVmode;
    u16 fbWidth;   // frame-buffer width in pixels
    u16 efbHeight; // embedded frame buffer's height in lines
    u16 xfbHeight; // external frame buffer's height in lines
    u16 viXOrigin;
    u16 viYOrigin;
    u16 viWidth;
    u16 viHeight;
    VIXFBMode xFBmode;
    u8 field_rendering; // 1: each field drawn as its own frame
    u8 aa;              // anti-aliasing
    u8 sample_pattern[12][2];
    u8 vfilter[7]; // vertical copy filter taps, summing to 64
};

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
// Takes the mode's television mode and sizes for the following frames.
void VIConfigure(const GXRenderModeObj* mode);
// VI_PROGRESSIVE when the configured mode (before VIConfigure: the console's
// progressive setting) and the progressive setting both say so, else VI_INTERLACE.
u32 VIGetScanMode();
// The field (0 even, 1 odd) the next retrace shows.
u32 VIGetNextField();
void VISetGamma(u32 gamma);
