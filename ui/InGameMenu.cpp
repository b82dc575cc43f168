// The in-game pause menu and the in-game dialog.

#include "ui/InGameMenu.h"

#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/entity.h"
#include "game/game.h"
#include "game/gameview.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"

#include <cstdio>
#include <initializer_list>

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

// --- the dialog's widgets ------------------------------------------------------------------

namespace {

// The message texts' colour.
constexpr unsigned int kMessageColour = 0xFFFFFAC8u;

// Button widths in UI units.
constexpr float kButtonWidth = 8.0f, kWideButtonWidth = 12.0f;

// The panel stands this share of the main view's zoom distance in front of
// the camera, as the pause menu's does.
constexpr float kPanelDistance = 0.5357f;

// A button's place in its window: its row from the top.
int buttonRowY(int row) {
    return GenericTexturedUI::fy_most_top + row * GenericTexturedUI::fyoffset_unit;
}

// The question windows' own control handling: Cancel only once fully open
// and only when the question allows it; the window's base handling is not
// run.
void questionControls(CUIWindow& window) {
    if (window.fade == 1.0f && gInGameDialog->cancelAllowed && CUIElement::debounceCancel(window.controls))
        window.onCancel();
}

void copyMessage(char (&out)[DialogUI::MessageDialog::kMessageSize], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

} // namespace

namespace DialogUI {

void YesButton::onPress() {
    gInGameDialog->disableDialog(eUserSelectionYes);
}

void NoButton::onPress() {
    gInGameDialog->disableDialog(eUserSelectionNo);
}

void YesNoWindow::ProcessControls() {
    questionControls(*this);
}

void YesNoWindow::onCancel() {
    gInGameDialog->disableDialog(eUserSelectionCancel);
}

void MessageYesNoDialog::ProcessControls() {
    questionControls(*this);
}

void MessageYesNoDialog::onCancel() {
    gInGameDialog->disableDialog(eUserSelectionCancel);
}

void MessageYesNoDialog::SetMessage(const char* text) {
    copyMessage(message, text);
}

void MessageYesNoDialog::Render(float x, float y, float z, float scale) const {
    const float s = scale * fade;
    if (s < 0.0001f) return;
    GenericTexturedUI::Window::Render(x, y, z, scale);
    if (fade != 1.0f) return;
    CMini3D::texture(&GenericTexturedUI::tex_textBlackBackground, 0);
    DrawQuad(x - 0.75f * width, y, z, 1.5f * width, 0.5f * height, 0xAAFFFFFFu, false);
    const float t = 0.9f * gInGameDialog->textFontScale;
    char wrapped[kMessageSize];
    MenuFont_WrapText(message, wrapped, sizeof wrapped, 10.0f, t * s, 1, 0);
    MenuFont_DrawString(x, y + s * 0.2f * height * t, z, t * s, kMessageColour, wrapped, 0, 1, 2);
}

void MessageDialog::ProcessControls() {
    if (debounceOK(controls)) exitDialog();
    GenericTexturedUI::BlankWindow::ProcessControls();
}

void MessageDialog::onCancel() {
    exitDialog();
}

void MessageDialog::exitDialog() {
    // Taken first: the closing dialog's callback may open another one.
    CUIWindow* const window = returnWindow;
    gInGameDialog->disableDialog(eUserSelectionCancel);
    if (window) window->open = true;
}

void MessageDialog::SetMessage(const char* text) {
    copyMessage(message, text);
}

void MessageDialog::Render(float x, float y, float z, float scale) const {
    const float s = scale * fade;
    if (s < 0.0001f) return;
    GenericTexturedUI::BlankWindow::Render(x, y, z, 0.8f * s);
    if (fade != 1.0f) return;
    const float t = 0.8f * gInGameDialog->textFontScale;
    char wrapped[kMessageSize];
    MenuFont_WrapText(message, wrapped, sizeof wrapped, 8.0f, t * s, 1, 0);
    MenuFont_DrawString(x + s * 0.1f * width * t, y - s * 0.04f * height * t, z, t * s, kMessageColour,
                        wrapped, 0, 1, 2);
}

void TextDialog::onCancel() {
    gInGameDialog->disableDialog(eUserSelectionCancel);
}

} // namespace DialogUI

// --- the dialog --------------------------------------------------------------------------------

bool InGameDialog::setup(String& error, CStrList& warnings) {
    if (CEntity::editorMode) return true;
    reset();
    if (!GenericTexturedUI::cache(error, warnings)) return false;
    buildTree();
    return true;
}

void InGameDialog::buildTree() {
    reset();
    root = new CUIContainer(nullptr);
    yesNoWindow = new DialogUI::YesNoWindow(root);
    yesNoWindow->SetTitle("");
    yesNoWindow->SetNumButtons(3);
    yesButton = new DialogUI::YesButton(yesNoWindow, GenericTexturedUI::fxoffset, buttonRowY(0), "Yes");
    noButton = new DialogUI::NoButton(yesNoWindow, GenericTexturedUI::fxoffset, buttonRowY(1), "No");
    textDialog = new DialogUI::TextDialog(root);
    messageDialog = new DialogUI::MessageDialog(root);
    messageDialog->SetMessage("");
    messageYesNoDialog = new DialogUI::MessageYesNoDialog(root);
    messageYesNoDialog->SetTitle("");
    messageYesNoDialog->SetMessage("");
    messageYesNoDialog->SetNumButtons(6);
    messageYesNoDialog->showTitleBar = true;
    messageYesButton =
        new DialogUI::YesButton(messageYesNoDialog, GenericTexturedUI::fxoffset, buttonRowY(5), "Yes");
    messageNoButton =
        new DialogUI::NoButton(messageYesNoDialog, GenericTexturedUI::fxoffset, buttonRowY(6), "No");
    root->setfocus(yesNoWindow);
    shown = 0;
}

void InGameDialog::reset() {
    // The pointers go first, so the widgets' destructors find no return
    // target to forget in a tree being taken apart.
    CUIContainer* const tree = root;
    root = nullptr;
    yesNoWindow = nullptr;
    yesButton = messageYesButton = nullptr;
    noButton = messageNoButton = nullptr;
    textDialog = nullptr;
    messageDialog = nullptr;
    messageYesNoDialog = nullptr;
    shown = 0;
    delete tree;
}

void InGameDialog::forgetReturnTarget(const CUIElement* element) {
    if (!element) return;
    if (closingWindow == element) closingWindow = nullptr;
    if (closingElement == element) closingElement = nullptr;
    if (!messageDialog) return;
    if (messageDialog->returnWindow == element) messageDialog->returnWindow = nullptr;
    if (messageDialog->returnElement == element) messageDialog->returnElement = nullptr;
}

void InGameDialog::enableDialog(int dialogKind, void (*onClose)(), const char* title, const char* text,
                                CUIWindow* returnWindow, CUIElement* returnElement, bool pauseGame,
                                bool focusNo, bool allowCancel) {
    if (!root) return;
    CPostProcessFx::enableDOF = false;
    shown = 1;
    gInGameMenu->disable();
    callback = onClose;
    kind = dialogKind;
    // Every kind keeps where the focus goes back to.
    if (dialogKind >= kYesNo && dialogKind <= kMessageYesNo) {
        messageDialog->returnWindow = returnWindow;
        messageDialog->returnElement = returnElement;
    }
    switch (dialogKind) {
    case kYesNo:
        cancelAllowed = allowCancel;
        setDialogButtonText(eUserSelectionYes, "Yes", 1.0f, false);
        setDialogButtonText(eUserSelectionNo, "No", 1.0f, false);
        yesNoWindow->SetTitle(title);
        yesNoWindow->open = true;
        root->setfocus(focusNo ? static_cast<CUIElement*>(noButton) : yesButton);
        break;
    case kText:
        textDialog->SetTitle(title);
        textDialog->SetText(text ? text : "");
        textDialog->open = true;
        root->setfocus(textDialog);
        break;
    case kMessage:
        textFontScale = 1.0f;
        messageDialog->SetTitle(title);
        messageDialog->SetMessage(text);
        if (returnWindow) returnWindow->open = false;
        messageDialog->open = true;
        root->setfocus(messageDialog);
        if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, 2, false, nullptr);
        break;
    case kMessageYesNo:
        textFontScale = 1.0f;
        cancelAllowed = allowCancel;
        setDialogButtonText(eUserSelectionYes, "Yes", 1.0f, false);
        setDialogButtonText(eUserSelectionNo, "No", 1.0f, false);
        messageYesNoDialog->SetTitle(title);
        messageYesNoDialog->SetMessage(text);
        messageYesNoDialog->open = true;
        root->setfocus(focusNo ? static_cast<CUIElement*>(messageNoButton) : messageYesButton);
        break;
    default:
        break;
    }
    if (!gGame) return;
    if (pauseGame) {
        gGame->gameLoopPause(false, false);
        gGame->simulationPaused = true;
    } else if (gGame->simulationPaused) {
        gGame->simulationPaused = false;
        gGame->gameLoopGo(false, false);
    }
}

