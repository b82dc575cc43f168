// The system font, text boxes and text wrapping.

#include "platform/gcutil.h"
#include "core/qelheap.h"
#include "core/strlist.h"
#include "platform/gtfo.h"
#include "platform/system_screen.h"
#include "sdk/os.h"

#include <cmath>
#include <cstring>
#include <utility>

// Draws and measures text in the console's built-in font, with button pictures set inline for tags
// such as "{A}". One routine, walk, both measures and draws, so the widths used for centring and
// wrapping agree with what reaches the screen. Output goes through the handlers in
// gSystemScreenRenderer, which do nothing until real ones are registered. CMessage and wrapText
// share the single font behind gROMFont, so the scale set there affects them too, and the font
// must be initialised before any measuring or drawing.
const SButtonTag kButtonTags[kButtonGlyphCount] = {
    {"{^}", kWiiDPADUpButton, 226, 50, 253, 73, 1},
    {"{v}", kWiiDPADDownButton, 226, 73, 253, 50, 1},
    {"{<}", kWiiDPADLeftButton, 253, 81, 228, 107, 1},
    {"{>}", kWiiDPADRightButton, 228, 81, 253, 107, 1},
    {"{A}", kWiiAButton, 0, 57, 37.5f, 93.5f, 1},
    {"{B}", kWiiBButton, 38, 57, 72.5f, 98.5f, 1},
    {"{1}", kWii1Button, 91, 38, 118.5f, 65.5f, 1.2f},
    {"{2}", kWii2Button, 119, 38, 146.5f, 65.5f, 1.2f},
    {"{+}", kWiiPlusButton, 72, 38, 90, 56, 1.65f},
    {"{-}", kWiiMinusButton, 51, 38, 70.5f, 56.5f, 1.65f},
    {"{C}", kWiiCButton, 147, 38, 185.5f, 65.5f, 1},
    {"{Z}", kWiiZButton, 73, 66, 110.5f, 101.5f, 1},
    {"{a}", kWiiCCAButton, 149, 66, 186.5f, 103.5f, 1},
    {"{b}", kWiiCCBButton, 111, 66, 148.5f, 103.5f, 1},
    {"{x}", kWiiCCXButton, 187, 38, 224.5f, 75.5f, 1},
    {"{y}", kWiiCCYButton, 187, 76, 224.5f, 113.5f, 1},
    {"{L}", kWiiCCLButton, 81, 107, 131.5f, 124.5f, 1.2f},
    {"{R}", kWiiCCRButton, 133, 107, 183.5f, 124.5f, 1.2f},
    {"{ZL}", kWiiCCZLButton, 0, 95, 38.5f, 122.5f, 1},
    {"{ZR}", kWiiCCZRButton, 39, 99, 77.5f, 126.5f, 1},
    {"{GA}", kWiiGCAButton, 0, 0, 37.5f, 37.5f, 1},
    {"{GB}", kWiiGCBButton, 38, 5, 65.5f, 32.5f, 1.15f},
    {"{GX}", kWiiGCXButton, 66, 0, 89.5f, 37.5f, 1},
    {"{GY}", kWiiGCYButton, 90, 0, 124.5f, 23.5f, 1},
    {"{GZ}", kWiiGCZButton, 0, 38, 50.5f, 55.5f, 1},
    {"{GL}", kWiiGCLButton, 125, 4, 177.5f, 37.5f, 1},
    {"{GR}", kWiiGCRButton, 178, 4, 230.5f, 37.5f, 1},
};

namespace {

constexpr int kMaxCenteredLine = 255; // drawStringC draws longer lines in pieces
constexpr float kButtonGlyphSize = 0.74f;
// Button texture coordinates are pixels divided by these (not by 256 and 128).
constexpr float kButtonTexWidth = 255.0f;
constexpr float kButtonTexHeight = 127.0f;

// Its constructor allocates from the engine heap during static initialisation, so the heaps must
// already have their arenas when this object is built.
CROMFont myROMFont;

// The caller owns the copy and releases it with ourFree. The text must not be null.
char* copyText(const char* text) {
    const int n = static_cast<int>(std::strlen(text)) + 1;
    char* copy = static_cast<char*>(ourMalloc(n));
    if (!copy) GTFO("Out of memory");
    std::memcpy(copy, text, static_cast<size_t>(n));
    return copy;
}

// Text reaches the screen as pre-transformed quads through the renderer: a
// sheet of the font or the button texture bound, the constant colour white
// with blending on, each quad at the next 2-D depth.

} // namespace

