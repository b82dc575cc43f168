// The texture cache: the slot table, the ".tex" reader, hardware allocation
// and upload through the back end, streaming textures, special names and the
// memory report.

#include "render/texture.h"
#include "render/material.h"

#include "core/dosio.h"
#include "core/file_path_manip.h"
#include "core/qelheap.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "platform/gtfo.h"
#include "render/mini3d.h"
#include "render/mini3d_scopes.h"
#include "render/backend_table.h"
#include "render/wiirend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps textures in a fixed table of slots, which textureStruct handles refer to by index and
// name. Caching a handle finds its slot or takes a new one; loadOptimized then checks the file's
// format record, allocates through the back end and uploads the texels. texture() binds a slot to
// a stage, and currentSlot remembers what each stage holds so that a repeated request is skipped;
// code that changes textures behind that record has to clear it. initTexture must run before
// textures are cached, and after a reset handles must be cached again.
bool gForceSkipFirstMIP;
STextureEntry* slotList;
int slotCountTotal;
// Slot 0 is never handed out, since index 0 in a handle means not cached. That is why the count
// starts at 1 and the searches begin there.
int slotCountUsed = 1;
SSpecialTextures gSpecialTextures;
CTextureDecalManager ourTextureDecalManager;

namespace {

// How a type's pixels are stored in a ".tex" file.
enum ELoad : uint8_t {
    kLoadFails,
    kLoadPalette24, // 768-byte RGB palette, indices (and the opacity plane of type 2)
    kLoadPalette32, // RGB palette, 256 alphas, indices
    kLoadWords32,   // 32-bit words, swapped
    kLoadWords16,   // 16-bit values, swapped
    kLoadBlocks16,  // 16-byte blocks of 4 x 4 texels
    kLoadBlocks8,   // 8-byte blocks
    kLoadGX,        // the back end's own payload
    kLoadSpecial,   // special names only
};

// bitsPerPixel and extraBytes give the size through getMemorySizeInBytes, where extraBytes is
// added once for the whole texture and cube multiplies the texels by six faces. load tells how the
// file is read. A type can have a size and still be kLoadFails.
struct STypeInfo {
    int type;
    const char* name;
    int bitsPerPixel;
    int extraBytes;
    bool cube;
    ELoad load;
};

constexpr STypeInfo kTypes[] = {
    {1, "paletted (24)", 8, 1024, false, kLoadPalette24},
    {2, "8-bit w/ opac map", 16, 1024, false, kLoadPalette24},
    {3, "32-bit", 32, 0, false, kLoadWords32},
    {4, "16-bit (565)", 16, 0, false, kLoadFails},
    {5, "16-bit (4444)", 16, 0, false, kLoadFails},
    {6, "PS2 paletted (24)", 0, 0, false, kLoadFails},
    {7, "PS2 32-bit", 32, 0, false, kLoadFails},
    {8, "paletted (32)", 8, 1024, false, kLoadPalette32},
    {9, "PS2 paletted (32)", 0, 0, false, kLoadFails},
    {10, "PS2 paletted (4)", 0, 0, false, kLoadFails},
    {11, "GC compressed", 4, 0, false, kLoadGX},
    {12, "XBOX DXT3", 8, 0, false, kLoadFails},
    {13, "XBOX paletted (24)", 8, 1024, false, kLoadFails},
    {14, "XBOX paletted (32)", 8, 1024, false, kLoadFails},
    {15, "XBOX 32-bit", 32, 0, false, kLoadFails},
    {17, "GC 32-bit", 32, 0, false, kLoadGX},
    {18, "GC paletted (24)", 8, 512, false, kLoadGX},
    {19, "GC paletted (32)", 8, 512, false, kLoadGX},
    {20, "Render texture", 0, 0, false, kLoadSpecial},
    {21, "Render cube map", 0, 0, true, kLoadSpecial},
    {22, "XBOX2 32-bit", 0, 0, false, kLoadFails},
    {23, "Win32 DXT3", 8, 0, false, kLoadBlocks16},
    {24, "Cube map 32-bit", 32, 0, true, kLoadWords32},
    {25, "XBOX cube map paletted (24)", 8, 1024, true, kLoadFails},
    {26, "XBOX2 DXT3", 0, 0, false, kLoadFails},
    {27, "XBOX2 cube map 8888", 0, 0, true, kLoadFails},
    {28, "XBOX2 DXN", 0, 0, false, kLoadFails},
    {29, "PSP 32-bit", 32, 0, false, kLoadFails},
    {30, "PSP 16-bit", 16, 0, false, kLoadFails},
    {31, "PSP 16-bit+alpha", 16, 0, false, kLoadFails},
    {32, "PSP DXT3", 8, 0, false, kLoadFails},
    {33, "PSP Paletted (32)", 8, 1024, false, kLoadFails},
    {34, "PSP Paletted (24)", 8, 1024, false, kLoadFails},
    {35, "PSP paletted (4)", 4, 64, false, kLoadFails},
    {37, "PS3 DXT3", 0, 0, false, kLoadFails},
    {38, "PS3 cube map 8888", 0, 0, true, kLoadFails},
    {39, "PS3 32-bit", 0, 0, false, kLoadFails},
    {40, "XBOX2 DXT1", 0, 0, false, kLoadFails},
    {42, "GC paletted (4)", 4, 32, false, kLoadGX},
    {43, "Win32 DXT1", 4, 0, false, kLoadBlocks8},
    {44, "PS3 DXT1", 0, 0, false, kLoadFails},
    {47, "Win32 XY Normal Map", 16, 0, false, kLoadWords16},
    {48, "XBOX2 XY Normal Map", 0, 0, false, kLoadFails},
    {49, "PS3 XY Normal Map", 0, 0, false, kLoadFails},
    {50, "Win32 DXT5", 8, 0, false, kLoadBlocks16},
    {51, "XBOX2 DXT5", 0, 0, false, kLoadFails},
    {52, "PS3 DXT5", 0, 0, false, kLoadFails},
    {53, "Wii cube map 8888", 32, 0, true, kLoadWords32},
    {54, "XBOX2 cube map DXT1", 0, 0, true, kLoadFails},
};

// Null for a number without a row, such as 16 or 36, so test the result unless the type has been
// checked before.
const STypeInfo* typeInfo(int type) {
    for (const STypeInfo& t : kTypes)
        if (t.type == type) return &t;
    return nullptr;
}

constexpr int kStages = 36;
constexpr int kPaletteBlock = 1024; // 256 RGB triples, then 256 alphas
constexpr int kMaxSide = 1024;
constexpr int kRenderTextureHandles = 32;
constexpr int kCubeMapHandles = 16;

textureStruct whiteTexture = [] {
    textureStruct t;
    std::strcpy(t.name, "white.tga");
    return t;
}();
textureStruct blackTexture = [] {
    textureStruct t;
    std::strcpy(t.name, "_swatch_gray_000.tga");
    return t;
}();
textureStruct renderTextureHandles[kRenderTextureHandles];
textureStruct cubeMapList[kCubeMapHandles];

bool backEnd() {
    return APImode != 0;
}

// Makes the next texture() call on each stage reach the back end again, even for the texture that
// was bound there.
void clearCurrentSlots() {
    std::memset(CMini3D::currentSlot, 0, sizeof CMini3D::currentSlot);
}

bool namesEqual(const char* a, const char* b) {
    return __qel_stricmp(a, b) == 0;
}

// The types whose GX form the back end can allocate and upload.
bool backEndLoads(int type) {
    // A type can load without a back end and be refused with one: 23 has a loader in kTypes but
    // isn't listed here.
    switch (type) {
    case 3:
    case 11:
    case 17:
    case 18:
    case 19:
    case 42:
    case 53:
        return true;
    default:
        return false;
    }
}

bool powerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Rounds down: 64 and 100 both give 6, and 1 gives 0.
int log2Floor(int v) {
    int l = 0;
    while (v > 1) v >>= 1, ++l;
    return l;
}

// Per-level bytes summed over the levels, each level (w >> l) by (h >> l).
int64_t sumLevels(const SAPITextureFormat& f, int64_t numerator, int64_t denominator) {
    // Level 0 is included, so mipCount 0 still sums one level. The division is done for each level
    // by itself and may round it down to nothing: at 4 bits a texel, a 1 x 1 level gives 1 * 4 / 8
    // = 0. At one byte a texel, 64 x 64 with one further level gives 4096 + 1024 = 5120.
    int64_t total = 0;
    for (int l = 0; l <= f.mipCount; ++l)
        total += (static_cast<int64_t>(f.width >> l) * (f.height >> l) * numerator) / denominator;
    return total;
}

int64_t blockBytes(const SAPITextureFormat& f, int blockSize) {
    // A level smaller than a block still takes a whole one. 8 x 8 with three further levels has 4
    // + 1 + 1 + 1 = 7 blocks, which is 112 bytes at 16 a block.
    int64_t total = 0;
    for (int l = 0; l <= f.mipCount; ++l)
        total += static_cast<int64_t>(std::max(1, (f.width >> l) / 4)) * std::max(1, (f.height >> l) / 4) *
                 blockSize;
    return total;
}

// The bytes the file holds after the format record for this format, or -1
// for a type that does not load.
int64_t dataBytes(const SAPITextureFormat& f) {
    // Must agree with what loadOptimized reads for each kind, because the result is held against
    // the bytes left in the stream. Type 2 counts its levels twice, once for the indices and once
    // for the opacity plane.
    const STypeInfo* info = typeInfo(f.type);
    if (!info) return -1;
    switch (info->load) {
    case kLoadPalette24:
        return 768 + sumLevels(f, 1, 1) * (f.type == 2 ? 2 : 1);
    case kLoadPalette32:
        return 768 + 256 + sumLevels(f, 1, 1);
    case kLoadWords32:
    case kLoadWords16:
        return f.getMemorySizeInBytes();
    case kLoadBlocks16:
        return blockBytes(f, 16);
    case kLoadBlocks8:
        return blockBytes(f, 8);
    case kLoadGX:
        switch (f.type) {
        case 17:
            return sumLevels(f, 4, 1);
        case 11:
            return sumLevels(f, 1, 2);
        case 42:
            return 32 + sumLevels(f, 1, 2);
        default:
            return 512 + sumLevels(f, 1, 1);
        }
    default:
        return -1;
    }
}

// The bytes left in the stream, or -1 when it cannot tell.
int64_t bytesLeft(CInStream& in) {
    // Measures by going to the end and back, so the stream stands where it was when a length is
    // returned.
    const int here = in.tell();
    if (here < 0 || !in.seek(0, kSeekEnd)) return -1;
    const int end = in.tell();
    in.seek(here, kSeekSet);
    return end >= here ? end - here : -1;
}

// Put together from single bytes, so the little-endian file reads the same on any host. A short
// read leaves out untouched.
bool readInt32(CInStream& in, int32_t& out) {
    uint8_t b[4];
    if (in.read(b, 4) != 4) return false;
    out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return true;
}

// Reads and drops the bytes in pieces instead of seeking, so that running out of data shows up as
// a failure. With n at 0 it succeeds at once.
bool skip(CInStream& in, int64_t n) {
    uint8_t buffer[256];
    while (n > 0) {
        const int chunk = static_cast<int>(std::min<int64_t>(n, sizeof buffer));
        if (in.read(buffer, chunk) != chunk) return false;
        n -= chunk;
    }
    return true;
}

// The asset-build dependency list after the version: 16 bytes, then names with
// their 16 bytes until a zero byte, then padding to a multiple of 4.
bool skipDependencyList(CInStream& in) {
    // consumed counts the bytes since the version so that the padding can be worked out. An empty
    // list takes 16 + 1 = 17 bytes and 3 of padding; a single two-letter name gives 16 + 3 + 16 +
    // 1 = 36 and no padding. The outer % 4 turns a padding of 4 into 0.
    int consumed = 0;
    if (!skip(in, 16)) return false;
    consumed += 16;
    for (;;) {
        const int c = in.getChar();
        if (c < 0) return false;
        ++consumed;
        if (c == 0) break;
        for (;;) { // the rest of the name
            const int n = in.getChar();
            if (n < 0) return false;
            ++consumed;
            if (n == 0) break;
        }
        if (!skip(in, 16)) return false;
        consumed += 16;
    }
    return skip(in, (4 - consumed % 4) % 4);
}

uint8_t* allocBlock(int64_t bytes) {
    // Rounded up to 32 and zero-filled: the back end copies whole 32-byte lines.
    const int64_t rounded = (bytes + 31) & ~int64_t{31};
    // Keeps the size within the int that ourMemAlign2 is given. 100 bytes become 128, and a size
    // of 0 still gets a block of 32.
    if (rounded > 0x7FFFFFE0) GTFO("STextureEntry::loadOptimized - Out of memory");
    auto* p = static_cast<uint8_t*>(ourMemAlign2(32, static_cast<int>(std::max<int64_t>(rounded, 32))));
    if (!p) GTFO("STextureEntry::loadOptimized - Out of memory");
    std::memset(p, 0, static_cast<size_t>(std::max<int64_t>(rounded, 32)));
    return p;
}

bool readBlock(CInStream& in, uint8_t* to, int64_t bytes) {
    return in.read(to, static_cast<int>(bytes)) == static_cast<int>(bytes);
}

// Little-endian values to the host's order (no work on a little-endian host).
void swapWords32(uint8_t* p, int64_t bytes) {
    // Building the value from bytes and copying it back needs neither alignment nor a test of the
    // host's byte order. A tail shorter than 4 bytes is left alone.
    for (int64_t i = 0; i + 4 <= bytes; i += 4) {
        const uint32_t v = static_cast<uint32_t>(p[i]) | static_cast<uint32_t>(p[i + 1]) << 8 |
                           static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 24;
        std::memcpy(p + i, &v, 4);
    }
}
void swapWords16(uint8_t* p, int64_t bytes) {
    for (int64_t i = 0; i + 2 <= bytes; i += 2) {
        const uint16_t v = static_cast<uint16_t>(p[i] | p[i + 1] << 8);
        std::memcpy(p + i, &v, 2);
    }
}

// Bytes of level 0 that a shrunk load skips, by the halved sides w and h.
int64_t skippedLevelBytes(int type, int w, int h) {
    // Level 0 has 2w * 2h = 4wh texels, multiplied here by the bytes of one texel. For 64 x 64
    // halved to 32 x 32 that is 4096 bytes for a plane of indices and 16384 for 32-bit words.
    // typeInfo isn't tested for null, so the type must have passed the checks in loadOptimized.
    const int64_t wh = static_cast<int64_t>(w) * h;
    switch (typeInfo(type)->load) {
    case kLoadPalette24:
    case kLoadPalette32:
        return 4 * wh;
    case kLoadWords32:
        return 16 * wh;
    case kLoadWords16:
        return 8 * wh;
    case kLoadBlocks16:
        return static_cast<int64_t>(std::max(1, 2 * w / 4)) * std::max(1, 2 * h / 4) * 16;
    case kLoadBlocks8:
        return static_cast<int64_t>(std::max(1, 2 * w / 4)) * std::max(1, 2 * h / 4) * 8;
    default:
        return 0;
    }
}

// The types a skip-first-mip load may shrink: those whose level 0 the file
// lays out ahead of the rest (the back end's payloads and the six faces of 53
// have no level to skip).
bool shrinkableType(int type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 8:
    case 23:
    case 43:
    case 47:
    case 50:
        return true;
    default:
        return false;
    }
}

