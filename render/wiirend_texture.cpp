// The GX back end's textures: the 2048 hardware slots with their texel and
// palette memory and lazily made GX objects, the per-stage selection, clamp
// and transform state, the shared 4-bit palette of setClut, the in-place
// memory texture and the console font sheet; then the render targets, the
// clear and the screen-space quad they all draw with.

#include "render/wiirend.h"

#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "platform/asyncload.h"
#include "platform/gtfo.h"
#include "render/texture.h"
#include "sdk/os_font.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Textures move through here in two steps: a select call only records a CTexture pointer in
// desiredTexture, and CTexture::load later builds the GX objects if needed and binds them to a
// hardware map. lastTexture holds what was last bound to a map, so code that changes texels,
// palettes or records clears entries there to force a fresh bind. Slots get their memory from
// allocate and their contents from upload, or borrow a caller's memory through register.
// resetTextureStageTables must run before stages are used. Render targets keep their own records
// and pool; drawing to one borrows the frame buffer, whose old contents are saved first and
// redrawn afterwards.
CTexture textureList[kTextureSlots];
CTexture* desiredTexture[kTextureStages];
CTexture* lastTexture[kTextureMaps];
uint8_t textureStageMapID[kTextureStages];
uint8_t clampModeS[kTextureStages], clampModeT[kTextureStages];
uint8_t clampModeChanged;
float texMat2x4[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
uint8_t texMat2x4IsIdentity = 1;
int gUsePlanarReflectionUVMapping;
CTexture memoryTextureRecord;
CTexture systemFontTexture;
// GX fetches palettes from main memory in 32-byte units, hence the alignment.
alignas(32) uint16_t temporaryTLUT[kTemporaryTLUTs][16];
int lastTLUT;

// These records are separate from textureList, so resetting the texture cache leaves them alive
// and only drops their selections.
CTexture renderTextureList[kRenderTextureRecords];
int renderTextureCount;
void* renderTexturePoolPtr;
int curRenderTextureSlot = -1;
int frameBufferSaveTextureSlot = -1, frameBufferCopyTextureSlot = -1;

namespace {

GXTlutObj temporaryTLUTObj[kTemporaryTLUTs];
GXTexObj memoryTextureObj;
GXTexObj systemFontObj;

// The GX map of each mapped stage; the others have none.
constexpr struct {
    // Several stages share a map: 1 and 21 use map 6, 3 and 35 use map 1, 8 and 10 use map 3, and
    // 13, 23 and 33 use map 7. Such stages cannot have different textures bound at the same time.
    int stage, map;
} kStageMaps[] = {{0, 0},  {1, 6},  {3, 1},  {6, 2},  {8, 3},  {10, 3}, {12, 4},
                  {13, 7}, {20, 5}, {21, 6}, {23, 7}, {33, 7}, {35, 1}};

// This relies on resetTextureStageTables having run: the zero-initialised table would make every
// stage look mapped to map 0.
bool mappedStage(int stage) {
    return stage >= 0 && stage < kTextureStages && textureStageMapID[stage] != kNoTextureMap;
}

GXTexWrapMode wrap(int mode) {
    return mode ? GX_REPEAT : GX_CLAMP;
}

// Bytes of one level-0 texel times 2 (4-bit types count half a byte), and the
// palette bytes, by type; false for a type the back end cannot allocate.
bool typeSizes(int type, int& halfBytesPerTexel, int& paletteBytes) {
    // The palette sizes are entries times two bytes: 512 holds 256 colours and 32 holds 16. Halves
    // keep the sum in integers, so type 11 is 1 (half a byte a texel) and type 17 is 8 (four
    // bytes).
    switch (type) {
    case 2:
    case 3:
    case 17:
        halfBytesPerTexel = 8, paletteBytes = 0;
        return true;
    case 1:
    case 8:
    case 18:
    case 19:
        halfBytesPerTexel = 2, paletteBytes = 512;
        return true;
    case 11:
        halfBytesPerTexel = 1, paletteBytes = 0;
        return true;
    case 42:
        halfBytesPerTexel = 1, paletteBytes = 32;
        return true;
    case 53:
        halfBytesPerTexel = 48, paletteBytes = 0;
        return true;
    default:
        return false;
    }
}

// ourMemAlign2 is given an int, so a larger request becomes null here instead of turning negative
// in the cast.
void* allocMem2(uint32_t bytes, int alignment) {
    return bytes <= 0x7FFFFFFFu ? ourMemAlign2(alignment, static_cast<int>(bytes)) : nullptr;
}

// A power of two has a single bit set, so v & (v - 1) is zero: 64 & 63 gives 0, while 96 & 95
// leaves 64.
bool powerOfTwoUpTo1024(int v) {
    return v > 0 && v <= 1024 && (v & (v - 1)) == 0;
}

} // namespace

// --- slots ------------------------------------------------------------------------------

void CTexture::reset() {
    *this = CTexture{};
}

// Entries are compared by address, so this works even after the record's fields have been reset.
// It drops the selection as well as the bound state, so the texture must be selected again before
// it can be drawn.
void CTexture::invalidate() {
    for (CTexture*& t : desiredTexture)
        if (t == this) t = nullptr;
    for (CTexture*& t : lastTexture)
        if (t == this) t = nullptr;
}

// Releases only the GX objects that load made on the heap; the texels stay, and the next load
// builds new objects. The memory texture and the font record point at static GX objects, so they
// are cleared with reset and must not come through here.
void CTexture::unload() {
    if (gxTexture) ourFree(gxTexture);
    if (gxPalette) ourFree(gxPalette);
    gxTexture = nullptr;
    gxPalette = nullptr;
}

// Texels and palette are freed only when the slot owns them; registered memory stays with its
// supplier. The frees must precede reset, which wipes the pointers and the ownership flag.
void CTexture::kill() {
    if (ownsMemory) {
        if (texelData) ourFree(texelData);
        if (palette) ourFree(palette);
    }
    unload();
    reset();
    invalidate();
}

void CTexture::allocate(const SAPITextureFormat* format, int noMemory) {
    if (!powerOfTwoUpTo1024(format->width) || !powerOfTwoUpTo1024(format->height))
        GTFO("CTexture::allocate - invalid texture size %dx%d!", format->width, format->height);
    // Whatever the slot held before is released first, so the fields below start from a cleared
    // record.
    kill();
    width = static_cast<uint16_t>(format->width);
    height = static_cast<uint16_t>(format->height);
    type = format->type;
    // Ten extra levels are enough for the largest size, since 1024 halved ten times is 1.
    mipLevels = static_cast<uint16_t>(std::clamp(format->mipCount, 0, 10));
    ownsMemory = 1;
    int halfBytes = 0, paletteBytes = 0;
    if (!typeSizes(type, halfBytes, paletteBytes))
        GTFO("APIDLLallocateTexture : Unsupported texture format %d!", type);
    if (type == 53) mipLevels = 0;
    const uint64_t base = static_cast<uint64_t>(width) * height * static_cast<uint64_t>(halfBytes) / 2;
    uint64_t total = 0;
    // Each level has a quarter of the texels of the one before, and the sum is rounded up to 32
    // bytes. An 8x8 type 11 texture with one extra level gives 32 + 8 = 40, stored as 64.
    for (int l = 0; l <= mipLevels; ++l) total += base >> (2 * l);
    total = (total + 31) & ~uint64_t{31};
    dataSize = static_cast<uint32_t>(total);
    paletteSize = static_cast<uint32_t>(paletteBytes);
    // With noMemory the slot keeps its type and sizes but has no texels; APIDLLregisterTexture can
    // supply them later. The non-zero dataSize is what marks the slot as taken.
    if (noMemory) return;
    // A 1x1 texture of a half-byte type gets here: 1 * 1 * 1 / 2 is 0, and rounding up leaves 0.
    if (dataSize == 0) GTFO("WHY am I allocating a zero-size texture?");
    texelData = allocMem2(dataSize, 64);
    if (!texelData) GTFO("Out of texture heap space");
    if (paletteSize > 0) {
        palette = allocMem2(paletteSize, 32);
        if (!palette) GTFO("Out of texture heap space");
    }
}

void CTexture::update(const void* data, const void* paletteData) {
    // A caller may pass the slot's own memory after writing to it in place; the copy is then
    // skipped, since memcpy must not be given overlapping ranges. Otherwise the source must hold
    // dataSize bytes, including the rounding.
    if (texelData && texelData != data) {
        std::memset(texelData, 0, dataSize); // DCZeroRange
        std::memcpy(texelData, data, dataSize);
    }
    if (palette && paletteData && palette != paletteData) {
        std::memset(palette, 0, paletteSize);
        std::memcpy(palette, paletteData, paletteSize);
    }
    // This also clears desiredTexture, so a texture that was selected before the update has to be
    // selected again.
    invalidate();
}

void CTexture::upload(const void* data, const void*, const void* paletteData) {
    // The slot must already have memory, from allocate without noMemory or from register.
    if (!data) GTFO("CTexture::upload - no texture data!");
    if (!texelData) GTFO("CTexture::upload - no texture memory allocated!");
    switch (type) {
    case 18:
    case 19:
    case 42:
        update(data, paletteData);
        break;
    case 3:
    // These types have no palette, so one passed by the caller is ignored.
    case 11:
    case 17:
        update(data, nullptr);
        break;
    case 53:
        break;
    default:
        GTFO("Invalid texture type.");
    }
}

// The GX objects are built once, on the first load with texels present, and kept until unload.
// Palette slot and wrap modes can differ from call to call, so they are written into the kept
// object again each time before it is sent. A record with neither texels nor a GX object is
// silently left unbound.
void CTexture::load(int map, int paletteSlot, int wrapS, int wrapT) {
    if (texelData && !gxTexture) {
        gxTexture = static_cast<GXTexObj*>(ourMemAlign2(32, sizeof(GXTexObj)));
        if (!gxTexture) GTFO("Could not allocate gxTex!");
        const BOOL mipmap = mipLevels > 0;
        GXTexFilter minFilter;
        if (palette) {
            gxPalette = static_cast<GXTlutObj*>(ourMemAlign2(32, sizeof(GXTlutObj)));
            if (!gxPalette) GTFO("Could not Allocate gxTlut!");
            if (type == 42) {
                GXInitTlutObj(gxPalette, palette, GX_TL_RGB5A3, 16);
                GXInitTexObjCI(gxTexture, texelData, width, height, GX_TF_C4, wrap(wrapS), wrap(wrapT),
                               mipmap, static_cast<u32>(paletteSlot));
            } else {
                GXInitTlutObj(gxPalette, palette, type == 19 ? GX_TL_RGB5A3 : GX_TL_RGB565, 256);
                GXInitTexObjCI(gxTexture, texelData, width, height, GX_TF_C8, wrap(wrapS), wrap(wrapT),
                               mipmap, static_cast<u32>(paletteSlot));
            }
            minFilter = GX_LIN_MIP_NEAR;
        } else if (type == 42) {
            // A type 42 texture without its own palette reads the shared one that APIDLLsetClut
            // loads at lastTLUT. The index is fixed when the object is built, because the refresh
            // below runs only for textures with a gxPalette.
            GXInitTexObjCI(gxTexture, texelData, width, height, GX_TF_C4, wrap(wrapS), wrap(wrapT), mipmap,
                           static_cast<u32>(lastTLUT));
            minFilter = GX_LIN_MIP_NEAR;
        } else {
            // Type 4 is used by the render targets; the types not named here are read as RGBA8.
            const GXTexFmt format = type == 11 ? GX_TF_CMPR : type == 4 ? GX_TF_RGB565 : GX_TF_RGBA8;
            GXInitTexObj(gxTexture, texelData, width, height, format, wrap(wrapS), wrap(wrapT), mipmap);
            minFilter = GX_LIN_MIP_LIN;
        }
        if (mipmap) {
            // Paletted textures take the nearest mip level, while direct-colour ones blend between
            // levels and use anisotropic filtering. The highest level is mipLevels, so sampling
            // cannot run past the stored chain.
            const bool linear = minFilter == GX_LIN_MIP_LIN;
            GXInitTexObjLOD(gxTexture, minFilter, GX_LINEAR, 0.0f, static_cast<f32>(mipLevels), 0.0f, FALSE,
                            linear ? TRUE : FALSE, linear ? GX_ANISO_4 : GX_ANISO_1);
        }
    }
    if (!gxTexture) return;
    if (gxPalette) {
        // The palette slot has to be in the object before GXLoadTexObj, which sends it to the
        // hardware along with the rest.
        GXInitTexObjTlut(gxTexture, static_cast<u32>(paletteSlot));
        GXLoadTlut(gxPalette, static_cast<u32>(paletteSlot));
    }
    GXInitTexObjWrapMode(gxTexture, wrap(wrapS), wrap(wrapT));
    GXLoadTexObj(gxTexture, static_cast<GXTexMapID>(map));
}

// --- stage records ------------------------------------------------------------------------

void resetTextureStageTables() {
    // All stages are first marked as having no map, then the listed ones are filled in, so a stage
    // missing from kStageMaps is refused by mappedStage.
    std::fill(std::begin(textureStageMapID), std::end(textureStageMapID), uint8_t{kNoTextureMap});
    for (const auto& m : kStageMaps) textureStageMapID[m.stage] = static_cast<uint8_t>(m.map);
    std::fill(std::begin(clampModeS), std::end(clampModeS), uint8_t{0});
    std::fill(std::begin(clampModeT), std::end(clampModeT), uint8_t{0});
    std::fill(std::begin(desiredTexture), std::end(desiredTexture), nullptr);
    std::fill(std::begin(lastTexture), std::end(lastTexture), nullptr);
    clampModeChanged = 1;
}

// --- the back-end operations --------------------------------------------------------------

int APIDLLallocateTexture(const SAPITextureFormat* format, int noMemory) {
    // The first slot with a dataSize of zero is taken. The search starts at 1, so slot 0 is never
    // handed out.
    for (int slot = 1; slot < kTextureSlots; ++slot)
        if (textureList[slot].dataSize == 0) {
            textureList[slot].allocate(format, noMemory);
            return slot;
        }
    GTFO("You need to increase the size of texture cache.");
}

int APIDLLuploadTexture(int slot, const SAPITexture* texture) {
    if (slot < 0 || slot >= kTextureSlots) return 0;
    textureList[slot].upload(texture->data, texture->secondPlane, texture->palette);
    return 0;
}

// The block must have its palette first and its texels after it: 512 bytes on for types 18 and 19,
// 32 for type 42, none otherwise. The slot's type decides this, so allocate must have set it. The
// memory is used in place and stays the caller's, as ownsMemory is cleared.
int APIDLLregisterTexture(int slot, void* data) {
    if (slot < 0 || slot >= kTextureSlots) return 0;
    CTexture& t = textureList[slot];
    auto* bytes = static_cast<uint8_t*>(data);
    t.ownsMemory = 0;
    if (t.type == 18 || t.type == 19) {
        t.palette = bytes, t.texelData = bytes + 512;
    } else if (t.type == 42) {
        t.palette = bytes, t.texelData = bytes + 32;
    } else {
        t.palette = nullptr, t.texelData = bytes;
    }
    t.invalidate();
    return 1;
}

int APIDLLunregisterTexture(int slot) {
    if (slot < 0 || slot >= kTextureSlots) return 0;
    CTexture& t = textureList[slot];
    // The registered memory is only forgotten, not freed. Type and dataSize remain, so the slot
    // stays taken until APIDLLfreeTexture.
    t.texelData = t.palette = nullptr;
    t.unload();
    t.invalidate();
    return 0;
}

int APIDLLselectTexture(int slot, int stage) {
    if (slot < 0 || slot >= kTextureSlots || !mappedStage(stage)) return 0;
    // Nothing is sent to the hardware here, and a slot without texels is accepted.
    desiredTexture[stage] = &textureList[slot];
    return 1;
}

int APIDLLfreeTexture(int slot) {
    if (slot < 0 || slot >= kTextureSlots) return 0;
    textureList[slot].kill();
    return 1;
}

int APIDLLresetTextureCache() {
    for (CTexture& t : textureList) t.kill();
    std::fill(std::begin(desiredTexture), std::end(desiredTexture), nullptr);
    std::fill(std::begin(lastTexture), std::end(lastTexture), nullptr);
    return 1;
}

int APIDLLdisableTextureStage(int stage) {
    if (!mappedStage(stage)) return 0;
    desiredTexture[stage] = nullptr;
    if (stage == 33) gUsePlanarReflectionUVMapping = 1;
    return 1;
}

int APIDLLsetTextureClamp(int bits, int stage) {
    if (!mappedStage(stage)) return 0;
    // A set bit means clamp and is stored as 0, which wrap turns into GX_CLAMP. With bits = 1, s
    // is 0 (clamp) and t is 1 (repeat).
    const uint8_t s = (bits & 1) ? 0 : 1, t = (bits & 2) ? 0 : 1;
    if (clampModeS[stage] == s && clampModeT[stage] == t) return 1;
    clampModeS[stage] = s, clampModeT[stage] = t;
    clampModeChanged = 1;
    return 1;
}

int APIDLLsetTextureTransform(float* matrix, int index) {
    if (index > 0) return 0;
    if (matrix) {
        // Column 2 is forced to zero because GX extends a two-part coordinate to (s, t, 1, 1), so
        // a value there would be added to the translation in column 3.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c) texMat2x4[r][c] = c == 2 ? 0.0f : matrix[r * 4 + c];
        texMat2x4IsIdentity = 0;
        reloadMatrices = 1;
    } else if (!texMat2x4IsIdentity) {
        static const float kIdentity[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
        std::memcpy(texMat2x4, kIdentity, sizeof texMat2x4);
        texMat2x4IsIdentity = 1;
        reloadMatrices = 1;
    }
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) textureMatrix[r][c] = texMat2x4[r][c];
    return 1;
}

namespace {

// Polls for the draw-sync token; false when the processor did not reach it.
bool waitForToken(u16 token) {
    // The token comes back once the graphics processor has worked through the commands queued
    // before it, and the flush makes sure it is sent. The loop is bounded so that a stalled
    // processor cannot hang the caller.
    GXSetDrawSync(token);
    GXFlush();
    for (int i = 0; i < 10000; ++i)
        if (GXReadDrawSync() == token) return true;
    return false;
}

} // namespace

int APIDLLsetClut(int count, int, void* colours) {
    if (!colours) GTFO("Palette not supplied for setClut()");
    if (count < 1 || count > 16) GTFO("setClut() - %d colours, the palette holds 1 to 16", count);
    // Earlier draws may still be reading the palette memory that is rewritten below. Two different
    // tokens are needed because the register keeps its last value: after one call it holds 0xBEEF,
    // so waiting for that alone would succeed at once in the next call.
    waitForToken(0xFEED);
    waitForToken(0xBEEF);
    const auto* argb = static_cast<const uint32_t*>(colours);
    uint16_t* entries = temporaryTLUT[lastTLUT];
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = argb[i];
        uint16_t v = 0;
        // RGB5A3 with the top bit set is opaque with five bits a channel, so 0xFFFF8000 becomes
        // 0x8000 | 31 << 10 | 16 << 5 = 0xFE00. Zero alpha gives 0, fully transparent, and any
        // other alpha becomes opaque.
        if ((c >> 24) != 0)
            v = static_cast<uint16_t>(0x8000 | ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 |
                                      ((c >> 3) & 0x1F));
        storeBE16(&entries[i], v);
    }
    GXInitTlutObj(&temporaryTLUTObj[lastTLUT], entries, GX_TL_RGB5A3, static_cast<u16>(count));
    GXLoadTlut(&temporaryTLUTObj[lastTLUT], static_cast<u32>(lastTLUT));
    // The palette has changed behind textures that are still the same pointers, so the bound
    // records are cleared to keep them from passing as up to date.
    std::fill(std::begin(lastTexture), std::end(lastTexture), nullptr);
    return 1;
}

