// Screen set-up and frame presentation on the timeline: the render mode of
// each television format, frames queued, finished at their break point and
// shown at the next retrace, the 30 Hz lock, the skinned-vertex release, and
// the power button ending a run.

#include <gtest/gtest.h>

#include "core/addr32.h"
#include "platform/gcrun.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tests/support/render_support.h"
#include "tests/support/test_dirs.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace render_present_test {
namespace {

TEST(Present, TheRenderModeOfEachTelevisionFormat) {
    // The rows pair each format with the progressive setting. PAL stays interlaced even with
    // progressive set to 1, and has 528 lines and no overscan where the other formats have 448 and
    // 16.
    struct Case {
        const char* tv;
        const char* progressive;
        VITVMode mode;
        u16 efbHeight;
        u16 xOrigin;
        int overscan;
    } cases[] = {
        {"NTSC", "0", VI_TVMODE_NTSC_INT, 448, 40, 16},
        {"NTSC", "1", VI_TVMODE_NTSC_PROG, 448, 40, 16},
        {"PAL", "1", VI_TVMODE_PAL_INT, 528, 40, 0},
        {"EURGB60", "0", VI_TVMODE_EURGB60_INT, 448, 48, 16},
        {"EURGB60", "1", VI_TVMODE_EURGB60_PROG, 448, 40, 16},
        {"MPAL", "1", VI_TVMODE_MPAL_PROG, 448, 40, 16},
    };
    for (const Case& c : cases) {
        // Set-up changes global state, so each row runs in a child process. The exit code is the
        // number of the last check that failed, or 0. The vertical scale is the line count over
        // 480: about 0.933 for 448 lines and 1.1 for 528.
        EXPECT_EXIT(
            {
                host::setSetting("TV", c.tv);
                host::setSetting("PROGRESSIVE", c.progressive);
                VIInit();
                setupScreen();
                const GXRenderModeObj* m = getGXRenderModeObj();
                int bad = 0;
                if (m->viTVmode != c.mode) bad = 1;
                if (m->efbHeight != c.efbHeight || m->xfbHeight != c.efbHeight) bad = 2;
                if (m->viXOrigin != c.xOrigin || m->viWidth != 640) bad = 3;
                if (overScanY != c.overscan) bad = 4;
                if (std::fabs(screenScaleY - static_cast<float>(c.efbHeight) / 480.0f) > 1e-6f) bad = 5;
                if (host::viConfiguredMode()->viTVmode != c.mode) bad = 6;
                if (APIDLLinit(nullptr) != 1 || host::viConfiguredMode()->viTVmode != c.mode) bad = 7;
                std::_Exit(bad);
            },
            testing::ExitedWithCode(0), "")
            << c.tv << " progressive " << c.progressive;
    }
}

TEST(Present, SetUpClearsBothFrameBuffersThroughTwoQuickClearToggles) {
    // Quick clear is off beforehand and must be off again afterwards, while the frame number of 2
    // shows that set-up toggled twice. The exit code again names the last check that failed.
    EXPECT_EXIT(
        {
            VIInit();
            setQuickClear(0);
            setupScreen();
            int bad = 0;
            if (currentFrameNumber != 2) bad = 1;
            if (getQuickClear()) bad = 2;
            for (int back = 0; back < 2; ++back) {
                // Index 0 is the newest finished frame and 1 the one before it. The last command
                // of each must be the copy to the display, with its clear argument set to 1.
                const auto& log = host::gxFinishedLog(back);
                const host::GXCommand& copy = log.back();
                if (std::string(copy.name) != "GXCopyDisp") bad = 3;
                // The newest copy went to buffer 0, the one before to buffer 1; both cleared.
                if (copy.args[0] != toAddr32(frameBuffer[back == 0 ? 0 : 1]) || copy.args[1] != 1) bad = 4;
            }
            // Quick clear clears to the fog colour at the far plane.
            if (host::gxState().copyClearZ != 0xFFFFFF || host::gxState().cullMode != GX_CULL_BACK) bad = 5;
            if (host::gxState().numChans != 1 || host::gxState().swapTable[1][3] != GX_CH_BLUE) bad = 6;
            std::_Exit(bad);
        },
        testing::ExitedWithCode(0), "");
}

class Frames : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        // Drawing is finished first, and then time is moved on by 40 ms, more than two retraces at
        // 60 Hz, so finished frames also leave the queue. The assertion stops a test that would
        // otherwise start with a frame still queued.
        GXDrawDone();
        host::advanceTime(OSMillisecondsToTicks(40)); // every queued frame shown
        ASSERT_EQ(framesInQueue, 0);
        enableVSync = 1;
        gLockTo30Hz = 1;
    }
    void TearDown() override {
        // A test that stops at a failed assertion may leave the processor held, which would block
        // the frames of the next test.
        host::gxHoldProcessor(false);
        enableVSync = 1;
        gLockTo30Hz = 1;
    }
};

