// The prioritised asynchronous file loader: a priority heap of pending requests
// served by four slots in turn, one slot per pump, with stored-compressed files
// decoded in place into their destinations.

#include "platform/asyncload.h"

#include "core/codec.h"
#include "core/dosio.h"
#include "core/qestream_memory.h"
#include "platform/gcasynio.h"
#include "platform/gcrun.h"
#include "platform/gtfo.h"

#include <climits>
#include <cstring>

namespace {

// Only a cancellation stores this: it lifts the request to the top of the heap.
constexpr int32_t kCancelPriority = 0x7FFFFFFF;
constexpr int kTemp = CAsyncLoadManager::kTempBufferSize;
// Requests end below this, so that rounding their ends up to whole units stays
// in range.
constexpr int64_t kMaxEnd = 0x7FFFFFE0;
// Decoded bytes past a request's end that a step may drop, and the least room
// a step gets before the input is moved out of the output's way: codecs write
// whole units of up to 4 bytes.
constexpr int kSlack = 16;
constexpr int kMaxUnit = 4;

CAsyncLoadManager theAsyncLoadManager;

// The slots' small reads (heads and tails of requests, and small compressed
// chunks) land here: slot i owns bytes 128i to 128i + 127.
alignas(32) uint8_t bigTmpBuf[CAsyncLoadManager::kSlots * kTemp];
uint8_t* const tmpBuf[CAsyncLoadManager::kSlots] = {bigTmpBuf, bigTmpBuf + kTemp, bigTmpBuf + 2 * kTemp,
                                                    bigTmpBuf + 3 * kTemp};

// Where a request stands in the heap: a cancellation above everything, then
// requests put back after a failed read, then the rest by priority.
int64_t rank(const SAsyncLoadRequest& r) {
    if (r.priority == kCancelPriority) return INT64_MAX;
    return (r.failedReads > 0 ? int64_t{1} << 32 : 0) + r.priority;
}

int32_t roundUp32(int64_t n) {
    return static_cast<int32_t>((n + 31) & ~int64_t{31});
}

// The lookup record of a request's file; a file that has gone is fatal.
void lookUp(const SAsyncLoadRequest& r, SFileInfo& info) {
    std::memset(&info, 0, sizeof info);
    copyFilePath(info.name, r.fileName.c_str());
    if (!getFileInfo(&info)) GTFO("Couldn't get file info for %s", r.fileName.c_str());
}

// The compressed input of a slot has been used up to `used` more bytes.
void consume(SActiveLoadRequest& a, int used) {
    a.chunk += used;
    a.chunkLength -= used;
    a.filePosition += used;
}

// Where one decoding step writes: the first `before` bytes lie before the
// request's offset and are dropped, the next `room` land at `out`, and up to
// `slack` more past the request's end are dropped, since a codec that writes
// whole units of 2 or 4 bytes cannot stop between them.
class COutStreamWindow : public COutStream {
public:
    COutStreamWindow(int64_t before, uint8_t* out, int64_t room, int slack)
        : before(before), out(out), room(room > 0 ? room : 0), slack(slack) {}

    int putChar(unsigned char c) override { return write(&c, 1) == 1 ? 0 : -1; }
    int write(const void* data, int count) override {
        // A unit is taken whole or not at all: the codecs that write units
        // count a short write as a whole one.
        if (count <= kMaxUnit && before + room + slack < count) return -1;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        int n = 0;
        while (n < count) {
            const int64_t left = count - n;
            if (before > 0) {
                const int64_t k = before < left ? before : left;
                before -= k;
                n += static_cast<int>(k);
            } else if (room > 0) {
                const int64_t k = room < left ? room : left;
                std::memcpy(out, p + n, static_cast<size_t>(k));
                out += k;
                room -= k;
                n += static_cast<int>(k);
            } else if (slack > 0) {
                const int k = slack < left ? slack : static_cast<int>(left);
                slack -= k;
                n += k;
            } else {
                break;
            }
        }
        written += n;
        return n > 0 || count == 0 ? n : -1;
    }
    int tell() override { return written; }

private:
    int64_t before;
    uint8_t* out;
    int64_t room;
    int slack;
    int written = 0;
};

[[noreturn]] void decompressionError() {
    GTFO("Decompression error in asynchronous load manager");
}

} // namespace

