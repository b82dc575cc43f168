// The console's audio device and its sample buffers: the pools, the sample
// heap, the library start and stop, the per-frame step and the loads.

#include "sound/st_wiisound.h"

#include "core/dosio.h"
#include "core/qelheap.h"
#include "core/remheap.h"
#include "core/run.h"
#include "sdk/ai.h"
#include "sdk/mix.h"
#include "sdk/sc.h"
#include "sdk/wpad.h"

#include <cstring>

// Runs the Wii's sound output over fixed pools of sample buffers and voices, with sample data in
// one heap of its own. A sample is allocated first, filled by a direct or queued load, then tied
// to a voice; process steps the voices once per call and works out which Remotes need their
// speakers. Library callbacks and a periodic alarm run beside the main thread, so state shared
// with them is changed in a set order or with interrupts off. init must come before the rest, and
// kill undoes it in dependency order.
CWiiSoundDevice wiiSoundDevice;
CSoundDevice* gSoundDevice = &wiiSoundDevice;

namespace {

// Both pools are static arrays: callers get pointers into them, and releasing an entry resets it
// for reuse instead of deleting it.
CWiiSampleBuffer sSampleBuffers[CWiiSoundDevice::kMaxSampleBuffers];
CWiiVoice sVoices[CWiiSoundDevice::kMaxVoices];
// Hands out addresses within sSampleHeapMemory, so each buffer must be given back before the heap
// is killed and that block freed.
CRemoteHeap sSampleHeap;
void* sSampleHeapMemory;
void* sLibraryMemory;
OSThread* sMainThread;
// Both cycle counts are written by exceedCallback and otherwise only read, for the debug display
// and the accessors.
uint32_t sLastExceededCycles;
uint32_t sMaxExceededCycles;

constexpr uint32_t kPhysicalBase = 0x40000000u;
constexpr int kSampleHeapRecords = 512;

uint16_t le16(const uint8_t* p) {
    // Built byte by byte, so neither the processor's byte order nor the alignment of p matters:
    // bytes 00 7D give 0x7D00, which is 32000.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    // The upper half is widened before the shift; as a plain int, a half of 0x8000 or more would
    // be shifted into the sign bit.
    return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16;
}

// The device header's first 96 bytes as the decoder's header, field by field
// (little-endian, as the sample file holds them).
void readDspHeader(const uint8_t* p, DSPADPCM& h) {
    h.num_samples = le32(p);
    h.num_adpcm_nibbles = le32(p + 4);
    h.sample_rate = le32(p + 8);
    h.loop_flag = le16(p + 12);
    h.format = le16(p + 14);
    h.sa = le32(p + 16);
    h.ea = le32(p + 20);
    h.ca = le32(p + 24);
    // The 16 coefficients fill bytes 28 to 59, which is why gain follows at 60. The 11 pad values
    // at the end fill 74 to 95 and complete the 96 bytes.
    for (int i = 0; i < 16; ++i) h.coef[i] = le16(p + 28 + 2 * i);
    h.gain = le16(p + 60);
    h.ps = le16(p + 62);
    h.yn1 = le16(p + 64);
    h.yn2 = le16(p + 66);
    h.lps = le16(p + 68);
    h.lyn1 = le16(p + 70);
    h.lyn2 = le16(p + 72);
    for (int i = 0; i < 11; ++i) h.pad[i] = le16(p + 74 + 2 * i);
}

} // namespace

// --- listeners -----------------------------------------------------------------

void CWiiListener::reset() {
    // Leaves the listener disabled, so init and setListenerCount switch on the ones they want
    // after calling this.
    enabled = false;
    position = CVector(0, 0, 0);
    velocity = CVector(0, 0, 0);
    orientation.identity();
}

// --- sample buffers ------------------------------------------------------------

bool CWiiSampleBuffer::allocate(CSampleFormat* newFormat, int bytes) {
    // Only format type 2 at 32000 Hz is taken. Both failure returns come before any field is
    // written, so a refused buffer is still free and needs no release.
    if (bytes < 1 || newFormat->formatType != 2 || newFormat->sampleRate != 32000) return false;
    const unsigned int address = sSampleHeap.allocMemory(bytes);
    if (address == 0) return false;
    memory = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    format = *newFormat;
    allocatedSize = bytes;
    readDspHeader(format.deviceHeader, dspHeader);
    return true;
}