TEST_F(Frames, EachFrameIsFinishedAtItsBreakPointAndShownAtTheNextRetraceInOrder) {
    // The texture frame counts frames as the frame number does (emptying the
    // texture table starts it again).
    const uint32_t frameBefore = gFrameNumber, textureFrameBefore = gTextureFrame;
    CMini3D::toggle(); // a frame in flight, as in a running game
    u32 last = VIGetRetraceCount();
    const u32 shown = host::framesPresented();
    for (int i = 0; i < 4; ++i) {
        // Both are read before the toggle, which moves them on to the next frame; the checks below
        // are about the frame just handed over.
        const int number = currentFrameNumber;
        const int buffer = nextFrameBufferToCopyTo;
        CMini3D::toggle();
        // Thirty frames a second on a 60 Hz display means at least two retraces between one toggle
        // and the next.
        EXPECT_GE(VIGetRetraceCount() - last, 2u) << "the 30 Hz lock";
        last = VIGetRetraceCount();
        EXPECT_EQ(lastFrameRendered, number) << "finished at its break point";
        EXPECT_EQ(VIGetCurrentFrameBuffer(), frameBuffer[buffer]) << "shown at the retrace after it finished";
        EXPECT_EQ(framesInQueue, 0);
    }
    EXPECT_EQ(host::framesPresented(), shown + 4);
    EXPECT_EQ(gFrameNumber - frameBefore, gTextureFrame - textureFrameBefore);
}

TEST_F(Frames, WithoutTheLockOrVSyncTheToggleWaitsLess) {
    gLockTo30Hz = 0;
    // One toggle goes uncounted, so the measurement starts in step with a retrace; the two after
    // it then take exactly one retrace each.
    CMini3D::toggle();
    const u32 before = VIGetRetraceCount();
    CMini3D::toggle();
    CMini3D::toggle();
    EXPECT_EQ(VIGetRetraceCount() - before, 2u) << "one retrace a frame";
    enableVSync = 0;
    const u32 now = VIGetRetraceCount();
    for (int i = 0; i < 3; ++i) CMini3D::toggle();
    EXPECT_EQ(VIGetRetraceCount(), now) << "never waits for a retrace";
}

// At namespace scope because the alarm system keeps using the object until it fires, after the
// call that set it has returned.
OSAlarm gRelease;
// Runs from the alarm while the test is blocked inside toggle, which is the only way to let the
// processor go at that moment.
void releaseProcessor(OSAlarm*, OSContext*) {
    host::gxHoldProcessor(false);
}

TEST_F(Frames, TwoFramesQueuedAndSkinnedBlocksFreedOnlyOnceTheirFrameFinished) {
    // With the processor held, the frame cannot reach its break point and stays in the queue for
    // as long as the test needs.
    host::gxHoldProcessor(true);
    const int frame = currentFrameNumber;
    // The heap hands out a 32-bit address, with 0 for failure, so the block is turned into a
    // pointer for the cache entry.
    const unsigned int block = skeletalHeap.allocMemory(1024);
    ASSERT_NE(block, 0u);
    // The entry ties the block to the current frame. Freeing it before that frame has finished
    // would take the vertices away while the processor may still read them.
    skeletalRenderCacheEntries[7] = {frame, fromAddr32<void>(block), 1, nullptr};
    CMini3D::boxFill(0, 0, 10, 10); // work for the processor
    CMini3D::toggle();
    EXPECT_EQ(framesInQueue, 1);
    EXPECT_NE(skeletalRenderCacheEntries[7].block, nullptr) << "its frame has not finished";

    // The second frame waits for the first; the processor is let go 20 ms later.
    OSCreateAlarm(&gRelease);
    OSSetAlarm(&gRelease, OSMillisecondsToTicks(20), releaseProcessor);
    // The second toggle has to block until the alarm fires, so at least 20 ms of virtual time must
    // pass. A shorter time would mean it did not wait for the first frame.
    const OSTime start = OSGetTime();
    CMini3D::boxFill(0, 0, 10, 10);
    CMini3D::toggle();
    EXPECT_GE(OSGetTime() - start, OSMillisecondsToTicks(20));
    EXPECT_GE(lastFrameRendered, frame);
    EXPECT_EQ(skeletalRenderCacheEntries[7].block, nullptr)
        << "freed by the first toggle after its frame finished";
    EXPECT_EQ(skeletalRenderCacheEntries[7].frameNumber, 0);
    // The block above was the only one in use, so a count of 0 shows it went back to the heap and
    // was not merely dropped from the cache.
    EXPECT_EQ(skeletalHeap.getUsedBlocks(), 0);
}

