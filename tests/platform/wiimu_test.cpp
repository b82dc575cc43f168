// The HOME Button Menu (opened by HOME, ended by the player's choice, the reset
// button or a second HOME press) and the loading indicator's thread.

#include "tests/platform/controller_fixture.h"

#include "core/dosio.h"
#include "platform/gcrun.h"
#include "platform/wiimu.h"
#include "sdk/ax.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "sdk/host_gx.h"
#include "sdk/kpad.h"
#include "sdk/os.h"
#include "sdk/vi.h"
#include "sdk/wpad.h"
#include "sound/st_sound_engine.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/input_timeline.h"
#include "tests/support/render_support.h"
#include "tools/formats/texture_writers.h"
#include "tools/formats/tpl_writer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform_wiimu_test {
namespace {

constexpr const char* kConfig = "# home menu settings\nbuttons=3\n";

// The game object, counting what the menu asks of it.
class CCountingGame : public CGame {
public:
    void gameLoopPause(bool a, bool b) override {
        CGame::gameLoopPause(a, b);
        ++pauses;
        soundPausedAtPause = gSound->isPaused();
    }
    void gameLoopGo(bool a, bool b) override {
        CGame::gameLoopGo(a, b);
        ++resumes;
    }
    int pauses = 0, resumes = 0;
    bool soundPausedAtPause = false;
};

class HomeMenuTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        bindRenderer(); // the menu presents its frames through the back end's frame buffers
        for (const char* name : {"homeBtn_ENG.arc", "SpeakerSe.arc", "home.csv", "HomeButtonSe.arc"})
            disc.write((std::string("HomeButton2\\") + name).c_str(), std::string(100, 'x'));
        disc.write("HomeButton2\\config.txt", kConfig);
        disc.write("HomeButton2\\homeBtnIcon.tpl", testsupport::writeTplPalette(16, 8, 15));
        disc.mount();
        host::resetHomeMenuRecord();
        host::clearDiscReadLog();
        keepHomeButtonCached = false;
        saved = gGame;
        gGame = &game;
    }
    void TearDown() override {
        gGame = saved;
        ControllerTest::TearDown();
    }

    // HOME pressed on Remote 0 and seen by a poll.
    static void pressHome() {
        host::pressButtons(0, WPAD_BUTTON_HOME);
        pollControls();
        host::releaseButtons(0, WPAD_BUTTON_HOME);
    }

    testsupport::TestDisc disc;
    CCountingGame game;
    CGame* saved = nullptr;
};

TEST_F(HomeMenuTest, NothingRunsWithoutAHomePress) {
    pollControls();
    EXPECT_EQ(wiiHandleHomeButton(false), 0);
    EXPECT_EQ(host::homeMenuRecord().creates, 0);
    EXPECT_EQ(game.pauses, 0);
}

