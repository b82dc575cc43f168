// Computer anglers: the spot challenge's table on the shared generator, the
// drive goal's spots (name order, every spot once, never shared), waiting for
// a parked player, reversing out of trouble, fishing a spot and moving on,
// greeting, rebuffing and warning the player, the challenge dialog's answers,
// and racing with its boost and catch-up.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/mathutil.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "tests/support/npc_rig.h"
#include "ui/InGameMenu.h"

namespace characters_npc_ai_controller_test {
namespace {

// Runs computer anglers through a small scene: a test places spots, boats and the player, advances
// the loop by frames of kDt, and reads the drive goal, the boat and the message slots. The
// challenge table, the offers and the dialog are tested by calling the goal's methods directly,
// without frames. The goal needs two frames to take and enter its first spot, so most driving
// tests begin with start(). The scene is new for each test, but gGame, the random number and the
// other globals are shared, so tests that change the events, dialog or profile set them back.
constexpr float kDt = 1.0f / 30.0f;

using testsupport::NpcScene;

class NpcAngler : public testing::Test {
protected:
    // A fixed seed makes the random draws of each test, such as the number of casts, the same on
    // every run.
    void SetUp() override { gRandomNumber = 12345; }
    // The goal takes its first spot and enters it: two frames of the loop.
    void start() {
        s.frame(kDt);
        s.frame(kDt);
        // A failed ASSERT returns from start() alone; the calling test carries on after it.
        ASSERT_NE(s.goal().currentNode, nullptr);
    }
    // The tests read two slots: 0 for what the angler says to an approaching player, 5 for the
    // text of a challenge.
    const char* slotText(int slot) const { return gGame->messages[slot].text; }
    NpcScene s;
};

// --- the challenge table ---------------------------------------------------------------------

TEST_F(NpcAngler, ChallengesAskForTheSpeciesTheirGoalNames) {
    // Type 1 asks for one species, though goal 6 is content with either 10 or 0. Type 5 asks for a
    // whole group: goal 4 fails with 10 alone and passes with 0 and 10, and goal 3 fails until 7
    // joins 2, 5 and 6. Type 4 asks for none, so an empty lake will do.
    struct Case {
        int type, goal;
        std::set<int> lake;
        bool offered;
    } cases[] = {
        {1, 1, {2}, true},       {1, 1, {5}, false},       {1, 5, {9}, true},          {1, 6, {10}, true},
        {1, 6, {0}, true},       {1, 6, {1, 2}, false},    {2, 6, {3}, true},          {2, 7, {4}, true},
        {2, 8, {1}, true},       {2, 8, {0}, false},       {3, 4, {6}, true},          {3, 3, {6}, false},
        {4, 1, {}, true},        {4, 3, {}, true},         {5, 1, {2, 5}, true},       {5, 1, {2}, false},
        {5, 2, {2, 5, 6}, true}, {5, 3, {2, 5, 6}, false}, {5, 3, {2, 5, 6, 7}, true}, {5, 4, {0, 10}, true},
        {5, 4, {10}, false},     {5, 5, {3, 4}, true},     {5, 5, {4}, false},
    };
    for (const Case& c : cases) {
        CDriveGoal& g = s.goal();
        // empty() clears the list here, it does not ask whether it is empty. The rows share one
        // goal, and without this the species 1 of the row {2, 8, {1}} would make the next row, {2,
        // 8, {0}}, pass.
        g.lakeSpecies.empty();
        for (int species : c.lake) g.lakeSpecies.add(species);
        EXPECT_EQ(g.lakeHasChallengeSpecies(c.type, c.goal), c.offered) << c.type << "/" << c.goal;
    }
}

TEST_F(NpcAngler, OffersDrawTheirTextsAndGoalValuesFromTheSharedGenerator) {
    // Indexed by challenge type less one, as is maxGoal. The sets hold 2 + 2 + 2 + 1 + 2 = 9
    // texts, the number that must have been seen at the end.
    const std::set<std::string> texts[5] = {
        {"Hey buddy,I bet I can catch more fish in 10 minutes than you can.",
         "Good fishing today. Care for a friendly wager? I bet I can bring in more fish than you in 10 "
         "minutes."},
        {"The fish are really biting today. Let's see who can bring the biggest one aboard. Only the first "
         "one "
         "counts.",
         "Hello there. Up for a challenge? Let's see who gets the biggest fish with the next cast."},
        {"Hey! How's it going? Care to test your fishing skills? Do you think you can catch a fish faster "
         "than "
         "me?",
         "Hey there! Care to test your fishing skills? Who do you think can bring in a fish faster; me or "
         "you?"},
        {"Hello there! Care to test your casting skills? I challenge you to a casting contest!"},
        {"Hey there! Do you think you can catch fish faster than me? Give it a shot!",
         "Hey there! Who do you think can bring them aboard faster...you or me? Let\x92s give it a shot!"},
    };
    const int maxGoal[5] = {6, 8, 8, 3, 5};
    gGame->spotChallengeEvent.setData("spotChallenge");
    gGame->spotCastingEvent.setData("spotCasting");
    CDriveGoal& g = s.goal();
    // These ten are all the species that the offered rows of the table test name, so the lake does
    // not rule those goals out.
    for (int species : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}) g.lakeSpecies.add(species);
    std::set<std::string> seen;
    int offers = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        // Each seed is a separate trial: the flags, the text, the type and the goal are cleared,
        // so whatever is found afterwards comes from this one call.
        gRandomNumber = seed;
        g.challengeOffered = g.dialogDone = false;
        gGame->messages[5].text[0] = 0;
        gGame->setChallengeType(0);
        gGame->setGoalType(0);
        g.processSpotChallenge();
        // Set whether or not an offer was made, so a draw that fails also uses up the talk.
        EXPECT_TRUE(g.dialogDone);
        if (!g.challengeOffered) {
            EXPECT_EQ(gGame->whichTypeOfChallenge(), 0);
            continue;
        }
        ++offers;
        const int type = gGame->whichTypeOfChallenge();
        ASSERT_GE(type, 1);
        ASSERT_LE(type, 5);
        // The type is kept twice, in the game and in this static member, and an offer has to set
        // both.
        EXPECT_EQ(CDriveGoal::sm_iChallengeType, type);
        EXPECT_GE(gGame->goalType, 1);
        EXPECT_LE(gGame->goalType, maxGoal[type - 1]);
        EXPECT_EQ(texts[type - 1].count(slotText(5)), 1u) << slotText(5);
        // The countdown to the accept dialog starts here; the dialog test below follows it to its
        // end.
        EXPECT_EQ(g.challengeMessageTimer, 7.0f);
        seen.insert(slotText(5));
    }
    // Draws below 30 of 1 to 100 offer (about 880 of 3000), every type and text among them.
    EXPECT_GT(offers, 780) << offers;
    EXPECT_LT(offers, 980) << offers;
    EXPECT_EQ(seen.size(), 9u);
    // A hex escape takes in all the hex digits that follow it. The letter s is not one, so the
    // escape ends after 92 and yields one byte.
    EXPECT_EQ(
        seen.count(
            "Hey there! Who do you think can bring them aboard faster...you or me? Let\x92s give it a shot!"),
        1u)
        << "the apostrophe stays the single byte 0x92";

