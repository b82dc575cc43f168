// The main-menu station: the hub of the outdoor front end. Its main window
// rides the menu hero to the lake chooser in one of three modes, opens the
// challenges' player count, loads the trophy room or the garage, and rolls
// the credits.
#pragma once

#include "frontend/CMenuActor.h"
#include "frontend/CreditsDisplay.h"
#include "game/CStatistics.h"
#include "ui/CUIElement.h"

class CMS_BMainMenu;

namespace MainMenuUI {

// A main-window button: the brand word in its label is drawn as the logo.
class MainMenuButton : public GenericTexturedUI::Button {
public:
    MainMenuButton(CUIElement* parent, int k, const char* label);
    CMS_BMainMenu* station() const;
};

class CareerButton : public MainMenuButton {
public:
    explicit CareerButton(CUIElement* parent) : MainMenuButton(parent, 0, "Career") {}
    void onPress() override;
};
class InvitationalButton : public MainMenuButton {
public:
    explicit InvitationalButton(CUIElement* parent) : MainMenuButton(parent, 1, "Orvanta Invitational") {}
    void onPress() override;
    bool isGreyedOut() const override;
};
class QuickFishButton : public MainMenuButton {
public:
    explicit QuickFishButton(CUIElement* parent) : MainMenuButton(parent, 2, "Quick Fish") {}
    void onPress() override;
};
class PartyPlayButton : public MainMenuButton {
public:
    explicit PartyPlayButton(CUIElement* parent) : MainMenuButton(parent, 3, "Orvanta Challenges") {}
    void onPress() override;
};
class AquariumButton : public MainMenuButton {
public:
    explicit AquariumButton(CUIElement* parent) : MainMenuButton(parent, 4, "Trophy Room") {}
    void onPress() override;
};
class BoatGarageButton : public MainMenuButton {
public:
    explicit BoatGarageButton(CUIElement* parent) : MainMenuButton(parent, 5, "Boat Garage") {}
    void onPress() override;
};
class StatisticsButton : public MainMenuButton {
public:
    explicit StatisticsButton(CUIElement* parent) : MainMenuButton(parent, 6, "Statistics") {}
    void onPress() override;
};
class OptionsButton : public MainMenuButton {
public:
    explicit OptionsButton(CUIElement* parent) : MainMenuButton(parent, 7, "Options") {}
    void onPress() override;
};

// "Controller Configuration" in the options: the controller window.
class ControllersButton : public GenericTexturedUI::Button {
public:
    ControllersButton(CUIElement* parent, int y);
    void onPress() override;
};
// "Credits" in the options: the credits roll.
class CreditsButton : public GenericTexturedUI::Button {
public:
    CreditsButton(CUIElement* parent, int y);
    void onPress() override;
};
// The two control schemes, each shown as its picture.
class ControllerA : public GenericTexturedUI::Button {
public:
    explicit ControllerA(CUIElement* parent) : GenericTexturedUI::Button(parent, 0, 450, "Configuration A") {}
    void onPress() override;
};
class ControllerB : public GenericTexturedUI::Button {
public:
    explicit ControllerB(CUIElement* parent) : GenericTexturedUI::Button(parent, 0, 560, "Configuration B") {}
    void onPress() override;
};

} // namespace MainMenuUI

namespace OptionsUI {

// Music, sound and brightness: 0 to 1, 0 to 1 and 0 to 1.5.
class UIMusicSlider : public CUISlider {
public:
    UIMusicSlider(CUIElement* parent, int y);
    void ProcessControls() override;
};
class UISoundSlider : public CUISlider {
public:
    UISoundSlider(CUIElement* parent, int y);
    void ProcessControls() override;
};
class UIBrightnessSlider : public CUISlider {
public:
    UIBrightnessSlider(CUIElement* parent, int y);
    void ProcessControls() override;
};
// Rumble on and off; switching it on pulses the first Remote once.
class UIVibration : public CUIOnOffOption {
public:
    UIVibration(CUIElement* parent, int y);
    void ProcessControls() override;
};

class OptionsWindow : public GenericTexturedUI::BlankWindow {
public:
    explicit OptionsWindow(CUIElement* parent);
    // Loads the current values into the items and clears the changed flag.
    void onFocus() override;
    // Changed options are saved shortly after; back to the main window.
    void onCancel() override;

    UIMusicSlider* music = nullptr;
    UISoundSlider* sound = nullptr;
    UIBrightnessSlider* brightness = nullptr;
    UIVibration* vibration = nullptr;
    bool changed = false;
};

} // namespace OptionsUI

// The controller configuration and its two pictures; cancel returns to the
// options.
class ControllerWindow : public CUITexturedWindow {
public:
    explicit ControllerWindow(CUIElement* parent);
    void Render(float x, float y, float z, float scale) const override;
    void onFocus() override;
    void onCancel() override;
};
class ControllerPictureWindow : public CUITexturedWindow {
public:
    ControllerPictureWindow(CUIElement* parent, const char* heading, const textureStruct* picture);
    void Render(float x, float y, float z, float scale) const override;
    void onCancel() override;

    const char* heading;
    const textureStruct* picture;
};

