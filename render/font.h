// Bitmap fonts: glyphs in up to eight textures, described by a ".fnt" text
// file; text is laid out as screen quads batched per texture, measured, fitted
// into a width and wrapped. Characters are UTF-8.
#pragma once

#include "render/texture.h"

#include <cstdint>

class CInStream;
struct SD3DTLVertex;

// One glyph: its UTF-8 bytes, where it sits in which texture, its size and
// vertical offset, and its texture coordinates.
struct SBitFontChar {
    uint8_t code[4]; // unused bytes 0
    uint16_t x, y;
    uint16_t width, height;
    uint16_t texture;
    int16_t yOffset;
    float u1, v1, u2, v2; // top-left, bottom-right
};

// fitText's flags.
constexpr int kFitSkipLeadingSpace = 0x01;
constexpr int kFitTrimTrailingSpace = 0x02;
constexpr int kFitSkipFollowingSpace = 0x04;
constexpr int kFitStopAtLineFeed = 0x08;
constexpr int kFitNeverBreakBack = 0x10;
constexpr int kFitBreakBackIfNotEmpty = 0x20;
constexpr int kFitAppend = 0x40;
// fitText's results.
constexpr int kFitAll = 0, kFitBufferFull = 1, kFitWidthReached = 2, kFitLineFeed = 3;

class CBitFont {
public:
    static constexpr int kMaxTextures = 8;
    static constexpr int kVertexBufferSize = 1000;
    static constexpr int kMaxFonts = 20;
    static constexpr int kDrawBufferSize = 4096; // drawText's copy and drawTextF's text
    // The largest size, offset or spacing in pixels a font file may give (a
    // glyph texture is at most 1,024 texels a side); beyond it the file is corrupt.
    static constexpr int kMaxMetric = 4096;

    CBitFont();
    virtual ~CBitFont();
    CBitFont(const CBitFont&) = delete;
    CBitFont& operator=(const CBitFont&) = delete;

    virtual float getTextWidth(const char* text);
    virtual float getTextHeight(const char* text);

    // Loads "data\<fileName>"; every failure is fatal. True.
    bool loadFnt(const char* fileName);
    // The checking reader behind loadFnt: the font from a stream, false with
    // the fatal message in error (kLoadTextErrorSize characters at most).
    bool readFnt(CInStream& in, const char* fileName, char* error);
    bool loadFntVersion1(CInStream& in, char* error);
    bool loadFntVersion2(CInStream& in, const char* fileName, char* error);
    bool loadFntVersion3(CInStream& in, const char* fileName, char* error);
    void allocFntMem();
    void cache();
    void kill();
    void reset();

    int drawText(const char* text, float x, float y, unsigned int colour, unsigned int shadowColour);
    int drawText(float x, float y, unsigned int colour, unsigned int shadowColour, const char* text) {
        return drawText(text, x, y, colour, shadowColour);
    }
    int drawTextF(float x, float y, unsigned int colour, unsigned int shadowColour, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    int drawTextR(float x, float y, unsigned int colour, unsigned int shadowColour, const char* text);
    int drawTextC(float x, float y, unsigned int colour, unsigned int shadowColour, const char* text);
    int drawTextCScreen(float y, unsigned int colour, unsigned int shadowColour, const char* text);
    void flush();

    float getCharWidth(const char* c);
    int getCharHeight(const char* c);
    static int getCharBytes(const char* c);
    const SBitFontChar* getCharInfo(const char* c) const;

    int fitText(const char* text, char* out, int outSize, float maxWidth, int flags, int* consumed);
    int wrapText(const char* text, char* lines, int lineCount, int lineSize, float maxWidth);
    int wrapText2(const char* text, char* out, int outSize, float maxWidth);

    void setScale(float s);
    void setFontSize(float size);
    int getSpaceWidth() const;
    void setSpaceWidth(int width);
    void selectTexture(int index);
    int drawChar(const char* c, float x, float y, unsigned int colour, unsigned int shadowColour);

    SBitFontChar* charList = nullptr;
    int charCount = 0;
    textureStruct textures[kMaxTextures];
    SD3DTLVertex* vertexBuffer = nullptr; // kVertexBufferSize vertices, 32-byte aligned
    int pendingVertices = 0;
    int pendingTexture = 0;
    int widestChar = 0, tallestChar = 0;
    int lineHeight = 0;
    int charSpacing = 1;
    int lineSpacing = 2;
    int shadowX = 2, shadowY = 1;
    int spaceWidth = 0;
    float vertexZ = 0;
    float vertexRHW = 0;
    float scale = 1.0f;
    float designSize = 12.0f;

private:
    int drawTextPolygon(const char* text, float x, float y, unsigned int colour);
    int highestTexture() const;
    void measureGlyphs(); // the widest and tallest glyph
    bool nameTextures(const char* fileName, char* error);
};

extern CBitFont* gFontList[CBitFont::kMaxFonts];
extern int gFontCount;

// Draws the text every font has queued, in list order.
void flushAllFonts();

// Keeps a font's scale and puts it back through setScale.
class CSaveFontScale {
public:
    explicit CSaveFontScale(CBitFont* f) : font(f), saved(f->scale) {}
    ~CSaveFontScale() { font->setScale(saved); }
    CSaveFontScale(const CSaveFontScale&) = delete;
    CSaveFontScale& operator=(const CSaveFontScale&) = delete;

private:
    CBitFont* font;
    float saved;
};