    // Without both spot events, in a tournament, or with a challenge running: no offer.
    struct Block {
        const char* what;
        const char* challengeEvent;
        int mode;
        bool started;
    } blocks[] = {
        {"no challenge event", "", eGameModeQuick, false},
        {"tournament", "spotChallenge", eGameModeTournament, false},
        {"invitational", "spotChallenge", eGameModeInvitational, false},
        {"challenge running", "spotChallenge", eGameModeQuick, true},
    };
    for (const Block& b : blocks) {
        gGame->spotChallengeEvent.setData(b.challengeEvent);
        gGame->gameMode = b.mode;
        gGame->challengeHasStarted = b.started;
        // Counts the seeds that made no offer. Unblocked, about 29 in 100 would make one, some 58
        // of these 200, so a full 200 cannot be down to luck.
        int blocked = 0;
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            gRandomNumber = seed;
            g.challengeOffered = false;
            g.processSpotChallenge();
            blocked += g.challengeOffered ? 0 : 1;
        }
        EXPECT_EQ(blocked, 200) << b.what;
    }
    // The game object outlives the test, so the running challenge and both events are cleared for
    // the tests that follow.
    gGame->challengeHasStarted = false;
    gGame->spotChallengeEvent.setData("");
    gGame->spotCastingEvent.setData("");
}

