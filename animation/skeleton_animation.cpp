// Animation descriptors and blend nodes: the descriptor records of the ".skb"
// file, posing a descriptor from its file or its node, rates, end frames, root
// motion across blends, and the binding of animation files, sounds and effects.

#include <cmath>

#include "animation/skeleton.h"
#include "animation/skeleton_local.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "particles/particle_fx.h"
#include "platform/gtfo.h"

using skeletal::CScratchPose;

namespace {

// An index outside the skeleton's list gives null rather than an error, so an unused input of -1
// can be passed straight in; callers must test the result.
const CSkeletalAnimation* descriptor(const CSkeleton* skeleton, int index) {
    return index >= 0 && index < skeleton->animationCount ? &skeleton->animations[index] : nullptr;
}

// Frame f of animation a at the same share of animation b's length.
float matchFrame(float f, const CSkeletalAnimation* a, const CSkeletalAnimation* b) {
    // A clip of one frame or none has no length to take a share of; frame 0 also avoids dividing
    // by zero.
    if (a->frameCount <= 1 || b->frameCount <= 1) return 0.0f;
    // Frame 10 of a 21-frame clip is halfway, so against a 41-frame clip it becomes 10 / 20 * 40 =
    // 20.
    return f / static_cast<float>(a->frameCount - 1) * static_cast<float>(b->frameCount - 1);
}

// Runs the query again for one input, replacing just the animation, frame and target pose, so the
// bone set, mirroring and variable context carry through nested nodes. An invalid input leaves the
// target untouched.
void poseInput(const CSkeleton* skeleton, int input, const SGetPoseInfo& query, float frame, SPoseBone* out) {
    const CSkeletalAnimation* d = descriptor(skeleton, input);
    if (!d) return;
    SGetPoseInfo q = query;
    q.animation = input;
    q.frame = frame;
    q.pose = out;
    d->getPose(q, skeleton);
}

} // namespace

// --- blend nodes ------------------------------------------------------------------------

const char* CBlendNode::getKindName() const {
    // The names are indexed by kind, so their order must follow the enumerators. The range test
    // matters because kind is stored from the stream as read.
    static const char* const kNames[] = {"None", "TweenX", "Layer2", "Layer3", "Sweep"};
    return kind >= eNone && kind <= eSweep ? kNames[kind] : "Invalid";
}

// Counting stops at the first negative input, so inputs must be packed from the front: 3, 7, -1, 5
// counts as two.
int CBlendNode::getAnimationInputCount() const {
    int n = 0;
    while (n < kMaxInputs && inputs[n] >= 0) ++n;
    return n;
}

// Spreads the inputs evenly over 0 to 1 and finds the neighbouring pair around x. With three
// inputs the step is 0.5; x = 0.6 passes the first bound, giving inputs 1 and 2 with u = 0.6 * 2 -
// 1 = 0.2.
bool CBlendNode::getTweenComponents(int& a, int& b, float& u, float x) const {
    a = b = -1;
    u = 0.0f;
    x = limit(0.0f, x, 1.0f);
    const int n = getAnimationInputCount();
    // A tween needs two inputs, and with one the step below would divide by zero. On failure a and
    // b stay -1 and u stays 0.
    if (n < 2 || n > kMaxInputs) return false;
    const float step = 1.0f / static_cast<float>(n - 1);
    float bound = 0.0f;
    int i = 0;
    for (; i < n - 2; ++i) {
        bound += step;
        // An x exactly on a bound stays with the lower pair at u = 1, which is the same input as
        // the upper pair at u = 0.
        if (x <= bound) break;
    }
    // The last pair takes whatever the summed bounds leave over.
    a = inputs[i];
    b = inputs[i + 1];
    // The limit absorbs the small rounding difference between the summed bounds and this product.
    u = limit(0.0f, x * static_cast<float>(n - 1) - static_cast<float>(i), 1.0f);
    return true;
}

bool CBlendNode::normalizedVariable(const CAnimationVarContext& context, const CSkeleton* skeleton,
                                    float& x) const {
    // False leaves x as it was, so a caller must not use x without testing the result.
    if (variable < 0 || variable >= skeleton->variableCount) return false;
    x = context.getNormalizedValue(&skeleton->variables[variable]);
    return true;
}

