// The load thread: the HOME-unavailable icon's 46 frames on a HOME press while
// the main thread waits, as GX records them, a second press not restarting
// it, and stopping it half way through.

#include "game/game.h"
#include "game/gameview.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/wiicont.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/host_gx.h"
#include "sdk/host_input.h"
#include "sdk/wpad.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"

#include <gtest/gtest.h>

namespace game_load_thread_test {
namespace {

constexpr double kFrame = 1.0 / 30.0;

class LoadThreadTest : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        for (const auto& [name, tex] : testsupport::startupTextureFiles())
            disc.write(("art/" + name).c_str(), tex);
        disc.mount();
        CMini3D::cacheTextureUngracefully(&homeiconTexture2);
        // Render texture 0 keeps the picture the icon is drawn over.
        gSpecialTextures.renderTextureCount = 1;
        gSpecialTextures.renderTextures[0] = {256, 256};
        CMini3D::createSpecialTextures();
        host::resetInput();
        host::connectRemote(0, false);
        initControls();
        gGame->homeIconFrame = -1;
    }
    void TearDown() override {
        if (gGame->isLoadThreadActive()) gGame->killLoadThread();
        killControls();
        host::resetInput();
        processWiiThreads();
        gGame->homeIconFrame = -1;
        CMini3D::freeSpecialTextures();
        gSpecialTextures.renderTextureCount = 0;
    }
    // Presses HOME and lets the thread see it.
    static void tapHome() {
        host::pressButtons(0, WPAD_BUTTON_HOME);
        sleepThread(kFrame * 1.5);
        host::releaseButtons(0, WPAD_BUTTON_HOME);
    }
    testsupport::TestDisc disc;
};

TEST(AlphaTable, FadesInHoldsAndFadesOut) {
    const uint8_t in[] = {0, 16, 32, 64, 96, 128, 160, 200};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(alphaTable[i], in[i]) << i;
        EXPECT_EQ(alphaTable[45 - i], in[i]) << i;
    }
    for (int i = 8; i < 38; ++i) EXPECT_EQ(alphaTable[i], 255) << i;
}

TEST_F(LoadThreadTest, AHomePressShowsTheIconFor46Frames) {
    gGame->startLoadThread();
    EXPECT_TRUE(gGame->isLoadThreadActive());
    EXPECT_TRUE(CMini3D::threadSafeMode);
    sleepThread(kFrame * 5);
    EXPECT_EQ(gGame->homeIconFrame, -1); // no press, no icon
    const int framesBefore = gFrameNumber;
    tapHome();
    ASSERT_GE(gGame->homeIconFrame, 0);
    int highest = gGame->homeIconFrame, last = highest;
    for (int i = 0; i < 60 && gGame->homeIconFrame != -1; ++i) {
        sleepThread(kFrame);
        if (gGame->homeIconFrame == -1) break;
        EXPECT_GE(gGame->homeIconFrame, last); // it only moves on
        last = gGame->homeIconFrame;
        if (last > highest) highest = last;
    }
    EXPECT_EQ(gGame->homeIconFrame, -1);
    EXPECT_EQ(highest, 45);
    EXPECT_EQ(gFrameNumber - framesBefore, 46); // one presented frame each
    gGame->killLoadThread();
    EXPECT_FALSE(gGame->isLoadThreadActive());
    EXPECT_FALSE(CMini3D::threadSafeMode);
}

