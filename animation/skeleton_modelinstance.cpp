// Skinned model instances: binding, channels, advancing and posing, the
// default poser, bone matrices and overrides, tags, bounds, ranges, parts,
// morphs and drawing.

#include "animation/skeleton_modelinstance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "animation/skeleton_local.h"
#include "animation/skeleton_model.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_module.h"
#include "platform/gtfo.h"
#include "render/display_list.h"
#include "render/material.h"
#include "render/mini3d.h"

using skeletal::CScratchPose;

namespace {

// The frozen poses that channels fade from come out of this one pool, shared by all instances. A
// pose is held from generatePrevTweenPose until releaseTweenPose hands it back, so many fades
// running together can drain it; add() then gives null and the channel fades from its previous
// animation.
StaticHeap<SBones, 10> myTweenPoseHeap;

// This is the inverse rotation only for a unit quaternion. Callers that undo a parent's rotation
// with it depend on pose rotations being of unit length.
CQuat conjugate(const CQuat& q) {
    return CQuat(q.w, -q.x, -q.y, -q.z);
}

CXForm rootMotionXForm(const CVector& move, const CQuat& turn) {
    CXForm x = quat2xform(turn);
    x.setTrans(move);
    return x;
}

// Widens a 3x3 matrix to a transform whose rows are four floats apart. The fourth float of each
// row keeps its identity value: for row 1, column 2 the value rows[5] (m5) lands in x.m[6].
CXForm canonicalXForm(const CMatrix& c) {
    CXForm x;
    x.identity();
    const float rows[9] = {c.m0, c.m1, c.m2, c.m3, c.m4, c.m5, c.m6, c.m7, c.m8};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) x.m[r * 4 + k] = rows[r * 3 + k];
    return x;
}

} // namespace

// Channels take and return poses through this pointer. A pose must go back to the heap it came
// from, so the pointer must not be changed while a channel still holds one.
Heap<SBones>* gTweenPoseHeap = &myTweenPoseHeap;
IDeformableModelPoser theDefaultDeformableModelPoser;

// --- requests and channels ------------------------------------------------------------------

void CAnimInfo::reset() {
    // The request starts out unusable: _setAnimation stops the program on animation -1, so the
    // caller has to fill in at least this field.
    animation = -1;
    startFrame = 0.0f;
    // A negative time makes _setAnimation use the animation's own defaultTweenTime. Zero is
    // different: it cuts to the new animation with no fade.
    tweenTime = -1.0f;
    weight = 1.0f;
    channel = 0;
    clearFlags = 0;
    // -1 makes an additive channel measure its difference against the played animation itself, at
    // referenceFrame; with the defaults here that is its own frame 0.
    referenceAnimation = -1;
    referenceFrame = 0.0f;
    mirrorMode = 0;
    previousPoseFlag = ePrevTweenPoseWhenTweening;
}

// May be called when no pose is held. Clearing the pointer is what keeps a second call from
// returning the same pose twice, and it also tells getModelChannelPose to look at
// previousAnimation instead.
void CBlendChannel::releaseTweenPose() {
    if (tweenPose) gTweenPoseHeap->remove(tweenPose);
    tweenPose = nullptr;
}

// Ends a fade. previousWeight and previousVarContext are left as they are, because with tween at 0
// nothing reads them until _setAnimation starts the next fade and overwrites both.
void CBlendChannel::clearTweeningValues() {
    releaseTweenPose();
    tween = 0.0f;
    tweenRate = 0.0f;
    previousFrame = -1.0f;
    previousAnimation = -1;
    previousMirrored = false;
    previousReferenceAnimation = -1;
    previousReferenceFrame = 0.0f;
}

// Returns the channel to idle. Animation 0 stands for "nothing playing": the pose code tests for
// numbers above 0. tweenPose must already be null or a pose from the pool when this runs, since
// clearTweeningValues gives it back; that holds for the first reset from the instance's
// constructor too.
void CBlendChannel::reset() {
    std::memset(name, 0, sizeof name);
    priority = 0.0f;
    eventCursor = 0;
    animation = 0;
    frame = 0.0f;
    mirrored = false;
    referenceAnimation = -1;
    referenceFrame = 0.0f;
    weight = 1.0f;
    previousWeight = 0.0f;
    clearTweeningValues();
    kind = eChannelReplace;
    boneSet = CBoneSet();
    flags = 0;
    queued.reset();
    queuedCount = 0;
    varContext.empty();
    previousVarContext.empty();
}

// The share of the pose that still belongs to what the channel played before; tween runs from 1
// down to 0. With eEaseTween the line becomes sin squared, flat at both ends: a tween of 0.5 still
// gives 0.5, but 0.25 gives about 0.146.
float CBlendChannel::curve() const {
    if (!(flags & CSkeletalAnimation::eEaseTween)) return tween;
    const float s = dmath::sin(kHalfPi * tween);
    return s * s;
}

// --- the default poser ----------------------------------------------------------------------

void IDeformableModelPoser::getModelPoseFrame(const CDeformableModelInstance& instance,
                                              const SGetPoseInfo& info) {
    // This has to be the raw call. getPoseFrame goes through the poser and would come straight
    // back here, recursing without end.
    instance.getPoseFrameRaw(info);
}

// Builds the channel's pose in scratch memory and lays it over what lower priorities already left
// in the instance's pose, touching the channel's bone set. Replace and look channels blend towards
// their pose; additive ones add their difference. With a weight of 0 the scratch bones may never
// have been written, so they must not be used.
void IDeformableModelPoser::applyChannelToModel(CDeformableModelInstance& instance, int c) {
    CScratchPose scratch(instance.skeleton);
    const float w = getModelChannelPose(instance, scratch.bones, c);
    const CBlendChannel& ch = instance.channels[c];
    if (ch.kind == eChannelAdditive)
        instance.applyDifference(scratch.bones, w, &ch.boneSet);
    else if (w > 0.001f)
        instance.tweenToPose(scratch.bones, w, &ch.boneSet);
}

float IDeformableModelPoser::getModelChannelPose(const CDeformableModelInstance& instance, SPoseBone* out,
                                                 int c) {
    // Fills out with the channel's pose, or its difference for an additive channel, and returns
    // its weight from 0 to 1. The new animation is written first and the old one blended in by
    // curve. With both weights 1 and a curve of 0.25, the new animation counts 0.75, the old 0.25,
    // and the result is 1. On a return of 0 the contents of out are not to be relied on.
    const CBlendChannel& ch = instance.channels[c];
    float result = 0.0f;
    if (!ch.isActive()) return result;
    const float curve = ch.curve();
    const CBoneSet* set = &ch.boneSet;
    const auto query = [&](int animation, float frame, bool mirrored, const CAnimationVarContext* context,
                           SPoseBone* pose) {
        SGetPoseInfo q;
        q.animation = animation;
        q.frame = frame;
        q.mirrored = mirrored;
        q.boneSet = set;
        q.pose = pose;
        q.channel = c;
        q.varContext = context;
        return q;
    };
    // A result of 0 means the new animation contributed nothing, and out may hold uninitialised
    // bones. The frozen pose then has to be copied in, since blending would mix it with garbage.
    const auto blendTweenPose = [&](float factor) {
        if (result == 0.0f)
            instance.copyPose(out, ch.tweenPose->bones, set);
        else
            instance.tweenPoses(out, ch.tweenPose->bones, factor, set);
    };
    // The fade-out of what the channel played before: the frozen pose, or
    // else the previous animation through `fromPrevious`.
    const auto tweenOut = [&](auto fromPrevious) {
        // The frozen pose is tried first because _setAnimation records previousAnimation even when
        // it froze a pose, and the frozen one holds the whole mix that was showing, not just one
        // animation of it.
        if (!(ch.tween > 0.001f)) return;
        if (ch.tweenPose)
            blendTweenPose(curve);
        else if (ch.previousAnimation > 0)
            fromPrevious();
        else
            return;
        // Added after the blend, because the blends read result to learn whether out already holds
        // a pose. With weight 0.8, previousWeight 0.4 and a curve of 0.5 the total is 0.4 + 0.2 =
        // 0.6.
        result += ch.previousWeight * curve;
    };
    switch (ch.kind) {
    case eChannelReplace:
        if (ch.animation > 0) {
            getModelPoseFrame(instance, query(ch.animation, ch.frame, ch.mirrored, &ch.varContext, out));
            result = ch.weight * (1.0f - curve);
        }
        tweenOut([&] {
            const SGetPoseInfo q = query(ch.previousAnimation, ch.previousFrame, ch.previousMirrored,
                                         &ch.previousVarContext, out);
            // With nothing in out yet the old frame is sampled straight into it. Otherwise
            // tweenPoseToFrame samples it into its own scratch pose and moves out towards it by
            // curve.
            if (result == 0.0f)
                getModelPoseFrame(instance, q);
            else
                instance.tweenPoseToFrame(q, curve);
        });
        break;
    case eChannelAdditive:
        if (ch.animation > 0) {
            // Without a reference of its own the animation is compared with itself. Playing
            // animation 7 at frame 12 with reference -1 and referenceFrame 0 gives the change from
            // its frame 0 to its frame 12.
            const int reference = ch.referenceAnimation < 0 ? ch.animation : ch.referenceAnimation;
            instance.computeFrameDifference(out, reference, ch.referenceFrame, ch.animation, ch.frame, set,
                                            ch.mirrored, ch.mirrored, &ch.varContext);
            result = ch.weight * (1.0f - curve);
        }
        tweenOut([&] {
            const int reference =
                ch.previousReferenceAnimation < 0 ? ch.previousAnimation : ch.previousReferenceAnimation;
            const auto difference = [&](SPoseBone* into) {
                instance.computeFrameDifference(
                    into, reference, ch.previousReferenceFrame, ch.previousAnimation, ch.previousFrame, set,
                    ch.previousMirrored, ch.previousMirrored, &ch.previousVarContext);
            };
            // out already holds the new difference here, and computing the old one into it would
            // destroy that, hence the second scratch pose.
            if (result > 0.0f) {
                CScratchPose previous(instance.skeleton);
                difference(previous.bones);
                instance.tweenPoses(out, previous.bones, curve, set);
            } else {
                difference(out);
            }
        });
        break;
    default: {
        // Look channels start from the current pose and turn it.
        const bool eyes = ch.kind == eChannelEyeLook;
        const auto look = [&](SPoseBone* pose, const CAnimationVarContext& context) {
            if (eyes)
                instance.applyEyeLookAt(pose, context);
            else
                instance.applyHeadLookAt(pose, context);
        };
        // The whole pose is copied, not just the channel's bones: the look-at code walks from the
        // turned bone up through its ancestors, which may lie outside the channel's set.
        instance.copyPose(out, instance.pose, nullptr);
        // A look channel plays no frames. Its animation number just says that it is on; the target
        // comes from the variable context.
        if (ch.animation > 0) {
            look(out, ch.varContext);
            result = ch.weight * (1.0f - curve);
        }
        if (ch.tween > 0.001f) {
            const float factor = eyes ? ch.previousWeight * curve : curve;
            if (ch.tweenPose) {
                blendTweenPose(factor);
                result += ch.previousWeight * curve;
            } else if (ch.previousAnimation > 0) {
                if (result == 0.0f) {
                    look(out, ch.previousVarContext);
                } else {
                    CScratchPose previous(instance.skeleton);
                    instance.copyPose(previous.bones, instance.pose, nullptr);
                    look(previous.bones, ch.previousVarContext);
                    instance.tweenPoses(out, previous.bones, factor, set);
                }
                result += ch.previousWeight * curve;
            }
        }
        break;
    }
    }
    // Snaps both ends. Callers can skip a weight of exactly 0, and a sum that rounding left just
    // under 1, or that went over it, becomes a full replacement.
    if (result < 0.001f) return 0.0f;
    if (result > 0.999f) return 1.0f;
    return result;
}

