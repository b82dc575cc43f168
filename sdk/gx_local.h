// What the video interface asks of GX inside sdk/: which frame a frame buffer
// holds, for the event log's line of each presented frame.
#pragma once

#include "sdk/sdk_types.h"

namespace host {
// True when [p, p + bytes) lies whole inside the MEM1 or the MEM2 arena.
bool gxInArena(const void* p, u64 bytes);
// The command count and log hash of the frame last copied to buffer; false when
// GX never copied a frame there.
bool gxFrameForBuffer(const void* buffer, u64* commands, u32* hash);
} // namespace host
