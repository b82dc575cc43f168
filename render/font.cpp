// Bitmap fonts: the ".fnt" reader, glyph textures, quads batched per texture,
// measuring, fitting and wrapping.

#include "render/font.h"

#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/strutil.h"
#include "platform/gtfo.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/vertex_desc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Turns font files into glyph lists sorted by character bytes, and uses them to measure, wrap and
// draw text. loadFnt reads the file through readFnt and the parser for its version, names the
// textures and lists the font; cache then loads the textures and fills in missing texture
// coordinates. In polygon mode drawText only queues quads in the font's vertex buffer, and they
// reach the renderer when the texture changes, the buffer fills or a flush is called. Measuring
// and drawing find their glyphs through getCharInfo, whose binary search depends on the list's
// order.
CBitFont* gFontList[CBitFont::kMaxFonts];
// Entries 0 to gFontCount - 1 are in use without gaps. The list does not own the fonts: loadFnt
// enters a font once and kill takes it out.
int gFontCount;

namespace {

constexpr int kLineSize = 512;
// Limits the glyph count a version 3 file may claim, before memory is asked for.
constexpr int kMaxGlyphs = 65536;

bool isSpace(unsigned char c) {
    // The parameter is unsigned so that bytes from 0x80 up do not become negative table indices.
    return (gCharTypeTable[c] & kCharTypeSpace) != 0;
}

// The bytes of the character at c that lie before the terminator.
int boundedCharBytes(const char* c) {
    const int n = CBitFont::getCharBytes(c);
    // Starts at 1, so a loop stepping by this result moves on even at a broken byte. A three-byte
    // lead with one byte left before the terminator gives 2, and the loop lands on the terminator
    // instead of beyond it.
    int i = 1;
    while (i < n && c[i] != 0) ++i;
    return i;
}

// Longer messages are cut; error must have room for kLoadTextErrorSize characters.
void setError(char* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setError(char* error, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, kLoadTextErrorSize, format, args);
    va_end(args);
}

// Reads one line; false at the end of the data.
bool nextLine(CInStream& in, char* line) {
    return in.getLine(line, kLineSize) >= 0;
}

// Checked before a number is stored in a 16-bit glyph field, where 65536 would wrap to 0.
bool fitsU16(int v) {
    return v >= 0 && v <= 0xFFFF;
}
bool fitsS16(int v) {
    return v >= -0x8000 && v <= 0x7FFF;
}

bool metricFits(int v, int lowest) {
    return v >= lowest && v <= CBitFont::kMaxMetric;
}

// Measures leave floating point through here: a scale or a text large enough
// to pass the range of int gives its nearest end rather than a wild value.
int clampToInt(double v) {
    // std::clamp would let a NaN through, and converting that to int is undefined.
    if (std::isnan(v)) return 0;
    // Clamped as double because float cannot hold INT_MAX exactly: it would round up to a value
    // out of range.
    return static_cast<int>(std::clamp(v, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The font's sizes, spacings and offsets lie within kMaxMetric pixels; those
// that are sizes are not negative. Measuring and drawing then stay far inside
// the range of int at any sensible scale.
bool metricsFit(const CBitFont& f) {
    constexpr int kSigned = -CBitFont::kMaxMetric;
    if (!metricFits(f.charSpacing, kSigned) || !metricFits(f.lineHeight, 0) ||
        !metricFits(f.lineSpacing, kSigned) || !metricFits(f.shadowX, kSigned) ||
        !metricFits(f.shadowY, kSigned) || !metricFits(f.tallestChar, 0) || !metricFits(f.widestChar, 0))
        return false;
    for (int i = 0; i < f.charCount; ++i) {
        const SBitFontChar& c = f.charList[i];
        if (!metricFits(c.width, 0) || !metricFits(c.height, 0) || !metricFits(c.yOffset, kSigned))
            return false;
    }
    return true;
}

} // namespace

CBitFont::CBitFont() {
    reset();
}

CBitFont::~CBitFont() {
    kill();
}

// Only sets values and frees nothing, so kill releases the memory first. The spacings and shadow
// offsets set here also serve as defaults when a font file's header line gives fewer numbers.
void CBitFont::reset() {
    charList = nullptr;
    charCount = 0;
    for (textureStruct& t : textures) t = textureStruct{};
    vertexBuffer = nullptr;
    pendingVertices = pendingTexture = 0;
    widestChar = tallestChar = 0;
    lineHeight = 0;
    charSpacing = 1;
    lineSpacing = 2;
    shadowX = 2, shadowY = 1;
    spaceWidth = 0;
    vertexZ = vertexRHW = 0;
    scale = 1.0f;
    designSize = 12.0f;
}

// Quads still queued are dropped, not drawn. Since reset clears the pointers, a second call, such
// as the destructor's after an explicit kill, frees nothing twice.
void CBitFont::kill() {
    for (int i = 0; i < gFontCount; ++i)
        if (gFontList[i] == this) {
            // Closes the gap so the remaining fonts keep their order, which is also the order
            // flushAllFonts draws in.
            for (int j = i + 1; j < gFontCount; ++j) gFontList[j - 1] = gFontList[j];
            gFontList[--gFontCount] = nullptr;
            break;
        }
    if (vertexBuffer) ourFree(vertexBuffer);
    if (charList) ourFree(charList);
    reset();
}

void CBitFont::allocFntMem() {
    // Replacing the buffer discards the quads queued in it, hence the count of 0 below.
    if (vertexBuffer) ourFree(vertexBuffer);
    vertexBuffer = static_cast<SD3DTLVertex*>(
        ourMemAlign(32, kVertexBufferSize * static_cast<int>(sizeof(SD3DTLVertex))));
    if (!vertexBuffer) GTFO("Out of memory");
    pendingVertices = 0;
}

// --- loading ------------------------------------------------------------------------------
//
// Every number of a font file is scanned with a field width of nine
// characters ("%9d", "%8x"): no value such a field holds passes the range of
// int, and a longer number stops the scan like any other mismatch.

bool CBitFont::loadFnt(const char* fileName) {
    // Lets the same object load another font without leaking the old glyphs.
    if (charList) ourFree(charList);
    charList = nullptr;
    charCount = 0;
    CInStreamFile in;
    if (!in.open("data", fileName, eFileModeText)) GTFO("Can't open %s", fileName);
    char error[kLoadTextErrorSize];
    const bool ok = readFnt(in, fileName, error);
    in.close();
    // A font whose read failed on the disc is not called corrupt.
    if (!ok && in.readFailed()) GTFO("'%s': %s", in.name(), kDiscReadFailed);
    if (!ok) GTFO("%s", error);
    allocFntMem();
    bool listed = false;
    // A reloaded font is already listed. A second entry would outlive the font, because kill
    // removes just one.
    for (int i = 0; i < gFontCount; ++i) listed |= gFontList[i] == this;
    if (!listed) {
        if (gFontCount >= kMaxFonts) GTFO("Too many fonts");
        gFontList[gFontCount++] = this;
    }
    return true;
}

bool CBitFont::readFnt(CInStream& in, const char* fileName, char* error) {
    // Corrupt content is reported through error and a false result, with no glyph list left
    // behind. Running out of memory in a parser is fatal instead.
    if (charList) ourFree(charList);
    charList = nullptr;
    charCount = 0;
    char line[kLineSize];
    int version = 0;
    // The first line is read and ignored; the version number stands on the second.
    if (!nextLine(in, line) || !nextLine(in, line) || std::sscanf(line, "%9d", &version) != 1) {
        setError(error, "%s is corrupt", fileName);
        return false;
    }
    bool ok;
    switch (version) {
    case 1:
        ok = loadFntVersion1(in, error);
        break;
    case 2:
        ok = loadFntVersion2(in, fileName, error);
        break;
    case 3:
        ok = loadFntVersion3(in, fileName, error);
        break;
    default:
        setError(error, "%s is corrupt", fileName);
        ok = false;
    }
    // Checked here once for every version, after the parser has filled in the glyphs and header
    // values.
    if (ok && !metricsFit(*this)) {
        setError(error, "%s is corrupt", fileName);
        ok = false;
    }
    if (!ok) {
        if (charList) ourFree(charList);
        charList = nullptr;
        charCount = 0;
        return false;
    }
    vertexZ = 1.1f;
    // The reciprocal of vertexZ; change the two together.
    vertexRHW = 1.0f / 1.1f;
    const int highest = highestTexture();
    // Must come before nameTextures, which writes one texture slot for each index up to the
    // highest.
    if (highest >= kMaxTextures) {
        setError(error, "Too many textures for font %s - had %d, max is %d", fileName, highest + 1,
                 kMaxTextures);
    } else if (nameTextures(fileName, error)) {
        return true;
    }
    if (charList) ourFree(charList);
    charList = nullptr;
    charCount = 0;
    return false;
}

void CBitFont::measureGlyphs() {
    // For versions 1 and 2, whose files do not state these sizes; version 3 reads them from its
    // header.
    widestChar = tallestChar = 0;
    for (int i = 0; i < charCount; ++i) {
        widestChar = std::max<int>(widestChar, charList[i].width);
        tallestChar = std::max<int>(tallestChar, charList[i].height);
    }
}

int CBitFont::highestTexture() const {
    // An empty font also gives 0, so it still gets one texture name.
    int highest = 0;
    for (int i = 0; i < charCount; ++i) highest = std::max<int>(highest, charList[i].texture);
    return highest;
}

bool CBitFont::nameTextures(const char* fileName, char* error) {
    for (textureStruct& t : textures) t = textureStruct{};
    char base[kFilePathSize];
    std::snprintf(base, sizeof base, "%s", fileName);
    const int highest = highestTexture();
    char name[kFilePathSize + 8];
    for (int i = 0; i <= highest; ++i) {
        // With one texture, "menu.fnt" gives "menu.tga". With several it gives "menu00.tga",
        // "menu01.tga" and so on, matching the glyphs' texture indices.
        if (highest == 0) {
            std::snprintf(name, sizeof name, "%s", base);
            changeExtension(name, "tga");
        } else {
            char stem[kFilePathSize];
            std::snprintf(stem, sizeof stem, "%s", base);
            removeExtension(stem);
            std::snprintf(name, sizeof name, "%s%02d.tga", stem, i);
        }
        // A name that is too long is refused, since a cut one would refer to a different file.
        if (std::strlen(name) > static_cast<size_t>(textureStruct::kMaxNameLength)) {
            setError(error, "Texture name '%.60s' is too long", name);
            return false;
        }
        textures[i].setName(name);
    }
    return true;
}

bool CBitFont::loadFntVersion1(CInStream& in, char* error) {
    char line[kLineSize];
    int first = 0, last = -1;
    nextLine(in, line); // line 3
    if (nextLine(in, line))
        std::sscanf(line, "%9d,%9d,%9d,%9d,%9d", &charSpacing, &lineHeight, &lineSpacing, &shadowX, &shadowY);
    nextLine(in, line); // line 5
    // A line that does not scan resets both values to an empty range, which the next test rejects.
    if (!nextLine(in, line) || std::sscanf(line, "%9d,%9d", &first, &last) != 2) first = 0, last = -1;
    if (first < 0 || first >= 128 || last >= 128 || first > last) {
        setError(error, "Invalid font firstChar/lastChar %d/%d\n", first, last);
        return false;
    }
    // Both ends count: codes 32 to 126 make 95 glyphs. The test above keeps the result between 1
    // and 128.
    charCount = last - first + 1;
    charList = static_cast<SBitFontChar*>(ourMalloc(charCount * static_cast<int>(sizeof(SBitFontChar))));
    if (!charList) GTFO("Unable to allocate memory for font character list");
    // Also sets every glyph to texture 0, the one texture this version uses.
    std::memset(charList, 0, sizeof(SBitFontChar) * static_cast<size_t>(charCount));
    for (int i = 0; i < charCount; ++i) {
        int x, y, w, h, yo;
        float u1, v1, u2, v2;
        if (!nextLine(in, line) || std::sscanf(line, "%9d,%9d, %9d,%9d, %9d, %f,%f, %f,%f", &x, &y, &w, &h,
                                               &yo, &u1, &v1, &u2, &v2) != 9)
            break;
        // A bad line ends the reading but not the load: the glyphs from here on keep zero sizes
        // and so draw nothing visible.
        if (!fitsU16(x) || !fitsU16(y) || !fitsU16(w) || !fitsU16(h) || !fitsS16(yo)) break;
        SBitFontChar& c = charList[i];
        c.code[0] = static_cast<uint8_t>(first + i);
        c.x = static_cast<uint16_t>(x), c.y = static_cast<uint16_t>(y);
        c.width = static_cast<uint16_t>(w), c.height = static_cast<uint16_t>(h);
        c.yOffset = static_cast<int16_t>(yo);
        c.u1 = u1, c.v1 = v1, c.u2 = u2, c.v2 = v2;
    }
    // Glyphs that did not load keep their code, so the list stays in order.
    for (int i = 0; i < charCount; ++i) charList[i].code[0] = static_cast<uint8_t>(first + i);
    measureGlyphs();
    return true;
}

bool CBitFont::loadFntVersion2(CInStream& in, const char* fileName, char* error) {
    char line[kLineSize];
    nextLine(in, line); // line 3
    if (nextLine(in, line))
        std::sscanf(line, "%9d,%9d,%9d,%9d,%9d", &charSpacing, &lineHeight, &lineSpacing, &shadowX, &shadowY);
    struct Entry {
        bool used;
        int x, y, w, h, yo;
    };
    // Indexed by character code, so the file may list characters in any order and the copy below
    // still comes out sorted. It is static and keeps the last font's entries, so each call clears
    // it.
    static Entry table[128];
    std::memset(table, 0, sizeof table);
    int lines = 0;
    while (nextLine(in, line)) {
        char token[16];
        int x, y, w, h, yo;
        // %15s leaves room for the terminator in token. It also skips white space, so a space
        // cannot be listed here and its width has to come from setSpaceWidth.
        if (std::sscanf(line, "%15s %9d, %9d, %9d, %9d, %9d", token, &x, &y, &w, &h, &yo) != 6) break;
        const unsigned char ch = static_cast<unsigned char>(token[0]);
        if (ch >= 128) {
            // Unlike a malformed line, which just ends the list, a non-ASCII character fails the
            // whole font.
            setError(error, "Invalid ASCII character 0x%X in font file\n", ch);
            return false;
        }
        if (!fitsU16(x) || !fitsU16(y) || !fitsU16(w) || !fitsU16(h) || !fitsS16(yo)) break;
        // Counts distinct characters, so "A" listed twice adds one glyph with the second line's
        // values.
        if (!table[ch].used) ++lines; // a character listed again replaces its line
        table[ch] = {true, x, y, w, h, yo};
    }
    charCount = lines;
    // A font without glyphs is valid: the list stays null and the count 0.
    if (lines > 0) {
        charList = static_cast<SBitFontChar*>(ourMalloc(lines * static_cast<int>(sizeof(SBitFontChar))));
        if (!charList) GTFO("Unable to allocate charList for font %s with %d characters", fileName, lines);
        std::memset(charList, 0, sizeof(SBitFontChar) * static_cast<size_t>(lines));
    }
    int next = 0;
    for (int ch = 0; ch < 128; ++ch) {
        if (!table[ch].used) continue;
        if (next >= charCount) GTFO("Somehow we didn't allocate enough characters for font %s?", fileName);
        SBitFontChar& c = charList[next++];
        const Entry& e = table[ch];
        c.code[0] = static_cast<uint8_t>(ch);
        c.x = static_cast<uint16_t>(e.x), c.y = static_cast<uint16_t>(e.y);
        c.width = static_cast<uint16_t>(e.w), c.height = static_cast<uint16_t>(e.h);
        c.yOffset = static_cast<int16_t>(e.yo);
    }
    measureGlyphs();
    return true;
}

// Reads glyphs with codes of up to four bytes, each with its own texture index. They stay in file
// order, so the file has to list them in ascending byte order for getCharInfo to find them.
bool CBitFont::loadFntVersion3(CInStream& in, const char* fileName, char* error) {
    char line[kLineSize];
    nextLine(in, line); // line 3
    if (nextLine(in, line))
        std::sscanf(line, "%9d,%9d,%9d,%9d,%9d,%9d,%9d", &charSpacing, &lineHeight, &lineSpacing, &shadowX,
                    &shadowY, &tallestChar, &widestChar);
    nextLine(in, line); // line 5
    int count = 0;
    if (!nextLine(in, line) || std::sscanf(line, "%9d", &count) != 1) count = 0;
    // Tested before the multiplication below, which it keeps within the range of int.
    if (count < 0 || count > kMaxGlyphs) {
        setError(error, "%s is corrupt", fileName);
        return false;
    }
    if (count == 0) return true;
    charList = static_cast<SBitFontChar*>(ourMalloc(count * static_cast<int>(sizeof(SBitFontChar))));
    if (!charList) GTFO("Unable to allocate charList for font %s with %d characters", fileName, count);
    std::memset(charList, 0, sizeof(SBitFontChar) * static_cast<size_t>(count));
    charCount = count;
    for (int i = 0; i < count; ++i) {
        if (!nextLine(in, line)) break;
        unsigned int b[4];
        int tex, x, y, w, h, yo;
        // The four code bytes are hexadecimal, and unused ones are 0, as getCharInfo expects of
        // shorter characters.
        if (std::sscanf(line, "%8x,%8x,%8x,%8x, %9d, %9d,%9d, %9d,%9d, %9d", &b[0], &b[1], &b[2], &b[3], &tex,
                        &x, &y, &w, &h, &yo) != 10)
            continue;
        if (b[0] > 255 || b[1] > 255 || b[2] > 255 || b[3] > 255 || tex < 0 || !fitsU16(tex) || !fitsU16(x) ||
            !fitsU16(y) || !fitsU16(w) || !fitsU16(h) || !fitsS16(yo))
            continue;
        SBitFontChar& c = charList[i];
        for (int k = 0; k < 4; ++k) c.code[k] = static_cast<uint8_t>(b[k]);
        c.texture = static_cast<uint16_t>(tex);
        c.x = static_cast<uint16_t>(x), c.y = static_cast<uint16_t>(y);
        c.width = static_cast<uint16_t>(w), c.height = static_cast<uint16_t>(h);
        c.yOffset = static_cast<int16_t>(yo);
    }
    return true;
}

void CBitFont::cache() {
    if (charCount == 0) return;
    const int highest = highestTexture();
    // Has to come first, because the texture sizes are asked for below.
    for (int i = 0; i <= highest; ++i) CMini3D::cacheTextureUngracefully(&textures[i]);
    for (int i = 0; i < charCount; ++i) {
        const SBitFontChar& c = charList[i];
        // One non-zero coordinate settles it for the whole font. It also makes a later call stop
        // here, since the first has filled the coordinates in.
        if (c.u1 != 0 || c.v1 != 0 || c.u2 != 0 || c.v2 != 0) return; // the file gave them
    }
    SAPITextureFormat formats[kMaxTextures];
    for (int i = 0; i <= highest; ++i)
        if (!CMini3D::getTextureFormat(&textures[i], &formats[i]) || formats[i].width <= 0 ||
            formats[i].height <= 0)
            GTFO("Cannot get font texture format for %s", textures[i].name);
    for (int i = 0; i < charCount; ++i) {
        SBitFontChar& c = charList[i];
        const float w = static_cast<float>(formats[c.texture].width),
                    h = static_cast<float>(formats[c.texture].height);
        // Pixels become fractions of the texture: x = 64 and width 16 in a texture 256 wide give
        // 0.25 and 0.3125. The sizes were checked above, so neither division is by zero.
        c.u1 = c.x / w, c.v1 = c.y / h;
        c.u2 = (c.x + c.width) / w, c.v2 = (c.y + c.height) / h;
    }
}

// --- characters ---------------------------------------------------------------------------

int CBitFont::getCharBytes(const char* c) {
    // The length comes from the UTF-8 lead byte alone; the bytes after it are not checked.
    // Continuation bytes and invalid leads fall through to 1, so broken text is still walked byte
    // by byte.
    const unsigned char b = static_cast<unsigned char>(*c);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}

const SBitFontChar* CBitFont::getCharInfo(const char* c) const {
    if (!c || !charList) return nullptr;
    const int n = boundedCharBytes(c);
    // Zero padding gives every key the fixed four-byte form of the glyph codes.
    uint8_t key[4] = {};
    std::memcpy(key, c, static_cast<size_t>(n));
    int low = 0, high = charCount - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const int cmp = std::memcmp(key, charList[mid].code, static_cast<size_t>(n));
        // A shorter key matches only a glyph whose remaining bytes are 0.
        const int rest =
            cmp == 0 && n < 4 ? std::memcmp(charList[mid].code + n, "\0\0\0", static_cast<size_t>(4 - n)) : 0;
        if (cmp == 0 && rest == 0) return &charList[mid];
        // An equal prefix with more bytes in the glyph means the glyph sorts after the key. A lone
        // C3 compared with the glyph C3 A9 therefore continues in the lower half.
        if (cmp < 0 || (cmp == 0 && rest > 0))
            high = mid - 1;
        else
            low = mid + 1;
    }
    return nullptr;
}

float CBitFont::getCharWidth(const char* c) {
    // Spaces go through getSpaceWidth, so they have a width even in a font without a space glyph.
    if (*c == ' ') return scale * static_cast<float>(getSpaceWidth());
    const SBitFontChar* g = getCharInfo(c);
    return g ? scale * g->width : 0.0f;
}

int CBitFont::getCharHeight(const char* c) {
    const SBitFontChar* g = getCharInfo(c);
    // Measured from the top of the line to the glyph's bottom edge: height 10 and offset 3 at
    // scale 1.5 give 19.5, rounded up to 20.
    return g ? clampToInt(std::ceil(scale * static_cast<float>(g->height + g->yOffset))) : 0;
}

int CBitFont::getSpaceWidth() const {
    const SBitFontChar* g = getCharInfo(" ");
    return g ? g->width : spaceWidth;
}

void CBitFont::setSpaceWidth(int width) {
    // Both places are set because getSpaceWidth prefers the glyph, while drawChar reads this
    // field.
    spaceWidth = width;
    for (int i = 0; i < charCount; ++i)
        if (std::memcmp(charList[i].code, " \0\0\0", 4) == 0)
            charList[i].width = static_cast<uint16_t>(width);
}

void CBitFont::setScale(float s) {
    scale = s;
    // Replaces the line height and spacing read from the file. With the default design size of 12,
    // scale 1 gives 13 and 5. charSpacing stays unscaled because measuring and polygon drawing
    // scale it on use.
    lineHeight = clampToInt(std::ceil(s * designSize + 0.5f));
    lineSpacing = clampToInt(std::ceil(0.5f + s * designSize / 3));
}

void CBitFont::setFontSize(float size) {
    if (size < 0) size = 0;
    scale = size / designSize;
    // No half pixel is added here, unlike in setScale: size 12 gives a height of 12 and a spacing
    // of 4.
    lineHeight = clampToInt(std::ceil(size));
    lineSpacing = clampToInt(std::ceil(size / 3));
}

void CBitFont::selectTexture(int index) {
    // An empty name marks a slot that nameTextures did not fill.
    if (index < 0 || index >= kMaxTextures || textures[index].name[0] == 0)
        GTFO("CBitFont::selectTexture called with invalid index %d", index);
    CMini3D::texture(&textures[index], 0);
}

// --- measuring ------------------------------------------------------------------------------

float CBitFont::getTextWidth(const char* text) {
    if (!text) return 0;
    float widest = 0, sum = 0;
    const float gap = scale * static_cast<float>(charSpacing);
    // The terminator is handled inside the loop so that the last line is closed like the others.
    for (const char* p = text;; p += boundedCharBytes(p)) {
        if (*p == '\n' || *p == 0) {
            // No gap follows a line's last character: three glyphs of 10 with a gap of 1 add up to
            // 33 and measure 32.
            if (sum > 0) sum -= gap;
            widest = std::max(widest, sum);
            sum = 0;
            if (*p == 0) break;
            continue;
        }
        sum += gap + getCharWidth(p);
    }
    return static_cast<float>(clampToInt(widest));
}

float CBitFont::getTextHeight(const char* text) {
    if (!text) return 0;
    int feeds = 0;
    int tallest = 0;
    for (const char* p = text; *p; p += boundedCharBytes(p)) {
        if (*p == '\n')
            ++feeds;
        else
            tallest = std::max(tallest, getCharHeight(p));
    }
    // A single line is as tall as its tallest glyph reaches, regardless of the line height.
    if (feeds == 0) return static_cast<float>(clampToInt(static_cast<float>(tallest) + 0.5f));
    // Each feed adds a full line, even at the end of the text: height 13, spacing 5 and two feeds
    // give 54. The 64-bit product cannot overflow.
    const int64_t lines = (static_cast<int64_t>(lineHeight) + lineSpacing) * (feeds + 1);
    return static_cast<float>(clampToInt(static_cast<float>(lines) + 0.5f));
}

// --- drawing ---------------------------------------------------------------------------------

int CBitFont::drawText(const char* text, float x, float y, unsigned int colour, unsigned int shadowColour) {
    if (!text) return 0;
    // The shadow goes first so that the text covers it. Passing 0 as its own shadow colour ends
    // the recursion after one step.
    if (shadowColour != 0)
        drawText(text, x + static_cast<float>(shadowX), y + static_cast<float>(shadowY), shadowColour, 0);
    char copy[kDrawBufferSize];
    // Text beyond the buffer is not drawn, though the measuring methods would still count it.
    copyCut(copy, text);
    if (APImode) return drawTextPolygon(copy, x, y, colour);
    float cx = x, cy = y;
    for (const char* p = copy; *p; p += boundedCharBytes(p)) {
        if (*p == '\r') continue;
        if (*p == '\n') {
            cx = x;
            cy += static_cast<float>(lineHeight) + static_cast<float>(lineSpacing);
            continue;
        }
        cx += static_cast<float>(drawChar(p, cx, cy, colour, shadowColour));
    }
    // The pen returns to x at each feed, so this is the advance of the last line, not the widest.
    return clampToInt(cx - x);
}

int CBitFont::drawTextPolygon(const char* text, float x, float y, unsigned int colour) {
    // Scales the colour's alpha by the global opacity: an opacity of 128 turns alpha 255 into 128.
    const unsigned int alpha = static_cast<unsigned int>(gOpacity) * (colour >> 24) / 255;
    const unsigned int vertexColour = (colour & 0x00FFFFFFu) | (alpha & 0xFF) << 24;
    const float s = scale;
    float cx = x, cy = y;
    for (const char* p = text; *p; p += boundedCharBytes(p)) {
        if (*p == '\r') continue;
        if (*p == '\n') {
            cx = x;
            cy += static_cast<float>(lineHeight) + static_cast<float>(lineSpacing);
            continue;
        }
        if (*p == ' ') {
            cx += s * static_cast<float>(getSpaceWidth()) + s * static_cast<float>(charSpacing);
            continue;
        }
        const SBitFontChar* g = getCharInfo(p);
        // A character without a glyph leaves just the character spacing.
        if (!g) {
            cx += s * static_cast<float>(charSpacing);
            continue;
        }
        if (!vertexBuffer) allocFntMem();
        // All queued quads are drawn with one texture, so a glyph from another one sends the queue
        // off first.
        if (pendingVertices > 0 && pendingTexture != g->texture) flush();
        // Must come before v is taken, because a flush moves the write position back to the start
        // of the buffer.
        if (pendingVertices + 4 >= kVertexBufferSize) flush();
        const float left = cx - 0.5f, top = cy - 0.5f + s * static_cast<float>(g->yOffset);
        // At pen position 100, a glyph 8 wide at scale 2 spans 99.5 to 115.5. The pen itself moves
        // on from 100, so the half pixel does not add up along the line.
        const float right = left + s * static_cast<float>(g->width),
                    bottom = top + s * static_cast<float>(g->height);
        SD3DTLVertex* v = vertexBuffer + pendingVertices;
        // The corners go round from the top left, four vertices to a quad, with texture
        // coordinates to match.
        v[0] = {left, top, vertexZ, vertexRHW, vertexColour, 0, g->u1, g->v1};
        v[1] = {right, top, vertexZ, vertexRHW, vertexColour, 0, g->u2, g->v1};
        v[2] = {right, bottom, vertexZ, vertexRHW, vertexColour, 0, g->u2, g->v2};
        v[3] = {left, bottom, vertexZ, vertexRHW, vertexColour, 0, g->u1, g->v2};
        pendingVertices += 4;
        pendingTexture = g->texture;
        cx += s * static_cast<float>(g->width) + s * static_cast<float>(charSpacing);
    }
    return clampToInt(cx - x);
}

int CBitFont::drawTextF(float x, float y, unsigned int colour, unsigned int shadowColour, const char* format,
                        ...) {
    char buffer[kDrawBufferSize];
    va_list args;
    va_start(args, format);
    // Output that is too long is cut to fit the buffer with its terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return drawText(buffer, x, y, colour, shadowColour);
}

int CBitFont::drawTextR(float x, float y, unsigned int colour, unsigned int shadowColour, const char* text) {
    const int width = clampToInt(getTextWidth(text));
    // x is the last pixel covered: width 10 at x = 100 starts at 91.
    return drawText(text, x - static_cast<float>(width) + 1, y, colour, shadowColour);
}

int CBitFont::drawTextC(float x, float y, unsigned int colour, unsigned int shadowColour, const char* text) {
    const int width = clampToInt(getTextWidth(text));
    // Whole-number halving keeps the start on the caller's pixel grid: width 15 moves it left by
    // 7.
    return drawText(text, x - static_cast<float>(width / 2), y, colour, shadowColour);
}

int CBitFont::drawTextCScreen(float y, unsigned int colour, unsigned int shadowColour, const char* text) {
    const int width = clampToInt(getTextWidth(text));
    // The window's edges are both inclusive, hence the + 1: 0 to 639 with width 100 starts at 270.
    return drawText(text, static_cast<float>((winX1 + winX2 + 1 - width) / 2), y, colour, shadowColour);
}

void CBitFont::flush() {
    // With nothing queued, the render state is left untouched.
    if (pendingVertices == 0) return;
    CMini3D::setDefaultMaterialStates();
    selectTexture(pendingTexture);
    // The savers have to exist before the flags below change, and they put them back on return.
    // Built after the default states are set, they restore those defaults.
    CSaveBlendEnable blend;
    CSavePolyType poly;
    CSaveFogEnable fog;
    CSaveMultiTextureBlend mtb;
    CMini3D::blendFlag = 1;
    CMini3D::polyFlag = 0;
    CMini3D::fogFlag = 0;
    CMini3D::setMultiTextureBlend(0);
    CMini3D::disableClipping();
    CMini3D::quadList(kSD3DTLVertexDesc, vertexBuffer, pendingVertices);
    pendingVertices = 0;
}

void flushAllFonts() {
    // Text queued by drawText may stay invisible until this or another flush runs.
    for (int i = 0; i < gFontCount; ++i) gFontList[i]->flush();
}

int CBitFont::drawChar(const char* c, float, float, unsigned int, unsigned int) {
    // The software frame buffer is never set up on this console: the advance only.
    if (*c == ' ') return charSpacing + spaceWidth;
    const SBitFontChar* g = getCharInfo(c);
    // A glyph without an area advances by the spacing alone.
    if (!g || g->width == 0 || g->height == 0) return charSpacing;
    return g->width + charSpacing;
}

// --- fitting and wrapping ---------------------------------------------------------------------

int CBitFont::fitText(const char* text, char* out, int outSize, float maxWidth, int flags, int* consumed) {
    if (!text) text = "";
    int used = 0;
    if (outSize < 1) {
        // Without room even for a terminator, out is left untouched.
        if (consumed) *consumed = 0;
        return kFitBufferFull;
    }
    // When appending, the text already in out counts towards both the width and the buffer size.
    int length = (flags & kFitAppend) ? static_cast<int>(strnlen(out, static_cast<size_t>(outSize - 1))) : 0;
    out[length] = 0;
    // Stops at a line feed if feeds end the line, so that skipping spaces does not swallow an
    // empty line.
    auto skipSpace = [&](int at) {
        while (text[at] && isSpace(static_cast<unsigned char>(text[at])) &&
               !((flags & kFitStopAtLineFeed) && text[at] == '\n'))
            ++at;
        return at;
    };
    if (flags & kFitSkipLeadingSpace) used = skipSpace(0);
    // The last place the line may be broken, kept as a pair: the length written to out and the
    // position reached in text.
    int breakLength = length, breakUsed = used;
    int status = -1;
    unsigned char failed = 0;
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(text[used]);
        if (c == 0) {
            status = kFitAll;
            break;
        }
        if (c == '\r') {
            // Carriage returns are consumed without being copied, but the line may break at them.
            ++used;
            breakLength = length, breakUsed = used;
            continue;
        }
        if (c == '\n') {
            ++used;
            if (flags & kFitStopAtLineFeed) {
                status = kFitLineFeed;
                break;
            }
            breakLength = length, breakUsed = used;
            continue;
        }
        // The last byte of the buffer is reserved for the terminator.
        if (length >= outSize - 1) {
            status = kFitBufferFull;
            failed = c;
            break;
        }
        // Written on trial so that the whole line can be measured. length grows only if it fits;
        // otherwise the terminator written at the end cuts the character off.
        out[length] = static_cast<char>(c);
        out[length + 1] = 0;
        if (getTextWidth(out) > maxWidth) {
            status = kFitWidthReached;
            failed = c;
            break;
        }
        ++length, ++used;
        // The break lies after the space, so the space stays on this line and the next one starts
        // with a word.
        if (isSpace(c)) breakLength = length, breakUsed = used;
    }
    if (status == kFitBufferFull || status == kFitWidthReached) {
        // If a space did not fit, the word before it is complete and nothing is taken back.
        // Otherwise the line returns to the last break: "hello big" failing at "g" keeps "hello "
        // and leaves "big" for the next call. A word with no break before it can be cut where it
        // stands.
        const bool keep = isSpace(failed) || (flags & kFitNeverBreakBack) ||
                          ((flags & kFitBreakBackIfNotEmpty) && breakLength == 0);
        if (!keep) length = breakLength, used = breakUsed;
    }
    if (flags & kFitTrimTrailingSpace)
        while (length > 0 && isSpace(static_cast<unsigned char>(out[length - 1]))) --length;
    out[length] = 0;
    if (flags & kFitSkipFollowingSpace) used = skipSpace(used);
    if (consumed) *consumed = used;
    return status;
}

int CBitFont::wrapText(const char* text, char* lines, int lineCount, int lineSize, float maxWidth) {
    if (lineCount < 1 || lineSize < 1) return 0;
    // lines is one block of lineCount rows of lineSize bytes, and clearing it leaves the unused
    // rows as empty strings.
    std::memset(lines, 0, static_cast<size_t>(lineCount) * static_cast<size_t>(lineSize));
    if (!text) return 0;
    int used = 0;
    for (int line = 0; line < lineCount; ++line) {
        char* out = lines + static_cast<ptrdiff_t>(line) * lineSize;
        int consumed = 0;
        // A row also ends when its lineSize bytes are full, and the text then continues in the
        // next row.
        const int status = fitText(text, out, lineSize, maxWidth, 0x2F, &consumed);
        text += consumed;
        // A final row left empty, as after a closing line feed, is not counted.
        if (status == kFitAll) return out[0] ? line + 1 : line;
        used = line + 1;
    }
    // Reached when the rows run out first; the rest of the text is dropped.
    return used;
}

int CBitFont::wrapText2(const char* text, char* out, int outSize, float maxWidth) {
    if (outSize < 1) return 0;
    std::memset(out, 0, static_cast<size_t>(outSize));
    if (!text) return 0;
    int lines = 0;
    char* at = out;
    int left = outSize;
    while (left > 0) {
        int consumed = 0;
        // Each line is fitted straight into the rest of out, so no separate row buffer is needed.
        const int status = fitText(text, at, left, maxWidth, 0x2F, &consumed);
        text += consumed;
        const int written = static_cast<int>(std::strlen(at));
        if (status == kFitAll) return written > 0 ? lines + 1 : lines;
        ++lines;
        // The next line starts after this one's text and its line feed.
        if (status == kFitWidthReached || status == kFitLineFeed) {
            // The line feed takes the terminator's place, and the next line needs at least one
            // byte for its own. With 10 bytes left, 9 written characters stop here and 8 go on.
            if (written + 1 >= left) break;
            at[written] = '\n';
            at += written + 1;
            left -= written + 1;
        } else {
            break; // the buffer is full
        }
    }
    return lines;
}