void CBlendNode::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const {
    // Without variables there is nothing to blend by, so the first input is posed alone at the
    // requested frame, whatever the kind.
    if (!info.varContext) {
        poseInput(skeleton, inputs[0], info, info.frame, info.pose);
        return;
    }
    const CAnimationVarContext& context = *info.varContext;
    float x = 0.0f;
    switch (kind) {
    case eTweenX: {
        int a, b;
        float u;
        if (!normalizedVariable(context, skeleton, x) || !getTweenComponents(a, b, u, x)) return;
        // The incoming frame counts in the frames of input a. Input b is sampled at the same share
        // of its own length so that both clips stay in phase.
        const float frameB = matchFrame(info.frame, descriptor(skeleton, a), descriptor(skeleton, b));
        // Within one percent of either end a single input is sampled, which saves the second pose
        // and the scratch memory.
        if (u < 0.01f) {
            poseInput(skeleton, a, info, info.frame, info.pose);
        } else if (u > 0.99f) {
            poseInput(skeleton, b, info, frameB, info.pose);
        } else {
            poseInput(skeleton, a, info, info.frame, info.pose);
            // Both poses must exist at once for the tween, so b goes to scratch while a already
            // sits in the caller's pose, which then receives the blend.
            CScratchPose scratch(skeleton);
            poseInput(skeleton, b, info, frameB, scratch.bones);
            tweenPoses(info.pose, scratch.bones, u, info.boneSet ? info.boneSet : &skeleton->allBones);
        }
        return;
    }
    case eLayer2:
    case eLayer3: {
        // The moving pose comes from input 0 for Layer2 and from input 2 for Layer3. On top of it
        // goes the difference between inputs 1 and 0.
        poseInput(skeleton, kind == eLayer2 ? inputs[0] : inputs[2], info, info.frame, info.pose);
        const CBoneSet* set = info.boneSet ? info.boneSet : &skeleton->allBones;
        CScratchPose base(skeleton);
        CScratchPose layer(skeleton);
        // poseInput writes nothing for an invalid input, so both scratch poses start at home; a
        // missing input then counts as the home pose instead of leftover scratch contents.
        forEachBone(*set, [&](int i) {
            base.bones[i].home();
            layer.bones[i].home();
        });
        // Both sides of the difference are taken at frame 0, so the layer is a fixed offset that
        // does not change as info.frame advances.
        poseInput(skeleton, inputs[0], info, 0.0f, base.bones);
        poseInput(skeleton, inputs[1], info, 0.0f, layer.bones);
        // The difference overwrites the layer's own scratch pose and is then added at full weight,
        // limited to the same bone set.
        computePoseDifference(layer.bones, base.bones, layer.bones, set);
        applyDifferenceToPose(info.pose, info.pose, layer.bones, 1.0f, set);
        return;
    }
    case eSweep: {
        const CSkeletalAnimation* d = descriptor(skeleton, inputs[0]);
        if (!d || !normalizedVariable(context, skeleton, x)) return;
        // The variable selects the frame and info.frame is ignored: x = 0.25 on a 41-frame clip
        // samples frame 10.
        poseInput(skeleton, inputs[0], info, x * static_cast<float>(d->frameCount - 1), info.pose);
        return;
    }
    default:
        return;
    }
}

