// The ROM font: a font the host generates itself (nothing is rasterised: each
// glyph is a solid block of its advance's width), in the console's header and
// 4-bit sheet layout. ANSI unless KELVANE_FONT_ENCODING=SJIS.

#include "sdk/os_font.h"
#include "sdk/host.h"
#include "sdk/host_cpu.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFirstChar = 0x20;
constexpr int kLastChar = 0xFF;
constexpr int kSingleGlyphs = kLastChar - kFirstChar + 1; // 224
constexpr int kCell = 24;
constexpr int kAscent = 18;
constexpr int kDescent = 6;
constexpr int kLeading = 24;
constexpr int kSheetPixels = 256;
constexpr int kSheetColumns = kSheetPixels / kCell; // 10
constexpr int kCellsPerSheet = kSheetColumns * kSheetColumns;
constexpr u32 kSheetBytes = kSheetPixels * kSheetPixels / 2; // 4 bits a pixel
constexpr u16 kFormatI4 = 0;
constexpr u32 kHeaderBytes = 64;      // the header, rounded up
constexpr u32 kWidthTableBytes = 256; // one byte a glyph, rounded up
constexpr int kExitBadSetting = 64;

const OSFontHeader* sFont; // the font OSInitFont made last

// The console's setting; the characters are read in the encoding of the font
// made last (the setting's before any is made).
u16 settingEncoding() {
    const char* v = host::setting("FONT_ENCODING");
    if (!v || strcasecmp(v, "ANSI") == 0) return OS_FONT_ENCODE_ANSI;
    if (strcasecmp(v, "SJIS") == 0) return OS_FONT_ENCODE_SJIS;
    std::fprintf(stderr, "KELVANE_FONT_ENCODING=%s: not ANSI or SJIS\n", v);
    host::exitProcess(kExitBadSetting, "unusable setting FONT_ENCODING");
}

u16 encoding() {
    return sFont ? sFont->fontType : settingEncoding();
}

// Glyphs: the single-byte codes 0x20 to 0xFF, and with Shift-JIS one more, the
// full-width glyph that every two-byte code draws with.
int glyphCount(u16 encoding) {
    return kSingleGlyphs + (encoding == OS_FONT_ENCODE_SJIS ? 1 : 0);
}

bool isLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

int advanceOf(int glyph) {
    if (glyph >= kSingleGlyphs) return kCell; // full width
    const char c = static_cast<char>(glyph + kFirstChar);
    if (c == ' ' || std::strchr(".,:;!'|`il", c)) return 6;
    if (std::strchr("mwMW@%", c)) return 18;
    return 12;
}

// The glyph of the character at s and the next character.
const char* glyphAt(const char* s, int* glyph) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (encoding() == OS_FONT_ENCODE_SJIS && isLeadByte(c) && s[1]) {
        *glyph = kSingleGlyphs;
        return s + 2;
    }
    *glyph = c >= kFirstChar ? c - kFirstChar : 0; // control codes draw as a space
    return c ? s + 1 : s;
}

void setPixel(u8* sheet, int x, int y, u8 value) {
    const int tile = (y / 8) * (kSheetPixels / 8) + x / 8;
    u8& b = sheet[tile * 32 + (y % 8) * 4 + (x % 8) / 2];
    b = (x % 2) ? static_cast<u8>((b & 0xF0) | value) : static_cast<u8>((b & 0x0F) | value << 4);
}

} // namespace

u16 OSGetFontEncode() {
    host::boundary();
    return settingEncoding();
}

BOOL OSInitFont(OSFontHeader* font) {
    host::boundary();
    if (!font || (reinterpret_cast<uintptr_t>(font) & 31) != 0) return FALSE;
    const u16 fontEncoding = settingEncoding();
    const int glyphs = glyphCount(fontEncoding);
    const int sheets = (glyphs + kCellsPerSheet - 1) / kCellsPerSheet;
    const u32 size = kHeaderBytes + kWidthTableBytes + static_cast<u32>(sheets) * kSheetBytes;
    static_assert(kHeaderBytes + kWidthTableBytes + 3 * kSheetBytes <= OS_FONT_SIZE_ANSI);

    u8* block = reinterpret_cast<u8*>(font);
    std::memset(block, 0, size);
    OSFontHeader& h = *font;
    h.fontType = fontEncoding;
    h.firstChar = kFirstChar;
    h.lastChar = kLastChar;
    h.invalChar = 0;
    h.ascent = kAscent;
    h.descent = kDescent;
    h.width = kCell;
    h.leading = kLeading;
    h.cellWidth = h.cellHeight = kCell;
    h.sheetSize = kSheetBytes;
    h.sheetFormat = kFormatI4;
    h.sheetColumn = h.sheetRow = kSheetColumns;
    h.sheetWidth = h.sheetHeight = kSheetPixels;
    h.sheetCount = static_cast<u16>(sheets);
    h.widthTable = kHeaderBytes;
    h.sheetImage = kHeaderBytes + kWidthTableBytes;
    h.fontSize = size;
    for (int g = 0; g < glyphs; ++g) {
        const int advance = advanceOf(g);
        block[h.widthTable + g] = static_cast<u8>(advance);
        u8* sheet = block + h.sheetImage + static_cast<u32>(g / kCellsPerSheet) * kSheetBytes;
        const int cx = (g % kCellsPerSheet) % kSheetColumns * kCell;
        const int cy = (g % kCellsPerSheet) / kSheetColumns * kCell;
        for (int y = 0; y < kAscent + kDescent; ++y)
            for (int x = 0; x < advance; ++x) setPixel(sheet, cx + x, cy + y, 0xF);
    }
    sFont = font;
    host::logEvent("font", "%s, %u bytes", h.fontType == OS_FONT_ENCODE_SJIS ? "SJIS" : "ANSI", size);
    return TRUE;
}

const char* OSGetFontWidth(const char* string, s32* width) {
    int glyph = 0;
    const char* next = glyphAt(string, &glyph);
    if (width) *width = advanceOf(glyph);
    return next;
}

const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width) {
    if (!sFont) OSPanic(__FILE__, __LINE__, "OSGetFontTexture: OSInitFont has not been called");
    int glyph = 0;
    const char* next = glyphAt(string, &glyph);
    const u8* block = reinterpret_cast<const u8*>(sFont);
    if (image)
        *image = const_cast<u8*>(block + sFont->sheetImage +
                                 static_cast<u32>(glyph / kCellsPerSheet) * sFont->sheetSize);
    if (x) *x = (glyph % kCellsPerSheet) % kSheetColumns * kCell;
    if (y) *y = (glyph % kCellsPerSheet) / kSheetColumns * kCell;
    if (width) *width = block[sFont->widthTable + glyph];
    return next;
}
