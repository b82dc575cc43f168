// The back-end function table: one pointer per back-end operation, through
// which the drawing layer and the texture cache reach the GX back end. A null
// slot is an operation this back end does not have; callers skip it.
#pragma once

class CVector;
// Used by quadList alone, which takes its vertices as an untyped pointer and so needs this
// description to know their layout.
class CVertexDesc;
// Needed only for the error argument of initAccelerator, which is written on failure and left as
// it was on success.
class String;
// The source of uploadTexture, which is given the slot number separately.
struct SAPITexture;
// allocateTexture takes just this format and a flag; the picture itself follows through
// uploadTexture.
struct SAPITextureFormat;
// Its one user, polyListBone, is not bound by initAccelerator, so that slot is null and has to be
// tested before use.
struct SBoneVertex;
// Shared by the polygon, dot and line lists of the D3DL kind. The dot list is bound to a function
// that draws nothing and returns 0.
struct SD3DLVertex;
// Shared by the three D3DTL lists. Of these only polyListD3DTL reaches a drawing function; the dot
// and line versions return 0 without drawing.
struct SD3DTLVertex;
// The vertex of polyListV, which takes n vertices and an index list, with the polygon count passed
// separately from the vertex count.
struct SVertex;
// Used by polyListBasis and by createDynamicMeshBasis. The second always answers -1 here, so
// geometry of this type has to go through polyListBasis.
struct SVertexBasis;
// Goes to setTransform as a pointer to const, so the back end reads the caller's frame and does
// not change it through this slot.
struct SViewStack;