void InGameDialog::disableDialog(int selection) {
    if (!root || !shown) return;
    CPostProcessFx::enableDOF = true;
    shown = 0;
    for (CUIWindow* window :
         {static_cast<CUIWindow*>(yesNoWindow), static_cast<CUIWindow*>(textDialog),
          static_cast<CUIWindow*>(messageDialog), static_cast<CUIWindow*>(messageYesNoDialog)})
        window->open = false;
    answer = selection;
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, false, 0, false, nullptr);
    if (gGame) {
        gGame->simulationPaused = false;
        gGame->gameLoopGo(false, false);
    }
    // The return target is taken before the callback, which may open another
    // dialog with a target of its own; one the callback destroys is forgotten.
    closingWindow = messageDialog->returnWindow;
    closingElement = messageDialog->returnElement;
    if (callback) callback();
    CUIWindow* const returnWindow = closingWindow;
    CUIElement* const returnElement = closingElement;
    closingWindow = nullptr;
    closingElement = nullptr;
    if (returnWindow && returnWindow->root && returnElement) {
        returnElement->onFocus();
        returnWindow->root->setfocus(returnElement);
    }
}

void InGameDialog::setDialogButtonText(EUserSelectionValue which, const char* label, float scale, bool wide) {
    if (!root || !label) return;
    for (GenericTexturedUI::Button* b : {static_cast<GenericTexturedUI::Button*>(yesButton),
                                         static_cast<GenericTexturedUI::Button*>(noButton),
                                         static_cast<GenericTexturedUI::Button*>(messageYesButton),
                                         static_cast<GenericTexturedUI::Button*>(messageNoButton)})
        b->width = wide ? kWideButtonWidth : kButtonWidth;
    GenericTexturedUI::Button* button = nullptr;
    if (kind == kYesNo)
        button = which == eUserSelectionYes  ? static_cast<GenericTexturedUI::Button*>(yesButton)
                 : which == eUserSelectionNo ? noButton
                                             : nullptr;
    else if (kind == kMessageYesNo)
        button = which == eUserSelectionYes  ? static_cast<GenericTexturedUI::Button*>(messageYesButton)
                 : which == eUserSelectionNo ? messageNoButton
                                             : nullptr;
    if (!button) return;
    button->setText(label, false);
    button->labelScale = scale;
}

void InGameDialog::Process(float dt) {
    if (root) root->Process(dt);
}

void InGameDialog::ProcessControls(SControlInstance* controls) {
    if (root && shown) root->routeControls(controls, &shown);
}

void InGameDialog::Render(const CVector& cameraPosition, const CEulerAngles& cameraOrientation) {
    if (!root || !shown) return;
    CPostProcessFx::enableDOF = false;
    CMatrix orientation;
    orientation.genMatrix(cameraOrientation);
    const float zoomDistance = gMainView ? gMainView->fieldOfView : CBaseView::kDefaultFieldOfView;
    const CVector at = cameraPosition + orientation.xformZB2I(kPanelDistance * zoomDistance);
    CMini3D::instance(cameraOrientation, at);
    CMini3D::clear(2);
    root->Render(0.0f, 0.0f, 0.0f, 1.0f);
    CMini3D::instanceRestore();
}
