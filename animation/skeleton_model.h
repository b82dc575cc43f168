// Skinned models (".bfm"): skeleton, parts with their bones and boxes, tags,
// bone palettes, morph names and the bone packets of the renderer; the
// approximate ray, distance and bounds tests on the part boxes; and the model
// cache with its package chunk handlers.
#pragma once

#include <cstdint>

#include "animation/skeleton.h"
#include "core/box3d.h"
#include "render/mesh.h"

class CInStream;
class COutStream;
class CStrList;
class CMaterial;
struct SBonePalette;
struct SMorph;
struct SRenderContext;
struct SDeformableModelRenderOptions;
struct SDeformableModelDisplayListData;
struct SDisplayListCallbackInfo;

// A bone packet: the renderer's render packet with the skinned geometry, and
// which parts show it, which hide it, its material and its bone palette.
class CBonePacket : public CRenderPacket {
public:
    static constexpr int kVersion = 6;
    static constexpr int kMaxParts = 12;

    // Reads the bone packet header and the render packet's (the bounded core):
    // false with the reason; badVersion tells a bone packet version mismatch.
    // Indices are checked by the model, which knows its counts.
    bool loadHeader(CInStream& in, String& error, bool* badVersion);
    // Drawn when a listed part is shown and no listed hiding part is.
    bool isShown(const uint8_t* partShown) const;

    int32_t materialIndex = 0;
    int32_t partCount = 0;
    int16_t parts[kMaxParts] = {};
    int32_t hidePartCount = 0;
    int16_t hideParts[kMaxParts] = {};
    int32_t paletteIndex = -1;
};

// A bone palette: the bones whose matrices one group of packets uses.
struct SBonePaletteData {
    static constexpr int kMaxBones = 128;
    int32_t count;
    int32_t index[kMaxBones];
};

class CDeformableModel {
public:
    static constexpr int kVersion = 20;
    static constexpr int kMaxLods = 1;
    static constexpr int kMaxParts = 100;
    static constexpr int kMaxPacketsPerLod = 300;
    static constexpr int kMorphNameSize = 64;
    static constexpr int kMaxMaterials = 512; // the material cache's size

    struct SPart {
        char name[32]; // 30 bytes in the file, terminated
        int32_t bone;
        CBoundingBox3D box; // in the frame of the bone's canonical orientation
    };
    struct STag {
        char name[24];
        int32_t bone; // -1 = the body
        CXForm local;
    };
    struct SLod {
        int32_t values[2] = {1, 0}; // from the file; not used for drawing
        int32_t packetCount = 0;
        CBonePacket* packets = nullptr;
    };

    CDeformableModel();
    virtual ~CDeformableModel();
    CDeformableModel(const CDeformableModel&) = delete;
    CDeformableModel& operator=(const CDeformableModel&) = delete;
    // References: nothing on a model outside the cache.
    virtual void addRef() {}
    virtual void removeRef(bool) {}

    // Reads "skeletal\<name>.bfm" (any extension becomes ".bfm"); false with
    // the reason, which names the file when its bytes are refused (a wrong
    // version stops the program so).
    bool load(const char* name, String& error);
    // With a name, reads the header (version mismatches are fatal); with none
    // and a header size known, skips the header; with none and no size, reads
    // it again checking its counts against those held.
    void loadHeader(CInStream& in, const char* name);
    // The bounded core of loadHeader: never fatal; badVersion tells a version
    // mismatch.
    bool loadHeaderChecked(CInStream& in, const char* name, String& error, bool* badVersion);
    // Reads every packet's data; a corrupt block is fatal.
    virtual bool loadData(CInStream& in);
    // The bounded core of loadData: false with the reason.
    bool loadDataChecked(CInStream& in, String& error);
    static bool loadBinaryHeaderVersion(CInStream& in, String& error);
    void allocMemory(int lods, int materials, int parts, int tagCount, int morphs);
    void freeMemory();
    void freeBonePackets();
    bool cache(bool now, String& error, CStrList& warnings);
    bool cache(String& error, CStrList& warnings) { return cache(true, error, warnings); }
    bool setSkeletonPtr(CSkeleton* skeleton, String& error);
    // The skeleton; none is fatal.
    CSkeleton* getSkeletonPtr() const;
    // The skeleton or null.
    CSkeleton* getSkeletonPtrOrNull() const { return skeleton; }

