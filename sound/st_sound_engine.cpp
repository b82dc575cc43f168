// The sound engine. So far no cue ever plays, so pausing only records the state.

#include "sound/st_sound_engine.h"

namespace {
CSoundEngine ourSoundEngine;
} // namespace

CSoundEngine* gSound = &ourSoundEngine;

void CSoundEngine::pause(bool on, bool) {
    paused = on;
}

namespace {
// The cue cache: empty until the sound bank is read.
constexpr int32_t kCueCount = 0;
} // namespace

HSound::operator bool() const {
    return handle >= 0 && handle < kCueCount;
}

bool HSound::cache(const char* name, bool) {
    release();
    if (!name || !name[0]) return false;
    return static_cast<bool>(*this);
}

float HSound::getLengthInSeconds() const {
    return 0.0f; // no handle names a cue while the cache is empty
}

int startSfxTracked(const char*, CVector*, void*) {
    return -1;
}
