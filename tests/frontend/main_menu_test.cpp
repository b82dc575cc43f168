// The main menu's station: its paths in order, the input lockouts, the
// delayed options save, the mode buttons and the challenges' window.

#include "tests/frontend/frontend_rig.h"

#include "core/strutil.h"
#include "entity/game_base.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "ui/CUIElement.h"

#include <vector>

namespace frontend_main_menu_test {
namespace {

using testsupport::FrontEndRig;

// The override replaces CMenuActor::onSelect without calling it, so an arrival here opens no
// window and leaves the base's selected flag alone.
class CountingStation : public CMenuActor {
public:
    void onSelect() override { ++selects; }
    int selects = 0;
};

class MainMenuTest : public FrontEndRig {
protected:
    // Wires up by hand the widgets the tests touch and leaves the hero at rest on this station,
    // with the main window open at full fade and the focus on Career. A test can press a button or
    // start a ride straight away.
    void SetUp() override {
        FrontEndRig::SetUp();
        hero = add(new CMenuHero, "MenuHero");
        menu = add(new CMenuStation_MainMenu, "MenuStation_MainMenu0");
        chooser = add(new CountingStation, "Chooser");
        menu->menuHero = hero;
        menu->rootContainer = new CUIContainer(menu);
        menu->mainWindow = new UIMainMenu(menu->rootContainer);
        menu->careerButton = new MainMenuUI::CareerButton(menu->mainWindow);
        new MainMenuUI::InvitationalButton(menu->mainWindow);
        quickFish = new MainMenuUI::QuickFishButton(menu->mainWindow);
        menu->challengesWindow = new NumberOfPlayerSelectionUI::NumberOfPlayerWindow(menu->rootContainer);
        menu->onePlayerButton =
            new NumberOfPlayerSelectionUI::NumberOfPlayerButton(menu->challengesWindow, 0, "1 Player", 1);
        menu->currentWindow = menu->mainWindow;
        menu->mainWindow->open = true;
        menu->mainWindow->fade = 1.0f;
        menu->rootContainer->setfocus(menu->careerButton);
        // The two seconds serve as a marker: a test that reads 2.0 from hero->rideTimer knows that
        // this path was taken.
        menu->pathLevelSelect = path("ToLevelSelect", chooser, 2.0f);
        // CMenuHero::select refuses every ride until started is set, so without this line no
        // button could move the hero.
        hero->started = true;
        hero->currentStation = menu;
    }
    CMenuHero* hero = nullptr;
    CMenuStation_MainMenu* menu = nullptr;
    CountingStation* chooser = nullptr;
    MainMenuUI::QuickFishButton* quickFish = nullptr;
};

// The fixture assigns only pathLevelSelect. The count of 3 therefore also shows that a path whose
// pointer was never assigned keeps its place in the list.
TEST_F(MainMenuTest, ListsItsThreePathsInOrder) {
    const Array<CMenuActor::menupath_t> paths = menu->listAllPaths();
    ASSERT_EQ(paths.count, 3);
    EXPECT_STREQ(paths[0].label, "Back to profiles");
    EXPECT_STREQ(paths[1].label, "To level select");
    EXPECT_EQ(paths[1].path, menu->pathLevelSelect);
    EXPECT_STREQ(paths[2].label, "To minigame select");
    EXPECT_FALSE(menu->SrollingHSoundEnabled());
    EXPECT_TRUE(menu->callbackEnabled);
}

TEST_F(MainMenuTest, InputWaitsOutTheLockout) {
    menu->inputLockout = CMS_BMainMenu::kLoadLockout;
    // The lockout is 0.8 s: after 0.79 s a remainder of 0.01 s still swallows the OK, and the next
    // step of 0.01 s uses it up.
    menu->process(0.79f);
    tap(eControlMenuOK, [&] { menu->ProcessControls(controls()); });
    EXPECT_EQ(hero->rideTimer, 0.0f) << "0.01 s of the lockout left";
    menu->process(0.01f);
    tap(eControlMenuOK, [&] { menu->ProcessControls(controls()); });
    EXPECT_EQ(hero->currentStation, chooser) << "Career rides to the lake chooser";
    // The timer still holds the path's full time because hero->process has not run since the
    // press.
    EXPECT_EQ(hero->rideTimer, 2.0f);
    EXPECT_FALSE(g_orvanta_quick_hunt);
    EXPECT_FALSE(g_orvanta_season2);
}

TEST_F(MainMenuTest, TheModeButtonsSetTheChoosersMode) {
    // Set beforehand so that the check below proves the press cleared the flag, not that it was
    // clear all along.
    g_orvanta_season2 = true;
    quickFish->onPress();
    EXPECT_TRUE(g_orvanta_quick_hunt);
    EXPECT_FALSE(g_orvanta_season2);
    EXPECT_EQ(hero->currentStation, chooser);
}

TEST_F(MainMenuTest, ChangedOptionsWaitForTheLockoutAndTheHero) {
    ASSERT_NE(gPlayerProfile, nullptr);
    menu->optionsChanged = true;
    menu->inputLockout = CMS_BMainMenu::kOptionsLockout;
    menu->selected = true;
    menu->process(0.3f);
    EXPECT_TRUE(menu->optionsChanged) << "the lockout runs";
    menu->process(0.1f);
    // The flag has to outlive a step taken while the station is not selected, so selected is
    // cleared before the third step and not after it.
    menu->selected = false;
    menu->process(0.1f);
    EXPECT_TRUE(menu->optionsChanged) << "not while the hero is away";
}

TEST_F(MainMenuTest, TheChallengesWindowAndItsCancel) {
    menu->careerButton->parent = menu->mainWindow;
    auto* challenges = new MainMenuUI::PartyPlayButton(menu->mainWindow);
    challenges->onPress();
    EXPECT_EQ(menu->currentWindow, menu->challengesWindow);
    // The focus must move together with the window, because the controls go to the focused widget
    // first.
    EXPECT_EQ(menu->rootContainer->focusedElement, menu->onePlayerButton);
    EXPECT_FALSE(menu->mainWindow->open);
    menu->challengesWindow->onCancel();
    EXPECT_EQ(menu->currentWindow, menu->mainWindow);
    // Cancelling here puts the focus on Career, not on the button that opened the window. The
    // options window differs: its cancel returns to the options button.
    EXPECT_EQ(menu->rootContainer->focusedElement, menu->careerButton);
}

TEST_F(MainMenuTest, OptionsSetTheGameAndLeavingChangedOnesArmsTheSaveAfterAShortLockout) {
    menu->optionsButton = new MainMenuUI::OptionsButton(menu->mainWindow);
    menu->optionsWindow = new OptionsUI::OptionsWindow(menu->rootContainer);
    OptionsUI::OptionsWindow* options = menu->optionsWindow;
    // gameBrightness is a global that outlives the test. The checks here are all EXPECT, which
    // carry on after a failure, so the restoring line at the end is reached.
    const float savedBrightness = gameBrightness;
    gameBrightness = 1.0f;

    menu->optionsButton->onPress();
    EXPECT_EQ(menu->currentWindow, options);
    EXPECT_EQ(menu->rootContainer->focusedElement, options->music);
    EXPECT_EQ(options->brightness->maximum, 1.5f);
    EXPECT_EQ(options->brightness->value, 1.0f);

    // Leaving without a change arms nothing.
    options->fade = 1.0f;
    options->onCancel();
    EXPECT_FALSE(menu->optionsChanged);
    EXPECT_EQ(menu->inputLockout, 0.0f);
    EXPECT_EQ(menu->rootContainer->focusedElement, menu->optionsButton);

    menu->optionsButton->onPress();
    // Nothing in this test runs process, so the fade does not advance by itself. It is put at full
    // by hand each time the window has been reopened.
    options->fade = 1.0f;
    menu->rootContainer->setfocus(options->brightness);
    // The press takes the whole route, from the station through the focused slider to the global.
    // From 1.0 there is room to rise before the slider's maximum of 1.5.
    tap(eControlMenuRight, [&] { menu->ProcessControls(controls()); });
    EXPECT_GT(gameBrightness, 1.0f) << "the slider writes the game's brightness";
    EXPECT_TRUE(options->changed);
    options->onCancel();
    EXPECT_TRUE(menu->optionsChanged);
    EXPECT_EQ(menu->inputLockout, CMS_BMainMenu::kOptionsLockout);
    EXPECT_EQ(menu->currentWindow, menu->mainWindow);
    gameBrightness = savedBrightness;
}

} // namespace
} // namespace frontend_main_menu_test