// --- life and binding ----------------------------------------------------------------------

CDeformableModelInstance::CDeformableModelInstance() {
    poser = &theDefaultDeformableModelPoser;
    setDefaults();
}

// Puts the instance's own state at its start values. Pose, matrices, palette, model and skeleton
// are not touched, so this does not unbind anything.
void CDeformableModelInstance::setDefaults() {
    std::memset(partShown, 1, sizeof partShown);
    std::memset(boneStale, 0, sizeof boneStale);
    setupBox.min = setupBox.max = CVector(0.0f, 0.0f, 0.0f);
    bounds.min = bounds.max = CVector(0.0f, 0.0f, 0.0f);
    boundsStale = 1;
    matrixState = -1;
    cancelledMovement.zero();
    cancelledRotation.identity();
    for (CBlendChannel& ch : channels) ch.reset();
    // Holds channel numbers in the order they are applied, lowest priority first. The channels
    // themselves never move, so a number returned by addChannel stays valid.
    for (int i = 0; i < kMaxChannels; ++i) channelOrder[i] = static_cast<uint8_t>(i);
    channelCount = 0;
    std::memset(static_cast<void*>(morphChannels), 0, sizeof morphChannels);
    for (SMorphChannel& m : morphChannels)
        for (int32_t& i : m.entry.indices) i = -1;
}

CDeformableModelInstance::~CDeformableModelInstance() {
    freePose();
    releaseModel(false);
    if (skeleton) skeleton->removeRef();
    skeleton = nullptr;
}

// Gives back one reference per palette entry before the array goes. Pointers and counts are
// cleared so that a second call does nothing harmful, and a null pose is how other methods
// recognise an instance with no model bound.
void CDeformableModelInstance::freePose() {
    for (int i = 0; i < paletteCount; ++i) CMaterialCache::removeReference(palette[i]);
    delete[] pose;
    delete[] matrices;
    delete[] palette;
    pose = nullptr;
    matrices = nullptr;
    palette = nullptr;
    paletteCount = 0;
    boneCount = 0;
    matrixState = -1;
    boundsStale = 1;
}

void CDeformableModelInstance::releaseModel(bool destroy) {
    if (model) model->removeRef(destroy);
    model = nullptr;
}

// Unbinds the instance and stores the new name, cut to kMaxNameLength; strncpy does not terminate
// a name that fills the space, so the last byte is set by hand. Nothing is loaded until cache() is
// called. Part visibility goes back to all shown, as the old part numbers mean nothing for another
// model.
void CDeformableModelInstance::setModelName(const char* name) {
    std::strncpy(modelName, name ? name : "", kMaxNameLength);
    modelName[kMaxNameLength] = 0;
    freePose();
    releaseModel(false);
    if (skeleton) skeleton->removeRef();
    skeleton = nullptr;
    resetPartStatus();
}

// Drops the same things as setModelName but keeps the name and the part flags, so cache() can bind
// the model again. The model's reference is released with destroy set.
void CDeformableModelInstance::Cleanup() {
    freePose();
    releaseModel(true);
    if (skeleton) skeleton->removeRef();
    skeleton = nullptr;
}

bool CDeformableModelInstance::cache(String& error, CStrList& warnings, bool) {
    CDeformableModel* loaded = CDeformableModelCache::load(modelName, true, error, warnings);
    if (!loaded) return false;
    // The instance takes its own reference before the load's is given back. For a model nobody
    // else holds, the count goes from 1 to 2 and back to 1; the other order would pass through 0.
    // When the load fails, the code above returns before this and the old binding stays.
    setModelPtr(loaded);
    loaded->removeRef(false); // the cache load's own reference
    return true;
}

// Null selects the default poser, so the pointer can be used without a check. The instance does
// not own the poser, which must outlive its use here.
void CDeformableModelInstance::setPoser(IDeformableModelPoser* newPoser) {
    poser = newPoser ? newPoser : &theDefaultDeformableModelPoser;
}

// Adding the new reference before dropping the old keeps a skeleton alive when it is set again.
// Existing channels are discarded, since their bone sets and animation numbers belong to the old
// skeleton. The full-model channel is made last and so gets number 0, which root motion and
// animated tags depend on.
void CDeformableModelInstance::setSkeletonPtr(CSkeleton* newSkeleton) {
    if (newSkeleton) newSkeleton->addRef();
    if (skeleton) skeleton->removeRef();
    skeleton = newSkeleton;
    varContext.empty();
    channelCount = 0;
    for (CBlendChannel& ch : channels) ch.reset();
    addChannel(0.0f, -1, "Full Model", eChannelReplace);
}

void CDeformableModelInstance::setModelPtr(CDeformableModel* newModel) {
    // The new reference first, so rebinding the same model keeps it alive.
    if (newModel) newModel->addRef();
    freePose(); // the palette's references go before the model's
    releaseModel(false);
    model = newModel;
    // Setting no model is the way to unbind: pose, palette and model are already gone at this
    // point, and only the skeleton is left to release.
    if (!model) {
        if (skeleton) skeleton->removeRef();
        skeleton = nullptr;
        return;
    }
    setSkeletonPtr(model->getSkeletonPtr());
    boneCount = skeleton->boneCount;
    if (boneCount > MAX_BONES)
        GTFO("CDeformableModelInstance boneCount of %d exceeds MAX_BONES limit of %d", boneCount, MAX_BONES);
    pose = new SPoseBone[boneCount > 0 ? boneCount : 1];
    matrices = new CXForm[boneCount > 0 ? boneCount : 1];
    paletteCount = model->materialCount;
    // The parentheses fill the array with nulls. resetMaterialPalette releases each old entry
    // before storing a new one and would otherwise release garbage pointers on this first pass.
    palette = new CMaterial*[paletteCount > 0 ? paletteCount : 1]();
    channels[0].clearTweeningValues();
    findNextEvent(0);
    // The order of these steps counts: the bounding box is computed from the pose, so the pose
    // must be filled first. setupBox keeps the box as it was at binding, and renderCommon later
    // hands it to determineLod.
    poseToAnimation();
    setupBox = getGoodBoundingBox();
    resetMaterialPalette();
}

CSkeleton* CDeformableModelInstance::getSkeletonPtr() const {
    if (!skeleton) GTFO("CDeformableModelInstance::getSkeletonPtr - Invalid skeleton pointer");
    return skeleton;
}

int CDeformableModelInstance::getMemoryUsage() const {
    return static_cast<int>(sizeof(*this)) + boneCount * static_cast<int>(sizeof(SPoseBone) + sizeof(CXForm));
}

const CBoneSet& CDeformableModelInstance::allBones() const {
    return getSkeletonPtr()->allBones;
}

// --- channels -----------------------------------------------------------------------------

int CDeformableModelInstance::addChannel(float priority, int rootBone, const char* name, EChannelType kind) {
    // Returns the new channel's number, or -1 when all slots are taken. One head look and one eye
    // look channel are allowed, and the check goes by the names "HeadLook" and "EyeLook", so such
    // channels have to be added under those names to be found.
    if (channelCount >= kMaxChannels) return -1;
    if (kind == eChannelHeadLook && findChannelByName("HeadLook") >= 0) return -1;
    if (kind == eChannelEyeLook && findChannelByName("EyeLook") >= 0) return -1;
    const int c = channelCount;
    // Finds the place in the drawing order behind all channels of lower or equal priority, so
    // among equals the later one is applied on top. With priorities 0, 5, 5 in place, a new 3 goes
    // to position 1 and a new 5 to position 3.
    int at = 0;
    while (at < channelCount && channels[channelOrder[at]].priority <= priority) ++at;
    for (int k = channelCount; k > at; --k) channelOrder[k] = channelOrder[k - 1];
    channelOrder[at] = static_cast<uint8_t>(c);
    CBlendChannel& ch = channels[c];
    ch.reset();
    ch.priority = priority;
    ch.boneSet.reset(skeleton, rootBone);
    ch.varContext.parent = &varContext;
    ch.previousVarContext.parent = &varContext;
    std::snprintf(ch.name, sizeof ch.name, "%s", name ? name : "");
    ch.kind = kind;
    ++channelCount;
    return c;
}

