// Materials: the record and its body, selection, and the reference-counted cache
// with its stock materials.

#include "render/material.h"

#include <cstdio>
#include <cstring>

#include "core/dosio.h"
#include "core/qestream_base.h"
#include "core/qestring.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "render/mini3d.h"
#include "render/render_local.h"
#include "render/wiirend.h"

// Binds a material's textures and draw state for rendering, and keeps loaded materials in a table
// that finds them by name and counts their users. A load by name returns a counted reference to an
// existing entry, or takes a new entry and reads its file; removeReference gives the reference
// back and destroys the entry at zero. init must run first, since it loads the stock materials
// that other calls hand out. Textures are cached through cache, and select then sets each texture
// stage, the blending, the texture transform and the cull state.
int gDiffuseMapFlag = 1;
int gBumpMapFlag = 1;
float CMaterial::currentTime = 0.0f;

int getCurrentCMaterialVersionBinary() {
    return kMaterialVersionBinary;
}

namespace {

// The texture stage of each of the nine slots, and the UV channel it reads by default.
constexpr int kSlotStage[CMaterialGen2::kTextureSlots] = {0, 6, 1, 10, 12, 20, 13, 21, 23};
// Slots 0 to 3 read channel 0, slots 4 to 6 channel 1, and slots 7 and 8 channel 2. A channel is
// packed into two bits, so values here must stay within 0 to 3.
constexpr int kSlotDefaultUV[CMaterialGen2::kTextureSlots] = {0, 0, 0, 0, 1, 1, 1, 2, 2};

constexpr int kTextureNameBytes = 64;
constexpr const char* kMaterialFolder = "materials";

void clearTexture(textureStruct& t) {
    t = textureStruct{};
}

// A texture name field of the body: 64 bytes that must hold a terminator.
bool readTextureName(CFieldReader& r, textureStruct& t) {
    // Cleared first so that no other field of the previous texture remains beside the new name.
    clearTexture(t);
    return r.fixedName(t.name, kTextureNameBytes);
}

} // namespace

// --- the record ---------------------------------------------------------------------------------

const char* CMaterialGen2::getDisplayName() {
    if (name[0]) return name;
    // An unnamed material, such as an embedded one, shows its first diffuse texture in brackets.
    // The text is kept in the object, so the pointer is good as long as the material is, and a
    // later call writes it again.
    std::snprintf(displayName, sizeof(displayName), "(%s)", diffuseTexture[0].name);
    return displayName;
}

void CMaterialGen2::setDefaults() {
    renderReady = 0;
    // The six low bits, one per geometry type. The binary body does not hold this field, so load
    // sets it again.
    supportedGeometryTypes = 63;
    flags = 0;
    std::memset(name, 0, sizeof(name));
    transparencyMode = kOpaque;
    for (int i = 0; i < kLayers; ++i) {
        clearTexture(diffuseTexture[i]);
        clearTexture(specularTexture[i]);
        clearTexture(embossTexture[i]);
    }
    clearTexture(extraTexture);
    maxSpecularPower = 128.0f;
    embossTexelOffset = 4.0f;
    uvChannelBits = 0;
    // With the table above, uvChannelBits comes out as 0x29500. It is zeroed first so that the
    // bits above the nine slots are clear as well.
    for (int s = 0; s < kTextureSlots; ++s) setTextureUVChannel(s, kSlotDefaultUV[s]);
    textureClampMode = 0;
    textureTransform.reset();
}

// Reads the fields strictly in the order they are stored; each check ends the read at the first
// failure. By then some fields have been overwritten, so the caller must discard the record or
// reset it. The name is not part of the body: load and loadPackageChunk set it afterwards.
bool CMaterialGen2::loadBinaryChecked(CInStream& in, String& error) {
    CFieldReader r(in, error);
    int32_t version;
    if (!r.i32(version)) return false;
    if (version != kMaterialVersionBinary)
        return r.fail("CMaterialGen2::loadBinary - Wrong version %d", version);
    // The list comes before the body, so it has to be passed over even though its contents are not
    // used here.
    if (!r.skipDependencyList()) return false;
    for (int layer = 0; layer < kLayers; ++layer)
        if (!readTextureName(r, diffuseTexture[layer]) || !readTextureName(r, specularTexture[layer]) ||
            !readTextureName(r, embossTexture[layer]))
            return false;
    if (!readTextureName(r, extraTexture)) return false;
    if (!r.i32(transparencyMode) || !r.i32(textureClampMode) || !r.u32(flags) || !r.f32(maxSpecularPower) ||
        !r.f32(embossTexelOffset) || !r.u32(uvChannelBits) || !r.i32(renderReady))
        return false;
    return textureTransform.loadBinaryChecked(in, error);
}

