// The claim aboard: its frame schedule on the claim animation (rod down, fish
// lifted, dripping, shown to the camera), the reward prize's timing and draw,
// the return to the fishing seat, and the prize lures' materials.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "animation/skeleton_model.h"
#include "core/mathutil.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "render/material.h"
#include "render/mini3d.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/scripted_controls.h"
#include "tests/support/test_catalogue.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/catalogue_writers.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/skeletal_writers.h"

namespace angler_angler_claim_test {
namespace {

constexpr int kClaimFrames = 200; // the rig's claim animations: frames 0 to 199
// Frame 199 is where the claim animation counts as ended. Tests that must stay inside the claim
// therefore play to kLastFrame - 1, frame 198, and those that want it to finish play to kLastFrame
// itself.
constexpr float kLastFrame = kClaimFrames - 1;
// A quarter second a frame keeps the prize timer's arithmetic exact:
// 4.75 s is 19 frames and 6 s is 24.
constexpr float kDt = 0.25f;
// SetUp writes a material file of this name to the disc, and prizeCatalogue hands the name to one
// lure, so both must stay in step.
constexpr const char* kPrizeMaterial = "prize_lure";
// The order follows the kinds of prize: index 0 for the lures in rows 0 to 10, index 1 for the
// gift cards in rows 11 and 12, index 2 for the reputation points from row 13 on.
constexpr const char* kPrizeEffects[] = {"fx_unlock_lures.pyl", "fx_unlock_giftcard.pyl",
                                         "fx_unlock_reputation.pyl"};

// A landed fish whose claim animation and counts the test sees.
class CClaimedFish : public CFish {
public:
    // Returns whatever animation name the test has put in `claim`, so one fish can stand in for
    // catches that are held in different ways.
    const char* getClaimAnimation() override { return claim; }
    const char* getClaimTagName() override { return "claim_grip"; }
    bool submitSmall() override { return true; }
    // Counts the call before passing it on, so a test can tell a claimed fish (1) from one that
    // was lost or is still held (0).
    void despawn() override {
        ++despawns;
        CFish::despawn();
    }
    const char* claim = "claim";
    int despawns = 0;
};

// The actor class registry is global and may already be filled by other tests in the same program,
// so each class is looked up before it is registered, and the static flag keeps the whole routine
// to one run. The script machine is needed only while classes register and is shut down again at
// the end.
void registerClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    VeskaVirtualMachine::init();
    // One lookup stands for two classes: CActor is registered only together with CActorBase.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    if (!gActorClassRegistry->findByClassName("CCharacter")) CCharacter::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CHuman")) CHuman::initClass(gActorClassRegistry);
    if (!gActorClassRegistry->findByClassName("CAngler")) CAngler::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
}

// The first prize lures in the tackle box but `missing`; the one of row
// `withMaterial` carries the material.
testsupport::CatalogueDesc prizeCatalogue(int lures, int missing = -1, int withMaterial = 0) {
    using namespace testsupport;
    CatalogueDesc d;
    CatalogueSystemDesc box;
    box.name = "Tackle Box";
    CatalogueInventoryDesc inventory;
    inventory.name = "Lures";
    for (int row = 0; row < lures; ++row) {
        // A skipped row leaves no gap, so the entries after it move up by one. With row 6 missing,
        // row 7's lure becomes the seventh entry, index 6. That is why prizeItem searches by name
        // and not by row.
        if (row == missing) continue;
        CatalogueItemDesc item;
        item.kind = 0;
        item.name = CAngler::kMagicFishPrizes[row];
        item.model = "LURES\\PRIZE.smf";
        // Items of one model share its material slots: the painted one has its own.
        if (row == withMaterial) {
            // If withMaterial names the missing row or one past the last, no item gets here and
            // the catalogue carries no prize material at all.
            item.materials = {kPrizeMaterial};
            item.model = "LURES\\PRIZE_PAINTED.smf";
        }
        d.items.push_back(item);
        inventory.entries.push_back({item.name, -1, 0});
    }
    box.inventories.push_back(inventory);
    d.systems.push_back(box);
    return d;
}

// The prize item of a row in the loaded catalogue, or null.
CItem* prizeItem(int row) {
    // The lures are the first inventory of the tackle box, the only one prizeCatalogue builds.
    // Without that inventory, or without the row's lure in it, the index is -1 and the caller gets
    // null.
    CInventory* lures = gInvManager->getInventory(gInvManager->getSystemIndex("Tackle Box"), 0);
    const int i = lures ? lures->getItemIndex(CAngler::kMagicFishPrizes[row]) : -1;
    return i >= 0 ? lures->getItem(i) : nullptr;
}

// Puts one angler, who is also the local hero, on a disc of generated files with his rod in hand
// and a weighed fish lifted in front of him. Game, view, effects and caches are globals that
// outlive a test, so SetUp sets the ones the tests read and TearDown gives back what would point
// into this fixture.
class Claim : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes the test framework skip the test body, so tests can rely
        // on the lake, the model and the effects being there.
        ASSERT_TRUE(lake.loaded()) << lake.error();
        registerClasses();
        initSkeletalSystem();
        // The scratch memory is created by whichever test comes first and is not released in
        // TearDown, hence the check.
        if (!gScratchMemory) initScratchMemory();
        testsupport::AnglerRigOptions rig;
        rig.claimFrames = kClaimFrames;
        // The rig's files, the material and both prize models are written before the disc is
        // mounted and before the angler's model is cached from it.
        for (const auto& [path, bytes] : testsupport::anglerRigFiles(rig)) disc.write(path.c_str(), bytes);
        disc.write("materials\\prize_lure.mtb", testsupport::buildMtb(testsupport::MtbMaterial{}));
        const float lo[3] = {-0.1f, -0.1f, -0.3f}, hi[3] = {0.1f, 0.1f, 0.3f};
        // Two model files with the same box shape: the catalogue gives the painted lure its own
        // model so that the others do not take on its material.
        for (const char* prize : {"models\\LURES\\PRIZE.smb", "models\\LURES\\PRIZE_PAINTED.smb"})
            disc.write(prize, testsupport::buildSmb(testsupport::boxPropModel("prize", lo, hi, false)));
        disc.mount();
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(angler.modelInstance.cache(error, warnings, false)) << error.c_str();
        ASSERT_TRUE(angler.modelInstance.hasSkeleton());

