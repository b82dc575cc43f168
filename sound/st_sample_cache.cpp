// The sample cache and the stream manager.

#include "sound/st_sample_cache.h"

#include "core/file_path_manip.h"
#include "core/qestream_base.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "sdk/os.h"
#include "sound/st_sound_device.h"

#include <cstdio>
#include <new>

namespace {
// Keeps a fixed table of samples, found by file name, and feeds the streamed ones to the device
// piece by piece. cache() reads a sample's header and, for a static one, its data too;
// beginDemandStreaming() loads a demand sample whole, and CStreamManager handles the streamed
// ones. Stream requests and the device's callbacks queue commands under the manager's lock.
// pollStreams() carries them out, so streams advance only while process() or removeUnused() is
// being called.
CSampleCache ourSampleCache;
CStreamManager ourStreamManager;

float kilobytes(int bytes) {
    return static_cast<float>(bytes) / 1024.0f;
}
} // namespace

CSampleCache* gSampleCache = &ourSampleCache;
CStreamManager* gStreamManager = &ourStreamManager;
// Optional: while it is null, cache() skips the call.
void (*createResponseFileHook)(const char*, const char*) = nullptr;

// --- the table ------------------------------------------------------------------------

void CSampleCache::init() {
    // A table left from an earlier init is used again. reset() only forgets a buffer pointer;
    // handing buffers back to the device is kill()'s part.
    if (!samples) samples = new CSample[kMaxSamples];
    for (int i = 0; i < kMaxSamples; ++i) samples[i].reset();
    errors.n(0);
}

void CSampleCache::kill() {
    // A stream left open would otherwise outlive the table its sample was in.
    gStreamManager->kill();
    if (samples) {
        // This also returns the buffers of streams that were open: the manager's kill resets its
        // streams but leaves sample.buffer set.
        for (int i = 0; i < kMaxSamples; ++i) releaseBuffer(samples[i]);
        delete[] samples;
        samples = nullptr;
    }
    errors.n(0);
}

CSample* CSampleCache::getSample(int index) const {
    return samples && index >= 0 && index < kMaxSamples ? &samples[index] : nullptr;
}

// Compares without regard to case and skips free slots. Stored names end in ".smp", so callers
// bring the name into that form first, as cache() does.
int CSampleCache::find(const char* name) const {
    if (!samples || !name) return -1;
    for (int i = 0; i < kMaxSamples; ++i)
        if (samples[i].name.c_str()[0] && __qel_stricmp(samples[i].name.c_str(), name) == 0) return i;
    return -1;
}

int CSampleCache::findFree() const {
    if (!samples) return -1;
    for (int i = 0; i < kMaxSamples; ++i)
        if (!samples[i].name.c_str()[0]) return i;
    return -1;
}

// Without a sound device the pointer is only dropped. Clearing it makes a second call harmless.
void CSampleCache::releaseBuffer(CSample& sample) {
    if (sample.buffer && gSoundDevice) gSoundDevice->releaseSample(sample.buffer);
    sample.buffer = nullptr;
}

// --- caching --------------------------------------------------------------------------

bool CSampleCache::loadHeader(CSample& sample, SFileInfo& file, String& error, CStrList& warnings) {
    // The caller's file record is filled along the way; cache() passes the same record on to load
    // the data.
    file.setName("sound", sample.name.c_str());
    if (!getFileInfo(&file)) {
        error.printf("Could not find file '%s'", file.name);
        return false;
    }
    return sample.getSampleInfoFromFile(file, error, warnings);
}

// On failure the buffer stays null, so the caller has nothing to give back.
bool CSampleCache::allocateStatic(CSample& sample, String& error) {
    sample.buffer =
        gSoundDevice ? gSoundDevice->allocateSample(&sample.format, sample.dataSize, false) : nullptr;
    if (sample.buffer) return true;
    error.printf("Could not allocate %d bytes for sample '%s'", sample.dataSize, sample.name.c_str());
    return false;
}