CROMFont* gROMFont = &myROMFont;

namespace {

// The handlers of the platform's own screens until the renderer and the game
// register theirs.
int noScreenSize() {
    return 0;
}
void noCall() {}
void noClear(int) {}
// Writes all four values, so a caller that saves the window and restores it later never handles
// uninitialised floats.
void noGetWindow(float* x1, float* y1, float* x2, float* y2) {
    *x1 = *y1 = *x2 = *y2 = 0;
}
void noSetWindow(float, float, float, float) {}
int noBlending(int) {
    return 0;
}
uint8_t noLock(uint8_t) {
    return 0;
}
bool noSwitch(bool) {
    return false;
}
int noReinit(bool) {
    return 0;
}
GXRenderModeObj* noRenderMode() {
    return nullptr;
}
void* noFrameBuffer() {
    return nullptr;
}
SScreenRenderState noSaveState() {
    return {};
}
void noRestoreState(const SScreenRenderState&) {}
void noLoadingTexture(ELoadingTexture, const char*) {}
void noLoadingBackground(void*, void*) {}
void noLoadingIcon(int) {}
STextRenderState noBeginText() {
    return {};
}
void noEndText(const STextRenderState&) {}
void noFontSheet(void*, OSFontHeader*) {}
void noButtonTexture(bool) {}
void noScreenQuad(float, float, float, float, float, float, float, float, uint32_t) {}
void noPause(bool) {}
// Leaves two valid empty strings in the caller's buffers.
void noLoadingTexts(char* title, char* description) {
    title[0] = description[0] = 0;
}

} // namespace

// Filled by position, so the order here must follow the struct's fields. Each listed slot has a
// do-nothing handler, which lets callers in this code call through the table without testing for
// null.
SSystemScreenRenderer gSystemScreenRenderer = {noScreenSize,   noScreenSize,     noCall,
                                               noCall,         noCall,           noClear,
                                               noCall,         noCall,           noGetWindow,
                                               noSetWindow,    noBlending,       noLock,
                                               noSwitch,       noCall,           noReinit,
                                               noRenderMode,   noFrameBuffer,    noSaveState,
                                               noRestoreState, noLoadingTexture, noLoadingBackground,
                                               noLoadingIcon,  noBeginText,      noEndText,
                                               noFontSheet,    noButtonTexture,  noScreenQuad};
SSystemScreenGame gSystemScreenGame = {noCall, noPause, noPause, noCall, noLoadingTexts};

// The flag has to be cleared before init(), which returns at once when it is set.
CROMFont::CROMFont() {
    fontData = nullptr;
    initialised = false;
    init();
}

CROMFont::~CROMFont() {
    kill();
}

// Does nothing on a font already initialised; after kill() it loads the font again and puts scale,
// colours and shadow offsets back to their defaults.
void CROMFont::init() {
    if (initialised) return;
    // The Japanese font needs a much larger block than the Latin one, so the size follows the
    // console's font encoding.
    const int size = OSGetFontEncode() == OS_FONT_ENCODE_SJIS ? OS_FONT_SIZE_SJIS : OS_FONT_SIZE_ANSI;
    fontData = static_cast<OSFontHeader*>(ourMemAlign(32, size));
    if (!fontData) OSPanic(__FILE__, __LINE__, "Ins. memory to load ROM font.");
    if (!OSInitFont(fontData))
        OSPanic(__FILE__, __LINE__, "ROM font is available in boot ROM ver 0.8 or later.");
    scale = 1.0f;
    color = 0xFFFFFFFFu;
    shadowColor = 0;
    alphaFactor = 1.0f;
    shadowOffsetX = 2.0f;
    shadowOffsetY = 2.0f;
    // Makes the next button drawn ask the renderer to set its pictures up afresh.
    buttonsCached = false;
    initialised = true;
}

