// Fuzz harnesses and seeds of the sample file.

#include "fuzz/harnesses/smp_fuzz.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "fuzz/harnesses/fuzz_disc.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "fuzz/harnesses/plain_sound_device.h"
#include "sound/st_sample_cache.h"
#include "sound/st_sound_device.h"
#include "tools/formats/smp_writer.h"
#include "tools/formats/wav_writers.h"

#include <cstring>
#include <vector>

namespace testsupport {

namespace {

// Device memory as plain bytes, each load checked against its buffer; the
// background loads are landed by the harness at once.
class FuzzBuffer : public CSampleBuffer {
public:
    explicit FuzzBuffer(int bytes) : memory(static_cast<size_t>(bytes)) {}
    int beginSampleLoad(const SFileInfo* file, int offset, int size, int destination,
                        SSampleAsyncLoadInfo* info) override {
        // The signs are tested first because a negative number cast to size_t would become huge.
        // The sum is then formed in size_t, where two ints of up to 0x7FFFFFFF cannot overflow.
        if (size < 0 || destination < 0 || static_cast<size_t>(destination) + size > memory.size()) {
            outside = true;
            return kLoadFailed;
        }
        // With an info the load counts as a background one: nothing is read, the request is only
        // noted, and the memory keeps its zeros. FuzzDevice::landAll later runs the callbacks.
        if (info) {
            pending = *info;
            hasPending = true;
            return kLoadUnderWay;
        }
        // Without an info the bytes are read on the spot; a short read counts as a failed load.
        CInStreamFile in;
        if (!in.open(*file, eFileModeBinary) || !in.seek(offset, kSeekSet)) return kLoadFailed;
        return in.read(memory.data() + destination, size) == size ? kLoadDone : kLoadFailed;
    }
    // Reads from the stream's present position to the start of the buffer, so size alone has to
    // fit.
    int beginSampleLoad(CInStream& in, int size) override {
        if (size < 0 || static_cast<size_t>(size) > memory.size()) {
            outside = true;
            return kLoadFailed;
        }
        return in.read(memory.data(), size) == size ? kLoadDone : kLoadFailed;
    }
    int getState() override { return 0; }

    std::vector<uint8_t> memory;
    SSampleAsyncLoadInfo pending;
    bool hasPending = false;
    bool outside = false; // a load aimed beyond the buffer
};

class FuzzDevice : public PlainSoundDevice {
public:
    FuzzDevice() = default;
    ~FuzzDevice() override {
        for (FuzzBuffer* b : buffers) delete b;
    }
    FuzzDevice(const FuzzDevice&) = delete;
    FuzzDevice& operator=(const FuzzDevice&) = delete;
    // Returns null for a size outside 1 to 0x400000 or when eight buffers are live, so callers
    // also meet a failed allocation.
    CSampleBuffer* allocateSample(CSampleFormat*, int bytes, bool) override {
        // As the console's sample heap: nothing beyond 4 MiB.
        if (bytes < 1 || bytes > 0x400000 || live >= kMaxBuffers) return nullptr;
        // The loop variable is a reference to the slot itself, so the new buffer is stored in the
        // table. Slots emptied by releaseSample are used again.
        for (FuzzBuffer*& b : buffers)
            if (!b) {
                b = new FuzzBuffer(bytes);
                ++live;
                return b;
            }
        return nullptr;
    }
    void releaseSample(CSampleBuffer* buffer) override {
        for (FuzzBuffer*& b : buffers)
            if (b == buffer) {
                // The buffer's flag is merged into the device's before the buffer goes, because
                // the harness asks only after the samples have been released.
                outside |= b->outside;
                delete b;
                b = nullptr;
                --live;
                return;
            }
        // Reached when no slot holds the pointer, for instance when a buffer is released a second
        // time.
        unknownRelease = true;
    }

    // Lands every background load in flight; true when one landed.
    bool landAll() {
        bool any = false;
        for (FuzzBuffer* b : buffers)
            if (b && b->hasPending) {
                // Cleared before the callbacks run, so that a callback which begins another load
                // on this buffer can set it again and the next landAll sees it.
                b->hasPending = false;
                any = true;
                if (b->pending.loadedCallback) b->pending.loadedCallback(b->pending.user);
                if (b->pending.consumedCallback) b->pending.consumedCallback(b->pending.user);
            }
        // False tells the streaming loop in runFile that nothing was in flight and it can stop.
        return any;
    }

