// The in-game pause menu and the in-game dialog. The pause menu is drawn as a
// panel before the camera: the pause page, the options, the fishing tips and
// the tackle box, whose carousels of equipment cards equip the lure, reel,
// rod and line the player owns. Its widget tree is built per level; without
// one (the editor, or after reset) the menu does nothing.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "render/texture.h"
#include "ui/CUIElement.h"
#include "ui/MenuCarousel.h"

class CItem;
class CItemLure;
class CStrList;
class String;
class SControlInstance;

// The lure categories of the tackle box, as the catalogue numbers them.
constexpr int kLureCategoryCount = 9;

// The pause page and the fishing tips.
namespace InGameUI {

class MainWindow : public GenericTexturedUI::Window {
public:
    using GenericTexturedUI::Window::Window;
    void onCancel() override;
};

class ReturnToGameButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class RestartLevelButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class FishingTipsButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class OptionsButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class QuitToLodgeButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class QuitToMenuButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class FishingTipsCategoryWindow : public GenericTexturedUI::Window {
public:
    using GenericTexturedUI::Window::Window;
    void onCancel() override;
};

class FishingTipsCategoryButton;

class FishingTipsTextWindow : public GenericTexturedUI::TextWindow {
public:
    explicit FishingTipsTextWindow(CUIElement* parent) : GenericTexturedUI::TextWindow(parent, 4) {}
    void onCancel() override;

    FishingTipsCategoryButton* opener = nullptr; // refocused on cancel
};

// Shows the tips of a category: 3 rods, 4 reels, 5 baits.
class FishingTipsCategoryButton : public GenericTexturedUI::Button {
public:
    FishingTipsCategoryButton(CUIElement* parent, int x, int y, const char* label, int tipsCategory);
    void onPress() override;

    int32_t category;
};

} // namespace InGameUI

// The tackle box and its way to the carousels.
namespace InGameInventoryUI {

class WindowBase : public GenericTexturedUI::Window {
public:
    using GenericTexturedUI::Window::cache;
    using GenericTexturedUI::Window::Window;
    // Caches every child carousel; false at the first failure.
    bool cache(String& error, CStrList& warnings);
};

class MainWindow : public WindowBase {
public:
    using WindowBase::WindowBase;
    void onCancel() override;
};

class LuresButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class ReelsButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class RodsButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class LinesButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

// Opens the carousel of one lure category.
template <int Category>
class LuresButtonCategory : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

using LuresButtoneCrankbait = LuresButtonCategory<0>;
using LuresButtoneJerkbait = LuresButtonCategory<1>;
using LuresButtoneTopWater = LuresButtonCategory<2>;
using LuresButtoneSpinnerbait = LuresButtonCategory<3>;
using LuresButtonePlasticWormLizardGrub = LuresButtonCategory<4>;
using LuresButtoneTubeBait = LuresButtonCategory<5>;
using LuresButtoneSwimBait = LuresButtonCategory<6>;
using LuresButtoneJig = LuresButtonCategory<7>;
using LuresButtoneSpoon = LuresButtonCategory<8>;

} // namespace InGameInventoryUI

// The options page: each item applies its value as it changes.
namespace InGameOptions {

class OptionsWindow : public GenericTexturedUI::BlankWindow {
public:
    using GenericTexturedUI::BlankWindow::BlankWindow;
    // Loads the current settings into the items.
    void onFocus() override;
    void onCancel() override;

    bool changed = false; // raised by every item
};

class UIMusicSlider : public CUISlider {
public:
    using CUISlider::CUISlider;
    void ProcessControls() override;
};

class UISoundSlider : public CUISlider {
public:
    using CUISlider::CUISlider;
    void ProcessControls() override;
};

class UIBrightnessSlider : public CUISlider {
public:
    using CUISlider::CUISlider;
    void ProcessControls() override;
};

class UIVibration : public CUIOnOffOption {
public:
    using CUIOnOffOption::CUIOnOffOption;
    void ProcessControls() override;
};

} // namespace InGameOptions

