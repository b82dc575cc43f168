// The lake's water.

#include "fish/water.h"
#include "render/mini3d.h"

CWater* gWater;

bool CWater::loadBinary(const char*, String&) {
    return true;
}

bool CWater::isCameraUnderwater() {
    cameraPosition = CMini3D::getViewPosition();
    // The comparison is strict: a camera exactly at surfaceHeight counts as above water.
    return cameraPosition.y < surfaceHeight;
}
