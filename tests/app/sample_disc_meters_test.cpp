// The fishing meters on the sample disc's catch timeline: every level caches
// the HUD atlas as it is set up (the front end first), and in the fight the
// HUD's pass draws the line-tension gauge and marker, the drag bar with its
// pips and the fish's stamina frame with its ten pip quads, where the safe
// area of the 640 by 480 window puts them.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace app_sample_disc_meters_test {
namespace {

// A frame of the fight on the catch timeline, and frames enough to reach it.
constexpr const char* kFightFrame = "2800";
constexpr const char* kFrames = "2802";

// The safe area of the 640 by 480 HUD window: 95 % of its width, 403 of its
// 480 lines, centred.
constexpr float kL = 16.0f, kB = 442.0f, kW = 608.0f, kH = 404.0f;

struct SQuad {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
};

class SampleDiscMeters : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("meters"); }
};

// The quads the HUD's pass draws: those after the last depth-only clear of
// the frame (colour writes off, then on again), read line by line.
std::vector<SQuad> hudQuads(const std::string& path) {
    std::ifstream in(path);
    std::vector<SQuad> quads;
    std::string line;
    int corners = 0;
    while (std::getline(in, line)) {
        if (line == "  GXSetColorUpdate(0)") quads.clear(); // the HUD's clear comes last
        if (line.rfind("  GXBegin(128, ", 0) == 0 && line.size() > 4 &&
            line.compare(line.size() - 3, 3, " 4)") == 0) {
            quads.emplace_back();
            corners = 4;
            continue;
        }
        if (corners > 0 && line.rfind("  GXPosition3f32(", 0) == 0) {
            const char* p = line.c_str() + std::strlen("  GXPosition3f32(");
            char* end = nullptr;
            const float x = std::strtof(p, &end);
            const float y = std::strtof(end + 1, nullptr);
            SQuad& q = quads.back();
            q.left = std::fmin(q.left, x), q.right = std::fmax(q.right, x);
            q.top = std::fmin(q.top, y), q.bottom = std::fmax(q.bottom, y);
            --corners;
        }
    }
    return quads;
}

bool near(float a, float b) {
    return std::fabs(a - b) < 0.01f;
}

TEST_F(SampleDiscMeters, TheFightDrawsTheTensionDragAndStaminaMeters) {
    const std::string gx = folder + "/meters.gx";
    const std::string events =
        run("meters", kFrames, folder + "/catch_input.txt", discAndGxLog("meters", kFightFrame));
    ASSERT_EQ(status, 0);

    // The event log: the atlas is read while the front end is set up (and
    // stays cached for the lake), and the frame logged lies in the fight.
    const size_t menu = events.find("Loading level MAINMENU_OUTDOOR.lvl");
    const size_t menuStart = events.find("Starting level MAINMENU_OUTDOOR", menu);
    const size_t atlas = events.find("disc     read 'art/ui/hud_elements.tex'", menu);
    ASSERT_NE(menuStart, std::string::npos);
    EXPECT_LT(atlas, menuStart) << "the front end caches the atlas";
    // The lake, not the front end, caches the fish finder's pictures.
    const size_t lake = events.find("Loading level TESTLAKE_QUICK.lvl");
    const size_t lakeStart = events.find("Starting level TESTLAKE_QUICK", lake);
    const size_t finder = events.find("disc     read 'art/ui/gps_screen_diff.tex'");
    EXPECT_GT(finder, lake) << "not in the front end";
    EXPECT_LT(finder, lakeStart) << "while the lake is set up";
    const size_t fight = events.find("Angler state reeling -> fighting");
    ASSERT_NE(fight, std::string::npos);
    EXPECT_NE(events.find(std::string("main      frame    ") + kFightFrame + ", ", fight), std::string::npos)
        << "the fight has begun by the logged frame";
    EXPECT_EQ(events.find("Fight won", fight), std::string::npos) << "and not ended";

    const std::vector<SQuad> quads = hudQuads(gx);
    const auto find = [&](float left, float bottom) {
        int n = 0;
        for (const SQuad& q : quads)
            if (near(q.left, left) && near(q.bottom, bottom)) ++n;
        return n;
    };
    // The tension gauge: 0.33 H high, standing 0.043 H above the bottom, 0.015
    // W from the left; the marker rides its middle.
    const float gaugeH = 0.33f * kH, gaugeW = 0.20673077f * gaugeH;
    const float gaugeLeft = kL + 0.015f * kW, foot = kB - 0.043f * kH;
    EXPECT_EQ(find(gaugeLeft, foot), 1) << "the tension gauge";
    int markers = 0;
    for (const SQuad& q : quads)
        if (near((q.left + q.right) / 2.0f, gaugeLeft + gaugeW / 2.0f) &&
            near(q.bottom - q.top, 0.038076923f * kH) && q.top > foot - gaugeH && q.bottom < foot)
            ++markers;
    EXPECT_EQ(markers, 1) << "the tension marker inside the gauge";
    // The drag bar sits on the safe area's bottom, from the same left edge.
    EXPECT_EQ(find(gaugeLeft, kB), 1) << "the drag bar";
    const float barW = 0.2f * kW;
    int pips = 0;
    for (int i = 0; i < 5; ++i)
        for (const SQuad& q : quads)
            if (near(q.left, gaugeLeft + 0.03365f * barW + i * 0.1851f * barW) &&
                near(q.right - q.left, 1.05f * 0.03557692f * kW))
                ++pips;
    EXPECT_GE(pips, 1) << "a pip per drag step";
    EXPECT_LE(pips, 5);
    // The stamina frame beside the gauge, and its five pips drawn twice each.
    const float frameH = 0.2475f * kH, frameW = 0.36538461f * frameH;
    EXPECT_EQ(find(kL + 0.105f * kH, foot), 1) << "the stamina frame";
    int staminaPips = 0;
    const float pipX = kL + 0.105f * kH + frameW / 2.0f - 0.0015f * kW;
    for (const SQuad& q : quads)
        if (near((q.left + q.right) / 2.0f, pipX) && near(q.right - q.left, 0.1f * frameH)) ++staminaPips;
    EXPECT_EQ(staminaPips, 10);
}

} // namespace
} // namespace app_sample_disc_meters_test
