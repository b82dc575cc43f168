// The lake's skinned actors in the GX record of two fight frames on the
// sample disc's catch timeline: each draws its packets from the skinned vertex
// cache (the arrays set, then the packet's display list), a packet a part. The
// rigs' part counts tell them apart: the rod 1, the mallard 3, the boat 4 (its
// hull and engine bones), the hero 5 (as its appearance shows them) and a fish
// 6. Late in the fight the camera following the hooked bass has the boat and
// the rod in view, and, as the bass is drawn to the boat, the hero too. The
// line is drawn in both. Late in the claim that follows, the camera in front
// of the hero frames him holding the bass up to it.

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace app_sample_disc_actors_drawn_test {
namespace {

// Two frames of the fight: the bass seen near the boat, and a few frames later
// the hero in the boat beside it.
constexpr int kHeroFrame = 2747;
constexpr int kBassFrame = 2742;
// A frame late in the claim, after the hero has turned to show the bass to
// the camera.
constexpr int kClaimFrame = 5480;

bool startsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The skinned packets of the frame, grouped by display-list node: a packet
// sets the position array to its skinned vertices and calls its display list
// (a box of twelve triangles: 36 indexed corners); a node's packets follow one
// another, and the next node first loads its own transform.
struct SRecord {
    std::vector<int> packetsPerNode;
    int lineSegments = 0;
};

SRecord readRecord(const std::string& path) {
    std::ifstream in(path);
    SRecord r;
    std::string line;
    bool arraysSet = false, nodeOpen = false;
    while (std::getline(in, line)) {
        if (startsWith(line, "  GXLoadPosMtxImm(")) nodeOpen = false;
        if (startsWith(line, "  GXSetArray(9, ")) arraysSet = true;
        if (startsWith(line, "  GXCallDisplayList(") && arraysSet) {
            arraysSet = false;
            if (line.find(", 128, 0x00900024") == std::string::npos) continue;
            if (!nodeOpen) r.packetsPerNode.push_back(0);
            ++r.packetsPerNode.back();
            nodeOpen = true;
        }
        // The line's segments: a strip of two vertices each.
        if (line == "  GXBegin(176, 0, 2)") ++r.lineSegments;
    }
    return r;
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
        return readRecord(folder + "/" + name + ".gx");
    }
};

// The packets a node draws, counted for each part count.
int nodesOf(const SRecord& r, int packets) {
    int n = 0;
    for (int p : r.packetsPerNode) n += p == packets;
    return n;
}

TEST_F(SampleDiscActorsDrawn, TheFightDrawsTheHeroTheBoatTheBassAndTheLine) {
    // Frames of the fight: after the hook is set, before the fight is won.
    const auto record = [&](int frame) {
        return catchFrame(frame, "Hook is set: Large Mouth Bass", "Fight won");
    };

    const SRecord bass = record(kBassFrame);
    EXPECT_EQ(nodesOf(bass, 6), 1) << "the hooked bass";
    EXPECT_EQ(nodesOf(bass, 4), 1) << "the boat";
    EXPECT_EQ(nodesOf(bass, 1), 1) << "the rod";
    EXPECT_EQ(nodesOf(bass, 5), 0) << "the hero, not yet in view";
    EXPECT_GT(bass.lineSegments, 0) << "the fishing line";

    const SRecord hero = record(kHeroFrame);
    EXPECT_EQ(nodesOf(hero, 5), 1) << "the hero";
    EXPECT_EQ(nodesOf(hero, 4), 1) << "the boat";
    EXPECT_EQ(nodesOf(hero, 6), 1) << "the hooked bass";
    EXPECT_EQ(nodesOf(hero, 1), 1) << "the rod";
    EXPECT_GT(hero.lineSegments, 0) << "the fishing line";
}

TEST_F(SampleDiscActorsDrawn, LateInTheClaimTheHeroHoldsTheBassUpToTheCamera) {
    // The hero has turned to show the bass to the camera, and the claim has not ended.
    const SRecord claim =
        catchFrame(kClaimFrame, "Angler looks at the camera", "Angler state claiming -> trolling");
    EXPECT_EQ(nodesOf(claim, 5), 1) << "the hero";
    EXPECT_EQ(nodesOf(claim, 6), 1) << "the bass in his hand";
    EXPECT_EQ(nodesOf(claim, 4), 1) << "the boat";
    EXPECT_EQ(nodesOf(claim, 1), 0) << "the rod, put down and hidden";
}

} // namespace
} // namespace app_sample_disc_actors_drawn_test
