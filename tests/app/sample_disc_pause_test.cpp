// The pause menu on the sample disc: with the disc tool's pause timeline the
// test lake's pause menu opens, shows Options, closes, opens on the tackle
// box, shows the lures and the topwater carousel with the profile's lure card
// (the carousel's background, the card's model and its texts in the frame's
// draws) and closes again; the program ends with status 0, and a second run
// of the timeline gives the same event log.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace app_sample_disc_pause_test {
namespace {

// Frames enough for the timeline's end; the GX log holds three frames while
// the topwater carousel is shown.
constexpr const char* kFrames = "2420";
constexpr const char* kCarouselFrames = "2330-2332";

class SampleDiscPause : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("pause"); }
};

TEST_F(SampleDiscPause, ThePauseMenuVisitsOptionsAndTheTackleBoxCardsAndResumes) {
    const std::string input = folder + "/pause_input.txt";
    const std::string log =
        run("run", kFrames, input,
            {"KELVANE_GX_LOG=" + folder + "/run.gx", std::string("KELVANE_GX_FRAMES=") + kCarouselFrames});
    ASSERT_EQ(status, 0);

    // The same timeline again, from a fresh save folder and without the GX
    // record, gives the same event log.
    EXPECT_TRUE(run("again", kFrames, input) == log) << "the two runs' event logs differ";

    // The visit in the event log, in order, after the lake has started.
    size_t at = log.find("Starting level TESTLAKE_QUICK");
    ASSERT_NE(at, std::string::npos);
    const char* steps[] = {"Pause menu opened: pause page",        "Pause menu page: Options",
                           "Pause menu page: Pause Menu",          "Pause menu closed",
                           "Pause menu opened: tackle box",        "Pause menu page: Lures",
                           "Pause menu page: carousel of 1 cards", "Pause menu page: Lures",
                           "Pause menu page: inventory",           "Pause menu closed"};
    for (const char* step : steps) {
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << step;
        ++at;
    }

    // Each frame logged while the carousel is shown draws its background
    // square (0xFFC0C0C0), then the lure card's model (a display list), and
    // the card's texts in their cream and pale colours.
    const std::string text = testsupport::readFile(folder + "/run.gx");
    const std::vector<std::string_view> lines = testsupport::splitLines(text);
    int frames = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("frame ", 0) != 0) continue;
        ++frames;
        size_t background = 0, model = 0;
        int cream = 0, pale = 0;
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("frame ", 0) != 0; ++j) {
            if (!background && lines[j] == "  GXColor4u8(192, 192, 192, 255)") background = j;
            if (background && !model && lines[j].rfind("  GXCallDisplayList(", 0) == 0) model = j;
            if (lines[j] == "  GXColor4u8(243, 230, 191, 255)") ++cream;
            if (lines[j] == "  GXColor4u8(255, 249, 221, 255)") ++pale;
        }
        EXPECT_NE(background, 0u) << lines[i] << ": the carousel's background";
        EXPECT_GT(model, background) << lines[i] << ": the card's model after the background";
        EXPECT_GT(cream, 0) << lines[i] << ": the category's name";
        EXPECT_GT(pale, 0) << lines[i] << ": the card's name and description";
    }
    EXPECT_EQ(frames, 3);
}

} // namespace
} // namespace app_sample_disc_pause_test