        // TearDown puts the mode back, because the game object is shared with other tests.
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeHaulin;
        gGame->setCastingAllowed(true);
        // Messages left by an earlier test would otherwise satisfy the checks on the prize text.
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        testsupport::preloadEffects(
            {kPrizeEffects[0], kPrizeEffects[1], kPrizeEffects[2], kFishOutOfWaterFxName});
        for (const char* fx : kPrizeEffects) ASSERT_TRUE(gFx->cacheEffect(fx, error, warnings));
        ASSERT_TRUE(gFx->cacheEffect(kFishOutOfWaterFxName, error, warnings));
        // A fixed seed makes the prize drawn at the end of a claim the same on each run. Tests
        // that need a certain row set their own seed.
        gRandomNumber = 12345;
        gMainView->claimFishGrabbed = false;
        gMainView->position = CVector(0.0f, 12.0f, -30.0f);

        // A prize is pending only for the angler in this slot. AComputerAnglerWinsNoPrize puts
        // somebody else here to show the difference.
        gHeroList[0] = &angler;
        angler.setLocalPlayerIndex(0);
        angler.pickupObjectNow(0, &rod, nullptr);
        angler.prizeLure = &prizeLure;
        rod.reel = new CFishingReel; // the rod owns its reel
        // With all angles zero the angler faces +z, which the expected prize positions further
        // down depend on.
        const CVector at(0.0f, 2.0f, -12.0f);
        const CEulerAngles facing(0.0f, 0.0f, 0.0f);
        angler.setPosEulerAngles(&at, &facing);
        fish.attributes.species = eLMBass;
        // 3.25 has an exact binary form, so the statistics can be compared for equality and the
        // log prints it as 3.25 lbs.
        fish.attributes.weight = fish.weight = 3.25f;
        const CVector lifted(0.5f, 3.0f, -11.0f);
        fish.setPos(&lifted, nullptr);
    }
    void TearDown() override {
        // The lure is a member declared after the angler and so is destroyed before him. The
        // pointer is cleared first so that he does not keep one to a dead lure.
        angler.prizeLure = nullptr;
        // The list is global, while the angler goes away with this fixture.
        gHeroList[0] = nullptr;
        gGame->gameMode = savedMode;
        gFx->resetEffectCache();
        theCharacterInfoManager.reset();
        CDeformableModelCache::removeUnused(false);
        CSkeletonCache::removeUnused(false);
        CSkeletalAnimationFileCache::removeUnused(false);
    }
    // The fight won aboard: the angler claims the hooked fish.
    void startClaim() {
        angler.boat = &boat;
        angler.hookedFish = &fish;
        // The state is written directly to skip the fight's own entry work. Only the change to
        // claiming goes through setState, which needs the boat and the hooked fish in place by
        // then.
        angler.state = CAngler::eAnglerFighting;
        angler.setState(CAngler::eAnglerClaiming);
        ASSERT_EQ(angler.state, CAngler::eAnglerClaiming);
    }
    // One frame of the claim with the animation at frame f.
    void frameAt(float f) {
        // The step runs before the frame is written, so it sees the frame left by the previous
        // call, and f takes effect on the next one. After playTo(56) the first frameAt(199) still
        // steps at frame 56, yet it counts a quarter second off the prize timer.
        angler.processClaim(kDt);
        angler.modelInstance.channels[0].frame = f;
    }
    float frame() const { return angler.modelInstance.channels[0].frame; }
    // Runs the claim until the frame passes `last`, calling `each` after every step.
    template <typename F>
    void playTo(float last, F each) {
        for (float f = 0.0f; f <= last; f += 1.0f) {
            // Here the frame is written before the step, so `each` sees the state that frame f
            // produced. `last` is included, and a second call starts over from frame 0.
            angler.modelInstance.channels[0].frame = f;
            angler.processClaim(kDt);
            each(f);
        }
    }
    const SOnScreenMessage& slot(int s) const { return gGame->messages[s]; }

    // Members are built in this order and destroyed in reverse, so the lake and the disc exist
    // before the actors and outlast them.
    testsupport::CTestLake lake;
    testsupport::TestDisc disc{"claim"};
    CAngler angler;
    CFishingRod rod;
    CLure prizeLure;
    CBoat boat;
    CClaimedFish fish;
    int32_t savedMode = 0;
};

