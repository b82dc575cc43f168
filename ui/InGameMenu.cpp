// The in-game pause menu and the in-game dialog.

#include "ui/InGameMenu.h"

#include "game/game.h"
#include "render/mini3d.h"

#include <cstdio>

namespace {
InGameMenu theInGameMenu;
InGameDialog theInGameDialog;
} // namespace

InGameMenu* gInGameMenu = &theInGameMenu;
InGameDialog* gInGameDialog = &theInGameDialog;
textureStruct tex_textOverlay = {0, 0, "ui\\orvanta_dialogBackground.tga"};

void InGameMenu::enable(bool secondPage) {
    enabled = 1;
    onSecondPage = secondPage;
    if (gGame) {
        gGame->gameLoopPause(false, false);
        gGame->simulationPaused = true;
    }
}

void InGameMenu::Render(const CVector& cameraPos, const CEulerAngles&) {
    ++renderCount;
    lastRenderPosition = cameraPos;
}

void InGameMenu::disable() {
    const bool wasOpen = enabled != 0;
    enabled = 0;
    if (wasOpen && gGame) {
        gGame->simulationPaused = false;
        gGame->gameLoopGo(false, false);
    }
}

bool InGameMenu::setup(String&, CStrList&) {
    CMini3D::cacheTextureUngracefully(&tex_textOverlay);
    return true;
}

void InGameDialog::enableDialog(int dialogKind, void (*onClose)(), const char* dialogTitle,
                                const char* dialogText, CUIWindow*, CUIElement*, bool pause, bool, bool) {
    gInGameMenu->enabled = 0;
    kind = dialogKind;
    callback = onClose;
    pausesGame = pause;
    std::snprintf(title, sizeof title, "%s", dialogTitle ? dialogTitle : "");
    std::snprintf(text, sizeof text, "%s", dialogText ? dialogText : "");
    std::snprintf(buttonText[eUserSelectionNo], kTextSize, "No");
    std::snprintf(buttonText[eUserSelectionYes], kTextSize, "Yes");
    buttonWidthFactor[0] = buttonWidthFactor[1] = 1.0f;
    answer = 0;
    shown = 1;
}

void InGameDialog::setDialogButtonText(EUserSelectionValue button, const char* label, float widthFactor,
                                       bool) {
    if (button != eUserSelectionNo && button != eUserSelectionYes) return;
    std::snprintf(buttonText[button], kTextSize, "%s", label ? label : "");
    buttonWidthFactor[button] = widthFactor;
}

void InGameDialog::disableDialog(int result) {
    answer = result;
    shown = 0;
    pausesGame = false;
    if (void (*onClose)() = callback) {
        callback = nullptr;
        onClose();
    }
}

void InGameDialog::Render(const CVector&, const CEulerAngles&) {}

void InGameDialog::reset() {
    shown = 0;
    pausesGame = false;
    callback = nullptr;
}