// The main window: cancel rides back to the profiles.
class UIMainMenu : public GenericTexturedUI::Window {
public:
    explicit UIMainMenu(CUIElement* parent);
    void onCancel() override;
};

namespace NumberOfPlayerSelectionUI {

class NumberOfPlayerWindow : public GenericTexturedUI::Window {
public:
    explicit NumberOfPlayerWindow(CUIElement* parent);
    void onCancel() override;
};

// Rides to the mini-game chooser and sets the hot-seat player count.
class NumberOfPlayerButton : public GenericTexturedUI::Button {
public:
    NumberOfPlayerButton(CUIElement* parent, int k, const char* label, int players);
    void onPress() override;
    int32_t players;
};

} // namespace NumberOfPlayerSelectionUI

// The player's statistics, fifteen rows at a time; up and down scroll by a
// row, cancel returns to the main window.
class StatisticsWindow : public CUITexturedWindow {
public:
    static constexpr int kVisibleRows = 15;

    explicit StatisticsWindow(CUIElement* parent);
    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    void onFocus() override;
    void onBlur() override;
    void onCancel() override;

    // Empties the printer and adds the page's rows from gStats.
    static void listRows(StatsPrinter& printer);
    // The first visible row within the list: at most rows - 15, at least 0.
    static int32_t clampFirstRow(int32_t first, int32_t rows);

    mutable int32_t firstRow = 0; // the drawing clamps it
};

// The credits roll, left by cancel or at its end.
class CreditsWindow : public CUITexturedWindow {
public:
    explicit CreditsWindow(CUIElement* parent);
    void Render(float x, float y, float z, float scale) const override;
    void onFocus() override;
    void onCancel() override;

    mutable CreditsDisplay display;
};

class CMS_BMainMenu : public CMenuCallbackActor {
public:
    // Seconds without input after set-up, and after leaving changed options.
    static constexpr float kLoadLockout = 0.8f;
    static constexpr float kOptionsLockout = 0.4f;

    CMS_BMainMenu() { callbackEnabled = true; }

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties(CEntityClassType& type);

    bool setup(String& error, CStrList& warnings) override;
    // The delayed options save, the lockout, then the widgets.
    void process(float dt) override;
    // Nothing while the lockout runs.
    void ProcessControls(SControlInstance* controls) override;
    // "Back to profiles", "To level select", "To minigame select", in this order.
    Array<menupath_t> listAllPaths() const override;
    bool SrollingHSoundEnabled() override { return false; }
    bool SrollingVSoundEnabled() override;
    bool ButtonPressSoundEnabled() override;

    void optionsClosedCallback() override;
    void optionsShowCreditsCallback() override;

    // Rides one of the station's paths through its menu hero.
    void ride(CMenuCameraPath* path);
    // Back from the credits: to the main window after the career's end, else
    // to the options.
    void leaveCredits();
    // Back from the controller windows to the options.
    void backToOptionsFromControllers();

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Level actors like the station: only the level's unload deletes them.
    CMenuCameraPath* pathCancel = nullptr;         // cancel on the main window rides it
    CMenuCameraPath* pathLevelSelect = nullptr;    // to the lake chooser
    CMenuCameraPath* pathMinigameSelect = nullptr; // to the mini-game chooser
    CEntityHandle<CActor> hPath_cancel;
    CEntityHandle<CActor> hPath_levelselect;
    CEntityHandle<CActor> hPath_minigameselect;
    UIMainMenu* mainWindow = nullptr;
    MainMenuUI::StatisticsButton* statisticsButton = nullptr;
    MainMenuUI::OptionsButton* optionsButton = nullptr;
    StatisticsWindow* statisticsWindow = nullptr;
    CreditsWindow* creditsWindow = nullptr;
    NumberOfPlayerSelectionUI::NumberOfPlayerWindow* challengesWindow = nullptr;
    MainMenuUI::CareerButton* careerButton = nullptr;
    NumberOfPlayerSelectionUI::NumberOfPlayerButton* onePlayerButton = nullptr;
    OptionsUI::OptionsWindow* optionsWindow = nullptr;
    MainMenuUI::ControllersButton* controllersButton = nullptr;
    MainMenuUI::CreditsButton* creditsButton = nullptr;
    ControllerWindow* controllerWindow = nullptr;
    MainMenuUI::ControllerA* controllerAButton = nullptr;
    ControllerPictureWindow* controllerAWindow = nullptr;
    ControllerPictureWindow* controllerBWindow = nullptr;
    float inputLockout = 0.0f;
    bool optionsChanged = false;
};

// The class levels place.
class CMenuStation_MainMenu : public CMS_BMainMenu {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_MainMenu; }
    static void initClass(CEntityClassTypeRegistry* registry);

    static CEntityClassType registryEntry;
    static int fileVersion;
};

// The lake chooser's mode: career (both clear), invitational (season2) or
// quick fishing (quick_hunt).
extern bool g_orvanta_quick_hunt;
extern bool g_orvanta_season2;
// Set when the career's challenges end: the next front end goes straight to
// the credits.
extern bool g_go_straight_to_credits;
namespace StatisticsPrinter {
// Reset before the statistics are listed.
extern int32_t numlines;
} // namespace StatisticsPrinter

// Whether any invitational lake of the level list is unlocked.
bool isInvitationalUnlocked();