// --- the schedule -----------------------------------------------------------------------------

// The event log's state changes and claims, in order; a claim's line up to its
// weight.
std::string claimTrace(const std::string& log) {
    // Walks the log line by line and keeps only those that start with one of three prefixes;
    // calling rfind with position 0 is a plain starts-with test. A claim's line is cut at its
    // first comma, leaving for instance "Claimed Large Mouth Bass: 3.25 lbs", so later details
    // cannot break a comparison.
    std::string out;
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        // The last line may lack a newline. It then runs to the end of the text, and `at` moves
        // past the size, which ends the loop.
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        // Advanced before the filter below, because a skipped line continues straight to the next
        // round.
        at = end + 1;
        if (line.rfind("Claimed ", 0) == 0)
            line = line.substr(0, line.find(','));
        else if (line.rfind("Angler state ", 0) != 0 && line.rfind("Angler looks ", 0) != 0)
            continue;
        out += line + "\n";
    }
    return out;
}

TEST_F(Claim, TheRodGoesDownAtTwentySixTheFishIsLiftedAtFiftySixAndDripsFromItsFrame) {
    const struct {
        const char* claim;
        float drip;
    } cases[] = {{"claim", 65.0f}, {"CLAIM_TWOHANDS", 65.0f}, {"claim_lrg_catch", 112.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claim);
        fish.claim = c.claim;
        // The same angler and fish serve all three cases, so what the last claim left behind is
        // undone: the drip effect, both flags, and the fish in the hand that must hold the rod
        // again.
        fish.outOfWaterFx = -1;
        angler.rodStowed = angler.fishGrabbed = false;
        angler.pickupObjectNow(0, &rod, nullptr);
        startClaim();
        float stowedAt = -1.0f, grabbedAt = -1.0f, dripAt = -1.0f;
        // Playing stops at frame 198, since one frame more would end the claim and put the fish
        // away before the checks. Each variable keeps the first frame at which its event showed;
        // -1 means it has not happened.
        playTo(kLastFrame - 1.0f, [&](float f) {
            if (angler.rodStowed && stowedAt < 0.0f) stowedAt = f;
            if (angler.fishGrabbed && grabbedAt < 0.0f) grabbedAt = f;
            if (fish.outOfWaterFx > 0 && dripAt < 0.0f) dripAt = f;
        });
        EXPECT_EQ(angler.getDrippingTriggerFrame(), c.drip);
        EXPECT_EQ(stowedAt, 26.0f);
        EXPECT_EQ(grabbedAt, 56.0f);
        // The drip starts strictly after its trigger frame, at 66 for a trigger of 65 and at 113
        // for 112, whereas the stowing and the grab already show on frames 26 and 56 themselves.
        EXPECT_EQ(dripAt, c.drip + 1.0f) << "every frame past the dripping frame";
        EXPECT_EQ(angler.state, CAngler::eAnglerClaiming) << "the animation has not ended";
        EXPECT_EQ(angler.carryHands[0].carriedActor, &fish) << "the rod was put down for the fish";
        EXPECT_STREQ(angler.carryHands[0].secondTagName, "claim_grip") << "held at its claim tag";
        EXPECT_FALSE(rod.actorFlags & CActorBase::eFlagDrawn) << "the rod is hidden";
        EXPECT_TRUE(gMainView->claimFishGrabbed);
        EXPECT_TRUE(fish.landed) << "lifted";
        EXPECT_TRUE(fish.actorFlags & 0x80u);
        // Written directly, so nothing that belongs to leaving a claim runs here; only the answer
        // outside the claiming state is wanted.
        angler.state = CAngler::eAnglerFighting;
        EXPECT_EQ(angler.getDrippingTriggerFrame(), -1.0f) << "outside the claim";
    }
}

