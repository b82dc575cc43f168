// Bitmap fonts: the three ".fnt" versions and their fatal errors, glyph
// lookup over UTF-8, measuring, the quads drawn and their batching through the
// GX log, fitting text into a width and wrapping it.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "fuzz/harnesses/font_fuzz.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace render_font_test {
namespace {

using testsupport::buildFntFile;
using testsupport::FntFile;
using testsupport::FntGlyph;

// Copies at most four bytes of the character and no terminator, so a four-byte character fills the
// code completely. An empty string leaves the code as it was made, which suits version 1 files,
// where characters are numbered by position.
FntGlyph glyph(const char* utf8, int texture, int x, int width, int height = 7, int yOffset = 0) {
    FntGlyph g;
    std::memcpy(g.code, utf8, std::min<size_t>(4, std::strlen(utf8)));
    g.texture = texture, g.x = x, g.y = 0, g.width = width, g.height = height, g.yOffset = yOffset;
    return g;
}

// Lower-case letters of width 5 on texture 0, then "é" (C3 A9) and "Z" on
// texture 1, sorted by their bytes.
FntFile lettersFont() {
    // "Z" (5A) comes before "a" (61), and the bytes of "é" come last, so the file is already in
    // byte order. Letters stand 6 pixels apart, which puts "m", the thirteenth, at x = 72. Only
    // "q" has a y offset, to show that heights include it.
    FntFile f;
    f.charSpacing = 1, f.lineHeight = 14, f.lineSpacing = 4;
    f.glyphs.push_back(glyph("Z", 1, 0, 8));
    for (char c = 'a'; c <= 'z'; ++c) {
        const char s[2] = {c, 0};
        f.glyphs.push_back(glyph(s, 0, (c - 'a') * 6, 5, 7, c == 'q' ? 2 : 0));
    }
    f.glyphs.push_back(glyph("\xC3\xA9", 1, 10, 6));
    return f;
}

// The name given here is the one the reader quotes in its messages, so the error tests expect
// "letters.fnt" although no such file is opened.
bool readFont(CBitFont& font, const std::string& text, char* error) {
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    return font.readFnt(in, "letters.fnt", error);
}

class Fonts : public testing::Test {
public:
    void SetUp() override {
        char error[kLoadTextErrorSize] = {};
        ASSERT_TRUE(readFont(font, buildFntFile(lettersFont()), error)) << error;
        // The font has no glyph for the space, so its width is set by hand. At 5 it equals a
        // letter, and with the spacing of 1 a run of n letters and spaces measures 6n - 1.
        font.setSpaceWidth(5);
    }
    CBitFont font;
};

TEST_F(Fonts, GlyphLookupWalksUtf8) {
    ASSERT_EQ(font.charCount, 28);
    EXPECT_EQ(font.getCharInfo("a")->x, 0);
    EXPECT_EQ(font.getCharInfo("m")->x, 72);
    EXPECT_EQ(font.getCharInfo("Z")->width, 8);
    const SBitFontChar* e = font.getCharInfo("\xC3\xA9tc");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 6);
    // The length comes from the lead byte alone: E2 claims three bytes although only the
    // terminator follows. A stray continuation byte and F5, which starts no valid character, count
    // as one byte, so a walk over bad text still moves on.
    EXPECT_EQ(CBitFont::getCharBytes("\xC3\xA9"), 2);
    EXPECT_EQ(CBitFont::getCharBytes("\x80"), 1);
    EXPECT_EQ(CBitFont::getCharBytes("\xE2"), 3);
    EXPECT_EQ(CBitFont::getCharBytes("\xF4"), 4);
    EXPECT_EQ(CBitFont::getCharBytes("\xF5"), 1);
    EXPECT_EQ(font.getCharInfo("\x80"), nullptr);
    EXPECT_EQ(font.getCharInfo("\xC3"), nullptr) << "a lead byte before the terminator is no glyph";
    EXPECT_EQ(font.getCharInfo("A"), nullptr);
    EXPECT_EQ(font.getCharInfo(nullptr), nullptr);
    // Width: é (6) + t (5) + one spacing; a lone continuation byte adds a spacing.
    EXPECT_EQ(font.getTextWidth("\xC3\xA9t"), 12.0f);
    EXPECT_EQ(font.getTextWidth("\x80t"), 6.0f);
    EXPECT_EQ(font.getTextWidth("ab\nabcd"), 23.0f) << "the widest line";
}