CAsyncLoadManager* gAsyncLoadManager = &theAsyncLoadManager;

uint8_t* CAsyncLoadManager::tempBuffer(int slot) const {
    return tmpBuf[slot];
}

// --- the queue ---------------------------------------------------------------------------

int CAsyncLoadManager::request(const SAsyncLoadRequest& r) {
    const char* name = r.fileName.c_str();
    if (pending.count >= kMaxPending || !name || !name[0] || std::strlen(name) >= kFilePathSize) return 0;
    if (!r.destination || r.size < 1 || r.offset < 0 || int64_t{r.offset} + r.size > kMaxEnd) return 0;

    SAsyncLoadRequest placed = r;
    placed.priority = r.priority > kAsyncLoadMaxPriority ? kAsyncLoadMaxPriority : r.priority;
    placed.failedReads = 0;
    placed.handle = nextHandle;
    nextHandle = nextHandle >= INT32_MAX ? 1 : nextHandle + 1;
    pending.add(placed);
    bubbleUp(pending.count - 1);
    return placed.handle;
}

int CAsyncLoadManager::findPending(int handle) const {
    if (handle <= 0) return -1;
    for (int i = 0; i < pending.count; ++i)
        if (pending[i].handle == handle) return i;
    return -1;
}

int CAsyncLoadManager::cancelPending(int handle) {
    const int i = findPending(handle);
    if (i < 0) return 0;
    pending[i].priority = kCancelPriority;
    if (bubbleUp(i) != 0) GTFO("Apparently 0x7fffffff isn't the largest signed integer around.");
    popTop();
    return 1;
}

int CAsyncLoadManager::cancel(int handle) {
    if (cancelPending(handle)) return 1;
    if (handle <= 0) return 0;
    for (int s = 0; s < kSlots; ++s) {
        if (slots[s].readRecord && slots[s].request.handle == handle) {
            // Withdrawn now rather than left to land: the client may free the
            // destination as soon as this returns.
            releaseSlot(s);
            return -1;
        }
    }
    return 0;
}

void CAsyncLoadManager::increasePriority(int handle, int value, bool absolute) {
    const int i = findPending(handle);
    if (i < 0) return;
    const int32_t old = pending[i].priority;
    int64_t wanted = absolute ? int64_t{value} : int64_t{old} + value;
    if (wanted > kAsyncLoadMaxPriority) wanted = kAsyncLoadMaxPriority;
    if (wanted < INT32_MIN) wanted = INT32_MIN;
    const int32_t priority = static_cast<int32_t>(wanted);
    pending[i].priority = priority;
    int at = i;
    if (priority > old)
        at = bubbleUp(i);
    else if (priority < old)
        at = bubbleDown(i);
    if (pending[at].priority != priority || pending[at].handle != handle) GTFO("Hell froze.");
}

int CAsyncLoadManager::bubbleUp(int index) {
    const SAsyncLoadRequest moving = pending[index];
    const int64_t key = rank(moving);
    while (index > 0) {
        const int parent = (index - 1) / 2;
        if (key <= rank(pending[parent])) break;
        pending[index] = pending[parent];
        index = parent;
    }
    pending[index] = moving;
    return index;
}

int CAsyncLoadManager::bubbleDown(int index) {
    const SAsyncLoadRequest moving = pending[index];
    const int64_t key = rank(moving);
    for (;;) {
        int child = 2 * index + 1;
        if (child >= pending.count) break;
        if (child + 1 < pending.count && rank(pending[child + 1]) > rank(pending[child])) ++child;
        if (key >= rank(pending[child])) break;
        pending[index] = pending[child];
        index = child;
    }
    pending[index] = moving;
    return index;
}

