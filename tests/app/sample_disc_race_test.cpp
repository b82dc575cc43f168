// The boat race on the sample disc: after the quick lake the automation visits
// the race level on the lake's set; its set-up caches the minimap's art (only
// a race does), the angler boards the boat at his start, and a frame of the
// race draws, in the HUD's pass after the views, the radar minimap (its
// background, the start line between the two "_" buoys, a marker for each of
// the three radar buoys and the player's marker in the middle) and the
// speedometer's dial with its needle.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace app_sample_disc_race_test {
namespace {

// The race runs about 90 frames from about frame 6577. The boat waits at its start,
// so the speedometer's dial, shown as the race begins, fades out over the
// race's first fifteen frames once the boat's speed reads zero: the logged
// frame lies among them.
constexpr const char* kFrames = "6583";
constexpr const char* kGxFrames = "6581-6581";
constexpr const char* kLoggedFrame = "6581";

// The HUD's safe area: the 640 by 480 window less 16 units a side across and
// 38 down, 608 by 404.
constexpr float kLeft = 16.0f, kTop = 38.0f, kWidth = 608.0f, kHeight = 404.0f;
// The map stands at the safe area's right edge, 0.19 of its height square,
// from 0.21 to 0.40 of the height down: its left edge at 1 - 0.19 * 404 / 608
// = 0.87375 of the width.
constexpr float kMapLeft = kLeft + 0.87375f * kWidth; // 547.24
constexpr float kMapTop = kTop + 0.21f * kHeight;     // 122.84
constexpr float kMapRight = kLeft + kWidth;           // 624
constexpr float kMapBottom = kTop + 0.40f * kHeight;  // 199.6
constexpr float kMapCentreX = (kMapLeft + kMapRight) / 2, kMapCentreY = (kMapTop + kMapBottom) / 2;

// One primitive of the GX record: its kind and its vertices' positions and
// texture coordinates.
struct Prim {
    int kind = 0;
    std::vector<float> x, y, u, v;
};

bool near(float a, float b, float tolerance = 0.01f) {
    return std::fabs(a - b) <= tolerance;
}

// The primitives from line `from` to the next frame's line.
std::vector<Prim> primsOf(const std::vector<std::string_view>& lines, size_t from) {
    std::vector<Prim> prims;
    for (size_t i = from; i < lines.size() && lines[i].rfind("frame ", 0) != 0; ++i) {
        const std::string line(lines[i]);
        int kind = 0, format = 0, count = 0;
        float a = 0, b = 0, c = 0;
        if (std::sscanf(line.c_str(), "  GXBegin(%d, %d, %d)", &kind, &format, &count) == 3) {
            prims.push_back(Prim{kind, {}, {}, {}, {}});
        } else if (!prims.empty() &&
                   std::sscanf(line.c_str(), "  GXPosition3f32(%f, %f, %f)", &a, &b, &c) == 3) {
            prims.back().x.push_back(a);
            prims.back().y.push_back(b);
        } else if (!prims.empty() && std::sscanf(line.c_str(), "  GXTexCoord2f32(%f, %f)", &a, &b) == 2) {
            prims.back().u.push_back(a);
            prims.back().v.push_back(b);
        }
    }
    return prims;
}

// A quad from (x0, y0) to (x1, y1), corners clockwise from the top left.
bool isQuad(const Prim& p, float x0, float y0, float x1, float y1) {
    return p.kind == 128 && p.x.size() == 4 && near(p.x[0], x0) && near(p.y[0], y0) && near(p.x[1], x1) &&
           near(p.y[1], y0) && near(p.x[2], x1) && near(p.y[2], y1) && near(p.x[3], x0) && near(p.y[3], y1);
}

class SampleDiscRace : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("race"); }
};

