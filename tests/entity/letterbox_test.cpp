// The game base's letterbox bars, safe area and brightness quad, as the
// graphics processor receives them.

#include "entity/game_base.h"

#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"

#include <gtest/gtest.h>

namespace entity_letterbox_test {
namespace {

// Drives one CGameBase through its letterbox, safe-area and brightness rendering and checks the
// draws that the host graphics layer records. SetUp fixes a 640 by 480 window and empties the
// record, so a test sees what it drew itself; the record keeps growing until it is cleared again.
// wideScreenFlag and gameBrightness live outside the fixture and outlast it, which is why TearDown
// puts them back for the next test.
class LetterboxTest : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        CMini3D::setValidStates();
        CMini3D::setWindow(0, 0, 640, 480);
        CMini3D::wideScreenFlag = 0;
        base.clampedFrameTime = 0.05f; // seven frames slide the bars all the way
        host::gxClearRecords();
    }
    void TearDown() override {
        CMini3D::wideScreenFlag = 0;
        gameBrightness = 0.5f;
    }
    // The rectangles drawn since the last clear: left, top, right, bottom.
    static std::vector<std::array<float, 4>> rectangles() {
        // Vertex 0 and vertex 2 are read as opposite corners, so a recorded draw needs at least
        // three vertices, given in order round the rectangle.
        std::vector<std::array<float, 4>> out;
        for (const host::GXDraw& d : host::gxDraws())
            out.push_back(
                {d.vertices[0].pos[0], d.vertices[0].pos[1], d.vertices[2].pos[0], d.vertices[2].pos[1]});
        return out;
    }
    CGameBase base;
};

TEST_F(LetterboxTest, BarsSlideInAndOutWhileControlChangesAtOnce) {
    base.setLetterboxMode(1);
    // Nothing has been rendered yet: the three flags follow setLetterboxMode itself, while the
    // bars move with calls to renderLetterbox.
    EXPECT_TRUE(base.heroControlsDisabled);
    EXPECT_FALSE(base.allowHeroDamage);
    EXPECT_FALSE(base.allowEnemyAttack);
    base.renderLetterbox();
    EXPECT_EQ(base.getLetterboxBorderThickness(), 11); // 80 / 7
    using R = std::array<float, 4>;
    // The lower bar starts at 480 - 11 = 469 and ends at the window's edge.
    EXPECT_EQ(rectangles(), (std::vector<R>{{0, 0, 640, 11}, {0, 469, 640, 480}}));
    EXPECT_EQ(host::gxDraws()[0].vertices[0].clr[0][3], 255);
    EXPECT_EQ(host::gxDraws()[0].vertices[0].clr[0][0], 0);
    // With the frame above this makes eight, one more than the slide takes, so the exact 1.0 shows
    // that the amount stops at its limit and does not run past it.
    for (int i = 0; i < 7; ++i) base.renderLetterbox();
    EXPECT_EQ(base.letterboxAmount, 1.0f);
    EXPECT_EQ(base.getLetterboxBorderThickness(), 80);

    base.setLetterboxMode(0);
    EXPECT_FALSE(base.heroControlsDisabled);
    EXPECT_TRUE(base.allowHeroDamage);
    EXPECT_TRUE(base.allowEnemyAttack);
    base.renderLetterbox();
    // One frame out of seven leaves about 80 x 6 / 7 = 68 pixels.
    EXPECT_GT(base.getLetterboxBorderThickness(), 60); // still sliding out
    for (int i = 0; i < 7; ++i) base.renderLetterbox();
    EXPECT_EQ(base.letterboxAmount, 0.0f);
    // The sliding frames drew bars, so they are cleared to let the next frame show that bars at 0
    // draw nothing at all.
    host::gxClearRecords();
    base.renderLetterbox();
    EXPECT_TRUE(host::gxDraws().empty());
}