// Renderer mutex around back-end calls.
struct SBackEndLock {
    // loadOptimized already holds a CMini3DLockMutex when it reaches allocateHardware and upload,
    // which take another, so the mutex has to let one thread lock it twice.
    CMini3DLockMutex lock;
};

} // namespace

// --- formats and types ---------------------------------------------------------------

void textureStruct::setName(const char* newName) {
    // The length is checked before strcpy, which has no bound of its own. Clearing slotIndex makes
    // the next lookup go by the new name.
    if (std::strlen(newName) > static_cast<size_t>(kMaxNameLength))
        GTFO("Texture name '%s' is too long", newName);
    std::strcpy(name, newName);
    slotIndex = 0;
}

int64_t SAPITextureFormat::getMemorySizeInBytes() const {
    // Each further level counts as a quarter of the one before. Type 3 at 64 x 64 with one further
    // level takes (4096 + 1024) * 32 / 8 = 20480 bytes. Unknown types and render targets give 0.
    // The limit of 32 ends the loop even if mipCount is absurdly large.
    const STypeInfo* info = typeInfo(type);
    if (!info || type == eTextureRender || type == eTextureRenderCubeMap) return 0;
    int64_t p = static_cast<int64_t>(width) * height;
    int64_t sum = 0;
    for (int l = 0; l <= mipCount && l < 32; ++l, p /= 4) sum += p;
    if (info->cube) sum *= 6;
    return sum * info->bitsPerPixel / 8 + info->extraBytes;
}

