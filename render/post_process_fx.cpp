// The full-screen effects' settings and pass.

#include "render/post_process_fx.h"

#include "render/mini3d.h"

CPostProcessFx thePostProcessFx;
CPostProcessFx* gPostProcessFx = &thePostProcessFx;

bool CPostProcessFx::enableHDR = true;
bool CPostProcessFx::enableDOF = false;
float CPostProcessFx::exposure = 1.0f;
float CPostProcessFx::brightThreshold = 1.0f;
float CPostProcessFx::bloomIntensity = 2.0f;
float CPostProcessFx::bloomMultiplier = 1.0f;
float CPostProcessFx::bloomSize = 1.0f;
float CPostProcessFx::contrast = 1.0f;
float CPostProcessFx::redMin = 0.0f;
float CPostProcessFx::greenMin = 0.0f;
float CPostProcessFx::blueMin = 0.0f;
float CPostProcessFx::redScale = 1.0f;
float CPostProcessFx::greenScale = 1.0f;
float CPostProcessFx::blueScale = 1.0f;
float CPostProcessFx::redMax = 255.0f;
float CPostProcessFx::greenMax = 255.0f;
float CPostProcessFx::blueMax = 255.0f;
bool CPostProcessFx::enableFilmGrain = false;
float CPostProcessFx::grainSize = 1.2f;
float CPostProcessFx::grainValue = 0.2f;
CPostProcessFx::SGen2Settings CPostProcessFx::gen2Settings;
SDOFPlanes CPostProcessFx::dofPlanes;
SDOFPlanes CPostProcessFx::startPlanes;
SDOFPlanes CPostProcessFx::desiredPlanes;
bool CPostProcessFx::renderFishOnHook = false;
int32_t CPostProcessFx::fishOnHookRTTIndex = 0;

void CPostProcessFx::reset() {
    for (float& w : window) w = 0.0f;
    viewOrientation = CEulerAngles(0, 0, 0);
    viewPosition = CVector(0, 0, 0);
    setDofValues(kDOFStartNearPlaneDefault, kDOFEndNearPlaneDefault, kDOFStartFarPlaneDefault,
                 kDOFEndFarPlaneDefault, 0.0f);
    // A level starts a shade darker than the statics' first values.
    exposure = 0.9f;
    brightThreshold = 1.0f;
    bloomIntensity = 2.0f;
    bloomMultiplier = 1.0f;
    bloomSize = 1.0f;
    contrast = 1.0f;
    redMin = greenMin = blueMin = 0.0f;
    redScale = greenScale = blueScale = 1.0f;
    redMax = greenMax = blueMax = 255.0f;
    enableFilmGrain = false;
    grainSize = 1.2f;
    grainValue = 0.2f;
    gen2Settings = SGen2Settings();
}

void CPostProcessFx::resetScreenFade() {
    fadeActive = 0;
    fadeStart = SPostProcessColor();
    fadeColor = SPostProcessColor();
    fadeTime = 0.0f;
}

void CPostProcessFx::setDofValues(float startNear, float endNear, float startFar, float endFar,
                                  float blendTime) {
    const SDOFPlanes planes{startNear, endNear, startFar, endFar};
    if (blendTime == 0.0f) {
        dofPlanes = startPlanes = desiredPlanes = planes;
        return;
    }
    startPlanes = dofPlanes;
    desiredPlanes = planes;
}

void CPostProcessFx::render() {
    CMini3D::getWindow(&window[0], &window[1], &window[2], &window[3]);
    viewOrientation = CMini3D::getViewOrientation();
    viewPosition = CMini3D::getViewPosition();
}