// Gives the rate at which the frame passed to getPose should advance. Where no input or variable
// can supply one, the answer is 30.
float CBlendNode::getFPS(const CAnimationVarContext& context, const CSkeleton* skeleton) const {
    const auto rateOf = [&](int input) {
        const CSkeletalAnimation* d = descriptor(skeleton, input);
        return d ? d->getFPS(context, skeleton) : 30.0f;
    };
    float x = 0.0f;
    switch (kind) {
    case eTweenX: {
        int a, b;
        float u;
        if (!normalizedVariable(context, skeleton, x) || !getTweenComponents(a, b, u, x)) return 30.0f;
        const float fa = rateOf(a), fb = rateOf(b);
        // A plain blend of the two rates, before the difference in clip length is taken into
        // account.
        const float m = fa + u * (fb - fa);
        const CSkeletalAnimation* da = descriptor(skeleton, a);
        const CSkeletalAnimation* db = descriptor(skeleton, b);
        // A single-frame clip has no length ratio, and the divisions below would have a zero
        // divisor.
        if (da->frameCount <= 1 || db->frameCount <= 1) return m;
        // Frames are counted in a's clip, so the rate is corrected by the length ratio. With 21
        // and 41 frames, both at 30, r is 2; at u = 1 the result is 30 + (15 - 30) = 15, and a's
        // 20 steps last as long as b's 40 steps at 30.
        const float r = static_cast<float>(db->frameCount - 1) / static_cast<float>(da->frameCount - 1);
        return m + u * (m / r - m);
    }
    case eLayer2:
        return rateOf(inputs[0]);
    case eSweep:
        return normalizedVariable(context, skeleton, x) ? rateOf(inputs[0]) : 30.0f;
    case eLayer3:
        return rateOf(inputs[2]);
    default:
        return 30.0f;
    }
}

int CBlendNode::sumCanceledMovement(float from, float to, CVector* move, CQuat* turn, bool mirrored,
                                    const CAnimationVarContext& context, const CSkeleton* skeleton) const {
    // Cleared first so that the paths returning 0 still hand back no movement and no turn.
    move->zero();
    turn->identity();
    // The layer kinds take root motion from the same input that supplies their moving pose in
    // getPose; the added difference contributes none.
    const auto motionOf = [&](int input) {
        const CSkeletalAnimation* d = descriptor(skeleton, input);
        return d ? d->sumCanceledMovement(from, to, move, turn, mirrored, context, skeleton) : 0;
    };
    switch (kind) {
    case eTweenX: {
        int a, b;
        float u, x;
        if (!normalizedVariable(context, skeleton, x) || !getTweenComponents(a, b, u, x)) return 0;
        return sumCanceledMovementForAnimations(a, b, u, from, to, move, turn, mirrored, context, skeleton);
    }
    case eLayer2:
        return motionOf(inputs[0]);
    case eLayer3:
        return motionOf(inputs[2]);
    // Sweep ends up here and reports no root motion, since its frame follows a variable and not
    // the from and to frames.
    default:
        return 0;
    }
}

// Measures both clips over the same share of their lengths, then blends turn, direction and
// distance separately. Blending the vectors directly would shorten diverging moves: two
// perpendicular moves of length 1 would average to about 0.71, whereas here the length stays 1.
int sumCanceledMovementForAnimations(int a, int b, float u, float from, float to, CVector* move, CQuat* turn,
                                     bool mirrored, const CAnimationVarContext& context,
                                     const CSkeleton* skeleton) {
    move->zero();
    turn->identity();
    const CSkeletalAnimation* da = descriptor(skeleton, a);
    const CSkeletalAnimation* db = descriptor(skeleton, b);
    if (!da || !db) return 0;
    CVector ma, mb;
    CQuat ta, tb;
    const int ra = da->sumCanceledMovement(from, to, &ma, &ta, mirrored, context, skeleton);
    // The from and to frames count in a's clip and have to be converted before b can be measured.
    const int rb = db->sumCanceledMovement(matchFrame(from, da, db), matchFrame(to, da, db), &mb, &tb,
                                           mirrored, context, skeleton);
    *turn = slerp(ta, tb, u);
    const float la = ma.length(), lb = mb.length();
    // Distance is interpolated on its own, so lengths 2 and 4 at u = 0.5 give 3 whatever the angle
    // between the moves.
    const float length = la + u * (lb - la);
    // A direction needs a non-zero length. If one clip stands still, the branch below fades the
    // other's movement by its weight; if both do, the move stays zero.
    if (la > 0.0f && lb > 0.0f) {
        const CVector na = ma / la, nb = mb / lb;
        CVector direction;
        if (u <= 0.0f) {
            direction = na;
        } else if (u >= 1.0f) {
            direction = nb;
        } else {
            const float d = na * nb;
            // For nearly parallel directions the sine of the angle approaches zero and dividing by
            // it loses precision, so a linear blend stands in.
            if (d > 0.99999f) {
                direction = na * (1.0f - u) + nb * u;
            } else {
                // The angle comes from its sine and cosine together; safeSqrt covers a d that
                // rounding pushed slightly past 1.
                const float theta = dmath::atan2(safeSqrt(1.0f - d * d), d);
                const float s = dmath::sin(theta);
                direction = na * (dmath::sin((1.0f - u) * theta) / s) + nb * (dmath::sin(u * theta) / s);
            }
        }
        // The blended direction may not have unit length, so it is divided out before the blended
        // distance is applied.
        const float dl = direction.length();
        *move = dl > 0.0f ? direction * (length / dl) : CVector(0.0f, 0.0f, 0.0f);
    } else if (la > 0.0f || lb > 0.0f) {
        *move = ma * (1.0f - u) + mb * u;
    }
    // The results are bit masks, 1 for movement and 2 for turning, so a bit survives if both clips
    // report it: 3 and 1 give 1.
    return ra & rb;
}

