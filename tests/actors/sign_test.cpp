// Signs: the text's width from the font, the scroll wrapping both ways, an
// empty message, glyphs the font lacks, no font at all, the texts set by
// code and scripts (300 characters, null), and the glyph quads as the
// recording layer sees them: cut at the panel's borders with their texture
// cut at the same place, and no more than the index buffer holds.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actors/sign.h"
#include "collision/collide_main.h"
#include "core/addr32.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "game/game.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/prop_rig.h"
#include "tests/support/render_support.h"
#include "tests/support/veska_assembler.h"

namespace actors_sign_test {
namespace {

// The letters font: a to z, 5 texels wide and 7 high, a space of 5. On a
// panel 1 ft high a letter is 5/7 ft wide.
constexpr float kLetter = 5.0f / 7.0f;

class Sign : public testing::Test {
protected:
    void SetUp() override {
        testsupport::writeLetterFont(disc, "letters");
        bindRendererWithStockTextures(disc);
        font.loadFnt("letters.fnt");
        font.cache();
        font.setSpaceWidth(5);
        // The letters file's format leaves the tallest glyph unmeasured.
        font.tallestChar = 7;
        saved = gMatrixFont;
        gMatrixFont = &font;
        host::gxClearRecords();
    }
    void TearDown() override { gMatrixFont = saved; }
    bool setup(CSign& s, const char* text) {
        std::strcpy(s.name, "Ticker");
        std::strcpy(s.message, text);
        return s.setup(error, warnings);
    }
    // Draws the sign's record now; the draws the recording layer saw.
    const host::HostVector<host::GXDraw>& draw(CSign& s) {
        host::gxClearRecords();
        CSign::SRenderData data;
        s.setupRenderData(data);
        CDisplayListNode node{};
        node.userData = &data;
        SDisplayListCallbackInfo info;
        info.node = &node;
        CSign::signRenderCallback(&info);
        return host::gxDraws();
    }
    testsupport::TestDisc disc{"sign"};
    CBitFont font;
    CBitFont* saved = nullptr;
    DynamicString error;
    CStrList warnings;
};

TEST_F(Sign, SetUpMeasuresTheTextWithTheFont) {
    CSign s;
    ASSERT_TRUE(setup(s, "ab c"));
    EXPECT_EQ(s.boundingBox.min, CVector(-5.0f, 0.0f, -0.1f));
    EXPECT_EQ(s.boundingBox.max, CVector(5.0f, 1.0f, 0.1f));
    EXPECT_EQ(s.actorFlags & (CActorBase::eFlagDrawn | CActorBase::eFlagProcessable | kActorCollisionFlag),
              CActorBase::eFlagDrawn | CActorBase::eFlagProcessable);
    EXPECT_EQ(s.messageLength, 4);
    EXPECT_NEAR(s.messageWidth, 4 * kLetter, 1e-5f) << "three letters and a space of 5";
    const struct {
        const char* text;
        int length;
        float width;
    } cases[] = {
        {"", 0, 0.0f},
        {"aXb", 3, 2 * kLetter},   // no glyph: no width
        {"a\xC3\xA9", 3, kLetter}, // bytes of their own, neither a glyph
        {"zz z", 4, 4 * kLetter},
    };
    for (const auto& c : cases) {
        s.setMessage(c.text);
        EXPECT_EQ(s.messageLength, c.length) << c.text;
        EXPECT_NEAR(s.messageWidth, c.width, 1e-5f) << c.text;
    }
    // Without the font, or with a font of no height, nothing has width.
    gMatrixFont = nullptr;
    CSign none;
    ASSERT_TRUE(setup(none, "abc"));
    EXPECT_EQ(none.messageWidth, 0.0f);
    EXPECT_EQ(draw(none).size(), 0u);
    gMatrixFont = &font;
    font.tallestChar = 0;
    CSign flat;
    ASSERT_TRUE(setup(flat, "abc"));
    EXPECT_EQ(flat.messageWidth, 0.0f);
    EXPECT_EQ(draw(flat).size(), 0u);
}

TEST_F(Sign, TheScrollWrapsBothWays) {
    CSign s;
    ASSERT_TRUE(setup(s, "abc")); // 15/7 ft
    const float width = 3 * kLetter;
    // Left at 3 ft a second, quarter-second frames: below 0 it jumps to the width.
    const float left[] = {width, width - 0.75f, width - 1.5f, width};
    for (float expected : left) {
        s.process(0.25f);
        EXPECT_NEAR(s.scrollOffset, expected, 1e-5f);
    }
    // Right: above the width it jumps to 0.
    s.scrollX = 3.0f;
    s.scrollOffset = 0.0f;
    const float right[] = {0.75f, 1.5f, 0.0f};
    for (float expected : right) {
        s.process(0.25f);
        EXPECT_NEAR(s.scrollOffset, expected, 1e-5f);
    }
    // An empty message stays at 0 and draws nothing.
    CSign empty;
    ASSERT_TRUE(setup(empty, ""));
    for (int f = 0; f < 3; ++f) empty.process(0.25f);
    EXPECT_EQ(empty.scrollOffset, 0.0f);
    EXPECT_EQ(draw(empty).size(), 0u);
}

TEST_F(Sign, GlyphsAreCutAtThePanelsBordersWithTheirTexture) {
    // "ab" is 10/7 ft: the three copies start at -20/7, so on a panel 2 ft
    // wide the first copy lies outside, the second "a" is cut at -1 (its left
    // 0.6 gone) and the third "b" at 1 (its right 0.6 gone).
    CSign s;
    s.width = 2.0f;
    s.red = 10, s.green = 20, s.blue = 30;
    ASSERT_TRUE(setup(s, "ab"));
    const auto& draws = draw(s);
    ASSERT_EQ(draws.size(), 1u);
    const host::GXDraw& d = draws[0];
    EXPECT_EQ(d.type, GX_TRIANGLES);
    ASSERT_EQ(d.count, 4 * 6) << "four quads of two triangles";
    const SBitFontChar* a = font.getCharInfo("a");
    const SBitFontChar* b = font.getCharInfo("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const struct {
        const SBitFontChar* glyph;
        float x0, x1, cutLeft, cutRight; // the share of the texture cut away
    } quads[] = {
        {a, -1.0f, -kLetter, 0.6f, 0.0f},
        {b, -kLetter, 0.0f, 0.0f, 0.0f},
        {a, 0.0f, kLetter, 0.0f, 0.0f},
        {b, kLetter, 1.0f, 0.0f, 0.6f},
    };
    for (int q = 0; q < 4; ++q) {
        const auto& g = *quads[q].glyph;
        const float u0 = g.u1 + (g.u2 - g.u1) * quads[q].cutLeft;
        const float u1 = g.u2 - (g.u2 - g.u1) * quads[q].cutRight;
        // Triangles (0, 1, 2) and (0, 2, 3) of corners (x0, 0), (x0, 1), (x1, 1), (x1, 0).
        const host::GXVertex* v = &d.vertices[static_cast<size_t>(q) * 6];
        const struct {
            const host::GXVertex& vertex;
            float x, y, u, v;
        } corners[] = {{v[0], quads[q].x0, 0, u0, g.v2},
                       {v[1], quads[q].x0, 1, u0, g.v1},
                       {v[2], quads[q].x1, 1, u1, g.v1},
                       {v[5], quads[q].x1, 0, u1, g.v2}};
        for (const auto& c : corners) {
            EXPECT_NEAR(c.vertex.pos[0], c.x, 1e-5f) << q;
            EXPECT_NEAR(c.vertex.pos[1], c.y, 1e-5f) << q;
            EXPECT_EQ(c.vertex.pos[2], 0.0f);
            EXPECT_NEAR(c.vertex.tex[0][0], c.u, 1e-5f) << q;
            EXPECT_NEAR(c.vertex.tex[0][1], c.v, 1e-5f) << q;
            const uint8_t rgba[4] = {10, 20, 30, 255};
            EXPECT_EQ(std::memcmp(c.vertex.clr[0], rgba, 4), 0) << q;
        }
    }
}

TEST_F(Sign, AtMost256QuadsAreDrawnAFrame) {
    // 255 letters scrolled to 0: the second copy ends at the panel's centre
    // and the third starts there, so a panel of n letters' width (n odd)
    // shows n + 1 of them, one cut at each border.
    const struct {
        int panelLetters;
        int quads;
    } cases[] = {{253, 254}, {255, 256}, {257, 256}, {1000, 256}};
    for (const auto& c : cases) {
        CSign s;
        s.width = static_cast<float>(c.panelLetters) * kLetter;
        ASSERT_TRUE(setup(s, ""));
        s.setMessage(std::string(255, 'a').c_str());
        CSign::SRenderData data;
        s.setupRenderData(data);
        host::gxClearRecords();
        EXPECT_EQ(s.renderData(&data), c.quads) << c.panelLetters;
        int vertices = 0;
        for (const host::GXDraw& d : host::gxDraws()) vertices += d.count;
        EXPECT_EQ(vertices, c.quads * 6) << c.panelLetters;
    }
}

TEST_F(Sign, TextsAreCopiedBoundedAndNullIsEmpty) {
    CSign s;
    ASSERT_TRUE(setup(s, "abc"));
    const std::string longText(300, 'q');
    s.setMessage(longText.c_str());
    EXPECT_EQ(s.messageLength, 255);
    EXPECT_EQ(std::string(s.message), std::string(255, 'q'));
    EXPECT_NEAR(s.messageWidth, 255 * kLetter, 1e-3f);
    s.setMessage(nullptr);
    EXPECT_EQ(s.messageLength, 0);
    EXPECT_EQ(s.message[0], 0);
    EXPECT_EQ(s.messageWidth, 0.0f);
}

class SignScript : public VeskaTestVM {
protected:
    void SetUp() override {
        VeskaTestVM::SetUp();
        testsupport::registerActorClass(&CSign::initClass);
    }
};

TEST_F(SignScript, ScriptsReadAndReplaceTheText) {
    CSign* s = new CSign;
    std::strcpy(s->message, "old");
    DynamicString error;
    struct {
        uint32_t self;
        DynamicString text;
    } set{toAddr32(s), DynamicString(std::string(300, 'x').c_str())};
    ASSERT_EQ(callVeskaExport("void CSign::setMessage{@CSign}(string)", &set, error), 0) << error.c_str();
    EXPECT_EQ(s->messageLength, 255);
    struct {
        DynamicString result;
        uint32_t self;
    } get{DynamicString(), toAddr32(s)};
    ASSERT_EQ(callVeskaExport("string CSign::getMessage{@CSign}()", &get, error), 0) << error.c_str();
    EXPECT_EQ(std::strlen(get.result.c_str()), 255u);
    get.self = 0;
    EXPECT_NE(callVeskaExport("string CSign::getMessage{@CSign}()", &get, error), 0) << "a null sign";
    delete s;
}

} // namespace
} // namespace actors_sign_test
