// Drawing the message slots and the screen fade, as the draws GX records:
// positions on the safe area, the nine pieces of the box, the fade of the
// text, what the menu and the dialogs hide, and refused texts.

#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "render/font.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/font_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "ui/InGameMenu.h"

#include <gtest/gtest.h>

#include <string>

namespace game_game_messages_render_test {
namespace {

constexpr unsigned kWhite = 0xFFFFFFFFu;

// A window of 640 x 500 units: the font's scale for a message of size 1 is
// 0.002 x 500 = 1, and the safe area is 608 x 420 from (16, 40).
constexpr float kSafeLeft = 16, kSafeTop = 40, kSafeWidth = 608, kSafeHeight = 420;

class MessageDrawing : public testing::Test {
protected:
    void SetUp() override {
        testsupport::writeLetterFont(disc, "letters");
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        disc.mount();
        bindRenderer();
        // The box's background, which the menu's set-up caches with the menu look.
        CMini3D::cacheTextureUngracefully(&tex_textOverlay);
        CMini3D::setValidStates();
        CMini3D::setWindow(0, 0, 640, 500);
        CMini3D::setOpacity(1.0f);
        font.loadFnt("letters.fnt");
        font.cache();
        savedFont = gMediumFont;
        gMediumFont = &font;
        gGame->resetMessages();
        gGame->resetMessages2();
        host::gxClearRecords();
    }
    void TearDown() override {
        gGame->resetMessages();
        gGame->resetMessages2();
        gMediumFont = savedFont;
        gInGameMenu->enabled = 0;
        gInGameDialog->shown = 0;
        gGame->remoteMessageShown = false;
        CMini3D::setWindow(0, 0, static_cast<float>(PIXX), static_cast<float>(PIXY));
    }
    static const host::GXDraw& draw(size_t i) { return host::gxDraws().at(i); }
    // The rectangle a draw of one quad covers, as x, y, width, height.
    static void expectRect(const host::GXDraw& d, float x, float y, float w, float h, const char* what) {
        ASSERT_EQ(d.count, 4) << what;
        EXPECT_NEAR(d.vertices[0].pos[0], x, 1e-3) << what;
        EXPECT_NEAR(d.vertices[0].pos[1], y, 1e-3) << what;
        EXPECT_NEAR(d.vertices[2].pos[0] - d.vertices[0].pos[0], w, 1e-3) << what;
        EXPECT_NEAR(d.vertices[2].pos[1] - d.vertices[0].pos[1], h, 1e-3) << what;
    }
    testsupport::TestDisc disc;
    CBitFont font;
    CBitFont* savedFont = nullptr;
    CGameBase game;
};

TEST_F(MessageDrawing, ABoxedMessageStandsOnItsNinePieceFrame) {
    ASSERT_NE(gGame->displayMessage("ab", 5, eMessageSlotCenter, -1, -1, eTextAlignCenter, true, kWhite,
                                    nullptr, 1.0f),
              nullptr);
    gGame->messages[0].timeLeft = 0.5f; // in its last second: the text fades, the box does not
    gGame->renderMessages();
    ASSERT_EQ(host::gxDraws().size(), 10u) << "nine pieces, then the text";

    // "ab" is 11 wide and one line high, centred on the safe area's middle
    // (320) at 40 + 265 x 420 / 480 = 271.875.
    const float lineHeight = static_cast<float>(font.lineHeight); // at scale 1
    const float left = (16 + 624 - 11) / 2, top = 271;
    const float xc = left + 0.005f * kSafeHeight, yc = top + 0.0125f * kSafeHeight;
    const float wc = 11 - 0.011f * kSafeHeight, hc = lineHeight + 1 - 0.030f * kSafeHeight;
    const float c = 1.9f * kSafeWidth / 100;
    struct Piece {
        const char* name;
        float x, y, w, h;
        float u1, v1, u2, v2; // 64ths
    } pieces[] = {
        {"centre", xc, yc, wc, hc, 32, 32, 32, 32},
        {"top-left", xc - c, yc - c, c, c, 0, 0, 11, 22},
        {"top", xc, yc - c, wc, c, 12, 0, 51, 22},
        {"top-right", xc + wc, yc - c, c, c, 52, 0, 63, 22},
        {"right", xc + wc, yc, c, hc, 52, 26, 63, 29},
        {"bottom-right", xc + wc, yc + hc, c, c, 52, 33, 63, 54},
        {"bottom", xc, yc + hc, wc, c, 12, 33, 51, 54},
        {"bottom-left", xc - c, yc + hc, c, c, 0, 33, 11, 54},
        {"left", xc - c, yc, c, hc, 0, 26, 11, 29},
    };
    for (size_t i = 0; i < 9; ++i) {
        const Piece& p = pieces[i];
        const host::GXDraw& d = draw(i);
        expectRect(d, p.x, p.y, p.w, p.h, p.name);
        EXPECT_FLOAT_EQ(d.vertices[0].tex[0][0], p.u1 / 64) << p.name;
        EXPECT_FLOAT_EQ(d.vertices[0].tex[0][1], p.v1 / 64) << p.name;
        EXPECT_FLOAT_EQ(d.vertices[2].tex[0][0], p.u2 / 64) << p.name;
        EXPECT_FLOAT_EQ(d.vertices[2].tex[0][1], p.v2 / 64) << p.name;
        EXPECT_EQ(d.vertices[0].clr[0][3], 255) << p.name << ": the box does not fade";
        EXPECT_EQ(d.state->blendMode, GX_BM_BLEND) << p.name;
        EXPECT_EQ(d.state->texMap[0].obj.image, draw(0).state->texMap[0].obj.image) << p.name;
    }
    // The pieces sample the dialog background.
    const auto boxImage = draw(0).state->texMap[0].obj.image;
    // The text: the shadow's two glyphs, then the text's, at half alpha.
    const host::GXDraw& text = draw(9);
    ASSERT_EQ(text.count, 16);
    EXPECT_EQ(text.vertices[8].pos[0], left - 0.5f);
    EXPECT_EQ(text.vertices[8].pos[1], top - 0.5f);
    EXPECT_EQ(text.vertices[8].clr[0][3], 127);
    EXPECT_EQ(font.scale, 1.0f) << "the font's scale is put back";
    EXPECT_EQ(CMini3D::constantColorARGB, kWhite);
    host::gxClearRecords();
    CHUDPoly background;
    background.width = background.height = 10;
    background.texture = &tex_textOverlay;
    background.draw(ePolyBlendAlpha, eClampNone);
    ASSERT_EQ(host::gxDraws().size(), 1u);
    EXPECT_EQ(draw(0).state->texMap[0].obj.image, boxImage);
}

TEST_F(MessageDrawing, PositionsOnTheSafeArea) {
    struct Case {
        const char* what;
        int slot, x, y;
        ETextAlignX alignment;
        float size;
        bool second;
        float left, top; // the text's top-left corner
        float glyphWidth;
    } cases[] = {
        // A custom slot at -1, -1: centred across the safe area, its top at 85 %.
        {"custom at -1", eMessageSlotCustom, -1, -1, eTextAlignLeft, 1.0f, false, (16 + 624 - 11) / 2,
         static_cast<int>(kSafeTop + 0.85f * kSafeHeight), 5},
        // Top left: x 0 is the safe area's left edge, y 0 its top.
        {"top left", eMessageSlotTopLeft, 0, 0, eTextAlignCenter, 1.0f, false, kSafeLeft, kSafeTop, 5},
        // Top right: right-aligned against the safe area's right edge.
        {"top right", eMessageSlotTopRight, 0, 0, eTextAlignCenter, 1.0f, false, 624 - 11, kSafeTop, 5},
        // A custom position in virtual units: 320 x 608 / 640 and 240 x 420 / 480.
        {"custom", eMessageSlotCustom2, 320, 240, eTextAlignLeft, 1.0f, false, kSafeLeft + 304,
         kSafeTop + 210, 5},
        // The second set raises size 0.5 to 1.0.
        {"second set", eMessageSlotTopLeft, 0, 0, eTextAlignLeft, 0.5f, true, kSafeLeft, kSafeTop, 5},
    };
    for (const Case& c : cases) {
        gGame->resetMessages();
        gGame->resetMessages2();
        host::gxClearRecords();
        if (c.second) {
            gGame->displayMessage2("ab", 5, c.slot, c.x, c.y, c.alignment, false, kWhite, nullptr, c.size);
            gGame->renderMessages2();
        } else {
            gGame->displayMessage("ab", 5, c.slot, c.x, c.y, c.alignment, false, kWhite, nullptr, c.size);
            gGame->renderMessages();
        }
        ASSERT_EQ(host::gxDraws().size(), 1u) << c.what;
        const host::GXDraw& text = draw(0);
        ASSERT_EQ(text.count, 16) << c.what;
        EXPECT_EQ(text.vertices[8].pos[0], c.left - 0.5f) << c.what;
        EXPECT_EQ(text.vertices[8].pos[1], c.top - 0.5f) << c.what;
        EXPECT_EQ(text.vertices[10].pos[0] - text.vertices[8].pos[0], c.glyphWidth) << c.what;
    }
}

TEST_F(MessageDrawing, TheMenuAndDialogsHideTheMainSetButNotAWarning) {
    struct Case {
        const char* what;
        bool menu, dialog, warning;
        size_t mainDraws, secondDraws;
    } cases[] = {
        {"nothing open", false, false, false, 1, 1},
        {"pause menu", true, false, false, 0, 0},
        {"dialog", false, true, false, 0, 0},
        {"menu and a controller warning", true, false, true, 0, 1},
    };
    for (const Case& c : cases) {
        gGame->displayMessage("ab", 5, eMessageSlotCenter, -1, -1, eTextAlignCenter, false, kWhite, nullptr,
                              1.0f);
        gGame->displayMessage2("cd", 5, eMessageSlotCenter, -1, -1, eTextAlignCenter, false, kWhite, nullptr,
                               0.5f);
        gInGameMenu->enabled = c.menu;
        gInGameDialog->shown = c.dialog;
        gGame->remoteMessageShown = c.warning;
        host::gxClearRecords();
        gGame->renderMessages();
        EXPECT_EQ(host::gxDraws().size(), c.mainDraws) << c.what;
        host::gxClearRecords();
        gGame->renderMessages2();
        EXPECT_EQ(host::gxDraws().size(), c.secondDraws) << c.what;
    }
}

TEST_F(MessageDrawing, ATextThatCannotBeLaidOutIsNotDrawnButCountsDown) {
    game.frameTime = 0.25f;
    for (const char* text : {"abcdefghijklmnopqrstuvwxyz", "a@@nl", "a@@foo@@"}) {
        gGame->resetMessages();
        host::gxClearRecords();
        gGame->displayMessage(text, 2, eMessageSlotCustom, 0, 0, eTextAlignLeft, true, kWhite, nullptr, 1.0f);
        gGame->setMessageMaxWidth(eMessageSlotCustom, 40); // 26 pixels a line
        gGame->renderMessages();
        EXPECT_TRUE(host::gxDraws().empty()) << text;
        gGame->processMessages();
        EXPECT_EQ(gGame->messages[eMessageSlotCustom].timeLeft, 1.75f) << text;
        EXPECT_EQ(font.scale, 1.0f) << text;
    }
    // Only spaces lay out nothing: no box either.
    gGame->resetMessages();
    gGame->displayMessage("   ", 2, eMessageSlotCenter, -1, -1, eTextAlignCenter, true, kWhite, nullptr,
                          1.0f);
    gGame->renderMessages();
    EXPECT_TRUE(host::gxDraws().empty());
}

TEST_F(MessageDrawing, TheFadeCoversTheWindowInItsColour) {
    gGame->screenFadeColour = 0x00FF0000u;
    gGame->renderScreenFade();
    EXPECT_TRUE(host::gxDraws().empty()) << "transparent: nothing";
    gGame->screenFadeColour = 0x80FF0000u;
    gGame->renderScreenFade();
    ASSERT_EQ(host::gxDraws().size(), 1u);
    const host::GXDraw& d = draw(0);
    expectRect(d, 0, 0, 640, 500, "fade");
    EXPECT_EQ(d.vertices[0].clr[0][0], 0xFF);
    EXPECT_EQ(d.vertices[0].clr[0][3], 0x80);
    EXPECT_EQ(d.state->blendMode, GX_BM_BLEND);
    gGame->resetScreenFade();
}

} // namespace
} // namespace game_game_messages_render_test
