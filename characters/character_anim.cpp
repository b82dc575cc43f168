// Characters: choosing and changing animations, the named frame ranges that
// give them meaning, the control source of a frame, animation sync between two
// characters, and the per-frame presentation (posing, signals, footsteps,
// speech, drawing and the points other code looks at).

#include <algorithm>
#include <cmath>

#include "actors/campath.h"
#include "animation/skeleton.h"
#include "characters/character.h"
#include "core/mathutil.h"
#include "core/xform.h"
#include "entity/textdb.h"
#include "entity/game_base.h"
#include "game/gameview.h"
#include "particles/particle_fx.h"
#include "render/display_list.h"

namespace {

// The skeleton's range names, in the order of EAniRange.
constexpr const char* kAniRangeNames[CCharacter::kAniRangeCount] = {
    "standAni",    "walkAni",  "turnAni",        "dodgeAni",    "jumpAni",  "noGravity",
    "noCollision", "hurtAni",  "bigHurtAni",     "proneAni",    "getupAni", "firingAni",
    "recoilAni",   "aimedAni", "lockedTransAni", "noCodeLookAt"};

// The signal number of a camera shake.
constexpr int kSignalShakeCamera = 903;

// An instance can exist before it has a model, so a null or empty model name counts as having
// none. Drawing, range tests and box building ask this first.
bool hasModel(CDeformableModelInstance* model) {
    return model && model->getModelName() && model->getModelName()[0];
}

} // namespace

// --- animations ------------------------------------------------------------------------

void CCharacter::killTrackedAnimationEffects() {
    // Emptying the list even when there is no effect system means a stale handle is not killed a
    // second time later.
    for (STrackedAnimationEffect& e : trackedAnimationEffects)
        if (gFx) gFx->killEffect(e.handle);
    trackedAnimationEffects.empty();
}

// A negative index, such as a failed name lookup gives, plays animation 0. The sound is judged
// against channel 0 whichever channel is being set, and it must be compared here, before the
// change overwrites the old animation number.
void CCharacter::setAnimation(int animation, float startFrame, float tweenTime, int channel) {
    if (animation < 0) animation = 0;
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (model && animation != model->channels[0].animation) animationSound.stop(true);
    CAnimInfo info;
    info.animation = animation;
    info.startFrame = startFrame;
    info.tweenTime = tweenTime;
    info.channel = channel;
    setAnimation(info);
}

// The other animation setters end up here. Tracked effects belong to one animation, so a different
// number kills them, while restarting the same one leaves them running. The clamp to 0 is written
// back into the caller's info.
void CCharacter::setAnimation(CAnimInfo& info) {
    if (info.animation < 0) info.animation = 0;
    if (info.animation != trackedEffectsAnimation) {
        killTrackedAnimationEffects();
        trackedEffectsAnimation = info.animation;
    }
    if (CDeformableModelInstance* model = getDFMInstancePtr()) model->setAnimation(info);
}

// Does nothing when the channel already has this animation, so it can be called every frame
// without restarting it. A change starts at frame 0 with a tween time of 0.5.
void CCharacter::selectAnimation(int animation, int channel) {
    if (animation < 0) animation = 0;
    CDeformableModelInstance* model = getDFMInstancePtr();
    // The channel number indexes a fixed array below, so it has to be checked first.
    if (!model || channel < 0 || channel >= CDeformableModelInstance::kMaxChannels) return;
    if (model->channels[channel].animation != animation) setAnimation(animation, 0.0f, 0.5f, channel);
}

// As above, but the caller's own start frame and tween time are kept for the change.
void CCharacter::selectAnimation(CAnimInfo& info) {
    if (info.animation < 0) info.animation = 0;
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (!model || info.channel < 0 || info.channel >= CDeformableModelInstance::kMaxChannels) return;
    if (model->channels[info.channel].animation != info.animation) setAnimation(info);
}

// Passing -1 gives up script control and leaves the current animation playing. Otherwise
// processControlOverride watches channel 0 from now on to see when the animation has been
// replaced.
void CCharacter::setScriptAnimation(int animation, int exitFlag) {
    scriptAnimation = animation;
    scriptAnimationExitFlag = exitFlag;
    if (animation != -1) selectAnimation(animation, 0);
}

