// Asynchronous disc reads: a fixed table of read records, each an open disc
// file with one outstanding read of any size, offset and destination. Requests
// the drive cannot take as they are (unaligned destination, offset or size) go
// through a bounce buffer and are copied into place when the read completes.
// Callers poll a record until it is done and close every record they began.
#pragma once

#include <cstdint>

#include "core/file_path_manip.h"
#include "sdk/dvd.h"

struct SFileInfo;

constexpr int kMaxAsyncLoads = 16; // record 0 is never used: handles run from 1

// Record states.
constexpr int32_t kAsyncLoadFree = 0;
constexpr int32_t kAsyncLoadReading = 1;
constexpr int32_t kAsyncLoadDone = 3;
constexpr int32_t kAsyncLoadFailed = -1;
// What asyncLoadGetStatus answers while a read is under way.
constexpr int kAsyncLoadBusy = 2;

struct SAsyncLoad {
    int32_t state; // kAsyncLoad*
    DVDFileInfo file;
    char path[kFilePathSize]; // for diagnostics
    int32_t offset;           // requested, within the file
    int32_t discEntry;
    uint32_t discOffset; // actually read; 32-byte aligned
    int32_t size;        // requested
    uint32_t readLength; // actually read; a multiple of 32
    int32_t skip;        // bytes of the read buffer before the wanted data (0 to 31)
    void* readBuffer;    // the destination itself, or a bounce buffer
    void* destination;
};

extern SAsyncLoad loadList[kMaxAsyncLoads];

void initAsyncIO();
void killAsyncIO();

// Starts reading size bytes at offset of the file the record describes into
// destination. A handle 1 to 15, or 0 when no record is free, the file has no
// disc entry, cannot be opened or the read cannot be started.
int asyncLoadBegin(const SFileInfo& info, int offset, int size, void* destination);
// kAsyncLoadBusy while reading, kAsyncLoadDone, kAsyncLoadFailed, or 0 for a
// record not in use. May show a disc-error screen before it returns.
int asyncLoadGetStatus(int handle);
// Reopens the file and starts the same read again; the handle, or 0 (the record
// is then closed).
int asyncLoadRetry(int handle);
// Closes the file, frees any bounce buffer and frees the record.
void asyncLoadClose(int handle);
// The reads' completion callback (interrupt level).
void asyncCallback(s32 result, DVDFileInfo* file);
