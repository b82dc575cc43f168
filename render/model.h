// Static models: rigid geometry split into named render, collision and tag
// parts, with optional key-framed part animation, read from ".smb" files or
// package chunks; the cache that shares them by name; and the model instance,
// the handle actors hold.
#pragma once

#include <cstdint>

#include "core/box3d.h"
#include "core/qearray.h"
#include "core/xform.h"
#include "render/mesh.h"

class CInStream;
class COutStream;
class String;
class CMaterial;
class CCollisionMesh;
class CDisplayList;
class CDisplayListNode;
struct SRenderContext;
struct SDisplayListCallbackInfo;
enum EMipDemand : int32_t;

// What a drawing of a model includes.
struct SModelRenderOptions {
    void setDefaults() {
        renderOpaque = true;
        renderTransparent = true;
        materialPalette = nullptr;
    }
    bool renderOpaque = true;
    bool renderTransparent = true;
    CMaterial** materialPalette = nullptr; // replaces the model's palette when set
};

// The user data of a queued model (and of the static opaque mesh list): the
// count, then the meshes, their materials and, when wanted, their transforms,
// in one block of the display list's per-frame arena.
struct alignas(8) SModelDisplayListData {
    int32_t count;
    int32_t hasTransforms;

    CMesh** meshes() { return reinterpret_cast<CMesh**>(this + 1); }
    CMaterial** materials() { return reinterpret_cast<CMaterial**>(meshes() + count); }
    CXForm* transforms() { return hasTransforms ? reinterpret_cast<CXForm*>(materials() + count) : nullptr; }
    static int size(int count, bool withTransforms) {
        return static_cast<int>(sizeof(SModelDisplayListData) +
                                static_cast<size_t>(count) * (sizeof(CMesh*) + sizeof(CMaterial*)) +
                                (withTransforms ? static_cast<size_t>(count) * sizeof(CXForm) : 0));
    }
    // A block for `count` entries from the list's arena, count and switch set.
    static SModelDisplayListData* alloc(CDisplayList& list, int count, bool withTransforms);
    // Draws the node's meshes through the pass's render context.
    static void displayListCallback(SDisplayListCallbackInfo* info);
};

class CModel {
public:
    static constexpr int kNameSize = 48;
    static constexpr int kFileVersion = 19;
    // A model larger than this cannot be drawn through the render context's lists.
    static constexpr int kMaxRenderParts = 10000;

    struct SPart {
        CMesh* mesh = nullptr; // owned
        int32_t materialIndex = -1;
    };

    CModel() { construct(); }
    virtual ~CModel() { freeMemory(); }
    CModel(const CModel&) = delete;
    CModel& operator=(const CModel&) = delete;

    void construct();
    // Loads "models\<name>.smb" whole; false with the reason in error.
    bool load(const char* modelName, String& error, void* warnings);
    bool loadBinaryHeaderVersion(CInStream& in, String& error, int platform);
    // The header section; false with the reason in error. A model that already
    // holds parts (a streamed model's second pass) must state the same counts.
    bool loadHeader(CInStream& in, String& error);
    // The data section: every render part's mesh data.
    bool loadDataChecked(CInStream& in, String& error);
    void loadData(CInStream& in);

    void allocMemory(int parts, int collisionParts, int tagParts, int materials, int frames, int spare);
    void allocAnimationMemory(int frames, bool force);
    void freeAnimationMemory();
    void freeMemory();

    int getTotalPartCount() const { return parts.count + collisionPartCount + tagPartCount; }
    int getRenderPartCount() const { return parts.count; }
    bool isAnimated() const { return frameCount > 1 || tagPartCount > 0; }
    int getMemoryUsage(int flags, bool withoutData) const;

    int findPartByName(const char* partName, bool allParts) const;
    int findTagPartByName(const char* tagName) const;
    const char* getPartName(int part) const {
        return part >= 0 && part < getTotalPartCount() ? partNames[part] : "";
    }
    CBoundingBox3D getPartBoundingBox(int part) const;
    void calcBoundingBox(CBoundingBox3D* box, const CXForm* transforms, const bool* partStatus) const;
    CMaterial* getMaterialForPart(int part) const;
    CXForm getPartToWorldMatrix(int part, int frame) const;
    CXForm getPartToWorldMatrix(int part, float time) const;
    void getPartToWorldMatrixList(float time, CXForm* transforms) const;
    bool getTagToBodyMatrix(const char* tagName, CXForm* transform, float time) const;
    CCollisionMesh* getCollisionPart(int part) const;
    CCollisionMesh* getCollisionPartByIndex(int i) const;

    // Immediate drawing of the parts that are on (all without a status list):
    // without transforms, at a time of the animation, or with one transform
    // per part.
    void render(const bool* partStatus) const;
    void render(const bool* partStatus, float time) const;
    void render(const bool* partStatus, const CXForm* transforms) const;
    // Through a render context: the parts that are on and in a pass the
    // options draw.
    void render(const bool* partStatus, const CXForm* transforms, const SRenderContext& context,
                const SModelRenderOptions& options) const;
    // Queues the model as one node; null when the box is rejected or no part
    // is drawn.
    CDisplayListNode* addToDisplayList(CDisplayList& list, const bool* partStatus, const CXForm* transforms,
                                       const CBoundingBox3D& box, const SModelRenderOptions& options) const;
    SModelDisplayListData* setupDisplayListData(CDisplayList& list, const bool* partStatus,
                                                const CXForm* transforms,
                                                const SModelRenderOptions& options) const;
    SModelDisplayListData* setupDisplayListDataCommon(CDisplayList& list, const bool* partStatus,
                                                      bool withTransforms,
                                                      const SModelRenderOptions& options) const;

