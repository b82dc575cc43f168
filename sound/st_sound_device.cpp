// The audio device's shared parts: its stop and the debug drawing helpers.

#include "sound/st_sound_device.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

// Draws the sound debug panel through the handlers in gSoundDebugDraw and stops the current device
// on request. Each drawing helper tests its own handler, so a partly filled table still works. A
// gauge is the box outline plus a filled part.
SSoundDebugDrawHandlers gSoundDebugDraw;

void killSoundImmediately() {
    if (gSoundDevice) gSoundDevice->kill();
}

void CSoundDevice::renderText(CDisplayList* list, int x, int y, CBitFont* font, unsigned int colour,
                              unsigned int flags, const char* format, ...) {
    if (!gSoundDebugDraw.text) return;
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts text longer than 255 characters and still ends it with a zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gSoundDebugDraw.text(list, x, y, font, colour, flags, text);
}

void CSoundDevice::renderGauge(CDisplayList* list, int x, int y, int width, int height, float value,
                               unsigned int colour) {
    renderBox(list, x, y, width, height, colour);
    if (!gSoundDebugDraw.fill) return;
    // Not above 0 includes NaN: an empty gauge.
    const float clamped = !(value > 0.0f) ? 0.0f : value > 1.0f ? 1.0f : value;
    // Rounds to the nearest pixel: 0.26 of a width of 60 is 15.6 and fills 16.
    const int filled = static_cast<int>(std::lround(clamped * static_cast<float>(width)));
    if (filled > 0) gSoundDebugDraw.fill(list, x, y, filled, height, colour);
}

void CSoundDevice::renderBox(CDisplayList* list, int x, int y, int width, int height, unsigned int colour) {
    if (gSoundDebugDraw.box) gSoundDebugDraw.box(list, x, y, width, height, colour);
}
