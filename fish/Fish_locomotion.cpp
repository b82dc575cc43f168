// How a fish swims: the animation it plays for its movement, how far that
// carries it, how it leans, twists and bends, where in the water it may be and
// how it is drawn.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "angler/Angler.h"
#include "angler/lure.h"
#include "characters/ai_controller_base.h"
#include "characters/ainode.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/xform.h"
#include "animation/character_info.h"
#include "entity/game_base.h"
#include "fish/Fish.h"
#include "fish/wiiwater.h"
#include "game/game.h"
#include "game/gameview.h"
#include "render/display_list.h"
#include "world/portal.h"

namespace {

float waterHeight() {
    // With no water the surface counts as height 0, so the depth tests below still have a level to
    // compare with.
    return gWater ? gWater->surfaceHeight : 0.0f;
}

bool inMenuLevel() {
    return gGame && gGame->isMenuLevel();
}

// The first parts of the navigation animation names, by the table's first index.
const char* const kNavFirstParts[9] = {"SlowSwim",   "FastSwim",  "",       "Jump",  "Slow_Glide",
                                       "Fast_Glide", "Strike_02", "Nibble", "Nibble"};

// The skeleton's animation of that index, null for none.
const CSkeletalAnimation* skeletalAnimation(const CSkeleton* skeleton, int animation) {
    if (!skeleton || animation < 0 || animation >= skeleton->animationCount) return nullptr;
    return &skeleton->animations[animation];
}

} // namespace

// --- the frame ----------------------------------------------------------------------------

void CFish::processAutonomy(float dt) {
    // Runs one frame of the fish. The root motion is saved first, then the character layer, the
    // animation, the timers and the controls run, and last the saved motion is turned into
    // displacement and rotation. While the soft body is active, the animation and root motion
    // steps are skipped.
    CDeformableModelInstance& model = modelInstance;
    // The turn allowed this frame. A turn animation sets it by the heading it produced itself;
    // otherwise it is 1.5 pi radians per second, about 0.157 radians for a frame of 1/30 second.
    if (isPlayingTurnAni())
        maxTurn = std::fabs(quat2euler_L2P(model.cancelledRotation).heading);
    else
        maxTurn = 1.5f * kPi * dt;
    // The root motion the animation produced last frame, before the character
    // layer starts the frame afresh.
    const CVector rootMove = model.cancelledMovement;
    const CQuat rootTurn = model.cancelledRotation;
    CCharacter::processAutonomy(dt);
    simUpdate();
    if (!isSoftBodyActive()) {
        // calcDisplacement sets the speed factor. It is used for one advance and put back to 1, so
        // a frame without a swim blend plays at normal speed.
        advanceAnimation(dt * animationSpeedFactor);
        animationSpeedFactor = 1.0f;
    }
    updateTimers(dt);
    processControls(dt);
    if (!isSoftBodyActive()) {
        if (getPosture() == 3) invalidateFloorHeight();
        // Takes both the movement saved at the start and what the model holds now. Clearing it
        // afterwards keeps the same movement from being saved and added again as next frame's
        // rootMove.
        displacement += rootMove + model.cancelledMovement;
        model.cancelledMovement = vzero;
        if (!landed) applyRootRotation(rootTurn);
        handleBite();
    }
}

// In a fight jump the animation owns the whole orientation, its heading counted from the facing at
// take-off. At other times it supplies the bank alone, mirrored when rollMirrored is set, and the
// fish keeps its own heading and pitch.
void CFish::applyRootRotation(const CQuat& rootTurn) {
    const CEulerAngles animation = quat2euler_L2P(rootTurn);
    const CEulerAngles own = orient.get();
    CEulerAngles next = own;
    if (fightJumping) {
        next.pitch = animation.pitch;
        next.bank = animation.bank;
        next.heading = animation.heading + jumpStartFacing;
        // aboveWater remembers the side of the surface from the previous call, so the drips start
        // once on leaving the water and the splash plays once on entering it.
        const bool above = pos.get().y > waterHeight();
        if (above && !aboveWater) playJump();
        if (!above && aboveWater) playSplash();
        aboveWater = above;
    } else {
        next.bank = rollMirrored ? -animation.bank : animation.bank;
    }
    setPosEulerAngles(nullptr, &next);
}

