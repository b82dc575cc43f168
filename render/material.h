// Materials: which textures sit on which stages and read which UV channel, how
// the surface blends, lights and culls, and how its texture coordinates move.
// Every material lives in one reference-counted cache, which also owns the five
// stock materials that start-up loads and nothing ever releases.
#pragma once

#include <cstdint>

#include "render/texture.h"
#include "render/waveform.h"

class CInStream;
class String;
class CMaterialGen2;
class CMaterial;

// The version of the material body; the same on every platform.
constexpr int kMaterialVersionBinary = 25;
int getCurrentCMaterialVersionBinary();

// Tweak switches of the material stages ("Render diffuse maps" and "Render bump
// maps"; the specular one is gSpecMapFlag).
extern int gDiffuseMapFlag;
extern int gBumpMapFlag;

class CMaterialBase {
public:
    virtual ~CMaterialBase() = default;
    virtual CMaterialGen2* getAsMaterialGen2() = 0;
    virtual void* getAsMaterialGen3() = 0;
    virtual const char* getDisplayName() = 0;
};

class CMaterialGen2 : public CMaterialBase {
public:
    static constexpr int kNameSize = 40;
    static constexpr int kTextureSlots = 9;
    static constexpr int kLayers = 3;

    // Flag bits.
    static constexpr uint32_t kSelfIlluminated = 0x1;
    static constexpr uint32_t kFoliageLighting = 0x10000;
    static constexpr uint32_t kUseVertexAlpha = 0x80000;
    static constexpr uint32_t kUseVertexColor = 0x100000;
    static constexpr uint32_t kTwoSided = 0x200000;

    // Transparency modes.
    static constexpr int kOpaque = 0;
    static constexpr int kAlphaTested = 1;
    static constexpr int kAlphaBlended = 8;

    CMaterialGen2() { setDefaults(); }

    CMaterialGen2* getAsMaterialGen2() override { return this; }
    void* getAsMaterialGen3() override { return nullptr; }
    // The name, or "(<layer-0 diffuse texture>)" for a material without one.
    const char* getDisplayName() override;

    void setDefaults();
    // Reads a body (version word on); false with the reason in error.
    bool loadBinaryChecked(CInStream& in, String& error);
    // The same; a corrupt body is fatal.
    void loadBinary(CInStream& in);

    textureStruct* getTexture(int slot);
    static int getTextureStage(int slot);
    static int getTextureIndexForStage(int stage);
    bool usesTexture(int slot) const;
    bool useSpecMap(int layer) const;
    bool useEmbossMap(int layer) const;
    int getTextureUVChannel(int slot) const {
        return slot < 16 ? static_cast<int>(uvChannelBits >> (2 * slot)) & 3 : 0;
    }
    void setTextureUVChannel(int slot, int channel);
    int getStageUVChannel(int stage) const { return getStageUVChannel(stage, uvChannelBits); }
    // The UV set (0 to 3) a texture stage reads by a UV-channel word; -1 for
    // a stage no slot feeds.
    static int getStageUVChannel(int stage, uint32_t uvChannels);

    // Caches every used slot's texture in slot order; false at the first failure.
    bool cache(String& error, void* warnings);
    void cacheUngracefully();
    void select();
    // An opaque material draws as the stock black one.
    void selectTransparent();

    int32_t renderReady;            // 0: must not be selected
    int32_t supportedGeometryTypes; // bit mask of the geometry types
    uint32_t flags;
    char name[kNameSize]; // cache key; empty for embedded materials
    int32_t transparencyMode;
    textureStruct diffuseTexture[kLayers];
    textureStruct specularTexture[kLayers];
    textureStruct embossTexture[kLayers]; // the layer-2 one is stored, never bound
    textureStruct extraTexture;           // stage 10
    float maxSpecularPower;
    float embossTexelOffset;
    uint32_t uvChannelBits; // 2 bits per texture slot
    int32_t textureClampMode;
    C2DTransform textureTransform;

private:
    char displayName[textureStruct::kMaxNameLength + 3] = {};
};

class CMaterial : public CMaterialGen2 {
public:
    // The animation clock of every material, in seconds.
    static float currentTime;

    // Loads "materials\<name>.mtb"; false with "Can't open '%s\%s'" when the
    // file is missing. A body that does not read is fatal, naming the file.
    bool load(const char* materialName, String& error);
};

class CMaterialCacheEntry : public CMaterial {
public:
    static constexpr int kPermanent = -999;

    int32_t index = 0;          // in the cache list
    int32_t referenceCount = 0; // kPermanent for the stock materials
};

enum EStockMaterial : int {
    eStockMaterial_WhiteDiffuse = 0,
    eStockMaterial_WhiteSelfIlluminated = 1,
    eStockMaterial_Black = 2,
    eStockMaterial_Heinous = 3,
    eStockMaterial_TextureDiffuse = 4,
    eStockMaterialCount = 5,
};

class CMaterialCache {
public:
    static constexpr int kMaxMaterials = 512;

    static void init();
    static void kill();
    static void cacheStockMaterials();
    static void removeUnused(bool);
    static CMaterial* getStockMaterial(EStockMaterial which);
    static const char* getStockMaterialName(EStockMaterial which);

    static CMaterial* loadByName(const char* materialName, int geometryMask, String& error);
    static CMaterial* loadByName(const char* materialName, int geometryMask, char* error);
    static CMaterial* loadByNameUngracefully(const char* materialName, int geometryMask);
    // One material reference or embedded material of a model or set stream,
    // with one reference held; null with the reason in error.
    static CMaterial* loadBinaryChecked(CInStream& in, int geometryMask, String& error);
    // The same, fatal on failure: a reference as loadByNameUngracefully (the
    // material and its file named), an embedded body that does not read as
    // "Corrupt embedded material: <reason>".
    static CMaterial* loadBinary(CInStream& in, int geometryMask);

    static void addReference(CMaterial* material);
    static void removeReference(CMaterial* material);
    // The live material of that name (no reference added), or null.
    static CMaterialCacheEntry* findByName(const char* materialName);

    static void packageHandler__mat(int tag, const char* chunkName, CInStream& in);
    // The handler's work; false with the reason in error.
    static bool loadPackageChunk(const char* chunkName, CInStream& in, String& error);

    static int getCount() { return count; }
    static CMaterialCacheEntry* getEntry(int i) { return i >= 0 && i < count ? list[i] : nullptr; }
    static bool isInitialised() { return initialised; }

private:
    static CMaterialCacheEntry* allocEntry();

    static CMaterialCacheEntry* list[kMaxMaterials];
    static int count; // entries 0 to count - 1 are live
    static CMaterial* stockMaterials[eStockMaterialCount];
    static bool initialised;
};