TEST_F(Frames, ABreakPointWithNothingQueuedFinishesNoFrame) {
    ASSERT_EQ(framesInQueue, 0);
    // The counters are noted first, because a callback on an empty queue must not advance them as
    // if a frame had finished.
    const int rendered = lastFrameRendered, bottom = frameInfoQueueBottom;
    frameReadyForDisplay = 0;
    // Cleared so that the 1 found afterwards can only have been set by the callback.
    shouldSetBreakpoint = 0;
    gxBreakPtCallback();
    EXPECT_EQ(shouldSetBreakpoint, 1) << "the next toggle arms the break point again";
    EXPECT_EQ(lastFrameRendered, rendered);
    EXPECT_EQ(frameInfoQueueBottom, bottom);
    EXPECT_EQ(framesInQueue, 0);
    EXPECT_EQ(frameReadyForDisplay, 0);
    EXPECT_EQ(getCurrentFrame(), nullptr);
}

OSAlarm gWatchdog;

// Frames with no draw commands, one after another behind a frame with draws,
// each finish and are shown: the toggle never waits on one for ever. A stuck
// toggle ends the child at one virtual second instead of hanging the run.
TEST_F(Frames, FramesWithNoDrawsFinishBehindAFrameWithDraws) {
    // The rows cover the 30 Hz lock, plain vertical sync and no sync without quick clear, then the
    // first and last of these with it.
    struct Case {
        int vsync;
        uint8_t lock, quickClear;
    } cases[] = {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 1}};
    for (const Case& c : cases) {
        // Each row runs in a child, so a toggle that hangs ends only that child, with code 9.
        // Codes 1 to 4 name the check that failed.
        EXPECT_EXIT(
            {
                OSCreateAlarm(&gWatchdog);
                OSSetAlarm(&gWatchdog, OSSecondsToTicks(1), [](OSAlarm*, OSContext*) { std::_Exit(9); });
                enableVSync = c.vsync;
                gLockTo30Hz = c.lock;
                setQuickClear(c.quickClear);
                int bad = 0;
                for (int round = 0; round < 3 && !bad; ++round) {
                    CMini3D::boxFill(0, 0, 10, 10);
                    CMini3D::toggle();
                    // Six frames without draws follow each frame that has one, three rounds over.
                    // After toggling frame 10, for example, the last finished frame must be at
                    // least 9, and no more than one may be queued.
                    for (int i = 0; i < 6 && !bad; ++i) {
                        const int number = currentFrameNumber;
                        CMini3D::toggle();
                        if (framesInQueue > 1) bad = 1;
                        if (lastFrameRendered < number - 1) bad = 2; // at most one in flight
                    }
                }
                GXDrawDone();
                host::advanceTime(OSMillisecondsToTicks(40));
                if (!bad && framesInQueue != 0) bad = 3;
                if (!bad && lastFrameRendered != currentFrameNumber - 1) bad = 4;
                std::_Exit(bad);
            },
            testing::ExitedWithCode(0), "")
            << "vsync " << c.vsync << " lock " << int(c.lock) << " quick clear " << int(c.quickClear);
    }
}

TEST_F(Frames, ReinitialisingPutsGXBackAndForcesEveryState) {
    const int frame = currentFrameNumber;
    // Both states are first set to something other than the expected result, so the checks show
    // that wiiReInit itself changed them.
    forceStateChanges = 0;
    GXSetCullMode(GX_CULL_NONE);
    EXPECT_EQ(wiiReInit(false), 1);
    EXPECT_EQ(forceStateChanges, 1);
    EXPECT_EQ(host::gxState().cullMode, GX_CULL_BACK);
    EXPECT_EQ(currentFrameNumber, frame) << "only a full set-up presents its two cleared frames";
    setQuickClear(1);
    EXPECT_TRUE(getQuickClear());
    setQuickClear(2);
    EXPECT_FALSE(getQuickClear()) << "on only when exactly 1";
    setQuickClear(0);
}

