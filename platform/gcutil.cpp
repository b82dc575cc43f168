// The system font, text boxes and text wrapping.

#include "platform/gcutil.h"
#include "core/qelheap.h"
#include "core/strlist.h"
#include "platform/gtfo.h"

#include <cstring>

namespace {

// Stand-in metrics of the built-in font: a 24-pixel line, glyph cells 24
// pixels high, every character advancing 12 pixels.
constexpr float kLeading = 24.0f;
constexpr float kAdvance = 12.0f;
constexpr int kMaxCenteredLine = 255; // drawStringC cuts lines here

CROMFont myROMFont;

char* copyText(const char* text) {
    const int n = static_cast<int>(std::strlen(text)) + 1;
    char* copy = static_cast<char*>(ourMalloc(n));
    if (!copy) GTFO("Out of memory");
    std::memcpy(copy, text, static_cast<size_t>(n));
    return copy;
}

} // namespace

CROMFont* gROMFont = &myROMFont;

CROMFont::CROMFont() {
    initialised = false;
    init();
}

CROMFont::~CROMFont() {
    kill();
}

void CROMFont::init() {
    if (initialised) return;
    scale = 1.0f;
    color = 0xFFFFFFFFu;
    shadowColor = 0;
    alphaFactor = 1.0f;
    shadowOffsetX = 2.0f;
    shadowOffsetY = 2.0f;
    initialised = true;
}

void CROMFont::kill() {
    initialised = false;
}

uint32_t CROMFont::getFontColor() const {
    const uint32_t alpha =
        static_cast<uint32_t>(static_cast<int>(alphaFactor * static_cast<float>(color >> 24)));
    return (color & 0x00FFFFFFu) | (alpha & 0xFFu) << 24;
}

float CROMFont::charAdvance(unsigned char) const {
    return kAdvance;
}

float CROMFont::getTextWidth(const char* text) const {
    float widest = 0, line = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            line = 0;
            continue;
        }
        line += charAdvance(static_cast<unsigned char>(*p)) * scale;
        if (line > widest) widest = line;
    }
    return widest;
}

float CROMFont::getTextHeight(const char* text) const {
    int lines = 1;
    for (const char* p = text; *p; ++p)
        if (*p == '\n') ++lines;
    return static_cast<float>(lines) * kLeading * scale;
}

float CROMFont::getMaxCharHeight() const {
    return kLeading * scale;
}

void CROMFont::drawString(float, float, const char*) {
    // Glyphs go to the screen once the renderer can draw them.
}

void CROMFont::drawStringC(float x, float y, const char* text) {
    char line[kMaxCenteredLine + 1];
    const char* p = text;
    while (*p) {
        int n = 0;
        while (p[n] && p[n] != '\n' && n < kMaxCenteredLine) ++n;
        std::memcpy(line, p, static_cast<size_t>(n));
        line[n] = 0;
        drawString(x - getTextWidth(line) / 2, y, line);
        y += kLeading * scale;
        p += n;
        if (*p == '\n') ++p;
    }
}

CMessage::~CMessage() {
    ourFree(text);
}

void CMessage::setText(const char* newText) {
    const bool newEmpty = !newText || !*newText;
    if ((!text && newEmpty) || (text && newText && std::strcmp(text, newText) == 0)) return;
    ourFree(text);
    text = nullptr;
    width = height = 0;
    if (newEmpty) return;
    text = copyText(newText);
    const float saved = gROMFont->scale;
    gROMFont->scale = 1.0f;
    width = gROMFont->getTextWidth(text);
    height = gROMFont->getTextHeight(text);
    gROMFont->scale = saved;
}

void CMessage::drawC(float x, float y) {
    flags |= kDrawn;
    if (!text || !*text) return;
    if (flags & kCenterVertically) y -= height * gROMFont->scale / 2;
    gROMFont->drawStringC(x, y, text);
}

void wrapText(const char* text, CStrList& lines, float width) {
    char* copy = copyText(text);
    for (int pass = 1;; ++pass) {
        lines.removeAll();
        float narrowest = -1;
        char* p = copy;
        while (*p) {
            char* lineStart = p;
            char* lastSpace = nullptr;
            char* q = p;
            for (;;) {
                char* sep = q;
                while (*sep && *sep != ' ' && *sep != '\n') ++sep;
                const char saved = *sep;
                *sep = 0;
                const float w = gROMFont->getTextWidth(lineStart);
                if (w <= width) {
                    if (saved == ' ') {
                        *sep = saved;
                        lastSpace = sep;
                        q = sep + 1;
                        continue;
                    }
                    lines.add(lineStart); // a newline or the end ends the line here
                    if (w > 0 && (narrowest < 0 || w < narrowest)) narrowest = w;
                    *sep = saved;
                    p = saved ? sep + 1 : sep;
                    break;
                }
                if (!lastSpace) GTFO("wrapText message string too long: \"%s\"", lineStart);
                *sep = saved;
                *lastSpace = 0;
                lines.add(lineStart);
                const float lw = gROMFont->getTextWidth(lineStart);
                if (lw > 0 && (narrowest < 0 || lw < narrowest)) narrowest = lw;
                *lastSpace = ' ';
                p = lastSpace + 1;
                break;
            }
        }
        width *= 0.9f;
        if (!(narrowest >= 0 && narrowest < 0.2f * width && pass < 5)) break;
    }
    ourFree(copy);
}