void CAsyncLoadManager::popTop() {
    if (pending.count <= 1) {
        pending.freeMemory();
        return;
    }
    pending[0] = pending[pending.count - 1];
    pending.n(pending.count - 1);
    bubbleDown(0);
    if (pending.count < pending.alloc / 2 && pending.alloc > 32) pending.allocate(pending.count, false);
}

// --- pumping -----------------------------------------------------------------------------

void CAsyncLoadManager::process() {
    // The pump's lookups may touch the disc, which play otherwise forbids.
    const uint8_t saved = gShouldNotHitTheDisk;
    gShouldNotHitTheDisk = 0;
    if (!busy) {
        busy = true;
        const int slot = roundRobin;
        if (processActiveRequest(slot) && pending.count > 0) beginActiveRequest(slot);
        busy = false;
        roundRobin = (roundRobin + 1) % kSlots;
    }
    gShouldNotHitTheDisk = saved;
}

void CAsyncLoadManager::kill() {
    for (int s = 0; s < kSlots; ++s) releaseSlot(s);
    pending.freeMemory();
}

void CAsyncLoadManager::releaseSlot(int slot) {
    SActiveLoadRequest& a = slots[slot];
    if (a.readRecord) asyncLoadClose(a.readRecord);
    releaseCodec(a.codec);
    a = SActiveLoadRequest();
}

void CAsyncLoadManager::finish(int slot) {
    // The slot is free before the callback runs, so that the callback may queue
    // or cancel requests as it likes.
    const SAsyncLoadRequest done = slots[slot].request;
    releaseSlot(slot);
    if (done.callback) done.callback(done);
}

void CAsyncLoadManager::putBack(int slot) {
    SAsyncLoadRequest again = slots[slot].request;
    again.failedReads += 1;
    // The slot starts afresh, so the codec goes too: a new one comes with the
    // restart.
    releaseSlot(slot);
    if (again.failedReads >= kMaxFailedReads)
        GTFO("Asynchronous load of %s failed %d times", again.fileName.c_str(), again.failedReads);
    // May exceed the queue's limit by the few requests that were active.
    pending.add(again);
    bubbleUp(pending.count - 1);
}

bool CAsyncLoadManager::beginActiveRequest(int slot) {
    SActiveLoadRequest& a = slots[slot];
    a.request = pending[0];
    const SAsyncLoadRequest& r = a.request;
    SFileInfo info;
    lookUp(r, info);
    a.storedSize = info.storedSize > 0 ? info.storedSize : 0;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    uint8_t* const tmp = tempBuffer(slot);

    int32_t length;
    int32_t position;
    uint8_t* target;
    if (info.compressionType == COMPRESSION_NONE) {
        // Stored: whole 32-byte units straight into the destination from its
        // first aligned byte; small requests, and the head and tail the units
        // leave out, through the temporary buffer.
        a.filePosition = r.offset & ~31;
        const int gap = static_cast<int>((32 - (reinterpret_cast<uintptr_t>(dest) & 31)) & 31);
        length = (r.size - gap) & ~31;
        if (length <= kTemp) {
            target = tmp;
            const int32_t span = roundUp32(int64_t{r.offset} + r.size) - a.filePosition;
            if (span <= kTemp) length = span;
        } else {
            target = dest + gap;
        }
        position = a.filePosition;
    } else {
        if (!isValidCompressionType(info.compressionType))
            GTFO("Invalid compression type %d for %s", info.compressionType, r.fileName.c_str());
        a.codec = getCompressor(static_cast<ECompressionType>(info.compressionType), false);
        if (!a.codec) {
            a = SActiveLoadRequest();
            return false;
        }
        a.codec->start();
        a.filePosition = 0;
        a.produced = 0;
        // The compressed data goes to the tail of the destination, so that the
        // decoded bytes grow towards it from the front.
        length = r.size < a.storedSize ? r.size : a.storedSize;
        const bool small = length <= kTemp;
        if (small) length = a.storedSize < kTemp ? a.storedSize : kTemp;
        length = roundUp32(length);
        while (length > (small ? kTemp : r.size)) length -= 32;
        target = small ? tmp : dest + r.size - length;
        position = 0;
    }

    a.chunk = target;
    a.chunkLength = length;
    if (length > 0) {
        a.readRecord = asyncLoadBegin(info, position, length, target);
        if (!a.readRecord) {
            // No read record is free: the request waits at the top of the heap.
            releaseSlot(slot);
            return false;
        }
    }
    popTop();
    return true;
}