TEST_F(Fonts, HeightsOfLinesAndGlyphs) {
    // Three lines of 14 + 4 each make 54: the empty line behind the last feed is counted too. A
    // single line is measured by its tallest glyph instead, 7 + 2 for "q".
    EXPECT_EQ(font.getTextHeight("a\nb\n"), 54.0f);
    EXPECT_EQ(font.getTextHeight("aq"), 9.0f) << "height plus y offset";
    EXPECT_EQ(font.getCharHeight("q"), 9);
    font.setScale(1.5f);
    EXPECT_EQ(font.getCharHeight("a"), 11) << "ceil(1.5 x 7)";
    EXPECT_EQ(font.lineHeight, 19);
    EXPECT_EQ(font.lineSpacing, 7);
    // A negative size becomes scale 0 instead of a negative scale. Size 24 gives scale 2 and a
    // line height of 24, not twice the 14 in the file.
    font.setFontSize(-3);
    EXPECT_EQ(font.scale, 0.0f);
    font.setFontSize(24);
    EXPECT_EQ(font.scale, 2.0f);
    EXPECT_EQ(font.lineHeight, 24);
    EXPECT_EQ(font.lineSpacing, 8);
    {
        // The guard has a name so that it lives to the end of the block, where it puts back the
        // scale of 2 that it found.
        CSaveFontScale keep(&font);
        font.setScale(3);
    }
    EXPECT_EQ(font.scale, 2.0f);
}

TEST_F(Fonts, FitTextOverATableOfFlags) {
    struct Case {
        const char* text;
        float width;
        int flags;
        int status;
        const char* out;
        int consumed;
    } cases[] = {
        {"hello world", 55, 0x2F, kFitWidthReached, "hello", 6},
        {"hello world", 55, 0x00, kFitWidthReached, "hello ", 6},
        {"hello world", 55, 0x10, kFitWidthReached, "hello wor", 9},
        {"helloworld", 55, 0x20, kFitWidthReached, "helloworl", 9},
        {"helloworld", 55, 0x00, kFitWidthReached, "", 0},
        {"  hi there", 100, 0x01, kFitAll, "hi there", 10},
        {"hi  \n there", 100, 0x0F, kFitLineFeed, "hi", 6},
        {"hi\nthere", 100, 0x00, kFitAll, "hithere", 8},
        {"hi there  ", 100, 0x06, kFitAll, "hi there", 10},
        {"abc def", 13, 0x14, kFitWidthReached, "ab", 2},
        {"abc def", 13, 0x04, kFitWidthReached, "", 0},
        {"abc def", 23, 0x04, kFitWidthReached, "abc ", 4},
        {nullptr, 100, 0x2F, kFitAll, "", 0},
        {"", 100, 0x00, kFitAll, "", 0},
    };
    for (const Case& c : cases) {
        // The old contents and the count of -1 show that both outputs are written for every row,
        // even when the text is null or nothing fits.
        char out[64] = "junk";
        int consumed = -1;
        EXPECT_EQ(font.fitText(c.text, out, sizeof out, c.width, c.flags, &consumed), c.status)
            << (c.text ? c.text : "null") << " flags " << c.flags;
        EXPECT_STREQ(out, c.out) << (c.text ? c.text : "null") << " flags " << c.flags;
        EXPECT_EQ(consumed, c.consumed) << (c.text ? c.text : "null") << " flags " << c.flags;
    }
    // The buffer: four bytes hold three characters.
    char small[4];
    int consumed = 0;
    EXPECT_EQ(font.fitText("abcdef", small, sizeof small, 100, kFitNeverBreakBack, &consumed),
              kFitBufferFull);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(consumed, 3);
    // Appending keeps what the output held.
    char more[16] = "ab";
    EXPECT_EQ(font.fitText("cd", more, sizeof more, 100, kFitAppend, &consumed), kFitAll);
    EXPECT_STREQ(more, "abcd");
    // No room at all writes nothing.
    char none[1] = {'x'};
    // With a size of 0 there is no room even for the terminator, so the byte must stay untouched.
    EXPECT_EQ(font.fitText("abc", none, 0, 100, 0, &consumed), kFitBufferFull);
    EXPECT_EQ(none[0], 'x');
}

