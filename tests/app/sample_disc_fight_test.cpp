// The fight on the sample disc's catch timeline as the program records it.
// The hooked bass runs inside the lake's basin, whose banks stand at 60 ft
// either side of its centre, so its line is drawn whole within them, and every
// presented frame of the fight is a picture of its own, never the one shown
// two frames before. The fight's trace (a line a frame while the hero plays
// the fish: where it is, what it plays, whether the picture holds it) shows a
// bass that fights at a bass's pace and that the fight's camera keeps in its
// picture: the fish rigs' swims move a bass a few feet a second, which the
// fight's own scales (x3.75 for any swim, x3.0 more in the fight, x1.0 to x3.5
// at random and x the stamina left) bring to under 30 ft/s, and never past
// 45; its bursts ("Fight_02") come again and again, its head shakes ("Fight")
// between them, it leaps from the water ("JumpFight_01") while it is still
// strong, and, tired, it shakes its head with a fast turn.

#include "tests/app/sample_disc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace app_sample_disc_fight_test {
namespace {

// A frame of the fight in which the fight's camera sees the whole line and
// the bass in its picture.
constexpr int kFrame = 2882;
// Frames enough for the fight and the claim after it.
constexpr int kThroughTheClaim = 3520;
// The basin's banks: x and z from -60 to 60 ft; the water's surface at 0.
constexpr float kBank = 60.0f;
// The line as the fight draws it here: a strip of two vertices a segment.
constexpr int kWholeLine = 100;
// The game's frames: 30 a second, a frame every second retrace.
constexpr float kFramesPerSecond = 30.0f;
constexpr int kRetracesPerFrame = 2;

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

// One frame of the fight's trace ("Hooked Bass1 at 33.33 -2.70 -0.63 playing
// FightSwim, in the picture"), at its retrace.
struct STraced {
    int retrace = 0;
    SPoint at{};
    std::string animation;
    bool inPicture = false;
};

std::vector<STraced> fightTrace(const std::string& events) {
    std::vector<STraced> trace;
    std::istringstream log(events);
    for (std::string line; std::getline(log, line);) {
        const size_t at = line.find("report   Hooked Bass1 at ");
        if (at == std::string::npos) continue;
        STraced t;
        char animation[32] = {}, picture[8] = {};
        if (std::sscanf(line.c_str(), "%*f r%d", &t.retrace) != 1 ||
            std::sscanf(line.c_str() + at, "report   Hooked Bass1 at %f %f %f playing %31[^,], %7s", &t.at.x,
                        &t.at.y, &t.at.z, animation, picture) != 5) {
            ADD_FAILURE() << "an unreadable trace line: " << line;
            continue;
        }
        t.animation = animation;
        t.inPicture = std::string(picture) == "in";
        trace.push_back(t);
    }
    return trace;
}

float distance(const SPoint& a, const SPoint& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The runs of one animation in the trace: each run's length in frames.
std::vector<int> runsOf(const std::vector<STraced>& trace, const std::string& animation) {
    std::vector<int> runs;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].animation != animation) continue;
        if (i == 0 || trace[i - 1].animation != animation) runs.push_back(0);
        ++runs.back();
    }
    return runs;
}

TEST_F(SampleDiscFight, TheHookedBassStaysInsideTheBasinAndEveryFrameIsItsOwn) {
    const std::string events = run("fight", std::to_string(kFrame + 1), folder + "/catch_input.txt",
                                   discAndGxLog("fight", std::to_string(kFrame)));
    ASSERT_EQ(status, 0);
    const size_t hooked = events.find("Hook is set: Large Mouth Bass");
    ASSERT_NE(hooked, std::string::npos);
    const size_t logged = events.find("main      frame    " + std::to_string(kFrame) + ", ", hooked);
    EXPECT_NE(logged, std::string::npos) << "the frame lies in the fight";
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
    ASSERT_GT(hashes.size(), 100u);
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

    // The trace says what the record shows: the frame's trace line (written
    // as the frame is built, before its frame line) has the bass in the
    // picture, and the record draws a fish (six parts) whose origin lies in
    // the picture.
    const size_t traced = events.rfind("report   Hooked Bass1 at ", logged);
    ASSERT_NE(traced, std::string::npos);
    EXPECT_EQ(events.find("main      frame    ", traced), logged) << "the trace line of the frame";
    const std::string traceLine = events.substr(traced, events.find('\n', traced) - traced);
    EXPECT_NE(traceLine.find(", in the picture"), std::string::npos) << traceLine;
    const auto nodes = testsupport::skinnedNodes(folder + "/fight.gx");
    EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(), [](const testsupport::SSkinnedNode& n) {
        return n.packets == 6 && n.originInPicture;
    })) << "a fish drawn with its origin in the picture";
}

