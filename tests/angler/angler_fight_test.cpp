// Reeling and the fight on the angler's side, through scripted controls: the
// reel and rod inputs with the stick crank, the attraction meter, the hook
// set's jerk detector, the win, the losses with their messages, rumble and
// statistic, the lost lure, the reset guard and a fish that goes mid-fight.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "angler/Angler.h"
#include "angler/boat.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "characters/ai_controller_base.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "fish/Fish.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "platform/wiicont.h"
#include "tests/support/scripted_controls.h"
#include "tests/support/test_catalogue.h"
#include "tools/formats/test_lake.h"
#include "tools/formats/catalogue_writers.h"
#include "world/portal.h"

namespace angler_angler_fight_test {
namespace {

// Plays the angler's side of the fight with one angler, rod, reel and fish on a small test lake,
// fed by scripted controls. A typical test puts the angler into reeling by hand, lets the fish
// bite, sets a control or an answer of the fish, runs one or more frames and then reads the
// outcome. Outcomes are read from the angler, rod and fish and from game-wide objects: the message
// slots, the statistics, the rumble channel, the main view and standard output. Those objects
// outlive a test, so the fixture saves and restores several of them, and table-driven cases clear
// what an earlier case left behind. Some tests call a single step of the angler directly, to keep
// the rest of the frame out of the result.
constexpr float kDt = 1.0f / 30.0f;

// A fish on the line whose answers the test chooses.
class CTestFish : public CFish {
public:
    // The fight asks for this name when a fish is claimed aboard; the test with the boat swaps it
    // to choose the camera.
    const char* getClaimAnimation() override { return claim; }
    // Returning true makes the fight end as won on the next frame, so a test needs no stamina or
    // reeling to get there.
    bool submitSmall() override { return small; }
    // Counts the call and still runs the real despawn, so a test can tell a fish that was let go
    // of for good from one that is held for the claim.
    void despawn() override {
        ++despawns;
        CFish::despawn();
    }
    const char* claim = "claim";
    bool small = false;
    int despawns = 0;
};

// A goal of a given type that is always the current one.
class CFixedGoal : public CAIGoal {
public:
    CFixedGoal(EGoalType type, CCharacter* owner) : CAIGoal(type, owner) {}
    float getDesirability() override { return 1.0f; }
    void enter() override {}
    void leave() override {}
    void process(float) override {}
    void debug(CBitFont*, STVertex&) override {}
    float getPriority() override { return 1.0f; }
};

// The lake is declared first, so it is built before the angler, rod and fish and destroyed after
// them.
class AnglerFight : public testing::Test {
protected:
    // The order matters in places: the angler is placed before the rod tip, whose position is
    // computed from the angler's body, and the old rumble, vibration and controller values are
    // saved before they are overwritten.
    void SetUp() override {
        ASSERT_TRUE(lake.loaded()) << lake.error();
        if (!gScratchMemory) initScratchMemory();
        CAngler::resetControlGlobals();
        CCastingGame::resetGlobals();
        // The same starting value for each test, so a result does not depend on the tests that ran
        // before it.
        gRandomNumber = 12345;
        savedMode = gGame->gameMode;
        gGame->gameMode = eGameModeQuick;
        gGame->setCastingAllowed(true);
        savedDifficulty = gPlayerProfile->difficulty;
        // Difficulty 1 rather than 0, because at 0 a lost lure is not taken from the tackle box.
        gPlayerProfile->difficulty = 1;
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        gHeroList[0] = &angler;
        angler.setLocalPlayerIndex(0);
        angler.pickupObjectNow(0, &rod, nullptr);
        rod.reel = reel;
        // With a speed of 1 the reeling rates can be read directly: the reel control gives 1.0 and
        // the stick crank 0.9.
        reel->reelSpeed = 1.0f;
        const CVector at(0.0f, 2.0f, -12.0f);
        const CEulerAngles facing(0.0f, 0.0f, 0.0f);
        angler.setPosEulerAngles(&at, &facing);
        // Five up and one forward of the angler. With all angles 0 and the angler at (0, 2, -12),
        // the rod goes to (0, 7, -11).
        const CVector tip = angler.b2w(CVector(0.0f, 5.0f, 1.0f));
        rod.setPosEulerAngles(&tip, nullptr);
        fish.attributes.species = eLMBass;
        fish.attributes.weight = 3.25f;
        fish.weight = 3.25f;
        // The same point as the lure in reelingFarOut(), so the fish is at the lure when it bites.
        const CVector out(0.0f, -5.0f, 60.0f);
        fish.setPos(&out, nullptr);
        // Rumble reaches a connected Remote on port 0 with vibration on.
        savedFeedback = gForceFeedback->channels[0];
        savedVibration = gPlayerVibrationEnabled;
        savedKind = gController[0].kind;
        gPlayerVibrationEnabled = 1;
        gController[0].kind = 1;
        gForceFeedback->channels[0].setup(0, 1);
    }
    void TearDown() override {
        // The angler is a member of the fixture and is destroyed after this, so the global list
        // must not keep its address.
        gHeroList[0] = nullptr;
        gGame->gameMode = savedMode;
        // Set to true whatever it was, since the time-up test leaves casting forbidden.
        gGame->setCastingAllowed(true);
        gPlayerProfile->difficulty = savedDifficulty;
        gForceFeedback->channels[0] = savedFeedback;
        gPlayerVibrationEnabled = savedVibration;
        gController[0].kind = savedKind;
    }
    // The lure in the water far out, the angler reeling it.
    void reelingFarOut() {
        // Written directly instead of through setState(), so the actions of entering reeling do
        // not run. It also lets a test return here from whatever state the previous case ended in.
        angler.state = CAngler::eAnglerReeling;
        rod.SetState(eCastInWater);
        rod.lureNode.position = CVector(0.0f, -5.0f, 60.0f);
    }
    // The fish bites: the fight starts with the remote held level.
    void hooked() {
        reelingFarOut();
        // Set before the bite, so the jerk detector starts from a pitch of 0 and a later pitch of
        // 0.7 is a rise of exactly 0.7.
        controls.set(eControlRodZAxis, 0.0f);
        angler.EnterFightFish(&fish);
        // A failed ASSERT returns from this helper alone; the calling test goes on after it.
        ASSERT_EQ(angler.state, CAngler::eAnglerFighting);
    }
    // The player's controls and then the angler's own step, as the frame runs them.
    void frame() {
        angler.processPlayerControls(kDt, true);
        angler.process(kDt);
    }
    const SOnScreenMessage& slot(int s) const { return gGame->messages[s]; }

