// The small value handles the rest of the program holds instead of the sound
// system's records.
#pragma once

#include "core/addr32.h"

#include <cstddef>
#include <cstdint>

class CMatrix;
class CSample;
class CSoundCue;
class CSoundCueInstance;
class CStrList;
class String;
class CVector;

// A handle holding one reference on the record its index names, for as long
// as it names it; Records takes and drops a reference by index (an index
// naming no record is left alone).
template <typename Records>
class TCountedHandle {
public:
    static constexpr int32_t kInvalidHandle = -1;

    bool operator==(const TCountedHandle& other) const { return handle == other.handle; }
    int32_t get() const { return handle; }

protected:
    TCountedHandle() = default;
    explicit TCountedHandle(int32_t index) : handle(index) { Records::addReference(handle); }
    TCountedHandle(const TCountedHandle& other) : handle(other.handle) { Records::addReference(handle); }
    ~TCountedHandle() {
        Records::removeReference(handle);
        handle = kInvalidHandle;
    }
    TCountedHandle& operator=(const TCountedHandle&) = delete;

    // Names another record: the old one loses its reference, the new one gains
    // one; the same value changes nothing.
    void assign(int32_t index) {
        if (index == handle) return;
        Records::removeReference(handle);
        handle = index;
        Records::addReference(handle);
    }

    int32_t handle = kInvalidHandle;
};

struct SSampleReferences {
    static void addReference(int32_t index);
    static void removeReference(int32_t index);
};

struct SCueReferences {
    static void addReference(int32_t index);
    static void removeReference(int32_t index);
};

// A sample of the sample cache: its index in the cache's table, -1 when none.
// While it names a slot it holds one reference on that sample, so the sample
// stays cached.
class HSample : public TCountedHandle<SSampleReferences> {
public:
    HSample() = default;
    HSample(int index) : TCountedHandle(index) {}
    HSample(const HSample& other) = default;
    ~HSample() = default;

    HSample& operator=(int index) {
        assign(index);
        return *this;
    }
    HSample& operator=(const HSample& other) { return *this = other.handle; }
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
};
static_assert(sizeof(HSample) == 4);

class HSoundInstance;

// A cue of the sound bank: its index in the cue table, -1 when none. While it
// names a cue it holds one reference on it.
class HSound : public TCountedHandle<SCueReferences> {
public:
    HSound() = default;
    HSound(const HSound& other) = default;
    ~HSound() = default;
    HSound& operator=(int index) {
        assign(index);
        return *this;
    }
    HSound& operator=(const HSound& other) { return *this = other.handle; }
    // Valid for an index of the cue table.
    explicit operator bool() const;
    CSoundCue* dereference() const;
    void release() { *this = kInvalidHandle; }

    // Looks the cue up without caching its samples.
    bool find(const char* name);
    // Looks the cue up and caches its samples.
    bool cache(const char* name, String& error, CStrList& warnings, bool);
    // The same for callers to whom a cue the bank lacks is no fault: it leaves
    // the handle silent. A cue the bank holds that cannot be cached is one (a
    // sample file missing or damaged): "Can't cache sound '<cue>': " and the
    // reason, which names the file, go into warnings, since a sound fails no
    // set-up. A cache refused while the disc may not be read is a matter of
    // when, not of the disc, and says nothing.
    bool cache(const char* name, CStrList& warnings);
    // The same for callers without lists: the fault is printed as an error.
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

    // The script class "HSound".
    static void initClass();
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

    // The script class "HSoundInstance".
    static void initClass();

private:
    uint32_t handle = kInvalidHandle;
};
static_assert(sizeof(HSoundInstance) == 4);

// Which Wii Remotes sound an instance: bits 2 to 16 add Remotes 1 to 4, and
// 32 takes it off the main output.
enum EControllerSpeaker : int32_t {
    eControllerSpeaker_None = 0,
    eControllerSpeaker_1 = 2,
    eControllerSpeaker_2 = 4,
    eControllerSpeaker_3 = 8,
    eControllerSpeaker_4 = 16,
    eControllerSpeaker_Only = 32,
};

// A script's description of a sound to start: which cue, where, and on which
// Remotes. Scripts hold it as a 20-byte structure.
struct SSfxInfo {
    static constexpr int32_t kSpatialized = 1; // at a copy of the position
    static constexpr int32_t kTracked = 2;     // following the position

    Ptr32<const char> name;
    int32_t flags;
    int32_t speakerBits; // EControllerSpeaker
    Ptr32<CVector> position;
    Ptr32<void> userData;

    void reset();
    // The script structure "SSfxInfo".
    static void initClass();
};
static_assert(sizeof(SSfxInfo) == 20);
static_assert(offsetof(SSfxInfo, name) == 0 && offsetof(SSfxInfo, flags) == 4 &&
              offsetof(SSfxInfo, speakerBits) == 8 && offsetof(SSfxInfo, position) == 12 &&
              offsetof(SSfxInfo, userData) == 16);

// The sound functions scripts call, and their forms for the rest of the
// program. A sound handle here is the raw instance value as an int, 0 for
// none; sounds are found by cue name and must have been cached to start.
class SoundGlobals {
public:
    static void initClass();
};

// Caches the cue and its samples; true when it can be played. No reference
// is kept.
bool cacheSfx(const char* name);
// Starts the cue without a position.
int startSfx(const char* name);
// Starts the cue at a copy of the position.
int startSfxSpatialized(const char* name, CVector position);
// Starts the cue following the position, which must outlive the sound, with
// data as its user data (the actor that owns it).
int startSfxTracked(const char* name, CVector* position, void* data);
// Starts the described sound; 0 for no name or a cue not found.
int startSfxInfo(SSfxInfo* info);
void setSfxSpatializedInfo(SSfxInfo* info, CVector* position);
void setSfxTrackedInfo(SSfxInfo* info, CVector* position, void* data);
bool isSfxActive(int handle);
