// MIX: the sound mode, which the mixer reads each frame (mono: both channels
// of the main mix their mean; surround: mixed as stereo).

#include "sdk/mix.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_cpu.h"

namespace {

bool sInitialized;
u32 sSoundMode = MIX_SOUND_MODE_STEREO;

const char* modeName(u32 mode) {
    switch (mode) {
    case MIX_SOUND_MODE_MONO:
        return "mono";
    case MIX_SOUND_MODE_STEREO:
        return "stereo";
    case MIX_SOUND_MODE_SURROUND:
        return "surround";
    default:
        return "unknown";
    }
}

} // namespace

void MIXInit() {
    host::boundary();
    sInitialized = true;
    host::logEvent("mix", "init");
}

void MIXQuit() {
    host::boundary();
    if (!sInitialized) return;
    sInitialized = false;
    host::logEvent("mix", "quit");
}

void MIXSetSoundMode(u32 mode) {
    host::boundary();
    sSoundMode = mode;
    host::logEvent("mix", "sound mode %s", modeName(mode));
}

u32 MIXGetSoundMode() {
    return sSoundMode;
}

void MIXUpdateSettings() {}

namespace host {

bool mixInitialized() {
    return sInitialized;
}

} // namespace host