    testsupport::CTestLake lake;
    testsupport::ScriptedControls controls;
    CAngler angler;
    CFishingRod rod;
    CFishingReel* reel = new CFishingReel; // the rod owns its reel
    CTestFish fish;
    CForceFeedback savedFeedback;
    uint8_t savedVibration = 0;
    int32_t savedKind = 0;
    int32_t savedMode = 0, savedDifficulty = 0;
};

// --- the hook set --------------------------------------------------------------------------

TEST_F(AnglerFight, TheJerkDetectorSetsTheHookOnOneUpwardMovementOfPointSevenWithinASecond) {
    // A rise adds up over several frames until it reaches 0.7, and a pause does not lose it: 0.4
    // held for four frames and then 0.75 sets the hook. A step down starts the count again from
    // the lower pitch: after 0.5 and 0.45, going to 0.9 is a rise of only 0.45.
    const struct {
        const char* what;
        std::vector<float> pitch; // the rod pitch frame by frame after the bite (at 0)
        bool set;
    } cases[] = {
        {"one quick jerk", {0.3f, 0.6f, 0.8f}, true},
        {"exactly 0.7 at once", {0.7f}, true},
        {"0.69 at once", {0.69f}, false},
        {"two movements with a pause", {0.4f, 0.4f, 0.4f, 0.4f, 0.75f}, true},
        {"a downward step restarts", {0.5f, 0.45f, 0.9f}, false},
        {"too slow: the window runs out", std::vector<float>(60, 0.0f), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message and the hook flag are left over from the case before; a stale "Hook is set!"
        // would make a failing case look right. The flag is cleared before the bite because all
        // cases share one fish.
        gGame->messages[eMessageSlotBottomCenter].reset();
        fish.hookSet = false;
        hooked();
        std::vector<float> pitch = c.pitch;
        // The length of 60 marks the slow case, whose zeros are replaced by a ramp of 0.02 a
        // frame. It climbs to 1.2 in two seconds, but 30 frames, one second, bring only 0.6, which
        // is short of 0.7. A new case with 60 entries would be overwritten in the same way.
        if (pitch.size() == 60)
            for (size_t i = 0; i < pitch.size(); ++i) pitch[i] = 0.02f * static_cast<float>(i + 1);
        for (float z : pitch) {
            controls.set(eControlRodZAxis, z);
            frame();
        }
        EXPECT_EQ(fish.hookSet, c.set);
        EXPECT_STREQ(slot(eMessageSlotBottomCenter).text, c.set ? "Hook is set!" : "");
        // Ends the fight whether or not the hook was set, so the next case begins with a fresh
        // bite.
        angler.LeaveFightFish();
    }
}

TEST_F(AnglerFight, TheHookSetIsShownAndTracedOnce) {
    hooked();
    // Capturing starts after the bite, so the log holds just what the frame with the jerk prints.
    testing::internal::CaptureStdout();
    controls.set(eControlRodZAxis, 0.9f);
    frame();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Hook is set: Large Mouth Bass"), std::string::npos) << log;
    const SOnScreenMessage& m = slot(eMessageSlotBottomCenter);
    EXPECT_STREQ(m.text, "Hook is set!");
    EXPECT_EQ(m.size, 0.5f);
    EXPECT_EQ(m.alignment, eTextAlignCenter);
    // Emptied so that a second "Hook is set!" would show. The swing from -0.5 to 0.9 that follows
    // is a rise of 1.4, twice what an unset hook needs.
    gGame->messages[eMessageSlotBottomCenter].reset();
    controls.set(eControlRodZAxis, -0.5f);
    frame();
    controls.set(eControlRodZAxis, 0.9f);
    frame();
    EXPECT_STREQ(slot(eMessageSlotBottomCenter).text, "") << "a set hook is set once";
}

// --- the end of the fight ------------------------------------------------------------------

TEST_F(AnglerFight, WonOnFootTheFishIsClaimedAndGoneAndTheAnglerAimsAgain) {
    hooked();
    // Set after the bite, so the very next frame wins the fight.
    fish.small = true;
    fish.rewardFish = true;
    testing::internal::CaptureStdout();
    frame();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Fight won: Large Mouth Bass 3.25 lbs\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Angler state fighting -> aiming"), std::string::npos) << log;
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
    // On foot the fish is let go in the same frame as the win; aboard it stays hooked for the
    // claim.
    EXPECT_EQ(angler.hookedFish, nullptr);
    EXPECT_EQ(fish.despawns, 1);
    EXPECT_TRUE(angler.prizePending) << "a reward fish";
    EXPECT_EQ(angler.prizeTimer, 4.75f);
    EXPECT_EQ(rod.getCastState(), eCastIdle) << "the rod is reset";
}

TEST_F(AnglerFight, WonAboardTheAnglerClaimsWithTheCameraOfTheClaimAnimation) {
    CBoat boat;
    const struct {
        // The claim animation's name picks the camera's mode: the large catch gives 2, the
        // two-handed claim 1 and the plain one 0.
        const char* claim;
        int mode;
    } cases[] = {{"claim_lrg_catch", 2}, {"CLAIM_TwoHands", 1}, {"claim", 0}};
    for (const auto& c : cases) {
        angler.boat = &boat;
        fish.claim = c.claim;
        fish.small = true;
        // Also brings the angler back from claiming, where the previous case left it, since it
        // sets the reeling state by hand.
        hooked();
        // The cast put the main view on the lure camera, which takes the claim.
        gMainView->viewMode = CGameView::eViewModeLureFollower;
        frame();
        EXPECT_EQ(angler.state, CAngler::eAnglerClaiming) << c.claim;
        EXPECT_EQ(gMainView->getLureViewMode(), 15);
        EXPECT_EQ(gMainView->claimMode, c.mode) << c.claim;
        EXPECT_EQ(gMainView->fish.get(), &fish);
        EXPECT_EQ(angler.hookedFish, &fish) << "the claim holds the fish";
        EXPECT_EQ(fish.despawns, 0);
        // The boat is local to this test while the angler belongs to the fixture, so the pointer
        // is taken back before the boat goes.
        angler.boat = nullptr;
    }
    // The main view is shared with other tests and would otherwise stay on the lure camera.
    gMainView->setViewMode(CGameView::eViewModeStandard);
}

TEST_F(AnglerFight, TimeUpCountsNothingAndTheTournamentSaysSo) {
    const struct {
        int mode;
        const char* message;
    } cases[] = {{eGameModeTournament, "Sorry, time is up.  This one doesn't count."}, {eGameModeQuick, ""}};
    for (const auto& c : cases) {
        gGame->messages[eMessageSlotCenter].reset();
        gGame->gameMode = c.mode;
        // Forbidding casting is how the test says that time is up. The fish is then landed anyway,
        // and the win must be refused in both modes, with a message in the tournament alone.
        gGame->setCastingAllowed(false);
        hooked();
        fish.small = true;
        frame();
        EXPECT_STREQ(slot(eMessageSlotCenter).text, c.message) << c.mode;
        EXPECT_EQ(angler.state, CAngler::eAnglerAiming);
        EXPECT_FALSE(angler.prizePending);
        fish.despawns = 0;
    }
}

TEST_F(AnglerFight, EachLossCountsShowsRumblesAndEndsItsWay) {
    // The sign of the loss decides the ending: 1 breaks the line and sends the angler back to
    // aiming, -1 is a fish that spat the lure, after which the angler goes on reeling. A timeLeft
    // of -1 means that the time of the message is not checked.
    const struct {
        int loss;
        CAngler::EAnglerState state;
        int slot;
        const char* message;
        float timeLeft, rumble;
        const char* trace;
    } cases[] = {
        {1, CAngler::eAnglerAiming, eMessageSlotTopCenter, "Line broke!", 5.0f, 0.8f, "Fight line broke"},
        {-1, CAngler::eAnglerReeling, eMessageSlotCenter, "The fish spit the lure!", -1.0f, 0.3f,
         "Fight spat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        for (SOnScreenMessage& m : gGame->messages) m.reset();
        // The statistic keeps counting across cases and tests, so it is compared with its value
        // just before the loss.
        const int lost = gStats->intStatistics[32];
        hooked();
        // Forced after the bite and handled by calling the fight step directly, so no other part
        // of the frame runs between the loss being set and being dealt with.
        rod.getCastingGame().lossState = c.loss;
        testing::internal::CaptureStdout();
        angler.processFightFish(kDt);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.trace), std::string::npos) << log;
        EXPECT_EQ(gStats->intStatistics[32], lost + 1);
        EXPECT_EQ(angler.state, c.state);
        EXPECT_EQ(angler.hookedFish, nullptr);
        EXPECT_STREQ(slot(c.slot).text, c.message);
        if (c.timeLeft > 0.0f) {
            EXPECT_EQ(slot(c.slot).timeLeft, c.timeLeft);
        }
        EXPECT_NEAR(gForceFeedback->channels[0].remainingTime, c.rumble, 1e-6f);
        if (c.loss < 0) {
            EXPECT_EQ(rod.getCastState(), eCastInWater) << "the lure stays in the water";
            EXPECT_FALSE(fish.hookSet) << "the fish is reset";
        }
    }
}

// --- the lost lure -------------------------------------------------------------------------

TEST_F(AnglerFight, ALostLureLeavesTheTackleBoxExceptInArcade) {
    testsupport::CatalogueDesc d;
    for (const char* name : {"Spinner", "Crank"}) {
        testsupport::CatalogueItemDesc lure;
        lure.kind = eItemLure;
        lure.name = name;
        d.items.push_back(lure);
    }
    // The tackle box starts with two Spinners, so the first loss leaves one and keeps the Spinner
    // equipped, while the second empties that entry and the Crank takes over.
    d.systems.push_back({"Tackle Box", true, {{"Lures", {{"Spinner", 1, 2}, {"Crank", 0, -1}}}}});
    testsupport::CTestCatalogue catalogue(d);
    ASSERT_TRUE(catalogue.loaded()) << catalogue.error();
    CInventoryManager& manager = catalogue.manager();
    CInventory* lures = manager.getSystem("Tackle Box")->getInventory(0);

    gPlayerProfile->difficulty = 0;
    EXPECT_FALSE(angler.removeActiveLure()) << "Arcade";
    // The quantity is checked as well as the return value: in Arcade the call must leave the two
    // Spinners alone.
    EXPECT_EQ(lures->getItemQuantity(0), 2);

    gPlayerProfile->difficulty = 1;
    EXPECT_TRUE(angler.removeActiveLure());
    EXPECT_EQ(lures->getItemQuantity(0), 1);
    EXPECT_STREQ(slot(eMessageSlotBottomCenter).text, "Spinner equipped");
    EXPECT_EQ(slot(eMessageSlotBottomCenter).timeLeft, 3.0f);
    EXPECT_TRUE(angler.removeActiveLure());
    EXPECT_EQ(lures->getItemQuantity(0), 0);
    EXPECT_STREQ(slot(eMessageSlotBottomCenter).text, "Crank equipped") << "the last one gone";

    // Without a catalogue there is no tackle box to take from, and the call must answer false
    // instead of failing.
    manager.unloadCatalogue();
    EXPECT_FALSE(angler.removeActiveLure()) << "no tackle box";
}

// --- reeling controls ----------------------------------------------------------------------

TEST_F(AnglerFight, TheCastingResetDoesNothingInTheFightsFirstSecond) {
    // The fight starts a guard of one second during which the reset control is ignored. The press
    // falls in the first frame, inside the guard.
    hooked();
    controls.set(eControlCastingReset, 1.0f);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerFighting);
    // Released before the guard runs out, so the angler still fighting after 30 more frames, one
    // second, shows that the early press was dropped and not stored. The second press is then a
    // new one.
    controls.set(eControlCastingReset, 0.0f);
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerFighting) << "the press in the first second is not kept";
    controls.set(eControlCastingReset, 1.0f);
    frame();
    EXPECT_EQ(angler.state, CAngler::eAnglerAiming) << "the line is cut";
    EXPECT_EQ(fish.despawns, 1);
    EXPECT_EQ(angler.hookedFish, nullptr);
}

