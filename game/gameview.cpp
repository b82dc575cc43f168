// The game's views: one main view from the start, and the camera modes the
// front end and the profile switch.

#include "game/gameview.h"

#include "game/game.h"

#include <cstdio>

namespace {
CGameView theMainView;

// The focal length of the player cameras.
constexpr float sGVarStandard_FocalLength = 23.0f;

textureStruct named(const char* file) {
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "%s", file);
    return t;
}
} // namespace

CGameView* gGameViewList[kMaxGameViews] = {&theMainView, nullptr};
int gGameViewCount = 1;
CGameView* gMainView = &theMainView;
textureStruct homeiconTexture2 = named("ui\\no_home_button_DIFF.tga");

void CGameView::setViewMode(EViewMode mode) {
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
