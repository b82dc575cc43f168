// The GX back end: the screen and frame presentation, the primitive and state
// operations bound into the back-end table, and the state they keep.
#pragma once

#include "core/remheap.h"
#include "render/mini3d.h"
#include "sdk/gx.h"

#include <cstdint>

class CVertexDesc;
struct SAPITexture;
struct SAPITextureFormat;
struct SGCPacketHeader;
class CInStream;
struct OSFontHeader;

// --- screen and frame presentation ----------------------------------------------

// Sets up the television mode, the frame buffers and GX; called once by the
// entry before anything is drawn.
int setupScreen();
int APIDLLinit(char* error);
int APIDLLkill();
int APIDLLinitCard(int card, const void* displaySettings, char* error);
int APIDLLtoggle();
int APIDLLfinishDMA();
int APIDLLbeginScene();
int APIDLLendScene();
void setupGX(bool full);
int wiiReInit(bool full);
void setQuickClear(uint8_t on);
bool getQuickClear();
GXRenderModeObj* getGXRenderModeObj();
// Gives the platform's own screens (the disc errors, the movies, the HOME
// Button Menu, the loading indicator, the system font's text) the renderer's
// side of their drawing (platform/system_screen.h).
void registerSystemScreenRenderer();
bool checkProgressiveMode();
void gxBreakPtCallback();
void viPreRetraceCallback(u32 retraceCount);

// A frame handed to the graphics processor and not yet finished.
struct SFrameInfo {
    void* writePointer; // the FIFO's write pointer when the frame was queued
    int32_t frameBufferIndex;
    int32_t frameNumber;
};
SFrameInfo* getCurrentFrame(); // the oldest queued frame, or null

extern SFrameInfo frameInfoList[2];
extern int frameInfoQueueTop, frameInfoQueueBottom, framesInQueue;
extern int currentFrameNumber, lastFrameRendered;
extern int nextFrameBufferToCopyTo, nextFrameBufferToDisplay;
extern uint8_t frameReadyForDisplay, shouldSetBreakpoint;
extern u32 lastRetraceCount;
extern int enableVSync;
extern uint8_t gLockTo30Hz, enableQuickClear, forceStateChanges;
extern int rendgcInitialized;
extern OSMutex renderMutex; // recursive
extern float screenSizeX, screenSizeY, screenScaleX, screenScaleY, scaleX, scaleY;
extern int pixelsX, pixelsY, overScanY;
extern void* fifoBuffer;
extern void* frameBuffer[2];
extern int frameBufferSize;

// CPU-skinned vertices of the frames still in flight.
struct SSkeletalRenderCacheEntry {
    int32_t frameNumber;
    void* block; // in skeletalHeap; null when the entry is free
    int32_t boneCacheID;
    const void* source;
};
constexpr int kSkeletalCacheEntries = 512;
extern void* skeletalHeapMemory;
extern CRemoteHeap skeletalHeap;
extern SSkeletalRenderCacheEntry skeletalRenderCacheEntries[kSkeletalCacheEntries];
extern int lastEntryIndex, currentFramesLoad;

// --- primitive and state operations ------------------------------------------------

// The vertex kind of a back-end draw; selects the GX vertex descriptor.
enum EWiiVertexType {
    eWiiVertexTypeSVertex = 0,
    eWiiVertexTypeD3DL = 1,
    eWiiVertexTypeBasis = 2,
    eWiiVertexTypeIndex8 = 3,  // position, normal, texture coordinate by 8-bit indices
    eWiiVertexTypeIndex16 = 4, // the same by 16-bit indices
    eWiiVertexTypePacket = 5,  // a render packet described by its header
};

int APIDLLpolyListV(const SVertex* v, int n, const unsigned short* idx, int polys, int flags);
int APIDLLpolyListD3DL(const SD3DLVertex* v, int n, const unsigned short* idx, int polys, int flags);
int APIDLLpolyListD3DTL(const SD3DTLVertex* v, int n, const unsigned short* idx, int polys, int flags);
int APIDLLpolyListBasis(const SVertexBasis* v, int n, const unsigned short* idx, int polys, int flags);
int APIDLLquadList(const CVertexDesc* desc, const void* v, int n, int flags);
int APIDLLlineListD3DL(const SD3DLVertex* v, int n, int flags, bool strip);
int APIDLLdrawSprite(const int* src, const int* dst, int flags);
int APIDLLdrawSpriteFloat(const float* src, const float* dst, int flags);
int APIDLLsetViewport(int x, int y, int width, int height);
int APIDLLsetProjection(int mode, float sx, float sy, float nearPlane, float farPlane);
int APIDLLsetTransform(const SViewStack* frame);
int APIDLLsetConstantColor(unsigned int argb, float a, float r, float g, float b);
int APIDLLsetOpacity(float alpha);
int APIDLLsetAmbientLightColor(float r, float g, float b);
int APIDLLsetLightColor(int light, float r, float g, float b);
int APIDLLsetMaxSpecularPower(float power);
int APIDLLsetOmniLight(const CVector* pos, float radius, float r, float g, float b);
int APIDLLenableLighting(int on);
int APIDLLsetFog(unsigned int rgb, float r, float g, float b, float start, float end, float maximum);
int APIDLLsetSrcBlend(int blend);
int APIDLLsetDestBlend(int blend);
int APIDLLsetZCmpFunc(int func);
int APIDLLsetAlphaRef(int ref);
int APIDLLsetMultiTextureBlend(int mode);
int APIDLLenableCulling(int mode);
int APIDLLenableClipping(int on);
void setupScreenSpaceOrthoMatrix();
void setNormalizedProjection();