int CDeformableModelInstance::findChannelByName(const char* name) const {
    for (int c = 0; c < channelCount; ++c)
        if (__qel_stricmp(channels[c].name, name) == 0) return c;
    return -1;
}

// Silences every channel but number 0, the full-model one. The channels keep their slot, name,
// priority and bone set, so numbers held by callers stay usable.
void CDeformableModelInstance::clearChannels() {
    for (int c = 1; c < channelCount; ++c) {
        CBlendChannel& ch = channels[c];
        ch.eventCursor = 0;
        ch.animation = 0;
        ch.frame = 0.0f;
        ch.mirrored = false;
        ch.clearTweeningValues();
        ch.queuedCount = 0;
    }
}

// Null for any number outside the skeleton's list. Animation 0 passes here, although channels
// treat it as idle, so a non-null result does not mean that a channel is playing.
CSkeletalAnimation* CDeformableModelInstance::getAnimationPtr(int animation) const {
    if (!skeleton || animation < 0 || animation >= skeleton->animationCount) return nullptr;
    return &skeleton->animations[animation];
}

CSkeletalAnimation* CDeformableModelInstance::getCurrentAnimationPtr(int channel) const {
    return getAnimationPtr(channels[channel].animation);
}

void CDeformableModelInstance::setAnimation(int animation, float startFrame, float tweenTime, int channel) {
    CAnimInfo info;
    info.animation = animation;
    info.startFrame = startFrame;
    info.tweenTime = tweenTime;
    info.channel = channel;
    setAnimation(info);
}

void CDeformableModelInstance::setAnimation(const CAnimInfo& info) {
    // A direct request cancels whatever was queued behind the current animation. The range test
    // merely protects the array access; a bad channel number is reported by _setAnimation, against
    // the channels really in use.
    if (info.channel >= 0 && info.channel < kMaxChannels) channels[info.channel].queuedCount = 0;
    _setAnimation(info);
}

void CDeformableModelInstance::_setAnimation(const CAnimInfo& info) {
    const int c = info.channel;
    if (c < 0 || c >= channelCount) GTFO("CDeformableModelInstance::setAnimation - bogus channel %d", c);
    const CSkeletalAnimation* d = getAnimationPtr(info.animation);
    if (!d)
        GTFO("CDeformableModelInstance::setAnimation - bogus animation %d for model %s", info.animation,
             modelName);
    CBlendChannel& ch = channels[c];
    float start = info.startFrame;
    // A start beyond the last frame falls back to the beginning instead of being clamped. With 20
    // frames, 19 is kept and 19.5 becomes 0.
    if (start > static_cast<float>(d->frameCount - 1)) start = 0.0f;
    const float tweenTime = info.tweenTime < 0.0f ? d->defaultTweenTime : info.tweenTime;
    if (tweenTime > 0.0f) {
        // Must come before the previous values are overwritten: freezing the pose samples the
        // channel as it stands, including a fade still under way. It can also change ch.weight,
        // which is then copied to previousWeight below.
        generatePrevTweenPose(c, info.previousPoseFlag);
        ch.previousAnimation = ch.animation;
        ch.previousFrame = ch.frame;
        ch.previousMirrored = ch.mirrored;
        ch.previousVarContext = ch.varContext;
        ch.previousReferenceAnimation = ch.referenceAnimation;
        ch.previousReferenceFrame = ch.referenceFrame;
        ch.previousWeight = ch.weight;
        ch.tween = 1.0f;
        // tween falls from 1 to 0 at this rate per second. A tween time of 0.25 gives a rate of 4,
        // so after 0.1 seconds 0.6 of the fade is left.
        ch.tweenRate = 1.0f / tweenTime;
    } else {
        ch.clearTweeningValues();
    }
    ch.animation = info.animation;
    ch.frame = start;
    ch.referenceAnimation = info.referenceAnimation;
    ch.referenceFrame = info.referenceFrame;
    ch.weight = info.weight;
    ch.flags = d->flags & ~info.clearFlags;
    switch (info.mirrorMode) {
    case 1:
        ch.mirrored = !ch.previousMirrored;
        break;
    case 2:
        ch.mirrored = true;
        break;
    case 3:
        ch.mirrored = false;
        break;
    default:
        ch.mirrored = ch.previousMirrored;
        break;
    }
    // Comes after animation and frame are set, as the event cursor is worked out from both.
    findNextEvent(c);
}

// Freezes what the channel shows now, so that a new fade can start from it. This is needed when a
// fade is interrupted: the channel remembers a single previous animation and cannot describe a mix
// of two by number and frame. By the flag, this happens never, while a tween runs, or for other
// values whenever the channel shows anything.
void CDeformableModelInstance::generatePrevTweenPose(int c, int flag) {
    CBlendChannel& ch = channels[c];
    if (flag == ePrevTweenPoseNever) return;
    if (flag == ePrevTweenPoseWhenTweening && !(ch.tween > 0.0f)) return;
    CScratchPose scratch(skeleton);
    const float w = poser->getModelChannelPose(*this, scratch.bones, c);
    if (!(w > 0.0f)) return;
    // A pose already held is reused. Its old contents were an input to the sampling above, so it
    // may be overwritten only now.
    if (!ch.tweenPose) ch.tweenPose = gTweenPoseHeap->add();
    if (!ch.tweenPose) return; // the pool is empty: the tween fades from the previous animation
    copyPose(ch.tweenPose->bones, scratch.bones, &ch.boneSet);
    // The frozen pose already contains both sides of the old fade, so their combined weight
    // becomes the channel's weight; _setAnimation passes it on as previousWeight.
    ch.weight = w;
}

// Points the cursor at the first event not before the current frame, which requires the events to
// be sorted by frame. With events at 2, 5 and 9 and the channel at frame 5 the cursor is 1, so an
// event on the start frame itself still fires in the next advance.
void CDeformableModelInstance::findNextEvent(int c) {
    CBlendChannel& ch = channels[c];
    const CSkeletalAnimation* d = getAnimationPtr(ch.animation);
    ch.eventCursor = 0;
    if (!d) return;
    while (ch.eventCursor < d->eventCount && static_cast<float>(d->events[ch.eventCursor].frame) < ch.frame)
        ++ch.eventCursor;
}

void CDeformableModelInstance::processFrames(int animation, float from, float to, float weight, int channel,
                                             bool mirrored, const CAnimationVarContext& context) {
    // Root motion is taken from the full-model channel alone. The sums grow over calls and advance
    // never clears them.
    if (channel != 0) return;
    CVector move;
    CQuat turn;
    // Bit 1 of the answer says that there is movement, bit 2 that there is rotation. Parts not
    // reported leave the accumulated values alone.
    const int bits = sumCanceledMovement(animation, from, to, &move, &turn, mirrored, &context);
    if (bits & 1) cancelledMovement += move * weight;
    if (bits & 2) cancelledRotation = cancelledRotation * turn;
}