TEST_F(HomeMenuTest, AHomePressOpensTheMenuUntilTheChoiceClosesIt) {
    gForceFeedback->toggle(0, 1, 1, 10);
    host::setPointer(0, 0.1f, 0.1f, 2);
    const u16 volume = AXGetMasterVolume();
    pressHome();
    testsupport::setTimelineFromNow("f12 home 0\n");
    const u32 retraces = VIGetRetraceCount();
    EXPECT_EQ(wiiHandleHomeButton(false), 1);

    const host::HomeMenuRecord& r = host::homeMenuRecord();
    EXPECT_EQ(r.creates, 1);
    EXPECT_EQ(r.inits, 1);
    EXPECT_EQ(r.selected, HBM_SELECT_HOMEBTN);
    EXPECT_GE(r.draws, 4);
    EXPECT_EQ(r.draws, r.soundUpdates);
    EXPECT_FALSE(r.created);
    EXPECT_FALSE(r.soundCreated);
    EXPECT_GE(VIGetRetraceCount(), retraces + 12);
    // What the menu was made from: the English layout, the configuration's length.
    EXPECT_EQ(r.info.region, 1);
    EXPECT_NE(r.info.layoutBuf, nullptr);
    EXPECT_EQ(r.info.configBufSize, std::strlen(kConfig));
    EXPECT_EQ(r.info.memSize, 524288u);
    EXPECT_FLOAT_EQ(r.info.adjust.x, 1.3684211f);
    EXPECT_EQ(hbmDataInfo.layoutBuf, nullptr); // not cached: freed again

    // The game and the sound were paused and resumed, the motor stopped, the
    // master volume and the pointer put back.
    EXPECT_EQ(game.pauses, 1);
    EXPECT_TRUE(game.soundPausedAtPause);
    EXPECT_EQ(game.resumes, 1);
    EXPECT_FALSE(game.gameLoopPaused);
    EXPECT_FALSE(gSound->isPaused());
    EXPECT_FALSE(host::remoteMotorOn(0));
    EXPECT_EQ(AXGetMasterVolume(), volume);
    EXPECT_FALSE(wiiUsePointer);
    EXPECT_FALSE(disableControlPolling);
    EXPECT_EQ(game.homeIconFrame, -1);
    KPADStatus s{};
    KPADRead(0, &s, 1);
    EXPECT_EQ(s.dpd_valid_fg, 0);
    EXPECT_EQ(remote().newPress[SController::kButtonHome], 0);
}

TEST_F(HomeMenuTest, CachedFilesAreReadOnce) {
    cacheHomeButtonAssets();
    const int reads = host::discReadCount();
    EXPECT_EQ(reads, 6);
    for (int i = 0; i < 2; ++i) {
        pressHome();
        testsupport::setTimelineFromNow("f2 home 0\n");
        EXPECT_EQ(wiiHandleHomeButton(false), 1);
    }
    EXPECT_EQ(host::discReadCount(), reads);
    EXPECT_EQ(host::homeMenuRecord().creates, 2);
    EXPECT_NE(hbmDataInfo.layoutBuf, nullptr);
    keepHomeButtonCached = false;
}

TEST_F(HomeMenuTest, ASecondHomePressClosesTheMenu) {
    // HOME held on after the opening press does not close it.
    host::pressButtons(0, WPAD_BUTTON_HOME);
    pollControls();
    testsupport::setTimelineFromNow("f12 release 0 HOME\nf16 press 0 HOME\n");
    const u32 retraces = VIGetRetraceCount();
    EXPECT_EQ(wiiHandleHomeButton(false), 1);
    EXPECT_EQ(host::homeMenuRecord().selected, HBM_SELECT_HOMEBTN);
    EXPECT_GE(VIGetRetraceCount(), retraces + 16);
}

TEST_F(HomeMenuTest, MissingFilesGiveTheMenuNullBuffers) {
    testsupport::TestDisc empty("empty");
    empty.mount();
    testsupport::setTimelineFromNow("f1 home 0\n");
    EXPECT_EQ(wiiHandleHomeButton(true), 1); // forced: no HOME press needed
    EXPECT_EQ(host::homeMenuRecord().info.layoutBuf, nullptr);
    EXPECT_EQ(host::homeMenuRecord().info.configBufSize, 4096u);
    disc.mount();
}

using HomeMenuDeathTest = HomeMenuTest;

TEST_F(HomeMenuDeathTest, LeavingTheGameFromTheMenu) {
    struct Case {
        const char* timeline;
        int status;
        const char* log; // event-log lines on the way out, in order
    };
    const Case cases[] = {
        {"f2 home 1\n", host::kExitReturnToMenu, "menu ends with 1[^\n]*\n(.*\n)*.*black +on"},
        {"f2 home 2\n", host::kExitRestart, "recalibrate 0xf0000000(.*\n)*.*black +on"},
        {"f12 reset down\n", host::kExitRestart, "black-out(.*\n)*.*recalibrate"},
    };
    for (const Case& k : cases) {
        EXPECT_EXIT(
            {
                host::setLogToStderr(true);
                pressHome();
                testsupport::setTimelineFromNow(k.timeline);
                wiiHandleHomeButton(false);
            },
            testing::ExitedWithCode(k.status), k.log)
            << k.timeline;
    }
}