void CFish::updateTimers(float dt) {
    // In a menu level the glide and thrash timers stand still; the node timer and the character
    // layer's timers still run.
    if (!inMenuLevel()) {
        if (fishState == eFishStateSwim || fishState == eFishStateOther) {
            glideSwitchTimer -= dt;
            // Grows while the fish glides and shrinks while it swims. calcDisplacement reads it to
            // slow a fish that has glided for long.
            glideTime += glide ? dt : -dt;
        }
        if (fishState == eFishStateFight) thrashTimer -= dt;
    }
    // The character layer counts the node timer down as well: it runs at
    // twice the rate for a fish.
    aiNodeTimer -= dt;
    CCharacter::updateTimers(dt);
}

void CFish::processControls(float dt) {
    const int source = processControlOverride(dt);
    if (source == eControlAI)
        processAI(dt);
    else if (source == eControlAnimationSync)
        syncAnimation(dt);
}

void CFish::processAI(float dt) {
    if (!aiController) return;
    // The controller's timers run even when a current action keeps it from deciding anything this
    // frame.
    aiController->updateTimers(dt);
    if (processCurrentAction(dt)) return;
    aiController->process(dt);
    processAIControls(dt);
}

// True while the fish is dead, in a locked transition animation or jumping. processAI then neither
// runs the controller nor picks a navigation animation, so the one playing is not replaced from
// there.
bool CFish::processCurrentAction(float) {
    return getDeadState() != 0 || isPlayingLockedTransAni() || isJumping();
}

void CFish::processAIControls(float) {
    applyNavAnimation();
}

// --- choosing the animation ---------------------------------------------------------------

int CFish::motion(int slot) const {
    // Turns the unsigned "no animation" marker into -1, so callers can test for a negative index.
    const uint16_t a = motions.slots[slot];
    return a == kNoAnimation ? -1 : a;
}

void CFish::assignMotions() {
    // The old set is kept because channel 0 may still be tweening out of one of its animations;
    // needToUsePrevMotions looks it up there.
    previousMotions = motions;
    motions.reset();
    if (!modelInstance.hasSkeleton()) return;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    for (int i = 0; i < CAnimSetFish::kSlots; ++i) {
        const int a = skeleton->findAnimationByName(kMotionNames[i], nullptr);
        motions.slots[i] = a < 0 ? kNoAnimation : static_cast<uint16_t>(a);
    }
}

int CFish::getAni(int animation) {
    // Maps an animation number of the character info to the index stored for it, or -1 when there
    // is no info or the number is out of range.
    if (!charInfo || animation < 0 || animation >= charInfo->animationCount) return -1;
    return charInfo->animations[animation];
}

void CFish::setupNavAnimationTable() {
    // Entries that are never filled read as -1, so a model without a skeleton offers no navigation
    // animations.
    for (int16_t& a : navAnimations) a = -1;
    if (!modelInstance.hasSkeleton()) return;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 7; ++b)
            for (int c = 0; c < 2; ++c)
                for (int d = 0; d < 6; ++d) {
                    char name[64];
                    const char* last = d == 2 ? "TurnRight" : d == 3 ? "TurnLeft" : "";
                    std::snprintf(name, sizeof name, "%s%s", kNavFirstParts[a], last);
                    // The four indices are flattened with d running fastest. The name depends on a
                    // and d alone, so entries differing only in b or c hold the same animation.
                    // For example a = 1, b = 0, c = 0, d = 2 gives entry 86, "FastSwimTurnRight".
                    navAnimations[((a * 7 + b) * 2 + c) * 6 + d] =
                        static_cast<int16_t>(skeleton->findAnimationByName(name, nullptr));
                }
}

