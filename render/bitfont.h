// The engine's bitmap fonts (render/font.h) and the text alignment the game's
// message calls take.
#pragma once

#include "render/font.h"

#include <cstdint>

// Horizontal alignment of a text against its position.
enum ETextAlignX : int32_t {
    eTextAlignLeft = 0,
    eTextAlignCenter = 1,
    eTextAlignRight = 2,
};