bool CWiiSampleBuffer::headerAddressesInside() const {
    // The end must be a sample nibble: a decoder at a frame's header reads the
    // first sample after it, which would lie past an end there.
    const uint64_t nibbles = uint64_t{2} * static_cast<uint32_t>(allocatedSize);
    // Addresses count nibbles, two to a byte, and a frame is 16 nibbles of which the first two are
    // its header. With 64 bytes there are 128 nibbles: an end of 127 passes, 128 is outside, and
    // 112 or 113 falls on a frame header.
    return dspHeader.sa <= dspHeader.ea && dspHeader.ea < nibbles && (dspHeader.ea & 15) >= 2;
}

void CWiiSampleBuffer::release() {
    // The read goes first, so that a cancelled one never lands in freed memory.
    if (requestHandle != 0 && gAsyncLoadManager) gAsyncLoadManager->cancel(requestHandle);
    if (memory) sSampleHeap.freeMemory(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(memory)));
    // Clearing the memory pointer and request handle here makes a second release harmless: it
    // finds nothing to cancel or free.
    reset();
}

// Only forgets what the buffer held. Heap memory and a pending request must be dealt with first,
// as release does, or both would be lost track of.
void CWiiSampleBuffer::reset() {
    format = CSampleFormat{};
    allocatedSize = 0;
    memory = nullptr;
    state = 0;
    dspHeader = DSPADPCM{};
    attachedVoice = nullptr;
    loadInfo = SSampleAsyncLoadInfo{};
    request = SAsyncLoadRequest{};
    requestHandle = 0;
}

void CWiiSampleBuffer::getNibbles(unsigned int* start, unsigned int* end, bool inner, int index) {
    // The voice hardware addresses ADPCM data by nibble, hence the doubling of the byte address.
    const unsigned int base =
        (static_cast<unsigned int>(reinterpret_cast<uintptr_t>(memory)) - kPhysicalBase) * 2;
    unsigned int s, e;
    // A negative index means the whole ring of two stream buffers. Index 1 gives the second one,
    // starting 2 * kStreamBufferBytes nibbles after the base and ending the same distance further
    // on.
    if (index < 0) {
        s = base;
        e = base + 2 * 2 * kStreamBufferBytes;
    } else {
        s = base + static_cast<unsigned int>(index) * 2 * kStreamBufferBytes;
        e = s + 2 * kStreamBufferBytes;
    }
    // Unless inner is set, the end is one past the last nibble. With it, the start skips the first
    // frame's two header nibbles and the end is the last nibble itself.
    if (inner) {
        s += 2;
        e -= 1;
    }
    *start = s;
    *end = e;
}

// Without info the file is read before returning, and the result is final. With info the read is
// queued: kLoadUnderWay is returned and asyncLoadCallback finishes the job. Size is compared with
// the room left after destination, so no sum of the two can overflow.
int CWiiSampleBuffer::beginSampleLoad(const SFileInfo* file, int offset, int size, int destination,
                                      SSampleAsyncLoadInfo* info) {
    // The bytes must land inside the buffer.
    if (!memory || !file || size < 0 || destination < 0 || destination > allocatedSize ||
        size > allocatedSize - destination)
        return kLoadFailed;
    uint8_t* const target = memory + destination;
    if (!info) {
        if (gShouldNotHitTheDisk) return kLoadFailed;
        CInStreamFile in;
        if (!in.open(file->name, eFileModeBinary)) return kLoadFailed;
        if (in.seek(offset, SEEK_SET) < 0 || in.read(target, size) != size) return kLoadFailed;
        state = kStateLoaded;
        return kLoadDone;
    }
    // One queued read at a time: requestHandle and loadInfo have room for a single request, and
    // release could cancel only that one.
    if (requestHandle != 0) return kLoadFailed;
    loadInfo = *info;
    // A refused request leaves zeros, never stale data.
    std::memset(target, 0, static_cast<size_t>(size));
    // The audio hardware reads main memory, not the processor's cache, so the zeros must be
    // written out. It also leaves no dirty cache lines that could later be written back over the
    // loaded data.
    DCFlushRange(target, static_cast<u32>(size));
    SAsyncLoadRequest r;
    r.priority = 0;
    r.fileName = file->name;
    r.offset = offset;
    r.size = size;
    r.destination = target;
    r.callback = asyncLoadCallback;
    r.userData = this;
    const int handle = gAsyncLoadManager ? gAsyncLoadManager->request(r) : 0;
    if (handle <= 0) return kLoadFailed;
    request = r;
    requestHandle = handle;
    // The last piece fixes where the voice must stop: the buffer it lies in and its last nibble. A
    // piece of 100 bytes at destination 0 ends at ringStart + 199.
    if (attachedVoice && info->lastPiece) {
        unsigned int ringStart, ringEnd;
        getNibbles(&ringStart, &ringEnd, false, -1);
        // With interrupts off, nothing running from one can see the new buffer index paired with
        // the old end address.
        const BOOL level = OSDisableInterrupts();
        attachedVoice->lastBufferIndex = destination / kStreamBufferBytes;
        attachedVoice->endAddress = ringStart + static_cast<unsigned int>(destination + size) * 2 - 1;
        // A ring of one buffer never moves to another: its end applies at once.
        if (allocatedSize <= kStreamBufferBytes) {
            CWiiVoice& v = *attachedVoice;
            // The voice's stored address block is updated in each case, but the hardware voice
            // only if it exists and is playing.
            v.addr.endAddress = v.endAddress;
            v.addr.loopFlag = AXPBADDR_LOOP_OFF;
            if (v.axVoice && (v.stateBits & CVoice::kStatePlaying)) {
                AXSetVoiceEndAddr(v.axVoice, v.endAddress);
                AXSetVoiceLoop(v.axVoice, AXPBADDR_LOOP_OFF);
            }
            // The end has already been applied, so the pending pair is cleared again.
            v.lastBufferIndex = -1;
            v.endAddress = 0;
        }
        OSRestoreInterrupts(level);
    }
    state = kStateLoading;
    return kLoadUnderWay;
}