TEST_F(AnglerFight, AFishThatGoesMidFightLeavesTheAnglerReelingWithoutAMessage) {
    hooked();
    angler.hookedFishGone(&fish);
    EXPECT_EQ(angler.state, CAngler::eAnglerReeling);
    EXPECT_EQ(angler.hookedFish, nullptr);
    EXPECT_EQ(rod.getCastState(), eCastInWater);
    // The casting game holds its own pointer to the fish, which must be cleared along with the
    // angler's.
    EXPECT_EQ(rod.getCastingGame().fish, nullptr);
    EXPECT_STREQ(slot(eMessageSlotCenter).text, "");
    // Another fish going changes nothing.
    hooked();
    CTestFish other;
    // The call compares the fish it is given with the hooked one, so news of a stranger must not
    // end the fight.
    angler.hookedFishGone(&other);
    EXPECT_EQ(angler.hookedFish, &fish);
    // A loss with a text of its own: it ends in reeling like the silent case above, but puts the
    // text in the centre slot.
    angler.LostFightFish("You failed to set the hook.");
    EXPECT_EQ(angler.state, CAngler::eAnglerReeling);
    EXPECT_STREQ(slot(eMessageSlotCenter).text, "You failed to set the hook.");
    EXPECT_EQ(slot(eMessageSlotCenter).size, 0.5f);
}