TEST_F(Claim, TheAnglerLooksAtTheFishThenFromFrameOneFiftyOneAtTheCamera) {
    char error[256] = {};
    // The head can only turn once its bone is known, so the bones are looked up before the claim
    // starts.
    ASSERT_TRUE(angler.findBones(error)) << error;
    ASSERT_GE(angler.lookAtHeadBone, 0);
    // The fish ahead on one side, the camera behind on the other: the head
    // turns one way, then the other.
    const CVector fishAt(6.0f, 3.0f, -4.0f);
    // The fish is at x = 6 and the camera at x = -40, with the angler at x = 0 between them, so
    // the two yaws must have opposite signs.
    fish.setPos(&fishAt, nullptr);
    gMainView->position = CVector(-40.0f, 12.0f, -30.0f);
    startClaim();
    // Capturing starts after startClaim, so the change from fighting to claiming is not in this
    // log.
    testing::internal::CaptureStdout();
    playTo(150.0f, [](float) {});
    const float towardsFish = angler.lookAtYaw;
    EXPECT_EQ(angler.lookAtAmount, 1.0f) << "faded in";
    EXPECT_GT(std::fabs(towardsFish), 0.1f);
    EXPECT_EQ(angler.lookAtTarget, nullptr) << "a point, not an actor";
    // This plays again from frame 0. The frames up to 150 keep the look on the fish, which logs
    // nothing new, so the log gains just the camera's line.
    playTo(kLastFrame - 1.0f, [](float) {});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(angler.lookAtAmount, 1.0f);
    // The product of two yaws is negative only if they lie on different sides of straight ahead.
    EXPECT_LT(angler.lookAtYaw * towardsFish, 0.0f) << "turned to the other side";
    EXPECT_EQ(claimTrace(log), "Angler looks at the fish\nAngler looks at the camera\n") << log;
}

TEST_F(Claim, EveryFrameTheHeadFollowsTheScriptsTargetOrLooksAhead) {
    char error[256] = {};
    ASSERT_TRUE(angler.findBones(error)) << error;
    angler.state = CAngler::eAnglerTrolling;
    CActor target;
    std::strcpy(target.name, "Heron");
    // The point is given in the angler's own axes, 20 ahead, 3 to the side and 5 up, and turned
    // into world coordinates, so it is in front of him wherever he stands.
    const CVector ahead = angler.b2w(CVector(3.0f, 5.0f, 20.0f));
    target.setPos(&ahead, nullptr);
    angler.scriptLookAtTarget = &target;
    testing::internal::CaptureStdout();
    // 15 steps of 1/30 s make half a second, the whole fade. The steps are not exact in binary, so
    // the amount is compared with a tolerance.
    for (int i = 0; i < 15; ++i) angler.process(1.0f / 30.0f);
    EXPECT_EQ(angler.lookAtTarget, &target);
    EXPECT_NEAR(angler.lookAtAmount, 1.0f, 1e-5f) << "faded in over half a second";
    EXPECT_NE(angler.lookAtYaw, 0.0f);
    // Without a target, nobody in view: the look fades out over half a second.
    angler.scriptLookAtTarget = nullptr;
    // One step more than half a second, so that rounding cannot leave a small remainder and the
    // amount can be checked against exactly 0.
    for (int i = 0; i < 16; ++i) angler.process(1.0f / 30.0f);
    const std::string log = testing::internal::GetCapturedStdout();
    // The target is local to this test, so neither look pointer may still hold it when the test
    // returns.
    EXPECT_EQ(angler.lookAtTarget, nullptr);
    EXPECT_EQ(angler.lookAtAmount, 0.0f);
    EXPECT_EQ(claimTrace(log), "Angler looks at Heron\nAngler looks ahead\n") << log;
}

