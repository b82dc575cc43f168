// The in-game pause menu and the in-game dialog. So far the pause menu keeps
// its open flag, which keeps the controller poller from resuming play, and
// takes the calls the frame loop and the level loop make on it.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "render/texture.h"
#include "ui/CUIElement.h"

class CItemLure;
class CStrList;
class String;
class SControlInstance;

class InGameMenu {
public:
    // Opens the pause menu on its main page or its second one, pausing the
    // game loop and the simulation.
    void enable(bool secondPage);
    // Closes the menu; an open one lets the game loop and the simulation go on.
    void disable();
    void reset() { enabled = 0; }
    // Takes a used-up lure's card off the tackle box's carousel (which is not
    // built yet).
    void deleteLure(const class CItem*) {}
    // The menu's assets for the level: so far the text-panel background,
    // which must be on the disc.
    bool setup(String&, CStrList&);
    void Process(float) {}
    void ProcessControls(SControlInstance*) {}
    // Draws the menu for a view's camera; the menu's pages are not built yet,
    // so it keeps the camera of the last view it was drawn for and counts the
    // views.
    void Render(const CVector& cameraPos, const CEulerAngles& orientation);
    // Adds a won lure's card to the tackle-box carousel; the carousel is not
    // built yet, so there is no card to add.
    void unlockLure(CItemLure*, int) {}

    uint8_t enabled = 0;                 // the pause menu is open
    bool onSecondPage = false;           // opened on its second page
    int32_t renderCount = 0;             // views drawn for
    CVector lastRenderPosition{0, 0, 0}; // the camera of the last view drawn for
};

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