void CCharacter::clearPendingAction() {
    if (CDeformableModelInstance* model = getDFMInstancePtr()) model->clearChannels();
}

// Names are looked up once so that the per-frame tests can use indices. The indices belong to this
// skeleton, so a different one needs a new lookup. Without a skeleton every range is -1, which
// isInAniRange reads as not being in it.
void CCharacter::findAniRanges() {
    CDeformableModelInstance* model = getDFMInstancePtr();
    CSkeleton* skeleton = model ? model->getSkeletonPtr() : nullptr;
    char ignored[256];
    for (int i = 0; i < kAniRangeCount; ++i)
        aniRanges[i] = skeleton ? skeleton->findRangeByName(kAniRangeNames[i], ignored) : -1;
}

// The cast is there because the model getter is not const; nothing is changed through it. A
// missing model or range answers false, so callers need no check of their own.
bool CCharacter::isInAniRange(EAniRange range, int channel) const {
    CDeformableModelInstance* model = const_cast<CCharacter*>(this)->getDFMInstancePtr();
    if (!hasModel(model) || aniRanges[range] < 0) return false;
    return model->isInRange(aniRanges[range], channel) != nullptr;
}

bool CCharacter::isDodging() {
    return isInAniRange(eRangeDodge);
}
bool CCharacter::isJumping() {
    return isInAniRange(eRangeJump);
}
bool CCharacter::isPlayingTurnAni() {
    return isInAniRange(eRangeTurn);
}
bool CCharacter::isPlayingGetUpAni() {
    return isInAniRange(eRangeGetup);
}
bool CCharacter::isPlayingLockedTransAni() {
    return isInAniRange(eRangeLockedTrans);
}
// A hurt animation may also play on channel 1 while channel 0 carries on with something else.
// Channel 1 must be active, or an animation number left in an idle channel could count.
bool CCharacter::isPlayingHurtAni() {
    if (isInAniRange(eRangeHurt, 0)) return true;
    CDeformableModelInstance* model = getDFMInstancePtr();
    return model && model->channels[1].isActive() && isInAniRange(eRangeHurt, 1);
}
// Gravity is the default: a character without a model or without the range still falls.
bool CCharacter::shouldAddGravity() {
    return !isInAniRange(eRangeNoGravity);
}
bool CCharacter::isCollisionDisabled() {
    return isInAniRange(eRangeNoCollision);
}

// --- control sources ---------------------------------------------------------------------

int CCharacter::processControlOverride(float dt) {
    // The tests below are in order of priority and the first match owns the frame: cinematic,
    // script animation, walk order, spline, sync, then player or AI.
    if (actorFlags & eFlagCinematic) return eControlCinematic;
    if (scriptAnimation != -1) {
        CDeformableModelInstance* model = getDFMInstancePtr();
        const int playing = model ? model->channels[0].animation : 0;
        // Channel 0 has moved on from the script's animation. If the script set 12 and 15 now
        // plays, the exit flag makes 15 the script animation; without the flag control is
        // released.
        if (playing != scriptAnimation) {
            // With the exit flag the skeleton's exit chain goes on under script control.
            scriptAnimation = scriptAnimationExitFlag ? playing : -1;
        }
        // Tested again because the release above may just have happened; the frame then falls
        // through to the next source instead of being lost.
        if (scriptAnimation != -1) {
            // The heading taken out of the animation's own rotation is added to this frame's turn,
            // so the character itself turns with it.
            if (model) deltaHeading += quat2euler_L2P(model->cancelledRotation).heading;
            return eControlScriptAnimation;
        }
    }
    // The queue is processed before the action, and the frame still counts as a script walk even
    // if that changes the queue. Walk mode 1 asks for walking unless the current action has taken
    // over the frame.
    if (walkQueue[0].destActor.get()) {
        processScriptWalkQueue();
        if (!processCurrentAction(dt) && walkMode == 1) frameFlags |= eFrameFlagWalk;
        return eControlScriptWalk;
    }
    if (followSpline) return eControlFollowSpline;
    // A host deleted mid-sync still routes here once, so that the sync ends.
    if (syncHost.held()) return eControlAnimationSync;
    return localPlayerIndex >= 0 ? eControlLocalPlayer : eControlAI;
}