TEST_F(Claim, AtTheEndTheFishIsCountedAndTheAnglerTrollsAgainWithHisRod) {
    // A reward fish would hold the angler after the animation until its prize had been shown;
    // without one the claim ends on the last frame.
    fish.rewardFish = false;
    startClaim();
    // The statistics are global and may hold earlier catches, so they are read first and only the
    // difference is checked.
    const int caught = gStats->intStatistics[CStatistics::kFishCaught];
    const float total = gStats->floatStatistics[CStatistics::kTotalWeight];
    testing::internal::CaptureStdout();
    playTo(kLastFrame, [](float) {});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
    // The catch is counted as the claim ends, then the angler sits back to
    // fish: one change of state (the hand-back to trolling is no change).
    EXPECT_EQ(claimTrace(log), "Angler looks at the fish\nAngler looks at the camera\n"
                               "Claimed Large Mouth Bass: 3.25 lbs\nAngler state claiming -> trolling\n")
        << log;
    EXPECT_EQ(gStats->intStatistics[CStatistics::kFishCaught], caught + 1);
    EXPECT_EQ(gStats->floatStatistics[CStatistics::kTotalWeight], total + 3.25f) << "the fish's statistics";
    EXPECT_EQ(fish.despawns, 1);
    EXPECT_EQ(angler.hookedFish, nullptr);
    EXPECT_EQ(angler.carryHands[0].carriedActor, &rod) << "the rod is back in hand";
    EXPECT_TRUE(rod.actorFlags & CActorBase::eFlagDrawn) << "and shown";
    EXPECT_FALSE(angler.rodStowed);
    EXPECT_FALSE(angler.fishGrabbed);
    EXPECT_EQ(rod.getCastState(), eCastIdle);
}

TEST_F(Claim, AFishLostDuringTheClaimIsNotClaimed) {
    startClaim();
    // The fish goes after the claim has begun. The animation still plays out and the angler sits
    // down again, but there is no catch to count, log or despawn.
    angler.hookedFish = nullptr;
    const int caught = gStats->intStatistics[CStatistics::kFishCaught];
    testing::internal::CaptureStdout();
    playTo(kLastFrame, [](float) {});
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
    EXPECT_EQ(log.find("Claimed"), std::string::npos) << log;
    EXPECT_EQ(gStats->intStatistics[CStatistics::kFishCaught], caught);
    EXPECT_EQ(fish.despawns, 0);
}

TEST_F(Claim, AFishingSeatThatRefusesKeepsTheAnglerClaiming) {
    startClaim();
    const char* seat = boat.fishingSeatTags[0];
    // Without a tag for the fishing seat the angler cannot be seated. The claim stays open and
    // tries again on later frames, and the fish is not despawned until a seat takes him.
    boat.fishingSeatTags[0] = nullptr;
    playTo(kLastFrame, [](float) {});
    for (int i = 0; i < 5; ++i) frameAt(kLastFrame);
    EXPECT_EQ(angler.state, CAngler::eAnglerClaiming);
    EXPECT_EQ(fish.despawns, 0);
    boat.fishingSeatTags[0] = seat;
    // One step with the seat restored is enough: the animation already stands on its last frame,
    // so the claim ends there.
    frameAt(kLastFrame);
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
}

// --- the reward prize -------------------------------------------------------------------------

TEST_F(Claim, ThePrizeComesFourAndThreeQuarterSecondsAfterTheGrabAndStaysSixSeconds) {
    fish.rewardFish = true;
    startClaim();
    // Stops on the very frame of the grab. That step sets the timer to 4.75 s but does not yet
    // count it down.
    playTo(56.0f, [](float) {});
    ASSERT_TRUE(angler.fishGrabbed);
    EXPECT_TRUE(angler.prizePending);
    EXPECT_EQ(angler.prizeTimer, 4.75f);
    // The animation ends at once; the prize and its showing hold the angler.
    int frames = 0, prizeAt = -1;
    // The limit of 100 frames ends the loop if the claim never does; the expected count is 43.
    while (angler.state == CAngler::eAnglerClaiming && frames < 100) {
        frameAt(kLastFrame);
        ++frames;
        if (!angler.prizePending && prizeAt < 0) prizeAt = frames;
    }
    EXPECT_EQ(prizeAt, 19) << "4.75 s of quarter-second frames";
    // The frame on which the claim ends is counted too: the prize comes on frame 19, and 24 more
    // of a quarter second make the 6 s.
    EXPECT_EQ(frames, 19 + 24) << "then 6 s on show";
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
    EXPECT_TRUE(slot(eMessageSlotCustom).isShowing());
    EXPECT_NE(std::strstr(slot(eMessageSlotCustom).text, "You caught a Reward Fish!"), nullptr);
    EXPECT_EQ(angler.claimEffect, -1) << "leaving the claim kills its effect";
    EXPECT_FALSE(prizeLure.isVisible()) << "and hides the prize lure";
}