// Moves each active channel forward by dt seconds, cutting the time into steps that end at the
// next event, at the end of the animation or when the time is used up. It changes frames, fades
// and accumulated root motion but not the pose; poseToAnimation has to be called afterwards to
// show the result.
void CDeformableModelInstance::advance(float dt) {
    if (!skeleton) return;
    for (int k = 0; k < channelCount; ++k) {
        const int c = channelOrder[k];
        CBlendChannel& ch = channels[c];
        if (!ch.isActive()) continue;
        float remaining = dt;
        // The pass limit ends cases in which no time is used up. A looping animation of one frame
        // has last = 0, so each pass takes zero steps and remaining never shrinks. Time left after
        // ten passes is dropped.
        for (int pass = 0; remaining > 0.00001f && pass < 10; ++pass) {
            // Look channels have no frames to play, so the whole dt goes into their fade in one
            // pass.
            if (ch.kind == eChannelHeadLook || ch.kind == eChannelEyeLook) {
                ch.tween -= dt * ch.tweenRate;
                if (ch.tween < 0.0f) {
                    ch.clearTweeningValues();
                    ch.tween = 0.0f;
                }
                break;
            }
            const CSkeletalAnimation* d = getAnimationPtr(ch.animation);
            if (!d) break;
            const float fps = d->getFPS(ch.varContext, skeleton);
            float steps = remaining * fps;
            float last = static_cast<float>(d->frameCount - 1);
            // Unless it is to play to its end, an animation hands over early by handOverTime,
            // leaving frames for the next one to fade over. With 31 frames at 30 per second and a
            // hand-over of 0.2 seconds, last is 30 - 6 = 24.
            if (!(ch.flags & CSkeletalAnimation::ePlayToEnd)) last -= d->handOverTime * fps;
            if (last < 0.0f) last = 0.0f;
            float left = last - ch.frame;
            if (left < 0.0f) left = 0.0f;
            // An animation that holds its last frame is not cut short here. Its step covers all
            // the remaining time, so a fade goes on while the frame itself rests at last.
            if (d->nextAnimation != CSkeletalAnimation::kNextHold && left < steps) steps = left;
            const float stepTime = steps / fps;
            const SAnimationEvent* event = nullptr;
            if (ch.eventCursor < d->eventCount) {
                const SAnimationEvent& e = d->events[ch.eventCursor];
                const float distance = static_cast<float>(e.frame) - ch.frame;
                if (distance <= steps) {
                    steps = distance;
                    event = &e;
                }
            }
            const float eventTime = steps / fps;
            // Taken before the tween is reduced, so the root motion of this step is weighted as at
            // its beginning, for the old and the new animation alike.
            const float curve = ch.curve();
            if (ch.tween > 0.0f) {
                ch.tween -= stepTime * ch.tweenRate;
                if (ch.tween <= 0.0f) {
                    ch.clearTweeningValues();
                } else if (const CSkeletalAnimation* p = getAnimationPtr(ch.previousAnimation)) {
                    // The previous animation keeps playing while it fades out, and its root motion
                    // still counts by its remaining share.
                    const float w = ch.previousWeight * curve;
                    const float plast = p->frameCount > 1 ? static_cast<float>(p->frameCount - 1) : 0.0f;
                    const float target =
                        ch.previousFrame + stepTime * p->getFPS(ch.previousVarContext, skeleton);
                    // Running past the end adds the motion up to the last frame, then wraps if the
                    // animation loops. With plast 20, previousFrame 18 and a target of 23, frames
                    // 18 to 20 and 0 to 3 are added and previousFrame becomes 3. One that does not
                    // loop stays on its last frame. The plast test keeps fmod from dividing by
                    // zero.
                    if (target > plast) {
                        processFrames(ch.previousAnimation, ch.previousFrame, plast, w, c,
                                      ch.previousMirrored, ch.previousVarContext);
                        if (p->nextAnimation == CSkeletalAnimation::kNextLoop && plast > 0.0f) {
                            const float wrapped = std::fmod(target, plast);
                            processFrames(ch.previousAnimation, 0.0f, wrapped, w, c, ch.previousMirrored,
                                          ch.previousVarContext);
                            ch.previousFrame = wrapped;
                        } else {
                            ch.previousFrame = plast;
                        }
                    } else {
                        processFrames(ch.previousAnimation, ch.previousFrame, target, w, c,
                                      ch.previousMirrored, ch.previousVarContext);
                        ch.previousFrame = target;
                    }
                }
                // With ePlayToEnd the new animation waits on its start frame while the fade runs,
                // so none of its frames pass during the fade.
                if (ch.flags & CSkeletalAnimation::ePlayToEnd) break;
            }
            const float w = ch.weight * (1.0f - curve);
            if (event) {
                remaining -= eventTime;
                if (remaining < 0.0f) remaining = 0.0f;
                processFrames(ch.animation, ch.frame, static_cast<float>(event->frame), w, c, ch.mirrored,
                              ch.varContext);
                ch.frame = static_cast<float>(event->frame);
                // The cursor moves on before the handler runs. A handler may start another
                // animation on this channel, which sets a fresh cursor; advancing it afterwards
                // would skip that animation's first event.
                ++ch.eventCursor;
                poser->animationEventHandler(event);
            } else if (left > steps) {
                // The time runs out before the end of the animation or the next event: one plain
                // step, and the channel is done for this call.
                processFrames(ch.animation, ch.frame, ch.frame + steps, w, c, ch.mirrored, ch.varContext);
                ch.frame += steps;
                remaining = 0.0f;
            } else {
                processFrames(ch.animation, ch.frame, last, w, c, ch.mirrored, ch.varContext);
                ch.frame = last;
                remaining -= eventTime;
                // A queued request goes before the animation's own successor. The count is cleared
                // first, so the request is used once.
                if (ch.queuedCount > 0) {
                    ch.queuedCount = 0;
                    _setAnimation(ch.queued);
                } else if (d->nextAnimation == CSkeletalAnimation::kNextHold) {
                    remaining = 0.0f;
                } else if (d->nextAnimation == CSkeletalAnimation::kNextLoop) {
                    // Back to the first frame, with the events armed again. Time left over is
                    // played in the next pass, so a loop does not lose the part of dt beyond its
                    // end.
                    ch.frame = 0.0f;
                    findNextEvent(c);
                } else {
                    CAnimInfo next;
                    next.animation = d->nextAnimation;
                    next.startFrame = d->nextStartFrame;
                    // The fade into the next animation lasts as long as the hand-over time that
                    // was cut from the end of this one, so the two overlap without a gap.
                    next.tweenTime = d->handOverTime;
                    next.mirrorMode = d->nextMirrorMode;
                    next.channel = c;
                    poser->onAnimationChange(next);
                    setAnimation(next);
                }
            }
        }
    }
}

// --- poses --------------------------------------------------------------------------------

void CDeformableModelInstance::poseToAnimation() {
    if (!skeleton || !pose) return;
    // Starting from the home pose gives a value to bones that no channel covers. It also keeps
    // additive channels from piling their difference onto last time's result.
    poseToHome(nullptr);
    for (int k = 0; k < channelCount; ++k) {
        const int c = channelOrder[k];
        if (channels[c].isActive()) poser->applyChannelToModel(*this, c);
    }
}

void CDeformableModelInstance::poseToHome(const CBoneSet* set) {
    if (!skeleton || !pose || !model) return;
    ::poseToHome(pose, set ? set : &skeleton->allBones, model->defaultBoneOrigins);
    invalidateMatrices(set);
}

// The way in for sampling a frame: it fills in all bones and the instance's variables where the
// request names none, then asks the poser, which can replace the sampling. The default poser goes
// on to getPoseFrameRaw, which asks the model directly.
void CDeformableModelInstance::getPoseFrame(const SGetPoseInfo& info) const {
    SGetPoseInfo q = info;
    if (!q.boneSet) q.boneSet = &allBones();
    if (!q.varContext) q.varContext = &varContext;
    poser->getModelPoseFrame(*this, q);
}

void CDeformableModelInstance::getPoseFrameRaw(const SGetPoseInfo& info) const {
    SGetPoseInfo q = info;
    if (!q.varContext) q.varContext = &varContext;
    model->getPoseFrame(q);
}

// Samples into the instance's own pose whatever pose pointer the request carries, and marks the
// matrices of those bones out of date.
void CDeformableModelInstance::poseToFrame(const SGetPoseInfo& info) {
    SGetPoseInfo q = info;
    q.pose = pose;
    getPoseFrame(q);
    invalidateMatrices(info.boneSet);
}

// Blends the sampled frame into info.pose, which must already hold a pose unless the weight is
// above 0.999. No matrices are invalidated here, so a caller that passes the instance's own pose
// has to do that itself.
void CDeformableModelInstance::tweenPoseToFrame(const SGetPoseInfo& info, float w) const {
    if (w < 0.001f) return;
    if (w > 0.999f) {
        getPoseFrame(info);
        return;
    }
    CScratchPose scratch(skeleton);
    SGetPoseInfo q = info;
    q.pose = scratch.bones;
    getPoseFrame(q);
    ::tweenPoses(info.pose, scratch.bones, w, info.boneSet ? info.boneSet : &allBones());
}

void CDeformableModelInstance::tweenPoses(SPoseBone* out, const SPoseBone* in, float w,
                                          const CBoneSet* set) const {
    if (w <= 0.001f) return;
    if (w > 0.999f) {
        copyPose(out, in, set);
        return;
    }
    ::tweenPoses(out, in, w, set ? set : &allBones());
}

// The form of tweenPoses that works on the instance's own pose and therefore also invalidates its
// matrices. tweenPoses alone may be writing to a scratch pose and leaves them as they are.
void CDeformableModelInstance::tweenToPose(const SPoseBone* in, float w, const CBoneSet* set) {
    if (!(w > 0.001f)) return;
    tweenPoses(pose, in, w, set);
    invalidateMatrices(set);
}

void CDeformableModelInstance::applyDifferenceToPose(SPoseBone* out, const SPoseBone* base,
                                                     const SPoseBone* difference, float w,
                                                     const CBoneSet* set) const {
    // With no weight worth applying the result is simply the base, which still has to reach out
    // when the two are different buffers. The absolute value lets negative weights through.
    if (std::fabs(w) <= 0.001f) {
        if (out != base) copyPose(out, base, set);
        return;
    }
    ::applyDifferenceToPose(out, base, difference, w, set ? set : &allBones());
}

void CDeformableModelInstance::applyDifference(const SPoseBone* difference, float w, const CBoneSet* set) {
    if (!(std::fabs(w) > 0.001f)) return;
    applyDifferenceToPose(pose, pose, difference, w, set);
    invalidateMatrices(set);
}

// Gives the change that leads from frame A to frame B for the bones of the set. Both frames are
// sampled with the raw call, so a custom poser's getModelPoseFrame has no part in additive
// channels.
void CDeformableModelInstance::computeFrameDifference(SPoseBone* out, int animationA, float frameA,
                                                      int animationB, float frameB, const CBoneSet* set,
                                                      bool mirrorA, bool mirrorB,
                                                      const CAnimationVarContext* context) const {
    const CBoneSet* bones = set ? set : &allBones();
    CScratchPose a(skeleton);
    CScratchPose b(skeleton);
    SGetPoseInfo q;
    q.boneSet = bones;
    q.varContext = context;
    q.animation = animationA;
    q.frame = frameA;
    q.mirrored = mirrorA;
    q.pose = a.bones;
    getPoseFrameRaw(q);
    q.animation = animationB;
    q.frame = frameB;
    q.mirrored = mirrorB;
    q.pose = b.bones;
    getPoseFrameRaw(q);
    ::computePoseDifference(out, a.bones, b.bones, bones);
}

