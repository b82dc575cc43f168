// The in-game pause menu and the in-game dialog.

#include "ui/InGameMenu.h"

namespace {
InGameMenu theInGameMenu;
InGameDialog theInGameDialog;
} // namespace

InGameMenu* gInGameMenu = &theInGameMenu;
InGameDialog* gInGameDialog = &theInGameDialog;

void InGameDialog::enableDialog(int dialogKind, void (*onClose)(bool yes), const char*, const char*) {
    gInGameMenu->disable();
    kind = dialogKind;
    callback = onClose;
    answer = 0;
    shown = 1;
}

void InGameDialog::disableDialog(int result) {
    const bool wasShown = shown != 0;
    shown = 0;
    if (result < 0 || !wasShown) return;
    answer = result != 0;
    if (callback) callback(answer != 0);
}

void InGameDialog::reset() {
    shown = 0;
    answer = 0;
    kind = 0;
    callback = nullptr;
}