// --- descriptors ------------------------------------------------------------------------

void CSkeletalAnimation::reset() {
    // Forgets pointers without releasing them, so a descriptor that owns anything must go through
    // freeMemory instead.
    animationFile = nullptr;
    flags = 0;
    frameCount = 0;
    boneCount = 0;
    name = "";
    fileName = "";
    fps = 30.0f;
    defaultTweenTime = 0.2f;
    handOverTime = 0.0f;
    nextStartFrame = 0.0f;
    nextAnimation = kNextHold;
    nextMirrorMode = 0;
    eventCount = 0;
    events = nullptr;
    soundEventCount = 0;
    soundEvents = nullptr;
    effectEventCount = 0;
    effectEvents = nullptr;
    valueCount = 0;
    values = nullptr;
    rangeCount = 0;
    ranges = nullptr;
    blendNode = nullptr;
}

// The arrays and the blend node belong to the descriptor and are deleted, while the animation file
// is reference counted and just loses one reference. The closing reset nulls the pointers, so a
// second call releases nothing twice.
void CSkeletalAnimation::freeMemory() {
    delete[] events;
    delete[] soundEvents;
    delete[] effectEvents;
    delete[] values;
    delete[] ranges;
    delete blendNode;
    if (animationFile) animationFile->removeRef();
    reset();
}

// Far above any real animation's rate; a larger one is a damaged file, and the
// blended rates built from it would overflow.
constexpr float kMaxFrameRate = 1000.0f;