// The lure categories' page.
class c_LureCategoryWindow : public GenericTexturedUI::Window {
public:
    using GenericTexturedUI::Window::Window;
    void onCancel() override;
};

// The tackle box's carousels: cancel goes back to the page that opened them.
class ReelInvCarousel : public CommonInventoryCarousel {
public:
    explicit ReelInvCarousel(CUIElement* parent) : CommonInventoryCarousel(parent, EINVUI_MODE_INVENTORY) {}
    void onCancel() override;
};

class RodInvCarousel : public CommonInventoryCarousel {
public:
    explicit RodInvCarousel(CUIElement* parent) : CommonInventoryCarousel(parent, EINVUI_MODE_INVENTORY) {}
    void onCancel() override;
};

class LineInvCarousel : public CommonInventoryCarousel {
public:
    explicit LineInvCarousel(CUIElement* parent) : CommonInventoryCarousel(parent, EINVUI_MODE_INVENTORY) {}
    void onCancel() override;
};

template <int Category>
class LureInvCarousel : public CommonInventoryCarousel {
public:
    explicit LureInvCarousel(CUIElement* parent) : CommonInventoryCarousel(parent, EINVUI_MODE_INVENTORY) {}
    void onCancel() override;
};

using eCrankbaitLureInvCarousel = LureInvCarousel<0>;
using eJerkbaitLureInvCarousel = LureInvCarousel<1>;
using eTopWaterLureInvCarousel = LureInvCarousel<2>;
using eSpinnerbaitLureInvCarousel = LureInvCarousel<3>;
using ePlasticWormLizardGrubLureInvCarousel = LureInvCarousel<4>;
using eTubeBaitLureInvCarousel = LureInvCarousel<5>;
using eSwimBaitLureInvCarousel = LureInvCarousel<6>;
using eJigLureInvCarousel = LureInvCarousel<7>;
using eSpoonLureInvCarousel = LureInvCarousel<8>;

// The answers of the pause menu's three questions.
void CALLBACK_RestartLevelDialog();
void CALLBACK_QuitToMenuDialog();
void CALLBACK_QuitToLodgeDialog();

class InGameMenu {
public:
    // The texts of the category buttons, by lure category.
    static const char* const kLureButtonLabels[kLureCategoryCount];

    InGameMenu() = default;
    virtual ~InGameMenu() = default;
    InGameMenu(const InGameMenu&) = delete;
    InGameMenu& operator=(const InGameMenu&) = delete;

    virtual void optionsClosedCallback();
    virtual void optionsShowCreditsCallback() {}

    // Builds the tree for the level (nothing in the editor); false when the
    // menu look, a carousel or the tackle box cannot be cached. A missing
    // text-panel texture is fatal.
    bool setup(String& error, CStrList& warnings);
    // Builds the widgets and cards without caching anything, closed, the
    // return-to-game button focused.
    void buildTree();
    // Deletes the tree; a menu without one is closed.
    void reset();
    // Opens the pause page, or the tackle box, pausing the game.
    void enable(bool tackleBox);
    // Closes the menu and resumes the game; the press that closed it is spent.
    void disable();
    // The game's sound step (the frame's second, after the frame loop's own),
    // the windows' fades and the tackle box's compatibility redirect.
    void Process(float dt);
    // Hands the controls to the focused widget and up its ancestors while
    // the menu stays open.
    void ProcessControls(SControlInstance* controls);
    // Draws the tree as a panel before the camera while open and no dialog is up.
    void Render(const CVector& cameraPos, const CEulerAngles& orientation);
    // Adds a won lure's card to its category's carousel.
    void unlockLure(CItemLure* lure, int itemIndex);
    // Takes the first card of a lure off its category's carousel.
    void deleteLure(const CItem* lure, int itemIndex = 0);

