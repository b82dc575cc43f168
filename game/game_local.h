// Helpers shared by the game object's own files.
#pragma once

#include <cstdint>

struct textureStruct;

// A screen rectangle in 2-D units, drawn as the HUD draws its flat polygons:
// default material states, stage 0 unclamped, the texture (the stock white
// one when null), alpha blending; nothing when it has no area, is wholly
// transparent or lies off the window.
struct SScreenQuad {
    float x, y, width, height;
    float u1 = 0, v1 = 0, u2 = 1, v2 = 1; // top-left, bottom-right
    uint32_t colour = 0xFFFFFFFFu;        // ARGB
    textureStruct* texture = nullptr;
};
void drawScreenQuad(const SScreenQuad& quad);
