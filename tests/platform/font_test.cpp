// The system font: the generated ROM font's metrics, button tags, text boxes
// and wrapping.

#include "core/strlist.h"
#include "platform/gcutil.h"
#include "sdk/host.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "sdk/os_font.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace platform_font_test {
namespace {

// The generated font: lines of 24 pixels, glyphs 18 + 6 high in 24-pixel cells;
// most characters advance 12 pixels, ".,:;!'|`il" and the space 6, "mwMW@%" 18.
class FontTest : public testing::Test {
protected:
    void TearDown() override {
        gROMFont->scale = 1.0f;
        gROMFont->color = 0xFFFFFFFFu;
        gROMFont->alphaFactor = 1.0f;
    }
    static std::vector<std::string> wrap(const char* text, float width) {
        CStrList lines;
        wrapText(text, lines, width);
        std::vector<std::string> out;
        for (int i = 0; i < lines.count; ++i) out.push_back(lines.get(i));
        return out;
    }
};

TEST_F(FontTest, TheGeneratedFontFitsItsBlock) {
    const OSFontHeader& f = *gROMFont->fontData;
    EXPECT_EQ(OSGetFontEncode(), OS_FONT_ENCODE_ANSI);
    EXPECT_EQ(f.fontType, OS_FONT_ENCODE_ANSI);
    EXPECT_LE(f.fontSize, OS_FONT_SIZE_ANSI);
    EXPECT_EQ(f.leading, 24);
    EXPECT_EQ(f.ascent + f.descent, 24);
    EXPECT_EQ(f.cellWidth, 24);
    EXPECT_EQ(f.sheetWidth, 256);
    // Every character's cell lies inside its sheet, on a sheet of the block.
    for (int c = 0x20; c <= 0xFF; ++c) {
        const char text[2] = {static_cast<char>(c), 0};
        void* sheet = nullptr;
        s32 x = -1, y = -1, width = 0, measured = 0;
        EXPECT_EQ(OSGetFontTexture(text, &sheet, &x, &y, &width), text + 1);
        OSGetFontWidth(text, &measured);
        EXPECT_EQ(width, measured) << c;
        EXPECT_LE(x + f.cellWidth, f.sheetWidth) << c;
        EXPECT_LE(y + f.cellHeight, f.sheetHeight) << c;
        const char* base = reinterpret_cast<const char*>(&f);
        EXPECT_GE(static_cast<const char*>(sheet), base + f.sheetImage) << c;
        EXPECT_LE(static_cast<const char*>(sheet) + f.sheetSize, base + f.fontSize) << c;
    }
}

TEST_F(FontTest, AShiftJisConsoleReadsTwoByteCharacters) {
    EXPECT_EXIT(
        {
            host::setSetting("FONT_ENCODING", "sjis");
            static OSFontHeader* font = static_cast<OSFontHeader*>(std::aligned_alloc(32, OS_FONT_SIZE_SJIS));
            s32 width = 0;
            const char kanji[] = "\x88\xa0x";
            const bool ok = OSGetFontEncode() == OS_FONT_ENCODE_SJIS && OSInitFont(font) &&
                            font->fontSize <= OS_FONT_SIZE_SJIS &&
                            OSGetFontWidth(kanji, &width) == kanji + 2 && width == 24;
            _exit(ok ? 0 : 1); // no exit handlers: the child only reports
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            host::setSetting("FONT_ENCODING", "latin9");
            OSGetFontEncode();
        },
        testing::ExitedWithCode(64), "KELVANE_FONT_ENCODING=\"latin9\" cannot be used: one of ANSI, SJIS\n");
}

TEST_F(FontTest, WidthsAndHeights) {
    struct Case {
        const char* text;
        float scale;
        float width, height;
    };
    const Case cases[] = {
        {"", 1, 0, 24},
        {"abc", 1, 36, 24},
        {"i l", 1, 18, 24},
        {"mW", 0.5f, 18, 12},
        {"ab\nabcd\nx", 1, 48, 72},
        {"a\n", 2, 24, 96},
        // Tags count as their pictures: A is 37.5 pixels wide at 0.74.
        {"{A}ab", 1, 37.5f * 0.74f + 24, 24},
        {"{+}", 2, 18 * 0.74f * 1.65f * 2, 48},
        {"{ZL}", 1, 38.5f * 0.74f, 24},
        // A brace that starts no tag is a character.
        {"{Q}", 1, 36, 24},
        {"{", 1, 12, 24},
    };
    for (const Case& k : cases) {
        gROMFont->scale = k.scale;
        EXPECT_NEAR(gROMFont->getTextWidth(k.text), k.width, 1e-4) << k.text;
        EXPECT_EQ(gROMFont->getTextHeight(k.text), k.height) << k.text;
    }
    gROMFont->scale = 0.5f;
    EXPECT_EQ(gROMFont->getMaxCharHeight(), 12.0f);
}

TEST_F(FontTest, ButtonTagsInTableOrder) {
    for (const SButtonTag& t : kButtonTags) {
        const std::string text = std::string(t.tag) + "tail";
        float x0, y0, x1, y1, factor;
        ASSERT_TRUE(gROMFont->getButtonTex(text.c_str(), x0, y0, x1, y1, factor)) << t.tag;
        EXPECT_FLOAT_EQ(x0, t.x0 / 255) << t.tag; // not 256
        EXPECT_FLOAT_EQ(y0, t.y0 / 127) << t.tag; // not 128
        EXPECT_FLOAT_EQ(x1, t.x1 / 255) << t.tag;
        EXPECT_FLOAT_EQ(y1, t.y1 / 127) << t.tag;
        EXPECT_FLOAT_EQ(factor, 0.74f * t.factor) << t.tag;
    }
    float x0, y0, x1, y1, factor;
    EXPECT_FALSE(gROMFont->getButtonTex("A}", x0, y0, x1, y1, factor));
    EXPECT_FALSE(gROMFont->getButtonTex("{Q}", x0, y0, x1, y1, factor));
    EXPECT_FALSE(gROMFont->getButtonTex("{A", x0, y0, x1, y1, factor));
    // The reversed down arrow measures as the up arrow does.
    gROMFont->getButtonTex("{v}", x0, y0, x1, y1, factor);
    EXPECT_FLOAT_EQ(gROMFont->drawButton(0, 0, x0, y0, x1, y1, factor, true), 27 * 0.74f);
}

TEST_F(FontTest, TheFontColourScalesItsAlpha) {
    gROMFont->color = 0x80FF2010u;
    gROMFont->alphaFactor = 0.5f;
    EXPECT_EQ(gROMFont->getFontColor(), 0x40FF2010u);
    gROMFont->alphaFactor = 1.0f;
    EXPECT_EQ(gROMFont->getFontColor(), 0x80FF2010u);
}

TEST_F(FontTest, TextBoxesKeepTheirFirstCopyAndMeasureAtScaleOne) {
    CMessage box;
    gROMFont->scale = 2.0f;
    box.setText("abc\nde");
    EXPECT_EQ(box.width, 36.0f);
    EXPECT_EQ(box.height, 48.0f);
    EXPECT_EQ(gROMFont->scale, 2.0f);
    const char* first = box.text;
    box.setText("abc\nde");
    EXPECT_EQ(box.text, first);
    box.setText("");
    EXPECT_EQ(box.text, nullptr);
    EXPECT_EQ(box.width, 0.0f);
    box.setText(nullptr);
    EXPECT_EQ(box.text, nullptr);
    box.drawC(0, 0);
    EXPECT_TRUE(box.flags & CMessage::kDrawn);
}

TEST_F(FontTest, WrappingNarrowsToPullWordsOntoTheLastLine) {
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"aaaa bbbb cccc e", 160, {"aaaa bbbb", "cccc e"}},
        {"aaaa bbbb cccc dddd", 500, {"aaaa bbbb cccc dddd"}},
        {"aaaa\nbb", 500, {"aaaa", "bb"}},
        {"aaaa bbbb\n\ncc", 60, {"aaaa", "bbbb", "", "cc"}},
        // The narrower pass meets a word wider than its width: the lines of
        // the pass before stay.
        {"aaaaaaaaaa e", 130, {"aaaaaaaaaa", "e"}},
    };
    for (const Case& k : cases) EXPECT_EQ(wrap(k.text, k.width), k.lines) << k.text;
}