TEST_F(HomeMenuDeathTest, APowerOffRequestedWhileTheMenuIsOpenTurnsTheConsoleOff) {
    EXPECT_EXIT(
        {
            host::setLogToStderr(true);
            OSSetPowerCallback([] { shouldPowerOff = 1; });
            pressHome();
            mainProgramStarted = true; // a request counts only once the game runs
            testsupport::setTimelineFromNow("f12 power\n");
            wiiHandleHomeButton(false);
        },
        testing::ExitedWithCode(host::kExitPowerOff), "menu opens(.*\n)*.*black +on(.*\n)*.*exit +0");
}

// --- the loading indicator ---------------------------------------------------------------

class LoadIndicatorTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // The pictures the indicator caches and binds.
        const std::vector<uint32_t> white(64, 0xFFFFFFFFu);
        for (const char* name : {"art\\fx\\LOAD_FISH_DIFF.tex", "art\\UI\\no_home_button_diff.tex",
                                 "art\\ui\\loadingscreen.tex"})
            disc.write(name, testsupport::buildTexFromPixels(17, 8, 8, 0, white));
        disc.mount();
        bindRenderer(); // the indicator presents its frames through it
    }
    testsupport::TestDisc disc{"indicator"};
    void TearDown() override {
        if (wiiIsThreadedLoadIndicatorRunning()) wiiEndThreadedLoadIndicator();
        host::resetDiscFaults();
        ControllerTest::TearDown();
    }
};

TEST_F(LoadIndicatorTest, DrawsOnItsOwnThreadUntilItIsEnded) {
    std::snprintf(gLevelToLoad, sizeof gLevelToLoad, "%s", "world\\lake.lvl");
    testing::internal::CaptureStdout();
    wiiStartThreadedLoadIndicator("fx\\LOAD_FISH_DIFF.tga", "UI\\no_home_button_diff.tga",
                                  "ui\\loadingscreen.tga");
    EXPECT_TRUE(wiiIsThreadedLoadIndicatorRunning());
    EXPECT_EQ(OSGetThreadPriority(OSGetCurrentThread()), 16);
    wiiStartThreadedLoadIndicator("fx\\LOAD_FISH_DIFF.tga", nullptr, nullptr);

    // The main thread loads meanwhile; the indicator presents the frames.
    const u32 frames = host::framesPresented();
    sleepThread(0.5);
    EXPECT_GE(host::framesPresented(), frames + 12); // 30 a second

    EXPECT_EQ(wiiEndThreadedLoadIndicator(), 0);
    EXPECT_FALSE(wiiIsThreadedLoadIndicatorRunning());
    EXPECT_EQ(wiiEndThreadedLoadIndicator(), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Starting loading indicator.\nStarting loading indicator.\n"
                       "Threaded loading indicator is already running\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Sending end signal to load thread\nAll done with loading indicator\n"
                       "No thread running, why try to end???"),
              std::string::npos)
        << out;
}

