// The host's handles on the disc drive, for tests and the input script: drive
// states and failing reads to inject, and the log of what was read. Engine code
// never calls it.
#pragma once

#include "sdk/os.h"

namespace host {

// Puts the drive into a state after a delay (0: now). DVD_STATE_END makes it
// ready again; any other DVD_STATE_* (no disc, wrong disc, cover open, retry,
// fatal, motor stopped, ...) is shown by the running command and the drive
// status until the drive is made ready, when the interrupted command starts
// again from scratch. At most 16 changes may be pending.
void setDiscDriveState(s32 state, OSTime delay = 0);
s32 discDriveCondition(); // the injected state now, DVD_STATE_END when ready

// Makes the next `count` reads of the file at `path` (any file when null) fail:
// the command ends with DVD_RESULT_FATAL_ERROR and the drive stays ready. A
// negative count fails every read until cleared with count 0. At most 8 rules.
void failDiscReads(const char* path, int count);
// Drops every injected failure and pending state change; makes the drive ready.
void resetDiscFaults();

// One finished command, in the order the drive finished them.
struct DiscRead {
    s32 entry;     // the file's entry number
    u32 offset;    // within the file
    u32 length;    // bytes asked for
    s32 priority;  // queue priority
    s32 result;    // what the callback got
    OSTime issued; // when it was queued
    OSTime done;   // when it finished
};
int discReadCount();                 // reads kept since the last clear (the last 1,024 at most)
const DiscRead& discRead(int index); // 0 is the oldest kept
void clearDiscReadLog();

// The disc path of an entry as indexed (original case), or null.
const char* discEntryPath(s32 entry);

// Time a read of `bytes` takes once the drive starts it: a fixed access time
// plus the transfer at the drive's rate.
OSTime discReadLatency(u32 bytes);

} // namespace host
