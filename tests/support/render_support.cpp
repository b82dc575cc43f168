// Binds the renderer once per process, and gives it the texture table and the
// stock textures.

#include "tests/support/render_support.h"
#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/vi.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/texture_writers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

void bindRenderer() {
    if (!APImode) {
        VIInit();
        setupScreen();
        CMini3D::init();
        DynamicString error;
        ASSERT_EQ(CMini3D::setAcceleration(error), 1) << error.c_str();
    } else if (slotList) {
        return;
    }
    // The start-up's texture table and stock textures (the white texture
    // untextured drawing selects; without its file the slot stays empty),
    // made again after a test that took the table down as the shutdown does.
    if (!slotList) initTexture(2048);
    CMini3D::cache2DTextures();
}

void bindRendererWithStockTextures(testsupport::TestDisc& disc) {
    const std::vector<uint32_t> white(16, 0xFFFFFFFFu), black(16, 0xFF000000u);
    disc.write("art/white.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, white));
    disc.write("art/_swatch_gray_000.tex", testsupport::buildTexFromPixels(3, 4, 4, 0, black));
    disc.mount();
    bindRenderer();
    CMini3D::cache2DTextures();
    CMini3D::setValidStates();
}
