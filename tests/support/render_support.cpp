// Binds the renderer once per process, and gives it the texture table and the
// stock textures.

#include "tests/support/render_support.h"
#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/vi.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/texture_writers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Whether the white texture untextured drawing selects still holds its slot: a
// test may have emptied the table (as a level's end does) or taken it down (as
// the shutdown does) since the stock textures were cached.
bool stockTexturesCached() {
    if (!slotList) return false;
    textureStruct white;
    CMini3D::getWhiteTexture(&white);
    const int s = white.slotIndex;
    // Without its file the white texture's slot stays empty.
    return s >= 1 && s < slotCountUsed &&
           (!slotList[s].name[0] || std::strcmp(slotList[s].name, white.name) == 0);
}

} // namespace

void bindRenderer() {
    if (!APImode) {
        VIInit();
        setupScreen();
        CMini3D::init();
        DynamicString error;
        ASSERT_EQ(CMini3D::setAcceleration(error), 1) << error.c_str();
    } else if (stockTexturesCached()) {
        return;
    }
    // The start-up's texture table and stock textures (the white texture
    // untextured drawing selects; without its file the slot stays empty).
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

void writeStockMaterials(testsupport::TestDisc& disc) {
    const testsupport::MtbMaterial stock;
    for (const char* name :
         {"white_diffuse", "white_self_illuminated", "black", "heinous", "texture_diffuse"})
        disc.write((std::string("materials\\stock\\") + name + ".mtb").c_str(), testsupport::buildMtb(stock));
}

void bindRendererForScreenDrawing() {
    bindRenderer();
    APImode = 1;
    CMini3D::scale2D = 1;
    CMini3D::z2d = 3.0f;
    CMini3D::setValidStates();
}

void viewFromTheOrigin() {
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f, eZoomFit4x3);
    CMini3D::setViewPosition(CVector(0, 0, 0));
    CMini3D::setViewOrientation(kZeroEulerAngles);
    CMini3D::setOrigin(CVector(0, 0, 0));
}
