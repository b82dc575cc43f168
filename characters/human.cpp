// Humans: set-up and spawn, the frame's autonomy and control dispatch, the AI
// step, the walk/run filter, posing, signals, getting up and dying.

#include "characters/human.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "animation/character_info.h"
#include "characters/ai_controller_base.h"
#include "characters/ainode.h"
#include "core/mathutil.h"
#include "core/run.h"
#include "entity/game_base.h"
#include "entity/gamesys.h"
#include "entity/veska.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/softbody.h"

// The registry entry below keeps the address of this variable, so it has to outlive the entry.
int CHuman::fileVersion = 1;
// No creation function: no level places a bare human.
CEntityClassType CHuman::registryEntry("CHuman", nullptr, &CHuman::fileVersion, 1, &CCharacter::registryEntry,
                                       sizeof(CHuman));

// Everything looked up later starts as "none": -1 for part, bone and tag indices, kNone for the
// 16-bit animation tables. Later code tests for these values, so a zero left here would pass for a
// valid index.
CHuman::CHuman() {
    std::fill(std::begin(partIndices), std::end(partIndices), -1);
    std::fill(std::begin(boneIndices), std::end(boneIndices), -1);
    std::fill(std::begin(tagIndices), std::end(tagIndices), -1);
    std::fill(std::begin(hurtAnimations), std::end(hurtAnimations), kNone);
    std::fill(std::begin(navAnimationTable), std::end(navAnimationTable), kNone);
    std::fill(std::begin(standAnimationTable), std::end(standAnimationTable), kNone);
    charInfoFilename = "ranger.cit";
    collisionRadius = kCollisionRadius;
    collisionHeight = kCollisionHeight;
    hitPoints = maxHitPoints = 100.0f;
    allocCarryHandList(kCarryHands);
}

CHuman::~CHuman() {
    // The pointer is cleared before the base class destructor runs, so that destructor finds no
    // controller.
    aiController = nullptr;
}

void CHuman::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    // Naming CCharacter as the parent ties the script class to the methods exported for
    // characters.
    VeskaVirtualMachine::exportClass("CHuman", "CCharacter", -1);
}

// --- set-up and spawn ------------------------------------------------------------------------

bool CHuman::buildPartTree(String& error) {
    // Defaults first, then the search for the parts, then the character variant's overrides. The
    // overrides must come last or setupPartInfo would replace them.
    setupPartInfo();
    if (!findParts(error)) return false;
    if (!charInfoVariant) return true;
    // Bounded by both the variant's list and the size of partInfos, so surplus entries of a longer
    // list are ignored.
    for (int i = 0; i < charInfoVariant->parts.count && i < kMaxPartInfos; ++i) {
        const CCharacterInfoVariant::SPartInfo& part = charInfoVariant->parts[i];
        // Only entries with the lowest flag bit set override the bleed and effect types; the
        // others keep what setupPartInfo gave them.
        if (!(part.flags & 1)) continue;
        partInfos[i].bleedType = static_cast<EBleedType>(part.bleedType);
        partInfos[i].fxType = static_cast<EPartFxType>(part.effectType);
    }
    return true;
}

// Each stage builds on the one before: the base set-up, a first pose, the part tree, the bones,
// and then the hands, which need the part indices. A failure stops set-up with the reason in
// error.
bool CHuman::setup(String& error, CStrList& warnings) {
    if (!CCharacter::setup(error, warnings)) return false;
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (model && model->hasSkeleton()) {
        // The model is put into animation 0 and posed before parts and bones are looked up.
        model->setAnimation(0, 0.0f, 0.0f, 0);
        model->poseToAnimation();
    }
    if (!buildPartTree(error)) return false;
    char message[256] = {};
    if (!findBones(message)) {
        error += message;
        return false;
    }
    // The additive torso channel is added only if the bone was found, since -1 is no valid root
    // for a channel.
    if (model && model->hasSkeleton() && boneIndices[eBoneTorso] >= 0)
        model->addChannel(1.0f, boneIndices[eBoneTorso], "torso", eChannelAdditive);
    initializeCarryHandInformation();
    poiseStage = 0;
    poiseBlendTime = 0.0f;
    softBodyAnimationTimer = 0.0f;
    return true;
}