void CDeformableModelInstance::copyPose(SPoseBone* out, const SPoseBone* in, const CBoneSet* set) const {
    // No set means all bones, copied as one block. memmove also copes with out and in being the
    // same pose.
    if (!set || set->isAllBones()) {
        std::memmove(static_cast<void*>(out), in, sizeof(SPoseBone) * static_cast<size_t>(boneCount));
        return;
    }
    forEachBone(*set, [&](int i) { out[i] = in[i]; });
}

void CDeformableModelInstance::setPose(const SPoseBone* in, const CBoneSet* set) {
    copyPose(pose, in, set);
    invalidateMatrices(set);
}

void CDeformableModelInstance::getPose(SPoseBone* out) const {
    copyPose(out, pose, nullptr);
}

// matrixState has three values: -1 when no matrix is valid, 0 when boneStale tells which bones are
// out of date, 1 when all are valid. A set of one range marks just its own bones; descendants
// outside it are not marked, so the range has to include them. Sets of several ranges discard
// everything. Code that writes to pose must call this, or drawing and bounds use old matrices.
void CDeformableModelInstance::invalidateMatrices(const CBoneSet* set) {
    boundsStale = 1;
    if (matrixState == -1) return;
    if (set && set->rangeCount == 1 && !set->isAllBones()) {
        if (matrixState == 1) std::memset(boneStale, 0, sizeof boneStale);
        forEachBone(*set, [&](int i) { boneStale[i] = 1; });
        matrixState = 0;
        return;
    }
    matrixState = -1;
}

// --- matrices and overrides ------------------------------------------------------------------

void CDeformableModelInstance::cacheAllMatrices() {
    if (!skeleton || !pose) return;
    // If even one bone is out of date, all matrices are computed again. For a few bones
    // getOneMatrix does less work.
    if (matrixState < 1) skeleton->computeMatricesForPose(matrices, pose);
    matrixState = 1;
    std::memset(boneStale, 0, sizeof boneStale);
}

// Brings one bone's body matrix up to date. Stale ancestors are computed first, since the result
// is the local placement followed by the parent's matrix; a root's local placement is already its
// body matrix.
void CDeformableModelInstance::computeBone(int bone) {
    const int parent = skeleton->bones[bone].parent;
    if (parent >= 0 && boneStale[parent]) computeBone(parent);
    CXForm local;
    pose[bone].computeBoneToParentMatrix(&local);
    if (parent < 0)
        matrices[bone] = local;
    else
        matrixConcatenate(&matrices[bone], local, matrices[parent]);
    boneStale[bone] = 0;
}

// Computes the one bone that is asked for, along with its stale ancestors. When nothing is valid,
// all bones are marked stale and the state moves to 0, so later calls reuse what this one worked
// out. The reference points into the instance's array and does not outlive a rebinding.
const CXForm& CDeformableModelInstance::getOneMatrix(int bone) {
    if (bone < 0 || bone >= boneCount) GTFO("CDeformableModelInstance::getOneMatrix - Bad bone %d", bone);
    if (matrixState == 1) return matrices[bone];
    if (matrixState == -1) {
        std::memset(boneStale, 1, sizeof boneStale);
        matrixState = 0;
    }
    if (boneStale[bone]) computeBone(bone);
    return matrices[bone];
}

namespace {

void subtree(CBoneSet& set, const CSkeleton* skeleton, int bone) {
    set.reset(skeleton, bone);
}

} // namespace

// Body matrices of all bones below this one are built on it, so the whole subtree is invalidated,
// not just the bone. The position and scale setters do the same.
void CDeformableModelInstance::setBoneOrientInParentBoneSpace(int bone, const CQuat& q) {
    pose[bone].rotation = q;
    CBoneSet set;
    subtree(set, skeleton, bone);
    invalidateMatrices(&set);
}

// Multiplies rotations from the bone up to its root, directly from the pose. No matrices are
// needed, and scales do not enter into the result.
CQuat CDeformableModelInstance::calcBoneOrientInBodySpace(int bone) const {
    CQuat q = pose[bone].rotation;
    for (int p = skeleton->bones[bone].parent; p >= 0; p = skeleton->bones[p].parent)
        q = q * pose[p].rotation;
    return q;
}

void CDeformableModelInstance::setBoneOrientInBodySpace(int bone, const CQuat& q) {
    const int parent = skeleton->bones[bone].parent;
    // A body rotation is the local one followed by the parent's body rotation, so the local one is
    // q followed by the inverse of the parent's. The conjugate serves as that inverse.
    setBoneOrientInParentBoneSpace(bone, parent < 0 ? q : q * conjugate(calcBoneOrientInBodySpace(parent)));
}

void CDeformableModelInstance::setBoneOrgInBodySpace(int bone, const CVector& p) {
    const int parent = skeleton->bones[bone].parent;
    // The body point is taken back into the parent's frame, where pose positions live.
    // getOneMatrix makes sure that the parent's matrix is current first.
    pose[bone].position = parent < 0 ? p : p * inverse(getOneMatrix(parent));
    CBoneSet set;
    subtree(set, skeleton, bone);
    invalidateMatrices(&set);
}

void CDeformableModelInstance::setBoneScale(int bone, const CVector& s) {
    pose[bone].scale = s;
    CBoneSet set;
    subtree(set, skeleton, bone);
    invalidateMatrices(&set);
}

CVector CDeformableModelInstance::getBoneOrgInBodySpace(int bone) {
    return getOneMatrix(bone).extractTrans();
}

void CDeformableModelInstance::getBoneCanonicalToBodyMatrix(int bone, CXForm* out) {
    *out = canonicalXForm(skeleton->bones[bone].canonical) * getOneMatrix(bone);
}

int CDeformableModelInstance::getBoneParent(int bone) const {
    return skeleton->bones[bone].parent;
}

// --- tags ---------------------------------------------------------------------------------

bool CDeformableModelInstance::getTagToBodyMatrixForAnimation(const char* tag, CXForm* out, int animation,
                                                              float frame, bool mirrored) {
    const CSkeletalAnimation* d = getAnimationPtr(animation);
    if (!d) return false;
    if (d->blendNode) return d->blendNode->getTagToBodyMatrix();
    const CSkeletalAnimationFile* file = d->animationFile;
    if (!file) return false;
    const int k = file->findTagByName(tag);
    if (k < 0) return false;
    const CSkeletalAnimationFile::STag& t = file->tags[k];
    // Two mirrorings cancel: an animation flagged as mirrored that is also asked for mirrored is
    // read as stored.
    const bool readMirrored = ((d->flags & CSkeletalAnimation::eMirrored) != 0) != mirrored;
    const bool reversed = (d->flags & CSkeletalAnimation::eBackwards) != 0;
    const auto at = [&](float f) {
        // Backwards animations are read from the end: with 20 frames, frame 3 is read at 19 - 3 =
        // 16.
        return t.getTagToBoneMatrixForFrame(reversed ? static_cast<float>(d->frameCount - 1) - f : f,
                                            readMirrored);
    };
    // A bone hash of 0 marks a tag placed relative to the body, so no bone matrix is applied to
    // it.
    if (t.boneHash == 0) {
        const bool keyed = t.translation.count > 1 || t.rotation.count > 1 || t.scale.count > 1;
        const float a = dmath::floor(frame), b = std::ceil(frame);
        if (file->frameCount > 1 && keyed && a < frame && frame < b) {
            // Between two whole frames the body tag follows the root motion.
            const auto withMotion = [&](float f) {
                CVector move;
                CQuat turn;
                sumCanceledMovement(animation, 0.0f, f, &move, &turn, false, nullptr);
                return rootMotionXForm(move, turn);
            };
            // Both whole frames are moved to where the root motion puts them, blended there, and
            // the motion at the real frame is then taken out again. At frame 4.25 the tags of
            // frames 4 and 5 are mixed with 0.25 of the latter.
            const CXForm blended = xformTween(at(a) * withMotion(a), at(b) * withMotion(b), frame - a);
            *out = blended * inverse(withMotion(frame));
        } else {
            *out = at(frame);
        }
        return true;
    }
    int bone = skeleton->findBoneByNameHash(t.boneHash, nullptr);
    if (bone < 0) return false;
    // Read mirrored, the tag belongs to the bone on the other side; a bone with no counterpart
    // keeps its own. The bone's matrix comes from the instance's current pose, not from the frame
    // asked for.
    if (readMirrored && skeleton->bones[bone].mirror >= 0) bone = skeleton->bones[bone].mirror;
    *out = at(frame) * getOneMatrix(bone);
    return true;
}

// Looks for the tag in the current and the previous animation of channel 0 and then in the model.
// Tags that both animations have are mixed by curve. One found in a single animation is mixed with
// the model's fixed tag by that animation's share. False means that the tag was found nowhere with
// any weight.
bool CDeformableModelInstance::getTagToBodyMatrix(const char* tag, CXForm* out, float* weight) {
    if (weight) *weight = 0.0f;
    if (!model || !skeleton || !pose) return false;
    const CBlendChannel& ch = channels[0];
    const float curve = ch.curve();
    float w = 0.0f;
    CXForm animated;
    animated.identity();
    if (ch.animation > 0 &&
        getTagToBodyMatrixForAnimation(tag, &animated, ch.animation, ch.frame, ch.mirrored)) {
        w = 1.0f - curve;
        if (w > 0.999f) {
            *out = animated;
            if (weight) *weight = 1.0f;
            return true;
        }
    }
    CXForm previous;
    if (curve > 0.0f && ch.previousAnimation > 0 &&
        getTagToBodyMatrixForAnimation(tag, &previous, ch.previousAnimation, ch.previousFrame,
                                       ch.previousMirrored)) {
        if (weight) *weight = 1.0f;
        if (w > 0.0f) {
            *out = xformTween(animated, previous, curve);
            return true;
        }
        // Just the outgoing animation has the tag. Its share becomes the weight, and the search
        // goes on to the model's tag for the rest.
        animated = previous;
        w = curve;
    }
    const int k = model->findTagByName(tag);
    if (k < 0) {
        // With no model tag to fill the remainder, the caller gets the animated transform unmixed
        // and its share as weight. If the new animation alone has the tag and the curve is 0.25,
        // the weight is 0.75; with a model tag the transform would be a quarter fixed and the
        // weight 1.
        if (weight) *weight = w;
        if (w > 0.0f) *out = animated;
        return w > 0.0f;
    }
    const CDeformableModel::STag& mt = model->tags[k];
    CXForm fixed = mt.local;
    if (mt.bone >= 0) fixed = fixed * getOneMatrix(mt.bone);
    *out = w > 0.0f ? xformTween(fixed, animated, w) : fixed;
    if (weight) *weight = 1.0f;
    return true;
}

