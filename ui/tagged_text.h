// Tagged text: a text with markup between "@@" pairs (line breaks, colour
// changes, controller-button names) laid out as coloured runs wrapped to a
// width, positioned by alignment and drawn with a bitmap font.
#pragma once

#include <cstdint>

#include "core/qearray.h"
#include "render/bitfont.h"

// Vertical alignment of a laid-out block against its position.
enum ETextAlignY : int32_t {
    eTextAlignTop = 0,
    eTextAlignMiddle = 1,
    eTextAlignBottom = 2,
};

// One laid-out run of text.
class CTaggedTextElement {
public:
    static constexpr int kTextSize = 128;

    CTaggedTextElement() { setDefaults(); }
    void setDefaults();
    // Draws the text with its font, the alphas scaled by the opacity.
    void render() const;

    int32_t x, y; // top-left corner in screen pixels, filled by position
    int32_t width, height;
    int32_t line;
    int32_t kind; // 0 = text
    uint32_t color;
    float opacity;
    CBitFont* font;
    uint32_t shadowColor;
    char text[kTextSize];
};

class CTaggedTextParser {
public:
    // What parse's error buffer must hold.
    static constexpr int kErrorSize = 256;

    CTaggedTextParser() { setDefaults(); }
    ~CTaggedTextParser() { elements.freeMemory(); }
    CTaggedTextParser(const CTaggedTextParser&) = delete;
    CTaggedTextParser& operator=(const CTaggedTextParser&) = delete;

    void setDefaults();
    void setFont(CBitFont* f) { font = f; }
    void setOpacity(float o) { opacity = o; }
    void setColor(unsigned int c) { color = c; }
    void setShadowColor(unsigned int c) { shadowColor = c; }

    // Appends the elements of the text, wrapped to the width; 1, or 0 with the
    // message in error (kErrorSize bytes) and the elements made so far kept.
    int parse(const char* text, int width, char* error);
    // Places every element in the band of the given width at x and below,
    // around or above y.
    void position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY);
    // Draws every element in list order.
    void render();

    Array<CTaggedTextElement> elements;
    CBitFont* font;
    float opacity;
    uint32_t color;
    uint32_t shadowColor;
};
