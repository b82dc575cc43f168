// The engine's bitmap fonts. So far the names the game's message calls take.
#pragma once

#include <cstdint>

class CBitFont;

// Horizontal alignment of a text against its position.
enum ETextAlignX : int32_t {
    eTextAlignLeft = 0,
    eTextAlignCenter = 1,
    eTextAlignRight = 2,
};