// Decides which tag each hand carries by. A held actor names its own tag; an empty hand 0 or 1
// gets the right or left hand; empty hands from 2 on keep the tag they had.
void CHuman::initializeCarryHandInformation() {
    const char* const defaults[] = {"R_hand", "L_hand"};
    for (int hand = 0; hand < carryHandCount; ++hand) {
        CActor* held = carryHands[hand].carriedActor;
        if (held)
            std::snprintf(carryHands[hand].carryTagName, SCarryHand::kTagSize, "%s",
                          held->getTagNameForCarryHand(hand));
        else if (hand < static_cast<int>(std::size(defaults)))
            std::snprintf(carryHands[hand].carryTagName, SCarryHand::kTagSize, "%s", defaults[hand]);
    }
    // The part indices are copied here, so this must run again after buildPartTree has found the
    // parts; setup and spawn both do so.
    if (carryHandCount > 0) carryHands[0].partIndex = partIndices[ePartRightHand];
    if (carryHandCount > 2) carryHands[2].partIndex = partIndices[ePartCarryHand2];
}

void CHuman::spawn(const CVector& p, const CEulerAngles& o) {
    CCharacter::spawn(p, o);
    DynamicString error;
    // Unlike in setup, a failure here ends the program with the message, because spawn has no way
    // to report an error.
    if (!buildPartTree(error)) GTFO("Can't spawn %s.  %s", getName(), error.c_str());
    // Held objects are dropped before the carry tags and the motions are chosen, as both depend on
    // what the hands hold.
    for (int hand = 0; hand < carryHandCount; ++hand)
        if (carryHands[hand].carriedActor) dropObjectNow(hand, nullptr);
    if (CDeformableModelInstance* model = getDFMInstancePtr(); model && model->hasSkeleton())
        model->setAnimation(0, 0.0f, 0.0f, 0);
    initializeCarryHandInformation();
    assignMotions();
}

// --- the frame -------------------------------------------------------------------------------

void CHuman::processAutonomy(float dt) {
    // Runs one frame in a fixed order: base work and physics, animation, timers, control, then
    // gravity and root motion. The controls thus see this frame's animation position and already
    // reduced timers.
    CCharacter::processAutonomy(dt);
    simUpdate();
    if (!isSoftBodyActive()) advanceAnimation(dt * animationSpeedScale);
    // The speed scale lasts for one frame only; whoever wants slower or faster animation must set
    // it again each frame.
    animationSpeedScale = 1.0f;
    updateTimers(dt);
    processControls(dt);
    // Tested again because control may have changed the state since the first test. A soft body
    // moves the actor by itself, so gravity and root motion are skipped.
    if (isSoftBodyActive()) return;
    // Animations marked as free of gravity hold the human still instead of letting it fall.
    if (isInAniRange(eRangeNoGravity))
        keepStillFlag = 1;
    else
        addGravity(kGravityFactor, dt);
    if (getPosture() == ePostureAirborne) invalidateFloorHeight();
    if (CDeformableModelInstance* model = getDFMInstancePtr()) {
        // The movement taken out of the animation is handed over to the displacement, then zeroed
        // so that the next frame doesn't add it twice.
        displacement += model->cancelledMovement;
        model->cancelledMovement = CVector(0.0f, 0.0f, 0.0f);
    }
    filterStrafeHistory(dt);
}

// Remembers strafing for as long as the blend on channel 0 lasts. Without the latch,
// getModelPoseFrame would switch the outgoing animation to the walk/run blend as soon as the flag
// drops.
void CHuman::filterStrafeHistory(float) {
    if (frameFlags & eFrameFlagNoTurning) {
        strafingLatch = true;
        return;
    }
    const CDeformableModelInstance* model = getDFMInstancePtr();
    const float transition = model ? model->channels[0].tween : 0.0f;
    if (strafingLatch && transition <= 0.0f) strafingLatch = false;
}

// Picks the one source that drives the human this frame. An active soft body comes before every
// other source.
void CHuman::processControls(float dt) {
    if (isSoftBodyActive()) {
        processSoftBodySim(dt);
        return;
    }
    switch (processControlOverride(dt)) {
    case eControlAI:
        processAI(dt);
        break;
    case eControlLocalPlayer:
        // processCurrentAction runs first, as part of the argument. The player's controls are
        // called even during an action, with false telling them that the human is busy.
        processPlayerControls(dt, !processCurrentAction(dt));
        break;
    case eControlScriptWalk:
        // A script walk uses the same movement step as the AI but skips the controller, so it
        // works for a human without one.
        processAIControls(dt);
        break;
    case eControlAnimationSync:
        syncAnimation(dt);
        break;
    case eControlFollowSpline:
        processFollowSpline(dt);
        break;
    default: // script animations and cinematics drive themselves
        break;
    }
}

