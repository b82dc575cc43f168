// The system font and the text boxes of the screens that must draw when nothing
// of the game is loaded (the disc-error screens, the loading indicator).
#pragma once

#include "sdk/os_font.h"

#include <cstdint>

class CStrList;

// Button pictures drawn for tags such as "{A}" in a text.
enum EButtonGlyph : int32_t {
    kWiiDPADUpButton,
    kWiiDPADDownButton,
    kWiiDPADLeftButton,
    kWiiDPADRightButton,
    kWiiAButton,
    kWiiBButton,
    kWii1Button,
    kWii2Button,
    kWiiPlusButton,
    kWiiMinusButton,
    kWiiCButton,
    kWiiZButton,
    kWiiCCAButton,
    kWiiCCBButton,
    kWiiCCXButton,
    kWiiCCYButton,
    kWiiCCLButton,
    kWiiCCRButton,
    kWiiCCZLButton,
    kWiiCCZRButton,
    kWiiGCAButton,
    kWiiGCBButton,
    kWiiGCXButton,
    kWiiGCYButton,
    kWiiGCZButton,
    kWiiGCLButton,
    kWiiGCRButton,
    kButtonGlyphCount
};

// One button tag: its text, the picture's corners in pixels of the button
// texture (reversed corners draw it flipped) and its size factor.
struct SButtonTag {
    const char* tag;
    EButtonGlyph glyph;
    float x0, y0, x1, y1;
    float factor;
};
extern const SButtonTag kButtonTags[kButtonGlyphCount];

// The console's built-in font, drawn glyph by glyph as textured screen quads.
class CROMFont {
public:
    CROMFont();
    ~CROMFont();
    CROMFont(const CROMFont&) = delete;
    CROMFont& operator=(const CROMFont&) = delete;

    void init();
    void kill();

    // The colour with its alpha scaled by the alpha factor.
    uint32_t getFontColor() const;
    // Width of the widest line, height of all lines, one line's height.
    float getTextWidth(const char* text);
    float getTextHeight(const char* text) const;
    float getMaxCharHeight() const;
    // The texture corners (normalised) and size factor of the button tag the
    // text starts with; false when it starts with none.
    bool getButtonTex(const char* text, float& x0, float& y0, float& x1, float& y1, float& factor) const;
    // A button picture at x, centred in the line; returns its width.
    float drawButton(float x, float y, float x0, float y0, float x1, float y1, float factor,
                     bool measureOnly);
    // One glyph cell of the sheet selected last.
    void drawChar(float x, float y, int cellX, int cellY);
    // Left-aligned text from (x, y); drawStringC centres each line on x.
    void drawString(float x, float y, const char* text);
    void drawStringC(float x, float y, const char* text);

    OSFontHeader* fontData; // the font block, MEM1
    float scale;
    uint32_t color;       // alpha in the top byte, then red, green, blue
    uint32_t shadowColor; // 0: no shadow
    float alphaFactor;
    float shadowOffsetX;
    float shadowOffsetY;
    bool initialised;

private:
    // Draws (or only measures) one line's worth of text walking from (x, y);
    // returns the widest line.
    float walk(float x, float y, const char* text, bool draw, bool buttonsToo);
    bool buttonsCached = false; // false: the renderer names and caches the button pictures anew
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
