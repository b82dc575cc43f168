// THP: the simple movie player. It opens a movie on the disc, reads and decodes
// its frames one by one, draws the current frame, and mixes the movie's sound
// into buffers that its caller hands to the audio DMA.
#pragma once

#include "sdk/dvd.h"
#include "sdk/sdk_types.h"

struct GXRenderModeObj;

// The movie file: a 32-byte header, then 32 bytes per frame, every number
// big-endian.
constexpr u32 THP_HEADER_SIZE = 32;
constexpr u32 THP_FRAME_SIZE = 32;
constexpr u32 THP_MAGIC = 0x54485000u; // "THP\0"
constexpr u32 THP_VERSION = 0x00010000u;

struct THPVideoInfo {
    u32 xSize;
    u32 ySize;
    u32 videoType; // 0: progressive
    u32 numFrames;
    f32 frameRate; // frames a second
};

// Results of THPSimpleDecode.
enum : s32 { THP_DECODE_OK = 0, THP_DECODE_ERROR = 1, THP_DECODE_NOT_READY = 2 };

// The disc read the player uses: length bytes at offset into buffer (multiples
// of 32), the count read or a negative value. The caller registers its own
// error-checked read; without one the player reads through the drive directly.
using THPReadFunction = s32 (*)(DVDFileInfo* file, void* buffer, s32 length, s32 offset);
void THPSimpleSetReadFunction(THPReadFunction read);

BOOL THPSimpleInit();
void THPSimpleQuit();
BOOL THPSimpleOpen(const char* path);
BOOL THPSimpleClose();
BOOL THPSimpleGetVideoInfo(THPVideoInfo* info);
u32 THPSimpleCalcNeedMemory();
BOOL THPSimpleSetBuffer(u8* buffer);
BOOL THPSimplePreLoad(BOOL loop);
void THPSimpleLoadStop();
s32 THPSimpleDecode();
// Draws the last decoded frame; returns its number (0 first), -1 before any.
s32 THPSimpleDrawCurrentFrame(GXRenderModeObj* mode, u32 x, u32 y, u32 width, u32 height);
BOOL THPSimpleAudioStart();
BOOL THPSimpleAudioStop();
// Mixes up to sampleFrames stereo frames at volume (0 to 127) into buffer;
// returns the frames written.
u32 THPSimpleAudioOutput(s16* buffer, u32 sampleFrames, s32 volume);