void CHuman::processAI(float dt) {
    // While enemies may not attack, the human just stands: neither the current action nor the
    // controller's timers advance.
    if (gGameBase && !gGameBase->allowEnemyAttack) {
        selectAnimation(getStandAnimation(), 0);
        return;
    }
    // Called before the controller test, so a human without a controller can still get up.
    const bool busy = processCurrentAction(dt);
    if (!aiController) return;
    // The controller's timers run even while an action keeps it from deciding anything, so its
    // delays don't stretch with the length of animations.
    aiController->updateTimers(dt);
    if (busy) return;
    aiController->process(dt);
    processAIControls(dt);
}

// Answers true when something already under way owns the frame and no new decision may be made:
// death, a soft body, a locked transition, being hurt, jumping, dodging or getting up.
bool CHuman::processCurrentAction(float) {
    if (getDeadState() != 0 || isSoftBodyActive() || isPlayingLockedTransAni() || isPlayingHurtAni() ||
        isJumping() || isDodging())
        return true;
    if (isPlayingGetUpAni()) {
        const CDeformableModelInstance* model = getDFMInstancePtr();
        // The attempt is repeated each frame within the waiting range, because processGetUp may
        // return without starting anything when a neighbour is too close.
        if (model && model->isInRange("waitingToGetUp", 0)) processGetUp();
        return true;
    }
    return false;
}

void CHuman::updateTimers(float dt) {
    CCharacter::updateTimers(dt);
    // Timers stop at zero instead of going negative: with 0.02 left and a frame of 0.03 the result
    // is 0. Other code can therefore test them with "> 0".
    poiseBlendTime = std::max(0.0f, poiseBlendTime - dt);
    softBodyAnimationTimer = std::max(0.0f, softBodyAnimationTimer - dt);
}

// --- walking and running ---------------------------------------------------------------------

void CHuman::getWalkRunBlendPct(float& walk, float& run) {
    splitWalkRun(kWalkPct, kRunPct, walk, run);
}

// Moves the walk share towards its target by at most kWalkRunRate * dt, so the blend doesn't jump.
// With a step of 0.2, a share of 1.0 heading for 0.0 becomes 0.8 and the run weight 0.2. dt must
// not be negative, or the clamp bounds would be reversed.
float CHuman::filterWalkRunPct(float dt) {
    float walk = 0.0f, run = 0.0f;
    getWalkRunBlendPct(walk, run);
    const float step = kWalkRunRate * dt;
    filteredWalkPct += std::clamp(walk - filteredWalkPct, -step, step);
    // The run weight is derived from the filtered walk share and not from the run value computed
    // above, which keeps the two adding up to 1.
    runBlendWeight = 1.0f - filteredWalkPct;
    return filteredWalkPct;
}

// The vector is left untouched; the return value only tells whether channel 0 plays a walk or run
// entry. Without a model the animation is -1, which answers 0.
int CHuman::calcDisplacement(float, CVector&) {
    // The walking speed would come from the walk and run entries' root motion;
    // with no entries the animation's own root motion moves the human.
    return needToBlendNavAni(getDFMInstancePtr() ? getDFMInstancePtr()->channels[0].animation : -1) ? 1 : 0;
}

// --- the motion sets -------------------------------------------------------------------------

int CHuman::getStandAnimation() {
    // Each stance owns two neighbouring entries, one for each carry type: stance 3 with carry type
    // 1 reads entry 7. Callers get -1 both for an index out of range and for an empty entry.
    const int index = getStanceType() * 2 + getCarryItemType();
    if (index < 0 || index >= kStandAnimations) return -1;
    const uint16_t a = standAnimationTable[index];
    return a == kNone ? -1 : a;
}

