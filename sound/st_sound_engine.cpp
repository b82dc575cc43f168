// The sound engine. So far no cue ever plays, so pausing only records the state.

#include "sound/st_sound_engine.h"

namespace {
CSoundEngine ourSoundEngine;
} // namespace

CSoundEngine* gSound = &ourSoundEngine;

void CSoundEngine::pause(bool on, bool) {
    paused = on;
}