TEST_F(LetterboxTest, FullBarsLeaveAPictureHalfAsHighAsItIsWide) {
    struct Case {
        float width, height;
        int wide;
        int thickness;
    } cases[] = {{640, 480, 0, 80}, {640, 480, 1, 26}, {640, 300, 0, 0}, {320, 240, 0, 40}};
    for (const Case& c : cases) {
        CMini3D::setWindow(0, 0, c.width, c.height);
        CMini3D::wideScreenFlag = c.wide;
        EXPECT_EQ(base.getMaxLetterboxBorderThickness(), c.thickness)
            << c.width << "x" << c.height << " " << c.wide;
    }
}

TEST_F(LetterboxTest, TheSafeAreaIsCentredAndDrawnInRed) {
    EXPECT_EQ(base.getSafeAreaSizeX(), 608);
    EXPECT_EQ(base.getSafeAreaSizeY(), 403);
    EXPECT_EQ(base.getSafeAreaBorderX(), 16);
    // (480 - 403) / 2 is 38.5, cut down to 38.
    EXPECT_EQ(base.getSafeAreaBorderY(), 38);
    // A colour and blend flag unlike those the outlines need, so the checks at the end can tell
    // that renderSafeArea restores both.
    CMini3D::setARGB(0x80102030u);
    CMini3D::blendFlag = 1;
    base.renderSafeArea();
    ASSERT_EQ(host::gxDraws().size(), 12u); // three outlines of four sides
    const host::GXDraw& first = host::gxDraws()[0];
    EXPECT_EQ(first.vertices[0].pos[0], 16.0f);
    EXPECT_EQ(first.vertices[0].pos[1], 38.0f);
    EXPECT_EQ(first.vertices[0].clr[0][0], 255);
    EXPECT_EQ(first.vertices[0].clr[0][1], 0);
    // Four draws make an outline, so index 8 is the first side of the third one, two pixels
    // outside the first: 16 - 2 = 14.
    const host::GXDraw& outer = host::gxDraws()[8];
    EXPECT_EQ(outer.vertices[0].pos[0], 14.0f);
    EXPECT_EQ(outer.vertices[2].pos[0], 627.0f); // 640 - 16 + 2, inclusive
    EXPECT_EQ(CMini3D::constantColorARGB, 0x80102030u);
    EXPECT_EQ(CMini3D::blendFlag, 1);
    // TearDown does not reset this flag, so the test does.
    CMini3D::blendFlag = 0;
}

TEST_F(LetterboxTest, BrightnessAddsOrTakesAwayGreyOutsideItsDeadBand) {
    // The grey depends on the distance from 0.5: 0.8 and 0.2 both lie 0.3 away and give 18.9, cut
    // to 18, and the blend mode alone tells lighter from darker.
    struct Case {
        float brightness;
        bool draws;
        int destBlend; // 1 adds, 5 subtracts
    } cases[] = {{0.52f, false, 0}, {0.46f, false, 0}, {0.8f, true, 1}, {0.2f, true, 5}};
    for (const Case& c : cases) {
        host::gxClearRecords();
        gameBrightness = c.brightness;
        base.renderBrightness();
        // An assertion and not an expectation, because the code below indexes the first draw.
        ASSERT_EQ(host::gxDraws().empty(), !c.draws) << c.brightness;
        if (!c.draws) continue;
        const host::GXDraw& quad = host::gxDraws()[0];
        EXPECT_EQ(quad.vertices.size(), 6u);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(quad.vertices[0].clr[0][ch], 18) << c.brightness; // 63 x 0.3
        EXPECT_EQ(quad.vertices[0].clr[0][3], 255);
        // What the quad was drawn with: blending on, the destination blend mode.
        EXPECT_EQ(lastRenderStates.flags & 0x122, 0x122) << c.brightness;
        EXPECT_EQ(gDestBlendFunction, c.destBlend) << c.brightness;
        // The CMini3D flags are back at 0 once the call returns, so the states the quad used have
        // to be read from lastRenderStates and gDestBlendFunction.
        EXPECT_EQ(CMini3D::destBlendFlag, 0);
        EXPECT_EQ(CMini3D::blendFlag, 0);
    }
}

} // namespace
} // namespace entity_letterbox_test
