// The audio device's shared parts: its stop and the debug drawing helpers.

#include "sound/st_sound_device.h"

void killSoundImmediately() {
    if (gSoundDevice) gSoundDevice->kill();
}

void CSoundDevice::renderText(CDisplayList*, int, int, CBitFont*, unsigned int, unsigned int, const char*,
                              ...) {}

void CSoundDevice::renderGauge(CDisplayList*, int, int, int, int, float, unsigned int) {}

void CSoundDevice::renderBox(CDisplayList*, int, int, int, int, unsigned int) {}