TEST_F(Fonts, WrappingIntoLines) {
    // The rows are not initialised, so the empty fourth one below shows that wrapText clears the
    // lines it does not need. It sees the array as one block and finds each row by the 16 bytes
    // passed as the stride.
    char lines[4][16];
    EXPECT_EQ(font.wrapText("the quick brown fox jumps", &lines[0][0], 4, 16, 60), 3);
    EXPECT_STREQ(lines[0], "the quick");
    EXPECT_STREQ(lines[1], "brown fox");
    EXPECT_STREQ(lines[2], "jumps");
    EXPECT_STREQ(lines[3], "");
    // The return value is 2 although words are left over, so a full result does not tell the
    // caller whether all the text was placed.
    EXPECT_EQ(font.wrapText("one two three four five six", &lines[0][0], 2, 16, 40), 2)
        << "stops at the last line";
    EXPECT_EQ(font.wrapText(nullptr, &lines[0][0], 4, 16, 60), 0);
    EXPECT_EQ(font.wrapText("end\n", &lines[0][0], 4, 16, 60), 1) << "an empty last line does not count";

    char out[32];
    EXPECT_EQ(font.wrapText2("the quick brown fox jumps", out, sizeof out, 60), 3);
    EXPECT_STREQ(out, "the quick\nbrown fox\njumps");
    // A line ending exactly on the buffer: nothing is written past it.
    char tight[12];
    // Filled with a visible character so that a missing terminator would show. Two words of five
    // and the line feed take 11 bytes, the terminator takes the twelfth, and the third line is
    // left out.
    std::memset(tight, 'z', sizeof tight);
    font.wrapText2("abcde fghij klmno", tight, sizeof tight, 30);
    EXPECT_EQ(tight[sizeof tight - 1], 0);
    EXPECT_STREQ(tight, "abcde\nfghij");
}

TEST(FontFiles, VersionTwoSortsAndMergesItsLines) {
    FntFile f;
    f.version = 2;
    // The lines are out of order and "A" comes twice. After loading, the lookup finds the second
    // "A", 7 wide at x = 20, and the widest character is taken from it as well.
    f.glyphs = {glyph("B", 0, 10, 6), glyph("A", 0, 0, 5), glyph("A", 0, 20, 7)};
    CBitFont font;
    char error[kLoadTextErrorSize] = {};
    ASSERT_TRUE(readFont(font, buildFntFile(f), error)) << error;
    ASSERT_EQ(font.charCount, 2);
    EXPECT_EQ(font.charList[0].code[0], 'A');
    EXPECT_EQ(font.charList[1].code[0], 'B');
    EXPECT_EQ(font.getCharInfo("A")->width, 7) << "the later line holds";
    EXPECT_EQ(font.getCharInfo("B")->x, 10);
    EXPECT_EQ(font.widestChar, 7);
    EXPECT_EQ(font.vertexZ, 1.1f);
}

TEST(FontFiles, VersionOneCountsFromItsFirstCharacter) {
    FntFile f;
    f.version = 1;
    f.firstChar = 'x';
    // The glyphs carry no codes: the first one becomes "x", the file's first character, and the
    // second becomes "y". The texture coordinate given here is expected back unchanged.
    FntGlyph g = glyph("", 0, 3, 4);
    g.u1 = 0.25f, g.v2 = 0.5f;
    f.glyphs = {g, glyph("", 0, 9, 5)};
    CBitFont font;
    char error[kLoadTextErrorSize] = {};
    ASSERT_TRUE(readFont(font, buildFntFile(f), error)) << error;
    ASSERT_EQ(font.charCount, 2);
    EXPECT_EQ(font.getCharInfo("x")->u1, 0.25f);
    EXPECT_EQ(font.getCharInfo("y")->x, 9);
    EXPECT_EQ(font.lineHeight, 14);
}

