// Skinned model instances: one posed copy of a skinned model, with up to four
// animation channels that play, tween and blend the skeleton's animations,
// the root motion of the first channel, bone matrices computed on demand,
// bone overrides, tags, bounds, part visibility and drawing.
#pragma once

#include <cstdint>
#include <cstring>

#include "animation/skeleton.h"
#include "core/box3d.h"
#include "core/qearray.h"
#include "render/mesh.h"

class CDisplayList;
class CDisplayListNode;
class CDeformableModel;
class CDeformableModelInstance;
class CMaterial;
class CBonePacket;
struct SDisplayListCallbackInfo;
struct SRenderContext;

// A pose of up to MAX_BONES bones, as the tween-pose pool holds it.
struct SBones {
    SPoseBone bones[MAX_BONES];
};

// The pool of frozen tween poses shared by every channel.
extern Heap<SBones>* gTweenPoseHeap;

enum EChannelType : int32_t {
    eChannelReplace = 0,
    eChannelAdditive = 1,
    eChannelHeadLook = 2,
    eChannelEyeLook = 3,
};

enum EPrevTweenPoseFlag : int32_t {
    ePrevTweenPoseWhenTweening = 0,
    ePrevTweenPoseAlways = 1,
    ePrevTweenPoseNever = 2,
};

// A request to start an animation.
class CAnimInfo {
public:
    CAnimInfo() { reset(); }
    void reset();

    int32_t animation;
    float startFrame;
    float tweenTime; // seconds; negative = the descriptor's default
    float weight;
    int32_t channel;
    int32_t clearFlags; // removed from the descriptor's flags
    int32_t referenceAnimation;
    float referenceFrame;
    int32_t mirrorMode; // 0 keep, 1 toggle, 2 on, 3 off
    int32_t previousPoseFlag;
};

// One animation layer of an instance.
class CBlendChannel {
public:
    CBlendChannel() { reset(); }
    ~CBlendChannel() { releaseTweenPose(); }
    CBlendChannel(const CBlendChannel&) = delete;
    CBlendChannel& operator=(const CBlendChannel&) = delete;

    void reset();
    void clearTweeningValues();
    void releaseTweenPose();
    bool isActive() const { return animation > 0 || tween > 0.0f; }
    // The tween as the blend uses it: sin^2 shaped under flag 0x10.
    float curve() const;

    char name[64];
    float priority;
    int32_t eventCursor;
    int32_t animation; // 0 = none
    float frame;
    bool mirrored;
    int32_t referenceAnimation;
    float referenceFrame;
    float weight;
    float previousWeight;
    float tween; // 1 down to 0
    float tweenRate;
    float previousFrame;
    int32_t previousAnimation;
    bool previousMirrored;
    int32_t previousReferenceAnimation;
    float previousReferenceFrame;
    SBones* tweenPose = nullptr; // from the pool
    int32_t kind;
    CBoneSet boneSet;
    int32_t flags;
    CAnimInfo queued;
    int32_t queuedCount;
    CAnimationVarContext varContext;
    CAnimationVarContext previousVarContext;
};

// Decides how a channel's animation becomes a pose.
class IDeformableModelPoser {
public:
    virtual ~IDeformableModelPoser() = default;
    virtual void getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info);
    virtual void applyChannelToModel(CDeformableModelInstance& instance, int channel);
    // The channel's pose into out; returns the weight to apply it with.
    virtual float getModelChannelPose(const CDeformableModelInstance& instance, SPoseBone* out, int channel);
    virtual void animationEventHandler(const SAnimationEvent*) {}
    virtual void onAnimationChange(CAnimInfo&) {}
};

extern IDeformableModelPoser theDefaultDeformableModelPoser;

// Which packets a drawing pass may draw, and with what.
struct SDeformableModelRenderOptions {
    void setDefaults() {
        opaque = transparent = true;
        lod = -1;
        materials = nullptr;
        packetData = nullptr;
        model = nullptr;
    }
    bool opaque;
    bool transparent;
    int32_t lod; // -1: chosen by the model (immediate) or 0 (display list)
    CMaterial** materials;
    void* packetData;
    CDeformableModel* model;
};

// The self-contained snapshot a display-list node draws: the header, then in
// the same block the matrices, the packet pointers, the material pointers and
// the morph when there is one.
struct SDeformableModelDisplayListData {
    CDeformableModel* model;
    CXForm* matrices;
    int32_t packetCount;
    CBonePacket** packets;
    CMaterial** materials;
    SMorph* morph;

