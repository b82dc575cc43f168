// The base view's lens, window, reset values and cached texture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/strlist.h"
#include "render/baseview.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/texture_writers.h"

namespace render_baseview_test {
namespace {

TEST(BaseView, ResetPutsCameraLensWindowAndRoomsBackToTheirStart) {
    CBaseView view;
    view.position = CVector(1, 2, 3);
    view.orientation = CEulerAngles(0.5f, 1.0f, 0.25f);
    view.setZoom(3.0f, eZoomVertical);
    view.setWindow(10, 20, 300, 200);
    view.streamingCinematic = 1;
    view.fieldOfViewOverride = 1;
    view.listenerPoint = CVector(4, 5, 6);
    view.cameraRoom = 7;
    view.visibleRoomCount = 3;
    view.reset();
    EXPECT_EQ(view.position, CVector(0, 0, 0));
    EXPECT_EQ(view.orientation.pitch, 0.0f);
    EXPECT_EQ(view.orientation.heading, 0.0f);
    EXPECT_EQ(view.orientation.bank, 0.0f);
    EXPECT_EQ(view.fieldOfView, 28.0f);
    for (float w : view.window) EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(view.zoomMethod, eZoomFit4x3);
    EXPECT_EQ(view.streamingCinematic, 0);
    EXPECT_EQ(view.fieldOfViewOverride, 0);
    EXPECT_EQ(view.listenerPoint, CVector(0, 0, 0));
    EXPECT_EQ(view.cameraRoom, -1);
    EXPECT_EQ(view.visibleRoomCount, 0);

    // The actor form is the plain reset.
    view.cameraRoom = 2;
    view.reset(nullptr);
    EXPECT_EQ(view.cameraRoom, -1);

    // A new view starts reset, with the render options' defaults.
    CBaseView fresh;
    EXPECT_EQ(fresh.fieldOfView, 28.0f);
    EXPECT_EQ(fresh.cameraRoom, -1);
    EXPECT_EQ(fresh.renderOptions.shadowScene, 2) << "the shadow scene of the second lighting generation";
    EXPECT_EQ(fresh.renderOptions.portalVisibility, 1);
}

TEST(BaseView, TheZoomIsAnEighteenthOfTheFocalLength) {
    CBaseView view;
    EXPECT_FLOAT_EQ(view.getZoom(), 28.0f / 18.0f);
    view.setZoom(2.0f, eZoomHorizontal);
    EXPECT_EQ(view.fieldOfView, 36.0f);
    EXPECT_EQ(view.zoomMethod, eZoomHorizontal);
    EXPECT_EQ(view.getZoom(), 2.0f);
    view.fieldOfView = 9.0f;
    EXPECT_EQ(view.getZoom(), 0.5f);
}

TEST(BaseView, AStreamingCinematicMovesTheCameraAndTheVisibilityPoint) {
    CBaseView view;
    view.applyStreamingCinemat(CVector(1, 2, 3), CEulerAngles(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(view.position, CVector(1, 2, 3));
    EXPECT_EQ(view.listenerPoint, CVector(1, 2, 3));
    EXPECT_EQ(view.orientation.pitch, 0.1f);
    EXPECT_EQ(view.orientation.heading, 0.2f);
    EXPECT_EQ(view.orientation.bank, 0.3f);
}

TEST(BaseView, TheLetterboxBarsFitTheWindowToSixteenByNine) {
    // On the 640 x 480 screen a pixel is square: a 640-pixel-wide window is
    // 360 pixels high at 16:9.
    ASSERT_EQ(PIXX, 640);
    ASSERT_EQ(PIXY, 480);
    struct Case {
        float width, height;
        int wide; // the screen's wide-screen setting
        int border;
    } const cases[] = {
        {640, 480, 0, 60}, // 4:3: 120 pixels shared by two bars
        {640, 362, 0, 1},  // just above 16:9
        {640, 361, 0, 0},  // half a pixel truncates to none
        {640, 359, 0, 0},  // just wider than 16:9: no negative bar
        {640, 240, 0, 0},  // far wider
        {320, 240, 0, 30}, // a split-screen half keeps its own shape
        {640, 480, 1, 0},  // a wide screen's pixels are wider: 4:3 pixels fill 16:9
        {640, 484, 1, 2},
    };
    const int savedWide = CMini3D::wideScreenFlag;
    for (const Case& c : cases) {
        CMini3D::wideScreenFlag = c.wide;
        CBaseView view;
        view.setWindow(100, 50, 100 + c.width, 50 + c.height);
        EXPECT_EQ(view.getLetterboxBorderThickness(), c.border)
            << c.width << " x " << c.height << " wide " << c.wide;
    }
    CMini3D::wideScreenFlag = savedWide;
    CBaseView view;
    EXPECT_EQ(view.getLetterboxDesiredAspectRatio(), 1.7777778f);
}

TEST(BaseView, CacheLoadsTheShadowFallOffOrReportsWhyNot) {
    if (!slotList) initTexture(2048);
    // Whatever an earlier test cached goes first.
    CMini3D::removeTextureFromCache(&CBaseView::shadowFalloffTexture);
    CBaseView::shadowFalloffTexture.slotIndex = 0;
    EXPECT_STREQ(CBaseView::shadowFalloffTexture.name, "lights\\slow_spot_falloff.tga");
    testsupport::TestDisc disc;
    disc.mount();
    CBaseView view;
    CStrList errors, warnings;
    EXPECT_FALSE(view.cache(errors, warnings));
    ASSERT_EQ(errors.count, 1) << "the failure is reported";
    EXPECT_NE(errors.get(0)[0], '\0');

    disc.write("art/lights/slow_spot_falloff.tex",
               testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
    disc.mount();
    errors.removeAll();
    EXPECT_TRUE(view.cache(errors, warnings));
    EXPECT_EQ(errors.count, 0);
    EXPECT_GT(CBaseView::shadowFalloffTexture.slotIndex, 0) << "the texture has a slot";
    CMini3D::removeTextureFromCache(&CBaseView::shadowFalloffTexture);
    CBaseView::shadowFalloffTexture.slotIndex = 0;
}

} // namespace
} // namespace render_baseview_test