void CFish::setupStandAnimationTable() {
    for (int16_t& a : standAnimations) a = -1;
    if (!modelInstance.hasSkeleton()) return;
    standAnimations[0] =
        static_cast<int16_t>(modelInstance.getSkeletonPtr()->findAnimationByName("Idle", nullptr));
}

// The order of the tests is the priority: standing still beats a jump, a jump beats feeding, and
// feeding beats a turn. What is left is a swim or a glide. A motion the skeleton lacks falls back
// to animation 0, so the result is never negative.
int CFish::getNavAnimation() {
    const int classified = animationForControls(eNavSetForward);
    int chosen;
    if (classified == 0) {
        chosen = motion(eMotionIdle);
    } else if (fightJumping && fishState == eFishStateJump) {
        chosen = motion(eMotionJumpFirst + jumpAnimationChoice);
    } else if (hungry && fishState == eFishStateFeed) {
        chosen = motion(eMotionFeedSurface);
    } else if (classified == 1 || classified == 2) {
        chosen = motion(classified == 2 ? eMotionTurnR : eMotionTurnL);
        turnTimer = 0.5f;
    } else {
        chosen = motion(glide ? eMotionSlowGlide : eMotionSlowSwim);
    }
    return chosen < 0 ? 0 : chosen;
}

// A requested animation wins over the one chosen from the controls. A swim already playing on
// channel 0 is left alone; anything else goes to selectAnimation on each call.
void CFish::applyNavAnimation() {
    const int chosen = requestedAnimation >= 0 ? requestedAnimation : getNavAnimation();
    const int playing = modelInstance.channels[0].animation;
    if (needToBlendNavAni(chosen) && playing == chosen && chosen != motion(eMotionIdle)) return;
    selectAnimation(chosen, 0);
}

// True only while channel 0 is still tweening and the animation asked about is the one being left.
// The index must then be read against the old set, since the new set may give the same motion
// another number.
bool CFish::needToUsePrevMotions(int animation) {
    const CBlendChannel& channel = modelInstance.channels[0];
    if (!(channel.tween > 0.0f) || channel.previousAnimation != animation) return false;
    for (int slot : {eMotionIdle, eMotionSlowSwim, eMotionFastSwim}) {
        const uint16_t a = previousMotions.slots[slot];
        if (a != kNoAnimation && a == animation) return true;
    }
    return false;
}

// Tells whether an animation is one of the three swims. The answer decides whether
// applyNavAnimation leaves it running, whether getModelPoseFrame tries the blend and whether
// calcDisplacement computes the movement itself.
bool CFish::needToBlendNavAni(int animation) {
    if (animation < 0) return false;
    const CAnimSetFish& set = needToUsePrevMotions(animation) ? previousMotions : motions;
    for (int slot : {eMotionSlowSwim, eMotionFastSwim, eMotionFightSwim})
        if (set.slots[slot] != kNoAnimation && set.slots[slot] == animation) return true;
    return false;
}

// --- blending the swims -------------------------------------------------------------------

void CFish::getWalkRunBlendPct(float& slow, float& fast) {
    splitWalkRun(0.3f, 0.55f, slow, fast);
}

float CFish::filterWalkRunPct(float dt) {
    float slow, fast;
    getWalkRunBlendPct(slow, fast);
    // Only the slow weight is rate limited. The fast weight is its complement, so the two always
    // add up to 1: a slow weight of 0.7 leaves 0.3 for the fast swim.
    slowWeight = rateLimit(slow, 2.0f, slowWeight, dt);
    fastWeight = 1.0f - slowWeight;
    return fastWeight;
}

void CFish::getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) {
    // In dead state 2 nothing is written, so the pose keeps what the caller had in it.
    if (getDeadState() == 2) return;
    if (needToBlendNavAni(info.animation) && poseWalkRunBlend(instance, info)) return;
    IDeformableModelPoser::getModelPoseFrame(instance, info);
}