// Measuring and drawing read fontData without a test, so neither may be used again until init()
// has run.
void CROMFont::kill() {
    ourFree(fontData);
    fontData = nullptr;
    initialised = false;
}

// The scaled alpha is truncated: 255 at a factor of 0.5 gives 127, so opaque white becomes
// 0x7FFFFFFF. Keep the factor between 0 and 1, because the mask keeps the low byte and does not
// clamp.
uint32_t CROMFont::getFontColor() const {
    const uint32_t alpha =
        static_cast<uint32_t>(static_cast<int>(alphaFactor * static_cast<float>(color >> 24)));
    return (color & 0x00FFFFFFu) | (alpha & 0xFFu) << 24;
}

bool CROMFont::getButtonTex(const char* text, float& x0, float& y0, float& x1, float& y1,
                            float& factor) const {
    if (text[0] != '{') return false;
    // The array is sized by kButtonGlyphCount, so a new glyph needs a row here as well; a missing
    // row would leave a null tag for strlen to read.
    for (const SButtonTag& t : kButtonTags) {
        // The closing brace is part of the comparison, so "{Z}" cannot match "{ZL}" and the order
        // of the rows does not matter. Case counts: "{a}" and "{A}" are different buttons.
        if (std::strncmp(text, t.tag, std::strlen(t.tag)) != 0) continue;
        x0 = t.x0 / kButtonTexWidth;
        y0 = t.y0 / kButtonTexHeight;
        x1 = t.x1 / kButtonTexWidth;
        y1 = t.y1 / kButtonTexHeight;
        factor = kButtonGlyphSize * t.factor;
        return true;
    }
    return false;
}

float CROMFont::drawButton(float x, float y, float x0, float y0, float x1, float y1, float factor,
                           bool measureOnly) {
    // Turns the normalised span back into pixels. The absolute value is needed for flipped
    // pictures: "{v}" runs from y 73 to 50 and must still be 23 pixels high before scaling.
    const float width = std::fabs(x1 - x0) * kButtonTexWidth * scale * factor;
    const float height = std::fabs(y1 - y0) * kButtonTexHeight * scale * factor;
    if (!measureOnly) {
        const float lineHeight = static_cast<float>(fontData->ascent + fontData->descent) * scale;
        // A picture taller than the line gets a negative offset and sticks out equally above and
        // below.
        const float top = y + (lineHeight - height) / 2;
        gSystemScreenRenderer.bindButtonTexture(!buttonsCached);
        buttonsCached = true;
        // Forces red, green and blue to white and keeps only the font's alpha, so a picture shows
        // its own colours yet fades with the text.
        gSystemScreenRenderer.drawScreenQuad(x, top, x + width, top + height, x0, y0, x1, y1,
                                             getFontColor() | 0x00FFFFFFu);
    }
    return width;
}

// Covers the whole cell, not just the character's advance width; walk moves the pen by the
// advance.
void CROMFont::drawChar(float x, float y, int cellX, int cellY) {
    const OSFontHeader& f = *fontData;
    const float sheetWidth = f.sheetWidth, sheetHeight = f.sheetHeight;
    gSystemScreenRenderer.drawScreenQuad(
        x, y, x + f.cellWidth * scale, y + static_cast<float>(f.ascent + f.descent) * scale,
        static_cast<float>(cellX) / sheetWidth, static_cast<float>(cellY) / sheetHeight,
        static_cast<float>(cellX + f.cellWidth) / sheetWidth,
        static_cast<float>(cellY + f.cellHeight) / sheetHeight, getFontColor());
}