// Reads the fields in stream order behind one good flag: after the first failure no further reads
// run, and the descriptor ends up empty instead of half filled.
bool CSkeletalAnimation::loadStreamBinary(CInStream& in, const CSkeleton* skeleton, String& error) {
    freeMemory();
    CFieldReader r(in, error);
    bool good = r.fieldString(name, 64) && r.fieldString(fileName, 128) && r.f32(fps) && r.i32(frameCount) &&
                r.f32(defaultTweenTime) && r.f32(handOverTime) && r.f32(nextStartFrame) &&
                r.i32(nextAnimation) && r.i32(flags);
    // Taken from the skeleton, not from the stream.
    boneCount = skeleton->boneCount;
    // Written as a negated range so that a NaN, which fails each comparison, is rejected too.
    if (good && !(fps > 0.0f && fps <= kMaxFrameRate))
        good = r.fail("Animation %s: bad frame rate", name.c_str());
    if (good && frameCount < 0) good = r.fail("Animation %s: bad frame count %d", name.c_str(), frameCount);
    // Values from kNextLoop up to the last animation index pass. The skeleton's animation count
    // must therefore be set before its descriptors are read.
    if (good && (nextAnimation < kNextLoop || nextAnimation >= skeleton->animationCount))
        good = r.fail("Animation %s: bad next animation %d", name.c_str(), nextAnimation);
    // The 100 is the size of one record in the stream: 64 + 4 + 4 + 24 + 4 bytes. It must change
    // together with the reads below.
    if (good) good = r.count(soundEventCount, 65535, 100, "sound event");
    if (good && soundEventCount > 0) soundEvents = new SAnimationSoundEventData[soundEventCount];
    for (int i = 0; good && i < soundEventCount; ++i) {
        SAnimationSoundEventData& s = soundEvents[i];
        good = r.name(s.soundName, 64) && r.f32(s.number) && r.i32(s.integer) && r.name(s.name, 24) &&
               r.i32(s.integer2);
    }
    // One record takes 32 + 4 + 4 + 28 = 68 bytes.
    if (good) good = r.count(effectEventCount, 65535, 68, "effect event");
    if (good && effectEventCount > 0) effectEvents = new SAnimationEffectEventData[effectEventCount];
    for (int i = 0; good && i < effectEventCount; ++i) {
        SAnimationEffectEventData& e = effectEvents[i];
        good = r.name(e.effectName, 32) && r.i32(e.words[0]) && r.i32(e.words[1]) && r.bytes(e.rest, 28);
    }
    // Events come after the sound and effect records because their values are checked against
    // those two counts.
    if (good) good = r.count(eventCount, 65535, 16, "event");
    if (good && eventCount > 0) events = new SAnimationEvent[eventCount];
    for (int i = 0; good && i < eventCount; ++i) {
        SAnimationEvent& e = events[i];
        good = r.i16(e.frame) && r.i16(e.kind) && r.i32(e.value) && r.userData(e.userData);
        if (!good) break;
        // For sounds and effects the value is an index into the matching array. Other kinds get -1
        // here, and their value is kept unchecked.
        const int records = e.kind == SAnimationEvent::eSound    ? soundEventCount
                            : e.kind == SAnimationEvent::eEffect ? effectEventCount
                                                                 : -1;
        if (records >= 0 && (e.value < 0 || e.value >= records))
            good = r.fail("Animation %s: event %d names record %d of %d", name.c_str(), i, e.value, records);
    }
    if (good) good = r.count(valueCount, 65535, 4, "value");
    if (good && valueCount > 0) values = new int32_t[valueCount];
    for (int i = 0; good && i < valueCount; ++i) good = r.i32(values[i]);
    if (good) good = r.count(rangeCount, 65535, 20, "range");
    if (good && rangeCount > 0) ranges = new SAnimationRange[rangeCount];
    for (int i = 0; good && i < rangeCount; ++i) {
        SAnimationRange& g = ranges[i];
        good = r.i32(g.range) && r.f32(g.firstFrame) && r.f32(g.lastFrame) && r.userData(g.userData);
        // An index of -1 is accepted; others must name one of the skeleton's ranges, which
        // therefore have to be counted beforehand.
        if (good && (g.range < -1 || g.range >= skeleton->rangeCount))
            good = r.fail("Animation %s: bad range index %d", name.c_str(), g.range);
    }
    // A descriptor gets its pose from a node or from a file: with a node present, no file is bound
    // here.
    int32_t hasNode = 0;
    if (good) good = r.i32(hasNode);
    if (good && hasNode) {
        blendNode = new CBlendNode;
        for (int k = 0; good && k < CBlendNode::kMaxInputs; ++k) good = r.i32(blendNode->inputs[k]);
        good = good && r.i32(blendNode->kind) && r.i32(blendNode->variable);
    } else if (good) {
        // A missing file leaves the descriptor posing home.
        if (flags & eBindOnlyWhenCached) {
            // With this flag a file is bound if the cache already holds it, and nothing is loaded
            // for it.
            if (CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::findByName(fileName.c_str()))
                setAnimationDataPtr(skeleton, file);
        } else {
            // The message is dropped, so a file that can't be loaded does not fail the descriptor.
            // If one is bound, its frame count replaces the one read above.
            FastString ignored;
            cacheAnimationFile(skeleton, ignored);
        }
    }
    if (!good) {
        freeMemory();
        return false;
    }
    return true;
}

float CSkeletalAnimation::getFPS(const CAnimationVarContext& context, const CSkeleton* skeleton) const {
    // A node's blended rate takes precedence over the descriptor's own fps.
    return blendNode ? blendNode->getFPS(context, skeleton) : fps;
}

