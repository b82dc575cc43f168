// A lake frame of the sample disc as the main view builds and draws it, read
// from the recorded graphics commands in their order: the sky behind the set,
// the set's opaque part, the lake's surface between the opaque and the
// translucent passes, the floating crate's shadow drawn into render texture 0
// and projected onto the set, then the bloom composited over the window.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/sample_disc_fixture.h"
#include "tests/support/test_dirs.h"

namespace app_sample_disc_frame_test {
namespace {

// The frame read, on the catch timeline: early in the fight, the fight's camera
// by the lure looks across the lake's rock and reeds, the floating crate on
// the water less than 50 feet from it. (The boat rests where the hero
// boarded, too far from the crate for its shadow.)
constexpr int kFrame = 2700;

class SampleDiscFrame : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("frame"); }
};

// One recorded texture copy: the source box, the destination size and where
// the texels go.
struct SCopy {
    size_t line;
    int width, height, destWidth, destHeight;
    std::string dest;
};

bool parseCopy(const std::string& text, size_t line, SCopy* copy) {
    int left = 0, top = 0, format = 0, box = 0, aa = 0, clear = 0;
    char dest[32] = {};
    if (std::sscanf(text.c_str(), "  GXCopyTex(%d, %d, %d, %d, %d, %d, %d, %d, %d, %31[^,], %d)", &left, &top,
                    &copy->width, &copy->height, &copy->destWidth, &copy->destHeight, &format, &box, &aa,
                    dest, &clear) != 11)
        return false;
    copy->line = line;
    copy->dest = dest;
    return true;
}