TEST(FontFiles, VersionThreeLeavesBadLinesZeroed) {
    std::string text = buildFntFile(lettersFont());
    // The line of "a" starts with its code in hex. Once it is spoiled, the entry stays in the list
    // with nothing in it, so the count is still 28 and the letters after it are found as before.
    const size_t at = text.find("61,");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 3, "zz,"); // the line of "a" no longer scans
    CBitFont font;
    char error[kLoadTextErrorSize] = {};
    ASSERT_TRUE(readFont(font, text, error)) << error;
    EXPECT_EQ(font.charCount, 28);
    EXPECT_EQ(font.getCharInfo("a"), nullptr);
    EXPECT_NE(font.getCharInfo("b"), nullptr);
    FntFile none = lettersFont();
    none.declaredCount = 0;
    // Loads into the same font on purpose: a file that declares no characters has to clear the 28
    // of the previous load.
    ASSERT_TRUE(readFont(font, buildFntFile(none), error));
    EXPECT_EQ(font.charCount, 0);
    EXPECT_EQ(font.getCharInfo("a"), nullptr);
}

TEST(FontFiles, ErrorsOfTheReader) {
    FntFile v1;
    v1.version = 1;
    // Two glyphs counted from 127 would end at 128, beyond ASCII, so the first and last character
    // appear together in the message.
    v1.firstChar = 127;
    v1.glyphs = {glyph("", 0, 0, 4), glyph("", 0, 0, 4)};
    FntFile v2;
    v2.version = 2;
    v2.glyphs = {glyph("\xC3", 0, 0, 4)};
    FntFile negative = lettersFont();
    negative.declaredCount = -1000;
    FntFile tooMany = lettersFont();
    tooMany.declaredCount = 70000;
    FntFile textures = lettersFont();
    // Texture numbers start at 0, so number 8 means nine textures, one more than a font can hold.
    textures.glyphs.back().texture = 8;
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {buildFntFile(v1), "Invalid font firstChar/lastChar 127/128\n"},
        {buildFntFile(v2), "Invalid ASCII character 0xC3 in font file\n"},
        {buildFntFile(negative), "letters.fnt is corrupt"},
        {buildFntFile(tooMany), "letters.fnt is corrupt"},
        {buildFntFile(textures), "Too many textures for font letters.fnt - had 9, max is 8"},
        {"x\n4\n", "letters.fnt is corrupt"},
        {"x\nthree\n", "letters.fnt is corrupt"},
        {"", "letters.fnt is corrupt"},
    };
    for (const Case& c : cases) {
        CBitFont font;
        char error[kLoadTextErrorSize] = {};
        EXPECT_FALSE(readFont(font, c.text, error)) << c.error;
        EXPECT_STREQ(error, c.error);
        // A failed load leaves an empty font, not one that is half filled.
        EXPECT_EQ(font.charCount, 0);
    }
}

