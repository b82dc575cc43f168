// The renderer's immediate-mode front end: frames, the view and its matrix
// stack, render states and primitive lists. Every state is kept here and
// forwarded to the back end through its table of operations.
#pragma once

#include "core/dirmat.h"
#include "core/xform.h"
#include "sdk/os.h"

#include <cstddef>
#include <cstdint>

class String;
class CStrList;
class CVertexDesc;
struct SAPITextureFormat;
struct textureStruct;

// --- vertex records -------------------------------------------------------------

// An unlit vertex.
struct SVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// A pre-lit vertex.
struct SD3DLVertex {
    float x, y, z;
    uint32_t reserved;
    uint32_t color; // 0xAARRGGBB
    uint32_t specular;
    float u, v;
};
// A screen-space vertex: pixels of the 640 x 480 space, depth and 1 / depth.
struct SD3DTLVertex {
    float sx, sy, sz, rhw;
    uint32_t color; // 0xAARRGGBB
    uint32_t specular;
    float u, v;
};
// A vertex with a tangent basis for bump mapping.
struct SVertexBasis {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
    float s[3]; // first basis vector
    float t[3]; // second basis vector
    float u2, v2;
    uint32_t color;
};
static_assert(sizeof(SVertex) == 32 && offsetof(SVertex, nx) == 12 && offsetof(SVertex, u) == 24);
static_assert(sizeof(SD3DLVertex) == 32 && offsetof(SD3DLVertex, color) == 16 &&
              offsetof(SD3DLVertex, u) == 24);
static_assert(sizeof(SD3DTLVertex) == 32 && offsetof(SD3DTLVertex, color) == 16 &&
              offsetof(SD3DTLVertex, u) == 24);
static_assert(sizeof(SVertexBasis) == 68 && offsetof(SVertexBasis, nx) == 12 &&
              offsetof(SVertexBasis, u) == 24 && offsetof(SVertexBasis, s) == 32 &&
              offsetof(SVertexBasis, t) == 44 && offsetof(SVertexBasis, u2) == 56 &&
              offsetof(SVertexBasis, color) == 64);

// A skinned vertex; the skinned path reads it, this layer only passes it on.
struct SBoneVertex;

// One bone's matrix as the skinned transform reads it: three rows of four,
// the translation in the fourth column.
struct CWiiBoneXForm {
    float m[3][4];
};
static_assert(sizeof(CWiiBoneXForm) == 48);

// A bone palette: a count, then that many bone indices.
struct SBonePalette {
    int32_t count;
    int32_t index[1]; // `count` entries
};

// A point carried to the screen: camera position, outcode, and for an inside
// point 1 / depth and the screen position.
struct STVertex {
    float x, y, z;
    int code;
    float rhw;
    float sx, sy;
};
// The same with what a lit vertex carries, interpolated when clipped.
struct STLVertex : STVertex {
    float r, g, b, a; // colour channels as floats
    float sr, sg, sb, sa;
    float u, v;
};

// --- the view ---------------------------------------------------------------------

// A plane a x + b y + c z + d = 0.
struct SClipPlane {
    float a, b, c, d;
    float dot(float x, float y, float z) const { return a * x + b * y + c * z + d; }
    // The plane through p0, p1, p2 (x scaled by invAspect1, y by invAspect2),
    // its normal (p1 - p0) x (p2 - p1) normalised.
    void compute(const CVector& p0, const CVector& p1, const CVector& p2);
};

// One frame of the matrix stack.
struct SViewStack {
    float m[3][3];        // local to camera, zoom folded into columns 0 and 1; row i is local axis i
    CVector e;            // the camera position in local coordinates
    CVector t;            // the camera-space translation, -e M
    float localToCam[16]; // the same without the zoom, row vectors, t in row 3: what the back end loads
};

// Zoom methods of setZoom.
enum EZoomMethod { eZoomFit4x3 = 0, eZoomHorizontal = 1, eZoomVertical = 2 };

// The five render counters of a frame.
struct SRenderStats {
    int32_t polygons;
    int32_t vertices;
    int32_t batches;
    int32_t textureSelections;
    int32_t texels;
    void reset() { polygons = vertices = batches = textureSelections = texels = 0; }
};

using ESourceBlend = int;
using EZCmpFunc = int;
using EFillMode = int;

class CMini3D {
public:
    // --- frames --------------------------------------------------------------
    static int init();
    static void kill();
    static int setAcceleration(String& error);
    static void restoreVideoMode();
    static void setValidStates();
    static bool isOkToRender();
    static void beginScene();
    static void endScene();
    static void clear(int flags);
    static void finishDMA();
    static void toggle();

