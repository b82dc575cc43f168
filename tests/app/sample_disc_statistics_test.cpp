// The statistics page on the sample disc: on a copy of the disc without its
// automation, the Remote skips the start-up screens, moves the main menu's
// focus down to "Statistics", opens the page and scrolls it down twice. The
// frame drawn then holds the page's rows and both scroll arrows in the
// panel; two runs give the same event log.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/timeline_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace app_sample_disc_statistics_test {
namespace {

constexpr const char* kFrames = "760";
// A frame with the page open and scrolled.
constexpr const char* kPageFrame = "750";

// The Remote's road to the page, in retraces.
std::string statisticsTimeline() {
    testsupport::InputTimeline t;
    t.comment("A taps skip the wrist-strap pages, the movie and the legal screens.");
    for (int f = 60; f <= 780; f += 40) t.at(f).press("A").at(f + 4).release("A");
    t.comment("Six taps down from \"Career\" to \"Statistics\", then A opens the page.");
    for (int k = 0; k < 6; ++k) t.at(1000 + 40 * k).press("DOWN").at(1004 + 40 * k).release("DOWN");
    t.at(1280).press("A").at(1284).release("A");
    t.comment("Two taps down scroll the page by two rows.");
    t.at(1360).press("DOWN").at(1364).release("DOWN");
    t.at(1400).press("DOWN").at(1404).release("DOWN");
    return t.text();
}

// What a GX record's frame drew of the page: its textured quads told apart
// by size, texture rows and colour.
struct PageDraws {
    int upArrows = 0;      // 0.86 by 1, texture row 1 at its top
    int downArrows = 0;    // 0.86 by 1, texture row 0 at its top
    int separators = 0;    // 9 wide, from the rows' left edge
    int headingGlyphs = 0; // in the heading's colour
    int rowGlyphs = 0;     // in the labels' colour
};

PageDraws pageDraws(const std::string& path) {
    PageDraws d;
    std::ifstream in(path);
    std::string line;
    float x[4] = {}, y[4] = {}, v[4] = {};
    unsigned colour[4] = {};
    int corner = -1;
    while (std::getline(in, line)) {
        if (line.rfind("  GXBegin(128, ", 0) == 0) {
            corner = -1;
            continue;
        }
        float a = 0, b = 0;
        unsigned r = 0, g = 0, bl = 0, al = 0;
        if (std::sscanf(line.c_str(), "  GXPosition3f32(%f, %f,", &a, &b) == 2) {
            if (++corner > 3) continue;
            x[corner] = a;
            y[corner] = b;
        } else if (corner >= 0 && corner <= 3 &&
                   std::sscanf(line.c_str(), "  GXColor4u8(%u, %u, %u, %u)", &r, &g, &bl, &al) == 4) {
            colour[corner] = r << 16 | g << 8 | bl;
        } else if (corner >= 0 && corner <= 3 &&
                   std::sscanf(line.c_str(), "  GXTexCoord2f32(%f, %f)", &a, &b) == 2) {
            v[corner] = b;
            if (corner != 3) continue;
            const float w = x[2] - x[0], h = y[1] - y[0];
            if (std::fabs(w - 0.86f) < 1e-4f && std::fabs(h - 1.0f) < 1e-4f) {
                if (v[1] == 1.0f) ++d.upArrows;
                if (v[1] == 0.0f) ++d.downArrows;
            } else if (std::fabs(w - 9.0f) < 1e-4f && std::fabs(x[0] + 3.8125f) < 1e-4f) {
                ++d.separators;
            } else if (colour[0] == 0xF3E6BFu) {
                ++d.headingGlyphs;
            } else if (colour[0] == 0xFFFAC8u) {
                ++d.rowGlyphs;
            }
        }
    }
    return d;
}

class SampleDiscStatistics : public testsupport::SampleDiscTest {
protected:
    void SetUp() override {
        buildDisc("statistics");
        ASSERT_EQ(std::remove((folder + "/disc/autorun.txt").c_str()), 0);
        std::ofstream(folder + "/statistics_input.txt") << statisticsTimeline();
    }
    // One run on the statistics timeline with the page's frame recorded.
    std::string pageRun(const std::string& tag) {
        return run(
            tag, kFrames, folder + "/statistics_input.txt",
            {"KELVANE_GX_LOG=" + folder + "/" + tag + ".gx", std::string("KELVANE_GX_FRAMES=") + kPageFrame});
    }
};

TEST_F(SampleDiscStatistics, TheMainMenuOpensThePageAndItScrolls) {
    const std::string log = pageRun("a");
    ASSERT_NE(log.find("report   Menu station MenuStation_MainMenu0 selected"), std::string::npos) << log;
    EXPECT_EQ(log.find("report   Menu station MenuStation_MainMenu0 left"), std::string::npos)
        << "the page opens in place";
    EXPECT_EQ(log.find("Level request:"), std::string::npos);

    // Scrolled by two rows the page shows both arrows, and of the headers
    // "Casts" (row 0) and "Catching" (row 8) only the second draws its line.
    const PageDraws page = pageDraws(folder + "/a.gx");
    EXPECT_EQ(page.upArrows, 1);
    EXPECT_EQ(page.downArrows, 1);
    EXPECT_EQ(page.separators, 1);
    EXPECT_EQ(page.headingGlyphs, 10) << "\"Statistics\"";
    EXPECT_GT(page.rowGlyphs, 100) << "the labels of fifteen rows";

    EXPECT_EQ(pageRun("b"), log);
}

} // namespace
} // namespace app_sample_disc_statistics_test