// Mixes the slow and fast swims into one pose. Each check that can return false comes before
// anything is written to the pose, so the caller can fall back on the ordinary poser.
bool CFish::poseWalkRunBlend(const CDeformableModelInstance& instance, const SGetPoseInfo& info) {
    const int slowSwim = motion(eMotionSlowSwim), fastSwim = motion(eMotionFastSwim);
    if (fastWeight == 0.0f || (info.animation != slowSwim && info.animation != fastSwim)) return false;
    const int partner = info.animation == slowSwim ? fastSwim : slowSwim;
    if (partner < 0 || !instance.hasSkeleton()) return false;
    const CSkeleton* skeleton = instance.getSkeletonPtr();
    const CSkeletalAnimation* own = skeletalAnimation(skeleton, info.animation);
    const CSkeletalAnimation* other = skeletalAnimation(skeleton, partner);
    if (!own || !other) return false;
    instance.getPoseFrameRaw(info);
    // One bone record per bone for the partner's pose, from the scratch stack.
    const int bytes = static_cast<int>(sizeof(SPoseBone)) * std::max(skeleton->boneCount, 1);
    // Scratch memory works as a stack: the pop below must give back the same number of bytes, and
    // a return added between the two would leave it out of balance.
    SPoseBone* partnerPose = static_cast<SPoseBone*>(pushScratchMemory(bytes));
    SGetPoseInfo partnerInfo = info;
    partnerInfo.animation = partner;
    partnerInfo.pose = partnerPose;
    // Puts the partner at the same share of its cycle, so that the tail beats line up. At frame 10
    // of a 31-frame swim, a partner of 16 frames is sampled at 10 * 15 / 30 = 5. An animation of
    // one frame has no span to divide by and uses frame 0.
    partnerInfo.frame = own->frameCount > 1 ? info.frame * static_cast<float>(other->frameCount - 1) /
                                                  static_cast<float>(own->frameCount - 1)
                                            : 0.0f;
    instance.getPoseFrameRaw(partnerInfo);
    // The fast swim carries the fast weight, whichever of the two is playing.
    const float towardPartner = partner == fastSwim ? fastWeight : 1.0f - fastWeight;
    // With a fast weight of 0.25 the tween is 0.25 while the slow swim plays and 0.75 while the
    // fast one does, so the mix stays the same when playback changes over.
    instance.tweenPoses(info.pose, partnerPose, towardPartner, info.boneSet);
    popScratchMemory(bytes);
    return true;
}

// --- displacement -------------------------------------------------------------------------

bool CFish::swimSpeed(int slot, SSwimSpeed& speed) {
    // Cleared first because calcDisplacement ignores the return value: a swim that is missing or
    // cannot be measured then counts with speed and duration 0.
    speed = SSwimSpeed();
    if (!modelInstance.hasSkeleton()) return false;
    const int animation = motion(slot);
    if (animation < 0) return false;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    const CSkeletalAnimation* a = skeletalAnimation(skeleton, animation);
    if (!a || a->frameCount < 2) return false;
    const float fps = a->getFPS(modelInstance.varContext, skeleton);
    if (!(fps > 0.0f)) return false;
    // Frames bound the intervals, so 31 frames at 30 per second last one second. The check for at
    // least two frames above keeps this from being 0, which the speeds below divide by.
    speed.duration = static_cast<float>(a->frameCount - 1) / fps;
    CVector move = vzero;
    CQuat turn;
    turn.identity();
    a->sumCanceledMovement(0.0f, static_cast<float>(a->frameCount - 1), &move, &turn, false,
                           modelInstance.varContext, skeleton);
    speed.forward = move.z / speed.duration;
    // Built from absolute values, so it is never negative; calcDisplacement supplies the backward
    // direction.
    speed.backward = (std::fabs(move.x) + std::fabs(move.z)) / speed.duration;
    return true;
}