    static void beginThreadsafe() { threadSafeMode = true; }
    static void endThreadsafe() { threadSafeMode = false; }
    static int lockMutex();
    static void unlockMutex();

    // --- view and projection -------------------------------------------------
    static void setViewPosition(const CVector& p);
    static CVector getViewPosition() { return {vx, vy, vz}; }
    static void setViewOrientation(const CMatrix& m);
    static void setViewOrientation(const CEulerAngles& a);
    static CEulerAngles getViewOrientation() { return {vp, vh, vb}; }
    static void getViewOrientation(CMatrix* out);
    static void setOrigin(const CVector& o);
    static CVector getOrigin();
    static void setZoom(float zoom, EZoomMethod method);
    static void setFocalLength(float f, EZoomMethod method);
    static void setZoomValues(float x, float y);
    static void setNearFarClippingPlane(float nearPlane, float farPlane);
    static void setProjectionMode(int mode) { projectionMode = mode; }
    static void setWindow(float x1, float y1, float x2, float y2);
    static void getWindow(float* x1, float* y1, float* x2, float* y2);
    static float getPixelAspectRatio();
    static float getRenderTargetAspectRatio();
    static float getWindowAspectRatio();
    static void getOrientationForCubeMapFace(int face, CMatrix* out);
    static void setCustomClipPlaneEnable(int plane, bool on);
    static void setCustomClipPlane(int plane, const CVector& normal, float d);

    // --- matrix stack ----------------------------------------------------------
    static void instance(const CMatrix& r, const CVector& p);
    static void instance(const CEulerAngles& a, const CVector& p);
    static void instance(const CXForm& x);
    static void translate(const CVector& p);
    static void instanceRestore();
    static const float* getObjectToWorldMatrix();
    static const float* getWorldToObjectMatrix();
    static const float* getObjectToLightMatrixWithProjection();
    static void setWorldToLightMatrix(const float* worldToLight, const float* projection, float w,
                                      float unused);
    static void loadMatrix();

    // --- visibility ------------------------------------------------------------
    static float rotateZ(const float* p);
    static int returnCode(const float* p);
    static void rotatePoint(const float* p, STLVertex* out);
    static void rotatePoint(const float* p, STVertex* out);
    static float getPixelHeight(float size, const float* p);
    static int checkSphereVis(const float* centre, float radius);
    static int setClipping(const CVector& min, const CVector& max);
    static int setClippingWithFog(const CVector& min, const CVector& max) { return setClipping(min, max); }
    static void enableClipping();
    static void disableClipping();
    static int getClipEnable() { return clipFlag; }

    // --- render states ---------------------------------------------------------
    static void setSrcBlend(ESourceBlend f);
    static void setDestBlend(int f);
    static void setOpacity(float a);
    static void setARGB(unsigned int argb);
    static void setARGB(float a, float r, float g, float b);
    static void setRGB(unsigned int rgb);
    static void setAlphaRef(int ref);
    // Unless force is set, the underwater fog (when the water says the camera
    // is under its surface) replaces the fog asked for.
    static void setFog(int r, int g, int b, float min, float max, float maxValue, bool force);
    // The lake's water registers this at start-up: true, with its fog in the
    // arguments, while the camera is under the water's surface.
    static bool (*underwaterFog)(int& r, int& g, int& b, float& min, float& max, float& maxValue);
    static unsigned int getFogColor();
    static void setFillMode(EFillMode m);
    static void setZCmpFunc(EZCmpFunc f);
    static void setDepthBias(float bias);
    static void setCullMode(int mode);
    static void setLightEnable(int on);
    static void setAmbientLight(float r, float g, float b);
    static void setAmbientLight(float grey) { setAmbientLight(grey, grey, grey); }
    static void getAmbientLight(float* r, float* g, float* b);
    static void setLightVector(const CVector& d, int i);
    static CVector getLightVector(int i);
    static void setLightColor(float r, float g, float b, int i);
    static void getLightColor(float* r, float* g, float* b, int i);
    // Inline: the back end asks it of every light at every draw. A light is
    // active while its direction is not zero, kept as a bit beside the
    // direction by setLightDirection, the one writer of iLightDir.
    static bool isLightActive(int i) {
        if (i < 0 || i >= 8) badActiveLightIndex();
        return (activeLightBits >> i) & 1u;
    }
    [[noreturn]] static void badActiveLightIndex();
    static void setOmniLight(const CVector& pos, float radius, float r, float g, float b);
    static void setOmniLight(const CVector& pos, float radius, unsigned int rgb);
    static CVector getOmniPosObjectSpace();
    static void setMaxSpecularPower(float p);
    static void setShaderGPRAllocation(int n);
    static void setClut(int count, int unused, void* colours);
    static void setupFlags();
    // The polygon flags with blending (0x20) and fog (0x08) added as switched on.
    static int getPolyFlags();
    static float getNext2DZ();
    static void* alloc32(int n);
    static void free32(void* p);