// Settles a static load: true leaves the buffer with the sample, false means it has been released
// and error holds the reason.
bool CSampleCache::keepLoadedData(CSample& sample, bool loaded, const char* source, String& error) {
    if (loaded && sample.checkLoadedData(source, error)) return true;
    // Nothing of a failed load, nor data no voice may play, stays in device memory.
    releaseBuffer(sample);
    // When the data check failed, error already holds its more exact reason, which this must not
    // overwrite.
    if (!loaded) error.printf("Could not load sample '%s'", sample.name.c_str());
    return false;
}

// Returns the sample's index in the table, or -1 with nothing added. A name already cached costs
// no disk access.
int CSampleCache::cache(const char* name, ESampleCacheControl control, String& error, CStrList& warnings) {
    if (!name || !name[0] || !samples) return -1;
    char fileName[kFilePathSize];
    copyFilePath(fileName, name);
    changeExtension(fileName, ".smp");

    int index = find(fileName);
    if (index < 0) {
        // Loading: the header, and for "static" the data at once.
        if (gShouldNotHitTheDisk) {
            error.printf("Can not read header for sample '%s', not ok to hit the disk", fileName);
            return -1;
        }
        if (control != eSampleCacheStream && createResponseFileHook)
            createResponseFileHook("sound", fileName);
        // Looked for before any reading, so a full table costs no load. The error is logged with
        // size 0 because the header has not been read yet.
        index = findFree();
        if (index < 0) {
            error.printf("Could not allocate sample '%s', no free slots", fileName);
            logCacheError(fileName, 0);
            return -1;
        }
        // Built outside the table and copied in only when complete; a failure on the way leaves
        // the slot free.
        CSample sample;
        sample.name = fileName;
        sample.cacheControl = control;
        SFileInfo file{};
        if (!loadHeader(sample, file, error, warnings)) return -1;
        if (control == eSampleCacheStatic) {
            if (!allocateStatic(sample, error)) {
                logCacheError(fileName, sample.dataSize);
                return -1;
            }
            // Without load info, only kLoadDone counts as success: the data is checked at once, so
            // it must already be there.
            if (!keepLoadedData(sample,
                                sample.buffer->beginSampleLoad(&file, sample.dataOffset, sample.dataSize, 0,
                                                               nullptr) == CSampleBuffer::kLoadDone,
                                file.name, error))
                return -1;
        }
        // The copy takes over the device buffer; CSample has no destructor that would release it
        // with the local.
        samples[index] = sample;
        return index;
    }
    // A mismatch is written to error but is no failure: the index is still returned and the first
    // control stays in force. Callers must judge by the index, not by whether error is empty.
    const CSample& cached = samples[index];
    if (cached.cacheControl != control) {
        error.printf("Cache control mismatch for sample '%s', attempting to cache as %s when previously "
                     "cached as %s",
                     cached.name.c_str(), cacheControlNames[control], cacheControlNames[cached.cacheControl]);
    }
    return index;
}

// The same for a sample inside a package. Here the data must follow the header directly in the
// stream, since dataOffset is not used to find it.
int CSampleCache::cache(CInStream& in, const char* name, ESampleCacheControl control, String& error,
                        CStrList& warnings) {
    if (!name || !samples) return -1;
    char fileName[kFilePathSize];
    copyFilePath(fileName, name);
    changeExtension(fileName, ".smp");
    const int found = find(fileName);
    // Returns without reading anything from the stream, and without comparing the cache controls.
    if (found >= 0) return found;
    const int index = findFree();
    if (index < 0) {
        error.printf("Could not allocate sample, no free slots\n");
        return -1;
    }
    CSample sample;
    sample.name = fileName;
    sample.cacheControl = control;
    if (!sample.readSmpHeader(in, error, warnings)) return -1;
    if (control == eSampleCacheStatic) {
        if (!allocateStatic(sample, error)) return -1;
        if (!keepLoadedData(sample,
                            sample.buffer->beginSampleLoad(in, sample.dataSize) == CSampleBuffer::kLoadDone,
                            fileName, error))
            return -1;
    }
    samples[index] = sample;
    return index;
}

