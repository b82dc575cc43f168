// Skeletons, skeletal animation files and their key frames, animation
// descriptors with blend nodes, bone sets, the pose arithmetic shared by blends
// and model instances, and the reference-counted caches of animation files and
// skeletons.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/userdata.h"
#include "core/xform.h"
#include "sound/st_sound_engine.h"

class CInStream;
class COutStream;
class CStrList;
class CSkeleton;
class CSkeletalAnimation;
class CSkeletalAnimationFile;

// Bones of one skeleton, and of one posed instance.
constexpr int MAX_BONES = 100;

// --- bones and poses ------------------------------------------------------------------

// One bone as the ".skb" file stores it (76 bytes, decoded field by field).
struct SSkeletonBone {
    char name[24];          // zero-terminated
    uint32_t nameHash;      // computeStringHashIgnoreCase(name, 0)
    int32_t parent;         // -1 for a root; parents precede their children
    int32_t mirror;         // the bone on the other side, -1 = its own mirror
    CMatrix canonical;      // maps the axes of this bone's rotation keys
    int32_t lastDescendant; // the subtree is [bone, lastDescendant]
};
static_assert(sizeof(SSkeletonBone) == 76);

// A variable that blend nodes read and game code sets each frame.
struct SAnimationVarDef {
    char name[24];
    bool firstFlag;  // kept; nothing reads it
    bool secondFlag; // kept; nothing reads it
    float defaultValue;
    float minimum;
    float maximum;
};

// One bone of a hash-sorted walk list.
struct SBoneMatchup {
    int32_t hash;
    int32_t bone;
    CMatrix canonical;
};

// One bone's transform relative to its parent; an array of them is a pose.
struct SPoseBone {
    CQuat rotation;
    CVector scale;
    CVector position;

    // Rotation identity, scale (1, 1, 1), position zero.
    void home();
    // The rotation (normalised on the fly) with each row scaled, then the
    // position as translation.
    void computeBoneToParentMatrix(CXForm* out) const;
};

// Up to 8 sorted, disjoint ranges of bone indices.
class CBoneSet {
public:
    static constexpr int kMaxRanges = 8;
    struct SRange {
        uint8_t first;
        uint8_t last;
    };

    // One range: all bones for bone < 0, else the bone and its descendants.
    void reset(const CSkeleton* skeleton, int bone);
    bool isAllBones() const;
    // Merges [first, last] in; a ninth range is fatal.
    void addRange(int first, int last);
    // Bisection over the ranges.
    bool contains(int bone) const;

    const CSkeleton* skeleton = nullptr;
    int32_t rangeCount = 0;
    SRange ranges[kMaxRanges] = {};
};

// The values of animation variables, falling back to a parent context and
// then to each definition's default.
class CAnimationVarContext {
public:
    static constexpr int kMaxEntries = 32;
    struct SEntry {
        const SAnimationVarDef* def;
        float value;
    };

    void empty() { count = 0; }
    float getValue(const SAnimationVarDef* def) const;
    float getNormalizedValue(const SAnimationVarDef* def) const;
    int findShallow(const SAnimationVarDef* def) const;
    // The entry's index, a new one holding the default when absent (a 33rd
    // entry is fatal).
    int add(const SAnimationVarDef* def);
    // Stores the value limited to the definition's range.
    void set(const SAnimationVarDef* def, float value);

    const CAnimationVarContext* parent = nullptr;
    int32_t count = 0;
    SEntry entries[kMaxEntries] = {};
};

// A pose request.
struct SGetPoseInfo {
    SGetPoseInfo() { reset(); }
    void reset();

    int32_t animation;
    float frame;
    bool mirrored;
    const CBoneSet* boneSet; // null = all bones of the skeleton
    SPoseBone* pose;         // the output
    int32_t channel;
    const CAnimationVarContext* varContext; // null = the instance's
};

// Pose arithmetic over the bones of a set (null = the skeleton's all bones).
void tweenPoses(SPoseBone* a, const SPoseBone* b, float u, const CBoneSet* set);
void computePoseDifference(SPoseBone* out, const SPoseBone* a, const SPoseBone* b, const CBoneSet* set);
void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* difference, float w,
                           const CBoneSet* set);