// Each presented icon frame puts back the saved picture's patch under the
// icon, then draws the icon with the frame's alpha, over x 35 to 83, y 46 to 94.
TEST_F(LoadThreadTest, EachIconFrameIsThePatchThenTheIcon) {
    gGame->startLoadThread();
    tapHome();
    int checked = 0;
    for (int i = 0; i < 50 && gGame->homeIconFrame != -1; ++i) {
        const int drawnFrame = gGame->homeIconFrame - 1; // the thread has moved on after presenting
        if (drawnFrame >= 0) {
            const auto& draws = host::gxFinishedDraws(0);
            // A wholly transparent icon (the first and last frames) is not drawn;
            // the first frame also holds the copy of the picture into render
            // texture 0, before the icon's own draws.
            const size_t own = alphaTable[drawnFrame] ? 2u : 1u;
            ASSERT_GE(draws.size(), own) << "frame " << drawnFrame;
            if (drawnFrame > 0) {
                EXPECT_EQ(draws.size(), own) << "frame " << drawnFrame;
            }
            const size_t first = draws.size() - own;
            for (size_t k = first; k < draws.size(); ++k) {
                const host::GXDraw& d = draws[k];
                ASSERT_EQ(d.count, 4);
                EXPECT_FLOAT_EQ(d.vertices[0].pos[0], 35.0f);
                EXPECT_FLOAT_EQ(d.vertices[0].pos[1], 46.0f);
                EXPECT_FLOAT_EQ(d.vertices[2].pos[0], 83.0f);
                EXPECT_FLOAT_EQ(d.vertices[2].pos[1], 94.0f);
            }
            const host::GXDraw& patch = draws[first];
            EXPECT_EQ(patch.state->blendMode, GX_BM_NONE);
            EXPECT_EQ(patch.state->texMap[0].obj.image, renderTextureList[0].texelData);
            EXPECT_FLOAT_EQ(patch.vertices[0].tex[0][0], 35.0f / static_cast<float>(PIXX));
            EXPECT_FLOAT_EQ(patch.vertices[0].tex[0][1], 46.0f / static_cast<float>(PIXY));
            EXPECT_FLOAT_EQ(patch.vertices[2].tex[0][0], 83.0f / static_cast<float>(PIXX));
            EXPECT_FLOAT_EQ(patch.vertices[2].tex[0][1], 94.0f / static_cast<float>(PIXY));
            ++checked;
            if (own < 2) {
                sleepThread(kFrame);
                continue;
            }
            const host::GXDraw& icon = draws[first + 1];
            EXPECT_EQ(icon.state->blendMode, GX_BM_BLEND);
            EXPECT_FLOAT_EQ(icon.vertices[0].tex[0][0], 0.01f);
            EXPECT_FLOAT_EQ(icon.vertices[2].tex[0][1], 0.99f);
            EXPECT_EQ(icon.vertices[0].clr[0][3], alphaTable[drawnFrame]) << "frame " << drawnFrame;
            EXPECT_EQ(icon.vertices[0].clr[0][0], 255);
            EXPECT_NE(icon.state->texMap[0].obj.image, patch.state->texMap[0].obj.image);
        }
        sleepThread(kFrame);
    }
    EXPECT_GT(checked, 30);
}

// The thread draws only under the renderer's mutex: while the main thread
// holds the renderer, the icon stands still and nothing is presented.
TEST_F(LoadThreadTest, TheRenderersMutexComesFirst) {
    gGame->startLoadThread();
    tapHome();
    sleepThread(kFrame * 3);
    CMini3D::lockMutex();
    sleepThread(kFrame); // the thread now waits for the renderer
    const int frame = gGame->homeIconFrame, presented = gFrameNumber;
    ASSERT_GT(frame, 0);
    sleepThread(kFrame * 5);
    EXPECT_EQ(gGame->homeIconFrame, frame);
    EXPECT_EQ(gFrameNumber, presented);
    CMini3D::unlockMutex();
    sleepThread(kFrame * 3);
    EXPECT_GT(gGame->homeIconFrame, frame);
}

TEST_F(LoadThreadTest, ASecondPressDoesNotRestartTheIcon) {
    gGame->startLoadThread();
    tapHome();
    sleepThread(kFrame * 10);
    const int before = gGame->homeIconFrame;
    ASSERT_GT(before, 5);
    tapHome();
    EXPECT_GT(gGame->homeIconFrame, before);
}

TEST_F(LoadThreadTest, StoppingHalfWayLeavesTheIconWhereItStands) {
    gGame->startLoadThread();
    tapHome();
    sleepThread(kFrame * 10);
    gGame->killLoadThread();
    const int stopped = gGame->homeIconFrame;
    EXPECT_GT(stopped, 5);
    EXPECT_LT(stopped, 46);
    EXPECT_FALSE(gGame->isLoadThreadActive());
    sleepThread(kFrame * 10);
    EXPECT_EQ(gGame->homeIconFrame, stopped); // the game view finishes it
}

} // namespace
} // namespace game_load_thread_test