// For callers with no way to handle a failure: the program stops with the reader's message.
void CMaterialGen2::loadBinary(CInStream& in) {
    DynamicString error;
    if (!loadBinaryChecked(in, error)) GTFO("%s", error.c_str());
}

// Slots outside 1 to 8 give the first diffuse texture, so the result is never null, and a caller
// must check the range itself if a wrong slot matters.
textureStruct* CMaterialGen2::getTexture(int slot) {
    switch (slot) {
    case 1:
        return &specularTexture[0];
    case 2:
        return &embossTexture[0];
    case 3:
        return &extraTexture;
    case 4:
        return &diffuseTexture[1];
    case 5:
        return &specularTexture[1];
    case 6:
        return &embossTexture[1];
    case 7:
        return &diffuseTexture[2];
    case 8:
        return &specularTexture[2];
    default:
        return &diffuseTexture[0];
    }
}

// Slot 0 and slots out of range both give stage 0, so 0 does not show that the slot was valid.
int CMaterialGen2::getTextureStage(int slot) {
    return slot >= 1 && slot < kTextureSlots ? kSlotStage[slot] : 0;
}

// The reverse of the stage table: stage 12 gives slot 4, and stage 5, which no slot uses, gives
// -1.
int CMaterialGen2::getTextureIndexForStage(int stage) {
    for (int s = 0; s < kTextureSlots; ++s)
        if (kSlotStage[s] == stage) return s;
    return -1;
}

bool CMaterialGen2::usesTexture(int slot) const {
    // Checked here because getTexture would answer a bad slot with the first diffuse texture.
    if (slot < 0 || slot >= kTextureSlots) return false;
    const textureStruct* t = const_cast<CMaterialGen2*>(this)->getTexture(slot);
    if (!t->name[0]) return false;
    switch (slot) {
    case 0:
    case 4:
    case 7:
        // The global switches turn a whole kind of map off without changing the material. Slot 3
        // has no switch and counts as used whenever it has a name.
        return gDiffuseMapFlag != 0;
    case 1:
    case 5:
    case 8:
        return gSpecMapFlag;
    case 2:
    case 6:
        return gBumpMapFlag != 0;
    default:
        return true;
    }
}

bool CMaterialGen2::useSpecMap(int layer) const {
    return layer >= 0 && layer < kLayers && specularTexture[layer].name[0] && gSpecMapFlag;
}

bool CMaterialGen2::useEmbossMap(int layer) const {
    // The layer-2 emboss texture has no slot: it is never used.
    return layer >= 0 && layer < 2 && embossTexture[layer].name[0] && gBumpMapFlag;
}

// Two bits per slot in a 32-bit word give room for 16 slots, which is the limit tested here. For
// slot 4 and channel 1 the shift is 8, so bits 8 and 9 are cleared and 0x100 is set. Channels
// above 3 wrap: 5 is stored as 1.
void CMaterialGen2::setTextureUVChannel(int slot, int channel) {
    if (slot < 0 || slot >= 16) return;
    const uint32_t shift = 2u * static_cast<uint32_t>(slot);
    uvChannelBits = (uvChannelBits & ~(3u << shift)) | (static_cast<uint32_t>(channel) & 3u) << shift;
}

int CMaterialGen2::getStageUVChannel(int stage, uint32_t uvChannels) {
    const int slot = getTextureIndexForStage(stage);
    // With 0x29500, stage 21 is slot 7, the shift is 14 and the result is 2. A stage with no slot
    // must be caught first, as -1 would give a negative shift.
    return slot < 0 ? -1 : static_cast<int>(uvChannels >> (2 * slot)) & 3;
}

bool CMaterialGen2::cache(String& error, void*) {
    CStrList warnings;
    // Stops at the first texture that fails, leaving its message in error. Textures whose map
    // switch is off are passed over, so this call does not cover them if the switch is turned on
    // later.
    for (int s = 0; s < kTextureSlots; ++s)
        if (usesTexture(s) && !CMini3D::cacheTexture(getTexture(s), error, warnings)) return false;
    return true;
}