// Rebuilds the motion set from stance and carried item, and must run whenever either changes. The
// lying and get-up slots are not written here.
void CHuman::assignMotions() {
    // The old set is kept because a blend may still be leaving one of its animations. Only one set
    // is remembered, so two calls in a row lose the older one.
    previousMotions = currentMotions;
    const int stance = getStanceType(), carry = getCarryItemType();
    auto nav = [&](int gait, int direction) -> uint16_t {
        // The table is nested as gait, stance, carry type, direction. Gait 1, stance 2, carry 1,
        // direction 3 gives ((7 + 2) * 2 + 1) * 6 + 3 = 117. An index outside the table yields
        // kNone.
        const int index = ((gait * 7 + stance) * 2 + carry) * 6 + direction;
        return index >= 0 && index < kNavAnimations ? navAnimationTable[index] : kNone;
    };
    const int stand = getStandAnimation();
    currentMotions.slots[eMotionStand] = stand < 0 ? kNone : static_cast<uint16_t>(stand);
    for (int direction = 0; direction < 6; ++direction) {
        currentMotions.slots[eMotionWalk + direction] = nav(0, direction);
        currentMotions.slots[eMotionRun + direction] = nav(1, direction);
    }
    // Turning is the third gait of the table, where the first two directions stand for right and
    // left.
    currentMotions.slots[eMotionTurnRight] = nav(2, 0);
    currentMotions.slots[eMotionTurnLeft] = nav(2, 1);
}

int CHuman::getNavAnimation() {
    // Stand, walk or turn by the movement codes of the frame; an entry that is
    // none starts animation 0.
    uint16_t entry = currentMotions.slots[eMotionStand];
    // With turning disabled, neither the turn nor the walk entry is considered and the stand entry
    // remains.
    if (!(frameFlags & eFrameFlagNoTurning)) {
        // A turn animation is only for turning on the spot; with any forward movement the walk
        // entry wins, whatever the heading change.
        if (deltaHeading != 0.0f && getMovementPct() <= 0.0f) {
            navigationHoldTime = 0.5f;
            entry = currentMotions.slots[deltaHeading > 0.0f ? eMotionTurnRight : eMotionTurnLeft];
        } else if (getMovementPct() > 0.0f) {
            entry = currentMotions.slots[eMotionWalk];
        }
    }
    return entry == kNone ? 0 : entry;
}

// Tells which set an animation should be looked up in. The previous set counts only while channel
// 0 is still blending out of this very animation. The result refers to a member, so it changes
// with the next assignMotions.
const CAnimSet& CHuman::needToUsePrevMotions(int animation) const {
    const CDeformableModelInstance* model = const_cast<CHuman*>(this)->getDFMInstancePtr();
    if (!model || model->channels[0].tween <= 0.0f || model->channels[0].previousAnimation != animation)
        return currentMotions;
    // These are the slot numbers searched in the previous set; an animation found in none of them
    // is judged by the current set.
    static constexpr int kShared[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                      11, 12, 14, 15, 16, 17, 55, 64, 73, 83, 84};
    for (int entry : kShared)
        if (previousMotions.slots[entry] != kNone && previousMotions.slots[entry] == animation)
            return previousMotions;
    return currentMotions;
}

bool CHuman::needToBlendNavAni(int animation) {
    if (animation < 0) return false;
    const CAnimSet& set = needToUsePrevMotions(animation);
    // Standing is tested first, so an animation used for both standing and walking counts as
    // standing and is not blended.
    if (set.slots[eMotionStand] == animation) return false;
    // Scans from the first walk slot to the last of the six run directions, which relies on the
    // walk slots being numbered before the run slots.
    for (int entry = eMotionWalk; entry <= eMotionRun + 5; ++entry)
        if (set.slots[entry] != kNone && set.slots[entry] == animation) return true;
    return false;
}

// Asks whether the animation has the range at its start, not at the frame being played. The
// const_cast is needed because getDFMInstancePtr is not const, though nothing is changed here.
bool CHuman::hasRange(int animation, int range) const {
    const CDeformableModelInstance* model = const_cast<CHuman*>(this)->getDFMInstancePtr();
    return model && model->getModelPtr() && model->isInRange(animation, 0.0f, range) != nullptr;
}

bool CHuman::needToBlendAimAni(int animation, float) {
    return hasRange(animation, aniRanges[eRangeAimed]) || hasRange(animation, aniRanges[eRangeRecoil]) ||
           hasRange(animation, aniRanges[eRangeFiring]);
}

// --- posing ----------------------------------------------------------------------------------

