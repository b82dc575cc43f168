// The sound debug panel's drawing as the program registers it: boxes and
// gauges reach the graphics processor at once in their colour, or wait in a
// display list's 2-D nodes until the list is drawn.

#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host_gx.h"
#include "sound/st_sound_device.h"
#include "tests/support/render_support.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace game_sound_panel_test
