// The camera modes of the game view as they stand so far: the player,
// casting, lure and cinematic cameras leave the camera where it is; the lure
// camera's setters keep what they are told and the cinematic setters select
// their mode.

#include "game/gameview.h"

#include "actors/campath.h"
#include "core/mathutil.h"
#include "entity/actor.h"
#include "fish/Fish.h"
#include "frontend/CMenuActor.h"
#include "game/game.h"

// Supplies CGameView with camera methods whose setters record a choice and whose per-frame
// processCam methods are empty, so selecting a mode changes state but not position or orientation.
// computeLagPct does real arithmetic: rate 6 over dt 0.05 gives 0.3, while rate 30 gives 1.5 and
// is capped at 1, so a long frame cannot overshoot its target. The collision queries and
// pushCamera report that nothing was hit. The lure and cinematic setters share lastTarget, so one
// can replace the other's target.
float CGameView::computeLagPct(float rate, float dt) {
    const float pct = rate * dt;
    return pct < 1.0f ? pct : 1.0f;
}

void CGameView::lagPlayerPivot(float, float, float) {}
void CGameView::lagPlayerViewOrient(float, float, float) {}
void CGameView::computeQuickLookOrientOffset(float) {}
void CGameView::lagViewDist(float, float) {}
void CGameView::lagFocalLength(float, float) {}
void CGameView::updateReferenceSpace(float) {}
// Reference space and inertial space coincide here, so the angles pass through unchanged.
CEulerAngles CGameView::eulerAnglesInertialToReference(const CEulerAngles& angles) const {
    return angles;
}
void CGameView::processCamStandard(float) {}
void CGameView::processCamStandardAim(float) {}
void CGameView::processCamChitChat(float) {}
void CGameView::processCamVehicleInertia(float) {}
void CGameView::processCamRailShooter(float) {}
bool CGameView::pushCamera(float, bool, const CVector*) {
    return false;
}
// The output vector is not written, so a caller may read it only after a true result.
bool CGameView::getCollision(const CVector&, const CVector&, CVector*) {
    return false;
}
bool CGameView::cameraCollides(CVector, CVector) {
    return false;
}

void CGameView::processCamCastingOverhand(float) {}
void CGameView::processCamCastingUnderhand(float) {}
void CGameView::processCamCastingSideways(float) {}
void CGameView::castingPushCamera(float) {}

void CGameView::setLureCam(CActor* lureActor, ELureViewMode mode, float time) {
    lure = lureActor;
    lastTarget = lureActor;
    // Drops the fish of an earlier cast, which would otherwise stay until _setLureViewMode is
    // given another one.
    fish = nullptr;
    lureTransitionTotal = time;
    viewMode = eViewModeLureFollower;
    lureViewMode = mode;
}

void CGameView::setLureViewMode(ELureViewMode mode, CActor* actor, float time, EClaimMode claim) {
    claimMode = claim;
    _setLureViewMode(mode, actor, time);
}

void CGameView::_setLureViewMode(ELureViewMode mode, CActor* actor, float) {
    // An actor that does not cast to CFish leaves the stored fish as it was; lureViewMode changes
    // either way.
    if (CFish* f = static_cast<CFish*>(CEntity::cast(actor, CFish::registryEntry.hash))) fish = f;
    lureViewMode = mode;
}

void CGameView::toggleAnglerView() {}
void CGameView::setLureFishJumpComplete() {}

void CGameView::setLureInvestigatorPos(CVector mouthPos, float dist) {
    investigatorPos = mouthPos;
    investigatorDist = dist;
}

void CGameView::setLureClaimFishGrabbed() {
    claimFishGrabbed = true;
}

void CGameView::processCamLureFollower(float) {}
float CGameView::processFishFightCam(float) {
    return 0.0f;
}

void CGameView::setCinematCamNone(float, float) {
    cinematMode = eViewModeNone;
    // Ends the cinematic with a cut: both arguments are ignored and no transition time is left
    // over.
    cameraReset = 1;
    transitionTime = 0.0f;
    lastTarget = nullptr;
    fieldOfView = sGVarStandard_FocalLength;
}

void CGameView::setCinematCamMenuIdle(CMenuActor* station) {
    cinematMode = eViewModeCinematMenuIdle;
    menuActor = station;
}

void CGameView::setCinematCamPathActor(CCameraPathActor* path, float transition, float startTime, float speed,
                                       bool allowQuickLook) {
    cinematMode = eViewModeCinematPathActor;
    pathInfo.path = path;
    pathInfo.speed = speed;
    pathInfo.time = startTime;
    pathInfo.allowQuickLook = allowQuickLook;
    // Zero and negative transitions are treated alike: cameraReset 1 with the time stored as 0, so
    // no negative duration is kept.
    if (transition > 0) {
        transitionTime = transition;
        cameraReset = 3;
    } else {
        cameraReset = 1;
        transitionTime = 0;
    }
}

void CGameView::setCinematCamFixed(CCameraPathActor* path, CActor* followTarget, float transition) {
    cinematMode = eViewModeCinematFixed;
    pathInfo.path = path;
    pathInfo.speed = 1.0f;
    pathInfo.time = 0.0f;
    // Without a follow target, the actor set by an earlier camera stays in lastTarget.
    if (followTarget) lastTarget = followTarget;
    if (transition > 0) {
        transitionTime = transition;
        cameraReset = 3;
    } else {
        cameraReset = 1;
        transitionTime = 0;
    }
}

void CGameView::setCinematCamOrbit(CActor* actor, float radius, float rps, float, float cameraHeight, float,
                                   float, float initialAngle, float duration, float) {
    // Tested before anything is stored, so a null actor leaves the running cinematic and its orbit
    // values as they were.
    if (!actor) return;
    lastTarget = actor;
    orbitRadius = radius;
    orbitRps = rps;
    orbitCameraHeight = cameraHeight;
    orbitAngle = initialAngle;
    orbitTimeLeft = duration;
    cinematMode = eViewModeCinematOrbit;
}

void CGameView::processCamCinematPathActor(float) {}
void CGameView::processCamCinematFixed(float) {}
void CGameView::processCamCinematOrbit(float) {}
void CGameView::processCamCinematMenuIdle(float) {}