void CHuman::getModelPoseFrame(const CDeformableModelInstance& model, const SGetPoseInfo& query) {
    // A dead human gets no pose from here.
    if (getDeadState() != 0) return;
    // A blend that succeeds finishes the pose; one that declines leaves the
    // default posing, given once.
    bool posed = false;
    if (needToBlendNavAni(query.animation)) {
        const CBlendChannel& c = model.channels[0];
        // Strafing holds for the frame's flag, or for the animation being blended out while the
        // latch set by filterStrafeHistory is still on.
        const bool strafing = (frameFlags & eFrameFlagNoTurning) ||
                              (strafingLatch && c.tween > 0.0f && c.previousAnimation == query.animation);
        if (strafing ? poseStrafingBlend(query) : poseWalkRunBlend(query)) return;
        IDeformableModelPoser::getModelPoseFrame(model, query);
        posed = true;
    }
    if (needToBlendAimAni(query.animation, query.frame)) {
        if (poseAimingBlend(query)) return;
        if (!posed) IDeformableModelPoser::getModelPoseFrame(model, query);
        posed = true;
    }
    const int animation = query.animation;
    // Both sets are checked because during a change of motions the outgoing stand animation is
    // posed too, and it is no longer in the current set.
    const bool stand =
        (currentMotions.slots[eMotionStand] != kNone && currentMotions.slots[eMotionStand] == animation) ||
        (previousMotions.slots[eMotionStand] != kNone && previousMotions.slots[eMotionStand] == animation);
    if (stand && poseLookAtBlend(query)) return;
    if (!posed) IDeformableModelPoser::getModelPoseFrame(model, query);
}

bool CHuman::poseAimingBlend(const SGetPoseInfo& query) {
    float up = 0.0f, down = 0.0f, left = 0.0f, right = 0.0f;
    return getAimingBlendPct(query.animation, up, down, left, right);
}

bool CHuman::poseWalkRunBlend(const SGetPoseInfo&) {
    // The run partner of a walk entry; the sets hold none.
    return false;
}

bool CHuman::poseLookAtBlend(const SGetPoseInfo&) {
    // Entries 83 and 84 would be mixed in by the look's yaw; the sets hold none.
    return false;
}

// Leaves the skeleton alone while a soft body is active, so the animation's pose doesn't overwrite
// it.
void CHuman::poseModel() {
    if (isSoftBodyActive()) return;
    if (CDeformableModelInstance* model = getDFMInstancePtr(); model && model->hasSkeleton())
        model->poseToAnimation();
}

// --- signals ---------------------------------------------------------------------------------

void CHuman::processAnimationSignal(const SAnimationEvent* event) {
    // Only signals are handled here; other kinds of event, and null, go to the base class
    // unchanged.
    if (!event || event->kind != SAnimationEvent::eSignal) {
        CCharacter::processAnimationSignal(event);
        return;
    }
    switch (event->value) {
    case eSignalFootstep:
    case eSignalFootstepToo:
        handleFootSteps(event->value, boneIndices[eBoneFoot0 + 2], boneIndices[eBoneFoot0 + 3],
                        boneIndices[eBoneFoot0], boneIndices[eBoneFoot0 + 1]);
        break;
    // Only a request is recorded here, with the movement of the animation, brought to the length
    // kSignalLaunch, as its second vector. Without a model that vector is zero.
    case eSignalSoftBodyLaunch: {
        const CDeformableModelInstance* model = getDFMInstancePtr();
        softBodyRequest = true;
        softBodyRequestVectors[0] = CVector(0.0f, 0.0f, 0.0f);
        softBodyRequestVectors[1] =
            model ? setLength(model->cancelledMovement, kSignalLaunch) : CVector(0, 0, 0);
        break;
    }
    case eSignalSoftBody:
        softBodyRequest = true;
        softBodyRequestVectors[0] = softBodyRequestVectors[1] = CVector(0.0f, 0.0f, 0.0f);
        break;
    // Lets the AI node the human is using choose what comes next. A negative answer means there is
    // nothing more to play, and the node is released.
    case eSignalNodeNextAnimation:
        if (aiNode) {
            const int next = aiNode->getNextAni();
            if (next >= 0)
                selectAnimation(next, 0);
            else
                releaseNode(true);
        }
        break;
    // The node is notified even when the event carries no "eventName"; it then gets an empty
    // string. Longer names are cut to the buffer.
    case eSignalNodeEvent:
        if (aiNode) {
            char eventName[kNodeEventNameSize] = {};
            if (const char* text = event->userData.getString("eventName"))
                std::snprintf(eventName, sizeof eventName, "%s", text);
            aiNode->animationSignalNotify(this, eventName);
        }
        break;
    case eSignalStand:
        selectAnimation(getStandAnimation(), 0);
        break;
    default:
        CCharacter::processAnimationSignal(event);
        break;
    }
}