// Reads from the stream's current position to the start of the buffer, before returning. A short
// read fails and leaves the state as it was.
int CWiiSampleBuffer::beginSampleLoad(CInStream& in, int size) {
    if (!memory || size < 0 || size > allocatedSize) return kLoadFailed;
    if (in.read(memory, size) != size) return kLoadFailed;
    state = kStateLoaded;
    return kLoadDone;
}

void CWiiSampleBuffer::asyncLoadCallback(const SAsyncLoadRequest& request) {
    auto* b = static_cast<CWiiSampleBuffer*>(request.userData);
    // The handle is cleared first, so that the user's callback can start the next load at once;
    // otherwise beginSampleLoad would refuse it as still busy. The callback comes last for the
    // same reason: the state a new load sets is not overwritten here.
    b->requestHandle = 0;
    b->state = kStateLoaded;
    if (b->attachedVoice)
        b->attachedVoice->submitSampleBuffer(request.destination, request.size, false, nullptr, nullptr);
    if (b->loadInfo.loadedCallback && b->loadInfo.user) b->loadInfo.loadedCallback(b->loadInfo.user);
}

// --- the device ----------------------------------------------------------------

bool CWiiSoundDevice::init() {
    // The thread that calls init is the one getMainThread reports.
    sMainThread = OSGetCurrentThread();
    for (CWiiSampleBuffer& b : sSampleBuffers) b.release();
    for (CWiiVoice& v : sVoices) v.release();
    // Both memory blocks are allocated only when absent, so another init without a kill reuses
    // them, and the sample heap is not set up over itself.
    if (!sSampleHeapMemory) {
        sSampleHeapMemory = ourMemAlign2(32, kSampleHeapSize);
        if (!sSampleHeapMemory) {
            gtfoSourceFile = "st_wiisound";
            gtfoSourceLine = 1917;
            reallyGTFO("[CWiiSoundDevice::init] Unable to allocate sample heap.");
        }
        sSampleHeap.init(static_cast<unsigned int>(reinterpret_cast<uintptr_t>(sSampleHeapMemory)),
                         kSampleHeapSize, 32, kSampleHeapRecords);
    }
    if (!sLibraryMemory) {
        sLibraryMemory = ourMemAlign(32, kLibraryMemorySize);
        if (!sLibraryMemory) {
            gtfoSourceFile = "st_wiisound";
            gtfoSourceLine = 1929;
            reallyGTFO("[CWiiSoundDevice::init] Unable to allocate AX library memory.");
        }
    }
    AIInit(nullptr);
    AXInitSpecifyMem(kMaxVoices, sLibraryMemory);
    MIXInit();
    AXARTInit();
    switch (SCGetSoundMode()) {
    case SC_SOUND_MODE_MONO:
        // Mono still runs the library in stereo output mode; only the mixer setting makes the
        // sound mono.
        AXSetMode(AX_MODE_STEREO);
        MIXSetSoundMode(MIX_SOUND_MODE_MONO);
        break;
    case SC_SOUND_MODE_STEREO:
        AXSetMode(AX_MODE_STEREO);
        MIXSetSoundMode(MIX_SOUND_MODE_STEREO);
        break;
    case SC_SOUND_MODE_SURROUND:
        AXSetMode(AX_MODE_SURROUND);
        MIXSetSoundMode(MIX_SOUND_MODE_SURROUND);
        break;
    default:
        break;
    }
    for (CWiiListener& l : listeners) l.reset();
    listenerCount = 1;
    listeners[0].enabled = true;
    listenersChanged = false;
    AXARTSet3DDopplerScale(1.0f);
    AXARTSet3DDistanceScale(0.0625f);
    AXRegisterCallback(audioFrameCallback);
    AXRegisterExceedCallback(exceedCallback);
    // A new start uses no Remote yet, and encodes afresh once one is in use.
    lastRemoteChannels = 0;
    for (SSpeakerInfo& info : speakerInfo) info = SSpeakerInfo{};
    enableWiimoteUpdate(true);
    // Set last, so that a kill during an unfinished start does not shut down libraries that may
    // not be running.
    started = true;
    return true;
}