// Returns 1 when the move was computed here from the swims' speeds, and 0 when the caller's move
// was merely scaled. The scaling at the end applies in both cases.
int CFish::calcDisplacement(float dt, CVector& move) {
    const int playing = modelInstance.channels[0].animation;
    const bool own = needToBlendNavAni(playing) || glide;
    if (own) {
        CVector direction(0.0f, 0.0f, 1.0f);
        // A fish that may not turn moves in the direction of the controls instead of along its
        // nose: x = 1 and z = 1 give a heading of pi / 4. Otherwise it moves straight ahead, or
        // straight back for a negative z.
        if (frameFlags & eFrameFlagNoTurning) {
            const float x = std::clamp(controls.x, -1.0f, 1.0f), z = std::clamp(controls.z, -1.0f, 1.0f);
            float heading;
            if (z == 0.0f)
                heading = x > 0.0f ? 0.5f * kPi : x < 0.0f ? -0.5f * kPi : 0.0f;
            else if (z < 0.0f && x == 0.0f)
                heading = kPi;
            else
                heading = std::atan2(x, z);
            direction = CVector(std::sin(heading), 0.0f, std::cos(heading));
        } else if (controls.z < 0.0f) {
            direction.z = -1.0f;
        }
        SSwimSpeed slow, fast;
        swimSpeed(eMotionSlowSwim, slow);
        swimSpeed(eMotionFastSwim, fast);
        const float forward = std::max(controls.z, 0.0f), backward = std::max(-controls.z, 0.0f);
        // Each swim contributes by its weight. Slow and fast forward speeds of 2 and 6 with
        // weights 0.75 and 0.25 give 3 at full forward control.
        const float speed = slowWeight * (slow.forward * forward + slow.backward * backward) +
                            fastWeight * (fast.forward * forward + fast.backward * backward);
        move = direction * (speed * dt);
        if (fastWeight > 0.0f) {
            const float amount = forward + backward;
            const float slowDuration = slow.duration * amount, fastDuration = fast.duration * amount;
            // Brings playback toward the length of the slow swim as the fast weight grows:
            // durations of 2 and 1 seconds at weight 0.5 give 1 + 0.5 * (2 - 1) = 1.5. With no
            // forward or backward control both durations are 0, and the test avoids the division.
            if (fastDuration > 0.0f)
                animationSpeedFactor = 1.0f + fastWeight * (slowDuration / fastDuration - 1.0f);
        }
        // A long glide loses way: after 1.5 seconds of glide time half the speed is left, and from
        // 1.95 seconds on it stays at 0.35.
        move = move * std::max(1.0f - glideTime / 3.0f, 0.35f);
    }
    // Pathfinding that was switched off comes back once the fish has no lure and is not a free
    // swimmer.
    if (aiController && aiController->pathfindingDisabled && !lure && !freeSwimmer)
        aiController->setDisablePathfindFlag(false);
    move = move * (2.5f * 1.5f);
    // Together with the factor of 3.75 above, a fighting fish that is not exhausted moves 11.25
    // times the base distance.
    if (aiController && aiController->getCurrentGoal(eGoalFight) && !exhausted) move = move * 3.0f;
    return own ? 1 : 0;
}

// --- procedural variables -----------------------------------------------------------------

bool CFish::findAnimationVariables(String& error) {
    // Cleared before the lookup so that no definition from an earlier skeleton survives.
    // processAnimationVariables tests only the flag, so the flag may be true only when all four
    // pointers are set.
    headingVar = bendVar = twistVar = dummyVar = nullptr;
    animationVariablesFound = false;
    const CSkeleton* skeleton = modelInstance.hasSkeleton() ? modelInstance.getSkeletonPtr() : nullptr;
    // The two arrays are matched by position and must keep the same order.
    const SAnimationVarDef** vars[] = {&headingVar, &bendVar, &twistVar, &dummyVar};
    const char* names[] = {"heading", "bend", "twist", "dummy"};
    for (int i = 0; i < 4; ++i) {
        *vars[i] = skeleton ? skeleton->getVariableDefByName(names[i]) : nullptr;
        if (!*vars[i]) {
            // The fish swims without them: a missing one turns them all off.
            error.printf("%s missing animation procedural variable %s", getName(), names[i]);
            headingVar = bendVar = twistVar = dummyVar = nullptr;
            return true;
        }
    }
    animationVariablesFound = true;
    return true;
}