int CCharacter::animationForControls(ENavigationAnimationSet set) const {
    const float x = controls.x, z = controls.z;
    // The result is a direction number: 0 for none, 1 and 2 for turns in place, 3 to 10 for
    // movement. This exit also keeps the division by the length below away from zero.
    if (x == 0.0f && z == 0.0f) return 0;
    bool pureTurn = false;
    if (!(frameFlags & eFrameFlagNoTurning)) {
        const float length = std::sqrt(x * x + z * z);
        // Input within about 11 degrees of straight sideways is a turn in place. With x 1 and z
        // 0.1 the share is 0.995, a turn; with z 0.5 it is 0.89, a movement. Sidesteps that close
        // to sideways therefore need the no-turning flag.
        pureTurn = std::fabs(x / length) >= 0.98f;
    }
    if (!pureTurn) {
        switch (set) {
        case eNavSetFourWays:
            // On an exact diagonal the sideways direction wins: x 0.5 and z -0.5 gives 5, not 7.
            if (std::fabs(x) >= std::fabs(z)) return x > 0.0f ? 5 : 9;
            return z < 0.0f ? 7 : 3;
        case eNavSetForwardBackward:
            return z < 0.0f ? 7 : 3;
        case eNavSetForward:
            return 3;
        case eNavSetEightWays: {
            static constexpr int kOctants[8] = {5, 4, 3, 10, 9, 8, 7, 6};
            // The angle becomes eighths of a circle from -4 to 4. Adding 8 keeps the remainder
            // from going negative, and the extra 0.5 rounds to the nearest eighth. Straight
            // forward gives 2 + 8.5 = 10.5, floor 10, remainder 2, direction 3; straight left
            // gives 12.5, remainder 4, direction 9.
            const int k = static_cast<int>(dmath::floor(dmath::atan2(z, x) * (4.0f / kPi) + 8.5f)) % 8;
            return kOctants[k];
        }
        default:
            return 0;
        }
    }
    // Reached by turns in place alone. Sideways input weaker than 0.1 is a dead zone and gives no
    // animation.
    if (x <= -0.1f) return 1;
    if (x >= 0.1f) return 2;
    return 0;
}

float CCharacter::getMovementPct() const {
    // Full input on both axes has length 1.41, so it is capped to keep diagonals from moving
    // faster than 1.
    const float pct = std::sqrt(controls.x * controls.x + controls.z * controls.z);
    return pct > 1.0f ? 1.0f : pct;
}

void CCharacter::splitWalkRun(float walkPct, float runPct, float& walk, float& run) const {
    const float m = getMovementPct();
    if (m <= walkPct || (frameFlags & eFrameFlagWalk)) {
        walk = 1.0f;
        run = 0.0f;
    } else if (m >= runPct) {
        walk = 0.0f;
        run = 1.0f;
    } else {
        // Here the movement lies strictly between the two limits, so the divisor is positive. With
        // limits 0.25 and 0.75, a movement of 0.5 gives half walk and half run; the shares add up
        // to 1.
        run = std::clamp((m - walkPct) / (runPct - walkPct), 0.0f, 1.0f);
        walk = 1.0f - run;
    }
}

// --- animation sync ------------------------------------------------------------------------