// GX reads the caller's pixels directly, so they must stay valid for as long as the texture is
// drawn. They are four-bit indices into the palette last loaded at lastTLUT. Only one such texture
// exists at a time, as each call reuses the same record and GX object.
int APIDLLsetMemoryTextureInPlace(int, void* data, int width, int height) {
    GXInitTexObjCI(&memoryTextureObj, data, static_cast<u16>(width), static_cast<u16>(height), GX_TF_C4,
                   GX_CLAMP, GX_CLAMP, FALSE, static_cast<u32>(lastTLUT));
    GXInitTexObjLOD(&memoryTextureObj, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    // The record's GX object is static, so it is cleared with reset; kill would pass it to
    // ourFree.
    memoryTextureRecord.reset();
    memoryTextureRecord.texelData = data;
    memoryTextureRecord.gxTexture = &memoryTextureObj;
    memoryTextureRecord.width = static_cast<uint16_t>(width);
    memoryTextureRecord.height = static_cast<uint16_t>(height);
    memoryTextureRecord.type = 42;
    CMini3D::removeTextureFromCache(nullptr);
    desiredTexture[0] = &memoryTextureRecord;
    // The record's address is the same for each memory texture, so without this a new image could
    // be taken for the one already bound.
    lastTexture[0] = nullptr;
    return 1;
}

// The sheet is used in place, with size and format from the font header, and must outlive its
// drawing. The mutex covers the whole change, so another thread that takes it does not see a
// half-filled record.
void selectSystemFont(void* image, OSFontHeader* header, int) {
    OSLockMutex(&renderMutex);
    GXInitTexObj(&systemFontObj, image, header->sheetWidth, header->sheetHeight,
                 static_cast<GXTexFmt>(header->sheetFormat), GX_CLAMP, GX_CLAMP, FALSE);
    GXInitTexObjLOD(&systemFontObj, GX_LINEAR, GX_LINEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    APIDLLsetSrcBlend(0);
    APIDLLsetDestBlend(0);
    systemFontTexture.reset();
    systemFontTexture.texelData = image;
    systemFontTexture.gxTexture = &systemFontObj;
    systemFontTexture.width = header->sheetWidth;
    systemFontTexture.height = header->sheetHeight;
    CMini3D::removeTextureFromCache(nullptr);
    desiredTexture[0] = &systemFontTexture;
    lastTexture[0] = nullptr;
    OSUnlockMutex(&renderMutex);
}

namespace {

// Bytes of a GX payload: every level, and the palette that comes first.
uint32_t payloadBytes(const SAPITextureFormat& f, int type, uint32_t& paletteBytes) {
    uint64_t total = 0;
    // The level is kept below 32 because shifting an int by its full width is undefined; levels
    // shrunk to zero add nothing. For type 18 at 64x64 with one extra level: 4096 + 1024 texel
    // bytes + 512 of palette = 5632.
    for (int i = 0; i <= f.mipCount && i < 32; ++i) {
        const uint64_t texels = static_cast<uint64_t>(f.width >> i) * static_cast<uint64_t>(f.height >> i);
        total += type == 17 ? texels * 4 : (type == 11 || type == 42) ? texels / 2 : texels;
    }
    paletteBytes = type == 18 || type == 19 ? 512 : type == 42 ? 32 : 0;
    total += paletteBytes;
    // The cap keeps the count within the int that the read takes.
    return total > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<uint32_t>(total);
}

bool payloadType(int type) {
    return type == 11 || type == 17 || type == 18 || type == 19 || type == 42;
}

// The buffer is the larger of the payload and the slot's rounded texel size
// (plus its palette), zero-filled: upload copies the slot's whole data size.
uint8_t* payloadBuffer(int slot, uint32_t bytes, uint32_t paletteBytes, uint32_t& allocated) {
    const CTexture& t = textureList[slot];
    // An 8x8 type 11 texture with one extra level has 40 payload bytes but a 64-byte slot, so 64
    // are allocated and the last 24 stay zero.
    allocated = std::max<uint32_t>(bytes, t.dataSize + paletteBytes);
    auto* buffer = static_cast<uint8_t*>(allocMem2(std::max<uint32_t>(allocated, 32), 32));
    if (!buffer) GTFO("loadOptimizedTextureGC::loadOptimized - Out of memory");
    std::memset(buffer, 0, std::max<uint32_t>(allocated, 32));
    return buffer;
}

void uploadPayload(int slot, uint8_t* buffer, uint32_t paletteBytes) {
    if (slot < 1 || slot >= kTextureSlots) return;
    // The palette sits at the front of the buffer and the texels follow it, so both are passed as
    // pointers into the one block.
    textureList[slot].upload(buffer + paletteBytes, nullptr, paletteBytes ? buffer : nullptr);
}

} // namespace

// The stream version reads, uploads and frees in one call. The slot must already be allocated,
// since its dataSize decides how much upload copies.
void loadOptimizedTextureGC(int slot, const SAPITexture* texture, CInStream& in, int type) {
    if (!payloadType(type)) return;
    uint32_t paletteBytes = 0, allocated = 0;
    const uint32_t bytes = payloadBytes(texture->format, type, paletteBytes);
    uint8_t* buffer = payloadBuffer(slot, bytes, paletteBytes, allocated);
    if (in.read(buffer, static_cast<int>(bytes)) != static_cast<int>(bytes)) {
        ourFree(buffer);
        GTFO("Unable to read optimized texture.");
    }
    uploadPayload(slot, buffer, paletteBytes);
    ourFree(buffer);
}

void loadOptimizedTextureGC(int slot, const SAPITexture* texture, SAsyncLoadRequest& request, int type) {
    if (!payloadType(type)) return;
    uint32_t paletteBytes = 0, allocated = 0;
    const uint32_t bytes = payloadBytes(texture->format, type, paletteBytes);
    // The asynchronous version is called twice. The first call finds no destination, so it
    // allocates the buffer, sets the number of bytes to read and returns. The second must come
    // after the buffer has been filled; it uploads and frees it, and clears destination so that
    // the request can start over.
    if (!request.destination) {
        request.destination = payloadBuffer(slot, bytes, paletteBytes, allocated);
        request.size = static_cast<int32_t>(bytes);
        return;
    }
    auto* buffer = static_cast<uint8_t*>(request.destination);
    uploadPayload(slot, buffer, paletteBytes);
    ourFree(buffer);
    request.destination = nullptr;
}

// --- render targets ---------------------------------------------------------------------------

int roundUpToPowerOf2(int n) {
    // The result is at least 2, and an exact power is kept: 320 gives 512 and 256 gives 256. The
    // cap stops the shift before it overflows.
    int p = 2;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

namespace {

// These own the GX objects of the render records; the gxTexture fields only borrow them, which is
// why the records are reset and not killed.
GXTexObj* renderTextureObj[kRenderTextureRecords];
int requestedWidth[kRenderTextureRecords], requestedHeight[kRenderTextureRecords];

int targetCount() {
    // The last two records, for saving and copying the frame buffer, are not targets. With no
    // targets the count is zero, so validTarget also guards the uses of the slot numbers, which
    // are then -1.
    return renderTextureCount > 0 ? renderTextureCount - 2 : 0;
}

bool validTarget(int target) {
    return target >= 0 && target < targetCount();
}

// The render states of a screen quad: colour white, lighting off.
void prepareQuadStates(int flags) {
    APIDLLsetConstantColor(0xFFFFFFFFu, 1, 1, 1, 1);
    APIDLLenableLighting(0);
    setRenderStates(flags, eWiiVertexTypeD3DL, nullptr);
}

// The quads overwrite the back end's colour and lighting, so the values CMini3D has recorded are
// sent again.
void restoreDrawingColour() {
    const unsigned int c = CMini3D::constantColorARGB;
    APIDLLsetConstantColor(c, CMini3D::constantColorA, CMini3D::constantColorR, CMini3D::constantColorG,
                           CMini3D::constantColorB);
    APIDLLenableLighting(CMini3D::useLighting);
}

// The copy filter without anti-aliasing for a texture copy, then the mode's.
void copyFilterOff() {
    const GXRenderModeObj* m = getGXRenderModeObj();
    GXSetCopyFilter(FALSE, m->sample_pattern, FALSE, m->vfilter);
}
void copyFilterRestore() {
    const GXRenderModeObj* m = getGXRenderModeObj();
    GXSetCopyFilter(m->aa, m->sample_pattern, TRUE, m->vfilter);
}

} // namespace

int APIDLLfreeSpecialTextures() {
    if (renderTexturePoolPtr) ourFree(renderTexturePoolPtr);
    renderTexturePoolPtr = nullptr;
    for (int i = 0; i < kRenderTextureRecords; ++i) {
        if (renderTextureObj[i]) ourFree(renderTextureObj[i]);
        renderTextureObj[i] = nullptr;
        renderTextureList[i].invalidate();
        renderTextureList[i].reset();
    }
    renderTextureCount = 0;
    curRenderTextureSlot = frameBufferSaveTextureSlot = frameBufferCopyTextureSlot = -1;
    return 1;
}

int APIDLLcreateSpecialTextures() {
    // Freeing first lets this be called repeatedly without leaking the old pool, and sets both
    // special slots to -1 so that they are assigned again below.
    APIDLLfreeSpecialTextures();
    SSpecialTextures& s = gSpecialTextures;
    s.cubeMapCount = s.shadowMapCount = s.shadowTextureCount = s.furtherCounts[0] = s.furtherCounts[1] = 0;
    const int n = s.renderTextureCount;
    if (n > SSpecialTextures::kMaxRenderTextures)
        GTFO("APIDLLcreateSpecialTextures - %d render textures requested, at most %d", n,
             SSpecialTextures::kMaxRenderTextures);
    if (n <= 0) return 1;
    // Two further records follow the n targets: the save texture at n and the copy texture at n +
    // 1.
    renderTextureCount = n + 2;
    int maxW = 0, maxH = 0;
    for (int i = 0; i < n; ++i) {
        requestedWidth[i] = std::clamp(s.renderTextures[i].width, 1, 1024);
        requestedHeight[i] = std::clamp(s.renderTextures[i].height, 1, 1024);
        maxW = std::max(maxW, requestedWidth[i]);
        maxH = std::max(maxH, requestedHeight[i]);
    }
    const int save = n, copy = n + 1;
    for (int i = 0; i < renderTextureCount; ++i) {
        CTexture& t = renderTextureList[i];
        t.reset();
        int w, h, type;
        if (i < n)
            w = requestedWidth[i], h = requestedHeight[i], type = 4;
        else if (i == save)
            w = maxW, h = maxH, type = 3;
        else
            w = roundUpToPowerOf2(static_cast<int>(screenSizeX) / 2),
            h = roundUpToPowerOf2(static_cast<int>(screenSizeY) / 2), type = 4;
        requestedWidth[i] = w, requestedHeight[i] = h;
        t.width = static_cast<uint16_t>(w), t.height = static_cast<uint16_t>(h), t.type = type;
        // GX counts whole 32-byte tiles, so 100x50 in RGB565 is 25 * 13 tiles = 10400 bytes. Sizes
        // are therefore multiples of 32, which keeps each target aligned as the pool is divided
        // below.
        t.dataSize = GXGetTexBufferSize(t.width, t.height, type == 4 ? GX_TF_RGB565 : GX_TF_RGBA8, FALSE, 0);
        renderTextureObj[i] = static_cast<GXTexObj*>(ourMemAlign2(32, sizeof(GXTexObj)));
        if (!renderTextureObj[i]) GTFO("Out of memory");
        t.gxTexture = renderTextureObj[i];
    }
    if (frameBufferSaveTextureSlot == -1) frameBufferSaveTextureSlot = save;
    if (frameBufferCopyTextureSlot == -1) frameBufferCopyTextureSlot = copy;
    uint32_t pool = 0;
    for (int i = 0; i < renderTextureCount; ++i)
        if (i != copy) pool += renderTextureList[i].dataSize;
    renderTexturePoolPtr = allocMem2(pool, 32);
    if (!renderTexturePoolPtr) GTFO("Out of memory");
    auto* at = static_cast<uint8_t*>(renderTexturePoolPtr);
    for (int i = 0; i < renderTextureCount; ++i) {
        CTexture& t = renderTextureList[i];
        if (i == copy) {
            t.texelData = renderTexturePoolPtr; // shares the pool's start with target 0
        } else {
            t.texelData = at;
            at += t.dataSize;
        }
        GXInitTexObj(t.gxTexture, t.texelData, t.width, t.height, t.type == 4 ? GX_TF_RGB565 : GX_TF_RGBA8,
                     GX_CLAMP, GX_CLAMP, FALSE);
        // The saved image is drawn back at its own size, so nearest sampling returns its pixels
        // without blurring them.
        const GXTexFilter filter = i == save ? GX_NEAR : GX_LINEAR;
        GXInitTexObjLOD(t.gxTexture, filter, filter, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
    }
    return 1;
}

// Draws one rectangle with a single TEV stage, showing either the texture alone or, when it is
// null, constantColor. The vertex layout is not set here: callers run setRenderStates with
// eWiiVertexTypeD3DL first, and the position, colour and coordinate sent for each corner must
// match it.
void renderQuad(float x1, float y1, float x2, float y2, float z, float s1, float t1, float s2, float t2,
                CTexture* texture) {
    OSLockMutex(&renderMutex);
    if (texture) {
        texture->load(0, 0, 0, 0);
        lastTexture[0] = texture;
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        // With the other three inputs zero the stage outputs its last input unchanged, so the
        // vertex colour has no effect.
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    } else {
        GXSetTevKColor(GX_KCOLOR0, constantColor);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL);
        GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
        GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
        GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_KONST);
        GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_KONST);
        GXSetNumTexGens(0);
    }
    GXSetNumTevStages(1);
    GXSetProjection(screenSpaceOrthoProjectionMatrix, GX_ORTHOGRAPHIC);
    GXLoadPosMtxImm(posMatrix[1], GX_PNMTX1);
    GXSetCurrentMtx(GX_PNMTX1);
    const float corner[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    const float uv[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
        GXPosition3f32(corner[i][0], corner[i][1], z);
        GXColor4u8(255, 255, 255, 255);
        // The coordinates are sent even for an untextured quad, because the number of values per
        // vertex is set by the vertex layout and not by the texture.
        GXTexCoord2f32(uv[i][0], uv[i][1]);
    }
    GXEnd();
    // The quad switched to its own position matrix and a screen-space projection; both are put
    // back before the lock is released.
    GXSetCurrentMtx(GX_PNMTX0);
    setNormalizedProjection();
    // The quad's own TEV program and generators replaced the set-up's: the
    // next draw must send its own again even when its states look the same.
    forceStateChanges = 1;
    CMini3D::stats.polygons += 2;
    CMini3D::stats.vertices += 4;
    OSUnlockMutex(&renderMutex);
}

// Targets are drawn in the top left corner of the frame buffer, so the pixels there are first
// copied to the save texture. Drawing then goes on as usual until APIDLLendRenderToTexture, which
// must follow to store the result and bring the old pixels back.
int APIDLLbeginRenderToTexture(int target, int flags) {
    if (!validTarget(target)) return 0;
    curRenderTextureSlot = target;
    forceZBufferOff = 1;
    GXFlush();
    CTexture& saveTex = renderTextureList[frameBufferSaveTextureSlot];
    copyFilterOff();
    GXSetTexCopySrc(0, 0, saveTex.width, saveTex.height);
    GXSetTexCopyDst(saveTex.width, saveTex.height, GX_TF_RGBA8, FALSE);
    GXCopyTex(saveTex.texelData, FALSE);
    copyFilterRestore();
    CTexture& t = renderTextureList[target];
    scaleX = static_cast<float>(t.width) / static_cast<float>(requestedWidth[target]);
    scaleY = static_cast<float>(t.height) / static_cast<float>(requestedHeight[target]);
    APIDLLsetViewport(0, 0, requestedWidth[target], requestedHeight[target]);
    // With flags equal to 2 the target's earlier contents are drawn first, so new drawing adds to
    // them.
    if (flags == 2) {
        prepareQuadStates(0);
        renderQuad(0, 0, static_cast<float>(requestedWidth[target]),
                   static_cast<float>(requestedHeight[target]), 0.99999f * zMax, 0, 0, 1, 1, &t);
        restoreDrawingColour();
    }
    return 1;
}

// Does nothing when no target is open. Otherwise the drawn area goes to the target's texels and
// the saved pixels are drawn back over it, in that order, since both use the same part of the
// frame buffer.
int APIDLLendRenderToTexture() {
    if (curRenderTextureSlot < 0) return 1;
    CTexture& t = renderTextureList[curRenderTextureSlot];
    GXFlush();
    copyFilterOff();
    GXSetTexCopySrc(0, 0, t.width, t.height);
    GXSetTexCopyDst(t.width, t.height, GX_TF_RGB565, FALSE);
    // TRUE also clears the copied area of the frame buffer once it has been read.
    GXCopyTex(t.texelData, TRUE);
    copyFilterRestore();
    // The sync keeps later drawing from overtaking the copy, and the invalidation drops cached
    // texels that the copies have replaced in memory. The saved image is sampled right after this,
    // so both must come first.
    GXPixModeSync();
    GXInvalidateTexAll();
    GXFlush();
    curRenderTextureSlot = -1;
    forceZBufferOff = 0;
    // Scale and depth state return to the screen's values before the saved image is drawn, as it
    // belongs to the screen and not to the target.
    scaleX = screenScaleX;
    scaleY = screenScaleY;
    CTexture& saveTex = renderTextureList[frameBufferSaveTextureSlot];
    prepareQuadStates(0);
    renderQuad(0, 0, saveTex.width, saveTex.height, 0.99999f * zMax, 0, 0, 1, 1, &saveTex);
    restoreDrawingColour();
    APIDLLsetViewport(0, 0, 640, 480);
    return 1;
}

// The screen is first copied to the copy texture, then drawn as a quad into the target between a
// begin and an end call. That pair also saves and restores the screen area used. The rectangle is
// given in 640 by 480 units, whatever the real screen size.
int APIDLLcopyBackBufferToRenderTexture(int target, float left, float top, float right, float bottom) {
    if (!validTarget(target)) return 0;
    CTexture& copy = renderTextureList[frameBufferCopyTextureSlot];
    const int screenW = static_cast<int>(screenSizeX), screenH = static_cast<int>(screenSizeY);
    GXFlush();
    copyFilterOff();
    GXSetTexCopySrc(0, 0, static_cast<u16>(screenW), static_cast<u16>(screenH));
    // The last argument makes the hardware average each 2x2 block, which is why the destination
    // has half the width and height.
    GXSetTexCopyDst(static_cast<u16>(screenW / 2), static_cast<u16>(screenH / 2), GX_TF_RGB565, TRUE);
    GXCopyTex(copy.texelData, FALSE);
    copyFilterRestore();
    GXPixModeSync();
    GXInvalidateTexAll();
    GXFlush();
    APIDLLbeginRenderToTexture(target, 0);
    prepareQuadStates(0);
    const float sx = (static_cast<float>(screenW) / 2) / copy.width;
    const float sy = (static_cast<float>(screenH) / 2) / copy.height;
    renderQuad(0, 0, static_cast<float>(requestedWidth[target]), static_cast<float>(requestedHeight[target]),
               0.99999f * zMax, sx * left / 640, sy * top / 480, sx * right / 640, sy * bottom / 480, &copy);
    restoreDrawingColour();
    APIDLLendRenderToTexture();
    return 1;
}

int APIDLLselectRenderTexture(int target, int stage) {
    if (!validTarget(target) || !mappedStage(stage)) return 0;
    // Render targets go through the same desiredTexture table as ordinary slots, so selecting
    // either kind replaces the other on that stage.
    desiredTexture[stage] = &renderTextureList[target];
    return 1;
}

// Clears by drawing a full-screen quad just inside zMax. Bit 0 of what asks for the colour and bit
// 1 adds the 0x80 flag to the render states; the colour's own alpha is replaced by 255.
int APIDLLclear(int what, unsigned int color) {
    if (getQuickClear() || what == 0) return 0;
    APIDLLsetConstantColor(color | 0xFF000000u, 1, static_cast<float>((color >> 16) & 255) / 255,
                           static_cast<float>((color >> 8) & 255) / 255,
                           static_cast<float>(color & 255) / 255);
    APIDLLenableLighting(0);
    setRenderStates((what & 2) ? 0x80 : 0, eWiiVertexTypeD3DL, nullptr);
    // Without bit 0 the quad is still drawn, but its colour and alpha writes are masked so the
    // picture stays as it was.
    if (!(what & 1)) {
        GXSetColorUpdate(FALSE);
        GXSetAlphaUpdate(FALSE);
    }
    // The pixel size is divided by the scale because quad corners are in unscaled drawing units;
    // this makes the quad cover pixelsX by pixelsY pixels.
    renderQuad(0, 0, static_cast<float>(pixelsX) / scaleX, static_cast<float>(pixelsY) / scaleY,
               0.99999f * zMax, 0, 0, 0, 0, nullptr);
    GXSetColorUpdate(TRUE);
    GXSetAlphaUpdate(TRUE);
    restoreDrawingColour();
    return 1;
}