float CSkeletalAnimation::getEndFrame() const {
    if (frameCount <= 1) return 0.0f;
    const float last = static_cast<float>(frameCount - 1);
    // Playback ends early by the hand-over time: 31 frames at 30 with 0.2 seconds give 30 - 6 =
    // 24. With ePlayToEnd the last frame, 30, is used.
    return (flags & ePlayToEnd) ? last : last - handOverTime * fps;
}

// Samples the file by walking two hash-ordered lists side by side, the skeleton's matchups and the
// file's tracks, so each bone finds its tracks without a search. Bones outside the set are not
// written.
void CSkeletalAnimation::getPose(const SGetPoseInfo& info, const CSkeleton* skeleton) const {
    if (blendNode) {
        blendNode->getPose(info, skeleton);
        return;
    }
    const float last = frameCount > 1 ? static_cast<float>(frameCount - 1) : 0.0f;
    float frame = limit(0.0f, info.frame, last);
    const CBoneSet& set = info.boneSet ? *info.boneSet : skeleton->allBones;
    SPoseBone* pose = info.pose;
    if (!animationFile) {
        forEachBone(set, [&](int i) { pose[i].home(); });
        return;
    }
    // Reversed after limiting, so the frame stays in range: with last = 20, frame 5 samples 15.
    if (flags & eBackwards) frame = last - frame;
    // Mirroring twice cancels out, so a mirrored request for an already mirrored animation uses
    // the plain matchups.
    const bool mirrored = ((flags & eMirrored) != 0) != info.mirrored;
    const SBoneMatchup* list = mirrored ? skeleton->mirroredMatchups : skeleton->matchups;
    // For the whole skeleton a null filter skips the membership test on each bone.
    const CBoneSet* filter = set.isAllBones() ? nullptr : &set;
    const CSkeletalAnimationFile& file = *animationFile;
    int track = 0;
    // The track index never moves back, so the matchup list has to be in the same ascending signed
    // hash order that the file sorts its tracks into.
    for (int e = 0; e < skeleton->boneCount; ++e) {
        const SBoneMatchup& entry = list[e];
        if (filter && !filter->contains(entry.bone)) continue;
        SPoseBone& bone = pose[entry.bone];
        // A bone keeps its home value for any component that has no track with keys.
        bone.home();
        while (track < file.trackCount && file.tracks[track].hash < entry.hash) ++track;
        // Position, scale and rotation are separate tracks sharing one hash. A second index scans
        // them, leaving the first at the start of the group for another matchup with that hash.
        for (int t = track; t < file.trackCount && file.tracks[t].hash == entry.hash; ++t) {
            const SKeyFrameList& keys = file.tracks[t].list;
            if (keys.count <= 0) continue; // a track without keys is not sampled
            if (keys.type == eKeyPosition) {
                bone.position = keys.vector(frame);
            } else if (keys.type == eKeyScale) {
                bone.scale = keys.vector(frame);
            } else {
                const CQuat q = keys.quat(frame);
                // The matrix is applied to the vector part alone, which re-expresses the rotation
                // axis for this bone while w stays as sampled.
                const CMatrix& m = entry.canonical;
                bone.rotation =
                    CQuat(q.w, m.m0 * q.x + m.m1 * q.y + m.m2 * q.z, m.m3 * q.x + m.m4 * q.y + m.m5 * q.z,
                          m.m6 * q.x + m.m7 * q.y + m.m8 * q.z);
            }
        }
    }
    // Reflects the pose across the plane x = 0. Negating w and x is the same rotation as negating
    // y and z, because q and -q turn alike.
    if (mirrored)
        forEachBone(set, [&](int i) {
            pose[i].rotation.w = -pose[i].rotation.w;
            pose[i].rotation.x = -pose[i].rotation.x;
            pose[i].position.x = -pose[i].position.x;
        });
}