void poseToHome(SPoseBone* pose, const CBoneSet* set, const CVector* origins);
void addDefaultBoneOrgToPose(SPoseBone* pose, const CVector* origins, const CBoneSet* set);
// Calls f(bone) for every bone of the set in ascending order.
template <typename F>
void forEachBone(const CBoneSet& set, F f) {
    for (int r = 0; r < set.rangeCount; ++r)
        for (int b = set.ranges[r].first; b <= set.ranges[r].last; ++b) f(b);
}

// --- key frames and animation files ---------------------------------------------------

enum EKeyFrameType : int16_t {
    eKeyPosition = 0,
    eKeyScale = 1,
    eKeyAngleY = 2,
    eKeyAngleX = 3,
    eKeyAngleZ = 4,
    eKeyAngleYX = 5,
    eKeyAngleXZ = 6,
    eKeyAngleYZ = 7,
    eKeyHeadingPitchBank = 8,
    eKeyQuat = 9,
    eKeyQuat3 = 10,
};

// Bytes of one key of the type, 0 for a type that does not exist.
int getKeySizeInBytes(int type);

// The smallest-three quaternion key: bits 0-13 frame, 14-15 the left-out component.
struct SQuat3KeyFrame {
    uint16_t frameAndIndex;
    int16_t a, b, c;

    int frame() const { return frameAndIndex & 0x3FFF; }
    int omitted() const { return frameAndIndex >> 14; }
    CQuat unpack() const;
};

// One track of keys sorted by frame, decoded to host order in the file's key block.
struct SKeyFrameList {
    int16_t type = eKeyPosition;
    int16_t count = 0;
    const uint8_t* keys = nullptr; // not owned

    int frameOf(int key) const;
    // Sampled at a fractional frame; callers sample only lists with keys.
    CVector vector(float frame) const;
    CQuat quat(float frame) const;
};

struct SBoneAnimationData {
    SKeyFrameList list;
    int32_t hash; // of the bone's name
};

struct SSkeletalAnimationFileStats {
    int32_t structureBytes;
    int32_t keyCount;
    int32_t keyBytes;
};

class CSkeletalAnimationFile {
public:
    static constexpr int kVersion = 7;
    static constexpr int kOldestVersion = 3;

    struct STag {
        char name[24];
        int32_t boneHash; // 0: the tag moves with the body
        SKeyFrameList translation;
        SKeyFrameList rotation;
        SKeyFrameList scale;

        CXForm getTagToBoneMatrixForFrame(float frame, bool mirrored) const;
    };

    CSkeletalAnimationFile() { reset(); }
    virtual ~CSkeletalAnimationFile();
    CSkeletalAnimationFile(const CSkeletalAnimationFile&) = delete;
    CSkeletalAnimationFile& operator=(const CSkeletalAnimationFile&) = delete;
    // References: nothing on a file outside the cache.
    virtual void addRef() {}
    virtual void removeRef() {}

    bool loadBinary(const char* name, String& error);
    bool loadStreamBinary(CInStream& in, String& error);
    void freeMemory();
    void reset();

    int findTagByName(const char* name) const;
    int sumCanceledMovement(float from, float to, CVector* move, CQuat* turn) const;
    void getStats(SSkeletalAnimationFileStats* stats) const;
    void setName(const char* newName);
    const char* getName() const { return name; }

    int32_t trackCount;
    SBoneAnimationData* tracks; // sorted by signed hash
    uint8_t* keyData;
    int32_t keyDataSize;
    int32_t frameCount;
    char name[128];
    SKeyFrameList rootTranslation; // type 0
    SKeyFrameList rootRotation;    // type 8
    int32_t tagCount;
    STag* tags;
};

// --- animation descriptors --------------------------------------------------------------

struct SAnimationEvent {
    enum EKind : int16_t { eSignal = 0, eSound = 1, eEffect = 2 };
    int16_t frame = -1;
    int16_t kind = -1;
    CUserDataList userData;
    // Signal number, or for sounds and effects the index of the descriptor's
    // record (checked when read).
    int32_t value = 0;
};

struct SAnimationSoundEventData {
    char soundName[64];
    float number;
    int32_t integer;
    char name[24];
    int32_t integer2;
    HSound sound; // filled when the skeleton is cached
};

struct SAnimationEffectEventData {
    char effectName[32];
    int32_t words[2];
    uint8_t rest[28];
};

struct SAnimationRange {
    int32_t range = -1; // into the skeleton's range names
    float firstFrame = -1.0f;
    float lastFrame = 1.0f;
    CUserDataList userData;
};

struct SSkeletalAnimationStats {
    SSkeletalAnimationFileStats file;
    int32_t descriptorBytes;
    float seconds;
};

