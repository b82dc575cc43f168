// The host's handles on the graphics processor and the video interface, for
// tests: the state GX holds, the draws it recorded, each frame's command log,
// and the switch that holds the processor back. Engine code never calls it.
#pragma once

#include "sdk/gx.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace host {

// The records live in the C library's heap, never in the engine's heaps, so
// what a test observes does not change what the engine can allocate.
template <class T>
struct HostAllocator {
    using value_type = T;
    HostAllocator() = default;
    template <class U>
    HostAllocator(const HostAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (void* p = std::malloc(n * sizeof(T))) return static_cast<T*>(p);
        std::abort();
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <class U>
    bool operator==(const HostAllocator<U>&) const {
        return true;
    }
};
template <class T>
using HostVector = std::vector<T, HostAllocator<T>>;

// Everything GX has been told, as it stands.
struct GXState {
    f32 viewport[6];      // left, top, width, height, near, far
    u32 viewportField;    // the field of GXSetViewportJitter, or ~0u for GXSetViewport
    u32 scissor[4];       // left, top, width, height
    s32 scissorOffset[2]; // the scissor box offset
    Mtx44 projection;
    GXProjectionType projectionType;
    Mtx posMtx[10]; // loaded position matrices, by id / 3
    Mtx nrmMtx[10]; // loaded normal matrices, by id / 3
    u32 currentMtx; // the id of the current position matrix
    GXAttrType vtxDesc[GX_VA_MAX_ATTR];
    struct AttrFmt {
        GXCompCnt count;
        GXCompType type;
        u8 frac;
    } vtxAttrFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    GXCullMode cullMode;
    GXClipMode clipMode;
    GXCompare alphaComp0, alphaComp1;
    u8 alphaRef0, alphaRef1;
    GXAlphaOp alphaOp;
    BOOL zCompBeforeTexture;
    BOOL zCompare, zUpdate;
    GXCompare zFunc;
    GXBlendMode blendMode;
    GXBlendFactor blendSrc, blendDst;
    GXLogicOp logicOp;
    GXFogType fogType;
    f32 fogStartZ, fogEndZ, fogNearZ, fogFarZ;
    GXColor fogColor;
    u16 copySrc[4];   // left, top, width, height
    u16 copyDst[2];   // width, height
    f32 copyYScale;   // external lines per embedded line
    BOOL copyAA;      // the copy filter's anti-aliasing flag
    BOOL copyVFilter; // vertical filtering on
    u8 copyVFilterTaps[7];
    GXGamma copyGamma;
    BOOL colorUpdate, alphaUpdate;
    GXColor copyClearColor;
    u32 copyClearZ;
    GXPixelFmt pixelFmt;
    GXZFmt16 zFmt;
    BOOL dither;
    GXTevColorChan swapTable[4][4]; // per table: the channels red, green, blue, alpha come from
    u8 numChans;
    Mtx texMtx[10]; // loaded texture matrices, by (id - GX_TEXMTX0) / 3; a 2x4 one leaves row 2
    GXTexMtxType texMtxType[10];
    // Textures: what each map was last loaded with, and each palette slot's
    // entries as loaded (decoded from the big-endian memory).
    struct TexMap {
        BOOL loaded;
        GXTexObj obj;
    } texMap[GX_MAX_TEXMAP];
    struct Tlut {
        BOOL loaded;
        GXTlutFmt format;
        u16 count;
        const void* source; // the memory it was loaded from
        u16 entries[256];
    } tlut[GX_MAX_TLUT];
    u16 texCopySrc[4]; // left, top, width, height
    u16 texCopyDst[2]; // width, height
    GXTexFmt texCopyFormat;
    BOOL texCopyBoxFilter;
    u8 numTexGens, numTevStages;
    struct TexGen {
        GXTexGenType type;
        GXTexGenSrc source;
        u32 matrix;
    } texGen[GX_MAX_TEXCOORD];
    struct TevStage {
        GXTexCoordID coord;
        GXTexMapID map;
        GXChannelID channel;
        u32 mode; // the GXTevMode last set, ~0u after its inputs were set one by one
        u32 colorIn[4], alphaIn[4];
        u32 kColorSel, kAlphaSel;
        struct Op {
            GXTevOp op;
            GXTevBias bias;
            GXTevScale scale;
            BOOL clamp;
            GXTevRegID out;
        } colorOp, alphaOp;
        GXTevSwapSel rasSwap, texSwap;
    } tev[GX_MAX_TEVSTAGE];
    GXColor kColor[GX_MAX_KCOLOR];
    // Colour channels by GXChannelID (COLOR0, COLOR1, ALPHA0, ALPHA1), their
    // ambient and material colours (0 and 1), and the eight lights as loaded.
    struct ChanCtrl {
        BOOL enable;
        GXColorSrc ambSrc, matSrc;
        u32 lightMask;
        GXDiffuseFn diffFn;
        GXAttnFn attnFn;
    } chanCtrl[4];
    GXColor chanAmb[2], chanMat[2];
    struct Light {
        BOOL loaded;
        GXLightObj obj;
    } light[8];
    // Indexed attributes' arrays (GXSetArray).
    struct Array {
        const void* base;
        u8 stride;
    } array[GX_VA_MAX_ATTR];
};
const GXState& gxState();

// One vertex as decoded: absent attributes are zero.
struct GXVertex {
    f32 pos[3];
    f32 nrm[3];
    u8 clr[2][4]; // colour 0 and 1 as R, G, B, A
    f32 tex[8][2];
};

// One GXBegin ... GXEnd.
struct GXDraw {
    u32 index; // draws since GXInit, from 0
    GXPrimitive type;
    GXVtxFmt fmt;
    u16 count;
    HostVector<GXVertex> vertices;
    std::shared_ptr<const GXState> state; // shared by draws between state changes
};
// The draws of the frame being built (since the last GXCopyDisp), oldest first.
const HostVector<GXDraw>& gxDraws();
// The draws of a finished frame: 0 the last one copied, 1 the one before (up
// to 3 kept); empty beyond.
const HostVector<GXDraw>& gxFinishedDraws(int back);

// A command's argument words, held by the frame that recorded them: valid as
// long as that frame is (the frame being built, or a finished one still kept).
class GXWords {
public:
    using value_type = u32;
    using const_iterator = const u32*;
    using iterator = const u32*;