// Describes the texture without its level 0: 64 x 32 with 3 further levels becomes 32 x 16 with 2.
// It returns 0 and leaves out untouched if there is no further level or a side is below 2.
int getLowMipsFormat(const SAPITextureFormat* in, SAPITextureFormat* out) {
    if (in->mipCount < 1 || in->width < 2 || in->height < 2) return 0;
    *out = *in;
    out->width /= 2;
    out->height /= 2;
    out->mipCount -= 1;
    return 1;
}

const char* getTextureTypeName(ETextureType type) {
    const STypeInfo* info = typeInfo(type);
    return info ? info->name : "(unknown format)";
}

int getTextureClassForTextureType(ETextureType type) {
    const STypeInfo* info = typeInfo(type);
    return info && info->cube ? 2 : 0;
}

// Both sides must be over 32 and a smaller level must exist to take over: with further levels, 64
// x 64 qualifies and 64 x 32 doesn't.
bool shouldShrinkTexture(const SAPITextureFormat& f) {
    return f.mipCount >= 1 && f.type != eTextureCubeMap32Bit && f.width > 32 && f.height > 32;
}

// --- slots ------------------------------------------------------------------------------

namespace {

// Tries the handle's own index first, and checks the name too because the slot may have been
// emptied or refilled since. Failing that, it searches by name, stores the index in the handle and
// counts a reference. A handle is therefore counted when it is tied to a slot and not on later
// lookups, and even a plain query such as getTextureFormat can raise the count.
STextureEntry* findSlot(textureStruct* tex) {
    if (!slotList) return nullptr;
    const int i = tex->slotIndex;
    if (i >= 1 && i < slotCountUsed && namesEqual(slotList[i].name, tex->name)) return &slotList[i];
    for (int s = 1; s < slotCountUsed; ++s)
        if (namesEqual(slotList[s].name, tex->name)) {
            tex->slotIndex = s;
            ++slotList[s].referenceCount;
            return &slotList[s];
        }
    return nullptr;
}

// Takes the slot after the last one in use; gaps left by removed textures aren't searched for. The
// one reference set here belongs to the handle that the caller ties to the slot.
int findFreeSlot() {
    if (!slotList) GTFO("Out of texture slots (max is %d)!", slotCountTotal);
    if (slotCountUsed >= slotCountTotal) GTFO("Out of texture slots (max is %d)!", slotCountTotal);
    const int s = slotCountUsed++;
    slotList[s].freeMemory();
    slotList[s].referenceCount = 1;
    return s;
}

} // namespace

// An existing table is torn down first. count includes the reserved slot 0, so 1000 leaves room
// for 999 textures. The entries are raw zeroed memory with no constructor run, so an all-zero
// STextureEntry has to be a valid empty one.
void initTexture(int count) {
    killTexture();
    if (count < 1) GTFO("Out of memory");
    slotList = static_cast<STextureEntry*>(ourMalloc(static_cast<int>(sizeof(STextureEntry)) * count));
    if (!slotList) GTFO("Out of memory");
    std::memset(slotList, 0, sizeof(STextureEntry) * static_cast<size_t>(count));
    slotCountTotal = count;
    slotCountUsed = 1;
}

// The entries give up their hardware and blocks before the table itself goes. With no table it
// does nothing, so it can be called twice.
void killTexture() {
    if (!slotList) return;
    freeAllTextures();
    ourFree(slotList);
    slotList = nullptr;
    slotCountTotal = 0;
    slotCountUsed = 1;
}

void initTextureHeap() {}

void doneCachingTextures(int) {}

// Handles elsewhere keep their old index, but findSlot no longer accepts it, as the used count is
// back at 1 and the names are wiped. The loop runs to slotCountTotal because the used count has
// already been reset.
void freeAllTextures() {
    slotCountUsed = 1;
    gTextureFrame = 0;
    if (slotList)
        for (int s = 0; s < slotCountTotal; ++s) slotList[s].freeMemory();
    if (pAPIDLLresetTextureCache && backEnd()) {
        SBackEndLock lock;
        pAPIDLLresetTextureCache();
    }
    clearCurrentSlots();
    // With the flag raised, the next general reset in setTextureTransform reaches the back end
    // instead of being skipped as already done.
    CMini3D::textureTransformActive = true;
}

// --- entries ------------------------------------------------------------------------------

