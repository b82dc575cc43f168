// The immediate-mode renderer's model transform and the debug crosses.

#include "render/editor_tools.h"
#include "render/mini3d.h"

// Holds a single current model transform: instance replaces the matrix and offset outright, and
// instanceDepth counts the calls still open.
CVector CMini3D::origin{0.0f, 0.0f, 0.0f};
CMatrix CMini3D::instanceMatrix;
CVector CMini3D::instanceOffset{0.0f, 0.0f, 0.0f};
int32_t CMini3D::instanceDepth;

void CMini3D::setOrigin(const CVector& o) {
    origin = o;
}

void CMini3D::instance(const CMatrix& orient, const CVector& offset) {
    instanceMatrix = orient;
    instanceOffset = offset;
    ++instanceDepth;
}

// An extra restore is harmless to the count, which stops at zero.
void CMini3D::instanceRestore() {
    if (instanceDepth > 0) --instanceDepth;
    instanceMatrix.identity();
    instanceOffset.zero();
}

void CEditorTools::drawAnX3D(const CVector&, int) {
    ++crossesDrawn;
}
