// The back-end function table and its binding to the GX back end.

#include "render/backend_table.h"
#include "core/qestring.h"
#include "render/mini3d.h"
#include "render/wiirend.h"

// Holds the table of back-end pointers and switches it on and off. The slot list is expanded once
// to define the pointers as null and once more to empty them. initAccelerator binds the table,
// starts the back end and then hands it the display settings; killAccelerator stops the back end
// before clearing the slots. Operations without a GX version here are bound to small functions
// that return a fixed answer, so callers get a result instead of a null slot.
#define KELVANE_APIDLL_DEFINE_SLOT(name, result, params) result(*pAPIDLL##name) params = nullptr;
KELVANE_APIDLL_SLOTS(KELVANE_APIDLL_DEFINE_SLOT)
#undef KELVANE_APIDLL_DEFINE_SLOT

unsigned char isDLLLoaded;
void* lastHwnd;

namespace {

// The operations this back end does not provide but answers with a constant.
int APIDLLsetMotionBlur(float) {
    return 0;
}
int APIDLLlockFrame() {
    return 0;
}
int APIDLLunlockFrame() {
    return 0;
}
// Creating and drawing a dynamic mesh both answer -1, so no mesh number ever comes from here.
int APIDLLcreateDynamicMeshBasis(const SVertexBasis*, int, const unsigned short*, int) {
    return -1;
}
int APIDLLrenderDynamicMeshBasis(int, int) {
    return -1;
}
int APIDLLpolyListStencil(const float*, int, const unsigned short*, int) {
    return -1;
}
void APIDLLsetMatrixPalette(const float*, int) {}
int APIDLLpolyList(const void*, int, const unsigned short*, int, int) {
    return 1;
}
int APIDLLtriList(const void*, int, int) {
    return 0;
}
int APIDLLdotListD3DL(const SD3DLVertex*, int, int) {
    return 0;
}
int APIDLLdotListD3DTL(const SD3DTLVertex*, int, int) {
    return 0;
}
int APIDLLlineListD3DTL(const SD3DTLVertex*, int, int, bool) {
    return 0;
}
int APIDLLsetFillMode(int) {
    return 0;
}
int APIDLLdrawPixels(int, int, int, int, const void*) {
    return 0;
}
int APIDLLbeginCubeMapRender(int, int) {
    return 0;
}
int APIDLLendCubeMapRender() {
    return 0;
}
int APIDLLselectCubeTexture(int, int) {
    return 0;
}
int APIDLLbeginShadowMapRender(int) {
    return -1;
}
int APIDLLendShadowMapRender() {
    return -1;
}
int APIDLLselectShadowMapTexture(int, int) {
    return -1;
}
int APIDLLallocVertexBuffer(int, int) {
    return -1;
}
int APIDLLfreeVertexBuffer(int) {
    return -1;
}
int APIDLLgetVertexBuffer(int) {
    return 0;
}
int APIDLLunregisterVertexBuffer(int) {
    return -1;
}
int APIDLLallocIndexBuffer(int, int) {
    return -1;
}
int APIDLLfreeIndexBuffer(int) {
    return -1;
}
int APIDLLgetIndexBuffer(int) {
    return 0;
}
int APIDLLunregisterIndexBuffer(int) {
    return -1;
}
int APIDLLsetStencilEnable(int) {
    return 0;
}
int APIDLLsetStencilPass(int) {
    return 0;
}
int APIDLLsetStencilFunc(int, int, int) {
    return 0;
}
int APIDLLsetWaterConstants(const float*) {
    return -1;
}

// Binds by name, so the order is free. A slot without a line here, such as setGlow or
// polyListBone, stays null, and callers have to test for that.
void bindTable() {
#define BIND(name) pAPIDLL##name = APIDLL##name
    BIND(init);
    BIND(kill);
    BIND(initCard);
    BIND(toggle);
    BIND(finishDMA);
    BIND(setMotionBlur);
    BIND(beginScene);
    BIND(endScene);
    BIND(lockFrame);
    BIND(unlockFrame);
    BIND(allocateTexture);
    BIND(registerTexture);
    BIND(unregisterTexture);
    BIND(uploadTexture);
    BIND(selectTexture);
    BIND(freeTexture);
    BIND(clear);
    BIND(setViewport);
    BIND(setProjection);
    BIND(setOpacity);
    BIND(setConstantColor);
    BIND(setAmbientLightColor);
    BIND(setLightColor);
    BIND(setTransform);
    BIND(setTextureTransform);
    BIND(polyListV);
    BIND(polyListBasis);
    BIND(createDynamicMeshBasis);
    BIND(renderDynamicMeshBasis);
    BIND(polyListStencil);
    BIND(setMatrixPalette);
    BIND(polyListD3DL);
    BIND(polyListD3DTL);
    BIND(polyList);
    BIND(quadList);
    BIND(triList);
    BIND(dotListD3DL);
    BIND(dotListD3DTL);
    BIND(lineListD3DL);
    BIND(lineListD3DTL);
    BIND(resetTextureCache);
    BIND(createSpecialTextures);
    BIND(freeSpecialTextures);
    BIND(enableCulling);
    BIND(enableClipping);
    BIND(disableTextureStage);
    BIND(setTextureClamp);
    BIND(setFog);
    BIND(setFillMode);
    BIND(enableLighting);
    BIND(setOmniLight);
    BIND(drawPixels);
    BIND(setMultiTextureBlend);
    BIND(beginCubeMapRender);
    BIND(endCubeMapRender);
    BIND(selectCubeTexture);
    BIND(beginShadowMapRender);
    BIND(endShadowMapRender);
    BIND(selectShadowMapTexture);
    BIND(beginRenderToTexture);
    BIND(endRenderToTexture);
    BIND(selectRenderTexture);
    BIND(copyBackBufferToRenderTexture);
    BIND(allocVertexBuffer);
    BIND(freeVertexBuffer);
    BIND(getVertexBuffer);
    BIND(unregisterVertexBuffer);
    BIND(allocIndexBuffer);
    BIND(freeIndexBuffer);
    BIND(getIndexBuffer);
    BIND(unregisterIndexBuffer);
    BIND(setAlphaRef);
    BIND(setStencilEnable);
    BIND(setStencilPass);
    BIND(setStencilFunc);
    BIND(setSrcBlend);
    BIND(setDestBlend);
    BIND(setZCmpFunc);
    BIND(setMaxSpecularPower);
    BIND(setWaterConstants);
    BIND(drawSprite);
    BIND(drawSpriteFloat);
    BIND(setClut);
    BIND(setMemoryTextureInPlace);
#undef BIND
}

// What the drawing layer tells a back end about the screen it wants.
struct SDisplaySettings {
    int width, height, bitsPerPixel, windowed;
    void* window;
};

constexpr int kErrorSize = 256;

} // namespace