    void render(SDisplayListCallbackInfo* info);
};

struct SMorphChannelEntry {
    float weight;
    int32_t indices[SMorph::kMaxMorphs];
    float weights[SMorph::kMaxMorphs];
};

struct SMorphChannel {
    int32_t state;
    SMorphChannelEntry entry;
};

class CDeformableModelInstance {
public:
    static constexpr int kMaxNameLength = 79;
    static constexpr int kMaxChannels = 4;
    static constexpr int kMaxParts = 100;
    static constexpr int kMorphChannels = 5;

    CDeformableModelInstance();
    virtual ~CDeformableModelInstance();
    CDeformableModelInstance(const CDeformableModelInstance&) = delete;
    CDeformableModelInstance& operator=(const CDeformableModelInstance&) = delete;

    // Stores the skinned model's file name (cut to 79 characters) and unbinds.
    void setModelName(const char* name);
    const char* getModelName() const { return modelName; }
    virtual bool cache(String& error, CStrList& warnings, bool);
    virtual void setModelPtr(CDeformableModel* newModel);
    void Cleanup();
    void setPoser(IDeformableModelPoser* newPoser);
    CDeformableModel* getModelPtr() const { return model; }
    // The skeleton; none is fatal.
    CSkeleton* getSkeletonPtr() const;
    bool hasSkeleton() const { return skeleton != nullptr; }
    int getMemoryUsage() const;

    // --- channels and animations
    int addChannel(float priority, int rootBone, const char* name, EChannelType kind);
    int findChannelByName(const char* name) const;
    void clearChannels();
    void setAnimation(int animation, float startFrame, float tweenTime, int channel);
    void setAnimation(const CAnimInfo& info);
    void _setAnimation(const CAnimInfo& info);
    void advance(float dt);
    void findNextEvent(int channel);
    CSkeletalAnimation* getAnimationPtr(int animation) const;
    CSkeletalAnimation* getCurrentAnimationPtr(int channel) const;
    void generatePrevTweenPose(int channel, int flag);
    void setSkeletonPtr(CSkeleton* newSkeleton);

    // --- poses
    void poseToAnimation();
    void poseToHome(const CBoneSet* set);
    void getPoseFrame(const SGetPoseInfo& info) const;
    void getPoseFrameRaw(const SGetPoseInfo& info) const;
    void poseToFrame(const SGetPoseInfo& info);
    void tweenPoseToFrame(const SGetPoseInfo& info, float w) const;
    void tweenPoses(SPoseBone* out, const SPoseBone* in, float w, const CBoneSet* set) const;
    void tweenToPose(const SPoseBone* in, float w, const CBoneSet* set);
    void applyDifferenceToPose(SPoseBone* out, const SPoseBone* base, const SPoseBone* difference, float w,
                               const CBoneSet* set) const;
    void applyDifference(const SPoseBone* difference, float w, const CBoneSet* set);
    void computeFrameDifference(SPoseBone* out, int animationA, float frameA, int animationB, float frameB,
                                const CBoneSet* set, bool mirrorA, bool mirrorB,
                                const CAnimationVarContext* context) const;
    void copyPose(SPoseBone* out, const SPoseBone* in, const CBoneSet* set) const;
    void setPose(const SPoseBone* in, const CBoneSet* set);
    void getPose(SPoseBone* out) const;
    const SPoseBone& getOneBonePose(int bone) const { return pose[bone]; }
    void invalidateMatrices(const CBoneSet* set);
    const CBoneSet& allBones() const;

    // --- matrices and bone overrides
    void cacheAllMatrices();
    const CXForm& getOneMatrix(int bone);
    void setBoneOrientInParentBoneSpace(int bone, const CQuat& q);
    void setBoneOrientInBodySpace(int bone, const CQuat& q);
    void setBoneOrgInBodySpace(int bone, const CVector& p);
    void setBoneScale(int bone, const CVector& s);
    CVector getBoneOrgInBodySpace(int bone);
    CVector getBoneOrgInParentBoneSpace(int bone) const { return pose[bone].position; }
    CQuat getBoneOrientInParentBoneSpace(int bone) const { return pose[bone].rotation; }
    CQuat calcBoneOrientInBodySpace(int bone) const;
    void getBoneCanonicalToBodyMatrix(int bone, CXForm* out);
    int getBoneParent(int bone) const;

