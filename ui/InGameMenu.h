// The in-game pause menu and the in-game dialog. So far their open flags,
// which keep the controller poller from resuming play while either is open,
// and the calls the frame loop and the level loop make on them.
#pragma once

#include <cstdint>

class CStrList;
class String;
class SControlInstance;

class InGameMenu {
public:
    // Closes the menu.
    void disable() { enabled = 0; }
    void reset() { enabled = 0; }
    // The menu's assets for the level: none yet.
    bool setup(String&, CStrList&) { return true; }
    void Process(float) {}
    void ProcessControls(SControlInstance*) {}

    uint8_t enabled = 0; // the pause menu is open
};

class InGameDialog {
public:
    // Opens the dialog of that kind; the callback runs when it closes with
    // the answer in `answer`.
    void enableDialog(int kind, void (*callback)(bool yes), const char* title, const char* text);
    // Closes the dialog (a negative result closes it without an answer) and
    // calls its callback when it was answered.
    void disableDialog(int result);
    void reset();
    bool setup(String&, CStrList&) { return true; }
    void Process(float) {}
    void ProcessControls(SControlInstance*) {}

    uint8_t shown = 0;  // a dialog is open
    uint8_t answer = 0; // 1 "Yes", 0 "No"
    int32_t kind = 0;
    void (*callback)(bool yes) = nullptr;
};

extern InGameMenu* gInGameMenu;
extern InGameDialog* gInGameDialog;
