// DVD: the disc drive. So far only what start-up and the restart path use:
// initialisation, the drive state and the asynchronous disc check.
#pragma once

#include "sdk/sdk_types.h"

// Drive and command states.
enum : s32 {
    DVD_STATE_FATAL_ERROR = -1,
    DVD_STATE_END = 0,
    DVD_STATE_BUSY = 1,
    DVD_STATE_NO_DISK = 4,
    DVD_STATE_WRONG_DISK = 6,
    DVD_STATE_CANCELED = 10,
    DVD_STATE_RETRY = 11,
};

struct DVDCommandBlock;
using DVDCBCallback = void (*)(s32 result, DVDCommandBlock* block);

struct DVDCommandBlock {
    volatile s32 state;
    s32 command;
    DVDCBCallback callback;
    void* userData;
};

void DVDInit();
s32 DVDGetDriveStatus();
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);