// --- spots -----------------------------------------------------------------------------------

TEST_F(NpcAngler, SpotsAreTakenInNameOrderOnceEachAndNeverShared) {
    // Added in the order C, A, B, so taking A first shows that the name decides and not the order
    // of adding.
    testsupport::TestFishingSpot& c = s.addSpot("C", CVector(0, 0, 300));
    testsupport::TestFishingSpot& a = s.addSpot("A", CVector(0, 0, 100));
    testsupport::TestFishingSpot& b = s.addSpot("B", CVector(0, 0, 200));
    s.addSpot("Other", CVector(0, 0, 500)).nodeFlags = 0x20; // not a fishing spot
    CAngler& second = s.addComputerAngler("NPC2", CVector(50, 0, 0));
    s.frame(kDt);
    EXPECT_EQ(s.goal().currentNode, &a);
    EXPECT_EQ(s.goal(second).currentNode, &b) << "the first spot is reserved";
    EXPECT_EQ(a.status, CAINode::eAINodeReserved);

    // Moving on: the spot is freed and the next free, unused one taken; once
    // every spot has been used the list starts over.
    CDriveGoal& g = s.goal();
    // The test frees the spot itself and calls findAINode() directly, so each step of the choice
    // can be checked without driving there. A stays on the visited list, which is why C is next
    // while B is taken.
    a.setStatus(CAINode::eAINodeFree, &s.npc);
    g.findAINode();
    EXPECT_EQ(g.currentNode, &c) << "B is still the other angler's";
    c.setStatus(CAINode::eAINodeFree, &s.npc);
    g.findAINode();
    // The visited list starts over when all spots have been used, not when none is available. B
    // has not been used by this angler, so A may not be taken again and the current spot stays.
    EXPECT_EQ(g.currentNode, &c) << "A is used and B still taken: nothing changes";
    b.setStatus(CAINode::eAINodeFree, &second);
    g.findAINode();
    EXPECT_EQ(g.currentNode, &b);
    b.setStatus(CAINode::eAINodeFree, &s.npc);
    g.findAINode();
    EXPECT_EQ(g.currentNode, &a) << "all used: the visited list is emptied";
    // The one entry is A, which was put on the emptied list as it was taken.
    EXPECT_EQ(g.visitedNodes.count, 1);
}

TEST_F(NpcAngler, TheSpeciesCensusCountsTheLakesSpawnersOnce) {
    s.addSpot("A", CVector(0, 0, 300));
    s.addTerritory("Territory1", CVector(0, -5, 100), 30.0f);
    // The 9 appears twice and 12 and -1 lie outside 0 to 11, which leaves two species. They come
    // out in ascending order although the 9 was added first.
    for (int species : {9, 2, 9, 12, -1}) s.addSpawner(species);
    start();
    s.frame(kDt);
    const CDriveGoal& g = s.goal();
    ASSERT_EQ(g.lakeSpecies.count, 2) << "species 0 to 11 only, each once";
    EXPECT_EQ(g.lakeSpecies[0], 2);
    EXPECT_EQ(g.lakeSpecies[1], 9);
    s.frame(kDt);
    EXPECT_EQ(g.lakeSpecies.count, 2) << "counted once per goal";
}

TEST_F(NpcAngler, WithoutSpotsTheGoalNeverRuns) {
    // Five frames are more than the two in which a goal with a spot gets going, so -1, no current
    // goal, is not just a late start.
    for (int i = 0; i < 5; ++i) s.frame(kDt);
    EXPECT_EQ(s.goal().currentNode, nullptr);
    EXPECT_EQ(s.npc.npcAiController->goalList.currentGoal, -1);
    EXPECT_FALSE(s.npc.npcDriveStarted);
}