TEST(FontFiles, MetricsBeyondTheBoundAreCorrupt) {
    // Each row changes one metric of a good font of its version; the bound
    // is 4,096 pixels, and sizes are not negative.
    struct Case {
        int version;
        void (*change)(FntFile&);
        bool loads;
    } cases[] = {
        {3, [](FntFile& f) { f.charSpacing = 4096; }, true},
        {3, [](FntFile& f) { f.charSpacing = 4097; }, false},
        {3, [](FntFile& f) { f.charSpacing = -4096; }, true},
        {3, [](FntFile& f) { f.charSpacing = -4097; }, false},
        {2, [](FntFile& f) { f.charSpacing = 333333333; }, false},
        {1, [](FntFile& f) { f.lineHeight = 0; }, true},
        {1, [](FntFile& f) { f.lineHeight = -1; }, false},
        {1, [](FntFile& f) { f.lineHeight = 4097; }, false},
        {2, [](FntFile& f) { f.lineSpacing = -4097; }, false},
        {2, [](FntFile& f) { f.shadowX = 4097; }, false},
        {3, [](FntFile& f) { f.shadowY = -4097; }, false},
        {3, [](FntFile& f) { f.tallest = 4096; }, true},
        {3, [](FntFile& f) { f.tallest = 4097; }, false},
        {3, [](FntFile& f) { f.widest = -1; }, false},
        {3, [](FntFile& f) { f.glyphs[0].width = 4096; }, true},
        {3, [](FntFile& f) { f.glyphs[0].width = 4097; }, false},
        {1, [](FntFile& f) { f.glyphs[0].height = 4097; }, false},
        {2, [](FntFile& f) { f.glyphs[0].yOffset = -4096; }, true},
        {2, [](FntFile& f) { f.glyphs[0].yOffset = -4097; }, false},
    };
    for (const Case& c : cases) {
        FntFile f = lettersFont();
        f.version = c.version;
        // Version 2 takes ASCII codes only, so just the first glyph, "Z", is kept. With "é" in the
        // file the load would fail for that reason and the metric would not be tested. The change
        // runs afterwards, on a glyph that is sure to exist.
        if (c.version == 2) f.glyphs.resize(1);
        c.change(f);
        const std::string text = buildFntFile(f);
        CBitFont font;
        char error[kLoadTextErrorSize] = {};
        EXPECT_EQ(readFont(font, text, error), c.loads) << text;
        EXPECT_STREQ(error, c.loads ? "" : "letters.fnt is corrupt") << text;
    }
    // Numbers too long for int stop the scan where they begin, and a metric
    // scanned in part is still out of bounds.
    for (const char* text : {"x\n99999999999\n", "x\n2\nx\n3333333333,14,2,2,1\nA 0, 0, 5, 7, 0\n",
                             "x\n3\nx\n1,14,2,2,1,7,5\nx\n99999999999\n"}) {
        CBitFont font;
        char error[kLoadTextErrorSize] = {};
        EXPECT_FALSE(readFont(font, text, error)) << text;
        EXPECT_STREQ(error, "letters.fnt is corrupt") << text;
    }
}

TEST_F(Fonts, MeasuresAtAHugeScaleStopAtTheEndOfInt) {
    // At this scale every product is far beyond int, and converting such a float is undefined in
    // C++, so the values have to be limited before the conversion. Sums need the same care: two
    // lines of INT_MAX would overflow if added as integers.
    font.setScale(1e30f);
    EXPECT_EQ(font.lineHeight, INT_MAX);
    EXPECT_EQ(font.lineSpacing, INT_MAX);
    EXPECT_EQ(font.getCharHeight("a"), INT_MAX);
    EXPECT_EQ(font.getTextWidth("ab"), static_cast<float>(INT_MAX));
    EXPECT_EQ(font.getTextHeight("a\nb"), static_cast<float>(INT_MAX)) << "two lines of the largest height";
    font.setScale(-1e30f);
    EXPECT_EQ(font.getCharHeight("a"), INT_MIN);
    font.setFontSize(1e30f);
    EXPECT_EQ(font.lineHeight, INT_MAX);
}

class FontDrawing : public testing::Test {
public:
    // The disc is filled before it is mounted, and the renderer is bound before the font loads and
    // caches its textures. The GX log is cleared last, so that the tests see only the draws they
    // make themselves.
    void SetUp() override {
        FntFile f = lettersFont();
        disc.write("data/letters.fnt", buildFntFile(f));
        disc.write("art/letters00.tex",
                   testsupport::buildTexFromPixels(3, 256, 8, 0, std::vector<uint32_t>(2048, ~0u)));
        disc.write("art/letters01.tex",
                   testsupport::buildTexFromPixels(3, 32, 8, 0, std::vector<uint32_t>(256, ~0u)));
        disc.mount();
        bindRenderer();
        CMini3D::setValidStates();
        font.loadFnt("letters.fnt");
        font.setSpaceWidth(10);
        font.cache();
        host::gxClearRecords();
    }
    testsupport::TestDisc disc;
    CBitFont font;
};

