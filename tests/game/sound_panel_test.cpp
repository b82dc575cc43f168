// The sound debug panel's drawing as the program registers it: boxes and
// gauges reach the graphics processor at once in their colour, or wait in a
// display list's 2-D nodes until the list is drawn.

#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host_gx.h"
#include "sound/st_sound_device.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

#include <gtest/gtest.h>

#include <string>

namespace game_sound_panel_test {
namespace {

class SoundPanelDrawing : public testing::Test {
protected:
    void SetUp() override {
        bindRendererForScreenDrawing();
        CMini3D::setARGB(0xFFFFFFFFu);
        host::gxClearRecords();
    }
};

TEST_F(SoundPanelDrawing, AGaugeDrawsItsOutlineAndItsFillInItsColour) {
    gSoundDevice->renderGauge(nullptr, 10, 20, 30, 4, 0.5f, 0x80112233u);
    const auto& draws = host::gxDraws();
    ASSERT_EQ(draws.size(), 5u) << "four sides and the fill";
    const host::GXDraw& fill = draws[4];
    // Half of 30 pixels from x 10, 4 pixels high from y 20.
    EXPECT_EQ(fill.vertices[0].pos[0], 10.0f);
    EXPECT_EQ(fill.vertices[0].pos[1], 20.0f);
    EXPECT_EQ(fill.vertices[2].pos[0], 25.0f);
    EXPECT_EQ(fill.vertices[2].pos[1], 24.0f);
    const u8 rgba[4] = {0x11, 0x22, 0x33, 0x80};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(fill.vertices[0].clr[0][c], rgba[c]);
    EXPECT_EQ(CMini3D::constantColorARGB, 0xFFFFFFFFu) << "the previous colour is put back";
}

TEST_F(SoundPanelDrawing, WithADisplayListTheBoxWaitsForTheList) {
    CDisplayList list;
    gSoundDevice->renderBox(&list, 0, 0, 8, 8, 0xFF00FF00u);
    EXPECT_TRUE(host::gxDraws().empty());
    ASSERT_EQ(list.node2DCount, 1);
    SDisplayListCallbackInfo2D info{&list.nodes2D[0], &list, nullptr};
    list.nodes2D[0].callback(&info);
    EXPECT_EQ(host::gxDraws().size(), 4u);
}

// A text keeps at most 127 characters in its primitive, and the font draws
// at most 4,095 of any text; a shorter one is drawn whole. Each character
// drawn is one quad of four vertices.
TEST_F(SoundPanelDrawing, ATextIsCutTo127CharactersAndTheFontTo4095) {
    testsupport::TestDisc disc;
    for (const auto& [path, bytes] : testsupport::startupFontFiles()) disc.write(path.c_str(), bytes);
    disc.mount();
    bindRendererForScreenDrawing();
    CBitFont font;
    ASSERT_TRUE(font.loadFnt("ui\\font_debug.fnt"));
    font.cache();
    const struct {
        bool panel; // through the sound panel, or straight to the font
        int length, drawn;
    } cases[] = {{true, 5, 5},        {true, 127, 127},    {true, 128, 127},   {true, 200, 127},
                 {false, 4095, 4095}, {false, 4096, 4095}, {false, 5000, 4095}};
    for (const auto& c : cases) {
        host::gxClearRecords();
        const std::string text(static_cast<size_t>(c.length), 'A');
        if (c.panel)
            gSoundDevice->renderText(nullptr, 10, 20, &font, 0xFFFFFFFFu, 0, "%s", text.c_str());
        else
            font.drawText(text.c_str(), 0, 0, 0xFFFFFFFFu, 0);
        font.flush(); // the font draws its characters in batches
        size_t vertices = 0;
        for (const host::GXDraw& draw : host::gxDraws()) vertices += draw.vertices.size();
        EXPECT_EQ(vertices, static_cast<size_t>(4 * c.drawn)) << c.panel << " " << c.length;
    }
}

} // namespace
} // namespace game_sound_panel_test