int bitsPerPixel = 32;
int gWindowedMode;
int rendererVideoCard;

int initAccelerator(void* windowHandle, String& error) {
    // A null handle keeps the earlier window, so the back end can be started again without passing
    // one.
    if (windowHandle) lastHwnd = windowHandle;
    CMini3D::resetTextureCache();
    bindTable();
    isDLLLoaded = 1;
    // Zeroed, so a back end that fails without writing a message yields an empty error string.
    char buffer[kErrorSize] = {};
    // Here 0 means failure. After a failure in either step the table stays bound and isDLLLoaded
    // stays 1 until killAccelerator is called.
    if (APIDLLinit(buffer) == 0) {
        error = buffer;
        return 0;
    }
    const SDisplaySettings settings = {PIXX, PIXY, bitsPerPixel, gWindowedMode, lastHwnd};
    if (APIDLLinitCard(rendererVideoCard, &settings, buffer) == 0) {
        error = buffer;
        return 0;
    }
    return 1;
}

void killAccelerator() {
    // The test lets this run when the table was never bound or is already empty. The call has to
    // come before the clearing below, which removes the pointer it goes through.
    if (pAPIDLLkill) pAPIDLLkill();
    isDLLLoaded = 0;
    APImode = 0;
#define KELVANE_APIDLL_CLEAR_SLOT(name, result, params) pAPIDLL##name = nullptr;
    // Uses the full list, so a newly added slot is emptied without a change here.
    KELVANE_APIDLL_SLOTS(KELVANE_APIDLL_CLEAR_SLOT)
#undef KELVANE_APIDLL_CLEAR_SLOT
}