TEST_F(FontDrawing, TexturesAreNamedAndCoordinatesComputed) {
    EXPECT_STREQ(font.textures[0].name, "letters00.tga");
    EXPECT_STREQ(font.textures[1].name, "letters01.tga");
    EXPECT_EQ(font.textures[2].name[0], 0);
    const SBitFontChar* m = font.getCharInfo("m");
    // "m" starts at pixel 72 and is 5 wide on a texture 256 wide and 8 high, so it spans 72/256 to
    // 77/256 across and ends at 7/8 down.
    EXPECT_FLOAT_EQ(m->u1, 72.0f / 256);
    EXPECT_FLOAT_EQ(m->u2, 77.0f / 256);
    EXPECT_FLOAT_EQ(m->v2, 7.0f / 8);
    const SBitFontChar* z = font.getCharInfo("Z");
    EXPECT_FLOAT_EQ(z->u2, 8.0f / 32) << "each glyph by its own texture's size";
    EXPECT_EQ(gFontCount, 1);
    EXPECT_EQ(gFontList[0], &font);
}

TEST_F(FontDrawing, QuadsAdvanceAndBatchPerTexture) {
    font.setScale(2);
    font.charSpacing = 1;
    // a (5) and b (5) at scale 2 with spacing 1: 2*5 + 2 + 2*5 + 2.
    EXPECT_EQ(font.drawText("ab", 10, 20, 0xFF102030u, 0), 24);
    EXPECT_EQ(font.getTextWidth("ab"), 22.0f);
    ASSERT_EQ(font.pendingVertices, 8);
    const SD3DTLVertex& v = font.vertexBuffer[0];
    // Corners are moved half a pixel up and to the left, so 10 becomes 9.5 and 20 becomes 19.5.
    // Vertex 2 is the opposite corner, 2 x 5 further right and 2 x 7 further down.
    EXPECT_EQ(v.sx, 9.5f);
    EXPECT_EQ(v.sy, 19.5f);
    EXPECT_EQ(font.vertexBuffer[2].sx, 19.5f);
    EXPECT_EQ(font.vertexBuffer[2].sy, 33.5f);
    EXPECT_EQ(v.color, 0xFF102030u);
    EXPECT_EQ(v.sz, 1.1f);
    EXPECT_TRUE(host::gxDraws().empty()) << "nothing drawn before the flush";
    // Z lies on the other texture: the two letters go out first.
    font.drawText("Z", 0, 0, 0xFFFFFFFFu, 0);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    EXPECT_EQ(host::gxDraws()[0].type, GX_QUADS);
    EXPECT_EQ(host::gxDraws()[0].count, 8);
    EXPECT_EQ(host::gxDraws()[0].state->blendMode, GX_BM_BLEND);
    // The single quad of "Z" is still waiting, because a batch goes out when the texture changes
    // or on a flush. Without this call the last texts of a frame would not appear.
    flushAllFonts();
    ASSERT_EQ(host::gxDraws().size(), 2u);
    EXPECT_EQ(host::gxDraws()[1].count, 4);
    EXPECT_NE(host::gxDraws()[1].state->texMap[0].obj.image, host::gxDraws()[0].state->texMap[0].obj.image)
        << "each batch samples its own texture";
    EXPECT_EQ(font.pendingVertices, 0);
}