bool CAsyncLoadManager::processActiveRequest(int slot) {
    SActiveLoadRequest& a = slots[slot];
    if (a.isFree()) return true;
    if (!a.readRecord) return decodeActiveRequest(slot);

    const int status = asyncLoadGetStatus(a.readRecord);
    if (status == kAsyncLoadBusy) return false;
    if (status == kAsyncLoadFailed) {
        putBack(slot);
        return true;
    }
    if (status == kAsyncLoadFree) GTFO("Why is the async load we requested inactive? That makes no sense.");
    if (status != kAsyncLoadDone) GTFO("Invalid async IO status %d", status);
    asyncLoadClose(a.readRecord);
    a.readRecord = 0;

    const SAsyncLoadRequest& r = a.request;
    if (a.codec) {
        // The read began at the unit holding the file position; past the end
        // of the stored data lie another file's bytes (or zeros).
        const int lead = a.filePosition & 31;
        a.chunk += lead;
        a.chunkLength -= lead;
        if (a.chunkLength > a.storedSize - a.filePosition) a.chunkLength = a.storedSize - a.filePosition;
        return false; // decoding follows at the slot's next turn
    }

    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    int32_t wanted = r.size;
    uint8_t* target = dest;
    if (a.filePosition < r.offset) {
        const int32_t skip = r.offset - a.filePosition;
        if (skip >= a.chunkLength)
            GTFO("Tried to skip our entire buffer for alignment issues? Should be impossible.");
        a.chunk += skip;
        a.filePosition += skip;
        a.chunkLength -= skip;
    } else {
        wanted = r.size - (a.filePosition - r.offset);
        target = dest + (a.filePosition - r.offset);
    }
    const int32_t n = a.chunkLength < wanted ? a.chunkLength : wanted;
    std::memmove(target, a.chunk, static_cast<size_t>(n)); // within the destination the ranges may overlap
    a.filePosition += a.chunkLength;
    wanted -= n;
    if (wanted > 0) {
        // The tail that the whole units left out.
        const int32_t length = roundUp32(wanted);
        if (length > kTemp) GTFO("That's unpossible!");
        SFileInfo info;
        lookUp(r, info);
        a.chunk = tempBuffer(slot);
        a.chunkLength = length;
        a.readRecord = asyncLoadBegin(info, a.filePosition, length, a.chunk);
        if (!a.readRecord) GTFO("Failed to start asynchronous load!");
        return false;
    }
    finish(slot);
    return true;
}

