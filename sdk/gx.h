// GX: the graphics processor as the engine drives it: the command FIFO and its
// break point, vertex formats and descriptors, immediate vertices, the
// transform, viewport and projection, the pixel-engine states and the display
// copy. Nothing is drawn: every call is recorded (see host_gx.h).
#pragma once

#include "sdk/os.h"
#include "sdk/vi.h"

using Mtx = float[3][4];
using Mtx44 = float[4][4];

// ---------------------------------------------------------------------------
// Enumerations. Each has its own distinct values, stable from run to run.

enum GXPrimitive : u32 {
    GX_POINTS = 0xB8,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_QUADS = 0x80,
};

enum GXVtxFmt : u32 {
    GX_VTXFMT0 = 0,
    GX_VTXFMT1,
    GX_VTXFMT2,
    GX_VTXFMT3,
    GX_VTXFMT4,
    GX_VTXFMT5,
    GX_VTXFMT6,
    GX_VTXFMT7,
    GX_MAX_VTXFMT,
};

// Vertex attributes, in the order a vertex carries them.
enum GXAttr : u32 {
    GX_VA_PNMTXIDX = 0,
    GX_VA_POS = 9,
    GX_VA_NRM,
    GX_VA_CLR0,
    GX_VA_CLR1,
    GX_VA_TEX0,
    GX_VA_TEX1,
    GX_VA_TEX2,
    GX_VA_TEX3,
    GX_VA_TEX4,
    GX_VA_TEX5,
    GX_VA_TEX6,
    GX_VA_TEX7,
    GX_VA_MAX_ATTR,
    GX_VA_NULL = 0xFF,
};

enum GXAttrType : u32 { GX_NONE = 0, GX_DIRECT, GX_INDEX8, GX_INDEX16 };

enum GXCompCnt : u32 {
    GX_POS_XY = 0,
    GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0,
    GX_NRM_NBT = 1,
    GX_CLR_RGB = 0,
    GX_CLR_RGBA = 1,
    GX_TEX_S = 0,
    GX_TEX_ST = 1,
};

// Component types: the first five for positions, normals and texture
// coordinates, the rest for colours.
enum GXCompType : u32 {
    GX_U8 = 0,
    GX_S8,
    GX_U16,
    GX_S16,
    GX_F32,
    GX_RGB565 = 0,
    GX_RGB8,
    GX_RGBX8,
    GX_RGBA4,
    GX_RGBA6,
    GX_RGBA8,
};

struct GXVtxDescList {
    GXAttr attr;
    GXAttrType type;
};

enum GXCullMode : u32 { GX_CULL_NONE = 0, GX_CULL_FRONT, GX_CULL_BACK, GX_CULL_ALL };
enum GXClipMode : u32 { GX_CLIP_ENABLE = 0, GX_CLIP_DISABLE = 1 };
enum GXCompare : u32 {
    GX_NEVER = 0,
    GX_LESS,
    GX_EQUAL,
    GX_LEQUAL,
    GX_GREATER,
    GX_NEQUAL,
    GX_GEQUAL,
    GX_ALWAYS
};
enum GXAlphaOp : u32 { GX_AOP_AND = 0, GX_AOP_OR, GX_AOP_XOR, GX_AOP_XNOR };
enum GXBlendMode : u32 { GX_BM_NONE = 0, GX_BM_BLEND, GX_BM_LOGIC, GX_BM_SUBTRACT };
enum GXBlendFactor : u32 {
    GX_BL_ZERO = 0,
    GX_BL_ONE,
    GX_BL_SRCCLR,
    GX_BL_INVSRCCLR,
    GX_BL_SRCALPHA,
    GX_BL_INVSRCALPHA,
    GX_BL_DSTALPHA,
    GX_BL_INVDSTALPHA,
};
enum GXLogicOp : u32 { GX_LO_CLEAR = 0, GX_LO_COPY = 3, GX_LO_SET = 15 };
enum GXProjectionType : u32 { GX_PERSPECTIVE = 0, GX_ORTHOGRAPHIC };
enum GXPosNrmMtx : u32 { GX_PNMTX0 = 0, GX_PNMTX1 = 3, GX_PNMTX2 = 6 };
enum GXTexMtx : u32 { GX_TEXMTX0 = 30, GX_TEXMTX1 = 33, GX_TEXMTX2 = 36, GX_TEXMTX3 = 39 };
enum GXTexMtxType : u32 { GX_MTX3x4 = 0, GX_MTX2x4 };
enum GXPixelFmt : u32 { GX_PF_RGB8_Z24 = 0, GX_PF_RGBA6_Z24, GX_PF_RGB565_Z16 };
enum GXZFmt16 : u32 { GX_ZC_LINEAR = 0, GX_ZC_NEAR, GX_ZC_MID, GX_ZC_FAR };
enum GXGamma : u32 { GX_GM_1_0 = 0, GX_GM_1_7, GX_GM_2_2 };
enum GXFogType : u32 { GX_FOG_NONE = 0, GX_FOG_LIN = 2 };
enum GXTevSwapSel : u32 { GX_TEV_SWAP0 = 0, GX_TEV_SWAP1, GX_TEV_SWAP2, GX_TEV_SWAP3 };
enum GXTevColorChan : u32 { GX_CH_RED = 0, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA };

