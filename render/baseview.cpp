// A view's frame: its display list built and drawn in its window.

#include "render/baseview.h"

#include "render/display_list.h"
#include "render/mini3d.h"

bool gRenderActorShadows = true;

void CBaseView::createDisplayList(CDisplayList& list) {
    list.reset();
    CMini3D::setWindow(window[0], window[1], window[2], window[3]);
}

void CBaseView::renderDisplayList(CDisplayList& list) {
    list.draw();
    renderDisplayList2D();
}
