// The game object's on-screen message slots: ten named screen positions, each
// showing one message for a time, fading out over its last second.
#pragma once

#include <cstdint>

#include "render/bitfont.h"

enum EMessageSlot : int32_t {
    eMessageSlotCenter = 0,
    eMessageSlotTopLeft = 1,
    eMessageSlotTopCenter = 2,
    eMessageSlotTopRight = 3,
    eMessageSlotBottomLeft = 4,
    eMessageSlotBottomCenter = 5,
    eMessageSlotBottomRight = 6,
    eMessageSlotCustom = 7,
    eMessageSlotCustom2 = 8,
    eMessageSlotCustom3 = 9,
    eMessageSlotDebug = 10,
    eMessageSlotCount = 11,
};

// The slots the game object keeps, per set.
constexpr int kMessageSlots = 10;

// Default positions by slot value, on a virtual 640 x 480 safe area; a
// negative x centres, a negative y means the lower band.
extern const float gSlotCoords[eMessageSlotCount][2];

struct SOnScreenMessage {
    static constexpr int kTextSize = 256;
    char text[kTextSize];
    float timeLeft; // seconds; 0 = empty
    ETextAlignX alignment;
    CBitFont* font;
    bool boxed;
    uint32_t color; // ARGB
    float x;        // virtual units; negative = centred
    float y;        // virtual units; negative = lower band
    float maxWidth; // 0 or negative = automatic
    float size;

    SOnScreenMessage() { reset(); }
    void reset();
    bool isShowing() const { return timeLeft > 0 && text[0] != 0; }
};

// The fonts messages fall back to; null until the fonts are loaded.
extern CBitFont* gTitleFont;
extern CBitFont* gMediumFont;
