// The front end on the sample disc, driven by the Remote alone: on a copy of
// the disc without its automation, the input timeline "menu_to_lake.txt"
// skips the start-up screens, moves the main menu's focus to "Quick Fish",
// rides the menu hero to the lake chooser and confirms the first lake, which
// chains to its quick-fishing level, the chooser showing its menu hints. Two
// runs give the same event log.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace app_sample_disc_frontend_test {
namespace {

// Frames enough for the start-up screens, the front end and the lake's start.
constexpr const char* kFrames = "900";
// A frame at rest at the main menu, and one at rest at the lake chooser.
constexpr const char* kMainMenuFrame = "500";
constexpr const char* kLakeChooserFrame = "660";
// The panels stand 15 feet in front of the camera: the matrix the station's
// draws are made in, the camera resting at the station's camera point.
constexpr const char* kPanelMatrix = "  GXLoadPosMtxImm(1, 0, 0, -0, 0, 1, 0, -0, -0, -0, -1, -15, 0)";

struct PanelDraws {
    int quads = 0;            // quads drawn in the panel's frame
    bool lakePicture = false; // the card's picture: 0.57 by 0.28 of a 16-unit card, centred
};

// Reads a GX record line by line: the quads begun while the panel's matrix is
// the current one.
PanelDraws panelDraws(const std::string& path) {
    PanelDraws d;
    std::ifstream in(path);
    std::string line;
    bool inPanel = false;
    while (std::getline(in, line)) {
        if (line == kPanelMatrix) {
            inPanel = true;
        } else if (line.rfind("  GXLoadPosMtxImm(", 0) == 0 && line.size() > 4 &&
                   line.compare(line.size() - 4, 4, ", 0)") == 0) {
            inPanel = false;
        } else if (line == "  GXSetCurrentMtx(3)") {
            inPanel = false;
        } else if (inPanel && line.rfind("  GXBegin(128, ", 0) == 0) {
            ++d.quads;
        } else if (inPanel && line == "  GXPosition3f32(-4.56, -2.24, 0)") {
            d.lakePicture = true;
        }
    }
    return d;
}

// The menu hints of a 640 by 480 frame (safe area 16..624 across, 38..442
// down): the level chooser's title bar, 0.3 to 0.7 across and the safe
// area's bottom tenth, its picture mirrored (u 0.91015625 to 0.08984375), and
// the title's text over it (shadow first); the two button-hint halves in the
// bottom-right corner, 0.8 of the width across and 0.05 of it high each.
struct HintDraws {
    bool titleBar = false;
    int titleShadowVertices = 0; // black vertices drawn after the bar
    bool upperButtons = false;
    bool lowerButtons = false;
};

HintDraws hintDraws(const std::string& path) {
    HintDraws d;
    std::ifstream in(path);
    std::string line, position;
    while (std::getline(in, line)) {
        if (line.rfind("  GXPosition3f32(", 0) == 0) {
            position = line;
        } else if (line.rfind("  GXTexCoord2f32(", 0) == 0) {
            if (position == "  GXPosition3f32(198.40001, 401.59998, 1)" &&
                line == "  GXTexCoord2f32(0.91015625, 0)")
                d.titleBar = true;
            if (position == "  GXPosition3f32(502.4, 381.2, 1)" && line == "  GXTexCoord2f32(0, 0)")
                d.upperButtons = true;
            if (position == "  GXPosition3f32(502.4, 411.6, 1)" && line == "  GXTexCoord2f32(0, 0.5)")
                d.lowerButtons = true;
        } else if (d.titleBar && line == "  GXColor4u8(0, 0, 0, 255)") {
            ++d.titleShadowVertices;
        }
    }
    return d;
}

class SampleDiscFrontEnd : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("frontend");
        // Without its automation the disc starts in the front end and waits
        // for the player.
        ASSERT_EQ(std::remove((folder + "/disc/autorun.txt").c_str()), 0);
    }
    // One run on the menu timeline with one frame's GX record; the event log.
    std::string menuRun(const std::string& tag, const char* gxFrame) {
        return run(
            tag, kFrames, std::string(KELVANE_SAMPLE_SOURCES) + "/menu_to_lake.txt",
            {"KELVANE_GX_LOG=" + folder + "/" + tag + ".gx", std::string("KELVANE_GX_FRAMES=") + gxFrame});
    }
};

// The seconds of an event-log line (its first field).
double secondsOf(const std::string& log, size_t at) {
    const size_t lineStart = log.rfind('\n', at);
    return std::stod(log.substr(lineStart == std::string::npos ? 0 : lineStart + 1, 20));
}

TEST_F(SampleDiscFrontEnd, TheRemoteTakesThePlayerFromTheMainMenuToTheLake) {
    const std::string log = menuRun("a", kMainMenuFrame);

    // The road, in order.
    const char* road[] = {"report   Starting level MAINMENU_OUTDOOR",
                          "report   Cinematic camera 0 -> 25",
                          "report   Menu station MenuStation_MainMenu0 selected",
                          "report   Menu station MenuStation_MainMenu0 left",
                          "report   Cinematic camera 25 -> 14",
                          "report   Menu station MenuStation_LevelSelect0 selected",
                          "report   Level request: TESTLAKE_quick.lvl (chain, 0.00 s)",
                          "report   Loading level TESTLAKE_quick.lvl",
                          "report   Starting level TESTLAKE_quick",
                          "exit     0 OSShutdownSystem"};
    size_t at = 0;
    std::vector<size_t> found;
    for (const char* step : road) {
        at = log.find(step, at);
        ASSERT_NE(at, std::string::npos) << step << "\n"
                                         << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        found.push_back(at);
    }
    // The ride "To level select" takes its path's two seconds.
    const double ride = secondsOf(log, found[5]) - secondsOf(log, found[3]);
    EXPECT_GT(ride, 1.9);
    EXPECT_LT(ride, 2.1);
    // No other level was asked for, and nothing failed to load.
    EXPECT_EQ(log.find("report   Level request:"), found[6]);
    EXPECT_EQ(log.find("Can't load level"), std::string::npos);

    // At rest at the main menu the frame draws the main window's panel: its
    // title and eight buttons, at least, in the panel's frame.
    const PanelDraws mainMenu = panelDraws(folder + "/a.gx");
    EXPECT_GE(mainMenu.quads, 9);
    EXPECT_FALSE(mainMenu.lakePicture);
    EXPECT_FALSE(hintDraws(folder + "/a.gx").titleBar) << "the chooser's title bar is the chooser's alone";

    // The same run again gives the same event log; this time the lake
    // chooser's frame is recorded: its card with the lake's picture.
    EXPECT_EQ(menuRun("b", kLakeChooserFrame), log);
    const PanelDraws chooser = panelDraws(folder + "/b.gx");
    EXPECT_TRUE(chooser.lakePicture);
    EXPECT_GE(chooser.quads, 2);
    // Over it the menu hints: the chooser's title bar with its text, and both
    // halves of the button hints.
    const HintDraws hints = hintDraws(folder + "/b.gx");
    EXPECT_TRUE(hints.titleBar);
    EXPECT_GE(hints.titleShadowVertices, 4) << "the title's text, its shadow first";
    EXPECT_TRUE(hints.upperButtons);
    EXPECT_TRUE(hints.lowerButtons);
}

} // namespace
} // namespace app_sample_disc_frontend_test