bool CSampleCache::openStream(HSample sample) {
    return gStreamManager->openStream(sample);
}

bool CSampleCache::beginStreaming(HSample sample, bool loop) {
    return gStreamManager->beginStreaming(sample, loop);
}

bool CSampleCache::closeStream(HSample sample) {
    return gStreamManager->closeStream(sample);
}

// Loads the whole data as a single last piece. True means the load was not refused; it may still
// be running.
bool CSampleCache::beginDemandStreaming(HSample handle) {
    CSample* sample = handle.dereference();
    if (!sample || !gSoundDevice) return false;
    CSampleBuffer* buffer = gSoundDevice->allocateSample(&sample->format, sample->dataSize, false);
    if (!buffer) return false;
    SFileInfo file{};
    file.setName("sound", sample->name.c_str());
    SSampleAsyncLoadInfo info;
    info.totalDataSize = sample->dataSize;
    info.lastPiece = true;
    if (buffer->beginSampleLoad(&file, sample->dataOffset, sample->dataSize, 0, &info) ==
        CSampleBuffer::kLoadFailed) {
        gSoundDevice->releaseSample(buffer);
        return false;
    }
    // Set only once the load is accepted, so a refused one leaves the sample without a buffer.
    sample->buffer = buffer;
    return true;
}

// --- upkeep ---------------------------------------------------------------------------

void CSampleCache::process(float) {
    gStreamManager->pollStreams();
}

void CSampleCache::removeUnused() {
    // Queued closes run first: a closed stream lets go of its handle, and its sample can then be
    // freed in this same pass.
    gStreamManager->pollStreams();
    if (samples)
        for (int i = 0; i < kMaxSamples; ++i)
            if (samples[i].referenceCount < 1) {
                // Must come before reset(), which clears the pointer the device needs.
                releaseBuffer(samples[i]);
                samples[i].reset();
            }
    // With the list empty, a sample that fails again is logged again.
    errors.n(0);
}

// bytes is the size of the whole table, used or not, without the data in device memory; count is
// the number of named slots.
void CSampleCache::getMemoryUsage(int* bytes, int* count) const {
    int used = 0;
    if (samples)
        for (int i = 0; i < kMaxSamples; ++i) used += samples[i].name.c_str()[0] != 0;
    if (bytes) *bytes = samples ? static_cast<int>(sizeof(CSample)) * kMaxSamples : 0;
    if (count) *count = used;
}

// Keeps one entry per name, so repeated failures neither lengthen the list nor add to the report's
// total; the first size stays.
void CSampleCache::logCacheError(const char* name, int size) {
    for (int i = 0; i < errors.count; ++i)
        if (__qel_stricmp(errors[i].name.c_str(), name) == 0) return;
    SSampleCacheError* e = errors.add();
    e->name = name;
    e->size = size;
}

void CSampleCache::memoryUsageReport(COutStream& out, bool verbose) {
    static const char kColumns[] = "Name                                          Bytes\n";
    static const char kRule[] = "--------------------------------------------------\n";
    if (verbose) out.printf("-- Sample Cache -----------------------------------\n%s%s", kColumns, kRule);
    int count = 0, bytes = 0;
    if (samples)
        for (int i = 0; i < kMaxSamples; ++i) {
            const CSample& s = samples[i];
            if (!s.name.c_str()[0]) continue;
            // Streamed and demand samples are listed and counted, but with 0 bytes.
            const int resident = s.cacheControl == eSampleCacheStatic ? s.dataSize : 0;
            ++count;
            bytes += resident;
            if (verbose) out.printf("%-40s  %8.2fk\n", s.name.c_str(), kilobytes(resident));
        }
    out.printf("Total for %4d sample (.smp) files        %8.2fk\n", count, kilobytes(bytes));
    if (errors.count == 0) return;
    if (gSoundDevice) {
        int figures[6];
        gSoundDevice->getMemoryUsage(&figures[0], &figures[1], &figures[2], &figures[3], &figures[4],
                                     &figures[5]);
    }
    if (verbose) out.printf("-- Sample Cache Errors ----------------------------\n%s%s", kColumns, kRule);
    int failed = 0;
    for (int i = 0; i < errors.count; ++i) {
        failed += errors[i].size;
        if (verbose) out.printf("%-40s  %8.2fk\n", errors[i].name.c_str(), kilobytes(errors[i].size));
    }
    out.printf("Total errors: %4d sample (.smp) files    %8.2fk\n", errors.count, kilobytes(failed));
    if (verbose) out.printf("--------------\n");
}