// --- bounds, ranges, motion ---------------------------------------------------------------

const CBoundingBox3D& CDeformableModelInstance::getGoodBoundingBox() {
    // Recomputed only after the pose or the shown parts have changed. With no model bound the last
    // box is returned as it was.
    if (boundsStale && model && pose) {
        cacheAllMatrices();
        model->calcBoundingBox(&bounds, matrices, partShown);
        boundsStale = 0;
    }
    return bounds;
}

const SAnimationRange* CDeformableModelInstance::isInRange(int animation, float frame, int range) const {
    const CSkeletalAnimation* d = getAnimationPtr(animation);
    if (!d) return nullptr;
    for (int i = 0; i < d->rangeCount; ++i) {
        const SAnimationRange& r = d->ranges[i];
        // Both ends belong to the range, and the first match in the animation's list wins.
        if (r.range == range && r.firstFrame <= frame && frame <= r.lastFrame) return &r;
    }
    return nullptr;
}

const SAnimationRange* CDeformableModelInstance::isInRange(int range, int channel) const {
    // A negative channel means a search through all of them, from the highest channel number down;
    // priorities play no part.
    if (channel >= 0) {
        if (channel >= kMaxChannels) return nullptr;
        return isInRange(channels[channel].animation, channels[channel].frame, range);
    }
    for (int c = kMaxChannels - 1; c >= 0; --c)
        if (const SAnimationRange* r = isInRange(channels[c].animation, channels[c].frame, range)) return r;
    return nullptr;
}

const SAnimationRange* CDeformableModelInstance::isInRange(const char* name, int channel) const {
    if (!skeleton) return nullptr;
    const int range = skeleton->findRangeByName(name, nullptr);
    return range < 0 ? nullptr : isInRange(range, channel);
}

int CDeformableModelInstance::sumCanceledMovement(int animation, float from, float to, CVector* move,
                                                  CQuat* turn, bool mirrored,
                                                  const CAnimationVarContext* context) const {
    // Both outputs are set to no motion first, so callers can use them even when the animation
    // does not exist and the answer is 0.
    move->zero();
    turn->identity();
    const CSkeletalAnimation* d = getAnimationPtr(animation);
    if (!d) return 0;
    return d->sumCanceledMovement(from, to, move, turn, mirrored, context ? *context : varContext, skeleton);
}

float CDeformableModelInstance::approxRayTrace(const CVector* from, const CVector* to) {
    if (!model || !pose) return 1.01f;
    // The part boxes are placed by the bone matrices, so these must be complete before the model
    // is asked.
    cacheAllMatrices();
    return model->approxRayTrace(*from, *to, matrices, partShown);
}

float CDeformableModelInstance::approxFindDistanceToPoint(const CVector& point, CVector* closest) {
    if (!model || !pose) return 1.0e15f;
    cacheAllMatrices();
    return model->approxFindDistanceToPoint(point, matrices, partShown, closest);
}

// --- parts, materials, morphs ---------------------------------------------------------------

int CDeformableModelInstance::getPartCount() const {
    return model ? model->partCount : 0;
}

bool CDeformableModelInstance::getPartStatus(int part) const {
    if (part < 0 || part >= kMaxParts || part >= getPartCount()) return false;
    return partShown[part] != 0;
}

void CDeformableModelInstance::setPartStatus(int part, bool shown) {
    // Negative numbers are ignored, so the -1 of a failed name lookup can be passed in without
    // harm; a number that is too high stops the program.
    if (part < 0) return;
    if (part >= kMaxParts || part >= getPartCount())
        GTFO("CDeformableModel::setPartStatus - bogus part number %d for model %s", part,
             model ? model->name : "");
    const uint8_t value = shown ? 1 : 0;
    // Setting a part to the state it already has keeps the bounding box valid and saves computing
    // it again.
    if (partShown[part] == value) return;
    partShown[part] = value;
    boundsStale = 1;
}

void CDeformableModelInstance::resetPartStatus() {
    std::memset(partShown, 1, sizeof partShown);
    boundsStale = 1;
}

// Makes the palette the model's own material list again, undoing swaps. Each entry holds a
// reference of its own, which freePose and swapMaterial depend on when they release entries one by
// one.
void CDeformableModelInstance::resetMaterialPalette() {
    for (int i = 0; i < paletteCount; ++i) {
        CMaterialCache::removeReference(palette[i]);
        palette[i] = model && i < model->materialCount ? model->materials[i] : nullptr;
        if (palette[i]) CMaterialCache::addReference(palette[i]);
    }
}

// Replaces each palette entry of the old name; the model's list is unchanged, so other instances
// do not see it. The new material is loaded at the first match, and not at all if there is none. A
// failed load can therefore occur only before any entry has changed.
void CDeformableModelInstance::swapMaterial(const char* oldName, const char* newName) {
    if (!model || !oldName || !newName) return;
    CMaterial* replacement = nullptr;
    for (int i = 0; i < paletteCount; ++i) {
        CMaterial* old = palette[i];
        if (!old || __qel_stricmp(old->name, oldName) != 0) continue;
        if (!replacement) {
            FastString error;
            replacement = CMaterialCache::loadByName(newName, model->getMaterialGeometryTypes(), error);
            if (!replacement) return;
            // The palette was cached with the instance; a material swapped in
            // later brings its textures in now, or the swap does not happen.
            if (!replacement->cache(error, nullptr)) {
                CMaterialCache::removeReference(replacement);
                return;
            }
        } else {
            CMaterialCache::addReference(replacement); // one reference per entry
        }
        // The first entry takes over the reference that came with the load, later ones add their
        // own. With three matches the replacement ends up with three references from here.
        palette[i] = replacement;
        CMaterialCache::removeReference(old);
    }
}

bool CDeformableModelInstance::isMorphing() const {
    for (const SMorphChannel& m : morphChannels)
        if (m.entry.weight > 0.0f) return true;
    return false;
}

// Merges all morph channels into one short list, adding up weights for the same morph. Channel
// weights of 0.5 and 0.25 with entry weights of 0.6 and 0.4 for one morph give 0.3 + 0.1 = 0.4.
// The detail level passed in is not used.
void CDeformableModelInstance::getMorphWeights(int, SMorph* out) const {
    out->reset();
    if (!isMorphing()) return;
    for (const SMorphChannel& m : morphChannels) {
        if (!(m.entry.weight > 0.0f)) continue;
        for (int e = 0; e < SMorph::kMaxMorphs; ++e) {
            if (m.entry.weights[e] == 0.0f) continue;
            const int index = m.entry.indices[e];
            const float add = m.entry.weight * m.entry.weights[e];
            int slot = -1;
            for (int i = 0; i < out->count; ++i)
                if (out->slot[i] == index) slot = i;
            if (slot < 0) {
                if (out->count < SMorph::kMaxMorphs) {
                    slot = out->count++;
                } else {
                    // Reuse the entry of smallest weight.
                    float smallest = 999.0f;
                    for (int i = 0; i < out->count; ++i) {
                        const float a = std::fabs(out->weight[i]);
                        if (a < smallest) {
                            smallest = a;
                            slot = i;
                            if (a == 0.0f) break;
                        }
                    }
                }
                out->slot[slot] = index;
                // A reused entry starts again from zero, so the weight of the morph it replaces is
                // lost and not credited to the new one.
                out->weight[slot] = 0.0f;
            }
            out->weight[slot] += add;
        }
    }
}

// --- look-at --------------------------------------------------------------------------------