    // The carousel of a lure category, or null outside 0 to 8 and without a tree.
    CommonInventoryCarousel* lureCarousel(int category) const;
    // Closes every window and carousel.
    void closeAll();

    uint8_t enabled = 0;                 // the menu is open and the game paused by it
    int32_t renderCount = 0;             // views drawn for
    CVector lastRenderPosition{0, 0, 0}; // the camera of the last view drawn for

    CUIContainer* root = nullptr;
    InGameUI::MainWindow* pauseWindow = nullptr;
    InGameUI::ReturnToGameButton* returnToGameButton = nullptr;
    InGameUI::RestartLevelButton* restartLevelButton = nullptr;
    InGameUI::OptionsButton* optionsButton = nullptr;
    InGameUI::QuitToLodgeButton* quitToLodgeButton = nullptr; // null with five buttons
    InGameUI::QuitToMenuButton* quitToMenuButton = nullptr;
    InGameUI::FishingTipsButton* fishingTipsButton = nullptr;
    InGameInventoryUI::MainWindow* tackleBoxWindow = nullptr;
    InGameOptions::OptionsWindow* optionsWindow = nullptr;
    InGameOptions::UIMusicSlider* musicSlider = nullptr;
    InGameInventoryUI::LuresButton* luresButton = nullptr;
    InGameInventoryUI::ReelsButton* reelsButton = nullptr;
    InGameInventoryUI::RodsButton* rodsButton = nullptr;
    InGameInventoryUI::LinesButton* linesButton = nullptr;
    ReelInvCarousel* reelCarousel = nullptr;
    RodInvCarousel* rodCarousel = nullptr;
    LineInvCarousel* lineCarousel = nullptr;
    c_LureCategoryWindow* lureCategoryWindow = nullptr;
    InGameUI::FishingTipsCategoryWindow* tipsCategoryWindow = nullptr;
    InGameUI::FishingTipsTextWindow* tipsTextWindow = nullptr;
    InGameUI::FishingTipsCategoryButton* firstTipsButton = nullptr;
    CommonInventoryCarousel* lureCarousels[kLureCategoryCount] = {};
    GenericTexturedUI::Button* lureButtons[kLureCategoryCount] = {};
    // Of the rod and reel carousels, the one open last (null: neither yet).
    const CommonInventoryCarousel* lastRodOrReelCarousel = nullptr;
};

// The text panels' backgrounds, cached with the menu.
extern textureStruct tex_TextBackground;
extern textureStruct tex_TextBackgroundL;
extern textureStruct tex_TextBackgroundR;

// The dialog's answers.
enum EUserSelectionValue : int32_t {
    eUserSelectionCancel = -1, // the cancel control, or a message dismissed
    eUserSelectionNo = 0,
    eUserSelectionYes = 1,
};

// The widgets of the one modal dialog.
namespace DialogUI {

class YesButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

class NoButton : public GenericTexturedUI::Button {
public:
    using GenericTexturedUI::Button::Button;
    void onPress() override;
};

// A question of buttons under a title; Cancel only once fully open and only
// when the question allows it.
class YesNoWindow : public GenericTexturedUI::Window {
public:
    using GenericTexturedUI::Window::Window;
    void ProcessControls() override;
    void onCancel() override;
};

// A question with a message above its buttons.
class MessageYesNoDialog : public GenericTexturedUI::Window {
public:
    static constexpr int kMessageSize = 512;

    using GenericTexturedUI::Window::Window;
    void ProcessControls() override;
    void onCancel() override;
    void Render(float x, float y, float z, float scale) const override;
    // At most 511 characters of the text; null is empty.
    void SetMessage(const char* text);

    char message[kMessageSize] = {};
};

// A notice dismissed with OK or Cancel; it also keeps, for every kind, the
// window and element the dialog returns to.
class MessageDialog : public GenericTexturedUI::BlankWindow {
public:
    static constexpr int kMessageSize = 512;