// X(name, result, parameters) for the 106 slots in their declaration order.
#define KELVANE_APIDLL_SLOTS(X)                                                                              \
    X(init, int, (char* error))                                                                              \
    X(kill, int, ())                                                                                         \
    X(initCard, int, (int card, const void* displaySettings, char* error))                                   \
    X(toggle, int, ())                                                                                       \
    X(finishDMA, int, ())                                                                                    \
    X(setMotionBlur, int, (float amount))                                                                    \
    X(beginScene, int, ())                                                                                   \
    X(endScene, int, ())                                                                                     \
    X(lockFrame, int, ())                                                                                    \
    X(unlockFrame, int, ())                                                                                  \
    X(allocateTexture, int, (const SAPITextureFormat* format, int noMemory))                                 \
    X(registerTexture, int, (int slot, void* data))                                                          \
    X(unregisterTexture, int, (int slot))                                                                    \
    X(uploadTexture, int, (int slot, const SAPITexture* texture))                                            \
    X(selectTexture, int, (int slot, int stage))                                                             \
    X(freeTexture, int, (int slot))                                                                          \
    X(clear, int, (int what, unsigned int color))                                                            \
    X(setViewport, int, (int x, int y, int width, int height))                                               \
    X(setProjection, int, (int mode, float sx, float sy, float nearPlane, float farPlane))                   \
    X(setOpacity, int, (float alpha))                                                                        \
    X(setColorWriteEnable, int, (int on))                                                                    \
    X(setConstantColor, int, (unsigned int argb, float a, float r, float g, float b))                        \
    X(setAmbientLightColor, int, (float r, float g, float b))                                                \
    X(setLightColor, int, (int light, float r, float g, float b))                                            \
    X(setTransform, int, (const SViewStack* frame))                                                          \
    X(setTextureTransform, int, (float* matrix, int index))                                                  \
    X(polyListV, int, (const SVertex* v, int n, const unsigned short* idx, int polys, int flags))            \
    X(polyListBasis, int, (const SVertexBasis* v, int n, const unsigned short* idx, int polys, int flags))   \
    X(polyListBone, int, (const SBoneVertex* v, int n, const unsigned short* idx, int polys, int flags))     \
    X(createDynamicMeshBasis, int, (const SVertexBasis* v, int n, const unsigned short* idx, int polys))     \
    X(renderDynamicMeshBasis, int, (int mesh, int flags))                                                    \
    X(polyListStencil, int, (const float* v, int n, const unsigned short* idx, int polys))                   \
    X(setMatrixPalette, void, (const float* matrices, int count))                                            \
    X(polyListD3DL, int, (const SD3DLVertex* v, int n, const unsigned short* idx, int polys, int flags))     \
    X(polyListD3DTL, int, (const SD3DTLVertex* v, int n, const unsigned short* idx, int polys, int flags))   \
    X(polyList, int, (const void* v, int n, const unsigned short* idx, int polys, int flags))                \
    X(quadList, int, (const CVertexDesc* desc, const void* v, int n, int flags))                             \
    X(triList, int, (const void* v, int n, int flags))                                                       \
    X(dotListD3DL, int, (const SD3DLVertex* v, int n, int flags))                                            \
    X(dotListD3DTL, int, (const SD3DTLVertex* v, int n, int flags))                                          \
    X(lineListD3DL, int, (const SD3DLVertex* v, int n, int flags, bool strip))                               \
    X(lineListD3DTL, int, (const SD3DTLVertex* v, int n, int flags, bool strip))                             \
    X(resetTextureCache, int, ())                                                                            \
    X(createSpecialTextures, int, ())                                                                        \
    X(freeSpecialTextures, int, ())                                                                          \
    X(enableCulling, int, (int mode))                                                                        \
    X(enableClipping, int, (int on))                                                                         \
    X(disableTextureStage, int, (int stage))                                                                 \
    X(invalidateTextureStage, int, (int stage))                                                              \
    X(setTextureClamp, int, (int bits, int stage))                                                           \
    X(setFog, int, (unsigned int rgb, float r, float g, float b, float start, float end, float maximum))     \
    X(setFillMode, int, (int mode))                                                                          \
    X(enableLighting, int, (int on))                                                                         \
    X(setOmniLight, int, (const CVector* pos, float radius, float r, float g, float b))                      \
    X(setGlow, int, (float amount))                                                                          \
    X(drawPixels, int, (int x, int y, int width, int height, const void* pixels))                            \
    X(setMultiTextureBlend, int, (int mode))                                                                 \
    X(beginCubeMapRender, int, (int face, int flags))                                                        \
    X(endCubeMapRender, int, ())                                                                             \
    X(selectCubeTexture, int, (int slot, int stage))                                                         \
    X(beginShadowMapRender, int, (int map))                                                                  \
    X(endShadowMapRender, int, ())                                                                           \
    X(selectShadowMapTexture, int, (int map, int stage))                                                     \
    X(getShadowMapTextureHandle, int, (int map))                                                             \
    X(getRenderTextureHandle, int, (int target))                                                             \
    X(copyDepthToTexture, int, (int target))                                                                 \
    X(selectDepthTexture, int, (int target, int stage))                                                      \
    X(beginShadowCubeRender, int, (int map, int face))                                                       \
    X(endShadowCubeRender, int, ())                                                                          \
    X(selectShadowCubeTexture, int, (int map, int stage))                                                    \
    X(transferDataToVolume, int, (int slot, const void* data))                                               \
    X(selectVolumeTexture, int, (int slot, int stage))                                                       \
    X(beginRenderToTexture, int, (int target, int flags))                                                    \
    X(endRenderToTexture, int, ())                                                                           \
    X(selectRenderTexture, int, (int target, int stage))                                                     \
    X(copyBackBufferToRenderTexture, int, (int target, float left, float top, float right, float bottom))    \
    X(selectDynamicTexture, int, (int slot, int stage))                                                      \
    X(beginUpdateDynamicTexture, int, (int slot))                                                            \
    X(endUpdateDynamicTexture, int, (int slot))                                                              \
    X(allocVertexBuffer, int, (int bytes, int flags))                                                        \
    X(freeVertexBuffer, int, (int buffer))                                                                   \
    X(getVertexBuffer, int, (int buffer))                                                                    \
    X(unregisterVertexBuffer, int, (int buffer))                                                             \
    X(allocIndexBuffer, int, (int bytes, int flags))                                                         \
    X(freeIndexBuffer, int, (int buffer))                                                                    \
    X(getIndexBuffer, int, (int buffer))                                                                     \
    X(unregisterIndexBuffer, int, (int buffer))                                                              \
    X(setAlphaRef, int, (int ref))                                                                           \
    X(setStencilEnable, int, (int on))                                                                       \
    X(setStencilPass, int, (int op))                                                                         \
    X(setStencilFunc, int, (int func, int ref, int mask))                                                    \
    X(setSrcBlend, int, (int blend))                                                                         \
    X(setDestBlend, int, (int blend))                                                                        \
    X(setZCmpFunc, int, (int func))                                                                          \
    X(setMaxSpecularPower, int, (float power))                                                               \
    X(setWaterConstants, int, (const float* constants))                                                      \
    X(setDepthBias, int, (float bias))                                                                       \
    X(setShaderGPRAllocation, int, (int vertexRegisters))                                                    \
    X(setShaderConstant, int, (int index, const float* value))                                               \
    X(setTextureFilterMode, int, (int stage, int mode))                                                      \
    X(drawSprite, int, (const int* src, const int* dst, int flags))                                          \
    X(drawSpriteFloat, int, (const float* src, const float* dst, int flags))                                 \
    X(setClut, int, (int count, int unused, void* colours))                                                  \
    X(setMemoryTextureInPlace, int, (int unused, void* data, int width, int height))                         \
    X(setCustomClipPlaneEnable, int, (int plane, bool on))                                                   \
    X(setCustomClipPlane, int, (int plane, const CVector* normal, float d))

