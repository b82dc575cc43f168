// The pause menu: its tree for a lake entered directly or through the store,
// the cards by owned quantity, opening and closing, each page's buttons and
// cancel, the three questions and their answers, the options, the tips, the
// tackle box's compatibility redirect, lures won and lost on a live menu, the
// menu without a tree, the spent closing press, no drawing under a dialog and
// the sound engine's second step of each frame.

#include "core/qestring.h"
#include "core/strlist.h"
#include "frontend/CMS_BLevelSelect.h"
#include "frontend/CMenuHero.h"
#include "game/CInventory.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "platform/wiicont.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "sound/st_sound_engine.h"
#include "tests/support/angler_rig.h"
#include "tests/support/inventory_fixture.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/ui/tackle_box_rig.h"
#include "ui/InGameMenu.h"
#include "ui/MenuCarousel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ui_pause_menu_test {
namespace {

using N = testsupport::InventoryFixtureNames;

// A sixteenth is a power of two, so sums of it are exact in float. Sixteen steps make exactly 1.0,
// which lets the fade test compare elapsed times with EXPECT_EQ and no tolerance.
constexpr float kDt = 1.0f / 16;

// Walks the children in sibling order and skips those that are not CUIListButton, so an expected
// list checks the order of the buttons as well as their presence.
std::vector<std::string> buttonLabels(const CUIElement* window) {
    std::vector<std::string> labels;
    for (const CUIElement* c = window->firstChild; c; c = c->nextSibling)
        if (auto* b = dynamic_cast<const CUIListButton*>(c)) labels.emplace_back(b->label);
    return labels;
}

// Reads item names in sibling order and keeps duplicates, so two cards for the same item show up
// as two equal names. A child that is not a card is passed over.
std::vector<std::string> cardNames(const CUIElement* carousel) {
    std::vector<std::string> names;
    for (const CUIElement* c = carousel->firstChild; c; c = c->nextSibling)
        if (auto* card = dynamic_cast<const CommonInvCarouselItem*>(c))
            names.emplace_back(card->item->getName());
    return names;
}

// The fixture works on the global menu, dialog and game objects. Each test starts with a freshly
// built, closed menu; whatever a test changes beyond the values saved here it has to put back
// itself.
class PauseMenu : public testsupport::TackleBoxRig {
protected:
    // The rig is set up before the globals are saved and TearDown restores them before the rig
    // goes down, so the two levels of state nest.
    void SetUp() override {
        TackleBoxRig::SetUp();
        savedLevelIndex = g_orvanta_selected_level_index;
        // An index of -1 builds the menu without the Return to Store button. It has to be set
        // before buildTree, since the set of buttons is fixed when the tree is built.
        g_orvanta_selected_level_index = -1;
        savedLevel = gGame->levelName;
        // The name carries no extension. The restart question is later expected to chain to this
        // name with .lvl added, FORK_QUICK.lvl.
        std::snprintf(gGame->levelName, sizeof gGame->levelName, "%s", "FORK_QUICK");
        menu.buildTree();
    }
    void TearDown() override {
        // A Yes answer leaves quitLevel set, and the flag is global, so it would otherwise carry
        // over into the next test.
        quitLevel = false;
        gGame->setSkipBindButtonEvent(false);
        std::snprintf(gGame->levelName, sizeof gGame->levelName, "%s", savedLevel.c_str());
        g_orvanta_selected_level_index = savedLevelIndex;
        g_go_straight_to_mainmenu = false;
        TackleBoxRig::TearDown();
    }
    // A frame of the menu with a control pressed (or none).
    void frame(int control = -1) {
        // The control is held for just this frame and released after both the menu and the dialog
        // have read it. Two calls in a row with the same control therefore count as two separate
        // presses.
        if (control >= 0) hold(control, true);
        menu.Process(kDt);
        menu.ProcessControls(&player);
        gInGameDialog->Process(kDt);
        gInGameDialog->ProcessControls(&player);
        if (control >= 0) hold(control, false);
    }
    // Frames without input until the windows have faded open or shut.
    void settle() {
        // Eight frames of 1/16 s give the windows half a second to fade.
        for (int i = 0; i < 8; ++i) frame();
    }
    // Read afresh from the root at each call, so it stays right after buildTree has replaced the
    // elements.
    CUIElement* focused() const { return menu.root->focusedElement; }
    // Presses OK on the focused element after the menu has settled.
    void press() {
        // The wait comes before the OK and not after it. On return, a page opened by this press
        // has had a single frame, which is why the tests call settle() again before they cancel.
        settle();
        frame(eControlMenuOK);
    }