    // --- the texture cache (render/texture.cpp) ---------------------------------
    static bool cacheTexture(textureStruct* tex, String& error, CStrList& warnings);
    static void cacheTextureUngracefully(textureStruct* tex);
    static void releaseTexture(textureStruct* tex);
    static void removeTextureFromCache(textureStruct* tex);
    static int getTextureFormat(textureStruct* tex, SAPITextureFormat* out);
    static void cacheTextureHeader(textureStruct* tex);
    static bool cacheTextureHeader(SAPITextureFormat* format, textureStruct* tex, String& error,
                                   CStrList& warnings);
    static void loadStreamingTexture(textureStruct* tex, unsigned char* data);
    static void freeStreamingTexture(textureStruct* tex);

    // --- texture stages, stock textures and render targets ---------------------
    static void texture(textureStruct* tex, int stage);
    static void selectWhiteTexture(int stage);
    static void selectBlackTexture(int stage);
    static const char* getWhiteTexture(textureStruct* out);
    static const char* getBlackTexture(textureStruct* out);
    static void cache2DTextures();
    static void disableTextureStage(int stage);
    static void invalidateTextureStage(int stage);
    static void setMultiTextureBlend(int mode);
    static void setTextureClamp(int bits, int stage);
    static void setTextureTransform(float* matrix, int index);
    static void setDefaultMaterialStates();
    static void memoryTexture(int unused, void* pixels, int width, int height);
    static void resetTextureCache();
    static void createSpecialTextures();
    static void freeSpecialTextures();
    static void beginRenderToTexture(int target, int flags);
    static void endRenderToTexture();
    static void selectRenderTexture(int target, int stage);
    static void copyBackBufferToRenderTexture(int target, float x1, float y1, float x2, float y2, int blend);
    static void renderRenderTextureToScreen(int target);
    static void endCubeMapRender();
    static void endShadowMapRender();
    static void endShadowCubeRender();
    static bool textureTransformActive;                  // a texture transform may be set on some stage
    static int renderToTextureNumber;                    // the target being drawn into
    static float rttWinX1, rttWinY1, rttWinX2, rttWinY2; // the window when it began

    // --- the stock materials -------------------------------------------------------
    static void selectWhiteDiffuseMaterial();
    static void selectWhiteSelfIlluminatedMaterial();
    static void selectBlackMaterial();
    static void selectHeinousMaterial();

    // --- primitives --------------------------------------------------------------
    static void polyList(const SVertex* v, int n, const unsigned short* idx, int polys);
    static void polyList(const SD3DLVertex* v, int n, const unsigned short* idx, int polys);
    static void polyList(const SD3DTLVertex* v, int n, const unsigned short* idx, int polys);
    static void polyList(const SVertexBasis* v, int n, const unsigned short* idx, int polys);
    static void polyList(const SBoneVertex* v, int n, const unsigned short* idx, int polys);
    static void quadList(const CVertexDesc* desc, const void* v, int n);
    static void lineList(const SD3DLVertex* v, int n, bool strip);
    static void drawSprite(const int* src, const int* dst, int flags);
    static void line(const CVector& a, const CVector& b);
    static void boxFill(int x1, int y1, int x2, int y2);
    static void boxOutline(int x1, int y1, int x2, int y2);
    static void setBoneMatrixPalette(const CXForm* bones, int count, const SBonePalette* palette,
                                     const CVector* pivots);
    static void lightPoint(const SVertex* v, float* out);
    static float fogPoint(const STLVertex* v);

    // --- frame and thread state ------------------------------------------------------
    static SRenderStats stats;
    static float z2d;
    static bool threadSafeMode;
    static OSMutex mutex;
    static void* currentOwnerThread;
    static void* defaultOwnerThread;
    static bool idleCheckOnToggle;
    static void* tempVertexBuffer;
    static int tempVertexBufferBytes; // the scratch buffer's size, 0 while there is none
    static int wideScreenFlag;
    static int inCubeMapRender, renderToTextureFlag, inShadowMapRender, inShadowCubeRender;