// Turns one list entry into an extern pointer declaration: X(clear, int, (int what, unsigned int
// color)) becomes extern int(*pAPIDLLclear)(int what, unsigned int color). The parameter list
// keeps its own brackets in the entry, so its commas do not split it into several macro arguments,
// and an operation without parameters is written as ().
#define KELVANE_APIDLL_DECLARE_SLOT(name, result, params) extern result(*pAPIDLL##name) params;
// The same list also defines the pointers and clears them in killAccelerator, so a new entry is
// declared, defined and emptied without further work. Binding is the exception: bindTable names
// its slots one by one, and an entry without a line there stays null. Renaming an entry changes
// the pointer's name as well, which breaks the build at its callers instead of failing at run
// time. Since every slot is a separate variable that is bound by name, the order of the entries
// carries no meaning for the binding.
KELVANE_APIDLL_SLOTS(KELVANE_APIDLL_DECLARE_SLOT)
#undef KELVANE_APIDLL_DECLARE_SLOT

extern unsigned char isDLLLoaded; // 1 while the table is bound
// Passing null to initAccelerator leaves this as it was, and killAccelerator does not clear it, so
// a stop followed by a start with a null handle uses the same window again. It is stored before
// the back end is started, so it changes even when the start then fails. If no handle was ever
// given, the back end receives null in its display settings.
extern void* lastHwnd;            // the last window handle given to initAccelerator

// Binds the table and starts the back end; 1 on success, 0 with the back end's
// text in error.
int initAccelerator(void* windowHandle, String& error);
// Stops the back end and empties every slot.
void killAccelerator();

// What initAccelerator tells the back end about the screen.
extern int bitsPerPixel;
// Starts at 0 and is copied into the display settings each time initAccelerator runs. A change
// made while the back end is running is therefore not passed on by itself; set it before the call,
// or stop the back end and start it again. The same holds for bitsPerPixel, which starts at 32.
extern int gWindowedMode;
// Passed to the initCard slot as its card argument, outside the settings record. It starts at 0
// and, like the two values above, is read only while initAccelerator runs, after the init slot has
// succeeded.
extern int rendererVideoCard;
