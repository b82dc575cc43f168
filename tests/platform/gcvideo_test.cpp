// Movie playback on the timeline: a missing movie is skipped, a movie plays for
// its length at its rate with its sound fed to the audio DMA, movies without
// frames end, a frame that does not decode is fatal and names the movie, and
// the reset button restarts the console mid-movie.

#include "platform/gcvideo.h"

#include "render/mini3d.h"
#include "sdk/ai.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/host_disc.h"
#include "sdk/host_input.h"
#include "sdk/thp.h"
#include "tests/support/child_process.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/input_timeline.h"
#include "tests/support/log_lines.h"
#include "tests/support/render_support.h"
#include "tools/formats/movie_writers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace platform_gcvideo_test {
namespace {

using testsupport::MovieSpec;

int gSoundEngineCalls;
void soundEngineDma() {
    ++gSoundEngineCalls;
}

class MovieTest : public testing::Test {
protected:
    void SetUp() override {
        bindRenderer();
        host::clearThpLog();
        previous = AIRegisterDMACallback(soundEngineDma);
    }
    void TearDown() override { AIRegisterDMACallback(previous); }
    void movie(const char* name, unsigned frames, float rate) {
        MovieSpec spec;
        spec.frames = frames;
        spec.frameRate = rate;
        disc.write(name, testsupport::buildThpMovie(spec));
        disc.mount();
    }
    double seconds(OSTime ticks) const { return static_cast<double>(ticks) / OS_TIMER_CLOCK; }
    testsupport::TestDisc disc;
    AIDCallback previous = nullptr;
};

TEST_F(MovieTest, AMissingMovieIsSkipped) {
    disc.mount();
    const u32 frames = host::framesPresented();
    EXPECT_EQ(playVideo("movies\\absent"), 0);
    EXPECT_EQ(host::framesPresented(), frames);
    EXPECT_EQ(host::thpFramesDrawn(), 0);
    EXPECT_EQ(AIRegisterDMACallback(soundEngineDma), soundEngineDma);
}

// A movie that does not open is skipped and the event log says why: a header
// whose read failed on the disc is named as such, of a file that may well be
// whole (it plays once its reads succeed); a file cut short is no movie; a
// missing one is skipped without a word.
TEST_F(MovieTest, AMovieThatDoesNotOpenIsSkippedAndTheLogSaysWhy) {
    MovieSpec spec;
    spec.frames = 30;
    spec.frameRate = 30.0f;
    const std::string whole = testsupport::buildThpMovie(spec);
    const struct {
        const char* what;
        const char* name; // as played
        std::string bytes;
        bool readFails;
        int played;
        std::vector<const char*> said; // the event log's lines, in order
        const char* notSaid;
    } cases[] = {
        {"its read failed",
         "movies\\brasque",
         whole,
         true,
         -1,
         {"thp      'movies/brasque.thp': the disc read failed\n",
          "report   Movie movies/brasque.thp could not be opened: the disc read failed\n"},
         "is not a movie"},
        {"cut in half",
         "movies\\brasque",
         whole.substr(0, whole.size() / 2),
         false,
         -1,
         {"thp      'movies/brasque.thp' is not a movie\n",
          "report   Movie movies/brasque.thp could not be opened\n"},
         "the disc read failed"},
        {"missing", "movies\\absent", whole, false, 0, {}, "movies/absent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc.write("movies\\brasque.thp", c.bytes);
        disc.mount();
        if (c.readFails) host::failDiscReads("movies/brasque.thp", -1);
        host::clearThpLog();
        testing::internal::CaptureStderr();
        host::setLogToStderr(true);
        EXPECT_EQ(playVideo(c.name), c.played);
        host::setLogToStderr(false);
        const std::string log = testing::internal::GetCapturedStderr();
        host::failDiscReads("movies/brasque.thp", 0);
        EXPECT_EQ(host::thpFramesDrawn(), 0);
        size_t at = 0;
        EXPECT_TRUE(testsupport::findInOrder(log, c.said, at)) << log;
        EXPECT_EQ(log.find(c.notSaid), std::string::npos) << log;
        if (c.readFails) {
            EXPECT_EQ(playVideo(c.name), -1);
            EXPECT_GT(host::thpFramesDrawn(), 0) << "the whole movie plays once its reads succeed";
        }
    }
}

TEST_F(MovieTest, AMoviePlaysForItsLengthWithItsSound) {
    movie("movies\\brasque.thp", 30, 30.0f);
    const OSTime start = OSGetTime();
    const int dmaBefore = host::aiDmaCount();
    gSoundEngineCalls = 0;
    EXPECT_EQ(playVideo("movies\\brasque", "unused"), -1);
    const double took = seconds(OSGetTime() - start);
    EXPECT_STREQ(host::thpLastOpened(), "movies/brasque.thp");
    // Every frame was drawn, in order, and the last one ends the movie.
    std::set<int> drawn;
    int last = -1;
    for (int i = 0; i < host::thpFramesDrawn(); ++i) {
        EXPECT_GE(host::thpFrameDrawn(i), last) << i;
        last = host::thpFrameDrawn(i);
        drawn.insert(last);
    }
    EXPECT_EQ(drawn.size(), 30u);
    EXPECT_EQ(last, 29);
    EXPECT_GT(host::thpFramesDrawn(), 30); // a frame is shown again until the next falls due
    EXPECT_GE(took, 27.0 / 30.0);
    EXPECT_LT(took, 1.3);
    // The movie's sound took the DMA over and gave it back.
    EXPECT_GT(host::aiDmaCount() - dmaBefore, 100);
    EXPECT_LT(gSoundEngineCalls, 20); // only after the movie gave the DMA back: its closing frames
    EXPECT_FALSE(host::thpAudioRunning());
    EXPECT_EQ(AIRegisterDMACallback(soundEngineDma), soundEngineDma);
}

TEST_F(MovieTest, MoviesWithoutFramesToShowEnd) {
    for (unsigned frames : {0u, 1u, 2u}) {
        movie("short.thp", frames, 25.0f);
        host::clearThpLog();
        EXPECT_EQ(playVideo("short"), -1) << frames;
        EXPECT_LE(host::thpFramesDrawn(), 3) << frames;
    }
}

TEST_F(MovieTest, HomeOpensTheMenuAndTheMovieGoesOnAfterwards) {
    movie("movies\\brasque.thp", 60, 30.0f);
    host::resetHomeMenuRecord();
    testsupport::setTimelineFromNow("t0.3 press 0 HOME\nt0.4 release 0 HOME\nt0.5 home 0\n");
    gSoundEngineCalls = 0;
    EXPECT_EQ(playVideo("movies\\brasque"), -1);
    EXPECT_EQ(host::homeMenuRecord().creates, 1);
    std::set<int> drawn;
    for (int i = 0; i < host::thpFramesDrawn(); ++i) drawn.insert(host::thpFrameDrawn(i));
    EXPECT_EQ(drawn.size(), 60u);    // every frame, those due while the menu was open caught up
    EXPECT_GT(gSoundEngineCalls, 0); // the DMA went back to its owner while the menu ran
    EXPECT_EQ(AIRegisterDMACallback(soundEngineDma), soundEngineDma);
    host::resetInput();
}

// A frame that does not decode stops the program, naming the movie's file as
// the disc holds it and the frame: a frame whose record is damaged blames the
// file, one whose read failed on the disc says so of a whole file.
using MovieDeathTest = MovieTest;

TEST_F(MovieDeathTest, AFrameThatDoesNotDecodeIsFatalAndNamesTheMovie) {
    MovieSpec spec;
    spec.frames = 30;
    spec.frameRate = 30.0f;
    const std::string whole = testsupport::buildThpMovie(spec);
    std::string damaged = whole;
    damaged[THP_HEADER_SIZE + 5 * THP_FRAME_SIZE + 3] ^= 0x10; // frame 5's record holds another number
    const struct {
        const char* what;
        const std::string& bytes;
        const char* timeline;
        const char* message;
    } cases[] = {
        {"a damaged frame", damaged, "",
         "Msg: Corrupt movie 'movies/brasque.thp': Fail to decode video data \\(frame 5 of 30\\)\n"},
        {"a failed read", whole, "t0.15 discfail movies/brasque.thp 1\n",
         "Msg: Movie 'movies/brasque.thp': Fail to decode video data: the disc read failed \\(frame 4 of "
         "30\\)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        disc.write("movies\\brasque.thp", c.bytes);
        disc.mount();
        testsupport::setTimelineFromNow(c.timeline);
        EXPECT_EXIT(playVideo("movies\\brasque"), testing::ExitedWithCode(host::kExitFatal), c.message);
        host::resetInput();
    }
}

// In a forked copy of the process, which leaves its folders to this one.
TEST_F(MovieTest, TheResetButtonRestartsTheConsoleDuringAMovie) {
    movie("movies\\brasque.thp", 300, 30.0f);
    const int status = testsupport::runInChild([] {
        testsupport::setTimelineFromNow("t0.5 reset down\n");
        playVideo("movies\\brasque");
        host::exitProcess(3, "the movie ended");
    });
    EXPECT_EQ(status, host::kExitRestart);
    EXPECT_EQ(host::thpFramesDrawn(), 0); // the movie played in the child alone
}

} // namespace
} // namespace platform_gcvideo_test