TEST_F(FontDrawing, ShadowFirstAndOpacity) {
    // Opacity scales the alpha and leaves the colour alone: at 128 of 255, the shadow's alpha of
    // 0x80 becomes 0x40 and the text's 0xFF becomes 0x80. The value is global and is set back to
    // 255 at the end.
    gOpacity = 128;
    font.drawText("a", 0, 0, 0xFF0000FFu, 0x80000000u);
    ASSERT_EQ(font.pendingVertices, 8);
    EXPECT_EQ(font.vertexBuffer[0].sx, 1.5f) << "the shadow at its offset comes first";
    EXPECT_EQ(font.vertexBuffer[0].sy, 0.5f);
    EXPECT_EQ(font.vertexBuffer[0].color, 0x40000000u);
    EXPECT_EQ(font.vertexBuffer[4].sx, -0.5f);
    EXPECT_EQ(font.vertexBuffer[4].color, 0x800000FFu);
    gOpacity = 255;
}

TEST_F(FontDrawing, AlignedAndFormattedText) {
    EXPECT_EQ(font.drawTextR(100, 0, ~0u, 0, "ab"), 12);
    // "ab" is 5 + 1 + 5 = 11 wide, so right alignment puts the left edge at 100 - 11 + 1, less the
    // half pixel. Centring uses half of 11 cut to 5. The flush after each text makes vertex 0
    // belong to the next one.
    EXPECT_EQ(font.vertexBuffer[0].sx, 100 - 11 + 1 - 0.5f);
    font.flush();
    font.drawTextC(100, 0, ~0u, 0, "ab");
    EXPECT_EQ(font.vertexBuffer[0].sx, 100 - 5 - 0.5f);
    font.flush();
    std::string longText(5000, 'a');
    EXPECT_GT(font.drawTextF(0, 0, ~0u, 0, "%s", longText.c_str()), 0) << "bounded to its buffer";
    font.flush();
}

TEST_F(FontDrawing, DrawnWidthAtAHugeScaleStopsAtTheEndOfInt) {
    font.setScale(1e30f);
    EXPECT_EQ(font.drawText("ab", 0, 0, ~0u, 0), INT_MAX);
    font.flush();
}

TEST(FontFiles, LoadFntFatals) {
    testsupport::TestDisc disc;
    FntFile many = lettersFont();
    many.glyphs.back().texture = 9;
    disc.write("data/many.fnt", buildFntFile(many));
    disc.mount();
    CBitFont font;
    // Each fatal error ends a child process, so the font here is still unloaded when selectTexture
    // is tried, and no index is valid for it yet.
    EXPECT_EXIT(font.loadFnt("missing.fnt"), testing::ExitedWithCode(host::kExitFatal),
                "Can't open missing.fnt");
    EXPECT_EXIT(font.loadFnt("many.fnt"), testing::ExitedWithCode(host::kExitFatal),
                "Too many textures for font many.fnt - had 10, max is 8");
    EXPECT_EXIT(font.selectTexture(3), testing::ExitedWithCode(host::kExitFatal),
                "CBitFont::selectTexture called with invalid index 3");
}

TEST(FontFiles, TwentyFontsAtMost) {
    testsupport::TestDisc disc;
    disc.write("data/f.fnt", buildFntFile(lettersFont()));
    disc.mount();
    // The twenty fonts that do fit are registered in the child process alone. In this one the list
    // stays empty, which the exact counts below depend on.
    EXPECT_EXIT(
        {
            static CBitFont fonts[21];
            for (CBitFont& f : fonts) f.loadFnt("f.fnt");
        },
        testing::ExitedWithCode(host::kExitFatal), "Too many fonts");
    CBitFont a, b, c;
    a.loadFnt("f.fnt");
    b.loadFnt("f.fnt");
    c.loadFnt("f.fnt");
    // Removing the middle font closes the gap without changing the order of the others.
    b.kill();
    ASSERT_EQ(gFontCount, 2);
    EXPECT_EQ(gFontList[0], &a);
    EXPECT_EQ(gFontList[1], &c) << "the later fonts move up";
}

TEST(FontFuzzCorpus, ReplaysEverySeed) {
    // As a side effect, a run with this variable set saves the seeds to the directory it names;
    // the replay itself reads them from memory.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeFontSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::fontSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(testsupport::runFontFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                  seeds[i].size()),
                  0)
            << "seed " << i;
}

} // namespace
} // namespace render_font_test
