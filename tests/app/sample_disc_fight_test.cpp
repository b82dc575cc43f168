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
// strong, and, tired, it shakes its head with a fast turn. What the trace
// says of the picture is checked against the frames' GX records: the bass's
// packets sent, and its origin inside the window by the frame's matrices.

#include "tests/app/sample_disc_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
// A fish's rig draws six parts.
constexpr int kFishParts = 6;
// How far the bass's origin in a record may lie from its traced position
// taken through the view: the trace rounds each coordinate to a hundredth of
// a foot.
constexpr float kTraceRounding = 0.02f;

// Frames of the fight, logged one by one, in which the camera loses the bass
// for a while, with frames before and after in which it holds it: after a
// burst, the bass swims off the picture's right edge for nine frames (2997 to
// 3005) while the camera catches up; and the tired bass's fast turn dips it
// below the picture's lower edge for a frame (3295). The trace's every frame
// "out of the picture" lies in them.
struct SWindow {
    int first, last;
};
constexpr SWindow kOffTheRightEdge{2990, 3010};
constexpr SWindow kBelowTheLowerEdge{3288, 3300};

class SampleDiscFight : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("fight"); }
};

using testsupport::SPoint;

bool same(const SPoint& a, const SPoint& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// One frame of the fight's trace ("Hooked Bass1 at 33.33 -2.70 -0.63 playing
// FightSwim, in the picture"), at its retrace, and the presented frame it was
// written for (the next frame line's; 0 when the log ends before it).
struct STraced {
    int retrace = 0;
    int frame = 0;
    SPoint at{};
    std::string animation;
    bool inPicture = false;
};

std::vector<STraced> fightTrace(const std::string& events) {
    std::vector<STraced> trace;
    std::istringstream log(events);
    for (std::string line; std::getline(log, line);) {
        const size_t frame = line.find("main      frame    ");
        if (frame != std::string::npos && !trace.empty() && trace.back().frame == 0)
            std::sscanf(line.c_str() + frame, "main      frame %d,", &trace.back().frame);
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

// A point of the world taken into view space by a view matrix (three rows of
// four).
SPoint inView(const std::vector<float>& view, const SPoint& p) {
    const auto row = [&](int r) {
        return view[r * 4] * p.x + view[r * 4 + 1] * p.y + view[r * 4 + 2] * p.z + view[r * 4 + 3];
    };
    return {row(0), row(1), row(2)};
}

// The frames of GX records checked against the trace, and how many of them
// have the bass in the picture.
struct SChecked {
    std::vector<int> frames;
    int inPicture = 0;
};

// Checks each recorded frame's trace line against its record. The hooked
// bass is the fish whose origin lies where the frame's view (the matrix its
// line is drawn through) takes the traced position; the picture holds it when
// its packets are sent with that origin inside the window.
SChecked checkTraceAgainstRecords(const std::vector<STraced>& trace,
                                  const std::vector<testsupport::SFrameRecord>& records) {
    SChecked checked;
    for (const testsupport::SFrameRecord& record : records) {
        SCOPED_TRACE("frame " + std::to_string(record.frame));
        const auto traced = std::find_if(trace.begin(), trace.end(),
                                         [&](const STraced& t) { return t.frame == record.frame; });
        if (traced == trace.end()) {
            ADD_FAILURE() << "a recorded frame without its trace line";
            continue;
        }
        if (record.lineView.size() != 12) {
            ADD_FAILURE() << "a frame of the fight without its line";
            continue;
        }
        const SPoint origin = inView(record.lineView, traced->at);
        int sent = 0;
        bool inPicture = false;
        for (const testsupport::SSkinnedNode& node : record.nodes)
            if (node.packets == kFishParts && distance(node.origin, origin) <= kTraceRounding) {
                ++sent;
                inPicture = inPicture || node.originInPicture;
            }
        EXPECT_LE(sent, 1) << "the bass sent once";
        EXPECT_EQ(traced->inPicture, inPicture)
            << "the trace has the bass " << (traced->inPicture ? "in" : "out of")
            << " the picture; the record "
            << (sent == 0   ? "does not send it"
                : inPicture ? "has its origin inside the window"
                            : "has its origin off the window");
        checked.frames.push_back(record.frame);
        checked.inPicture += inPicture;
    }
    return checked;
}

// The settings that log the window's frames' GX commands to "<folder>/<name>.gx".
std::vector<std::string> gxLog(const std::string& folder, const std::string& name, const SWindow& window) {
    return {"KELVANE_GX_LOG=" + folder + "/" + name + ".gx",
            "KELVANE_GX_FRAMES=" + std::to_string(window.first) + "-" + std::to_string(window.last)};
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
    const std::vector<testsupport::SFrameRecord> records = testsupport::frameRecords(folder + "/fight.gx");
    ASSERT_EQ(records.size(), 1u) << "the record of frame " << kFrame;
    const auto& segments = records.front().line;
    ASSERT_GE(static_cast<int>(segments.size()), kWholeLine) << "the line drawn whole";
    for (size_t i = 1; i < segments.size(); ++i)
        EXPECT_TRUE(same(segments[i].second, segments[i - 1].first)) << "segment " << i;
    EXPECT_LT(segments.front().second.y, 0.0f) << "the lure, at the bass's mouth, under the water";
    for (const auto& [a, b] : segments)
        for (const SPoint& p : {a, b}) {
            EXPECT_LE(std::fabs(p.x), kBank) << p.x << ", " << p.z;
            EXPECT_LE(std::fabs(p.z), kBank) << p.x << ", " << p.z;
        }

    // The trace says what the record shows: the bass in the picture.
    const SChecked checked = checkTraceAgainstRecords(fightTrace(events), records);
    EXPECT_EQ(checked.frames, std::vector<int>{kFrame});
    EXPECT_EQ(checked.inPicture, 1) << "the bass in the picture";
}

TEST_F(SampleDiscFight, TheHookedBassFightsAtABasssPaceInTheCamerasPicture) {
    const std::string input = folder + "/catch_input.txt";
    const std::string events =
        run("catch", std::to_string(kThroughTheClaim), input, gxLog(folder, "catch", kOffTheRightEdge));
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

    // What the trace says of the picture is what the records show, frame by
    // frame, in the windows where the camera loses the bass: the first
    // window's record is this run's, the second's a run's to its end. Each
    // window's record has the bass both in the picture and out of it, and
    // the windows hold the trace's every frame out of the picture.
    const std::string below = run("below", std::to_string(kBelowTheLowerEdge.last + 1), input,
                                  gxLog(folder, "below", kBelowTheLowerEdge));
    ASSERT_EQ(status, 0);
    const struct {
        SWindow window;
        std::vector<STraced> trace;
        std::string record;
    } kRecorded[] = {{kOffTheRightEdge, trace, folder + "/catch.gx"},
                     {kBelowTheLowerEdge, fightTrace(below), folder + "/below.gx"}};
    for (const auto& recorded : kRecorded) {
        SCOPED_TRACE("frames " + std::to_string(recorded.window.first) + " to " +
                     std::to_string(recorded.window.last));
        const SChecked checked =
            checkTraceAgainstRecords(recorded.trace, testsupport::frameRecords(recorded.record));
        EXPECT_EQ(static_cast<int>(checked.frames.size()), recorded.window.last - recorded.window.first + 1)
            << "the window's every frame recorded";
        EXPECT_GT(checked.inPicture, 0) << "frames with the bass in the picture";
        EXPECT_LT(checked.inPicture, static_cast<int>(checked.frames.size())) << "and frames without it";
    }
    std::vector<int> unchecked;
    for (const STraced& t : trace) {
        const auto holds = [&](const auto& recorded) {
            return t.frame >= recorded.window.first && t.frame <= recorded.window.last;
        };
        if (!t.inPicture && std::none_of(std::begin(kRecorded), std::end(kRecorded), holds))
            unchecked.push_back(t.frame);
    }
    EXPECT_TRUE(unchecked.empty()) << unchecked.size()
                                   << " frames out of the picture outside the windows, the first "
                                   << (unchecked.empty() ? 0 : unchecked.front());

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