    // --- tags, bounds, ranges, motion
    bool getTagToBodyMatrix(const char* tag, CXForm* out, float* weight);
    bool getTagToBodyMatrixForAnimation(const char* tag, CXForm* out, int animation, float frame,
                                        bool mirrored);
    const CBoundingBox3D& getGoodBoundingBox();
    const SAnimationRange* isInRange(int range, int channel) const;
    const SAnimationRange* isInRange(const char* name, int channel) const;
    const SAnimationRange* isInRange(int animation, float frame, int range) const;
    int sumCanceledMovement(int animation, float from, float to, CVector* move, CQuat* turn, bool mirrored,
                            const CAnimationVarContext* context) const;
    float approxRayTrace(const CVector* from, const CVector* to);
    float approxFindDistanceToPoint(const CVector& point, CVector* closest);

    // --- parts, materials, morphs
    int getPartCount() const;
    bool getPartStatus(int part) const;
    void setPartStatus(int part, bool shown);
    void resetPartStatus();
    // Releases every palette entry and fills the palette with the model's
    // materials, one reference each.
    void resetMaterialPalette();
    // Every palette entry whose material is named oldName (any case) draws with
    // the material newName instead, loaded for the model's geometry types; the
    // old entry's reference is released. The new material's textures are
    // cached, as the palette's are when the instance is cached. Nothing
    // changes when no entry has that name or the new material cannot be
    // loaded or cached.
    void swapMaterial(const char* oldName, const char* newName);
    // The look channels' work on a pose: the neck and head turned towards the
    // point the head's look-at variables hold in the context, or the eyes and
    // their lids towards the eyes' point.
    void applyHeadLookAt(SPoseBone* out, const CAnimationVarContext& context) const;
    void applyEyeLookAt(SPoseBone* out, const CAnimationVarContext& context) const;
    bool isMorphing() const;
    void getMorphWeights(int lod, SMorph* out) const;
    void processMorphChannels(float) {}

    // --- drawing
    CDisplayListNode* addToDisplayList(CDisplayList& list, const SDeformableModelRenderOptions& options);
    CDisplayListNode* addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                      const SDeformableModelRenderOptions& options);
    static void displayListCallback(SDisplayListCallbackInfo* info);
    // Immediate drawing (menus, previews): the model draws at once with the
    // instance's matrices, or through a render context.
    void render(const SDeformableModelRenderOptions& options);
    void render(const SRenderContext& context, const SDeformableModelRenderOptions& options);

    // --- state
    CBoundingBox3D setupBox;
    CDeformableModel* model = nullptr;
    int32_t boneCount = 0;
    uint8_t partShown[kMaxParts];
    CBoundingBox3D bounds;
    int32_t boundsStale = 1;
    int32_t paletteCount = 0;
    CMaterial** palette = nullptr;
    SPoseBone* pose = nullptr;
    CXForm* matrices = nullptr;
    int32_t matrixState = -1; // -1 all stale, 0 per-bone flags valid, 1 all valid
    uint8_t boneStale[MAX_BONES];
    int32_t lodInUse = 0;
    IDeformableModelPoser* poser;
    CBlendChannel channels[kMaxChannels];
    uint8_t channelOrder[kMaxChannels];
    int32_t channelCount = 0;
    CVector cancelledMovement;
    CQuat cancelledRotation;
    CAnimationVarContext varContext;
    CSkeleton* skeleton = nullptr;
    // Look-at set-up: the variables holding the head's and the eyes' look-at
    // points, and the eyes' limits with their eyelid frames.
    const SAnimationVarDef* headLookVars[3] = {};
    const SAnimationVarDef* eyeLookVars[3] = {};
    float eyeLimits[8] = {};
    SMorphChannel morphChannels[kMorphChannels];

private:
    void processFrames(int animation, float from, float to, float weight, int channel, bool mirrored,
                       const CAnimationVarContext& context);
    void computeBone(int bone);
    void freePose();
    void setDefaults();
    void releaseModel(bool destroy);
    void renderCommon(const SRenderContext* context, const SDeformableModelRenderOptions& options);

    char modelName[kMaxNameLength + 1] = {}; // the ".bfm" file
};

// Clamps a look vector into the cone of halfAngle about +z.
CVector constrainLookVector(float halfAngle, const CVector& v);

// Registers the text property conversion of skinned model instances with the
// text property reader.
void registerAnimationTextFields();
// Lets particle effects make, pose and draw skinned instances of their own.
void registerPyrelleSkinnedInstances();