// With draw set but buttonsToo clear, buttons are only measured, yet the pen still moves past
// them, which keeps shadow text aligned with the text above it. A brace that starts no known tag
// is handled as an ordinary character.
float CROMFont::walk(float x, float y, const char* text, bool draw, bool buttonsToo) {
    float pen = 0, widest = 0;
    const float leading = static_cast<float>(fontData->leading) * scale;
    for (const char* p = text; *p;) {
        float x0, y0, x1, y1, factor;
        if (getButtonTex(p, x0, y0, x1, y1, factor)) {
            pen += drawButton(x + pen, y, x0, y0, x1, y1, factor, !(draw && buttonsToo));
            const char* close = std::strchr(p, '}');
            p = close ? close + 1 : p + std::strlen(p);
        } else if (*p == '\n') {
            pen = 0;
            y += leading;
            ++p;
        } else if (draw) {
            void* sheet = nullptr;
            s32 cellX = 0, cellY = 0, width = 0;
            // Returns the position after the character, which may take more than one byte, so p
            // must not simply be incremented.
            p = OSGetFontTexture(p, &sheet, &cellX, &cellY, &width);
            // Bound again for each glyph, since characters can lie on different sheets and a
            // button may have bound its own texture in between.
            gSystemScreenRenderer.bindFontSheet(sheet, fontData);
            drawChar(x + pen, y, cellX, cellY);
            pen += static_cast<float>(width) * scale;
        } else {
            s32 width = 0;
            p = OSGetFontWidth(p, &width);
            pen += static_cast<float>(width) * scale;
        }
        // Checked after each step because a newline resets the pen; the widest line so far
        // survives in widest.
        if (pen > widest) widest = pen;
    }
    return widest;
}

float CROMFont::getTextWidth(const char* text) {
    return walk(0, 0, text, false, false);
}

// Counts newlines plus one, so an empty string is one line high and a trailing newline adds a
// line.
float CROMFont::getTextHeight(const char* text) const {
    int lines = 1;
    for (const char* p = text; *p; ++p)
        if (*p == '\n') ++lines;
    return static_cast<float>(lines) * getMaxCharHeight();
}

float CROMFont::getMaxCharHeight() const {
    return static_cast<float>(fontData->leading) * scale;
}

void CROMFont::drawString(float x, float y, const char* text) {
    if (shadowColor != 0) {
        // The shadow pass: the same text in the shadow colour, its button
        // pictures only measured.
        std::swap(color, shadowColor);
        const STextRenderState saved = gSystemScreenRenderer.beginText();
        walk(x + shadowOffsetX, y + shadowOffsetY, text, true, false);
        gSystemScreenRenderer.endText(saved);
        // Swapping back restores the caller's colours and gives the main pass, drawn second to lie
        // over the shadow, the text colour.
        std::swap(color, shadowColor);
    }
    const STextRenderState saved = gSystemScreenRenderer.beginText();
    walk(x, y, text, true, true);
    gSystemScreenRenderer.endText(saved);
}

// Each line is copied out so it can be measured alone: one 80 wide, centred on 320, starts at 280.
// A 300-character line becomes pieces of 255 and 45, each centred on its own row.
void CROMFont::drawStringC(float x, float y, const char* text) {
    char line[kMaxCenteredLine + 1];
    const char* p = text;
    while (*p) {
        int n = 0;
        while (p[n] && p[n] != '\n' && n < kMaxCenteredLine) ++n;
        std::memcpy(line, p, static_cast<size_t>(n));
        line[n] = 0;
        drawString(x - getTextWidth(line) / 2, y, line);
        y += getMaxCharHeight();
        p += n;
        // Only a newline is skipped; after a cut at the length limit the next piece starts with
        // the very next character.
        if (*p == '\n') ++p;
    }
}

// --- text boxes -----------------------------------------------------------------------

CMessage::~CMessage() {
    ourFree(text);
}

void CMessage::setText(const char* newText) {
    const bool newEmpty = !newText || !*newText;
    // Null and "" both mean no text, and an empty string is never stored.
    if ((!text && newEmpty) || (text && newText && std::strcmp(text, newText) == 0)) return;
    // The old text is freed before the new one is copied, so newText must not point into the
    // middle of the current text.
    ourFree(text);
    text = nullptr;
    width = height = 0;
    if (newEmpty) return;
    text = copyText(newText);
    const float saved = gROMFont->scale;
    // The stored size is independent of the current scale; drawC applies the scale in force when
    // it draws.
    gROMFont->scale = 1.0f;
    width = gROMFont->getTextWidth(text);
    height = gROMFont->getTextHeight(text);
    gROMFont->scale = saved;
}