TEST_F(AnglerFight, TheStickCranksTheReelOnlyForwardAndAcrossTheSeam) {
    testsupport::ScriptedControls alternative(false);
    reelingFarOut();
    // The stick's angle a = atan2(move, -turn), stepped by 0.2 rad a frame.
    const auto stick = [&](float a) {
        // Chosen so that atan2(move, -turn) gives back a, as -turn is cos(a).
        controls.set(eControlMoveAxis, std::sin(a));
        controls.set(eControlTurnAxis, -std::cos(a));
    };
    float a = 2.8f;
    stick(a);
    // The first call supplies the angle that the next one is compared with, so its own rate is not
    // checked.
    angler.setRodInputs();
    // The angle goes 2.8, 3.0, 3.2 and on to 3.8. At 3.2 atan2 returns about -3.08, a raw change
    // of -6.08 that has to be read as +0.2, or the reel would stop for a frame at the seam. A step
    // of 0.2 gives a rate of 0.9.
    for (int i = 0; i < 5; ++i) { // across pi to -pi
        a += 0.2f;
        stick(a);
        angler.setRodInputs();
        EXPECT_NEAR(rod.getReelingRate(), 1.5f * 0.6f, 1e-3f) << "frame " << i;
    }
    // Back from 3.8 to 2.8, over the seam again: a step of -0.2 must give 0, and the wrap must not
    // turn it into a forward one.
    for (int i = 0; i < 5; ++i) {
        a -= 0.2f;
        stick(a);
        angler.setRodInputs();
        EXPECT_EQ(rod.getReelingRate(), 0.0f) << "backwards";
    }
    // The stick has not moved since the last call, so the full rate comes from the reel control
    // alone.
    controls.set(eControlReeling, 1.0f);
    angler.setRodInputs();
    EXPECT_EQ(rod.getReelingRate(), 1.0f) << "the reel control reels fully";
}

