// The in-game pause menu and the in-game dialog. So far their open flags,
// which keep the controller poller from resuming play while either is open,
// the dialog's question, buttons, answer and closing callback, and the calls
// the frame loop and the level loop make on them.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "render/texture.h"

class CItemLure;
class CUIWindow;
class CUIElement;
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
    void Render(const CVector& cameraPos, const CEulerAngles& cameraOrient);
    // Adds a won lure's card to the tackle-box carousel; the carousel is not
    // built yet, so there is no card to add.
    void unlockLure(CItemLure*, int) {}

    uint8_t enabled = 0;                 // the pause menu is open
    bool onSecondPage = false;           // opened on its second page
    int32_t renderCount = 0;             // views drawn for
    CVector lastRenderPosition{0, 0, 0}; // the camera of the last view drawn for
};

// The dialog's buttons.
enum EUserSelectionValue : int32_t {
    eUserSelectionNo = 0,
    eUserSelectionYes = 1,
};

class InGameDialog {
public:
    static constexpr int kTextSize = 512;

    // Closes the pause menu and opens the dialog: kind 1 a yes/no question with
    // the title only, 2 a text window, 3 a message window, 4 a yes/no question
    // with title and text. The callback runs when the dialog closes.
    void enableDialog(int kind, void (*callback)(), const char* title, const char* text, CUIWindow*,
                      CUIElement*, bool pause, bool, bool);
    // Relabels a button; the width factor is kept with it.
    void setDialogButtonText(EUserSelectionValue button, const char* text, float widthFactor, bool);
    // Closes the dialog with the answer and runs its callback.
    void disableDialog(int result);
    // Closes the dialog without running its callback.
    void reset();
    bool setup(String&, CStrList&) { return true; }
    void Process(float) {}
    void ProcessControls(SControlInstance*) {}
    // Draws the dialog for a view's camera; the dialog's windows are not
    // built yet, so it draws nothing.
    void Render(const CVector& cameraPos, const CEulerAngles& cameraOrient);

    uint8_t shown = 0; // a dialog is open
    int32_t answer = 0;
    int32_t kind = 0;
    bool pausesGame = false;
    char title[kTextSize] = {};
    char text[kTextSize] = {};
    char buttonText[2][kTextSize] = {{"No"}, {"Yes"}};
    float buttonWidthFactor[2] = {1.0f, 1.0f};
    void (*callback)() = nullptr;
};

extern InGameMenu* gInGameMenu;
extern InGameDialog* gInGameDialog;

// The dialog background, which boxed on-screen messages are framed with; the
// menu's set-up caches it.
extern textureStruct tex_textOverlay;