bool CCharacter::startSyncingAnimation(CCharacter* host, const char* animationName, String& error) {
    // Asking again for the same host is allowed; a different host has to wait until the present
    // sync is stopped.
    if (syncHost && syncHost != host) {
        error = "Already involved in sync animation";
        return false;
    }
    disableCharacterCollision(true);
    CDeformableModelInstance* mine = getDFMInstancePtr();
    CDeformableModelInstance* theirs = host->getDFMInstancePtr();
    CSkeleton* mySkeleton = mine ? mine->getSkeletonPtr() : nullptr;
    CSkeleton* hostSkeleton = theirs ? theirs->getSkeletonPtr() : nullptr;
    char ignored[256];
    const int animation = mySkeleton ? mySkeleton->findAnimationByName(animationName, ignored) : -1;
    if (animation < 0) {
        error.printf("'%s' doesn't have animation %s", getName(), animationName);
        return false;
    }
    const int hostAnimation = hostSkeleton ? hostSkeleton->findAnimationByName(animationName, ignored) : -1;
    if (hostAnimation < 0) {
        error.printf("%s doesn't have animation %s", host->getName(), animationName);
        return false;
    }
    const CSkeletalAnimation* a = mine->getAnimationPtr(animation);
    const CSkeletalAnimation* b = theirs->getAnimationPtr(hostAnimation);
    const int myFrames = a ? a->frameCount : 0, hostFrames = b ? b->frameCount : 0;
    // syncAnimation copies the host's frame number straight onto this character, so both
    // animations need the same length.
    if (myFrames != hostFrames) {
        error.printf("Frame count mismatch (%d vs %d)", myFrames, hostFrames);
        return false;
    }
    // An animation already playing is not restarted. When a new one starts, script control is
    // dropped, because processControlOverride ranks a script animation above a sync.
    if (mine->channels[0].animation != animation) {
        setAnimation(animation, 0.0f, a ? a->defaultTweenTime : 0.0f, 0);
        scriptAnimation = -1;
    }
    // The link is kept on both sides so that either partner can end the sync. The old priority is
    // saved before it is replaced by the host's plus one, for example 101 for a host at 100.
    syncHost = host;
    host->syncGuest = this;
    savedProcessPriority = processPriority;
    processPriority = host->processPriority + 1;
    return true;
}

void CCharacter::stopSyncingAnimation() {
    // A partner deleted mid-sync reads as null, but what the sync changed here
    // is still undone.
    if (syncHost.held()) {
        CCharacter* host = syncHost;
        // The host's link is cleared only if it still points here, since it may have taken another
        // guest meanwhile.
        if (host && host->syncGuest == this) host->syncGuest = nullptr;
        syncHost = nullptr;
        processPriority = savedProcessPriority;
        // syncAnimation copies pitch and bank from the host's tag, so the character is set upright
        // again here and keeps its heading.
        CEulerAngles o = orient.get();
        o.pitch = o.bank = 0.0f;
        setPosEulerAngles(nullptr, &o);
    }
    if (CCharacter* guest = syncGuest) {
        if (guest->syncHost == this) guest->syncHost = nullptr;
    }
    syncGuest = nullptr;
}

void CCharacter::syncAnimation(float) {
    if (!syncHost) return stopSyncingAnimation();
    CDeformableModelInstance* mine = getDFMInstancePtr();
    CDeformableModelInstance* theirs = syncHost->getDFMInstancePtr();
    if (!mine || !theirs) return;
    // The old frame is read before setAnimation overwrites it, because the signal test below needs
    // the whole step from p to f.
    const float p = mine->channels[0].frame;
    const float f = theirs->channels[0].frame;
    const int animation = mine->channels[0].animation;
    setAnimation(animation, f, 0.0f, 0);

    // At most one signal per frame: the first one passed between p and f.
    if (const CSkeletalAnimation* a = mine->getAnimationPtr(animation)) {
        for (int i = 0; i < a->eventCount; ++i) {
            const SAnimationEvent& e = a->events[i];
            if (e.kind != SAnimationEvent::eSignal) continue;
            const float frame = static_cast<float>(e.frame);
            // The start is excluded and the end included, so a signal on the frame where two steps
            // meet fires once. From 10 to 12, frames 11 and 12 pass but 10 does not. A host frame
            // below p means the animation wrapped: from 58 to 2, frames after 58 or up to 2 pass.
            const bool passed = p <= f ? (p < frame && frame <= f) : (frame > p || frame <= f);
            if (passed) {
                processAnimationSignal(&e);
                break;
            }
        }
    }

    CXForm tagToBody;
    float weight = 0.0f;
    // Without a "sync" tag on the host the character follows the animation but stays where it
    // stands.
    if (!theirs->getTagToBodyMatrix("sync", &tagToBody, &weight)) return;
    // The tag is taken to the host's body first and then to the world, so the order of the product
    // matters.
    const CXForm world = tagToBody * syncHost->getBodyToWorldMatrix();
    const CVector position = world.extractPos_L2P();
    const CEulerAngles angles = world.extractPBH_L2P();
    setPosEulerAngles(&position, &angles);
}