TEST_F(FontTest, AWordWiderThanTheWidthAskedForIsFatal) {
    EXPECT_EXIT(wrap("aaaaaaaaaa e", 100), testing::ExitedWithCode(host::kExitFatal),
                "wrapText message string too long: \"aaaaaaaaaa\"");
}

// --- drawing, observed as the graphics processor's draws ------------------------------

class FontDrawTest : public FontTest {
protected:
    void SetUp() override {
        disc.write("art\\controller_buttons.tex",
                   testsupport::buildTexFromPixels(17, 8, 8, 0, std::vector<uint32_t>(64, 0xFFFFFFFFu)));
        disc.write("art\\level_picture.tex",
                   testsupport::buildTexFromPixels(17, 16, 16, 0, std::vector<uint32_t>(256, 0xFF808080u)));
        disc.mount();
        bindRenderer();
        host::gxClearRecords();
    }
    testsupport::TestDisc disc{"buttons"};
    void TearDown() override {
        gROMFont->shadowColor = 0;
        FontTest::TearDown();
    }
    // The quad of a draw: its first corner, its third (opposite) corner, their
    // texture coordinates and the colour as 0xAARRGGBB.
    struct Quad {
        float x0, y0, x1, y1, u0, v0, u1, v1;
        uint32_t color;
    };
    static Quad quad(size_t i) {
        const host::GXDraw& d = host::gxDraws().at(i);
        EXPECT_EQ(d.count, 6);
        const host::GXVertex& a = d.vertices[0];
        const host::GXVertex& c = d.vertices[2];
        const uint32_t argb = uint32_t{a.clr[0][3]} << 24 | uint32_t{a.clr[0][0]} << 16 |
                              uint32_t{a.clr[0][1]} << 8 | a.clr[0][2];
        return {a.pos[0],    a.pos[1],    c.pos[0],    c.pos[1], a.tex[0][0],
                a.tex[0][1], c.tex[0][0], c.tex[0][1], argb};
    }
};