// ---------------------------------------------------------------------------
// The command FIFO and the graphics processor's progress.

// A FIFO over a buffer the program owns; the fields are the sdk's.
struct GXFifoObj {
    u8* base;
    u32 size;
    u32 hiWatermark, loWatermark;
    void* readPtr;
    void* writePtr;
};

using GXBreakPtCallback = void (*)();
using GXDrawSyncCallback = void (*)(u16 token);

// Starts GX on the FIFO buffer; returns the FIFO object. Sets the default state.
GXFifoObj* GXInit(void* base, u32 size);
void GXInitFifoBase(GXFifoObj* fifo, void* base, u32 size);
void GXInitFifoPtrs(GXFifoObj* fifo, void* readPtr, void* writePtr);
void GXInitFifoLimits(GXFifoObj* fifo, u32 hiWatermark, u32 loWatermark);
void GXSetCPUFifo(GXFifoObj* fifo);
void GXSetGPFifo(GXFifoObj* fifo);
GXFifoObj* GXGetCPUFifo();
void GXGetFifoPtrs(GXFifoObj* fifo, void** readPtr, void** writePtr);
GXBreakPtCallback GXSetBreakPtCallback(GXBreakPtCallback callback);
// The processor stops short of nothing on the host: the callback runs at
// interrupt level when it passes the FIFO position (a position it has already
// passed fires at once).
void GXEnableBreakPt(void* writePtr);
void GXDisableBreakPt();
void GXSetDrawSync(u16 token);
u16 GXReadDrawSync();
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback callback);
// Hands every command so far to the graphics processor.
void GXFlush();
// Flushes and waits until the graphics processor has finished everything.
void GXDrawDone();

// ---------------------------------------------------------------------------
// Vertices.

void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt count, GXCompType type, u8 frac);
void GXClearVtxDesc();
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
// The current descriptor as attribute and type pairs (every attribute, absent
// ones as GX_NONE), ending with GX_VA_NULL: GXSetVtxDescv of it restores it whole.
void GXGetVtxDescv(GXVtxDescList* list);
void GXSetVtxDescv(const GXVtxDescList* list);
void GXInvalidateVtxCache();
// Where an indexed attribute's array lies and the bytes from one entry to the next.
void GXSetArray(GXAttr attr, const void* base, u8 stride);
// Runs a display list built in memory: `list` is 32-byte aligned and lies,
// `nbytes` long, inside one of the arenas.
void GXCallDisplayList(const void* list, u32 nbytes);

void GXBegin(GXPrimitive type, GXVtxFmt fmt, u16 count);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXNormal3f32(f32 x, f32 y, f32 z);
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor1u32(u32 rgba);
void GXTexCoord2f32(f32 s, f32 t);
void GXEnd();

// ---------------------------------------------------------------------------
// Transform and raster set-up.

void GXSetViewport(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ);
void GXSetViewportJitter(f32 left, f32 top, f32 width, f32 height, f32 nearZ, f32 farZ, u32 field);
void GXGetViewportv(f32 viewport[6]);
void GXSetScissor(u32 left, u32 top, u32 width, u32 height);
void GXGetScissor(u32* left, u32* top, u32* width, u32* height);
void GXSetScissorBoxOffset(s32 x, s32 y);
void GXSetProjection(const Mtx44 m, GXProjectionType type);
// Projection type, then the seven parameters the hardware keeps.
void GXGetProjectionv(f32 p[7]);
void GXLoadPosMtxImm(const Mtx m, u32 id);
void GXLoadNrmMtxImm(const Mtx m, u32 id);
void GXSetCurrentMtx(u32 id);
// A texture matrix: the first two rows for GX_MTX2x4, all three for GX_MTX3x4.
void GXLoadTexMtxImm(const f32 m[][4], u32 id, GXTexMtxType type);
void GXSetCullMode(GXCullMode mode);
void GXGetCullMode(GXCullMode* mode);
void GXSetClipMode(GXClipMode mode);
void GXSetNumChans(u8 count);