void CWiiSoundDevice::kill() {
    // Safe before the start, twice, and from a fatal error met half-way
    // through the start: each part is undone only when it is there.
    if (!started && !sSampleHeapMemory && !sLibraryMemory) return;
    // The alarm goes first, since its handler calls the audio library that is about to stop.
    if (started) enableWiimoteUpdate(false);
    // Voices go before the buffers they play from, and buffers before the heap, because releasing
    // a buffer gives its memory back to that heap.
    for (CWiiVoice& v : sVoices) v.release();
    for (CWiiSampleBuffer& b : sSampleBuffers) b.release();
    if (sSampleHeapMemory) {
        sSampleHeap.kill();
        ourFree2(sSampleHeapMemory);
        sSampleHeapMemory = nullptr;
    }
    if (started) {
        AIReset();
        AXARTQuit();
        MIXQuit();
    }
    if (sLibraryMemory) {
        ourFree(sLibraryMemory);
        sLibraryMemory = nullptr;
    }
    started = false;
}

void CWiiSoundDevice::process(float seconds) {
    uint32_t channels = 0;
    for (CWiiVoice& v : sVoices) {
        if (!v.axVoice) continue;
        // A paused voice asks for no Remote, so a speaker is switched off once each voice using it
        // is paused or gone.
        if (!(v.stateBits & CVoice::kStatePaused)) channels |= v.modes & CWiiVoice::kModeRemotes;
        v.process(seconds);
    }
    switchRemoteSpeakers(channels);
    // Cleared only after the loop, so the flag holds the same value for each voice in the pass.
    listenersChanged = false;
}

// A count above the maximum is ignored. Otherwise the listeners in use all return to the origin,
// so their positions must be set again afterwards.
void CWiiSoundDevice::setListenerCount(int count) {
    if (count > kMaxListeners) return;
    listenerCount = count;
    for (int i = 0; i < count; ++i) {
        listeners[i].reset();
        listeners[i].enabled = true;
    }
}

void CWiiSoundDevice::setListenerEnabled(bool enabled, int index) {
    if (index >= 0 && index < listenerCount) listeners[index].enabled = enabled;
}

// A null argument leaves that part of the listener as it was, so a caller can move one without
// turning it.
void CWiiSoundDevice::setListener(const CVector* position, const CVector* velocity,
                                  const CMatrix* orientation, int index) {
    if (index < 0 || index >= listenerCount) return;
    CWiiListener& l = listeners[index];
    if (position) l.position = *position;
    if (velocity) l.velocity = *velocity;
    if (orientation) l.orientation = *orientation;
    listenersChanged = true;
}

CSampleBuffer* CWiiSoundDevice::allocateSample(CSampleFormat* format, int bytes, bool stream) {
    for (CWiiSampleBuffer& b : sSampleBuffers) {
        if (!b.isFree()) continue;
        // A failure ends the search: the format or the heap would refuse the same request for any
        // other free slot.
        if (!b.allocate(format, bytes)) return nullptr;
        // A resident sample plays from its header's addresses: they must lie
        // inside its data, or the voice would read past it.
        if (!stream && !b.headerAddressesInside()) {
            b.release();
            return nullptr;
        }
        return &b;
    }
    return nullptr;
}

void CWiiSoundDevice::releaseSample(CSampleBuffer* buffer) {
    if (buffer) static_cast<CWiiSampleBuffer*>(buffer)->release();
}