TEST_F(LoadIndicatorTest, TheIconSlidesAPixelAFrame) {
    wiiStartThreadedLoadIndicator("fx\\LOAD_FISH_DIFF.tga", nullptr, nullptr);
    sleepThread(0.3);
    // The icon is each frame's last draw: 128 x 8 at y 72, one pixel further on.
    float x[2];
    for (int back = 0; back < 2; ++back) {
        const auto& draws = host::gxFinishedDraws(back);
        ASSERT_FALSE(draws.empty());
        const host::GXVertex* v = draws.back().vertices.data();
        EXPECT_EQ(v[0].pos[1], 72.0f);
        EXPECT_EQ(v[2].pos[0] - v[0].pos[0], 128.0f);
        EXPECT_EQ(v[2].pos[1] - v[0].pos[1], 8.0f);
        x[back] = v[0].pos[0];
    }
    EXPECT_EQ(x[0] - x[1], 1.0f);
    EXPECT_LT(x[0], 692.0f - 128);
    // The icon samples its cached picture; the black rectangle before it the
    // 4-bit texture in memory through the shared palette of 0xFF bytes.
    const auto& draws = host::gxFinishedDraws(0);
    EXPECT_EQ(draws.back().state->texMap[0].obj.format, GX_TF_RGBA8);
    bool rectangle = false;
    for (const host::GXDraw& d : draws) {
        const host::GXState& st = *d.state;
        if (st.texMap[0].obj.format == GX_TF_C4 && st.texMap[0].obj.width == 8 && st.tlut[0].count == 16 &&
            st.tlut[0].entries[15] == 0xFFFF)
            rectangle = true;
    }
    EXPECT_TRUE(rectangle);
    EXPECT_EQ(wiiEndThreadedLoadIndicator(), 0);
}

TEST_F(LoadIndicatorTest, WithoutAnIconItPresentsClearedFramesAndLetsTheLoaderRun) {
    wiiStartThreadedLoadIndicator(nullptr, nullptr, nullptr);
    const u32 retraces = VIGetRetraceCount();
    const u32 frames = host::framesPresented();
    sleepThread(0.2); // returns only if the indicator waits for its retraces
    EXPECT_GE(VIGetRetraceCount(), retraces + 11);
    EXPECT_GE(host::framesPresented(), frames + 5) << "cleared frames, 30 a second";
    // Nothing drawn on them but the clear's one untextured screen quad.
    const auto& draws = host::gxFinishedDraws(0);
    EXPECT_LE(draws.size(), 1u);
    for (const host::GXDraw& d : draws) {
        EXPECT_EQ(d.type, GX_QUADS);
        EXPECT_EQ(d.state->numTexGens, 0);
    }
    EXPECT_EQ(wiiEndThreadedLoadIndicator(), 0);
}

TEST_F(LoadIndicatorTest, ShowsADiscErrorWhileTheLevelLoads) {
    wiiStartThreadedLoadIndicator("fx\\LOAD_FISH_DIFF.tga", nullptr, nullptr);
    host::setDiscDriveState(DVD_STATE_NO_DISK, OSMillisecondsToTicks(100));
    host::setDiscDriveState(DVD_STATE_END, OSSecondsToTicks(1));
    const u32 frames = host::framesPresented();
    sleepThread(2.0);
    EXPECT_GE(host::framesPresented(), frames + 50); // the error screen and the indicator kept drawing
    EXPECT_FALSE(gSound->isPaused());                // the screen let the sound go again
    EXPECT_EQ(wiiEndThreadedLoadIndicator(), 0);
}

TEST_F(LoadIndicatorTest, TheEndWaitsForTheThreadToLeaveADiscErrorScreen) {
    wiiStartThreadedLoadIndicator("fx\\LOAD_FISH_DIFF.tga", nullptr, nullptr);
    host::setDiscDriveState(DVD_STATE_RETRY, OSMillisecondsToTicks(100));
    host::setDiscDriveState(DVD_STATE_END, OSSecondsToTicks(4));
    const OSTime start = OSGetTime();
    sleepThread(0.5); // the indicator is showing the screen now
    EXPECT_EQ(wiiEndThreadedLoadIndicator(), 0);
    // Its memory went only after the thread had left the screen and ended.
    EXPECT_GE(OSGetTime() - start, OSSecondsToTicks(4));
    EXPECT_EQ(host::discDriveCondition(), DVD_STATE_END);
}

} // namespace
} // namespace platform_wiimu_test
