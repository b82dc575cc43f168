// The load thread: the HOME-unavailable icon's 46 frames on a HOME press while
// the main thread waits, a second press not restarting it, and stopping it
// half way through.

#include "game/game.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/wiicont.h"
#include "render/mini3d.h"
#include "sdk/host_input.h"
#include "sdk/wpad.h"

#include <gtest/gtest.h>

namespace {

constexpr double kFrame = 1.0 / 30.0;

class LoadThreadTest : public testing::Test {
protected:
    void SetUp() override {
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
    }
    // Presses HOME and lets the thread see it.
    static void tapHome() {
        host::pressButtons(0, WPAD_BUTTON_HOME);
        sleepThread(kFrame * 1.5);
        host::releaseButtons(0, WPAD_BUTTON_HOME);
    }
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
