// The props level's set on the sample disc, run in this process: the parts of
// its rooms that what moves through the world meets and those it does not,
// and a texture that comes with a room's stream.
// Three boxes drop onto three plank shelves above the dock: a breakable rack's
// whole shelf holds its box; the rack's wreck, which the set switches off
// until the rack is destroyed, and a shelf of a category the world's moving
// bodies skip let theirs through onto the dock's boards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "game/box_test.h"
#include "physics/velocity.h"
#include "render/material.h"
#include "render/texture.h"
#include "sdk/host_gx.h"
#include "world/portal.h"
#include "tests/app/sample_disc_fixture.h"
#include "tests/support/level_run.h"
#include "tests/support/test_dirs.h"

namespace app_sample_disc_set_test {
namespace {

using testsupport::LevelRun;

// Frames of the props level: over two seconds, the boxes long come to rest,
// and before the level's script loads its checkpoint (which ends the run).
constexpr int kFrames = 70;

class SampleDiscSet : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("set"); }
};

TEST_F(SampleDiscSet, ABoxRestsOnAShelfTheWorldMeetsAndFallsThroughTheOthers) {
    LevelRun level(folder + "/disc");
    level.run("SAMPLE_PROPS.lvl", kFrames, testsupport::kPropsLevelWarning);
    // The shelves' tops lie at 4 ft, the dock's boards at 1 ft; a box's body
    // is at its foot.
    struct SRow {
        const char* stack;
        float low, high;
        const char* what;
    };
    const SRow rows[] = {
        {"ShelfBox1", 4.0f, 4.5f, "the rack's whole shelf holds its box"},
        {"ShelfBox2", 1.0f, 1.5f, "the rack's wreck, switched off, lets its box through"},
        {"ShelfBox3", 1.0f, 1.5f, "the shelf of a skipped category lets its box through"},
    };
    for (const SRow& row : rows) {
        auto* stack = dynamic_cast<CBoxTest*>(level.game.findActorByName(row.stack));
        ASSERT_NE(stack, nullptr) << row.stack;
        ASSERT_EQ(stack->getCount(), 1) << row.stack;
        dxBody* body = stack->getBox(0).body;
        const float* at = BodyGetPosition(body);
        const float* v = BodyGetLinearVel(body);
        EXPECT_GT(at[1], row.low) << row.what;
        EXPECT_LT(at[1], row.high) << row.what;
        EXPECT_LT(std::fabs(v[1]), 0.1f) << row.stack << " at rest";
    }
}

// A stone on the lake bed is drawn in a material whose texture the set marks
// as one that arrives with the room streams: the material's cache took only
// the texture's header, the basin's stream brought its texels, and the frame
// binds the texture there, 8 x 8 texels in the basin's stream block.
TEST_F(SampleDiscSet, TheStonesTextureArrivesWithTheBasinsStreamAndIsDrawnFromIt) {
    LevelRun level(folder + "/disc");
    level.run("SAMPLE_PROPS.lvl", kFrames, testsupport::kPropsLevelWarning);
    ASSERT_NE(gPortalSet, nullptr);
    CPortalSet& set = *gPortalSet;
    ASSERT_EQ(set.numMaterials, 3);
    EXPECT_EQ(set.streamedStageMasks[2], 1u);
    textureStruct* stone = set.materials[2]->getTexture(0);
    ASSERT_STREQ(stone->name, "world\\mossy_stone");

    // The basin (room 0) is streamed in, and the texture's texels are a piece
    // of its stream: where the stream keeps them, not a copy read from the
    // texture's file.
    CRoom& basin = set.rooms[0];
    ASSERT_STREQ(basin.name, "basin");
    ASSERT_TRUE(basin.streamedGeometryLoaded);
    ASSERT_EQ(basin.numStreamedTextures, 1);
    const auto* texels = static_cast<const uint8_t*>(getRawTextureMemory(stone));
    ASSERT_NE(texels, nullptr) << "a streamed texture with its texels in memory";
    const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(texels));
    EXPECT_GE(at, basin.streamBlock);
    EXPECT_LE(at + 8 * 8 * 4, basin.streamBlock + basin.streamSize);
    EXPECT_EQ(texels[0], 100);

    // The last frame binds it for the stone.
    int bound = 0;
    for (const host::GXCommand& c : host::gxFinishedLog(0))
        if (std::strcmp(c.name, "GXLoadTexObj") == 0 && c.args[1] == at) {
            EXPECT_EQ(c.args[2], 8u);
            EXPECT_EQ(c.args[3], 8u);
            ++bound;
        }
    EXPECT_GT(bound, 0) << "the stone drawn with its streamed texture";
}

} // namespace
} // namespace app_sample_disc_set_test