    // Caches every palette material's textures; fatal on failure.
    void cache();
    bool cache(String& error, void* warnings, bool flag);

    char name[kNameSize];
    int32_t requestedGeometryTypes;
    int32_t materialCount;
    CMaterial** materialPalette;
    Array<SPart> parts;
    char (*partNames)[kNameSize]; // render parts, then collision parts, then tag parts
    int32_t frameCount;
    float frameRate;
    uint16_t* partTree;  // one entry per part; animated models only
    CQuat** frameQuats;  // per frame, one rotation per part
    CVector** frameVecs; // per frame, one position per part
    CBoundingBox3D bbox;
    int32_t collisionPartCount;
    CCollisionMesh** collisionParts;
    int32_t tagPartCount;
    int32_t headerSize;
    uint8_t headerOnly; // set while only a streamed model's header is loaded
};

class CModelCacheEntry : public CModel {
public:
    int32_t index = 0;
    int32_t referenceCount = 0;
};

class CModelCache {
public:
    static constexpr int kMaxModels = 256;

    static void init();
    static void kill();
    static CModel* load(const char* modelName, String& error, void* warnings);
    static CModel* findByName(const char* modelName);
    static void addReference(CModel* model);
    static void removeReference(CModel* model);
    static void removeUnused(bool);
    static CModelCacheEntry* allocFromCache(String& error);
    static void memoryUsageReport(COutStream& out, bool detailed);
    static void packageHandler__smf(int tag, const char* chunkName, CInStream& in);
    static void packageHandler__ssmf(int tag, const char* chunkName, CInStream& in);
    // The handlers' work; false with the reason in error (a full cache, a
    // corrupt header or data, a material that cannot be cached).
    static bool loadPackageChunk(const char* chunkName, CInStream& in, bool headerOnly, String& error);

    static int getCount() { return count; }
    static CModelCacheEntry* getEntry(int i) { return i >= 0 && i < count ? list[i] : nullptr; }
    static bool isInitialised() { return initialised; }

private:
    static bool initialised;
    static CModelCacheEntry* list[kMaxModels];
    static int count; // entries 0 to count - 1 are live
};

// The model handle actors hold: the model's name, the cached model, the on/off
// switch of every part, the part matrices and a cached box.
class CModelInstance {
public:
    static constexpr int kMaxNameLength = 63;

    CModelInstance() = default;
    ~CModelInstance();
    CModelInstance(const CModelInstance&) = delete;
    CModelInstance& operator=(const CModelInstance&) = delete;

    // Stores the model's name (cut to 63 characters) and releases the model.
    void setModelName(const char* modelName);
    const char* getModelName() const { return modelName; }
    void releaseAssets();
    bool cache(String& error, void* warnings, bool flag);
    bool setModelPtr(CModel* model);
    CModel* getModelPtr() const;
    bool hasModel() const { return modelPtr != nullptr; }

    bool allocMemory();
    bool allocPartToWorld();
    void freeMemory();
    int getMemoryUsage() const;

    void resetPartStatus();
    bool getPartStatus(int part) const;
    void setPartStatus(int part, bool on);
    int findPartByName(const char* partName) const;
    int enablePartsByNamePattern(const char* pattern, bool on);
    bool getTagToBodyMatrix(const char* tagName, CXForm* transform);
    bool getTagToBodyMatrix(int tagIndex, CXForm* transform);
    CXForm getPartToWorldMatrix(int part);
    void cacheAllMatrices();
    const CBoundingBox3D& getBoundingBox();

    // Draws the model now with the instance's part status (an animated model
    // at frame 0); both arguments are ignored.
    void render(CMaterial* material, int mode);
    // Draws through a render context with the status and part matrices.
    void render(const SRenderContext& context, const SModelRenderOptions& options);
    // The pass and lighting flags the model's palette needs.
    int getDisplayListFlags() const;
    // Queues the model under the display list's current instance; null when
    // its box is rejected or no part is drawn.
    CDisplayListNode* addToDisplayList(CDisplayList& list, const SModelRenderOptions& options);
    // Queues it with the caller's flags, without the box test.
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                      const SModelRenderOptions& options);
    SModelDisplayListData* setupDisplayListData(CDisplayList& list, const SModelRenderOptions& options);
    void prepareRender(bool) {}
    void setMipDemand(EMipDemand) {}

private:
    bool* partStatus = nullptr;
    int32_t boxOutOfDate = 1;
    CBoundingBox3D bbox;
    int32_t matricesOutOfDate = 1;
    float frame = 0.0f;
    CXForm* partToWorld = nullptr; // models of more than one frame only
    char modelName[kMaxNameLength + 1] = {};
    CModel* modelPtr = nullptr;
};

// Registers the text property conversions of the renderer's types (model
// instances, textures, key-framed colours) with the text property reader.
void registerRenderTextFields();
