// What the video interface and the settings check ask of GX inside sdk/:
// which frame a frame buffer holds, for the event log's line of each presented
// frame, and the readable GX log of chosen frames; and the big-endian words
// GX reads from memory.
#pragma once

#include "sdk/host_gx.h"
#include "sdk/sdk_types.h"

namespace host {
// The big-endian word at p, as the graphics processor reads memory.
inline u32 gxBe32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}
// True once GXInit has made the FIFO: frames can be drawn.
bool gxStarted();
// True when [p, p + bytes) lies whole inside the MEM1 or the MEM2 arena.
bool gxInArena(const void* p, u64 bytes);
// What the frame last copied to a frame buffer was.
struct GXFrameInfo {
    u64 commands;
    const char* thread; // the thread that drew it (called GXCopyDisp)
    const void* frame;  // the frame itself, for gxFrameHash and gxFrameLog
};
// The frame last copied to buffer; false when GX never copied a frame there.
bool gxFrameForBuffer(const void* buffer, GXFrameInfo* frame);
// The hash of the frame's log (the same as gxFinishedHash gives), worked out
// the first time it is asked for: a frame nobody asks about is never hashed.
u32 gxFrameHash(const GXFrameInfo& frame);
// The frame's log.
const HostVector<GXCommand>& gxFrameLog(const GXFrameInfo& frame);
// The readable GX log (KELVANE_GX_LOG, KELVANE_GX_FRAMES): reads and checks
// both settings and opens the file, once; a setting that cannot be used stops
// the program.
void gxTextLogStart();
// Writes the frame shown as presented frame `number` when the log covers it.
void gxTextLogFrame(u32 number, const GXFrameInfo& frame);
} // namespace host