    const SPart& part(int i) const { return parts[i]; }
    int findPartByName(const char* partName, char* error) const;
    int findTagByName(const char* tagName) const;
    void getPoseFrame(const SGetPoseInfo& info) const;
    int determineLod(const CBoundingBox3D&) const { return 0; }
    int getMemoryUsage(int, bool withoutData) const;
    int getMaterialGeometryTypes() const { return 2; }
    const char* getName() const { return name; }

    // The part frame of part i under the bone matrices.
    CXForm partFrame(int i, const CXForm* matrices) const;
    float approxRayTrace(const CVector& start, const CVector& delta, const CXForm* matrices,
                         const uint8_t* partShown) const;
    float approxFindDistanceToPoint(const CVector& point, const CXForm* matrices, const uint8_t* partShown,
                                    CVector* closest) const;
    void calcBoundingBox(CBoundingBox3D* out, const CXForm* matrices, const uint8_t* partShown) const;

    // Immediate drawing of the packets the shown parts show, in groups that
    // share a bone palette; packets that a morph moves are left out.
    void render(const CXForm* matrices, const uint8_t* partShown, const SMorph* morph,
                const SDeformableModelRenderOptions& options) const;
    // The same through a render context, which draws the morphed packets too.
    void render(const CXForm* matrices, const uint8_t* partShown, const SMorph* morph,
                const SRenderContext& context, const SDeformableModelRenderOptions& options) const;
    // Draws a queued snapshot: runs of packets on one palette together, each
    // packet a morph moves alone.
    void renderDisplayListData(const SDisplayListCallbackInfo& info,
                               const SDeformableModelDisplayListData& data) const;

    // Left by the last ray or distance test (not re-entrant).
    static int intersectedPart;
    static CVector intersectionNormal;

    int32_t lodCount;
    SLod lods[kMaxLods];
    int32_t materialCount;
    CMaterial** materials;
    CVector defaultBoneOrigins[MAX_BONES];
    CVector modelBoneOrigins[MAX_BONES];
    int32_t partCount;
    SPart parts[kMaxParts];
    int32_t paletteCount;
    SBonePaletteData* palettes;
    int32_t morphNameCount;
    char** morphNames;
    char* morphNameBlock;
    CBoundingBox3D boneBoxes[MAX_BONES];
    int32_t boneWords[MAX_BONES];
    int32_t orientingChild[MAX_BONES];
    int32_t boneCount; // of the per-bone arrays
    int32_t tagCount;
    STag* tags;
    char skeletonName[128];
    CSkeleton* skeleton;
    char name[80];
    int32_t headerSize;
    int32_t waitingForData;

private:
    void clear();
    void renderCommon(const CXForm* matrices, const uint8_t* partShown, const SMorph* morph,
                      const SRenderContext* context, const SDeformableModelRenderOptions& options) const;
    // Loads the palette's bone matrices for the skinned transform.
    void setPalette(int palette, const CXForm* matrices) const;
};

class CDeformableModelCacheEntry : public CDeformableModel {
public:
    void addRef() override;
    void removeRef(bool destroy) override;
    int32_t slot = 0;
    int32_t referenceCount = 0;
};

class CDeformableModelCache {
public:
    static constexpr int kCapacity = 60;

    static CDeformableModelCacheEntry* findByName(const char* name);
    static CDeformableModelCacheEntry* allocFromCache(String& error);
    static void addReference(CDeformableModel* model);
    static void removeReference(CDeformableModel* model, bool destroy);
    static void removeUnused(bool);
    static void kill();
    static void memoryUsageReport(COutStream& out, bool verbose);
    static CDeformableModel* load(const char* name, bool cacheNow, String& error, CStrList& warnings);
    static CDeformableModel* load(const char* name, String& error, CStrList& warnings) {
        return load(name, true, error, warnings);
    }
    // The handlers of "_dfm" (a skinned model) and "sdfm" (a skinned model's
    // header, its data to follow) package chunks.
    static void packageHandler__dfm(int tag, const char* name, CInStream& in);
    static void packageHandler__sdfm(int tag, const char* name, CInStream& in);

    static bool initialized;
    static int32_t used;
    static CDeformableModelCacheEntry* entries[kCapacity];
};