namespace {

// current + rate * dt * (target - current), the target itself once rate * dt reaches 1.
float lagToward(float target, float rate, float current, float dt) {
    // Without the cut at 1 a long frame would overshoot: rate 16 with a step of 0.1 second gives
    // 1.6, past the target.
    const float k = rate * dt;
    return k >= 1.0f ? target : current + k * (target - current);
}

} // namespace

void CFish::processAnimationVariables(float dt) {
    if (!animationVariablesFound) return;
    // The heading bend builds up slowly, at rate 1, eases off at 8 when the target is smaller than
    // the current bend, and straightens at 16 when the target is 0.
    float headingRate = 1.0f;
    if (headingTarget == 0.0f)
        headingRate = 16.0f;
    else if (std::fabs(headingTarget) < std::fabs(headingCurrent))
        headingRate = 8.0f;
    headingCurrent = lagToward(headingTarget, headingRate, headingCurrent, dt);
    bendCurrent = lagToward(bendTarget, 1.0f, bendCurrent, dt);
    twistCurrent = lagToward(twistTarget, 4.0f, twistCurrent, dt);
    dummyValue = 0.0f;
    if (modelInstance.hasSkeleton()) {
        const int animation =
            requestedAnimation >= 0 ? requestedAnimation : modelInstance.channels[0].animation;
        const CSkeletalAnimation* a = skeletalAnimation(modelInstance.getSkeletonPtr(), animation);
        // The value is 0.5 only for an animation whose blend node has more than two inputs, and 0
        // for the rest.
        if (a && a->blendNode && a->blendNode->getAnimationInputCount() > 2) dummyValue = 0.5f;
    }
    CAnimationVarContext& context = modelInstance.varContext;
    context.set(headingVar, headingCurrent);
    context.set(bendVar, bendCurrent);
    context.set(twistVar, twistCurrent);
    context.set(dummyVar, dummyValue);
}

// --- animation signals and posture --------------------------------------------------------

void CFish::processAnimationSignal(const SAnimationEvent* event) {
    // Handles the signals a fish has its own answer to. Other kinds of event and unlisted values
    // go on to the character layer.
    if (!event || event->kind != SAnimationEvent::eSignal) return CCharacter::processAnimationSignal(event);
    switch (event->value) {
    case 200: {
        const CVector m = modelInstance.cancelledMovement;
        const float l = m.length();
        // Keeps only the direction of the root movement and gives it length 20: (0, 0, 2) becomes
        // (0, 0, 20). No movement gives a zero velocity instead of a division by zero.
        pendingVelocity = l > 0.0f ? m * (20.0f / l) : vzero;
        pendingVelocityFlag = true;
        return;
    }
    case 210:
        pendingVelocity = vzero;
        // The flag is set for the zero velocity too, which marks it as a value to apply rather
        // than as nothing pending.
        pendingVelocityFlag = true;
        return;
    case 400:
        if (aiNode) {
            releaseNode(false);
            // Clearing these flags keeps getNavAnimation from choosing the jump or the surface
            // feeding animation again after it has finished.
            if (fishState == eFishStateJump) fightJumping = false;
            if (fishState == eFishStateFeed) hungry = false;
        }
        return;
    // Taken and ignored here, so the character layer does not see it.
    case 410:
        return;
    default:
        CCharacter::processAnimationSignal(event);
    }
}

int CFish::getPosture() {
    // Posture 3 needs both the jump and an animation in the jump range. processAutonomy relies on
    // it to invalidate the floor height.
    return isJumping() && isInAniRange(eRangeJump) ? 3 : 2;
}