// --- per-frame presentation -------------------------------------------------------------

void CCharacter::advanceAnimation(float dt) {
    if (CDeformableModelInstance* model = getDFMInstancePtr()) model->advance(dt);
}

void CCharacter::poseModel() {
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (model && model->hasSkeleton()) model->poseToAnimation();
}

void CCharacter::posingFinished(float dt) {
    // The head is bent first so that carried objects and the box are worked out from the final
    // pose.
    applyLookAt();
    positionObjectsIAmCarrying();
    setBox();
    if (CDeformableModelInstance* model = getDFMInstancePtr()) model->processMorphChannels(dt);
}

void CCharacter::processAnimationSignal(const SAnimationEvent* event) {
    if (!event || event->kind != SAnimationEvent::eSignal || event->value != kSignalShakeCamera) return;
    // The strength starts at 0.1 before the event's data is read, then is held to 0..1: a value of
    // 3 shakes like 1. Every open view shakes, however far off the character is.
    float strength = 0.1f;
    event->userData.getFloat("strength", &strength);
    strength = strength < 0.0f ? 0.0f : (strength > 1.0f ? 1.0f : strength);
    for (int i = 0; i < kMaxGameViews; ++i)
        if (gGameViewList[i]) gGameViewList[i]->shakeCamera(strength, 1.0f, 0.0f, 1.0f);
}

void CCharacter::handleFootSteps(int kind, int a, int, int c, int) {
    // A foot more than a quarter of a foot off the floor makes no step, which keeps jumps and
    // falls silent.
    if (std::fabs(pos.get().y - getFloorHeight()) > 0.25f) return;
    // Kinds 1 and 31 take their detail from a, kinds 7 and 37 from c; other kinds play nothing.
    if (kind == 1 || kind == 31) playFootstep(kind, a);
    if (kind == 7 || kind == 37) playFootstep(kind, c);
}

void CCharacter::processPresentationPostPose(float dt) {
    posingFinished(dt);
    processVoice(dt);
}

void CCharacter::processViewDependent(float) {
    // Without a following view the last direction is kept.
    if (gameView) cameraForward = gameView->getOrientation().getBodyZAxisInInertialSpace();
}

// --- speech -------------------------------------------------------------------------------

bool CCharacter::canSpeak() {
    // A dying character cannot speak either, since any state but 0 fails.
    return getDeadState() == 0 && isEnabled();
}

float CCharacter::startTalking(HSound& sound) {
    if (!canSpeak()) return 0.0f;
    // Must come before the new sound starts: it stops the old voice and also resets the process
    // radius, which would undo the wide radius set below.
    shutUpNow();
    voiceInstance = sound.start(pos.get(), this, getName(), 0, 0);
    talkTime = voiceInstance.getLengthInSeconds();
    // While the line lasts the process radius is practically unlimited; shutUpNow puts it back to
    // 250. A sound without length leaves the radius alone and returns 0, the same as a character
    // that cannot speak.
    if (talkTime > 0.0f) setProcessRadius(1e30f);
    return talkTime;
}

float CCharacter::startTalking(const CDialogDatabaseEntry& entry) {
    return startTalking(const_cast<HSound&>(entry.sound));
}

void CCharacter::shutUpNow() {
    voiceInstance.stop(true);
    talkTime = 0.0f;
    setProcessRadius(250.0f);
}

void CCharacter::processVoice(float dt) {
    // The talk time does not run down while the playback position is still 0, so a sound that is
    // slow to begin is not cut short.
    if (talkTime <= 0.0f || voiceInstance.getPlaybackTime() == 0.0f) return;
    talkTime -= dt;
    if (talkTime <= 0.0f) shutUpNow();
}

// --- cinematics -----------------------------------------------------------------------------

void CCharacter::beginCinematControl() {
    CActor::beginCinematControl();
}

void CCharacter::endCinematControl() {
    if (getDeadState() == 2 && isEnabled() && softBody) {
        CVector p = pos.get();
        startSoftBodySim(&p, nullptr, 0);
    }
    CActor::endCinematControl();
}