TEST_F(AnglerFight, TheRodFollowsThePointerAndTheNunchukTilt) {
    reelingFarOut();
    controls.set(eControlAimHAxis, 0.5f);
    controls.set(eControlAimPAxis, -0.25f);
    angler.setRodInputs();
    // Both pointer axes arrive with their sign turned round. These values are exact in binary and
    // can be compared with ==, unlike the 0.2 and 0.3 further down.
    EXPECT_EQ(rod.getCastingGame().inputs.rodX, -0.5f);
    EXPECT_EQ(rod.getCastingGame().inputs.rodY, 0.25f);
    testsupport::ScriptedControls alternative(false);
    controls.set(eControlAimHAxis, 0.2f);
    controls.set(eControlRodYAxis, -0.5f);
    angler.setRodInputs();
    EXPECT_FLOAT_EQ(rod.getCastingGame().inputs.rodX, -0.3f);
    EXPECT_FLOAT_EQ(rod.getCastingGame().inputs.rodY, -0.25f);
}

TEST_F(AnglerFight, TheReelHandleTurnsWithTheReelAndAReelWithoutSpeedTurnsNothing) {
    reelingFarOut();
    controls.set(eControlReeling, 1.0f);
    angler.setRodInputs();
    reel->reelSpeed = 2.0f;
    // The rate is worked out in setRodInputs(), so it is called again after the reel speed changes
    // from 1 to 2.
    angler.setRodInputs(); // rate 2
    angler.processAnimationVariables(0.1f);
    EXPECT_NEAR(angler.reelPositionValue, 0.1f * 3.0f * 2.0f / 2.0f, 1e-6f);
    // Each step adds 0.3, so the value runs 0.3, 0.6, 0.9, then 1.2 becomes 0.2, and ends at 0.5.
    // The part beyond 1 is carried over; starting again from 0 would end at 0.3.
    for (int i = 0; i < 4; ++i) angler.processAnimationVariables(0.1f);
    EXPECT_NEAR(angler.reelPositionValue, 0.5f, 1e-5f) << "past 1 it starts again";
    // The reel control is still held, yet with a speed of 0 the handle must stay at 0.5.
    reel->reelSpeed = 0.0f;
    angler.processAnimationVariables(0.1f);
    EXPECT_NEAR(angler.reelPositionValue, 0.5f, 1e-5f);
}

