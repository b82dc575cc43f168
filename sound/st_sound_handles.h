// The small value handles the rest of the program holds instead of the sound
// system's records.
#pragma once

#include <cstdint>

class CMatrix;
class CSample;
class CSoundCue;
class CSoundCueInstance;
class CStrList;
class String;
class CVector;

// A sample of the sample cache: its index in the cache's table, -1 when none.
// While it names a slot it holds one reference on that sample, so the sample
// stays cached.
class HSample {
public:
    static constexpr int32_t kInvalidHandle = -1;

    HSample() = default;
    HSample(int index);
    HSample(const HSample& other);
    ~HSample();

    HSample& operator=(int index);
    HSample& operator=(const HSample& other);
    bool operator==(const HSample& other) const { return handle == other.handle; }
    // Valid for an index of the table (0 to kMaxSamples - 1).
    explicit operator bool() const;
    // Drops the reference: the handle names none.
    void release() { *this = kInvalidHandle; }
    // The sample record, or null.
    CSample* dereference() const;
    // The sample's name, or null.
    const char* getName() const;
    // Length in samples over the sample rate; -1 when the handle names none.
    float getLengthInSeconds() const;

    int32_t get() const { return handle; }

private:
    void addReference() const;
    void removeReference() const;

    int32_t handle = kInvalidHandle;
};
static_assert(sizeof(HSample) == 4);

class HSoundInstance;

// A cue of the sound bank: its index in the cue table, -1 when none. While it
// names a cue it holds one reference on it.
class HSound {
public:
    static constexpr int32_t kInvalidHandle = -1;

    HSound() = default;
    HSound(const HSound& other);
    ~HSound();
    HSound& operator=(int index);
    HSound& operator=(const HSound& other);
    bool operator==(const HSound& other) const { return handle == other.handle; }
    // Valid for an index of the cue table.
    explicit operator bool() const;
    CSoundCue* dereference() const;
    void release() { *this = kInvalidHandle; }

    // Looks the cue up without caching its samples.
    bool find(const char* name);
    // Looks the cue up and caches its samples.
    bool cache(const char* name, String& error, CStrList& warnings, bool);
    bool cache(const char* name, bool);

    HSoundInstance start(void* userData, const char* filter = nullptr, int firstSound = 0,
                         int speakerBits = 0, bool nonSpatial = false) const;
    HSoundInstance start(const CVector& position, void* userData, const char* filter = nullptr,
                         int firstSound = 0, int speakerBits = 0) const;
    HSoundInstance start(const CVector* position, void* userData, const char* filter = nullptr,
                         int firstSound = 0, int speakerBits = 0) const;

    float getLengthInSeconds() const;
    bool isOneshot() const;
    float getMinDist() const;
    float getMaxDist() const;

    int32_t get() const { return handle; }

private:
    void addReference() const;
    void removeReference() const;

    int32_t handle = kInvalidHandle;
};
static_assert(sizeof(HSound) == 4);

// A started cue instance: the slot in the low 12 bits, a unique id above; 0
// names none. It holds no reference and goes stale when its slot is reused.
class HSoundInstance {
public:
    static constexpr uint32_t kInvalidHandle = 0;
    static int32_t nextUid;

    HSoundInstance() = default;
    explicit HSoundInstance(uint32_t h) : handle(h) {}
    HSoundInstance(const HSoundInstance&) = default;
    HSoundInstance& operator=(const HSoundInstance&) = default;
    ~HSoundInstance() { handle = kInvalidHandle; }

    // A new handle for the slot.
    static HSoundInstance generateHandle(int slot);
    // The instance while the slot still holds this handle, else null.
    CSoundCueInstance* dereference() const;
    explicit operator bool() const { return dereference() != nullptr; }
    bool isActive() const;

    bool stop(bool immediately);
    bool keyOff();
    bool setVolume(float volume);
    bool setFrequency(float frequency);
    bool setPosition(const CVector& position);
    bool setPosition(const CVector* position);
    bool setVelocity(const CVector& velocity);
    bool setOrientation(const CMatrix& orientation);
    bool setUserData(int, void* data);
    bool isPlayingSample(const HSample& sample) const;
    float getPlaybackTime() const;
    float getPlaybackPercent() const;
    float getLengthInSeconds() const;

    uint32_t get() const { return handle; }

private:
    uint32_t handle = kInvalidHandle;
};
static_assert(sizeof(HSoundInstance) == 4);

// Starts the named cue at a position that it keeps following, owned by
// owner; the instance handle as an int, 0 when nothing started.
int startSfxTracked(const char* sampleName, CVector* position, void* owner);