bool CAsyncLoadManager::decodeActiveRequest(int slot) {
    SActiveLoadRequest& a = slots[slot];
    const SAsyncLoadRequest& r = a.request;
    uint8_t* const dest = static_cast<uint8_t*>(r.destination);
    uint8_t* const destEnd = dest + r.size;
    uint8_t* const tmp = tempBuffer(slot);
    const int32_t want = r.offset + r.size; // checked to fit when queued
    int budget = kOutputPerTurn;

    // The bytes before the offset are decoded and thrown away.
    if (a.produced < r.offset && a.chunkLength > 0) {
        CInStreamMemory in(a.chunk, a.chunkLength);
        const int skipped = a.codec->skipData(in, r.offset - a.produced, false);
        if (skipped < 0) decompressionError();
        consume(a, in.tell());
        a.produced += skipped;
    }

    while (a.produced < want && a.chunkLength > 0) {
        // A skip may stop short of the offset by part of a unit; the window
        // drops that part.
        const int32_t before = a.produced < r.offset ? r.offset - a.produced : 0;
        uint8_t* const out = dest + (a.produced > r.offset ? a.produced - r.offset : 0);
        bool atTail = a.chunk < tmp || a.chunk >= tmp + kTemp;
        if (atTail && a.chunkLength <= kTemp) {
            // A small rest of input gives its room to the output.
            std::memmove(tmp, a.chunk, static_cast<size_t>(a.chunkLength));
            a.chunk = tmp;
            atTail = false;
        }
        if (budget < kSlack) return false; // the slot goes on at its next turn
        // Output must never overrun input not yet consumed.
        int64_t room = atTail ? a.chunk - out : destEnd - out;
        int slack = 0;
        if (room > budget)
            room = budget;
        else if (!atTail)
            slack = kSlack;
        if (atTail && room < kSlack) {
            // Output has caught up with the input: keep the first three
            // quarters of the input at the very end of the destination (or a
            // small part in the temporary buffer); the rest is read again.
            int32_t keep = static_cast<int32_t>(int64_t{a.chunkLength} * 3 / 4);
            if (keep > kTemp) {
                std::memmove(destEnd - keep, a.chunk, static_cast<size_t>(keep));
                a.chunk = destEnd - keep;
            } else {
                keep = a.chunkLength < kTemp ? a.chunkLength : kTemp;
                std::memmove(tmp, a.chunk, static_cast<size_t>(keep));
                a.chunk = tmp;
            }
            a.chunkLength = keep;
            continue;
        }
        if (room <= 0 && before == 0 && slack == 0) GTFO("No output space, even when using the temp buffer!");
        CInStreamMemory in(a.chunk, a.chunkLength);
        COutStreamWindow output(before, out, room, slack);
        const int result = a.codec->convertData(in, output);
        if (result == 0) decompressionError();
        const int used = in.tell();
        const int written = output.tell();
        consume(a, used);
        a.produced += written;
        budget -= written;
        if (result == 1 && a.chunkLength > 0) {
            // The codec left a part of a unit for more input: read it again
            // with the next chunk, unless the stored data ends there.
            if (a.filePosition + a.chunkLength >= a.storedSize) decompressionError();
            a.chunkLength = 0;
        } else if (used == 0 && written == 0) {
            decompressionError(); // a codec that stands still would hang the slot
        }
    }

    if (a.filePosition >= a.storedSize && a.produced < want) {
        // All input is in: what the codec still holds finishes the request.
        const int32_t before = a.produced < r.offset ? r.offset - a.produced : 0;
        uint8_t* const out = dest + (a.produced > r.offset ? a.produced - r.offset : 0);
        if (out >= destEnd) GTFO("Don't have enough output space, even with all input gone!");
        COutStreamWindow output(before, out, destEnd - out, kSlack);
        const int result = a.codec->end(output);
        a.produced += output.tell();
        if (result == 0) decompressionError();
        if (a.produced < want) GTFO("Out of physical file input without reaching desired output length.");
    }

    if (a.produced >= want) {
        finish(slot);
        return true;
    }
    if (a.chunkLength <= 0) readNextChunk(slot);
    return false;
}

void CAsyncLoadManager::readNextChunk(int slot) {
    SActiveLoadRequest& a = slots[slot];
    const SAsyncLoadRequest& r = a.request;
    int64_t missing = int64_t{r.offset} + r.size - a.produced;
    if (missing > r.size) missing = r.size;
    const int32_t wanted = static_cast<int32_t>(missing) & ~31;
    const bool small = wanted <= kTemp;
    // The read starts at the unit holding the file position and takes what is
    // left of the stored data, as far as the space allows.
    const int32_t lead = a.filePosition & 31;
    int32_t length = roundUp32(int64_t{a.storedSize} - a.filePosition + lead);
    const int32_t room = small ? kTemp : wanted;
    if (length > room) length = room;
    uint8_t* const target = small ? tempBuffer(slot) : static_cast<uint8_t*>(r.destination) + r.size - length;

    SFileInfo info;
    lookUp(r, info);
    a.chunk = target;
    a.chunkLength = length;
    a.readRecord = asyncLoadBegin(info, a.filePosition - lead, length, target);
    if (!a.readRecord) GTFO("Failed to start asynchronous load!");
}