void CSampleCache::renderDebug(CDisplayList* list) {
    if (!gSoundDevice) return;
    int bytes = 0, count = 0;
    getMemoryUsage(&bytes, &count);
    gSoundDevice->renderText(list, 16, 200, nullptr, 0xFFFFFFFFu, 0, "Sample cache");
    gSoundDevice->renderText(list, 160, 200, nullptr, 0xFFFFFFFFu, 0, "%d (of %d)", count, kMaxSamples);
}

// --- streams --------------------------------------------------------------------------

void CSampleStream::reset() {
    flags = 0;
    readPosition = fillPosition = bufferIndex = bufferSize = bufferCount = buffersFree = lastReadSize = 0;
    sample.release();
    loop = false;
}

// Requests the next piece, no longer than the room left in the current buffer or the data left in
// the file. With 1000-byte buffers and 2500 bytes of data at offset 160, the reads start at 160,
// 1160 and 2160, the last with 500 bytes. A looping stream then reads 500 bytes from 160 to fill
// that buffer up.
bool CSampleStream::read() {
    const CSample* s = sample.dereference();
    if (!s || !s->buffer) {
        flags &= ~kStreaming;
        return false;
    }
    const int64_t end = int64_t{s->dataOffset} + s->dataSize;
    int size = bufferSize - fillPosition;
    if (readPosition + int64_t{size} > end) size = static_cast<int>(end - readPosition);
    // Kept for the buffer-loaded command, which moves both positions on by this much.
    lastReadSize = size;
    SSampleAsyncLoadInfo info;
    info.loadedCallback = CStreamManager::bufferLoaded;
    info.consumedCallback = CStreamManager::bufferConsumed;
    info.user = this;
    info.totalDataSize = s->dataSize;
    // A looping stream has no last piece, since its end is followed by its start.
    info.lastPiece = readPosition + int64_t{size} == end && !loop;
    // The device buffer is one block of bufferCount equal parts, so the target is the current
    // part's start plus what it already holds.
    if (s->buffer->beginSampleLoad(&file, readPosition, size, fillPosition + bufferIndex * bufferSize,
                                   &info) == CSampleBuffer::kLoadFailed) {
        flags &= ~kStreaming;
        return false;
    }
    flags |= kReadInFlight;
    return true;
}

void CStreamManager::lock() {
    if (mutex) OSLockMutex(mutex);
}

void CStreamManager::unlock() {
    if (mutex) OSUnlockMutex(mutex);
}

// The flags are tested first so that a free slot cannot match.
CSampleStream* CStreamManager::findStreamForSample(const HSample& sample) {
    for (CSampleStream& s : streams)
        if (s.flags != 0 && s.sample == sample) return &s;
    return nullptr;
}

