// Binds the renderer once per process.

#include "tests/support/render_support.h"
#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/vi.h"

#include <gtest/gtest.h>

void bindRenderer() {
    if (APImode) return;
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    ASSERT_EQ(CMini3D::setAcceleration(error), 1) << error.c_str();
    // The start-up's texture table and stock textures (the white texture
    // untextured drawing selects; without its file the slot stays empty).
    if (!slotList) initTexture(2048);
    CMini3D::cache2DTextures();
}