    using GenericTexturedUI::BlankWindow::BlankWindow;
    void ProcessControls() override;
    void onCancel() override;
    void Render(float x, float y, float z, float scale) const override;
    // Closes the dialog as cancelled and opens the return window again.
    void exitDialog();
    void SetMessage(const char* text);

    char message[kMessageSize] = {};
    CUIWindow* returnWindow = nullptr;
    CUIElement* returnElement = nullptr;
};

class TextDialog : public GenericTexturedUI::TextWindow {
public:
    explicit TextDialog(CUIElement* parent) : GenericTexturedUI::TextWindow(parent, 0) {}
    void onCancel() override;
};

} // namespace DialogUI

// The one modal dialog through which the game asks its questions and shows its
// notices. Its widgets are built per level by setup; without them (the
// editor, or after reset) every operation does nothing.
class InGameDialog {
public:
    // The kinds of dialog.
    static constexpr int kYesNo = 1;
    static constexpr int kText = 2;
    static constexpr int kMessage = 3;
    static constexpr int kMessageYesNo = 4;

    // The widgets are left to the owner's reset: the single instance lives
    // until the program ends, past the heaps its widgets come from.
    InGameDialog() = default;
    InGameDialog(const InGameDialog&) = delete;
    InGameDialog& operator=(const InGameDialog&) = delete;

    // Caches the menu look and builds the widgets; false, with the tree left
    // unbuilt, when the menu look cannot be cached.
    bool setup(String& error, CStrList& warnings);
    // Builds the widgets (the menu look cached or not) and focuses the yes/no
    // window, closed.
    void buildTree();
    // Deletes the widgets; nothing is shown afterwards.
    void reset();
    // Opens a dialog of a kind; the callback runs when it closes and reads
    // the answer. See the kinds above.
    void enableDialog(int kind, void (*callback)(), const char* title, const char* text,
                      CUIWindow* returnWindow, CUIElement* returnElement, bool pauseGame, bool focusNo,
                      bool allowCancel);
    // Closes the open dialog with the answer, resumes the game, runs the
    // callback and gives the focus back to the return element.
    void disableDialog(int selection);
    void setDialogTextFontScale(float scale) { textFontScale = scale; }
    // Relabels a button of the open question at a text scale; wide buttons
    // are 12 units across, others 8.
    void setDialogButtonText(EUserSelectionValue which, const char* label, float scale, bool wide);
    void Process(float dt);
    void ProcessControls(SControlInstance* controls);
    // Draws the open dialog as a panel in front of the camera.
    void Render(const CVector& cameraPosition, const CEulerAngles& cameraOrientation);
    // A widget being destroyed stops being a return target.
    void forgetReturnTarget(const CUIElement* element);

    uint8_t shown = 0; // a dialog is open
    CUIContainer* root = nullptr;
    DialogUI::YesNoWindow* yesNoWindow = nullptr;
    DialogUI::YesButton* yesButton = nullptr;
    DialogUI::NoButton* noButton = nullptr;
    DialogUI::TextDialog* textDialog = nullptr;
    DialogUI::MessageDialog* messageDialog = nullptr;
    DialogUI::MessageYesNoDialog* messageYesNoDialog = nullptr;
    DialogUI::YesButton* messageYesButton = nullptr;
    DialogUI::NoButton* messageNoButton = nullptr;
    int32_t answer = eUserSelectionNo; // the selection, written when the dialog closes
    void (*callback)() = nullptr;
    int32_t kind = 0; // of the dialog last opened
    bool cancelAllowed = true;
    float textFontScale = 1.0f; // the message texts of kinds 3 and 4

private:
    // The return target of the dialog being closed, while its callback runs.
    CUIWindow* closingWindow = nullptr;
    CUIElement* closingElement = nullptr;
};

extern InGameMenu* gInGameMenu;
extern InGameDialog* gInGameDialog;

// The dialog background, which boxed on-screen messages are framed with; the
// menu's set-up caches it.
extern textureStruct tex_textOverlay;