// --- the body --------------------------------------------------------------------------------

int CHuman::getPosture() {
    // A jump counts as airborne only within its gravity-free range, so take-off and landing frames
    // outside it fall through to the tests below.
    if (isJumping() && isInAniRange(eRangeNoGravity)) return ePostureAirborne;
    if (isPlayingGetUpAni()) return ePostureLying;
    return ePostureUpright;
}

// A lying human gets a capsule along its body's z axis instead of the upright one. With a height
// of 1.8 and a radius of 0.3, half is 0.6: the ends lie at z = 0.6 and -0.6, and the rounded caps
// bring the length back to 1.8.
void CHuman::getCapsule(CVector* a, CVector* b, float* radius) {
    if (getPosture() != ePostureLying) {
        CCharacter::getCapsule(a, b, radius);
        return;
    }
    const float r = collisionRadius, half = 0.5f * collisionHeight - r;
    *a = b2w(CVector(0.0f, r + 0.2f, half));
    *b = b2w(CVector(0.0f, r + 0.2f, -half));
    *radius = r;
}

bool CHuman::collideWithMe(CCollisionInfo& info) {
    return CCharacter::collideWithMe(info);
}

// Uses the animated eye bone if the skeleton has one, and otherwise the character's general eye
// position. The index is checked because -1 means that no such bone was found.
CVector CHuman::getEyeWPos() {
    CDeformableModelInstance* model = getDFMInstancePtr();
    const int eye = boneIndices[eBoneEye];
    if (model && model->hasSkeleton() && eye >= 0 && eye < model->boneCount)
        return b2w(model->getBoneOrgInBodySpace(eye));
    return CCharacter::getEyeWPos();
}

// Fills in body-space points for aiming at this human. The caller's array needs room for four: up
// to three bones and the centre of the bounding box, which is always added, so the count is at
// least 1.
int CHuman::getAimPointList(CVector* points) {
    CDeformableModelInstance* model = getDFMInstancePtr();
    int count = 0;
    if (model && model->hasSkeleton()) {
        const struct {
            int part, bone;
        } kAimed[] = {{ePartUpperBody, eBoneUpperBody}, {ePartTorso, eBoneTorso}, {ePartHead, eBoneNeck}};
        for (const auto& a : kAimed) {
            const int part = partIndices[a.part], bone = boneIndices[a.bone];
            // A part whose status is zero offers no aim point, nor does one whose part or bone was
            // never found.
            if (part >= 0 && part < model->getPartCount() && model->getPartStatus(part) && bone >= 0 &&
                bone < model->boneCount)
                points[count++] = model->getBoneOrgInBodySpace(bone);
        }
    }
    points[count++] = (boundingBox.min + boundingBox.max) * 0.5f;
    return count;
}

// Groups the part numbers into a few identifiers: part 2 gives 3, part 5 gives 4, part 8 gives 2.
// Numbers outside 0 to 11, including -1 for no part, give 0.
int CHuman::identifierForPart(int part) {
    if (part >= 0 && part <= 3) return 3;
    if (part >= 4 && part <= 6) return 4;
    if (part >= 7 && part <= 10) return 2;
    return part == 11 ? 5 : 0;
}

int CHuman::getClothFidelity() {
    // The variants of this game's character files carry no cloth fidelity.
    return 0;
}

void CHuman::updateAimDir() {
    // Forward is the body's z axis, turned into inertial space.
    aimDirection = b2i(CVector(0.0f, 0.0f, 1.0f));
}

// With character info the number is translated through its table; without it the base class
// answers.
int CHuman::getAni(int animation) {
    return charInfo ? charInfo->getAnimation(animation) : CCharacter::getAni(animation);
}