// Back-end state; most of it reaches GX through the render-state set-up.
extern GXColor constantColor;
extern GXColor ambientLightColor;
extern float lightR[8], lightG[8], lightB[8];
extern CVector directionalLightVector[8];
extern uint32_t directionalLightsChanged;
extern float specularShininess;
extern float omniRadius, omniLightColorR, omniLightColorG, omniLightColorB;
extern int omniLightScaleFactor;
extern GXColor fogColor;
extern float fogMin, fogMax;
extern uint8_t enableFog, fogModeChanged, enableLighting;
extern GXBlendFactor srcBlend, destBlend;
extern GXBlendMode blendMode;
extern GXCompare zCompare;
extern int alphaCompare;
extern uint8_t forceZBufferOff;
extern int multiTextureBlendMode;
extern float glowStrength; // the glow map's strength (0..255); nothing sets it on this console
extern float zMin, zMax;
extern Mtx44 perspectiveProjectionMatrix, orthoProjectionMatrix, screenSpaceOrthoProjectionMatrix;
extern int desiredProjectionMode;
extern Mtx posMatrix[2], nrmMatrix[2];
extern Mtx textureMatrix;
extern uint8_t reloadMatrices;
extern float windowX1, windowY1;

// --- render-state set-up ------------------------------------------------------------

// Render flags of a draw (the first argument of setRenderStates).
constexpr int kRenderFog = 0x08, kRenderBlend = 0x20, kRenderDepthTest = 0x40, kRenderDepthWrite = 0x80;

// Sends GX the state of the draw to come: blending, fog, depth, the stages'
// textures, the texture-coordinate generators and the TEV program, lights,
// colour channels and colours, the vertex descriptor of `vertexType` and the
// matrices, each group only when it differs from what was last sent
// (everything after forceStateChanges).
// `header` describes a render packet (vertex type 5) and is null otherwise.
void setRenderStates(int flags, int vertexType, const SGCPacketHeader* header);
// The arguments of the last call, as given.
struct SRenderStatesCall {
    int flags;
    int vertexType;
    const SGCPacketHeader* header;
};
extern SRenderStatesCall lastRenderStates;
extern GXVtxDescList vtxDescList[5][27];

// --- skinned vertices -------------------------------------------------------------

// CPU-skins a checked skinned packet block (see checkSkinnedBlock) by the bone
// list and draws it: from the skeletal render cache when CMini3D::boneCacheID
// names an entry made this frame, else transformed, cached when the frame's
// budget allows, or sent vertex by vertex. Returns 0 when nothing was drawn
// (over 4096 vertices, or a bone number at or beyond boneCount).
int APIDLLpolyListGCBoneVertex(void* data, int vertexCount, unsigned short* indices, int triangleCount,
                               const CWiiBoneXForm* bones, int boneCount, int flags);
// The vertices a skinned packet may hold (the temporary buffer's float vertices).
constexpr int kMaxSkinnedVertices = 4096;
// The most skinned vertex bytes one frame adds to the cache.
constexpr int kSkeletalFrameBudget = 0x180000;

// --- textures, stages and render targets -----------------------------------------

// Data the graphics processor reads (palettes, texels) is big-endian.
inline void storeBE16(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8), b[1] = static_cast<uint8_t>(v);
}
inline void storeBE32(void* p, uint32_t v) {
    storeBE16(p, static_cast<uint16_t>(v >> 16));
    storeBE16(static_cast<uint8_t*>(p) + 2, static_cast<uint16_t>(v));
}

// One hardware texture slot: texel and palette memory in MEM2 and the GX
// objects made the first time the slot is loaded into a map.
class CTexture {
public:
    void* texelData = nullptr; // 64-byte aligned; null when none
    void* palette = nullptr;
    GXTexObj* gxTexture = nullptr;
    GXTlutObj* gxPalette = nullptr;
    uint16_t width = 0, height = 0;
    int32_t type = 0;
    uint8_t ownsMemory = 0;
    uint16_t mipLevels = 0;
    uint32_t dataSize = 0; // texel bytes of every level rounded up to 32; 0 marks a free slot
    uint32_t paletteSize = 0;