void CCharacter::onCinematApplied() {
    CActor::onCinematApplied();
    // Whatever depends on the pose is redone after the cinematic has set it: carried objects, box
    // and cloth. Without a game object the cloth step falls back to a thirtieth of a second.
    positionObjectsIAmCarrying();
    setBox();
    processClothSim(gGameBase ? gGameBase->frameTime : 1.0f / 30.0f);
}

// --- drawing ----------------------------------------------------------------------------------

CDisplayListNode* CCharacter::addToDisplayList(CDisplayList& list) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    // This exit must stay ahead of instance(), which has to be matched by popInstance.
    if (!hasModel(model)) return nullptr;
    instance(list);
    CDisplayListNode* node = addDfmInstanceToDisplayList(list, model, nullptr, nullptr);
    list.popInstance();
    return node;
}

void CCharacter::renderModelInstance(int pass) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (!hasModel(model)) return;
    SDeformableModelRenderOptions options;
    options.setDefaults();
    // Pass 1 leaves out the opaque parts and pass 0 the transparent ones; any other pass draws
    // with the default options.
    if (pass == 1) options.opaque = false;
    if (pass == 0) options.transparent = false;
    instance();
    model->render(options);
    instanceRestore();
}

void CCharacter::renderShadow() {
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (!hasModel(model)) return;
    SDeformableModelRenderOptions options;
    options.setDefaults();
    // Transparent parts are left out of the shadow.
    options.transparent = false;
    instance();
    model->render(options);
    instanceRestore();
}

void CCharacter::setBox() {
    CDeformableModelInstance* model = getDFMInstancePtr();
    // A posed model supplies its own box. Otherwise one is built around the capsule with its base
    // at the origin, and a height not yet set up (-999) counts as 6: radius 1 gives (-1, 0, -1) to
    // (1, 6, 1).
    if (hasModel(model) && model->hasSkeleton()) {
        setBoundingBox(model->getGoodBoundingBox());
        return;
    }
    const float r = collisionRadius;
    const float h = collisionHeight > 0.0f ? collisionHeight : 6.0f;
    CBoundingBox3D box;
    box.min = CVector(-r, 0.0f, -r);
    box.max = CVector(r, h, r);
    setBoundingBox(box);
}

// --- points ---------------------------------------------------------------------------------

CVector CCharacter::getLookAtPoint() {
    if (hasModel(getDFMInstancePtr())) return getEyeWPos();
    return b2w((boundingBox.min + boundingBox.max) * 0.5f);
}

CVector CCharacter::getFocusPoint() {
    if (getDeadState() != 0) return CActor::getFocusPoint();
    // The point is two feet above the top of the capsule along the world's vertical, so a height
    // of 6 puts it 8 feet above the position.
    return pos.get() + CVector(0.0f, collisionHeight + 2.0f, 0.0f);
}

int CCharacter::getAimPointList(CVector* out) {
    // A dying or dead character offers no aim point and leaves the output untouched. Otherwise the
    // caller needs room for one: the box centre, raised a foot in world space after the transform.
    if (getDeadState() != 0) return 0;
    out[0] = b2w((boundingBox.min + boundingBox.max) * 0.5f) + CVector(0.0f, 1.0f, 0.0f);
    return 1;
}

CVector CCharacter::getBoneWorldPos(int bone) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    // Bone 0 is refused along with numbers out of range. The result is then the world's origin,
    // not the character's position, and nothing else tells the caller that the bone was invalid.
    if (bone < 1 || !model || !model->hasSkeleton() || bone >= model->boneCount)
        return CVector(0.0f, 0.0f, 0.0f);
    return b2w(model->getBoneOrgInBodySpace(bone));
}

bool CCharacter::isOnBack() {
    const int pelvis = getPelvisBone();
    CDeformableModelInstance* model = getDFMInstancePtr();
    // The base class gives -1 for the pelvis, so a character that does not override it is never on
    // its back.
    if (pelvis < 0 || !model || !model->hasSkeleton() || pelvis >= model->boneCount) return false;
    const CXForm rotation = quat2xform(model->getBoneOrientInParentBoneSpace(pelvis));
    // The pelvis's Z axis is expressed in its parent bone's space, and any positive y there counts
    // as lying on the back; exactly level does not.
    return rotation.rotate(kUnitVectorZ).y > 0.0f;
}
