// Movie playback on the timeline: a missing movie is skipped, a movie plays for
// its length at its rate with its sound fed to the audio DMA, movies without
// frames end, and the reset button restarts the console mid-movie.

#include "platform/gcvideo.h"

#include "render/mini3d.h"
#include "sdk/ai.h"
#include "sdk/host.h"
#include "sdk/host_audio.h"
#include "sdk/thp.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/input_timeline.h"
#include "tests/support/render_support.h"
#include "tools/formats/movie_writers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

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

// A movie's checks, run in a process of their own (the renderer starts there
// from its first frame, whatever earlier tests left in flight): the process
// ends with 0 when they all held, else 1 after printing what broke.
struct SChecks {
    bool ok = true;
    void expect(bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "broken: %s\n", what);
            ok = false;
        }
    }
    [[noreturn]] void end() { host::exitProcess(ok ? 0 : 1, "movie checks"); }
};

TEST_F(MovieTest, AMoviePlaysForItsLengthWithItsSound) {
    movie("movies\\brasque.thp", 30, 30.0f);
    EXPECT_EXIT(
        {
            SChecks c;
            const OSTime start = OSGetTime();
            const int dmaBefore = host::aiDmaCount();
            gSoundEngineCalls = 0;
            c.expect(playVideo("movies\\brasque", "unused") == -1, "played");
            const double took = seconds(OSGetTime() - start);
            c.expect(std::strcmp(host::thpLastOpened(), "movies/brasque.thp") == 0,
                     "forward slashes and .thp");
            // Every frame was drawn, in order, and the last one ends the movie.
            std::set<int> drawn;
            int last = -1;
            for (int i = 0; i < host::thpFramesDrawn(); ++i) {
                c.expect(host::thpFrameDrawn(i) >= last, "frames in order");
                last = host::thpFrameDrawn(i);
                drawn.insert(last);
            }
            c.expect(drawn.size() == 30u && last == 29, "every frame drawn, the last one last");
            c.expect(host::thpFramesDrawn() > 30, "a frame is shown again until the next falls due");
            c.expect(took >= 27.0 / 30.0 && took < 1.3, "played for its length");
            // The movie's sound took the DMA over and gave it back.
            c.expect(host::aiDmaCount() - dmaBefore > 100, "sound buffers fed");
            c.expect(gSoundEngineCalls < 20, "the sound engine's callback only after the movie");
            c.expect(!host::thpAudioRunning(), "sound stopped");
            c.expect(AIRegisterDMACallback(soundEngineDma) == soundEngineDma, "callback given back");
            c.end();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MovieTest, MoviesWithoutFramesToShowEnd) {
    EXPECT_EXIT(
        {
            SChecks c;
            for (unsigned frames : {0u, 1u, 2u}) {
                movie("short.thp", frames, 25.0f);
                host::clearThpLog();
                c.expect(playVideo("short") == -1, "played");
                c.expect(host::thpFramesDrawn() <= 3, "ended at its last frame");
            }
            c.end();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(MovieTest, TheResetButtonRestartsTheConsoleDuringAMovie) {
    movie("movies\\brasque.thp", 300, 30.0f);
    EXPECT_EXIT(
        {
            testsupport::setTimelineFromNow("t0.5 reset down\n");
            playVideo("movies\\brasque");
        },
        testing::ExitedWithCode(host::kExitRestart), "");
}

} // namespace