// Mixes other descriptors of the same skeleton under an animation variable.
class CBlendNode {
public:
    enum EKind : int32_t { eNone = 0, eTweenX = 1, eLayer2 = 2, eLayer3 = 3, eSweep = 4 };
    static constexpr int kMaxInputs = 5;

    int getAnimationInputCount() const;
    bool getTweenComponents(int& a, int& b, float& u, float x) const;
    void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const;
    float getFPS(const CAnimationVarContext& context, const CSkeleton* skeleton) const;
    int sumCanceledMovement(float from, float to, CVector* move, CQuat* turn, bool mirrored,
                            const CAnimationVarContext& context, const CSkeleton* skeleton) const;
    bool getTagToBodyMatrix() const { return false; }
    const char* getKindName() const;

    int32_t kind = eNone;
    int32_t inputs[kMaxInputs] = {-1, -1, -1, -1, -1};
    int32_t variable = -1;

private:
    // The variable's normalised value, false when there is no variable.
    bool normalizedVariable(const CAnimationVarContext& context, const CSkeleton* skeleton, float& x) const;
};

// Root motion of two descriptors blended by u (result bits of both).
int sumCanceledMovementForAnimations(int a, int b, float u, float from, float to, CVector* move, CQuat* turn,
                                     bool mirrored, const CAnimationVarContext& context,
                                     const CSkeleton* skeleton);

class CSkeletalAnimation {
public:
    enum EFlags : int32_t {
        eMirrored = 0x1,
        eBackwards = 0x2,
        eBindOnlyWhenCached = 0x4,
        eEaseTween = 0x10,
        ePlayToEnd = 0x20,
    };
    static constexpr int kNextHold = -1;
    static constexpr int kNextLoop = -2;

    CSkeletalAnimation() { reset(); }
    ~CSkeletalAnimation() { freeMemory(); }
    CSkeletalAnimation(const CSkeletalAnimation&) = delete;
    CSkeletalAnimation& operator=(const CSkeletalAnimation&) = delete;

    void reset();
    void freeMemory();
    // Reads one descriptor of the ".skb" file; false with the reason.
    bool loadStreamBinary(CInStream& in, const CSkeleton* skeleton, String& error);

    void getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const;
    float getFPS(const CAnimationVarContext& context, const CSkeleton* skeleton) const;
    float getEndFrame() const;
    int sumCanceledMovement(float from, float to, CVector* move, CQuat* turn, bool mirrored,
                            const CAnimationVarContext& context, const CSkeleton* skeleton) const;
    bool cacheAnimationFile(const CSkeleton* skeleton, String& error);
    void setAnimationDataPtr(const CSkeleton* skeleton, CSkeletalAnimationFile* file);
    bool cacheSoundsAndEffects(String& error, CStrList& warnings);
    void getStats(SSkeletalAnimationStats* stats) const;

    // The record an event of kind 1 or 2 names, or null.
    const SAnimationSoundEventData* getSoundEvent(const SAnimationEvent& event) const;
    const SAnimationEffectEventData* getEffectEvent(const SAnimationEvent& event) const;

    CSkeletalAnimationFile* animationFile;
    int32_t flags;
    int32_t frameCount;
    int32_t boneCount;
    DynamicString name;
    DynamicString fileName;
    float fps;
    float defaultTweenTime;
    float handOverTime;
    float nextStartFrame;
    int32_t nextAnimation;
    int32_t nextMirrorMode;
    int32_t eventCount;
    SAnimationEvent* events;
    int32_t soundEventCount;
    SAnimationSoundEventData* soundEvents;
    int32_t effectEventCount;
    SAnimationEffectEventData* effectEvents;
    int32_t valueCount;
    int32_t* values;
    int32_t rangeCount;
    SAnimationRange* ranges;
    CBlendNode* blendNode;
};

// --- skeletons --------------------------------------------------------------------------

struct SSkeletonStats {
    int32_t bytes;
    float seconds;
};

class CSkeleton {
public:
    static constexpr int kVersion = 29;
    static constexpr int kMaxRanges = 32;
    static constexpr int kMaxVariables = 32;

    CSkeleton();
    virtual ~CSkeleton();
    CSkeleton(const CSkeleton&) = delete;
    CSkeleton& operator=(const CSkeleton&) = delete;
    virtual void addRef() {}
    virtual void removeRef() {}