TEST_F(NpcAngler, DrivingHeadsForTheSpotAndWaitsForAPlayerParkedNearIt) {
    s.addSpot("A", CVector(0, 0, 300));
    s.npcBoat.SetState(CBoat::eBoatIdling);
    start();
    EXPECT_TRUE(s.npc.npcDriveStarted);
    s.frame(kDt);
    EXPECT_GE(s.npcBoat.def.getThrottle(), 0.5f);
    EXPECT_LE(s.npcBoat.def.getThrottle(), 0.9f);
    EXPECT_EQ(s.npcBoat.GetState(), CBoat::eBoatForward) << "the idling boat is taken to the wheel";

    // A player parked within 70 ft of the spot keeps the engine idle; just outside, it drives.
    struct Case {
        float playerZ;
        bool waits;
    } cases[] = {{300.0f + 69.9f, true}, {300.0f + 70.1f, false}};
    // The distance is taken from the spot at z 300, not from the angler's boat. The waiting row
    // comes first, so the second also shows that the boat drives on once the player is out of
    // range.
    for (const Case& c : cases) {
        s.moveTo(s.player, CVector(0, 0, c.playerZ));
        s.frame(kDt);
        EXPECT_EQ(s.npcBoat.def.getThrottle() == 0.0f, c.waits) << c.playerZ;
    }
}

TEST_F(NpcAngler, AStuckBoatReversesForFourSecondsThenWaitsThreeBeforeTheNextCheck) {
    s.addSpot("A", CVector(0, 0, 300));
    start();
    // 1 ft/s is slow enough to count as stuck; the end of the test shows that 2 ft/s is not.
    s.setSpeed(s.npcBoat, 1.0f);
    CDriveGoal& g = s.goal();
    // The first check comes when the ten seconds of the entry have run out.
    float t = 0.0f;
    // The limit of 11 s lets a boat that never reverses fail the ASSERT below instead of looping
    // for ever. The reversing loop has a limit of 5 s for the same reason.
    while (!g.reversing && t < 11.0f) {
        s.frame(kDt);
        t += kDt;
    }
    ASSERT_TRUE(g.reversing);
    EXPECT_NEAR(t, 10.0f, 2 * kDt);
    EXPECT_EQ(g.throttle, -1.0f);
    EXPECT_EQ(g.steering, 0.0f);
    float reversed = 0.0f;
    while (g.reversing && reversed < 5.0f) {
        s.frame(kDt);
        reversed += kDt;
    }
    EXPECT_NEAR(reversed, 4.0f, 2 * kDt);
    EXPECT_NEAR(g.stuckCheckTimer, 3.0f, kDt);

    // A boat making way (2 ft/s) is not stuck.
    s.setSpeed(s.npcBoat, 2.0f);
    // 150 frames are 5 s, longer than the 3 s left on the timer, so a check falls due while the
    // boat makes 2 ft/s.
    for (int i = 0; i < 150; ++i) s.frame(kDt);
    EXPECT_FALSE(g.reversing);
}

// Spot A is 30 ft off, near enough for the angler to start fishing in the frame after start(),
// while B at 600 ft has to be driven to.
TEST_F(NpcAngler, AtTheSpotTheAnglerFishesItsCastsThenMovesOn) {
    testsupport::TestFishingSpot& a = s.addSpot("A", CVector(0, 0, 30));
    testsupport::TestFishingSpot& b = s.addSpot("B", CVector(0, 0, 600));
    start();
    s.frame(kDt);
    CDriveGoal& g = s.goal();
    EXPECT_TRUE(g.fishing);
    EXPECT_TRUE(g.fishingStarted);
    EXPECT_EQ(s.npcBoat.GetState(), CBoat::eBoatStoppingIntoTrolling);
    EXPECT_GE(g.castsToMake, 2);
    EXPECT_LE(g.castsToMake, 20);
    EXPECT_EQ(s.npcBoat.def.getThrottle(), 0.0f);

    // All casts made: the spot is freed, the next taken, and the angler drives on.
    g.castsMade = g.castsToMake;
    s.frame(kDt);
    EXPECT_FALSE(g.fishing);
    EXPECT_EQ(a.status, CAINode::eAINodeFree);
    EXPECT_EQ(g.currentNode, &b);
    EXPECT_EQ(b.status, CAINode::eAINodeReserved);
    // After a change of spot the first check for a stuck boat comes in 5 s, not the 10 s that
    // follow the goal's entry.
    EXPECT_EQ(g.stuckCheckTimer, 5.0f);
}