// ---------------------------------------------------------------------------
// Pixel engine.

void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
void GXSetZCompLoc(BOOL beforeTexture);
void GXSetZMode(BOOL compare, GXCompare func, BOOL update);
void GXSetBlendMode(GXBlendMode mode, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op);
void GXSetFog(GXFogType type, f32 startZ, f32 endZ, f32 nearZ, f32 farZ, GXColor color);
void GXSetPixelFmt(GXPixelFmt pixel, GXZFmt16 z);
void GXSetDither(BOOL on);
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan red, GXTevColorChan green, GXTevColorChan blue,
                           GXTevColorChan alpha);

// ---------------------------------------------------------------------------
// Display copy.

void GXSetDispCopySrc(u16 left, u16 top, u16 width, u16 height);
void GXSetDispCopyDst(u16 width, u16 height);
// The ratio of external to embedded lines; returns the lines copied.
u32 GXSetDispCopyYScale(f32 scale);
void GXSetCopyFilter(BOOL aa, const u8 samplePattern[12][2], BOOL vertFilter, const u8 vfilter[7]);
void GXSetDispCopyGamma(GXGamma gamma);
void GXSetColorUpdate(BOOL on);
void GXSetAlphaUpdate(BOOL on);
void GXSetCopyClear(GXColor color, u32 z);
// Copies the embedded frame buffer to dest (clearing it when clear is set);
// ends the frame's command log.
void GXCopyDisp(void* dest, BOOL clear);

// ---------------------------------------------------------------------------
// Render modes: 640 pixels wide; NTSC, MPAL and EURGB60 480 lines, PAL 528. All
// render whole frames (field_rendering 0); the interlaced ones filter vertically.
extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480ProgSoft;
extern GXRenderModeObj GXPal528IntDf;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480ProgSoft;

// out = in with hor pixels taken from both sides and ver lines from the top and
// bottom of both frame-buffer heights and of the picture.
void GXAdjustForOverscan(const GXRenderModeObj* in, GXRenderModeObj* out, u16 hor, u16 ver);

// ---------------------------------------------------------------------------
// Textures, palettes and texture copies. Texel and palette memory is read as
// the console's big-endian data; objects are the sdk's own records.

enum GXTexFmt : u32 {
    GX_TF_I4 = 0,
    GX_TF_I8 = 1,
    GX_TF_IA4 = 2,
    GX_TF_IA8 = 3,
    GX_TF_RGB565 = 4,
    GX_TF_RGB5A3 = 5,
    GX_TF_RGBA8 = 6,
    GX_TF_C4 = 8,
    GX_TF_C8 = 9,
    GX_TF_C14X2 = 10,
    GX_TF_CMPR = 14,
};
using GXCITexFmt = GXTexFmt;
enum GXTlutFmt : u32 { GX_TL_IA8 = 0, GX_TL_RGB565 = 1, GX_TL_RGB5A3 = 2 };
enum GXTexWrapMode : u32 { GX_CLAMP = 0, GX_REPEAT = 1, GX_MIRROR = 2 };
enum GXTexFilter : u32 {
    GX_NEAR = 0,
    GX_LINEAR,
    GX_NEAR_MIP_NEAR,
    GX_LIN_MIP_NEAR,
    GX_NEAR_MIP_LIN,
    GX_LIN_MIP_LIN
};
enum GXAnisotropy : u32 { GX_ANISO_1 = 0, GX_ANISO_2, GX_ANISO_4 };
enum GXTexMapID : u32 {
    GX_TEXMAP0 = 0,
    GX_TEXMAP1,
    GX_TEXMAP2,
    GX_TEXMAP3,
    GX_TEXMAP4,
    GX_TEXMAP5,
    GX_TEXMAP6,
    GX_TEXMAP7,
    GX_MAX_TEXMAP,
    GX_TEXMAP_NULL = 0xFF,
};
enum GXTlut : u32 { GX_TLUT0 = 0, GX_MAX_TLUT = 16 };

// A texture object: what GXLoadTexObj hands to a texture map.
struct GXTexObj {
    void* image;
    u16 width, height;
    GXTexFmt format;
    GXTexWrapMode wrapS, wrapT;
    BOOL mipmap;
    GXTexFilter minFilter, magFilter;
    f32 minLod, maxLod, lodBias;
    BOOL biasClamp, edgeLod;
    GXAnisotropy anisotropy;
    BOOL colourIndexed; // C4, C8, C14X2: reads palette `tlut`
    u32 tlut;
};
// A palette object: entries in memory and their format.
struct GXTlutObj {
    void* lut;
    GXTlutFmt format;
    u16 count;
};