// Claims a slot and the device memory at once, but leaves the positions to the queued open
// command. A sample can have only one stream, because it has only one buffer pointer.
bool CStreamManager::openStream(HSample handle) {
    CQueueLock guard(*this);
    CSample* sample = handle.dereference();
    if (!sample || !sample->name.c_str()[0] || sample->cacheControl != eSampleCacheStream) return false;
    // A stream without data would leave its voice waiting for ever.
    if (sample->dataSize < 1 || findStreamForSample(handle) || !gSoundDevice) return false;
    CSampleStream* stream = nullptr;
    for (CSampleStream& s : streams)
        if (s.flags == 0) {
            stream = &s;
            break;
        }
    if (!stream) return false;
    SFileInfo file{};
    file.setName("sound", sample->name.c_str());
    // Unless the staging area is in use, the file must be exactly as long as its data plus a
    // header with an empty dependency list.
    if (!gUseStagingArea &&
        (!getFileInfo(&file) || int64_t{file.size} != int64_t{sample->dataSize} + CSample::kHeaderSize))
        return false;
    int count = kStreamingBufferCount;
    // Short data takes fewer buffers. If the full count were 4 buffers of 1000 bytes, 2500 bytes
    // of data would leave 1500 spare and get 3, while 3500 would keep all 4.
    if (int64_t{kStreamingBufferSize} * count - sample->dataSize >= kStreamingBufferSize)
        count = sample->dataSize / kStreamingBufferSize + 1;
    CSampleBuffer* buffer = gSoundDevice->allocateSample(&sample->format, kStreamingBufferSize * count, true);
    if (!buffer) return false;
    sample->buffer = buffer;
    stream->file = file;
    stream->bufferSize = kStreamingBufferSize;
    stream->bufferCount = count;
    stream->sample = handle;
    // Any flag makes the slot taken and lets findStreamForSample see it, so beginStreaming can
    // follow before the next poll. The handle is set earlier because queueCommand refuses a stream
    // without one.
    stream->flags = CSampleStream::kOpenRequested;
    if (queueCommand(eStreamCommandOpen, stream)) return true;
    // Nothing stays open that no command will ever start or close.
    gSoundDevice->releaseSample(buffer);
    sample->buffer = nullptr;
    stream->reset();
    return false;
}

bool CStreamManager::beginStreaming(HSample sample, bool loop) {
    CQueueLock guard(*this);
    CSampleStream* stream = findStreamForSample(sample);
    if (!stream) return false;
    // Takes effect at once, even on a stream already running, while the start itself waits for the
    // poll.
    stream->loop = loop;
    return queueCommand(eStreamCommandStart, stream);
}

bool CStreamManager::closeStream(HSample sample) {
    CQueueLock guard(*this);
    CSampleStream* stream = findStreamForSample(sample);
    // The stream keeps its slot and its buffer until the poll runs this command.
    return stream && queueCommand(eStreamCommandClose, stream);
}

// Called by the device when a read has finished. It only queues, so the positions change nowhere
// but in pollStreams.
void CStreamManager::bufferLoaded(void* stream) {
    if (!stream) return;
    CQueueLock guard(*gStreamManager);
    gStreamManager->queueCommand(eStreamCommandBufferLoaded, static_cast<CSampleStream*>(stream));
}

void CStreamManager::bufferConsumed(void* stream) {
    if (!stream) return;
    CQueueLock guard(*gStreamManager);
    gStreamManager->queueCommand(eStreamCommandBufferConsumed, static_cast<CSampleStream*>(stream));
}

// Takes the first free entry; false means that the queue is full or the stream has no sample, and
// that nothing was queued.
bool CStreamManager::queueCommand(EStreamCommand command, CSampleStream* stream) {
    if (!stream || !stream->sample) return false;
    for (SCommand& entry : queue)
        if (entry.command == eStreamCommandNone) {
            entry.command = command;
            entry.stream = stream;
            return true;
        }
    return false;
}

void CStreamManager::pollStreams() {
    CQueueLock guard(*this);
    for (SCommand& entry : queue) {
        if (entry.command == eStreamCommandNone) continue;
        // Copied and cleared before it runs, so a command queued during execute() may use this
        // entry without being wiped afterwards.
        const SCommand taken = entry;
        entry = SCommand{};
        const CSample* sample = taken.stream->sample.dereference();
        // A close earlier in the queue may have reset the stream. Its remaining commands are
        // dropped here, and execute() relies on this check when it dereferences the sample.
        if (taken.stream->flags != 0 && sample && sample->name.c_str()[0])
            execute(taken.command, *taken.stream);
    }
}

