// A view's frame: its display list built and drawn in its window.

#include "render/baseview.h"

#include "render/display_list.h"
#include "render/mini3d.h"

bool gRenderActorShadows = true;
void (*CBaseView::worldDisplayList)(CBaseView&, CDisplayList&) = nullptr;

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
}

void CBaseView::renderDisplayList(CDisplayList& list) {
    list.draw();
    renderDisplayList2D();
}
