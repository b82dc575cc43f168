// The HUD and the in-game dialog on the sample disc: the icon table is read at
// start-up, the first level's set-up caches the dialog's menu look (its reads in
// the event log) and every level starts with it, and every frame of play ends
// its views with the HUD's pass, which clears the depth buffer alone before the
// elements draw; the same run gives the same event log.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace app_sample_disc_hud_test {
namespace {

// Frames enough for the front end and the start of the test lake; the GX log
// holds a hundred frames of the lake.
constexpr const char* kFrames = "2400";
constexpr const char* kLakeFrames = "2100-2149";

class SampleDiscHud : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("hud"); }
    // One run with the disc's reads and the lake's frames logged; returns the
    // event log.
    std::string loggedRun(const std::string& tag) {
        return run(tag, kFrames, "", discAndGxLog(tag, kLakeFrames));
    }
};

// The depth-only clear of the whole 640 by 480 window: colour and alpha writes
// off, one quad over the window, the writes back on.
bool isDepthClear(const std::vector<std::string_view>& lines, size_t at) {
    if (lines[at] != "  GXSetColorUpdate(0)") return false;
    const std::vector<std::string> corners = {"  GXPosition3f32(0, 0, ", "  GXPosition3f32(640, 0, ",
                                              "  GXPosition3f32(640, 480, ", "  GXPosition3f32(0, 480, "};
    size_t i = at + 1;
    while (i < lines.size() && lines[i].rfind("  GXBegin(", 0) != 0 && lines[i] != "  GXSetColorUpdate(1)")
        ++i;
    if (i >= lines.size() || lines[i] != "  GXBegin(128, 0, 4)") return false;
    for (size_t c = 0; c < corners.size(); ++c)
        if (i + 1 + 3 * c >= lines.size() || lines[i + 1 + 3 * c].rfind(corners[c], 0) != 0) return false;
    for (i += 13; i < lines.size() && lines[i].rfind("frame ", 0) != 0; ++i)
        if (lines[i] == "  GXSetColorUpdate(1)") return true;
    return false;
}

TEST_F(SampleDiscHud, EveryLevelSetsUpTheDialogAndEveryFrameDrawsTheHudAfterTheViews) {
    const std::string log = loggedRun("a");
    const size_t load = log.find("Loading level MAINMENU_OUTDOOR.lvl");
    const size_t start = log.find("Starting level MAINMENU_OUTDOOR", load);
    ASSERT_NE(load, std::string::npos);
    ASSERT_NE(start, std::string::npos);
    const size_t icons = log.find("disc     read 'data/icons.dat'");
    EXPECT_LT(icons, load) << "the icon table is read at start-up";
    // The HUD's lake-selection bar caches the menu button's picture, and the
    // dialog's set-up caches the menu font's texture and the windows' and
    // buttons' other textures, in that order, while the level is set up.
    const size_t button = log.find("disc     read 'art/ui/orvanta_menubutton.tex'", load);
    EXPECT_LT(button, start);
    const char* textures[] = {"art/menu/font.tex",
                              "art/menu/menu_3buttons.tex",
                              "art/menu/menu_4buttons.tex",
                              "art/menu/menu_6buttons.tex",
                              "art/ui/orvanta_menuButtonhighlight.tex",
                              "art/ui/orvanta_menuheader.tex",
                              "art/ui/orvanta_statistics.tex",
                              "art/menu/leftright_arrows.tex",
                              "art/ui/orvanta_scrollArrow.tex",
                              "art/ui/orvanta_statisticsHeaderline.tex",
                              "art/ui/dialog_background.tex"};
    size_t at = load;
    for (const char* t : textures) {
        at = log.find(std::string("disc     read '") + t + "'", at);
        ASSERT_LT(at, start) << t;
    }
    // The lake's set-up succeeds too (a dialog that could not set itself up
    // would stop it), and the frames logged are the lake's.
    const size_t lake = log.find("Starting level TESTLAKE_QUICK");
    ASSERT_NE(lake, std::string::npos);
    ASSERT_NE(log.find("main      frame    2100, ", lake), std::string::npos);

    // Each frame: the views draw the set's packets (display lists), then the
    // HUD's depth-only clear follows the last of them.
    // The log is read a frame at a time: fifty lake frames are more than the
    // test's heap holds at once.
    int frames = 0;
    std::vector<std::string> frame;
    const auto checkFrame = [&] {
        if (frame.empty()) return;
        ++frames;
        const std::vector<std::string_view> lines(frame.begin(), frame.end());
        size_t views = 0, clear = 0;
        for (size_t j = 1; j < lines.size(); ++j) {
            if (lines[j].rfind("  GXCallDisplayList(", 0) == 0) views = j;
            if (isDepthClear(lines, j)) clear = j;
        }
        EXPECT_NE(views, 0u) << frame[0];
        EXPECT_GT(clear, views) << frame[0] << ": the HUD's clear after the views";
        frame.clear();
    };
    std::ifstream in(folder + "/a.gx");
    for (std::string text; std::getline(in, text);) {
        if (text.rfind("frame ", 0) == 0) checkFrame();
        frame.push_back(std::move(text));
    }
    checkFrame();
    EXPECT_EQ(frames, 50);

    EXPECT_EQ(loggedRun("b"), log);
}

} // namespace
} // namespace app_sample_disc_hud_test