// Derives the soft body's file name from the model's: "models/guard.abc" becomes "guard.sbs". The
// buffer is static and shared by all humans, so the result must be used or copied before the next
// call.
const char* CHuman::getSoftBodyFilename() {
    static char name[CDeformableModelInstance::kMaxNameLength + 1];
    const CDeformableModelInstance* model = getDFMInstancePtr();
    const char* file = model && model->getModelName() ? model->getModelName() : "";
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '\\' || *p == '/') base = p + 1;
    const char* dot = nullptr;
    // The search for the last dot starts after the folders, so a dot in a folder name isn't taken
    // for the extension.
    for (const char* p = base; *p; ++p)
        if (*p == '.') dot = p;
    const int length = dot ? static_cast<int>(dot - base) : static_cast<int>(std::strlen(base));
    // The 5 leaves room for ".sbs" and the terminating zero, so a long name is cut before the
    // extension instead of losing it.
    std::snprintf(name, sizeof name, "%.*s.sbs", std::min(length, static_cast<int>(sizeof name) - 5), base);
    return name;
}

// --- actions ---------------------------------------------------------------------------------

bool CHuman::holsterWeapon(bool holster) {
    weaponHolstered = holster;
    // Hand 2 is where the weapon is kept while holstered, so one swap serves both putting it away
    // and drawing it.
    if (carryHandCount > 2) std::swap(carryHands[0].carriedActor, carryHands[2].carriedActor);
    stopFiring();
    // Comes after the swap, because the motions are chosen by what is carried.
    assignMotions();
    return true;
}

// The blend time is renewed even if the stage stays the same. The motions are rebuilt only on a
// real change, so a repeated call doesn't push the previous set out of memory.
void CHuman::setGunPoiseStage(int stage, float blendTime) {
    poiseBlendTime = blendTime;
    if (stage == poiseStage) return;
    poiseStage = stage;
    assignMotions();
}

void CHuman::clearPendingAction() {
    CCharacter::clearPendingAction();
    // Giving up the pending action lowers stage 2 to stage 1, over a blend time of 2 seconds.
    if (poiseStage == 2) setGunPoiseStage(1, 2.0f);
}

void CHuman::beginCinematControl() {
    CCharacter::beginCinematControl();
    // Channels are cleared on entry here and on exit in endCinematControl, so no blend carries
    // over between the cinematic and normal control.
    if (CDeformableModelInstance* model = getDFMInstancePtr()) model->clearChannels();
}

void CHuman::endCinematControl() {
    CCharacter::endCinematControl();
    if (CDeformableModelInstance* model = getDFMInstancePtr()) model->clearChannels();
}

// Turns the vehicle's velocity into its own axes and takes z, so sideways sliding doesn't count
// and reversing gives a negative speed. On foot the answer is 0.
float CHuman::GetVehicleForwardSpeed() {
    CActor* ridden = vehicle;
    return ridden ? ridden->i2b(ridden->getInertialVelocity()).z : 0.0f;
}

// Creates the sphere at most once, and only while physics exists; a second call returns at once.
void CHuman::createBallGeom() {
    if (!gPhysics || ballGeom) return;
    ballGeom = CreateSphere(gPhysics->space, kBallRadius);
    GeomSetActor(ballGeom, this);
    GeomSetMaterial(ballGeom, static_cast<EGeomMaterial>(kBallMaterial));
    // Both masks start at zero, so the sphere matches nothing in collision tests until other bits
    // are set.
    GeomSetCategoryBits(ballGeom, 0);
    GeomSetCollideBits(ballGeom, 0);
    if (body) GeomSetBody(ballGeom, body);
}

// --- soft bodies, getting up and dying -------------------------------------------------------

bool CHuman::startSoftBodySim(CVector* p, CVector* v, int flags) {
    const bool started = CCharacter::startSoftBodySim(p, v, flags);
    // The start hook runs only if the base class really started the simulation.
    if (started) onSoftBodySimStart();
    return started;
}

void CHuman::startProcessing() {
    CCharacter::startProcessing();
    // A human that died while out of range lies down as it comes back.
    if (getDeadState() == 0 || !softBody || isSoftBodyActive()) return;
    // The body starts without any push, then is stepped once straight away, so it doesn't wait for
    // the next frame to take its first step.
    CVector zero(0.0f, 0.0f, 0.0f);
    if (!startSoftBodySim(&zero, &zero, -1)) return;
    stepSoftBody(gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime);
}

// Needs an existing softBody; both callers check this first.
void CHuman::stepSoftBody(float dt) {
    CVector extra(0.0f, 0.0f, 0.0f);
    const CVector at = pos.get();
    softBody->process(dt, getDFMInstancePtr(), &extra, &at, &dirMat, 0, 0);
    // The actor follows the body.
    const CVector moved = pos.get() + b2i(softBody->getDelta());
    setPos(&moved, nullptr);
}

