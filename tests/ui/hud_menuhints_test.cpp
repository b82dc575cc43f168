// The front end's HUD elements: the idle fade of the button hints, their three
// layouts, the level-selection bar with and without a text, the aquarium's
// modes and its caching only in the aquarium, and their resets.

#include "core/qestring.h"
#include "core/strlist.h"
#include "game/game.h"
#include "tests/ui/hud_rig.h"
#include "ui/CUIElement.h"
#include "ui/InGameMenu.h"
#include "ui/hud_menuhints.h"
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ui_hud_menuhints_test {
namespace {

using testsupport::HudRig;
using testsupport::SRecordedQuad;

// Positions may differ by a hundredth of a screen unit, which leaves room for float rounding.
constexpr float kTolerance = 0.01f;

// The top edge of a screen quad (y grows downwards).
float top(const SRecordedQuad& q) {
    // The recorder's bottom() is the edge with the smaller y, which is the upper one on the
    // screen. Comparisons of height go through here, so that the swap is made in one place.
    return q.bottom();
}

// From three seconds the expected alpha is (10 + idle) squared over 255: 13 * 13 = 169, 14 * 14 =
// 196 and 14.99 * 14.99 = 224.7001. At five seconds it jumps to 1 instead of going on from 225 /
// 255. The rows at 2.99 and 4.99 pin both steps from just below.
TEST(HudMenuButtonHints, IdleHintsAppearAtThreeSecondsAndAreOpaqueFromFive) {
    struct SRow {
        float idle, alpha;
    };
    const SRow rows[] = {
        {0.0f, 0.0f}, {2.99f, 0.0f},  {3.0f, 169.0f / 255}, {4.0f, 196.0f / 255}, {4.99f, 224.7001f / 255},
        {5.0f, 1.0f}, {600.0f, 1.0f},
    };
    for (const SRow& r : rows) EXPECT_NEAR(HUDMenuButtonHints::idleAlpha(r.idle), r.alpha, 1e-4f) << r.idle;
}

// Adds nothing to the rig; it only gives these tests a suite name of their own.
class HudMenuHints : public HudRig {};

TEST_F(HudMenuHints, EachLayoutStacksItsHintsInTheBottomRightCorner) {
    const SArea a = area();
    const float h = 0.05f * a.w / a.h; // a hint is 0.2 W wide and a quarter of that high
    struct SHint {
        float top, vTop;
    };
    // The two hints share one texture, the upper hint in its top half (v from 0) and the lower one
    // in its bottom half (v from 0.5). On the screen the lower hint rests on the area's bottom
    // edge and the upper one sits directly above it.
    const SHint lower{a.y1 + (1 - h) * a.h, 0.5f}, upper{a.y1 + (1 - 2 * h) * a.h, 0.0f};
    struct SRow {
        EHUDMenuButtonHintsMode mode;
        std::vector<SHint> hints;
    };
    // The hints of a row stand in drawing order, since the loop below compares them by index: with
    // both shown, the lower one is drawn first.
    const SRow rows[] = {{eHUDMenuButtonHintsBoth, {lower, upper}},
                         {eHUDMenuButtonHintsLower, {lower}},
                         {eHUDMenuButtonHintsUpper, {upper}}};
    HUDMenuButtonHints hints;
    hints.reset();
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(hints.cache(error, warnings)) << error.c_str();
    // Without this the drawing would depend on the idle time, and the test passes none.
    hints.idleOnly = false;
    for (const SRow& r : rows) {
        hints.hintsMode = r.mode;
        hints.render();
        // Quads are picked out by the size of their texture, so a picture can be found only if no
        // other one drawn with it has the same size.
        const std::vector<SRecordedQuad> quads = withTexture(takeQuads(), kHintTexture.size());
        ASSERT_EQ(quads.size(), r.hints.size()) << r.mode;
        for (size_t i = 0; i < quads.size(); ++i) {
            const SRecordedQuad& q = quads[i];
            EXPECT_NEAR(q.left(), a.x1 + 0.8f * a.w, kTolerance) << r.mode;
            EXPECT_NEAR(q.width(), 0.2f * a.w, kTolerance) << r.mode;
            EXPECT_NEAR(q.height(), h * a.h, kTolerance) << r.mode;
            EXPECT_NEAR(top(q), r.hints[i].top, kTolerance) << r.mode << " hint " << i;
            // The smallest v of the four corners is taken, so the check does not depend on the
            // corner at which the quad starts.
            EXPECT_FLOAT_EQ(std::min({q.v[0], q.v[1], q.v[2], q.v[3]}), r.hints[i].vTop) << r.mode;
            EXPECT_EQ(q.colour[0], 0xFFFFFFFFu);
        }
    }
    // The shared drawing at a partial opacity, and at none.
    HUDMenuButtonHints::DrawSplitMenuHints(169.0f / 255, eHUDMenuButtonHintsLower);
    std::vector<SRecordedQuad> quads = withTexture(takeQuads(), kHintTexture.size());
    ASSERT_EQ(quads.size(), 1u);
    // The alpha is the top byte of the colour, and 169 / 255 has to come back as exactly 169.
    EXPECT_EQ(quads[0].colour[0] >> 24, 169u);
    HUDMenuButtonHints::DrawSplitMenuHints(0.0f, eHUDMenuButtonHintsBoth);
    EXPECT_TRUE(takeQuads().empty());
}

TEST_F(HudMenuHints, TheSelectionBarShowsOnlyWithATextAndMirrorsItsTexture) {
    HUDLevelSelectionHints bar;
    bar.reset();
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(bar.cache(error, warnings)) << error.c_str();
    EXPECT_FALSE(bar.enabled) << "the front end enables it";
    char text[] = "quick fish";
    // This switches the overlay's own bar, not the local one, which is therefore enabled by hand
    // below.
    gOverlay->switchOverlayElement(eOverlayLevelSelectionHints, true, 0, false, text);
    EXPECT_TRUE(gOverlay->root.levelSelectionHints.enabled);
    bar.enabled = true;
    bar.render();
    EXPECT_TRUE(takeQuads().empty()) << "an empty text hides the bar";

    std::snprintf(bar.hintText, sizeof bar.hintText, "%s", text);
    bar.render();
    // The flush comes before takeQuads(), so that the letters are among the quads taken.
    font.flush();
    const std::vector<SRecordedQuad> quads = takeQuads();
    // The menu look's button texture, by another name's case.
    const std::vector<SRecordedQuad> bars =
        withTexture(quads, testsupport::menuTextureSize(GenericTexturedUI::tex_lodge_blank));
    ASSERT_EQ(bars.size(), 1u);
    const SArea a = area();
    EXPECT_NEAR(bars[0].left(), a.x1 + 0.3f * a.w, kTolerance);
    EXPECT_NEAR(top(bars[0]), a.y1 + 0.9f * a.h, kTolerance);
    EXPECT_NEAR(bars[0].width(), 0.4f * a.w, kTolerance);
    EXPECT_NEAR(bars[0].height(), 0.1f * a.h, kTolerance);
    // Mirrored: the leftmost corner carries the larger u.
    int leftmost = 0;
    // Finds the leftmost corner by its x, because the order of the corners is not assumed.
    for (int i = 1; i < 4; ++i)
        if (bars[0].x[i] < bars[0].x[leftmost]) leftmost = i;
    EXPECT_FLOAT_EQ(bars[0].u[leftmost], 0.91015625f);
    // Nine letters, each with its shadow, inside the bar.
    const std::vector<SRecordedQuad> glyphs = withTexture(quads, 256 | 8 << 16);
    // The space in "quick fish" draws nothing, which leaves 9 letters * 2 = 18 quads.
    EXPECT_EQ(glyphs.size(), 18u);
    for (const SRecordedQuad& g : glyphs) {
        EXPECT_GE(top(g), a.y1 + 0.9f * a.h);
        EXPECT_LE(top(g) + g.height(), a.y1 + a.h + 2);
    }
}

TEST_F(HudMenuHints, TheAquariumDrawsItsModeAndCachesOnlyInTheAquarium) {
    HUDAquariumInfo info;
    info.reset();
    EXPECT_FALSE(info.enabled);
    info.enabled = true;
    const SArea a = area();
    // The picture's height as a share of the area's height: an eighth of the area's width in all
    // three modes, although the title is only 0.8 of the width.
    const float h = 0.125f * a.w / a.h;
    struct SRow {
        int mode;
        int size; // the texture of the mode's picture
        float left, top, width;
        size_t hints; // the button hints drawn with it
    };
    const SRow rows[] = {
        {0, kTitleTexture.size(), a.x1 + 0.1f * a.w, a.y1 + 0.1f * a.h, 0.8f * a.w, 2},
        {1, kNavTexture.size(), a.x1, a.y1 + (1 - h) * a.h, a.w, 0},
        {2, kZoomedTexture.size(), a.x1, a.y1 + (1 - h) * a.h, a.w, 0},
    };
    // The mode has to be set before cache(), which loads the pictures only in the aquarium.
    gGame->gameMode = eGameModeAquarium;
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(info.cache(error, warnings)) << error.c_str();
    HUDMenuButtonHints hints; // the button hints' element caches their picture
    ASSERT_TRUE(hints.cache(error, warnings)) << error.c_str();
    for (const SRow& r : rows) {
        info.aquariumMode = r.mode;
        info.render();
        const std::vector<SRecordedQuad> quads = takeQuads();
        const std::vector<SRecordedQuad> picture = withTexture(quads, r.size);
        ASSERT_EQ(picture.size(), 1u) << r.mode;
        EXPECT_NEAR(picture[0].left(), r.left, kTolerance) << r.mode;
        EXPECT_NEAR(top(picture[0]), r.top, kTolerance) << r.mode;
        EXPECT_NEAR(picture[0].width(), r.width, kTolerance) << r.mode;
        EXPECT_NEAR(picture[0].height(), h * a.h, kTolerance) << r.mode;
        EXPECT_EQ(withTexture(quads, kHintTexture.size()).size(), r.hints) << r.mode;
        // The total shows that nothing else was drawn: 1 + 2 = 3 quads with the title, and a
        // single one in the other two modes.
        EXPECT_EQ(quads.size(), 1 + r.hints) << r.mode;
    }
    // Covered by the pause menu or the dialog: nothing.
    gInGameMenu->enabled = 1;
    info.render();
    EXPECT_TRUE(takeQuads().empty());
    // The menu is closed again before the dialog opens, so that each is shown to hide the element
    // by itself.
    gInGameMenu->enabled = 0;
    gInGameDialog->shown = 1;
    info.render();
    EXPECT_TRUE(takeQuads().empty());
}

class HudAquariumWithoutZoom : public HudRig {
protected:
    void SetUp() override {
        // The picture has to be left out before the rig's own set-up runs.
        leaveOut(kZoomedTexture.file);
        HudRig::SetUp();
    }
};

TEST_F(HudAquariumWithoutZoom, AMissingPictureFailsOnlyTheAquariumsCache) {
    HUDAquariumInfo info;
    DynamicString error;
    CStrList warnings;
    const int modes[] = {eGameModeQuick, eGameModeMainMenu, eGameModeTournament};
    // The picture is missing in these modes too, so success shows that cache() does not look for
    // it there.
    for (int mode : modes) {
        gGame->gameMode = mode;
        EXPECT_TRUE(info.cache(error, warnings)) << mode;
    }
    gGame->gameMode = eGameModeAquarium;
    EXPECT_FALSE(info.cache(error, warnings));
    EXPECT_NE(error.c_str()[0], 0) << "the failure goes to the error list";
}

} // namespace
} // namespace ui_hud_menuhints_test