void CMessage::drawC(float x, float y) {
    flags |= kDrawn;
    if (!text || !*text) return;
    // A box 40 high drawn at scale 1.5 moves up by 40 * 1.5 / 2 = 30.
    if (flags & kCenterVertically) y -= height * gROMFont->scale / 2;
    gROMFont->drawStringC(x, y, text);
}

// --- wrapping -------------------------------------------------------------------------

namespace {

// One greedy pass over the text (spaces and newlines separate words). Fills
// the list and the narrowest non-empty line's width; false, with the line that
// starts with the word, when a word alone is wider than the width.
bool wrapPass(char* text, CStrList& lines, float width, float& narrowest, const char*& tooWide) {
    lines.removeAll();
    // Minus one means no line with any width yet; blank lines are kept in the list but do not
    // count as narrowest.
    narrowest = -1;
    auto keep = [&](const char* line) {
        lines.add(line);
        const float w = gROMFont->getTextWidth(line);
        if (w > 0 && (narrowest < 0 || w < narrowest)) narrowest = w;
    };
    char* p = text;
    while (*p) {
        char* lineStart = p;
        // The last space up to which the line is known to fit, and so the place to break when the
        // next word does not.
        char* lastSpace = nullptr;
        char* q = p;
        for (;;) {
            char* sep = q;
            while (*sep && *sep != ' ' && *sep != '\n') ++sep;
            const char saved = *sep;
            *sep = 0;
            // Measures the whole line from its start, with the separator temporarily replaced by a
            // terminator. This is why the text must be writable and the separator put back
            // afterwards.
            const bool fits = gROMFont->getTextWidth(lineStart) <= width;
            if (fits && saved == ' ') {
                *sep = saved;
                lastSpace = sep;
                q = sep + 1;
                continue;
            }
            if (fits) { // a newline or the end ends the line here
                keep(lineStart);
                *sep = saved;
                // Steps over a newline but stays on the final terminator, which ends the outer
                // loop.
                p = saved ? sep + 1 : sep;
                break;
            }
            if (!lastSpace) {
                tooWide = lineStart; // left cut at the separator for the report
                return false;
            }
            *sep = saved;
            *lastSpace = 0;
            keep(lineStart);
            *lastSpace = ' ';
            // The space at the break is dropped: if "one two three" fits only up to "two", the
            // lines are "one two" and "three".
            p = lastSpace + 1;
            break;
        }
    }
    return true;
}

} // namespace

// Repeats the wrap with a width 10% smaller while some line is very short, which evens the lines
// out. Widths are measured at the font's current scale, so set the drawing scale first.
void wrapText(const char* text, CStrList& lines, float width) {
    // wrapPass writes terminators into its text, so it works on a private copy. tooWide points
    // into that copy, which must outlive the error report.
    char* copy = copyText(text);
    CStrList previous;
    for (int pass = 1;; ++pass) {
        float narrowest = -1;
        const char* tooWide = nullptr;
        if (!wrapPass(copy, lines, width, narrowest, tooWide)) {
            // Only a word wider than the width asked for is an error; a
            // narrower pass that meets one keeps the lines of the pass before.
            if (pass == 1) GTFO("wrapText message string too long: \"%s\"", tooWide);
            lines = previous;
            break;
        }
        width *= 0.9f;
        // The width has already shrunk here: from 400 it is 360, so a narrowest line under 72
        // causes another pass. Text without any visible line stops at once, and the fifth pass is
        // final whatever its result.
        if (!(narrowest >= 0 && narrowest < 0.2f * width && pass < 5)) break;
        // Kept as the fallback, because a failed pass leaves lines only partly filled.
        previous = lines;
    }
    ourFree(copy);
}