// Sets the object up for a direct-colour image: filters linear (linear between
// mip levels when mipmap is set), LOD 0 to 10, no bias, no anisotropy.
void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, BOOL mipmap);
// The same for a colour-indexed image reading palette slot tlut.
void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXCITexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, BOOL mipmap, u32 tlut);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, f32 minLod, f32 maxLod,
                     f32 lodBias, BOOL biasClamp, BOOL edgeLod, GXAnisotropy anisotropy);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT);
// The palette slot a colour-indexed object reads.
void GXInitTexObjTlut(GXTexObj* obj, u32 tlut);
void GXInitTlutObj(GXTlutObj* obj, void* lut, GXTlutFmt format, u16 count);
// Loads the object into a texture map (the map keeps a copy of the object).
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID map);
// Loads the palette's entries into a palette slot (copied now, big-endian).
void GXLoadTlut(const GXTlutObj* obj, u32 tlut);
void GXInvalidateTexAll();
// Bytes of an image of the format, its sides rounded up to the format's tiles
// (8 x 8 texels for 4-bit formats, 8 x 4 for 8-bit, 4 x 4 otherwise) at 32
// bytes a tile, summed over the levels down to maxLod when mipmap is set.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, BOOL mipmap, u8 maxLod);

// The texture copy: the embedded frame buffer's box into a texture in memory.
void GXSetTexCopySrc(u16 left, u16 top, u16 width, u16 height);
// boxFilter halves the box on both axes.
void GXSetTexCopyDst(u16 width, u16 height, GXTexFmt format, BOOL boxFilter);
void GXCopyTex(void* dest, BOOL clear);
void GXPixModeSync();

// ---------------------------------------------------------------------------
// Texture coordinates and the texture environment (the stages' plain modes).

enum GXTevStageID : u32 { GX_TEVSTAGE0 = 0, GX_MAX_TEVSTAGE = 16 };
enum GXTexCoordID : u32 { GX_TEXCOORD0 = 0, GX_MAX_TEXCOORD = 8, GX_TEXCOORD_NULL = 0xFF };
enum GXChannelID : u32 {
    GX_COLOR0 = 0,
    GX_COLOR1,
    GX_ALPHA0,
    GX_ALPHA1,
    GX_COLOR0A0,
    GX_COLOR1A1,
    GX_COLOR_NULL = 0xFF
};
// Generator kinds: a matrix applied to a source, or an emboss offset of an
// earlier coordinate towards a light (BUMP0 + light).
enum GXTexGenType : u32 { GX_TG_MTX3x4 = 0, GX_TG_MTX2x4 = 1, GX_TG_BUMP0 = 2, GX_TG_BUMP7 = 9 };
// Sources: position, normal, the vertex's texture coordinates TEX0..TEX7, and
// for emboss the generated coordinates TEXCOORD0..TEXCOORD6.
enum GXTexGenSrc : u32 {
    GX_TG_POS = 0,
    GX_TG_NRM = 1,
    GX_TG_TEX0 = 4,
    GX_TG_TEX7 = 11,
    GX_TG_TEXCOORD0 = 12
};
enum GXTexMtxIdentity : u32 { GX_IDENTITY = 60 };
enum GXTevMode : u32 { GX_MODULATE = 0, GX_DECAL, GX_BLEND, GX_REPLACE, GX_PASSCLR };
enum GXTevColorArg : u32 {
    GX_CC_CPREV = 0,
    GX_CC_APREV,
    GX_CC_C0,
    GX_CC_A0,
    GX_CC_C1,
    GX_CC_A1,
    GX_CC_C2,
    GX_CC_A2,
    GX_CC_TEXC,
    GX_CC_TEXA,
    GX_CC_RASC,
    GX_CC_RASA,
    GX_CC_ONE,
    GX_CC_HALF,
    GX_CC_KONST,
    GX_CC_ZERO
};
enum GXTevAlphaArg : u32 {
    GX_CA_APREV = 0,
    GX_CA_A0,
    GX_CA_A1,
    GX_CA_A2,
    GX_CA_TEXA,
    GX_CA_RASA,
    GX_CA_KONST,
    GX_CA_ZERO
};
// A stage computes d + (a (1 - c) + b c) (ADD) or d - (...) (SUB), biased,
// scaled and clamped; a comparing operation gives d + (a > b ? c : 0), with a
// and b compared as one 24-bit value (BGR24), and applies no scale.
enum GXTevOp : u32 { GX_TEV_ADD = 0, GX_TEV_SUB = 1, GX_TEV_COMP_BGR24_GT = 10 };
enum GXTevBias : u32 { GX_TB_ZERO = 0, GX_TB_ADDHALF, GX_TB_SUBHALF };
enum GXTevScale : u32 { GX_CS_SCALE_1 = 0, GX_CS_SCALE_2, GX_CS_SCALE_4, GX_CS_DIVIDE_2 };
enum GXTevRegID : u32 { GX_TEVPREV = 0, GX_TEVREG0, GX_TEVREG1, GX_TEVREG2 };
enum GXTevKColorID : u32 { GX_KCOLOR0 = 0, GX_KCOLOR1, GX_KCOLOR2, GX_KCOLOR3, GX_MAX_KCOLOR };
enum GXTevKColorSel : u32 {
    GX_TEV_KCSEL_1 = 0,
    GX_TEV_KCSEL_K0 = 12,
    GX_TEV_KCSEL_K1,
    GX_TEV_KCSEL_K2,
    GX_TEV_KCSEL_K3,
    GX_TEV_KCSEL_K0_A = 28,
    GX_TEV_KCSEL_K1_A,
    GX_TEV_KCSEL_K2_A,
    GX_TEV_KCSEL_K3_A
};
enum GXTevKAlphaSel : u32 {
    GX_TEV_KASEL_1 = 0,
    GX_TEV_KASEL_K0_A = 28,
    GX_TEV_KASEL_K1_A,
    GX_TEV_KASEL_K2_A,
    GX_TEV_KASEL_K3_A
};