bool STextureEntry::checkSpecialType(const char* textureName) {
    // Recognises names that stand for a hardware handle and not for a file: a known prefix, then
    // digits to the end. renderTexture3 gives type eTextureRender and handle 3, if that many
    // targets exist. With anything else after the prefix, or a number past the count, the answer
    // is false and the name is treated as an ordinary one. The name is copied without a bound, so
    // it must already be known to fit.
    struct Prefix {
        const char* text;
        ETextureType type;
    };
    static const Prefix kPrefixes[] = {{"renderTexture", eTextureRender},
                                       {"renderCubeMap", eTextureRenderCubeMap},
                                       {"directHandle", eTexture32Bit}};
    for (const Prefix& p : kPrefixes) {
        const int len = static_cast<int>(std::strlen(p.text));
        if (__qel_strnicmp(textureName, p.text, len) != 0) continue;
        const char* digits = textureName + len;
        if (*digits < '0' || *digits > '9') return false;
        long n = 0;
        for (const char* d = digits; *d; ++d) {
            // The limit is tested before the next digit goes in, so n reaches 1000000 * 10 + 9 =
            // 10000009 at most and can't overflow a 32-bit long.
            if (*d < '0' || *d > '9' || n > 1000000) return false;
            n = n * 10 + (*d - '0');
        }
        if (p.type == eTextureRender && n >= gSpecialTextures.renderTextureCount) return false;
        if (p.type == eTextureRenderCubeMap && n >= gSpecialTextures.cubeMapCount) return false;
        format = SAPITextureFormat{};
        format.type = p.type;
        hardwareHandle = static_cast<int32_t>(n);
        std::strcpy(name, textureName);
        return true;
    }
    return false;
}

bool STextureEntry::cache(const char* textureName, ETextureCacheControl control, String& error,
                          CStrList& warnings) {
    if (std::strlen(textureName) > static_cast<size_t>(textureStruct::kMaxNameLength)) {
        error.printf("%s: texture name is too long", textureName);
        return false;
    }
    // A special name is complete at this point, with no file to open.
    if (checkSpecialType(textureName)) return true;
    // Set before the load, because loadOptimized carries it over and allocateHardware decides by
    // it whether to ask for a streaming allocation.
    cacheControl = control;
    DynamicString reason;
    if (!loadOptimized(textureName, false, reason)) {
        error.printf("'%s': Error loading file %s", textureName, reason.c_str());
        return false;
    }
    return true;
}

// The extension is replaced, so white.tga is read from white.tex in the texture folder. A failed
// open and a failed read both end in nameFileInError.
bool STextureEntry::loadOptimized(const char* textureName, bool headerOnly, String& error) {
    char path[kFilePathSize];
    std::snprintf(path, sizeof path, "%s", textureName);
    changeExtension(path, ".tex");
    CInStreamFile in;
    bool ok = in.open(kTextureFolder, path, eFileModeBinary);
    if (!ok)
        error = "Can't open";
    else
        ok = loadOptimized(textureName, in, headerOnly, false, error);
    in.close();
    if (!ok) nameFileInError(error, in);
    return ok;
}

// Reads the version, the dependency list, the format record and the texels in that order. The old
// contents are replaced once the record has passed its checks; a failure at any step leaves the
// entry zeroed apart from its reference count, which handles elsewhere still rely on. Special
// names have no file, so the caller must deal with them first.
bool STextureEntry::loadOptimized(const char* textureName, CInStream& in, bool headerOnly, bool fromPackage,
                                  String& error) {
    if (checkSpecialType(textureName))
        GTFO("STextureEntry::loadOptimized - Special texture '%s' should not be handled this way",
             textureName);
    CMini3DLockMutex lock;
    // The entry's memory is freed on failure; the slot's use count stays.
    const ETextureCacheControl control = cacheControl;
    const int32_t references = referenceCount;
    auto fail = [this, references, &error](const char* reason) {
        freeMemory();
        referenceCount = references;
        error = reason;
        return false;
    };
    constexpr const char* kShort = "Unexpected end of file";

    int32_t version = 0;
    if (!readInt32(in, version)) return fail(kShort);
    if (version != kCurrentTexVersion)
        return fail(
            FastStringf("Bad texture version %d must be %d", static_cast<int>(version), kCurrentTexVersion));
    if (!skipDependencyList(in)) return fail("Corrupt skipping asset build dependency list");
    SAPITextureFormat f{};
    int32_t words[5];
    for (int32_t& w : words)
        if (!readInt32(in, w)) return fail(kShort);
    if (in.read(f.reserved, sizeof f.reserved) != static_cast<int>(sizeof f.reserved)) return fail(kShort);
    f.type = static_cast<ETextureType>(words[0]);
    f.width = words[1], f.height = words[2], f.transparency = words[3], f.mipCount = words[4];

    // The format record is checked before anything is allocated.
    const STypeInfo* info = typeInfo(f.type);
    const int type = static_cast<int>(f.type);
    if (!info || info->load == kLoadFails || info->load == kLoadSpecial)
        return fail(FastStringf("Texture type %d does not load", type));
    if (backEnd() && !backEndLoads(f.type))
        return fail(FastStringf("The graphics back end does not load texture type %d", type));
    if (f.width < 1 || f.height < 1 || f.width > kMaxSide || f.height > kMaxSide)
        return fail(FastStringf("Bad size %d x %d (at most %d a side)", static_cast<int>(f.width),
                                static_cast<int>(f.height), kMaxSide));
    if (backEnd() && (!powerOfTwo(f.width) || !powerOfTwo(f.height)))
        return fail(FastStringf("Size %d x %d is not of powers of two", static_cast<int>(f.width),
                                static_cast<int>(f.height)));
    // mipCount counts the levels after level 0, so 0 means a single image. A 64 x 16 texture may
    // have up to 6, which takes the long side down to 1.
    if (f.mipCount < 0 || f.mipCount > log2Floor(std::max(f.width, f.height)))
        return fail(FastStringf("Bad mip level count %d for %d x %d", static_cast<int>(f.mipCount),
                                static_cast<int>(f.width), static_cast<int>(f.height)));
    if (f.type == eTextureWiiCubeMap8888 && backEnd() && f.mipCount != 0)
        return fail(FastStringf("A cube map of the graphics back end has no mip levels (it has %d)",
                                static_cast<int>(f.mipCount)));
    // A four-bit texture of one texel comes to no whole byte: there is nothing
    // to allocate for it (and the back end stops on an empty texture).
    if (sumLevels(f, info->bitsPerPixel, 8) == 0)
        return fail(FastStringf("Texture of type %d holds no whole byte", type));
    const int64_t fullBytes = dataBytes(f);
    const int64_t left = bytesLeft(in);
    if (fullBytes < 0) return fail(FastStringf("Texture type %d does not load", type));
    // An unknown length of -1 skips this test and leaves a short file to the reads below. A
    // header-only load never touches the texels. fullBytes was worked out before any shrinking,
    // since the file holds all the levels.
    if (left >= 0 && !headerOnly && fullBytes > left)
        return fail(FastStringf("The texels need %lld bytes: the file holds %lld",
                                static_cast<long long>(fullBytes), static_cast<long long>(left)));

    bool shrink = false;
    // Leaves level 0 out by describing the texture from level 1 on: 256 x 256 with 8 further
    // levels becomes 128 x 128 with 7. This has to come before the allocation, so that the
    // hardware gets the smaller size too.
    if (gForceSkipFirstMIP && !headerOnly && shouldShrinkTexture(f) && shrinkableType(f.type)) {
        shrink = true;
        f.width /= 2;
        f.height /= 2;
        f.mipCount -= 1;
    }

    // freeMemory zeroes the whole entry, so the count, the control and the new format are written
    // after it. format and cacheControl must be in place before allocateHardware, which uses both.
    freeMemory();
    referenceCount = references;
    format = f;
    cacheControl = control;
    shrunk = shrink ? 1 : 0;
    std::snprintf(name, sizeof name, "%s", textureName);
    allocateHardware();
    // The entry now has its format and, with a back end, a hardware handle, but no texels.
    // loadStreamingTexture can supply those later.
    if (headerOnly) return true;

    const int64_t skipBytes = shrink ? skippedLevelBytes(f.type, f.width, f.height) : 0;
    const int64_t levels = sumLevels(f, 1, 1);
    switch (info->load) {
    case kLoadPalette24:
    case kLoadPalette32: {
        palette = allocBlock(kPaletteBlock);
        // The alpha part starts at 255, which is opaque, as the 24-bit types have no alphas in the
        // file. Type 8 overwrites it with its own.
        std::memset(palette + 768, 255, 256);
        if (!readBlock(in, palette, 768)) return fail(kShort);
        if (info->load == kLoadPalette32 && !readBlock(in, palette + 768, 256)) return fail(kShort);
        data = allocBlock(levels);
        if (!skip(in, skipBytes) || !readBlock(in, data, levels)) return fail(kShort);
        // All the index levels come before all the opacity levels, so a shrunk load has a level 0
        // to skip at the start of each plane.
        if (f.type == eTexture8BitOpacMap) {
            secondPlane = allocBlock(levels);
            if (!skip(in, skipBytes) || !readBlock(in, secondPlane, levels)) return fail(kShort);
        }
        break;
    }
    case kLoadWords32:
    case kLoadWords16:
    case kLoadBlocks16:
    case kLoadBlocks8: {
        // f is already the shrunk format here, so bytes covers just the levels that are kept.
        const int64_t bytes = info->load == kLoadBlocks16  ? blockBytes(f, 16)
                              : info->load == kLoadBlocks8 ? blockBytes(f, 8)
                                                           : f.getMemorySizeInBytes();
        data = allocBlock(bytes);
        if (!skip(in, skipBytes) || !readBlock(in, data, bytes)) return fail(kShort);
        if (info->load == kLoadWords32) swapWords32(data, bytes);
        if (info->load == kLoadWords16) swapWords16(data, bytes);
        break;
    }
    case kLoadGX:
        // The back end reads its payload itself into the slot; without one the
        // payload has nowhere to go.
        if (backEnd()) loadOptimizedTextureGC(hardwareHandle, this, in, f.type);
        // Returns before upload, which deals with texels held in data; this path leaves data null.
        return true;
    default:
        return fail(FastStringf("Texture type %d does not load", type));
    }
    (void)fromPackage;
    upload();
    return true;
}