CVoice* CWiiSoundDevice::allocateVoice(CSampleBuffer* buffer, bool stream, bool) {
    auto* b = static_cast<CWiiSampleBuffer*>(buffer);
    if (!b || !b->memory) return nullptr;
    for (CWiiVoice& v : sVoices) {
        // Zero state bits mark a voice as free; renderDebug counts voices by the same rule.
        if (v.stateBits != 0) continue;
        if (!v.allocate(b, stream)) return nullptr;
        return &v;
    }
    return nullptr;
}

void CWiiSoundDevice::releaseVoice(CVoice* voice) {
    if (voice) static_cast<CWiiVoice*>(voice)->release();
}

void CWiiSoundDevice::getMemoryUsage(int* buffers, int* voices, int* heapUsed, int* heapSize, int* streamUsed,
                                     int* streamSize) {
    if (buffers) *buffers = static_cast<int>(sizeof sSampleBuffers);
    // The voice figure includes the library's working memory. Streams report zero because their
    // buffers come from the same sample heap and are already in its figure.
    if (voices) *voices = kLibraryMemorySize + static_cast<int>(sizeof sVoices);
    if (heapUsed) *heapUsed = sSampleHeap.getUsedBytes();
    if (heapSize) *heapSize = kSampleHeapSize;
    if (streamUsed) *streamUsed = 0;
    if (streamSize) *streamSize = 0;
}

void CWiiSoundDevice::renderDebug(CDisplayList* list) {
    int buffers = 0, voices = 0;
    for (const CWiiSampleBuffer& b : sSampleBuffers) buffers += b.isFree() ? 0 : 1;
    for (const CWiiVoice& v : sVoices) voices += v.stateBits != 0 ? 1 : 0;
    constexpr unsigned int kWhite = 0xFFFFFFFFu;
    int y = 0;
    renderText(list, 0, y, nullptr, kWhite, 0, "Device");
    y += 10;
    renderText(list, 0, y, nullptr, kWhite, 0, "Allocated samples");
    renderText(list, 160, y, nullptr, kWhite, 0, "%d (of %d)", buffers, kMaxSampleBuffers);
    y += 10;
    renderText(list, 0, y, nullptr, kWhite, 0, "Allocated voices");
    renderText(list, 160, y, nullptr, kWhite, 0, "%d (of %d)", voices, kMaxVoices);
    y += 10;
    renderText(list, 0, y, nullptr, kWhite, 0, "DSP");
    y += 10;
    renderText(list, 0, y, nullptr, kWhite, 0, "Cycles");
    renderText(list, 160, y, nullptr, kWhite, 0, "%u", AXGetDspCycles());
    y += 10;
    renderText(list, 0, y, nullptr, kWhite, 0, "Max Cycles");
    renderText(list, 160, y, nullptr, kWhite, 0, "%u", AXGetMaxDspCycles());
    y += 10;
    renderText(list, 0, y, nullptr, kWhite, 0, "Exceeded Last");
    renderText(list, 160, y, nullptr, kWhite, 0, "%u", sLastExceededCycles);
    y += 10;
    renderText(list, 0, y, nullptr, kWhite, 0, "Exceeded Max");
    renderText(list, 160, y, nullptr, kWhite, 0, "%u", sMaxExceededCycles);
}

// The library calls this for each audio frame. Sounds are serviced before the mixer update, so the
// mixer works from this frame's values.
void CWiiSoundDevice::audioFrameCallback() {
    AXARTServiceSounds();
    MIXUpdateSettings();
}

void CWiiSoundDevice::exceedCallback(unsigned long cycles) {
    sLastExceededCycles = static_cast<uint32_t>(cycles);
    if (sLastExceededCycles > sMaxExceededCycles) sMaxExceededCycles = sLastExceededCycles;
}

// --- the Wii Remote speakers ---------------------------------------------------

uint32_t CWiiSoundDevice::lastRemoteChannels;
SSpeakerInfo CWiiSoundDevice::speakerInfo[kRemotes];
OSAlarm CWiiSoundDevice::SpeakerAlarm;
bool CWiiSoundDevice::speakerAlarmIsEnabled;