void CMaterialGen2::cacheUngracefully() {
    DynamicString error;
    if (!cache(error, nullptr)) GTFO("Error caching material.  %s\n", error.c_str());
}

void CMaterialGen2::select() {
    // renderReady is read from the material's body and is 0 after setDefaults, so a record that
    // was never loaded is stopped here.
    if (!renderReady) GTFO("Material '%s' selected for rendering before being cached.", getDisplayName());
    for (int s = 0; s < kTextureSlots; ++s) {
        const int stage = kSlotStage[s];
        if (usesTexture(s)) {
            CMini3D::texture(getTexture(s), stage);
            CMini3D::setTextureClamp(textureClampMode, stage);
        } else {
            // Unused stages are switched off so that a texture of the previously selected material
            // does not stay bound.
            CMini3D::disableTextureStage(stage);
        }
    }
    if (transparencyMode == kAlphaTested) {
        CMini3D::blendFlag = 1;
        // The threshold follows the constant alpha: 248 at full opacity, 124 at 0.5. A fixed
        // threshold would not fall as the material fades.
        CMini3D::setAlphaRef(static_cast<int>(248.0f * CMini3D::constantColorA));
    } else if (transparencyMode == kAlphaBlended) {
        CMini3D::blendFlag = 1;
        CMini3D::setAlphaRef(0);
    } else {
        // An opaque material resets the alpha threshold but leaves blendFlag as the caller set it;
        // this method only ever raises that flag.
        CMini3D::setAlphaRef(0);
    }
    // Comes after the mode test so that vertex alpha turns blending on for an opaque material too.
    if (flags & kUseVertexAlpha) CMini3D::blendFlag = 1;
    CMini3D::setMaxSpecularPower(maxSpecularPower);
    constexpr int kAnyController = C2DTransform::kRotation | C2DTransform::kTranslation |
                                   C2DTransform::kFlipBook | C2DTransform::kScale | C2DTransform::kAnimated;
    if (textureTransform.flags & kAnyController) {
        float m[8];
        // The time is shared by all materials, so those with the same animation stay in step.
        textureTransform.computeTransform(CMaterial::currentTime, m);
        CMini3D::setTextureTransform(m, -1);
    } else {
        // A null transform is sent as well, or the one set by the previous material would remain.
        CMini3D::setTextureTransform(nullptr, -1);
    }
    // Callers that manage lighting and culling themselves clear this flag. Otherwise values the
    // material does not override come from the saved copies, so those must be current before
    // select.
    if (CMini3D::allowMaterialRenderStateChanges) {
        CMini3D::setLightEnable((flags & kSelfIlluminated) ? 0 : CMini3D::saveLightEnable);
        if (flags & kTwoSided) {
            if (transparencyMode > 0) CMini3D::polyFlag &= ~128;
            CMini3D::setCullMode(2);
        } else {
            CMini3D::polyFlag = CMini3D::savePolyType;
            CMini3D::setCullMode(CMini3D::saveCullMode);
        }
    }
    APIDLLselectMaterial(this);
}

void CMaterialGen2::selectTransparent() {
    // Only kOpaque is replaced by black; alpha-tested and blended materials are selected as
    // themselves.
    if (transparencyMode == kOpaque)
        CMaterialCache::getStockMaterial(eStockMaterial_Black)->select();
    else
        select();
}

bool CMaterial::load(const char* materialName, String& error) {
    char fileName[kFilePathSize];
    std::snprintf(fileName, sizeof(fileName), "%s.mtb", materialName);
    CInStreamFile in;
    if (!in.open(kMaterialFolder, fileName, eFileModeBinary)) {
        error.printf("Can't open '%s\\%s'", kMaterialFolder, fileName);
        return false;
    }
    // Only a missing file is an error the caller may handle; a file that is
    // there but does not read (another version, a cut dependency list or
    // body, or a read that failed on the disc) stops the program, naming the
    // file.
    if (DynamicString reason; !loadBinaryChecked(in, reason)) {
        // A failed disc read is tested first, as it also makes the loader fail and would otherwise
        // be reported as a corrupt file.
        if (in.readFailed()) GTFO("Material file '%s\\%s': %s", kMaterialFolder, fileName, kDiscReadFailed);
        GTFO("Corrupt material file '%s\\%s': %s", kMaterialFolder, fileName, reason.c_str());
    }
    supportedGeometryTypes = 63;
    // The name is set only after the body has been read, and must fit the field; loadByName checks
    // its length beforehand.
    std::snprintf(name, sizeof(name), "%s", materialName);
    return true;
}

