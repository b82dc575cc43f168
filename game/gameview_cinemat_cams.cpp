// The cinematic cameras that scripts, the front end and the profile screens
// select: along a camera path, along a path looking at an actor, orbiting an
// actor, and resting at a front-end menu station. While one runs the player
// cameras keep their lagged state, so handing back can blend.

#include "game/gameview.h"
#include "game/gameview_cams.h"

#include "actors/campath.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "frontend/CMenuActor.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"
#include "game/game.h"

using namespace cams;

namespace {

// A cinematic time past the path's end: end mode 0 stops there, 1 and 2 wrap.
constexpr int kPathEndStop = 0;

// The front end's hero when the first hero is one.
CMenuHero* frontEndHero() {
    return actorAs<CMenuHero>(gHeroList[0]);
}

// A cinematic entered over a transition blends with the push off; otherwise it cuts.
void startCinematTransition(CGameView& view, float time) {
    if (time > 0.0f) {
        view.transitionTime = time;
        view.cameraReset = 3;
    } else {
        view.cameraReset = 1;
        view.transitionTime = 0.0f;
    }
}

} // namespace

namespace cams {

float easedPathTime(float time, float total) {
    if (total <= 0.0f) return 0.0f;
    return total * (0.5f + 0.5f * dmath::cos(kPi * time / total - kPi));
}

} // namespace cams

// --- selecting a cinematic ----------------------------------------------------------------

void CGameView::setCinematCamNone(float transitionDistance, float time) {
    if (gGame) gGame->slowTime(1.0f);
    reportCameraChange(*this, "Cinematic camera", cinematMode, eViewModeNone);
    cinematMode = eViewModeNone;
    cameraReset = 1;
    transitionTime = 0.0f;
    lastTarget = nullptr;
    fieldOfView = sGVarStandard_FocalLength;
    CActor* tgt = target.get();
    if (time > 0.0f && tgt && position.distanceTo(tgt->pos.get()) < transitionDistance) {
        // Close enough to glide back from where the cinematic left the camera.
        transitionTime = time;
        cameraReset = 0;
    }
}

void CGameView::setCinematCamMenuIdle(CMenuActor* station) {
    reportCameraChange(*this, "Cinematic camera", cinematMode, eViewModeCinematMenuIdle);
    cinematMode = eViewModeCinematMenuIdle;
    menuActor = station;
}

void CGameView::setCinematCamPathActor(CCameraPathActor* path, float time, float startTime, float speed,
                                       bool allowQuickLook) {
    reportCameraChange(*this, "Cinematic camera", cinematMode, eViewModeCinematPathActor);
    cinematMode = eViewModeCinematPathActor;
    pathInfo.path = path;
    pathInfo.speed = speed;
    pathInfo.time = startTime;
    pathInfo.allowQuickLook = allowQuickLook;
    startCinematTransition(*this, time);
}

void CGameView::setCinematCamFixed(CCameraPathActor* path, CActor* followTarget, float time) {
    reportCameraChange(*this, "Cinematic camera", cinematMode, eViewModeCinematFixed);
    cinematMode = eViewModeCinematFixed;
    pathInfo.reset();
    pathInfo.path = path;
    if (followTarget) lastTarget = followTarget;
    startCinematTransition(*this, time);
}

void CGameView::setCinematCamOrbit(CActor* actor, float radius, float rps, float targetHeightPct,
                                   float cameraHeight, float, float, float initialAngle, float duration,
                                   float) {
    if (!actor) return;
    lastTarget = actor;
    orbitRadius = radius;
    orbitRps = rps;
    orbitTargetHeight = targetHeightPct * actor->boundingBox.max.y;
    orbitCameraHeight = cameraHeight;
    orbitAngle = initialAngle;
    orbitTimeLeft = duration;
    reportCameraChange(*this, "Cinematic camera", cinematMode, eViewModeCinematOrbit);
    cinematMode = eViewModeCinematOrbit;
}

// --- the per-frame cameras ----------------------------------------------------------------

void CGameView::processCamCinematPathActor(float dt) {
    CCameraPathActor* path = pathInfo.path.get();
    if (!path) return;
    const float total = path->getTotalTime();
    if (!skipRequested) {
        pathInfo.time += pathInfo.speed * dt;
    } else if (CMenuHero* hero = frontEndHero()) {
        // The front end jumps to the end the ride is heading for.
        pathInfo.time = pathInfo.speed < 0.0f ? 0.0f : total;
        hero->skipCameraPath();
    } else {
        setCinematCamNone(-1.0f, 0.0f);
        return;
    }
    if (pathInfo.time > total) {
        if (path->loopType == kPathEndStop)
            pathInfo.time = total;
        else if (path->loopType == 1 || path->loopType == 2)
            pathInfo.time -= total;
    }
    pathInfo.time = max(pathInfo.time, 0.0f);
    transitionTime = 0.0f;
    path->evalCamera(easedPathTime(pathInfo.time, total), &position, &orientation, &fieldOfView);
    if (pathInfo.allowQuickLook) {
        computeQuickLookOrientOffset(dt);
        orientation = wrapPi(orientation + quickLookOffset);
    }
}

void CGameView::processCamCinematFixed(float dt) {
    CCameraPathActor* path = pathInfo.path.get();
    if (!path) return;
    const float total = path->getTotalTime();
    pathInfo.time += pathInfo.speed * dt;
    if (pathInfo.time > total) {
        if (path->loopType != kPathEndStop)
            pathInfo.time -= total;
        else
            pathInfo.time = total;
    }
    pathInfo.time = max(pathInfo.time, 0.0f);
    transitionTime = 0.0f;
    path->evalCamera(pathInfo.time, &position, &orientation, &fieldOfView);
    // Never given an actor to watch, the camera keeps the path's own orientation.
    CActor* watched = lastTarget.get();
    if (!watched) return;
    pivotPoint = watched->CActorBase::getFocusPoint();
    orientation = delta2Orient(pivotPoint - position);
}

void CGameView::processCamCinematOrbit(float dt) {
    CActor* centre = lastTarget.get();
    if (!centre) return;
    orbitAngle = wrapPi(orbitAngle + k2Pi * dt * orbitRps);
    pivotPoint = centre->pos.get() + CVector(0.0f, orbitTargetHeight, 0.0f);
    position = pivotPoint + CVector(orbitRadius * dmath::sin(orbitAngle), orbitCameraHeight,
                                    orbitRadius * dmath::cos(orbitAngle));
    orientation = delta2Orient(pivotPoint - position);
    pushCamera(dt, false, nullptr);
    if (orbitTimeLeft == -1.0f) return;
    orbitTimeLeft -= dt;
    if (orbitTimeLeft <= 0.0f) setCinematCamNone(-1.0f, 0.0f);
}

void CGameView::processCamCinematMenuIdle(float) {
    // A station the level left without a camera point leaves the camera alone.
    CMenuActor* station = menuActor.get();
    CMenuCameraPoint* point = station ? station->cameraPoint : nullptr;
    if (!point) return;
    position = point->pos.get();
    orientation = point->orient.get();
    fieldOfView = point->focalLength;
}
