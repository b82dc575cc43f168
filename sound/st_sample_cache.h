// The sample cache: up to 256 sample descriptors read from their files'
// headers, and the way each sample's data reaches the audio device (loaded
// whole when cached, streamed while it plays, or loaded in the background at
// its first play); and the stream manager that feeds the streamed ones.
#pragma once

#include "core/dosio.h"
#include "core/qearray.h"
#include "core/qestring.h"
#include "sound/st_sample.h"
#include "sound/st_sound_handles.h"

#include <cstdint>

class CDisplayList;
class COutStream;
class CStrList;
struct OSMutex;

constexpr int kMaxSamples = 256;

// A load that failed for want of a slot or of device memory, kept for the
// memory report.
struct SSampleCacheError {
    DynamicString name;
    int32_t size = 0; // the bytes that could not be had; 0 for a slot
};

class CSampleCache {
public:
    // Allocates the table, all free, and empties the error list.
    void init();
    // Releases every sample's buffer to the device (the streams' too: they
    // all go), frees the table and empties the error list.
    void kill();

    // The slot of the named sample (compared without regard to case), or -1.
    int find(const char* name) const;
    // Caches the sample "sound\<name>.smp": its index, or -1 with the reason
    // in error. A sample cached before is returned as it is, with an error
    // when it was cached under another control.
    int cache(const char* name, ESampleCacheControl control, String& error, CStrList& warnings);
    // The same for a sample whose file comes inside a package chunk (its data
    // after its header).
    int cache(CInStream& in, const char* name, ESampleCacheControl control, String& error,
              CStrList& warnings);

    // The stream manager's, for the sample.
    bool openStream(HSample sample);
    bool beginStreaming(HSample sample, bool loop);
    bool closeStream(HSample sample);
    // Starts the background load of a "demand" sample into a new buffer; true
    // while it runs (the voice waits until the buffer reports loaded).
    bool beginDemandStreaming(HSample sample);

    // The frame's step: carries out the stream manager's commands.
    void process(float seconds);
    // Between levels: frees every sample no handle references, and empties the
    // error list.
    void removeUnused();
    // Bytes of the table and the number of samples in it.
    void getMemoryUsage(int* bytes, int* count) const;
    void memoryUsageReport(COutStream& out, bool verbose);
    // Appends the failure unless one of that name (without regard to case) is
    // listed already.
    void logCacheError(const char* name, int size);
    // The "Sample cache" lines of the sound debug panel.
    void renderDebug(CDisplayList* list);

    // The slot, free or not, while the table exists; else null.
    CSample* getSample(int index) const;
    int getErrorCount() const { return errors.count; }
    const SSampleCacheError& getError(int index) const { return errors[index]; }

private:
    // The first free slot, or -1.
    int findFree() const;
    // The slot's buffer back to the device.
    static void releaseBuffer(CSample& sample);
    // Finds a sample file by its name and reads its header into a slot;
    // "Could not find file" or the reader's error.
    bool loadHeader(CSample& sample, SFileInfo& file, String& error, CStrList& warnings);
    // Makes a device buffer for a "static" sample; "Could not allocate ..."
    // on failure.
    bool allocateStatic(CSample& sample, String& error);
    // After a "static" sample's data load: true when it loaded and holds data
    // of its format; otherwise the buffer goes back to the device, with "Could
    // not load sample ..." or the refusal naming the source.
    static bool keepLoadedData(CSample& sample, bool loaded, const char* source, String& error);

    CSample* samples = nullptr; // kMaxSamples slots between init and kill
    Array<SSampleCacheError> errors;
};

extern CSampleCache* gSampleCache;

// The game's response-file hook: called with "sound" and the sample's file
// name before a sample that is not streamed is read from the disc. The game
// registers it at start-up; null until then (nothing is called).
extern void (*createResponseFileHook)(const char* folder, const char* name);

// --- streams ------------------------------------------------------------------------

// The ring each open stream plays from: at most this many buffers of this size.
constexpr int kStreamingBufferSize = 32768;
constexpr int kStreamingBufferCount = 2;

// The commands the stream manager carries out once per frame.
enum EStreamCommand : int32_t {
    eStreamCommandNone = 0, // an empty queue entry
    eStreamCommandOpen = 1,
    eStreamCommandStart = 2,
    eStreamCommandBufferLoaded = 3,
    eStreamCommandBufferConsumed = 4,
    eStreamCommandClose = 5,
};

// One stream; free while its flags are 0.
class CSampleStream {
public:
    enum : uint32_t {
        kOpenRequested = 1,
        kOpen = 2,
        kStreaming = 4, // more reads wanted
        kReadInFlight = 8,
    };

    uint32_t flags = 0;
    int32_t readPosition = 0; // bytes from the start of the file
    int32_t fillPosition = 0; // bytes into the current buffer
    int32_t bufferIndex = 0;  // the buffer being filled
    int32_t bufferSize = 0;   // bytes
    int32_t bufferCount = 0;
    int32_t buffersFree = 0;
    int32_t lastReadSize = 0; // bytes of the read in flight (or the last one)
    HSample sample;
    SFileInfo file{}; // "sound\<name>"
    bool loop = false;

    // Loads the next piece of the file into the ring: the rest of the current
    // buffer, cut at the end of the data. False when the buffer refused it
    // (the stream then stops reading).
    bool read();
    void reset();
};

class CStreamManager {
public:
    static constexpr int kMaxStreams = 6;
    static constexpr int kMaxCommands = 24;

    // Each true when its command was queued; only "stream" samples.
    bool openStream(HSample sample);
    bool beginStreaming(HSample sample, bool loop);
    bool closeStream(HSample sample);
    // Handed to the sample buffer with every read: the read landed, and the
    // voice has played a buffer. A null stream is ignored.
    static void bufferLoaded(void* stream);
    static void bufferConsumed(void* stream);
    // Carries out the queued commands in entry order.
    void pollStreams();
    // Forgets every command and frees every stream: the sample cache's kill,
    // which gives the streams' buffers back with their samples.
    void kill();

    // False for a stream without a sample, or when the queue is full (the
    // command is dropped).
    bool queueCommand(EStreamCommand command, CSampleStream* stream);
    // The open stream of the sample, or null.
    CSampleStream* findStreamForSample(const HSample& sample);
    // The mutex's, when one exists; no caller runs off the main thread, so
    // none is made.
    void lock();
    void unlock();

    // The "Streams" lines of the sound debug panel.
    void renderDebug(CDisplayList* list);

    const CSampleStream& getStream(int index) const { return streams[index]; }

private:
    struct SCommand {
        EStreamCommand command = eStreamCommandNone;
        CSampleStream* stream = nullptr;
    };
    void execute(EStreamCommand command, CSampleStream& stream);

    int32_t spare = 0;
    CSampleStream streams[kMaxStreams];
    SCommand queue[kMaxCommands];
    OSMutex* mutex = nullptr;
};

extern CStreamManager* gStreamManager;

// Holds the stream manager's lock for its scope.
class CQueueLock {
public:
    explicit CQueueLock(CStreamManager& manager) : owner(manager) { owner.lock(); }
    ~CQueueLock() { owner.unlock(); }
    CQueueLock(const CQueueLock&) = delete;
    CQueueLock& operator=(const CQueueLock&) = delete;

private:
    CStreamManager& owner;
};
