// Asynchronous disc reads through a table of 15 read records.

#include "platform/gcasynio.h"
#include "core/dosio.h"
#include "core/qelheap.h"
#include "platform/gtfo.h"
#include "sdk/os.h"

#include <cstring>

SAsyncLoad loadList[kMaxAsyncLoads];

namespace {

bool validHandle(int handle) {
    return handle >= 1 && handle < kMaxAsyncLoads;
}

SAsyncLoad* recordOf(const DVDFileInfo* file) {
    for (int i = 1; i < kMaxAsyncLoads; ++i)
        if (&loadList[i].file == file) return &loadList[i];
    return nullptr;
}

// Frees the record; the file is closed first, so no completion comes after.
void release(SAsyncLoad& r) {
    DVDClose(&r.file);
    if (r.readBuffer && r.readBuffer != r.destination) ourFree(r.readBuffer);
    r.readBuffer = nullptr;
    r.state = kAsyncLoadFree;
}

bool startRead(SAsyncLoad& r) {
    return DVDReadAsyncPrio(&r.file, r.readBuffer, static_cast<s32>(r.readLength),
                            static_cast<s32>(r.discOffset), asyncCallback, DVD_PRIO_MEDIUM);
}

} // namespace

void initAsyncIO() {
    for (SAsyncLoad& r : loadList) {
        std::memset(&r, 0, sizeof r);
        r.state = kAsyncLoadFree;
    }
}

void killAsyncIO() {
    for (int i = 1; i < kMaxAsyncLoads; ++i)
        if (loadList[i].state != kAsyncLoadFree) asyncLoadClose(i);
}

int asyncLoadBegin(const SFileInfo& info, int offset, int size, void* destination) {
    int handle = 0;
    for (int i = 1; i < kMaxAsyncLoads && !handle; ++i)
        if (loadList[i].state == kAsyncLoadFree) handle = i;
    if (!handle || info.discEntry == -1 || offset < 0 || size < 0) return 0;
    SAsyncLoad& r = loadList[handle];

    const BOOL opened =
        gUseStagingArea ? DVDOpen(info.fullPath, &r.file) : DVDFastOpen(info.discEntry, &r.file);
    if (!opened) return 0;
    copyFilePath(r.path, info.fullPath);
    r.offset = offset;
    r.discEntry = info.discEntry;
    r.size = size;
    r.destination = destination;

    // The drive reads whole 32-byte units from 32-byte-aligned disc positions
    // into 32-byte-aligned memory. The disc position is the container's offset
    // plus the request's, so an archive entry that does not start on a unit
    // needs the bounce buffer even for an aligned request.
    const uint32_t discPosition = static_cast<uint32_t>(info.offset) + static_cast<uint32_t>(offset);
    const bool aligned = (reinterpret_cast<uintptr_t>(destination) & 31) == 0 && (offset & 31) == 0 &&
                         (size & 31) == 0 && (discPosition & 31) == 0;
    if (!aligned) {
        r.skip = static_cast<int32_t>(discPosition & 31);
        r.readLength = (static_cast<uint32_t>(size) + r.skip + 31) & ~31u;
        r.readBuffer = ourMemAlign(32, static_cast<int>(r.readLength));
        if (!r.readBuffer) GTFO("Unable to allocate async I/O buffer");
        std::memset(r.readBuffer, 0, r.readLength);
    } else {
        r.skip = 0;
        r.readLength = static_cast<uint32_t>(size);
        r.readBuffer = destination;
    }
    r.state = kAsyncLoadReading;
    r.discOffset = discPosition - static_cast<uint32_t>(r.skip);
    if (startRead(r)) return handle;
    release(r);
    return 0;
}

void asyncCallback(s32 result, DVDFileInfo* file) {
    SAsyncLoad* r = recordOf(file);
    // Only a record that is reading takes a completion: one that was closed,
    // retried or already answered keeps what it has.
    if (!r || r->state != kAsyncLoadReading) return;
    if (result != static_cast<s32>(r->readLength)) {
        r->state = kAsyncLoadFailed;
        return;
    }
    if (r->readBuffer != r->destination) {
        DCFlushRange(r->readBuffer, r->readLength);
        std::memcpy(r->destination, static_cast<uint8_t*>(r->readBuffer) + r->skip,
                    static_cast<size_t>(r->size));
        DCFlushRange(r->destination, static_cast<u32>(r->size));
    }
    r->state = kAsyncLoadDone;
}

int asyncLoadGetStatus(int handle) {
    if (!validHandle(handle)) return kAsyncLoadFree;
    SAsyncLoad& r = loadList[handle];
    if (r.state != kAsyncLoadReading) return r.state;
    for (;;) {
        const uint32_t state = static_cast<uint32_t>(DVDGetCommandBlockStatus(&r.file.cb));
        if (state <= DVD_STATE_WAITING) return kAsyncLoadBusy; // a finished read shows done at the next poll
        if (state == DVD_STATE_IGNORED || state == DVD_STATE_CANCELED || state == DVD_STATE_MOTOR_STOPPED) {
            // A stopped motor still holds the command: withdraw it, so that it
            // cannot land in the destination after the owner gave up on it.
            DVDCancel(&r.file.cb);
            r.state = kAsyncLoadFailed;
            return kAsyncLoadFailed;
        }
        // A drive error or a passing drive state: the disc-error screen runs
        // until the drive recovers; after a wrong disc the read starts afresh.
        if (checkDVDStatusCode(static_cast<int>(state)) && !asyncLoadRetry(handle)) return kAsyncLoadFailed;
        if (r.state != kAsyncLoadReading) return r.state;
    }
}

int asyncLoadRetry(int handle) {
    if (!validHandle(handle) || loadList[handle].state == kAsyncLoadFree) return 0;
    SAsyncLoad& r = loadList[handle];
    DVDClose(&r.file); // synchronous: the old command can no longer complete
    r.state = kAsyncLoadReading;
    if (!DVDFastOpen(r.discEntry, &r.file) || !startRead(r)) {
        asyncLoadClose(handle);
        return 0;
    }
    return handle;
}

void asyncLoadClose(int handle) {
    if (!validHandle(handle) || loadList[handle].state == kAsyncLoadFree) return;
    release(loadList[handle]);
}