    // Bound when the fixture is constructed, before SetUp runs, so gInGameMenu must already point
    // to a menu by then. Rebuilding the tree changes the menu's contents and not the object, so
    // the reference stays good.
    InGameMenu& menu = *gInGameMenu;
    int32_t savedLevelIndex = 0;
    std::string savedLevel;
};

TEST_F(PauseMenu, ThePausePageHasFiveButtonsOrSixThroughTheStore) {
    const struct {
        int levelIndex;
        std::vector<std::string> labels;
    } cases[] = {
        {-1, {"Return to game", "Restart level", "Fishing Tips", "Options", "Quit to Menu"}},
        {0,
         {"Return to game", "Restart level", "Fishing Tips", "Options", "Return to Store", "Quit to Menu"}},
        {3,
         {"Return to game", "Restart level", "Fishing Tips", "Options", "Return to Store", "Quit to Menu"}},
    };
    // Index 0 is among the cases because it is a valid store level: the sixth button depends on
    // the index being non-negative, not on its being non-zero.
    for (const auto& c : cases) {
        g_orvanta_selected_level_index = c.levelIndex;
        // Builds over the tree left by SetUp or by the previous case. Element pointers must be
        // read from the menu again afterwards.
        menu.buildTree();
        EXPECT_EQ(buttonLabels(menu.pauseWindow), c.labels) << c.levelIndex;
        // The button pointer is null exactly when the page has five labels, so code that uses it
        // has to allow for null.
        EXPECT_EQ(menu.quitToLodgeButton != nullptr, c.labels.size() == 6) << c.levelIndex;
        EXPECT_EQ(focused(), menu.returnToGameButton);
        EXPECT_EQ(menu.enabled, 0);
    }
    EXPECT_EQ(buttonLabels(menu.tackleBoxWindow),
              (std::vector<std::string>{"Lures", "Reels", "Rods", "Lines"}));
    EXPECT_EQ(buttonLabels(menu.lureCategoryWindow),
              (std::vector<std::string>{"Crank Bait", "Jerk Bait", "Top Water", "Spinner Bait",
                                        "Soft Plastics", "Tube Bait", "Swim Bait", "Jig", "Spoon"}));
    EXPECT_EQ(buttonLabels(menu.tipsCategoryWindow),
              (std::vector<std::string>{"Equipment: Rods", "Equipment: Reels", "Equipment: Baits"}));
}

TEST_F(PauseMenu, CardsAreMadeForWhatTheTackleBoxHolds) {
    // Lures: any quantity but 0 (the unlimited one included); the lure of
    // category 12 has no carousel. Rods, reels and lines: at least 1.
    const std::vector<std::string> lures[kLureCategoryCount] = {
        {N::kCrankbait}, {N::kJerkbait}, {}, {}, {N::kWorm}, {}, {}, {}, {},
    };
    // The empty lists matter as much as the filled ones: they show that a lure the player does not
    // own gets no card. itemCount is compared as well because it is kept apart from the child list
    // and could drift from it.
    for (int c = 0; c < kLureCategoryCount; ++c) {
        EXPECT_EQ(cardNames(menu.lureCarousel(c)), lures[c]) << c;
        EXPECT_EQ(menu.lureCarousel(c)->itemCount, static_cast<int>(lures[c].size())) << c;
    }
    EXPECT_EQ(cardNames(menu.reelCarousel), (std::vector<std::string>{N::kBaitcastReel, N::kSpinningReel}));
    EXPECT_EQ(cardNames(menu.rodCarousel), (std::vector<std::string>{N::kTriggerRod, N::kSpinningRod}));
    EXPECT_EQ(cardNames(menu.lineCarousel), (std::vector<std::string>{N::kMonoLine}));
    // The values -1 and 9 lie just outside the nine categories, 0 to 8, and give null instead of
    // an element.
    EXPECT_EQ(menu.lureCarousel(-1), nullptr);
    EXPECT_EQ(menu.lureCarousel(9), nullptr);
}

TEST_F(PauseMenu, OpeningPausesTheGameOnTheChosenPageAndClosingResumesIt) {
    // The second pass opens the menu that the first one closed, so it also shows that disable()
    // leaves a state which can be opened again on the other page.
    for (const bool tackleBox : {false, true}) {
        SCOPED_TRACE(tackleBox);
        menu.enable(tackleBox);
        EXPECT_EQ(menu.enabled, 1);
        EXPECT_TRUE(gGame->simulationPaused);
        EXPECT_FALSE(CPostProcessFx::enableDOF);
        EXPECT_EQ(menu.pauseWindow->open, !tackleBox);
        EXPECT_EQ(menu.tackleBoxWindow->open, tackleBox);
        EXPECT_EQ(focused(),
                  tackleBox ? static_cast<CUIElement*>(menu.luresButton) : menu.returnToGameButton);
        // The root's pointer to the focused element and the element's own flag are separate pieces
        // of state, and both have to agree.
        EXPECT_TRUE(focused()->focused);
        menu.disable();
        EXPECT_EQ(menu.enabled, 0);
        EXPECT_FALSE(gGame->simulationPaused);
        EXPECT_TRUE(CPostProcessFx::enableDOF);
        EXPECT_FALSE(menu.pauseWindow->open || menu.tackleBoxWindow->open);
    }
}

TEST_F(PauseMenu, WithoutATreeTheMenuDoesNothing) {
    // Drops the tree that SetUp built. From here on every call on the menu has to cope with
    // missing windows.
    menu.reset();
    menu.enable(false);
    EXPECT_EQ(menu.enabled, 0);
    EXPECT_FALSE(gGame->simulationPaused);
    // With enabled at 0 the calls below could return early. Forcing it to 1 makes them meet the
    // missing tree itself.
    menu.enabled = 1; // as a caller might leave it
    menu.disable();
    menu.ProcessControls(&player);
    // Clears what was recorded earlier, so the check counts draws from this Render alone.
    host::gxClearRecords();
    menu.Render(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_TRUE(host::gxDraws().empty());
    // The items are real ones from the inventory; what is absent is the carousel that would take
    // or lose the card.
    menu.unlockLure(static_cast<CItemLure*>(gInvManager->getFullArrayItem(N::kCrankbait)), 0);
    menu.deleteLure(gInvManager->getFullArrayItem(N::kCrankbait), 0);
    // Resets a menu that already has no tree, which must be harmless, and after which enabled must
    // be 0 although it was forced to 1 above.
    menu.reset();
    EXPECT_EQ(menu.enabled, 0) << "a menu without a tree is closed";
}

TEST_F(PauseMenu, ReturnToGameClosesTheMenuAndSpendsThePress) {
    // The pause page opens with Return to game focused, so the press needs no setfocus first.
    menu.enable(false);
    press();
    EXPECT_EQ(menu.enabled, 0);
    EXPECT_FALSE(gGame->simulationPaused);
    // The press that closed the menu does not act in the game.
    EXPECT_FALSE(CUIElement::debounceOK(&player));
}

TEST_F(PauseMenu, EachPageGoesForwardAndCancelGoesBackOneStep) {
    menu.enable(false);
    // Fishing tips and back.
    menu.root->setfocus(menu.fishingTipsButton);
    press();
    EXPECT_FALSE(menu.pauseWindow->open);
    EXPECT_TRUE(menu.tipsCategoryWindow->open);
    EXPECT_EQ(focused(), menu.firstTipsButton);
    // The tips page opened one frame ago; it is given time to fade in before the cancel is sent.
    settle();
    frame(eControlMenuCancel);
    EXPECT_TRUE(menu.pauseWindow->open);
    EXPECT_EQ(focused(), menu.fishingTipsButton);
    // Options and back.
    menu.root->setfocus(menu.optionsButton);
    press();
    EXPECT_TRUE(menu.optionsWindow->open);
    EXPECT_EQ(focused(), menu.musicSlider);
    settle();
    frame(eControlMenuCancel);
    EXPECT_FALSE(menu.optionsWindow->open);
    EXPECT_TRUE(menu.pauseWindow->open);
    EXPECT_EQ(focused(), menu.optionsButton);
    // Cancel on the pause page resumes the game.
    settle();
    frame(eControlMenuCancel);
    EXPECT_EQ(menu.enabled, 0);

    // The tackle box: lures, a category, its carousel, and back.
    menu.enable(true);
    // The tackle box opens with Lures focused, so this press leads to the lure categories.
    press();
    EXPECT_TRUE(menu.lureCategoryWindow->open);
    EXPECT_EQ(focused(), menu.lureButtons[0]);
    // Button 4 is Soft Plastics, the category that holds the worm, so the carousel it opens has a
    // card in it.
    menu.root->setfocus(menu.lureButtons[4]);
    press();
    EXPECT_TRUE(menu.lureCarousel(4)->open);
    EXPECT_FALSE(menu.lureCategoryWindow->open);
    settle();
    frame(eControlMenuCancel);
    EXPECT_TRUE(menu.lureCategoryWindow->open);
    EXPECT_EQ(focused(), menu.lureButtons[4]);
    settle();
    frame(eControlMenuCancel);
    EXPECT_TRUE(menu.tackleBoxWindow->open);
    EXPECT_EQ(focused(), menu.luresButton);
    // Rods and back.
    menu.root->setfocus(menu.rodsButton);
    press();
    EXPECT_TRUE(menu.rodCarousel->open);
    settle();
    frame(eControlMenuCancel);
    EXPECT_TRUE(menu.tackleBoxWindow->open);
    EXPECT_EQ(focused(), menu.rodsButton);
    // Cancel in the tackle box resumes the game.
    settle();
    frame(eControlMenuCancel);
    EXPECT_EQ(menu.enabled, 0);
}

TEST_F(PauseMenu, TheTipsShowTheirCategorysTextAndCancelReturnsToTheButton) {
    menu.enable(false);
    menu.root->setfocus(menu.fishingTipsButton);
    press();
    // The second tips button is reached through sibling order. Its label is "Equipment: Reels",
    // while the text window shows the short title "Reels".
    CUIElement* reels = menu.firstTipsButton->nextSibling;
    menu.root->setfocus(reels);
    press();
    EXPECT_STREQ(menu.tipsTextWindow->title, "Reels");
    EXPECT_TRUE(menu.tipsTextWindow->open);
    EXPECT_FALSE(menu.tipsCategoryWindow->open);
    settle();
    frame(eControlMenuCancel);
    EXPECT_TRUE(menu.tipsCategoryWindow->open);
    EXPECT_EQ(focused(), reels);
    // The link to the button that opened the text is cleared once cancel has used it, so no
    // pointer to an element is left behind.
    EXPECT_EQ(menu.tipsTextWindow->opener, nullptr);
}

// Each question: No reopens the pause page on the pressed button; Yes acts.
TEST_F(PauseMenu, TheThreeQuestionsAndTheirAnswers) {
    const struct {
        // Serves both as the expected dialog title and as the key that picks the button below, so
        // the two must be changed together.
        const char* title;
        int levelIndex;
        const char* chained; // on yes
        bool toMainMenu;
    } cases[] = {
        {"Restart level?", -1, "FORK_QUICK.lvl", false},
        {"Quit to Store?", 2, "MAINMENU_ORVANTA.lvl", false},
        {"Quit to Menu?", -1, "MAINMENU_OUTDOOR.lvl", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The store case needs an index of 0 or more: with -1 the tree has no Return to Store
        // button and the pointer looked up below would be null.
        g_orvanta_selected_level_index = c.levelIndex;
        menu.buildTree();
        CUIElement* button =
            std::strcmp(c.title, "Restart level?") == 0   ? static_cast<CUIElement*>(menu.restartLevelButton)
            : std::strcmp(c.title, "Quit to Store?") == 0 ? static_cast<CUIElement*>(menu.quitToLodgeButton)
                                                          : static_cast<CUIElement*>(menu.quitToMenuButton);
        // No comes first and leaves the menu open on the pause page, so the Yes pass also calls
        // enable() on a menu that is already open.
        for (const bool yes : {false, true}) {
            // The Yes answer of the previous case left this set, which would fail the check after
            // No.
            quitLevel = false;
            menu.enable(false);
            menu.root->setfocus(button);
            press();
            ASSERT_EQ(gInGameDialog->shown, 1);
            EXPECT_STREQ(gInGameDialog->yesNoWindow->title, c.title);
            EXPECT_EQ(menu.enabled, 0) << "the question closes the menu";
            EXPECT_EQ(gInGameDialog->root->focusedElement, gInGameDialog->noButton) << "No is focused first";
            // Gives the answer directly instead of pressing a button. Its effects are checked with
            // no frame in between, so the dialog must pass the answer on within this call.
            gInGameDialog->disableDialog(yes ? eUserSelectionYes : eUserSelectionNo);
            if (!yes) {
                EXPECT_EQ(menu.enabled, 1);
                EXPECT_TRUE(menu.pauseWindow->open);
                EXPECT_FALSE(quitLevel);
                continue;
            }
            EXPECT_TRUE(quitLevel);
            EXPECT_STREQ(gLevelToLoad, c.chained);
            // The case that expects true is last, so the earlier cases see the flag still false;
            // TearDown clears it again.
            EXPECT_EQ(g_go_straight_to_mainmenu, c.toMainMenu);
        }
    }
}

TEST_F(PauseMenu, TheOptionsApplyEachValueAsItChanges) {
    // All four channels start at the same level before the page opens, so any channel that a
    // slider moves stands out from the rest.
    gSound->setChannelVolume(0, 0.5f);
    gSound->setChannelVolume(1, 0.5f);
    gSound->setChannelVolume(2, 0.5f);
    gSound->setChannelVolume(3, 0.5f);
    const float savedBrightness = gameBrightness;
    gameBrightness = 1.0f;
    menu.enable(false);
    menu.root->setfocus(menu.optionsButton);
    press();
    auto* music = menu.musicSlider;
    // The casts rely on the sibling order music, sound, brightness. Inserting an element between
    // them would make these pointers refer to the wrong type.
    auto* sound = static_cast<CUISlider*>(music->nextSibling);
    auto* brightness = static_cast<CUISlider*>(sound->nextSibling);
    EXPECT_FLOAT_EQ(music->value, 0.5f);
    EXPECT_FLOAT_EQ(brightness->maximum, 1.5f);

    // One press moves the slider by 0.05, from 0.5 to 0.55. Channel 2 is the music, and the other
    // three must stay where they were.
    frame(eControlMenuRight); // the music slider has the focus
    EXPECT_FLOAT_EQ(gSound->getChannelVolume(2), 0.55f);
    for (int ch : {0, 1, 3}) EXPECT_FLOAT_EQ(gSound->getChannelVolume(ch), 0.5f) << ch;

    menu.root->setfocus(sound);
    frame(eControlMenuLeft);
    // The sound slider drives channels 0, 1 and 3 together, each going from 0.5 to 0.45, and
    // leaves the music at its new 0.55.
    for (int ch : {0, 1, 3}) EXPECT_FLOAT_EQ(gSound->getChannelVolume(ch), 0.45f) << ch;
    EXPECT_FLOAT_EQ(gSound->getChannelVolume(2), 0.55f);

    menu.root->setfocus(brightness);
    frame(eControlMenuRight);
    // The step is a twentieth of the slider's maximum: 1.5 / 20 = 0.075, added to the starting
    // 1.0.
    EXPECT_FLOAT_EQ(gameBrightness, 1.075f);
    EXPECT_TRUE(menu.optionsWindow->changed);
    gameBrightness = savedBrightness;
}

TEST_F(PauseMenu, RumbleOnFromOffGivesOneTestPulse) {
    const uint8_t savedVibration = gPlayerVibrationEnabled;
    const int32_t savedKind = gController[0].kind;
    // A copy of the whole channel, because both the setup below and the rumble switch change
    // several of its fields.
    const CForceFeedback savedChannel = gForceFeedback->channels[0];
    gController[0].kind = 1;
    gForceFeedback->channels[0].setup(0, 1);
    // Starting from off makes the first press to the right a real change, which is what earns the
    // pulse.
    gPlayerVibrationEnabled = 0;
    menu.enable(false);
    menu.root->setfocus(menu.optionsButton);
    press();
    // The fourth option, after music, sound and brightness, again found by sibling order.
    CUIElement* rumble = menu.musicSlider->nextSibling->nextSibling->nextSibling;
    menu.root->setfocus(rumble);

    frame(eControlMenuRight);
    EXPECT_EQ(gPlayerVibrationEnabled, 1);
    EXPECT_FLOAT_EQ(gForceFeedback->channels[0].remainingTime, 0.1f) << "the test pulse";
    // Cleared by hand, so a second pulse would show as a non-zero time after the next press.
    gForceFeedback->channels[0].remainingTime = 0.0f;
    frame(eControlMenuRight);
    EXPECT_EQ(gForceFeedback->channels[0].remainingTime, 0.0f) << "already on: no pulse";
    frame(eControlMenuLeft);
    EXPECT_EQ(gPlayerVibrationEnabled, 0);
    // Switching off has to reach the channel as well as the player's setting.
    EXPECT_EQ(gForceFeedback->channels[0].enabled, 0);

    // The checks above are all EXPECT, which do not leave the test on failure, so these restores
    // are reached.
    gPlayerVibrationEnabled = savedVibration;
    gController[0].kind = savedKind;
    gForceFeedback->channels[0] = savedChannel;
}

// A reel that does not fit the rod in hand sends the player from the tackle
// box to the reels, or to the rods when the reels were the last carousel open.
TEST_F(PauseMenu, TheTackleBoxNeverStaysOpenOverAMismatchedPair) {
    const int tackle = gInvManager->getSystemIndex("Tackle Box");
    const int reels = gInvManager->getInventoryIndex(tackle, "Reels");
    // The baitcast reel fits the trigger rod: the tackle box stays.
    menu.enable(true);
    // The check of the pair is made while the menu runs and not in enable(), so a frame is needed
    // before looking.
    frame();
    EXPECT_TRUE(menu.tackleBoxWindow->open);
    EXPECT_STREQ(gGame->messages[eMessageSlotCenter].text, "");

    // The spinning reel does not go with the trigger rod still in hand, and the next frame must
    // notice it.
    gInvManager->activateItem(tackle, reels, gInvManager->getItemIndex(tackle, reels, N::kSpinningReel));
    frame();
    EXPECT_FALSE(menu.tackleBoxWindow->open);
    EXPECT_TRUE(menu.reelCarousel->open);
    EXPECT_EQ(focused(), menu.reelCarousel);
    EXPECT_STREQ(gGame->messages[eMessageSlotCenter].text,
                 "You need to choose a reel that is compatable with your current rod");

    // The reels were open last: the rods come next time.
    frame();
    // Brings the tackle box page up again with the pair still mismatched, so the check runs a
    // second time, now with the reels as the last carousel opened.
    menu.enable(true);
    frame();
    EXPECT_TRUE(menu.rodCarousel->open);
    EXPECT_FALSE(menu.reelCarousel->open);
    EXPECT_EQ(focused(), menu.rodCarousel);
}

TEST_F(PauseMenu, LuresWonAndLostChangeTheirCarouselOnALiveMenu) {
    // The full array also holds lures the player does not own, such as the topwater, whose
    // carousel starts empty.
    auto* crank = static_cast<CItemLure*>(gInvManager->getFullArrayItem(N::kCrankbait));
    auto* topwater = static_cast<CItemLure*>(gInvManager->getFullArrayItem(N::kTopwater));
    auto* odd = static_cast<CItemLure*>(gInvManager->getFullArrayItem(N::kOddLure));
    menu.unlockLure(topwater, 2);
    EXPECT_EQ(cardNames(menu.lureCarousel(2)), (std::vector<std::string>{N::kTopwater}));
    // The crankbait already has a card. Unlocking it again adds a second one instead of merging
    // them, so the count goes from 1 to 2.
    menu.unlockLure(crank, 0);
    EXPECT_EQ(menu.lureCarousel(0)->itemCount, 2);
    menu.unlockLure(odd, 3); // category 12: no carousel
    // A null lure is ignored: after the one deletion below, carousel 0 is back to a single card.
    menu.unlockLure(nullptr, 0);

    menu.deleteLure(crank, 0);
    EXPECT_EQ(cardNames(menu.lureCarousel(0)), (std::vector<std::string>{N::kCrankbait}))
        << "exactly one goes";
    menu.deleteLure(odd, 3);
    menu.deleteLure(gInvManager->getFullArrayItem(N::kWorm), 4);
    EXPECT_EQ(menu.lureCarousel(4)->itemCount, 0);
    // The count has to stay at 0 and not drop to -1.
    menu.deleteLure(gInvManager->getFullArrayItem(N::kWorm), 4); // no card left: nothing
    EXPECT_EQ(menu.lureCarousel(4)->itemCount, 0);
}

TEST_F(PauseMenu, TheAmistadTutorialSkipsTheBindButtonEvent) {
    const uint8_t savedTutorial = gPlayerProfile->tutorialFinished;
    const int32_t savedMode = gGame->gameMode;
    // The event is skipped when three conditions hold together: the level name contains Amistad in
    // either case, the mode is 0 and the tutorial is not finished. The last three rows each break
    // one of them.
    const struct {
        const char* level;
        int mode;
        bool tutorialDone;
        bool skip;
    } cases[] = {
        {"AMISTAD_LAKE", 0, false, true}, {"lake_Amistad", 0, false, true}, {"AMISTAD_LAKE", 1, false, false},
        {"AMISTAD_LAKE", 0, true, false}, {"FORK_QUICK", 0, false, false},
    };
    for (const auto& c : cases) {
        // Clears the flag from the previous row, so a true result can come from this enable()
        // alone.
        gGame->setSkipBindButtonEvent(false);
        std::snprintf(gGame->levelName, sizeof gGame->levelName, "%s", c.level);
        gGame->gameMode = c.mode;
        gPlayerProfile->tutorialFinished = c.tutorialDone;
        menu.enable(false);
        EXPECT_EQ(gGame->getSkipBindButtonEvent(), c.skip)
            << c.level << " " << c.mode << " " << c.tutorialDone;
        menu.disable();
    }
    gPlayerProfile->tutorialFinished = savedTutorial;
    gGame->gameMode = savedMode;
}

TEST_F(PauseMenu, NothingIsDrawnWhileADialogIsUp) {
    menu.enable(false);
    // Lets the page fade in, so that the first Render has something to draw.
    settle();
    host::gxClearRecords();
    menu.Render(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    EXPECT_FALSE(takeQuads().empty());
    // Set by hand, without opening a dialog, so that this flag is the one thing that differs
    // between the two renders. It is global and is put back to 0 at the end.
    gInGameDialog->shown = 1;
    menu.Render(CVector(0, 0, 0), CEulerAngles(0, 0, 0));
    // Nothing clears the records between the two renders, so this relies on the earlier
    // takeQuads() having removed what it returned.
    EXPECT_TRUE(takeQuads().empty());
    gInGameDialog->shown = 0;
}

TEST_F(PauseMenu, TheSoundEngineStepsInTheFrameLoopAndAgainInTheMenu) {
    // A looping cue that fades out over a second once stopped; a frame is the
    // frame loop's sound step followed by the menu's processing.
    testsupport::SoundBankRig bank;
    // The cue loops, so it does not run out by itself and its end can be put down to the fade.
    bank.load({{"drone", 10.0f, true, 0, 1000, /*fadeOut=*/1.0f}});
    HSound cue;
    ASSERT_TRUE(cue.cache("drone", true));
    HSoundInstance drone = cue.start(nullptr);
    ASSERT_TRUE(drone);
    // With false the instance is not ended at once; it lives on while its fade-out runs, which the
    // checks below follow step by step.
    ASSERT_TRUE(drone.stop(false));
    const float savedFrameTime = gGame->frameTime;
    // Matches the time passed to the menu's Process, so both sound steps of a frame advance the
    // fade by the same 1/16 s.
    gGame->frameTime = kDt;
    CGameView* const view = gMainView;
    const CVector savedPosition = view->position;
    // Hides the fixture's frame() within this test and handles no controls. The view moves by 0.5
    // between the two steps, so the listener's position tells which step placed it last: frame(1)
    // must end at 1.5, not 1.
    const auto frame = [&](float x) {
        view->position = CVector(x, 0, 0);
        gGame->processSound();
        view->position = CVector(x + 0.5f, 0, 0);
        menu.Process(kDt);
    };

    frame(1);
    EXPECT_EQ(bank.device.listenerPosition[0], 1.5f) << "the menu's step places the listener again";
    ASSERT_TRUE(drone);
    EXPECT_EQ(drone.dereference()->fadeOutElapsed, 2 * kDt) << "two steps of the frame's time";
    // Sixteen steps of 1/16 s reach the fade's end: the ninth frame's first
    // step finds it silent and ends the instance.
    for (int i = 2; i <= 8; ++i) frame(static_cast<float>(i));
    // Reaching the full second does not yet end the instance, so the handle can still be
    // dereferenced here; after the next frame it tests false.
    ASSERT_TRUE(drone);
    EXPECT_EQ(drone.dereference()->fadeOutElapsed, 1.0f);
    frame(9);
    EXPECT_FALSE(drone) << "the one-second fade took half a second of frames";

    view->position = savedPosition;
    gGame->frameTime = savedFrameTime;
}

} // namespace
} // namespace ui_pause_menu_test