// --- the cache ------------------------------------------------------------------------------------

CMaterialCacheEntry* CMaterialCache::list[kMaxMaterials] = {};
// The entries in use are list[0] to list[count - 1].
int CMaterialCache::count = 0;
CMaterial* CMaterialCache::stockMaterials[eStockMaterialCount] = {};
bool CMaterialCache::initialised = false;

namespace {

// The order must match EStockMaterial, whose values index both this table and stockMaterials.
const char* const kStockNames[eStockMaterialCount] = {"stock\\white_diffuse", "stock\\white_self_illuminated",
                                                      "stock\\black", "stock\\heinous",
                                                      "stock\\texture_diffuse"};

const char* const kUnsupportedGeometry =
    "The material '%s' doesn't support the requested geometry types.  (Edit the "
    "material to enable these geometry types.)";

bool supports(const CMaterialGen2* m, int geometryMask) {
    // Every requested bit must be supported. With 63 supported, a mask of 5 passes and 64 does
    // not; a mask of 0 always passes.
    return (geometryMask & ~m->supportedGeometryTypes) == 0;
}

// Material names fill a 40-byte field: 39 characters at most.
bool nameFits(const char* materialName) {
    return std::strlen(materialName) < static_cast<size_t>(CMaterialGen2::kNameSize);
}

} // namespace

void CMaterialCache::init() {
    initialised = true;
    for (int i = 0; i < eStockMaterialCount; ++i) {
        DynamicString error;
        CMaterial* m = loadByName(kStockNames[i], 63, error);
        if (!m) GTFO("Can't load stock material '%s'.  %s", kStockNames[i], error.c_str());
        // loadByName has counted one reference; the permanent mark replaces it, and from then on
        // addReference and removeReference leave the count alone.
        static_cast<CMaterialCacheEntry*>(m)->referenceCount = CMaterialCacheEntry::kPermanent;
        stockMaterials[i] = m;
    }
}

// A second call does nothing. The stock entries lose their permanent mark so that removeUnused can
// take them; whatever is left then has a reference that was not given back, so each is listed
// before the program stops.
void CMaterialCache::kill() {
    if (!initialised) return;
    for (CMaterial*& m : stockMaterials) {
        if (m) static_cast<CMaterialCacheEntry*>(m)->referenceCount = 0;
        m = nullptr;
    }
    removeUnused(false);
    if (count > 0) {
        for (int i = 0; i < count; ++i)
            OSReport("Material left: %s (%d references)\n", list[i]->getDisplayName(),
                     list[i]->referenceCount);
        GTFO("%d materials left in the material cache.  See debug output for more info.", count);
    }
    // Cleared only at the end because removeUnused does nothing once the flag is off.
    initialised = false;
}

// init loads the records, while this caches their textures. A stock material not loaded yet is
// passed over, but one that fails to cache stops the program.
void CMaterialCache::cacheStockMaterials() {
    for (int i = 0; i < eStockMaterialCount; ++i) {
        if (!stockMaterials[i]) continue;
        DynamicString error;
        if (!stockMaterials[i]->cache(error, nullptr))
            GTFO("Error caching stock material '%s'.  %s", kStockNames[i], error.c_str());
    }
}

void CMaterialCache::removeUnused(bool) {
    if (initialised) removeUnusedCacheEntries(list, count);
}

CMaterial* CMaterialCache::getStockMaterial(EStockMaterial which) {
    // An index out of range gives white diffuse. Before init the result is null whatever the
    // index, so early callers must test it.
    if (which < 0 || which >= eStockMaterialCount) which = eStockMaterial_WhiteDiffuse;
    return stockMaterials[which];
}

const char* CMaterialCache::getStockMaterialName(EStockMaterial which) {
    return which >= 1 && which < eStockMaterialCount ? kStockNames[which] : kStockNames[0];
}

