// The in-game pause menu and the in-game dialog.

#include "ui/InGameMenu.h"

namespace {
InGameMenu theInGameMenu;
InGameDialog theInGameDialog;
} // namespace

InGameMenu* gInGameMenu = &theInGameMenu;
InGameDialog* gInGameDialog = &theInGameDialog;