    // --- view state ------------------------------------------------------------------
    static float vx, vy, vz;
    static float vp, vh, vb;
    static CMatrix vm;     // vm1 .. vm9
    static float im[3][3]; // im1 .. im9: inverse of the zoomed orientation
    static float cameraToWorld4x4[16];
    static float zoomX, zoomY, invAspect1, invAspect2;
    static float nearClip, farClip;
    static int projectionMode;
    static float winX1, winY1, winX2, winY2;
    static float screenSizeX, screenSizeY, screenCenterX, screenCenterY;
    static float scale2D;
    static SViewStack viewStack[5];
    static SViewStack* vptr;
    static int iptr;
    static int matricesValid;
    static int newMatrixFlag;
    static float objectToWorld4x4[16], worldToObject4x4[16];
    static float worldToLight4x4[16], worldToLightWithProjection4x4[16], objectToLightWithProjection4x4[16];
    static SClipPlane rightClipPlane, leftClipPlane, topClipPlane, botClipPlane;
    static const CVector cubeFaceDirectionTable[6];
    static int clipFlag;

    // --- render state ------------------------------------------------------------------
    static int polyFlag, basePolyFlag;
    static int blendFlag;
    static int srcBlend, destBlendFlag;
    static int fogFlag;
    static int alphaRef;
    static float constantColorA, constantColorR, constantColorG, constantColorB;
    static unsigned int constantColorARGB;
    static float fogRed, fogGreen, fogBlue;
    static float fogMin, fogMax, fogMaxValue, invFogMaxMin;
    static int zCmpFunc;
    static int fillMode;
    static int cullMode;
    static float depthBias;
    static int useLighting;
    static float ambientRed, ambientGreen, ambientBlue;
    static CVector iLightDir[8];    // written only through setLightDirection
    static uint8_t activeLightBits; // bit i: iLightDir[i] is not zero
    static void setLightDirection(int i, const CVector& d) {
        iLightDir[i] = d;
        const uint8_t bit = static_cast<uint8_t>(1u << i);
        activeLightBits =
            static_cast<uint8_t>(d != kZeroVector ? activeLightBits | bit : activeLightBits & ~bit);
    }
    static float lightRed[8], lightGreen[8], lightBlue[8];
    static CVector wOmniPos, bOmniPos;
    static bool allowMaterialRenderStateChanges;
    static int savePolyType, saveCullMode, saveLightEnable;
    static constexpr int kMaxBones = 100;
    static CWiiBoneXForm theBoneList[kMaxBones];
    static int theBoneCount;
    static const CXForm* kludgeBoneList;
    static int kludgeBoneCount;
    static const SBonePalette* kludgeBonePalette;
    static int boneCacheID;
    static void* vertexList;    // the software path's vertex list, made on first use
    static int mtb;             // the multitexture blend mode
    static int currentSlot[36]; // the texture-cache slot bound on each stage, 0 for none

private:
    static void rebuildFrame(SViewStack& f);
    static void pushFrame();
    static void cameraPoint(const float* p, float* c);
    static void lineListSoftware(const SD3DLVertex* v, int n, bool strip);
};

extern CMini3D our3D;
extern int APImode; // 1 while a back end is bound
// The world's streaming heap while one exists: the largest block of packet
// memory the renderer knows of. Null otherwise.
extern void* gBigHeap;

extern uint32_t gFrameNumber;          // +1 per presented frame
extern uint32_t gTextureFrame;         // texture-use clock, +1 per presented frame
extern int PIXX, PIXY;                 // screen size in pixels
extern int winX1, winY1, winX2, winY2; // the window in whole pixels, right and bottom inclusive

// Render-state globals handed to the back end with each primitive.
extern int gOpacity;
extern unsigned int scolor;
extern int fogRed, fogGreen, fogBlue;
extern unsigned int theFogColor32;
extern int gPolyFlag, gPolyMRGLFlag, gDestBlendFunction;
extern bool gSpecMapFlag; // whether materials use their specular maps

// Float to int truncating towards zero, saturating at the ends (NaN gives 0).
int saturatingInt(float f);

// The 2-D layer's start-up and shut-down (nothing to do here).
void init2d();
void kill2d();

// The console font hooks of the bitmap fonts: nothing is drawn.
class COSFont {
public:
    static int DrawText(const char* text, int x, int y, unsigned int color, unsigned int flags);
    static void flush();
};