TEST_F(Claim, AComputerAnglerWinsNoPrize) {
    fish.rewardFish = true;
    CAngler hero;
    // With another angler in the hero's slot, the one claiming counts as a computer angler, though
    // it is the same object the other tests use.
    gHeroList[0] = &hero;
    startClaim();
    // Frame 60 is past the grab at 56, the moment when a hero's prize would become pending.
    playTo(60.0f, [](float) {});
    EXPECT_TRUE(angler.fishGrabbed);
    EXPECT_FALSE(angler.prizePending);
    EXPECT_EQ(angler.prizeTimer, 0.0f);
    // The other hero is local to this test, so the global list must stop pointing at him before he
    // is destroyed.
    gHeroList[0] = &angler;
}

// The prize's row for a seeded generator, drawn as the claim draws it.
int drawnRow(uint32_t seed, int last) {
    // Both ends of the range can be drawn. The call moves the generator on, so a caller must set
    // the same seed again before the claim, whose first random number then gives the same row.
    gRandomNumber = seed;
    return iRand(0, last);
}

TEST_F(Claim, ThePrizeIsDrawnByGameModeAndGivenByItsKind) {
    testsupport::CTestCatalogue catalogue(prizeCatalogue(CAngler::kMagicPrizeLures));
    ASSERT_TRUE(catalogue.loaded()) << catalogue.error();
    CInventory* lures = gInvManager->getInventory(gInvManager->getSystemIndex("Tackle Box"), 0);
    ASSERT_NE(lures, nullptr);
    gGameBase->levelName[0] = 0;
    // The level name stays the same for all six modes, so a change in the range of prizes can only
    // come from the mode.
    std::strcpy(gGameBase->levelName, "LAKE_QUICK");
    // The last row that may be drawn: 12 allows the lures and the two gift cards, and 15 adds the
    // three reputation prizes.
    const struct {
        int mode;
        int last;
    } modes[] = {{eGameModeQuick, 12}, {eGameModeTournament, 12}, {eGameModeInvitational, 12},
                 {eGameModeRace, 15},  {eGameModeHaulin, 15},     {eGameModeNone, 15}};
    for (const auto& m : modes) {
        gGame->gameMode = m.mode;
        bool seen[CAngler::kMagicFishPrizeCount] = {};
        // Seeds 1, 8, 15 up to 393 give 57 draws per mode, enough for each allowed row to turn up,
        // which the loop after them checks.
        for (uint32_t seed = 1; seed < 400; seed += 7) {
            const int row = drawnRow(seed, m.last);
            seen[row] = true;
            const float cash = gPlayerProfile->cash;
            // Rows from 11 on are not lures, so row 0 merely keeps the index valid; the count is
            // used only for lures.
            const int lureCount = lures->getItemQuantity(row < 11 ? row : 0);
            // drawnRow has used up the seed, so it is set again to make the claim draw the same
            // row.
            gRandomNumber = seed;
            gFx->resetEffectInstances(); // one claim's effect at a time
            angler.claimMagicPrize();
            SCOPED_TRACE(testing::Message() << "mode " << m.mode << " row " << row);
            const CEffectInstance* fx = gPyrelle->getEffectInstanceFromHandle(angler.claimEffect);
            ASSERT_NE(fx, nullptr);
            EXPECT_EQ(fx->duration, 0.0f);
            const char* text = slot(eMessageSlotCustom).text;
            std::string expected = "Good Work! You caught a Reward Fish! You won ";
            if (row < 11) {
                EXPECT_EQ(fx->effect, gPyrelle->getEffect(kPrizeEffects[0]));
                EXPECT_EQ(lures->getItemQuantity(row), lureCount + 1) << "won into the tackle box";
                EXPECT_NE(lures->getItemStatus(row), eItemStatusLocked);
                EXPECT_EQ(prizeLure.lureItem, lures->getItem(row));
                EXPECT_TRUE(prizeLure.isVisible());
                expected += "a ";
            } else if (row < 13) {
                EXPECT_EQ(fx->effect, gPyrelle->getEffect(kPrizeEffects[1]));
                // Row 11 is worth 5 in cash and row 12 is worth 10.
                EXPECT_EQ(gPlayerProfile->cash, cash + (row == 11 ? 5.0f : 10.0f));
                expected += "a ";
            } else {
                EXPECT_EQ(fx->effect, gPyrelle->getEffect(kPrizeEffects[2]));
                char points[16];
                // The points go up in fives from row 13: (13 - 12) * 5 = 5, then 10 for row 14 and
                // 15 for row 15.
                std::snprintf(points, sizeof points, "%d points", (row - 12) * 5);
                EXPECT_STREQ(slot(eMessageSlotCustom3).text, points);
                EXPECT_EQ(slot(eMessageSlotCustom3).x, 64.0f);
                EXPECT_EQ(slot(eMessageSlotCustom3).y, 190.0f);
                expected += "an additional ";
            }
            expected += CAngler::kMagicFishPrizes[row];
            EXPECT_STREQ(text, expected.c_str());
            EXPECT_EQ(slot(eMessageSlotCustom).y, static_cast<float>(PIXY / 10));
            EXPECT_EQ(slot(eMessageSlotCustom).timeLeft, 6.0f);
            // Lure and messages are cleared so that the next draw cannot pass on what this one
            // left showing.
            prizeLure.setVisible(false);
            for (SOnScreenMessage& msg : gGame->messages) msg.reset();
        }
        // Checks both directions: rows up to the mode's last must have come up, and those past it
        // must not.
        for (int row = 0; row < CAngler::kMagicFishPrizeCount; ++row)
            EXPECT_EQ(seen[row], row <= m.last) << "mode " << m.mode << " row " << row;
    }
}