TEST_F(NpcAngler, APlayerDrivingUpIsGreetedThreeTimesRebuffedTheFourthAndSentAwayTheFifth) {
    s.addSpot("A", CVector(0, 0, 30));
    start();
    s.frame(kDt);
    CDriveGoal& g = s.goal();
    ASSERT_TRUE(g.fishingStarted);
    const char* expected[] = {"Hey, how's it going?!", "Hey, how's it going?!", "Hey, how's it going?!",
                              "Hey buddy, go find your own fish!"};
    for (const char* text : expected) {
        // Blanked before each approach: the same greeting comes three times, and an old one left
        // in the slot would otherwise pass for a new one.
        gGame->messages[0].text[0] = 0;
        s.moveTo(s.player, CVector(0, 0, 39.0f)); // within 40 ft of the angler's boat
        s.frame(kDt);
        EXPECT_STREQ(slotText(0), text);
        EXPECT_TRUE(g.dialogDone);
        // One talk is allowed per approach. dialogDone blocks a second until the player is beyond
        // 40 ft, so the test steps between 39 and 41 ft to count the visits.
        s.moveTo(s.player, CVector(0, 0, 41.0f)); // leaving re-arms the talk
        s.frame(kDt);
        EXPECT_FALSE(g.dialogDone);
    }
    // The fifth approach: no word, and the angler gives up its spot at once.
    gGame->messages[0].text[0] = 0;
    s.moveTo(s.player, CVector(0, 0, 39.0f));
    s.frame(kDt);
    EXPECT_EQ(slotText(0)[0], 0);
    EXPECT_FALSE(g.fishing);
    // Sending the player away clears the count, so the greetings can begin anew at the next spot.
    EXPECT_EQ(g.greetingCount, 0);
    EXPECT_EQ(g.castsMade, 0);
}

TEST_F(NpcAngler, APlayerDrivingWithinTwentyFeetIsToldToWatchIt) {
    s.addSpot("A", CVector(0, 0, 30));
    start();
    s.frame(kDt);
    struct Case {
        float z;
        const char* text;
    } cases[] = {{21.0f, "Hey, how's it going?!"}, {19.0f, "Hey, watch it!"}};
    for (const Case& c : cases) {
        // Out to 100 ft first, which re-arms the talk; otherwise the second row would still be the
        // visit already greeted.
        s.moveTo(s.player, CVector(0, 0, 100.0f));
        s.frame(kDt);
        s.moveTo(s.player, CVector(0, 0, c.z));
        s.frame(kDt);
        EXPECT_STREQ(slotText(0), c.text) << c.z;
    }
    EXPECT_TRUE(s.goal().warned);
    // Walking rather than driving, the player hears nothing.
    s.moveTo(s.player, CVector(0, 0, 100.0f));
    s.frame(kDt);
    s.player.setState(CAngler::eAnglerRoaming);
    // The slot still holds the warning, so it is blanked to make sure that silence is what the
    // last check sees.
    gGame->messages[0].text[0] = 0;
    s.moveTo(s.player, CVector(0, 0, 19.0f));
    s.frame(kDt);
    EXPECT_EQ(slotText(0)[0], 0);
}

// --- the challenge's dialog ----------------------------------------------------------------