namespace {

// The neck and the head each turn at most this far from their parent's
// forward axis (30 degrees).
constexpr float kLookHalfAngle = 0.5235988f;

// Eye limits, in the order of CDeformableModelInstance::eyeLimits.
enum EEyeLimit {
    // Each limit must be followed directly by its lid frame: applyEyeLookAt finds the frame at
    // limit + 1.
    eHeadingLower,
    eHeadingLowerLidFrame,
    eHeadingUpper,
    eHeadingUpperLidFrame,
    ePitchLower,
    ePitchLowerLidFrame,
    ePitchUpper,
    ePitchUpperLidFrame,
};

const char* const kEyelidBones[4] = {"bone_L_eye_lolid", "bone_R_eye_lolid", "bone_L_eye_uplid",
                                     "bone_R_eye_uplid"};

// A zero quaternion has no direction to scale, so it becomes the identity rather than a division
// by zero.
CQuat unit(const CQuat& q) {
    const float n = dmath::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return n > 0.0f ? CQuat(q.w / n, q.x / n, q.y / n, q.z / n) : CQuat(1.0f, 0.0f, 0.0f, 0.0f);
}

// A bone's body transform under a pose: its own placement, then each
// ancestor's. The identity for -1 (the body itself).
CXForm poseBodyMatrix(const CSkeleton& s, const SPoseBone* pose, int bone) {
    CXForm body;
    body.identity();
    for (int b = bone; b >= 0; b = s.bones[b].parent) {
        CXForm local;
        pose[b].computeBoneToParentMatrix(&local);
        body *= local;
    }
    return body;
}

// The same for the rotation alone, each local rotation taken at unit length.
CQuat poseBodyRotation(const CSkeleton& s, const SPoseBone* pose, int bone) {
    CQuat q(1.0f, 0.0f, 0.0f, 0.0f);
    for (int b = bone; b >= 0; b = s.bones[b].parent) q = q * unit(pose[b].rotation);
    return q;
}

// The look-at point the three variables hold, or false when they are not set up.
bool lookPoint(const SAnimationVarDef* const vars[3], const CAnimationVarContext& context, CVector* out) {
    if (!vars[0] || !vars[1] || !vars[2]) return false;
    *out = CVector(context.getValue(vars[0]), context.getValue(vars[1]), context.getValue(vars[2]));
    return true;
}

// Turns the bone by `share` of the rotation that takes its forward (+z) axis
// onto the direction to the target, the target first clamped into the look
// cone about the parent's forward axis.
void turnTowards(const CSkeleton& s, SPoseBone* pose, int bone, const CVector& target, float share) {
    const int parent = s.bones[bone].parent;
    const CXForm parentBody = poseBodyMatrix(s, pose, parent);
    const CXForm body = poseBodyMatrix(s, pose, bone);
    if (determinant(parentBody) == 0.0f) return; // a parent scaled to nothing has no frame
    // The clamp works about the +z axis, so the direction to the target is taken into the parent's
    // frame, clamped there and brought back to body space, where the turn is measured.
    const CVector inParent = inverse(parentBody).rotate(target - body.extractTrans());
    CVector direction = parentBody.rotate(constrainLookVector(kLookHalfAngle, inParent));
    CVector forward = body.rotate(CVector(0.0f, 0.0f, 1.0f));
    // A direction of no length cannot be normalised, for example when the bone is scaled to
    // nothing; the bone then stays as it is.
    if (direction.lengthSq() == 0.0f || forward.lengthSq() == 0.0f) return;
    direction.normalize();
    forward.normalize();
    CQuat turn = quatRotVectorIntoVector(forward, direction);
    if (share != 1.0f) turn = quatPow(turn, share);
    // The turn is in body space: the bone's body rotation becomes its old one
    // followed by the turn.
    const CQuat parentRotation = poseBodyRotation(s, pose, parent);
    // Local rotation and parent rotation give the old body rotation, the turn follows, and the
    // conjugate takes the parent's rotation off again to leave a local one. The conjugate is a
    // true inverse here because poseBodyRotation works with unit rotations.
    pose[bone].rotation = pose[bone].rotation * parentRotation * turn * conjugate(parentRotation);
}

float clampFloat(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

void CDeformableModelInstance::applyHeadLookAt(SPoseBone* out, const CAnimationVarContext& context) const {
    if (!skeleton) return;
    const int head = skeleton->headBone;
    if (head < 0) return;
    const int neck = skeleton->bones[head].parent;
    if (neck < 0) return;
    CVector target;
    if (!lookPoint(headLookVars, context, &target)) return;
    // The neck goes first, with half the turn, and the head's call then starts from the neck as
    // already turned. For a distant target 40 degrees to the side of a pose facing forward, the
    // neck aims at its limit of 30 and takes 15, leaving the head 25, which is within its own
    // limit.
    turnTowards(*skeleton, out, neck, target, 0.5f);
    turnTowards(*skeleton, out, head, target, 1.0f);
}

void CDeformableModelInstance::applyEyeLookAt(SPoseBone* out, const CAnimationVarContext& context) const {
    if (!skeleton) return;
    const int eyes[2] = {skeleton->firstEyeBone, skeleton->secondEyeBone};
    if (skeleton->headBone < 0 || eyes[0] < 0 || eyes[1] < 0) return;
    CVector target;
    if (!lookPoint(eyeLookVars, context, &target)) return;
    CEulerAngles look[2];
    // Both eyes' angles are worked out in the frame of their parent bone before the lids or the
    // eyes are changed.
    for (int e = 0; e < 2; ++e) {
        const int parent = skeleton->bones[eyes[e]].parent;
        const CXForm eyeBody = poseBodyMatrix(*skeleton, out, eyes[e]);
        const CQuat parentRotation = poseBodyRotation(*skeleton, out, parent);
        look[e] = delta2Orient(quat2xform(conjugate(parentRotation)).rotate(target - eyeBody.extractTrans()));
    }

    // The lids follow the first eye, by pitch and then by heading, each
    // towards the frame of "eye_moves" that goes with the limit it leans to.
    const int lidAnimation = skeleton->findAnimationByName("eye_moves", nullptr);
    CBoneSet lids;
    lids.skeleton = skeleton;
    for (const char* name : kEyelidBones) {
        const int bone = skeleton->findBoneByName(name, nullptr);
        if (bone >= 0) lids.addRange(bone, bone);
    }
    if (lidAnimation >= 0 && lids.rangeCount > 0) {
        const auto followLids = [&](float angle, EEyeLimit lower, EEyeLimit upper) {
            const EEyeLimit limit = angle > 0.0f ? upper : lower;
            const float extent = eyeLimits[limit];
            // Angle and limit normally share a sign, so their ratio is positive: -10 against a
            // lower limit of -20 gives 0.5. A ratio of the wrong sign is clamped to 0, one beyond
            // the limit to 1, and a limit of 0 switches the lids off for that direction.
            const float weight = extent != 0.0f ? clampFloat(angle / extent, 0.0f, 1.0f) : 0.0f;
            if (!(weight > 0.001f)) return;
            CScratchPose sample(skeleton);
            copyPose(sample.bones, out, nullptr);
            SGetPoseInfo q;
            q.animation = lidAnimation;
            q.frame = eyeLimits[limit + 1];
            q.boneSet = &lids;
            q.pose = sample.bones;
            q.varContext = &context;
            getPoseFrame(q);
            tweenPoses(out, sample.bones, weight, &lids);
        };
        // The heading step blends on top of the lids the pitch step left, so swapping the two
        // calls would change the result.
        followLids(look[0].pitch, ePitchLower, ePitchUpper);
        followLids(look[0].heading, eHeadingLower, eHeadingUpper);
    }

    for (int e = 0; e < 2; ++e) {
        // The eyes get a new rotation from the clamped angles with no roll; what they had in the
        // pose before is replaced, not blended.
        const float pitch = clampFloat(look[e].pitch, eyeLimits[ePitchLower], eyeLimits[ePitchUpper]);
        const float heading = clampFloat(look[e].heading, eyeLimits[eHeadingLower], eyeLimits[eHeadingUpper]);
        out[eyes[e]].rotation = euler2quat_L2P(CEulerAngles(pitch, heading, 0.0f));
    }
}

// Limits v to a cone about +z by shortening its sideways part. With 30 degrees and v = (3, 0, 2)
// the side may be 0.577 * 2 = 1.155, giving (1.155, 0, 2). Depth is raised to at least 0.1, so a
// target behind still yields a direction within the cone. The angle must stay below 90 degrees.
CVector constrainLookVector(float halfAngle, const CVector& v) {
    float d = v.z;
    if (d < 0.1f) d = 0.1f;
    CVector side(v.x, v.y, 0.0f);
    const float limit = dmath::sin(halfAngle) / dmath::cos(halfAngle) * d;
    if (side.length() > limit) side.setLength(limit);
    return CVector(side.x, side.y, d);
}

// --- drawing ------------------------------------------------------------------------------

namespace {

// Scratch lists for the packets chosen in addToDisplayListNoTrivialReject: their number must be
// known before the snapshot block can be allocated. All instances share them, so two snapshots
// must not be built at the same time.
CBonePacket* packetList[CDeformableModel::kMaxPacketsPerLod];
CMaterial* materialList[CDeformableModel::kMaxPacketsPerLod];

// Lays the snapshot out in one block: header, matrices, packets, materials,
// morph. Pointers are set relative to base.
void pointInto(uint8_t* base, int bones, int packets, bool morph) {
    // The order and sizes here must agree with the size computed in
    // addToDisplayListNoTrivialReject; a new member has to be added in both places.
    auto* data = reinterpret_cast<SDeformableModelDisplayListData*>(base);
    uint8_t* p = base + sizeof(SDeformableModelDisplayListData);
    data->matrices = reinterpret_cast<CXForm*>(p);
    p += sizeof(CXForm) * static_cast<size_t>(bones);
    data->packets = reinterpret_cast<CBonePacket**>(p);
    p += sizeof(CBonePacket*) * static_cast<size_t>(packets);
    data->materials = reinterpret_cast<CMaterial**>(p);
    p += sizeof(CMaterial*) * static_cast<size_t>(packets);
    data->morph = morph ? reinterpret_cast<SMorph*>(p) : nullptr;
}

} // namespace

CDisplayListNode* CDeformableModelInstance::addToDisplayList(CDisplayList& list,
                                                             const SDeformableModelRenderOptions& options) {
    CDeformableModel* drawn = options.model ? options.model : model;
    if (!drawn || !pose) return nullptr;
    getGoodBoundingBox();
    // The list is read up to the drawn model's materialCount. A replacement in options.model
    // therefore needs its own options.materials unless this instance's palette is at least as
    // long.
    CMaterial** materials = options.materials ? options.materials : palette;
    int flags = CDisplayList::getFlagsForMaterials(drawn->materialCount, materials);
    if (!options.transparent) flags &= ~eDLTranslucent;
    if (!options.opaque) flags &= ~eDLOpaque;
    const int answer = list.checkBox(bounds, flags);
    // The list answers with the passes for which the box is still of interest. If neither drawing
    // nor a shadow is among them, no snapshot is built.
    if (!(answer & (eDLOpaque | eDLTranslucent | eDLCastsShadow | eDLCheapShadowCaster))) return nullptr;
    return addToDisplayListNoTrivialReject(list, answer, options);
}

// Queues a snapshot that is drawn later through displayListCallback. The matrices and morph
// weights are copied, so the instance may be posed again before then. The model, packets and
// materials are only pointed to, and no references are taken, so they must live until the list has
// been drawn. A model given in options.model is drawn with this instance's bones and must number
// them alike.
CDisplayListNode*
CDeformableModelInstance::addToDisplayListNoTrivialReject(CDisplayList& list, int flags,
                                                          const SDeformableModelRenderOptions& options) {
    CDeformableModel* drawn = options.model ? options.model : model;
    if (!drawn || !pose) return nullptr;
    getGoodBoundingBox();
    const int lod = options.lod >= 0 ? options.lod : 0;
    lodInUse = lod;
    CMaterial** materials = options.materials ? options.materials : palette;
    int packets = 0;
    if (lod < drawn->lodCount) {
        const CDeformableModel::SLod& l = drawn->lods[lod];
        for (int i = 0; i < l.packetCount && packets < CDeformableModel::kMaxPacketsPerLod; ++i) {
            CBonePacket& packet = l.packets[i];
            if (!packet.isShown(partShown)) continue;
            CMaterial* m = packet.materialIndex >= 0 && packet.materialIndex < drawn->materialCount
                               ? materials[packet.materialIndex]
                               : nullptr;
            // Transparent packets need options.transparent and the others options.opaque, so the
            // two kinds can be queued in separate calls.
            if (skeletal::isTransparent(m) ? !options.transparent : !options.opaque) continue;
            packetList[packets] = &packet;
            materialList[packets++] = m;
        }
    }
    const bool morph = isMorphing();
    const int size = static_cast<int>(sizeof(SDeformableModelDisplayListData) + sizeof(CXForm) * boneCount +
                                      (sizeof(CBonePacket*) + sizeof(CMaterial*)) * packets +
                                      (morph ? sizeof(SMorph) : 0));
    auto* base = static_cast<uint8_t*>(list.allocUserData(size));
    // Clears the block so that fields not filled in below start at zero.
    std::memset(base, 0, static_cast<size_t>(size));
    CDisplayListNode* node = list.addNodeNoTrivialReject(bounds, displayListCallback, flags, 0, base);
    if (!node) return nullptr;
    node->owner = this;
    pointInto(base, boneCount, packets, morph);
    auto* data = reinterpret_cast<SDeformableModelDisplayListData*>(base);
    data->model = drawn;
    data->packetCount = packets;
    cacheAllMatrices();
    std::memcpy(static_cast<void*>(data->matrices), matrices,
                sizeof(CXForm) * static_cast<size_t>(boneCount));
    for (int i = 0; i < packets; ++i) {
        data->packets[i] = packetList[i];
        data->materials[i] = materialList[i];
    }
    if (morph) getMorphWeights(lod, data->morph);
    return node;
}

void CDeformableModelInstance::displayListCallback(SDisplayListCallbackInfo* info) {
    static_cast<SDeformableModelDisplayListData*>(info->node->userData)->render(info);
}

void SDeformableModelDisplayListData::render(SDisplayListCallbackInfo* info) {
    model->renderDisplayListData(*info, *this);
}

void CDeformableModelInstance::render(const SDeformableModelRenderOptions& options) {
    renderCommon(nullptr, options);
}

void CDeformableModelInstance::render(const SRenderContext& context,
                                      const SDeformableModelRenderOptions& options) {
    renderCommon(&context, options);
}

void CDeformableModelInstance::renderCommon(const SRenderContext* context,
                                            const SDeformableModelRenderOptions& options) {
    CDeformableModel* drawn = options.model ? options.model : model;
    if (!drawn || !pose) return;
    // Works on a copy of the options, since the detail level and the materials are filled in where
    // the caller left them open.
    SDeformableModelRenderOptions o = options;
    if (o.lod < 0) o.lod = drawn->determineLod(setupBox);
    lodInUse = o.lod;
    cacheAllMatrices();
    if (!o.materials) o.materials = palette;
    // Lives on the stack, which is enough because the model draws before this method returns; the
    // queued path keeps its weights in the snapshot instead.
    SMorph weights;
    const SMorph* morph = nullptr;
    if (isMorphing()) {
        getMorphWeights(o.lod, &weights);
        morph = &weights;
    }
    if (context)
        drawn->render(matrices, partShown, morph, *context, o);
    else
        drawn->render(matrices, partShown, morph, o);
}

void registerAnimationTextFields() {
    CRWBase::registerOwnedType(eRWOwnedDFMInstance, modelNameText<CDeformableModelInstance>());
}

// --- skinned instances of particle effects ---------------------------------------------

namespace {

CDeformableModelInstance* asSkinned(void* instance) {
    return static_cast<CDeformableModelInstance*>(instance);
}

// Binds the named model and starts the named animation on channel 0 with its default fade. It
// fails only if the model cannot be loaded; an unknown animation name is passed over and the model
// stays in its home pose.
bool setupParticleInstance(void* instance, const char* modelName, const char* animName) {
    CDeformableModelInstance* skinned = asSkinned(instance);
    skinned->setModelName(modelName);
    DynamicString error;
    CStrList warnings;
    if (!skinned->cache(error, warnings, false) || !skinned->getModelPtr()) return false;
    if (skinned->hasSkeleton() && animName) {
        const int animation = skinned->getSkeletonPtr()->findAnimationByName(animName, nullptr);
        if (animation >= 0) skinned->setAnimation(animation, 0.0f, -1.0f, 0);
    }
    return true;
}

void renderParticleInstance(void* instance, const SDisplayListCallbackInfo* info) {
    SDeformableModelRenderOptions options;
    options.setDefaults();
    if (info)
        asSkinned(instance)->render(info->renderContext, options);
    else
        asSkinned(instance)->render(options);
}

// The entries are matched by position, so their order must follow the structure's. The particle
// code supplies the memory, of the size given first: the second entry constructs an instance in
// it, and the third runs the destructor without freeing it.
const SPylSkinnedInstanceOps kParticleSkinnedInstances = {
    static_cast<int>(sizeof(CDeformableModelInstance)),
    [](void* memory) { new (memory) CDeformableModelInstance; },
    [](void* instance) { asSkinned(instance)->~CDeformableModelInstance(); },
    [](CReader& reader, const char* tag, void* instance, String& error) {
        return reader.read_CDFMInstance(tag, asSkinned(instance), error);
    },
    [](const void* instance) {
        return static_cast<const CDeformableModelInstance*>(instance)->getModelName();
    },
    setupParticleInstance,
    [](const void* instance) {
        return static_cast<const CDeformableModelInstance*>(instance)->getModelPtr() != nullptr;
    },
    [](void* instance, float dt) {
        // advance moves frames and fades, and the second call turns them into a pose; in the other
        // order the instance would show the state of the step before.
        asSkinned(instance)->advance(dt);
        asSkinned(instance)->poseToAnimation();
    },
    renderParticleInstance,
    [](void* instance, CBoundingBox3D* box) {
        if (!asSkinned(instance)->getModelPtr()) return false;
        *box = asSkinned(instance)->getGoodBoundingBox();
        return true;
    },
    [](void* instance) { asSkinned(instance)->setModelPtr(nullptr); },
};

} // namespace

namespace {

// The bones a skeletal emitter lays its chains along. The matrices are a cache
// of the pose: computing them leaves the instance as it was.
int posedBoneTranslations(const CDeformableModelInstance* model, CVector* translations, int* parents,
                          int capacity) {
    auto* instance = const_cast<CDeformableModelInstance*>(model);
    if (!instance->getModelPtr() || !instance->hasSkeleton()) return 0;
    // Bones beyond the caller's capacity are left out. Root bones report -1 as their parent.
    const int count = std::min(instance->boneCount, capacity);
    for (int b = 0; b < count; ++b) {
        translations[b] = instance->getOneMatrix(b).extractTrans();
        parents[b] = instance->getBoneParent(b);
    }
    return count;
}

// Where an effect attached to a skinned model sits in the model's body space:
// the posed bone's matrix, or for bone -1 the tag's transform. The effect's
// owner places the body in the world.
bool boneOrTagToBody(const CDeformableModelInstance* model, int bone, const char* tag, CXForm* out) {
    auto* instance = const_cast<CDeformableModelInstance*>(model);
    if (!instance->getModelPtr() || !instance->hasSkeleton()) return false;
    if (bone >= 0) {
        // Checked here because getOneMatrix stops the program on a bad bone number, while an
        // effect that names one should just fail to attach.
        if (bone >= instance->boneCount) return false;
        *out = instance->getOneMatrix(bone);
        return true;
    }
    // The weight is not asked for, so a tag that is still fading in or out counts as found.
    return tag && instance->getTagToBodyMatrix(tag, out, nullptr);
}

} // namespace

// Hooks the skinned models into the particle code through its global pointers. The table and the
// functions last as long as the program, so the pointers never dangle.
void registerPyrelleSkinnedInstances() {
    gPylSkinnedInstanceOps = &kParticleSkinnedInstances;
    gPyrelleModelBones = posedBoneTranslations;
    gPyrelleModelTransform = boneOrTagToBody;
}