TEST_F(Frames, ViewportFollowsFieldRenderingAndRestoresScreenSpace) {
    GXRenderModeObj* m = getGXRenderModeObj();
    // The mode object is shared, so the flag is set back to 0 for the second half and for the
    // tests that follow.
    m->field_rendering = 1;
    APIDLLsetViewport(10, 20, 100, 200);
    // With field rendering on, the viewport must carry the number of the next field; with it off,
    // the recorded field is ~0u, meaning none was given.
    EXPECT_EQ(host::gxState().viewportField, VIGetNextField()) << "jittered by field";
    m->field_rendering = 0;
    APIDLLsetViewport(10, 20, 100, 200);
    EXPECT_EQ(host::gxState().viewportField, ~0u);
    // The viewport is given in screen units and scaled to the frame buffer, and fractions are cut
    // off rather than rounded.
    EXPECT_EQ(host::gxState().viewport[0], std::trunc(10 * scaleX));
    EXPECT_EQ(host::gxState().viewport[3], std::trunc(200 * scaleY));
    EXPECT_EQ(host::gxState().scissor[3], static_cast<u32>(200 * scaleY));
    EXPECT_EQ(posMatrix[1][2][2], -1.0f);
}

// A run presents frames until the power button, pressed after KELVANE_FRAMES
// frames, ends it from inside the toggle.
void presentUntilPowerOff() {
    host::setSetting("FRAMES", "5");
    OSSetPowerCallback([] { shouldPowerOff = 1; }); // as the program's entry does
    bindRenderer();
    for (int i = 0;; ++i) {
        // The colour and the box position depend on i, so successive frames differ in content
        // while two runs still produce the same sequence.
        CMini3D::setARGB(0xFF000000u | static_cast<unsigned int>(i));
        SD3DTLVertex v[4] = {{0, 0, 2, 0.5f, 0xFFFFFFFFu, 0, 0, 0},
                             {10, 0, 2, 0.5f, 0xFF00FF00u, 0, 1, 0},
                             {10, 10, 2, 0.5f, 0xFF0000FFu, 0, 1, 1},
                             {0, 10, 2, 0.5f, 0xFFFF0000u, 0, 0, 1}};
        const unsigned short idx[6] = {0, 1, 2, 0, 2, 3};
        CMini3D::polyList(v, 4, idx, 2);
        CMini3D::boxFill(i, i, i + 5, i + 5);
        CMini3D::toggle();
    }
}

// A file that cannot be opened gives an empty string, and the searches for "frame" and "exit" in
// the caller then fail.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Present, ThePowerButtonEndsARunInsideTheToggleAndTwoRunsLogTheSameFrames) {
    // A death test's child runs this body again: it takes the parent's folder.
    const char* inherited = std::getenv("RENDER_TEST_LOG_DIR");
    const std::string dir = inherited ? inherited : testsupport::makeTempDir("frames");
    // Put in the environment so that a child which starts the test body afresh finds the same
    // folder instead of making its own.
    setenv("RENDER_TEST_LOG_DIR", dir.c_str(), 1);
    std::string logs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string path = dir + "/run" + std::to_string(run) + ".log";
        // Set before the child starts, so that it inherits the path. Each run writes its own file,
        // which the parent reads once the child has exited.
        setenv("KELVANE_LOG", path.c_str(), 1);
        EXPECT_EXIT(presentUntilPowerOff(), testing::ExitedWithCode(host::kExitPowerOff), "");
        unsetenv("KELVANE_LOG");
        logs[run] = readFile(path);
    }
    EXPECT_NE(logs[0].find("frame"), std::string::npos);
    EXPECT_NE(logs[0].find("commands, hash"), std::string::npos);
    EXPECT_NE(logs[0].find("exit"), std::string::npos);
    // The logs hold a hash for the frames' commands, so equal text means both runs issued the same
    // drawing, not merely the same number of frames.
    EXPECT_EQ(logs[0], logs[1]);
    unsetenv("RENDER_TEST_LOG_DIR");
}

} // namespace
} // namespace render_present_test
