// The fight on the sample disc's catch timeline as the program records it:
// the hooked bass runs inside the lake's basin, whose banks stand at 60 ft
// either side of its centre, so its line is drawn whole within them; and every
// presented frame of the fight is a picture of its own, never the one shown
// two frames before.

#include "tests/app/sample_disc_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace app_sample_disc_fight_test {
namespace {

// A frame of the fight in which the fight's camera sees the whole line.
constexpr int kFrame = 3745;
// The basin's banks: x and z from -60 to 60 ft; the water's surface at 0.
constexpr float kBank = 60.0f;
// The line as the fight draws it here: a strip of two vertices a segment.
constexpr int kWholeLine = 100;

class SampleDiscFight : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("fight"); }
};

struct SPoint {
    float x, y, z;
};

// The line's segments of the frame, in the world's coordinates (the line is
// drawn through the view's matrix): each strip's two ends.
std::vector<std::pair<SPoint, SPoint>> lineSegments(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::pair<SPoint, SPoint>> segments;
    std::string line;
    int ends = 0;
    SPoint a{}, b{};
    while (std::getline(in, line)) {
        if (line == "  GXBegin(176, 0, 2)") {
            ends = 2;
            continue;
        }
        SPoint p{};
        if (ends > 0 && std::sscanf(line.c_str(), "  GXPosition3f32(%f, %f, %f)", &p.x, &p.y, &p.z) == 3) {
            (ends == 2 ? a : b) = p;
            if (--ends == 0) segments.emplace_back(a, b);
        }
    }
    return segments;
}

bool same(const SPoint& a, const SPoint& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST_F(SampleDiscFight, TheHookedBassStaysInsideTheBasinAndEveryFrameIsItsOwn) {
    const std::string events = run("fight", std::to_string(kFrame + 1), folder + "/catch_input.txt",
                                   discAndGxLog("fight", std::to_string(kFrame)));
    ASSERT_EQ(status, 0);
    const size_t hooked = events.find("Hook is set: Large Mouth Bass");
    ASSERT_NE(hooked, std::string::npos);
    EXPECT_NE(events.find("main      frame    " + std::to_string(kFrame) + ", ", hooked), std::string::npos)
        << "the frame lies in the fight";
    EXPECT_EQ(events.find("Fight won"), std::string::npos) << "which has not ended";

    // The frames' hashes from the hook set on: the fight's camera and the fish
    // move every frame, so no picture repeats the one two frames before.
    std::map<int, std::string> hashes;
    std::istringstream log(events.substr(hooked));
    for (std::string line; std::getline(log, line);) {
        int frame = 0;
        char hash[16] = {};
        const size_t at = line.find("main      frame    ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "main      frame %d, %*d commands, hash %15s", &frame, hash) == 2)
            hashes[frame] = hash;
    }
    ASSERT_GT(hashes.size(), 500u);
    int repeats = 0;
    for (const auto& [frame, hash] : hashes) {
        const auto before = hashes.find(frame - 2);
        if (before != hashes.end() && before->second == hash) ++repeats;
    }
    EXPECT_EQ(repeats, 0) << "frames that show the picture of two frames before";

    // The line from the rod to the lure at the bass's mouth: one chain, each
    // segment ending where the next begins, the lure's end under the water,
    // and none of it past the banks.
    const auto segments = lineSegments(folder + "/fight.gx");
    ASSERT_GE(static_cast<int>(segments.size()), kWholeLine) << "the line drawn whole";
    for (size_t i = 1; i < segments.size(); ++i)
        EXPECT_TRUE(same(segments[i].second, segments[i - 1].first)) << "segment " << i;
    EXPECT_LT(segments.front().second.y, 0.0f) << "the lure, at the bass's mouth, under the water";
    for (const auto& [a, b] : segments)
        for (const SPoint& p : {a, b}) {
            EXPECT_LE(std::fabs(p.x), kBank) << p.x << ", " << p.z;
            EXPECT_LE(std::fabs(p.z), kBank) << p.x << ", " << p.z;
        }
}

} // namespace
} // namespace app_sample_disc_fight_test
