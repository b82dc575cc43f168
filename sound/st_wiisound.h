// The console's audio device: sample buffers in a heap of MEM2, 96 voices of
// the console's audio library (AX) articulated through AXART, and the Wii
// Remote speakers.
#pragma once

#include "platform/asyncload.h"
#include "sdk/axart.h"
#include "sdk/dsp.h"
#include "sdk/os.h"
#include "sdk/wenc.h"
#include "sound/st_sample.h"
#include "sound/st_sound_device.h"

class CWiiVoice;

// A 32 KB half of a stream's ring of two.
constexpr int kStreamBufferBytes = 32768;

// Device memory holding one sample's data (or a stream's ring).
class CWiiSampleBuffer : public CSampleBuffer {
public:
    ~CWiiSampleBuffer() override = default;
    int beginSampleLoad(const SFileInfo* file, int offset, int size, int destination,
                        SSampleAsyncLoadInfo* info) override;
    int beginSampleLoad(CInStream& in, int size) override;
    int getState() override { return state; }
    const uint8_t* loadedData() const override { return memory; }

    // Takes bytes of the sample heap for data of the format; false for a size
    // below 1, a format other than the console's ADPCM at 32,000 Hz, or a full heap.
    bool allocate(CSampleFormat* format, int bytes);
    void release();
    void reset();
    // The buffer's DSP addresses in nibbles: the whole ring (index -1) or the
    // 32 KB buffer of the index; inner skips the first frame header and ends a
    // nibble earlier.
    void getNibbles(unsigned int* start, unsigned int* end, bool inner, int index);
    // Completion of a background load (main thread).
    static void asyncLoadCallback(const SAsyncLoadRequest& request);

    bool isFree() const { return memory == nullptr && attachedVoice == nullptr; }
    // True when the header's addresses lie inside the buffer's bytes (a
    // resident sample's voice plays from them).
    bool headerAddressesInside() const;

    CSampleFormat format;
    int allocatedSize = 0;
    uint8_t* memory = nullptr;
    int state = 0;
    DSPADPCM dspHeader{};
    CWiiVoice* attachedVoice = nullptr;
    SSampleAsyncLoadInfo loadInfo;
    SAsyncLoadRequest request;
    int requestHandle = 0;
};

class CWiiVoice : public CVoice {
public:
    // Mode bits.
    static constexpr uint32_t kModeLoop = 1;
    static constexpr uint32_t kModeSpatial = 2;
    static constexpr uint32_t kModeStream = 4;
    static constexpr uint32_t kModeRemote1 = 1u << 27; // to 1u << 30 for Remote 4
    static constexpr uint32_t kModeRemotes = 0xFu << 27;
    static constexpr uint32_t kModeMain = 1u << 31;

    CWiiVoice() { reset(); }
    ~CWiiVoice() override = default;

    bool submitSampleBuffer(void* data, int size, bool flag, void (*callback)(void*), void* user) override;
    bool start() override;
    bool stop() override;
    bool pause(bool on) override;
    bool setLoopMode(bool loop) override;
    bool getLoopMode() override { return (modes & kModeLoop) != 0; }
    bool setSpatialMode(bool spatial) override;
    bool getSpatialMode() override { return (modes & kModeSpatial) != 0; }
    bool getStreamMode() override { return (modes & kModeStream) != 0; }
    bool setVolume(float volume) override;
    bool setFrequency(float ratio) override;
    bool setPosition(const CVector& position) override;
    bool setVelocity(const CVector& velocity) override;
    bool setOrientation(const CMatrix& orientation) override;
    bool setMinMaxDist(float minDist, float maxDist) override;
    bool setSpeakerVolumes(const float* volumes, int count) override;
    bool setPlaybackPosition(int sample) override;
    int getPlaybackPosition() override;
    unsigned getState() override { return stateBits; }

    bool allocate(CWiiSampleBuffer* buffer, bool stream);
    void release();
    void reset();
    void process(float seconds);
    void spatialize();
    static void voiceCallback(void* voice);