    // Reads "skeletal\<name>.skb"; false with the reason, which names the file
    // when its bytes are refused (a wrong version stops the program so).
    bool load(const char* name, String& error);
    // Reads the file's layout under the name (its extension becomes ".skl"):
    // false with the reason, the skeleton then empty. A wrong version is fatal.
    bool loadStreamBinary(CInStream& in, const char* name, String& error);
    // The same, never fatal: badVersion (when given) tells a wrong version.
    bool loadStreamBinaryChecked(CInStream& in, const char* name, String& error, bool* badVersion);
    void freeMemory();
    void computeBoneMatchupLists();

    int getBoneCount() const { return boneCount; }
    int findBoneByName(const char* name, char* error) const;
    int findBoneByNameHash(int hash, char* error) const;
    int findAnimationByName(const char* name, char* error) const;
    int findRangeByName(const char* name, char* error) const;
    int getVariableDefIndexByName(const char* name) const;
    const SAnimationVarDef* getVariableDefByName(const char* name) const;
    int boneBranchLevel(int bone, int ancestor) const;
    void getPoseFrame(const SGetPoseInfo& info) const;
    void computeMatricesForPose(CXForm* out, const SPoseBone* pose) const;
    bool cache(String& error, CStrList& warnings);
    void checkCacheAnimation(CSkeletalAnimationFile* file);
    void getStats(SSkeletonStats* stats) const;
    const char* getName() const { return name; }

    char name[128];
    int32_t boneCount;
    SSkeletonBone bones[MAX_BONES];
    CBoneSet allBones;
    SBoneMatchup matchups[MAX_BONES];
    SBoneMatchup mirroredMatchups[MAX_BONES];
    int32_t rangeCount;
    char rangeNames[kMaxRanges][16];
    SAnimationVarDef variables[kMaxVariables];
    int32_t variableCount;
    int32_t headBone;
    int32_t firstEyeBone;
    int32_t secondEyeBone;
    int32_t animationCount;
    CSkeletalAnimation* animations; // owned

private:
    void clear();
    // Scratch poses that posing the descriptor takes at most at once.
    int scratchPosesFor(int animation, const int8_t* memo) const;
};

// --- caches -----------------------------------------------------------------------------

class CSkeletalAnimationFileCacheEntry : public CSkeletalAnimationFile {
public:
    void addRef() override;
    void removeRef() override;
    int32_t slot = 0;
    int32_t referenceCount = 0;
};

class CSkeletonCacheEntry : public CSkeleton {
public:
    void addRef() override;
    void removeRef() override;
    int32_t slot = 0;
    int32_t referenceCount = 0;
};

class CSkeletalAnimationFileCache {
public:
    static constexpr int kCapacity = 200;

    static CSkeletalAnimationFileCacheEntry* findByName(const char* name);
    static CSkeletalAnimationFileCacheEntry* allocFromCache(String& error);
    static void addReference(CSkeletalAnimationFile* file);
    static void removeReference(CSkeletalAnimationFile* file);
    static void removeUnused(bool);
    static void kill();
    static void memoryUsageReport(COutStream& out, bool verbose);
    static CSkeletalAnimationFile* load(const char* name, String& error, CStrList& warnings);
    // The handler of "_ani" package chunks: an animation file.
    static void packageHandler__ani(int tag, const char* name, CInStream& in);

    static bool initialized;
    static int32_t used;
    static CSkeletalAnimationFileCacheEntry* entries[kCapacity];
};

class CSkeletonCache {
public:
    static constexpr int kCapacity = 60;

    static CSkeletonCacheEntry* findByName(const char* name);
    static CSkeletonCacheEntry* allocFromCache(String& error);
    static void addReference(CSkeleton* skeleton);
    static void removeReference(CSkeleton* skeleton);
    static void removeUnused(bool);
    static void kill();
    static void memoryUsageReport(COutStream& out, bool verbose);
    static CSkeleton* load(const char* name, String& error, CStrList& warnings);
    static CSkeletalAnimation* getSkeletalAnimation(const char* name);
    static void checkCacheAnimation(CSkeletalAnimationFile* file);
    // The handler of "_skl" package chunks: a skeleton.
    static void packageHandler__skl(int tag, const char* name, CInStream& in);

    static bool initialized;
    static int32_t used;
    static CSkeletonCacheEntry* entries[kCapacity];
};

void initSkeletalSystem();
void killSkeletalSystem();
void skeletalModelMemoryUsageReport(COutStream& out, bool verbose);