void CWiiSoundDevice::enableWiimoteUpdate(bool on) {
    // Makes repeated calls harmless; creating the alarm again while it is running would overwrite
    // a record the system still has queued.
    if (on == speakerAlarmIsEnabled) return;
    if (on) {
        OSCreateAlarm(&SpeakerAlarm);
        OSSetPeriodicAlarm(&SpeakerAlarm, OSGetTime(), kSpeakerPeriod, updateRemoteSpeakers);
    } else {
        OSCancelAlarm(&SpeakerAlarm);
        // What the library still holds for the Remotes would play stale later.
        AXRmtAdvancePtr(AXRmtGetSamplesLeft());
    }
    speakerAlarmIsEnabled = on;
}

void CWiiSoundDevice::switchRemoteSpeakers(uint32_t channels) {
    channels &= kRemoteChannels;
    const uint32_t last = lastRemoteChannels;
    // The alarm follows the change between no Remote and some. Going from Remote 1 to Remote 2
    // leaves it running and only switches the two speakers.
    if (last != 0 && channels == 0) enableWiimoteUpdate(false);
    if (last == 0 && channels != 0) enableWiimoteUpdate(true);
    if (channels != last) {
        for (int k = 0; k < kRemotes; ++k) {
            const uint32_t bit = CWiiVoice::kModeRemote1 << k;
            // Switching on takes time, so the play command waits for wiimoteOnCallback. Switching
            // off needs no follow-up.
            if ((channels & bit) && !(last & bit)) WPADControlSpeaker(k, WPAD_SPEAKER_ON, wiimoteOnCallback);
            if (!(channels & bit) && (last & bit)) WPADControlSpeaker(k, WPAD_SPEAKER_OFF, nullptr);
        }
    }
    lastRemoteChannels = channels;
}

void CWiiSoundDevice::wiimoteOnCallback(s32 channel, s32 result) {
    // The index comes back from the controller library: one beyond the records
    // would write past them.
    if (result != WPAD_ERR_NONE || channel < 0 || channel >= kRemotes) return;
    SSpeakerInfo& info = speakerInfo[channel];
    // The encoder carries state from packet to packet, so a speaker just switched on starts from a
    // cleared one and flags its next packet as the first.
    info.firstPacket = 1;
    std::memset(&info.encoder, 0, sizeof info.encoder);
    WPADControlSpeaker(channel, WPAD_SPEAKER_PLAY, nullptr);
}

void CWiiSoundDevice::updateRemoteSpeakers(OSAlarm*, OSContext*) {
    // Less than a full packet is left in the library until a later alarm.
    if (AXRmtGetSamplesLeft() < kSpeakerPacketSamples) return;
    for (int k = 0; k < kRemotes; ++k) {
        SSpeakerInfo& info = speakerInfo[k];
        // Samples are fetched before checking whether this Remote is in use. The read position is
        // shared and moves on once, after the loop; moving it inside would make the later Remotes
        // skip samples.
        AXRmtGetSamples(k, info.samples, kSpeakerPacketSamples);
        if (!(lastRemoteChannels & (CWiiVoice::kModeRemote1 << k)) || !WPADIsSpeakerEnabled(k)) continue;
        const BOOL level = OSDisableInterrupts();
        // The check and the send stay together with interrupts off. If the Remote cannot take
        // data, nothing is encoded, so the encoder state and firstPacket still match what was
        // sent; that stretch of sound is dropped.
        if (WPADCanSendStreamData(k)) {
            u8 data[kSpeakerPacketBytes];
            WENCGetEncodeData(&info.encoder, info.firstPacket ? WENC_FLAG_FIRST : WENC_FLAG_CONT,
                              info.samples, kSpeakerPacketSamples, data);
            info.firstPacket = 0;
            WPADSendStreamData(k, data, kSpeakerPacketBytes);
        }
        OSRestoreInterrupts(level);
    }
    AXRmtAdvancePtr(kSpeakerPacketSamples);
}

// Here and in getSampleBuffer an index outside the pool gives null, while a valid one gives the
// entry whether or not it is in use.
CWiiVoice* CWiiSoundDevice::getVoice(int index) {
    return index >= 0 && index < kMaxVoices ? &sVoices[index] : nullptr;
}

CWiiSampleBuffer* CWiiSoundDevice::getSampleBuffer(int index) {
    return index >= 0 && index < kMaxSampleBuffers ? &sSampleBuffers[index] : nullptr;
}

OSThread* CWiiSoundDevice::getMainThread() {
    return sMainThread;
}

uint32_t CWiiSoundDevice::lastExceededCycles() {
    return sLastExceededCycles;
}

uint32_t CWiiSoundDevice::maxExceededCycles() {
    return sMaxExceededCycles;
}