    GXWords() = default;
    GXWords(const u32* words, size_t n) : words_(words), size_(n) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const u32* data() const { return words_; }
    const u32* begin() const { return words_; }
    const u32* end() const { return words_ + size_; }
    u32 operator[](size_t i) const { return words_[i]; }

    friend bool operator==(const GXWords& a, const GXWords& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator==(const GXWords& a, const HostVector<u32>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    const u32* words_ = nullptr;
    size_t size_ = 0;
};

// One command of the log: its name and argument words (floats by their bits,
// matrices and lists copied whole), and how to show them: one letter a word,
// 'f' a float, 'i' a signed and 'u' an unsigned number, 'x' an address or a
// word of bytes in hexadecimal; the last letter serves the words beyond the
// string, and null shows every word as unsigned.
struct GXCommand {
    const char* name;
    GXWords args;
    const char* kinds = nullptr;
};
// GXCallDisplayList logs the list's address and size, then a copy of its
// bytes packed big-endian into words (the last one zero-padded), and appends
// a draw record per draw command. The encoding is the sdk's own: a byte of 0
// is no operation; a draw command is one byte, the primitive (GXPrimitive)
// OR-ed with the vertex format, then the vertex count as a 16-bit big-endian
// value, then the vertices, each attribute of the descriptor in attribute
// order: a direct one's components in its format, an indexed one's 8- or
// 16-bit big-endian index into its GXSetArray array. Any other byte is an
// unknown command.
//
// Decodes such a list against the descriptor, formats and arrays of `state`,
// appending one draw record per draw command (index and state left unset)
// and its vertices while `vertexBudget` lasts (counted down). False with the
// reason in `error` for an unknown command, a draw that runs past the list,
// an attribute without a usable format, or an indexed value outside the
// arenas; what was decoded before stays appended.
bool gxDecodeDisplayList(const void* list, u32 nbytes, const GXState& state, HostVector<GXDraw>& draws,
                         size_t& vertexBudget, char* error, size_t errorSize);

// Writes a frame's log readably: a line "frame N (thread): C commands, hash H",
// then each command as "name(arguments)" on a line of its own, shown by its
// kinds (floats as the shortest text that reads back to the same value).
// KELVANE_GX_LOG writes this for the frames KELVANE_GX_FRAMES names.
void gxWriteFrameText(FILE* out, u32 number, const char* thread, u64 commands, u32 hash,
                      const HostVector<GXCommand>& log);

// The log of the frame being built; a finished frame's log (0 the last).
const HostVector<GXCommand>& gxLog();
const HostVector<GXCommand>& gxFinishedLog(int back);
// The number of commands and the hash of the last finished frame's log.
u64 gxFinishedCommandCount();
u32 gxFinishedHash();
// Forgets the draws and logs kept so far (not the state).
void gxClearRecords();

// The command count the graphics processor has finished, and the count written.
u64 gxProcessedCount();
u64 gxWrittenCount();
// Time from a GXFlush until the processor has finished what it handed over.
OSTime gxFlushLatency();
// Holds the processor back (nothing finishes) or lets it go on.
void gxHoldProcessor(bool hold);

// True once VIInit has started the retraces.
bool viStarted();
// The mode given to VIConfigure (null before), and the gamma of VISetGamma.
const GXRenderModeObj* viConfiguredMode();
u32 viGamma();

} // namespace host