TEST_F(FontDrawTest, GlyphsShadowsAndButtonPictures) {
    gROMFont->color = 0x80102030u;
    gROMFont->shadowColor = 0xFF000000u;
    CMini3D::setARGB(0x11223344u);
    CMini3D::blendFlag = 0;
    gROMFont->drawString(10, 20, "a{A}");
    ASSERT_EQ(host::gxDraws().size(), 3u); // the shadow's button is only measured
    const Quad shadow = quad(0), glyph = quad(1), button = quad(2);
    EXPECT_EQ(shadow.x0, 12.0f);
    EXPECT_EQ(shadow.y0, 22.0f);
    EXPECT_EQ(shadow.color, 0xFF000000u);
    // 'a' is glyph 65: column 5, row 6 of the first sheet.
    EXPECT_EQ(glyph.x0, 10.0f);
    EXPECT_EQ(glyph.y0, 20.0f);
    EXPECT_EQ(glyph.x1, 34.0f);
    EXPECT_EQ(glyph.y1, 44.0f);
    EXPECT_EQ(glyph.u0, 120.0f / 256);
    EXPECT_EQ(glyph.v0, 144.0f / 256);
    EXPECT_EQ(glyph.u1, 144.0f / 256);
    EXPECT_EQ(glyph.v1, 168.0f / 256);
    EXPECT_EQ(glyph.color, 0x80102030u);
    // The A picture after the 12-pixel advance, centred in the 24-pixel line,
    // in white at the font's alpha.
    EXPECT_FLOAT_EQ(button.x0, 22.0f);
    EXPECT_FLOAT_EQ(button.x1, 22.0f + 37.5f * 0.74f);
    EXPECT_FLOAT_EQ(button.y0, 20.0f + (24.0f - 36.5f * 0.74f) / 2);
    EXPECT_FLOAT_EQ(button.u0, 0.0f);
    EXPECT_FLOAT_EQ(button.v0, 57.0f / 127);
    EXPECT_FLOAT_EQ(button.u1, 37.5f / 255);
    EXPECT_FLOAT_EQ(button.v1, 93.5f / 127);
    EXPECT_EQ(button.color, 0x80FFFFFFu);
    // The glyphs sample the console font's sheet, the button its own picture.
    const GXTexObj& sheet = host::gxDraws()[1].state->texMap[0].obj;
    EXPECT_EQ(sheet.format, GX_TF_I4);
    EXPECT_EQ(sheet.width, gROMFont->fontData->sheetWidth);
    const GXTexObj& picture = host::gxDraws()[2].state->texMap[0].obj;
    EXPECT_EQ(picture.format, GX_TF_RGBA8);
    EXPECT_EQ(picture.width, 8);
    // The renderer's constant colour and blend flag are as they were.
    EXPECT_EQ(CMini3D::constantColorARGB, 0x11223344u);
    EXPECT_EQ(CMini3D::blendFlag, 0);
}

// The texture cache is emptied between levels and the next level's first
// texture takes the slot the button picture had: a button drawn after it
// still shows its own picture.
TEST_F(FontDrawTest, AButtonDrawnAfterTheTextureCacheIsEmptiedShowsItsOwnPicture) {
    gROMFont->drawString(10, 20, "{A}");
    CMini3D::resetTextureCache();
    textureStruct picture;
    std::strcpy(picture.name, "level_picture.tga");
    CMini3D::cacheTextureUngracefully(&picture);
    host::gxClearRecords();
    gROMFont->drawString(10, 20, "{A}");
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const GXTexObj& drawn = host::gxDraws()[0].state->texMap[0].obj;
    EXPECT_EQ(drawn.width, 8) << "the button's picture, not the level's";
}

TEST_F(FontDrawTest, CentredLinesAndAnUnknownBrace) {
    gROMFont->drawStringC(100, 50, "ab\n{Q}d");
    ASSERT_EQ(host::gxDraws().size(), 6u);
    EXPECT_EQ(quad(0).x0, 88.0f); // 24 pixels wide, centred on 100
    EXPECT_EQ(quad(0).y0, 50.0f);
    EXPECT_EQ(quad(2).x0, 76.0f); // "{Q}d": four characters, 48 pixels
    EXPECT_EQ(quad(2).y0, 74.0f);
    EXPECT_EQ(quad(2).u0, static_cast<float>(('{' - 0x20) % 100 % 10 * 24) / 256);
}

TEST_F(FontDrawTest, ALongCentredLineIsDrawnInPieces) {
    const std::string line(300, 'a');
    gROMFont->drawStringC(400, 10, line.c_str());
    ASSERT_EQ(host::gxDraws().size(), 300u); // nothing dropped
    EXPECT_EQ(quad(0).x0, 400.0f - 255 * 12 / 2);
    EXPECT_EQ(quad(255).x0, 400.0f - 45 * 12 / 2);
    EXPECT_EQ(quad(255).y0, 34.0f);
}

} // namespace
} // namespace platform_font_test