TEST_F(Claim, ThePrizeStandsBesideTheAnglerAsTheClaimAnimationHoldsTheFish) {
    testsupport::CTestCatalogue catalogue(prizeCatalogue(CAngler::kMagicPrizeLures));
    ASSERT_TRUE(catalogue.loaded()) << catalogue.error();
    gGame->gameMode = eGameModeHaulin;
    // The prize is claimed directly, without running a claim, so the hooked fish has to be set
    // here; its animation and position decide where the prize stands.
    angler.hookedFish = &fish;
    // Facing +z: the side offset runs along -x (forward x up), the distance along +z.
    const CVector a = angler.pos.get();
    // The fish is at height 3, so h is 3.5. In the first case the lure then stands at 1.07 * 3.5 =
    // 3.745, and with the angler at x = 0, z = -12, at x = 1 and z = -9.
    const float h = fish.pos.get().y + 0.5f;
    const struct {
        const char* claim;
        int row;
        CVector at;
    } cases[] = {
        {"claim", 0, {a.x + 1.0f, 1.07f * h, a.z + 3.0f}},
        {"claim", 11, {a.x + 6.5f, 1.07f * h, a.z}},
        {"claim", 13, {a.x + 5.5f, 1.07f * h, a.z}},
        {"claim_lrg_catch", 0, {a.x + 1.0f, 1.6f * h, a.z + 3.5f}},
        {"claim_lrg_catch", 12, {a.x + 6.0f * 0.8f, 1.4f * h, a.z}},
        {"CLAIM_TWOHANDS", 0, {a.x + 0.4f, 1.03f * h, a.z + 3.0f}},
        {"CLAIM_TWOHANDS", 11, {a.x + 6.0f * 0.7f, 1.07f * h, a.z}},
        {"CLAIM_TWOHANDS", 14, {a.x + 5.5f, 1.07f * h, a.z}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.claim << " row " << c.row);
        fish.claim = c.claim;
        // Tries seeds from 1 upward until one draws the wanted row. The range must be 0 to 15, the
        // one for the mode set above, or the claim would draw a different row.
        uint32_t seed = 1;
        while (drawnRow(seed, 15) != c.row) ++seed;
        gRandomNumber = seed;
        angler.claimMagicPrize();
        const CEffectInstance* fx = gPyrelle->getEffectInstanceFromHandle(angler.claimEffect);
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->position.x, c.at.x, 1e-4f);
        EXPECT_NEAR(fx->position.y, c.at.y, 1e-4f);
        EXPECT_NEAR(fx->position.z, c.at.z, 1e-4f);
        if (c.row < 11) {
            EXPECT_EQ(prizeLure.pos.get(), fx->position) << "the won lure spins there";
        }
    }
}

// --- the prize lures' materials ---------------------------------------------------------------

