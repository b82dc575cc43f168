// The lake's mallard in its drake's material: the mallard's model names the
// stock white material, and the variant of its character info swaps the
// drake's "sample_mallard_drake" into the instance's palette, whose diffuse
// texture (8 x 4 of 32-bit colour) no other material on the disc draws. In a
// frame of the catch timeline that draws both lake animals, the mallard's
// packets are drawn with that texture on the first stage, and the
// alligator's, of the same three-part rig, untextured in the model's own
// embedded material.

#include "tests/app/sample_disc_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace app_sample_disc_palette_test {
namespace {

// A frame early in the claim, while the hero looks at the bass he has won: the
// claim's camera has the mallard in the picture, and sends the alligator's
// packets, though the alligator's origin lies off the picture, below and to
// the left.
constexpr int kFrame = 3330;
// The drake's texture as the first stage holds it: 8 x 4, 32-bit colour.
constexpr const char* kDrakeTexture = ", 8, 4, 6, ";

class SampleDiscPalette : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("palette"); }
};

bool startsWith(const std::string& line, const char* prefix) {
    return line.rfind(prefix, 0) == 0;
}

// A skinned node of the frame: its packets (each the position array set to its
// skinned vertices, then the part's box list called), and whether the first
// texture stage held the drake's texture with a texture coordinate generated
// while they were drawn.
struct SNode {
    int packets = 0;
    bool drake = false;
};

std::vector<SNode> readNodes(const std::string& path) {
    std::ifstream in(path);
    std::vector<SNode> nodes;
    std::string line;
    bool arraysSet = false, nodeOpen = false, drakeBound = false, textured = false;
    while (std::getline(in, line)) {
        if (startsWith(line, "  GXLoadPosMtxImm(")) nodeOpen = false;
        if (startsWith(line, "  GXLoadTexObj(0, "))
            drakeBound = line.find(kDrakeTexture) != std::string::npos;
        if (startsWith(line, "  GXSetNumTexGens(")) textured = line != "  GXSetNumTexGens(0)";
        if (startsWith(line, "  GXSetArray(9, ")) arraysSet = true;
        if (startsWith(line, "  GXCallDisplayList(") && arraysSet) {
            arraysSet = false;
            if (line.find(", 128, 0x00900024") == std::string::npos) continue;
            const bool drake = drakeBound && textured;
            if (!nodeOpen) nodes.push_back({0, drake});
            ++nodes.back().packets;
            nodes.back().drake = nodes.back().drake && drake;
            nodeOpen = true;
        }
    }
    return nodes;
}

TEST_F(SampleDiscPalette, TheMallardIsDrawnInTheDrakesMaterial) {
    const std::string name = "palette";
    const std::string events = run(name, std::to_string(kFrame + 1), folder + "/catch_input.txt",
                                   discAndGxLog(name, std::to_string(kFrame)));
    ASSERT_EQ(status, 0) << outputTail();
    EXPECT_NE(events.find("disc     read 'materials/sample_mallard_drake.mtb'"), std::string::npos);
    EXPECT_NE(events.find("disc     read 'art/sample_mallard_drake.tex'"), std::string::npos);
    EXPECT_NE(events.find("main      frame    " + std::to_string(kFrame) + ", "), std::string::npos);

    int drakes = 0, plain = 0;
    for (const SNode& node : readNodes(folder + "/" + name + ".gx")) {
        if (node.packets != 3) {
            EXPECT_FALSE(node.drake) << "a node of " << node.packets << " parts";
            continue;
        }
        ++(node.drake ? drakes : plain);
    }
    EXPECT_EQ(drakes, 1) << "the mallard, in the drake's material";
    EXPECT_EQ(plain, 1) << "the alligator, in its model's own";
}

} // namespace
} // namespace app_sample_disc_palette_test
