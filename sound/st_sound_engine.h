// The sound engine: cues from the sound bank over the audio device.
#pragma once

#include <cstdint>

// So far what the platform layer needs: pausing everything.
class CSoundEngine {
public:
    // Pauses (true) or resumes (false) every cue instance; with all set, the
    // engine is processed once so that the change takes effect at once.
    void pause(bool on, bool all);
    bool isPaused() const { return paused; }

private:
    bool paused = false;
};

extern CSoundEngine* gSound;

// Handle of a sound cue: its index in the cue cache, -1 when empty; while it
// names a cue it holds a reference on it. So far no sound bank is loaded, so
// the cache holds no cues and no handle becomes valid.
class HSound {
public:
    static constexpr int32_t kInvalidHandle = -1;

    HSound() = default;
    ~HSound() { release(); }
    // Entries holding handles are not copied; a copy would take a reference.
    HSound(const HSound&) = delete;
    HSound& operator=(const HSound&) = delete;

    // Looks the cue up by name in the sound cache, caching it as needed; the
    // error text and warnings are dropped. False for a null or empty name, and
    // whenever the handle does not name a cue afterwards.
    bool cache(const char* name, bool);
    // The cue's length in seconds, 0 when the handle names none.
    float getLengthInSeconds() const;
    // Drops the reference: the handle becomes empty.
    void release() { handle = kInvalidHandle; }
    explicit operator bool() const;

private:
    int32_t handle = kInvalidHandle;
};

class CVector;
// Starts a sound at a position that it keeps following; returns its handle.
// There is no sound bank yet, so no sound starts: the handle is -1.
int startSfxTracked(const char* sampleName, CVector* position, void* owner);
