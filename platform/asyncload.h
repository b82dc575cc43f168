// The prioritised asynchronous file loader: clients queue requests for parts of
// files, and the manager reads them in the background, decompressing stored-
// compressed files in place, without ever blocking the frame.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "core/qestring.h"

class CCodec;

struct SAsyncLoadRequest;
using AsyncLoadCallback = void (*)(const SAsyncLoadRequest& request);

// One request. Copies share the name's text by reference count.
struct SAsyncLoadRequest {
    // Larger is served first. The manager stores at most kAsyncLoadMaxPriority;
    // the value above it is reserved for cancellation.
    int32_t priority = 0;
    // Receives size bytes. For a request over 128 bytes it must be 32-byte
    // aligned (engine heap blocks are), so that reads land there directly.
    void* destination = nullptr;
    FastString fileName; // found through the file lookup
    // First wanted byte, counted in the file's decoded contents.
    int32_t offset = 0;
    int32_t size = 0;
    // Called once, on the main thread, when the bytes are in place.
    AsyncLoadCallback callback = nullptr;
    void* userData = nullptr; // the client's own
    int32_t handle = 0;       // set by the manager
    // Disc reads of this request that failed; a request that has failed goes
    // ahead of every other pending one when it is put back.
    int32_t failedReads = 0;
};

constexpr int32_t kAsyncLoadMaxPriority = 0x7FFFFFFE;

// The request a slot is serving and how far it has got.
struct SActiveLoadRequest {
    SAsyncLoadRequest request;
    int32_t readRecord = 0; // outstanding disc read, 0 for none
    // Bytes of the current read, or of compressed input not yet consumed.
    int32_t chunkLength = 0;
    CCodec* codec = nullptr; // the decompressor; null for a stored file
    // Next stored byte to read; for a compressed file, the compressed bytes
    // consumed so far.
    int32_t filePosition = 0;
    int32_t produced = 0;   // decoded bytes so far, from the start of the file
    int32_t storedSize = 0; // bytes the file occupies on disc
    // Where the unconsumed compressed input (or the chunk being read) starts:
    // in the slot's temporary buffer or at the tail of the destination.
    uint8_t* chunk = nullptr;

    bool isFree() const { return readRecord == 0 && codec == nullptr; }
};

class CAsyncLoadManager {
public:
    static constexpr int kMaxPending = 196;
    static constexpr int kSlots = 4;
    static constexpr int kTempBufferSize = 128; // per slot
    // Decoded bytes one slot may produce per turn, so a pump stays short.
    static constexpr int kOutputPerTurn = 16384;
    // Failed disc reads after which a request is given up as unreadable.
    static constexpr int kMaxFailedReads = 8;

    // Queues a copy: its handle (1 or more), or 0 when refused (queue full, no
    // name or one too long for a path, no destination, no bytes, a negative
    // offset, or an end beyond the 32-bit range).
    int request(const SAsyncLoadRequest& request);
    // 1: a pending request was removed. -1: it was being read; the read is
    // withdrawn at once, so nothing is written into the destination afterwards,
    // and its callback is never called. 0 otherwise, also for a request that is
    // between two reads (decoding), which still completes with its callback.
    int cancel(int handle);
    // Removes the request only while it is pending: 1 if removed, else 0.
    int cancelPending(int handle);
    // For a pending request: sets its priority (absolute) or adds to it; the
    // result is clamped to the stored range. Nothing for other handles.
    void increasePriority(int handle, int value, bool absolute);
    // One pump: serves one slot in turn. Main thread only; a nested call (from a
    // callback or a screen drawn while polling) does nothing.
    void process();
    // Drops everything without callbacks: withdraws the reads, releases the
    // codecs, empties the queue.
    void kill();

    // For tests and reports.
    int getPendingCount() const { return pending.count; }
    const SActiveLoadRequest& getSlot(int slot) const { return slots[slot]; }

private:
    void popTop();
    int bubbleUp(int index);
    int bubbleDown(int index);
    // Starts the top request in the slot; false when it could not start (it
    // then stays at the top).
    bool beginActiveRequest(int slot);
    // Advances the slot: true when it is free.
    bool processActiveRequest(int slot);
    // The slot's compressed request between reads: decodes one turn's worth.
    bool decodeActiveRequest(int slot);
    // Starts reading the next compressed chunk.
    void readNextChunk(int slot);
    // Sends a request whose read failed back to the head of the queue.
    void putBack(int slot);
    // Hands the slot's request to its callback and frees the slot.
    void finish(int slot);
    void releaseSlot(int slot);
    int findPending(int handle) const;
    uint8_t* tempBuffer(int slot) const;

    // Binary max-heap on priority: index 0 is the top; the parent of i is
    // (i - 1) / 2, its children 2i + 1 and 2i + 2.
    Array<SAsyncLoadRequest> pending;
    SActiveLoadRequest slots[kSlots];
    int32_t nextHandle = 1;
    bool busy = false;      // guards process against re-entry
    int32_t roundRobin = 0; // the slot the next process call serves
};

extern CAsyncLoadManager* gAsyncLoadManager;