void GXSetNumTexGens(u8 count);
void GXSetTexCoordGen(GXTexCoordID coord, GXTexGenType type, GXTexGenSrc source, u32 matrix);
void GXSetNumTevStages(u8 count);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID channel);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d);
void GXSetTevKColor(GXTevKColorID id, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, BOOL clamp,
                     GXTevRegID out);
// The swap tables the stage's rasterised colour and texture colour go through.
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel rasSel, GXTevSwapSel texSel);

// ---------------------------------------------------------------------------
// Colour channels and lights.

enum GXColorSrc : u32 { GX_SRC_REG = 0, GX_SRC_VTX };
enum GXDiffuseFn : u32 { GX_DF_NONE = 0, GX_DF_SIGN, GX_DF_CLAMP };
enum GXAttnFn : u32 { GX_AF_SPEC = 0, GX_AF_SPOT, GX_AF_NONE };
enum GXSpotFn : u32 {
    GX_SP_OFF = 0,
    GX_SP_FLAT,
    GX_SP_COS,
    GX_SP_COS2,
    GX_SP_SHARP,
    GX_SP_RING1,
    GX_SP_RING2
};
enum GXLightID : u32 {
    GX_LIGHT0 = 0x01,
    GX_LIGHT1 = 0x02,
    GX_LIGHT2 = 0x04,
    GX_LIGHT3 = 0x08,
    GX_LIGHT4 = 0x10,
    GX_LIGHT5 = 0x20,
    GX_LIGHT6 = 0x40,
    GX_LIGHT7 = 0x80,
    GX_MAX_LIGHT = 0x100
};

// A light as the program describes it; the record is the sdk's own. The spot
// function is kept as given (cut-off and kind): the angle coefficients are
// only what GXInitLightAttn / GXInitLightAttnA set.
struct GXLightObj {
    f32 pos[3];
    f32 dir[3];
    BOOL specularDir; // set by GXInitSpecularDir: dir is a specular direction
    GXColor color;
    f32 attnA[3], attnK[3];
    f32 spotCutoff;
    GXSpotFn spotFn;
};
void GXInitLightPos(GXLightObj* obj, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz);
void GXInitSpecularDir(GXLightObj* obj, f32 nx, f32 ny, f32 nz);
void GXInitLightColor(GXLightObj* obj, GXColor color);
void GXInitLightAttn(GXLightObj* obj, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXInitLightAttnA(GXLightObj* obj, f32 a0, f32 a1, f32 a2);
void GXInitLightAttnK(GXLightObj* obj, f32 k0, f32 k1, f32 k2);
void GXInitLightSpot(GXLightObj* obj, f32 cutoff, GXSpotFn spotFn);
// Loads the light into one hardware light (one GX_LIGHTn bit).
void GXLoadLightObjImm(const GXLightObj* obj, GXLightID light);
// COLOR0A0 / COLOR1A1 set the colour and the alpha channel together.
void GXSetChanCtrl(GXChannelID chan, BOOL enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn);
void GXSetChanAmbColor(GXChannelID chan, GXColor color);
void GXSetChanMatColor(GXChannelID chan, GXColor color);