CMaterialCacheEntry* CMaterialCache::findByName(const char* materialName) {
    // Entries without a name are passed over, so an empty name never matches an embedded material.
    for (int i = 0; i < count; ++i)
        if (list[i]->name[0] && __qel_stricmp(list[i]->name, materialName) == 0) return list[i];
    return nullptr;
}

// Hands out an entry with no references. The caller must set or add one before calling
// removeReference: from 0 the count would go to -1, and the entry would not be destroyed.
CMaterialCacheEntry* CMaterialCache::allocEntry() {
    if (count >= kMaxMaterials) GTFO("Material cache full!");
    CMaterialCacheEntry*& slot = list[count];
    // An entry object already standing at this place is used again, so setDefaults must clear what
    // the last material left in it.
    if (!slot) {
        slot = new CMaterialCacheEntry;
        if (!slot) GTFO("Can't allocate another material");
    }
    slot->setDefaults();
    slot->index = count;
    slot->referenceCount = 0;
    ++count;
    return slot;
}

// On success the caller holds one reference and must give it back with removeReference. On failure
// it gets null, a message in error, and no reference to return.
CMaterial* CMaterialCache::loadByName(const char* materialName, int geometryMask, String& error) {
    if (!materialName) materialName = "";
    if (CMaterialCacheEntry* e = findByName(materialName)) {
        if (!supports(e, geometryMask)) {
            error.printf(kUnsupportedGeometry, materialName);
            return nullptr;
        }
        addReference(e);
        return e;
    }
    // Checked before an entry is taken. A longer name would be cut when stored, and later searches
    // for the full name would miss it.
    if (!nameFits(materialName)) {
        error.printf("Material name '%s' is too long (at most %d characters)", materialName,
                     CMaterialGen2::kNameSize - 1);
        return nullptr;
    }
    CMaterialCacheEntry* e = allocEntry();
    // Counted before the load so that the failure path below can use removeReference: the count
    // goes from 1 to 0 and the entry is destroyed.
    addReference(e);
    bool ok = e->load(materialName, error);
    if (ok && !supports(e, geometryMask)) {
        error.printf(kUnsupportedGeometry, materialName);
        ok = false;
    }
    if (!ok) {
        // Clears the name and any half-read fields before the reference is dropped.
        e->setDefaults();
        removeReference(e);
        return nullptr;
    }
    return e;
}

CMaterial* CMaterialCache::loadByName(const char* materialName, int geometryMask, char* error) {
    DynamicString text;
    CMaterial* m = loadByName(materialName, geometryMask, text);
    // The buffer is written only on failure and must have room for the whole message; it may be
    // null if the text is not wanted.
    if (!m && error) std::strcpy(error, text.c_str() ? text.c_str() : "");
    return m;
}

CMaterial* CMaterialCache::loadByNameUngracefully(const char* materialName, int geometryMask) {
    DynamicString error;
    CMaterial* m = loadByName(materialName, geometryMask, error);
    if (!m) GTFO("Can't cache material '%s'.  %s", materialName, error.c_str());
    return m;
}

// The first byte picks the form. Anything but zero begins the name of a material, which is loaded
// through the cache; zero means four bytes to skip and then a full body. peek leaves the byte in
// the stream, so the name is read whole.
CMaterial* CMaterialCache::loadBinaryChecked(CInStream& in, int geometryMask, String& error) {
    CFieldReader r(in, error);
    const int first = in.peek();
    if (first < 0) {
        r.truncated();
        return nullptr;
    }
    if (first != 0) {
        char materialName[CMaterialGen2::kNameSize];
        if (!r.paddedName(materialName, sizeof(materialName), 4)) return nullptr;
        return loadByName(materialName, geometryMask, error);
    }
    if (!r.skip(4)) return nullptr;
    CMaterialCacheEntry* e = allocEntry();
    // An embedded material gets an entry of its own with a single reference. Its name stays empty,
    // so findByName never shares it with another caller.
    e->referenceCount = 1;
    if (!e->loadBinaryChecked(in, error)) {
        // The count of 1 drops to 0, which destroys the half-read entry.
        removeReference(e);
        return nullptr;
    }
    return e;
}