    uint32_t modes;
    uint32_t stateBits;
    float speakerVolumes[kSpeakerVolumes];
    AXVPB* axVoice;
    AXPBADDR addr;
    AXPBADPCM adpcm;
    AXPBADPCMLOOP adpcmLoop;
    AXART_SOUND sound;
    AXART_VOLUME volume;
    AXART_PITCH pitch;
    AXART_3D placement;
    AXART_RMT remote;
    AXART_FADER fader;
    bool spatialDirty;
    float minDist, maxDist;
    CVector position;
    CWiiSampleBuffer* buffer;
    int playbackOffset;  // nibbles from the buffer memory to the current address
    int consumedNibbles; // streams: nibbles of the sample played through the ring
    int streamBuffer;    // streams: the 32 KB buffer playing (0 or 1)
    int lastBufferIndex; // -1: none
    uint32_t endAddress; // 0: none
};

struct CWiiListener {
    bool enabled;
    CVector position;
    CVector velocity;
    CMatrix orientation;

    void reset();
};

// One record per Wii Remote for its speaker feed.
struct SSpeakerInfo {
    WENCInfo encoder;
    int firstPacket;
    int16_t samples[40];
};

class CWiiSoundDevice : public CSoundDevice {
public:
    static constexpr int kMaxSampleBuffers = 256;
    static constexpr int kMaxVoices = 96;
    static constexpr int kSampleHeapSize = 0x400000;
    static constexpr int kLibraryMemorySize = 71424;

    bool init() override;
    void kill() override;
    void process(float seconds) override;
    void setListenerCount(int count) override;
    void setListenerEnabled(bool enabled, int index) override;
    void setListener(const CVector* position, const CVector* velocity, const CMatrix* orientation,
                     int index) override;
    CSampleBuffer* allocateSample(CSampleFormat* format, int bytes, bool stream) override;
    void releaseSample(CSampleBuffer* buffer) override;
    CVoice* allocateVoice(CSampleBuffer* buffer, bool stream, bool music) override;
    void releaseVoice(CVoice* voice) override;
    void setMasterReverb(int) override {}
    void renderDebug(CDisplayList* list) override;
    void getMemoryUsage(int* buffers, int* voices, int* heapUsed, int* heapSize, int* streamUsed,
                        int* streamSize) override;

    static void audioFrameCallback();
    static void exceedCallback(unsigned long cycles);

    // The Wii Remote speakers. The timer feeds every Remote in use from the
    // library's Remote output; each device step switches the speakers to the
    // set of Remotes its unpaused voices route to.
    void enableWiimoteUpdate(bool on);
    void switchRemoteSpeakers(uint32_t channels);
    // Completion of a speaker's "on": a good result starts it playing, its
    // next packet the first of a new encoding.
    static void wiimoteOnCallback(s32 channel, s32 result);
    // The timer's handler (interrupt level): 40 samples for each Remote in use.
    static void updateRemoteSpeakers(OSAlarm* alarm, OSContext* context);
    // The Remote channel set: bit 27 + k for Remote k + 1, as the voices' modes.
    static constexpr uint32_t kRemoteChannels = CWiiVoice::kModeRemotes;
    static constexpr int kRemotes = 4;
    static constexpr int kSpeakerPacketSamples = 40;
    static constexpr int kSpeakerPacketBytes = 20;
    // The timer's period: 6,666,667 ns in timer ticks, by the console's
    // integer formula (about 150 times a second).
    static constexpr OSTime kSpeakerPeriod = OSTime{OS_BUS_CLOCK / 4 / 125000} * 6666667 / 8000;

    static uint32_t lastRemoteChannels;
    static SSpeakerInfo speakerInfo[kRemotes];
    static OSAlarm SpeakerAlarm;
    static bool speakerAlarmIsEnabled;

    // For tests and the panel.
    int getListenerCount() const { return listenerCount; }
    const CWiiListener& getListener(int index) const { return listeners[index]; }
    bool haveListenersChanged() const { return listenersChanged; }
    bool isStarted() const { return started; }
    static CWiiVoice* getVoice(int index);
    static CWiiSampleBuffer* getSampleBuffer(int index);
    static uint32_t lastExceededCycles();
    static uint32_t maxExceededCycles();

    static OSThread* getMainThread();

private:
    int listenerCount = 0;
    CWiiListener listeners[kMaxListeners];
    bool listenersChanged = false;
    bool started = false;
};

extern CWiiSoundDevice wiiSoundDevice;

// Volume 0..1 as an attenuation in tenths of a decibel shifted left by 16:
// -904 at or below 0 (and for NaN), +60 at or above 1.
int volumeFloatToIntegerDecibels(float volume);
// Frequency ratio as cents shifted left by 16, within -7200..7200; 0 for NaN.
int pitchFloatToIntegerCents(float ratio);