// --- the attraction meter ------------------------------------------------------------------

// A fish placed in the world where the lure's search finds it.
class CPlacedFish : public CTestFish {
public:
    // Fills in by hand what the search needs instead of running the set-up. The fish enters the
    // BSP last, when its position, bounds and collision flag are in place.
    void place(const CVector& at, EFishSpecies species, EBodySize size) {
        attributes.species = species;
        bodySize = size;
        pos.value = at;
        worldCentre = at;
        boundingSphereRadius = 1;
        boundingBox = CBoundingBox3D{{-1, -1, -1}, {1, 1, 1}};
        actorFlags |= kActorCollisionFlag;
        setupStatus = eSetupDone;
        gPortalSet->putActorIntoBsp(this);
    }
    ~CPlacedFish() override {
        // Taken out of the world first, so the portal set keeps no pointer to a destroyed fish.
        // Deleting the controller is harmless for a fish that was never given one, as the pointer
        // is then null.
        removeFromBsp();
        delete aiController;
        aiController = nullptr;
    }
    // Gives the fish a controller whose single goal, at index 0, is the lure goal. Call it once
    // per fish, since it overwrites the controller pointer.
    void onItsLureGoal() {
        aiController = new CAiControllerBase(this);
        aiController->goalList.goals.add(new CFixedGoal(eGoalLure, this));
        aiController->goalList.currentGoal = 0;
    }
};