    CTexture() = default;
    void allocate(const SAPITextureFormat* format, int noMemory);
    void upload(const void* data, const void* second, const void* paletteData);
    void update(const void* data, const void* paletteData);
    // Makes the GX objects when needed, loads the palette into paletteSlot and
    // the texture into the map with the wrap modes.
    void load(int map, int paletteSlot, int wrapS, int wrapT);
    void kill();
    void unload();
    void invalidate();
    void reset();
};
constexpr int kTextureSlots = 2048;
constexpr int kTextureStages = 36;
constexpr int kTextureMaps = 8;
constexpr int kNoTextureMap = 255;
extern CTexture textureList[kTextureSlots];
extern CTexture* desiredTexture[kTextureStages]; // the texture selected into each stage, or null
extern CTexture* lastTexture[kTextureMaps];      // the texture last loaded into each GX map
extern uint8_t textureStageMapID[kTextureStages];
extern uint8_t clampModeS[kTextureStages], clampModeT[kTextureStages];
extern uint8_t clampModeChanged;
extern float texMat2x4[2][4];
extern uint8_t texMat2x4IsIdentity;
extern int gUsePlanarReflectionUVMapping;
extern CTexture memoryTextureRecord; // the in-place memory texture
extern CTexture systemFontTexture;   // the console font sheet
constexpr int kTemporaryTLUTs = 16;
extern uint16_t temporaryTLUT[kTemporaryTLUTs][16]; // big-endian RGB5A3 entries
extern int lastTLUT;
// Clears the stage and map records (setupGX).
void resetTextureStageTables();

// Render targets.
constexpr int kRenderTextureRecords = 10;
extern CTexture renderTextureList[kRenderTextureRecords];
extern int renderTextureCount;
extern void* renderTexturePoolPtr;
extern int curRenderTextureSlot; // -1 when not rendering to a texture
extern int frameBufferSaveTextureSlot, frameBufferCopyTextureSlot;
int roundUpToPowerOf2(int n);
void renderQuad(float x1, float y1, float x2, float y2, float z, float s1, float t1, float s2, float t2,
                CTexture* texture);

int APIDLLclear(int what, unsigned int color);
int APIDLLallocateTexture(const SAPITextureFormat* format, int noMemory);
int APIDLLregisterTexture(int slot, void* data);
int APIDLLunregisterTexture(int slot);
int APIDLLuploadTexture(int slot, const SAPITexture* texture);
int APIDLLselectTexture(int slot, int stage);
int APIDLLfreeTexture(int slot);
int APIDLLsetTextureTransform(float* matrix, int index);
int APIDLLresetTextureCache();
int APIDLLcreateSpecialTextures();
int APIDLLfreeSpecialTextures();
int APIDLLdisableTextureStage(int stage);
int APIDLLsetTextureClamp(int bits, int stage);
int APIDLLbeginRenderToTexture(int target, int flags);
int APIDLLendRenderToTexture();
int APIDLLselectRenderTexture(int target, int stage);
int APIDLLcopyBackBufferToRenderTexture(int target, float left, float top, float right, float bottom);
int APIDLLsetClut(int count, int unused, void* colours);
int APIDLLsetMemoryTextureInPlace(int unused, void* data, int width, int height);
// Binds the console font sheet on stage 0.
void selectSystemFont(void* image, OSFontHeader* header, int map);
// Reads a texture's GX payload (after its ".tex" header) into the slot and
// uploads it; a short read is fatal.
void loadOptimizedTextureGC(int slot, const SAPITexture* texture, CInStream& in, int type);
// The asynchronous form: the first call sizes and allocates the request's
// buffer, the second uploads it and frees it.
struct SAsyncLoadRequest;
void loadOptimizedTextureGC(int slot, const SAPITexture* texture, SAsyncLoadRequest& request, int type);

// --- materials ---------------------------------------------------------------------------

class CMaterialGen2;
// The switches of the selected material that the render-state set-up reads.
extern uint8_t materialUseVertexColor, materialUseVertexAlpha, materialUseFoliageLighting;
extern float materialEmbossTexelOffset;
extern uint32_t materialUVChannels;
// Takes the material's switches; null restores the defaults (vertex colour and
// alpha on, no foliage lighting, emboss offset 4, UV word 0).
void APIDLLselectMaterial(const CMaterialGen2* material);

// The direction turned by the rotation of position matrix 0; straight along z
// is nudged off it, (0, 0.01, 0.99) normalised.
CVector getViewLightDirection(CVector& direction);
// The 3 x 4 GX matrix whose row r is column r of the row-vector 4 x 4 `in`.
void markMatrixToGCMatrix(float* out, const float* in);
