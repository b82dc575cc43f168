// The texture cache: one table of texture slots, filled by name from ".tex"
// files or package chunks and handed to the back end; the handles users hold;
// streaming textures whose pixels live in memory the world owns; the special
// names that stand for render targets; and the memory report.
#pragma once

#include <cstdint>

class CInStream;
class COutStream;
class CStrList;
class String;

// A texture handle: the name of its file and, once cached, its slot.
struct textureStruct {
    static constexpr int kMaxNameLength = 63;

    uint32_t reserved = 0; // copied, not interpreted
    int32_t slotIndex = 0; // 0 while not cached, -1 after removal from the cache
    char name[kMaxNameLength + 1] = {};

    // Copies the name and forgets the slot; a name of 64 characters or more is
    // fatal.
    void setName(const char* newName);
};
static_assert(sizeof(textureStruct) == 72);

// Pixel formats of textures.
enum ETextureType : int32_t {
    eTexturePaletted24 = 1,
    eTexture8BitOpacMap = 2,
    eTexture32Bit = 3,
    eTexture16Bit565 = 4,
    eTextureGCCompressed = 11,
    eTextureGC32Bit = 17,
    eTextureGCPaletted24 = 18,
    eTextureGCPaletted32 = 19,
    eTextureRender = 20,
    eTextureRenderCubeMap = 21,
    eTextureWin32DXT3 = 23,
    eTextureCubeMap32Bit = 24,
    eTextureGCPaletted4 = 42,
    eTextureWin32DXT1 = 43,
    eTextureWin32XYNormalMap = 47,
    eTextureWin32DXT5 = 50,
    eTextureWiiCubeMap8888 = 53,
    eTexturePaletted32 = 8,
};

// A texture's description, as stored in its file after the dependency list.
struct SAPITextureFormat {
    ETextureType type;
    int32_t width, height; // of mip level 0
    int32_t transparency;  // the texture tools' transparency class
    int32_t mipCount;      // levels after level 0
    uint32_t reserved[2];  // copied, not interpreted, never swapped

    // Pixel bytes of every level (six faces for cube maps) plus the type's
    // extra bytes; 64-bit, so no side or count can wrap it.
    int64_t getMemorySizeInBytes() const;
};
static_assert(sizeof(SAPITextureFormat) == 28);

// The format with one level fewer and halved sides; 0 when there is no mip or
// a side below 2.
int getLowMipsFormat(const SAPITextureFormat* in, SAPITextureFormat* out);

// What the back end is given to allocate and upload: the format, then the
// pixels, the second plane and the palette.
struct SAPITexture {
    SAPITextureFormat format;
    uint8_t* data;        // software copy of the pixels (all levels)
    uint8_t* secondPlane; // opacity plane of type 2
    uint8_t* palette;     // 1,024 bytes of paletted types: 256 RGB triples, then 256 alphas
};

// Cache control of a slot.
enum ETextureCacheControl : int32_t { eTextureCacheNormal = 0, eTextureCacheStreaming = 1 };

// One slot of the table.
struct STextureEntry : SAPITexture {
    char name[textureStruct::kMaxNameLength + 1];
    uint32_t lastUsed;      // gTextureFrame of the last selection
    int32_t hardwareHandle; // back-end handle; render targets: the target index
    void* residentMemory;   // streaming textures: the registered pixels, null while not loaded
    int32_t referenceCount;
    ETextureCacheControl cacheControl;
    int32_t shrunk; // 1 when the first mip level was skipped on loading

    // Loads the named texture (or makes a special one); false with the error.
    bool cache(const char* textureName, ETextureCacheControl control, String& error, CStrList& warnings);
    // A special name: fills the entry in and returns true.
    bool checkSpecialType(const char* textureName);
    // Loads the texture's file ("art\<name>.tex"); false with the reason in
    // error, naming the file.
    bool loadOptimized(const char* textureName, bool headerOnly, String& error);
    // The reader of a ".tex" stream: checks every count and size against the
    // stream and the back end before anything is allocated; false on any
    // failure, with the entry freed and the reason in error.
    bool loadOptimized(const char* textureName, CInStream& in, bool headerOnly, bool fromPackage,
                       String& error);
    void allocateHardware();
    void upload();
    void selectHardware(int stage);
    void freeHardware();
    void freeSoftware();
    void freeMemory();
};

// The slot table, for the back end, the stages and tests.
extern STextureEntry* slotList;
extern int slotCountTotal;
extern int slotCountUsed;

// The folder and extension of texture files, and the file version.
constexpr const char* kTextureFolder = "art";
constexpr int kCurrentTexVersion = 7;

int getTextureTransparency(textureStruct* tex);
void* getRawTextureMemory(textureStruct* tex);
bool cacheOptimizedTexture(const char* name, bool flag, CInStream& in);
// The package handler of "1tex" chunks (registered with addPackageLoadHandler):
// caches the texture of that name from the chunk.
void packageHandler_1tex(int tag, const char* name, CInStream& in);
void initTexture(int count);
void killTexture();
void initTextureHeap();
void freeAllTextures();
void doneCachingTextures(int);
void textureMemoryUsageReport(COutStream& out, bool summaryOnly);
const char* getTextureTypeName(ETextureType type);
int getTextureClassForTextureType(ETextureType type);
// Whether a load of this format would skip its first level while the
// skip-first-mip switch is on.
bool shouldShrinkTexture(const SAPITextureFormat& format);

// Textures load without their first mip level (set by "skipmip.yes" and by
// automation).
extern bool gForceSkipFirstMIP;

// Texture-decal records per owner; none are added in this program, but the
// glass effect's destructor asks for its owner's to be dropped.
class CTextureDecalManager {
public:
    static constexpr int kOwnerLists = 256;
    CTextureDecalManager() { reset(); }
    void reset();
    // Unlinks the records of the owner list numbered by the handle's low 16
    // bits minus 1 (low bits 0, or a list beyond the 256: nothing).
    void kill(int handle);
    int ownerCount(int list) const { return list >= 0 && list < kOwnerLists ? owners[list] : 0; }

private:
    int owners[kOwnerLists]; // records linked per owner list
};
extern CTextureDecalManager ourTextureDecalManager;

// The game's description of its special textures: the render textures with
// their sizes, then the counts of the other kinds, which this console never
// makes (the back end sets them to 0 when it creates the render textures).
struct SSpecialTextures {
    static constexpr int kMaxRenderTextures = 8; // the back end keeps n + 2 of 10 records
    int32_t renderTextureCount;
    struct {
        int32_t width, height;
    } renderTextures[kMaxRenderTextures];
    int32_t cubeMapCount;
    int32_t shadowMapCount;
    int32_t shadowTextureCount;
    int32_t furtherCounts[2];
};
extern SSpecialTextures gSpecialTextures;