int CSkeletalAnimation::sumCanceledMovement(float from, float to, CVector* move, CQuat* turn, bool mirrored,
                                            const CAnimationVarContext& context,
                                            const CSkeleton* skeleton) const {
    // A node clears the outputs itself and combines its inputs' motion, so nothing of this
    // descriptor's own file is used.
    if (blendNode) return blendNode->sumCanceledMovement(from, to, move, turn, mirrored, context, skeleton);
    move->zero();
    turn->identity();
    if (!animationFile) return 0;
    // Reversing the frames turns the motion around as well: with last = 20, going from 5 to 8
    // measures the file from 15 to 12.
    if (flags & eBackwards) {
        const float last = static_cast<float>(frameCount - 1);
        from = last - from;
        to = last - to;
    }
    const int result = animationFile->sumCanceledMovement(from, to, move, turn);
    // Uses the same either-but-not-both test and sign changes as getPose, so that root motion
    // agrees with the mirrored pose.
    if (mirrored != ((flags & eMirrored) != 0)) {
        move->x = -move->x;
        turn->w = -turn->w;
        turn->x = -turn->x;
    }
    return result;
}

// On failure the present binding stays and the error is filled in; the warnings gathered while
// loading are discarded.
bool CSkeletalAnimation::cacheAnimationFile(const CSkeleton* skeleton, String& error) {
    CStrList warnings;
    CSkeletalAnimationFile* file = CSkeletalAnimationFileCache::load(fileName.c_str(), error, warnings);
    if (!file) return false;
    setAnimationDataPtr(skeleton, file);
    file->removeRef(); // the load's own reference; the descriptor keeps its one
    return true;
}

void CSkeletalAnimation::setAnimationDataPtr(const CSkeleton*, CSkeletalAnimationFile* file) {
    // The new reference is taken before the old one is released; otherwise rebinding the same file
    // could drop its last reference.
    if (file) file->addRef();
    if (animationFile) animationFile->removeRef();
    animationFile = file;
    // The file's frame count overrides the descriptor's. Unbinding with null leaves the former
    // count in place.
    if (file) frameCount = file->frameCount;
}

bool CSkeletalAnimation::cacheSoundsAndEffects(String&, CStrList& warnings) {
    for (int i = 0; i < soundEventCount; ++i) soundEvents[i].sound.cache(soundEvents[i].soundName, warnings);
    // Without an effects system the effects are skipped, and the result is still true.
    for (int i = 0; i < effectEventCount && gFx; ++i) gFx->cacheEffect(effectEvents[i].effectName, warnings);
    return true;
}

void CSkeletalAnimation::getStats(SSkeletalAnimationStats* stats) const {
    // File figures are reported apart from the descriptor's bytes, since the file is reference
    // counted and may be shared. They stay cleared when none is bound.
    stats->file = {};
    if (animationFile) animationFile->getStats(&stats->file);
    int bytes = static_cast<int>(sizeof(CSkeletalAnimation));
    bytes += eventCount * static_cast<int>(sizeof(SAnimationEvent));
    bytes += soundEventCount * static_cast<int>(sizeof(SAnimationSoundEventData));
    bytes += effectEventCount * static_cast<int>(sizeof(SAnimationEffectEventData));
    bytes += valueCount * 4 + rangeCount * static_cast<int>(sizeof(SAnimationRange));
    if (blendNode) bytes += static_cast<int>(sizeof(CBlendNode));
    stats->descriptorBytes = bytes;
    // Steps between frames are counted, not frames, so 31 frames at 30 last one second. This uses
    // the descriptor's own fps, not a node's blended rate.
    stats->seconds = frameCount > 1 ? static_cast<float>(frameCount - 1) / fps : 0.0f;
}

// Null means the event is of another kind or its index is out of range. A returned record belongs
// to the descriptor and is gone after freeMemory.
const SAnimationSoundEventData* CSkeletalAnimation::getSoundEvent(const SAnimationEvent& event) const {
    if (event.kind != SAnimationEvent::eSound || event.value < 0 || event.value >= soundEventCount)
        return nullptr;
    return &soundEvents[event.value];
}

// The effect counterpart of getSoundEvent, with the same null result and the same lifetime.
const SAnimationEffectEventData* CSkeletalAnimation::getEffectEvent(const SAnimationEvent& event) const {
    if (event.kind != SAnimationEvent::eEffect || event.value < 0 || event.value >= effectEventCount)
        return nullptr;
    return &effectEvents[event.value];
}
