// A landed fish in the angler's hand: every placing puts its "LrgClaim" tag
// where the hand is, wherever the fish was before, so a fish placed at the
// same hand frame after frame stays there.

#include <gtest/gtest.h>

#include <cmath>

#include "core/mathutil.h"
#include "fish/Fish.h"
#include "tests/fish/fish_ai_lake.h"
#include "tools/formats/fish_school.h"

namespace fish_held_fish_test {
namespace {

// The fish rig's "LrgClaim" tag: on the root bone, this far ahead of its
// origin, unturned.
constexpr float kTagAhead = 0.3f;

class HeldFish : public testsupport::FishRigLake {
protected:
    HeldFish() : FishRigLake("heldfish") {}
};

TEST_F(HeldFish, ALandedFishGoesToTheHandWhereverItWasAndStaysThere) {
    DynamicString error;
    CFish* fish = testsupport::makeSetUpBass({0.0f, -10.0f, 110.0f}, 0.0f, 0.5f, error);
    ASSERT_NE(fish, nullptr) << error.c_str();
    actors.push_back(fish);
    // Drawn at its model's own size, the tag lies where the rig puts it.
    fish->attributes.modelScale = 1.0f;
    fish->poseModel();
    fish->pickUp();
    ASSERT_TRUE(fish->landed);

    // The hand 6 ft above the water, turned a quarter to face +x: the tag
    // goes there, so the fish's origin lies the tag's offset behind it along
    // the hand's forward, and the fish faces as the hand does. The second
    // hand is the first moved a little, as a hand moves from frame to frame.
    const struct {
        CVector hand;
        float heading;
    } hands[] = {{{5.0f, 6.0f, 100.0f}, 0.5f * kPi}, {{5.1f, 6.05f, 100.2f}, 0.5f * kPi + 0.1f}};
    for (const auto& h : hands) {
        CMatrix turned;
        turned.genMatrix(CEulerAngles(0.0f, h.heading, 0.0f));
        const CVector forward(std::sin(h.heading), 0.0f, std::cos(h.heading));
        const CVector expected = h.hand - forward * kTagAhead;
        // The angler places the fish several times a frame, over several frames.
        for (int placing = 0; placing < 10; ++placing) {
            fish->setPos(&h.hand, &turned);
            const CVector at = fish->pos.get();
            EXPECT_NEAR(at.x, expected.x, 1e-4f) << "placing " << placing;
            EXPECT_NEAR(at.y, expected.y, 1e-4f) << "placing " << placing;
            EXPECT_NEAR(at.z, expected.z, 1e-4f) << "placing " << placing;
            EXPECT_NEAR(wrapPi(fish->orient.get().heading - h.heading), 0.0f, 1e-4f);
        }
    }
}

} // namespace
} // namespace fish_held_fish_test
