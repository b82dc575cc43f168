// DVD: the disc drive and the disc's file table. Files are found by path or
// entry number and read asynchronously, one command at a time by priority, in
// 32-byte units from 32-byte-aligned positions into 32-byte-aligned memory.
#pragma once

#include "sdk/sdk_types.h"

// Drive and command states.
enum : s32 {
    DVD_STATE_FATAL_ERROR = -1,
    DVD_STATE_END = 0, // finished, or idle
    DVD_STATE_BUSY = 1,
    DVD_STATE_WAITING = 2, // queued behind other commands
    DVD_STATE_COVER_CLOSED = 3,
    DVD_STATE_NO_DISK = 4,
    DVD_STATE_COVER_OPEN = 5,
    DVD_STATE_WRONG_DISK = 6,
    DVD_STATE_MOTOR_STOPPED = 7,
    DVD_STATE_PAUSING = 8,
    DVD_STATE_IGNORED = 9,
    DVD_STATE_CANCELED = 10,
    DVD_STATE_RETRY = 11, // the disc could not be read; the drive keeps trying
};

// Results passed to completion callbacks besides a byte count.
enum : s32 {
    DVD_RESULT_GOOD = 0,
    DVD_RESULT_FATAL_ERROR = -1,
    DVD_RESULT_IGNORED = -2,
    DVD_RESULT_CANCELED = -3,
};

// Queue priorities: 0 is served first.
enum : s32 { DVD_PRIO_HIGHEST = 0, DVD_PRIO_HIGH = 1, DVD_PRIO_MEDIUM = 2, DVD_PRIO_LOW = 3 };

struct DVDCommandBlock;
struct DVDFileInfo;
using DVDCBCallback = void (*)(s32 result, DVDCommandBlock* block);
using DVDCallback = void (*)(s32 result, DVDFileInfo* file);

// One command of the drive. The caller owns the storage; the drive links it
// into its queue while the command waits.
struct DVDCommandBlock {
    DVDCommandBlock* next; // the drive's queue
    DVDCommandBlock* prev;
    u32 command;
    volatile s32 state; // DVD_STATE_*
    u32 offset;         // disc position within the file
    u32 length;
    void* addr;
    u32 transferredSize;
    s32 priority;
    DVDCBCallback callback;
    void* userData; // the caller's word; the drive never touches it
    s32 entry;      // the file the command reads
    s64 issued;     // when it was queued (time-base ticks), for the read log
};

// An open file: its command block first, so the block's address is the file's.
struct DVDFileInfo {
    DVDCommandBlock cb;
    u32 startAddr; // the file's entry number (this disc has no sector addresses)
    u32 length;    // bytes
    DVDCallback callback;
};

inline u32 DVDGetLength(const DVDFileInfo* file) {
    return file->length;
}

// Indexes the disc. Called once at start-up; calls before it index on demand.
void DVDInit();

// The entry number of a path ("data/tweak.txt", '/' separators, any case), or
// -1. Directories have entry numbers too; the root is 0. A path that would leave
// the disc (a ".." component, a leading slash, a drive prefix) is not found.
s32 DVDConvertPathToEntrynum(const char* path);

// Opens a file (not a directory) by entry number or path; FALSE when there is none.
BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* file);
BOOL DVDOpen(const char* path, DVDFileInfo* file);

// Closes the file. A command still queued or running on it is cancelled at once,
// and its callback is never called afterwards.
BOOL DVDClose(DVDFileInfo* file);

// Queues a read of length bytes at offset of the file into addr. Address, length
// and offset must be multiples of 32. The callback runs at interrupt level with
// the byte count (the full length; past the file's end the bytes are zeros) or
// a negative DVD_RESULT_*. FALSE when the command cannot be queued.
BOOL DVDReadAsyncPrio(DVDFileInfo* file, void* addr, s32 length, s32 offset, DVDCallback callback, s32 prio);

// The state of a command (DVD_STATE_*). Polling it lets time pass.
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);

// The drive's state: its error state if it has one, else DVD_STATE_BUSY while a
// command is queued or running, else DVD_STATE_END. Polling it lets time pass.
s32 DVDGetDriveStatus();

// Cancels every command that waits in the queue (not the one running): each
// ends in DVD_STATE_CANCELED and its callback gets DVD_RESULT_CANCELED.
void DVDDumpWaitingQueue();

// Cancels a command, waiting or running, at once: it ends in DVD_STATE_CANCELED
// and its callback gets DVD_RESULT_CANCELED before this returns. Returns 0.
s32 DVDCancel(DVDCommandBlock* block);

// Asks the drive whether a disc is in; the callback gets 1 when there is one.
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);
