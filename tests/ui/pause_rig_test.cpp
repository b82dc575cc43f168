// The rigged angler the pause menu and the meters are tried with: aboard its
// boat with the tackle records on the tackle, and a fish that takes the hook.

#include <gtest/gtest.h>

#include "angler/castinggame.h"
#include "core/scratch.h"
#include "tests/support/angler_rig.h"

namespace ui_pause_rig_test {
namespace {

TEST(AnglerRig, TheAnglerSitsInItsBoatWithTheTackleAndTheFishTakesTheHook) {
    if (!gScratchMemory) initScratchMemory();
    testsupport::CAnglerRig rig(CVector(10.0f, 0.0f, 20.0f));
    EXPECT_EQ(gHeroList[0], &rig.angler);
    EXPECT_EQ(rig.angler.boat, &rig.boat);
    EXPECT_EQ(rig.angler.state, CAngler::eAnglerTrolling);
    ASSERT_EQ(rig.angler.GetFishingRod(), &rig.rod);
    EXPECT_EQ(rig.rod.getLineStrength(), 12);
    EXPECT_EQ(rig.lure->lureItem->getLureType(), 0u);
    EXPECT_TRUE(rig.rod.reelCompatibility(&rig.records.reel, nullptr))
        << "a trigger rod takes a baitcast reel";
    EXPECT_EQ(rig.angler.getFightingFishStaminaPercent(), 0.0f) << "no fish yet";

    rig.hook();
    EXPECT_EQ(rig.angler.state, CAngler::eAnglerFighting);
    EXPECT_EQ(rig.rod.getCastState(), eCastHooked);
    EXPECT_EQ(rig.angler.hookedFish, &rig.fish);
    EXPECT_EQ(rig.rod.hookedFish, &rig.fish);
    EXPECT_EQ(rig.angler.getFightingFishStaminaPercent(), 1.0f);
    rig.setFishStamina(0.05f);
    EXPECT_FLOAT_EQ(rig.angler.getFightingFishStaminaPercent(), 0.05f);
}

} // namespace
} // namespace ui_pause_rig_test
