// The menu station base.

#include "frontend/CMenuActor.h"

#include "core/box3d.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"
#include "game/game.h"
#include "game/gameview_cams.h"
#include "platform/controls.h"
#include "sdk/os.h"
#include "ui/CUIElement.h"
#include "ui/InGameMenu.h"
#include "ui/MenuFont.h"
#include "ui/overlay.h"

using cams::actorAs;

// Carries the life of a menu station: setup links it to its camera point and the menu hero and
// makes an empty root container, which derived stations then fill with windows. While it runs,
// time, drawing and controls are all passed on to that container. Selecting and leaving the
// station open and close the current window and switch the button hints.
int CMenuActor::fileVersion = 5;
CEntityClassType CMenuActor::registryEntry("CMenuActor", &CMenuActor::create, &CMenuActor::fileVersion, 5,
                                           &CActor::registryEntry, sizeof(CMenuActor));

CMenuActor::~CMenuActor() {
    delete rootContainer;
    scrollSound.release();
    pressSound.release();
    hCameraPoint = CEntityHandle<CActor>();
}

void CMenuActor::initProperties(CEntityClassType& t) {
    using P = CEntityProperty;
    t.add(P::eDataTypeFloat, "Draw Scale", "drawScale", ENTITY_MEMBER_OFFSET(CMenuActor, drawScale), true, 4);
    t.add(P::eDataTypeHActor, "Camera point", "hCameraPoint", ENTITY_MEMBER_OFFSET(CMenuActor, hCameraPoint),
          true, 4);
}

void CMenuActor::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    initProperties(registryEntry);
    VeskaVirtualMachine::exportClass("CMenuActor", "CActor", -1);
}

bool CMenuActor::setup(String& error, CStrList& warnings) {
    if (!CActorBase::setup(error, warnings)) return false;
    if (!MenuFont_Cache(error, warnings)) return false;
    // A station never collides and, in play, is always a candidate for the
    // per-frame process list.
    actorFlags &= ~(4u | eFlagProcessable);
    if (!CEntity::editorMode) actorFlags |= eFlagProcessable;

    cameraPoint = actorAs<CMenuCameraPoint>(hCameraPoint.ptr());
    if (!cameraPoint && !CEntity::editorMode) {
        error.printf("%s has no camera point", getName());
        return false;
    }
    // The link runs both ways. If two stations name the same point, the one set up last remains
    // its owner.
    if (cameraPoint) cameraPoint->ownerStation = this;

    menuHero = nullptr;
    if (!CEntity::editorMode) {
        // The search stops at the first hero in the actor list. Without a game base the list
        // counts as empty and setup fails below.
        for (CActor* a = gGameBase ? gGameBase->actorListHead : nullptr; a && !menuHero; a = a->nextActor)
            menuHero = actorAs<CMenuHero>(a);
        if (!menuHero) {
            error.printf("can't find a menu hero");
            return false;
        }
    }

    // Setup can run more than once, so the old tree goes first; derived stations must build their
    // widgets after this call.
    delete rootContainer;
    rootContainer = new CUIContainer(this);
    selected = false;
    // A cue the bank lacks leaves its handle empty; the station works silent.
    // One whose sample file cannot be read is a warning.
    pressSound.cache("menubuttons", warnings);
    scrollSound.cache("menu_scroll", warnings);
    return true;
}

void CMenuActor::process(float dt) {
    if (rootContainer) rootContainer->Process(dt);
}

CDisplayListNode* CMenuActor::addToDisplayList(CDisplayList& list) {
    if (gInGameDialog && gInGameDialog->shown) return nullptr;
    return addBasicCallbackToDisplayList(list, kPanelLayer, 0, nullptr, true);
}

void CMenuActor::basicDisplayListCallback(SDisplayListCallbackInfo*, void*) {
    if (rootContainer) rootContainer->Render(0.0f, 0.0f, 0.0f, drawScale);
}

void CMenuActor::onSelect() {
    OSReport("Menu station %s selected\n", getName());
    selected = true;
    if (currentWindow) currentWindow->open = true;
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, true, 0, false, nullptr);
    if (needToBeRepositioned()) reposition();
}

void CMenuActor::onUnselect() {
    OSReport("Menu station %s left\n", getName());
    selected = false;
    // currentWindow is kept, so the next onSelect reopens the window that was showing.
    if (currentWindow) currentWindow->open = false;
    if (gOverlay) gOverlay->switchOverlayElement(eOverlayMenuButtonHints, false, 0, false, nullptr);
}

void CMenuActor::reposition() {
    if (!cameraPoint) return;
    CMatrix facing;
    facing.genMatrix(cameraPoint->orient.get());
    const CVector forward = cameraPoint->dirMat.getBodyZAxisInInertialSpace();
    // For a point at the origin looking along +z, the station lands at (0, 0, 15).
    warpTo(cameraPoint->pos.get() + forward * kPanelDistance, facing);
}

void CMenuActor::ProcessControls(SControlInstance* controls) {
    if (!controls) return;
    // The sound follows the press, not whether the focus moves. Up and down in one frame start it
    // once, up and left twice.
    if ((controls->justPressed(eControlMenuUp) || controls->justPressed(eControlMenuDown)) &&
        SrollingVSoundEnabled())
        scrollSound.start(nullptr);
    if ((controls->justPressed(eControlMenuLeft) || controls->justPressed(eControlMenuRight)) &&
        SrollingHSoundEnabled())
        scrollSound.start(nullptr);
    if (rootContainer) rootContainer->routeControls(controls);
}

void CMenuActor::switchWindow(CUIWindow* window) {
    // Closing before opening keeps the window open when the current one is passed again; null
    // leaves no window open.
    if (currentWindow) currentWindow->open = false;
    currentWindow = window;
    if (currentWindow) currentWindow->open = true;
}

void CMenuActor::calculateBoundingBox() {
    if (!currentWindow) return;
    const float w = currentWindow->width * drawScale;
    const float h = currentWindow->height * drawScale;
    // The box is centred on the panel, and its depth is not scaled. A 20 by 10 window at drawScale
    // 0.5 spans -5 to 5, -2.5 to 2.5 and -1 to 1. Call this again after the window or scale
    // changes.
    setBoundingBox(CBoundingBox3D{{-0.5f * w, -0.5f * h, -1.0f}, {0.5f * w, 0.5f * h, 1.0f}});
}