TEST_F(SampleDiscRace, TheRaceBoardsTheBoatAndDrawsTheMinimapAndTheDial) {
    const std::string log = run("a", kFrames, "", discAndGxLog("a", kGxFrames));
    ASSERT_EQ(status, 0);

    // The road: the quick lake, then the race, the angler boarding at once.
    const std::string road[] = {"main      report   Starting level TESTLAKE_QUICK",
                                "main      report   Level request: TESTLAKE_RACE.lvl (autorun)",
                                "main      report   Unloading level TESTLAKE_QUICK",
                                "main      report   Loading level TESTLAKE_RACE.lvl",
                                "main      report   Starting level TESTLAKE_RACE",
                                "main      report   Angler state roaming -> driving",
                                std::string("main      frame    ") + kLoggedFrame + ", "};
    size_t at = 0;
    for (const std::string& line : road) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(log.find("Unloading level TESTLAKE_RACE"), std::string::npos)
        << "the logged frame is the race's";
    EXPECT_EQ(log.find("Can't load level"), std::string::npos);
    // The minimap's art is read while the race loads, and by no level before.
    const size_t load = log.find("Loading level TESTLAKE_RACE.lvl");
    const size_t start = log.find("Starting level TESTLAKE_RACE", load);
    for (const char* t : {"art/ui/minimap_race_bg.tex", "art/equipment/RACEMAP_PLAYER_DIFF.tex",
                          "art/equipment/RACEMAP_BUOY_DIFF.tex", "art/equipment/RACEMAP_NPC_DIFF.tex"}) {
        const size_t read = log.find(std::string("disc     read '") + t + "'");
        EXPECT_GT(read, load) << t;
        EXPECT_LT(read, start) << t;
    }

    // The HUD's pass of the logged frame, after its depth-only clear.
    const std::string text = testsupport::readFile(folder + "/a.gx");
    const std::vector<std::string_view> lines = testsupport::splitLines(text);
    size_t frame = 0;
    while (frame < lines.size() && lines[frame].rfind(std::string("frame ") + kLoggedFrame + " ", 0) != 0)
        ++frame;
    ASSERT_LT(frame, lines.size());
    size_t clear = frame;
    for (size_t i = frame + 1; i < lines.size() && lines[i].rfind("frame ", 0) != 0; ++i)
        if (lines[i] == "  GXSetColorUpdate(0)") clear = i;
    ASSERT_GT(clear, frame);
    const std::vector<Prim> hud = primsOf(lines, clear);

    int background = 0, player = 0, buoys = 0, startLine = 0, dial = 0;
    for (const Prim& p : hud) {
        if (isQuad(p, kMapLeft, kMapTop, kMapRight, kMapBottom)) ++background;
        // The player's marker: 0.01 by 0.018 of the safe area, in the map's
        // middle.
        if (isQuad(p, kMapCentreX - 3.04f, kMapCentreY - 3.636f, kMapCentreX + 3.04f, kMapCentreY + 3.636f))
            ++player;
        // A radar buoy's marker: 0.005 of the width across, as tall on a 4:3
        // window (3.04 by 2.6933), inside the map.
        if (p.kind == 128 && p.x.size() == 4 && near(p.x[1] - p.x[0], 3.04f) &&
            near(p.y[2] - p.y[1], 2.69333f) && p.x[0] > kMapLeft && p.x[1] < kMapRight && p.y[0] > kMapTop &&
            p.y[2] < kMapBottom)
            ++buoys;
        // The start line: the buoys 12 feet either side of (40, 0, 0), ten feet
        // ahead of the boat at its start (50, 0, 0) heading along -x: 10 of the
        // map's 1,000 feet above its centre. The boat drifts a little.
        if (p.kind == 144 && p.x.size() == 6) {
            bool onLine = true;
            for (size_t k = 0; k < 6; ++k)
                onLine = onLine && near(p.x[k], kMapCentreX, 1.5f) && near(p.y[k], kMapCentreY - 0.76f, 1.5f);
            if (onLine) ++startLine;
        }
        // The dial: 0.19 of the height tall, 0.9918699 of that wide, in the
        // safe area's top-right corner, its texture window to (0.953125,
        // 0.9609375).
        if (isQuad(p, kMapRight - 0.9918699f * 76.76f, kTop, kMapRight, kTop + 76.76f) && p.u.size() == 4 &&
            p.u[2] == 0.953125f && p.v[2] == 0.9609375f)
            ++dial;
    }
    EXPECT_EQ(background, 1);
    EXPECT_EQ(player, 1);
    EXPECT_EQ(buoys, 3);
    EXPECT_EQ(startLine, 1);
    EXPECT_EQ(dial, 1);
}

} // namespace
} // namespace app_sample_disc_race_test
