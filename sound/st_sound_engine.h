// The sound engine: cues from the sound bank over the audio device.
#pragma once

#include "core/dirmat.h"

#include <cstdint>

class CInStream;
class COutStream;

// A cue of the sound bank as the engine keeps it.
struct SSoundCue {
    static constexpr int kMaxNameLength = 63;
    char name[kMaxNameLength + 1];
    float lengthInSeconds;
    bool looping;
    float minDist, maxDist; // full volume within minDist, silent beyond maxDist

    bool isLooping() const { return looping; }
    float getMinDist() const { return minDist; }
    float getMaxDist() const { return maxDist; }
    void setMinDist(float d) { minDist = d; }
    void setMaxDist(float d) { maxDist = d; }
};

// One playing (or finished) instance of a cue, with what it was last told.
struct SSoundInstanceRecord {
    int32_t cue = -1;     // index in the cue table; -1 when the slot is free
    double startTime = 0; // the engine's time when it started
    bool stopped = false; // stopped by its owner
    bool stopImmediately = false;
    float volume = 1;
    int32_t speakerBits = 0; // EControllerSpeaker bits: which Wii Remotes sound it
    CVector position{0, 0, 0}, velocity{0, 0, 0};
    CMatrix orientation{};
};

// So far: pausing, the cue table (filled by the bank's loader; no bank is read
// yet) and the instances started from it, which run on the engine's clock.
class CSoundEngine {
public:
    static constexpr int kMaxCues = 64;
    static constexpr int kMaxInstances = 64;

    // The run's sound bank ("sound\\<bankName>.snb"; not read yet) and its end.
    void init(const char* bankName, bool);
    void kill();
    // Stops every instance.
    void stop();
    // Pauses or resumes one mixer channel (0, 1 and 3 effects, 2 music).
    void pauseChannel(bool on, int channel);
    bool isChannelPaused(int channel) const {
        return channel >= 0 && channel < kChannels && channelPaused[channel];
    }
    void setListener(const CVector* position, const CVector* velocity, const CEulerAngles* orientation,
                     int listener);
    void setMasterReverb(int reverbType) { masterReverb = reverbType; }
    // Starts the named music cue in place of the current music (no music plays
    // yet: the name is kept); null or empty stops it.
    void setMusic(const char* name);
    // The current music's name; empty when none.
    const char* getMusic() const { return music; }

    // Package chunks of samples, cached as "static", "stream" and "demand".
    static void packageHandler__smp(int tag, const char* name, CInStream& in);
    static void packageHandler_ssmp(int tag, const char* name, CInStream& in);
    static void packageHandler_dsmp(int tag, const char* name, CInStream& in);
    // Drops the samples no cue uses any more.
    void removeUnusedSounds();
    // The cue table and the playing instances (one line a cue when detailed,
    // else one summary line), then the sample cache's report.
    void memoryUsageReport(COutStream& out, bool detailed) const;

    // Pauses (true) or resumes (false) every cue instance; with all set, the
    // engine is processed once so that the change takes effect at once.
    void pause(bool on, bool all);
    bool isPaused() const { return paused; }

    // Adds a cue to the table; false when the name is empty or too long or
    // the table is full.
    bool addCue(const char* name, float lengthInSeconds, bool looping, float minDist, float maxDist);
    // Empties the cue table and stops every instance.
    void clearCues();
    // The index of the named cue (compared without regard to case), or -1.
    int findCue(const char* name) const;
    const SSoundCue* cue(int index) const;
    SSoundCue* cue(int index) {
        return const_cast<SSoundCue*>(static_cast<const CSoundEngine*>(this)->cue(index));
    }

    // Advances the engine's clock: a non-looping instance finishes once its
    // cue's length has passed.
    void process(float seconds);
    double getTime() const { return time; }

    // Instances: the handle is the slot index plus one; 0 names none.
    int32_t startInstance(int cueIndex, const CVector& position, int speakerBits = 0);
    SSoundInstanceRecord* instance(int32_t handle);
    bool isInstanceActive(int32_t handle) const;

    // Mixer channel volumes: 0, 1 and 3 sound effects, 2 music.
    static constexpr int kChannels = 4;
    float getChannelVolume(int channel) const;
    void setChannelVolume(int channel, float volume);

    // What was asked of the engine, for whoever needs to know what played.
    int32_t starts = 0, stops = 0;
    CVector listenerPosition{0, 0, 0};
    CEulerAngles listenerOrientation{0, 0, 0};
    int32_t masterReverb = 0;
    bool initialized = false;
    static constexpr int kMaxMusicName = 63;
    char music[kMaxMusicName + 1] = {};

private:
    bool paused = false;
    bool channelPaused[kChannels] = {};
    double time = 0;
    SSoundCue cues[kMaxCues] = {};
    int32_t cueCount = 0;
    SSoundInstanceRecord instances[kMaxInstances];
    int32_t nextInstance = 0;
    float channelVolumes[kChannels] = {1.0f, 1.0f, 1.0f, 1.0f};
};

extern CSoundEngine* gSound;

class HSoundInstance;

// Handle of a sound cue: its index in the cue table, -1 when empty.
class HSound {
public:
    static constexpr int32_t kInvalidHandle = -1;

    HSound() = default;
    ~HSound() { release(); }
    // Entries holding handles are not copied; a copy would take a reference.
    HSound(const HSound&) = delete;
    HSound& operator=(const HSound&) = delete;

    // Looks the cue up by name in the cue table. False for a null or empty
    // name, and whenever the handle does not name a cue afterwards.
    bool cache(const char* name, bool);
    // The cue's length in seconds, 0 when the handle names none.
    float getLengthInSeconds() const;
    // The cue, shared by every handle on it, or null when the handle names none.
    SSoundCue* dereference() const;
    // Starts the cue at a position; an invalid instance when the handle names
    // no cue or no slot is free.
    HSoundInstance start(const CVector& position, void* userData, const char* name, int, int);
    // Drops the reference: the handle becomes empty.
    void release() { handle = kInvalidHandle; }
    explicit operator bool() const;

private:
    int32_t handle = kInvalidHandle;
};

// Handle of a started cue instance; 0 names none.
class HSoundInstance {
public:
    HSoundInstance() = default;
    explicit HSoundInstance(int32_t h) : handle(h) {}

    bool isActive() const;
    // Stops the instance (at once, or with the cue's own fade-out).
    void stop(bool immediately);
    void setVolume(float volume);
    void setPosition(const CVector& position);
    void setVelocity(const CVector& velocity);
    void setOrientation(const CMatrix& orientation);
    float getLengthInSeconds() const;
    // Seconds since the instance started on the engine's clock; 0 for an
    // instance that is not playing.
    float getPlaybackTime() const;
    explicit operator bool() const { return handle != 0; }
    int32_t get() const { return handle; }

private:
    int32_t handle = 0;
};

// Starts a sound at a position that it keeps following; returns its handle.
// There is no sound bank yet, so no sound starts: the handle is -1.
int startSfxTracked(const char* sampleName, CVector* position, void* owner);
