// A view's frame: its lens and window, and its display list built and drawn
// in its window.

#include "render/baseview.h"

#include <cstdio>

#include "core/strlist.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "render/mini3d.h"

bool gRenderActorShadows = true;
bool gRenderEffects = true;
void (*CBaseView::worldDisplayList)(CBaseView&, CDisplayList&) = nullptr;
void (*CBaseView::effectsDisplayList)(CDisplayList&) = nullptr;

textureStruct CBaseView::shadowFalloffTexture = [] {
    textureStruct t;
    std::snprintf(t.name, sizeof t.name, "%s", "lights\\slow_spot_falloff.tga");
    return t;
}();

CBaseView::CBaseView() {
    renderOptions.setDefaults();
    CBaseView::reset();
}

void CBaseView::reset() {
    position = CVector(0, 0, 0);
    orientation = CEulerAngles(0, 0, 0);
    fieldOfView = kDefaultFieldOfView;
    fieldOfViewOverride = 0;
    for (float& w : window) w = 0.0f;
    zoomMethod = eZoomFit4x3;
    streamingCinematic = 0;
    listenerPoint = CVector(0, 0, 0);
    cameraRoom = -1;
    visibleRoomCount = 0;
}

void CBaseView::reset(CActor*) {
    reset();
}

void CBaseView::applyStreamingCinemat(const CVector& pos, const CEulerAngles& orient) {
    position = pos;
    listenerPoint = pos;
    orientation = orient;
}

bool CBaseView::cache(CStrList& errors, CStrList& warnings) {
    DynamicString error;
    if (CMini3D::cacheTexture(&shadowFalloffTexture, error, warnings)) return true;
    errors.add(error.c_str());
    return false;
}

float CBaseView::getLetterboxDesiredAspectRatio() {
    return 1.7777778f;
}

int CBaseView::getLetterboxBorderThickness() {
    const float width = window[2] - window[0];
    const float height = window[3] - window[1];
    const int border = static_cast<int>(
        (height - CMini3D::getPixelAspectRatio() * width / getLetterboxDesiredAspectRatio()) * 0.5f);
    return border < 0 ? 0 : border;
}

// --- building the frame ---------------------------------------------------

void CBaseView::createDisplayList(CDisplayList& list) {
    list.reset();
    list.view = this;
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
    // The first scene is always the view's camera scene.
    CDisplayListScene* scene = list.appendScene();
    scene->type = CDisplayListScene::kTypeCamera;
    scene->view = this;
    scene->camera.setCameraFromMini3D();
    if (worldDisplayList) worldDisplayList(*this, list);
    if (gRenderEffects && effectsDisplayList) effectsDisplayList(list);
}

void CBaseView::setupViewSettings(CDisplayList&) {}
void CBaseView::computeVisibility(CDisplayList&) {}
void CBaseView::setupRTTScenes(CDisplayList&) {}
void CBaseView::computeRTTSceneVisibility(CDisplayList&) {}
void CBaseView::computeVisibleVolume(CDisplayList&) {}
void CBaseView::computeVisibleLightList(CDisplayList&) {}
void CBaseView::checkAddVisibleLight(CDisplayList&, const CBasicLightInfo*) {}
void CBaseView::computeMasterClipVolume(CDisplayList&) {}
void CBaseView::setupShadowMapScenes(CDisplayList&) {}
void CBaseView::computeShadowSceneVisibility(CDisplayList&) {}
void CBaseView::addToDisplayList(CDisplayList&) {}
void CBaseView::addDebugToDisplayList(CDisplayList&) {}
void CBaseView::computeSceneRenderList(CDisplayList&) {}
void CBaseView::cullAndSortSceneDisplayLists(CDisplayList&) {}
void CBaseView::cullAndSortOneSceneDisplayList(CDisplayList&, CDisplayListScene*) {}

// --- drawing the frame ----------------------------------------------------

void CBaseView::renderDisplayList(CDisplayList& list) {
    renderStats.reset();
    list.draw();
}

void CBaseView::renderScenes(CDisplayList&) {}
void CBaseView::renderOneScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::beginRenderRTTScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderRTTScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::endRenderRTTScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderLitScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::beginRenderMainScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderMainScene(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderLitSceneOpaqueGen2(SDisplayListCallbackInfo&, CDisplayList&) {}
void CBaseView::renderLitSceneTransparentGen2(SDisplayListCallbackInfo&, CDisplayList&) {}
void CBaseView::renderLitSceneGen2(CDisplayList&, CDisplayListScene*) {}
void CBaseView::renderShadowSceneGen2(CDisplayList&, CDisplayListScene*) {}
void CBaseView::setupNodeGen2(SDisplayListCallbackInfo&) {}
bool CBaseView::beginRenderNodeShadowGen2(SDisplayListCallbackInfo&, CDisplayListScene*) {
    return false;
}
void CBaseView::endRenderNodeShadowGen2(SDisplayListCallbackInfo&) {}
void CBaseView::renderNodeShadowOnSetGen2(SDisplayListCallbackInfo&, CDisplayListScene*) {}

void CBaseView::renderDisplayList2D(CDisplayList& list) {
    // The list's queue-order drawing includes its 2-D nodes for now.
}
