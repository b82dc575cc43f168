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
