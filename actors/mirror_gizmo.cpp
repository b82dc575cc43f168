// The mirror and render-to-texture gizmo managers.

#include "actors/mirror_gizmo.h"

#include "render/baseview.h"

namespace {
CMirrorGizmoManager theMirrorGizmoManager;
CRTTGizmoManager theRTTGizmoManager;
} // namespace

CMirrorGizmoManager* gMirrorGizmoManager = &theMirrorGizmoManager;
CRTTGizmoManager* gRTTGizmoManager = &theRTTGizmoManager;

void registerGizmoScenes() {
    CBaseView::world.addMirrorScenes = [](CDisplayList& list) {
        return gMirrorGizmoManager->addScenesToDisplayList(list);
    };
    CBaseView::world.addRTTScenes = [](CDisplayList& list) {
        return gRTTGizmoManager->addScenesToDisplayList(list);
    };
}