bool has(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

TEST_F(SampleDiscFrame, ALakeFrameDrawsSkySetWaterShadowAndBloomInOrder) {
    const std::string gx = folder + "/frame.txt";
    const std::string frames = std::to_string(kFrame);
    const std::string events = run("frame", std::to_string(kFrame + 2), folder + "/catch_input.txt",
                                   {"KELVANE_GX_LOG=" + gx, "KELVANE_GX_FRAMES=" + frames + "-" + frames});
    ASSERT_EQ(status, 0);

    // The event log: the lake is on, the crate stands on it and
    // the fight has begun.
    const bool lake = has(events, "Starting level TESTLAKE_QUICK");
    const bool crate = has(events, "Prop FloatCrate1: sample_float_crate.smf");
    const bool fight = has(events, "Angler state reeling -> fighting");
    ASSERT_TRUE(lake);
    ASSERT_TRUE(crate);
    ASSERT_TRUE(fight) << "the bass has taken the lure";

    // The frame's commands, line by line, keeping only what the order needs.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t sky = kNone, rock = kNone, reeds = kNone;
    std::vector<size_t> rockDraws, callLists, surfaceDraws, projections, compositeCorners;
    std::vector<SCopy> copies;
    std::vector<std::pair<size_t, std::string>> renderTexturesBound;
    {
        std::ifstream in(gx);
        std::string text;
        ASSERT_TRUE(std::getline(in, text));
        ASSERT_EQ(text.rfind("frame " + frames + " ", 0), 0u) << text;
        for (size_t line = 1; std::getline(in, text); ++line) {
            SCopy copy;
            if (parseCopy(text, line, &copy)) copies.push_back(copy);
            // The set's starfield: 200 stars of two triangles each.
            if (sky == kNone && text == "  GXBegin(144, 0, 1200)") sky = line;
            if (has(text, "GXCallDisplayList(")) {
                callLists.push_back(line);
                if (has(text, "0x5e5e5e5e")) rockDraws.push_back(line);
                if (reeds == kNone && has(text, "0x7a7a7a7a")) reeds = line;
            }
            if (text.rfind("  GXBegin(144, 0, ", 0) == 0) surfaceDraws.push_back(line);
            // A texture matrix that is not the identity, loaded into the
            // projected texture's slot.
            if (text.rfind("  GXLoadTexMtxImm(", 0) == 0 && has(text, ", 33)")) projections.push_back(line);
            char dest[32] = {};
            int map = 0, w = 0, h = 0;
            if (std::sscanf(text.c_str(), "  GXLoadTexObj(%d, %31[^,], %d, %d", &map, dest, &w, &h) == 4 &&
                w == 256 && h == 256)
                renderTexturesBound.emplace_back(line, dest);
            if (text == "  GXPosition3f32(640, 480, 1)") compositeCorners.push_back(line);
            if (text == "  GXTexCoord2f32(1.0039062, 1.0039062)") compositeCorners.push_back(line);
        }
    }
    ASSERT_FALSE(rockDraws.empty());
    rock = rockDraws.front();
    ASSERT_NE(sky, kNone) << "the sky's stars";
    ASSERT_NE(reeds, kNone) << "the set's translucent reeds";
    EXPECT_LT(sky, rock) << "the sky behind the set";
    EXPECT_LT(rock, reeds) << "the opaque pass before the translucent one";

    // The water between the passes: its reflection drawn into a render
    // texture, then its surface's triangles.
    const SCopy* reflection = nullptr;
    for (const SCopy& c : copies)
        if (c.line > rock && c.line < reeds && c.width == 256 && c.height == 256) reflection = &c;
    ASSERT_NE(reflection, nullptr) << "the water's reflection texture";
    size_t surface = kNone;
    for (size_t line : surfaceDraws)
        if (line > reflection->line && line < reeds) surface = line;
    EXPECT_NE(surface, kNone) << "the water's surface between the opaque and the translucent passes";

    // After the lit passes: the caster drawn into the shadow texture.
    const SCopy* shadow = nullptr;
    for (const SCopy& c : copies)
        if (c.line > reeds && c.width == 256 && c.height == 256) {
            shadow = &c;
            break;
        }
    ASSERT_NE(shadow, nullptr) << "the crate's shadow texture";
    bool casterDrawn = false;
    for (size_t line : callLists) casterDrawn = casterDrawn || (line > reeds && line < shadow->line);
    EXPECT_TRUE(casterDrawn) << "the crate drawn into the shadow texture";

    // The back buffer copied for the bloom: everything of the shadow lies
    // before it.
    const SCopy* backBuffer = nullptr;
    for (const SCopy& c : copies)
        if (c.line > shadow->line && c.width == 640 && c.destWidth == 320) {
            backBuffer = &c;
            break;
        }
    ASSERT_NE(backBuffer, nullptr) << "the bloom's copy of the frame";

    // The projection: the light's texture matrix, the shadow texture bound,
    // and the set's rock drawn again under them.
    size_t projection = kNone, bound = kNone, onSet = kNone;
    for (size_t line : projections)
        if (projection == kNone && line > shadow->line && line < backBuffer->line) projection = line;
    for (const auto& [line, dest] : renderTexturesBound)
        if (bound == kNone && line > shadow->line && line < backBuffer->line && dest == shadow->dest)
            bound = line;
    for (size_t line : rockDraws)
        if (onSet == kNone && line > shadow->line && line < backBuffer->line) onSet = line;
    ASSERT_NE(projection, kNone) << "the light's projection";
    ASSERT_NE(bound, kNone) << "the shadow texture on a stage";
    ASSERT_NE(onSet, kNone) << "the shadow projected onto the set";
    EXPECT_LT(projection, onSet);
    EXPECT_LT(bound, onSet);

    // The bloom: the frame copied into render texture 0 (the shadow's), the
    // bright pass there, the horizontal blur into render texture 1 and the
    // vertical blur back into 0.
    std::vector<const SCopy*> bloom;
    for (const SCopy& c : copies)
        if (c.line > backBuffer->line && c.width == 256 && c.height == 256 && bloom.size() < 4)
            bloom.push_back(&c);
    ASSERT_EQ(bloom.size(), 4u);
    EXPECT_EQ(bloom[0]->dest, shadow->dest) << "the frame copied into render texture 0";
    EXPECT_EQ(bloom[1]->dest, shadow->dest) << "the bright pass draws into render texture 0";
    EXPECT_NE(bloom[2]->dest, shadow->dest) << "the horizontal blur draws into render texture 1";
    EXPECT_EQ(bloom[3]->dest, shadow->dest) << "the vertical blur draws back into render texture 0";

    // Composited: render texture 0 bound, then a quad over the whole window
    // whose texture coordinates run a texel over, to 1 + 1/256.
    size_t composite = kNone;
    for (const auto& [line, dest] : renderTexturesBound)
        if (composite == kNone && line > bloom[3]->line && dest == shadow->dest) composite = line;
    ASSERT_NE(composite, kNone) << "render texture 0 bound for the composite";
    int corners = 0;
    for (size_t line : compositeCorners) corners += line > composite;
    EXPECT_GE(corners, 2) << "the window's far corner with the texture's far corner";
}

} // namespace
} // namespace app_sample_disc_frame_test