    static constexpr int kMaxBuffers = 8;
    FuzzBuffer* buffers[kMaxBuffers] = {};
    int live = 0;
    bool outside = false;
    bool unknownRelease = false;
};

// The device in use and a fresh cache for one run.
class CacheScope {
public:
    CacheScope() : saved(gSoundDevice) {
        // The device is put in place before the cache is initialised, so whatever the cache asks
        // for during the run comes from this device.
        gSoundDevice = &device;
        gSampleCache->init();
    }
    ~CacheScope() {
        // The cache is killed while the device is still installed, so buffers released here reach
        // it. The device member is destroyed only after this body has finished.
        gSampleCache->kill();
        gSoundDevice = saved;
    }
    FuzzDevice device;

private:
    CSoundDevice* saved;
};

// A failure says why and keeps nothing; a cached sample holds sane numbers.
int checkCached(int index, const String& error, ESampleCacheControl control) {
    // A negative index is a correct outcome for bad input, provided that there is a message.
    if (index < 0) return error.c_str()[0] ? 0 : 1;
    const CSample* s = gSampleCache->getSample(index);
    if (!s || s->length < 0 || s->dataOffset < 0 || s->dataSize < 0 || s->format.sampleRate < 1 ||
        s->format.channelCount < 1)
        return 2;
    // Right after caching, a static sample must own a buffer and a sample of another kind must
    // not; either mismatch gives 3.
    if ((control == eSampleCacheStatic) != (s->buffer != nullptr)) return 3;
    return 0;
}

int runFile(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!mountFuzzDisc({{"sound/fuzz.smp", bytes}})) return 10;
    CacheScope scope;
    DynamicString error;
    CStrList warnings;
    // Resident first; the same file again under another name as a stream.
    int status = checkCached(gSampleCache->cache("fuzz", eSampleCacheStatic, error, warnings), error,
                             eSampleCacheStatic);
    if (status) return status;
    // No handle refers to the resident sample, so it must go here and give its buffer back. That
    // also lets the next call cache the same name as a stream.
    gSampleCache->removeUnused();
    if (scope.device.live != 0) return 4;
    const int index = gSampleCache->cache("fuzz", eSampleCacheStream, error, warnings);
    if ((status = checkCached(index, error, eSampleCacheStream))) return status;
    if (index >= 0) {
        // Both handles of this block are destroyed at its end, before the scope kills the cache.
        HSample h(index);
        if (gSampleCache->openStream(h)) {
            // A looping stream plays on: a bounded number of reads.
            if (gSampleCache->beginStreaming(h, (size & 1) != 0))
                for (int round = 0; round < 64; ++round) {
                    gSampleCache->process(0.0f);
                    if (!scope.device.landAll()) break;
                }
            gSampleCache->closeStream(h);
            // Processed once more after the close, before the live buffers are counted below.
            gSampleCache->process(0.0f);
        }
        // Streaming must not leave a buffer on the sample itself (5) nor a live one on the device
        // (6).
        if (h.dereference()->buffer) return 5;
        if (scope.device.live != 0) return 6;
        // The handle is released before removeUnused, so that the sample counts as unused and the
        // demand load below starts from the file again.
        h.release();
        gSampleCache->removeUnused();
        const int demand = gSampleCache->cache("fuzz", eSampleCacheDemand, error, warnings);
        HSample d(demand);
        // A refused demand load is no error here; its loads are still judged by the two device
        // flags below.
        if (d && gSampleCache->beginDemandStreaming(d)) scope.device.landAll();
    }
    if (scope.device.outside) return 7;
    if (scope.device.unknownRelease) return 8;
    return 0;
}

int runChunk(const uint8_t* data, size_t size) {
    CacheScope scope;
    DynamicString error;
    CStrList warnings;
    const char* names[] = {"fuzz_static", "fuzz_stream", "fuzz_demand"};
    // The three kinds are cached under names of their own and stay in the cache together until
    // removeUnused.
    for (int c = 0; c < eSampleCacheControlCount; ++c) {
        const auto control = static_cast<ESampleCacheControl>(c);
        // A new stream for each kind, since the previous one has been read from.
        CInStreamMemory in(data, static_cast<int>(size));
        // Cleared so that the message of an earlier kind cannot stand in for one that is missing
        // now.
        error = "";
        if (int status =
                checkCached(gSampleCache->cache(in, names[c], control, error, warnings), error, control))
            return status;
    }
    gSampleCache->removeUnused();
    // With no handles held, only a sample that was not removed can keep a buffer alive.
    if (scope.device.live != 0) return 4;
    if (scope.device.outside) return 7;
    if (scope.device.unknownRelease) return 8;
    return 0;
}

int runWav(const uint8_t* data, size_t size) {
    WavPcm wav;
    std::string error;
    if (!parseWavFile(std::string(reinterpret_cast<const char*>(data), size), wav, error))
        return error.empty() ? 1 : 0;
    if (wav.channels != 1 || wav.bitsPerSample != 16 || wav.sampleRate < 1) return 2;
    // A 16-bit mono sample takes two bytes, so a file of 280 bytes can never yield more than 140
    // samples.
    if (wav.samples.size() > size / 2) return 3;
    return 0;
}

} // namespace