CVector CFish::getEyeWPos() {
    if (headBone >= 0 && modelInstance.hasSkeleton()) return getBoneWorldPos(headBone);
    return CCharacter::getEyeWPos();
}

bool CFish::findBones(char* error) {
    // A model without a skeleton counts as success. With one, both bones are required, and the
    // mouth is not looked up when the head is missing.
    if (!modelInstance.hasSkeleton()) return true;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    headBone = skeleton->findBoneByName(headBoneName, error);
    if (headBone < 0) return false;
    mouthBone = skeleton->findBoneByName(mouthBoneName, error);
    return mouthBone >= 0;
}

// --- where the fish may be ----------------------------------------------------------------

void CFish::setPos(const CVector* p, const CMatrix* o) {
    // With no position there is nothing to keep in bounds, so only the orientation is passed on.
    if (!p) return CCharacter::setPos(p, o);
    // A landed fish is placed by the hand that holds it (without an
    // orientation, in the one it has).
    if (landed) return holdInHand(*p, o ? *o : dirMat);
    // Until set up the fish has no size to keep clear of the surface, the
    // bottom and obstacles with: it goes where it is put.
    if (!setUp) return CCharacter::setPos(pinned ? nullptr : p, o);
    CVector to = *p;
    const float water = waterHeight();
    const float radius = getCollisionRadius();
    const bool jumpApproach = onJumpApproach();
    CActor* hero = gHeroList[0];
    if (exhausted) {
        // An exhausted fish is kept at least 1 below the surface.
        to.y = std::min(to.y, water - 1.0f);
    } else if (fishState == eFishStateFight && !fightJumping) {
        if (hero) {
            const CVector facing = hero->dirMat.xformB2I(CVector(0.0f, 0.0f, 1.0f));
            CVector flat(facing.x, 0.0f, facing.z);
            const float fl = flat.length();
            if (fl > 0.0f) {
                flat = flat * (1.0f / fl);
                const CVector mark = hero->pos.get() + flat * 15.0f;
                CVector fromMark = to - mark;
                fromMark.y = 0.0f;
                // The mark lies 15 ahead of the hero. A fighting fish on the near side of it takes
                // the hero's orientation: with the hero at the origin facing +z, a target at z =
                // 12 is 3 short of the mark and does.
                if (fromMark * flat < 0.0f) o = &hero->dirMat;
            }
        }
        // Keeps the body a radius off the bottom: a depth of 10 and a radius of 0.5 hold y at -9.5
        // or above.
        if (gWater) to.y = std::max(to.y, -gWater->findWaterDepthAtLocation(to.x, to.z) + radius);
    }
    // The ordinary ceiling is 1.5 radii under the surface, so a radius of 0.4 stops the fish 0.6
    // down. It comes after the bottom limit and therefore wins where the water is too shallow for
    // both.
    if (!(fightJumping || jumpApproach || exhausted || inMenuLevel() || fishState == eFishStateLure)) {
        to.y = std::min(to.y, water - 1.5f * radius);
    } else if (aiController && aiController->getCurrentGoal(eGoalLure)) {
        // Taking the lure the fish may come up to the goal's ceiling, and
        // breaks the surface when it nears it.
        to.y = std::min(to.y, getLureGoalCeiling());
        if (to.y > water - 0.5f * radius) playTopwaterStrikeSplash();
    }
    // On the approach to a jump half the body length must stay under water, in addition to the
    // limits above.
    if (jumpApproach) to.y = std::min(to.y, water - 0.5f * length());

    stoppedByObstacle = false;
    const CVector from = pos.get();
    const CVector move = to - from;
    const float moveLength = move.length();
    if (moveLength > 0.0f && gPortalSet) {
        // A short step still looks ahead by at least 1, or by 1.25 radii for a bitten fish, so a
        // wall is noticed before the fish touches it. A step of 0.2 is stretched five times. The
        // test for a length above 0 protects the division.
        const float reach = std::max(moveLength, bitten ? 1.25f * radius : 1.0f);
        CCollisionInfo q;
        q.setupRay(from, from + move * (reach / moveLength));
        q.sourceActor = this;
        q.ignoreActor(this);
        q.ignoreActorType("CSnagVol");
        if (gPortalSet->collisionDetection(q)) {
            stoppedByObstacle = true;
            const CVector normal = q.getResult()->normal;
            if (bitten && backsIntoWall(move, normal)) {
                // The cross product with the vertical gives a level direction along the wall: the
                // normal (0, 0, 1) gives one along x. It is flipped when it leads away from the
                // hero, so the fish slides toward him.
                CVector slide = CVector(0.0f, 1.0f, 0.0f).crossProduct(normal);
                if (hero && slide * (hero->pos.get() - from) < 0.0f) slide = slide * -1.0f;
                const CVector slid = from + slide;
                return CCharacter::setPos(&slid, o);
            }
        }
    }
    // Passing no position keeps the fish where it is while it can still turn.
    if (pinned || stoppedByObstacle) return CCharacter::setPos(nullptr, o);
    CCharacter::setPos(&to, o);
}