TEST_F(NpcAngler, TheDialogOpensAboutSixSecondsAfterTheOfferAndItsAnswersAct) {
    InGameDialog dialog;
    dialog.buildTree();
    InGameDialog* const saved = gInGameDialog;
    gInGameDialog = &dialog;
    VeskaVirtualMachine::init();
    // The native functions are lambdas handed over as plain function pointers, which cannot
    // capture, so the result goes through a static. It keeps its value between calls and is
    // therefore set to 0 explicitly.
    static int ran;
    ran = 0;
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void npcTestSpotChallenge()", [](void*) { ran = 1; });
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void npcTestSpotCasting()", [](void*) { ran = 4; });
    // The event is bound to the export's address, which is looked up by the full signature; the
    // text must match the one given to exportNativeFunction.
    gGame->spotChallengeEvent.setFunctionAddress(
        static_cast<uint32_t>(VeskaVirtualMachine::findExport("void npcTestSpotChallenge()")->value));
    gGame->spotCastingEvent.setFunctionAddress(
        static_cast<uint32_t>(VeskaVirtualMachine::findExport("void npcTestSpotCasting()")->value));

    struct Case {
        int type;
        int answer;
        int ran;
        bool castingAllowed;
        int challengeType;
    } cases[] = {
        {2, eUserSelectionYes, 1, false, 2},
        {4, eUserSelectionYes, 4, false, 4},
        {2, eUserSelectionNo, 0, true, 0},
    };
    CDriveGoal& g = s.goal();
    // Yes runs the casting event for type 4 and the challenge event for type 2, which ran records
    // as 4 or 1, and casting stays barred. No runs neither, allows casting again and sets the type
    // back to 0.
    for (const Case& c : cases) {
        ran = 0;
        gGame->setCastingAllowed(true);
        gGame->setChallengeType(c.type);
        gGame->setGoalType(1);
        CDriveGoal::sm_iChallengeType = c.type;
        // The offer is made by hand, with the same fields and the same 7 s that a successful draw
        // leaves behind.
        g.challengeOffered = true;
        g.acceptDialogShown = false;
        g.challengeMessageTimer = 7.0f;
        dialog.shown = 0;
        // The dialog waits while the timer is at 1 s or more.
        float t = 0.0f;
        while (!g.acceptDialogShown && t < 8.0f) {
            g.updateTimers(kDt);
            g.processAcceptDialog();
            t += kDt;
        }
        // From 7 s the timer has to fall below 1 s, which takes 6 s or about 180 frames.
        EXPECT_NEAR(t, 6.0f, 2 * kDt);
        EXPECT_EQ(dialog.shown, 1);
        EXPECT_EQ(dialog.kind, 1);
        EXPECT_STREQ(dialog.yesNoWindow->title, "  Accept?");
        EXPECT_FALSE(gGame->getCastingAllowed());
        dialog.disableDialog(c.answer);
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(gGame->getCastingAllowed(), c.castingAllowed);
        EXPECT_EQ(gGame->whichTypeOfChallenge(), c.challengeType);
    }
    gGame->spotChallengeEvent.setData("");
    gGame->spotCastingEvent.setData("");
    VeskaVirtualMachine::kill();
    // The dialog is a local of this test, so the global must point at the old one again before it
    // goes away.
    gInGameDialog = saved;
    dialog.reset();
}

// --- racing ----------------------------------------------------------------------------------

TEST_F(NpcAngler, InARaceTheAnglerBoostsWhileBehindAndEasesOffFarAheadOnTheEasyDifficulty) {
    PlayerProfile profile;
    // The profile that supplies the difficulty is a local, so the saved pointer must be put back
    // at the end.
    PlayerProfile* const saved = gPlayerProfile;
    gPlayerProfile = &profile;
    gGame->gameMode = eGameModeRace;
    gGame->countDownFinished = true;
    s.addSpot("Race1", CVector(0, 0, 1000));
    start();
    CDriveGoal& g = s.goal();
    s.frame(kDt);
    struct Case {
        const char* what;
        float playerZ;
        int difficulty;
        bool boost;
        float throttle;
    } cases[] = {
        {"behind the player", 100.0f, eDifficultyArcade, true, 1.0f},
        {"level with the player", 0.0f, eDifficultyArcade, false, 1.0f},
        {"69 ft ahead", -69.0f, eDifficultyArcade, false, 1.0f},
        {"71 ft ahead", -71.0f, eDifficultyArcade, false, 0.8f},
        {"71 ft ahead, harder", -71.0f, eDifficultyOrvanta, false, 1.0f},
    };
    for (const Case& c : cases) {
        profile.difficulty = c.difficulty;
        s.moveTo(s.player, CVector(0, 0, c.playerZ));
        s.frame(kDt);
        EXPECT_EQ(s.npcBoat.speedBoost, c.boost) << c.what;
        EXPECT_EQ(g.throttle, c.throttle) << c.what;
    }
    // Reaching the node drops the boost and takes the next node.
    s.moveTo(s.player, CVector(0, 0, 1100));
    // 40 ft short of the node at z 1000 already counts as reaching it. The player at 1100 is still
    // ahead, which by itself would call for a boost.
    s.moveTo(s.npc, CVector(0, 0, 960));
    // Switched on by hand, since the last row of the table left it off and there would be nothing
    // to drop.
    s.npcBoat.speedBoost = true;
    s.frame(kDt);
    EXPECT_TRUE(g.boostDropped);
    gGame->countDownFinished = false;
    gPlayerProfile = saved;
}

} // namespace
} // namespace characters_npc_ai_controller_test