// A render target needs no allocation, because its handle is just the target's number. Without a
// back end the handle stays 0, and a 0 from the back end counts as failure.
void STextureEntry::allocateHardware() {
    if (format.type == eTextureRender || format.type == eTextureRenderCubeMap || !backEnd() ||
        !pAPIDLLallocateTexture)
        return;
    SBackEndLock lock;
    if (cacheControl != eTextureCacheNormal && cacheControl != eTextureCacheStreaming)
        GTFO("Unhandle cacheControl");
    hardwareHandle = pAPIDLLallocateTexture(&format, cacheControl == eTextureCacheStreaming ? 1 : 0);
    if (hardwareHandle == 0)
        GTFO("Can't allocate a texture on the video card.  Please lower your graphics settings.");
}

// The stage records are cleared first, as the texture behind a bound slot is about to change. Once
// the hardware has the texels, the copy in main memory is dropped unless the entry is streaming; a
// handle lost after that can't be refilled here, and the texture must be cached again. Without a
// back end the copy stays.
void STextureEntry::upload() {
    clearCurrentSlots();
    if (!backEnd() || !data) return;
    if (hardwareHandle == 0) allocateHardware();
    if (pAPIDLLuploadTexture) {
        SBackEndLock lock;
        pAPIDLLuploadTexture(hardwareHandle, this);
    }
    if (cacheControl != eTextureCacheStreaming) freeSoftware();
}

// The handle of a render target isn't the entry's to free, so it is left as it is. For other types
// the stage records are cleared, since a stage may still name this slot.
void STextureEntry::freeHardware() {
    if (format.type == eTextureRender || format.type == eTextureRenderCubeMap) return;
    if (hardwareHandle != 0 && backEnd() && pAPIDLLfreeTexture) {
        SBackEndLock lock;
        pAPIDLLfreeTexture(hardwareHandle);
    }
    hardwareHandle = 0;
    clearCurrentSlots();
}

void STextureEntry::freeSoftware() {
    if (data) ourFree(data);
    if (secondPlane) ourFree(secondPlane);
    if (palette) ourFree(palette);
    // Nulling the pointers lets this be called again without freeing a block twice.
    data = secondPlane = palette = nullptr;
}

