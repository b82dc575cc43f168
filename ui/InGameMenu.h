// The in-game pause menu and the in-game dialog. So far their open flags,
// which keep the controller poller from resuming play while either is open.
#pragma once

#include <cstdint>

class InGameMenu {
public:
    uint8_t enabled = 0; // the pause menu is open
};

class InGameDialog {
public:
    uint8_t shown = 0; // a dialog is open
};

extern InGameMenu* gInGameMenu;
extern InGameDialog* gInGameDialog;
