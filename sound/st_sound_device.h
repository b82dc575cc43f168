// The abstract audio device: sample buffers (device memory holding coded
// sample data), voices (one playing sample each) and up to eight listeners.
// The engine and the sample caches drive only these interfaces; gSoundDevice
// is the one device in use.
#pragma once

#include "core/dirmat.h"

#include <cstdint>

class CBitFont;
class CDisplayList;
class CInStream;
class CSampleFormat;
struct SFileInfo;

// What a buffer is told about a background load: whom to tell when the bytes
// have landed and when the voice has played them, how much data the whole
// sample holds and whether this load is its last piece.
struct SSampleAsyncLoadInfo {
    void (*loadedCallback)(void* user) = nullptr;
    void (*consumedCallback)(void* user) = nullptr;
    void* user = nullptr;
    int totalDataSize = 0;
    bool lastPiece = false;
};

// Device memory holding one sample's coded data.
class CSampleBuffer {
public:
    // Results of the loads.
    static constexpr int kLoadDone = 0;
    static constexpr int kLoadUnderWay = 1;
    static constexpr int kLoadFailed = 2;
    // State bits.
    static constexpr int kStateLoading = 2;
    static constexpr int kStateLoaded = 4;

    virtual ~CSampleBuffer() = default;
    // Loads size bytes of the file from offset to destination bytes into the
    // buffer; with a load record in the background, else at once.
    virtual int beginSampleLoad(const SFileInfo* file, int offset, int size, int destination,
                                SSampleAsyncLoadInfo* info) = 0;
    // Reads size bytes of the stream to the start of the buffer.
    virtual int beginSampleLoad(CInStream& in, int size) = 0;
    virtual int getState() = 0;
    // The bytes a load put in the buffer, for the sample cache to check before
    // anything plays them; null where the processor cannot read them.
    virtual const uint8_t* loadedData() const { return nullptr; }
};

// One voice playing one sample buffer.
class CVoice {
public:
    // State bits (getState).
    static constexpr unsigned kStateAllocated = 1;
    static constexpr unsigned kStateHasData = 2;
    static constexpr unsigned kStateStartPending = 4; // waiting for data
    static constexpr unsigned kStatePlaying = 8;
    static constexpr unsigned kStatePaused = 16;
    static constexpr unsigned kStateFinished = 64;

    // Number of speaker volumes: Wii Remotes 1 to 4, then the main output.
    static constexpr int kSpeakerVolumes = 5;

    virtual ~CVoice() = default;
    virtual bool submitSampleBuffer(void* data, int size, bool flag, void (*callback)(void*), void* user) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    virtual bool pause(bool on) = 0;
    virtual bool setLoopMode(bool loop) = 0;
    virtual bool getLoopMode() = 0;
    virtual bool setSpatialMode(bool spatial) = 0;
    virtual bool getSpatialMode() = 0;
    virtual bool getStreamMode() = 0;
    virtual bool setVolume(float volume) = 0;
    virtual bool setFrequency(float ratio) = 0;
    virtual bool setPosition(const CVector& position) = 0;
    virtual bool setVelocity(const CVector& velocity) = 0;
    virtual bool setOrientation(const CMatrix& orientation) = 0;
    virtual bool setMinMaxDist(float minDist, float maxDist) = 0;
    virtual bool setSpeakerVolumes(const float* volumes, int count) = 0;
    virtual bool setPlaybackPosition(int sample) = 0;
    virtual int getPlaybackPosition() = 0;
    virtual unsigned getState() = 0;
};

class CSoundDevice {
public:
    static constexpr int kMaxListeners = 8;

    virtual ~CSoundDevice() = default;
    virtual bool init() = 0;
    virtual void kill() = 0;
    virtual void process(float seconds) = 0;
    virtual void setListenerCount(int count) = 0;
    virtual void setListenerEnabled(bool enabled, int index) = 0;
    // Copies each value given (non-null) into the listener.
    virtual void setListener(const CVector* position, const CVector* velocity, const CMatrix* orientation,
                             int index) = 0;
    // A buffer of bytes for the format (a stream's ring when stream), or null.
    virtual CSampleBuffer* allocateSample(CSampleFormat* format, int bytes, bool stream) = 0;
    virtual void releaseSample(CSampleBuffer* buffer) = 0;
    // A voice on the buffer, or null.
    virtual CVoice* allocateVoice(CSampleBuffer* buffer, bool stream, bool music) = 0;
    virtual void releaseVoice(CVoice* voice) = 0;
    virtual void setMasterReverb(int reverbType) = 0;
    virtual void renderDebug(CDisplayList* list) = 0;
    // Debug drawing: into the list, or at once without one.
    virtual void renderText(CDisplayList* list, int x, int y, CBitFont* font, unsigned int colour,
                            unsigned int flags, const char* format, ...)
        __attribute__((format(printf, 8, 9)));
    virtual void renderGauge(CDisplayList* list, int x, int y, int width, int height, float value,
                             unsigned int colour);
    virtual void renderBox(CDisplayList* list, int x, int y, int width, int height, unsigned int colour);
    // Bytes of the buffer pool, of the library memory and voices, the sample
    // heap's used bytes and size, and the stream buffers' used bytes and size.
    virtual void getMemoryUsage(int* buffers, int* voices, int* heapUsed, int* heapSize, int* streamUsed,
                                int* streamSize) = 0;
};

extern CSoundDevice* gSoundDevice;

// The debug panel's drawing, which the renderer provides: text, a box outline
// and a filled rectangle, into the display list or, without one, at once in
// the colour given. Registered at start-up; without it the panel draws nothing.
struct SSoundDebugDrawHandlers {
    void (*text)(CDisplayList* list, int x, int y, CBitFont* font, unsigned int colour, unsigned int flags,
                 const char* text) = nullptr;
    void (*box)(CDisplayList* list, int x, int y, int width, int height, unsigned int colour) = nullptr;
    void (*fill)(CDisplayList* list, int x, int y, int width, int height, unsigned int colour) = nullptr;
};
extern SSoundDebugDrawHandlers gSoundDebugDraw;

// Stops every voice of the audio device at once (before restart and power-off,
// and from the fatal report): the current device's kill. Safe before the device
// has started and when called again.
void killSoundImmediately();