TEST_F(SampleDiscFight, TheHookedBassFightsAtABasssPaceInTheCamerasPicture) {
    const std::string events = run("catch", std::to_string(kThroughTheClaim), folder + "/catch_input.txt");
    ASSERT_EQ(status, 0);
    const size_t hooked = events.find("Hook is set: Large Mouth Bass");
    const size_t won = events.find("Fight won: Large Mouth Bass", hooked);
    ASSERT_NE(hooked, std::string::npos);
    ASSERT_NE(won, std::string::npos) << "the catch timeline wins the fight";
    EXPECT_NE(events.find("Claimed Large Mouth Bass", won), std::string::npos) << "and claims the bass";
    EXPECT_EQ(events.find("Fight escaped"), std::string::npos);
    EXPECT_EQ(events.find("Fight spat"), std::string::npos);

    // The trace runs from the bite to the fight's end, a line a frame.
    const std::vector<STraced> trace = fightTrace(events);
    ASSERT_GT(trace.size(), 300u) << "a fight of ten seconds and more";
    EXPECT_LT(events.rfind("report   Hooked Bass1 at "), won) << "traced only while the hero fights";
    int frames = 0, framed = 0;
    std::vector<float> speeds;
    int still = 0, longestStill = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        ++frames;
        framed += trace[i].inPicture;
        if (i == 0) continue;
        ASSERT_EQ(trace[i].retrace - trace[i - 1].retrace, kRetracesPerFrame) << "a line every frame";
        const float moved = distance(trace[i].at, trace[i - 1].at);
        speeds.push_back(moved * kFramesPerSecond);
        still = moved < 0.01f ? still + 1 : 0;
        longestStill = std::max(longestStill, still);
    }

    // The fight's camera keeps the bass in its picture in four frames of five.
    EXPECT_GE(framed * 5, frames * 4) << framed << " of " << frames << " frames";

    // A bass's pace: under 30 ft/s in 95 frames of 100, never 45; and it
    // does not sit still against the banks (a second at most: a head shake).
    std::sort(speeds.begin(), speeds.end());
    const float p95 = speeds[speeds.size() * 95 / 100];
    EXPECT_LT(p95, 30.0f) << "ft/s at the 95th percentile";
    EXPECT_LT(speeds.back(), 45.0f) << "ft/s at most";
    EXPECT_GT(speeds[speeds.size() / 2], 1.0f) << "ft/s at the median: the bass swims";
    EXPECT_LE(longestStill, 30) << "frames without moving";

    // The fight's motions play where the fight calls them: bursts again and
    // again, each its whole half second; head shakes; a jump, its whole
    // second in the air; the tired fish's fast turn.
    const std::vector<int> bursts = runsOf(trace, "Fight_02");
    EXPECT_GE(bursts.size(), 2u) << "bursts";
    for (int length : bursts) EXPECT_GE(length, 12) << "frames of a burst";
    EXPECT_GE(runsOf(trace, "Fight").size(), 3u) << "head shakes";
    const std::vector<int> jumps = runsOf(trace, "JumpFight_01");
    EXPECT_GE(jumps.size(), 1u) << "jumps";
    for (int length : jumps) EXPECT_GE(length, 25) << "frames of a jump";
    EXPECT_FALSE(runsOf(trace, "TurnL_Fast").empty() && runsOf(trace, "TurnR_Fast").empty())
        << "the tired bass's shake";
    EXPECT_TRUE(runsOf(trace, "nothing").empty()) << "frames with no animation";
}

} // namespace
} // namespace app_sample_disc_fight_test
