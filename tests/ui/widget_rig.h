// The widgets' test rig: the letters font as every menu font, the menu look's
// textures on a mounted disc, the renderer bound, the first player's menu
// controls on a scripted record and the keyboard table, and the draws the
// immediate layer recorded.
#pragma once

#include "platform/controls.h"
#include "render/font.h"
#include "sdk/host_gx.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/menu_look.h"

#include <gtest/gtest.h>

#include <optional>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The letters font: each lower-case letter 5 pixels wide and 7 high, a space
// 5 wide, so a letter advances (spacing + 5) / 64 units and its glyph quad is
// half a unit high and 5/14 of a unit wide at scale 1.
constexpr float kLetterAdvance = 5.0f / 64;
constexpr float kGlyphWidth = 0.5f * 5.0f / 7.0f;

// One recorded quad: its corners in the order sent, their colours (ARGB) and
// texture coordinates, and the depth mode in force.
struct SRecordedQuad {
    float x[4], y[4], z[4];
    uint32_t colour[4];
    float u[4], v[4];
    bool depthTest, depthWrite, blend;
    bool clampU, clampV; // the texture's wrap modes
    int textureSize;     // of the texture in stage 0, its height in the high half
    // The bottom-left corner, width and height of a quad sent as the widgets
    // and the glyphs send theirs (bottom-left first, then counter-clockwise
    // or clockwise).
    float left() const;
    float bottom() const;
    float width() const;
    float height() const;
};

class WidgetRig : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The quads drawn since the last call (or since set-up).
    std::vector<SRecordedQuad> takeQuads();
    // Holds (or lets go of) the logical control's button; a change to held is
    // a new press.
    void hold(int control, bool held);
    // Holds or lets go of a key of the keyboard table.
    void key(int scanCode, bool held);

    TestDisc disc;
    CBitFont font;
    std::optional<MenuLook> look;
    SControlInstance player;
};

} // namespace testsupport