void CHuman::processSoftBodySim(float dt) {
    // Repeated each frame while the body is simulated; collision comes back only below, when a
    // living human has come to rest.
    disableCharacterCollision(true);
    if (softBodyAnimationTimer > 0.0f) advanceAnimation(dt);
    if (softBody) stepSoftBody(dt);
    stopFiring();
    // A dead human never leaves the simulation here, even at rest. For a living one the lying
    // animation is selected before the body is stopped.
    if (softBody && softBody->isSBSAtRest() && getDeadState() == 0) {
        // The lying entries are none in this game's motion sets: the body is
        // not tweened to a lying pose, and the human starts animation 0 where
        // it lies.
        const uint16_t lying = currentMotions.slots[eMotionLyingFaceDown];
        selectAnimation(lying == kNone ? -1 : lying, 0);
        softBody->stopSBS();
        disableCharacterCollision(false);
        onSoftBodySimStop();
    }
    posingFinished(dt);
}

void CHuman::processGetUp() {
    // The neighbours come from the game's character list, so nothing can be decided without a
    // game.
    if (!gGameBase) return;
    const int count = std::min<int>(gGameBase->characterCount, kGetUpCharacters);
    // The position in the list settles who goes first. A living neighbour listed earlier blocks
    // whenever it is close; one listed later blocks only while it is playing a get-up animation
    // itself.
    bool before = true;
    for (int i = 0; i < count; ++i) {
        CActor* a = gGameBase->characterList[i];
        if (a == this) {
            before = false;
            continue;
        }
        // The list holds actors, so the cast filters out anything that is not a character; dead
        // characters don't block either.
        auto* other = static_cast<CCharacter*>(CEntity::cast(a, CCharacter::registryEntry.hash));
        if (!other || other->getDeadState() != 0) continue;
        const CVector d = other->pos.get() - pos.get();
        // Squared distances are compared, which saves the root: an offset of (3, 0, 4) counts as
        // 25, and reaching the limit exactly is far enough.
        if (d.lengthSq() >= kGetUpClearanceSq) continue;
        if (before || !other->isPlayingGetUpAni()) return;
    }
    const CDeformableModelInstance* model = getDFMInstancePtr();
    const int current = model ? model->channels[0].animation : -1;
    const uint16_t lyingUp = currentMotions.slots[eMotionLyingFaceUp];
    // The face-up animation is used only when the human is known to lie in the face-up pose; every
    // other case, including a missing model, takes the face-down one.
    const uint16_t getUp = lyingUp != kNone && current == lyingUp
                               ? currentMotions.slots[eMotionGetUpFaceUp]
                               : currentMotions.slots[eMotionGetUpFaceDown];
    selectAnimation(getUp == kNone ? -1 : getUp, 0);
    if (ballGeom) {
        // Zero masks take the ball out of collision again, as they were when createBallGeom made
        // it.
        GeomSetCategoryBits(ballGeom, 0);
        GeomSetCollideBits(ballGeom, 0);
    }
}

void CHuman::dieNow() {
    stopFiring();
    CCharacter::dieNow();
    // A request that is already pending keeps its own vectors, so an earlier launch is not
    // replaced by the default push below. No random number is drawn in that case.
    if (softBodyRequest) return;
    // The push lands on one of two bones, drawn from the shared generator.
    const int bone = static_cast<float>(inlineRand()) / 2147483648.0f < 0.5f ? boneIndices[eBonePushA]
                                                                             : boneIndices[eBonePushB];
    // Remains the body's origin if the chosen bone or the skeleton is missing, so the request
    // still has a point to act on.
    CVector at(0.0f, 0.0f, 0.0f);
    CDeformableModelInstance* model = getDFMInstancePtr();
    if (model && model->hasSkeleton() && bone >= 0 && bone < model->boneCount)
        at = model->getBoneOrgInBodySpace(bone);
    // As with the animation signals, the soft body isn't started here: only the request, the two
    // push vectors and the point are stored.
    softBodyRequest = true;
    softBodyRequestVectors[0] = CVector(0.0f, 0.0f, kDeathPush);
    softBodyRequestVectors[1] = CVector(0.0f, 0.0f, kDeathPush);
    softBodyRequestVectors[2] = at;
}