TEST_F(AnglerFight, TheAttractionMeterFollowsTheFishNearTheLure) {
    // One lure that draws bass at 7 and walleye at 3.
    testsupport::CatalogueDesc d;
    testsupport::CatalogueItemDesc lure;
    lure.kind = eItemLure;
    lure.name = "Spinner";
    lure.attraction[eLMBass] = 7;
    lure.attraction[eWalleye] = 3;
    d.items.push_back(lure);
    d.systems.push_back({"Tackle Box", true, {{"Lures", {{"Spinner", 1, 1}}}}});
    testsupport::CTestCatalogue catalogue(d);
    ASSERT_TRUE(catalogue.loaded()) << catalogue.error();
    auto* item = static_cast<CItemLure*>(catalogue.manager().getFullArrayItem("Spinner"));

    reelingFarOut();
    const CVector lureAt = rod.lureNode.position;
    // Asked of the item instead of written as 7 and 3, so the test holds whatever the size and the
    // retrieve do to the table's values.
    const float bass = item->getAttraction(eLMBass, CItemLure::eFishSizeNormal, CItemLure::eRetrieveStill);
    const float walleye =
        item->getAttraction(eWalleye, CItemLure::eFishSizeNormal, CItemLure::eRetrieveStill);
    ASSERT_GT(bass, 0.0f);

    // Without fish the meter sinks toward 0 at rate 1.
    angler.attractionMeter = 1.0f;
    angler.processLureAttraction(kDt);
    EXPECT_NEAR(angler.attractionMeter, lag(0.0f, 1.0f, 1.0f, kDt), 1e-6f);

    // Declared after the catalogue and therefore destroyed before it, while the fixture's lake,
    // whose BSP they leave, is still there.
    CPlacedFish a, b, sunfish, eel, far;
    a.place(lureAt + CVector(10, 0, 0), eLMBass, CFish::eBodySizeSmall);
    b.place(lureAt + CVector(0, 0, 20), eWalleye, CFish::eBodySizeMedium);
    sunfish.place(lureAt + CVector(-5, 0, 0), eSunfish, CFish::eBodySizeSmall);
    eel.place(lureAt + CVector(0, 0, -5), eEel, CFish::eBodySizeSmall);
    far.place(lureAt + CVector(55, 0, 0), eLMBass, CFish::eBodySizeSmall);
    angler.attractionMeter = 0.0f;
    angler.processLureAttraction(kDt);
    // The mean of the two fish that count, divided by 7. If the item returned its table values
    // unchanged, this would be (7 + 3) / 2 / 7, about 0.71. The sunfish, the eel or the distant
    // bass joining in would change the mean.
    const float target = (bass + walleye) / 2.0f / 7.0f;
    // Below 1, so an upper limit on the meter could not hide a wrong sum.
    ASSERT_LT(target, 1.0f);
    EXPECT_NEAR(angler.attractionMeter, lag(target, 1.0f, 0.0f, kDt), 1e-6f)
        << "the two in range, without the sunfish, the eel and the fish 55 ft away";
    EXPECT_FALSE(angler.fishOnLure);

    // One fish on its lure goal shows 0.85, whatever the others.
    sunfish.onItsLureGoal(); // skipped: it counts for nothing
    angler.attractionMeter = 0.0f;
    angler.processLureAttraction(kDt);
    EXPECT_FALSE(angler.fishOnLure);
    // The walleye counts, so its lure goal overrides the mean with 0.85, although it is the weaker
    // of the two attractions.
    b.onItsLureGoal();
    angler.attractionMeter = 0.0f;
    angler.processLureAttraction(kDt);
    EXPECT_TRUE(angler.fishOnLure);
    EXPECT_NEAR(angler.attractionMeter, lag(0.85f, 1.0f, 0.0f, kDt), 1e-6f);
    // Its lag: about two thirds of the way after a second.
    for (int i = 0; i < 29; ++i) angler.processLureAttraction(kDt);
    EXPECT_NEAR(angler.attractionMeter, 0.85f * (1.0f - std::exp(-1.0f)), 0.01f);

    // Outside reeling the meter is 0.
    angler.state = CAngler::eAnglerFighting;
    angler.processLureAttraction(kDt);
    EXPECT_EQ(angler.attractionMeter, 0.0f);
}

} // namespace
} // namespace angler_angler_fight_test