// The queue goes first, so no command is left pointing to a reset stream. Device buffers stay with
// their samples, for the cache's kill to release.
void CStreamManager::kill() {
    CQueueLock guard(*this);
    for (SCommand& entry : queue) entry = SCommand{};
    for (CSampleStream& s : streams)
        if (s.flags != 0) s.reset();
}

void CStreamManager::execute(EStreamCommand command, CSampleStream& stream) {
    CSample& sample = *stream.sample.dereference();
    switch (command) {
    case eStreamCommandOpen:
        // From here on the stream counts as open, with every buffer free and reading set to begin
        // at the first data byte.
        stream.flags = (stream.flags | CSampleStream::kOpen) & ~CSampleStream::kOpenRequested;
        stream.readPosition = sample.dataOffset;
        stream.fillPosition = 0;
        stream.bufferIndex = 0;
        stream.buffersFree = stream.bufferCount;
        break;
    case eStreamCommandStart:
        stream.flags |= CSampleStream::kStreaming;
        stream.read();
        break;
    case eStreamCommandBufferLoaded: {
        stream.flags &= ~CSampleStream::kReadInFlight;
        stream.readPosition += stream.lastReadSize;
        stream.fillPosition += stream.lastReadSize;
        // At the end of the data a loop goes back to the first byte, still filling the same
        // buffer. Otherwise reading stops, but the stream stays open until it is closed.
        if (int64_t{stream.readPosition} >= int64_t{sample.dataOffset} + sample.dataSize) {
            if (stream.loop)
                stream.readPosition = sample.dataOffset;
            else
                stream.flags &= ~CSampleStream::kStreaming;
        }
        const bool streaming = (stream.flags & CSampleStream::kStreaming) != 0;
        // A full buffer passes to the device and the next one in the ring takes its place. With 3
        // buffers and none consumed, buffersFree falls 2, 1, 0; reading then pauses until a
        // consumed command arrives.
        if (stream.fillPosition >= stream.bufferSize) {
            stream.fillPosition = 0;
            stream.bufferIndex = (stream.bufferIndex + 1) % stream.bufferCount;
            --stream.buffersFree;
            if (streaming && stream.buffersFree > 0) stream.read();
        } else if (streaming) {
            stream.read();
        }
        break;
    }
    case eStreamCommandBufferConsumed:
        ++stream.buffersFree;
        // While a read is in flight its own loaded command carries the chain on. A second read now
        // would go to the same place and overwrite lastReadSize.
        if ((stream.flags & CSampleStream::kStreaming) && !(stream.flags & CSampleStream::kReadInFlight))
            stream.read();
        break;
    case eStreamCommandClose: {
        CSampleBuffer* buffer = sample.buffer;
        stream.reset();
        // The stream's reset leaves the device memory alone, so it is released here. Clearing
        // sample.buffer next keeps releaseBuffer from handing it back twice.
        if (buffer && gSoundDevice) gSoundDevice->releaseSample(buffer);
        sample.buffer = nullptr;
        break;
    }
    case eStreamCommandNone:
        break;
    }
}

void CStreamManager::renderDebug(CDisplayList* list) {
    if (!gSoundDevice) return;
    int y = 220;
    gSoundDevice->renderText(list, 16, y, nullptr, 0xFFFFFFFFu, 0, "Streams");
    for (const CSampleStream& s : streams) {
        if (s.flags == 0) continue;
        // Only streams in use move the text down, so the list has no gaps.
        y += 12;
        const char* name = s.sample.getName();
        gSoundDevice->renderText(list, 16, y, nullptr, 0xFFFFFFFFu, 0, "%.40s", name ? name : "");
        gSoundDevice->renderText(list, 200, y, nullptr, 0xFFFFFFFFu, 0,
                                 "buffersFree: %d (of %d), offset: %d read: %d", s.buffersFree, s.bufferCount,
                                 s.readPosition, s.lastReadSize);
    }
}