TEST_F(Claim, ThePrizeLuresAreSetUpUntilTheFirstMissingAndReleasedAgain) {
    // The walk goes through the rows in order. With row 6 missing it sets up rows 0 to 5, so a
    // material on row 5 is found (1) and one on row 7 is never reached (0).
    const struct {
        int missing, withMaterial;
        int materials;
    } cases[] = {
        {-1, 0, 1},  // all eleven
        {-1, 10, 1}, // the walk reaches the last row
        {0, 5, 0},   // it stops at the first missing
        {6, 5, 1},   // after the rows before it
        {6, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.missing << " " << c.withMaterial);
        testsupport::CTestCatalogue catalogue(
            prizeCatalogue(CAngler::kMagicPrizeLures, c.missing, c.withMaterial));
        ASSERT_TRUE(catalogue.loaded()) << catalogue.error();
        angler.cacheMagicPrizes();
        ASSERT_EQ(angler.prizeMaterials.count, c.materials);
        CMaterialCacheEntry* material = CMaterialCache::findByName(kPrizeMaterial);
        if (c.materials) {
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(angler.prizeMaterials[0], material);
            EXPECT_EQ(material->referenceCount, 2) << "the item's own and the prize's";
        }
        // The models of the items set up: held until the hero lets them go
        // (the test holds one more reference to see the count).
        CItem* painted = prizeItem(c.withMaterial);
        // Null when the catalogue lacks the item. The model is checked only in cases that expect a
        // material.
        auto* model = static_cast<CModelCacheEntry*>(
            painted ? painted->getBaseItem()->staticModel.getModelPtr() : nullptr);
        if (c.materials) {
            ASSERT_NE(model, nullptr);
            CModelCache::addReference(model);
        }
        angler.derefMagicPrizes();
        EXPECT_EQ(angler.prizeMaterials.count, 0);
        if (c.materials) {
            // Back from 2 to 1: the item keeps its own reference for as long as the catalogue is
            // loaded.
            EXPECT_EQ(material->referenceCount, 1) << "the prize's is released";
            EXPECT_FALSE(painted->getBaseItem()->staticModel.hasModel()) << "the model's assets released";
            EXPECT_EQ(model->referenceCount, 1) << "the test's alone";
            // The next level's preloading sets the freed model up again.
            angler.cacheMagicPrizes();
            ASSERT_TRUE(painted->getBaseItem()->staticModel.hasModel());
            EXPECT_EQ(painted->getBaseItem()->staticModel.getModelPtr(), model);
            // One reference is the test's and one comes from setting the lures up again.
            EXPECT_EQ(model->referenceCount, 2);
            // The test's reference goes before the last release, so no model is held over into the
            // next case, which loads a new catalogue.
            CModelCache::removeReference(model);
            angler.derefMagicPrizes();
        }
    }
}

// --- after a won fight ------------------------------------------------------------------------

TEST_F(Claim, AFightWonAboardRunsTheClaimBackToTrolling) {
    testsupport::ScriptedControls controls;
    angler.boat = &boat;
    rod.reel->reelSpeed = 1.0f;
    // The rod is placed by hand at the angler's front, as no animation has put it there yet.
    const CVector tip = angler.b2w(CVector(0.0f, 5.0f, 1.0f));
    rod.setPosEulerAngles(&tip, nullptr);
    const CVector out(0.0f, -5.0f, 60.0f);
    fish.setPos(&out, nullptr);
    // State, cast and lure position are written directly to stand for a cast already in the water,
    // with the lure where the fish is, ready for the bite.
    angler.state = CAngler::eAnglerReeling;
    rod.SetState(eCastInWater);
    rod.lureNode.position = out;
    controls.set(eControlRodZAxis, 0.0f);
    angler.EnterFightFish(&fish);
    ASSERT_EQ(angler.state, CAngler::eAnglerFighting);
    // Capturing starts once the fight is on, so the first state change in the log is the one from
    // fighting to claiming.
    testing::internal::CaptureStdout();
    int frames = 0;
    while (angler.state != CAngler::eAnglerTrolling && frames < 400) {
        // Unlike the tests above, this one sets no frames itself: controls, angler and animation
        // advance in turn as they would in play, and the claim must reach its end by its own
        // timing.
        angler.processPlayerControls(1.0f / 30.0f, true);
        angler.process(1.0f / 30.0f);
        angler.modelInstance.advance(1.0f / 30.0f);
        ++frames;
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(angler.state, CAngler::eAnglerTrolling);
    // The head follows the fish, shows it to the camera and, seated again,
    // finds nobody to look at.
    EXPECT_EQ(claimTrace(log), "Angler state fighting -> claiming\nAngler looks at the fish\n"
                               "Angler looks at the camera\nClaimed Large Mouth Bass: 3.25 lbs\n"
                               "Angler state claiming -> trolling\nAngler looks ahead\n")
        << log;
    // Going from frame 0 to frame 199 at one animation frame a step takes at least 199 steps; the
    // fight comes on top.
    EXPECT_GE(frames, kClaimFrames - 1) << "the claim animation played out";
    EXPECT_EQ(fish.despawns, 1);
}

} // namespace
} // namespace angler_angler_claim_test
