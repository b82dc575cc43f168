// The editor tools' debug drawing.

#include "render/editor_tools.h"

void CEditorTools::drawAnX3D(const CVector&, int) {
    ++crossesDrawn;
}
