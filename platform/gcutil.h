// The system font and the text boxes of the screens that must draw when nothing
// of the game is loaded (the disc-error screens, the loading indicator).
#pragma once

#include <cstdint>

class CStrList;

// The console's built-in font. So far the metrics and state that the screens
// use; glyphs are measured with fixed stand-in metrics until the console font
// and the renderer's glyph drawing arrive.
class CROMFont {
public:
    CROMFont();
    ~CROMFont();
    void init();
    void kill();

    // The colour with its alpha scaled by the alpha factor.
    uint32_t getFontColor() const;
    // Width of the widest line, height of all lines, one line's height.
    float getTextWidth(const char* text) const;
    float getTextHeight(const char* text) const;
    float getMaxCharHeight() const;
    // Left-aligned text from (x, y); drawStringC centres each line on x.
    void drawString(float x, float y, const char* text);
    void drawStringC(float x, float y, const char* text);

    float scale;
    uint32_t color;       // alpha in the top byte, then red, green, blue
    uint32_t shadowColor; // 0: no shadow
    float alphaFactor;
    float shadowOffsetX;
    float shadowOffsetY;
    bool initialised;

private:
    float charAdvance(unsigned char c) const;
};

extern CROMFont* gROMFont;

// A measured text box drawn with the system font.
class CMessage {
public:
    static constexpr uint32_t kDrawn = 1;            // drawn at least once
    static constexpr uint32_t kCenterVertically = 2; // y is the box's middle

    CMessage() = default;
    ~CMessage();
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    // Keeps a copy of the text and measures it at scale 1; the same text again
    // changes nothing.
    void setText(const char* text);
    // Draws each line centred on x from y.
    void drawC(float x, float y);

    float width = 0;
    float height = 0;
    char* text = nullptr;
    uint32_t flags = 0;
};

// Breaks text into balanced lines no wider than width (system font).
void wrapText(const char* text, CStrList& lines, float width);