// The hardware goes first, because freeHardware needs the type and handle that memset wipes. The
// name and reference count are wiped too, so a caller that keeps the slot in use has to save the
// count around this call.
void STextureEntry::freeMemory() {
    freeHardware();
    freeSoftware();
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

// The statistics count the selection even without a back end; special targets have zero sizes and
// add no texels. For ordinary textures a missing handle leads to one attempt to upload from data.
// If that gives no handle either, the stage is left as it was.
void STextureEntry::selectHardware(int stage) {
    ++CMini3D::stats.textureSelections;
    CMini3D::stats.texels += format.width * format.height;
    if (!backEnd()) return;
    if (format.type == eTextureRender) {
        CMini3D::selectRenderTexture(hardwareHandle, stage);
        return;
    }
    if (format.type == eTextureRenderCubeMap) {
        if (pAPIDLLselectCubeTexture) pAPIDLLselectCubeTexture(hardwareHandle, stage);
        clearCurrentSlots();
        return;
    }
    SBackEndLock lock;
    if (hardwareHandle == 0) upload();
    if (hardwareHandle == 0) return;
    if (pAPIDLLselectTexture) pAPIDLLselectTexture(hardwareHandle, stage);
}

// --- cache operations ------------------------------------------------------------------

bool CMini3D::cacheTexture(textureStruct* tex, String& error, CStrList& warnings) {
    // An empty name counts as success, with a warning and index 0. An entry already cached as
    // normal is accepted as it stands. One held for streaming is stripped and loaded again from
    // its own file, keeping its slot and its references.
    if (tex->name[0] == 0) {
        tex->slotIndex = 0;
        warnings.add("Tried to use a texture with no name");
        return true;
    }
    if (STextureEntry* e = findSlot(tex)) {
        if (e->cacheControl == eTextureCacheNormal) return true;
        // The streamed memory is unregistered while the handle is still valid, before freeHardware
        // gives the handle up.
        if (e->residentMemory && pAPIDLLunregisterTexture && backEnd()) {
            SBackEndLock lock;
            pAPIDLLunregisterTexture(e->hardwareHandle);
        }
        e->residentMemory = nullptr;
        e->cacheControl = eTextureCacheNormal;
        e->freeHardware();
        e->freeSoftware();
    } else {
        tex->slotIndex = findFreeSlot();
    }
    STextureEntry& entry = slotList[tex->slotIndex];
    if (!entry.cache(tex->name, eTextureCacheNormal, error, warnings)) {
        const int refs = entry.referenceCount;
        entry.freeMemory();
        entry.referenceCount = refs;
        return false;
    }
    return true;
}

// For textures the caller can't do without: a failure ends in GTFO with the error text, and
// warnings are dropped.
void CMini3D::cacheTextureUngracefully(textureStruct* tex) {
    DynamicString error;
    CStrList warnings;
    if (!cacheTexture(tex, error, warnings)) GTFO("%s", error.c_str());
}

// Gives the handle's reference back and unties it from the slot. A count of 0 frees nothing here,
// so the texture stays cached until it is removed or the cache is reset. If the index was out of
// date, findSlot first adds a reference for the match by name, and the decrement takes that one
// back.
void CMini3D::releaseTexture(textureStruct* tex) {
    if (tex->slotIndex == 0) return;
    if (STextureEntry* e = findSlot(tex)) {
        --e->referenceCount;
        tex->slotIndex = 0;
    }
}

// Frees the texture at once, whatever its reference count. The last slot is given back by lowering
// slotCountUsed; an earlier one stays behind as an empty entry, so that the indices in other
// handles remain right. Index -1 makes texture() refuse this handle until it is cached again.
void CMini3D::removeTextureFromCache(textureStruct* tex) {
    if (tex) {
        if (STextureEntry* e = findSlot(tex)) {
            const int s = static_cast<int>(e - slotList);
            e->freeMemory();
            if (s == slotCountUsed - 1) --slotCountUsed;
        }
        tex->slotIndex = -1;
    }
    clearCurrentSlots();
}

int CMini3D::getTextureFormat(textureStruct* tex, SAPITextureFormat* out) {
    // An empty name has to be turned away before the lookup, because it would match the wiped name
    // of a removed slot.
    if (tex->name[0] == 0) return 0;
    STextureEntry* e = findSlot(tex);
    if (!e) return 0;
    *out = e->format;
    return 1;
}

// A named texture that isn't cached ends in GTFO here, where getTextureFormat just returns 0.
int getTextureTransparency(textureStruct* tex) {
    if (tex->name[0] == 0) return 0;
    STextureEntry* e = findSlot(tex);
    if (!e) GTFO("getTextureTransparency - Texture '%s' isn't cached", tex->name);
    return e->format.transparency;
}

// Null for a normal texture, and also for a streaming one while it has no data loaded.
void* getRawTextureMemory(textureStruct* tex) {
    STextureEntry* e = findSlot(tex);
    return e && e->cacheControl == eTextureCacheStreaming ? e->residentMemory : nullptr;
}

// Sets up a streaming entry from a format the caller already has, without opening a file.
// cacheControl is set before allocateHardware, so the back end is asked for a streaming
// allocation. A texture already in the table counts as done, even if its format differs.
bool CMini3D::cacheTextureHeader(SAPITextureFormat* format, textureStruct* tex, String&, CStrList&) {
    if (findSlot(tex)) return true;
    tex->slotIndex = findFreeSlot();
    STextureEntry& e = slotList[tex->slotIndex];
    e.format = *format;
    std::snprintf(e.name, sizeof e.name, "%s", tex->name);
    e.cacheControl = eTextureCacheStreaming;
    e.residentMemory = nullptr;
    e.allocateHardware();
    return true;
}

// Here the format comes from the header of the texture's own file. Until loadStreamingTexture
// supplies data, texture() refuses the entry.
void CMini3D::cacheTextureHeader(textureStruct* tex) {
    if (findSlot(tex)) return;
    tex->slotIndex = findFreeSlot();
    STextureEntry& e = slotList[tex->slotIndex];
    e.cacheControl = eTextureCacheNormal;
    DynamicString error;
    if (!e.loadOptimized(tex->name, true, error))
        GTFO("CMini3D::cacheStreamingTexture - Unable to load %s: %s\n", tex->name, error.c_str());
    e.cacheControl = eTextureCacheStreaming;
    e.residentMemory = nullptr;
}

// The back end is given the caller's memory and the pointer is kept, so the block must stay valid
// until freeStreamingTexture; neither function frees it. An uncached or normal texture is ignored,
// but loading twice without freeing in between ends in GTFO.
void CMini3D::loadStreamingTexture(textureStruct* tex, unsigned char* memory) {
    STextureEntry* e = findSlot(tex);
    if (!e || e->cacheControl != eTextureCacheStreaming) return;
    if (e->residentMemory) GTFO("CMini3D::loadStreamingTexture - %s is already loaded", tex->name);
    if (!pAPIDLLregisterTexture) GTFO("CMini3D::loadStreamingTexture - Not in hardware mode");
    {
        SBackEndLock lock;
        pAPIDLLregisterTexture(e->hardwareHandle, memory);
    }
    e->residentMemory = memory;
}

// Undoes loadStreamingTexture but keeps the slot and the hardware handle, so data can be
// registered for the same entry again later.
void CMini3D::freeStreamingTexture(textureStruct* tex) {
    STextureEntry* e = findSlot(tex);
    if (!e || e->cacheControl != eTextureCacheStreaming) return;
    if (!e->residentMemory) GTFO("CMini3D::freeStreamingTexture - %s is not loaded", tex->name);
    if (!pAPIDLLunregisterTexture) GTFO("CMini3D::freeStreamingTexture - Not in hardware mode");
    {
        SBackEndLock lock;
        pAPIDLLunregisterTexture(e->hardwareHandle);
    }
    e->residentMemory = nullptr;
}

// Caches a texture from a stream that stands at its version number. If a normal entry of that name
// exists, the stream isn't read at all, so a caller can't rely on where it stands afterwards. A
// streaming entry is turned into a normal one in its own slot.
bool cacheOptimizedTexture(const char* name, bool, CInStream& in) {
    textureStruct handle;
    if (std::strlen(name) > static_cast<size_t>(textureStruct::kMaxNameLength)) return false;
    std::strcpy(handle.name, name);
    STextureEntry* e = findSlot(&handle);
    if (e && e->cacheControl == eTextureCacheNormal) return true;
    if (e) {
        e->freeHardware();
        e->residentMemory = nullptr;
    } else {
        handle.slotIndex = findFreeSlot();
        e = &slotList[handle.slotIndex];
    }
    e->cacheControl = eTextureCacheNormal;
    const int refs = e->referenceCount;
    DynamicString error;
    if (!e->loadOptimized(name, in, false, true, error)) {
        e->referenceCount = refs;
        return false;
    }
    return true;
}

void packageHandler_1tex(int, const char* name, CInStream& in) {
    cacheOptimizedTexture(name, false, in);
}

// --- memory report ---------------------------------------------------------------------

void textureMemoryUsageReport(COutStream& out, bool summaryOnly) {
    constexpr double kKilo = 0.0009765625;
    int count = 0;
    int* order = nullptr;
    if (slotList && slotCountTotal > 1) {
        order = static_cast<int*>(ourMalloc(static_cast<int>(sizeof(int)) * slotCountTotal));
        if (!order) GTFO("Out of memory");
        for (int s = 1; s < slotCountTotal; ++s)
            if (slotList[s].name[0]) order[count++] = s;
        // Slot numbers are sorted and not the entries themselves, because handles hold indices
        // into slotList.
        std::stable_sort(order, order + count,
                         [](int a, int b) { return __qel_stricmp(slotList[a].name, slotList[b].name) < 0; });
    }
    if (!summaryOnly)
        out.printf("%-64s%7s%7s%5s %-25s%10s  %s\n", "Name", "Width", "Height", "Mip", "Format", "Size",
                   "Cache");
    int staticCount = 0, streamCount = 0;
    double staticBytes = 0, streamBytes = 0, savedBytes = 0;
    for (int i = 0; i < count; ++i) {
        const STextureEntry& e = slotList[order[i]];
        SAPITextureFormat f = e.format;
        int64_t size = f.getMemorySizeInBytes();
        const bool stream = e.cacheControl == eTextureCacheStreaming;
        // A shrunk entry is listed and totalled at its full size, with the difference added up as
        // savings. Type 3 at 32 x 32 with no further level takes 4096 bytes; as 64 x 64 with one
        // it would take 20480, so 16384 bytes, or 16.0K, were saved. f is a copy, so the entry
        // keeps its real format.
        if (!stream && e.shrunk) {
            const int64_t shrunkSize = size;
            f.width *= 2;
            f.height *= 2;
            f.mipCount += 1;
            size = f.getMemorySizeInBytes();
            savedBytes += static_cast<double>(size - shrunkSize);
        }
        if (stream)
            ++streamCount, streamBytes += static_cast<double>(size);
        else
            ++staticCount, staticBytes += static_cast<double>(size);
        if (!summaryOnly)
            out.printf("%-64s%7d%7d%5d %-25s%10d  %s\n", e.name, f.width, f.height, f.mipCount,
                       getTextureTypeName(f.type), static_cast<int>(size), stream ? "stream" : "static");
    }
    if (order) ourFree(order);
    if (summaryOnly) {
        out.printf("%d textures: %.1fK  (non-streaming)\n", staticCount, staticBytes * kKilo);
        out.printf("%d streaming textures: %.1fK\n", streamCount, streamBytes * kKilo);
        out.printf("skipped mip savings: %.1fK\n", savedBytes * kKilo);
    } else {
        out.printf("\n");
        out.printf("TOTAL: %d textures, %.1f K.  %d streaming, %.1f K.  skipped mip savings %.1f K\n",
                   staticCount, staticBytes * kKilo, streamCount, streamBytes * kKilo, savedBytes * kKilo);
    }
}

// --- texture decals ------------------------------------------------------------------------

void CTextureDecalManager::reset() {
    std::memset(owners, 0, sizeof owners);
}

// The low 16 bits of a handle hold the list number plus 1: 0x20003 clears list 2, and a handle of
// 0 comes to -1 and is ignored. The upper bits aren't looked at.
void CTextureDecalManager::kill(int handle) {
    const int list = (handle & 0xFFFF) - 1;
    if (list < 0 || list >= kOwnerLists) return;
    owners[list] = 0;
}

// --- texture stages, stock textures and render targets -------------------------------

bool CMini3D::textureTransformActive = true;
int CMini3D::renderToTextureNumber;
// Holds the window from before beginRenderToTexture until endRenderToTexture puts it back. There
// is room for one, so the pair can't be nested.
float CMini3D::rttWinX1, CMini3D::rttWinY1, CMini3D::rttWinX2, CMini3D::rttWinY2;

// Goes by the handle's index alone and checks its range, not the name as findSlot does, so the
// handle must have been cached since the last reset. A streaming texture must also have its data
// loaded.
void CMini3D::texture(textureStruct* tex, int stage) {
    if (stage < 0 || stage >= kStages) GTFO("CMini3D::texture - Invalid texture stage %d", stage);
    const int index = tex->slotIndex;
    if (!slotList || index < 1 || index >= slotCountUsed)
        GTFO("Texture '%s' was selected for rendering without being cached", tex->name);
    STextureEntry& e = slotList[index];
    if (e.cacheControl == eTextureCacheStreaming && !e.residentMemory)
        GTFO("Streamiing Texture '%s' was selected for rendering without it's data being loaded", tex->name);
    if (currentSlot[stage] != index) {
        e.selectHardware(stage);
        // On stages 6 and 10 the black texture leaves the stage switched off. The stage is still
        // recorded as holding it, so asking again does nothing.
        if ((stage == 6 || stage == 10) && tex->slotIndex == blackTexture.slotIndex &&
            namesEqual(tex->name, blackTexture.name))
            disableTextureStage(stage);
        // Written last, because selectHardware can clear the whole record and disableTextureStage
        // clears this stage's part of it.
        currentSlot[stage] = index;
    }
    // Stamped even when the binding was skipped, so a texture that stays bound still counts as
    // used in this frame.
    e.lastUsed = gTextureFrame;
}

// cache2DTextures has to run first, and again after resetTextureCache, which sets the index of
// both stock handles to 0.
void CMini3D::selectWhiteTexture(int stage) {
    texture(&whiteTexture, stage);
}

void CMini3D::selectBlackTexture(int stage) {
    texture(&blackTexture, stage);
}

// out gets a plain copy of the handle, for which no reference is counted.
const char* CMini3D::getWhiteTexture(textureStruct* out) {
    if (out) *out = whiteTexture;
    return whiteTexture.name;
}

const char* CMini3D::getBlackTexture(textureStruct* out) {
    if (out) *out = blackTexture;
    return blackTexture.name;
}

void CMini3D::cache2DTextures() {
    DynamicString error;
    CStrList warnings;
    cacheTexture(&whiteTexture, error, warnings);
    cacheTexture(&blackTexture, error, warnings);
    CMaterialCache::cacheStockMaterials();
}

// Forgetting the slot makes the next texture() call rebind the stage, even with the same texture.
// A stage out of range is ignored here, while texture() ends in GTFO.
void CMini3D::disableTextureStage(int stage) {
    if (stage < 0 || stage >= kStages) return;
    currentSlot[stage] = 0;
    if (pAPIDLLdisableTextureStage) pAPIDLLdisableTextureStage(stage);
}

void CMini3D::invalidateTextureStage(int stage) {
    if (stage < 0 || stage >= kStages) return;
    currentSlot[stage] = 0;
    if (pAPIDLLinvalidateTextureStage) pAPIDLLinvalidateTextureStage(stage);
}

// mtb mirrors the mode last sent, so equal requests are dropped. Changing the back end's mode by
// another route would make the mirror wrong.
void CMini3D::setMultiTextureBlend(int mode) {
    if (mode == mtb) return;
    mtb = mode;
    if (pAPIDLLsetMultiTextureBlend) pAPIDLLsetMultiTextureBlend(mode);
}

void CMini3D::setTextureClamp(int bits, int stage) {
    if (pAPIDLLsetTextureClamp && backEnd()) pAPIDLLsetTextureClamp(bits, stage);
}

// A null matrix with a negative stage is the general reset, which is skipped if nothing has raised
// textureTransformActive since the last one. With a matrix, a negative stage means stage 0. A null
// matrix for a single stage leaves the flag as it was.
void CMini3D::setTextureTransform(float* matrix, int stage) {
    if (!matrix && stage < 0) {
        if (!textureTransformActive) return;
        if (pAPIDLLsetTextureTransform && backEnd()) pAPIDLLsetTextureTransform(nullptr, -1);
        textureTransformActive = false;
        return;
    }
    if (stage < 0) stage = 0;
    if (pAPIDLLsetTextureTransform && backEnd()) pAPIDLLsetTextureTransform(matrix, stage);
    if (matrix) textureTransformActive = true;
}

void CMini3D::setDefaultMaterialStates() {
    setAlphaRef(0);
    if (pAPIDLLsetTextureClamp && backEnd()) pAPIDLLsetTextureClamp(0, 0);
    setTextureTransform(nullptr, -1);
    // Starts at 1, so stage 0 keeps its texture.
    for (int stage = 1; stage < kStages; ++stage) disableTextureStage(stage);
    // The back end forgets the last material's vertex-colour and texture-
    // coordinate choices, so the next untextured or 2-D draw gets the defaults.
    if (backEnd()) APIDLLselectMaterial(nullptr);
}

void CMini3D::memoryTexture(int unused, void* pixels, int width, int height) {
    if (!pAPIDLLsetMemoryTextureInPlace) return;
    pAPIDLLsetMemoryTextureInPlace(unused, pixels, width, height);
    // The pixels belong to no slot, so the records no longer tell what the stages hold.
    clearCurrentSlots();
}

// Empties the cache, then puts the render targets and cube maps back as entries under their
// special names. Those names pass checkSpecialType, so no file is read and no hardware allocated.
// The stock textures aren't cached again here.
void CMini3D::resetTextureCache() {
    CMini3DLockMutex lock;
    freeAllTextures();
    whiteTexture.slotIndex = 0;
    blackTexture.slotIndex = 0;
    if (!slotList) return;
    DynamicString error;
    CStrList warnings;
    const int renderTextures = std::clamp(gSpecialTextures.renderTextureCount, 0, kRenderTextureHandles);
    for (int i = 0; i < renderTextures; ++i) {
        std::snprintf(renderTextureHandles[i].name, sizeof renderTextureHandles[i].name, "renderTexture%d",
                      i);
        // Just a provisional index: findSlot rejects it by range or by name, and cacheTexture then
        // writes the real one. As the table has just been emptied, renderTexture0 takes slot 1 and
        // renderTexture3 slot 4.
        renderTextureHandles[i].slotIndex = i;
        cacheTexture(&renderTextureHandles[i], error, warnings);
    }
    const int cubeMaps = std::clamp(gSpecialTextures.cubeMapCount, 0, kCubeMapHandles);
    for (int i = 0; i < cubeMaps; ++i) {
        std::snprintf(cubeMapList[i].name, sizeof cubeMapList[i].name, "renderCubeMap%d", i);
        cubeMapList[i].slotIndex = i;
        cacheTexture(&cubeMapList[i], error, warnings);
    }
}

void CMini3D::createSpecialTextures() {
    CMini3DLockMutex lock;
    if (pAPIDLLcreateSpecialTextures) pAPIDLLcreateSpecialTextures();
    clearCurrentSlots();
}

void CMini3D::freeSpecialTextures() {
    CMini3DLockMutex lock;
    if (pAPIDLLfreeSpecialTextures) pAPIDLLfreeSpecialTextures();
    clearCurrentSlots();
}

void CMini3D::beginRenderToTexture(int target, int flags) {
    if (renderToTextureFlag) GTFO("CMini3D::beginRenderToTexture - Already doing it");
    // The window is read before the back end switches targets, while it is still the one to return
    // to.
    getWindow(&rttWinX1, &rttWinY1, &rttWinX2, &rttWinY2);
    if (!pAPIDLLbeginRenderToTexture) GTFO("Need DX8 driver to render to texture");
    pAPIDLLbeginRenderToTexture(target, flags);
    renderToTextureFlag = 1;
    renderToTextureNumber = target;
    clearCurrentSlots();
}

void CMini3D::endRenderToTexture() {
    if (!renderToTextureFlag) GTFO("CMini3D::endRenderToTexture - Wasn't doing it");
    if (pAPIDLLendRenderToTexture) pAPIDLLendRenderToTexture();
    renderToTextureFlag = 0;
    clearCurrentSlots();
    setWindow(rttWinX1, rttWinY1, rttWinX2, rttWinY2);
}

// A target can't be read while it is being drawn to, so that ends in GTFO. The binding bypasses
// the slot records, which are cleared for that reason.
void CMini3D::selectRenderTexture(int target, int stage) {
    if (renderToTextureFlag && target == renderToTextureNumber)
        GTFO("CMini3D::selectRenderTexture - Selecting render texture %d and rendering to it", target);
    if (pAPIDLLselectRenderTexture) pAPIDLLselectRenderTexture(target, stage);
    clearCurrentSlots();
}

void CMini3D::copyBackBufferToRenderTexture(int target, float x1, float y1, float x2, float y2, int blend) {
    // Four zeros stand for the whole current window.
    if (x1 == 0 && y1 == 0 && x2 == 0 && y2 == 0) {
        x1 = CMini3D::winX1, y1 = CMini3D::winY1, x2 = CMini3D::winX2, y2 = CMini3D::winY2;
    }
    (void)blend; // the back end copies without blending
    if (pAPIDLLcopyBackBufferToRenderTexture) pAPIDLLcopyBackBufferToRenderTexture(target, x1, y1, x2, y2);
}

void CMini3D::renderRenderTextureToScreen(int target) {
    CSaveBlendEnable blend;
    CSavePolyType poly;
    blendFlag = 0;
    polyFlag = 192;
    selectRenderTexture(target, 0);
    // The quad is built in the shared tempVertexBuffer and overwrites what was there. Its corners
    // go round from 0, 0 to 256, 256 with texture coordinates from 0 to 1, and the indices split
    // it into two triangles along the line from corner 0 to corner 2.
    auto* v = static_cast<SD3DTLVertex*>(tempVertexBuffer);
    const float corner[4][2] = {{0, 0}, {256, 0}, {256, 256}, {0, 256}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) v[i] = {corner[i][0], corner[i][1], 1, 1, 0xFFFFFFFFu, 0, uv[i][0], uv[i][1]};
    static const unsigned short kIndices[6] = {0, 1, 2, 0, 2, 3};
    polyList(v, 4, kIndices, 2);
}

// As in the two functions after this one, the flag and the stage records are cleared even if the
// back end has no such call.
void CMini3D::endCubeMapRender() {
    if (pAPIDLLendCubeMapRender) pAPIDLLendCubeMapRender();
    inCubeMapRender = 0;
    clearCurrentSlots();
}

void CMini3D::endShadowMapRender() {
    if (pAPIDLLendShadowMapRender) pAPIDLLendShadowMapRender();
    inShadowMapRender = 0;
    clearCurrentSlots();
}

void CMini3D::endShadowCubeRender() {
    if (pAPIDLLendShadowCubeRender) pAPIDLLendShadowCubeRender();
    inShadowCubeRender = 0;
    clearCurrentSlots();
}
