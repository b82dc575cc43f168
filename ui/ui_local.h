// Helpers shared by the widgets and the menu font, private to the UI.
#pragma once

#include <cstdint>

struct SD3DLVertex;

// Draws one quad of four pre-lit vertices with the texture selected in stage 0
// under the widgets' states: blending on with source and destination blend 0,
// no fog, the given primitive flags, cull mode 2, multitexture blend 0, no
// texture transform, texture clamp 3 in stage 0, alpha reference 0. Every
// state it changes is put back afterwards.
void drawWidgetQuad(const SD3DLVertex* vertices, int polyFlags);

// One frame of a pair of auto-repeat counters: each counts the frames its
// direction is held and rests at 9 while it is not, so a press acts at once;
// the press then repeats every 5 frames and, from the 50th count, every 3
// (the count wraps from 500 back to 50). Whether up and down act this frame.
struct SAutoRepeatStep {
    bool up, down;
};
SAutoRepeatStep stepAutoRepeat(int32_t& upCounter, int32_t& downCounter, bool upHeld, bool downHeld);
