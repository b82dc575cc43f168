// The lake's skinned actors in the GX record of frames of the sample disc's
// catch timeline: each draws its packets from the skinned vertex cache (the
// arrays set, then the packet's display list), a packet a part. The rigs' part
// counts tell them apart: the rod 1, the mallard and the alligator 3, the boat
// 4 (its hull and engine bones), the hero 5 (as its appearance shows them) and
// a fish 6. A node's packets are sent whenever its actor is drawn, in the
// picture or not; whether the picture holds it is read from its transform and
// the projection in force (its origin inside the window). In the fight, as the
// camera following the hooked bass swings round towards the boat, a frame has
// the bass in the picture while the boat's, the rod's and the hero's packets
// are sent with their origins off it; ten frames on, all four are in the
// picture with the line. Late in the claim that follows, the camera in front
// of the hero frames the bass he holds up to it; his packets and the boat's
// are sent, their origins below the picture, and the rod is put down and
// hidden.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace app_sample_disc_actors_drawn_test {
namespace {

// Two frames of the fight: the bass in the picture, the boat, the rod and the
// hero sent off it; then all four in the picture.
constexpr int kBassFrame = 2870;
constexpr int kAllFrame = 2880;
// A frame late in the claim, after the hero has turned to show the bass to
// the camera.
constexpr int kClaimFrame = 3485;

// The frame's skinned nodes and the fishing line's segments.
struct SRecord {
    std::vector<testsupport::SSkinnedNode> nodes;
    int lineSegments = 0;
};

SRecord readRecord(const std::string& path, int frame) {
    const std::vector<testsupport::SFrameRecord> records = testsupport::frameRecords(path);
    EXPECT_EQ(records.size(), 1u) << "the record of frame " << frame;
    if (records.empty()) return {};
    EXPECT_EQ(records.front().frame, frame);
    return {records.front().nodes, static_cast<int>(records.front().line.size())};
}

class SampleDiscActorsDrawn : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("drawn"); }
    // The record of a frame of the catch timeline, which the event log shows
    // after the event `after` and before the event `notYet`.
    SRecord catchFrame(int frame, const char* after, const char* notYet) {
        const std::string name = "catch" + std::to_string(frame);
        const std::string events = run(name, std::to_string(frame + 1), folder + "/catch_input.txt",
                                       discAndGxLog(name, std::to_string(frame)));
        EXPECT_EQ(status, 0);
        const size_t before = events.find(after);
        const size_t logged = events.find("main      frame    " + std::to_string(frame) + ", ");
        EXPECT_NE(before, std::string::npos) << after;
        EXPECT_NE(logged, std::string::npos);
        EXPECT_LT(before, logged) << "frame " << frame << " comes after \"" << after << '"';
        EXPECT_EQ(events.find(notYet), std::string::npos)
            << "frame " << frame << " comes before \"" << notYet << '"';
        return readRecord(folder + "/" + name + ".gx", frame);
    }
};

// The nodes of a part count: how many are sent, and how many of them have
// their origin in the picture.
struct SCount {
    int sent = 0;
    int inPicture = 0;
};
SCount nodesOf(const SRecord& r, int packets) {
    SCount c;
    for (const testsupport::SSkinnedNode& n : r.nodes)
        if (n.packets == packets) {
            ++c.sent;
            c.inPicture += n.originInPicture;
        }
    return c;
}

// The boat, the rod and the hero, by their part counts.
constexpr std::pair<int, const char*> kAroundTheHero[] = {{4, "the boat"}, {1, "the rod"}, {5, "the hero"}};

TEST_F(SampleDiscActorsDrawn, TheFightDrawsTheHeroTheBoatTheBassAndTheLine) {
    // Frames of the fight: after the hook is set, before the fight is won.
    const auto record = [&](int frame) {
        return catchFrame(frame, "Hook is set: Large Mouth Bass", "Fight won");
    };

    // In both the bass is in the picture and the others are sent; in the
    // first their origins lie off the picture, in the second in it.
    const struct {
        int frame;
        int aroundInPicture;
    } kFrames[] = {{kBassFrame, 0}, {kAllFrame, 1}};
    for (const auto& f : kFrames) {
        SCOPED_TRACE("frame " + std::to_string(f.frame));
        const SRecord frame = record(f.frame);
        EXPECT_GE(nodesOf(frame, 6).inPicture, 1) << "the hooked bass, in the picture";
        for (const auto& [parts, what] : kAroundTheHero) {
            EXPECT_EQ(nodesOf(frame, parts).sent, 1) << what << ", sent";
            EXPECT_EQ(nodesOf(frame, parts).inPicture, f.aroundInPicture)
                << what << ", in the picture or not";
        }
        EXPECT_GT(frame.lineSegments, 0) << "the fishing line";
    }
}

TEST_F(SampleDiscActorsDrawn, LateInTheClaimTheHeroHoldsTheBassUpToTheCamera) {
    // The hero has turned to show the bass to the camera, and the claim has not ended.
    const SRecord claim =
        catchFrame(kClaimFrame, "Angler looks at the camera", "Angler state claiming -> trolling");
    EXPECT_EQ(nodesOf(claim, 6).inPicture, 1) << "the bass in his hand, in the picture";
    EXPECT_EQ(nodesOf(claim, 5).sent, 1) << "the hero, sent";
    EXPECT_EQ(nodesOf(claim, 5).inPicture, 0) << "the hero's origin, at his feet, below the picture";
    EXPECT_EQ(nodesOf(claim, 4).sent, 1) << "the boat, sent";
    EXPECT_EQ(nodesOf(claim, 4).inPicture, 0) << "the boat, below the picture";
    EXPECT_EQ(nodesOf(claim, 1).sent, 0) << "the rod, put down and hidden";
}

} // namespace
} // namespace app_sample_disc_actors_drawn_test