// True when the fish moves into the wall with its tail toward it: both the reverse of its move and
// its facing must lie within 45 degrees of the wall's normal. Moving along -z against a normal of
// +z while facing +z qualifies.
bool CFish::backsIntoWall(const CVector& move, const CVector& normal) {
    const float quarter = 0.25f * kPi;
    const float wall = std::atan2(normal.x, normal.z);
    const float back = std::atan2(-move.x, -move.z);
    const float facing = orient.get().heading;
    // The differences are wrapped because headings of 3.1 and -3.1 are nearly the same direction,
    // though they subtract to 6.2.
    return std::fabs(wrapPi(wall - back)) <= quarter && std::fabs(wrapPi(wall - facing)) <= quarter;
}

void CFish::holdInHand(const CVector& at, const CMatrix& orientation) {
    CXForm tagToBody;
    float weight = 0.0f;
    // Without a skeleton or this tag there is no point to hold the fish by, and it stays where it
    // was.
    if (!modelInstance.hasSkeleton() || !modelInstance.getTagToBodyMatrix("LrgClaim", &tagToBody, &weight))
        return;
    // The tag goes where the hand is: the fish to the transform it is given
    // times the inverse of the tag's own (without its scale). The fish's own
    // place plays no part, or each placing would move it on by the tag's
    // offset and the held fish would slide away from the hand.
    tagToBody.noScale();
    CXForm here;
    here.setupLocalToParent(at, orientation);
    const CXForm placed = inverse(tagToBody) * here;
    const CVector p = placed.extractPos_L2P();
    CMatrix m;
    placed.extractDirMatrix_L2P(&m);
    CCharacter::setPos(&p, &m);
}

// --- drawing ------------------------------------------------------------------------------

void CFish::poseModel() {
    // While the soft body is active the bones are left as they are, since posing to the animation
    // would overwrite them.
    if (isSoftBodyActive() || !modelInstance.hasSkeleton()) return;
    modelInstance.poseToAnimation();
    modelInstance.setBoneScale(0,
                               CVector(attributes.modelScale, attributes.modelScale, attributes.modelScale));
}

CDisplayListNode* CFish::addToDisplayList(CDisplayList& list) {
    if (isCulled()) return nullptr;
    CDisplayListNode* node = CCharacter::addToDisplayList(list);
    if (node) node->flags = (node->flags & ~2) | 1 | 0x2000;
    return node;
}

bool CFish::isCulled() const {
    // A fish at or above the surface is drawn at any distance, and so is every fish when there is
    // no main view to measure from.
    if (!gMainView || pos.get().y >= waterHeight()) return false;
    const CVector d = pos.get() - gMainView->position;
    // The product of the vector with itself is its squared length, so the limit is a straight
    // distance of 80: a fish 60 away on two axes is about 85 off and is not drawn.
    return std::sqrt(d * d) > 80.0f;
}
