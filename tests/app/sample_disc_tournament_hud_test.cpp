// The tournament's HUD on the sample disc: the test lake's tournament caches
// the live well's art and the species' silhouettes (none for the sunfish and
// the eel) while it loads, the start-up level already caches the art every
// level needs, and a frame of the tournament draws the standings panel in the
// safe area's bottom-right corner with the player's row marked, in the HUD's
// pass after the views.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace app_sample_disc_tournament_hud_test {
namespace {

// The tournament runs from about frame 6800 for two minutes (3,600 frames).
constexpr const char* kFrames = "7302";
constexpr const char* kGxFrames = "7300-7301";

// The lines of a text, without copying it.
std::vector<std::string_view> linesOf(const std::string& text) {
    std::vector<std::string_view> lines;
    for (size_t from = 0, end; from < text.size(); from = end + 1) {
        end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(std::string_view(text).substr(from, end - from));
    }
    return lines;
}

// The index of the first line from `at` that begins with `prefix`, or the count.
size_t findLine(const std::vector<std::string_view>& lines, size_t at, std::string_view prefix) {
    while (at < lines.size() && lines[at].rfind(prefix, 0) != 0) ++at;
    return at;
}

class SampleDiscTournamentHud : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("tournament-hud"); }
};

TEST_F(SampleDiscTournamentHud, TheTournamentCachesItsArtAndDrawsTheStandings) {
    const std::string log = run("a", kFrames, "", discAndGxLog("a", kGxFrames));
    ASSERT_EQ(status, 0);

    // The first level caches the button hints' picture, the standings'
    // background and the speedometer's dials, which every level caches.
    const size_t first = log.find("Loading level MAINMENU_OUTDOOR.lvl");
    const size_t firstStart = log.find("Starting level MAINMENU_OUTDOOR", first);
    ASSERT_NE(firstStart, std::string::npos);
    for (const char* t : {"art/ui/trophyintrohud.tex", "art/ui/trophyAI_background.tex",
                          "art/ui/speedo_new.tex", "art/ui/speedo_new_80.tex"}) {
        const size_t read = log.find(std::string("disc     read '") + t + "'", first);
        EXPECT_LT(read, firstStart) << t;
    }
    // The tournament's own art while it loads.
    const size_t load = log.find("Loading level TESTLAKE_TOURNAMENT.lvl");
    const size_t start = log.find("Starting level TESTLAKE_TOURNAMENT", load);
    ASSERT_NE(start, std::string::npos);
    for (const char* t : {"art/ui/liveWell_Background.tex", "art/ui/liveWell_Highlight.tex",
                          "art/ui/CWalleye_SIL_DIFF.tex", "art/ui/CTrout_SIL_DIFF.tex"}) {
        const size_t read = log.find(std::string("disc     read '") + t + "'", load);
        EXPECT_LT(read, start) << t;
    }
    EXPECT_EQ(log.find("CSunfish_SIL_DIFF"), std::string::npos);
    EXPECT_EQ(log.find("CEel_SIL_DIFF"), std::string::npos);
    // The frames logged are the tournament's.
    const size_t frame = log.find("main      frame    7300, ", start);
    ASSERT_NE(frame, std::string::npos);
    EXPECT_EQ(log.find("Unloading level TESTLAKE_TOURNAMENT", start), std::string::npos);

    // Each frame, after the HUD's depth-only clear: the standings' background
    // from (438, 349), 0.459 by 0.2295 of the safe area's 404-unit height
    // (the 640 by 480 window less 16 units a side across and 38 down), its
    // texture window to 0.94140625; then the player's bar, alone in the
    // tournament's scores, on the first row.
    const std::string text = testsupport::readFile(folder + "/a.gx");
    const std::vector<std::string_view> lines = linesOf(text);
    int frames = 0;
    for (size_t at = findLine(lines, 0, "frame "); at < lines.size();
         at = findLine(lines, at + 1, "frame ")) {
        ++frames;
        const size_t end = findLine(lines, at + 1, "frame ");
        size_t clear = at;
        for (size_t i = at; i < end; ++i)
            if (lines[i] == "  GXSetColorUpdate(0)") clear = i;
        ASSERT_GT(clear, at) << lines[at];
        const size_t panel = findLine(lines, clear, "  GXPosition3f32(438, 349, ");
        ASSERT_LT(panel, end) << lines[at] << ": the standings' background";
        const std::vector<std::string_view> corners = {
            "  GXPosition3f32(438, 349, ",         "  GXTexCoord2f32(0, 0)",
            "  GXPosition3f32(623.436, 349, ",     "  GXTexCoord2f32(0.94140625, 0)",
            "  GXPosition3f32(623.436, 441.718, ", "  GXTexCoord2f32(0.94140625, 0.94140625)",
            "  GXPosition3f32(438, 441.718, ",     "  GXTexCoord2f32(0, 0.94140625)"};
        size_t i = panel;
        for (std::string_view c : corners) {
            i = findLine(lines, i, c);
            EXPECT_LT(i, panel + 12) << c;
        }
        const size_t bar = findLine(lines, panel, "  GXPosition3f32(446, 367, ");
        ASSERT_LT(bar, end) << lines[at] << ": the player's bar on the first row";
        EXPECT_EQ(lines[bar + 1], "  GXColor4u8(153, 153, 0, 170)");
    }
    EXPECT_EQ(frames, 2);
}

} // namespace
} // namespace app_sample_disc_tournament_hud_test