int runSmpFuzzHarness(int harness, const uint8_t* data, size_t size) {
    switch (harness) {
    case kSmpFuzzFile:
        return runFile(data, size);
    case kSmpFuzzChunk:
        return runChunk(data, size);
    // Any number other than the first two runs the WAVE reader.
    default:
        return runWav(data, size);
    }
}

std::vector<std::string> smpSeedCorpus() {
    std::vector<std::string> files;
    SmpFile resident = silentSmpFile(280);
    // The cast keeps the low byte, so the pattern wraps: index 19 gives 247 and index 20 gives
    // 260, stored as 4.
    for (size_t i = 0; i < resident.data.size(); ++i) resident.data[i] = static_cast<char>(i * 13);
    files.push_back(buildSmpFile(resident));
    files.push_back(buildSmpFile(silentSmpFile(14, true)));
    SmpFile listed = silentSmpFile(700);
    listed.dependencies = {"sound\\source\\bell.wav", "x"};
    files.push_back(buildSmpFile(listed));
    files.push_back(buildSmpFile(silentSmpFile(70000)));       // a ring of two buffers
    files.push_back(buildSmpFile(silentSmpFile(70000, true))); // and looping
    const SmpFile base = silentSmpFile(28);
    // Each function spoils one thing in a fresh copy of the small base file. The unary plus turns
    // a lambda into a plain function pointer, which gives the list a single element type.
    for (void (*change)(SmpFile&) :
         {+[](SmpFile& f) { f.version = 5; }, +[](SmpFile& f) { f.length = -1; },
          +[](SmpFile& f) { f.dataOffset = -1000; },
          +[](SmpFile& f) {
              // This is 15 below the largest int, so an int sum of the offset and a size of 16 or
              // more would overflow.
              f.dataOffset = 0x7FFFFFF0;
              f.placeAtOffset = false;
          },
          +[](SmpFile& f) { f.dataSize = -8; }, +[](SmpFile& f) { f.dataSize = 0x7FFFFFFF; },
          +[](SmpFile& f) { f.dataSize = 0; }, +[](SmpFile& f) { f.sampleRate = 0; },
          +[](SmpFile& f) { f.channelCount = 0; }, +[](SmpFile& f) { f.formatType = 5; },
          +[](SmpFile& f) { f.truncate = 100; }}) {
        SmpFile f = base;
        change(f);
        files.push_back(buildSmpFile(f));
    }
    return withDamage(files);
}

std::vector<std::string> wavSeedCorpus() {
    WavPcm wav;
    wav.samples = sinePcm(300, 440, 9000);
    std::vector<std::string> files = {buildWavFile(wav)};
    std::string skipped = buildWavFile(wav);
    // Offset 12 lies just after the RIFF header and its WAVE mark. The chunk is 4 bytes of name, 4
    // of length, 5 of content and 1 of padding, 14 in all; the count is passed because the text
    // holds zero bytes.
    skipped.insert(12, std::string("LIST\x05\0\0\0abcde\0", 14)); // an odd chunk before the format
    files.push_back(skipped);
    WavPcm stereo = wav;
    stereo.channels = 2;
    files.push_back(buildWavFile(stereo));
    WavPcm noRate = wav;
    noRate.sampleRate = 0;
    files.push_back(buildWavFile(noRate));
    WavPcm floats = wav;
    // Format tag 3 is IEEE float in WAVE files.
    floats.formatTag = 3;
    files.push_back(buildWavFile(floats));
    return withDamage(files);
}

void writeSmpSeedCorpus(const std::string& dir) {
    const std::vector<std::string> seeds = smpSeedCorpus();
    // The same sample files serve both harnesses, which differ only in how the bytes reach the
    // cache.
    writeSeedFiles(dir, "smp_file", seeds);
    writeSeedFiles(dir, "smp_chunk", seeds);
    writeSeedFiles(dir, "smp_wav", wavSeedCorpus());
}

} // namespace testsupport
