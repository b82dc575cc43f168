// The props level's set on the sample disc, run in this process: the parts of
// its rooms that what moves through the world meets, and those it does not.
// Three boxes drop onto three plank shelves above the dock: a breakable rack's
// whole shelf holds its box; the rack's wreck, which the set switches off
// until the rack is destroyed, and a shelf of a category the world's moving
// bodies skip let theirs through onto the dock's boards.

#include <gtest/gtest.h>

#include <cmath>

#include "game/box_test.h"
#include "physics/velocity.h"
#include "tests/app/sample_disc_fixture.h"
#include "tests/support/level_run.h"
#include "tests/support/test_dirs.h"

namespace app_sample_disc_set_test {
namespace {

using testsupport::LevelRun;

// Frames of the props level: three seconds, the boxes long come to rest.
constexpr int kFrames = 90;

class SampleDiscSet : public testsupport::SampleDiscTest {
protected:
    void SetUp() override { buildDisc("set"); }
};

TEST_F(SampleDiscSet, ABoxRestsOnAShelfTheWorldMeetsAndFallsThroughTheOthers) {
    LevelRun level(folder + "/disc");
    level.run("SAMPLE_PROPS.lvl", kFrames);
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

} // namespace
} // namespace app_sample_disc_set_test