CMaterial* CMaterialCache::loadBinary(CInStream& in, int geometryMask) {
    DynamicString error;
    // Zero and the end of the stream both go on to loadBinaryChecked, which tells them apart with
    // its own peek.
    if (in.peek() > 0) {
        // A reference is cached as any material by name: a missing file stops
        // the program naming the material and the file, and a file that does
        // not read stops it in the load, naming the file.
        char materialName[CMaterialGen2::kNameSize];
        if (!CFieldReader(in, error).paddedName(materialName, sizeof(materialName), 4))
            GTFO("Corrupt material reference: %s", error.c_str());
        return loadByNameUngracefully(materialName, geometryMask);
    }
    // An embedded material has no file of its own to name.
    CMaterial* m = loadBinaryChecked(in, geometryMask, error);
    if (!m) GTFO("Corrupt embedded material: %s", error.c_str());
    return m;
}

// Null stops the program here, whereas removeReference accepts it and does nothing. Permanent
// entries are not counted.
void CMaterialCache::addReference(CMaterial* material) {
    if (!material) GTFO("CMaterialCache::addReference - can't add reference to NULL material!");
    auto* e = static_cast<CMaterialCacheEntry*>(material);
    if (e->referenceCount != CMaterialCacheEntry::kPermanent) ++e->referenceCount;
}

void CMaterialCache::removeReference(CMaterial* material) {
    if (!material) return;
    auto* e = static_cast<CMaterialCacheEntry*>(material);
    if (e->referenceCount == CMaterialCacheEntry::kPermanent) return;
    // The last reference destroys the entry, so the caller must not use its pointer after this
    // call.
    if (--e->referenceCount == 0) destroyCacheEntry(list, count, e);
}

bool CMaterialCache::loadPackageChunk(const char* chunkName, CInStream& in, String& error) {
    // "materials\foo.mtb" names the material "foo".
    char materialName[kFilePathSize];
    const char* base = chunkName ? chunkName : "";
    const size_t folderLength = std::strlen(kMaterialFolder);
    // The folder is removed only when a slash follows it, so "materialsfoo.mtb" keeps its full
    // name.
    if (__qel_strnicmp(base, kMaterialFolder, folderLength) == 0 &&
        (base[folderLength] == '\\' || base[folderLength] == '/'))
        base += folderLength + 1;
    std::snprintf(materialName, sizeof(materialName), "%s", base);
    // Cuts at the last dot only: "a.b.mtb" becomes "a.b".
    if (char* dot = std::strrchr(materialName, '.')) *dot = 0;
    // A material already in the cache is kept and the chunk is left unread, so what was loaded
    // first wins.
    if (findByName(materialName)) return true;
    if (!nameFits(materialName)) {
        error.printf("Material name '%s' is too long (at most %d characters)", materialName,
                     CMaterialGen2::kNameSize - 1);
        return false;
    }
    CMaterialCacheEntry* e = allocEntry();
    if (DynamicString reason; !e->loadBinaryChecked(in, reason)) {
        error.printf("Corrupt material '%s': %s", chunkName ? chunkName : "", reason.c_str());
        // The new entry has no references yet; it is given one so that removeReference brings it
        // to zero and destroys it.
        e->referenceCount = 1;
        removeReference(e);
        return false;
    }
    // Named only after a good read. The entry stays at zero references until loadByName finds it
    // under this name and adds the first, with no need to open a file.
    std::snprintf(e->name, sizeof(e->name), "%s", materialName);
    return true;
}

void CMaterialCache::packageHandler__mat(int, const char* chunkName, CInStream& in) {
    DynamicString error;
    // A chunk that cannot be loaded stops the program, since this handler has no result to report
    // it with.
    if (!loadPackageChunk(chunkName, in, error)) GTFO("%s", error.c_str());
}

// --- the stock materials through the drawing layer -------------------------------------------------

namespace {

// Before the cache holds its stock materials (a drawing that runs without
// the program's start-up) nothing is selected.
void selectStock(EStockMaterial which) {
    if (CMaterial* m = CMaterialCache::getStockMaterial(which)) m->select();
}

} // namespace

void CMini3D::selectWhiteDiffuseMaterial() {
    selectStock(eStockMaterial_WhiteDiffuse);
}

void CMini3D::selectWhiteSelfIlluminatedMaterial() {
    selectStock(eStockMaterial_WhiteSelfIlluminated);
}

void CMini3D::selectBlackMaterial() {
    selectStock(eStockMaterial_Black);
}

void CMini3D::selectHeinousMaterial() {
    selectStock(eStockMaterial_Heinous);
}
