// The game's views: the camera's frame step and the view's drawing.

#include "game/gameview.h"

#include "core/strlist.h"
#include "entity/actor.h"
#include "game/game.h"
#include "render/decal.h"
#include "render/display_list.h"
#include "render/hudpoly.h"
#include "render/mini3d.h"
#include "render/post_process_fx.h"
#include "render/texture.h"
#include "world/portal.h"

#include <cstdio>

namespace {

// Both views live for the whole run; a level uses one, or two in split screen.
CGameView gameViewList[kMaxGameViews];

// Where the no-HOME icon sits: anchored at its left edge and vertical middle.
constexpr float kHomeIconX = 35.0f;
constexpr float kHomeIconY = 70.0f;
constexpr float kHomeIconSize = 48.0f;
constexpr uint32_t kHomeIconColour = 0xE6E6E6;

// The focal length of the player cameras.
constexpr float sGVarStandard_FocalLength = 23.0f;

} // namespace

CGameView* gGameViewList[kMaxGameViews] = {&gameViewList[0], &gameViewList[1]};
int gGameViewCount = 1;
CGameView* gMainView = &gameViewList[0];
textureStruct homeiconTexture2 = [] {
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "%s", "ui\\no_home_button_DIFF.tga");
    return t;
}();

void CGameView::reset() {
    resetFields();
    gPostProcessFx->setBlurAmount(0.0f);
}

void CGameView::resetFields() {
    CBaseView::reset();
    position = listenerPoint = CVector(0, 0, 0);
    orientation = CEulerAngles(0, 0, 0);
    target = nullptr;
    viewMode = eViewModeStandard;
    cinematMode = eViewModeNone;
    specialViewMode = 0;
    cameraOverride = 0;
    skipRequested = false;
    cameraReset = 1;
    transitionTime = 0.0f;
    pivotPoint = CVector(0, 0, 0);
    viewDist = 0.0f;
    prevPos = position;
    quickLookOffset = CEulerAngles(0, 0, 0);
    pathInfo.reset();
    shake = SShake();
}

void CGameView::shakeCamera(float strength, float duration, float rampUp, float rampDown) {
    shake.strength = strength;
    shake.duration = duration;
    shake.rampUp = rampUp;
    shake.rampDown = rampDown;
    ++shake.count;
}

CMatrix CGameView::getOrientation() const {
    CMatrix m;
    m.genMatrix(orientation);
    return m;
}

void CGameView::reset(CActor* actor) {
    reset();
    target = actor;
    cameraReset = 1;
}

bool CGameView::cache(CStrList& errors, CStrList& warnings) {
    CMini3D::cacheTextureUngracefully(&homeiconTexture2);
    // The projected shadows' fall-off must be cached before a shadow falls.
    return CBaseView::cache(errors, warnings);
}

void CGameView::setViewMode(int mode) {
    fieldOfView = sGVarStandard_FocalLength;
    if (mode == eViewModeDefault) mode = eViewModeStandard;
    if (mode == viewMode) return;
    if (gGame) gGame->slowTime(1.0f);
    if (mode != eViewModeStandardAim) quickLookOffset = CEulerAngles(0, 0, 0);
    viewMode = mode;
}

void CGameView::setCinematCamPathActor(CCameraPathActor* path, float transition, float startTime, float speed,
                                       bool allowQuickLook) {
    cinematMode = eViewModeCinematPathActor;
    pathInfo.path = path;
    pathInfo.speed = speed;
    pathInfo.time = startTime;
    pathInfo.allowQuickLook = allowQuickLook;
    if (transition > 0) {
        transitionTime = transition;
        cameraReset = 3;
    } else {
        cameraReset = 1;
        transitionTime = 0;
    }
}

void CGameView::setSpecialViewMode(int mode) {
    if (mode == specialViewMode) return;
    specialViewMode = mode == 1 ? 0 : mode;
}

void CGameView::process(float dt) {
    if (!target || (streamingCinematic && !cameraOverride)) return;
    prevPos = position;
    transitionTime -= dt;
    if (transitionTime < 0.0f) transitionTime = 0.0f;
    // No camera mode exists yet: the camera stays where it was put.

    // A long jump between rooms that do not touch is a cut: the world's next
    // streaming pass waits for every room the camera now sees.
    if ((position - prevPos).length() > kCameraCutDistance && gPortalSet) {
        const int from = gPortalSet->findRoomForPoint(prevPos);
        const int to = gPortalSet->findRoomForPoint(position);
        if (from != to && !gPortalSet->areRoomsAdjacent(from, to)) gPortalSet->forceStreaming = true;
    }
    listenerPoint = position;
    viewDist = (position - pivotPoint).length();
    CDecalManager::Instance()->process(dt);
    if (cameraReset == 2 || cameraReset == 3) {
        if (transitionTime <= 0.0f) cameraReset = 0;
    } else {
        cameraReset = 0;
    }
    skipRequested = false;
}

void CGameView::renderDisplayList(CDisplayList& list) {
    CBaseView::renderDisplayList(list);
    // The display list carries no light of its own yet.
    CDecalManager::Instance()->renderLit(nullptr);
    if (list.postProcessing) gPostProcessFx->render();
    renderDisplayList2D(list);
    // The no-HOME icon the load thread started runs to its end here.
    CGame& game = *gGame;
    if (game.homeIconFrame < 0) return;
    CHUDPoly icon;
    icon.x = kHomeIconX;
    icon.y = kHomeIconY;
    icon.horizontalAlignment = CHUDPoly::kAlignStart;
    icon.verticalAlignment = CHUDPoly::kAlignCentre;
    icon.width = icon.height = kHomeIconSize;
    icon.leftU = icon.topV = 0.01f;
    icon.rightU = icon.bottomV = 0.99f;
    icon.texture = &homeiconTexture2;
    icon.colour = static_cast<uint32_t>(alphaTable[game.homeIconFrame]) << 24 | kHomeIconColour;
    icon.draw(ePolyBlendAlpha, eClampNone);
    if (++game.homeIconFrame >= kHomeIconFrames) game.homeIconFrame = -1;
}
