// The angler's fishing controls, one section per kind: aiming and the cast
// gesture; reeling and the fight; the claim; the casting meter. On foot,
// driving and trolling live in Angler_driving.cpp.

#include "angler/Angler.h"

#include "angler/angler_local.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "angler/boat.h"
#include "angler/castinggame.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strutil.h"
#include "fish/Fish.h"
#include "fish/wiiwater.h"
#include "game/CInventory.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "platform/controls.h"
#include "platform/keys.h"
#include "platform/wiicont.h"
#include "sdk/os.h"
#include "ui/InGameMenu.h"
#include "world/portal.h"

namespace {

// With no water object the surface counts as height 0, so the reticle and its probes still get a
// usable height.
float waterSurface() {
    return gWater ? gWater->surfaceHeight : 0.0f;
}

constexpr float kMaxReticleDistance = 200.0f;
constexpr float kReticleStep = 2.0f; // feet per frame
constexpr float kAxisDeadZone = 0.1f;
constexpr float kGestureThreshold = 0.1f;
// castTimer counts up through the backswing, and passing this value spoils the cast.
constexpr float kMaxBackswing = 1.0f;  // seconds
// In the forward swing castTimer counts down, so the trigger may be let go from 0.5 down to 0; a
// release at 0.7 is too early and one at 0.3 casts.
constexpr float kLatestRelease = 0.5f; // seconds of the backswing left
constexpr float kLaunchSpeed = 50.0f;  // feet per second of flight
constexpr float kMaxFlightTime = 2.5f;
constexpr float kCastGravity = 32.0f;
constexpr float kReticleSightHeight = 10.0f;
constexpr float kValidityDepth = 2.0f; // the vertical probe ends this far below the point
constexpr float kCastBlendRate = 10.0f;
constexpr float kMaxCastBlend = 0.99f;
constexpr int kKeyCastStyle = 19;
// What the event log calls the lure the head follows.
constexpr const char* kLureSubject = "the lure";
constexpr float kTwoPi = 2.0f * kPi;
// The stick crank: a turn of a third of a radian in a frame reels fully.
constexpr float kCrankGain = 3.0f;
constexpr float kCrankReelScale = 1.5f;
constexpr float kLureAttractionRadius = 50.0f;
constexpr int kMaxFishNearLure = 50;
constexpr float kFishOnLureAttraction = 0.85f;
constexpr float kHookSetRise = 0.7f;
constexpr float kDefaultMessageTime = -1.0f;
constexpr int kStatFishLost = 32; // "Total fish lost:"
constexpr int kLureViewClaim = 15;
constexpr float kPrizeDelay = 4.75f;
constexpr int kStyleViewMode[3] = {eViewModeCastingOverhand, eViewModeCastingUnderhand,
                                   eViewModeCastingSideways};
// The swing animations of the underhand and sideways styles, looked up by name.
constexpr const char* kStyleSwingNames[3][2] = {
    {nullptr, nullptr},
    {"STAND_BACKWARDS_UNDERHAND_CAST", "STAND_FORWARDS_UNDERHAND_CAST"},
    {"STAND_BACKCAST_SIDE_ROD", "STAND_FORWARD_SIDE_ROD"},
};
// The lure camera's sub-modes after a cast.
constexpr int kLureCamCast = 3, kLureCamPerfect = 4, kLureCamChallenge = 5;

// An unknown style becomes style 0, not the nearest valid one, so the result can index the
// three-row tables.
int clampStyle(int style) {
    return style >= 0 && style <= 2 ? style : 0;
}

} // namespace

using namespace anglerlocal;

// --- aiming and casting ---------------------------------------------------------------------

void CAngler::resetControlGlobals() {
    // With the last value at 0, a trigger already held down at the next aiming frame counts as a
    // fresh press.
    aimingTriggerLast = 0.0f;
    trollingTriggerLast = 0.0f;
}

// The tier indexes the casting distance tables. No inventory, no active rod or a tier outside 0 to
// 2 gives tier 0, so callers need no check of their own.
int CAngler::getRodTier() const {
    CItem* item = gInvManager ? gInvManager->getActiveItem("Tackle Box", "Rods") : nullptr;
    if (!item || item->getKind() != eItemRod) return 0;
    const int tier = static_cast<CItemRod*>(item)->rodTier;
    return tier >= 0 && tier <= 2 ? tier : 0;
}

float CAngler::getMinAnglerCastingDistance() const {
    return kMinAnglerCastingDistance[getRodTier()];
}

float CAngler::getMaxAnglerCastingDistance() const {
    return kMaxAnglerCastingDistance[clampStyle(castStyle)][getRodTier()];
}

// The point lies straight ahead of the body at reticleDistance and is then set to the water's
// height. The call also writes the clamped distance back to the member, so it is not a pure query.
CVector CAngler::getTargetReticlePos() {
    reticleDistance = std::clamp(reticleDistance, 0.0f, kMaxReticleDistance);
    CVector p = b2w(CVector(0.0f, 0.0f, reticleDistance));
    p.y = waterSurface();
    return p;
}

// Casts a ray along the water in the direction the body faces, out to the longest cast for this
// style and rod. The first obstacle shortens the range, but a hit nearer than the minimum cast
// still gives the minimum.
float CAngler::getCurrentMaxDistanceOfTargetReticle() {
    const float minDistance = getMinAnglerCastingDistance();
    const float maxDistance = getMaxAnglerCastingDistance();
    const bool challenge = inCastingChallenge();
    CVector start = challenge ? b2w(CVector(0.0f, 0.0f, minDistance)) : pos.get();
    CVector end = b2w(CVector(0.0f, 0.0f, maxDistance));
    start.y = end.y = waterSurface();
    bool hit = false;
    CVector at;
    {
        CScratchQuery q;
        q->setupRay(start, end);
        q->sourceActor = this;
        q->ignoreActorType(challenge ? "CTerritoryNode|CPlatform|CBuoy|CSnagVol|CProp"
                                     : "CTerritoryNode|CPlatform|CBuoy|CSnagVol");
        // The ray starts at the angler, who may be aboard, so his own boat must not count as an
        // obstacle.
        if (boat) q->ignoreActor(boat);
        hit = gPortalSet && gPortalSet->collisionDetection(*q) && q->getResult();
        // The point is copied out here because the query goes out of scope at the end of this
        // block.
        if (hit) at = q->getResult()->point;
    }
    if (!hit) return maxDistance;
    const float d = (at - start).length();
    return d > minDistance ? d : minDistance;
}

// A spot is valid when the water is deep enough, nothing solid stands over it and nothing blocks
// the way from the angler. The cast trigger is ignored while this fails.
bool CAngler::isValidTargetReticlePos(const CVector& p) {
    if (isShallowWater(p)) return false;
    const char* ignored =
        inCastingChallenge() ? "CFish|CPlatform|CSnagVol|CBuoy" : "CFish|CPlatform|CSnagVol";
    // Each probe takes its own query, so no hit or ignore list carries over from the probe before.
    const auto blocked = [&](const CVector& from, const CVector& to) {
        CScratchQuery q;
        q->setupRay(from, to);
        q->sourceActor = this;
        q->ignoreActorType(ignored);
        return gPortalSet && gPortalSet->collisionDetection(*q);
    };
    // Land or something standing above the water at the point.
    const float top = gPortalSet ? gPortalSet->bounds.max.y : p.y;
    // This probe drops from the top of the world's bounds to 2 feet under the point, so it meets
    // both a roof or branch high above and ground just below the surface.
    if (blocked(CVector(p.x, top, p.z), CVector(p.x, p.y - kValidityDepth, p.z))) return false;
    // Something between the angler and the point.
    const CVector here = pos.get();
    // Both ends sit at world height 10, whatever the heights of the angler and the water, so the
    // line passes over obstacles lower than that.
    return !blocked(CVector(here.x, kReticleSightHeight, here.z), CVector(p.x, kReticleSightHeight, p.z));
}

// Callers may pass the current style plus or minus one: 3 wraps to 0 and -1 wraps to 2. After that
// the style is a valid index for the view and swing tables.
void CAngler::setCastingStance(int style) {
    stanceTimer = 1.0f;
    if (style > 2) style = 0;
    if (style < 0) style = 2;
    castStyle = style;
    if (gMainView) gMainView->setViewMode(kStyleViewMode[style]);
    if (style == 0) {
        // The character's motions 6 and 7.
        if (charInfo) {
            backswingAnimation = charInfo->getAnimation(6);
            forwardAnimation = charInfo->getAnimation(7);
        }
        // Style 0 stops here because its row in the name table is null and must not reach the
        // lookup below.
        return;
    }
    if (!modelInstance.hasSkeleton()) return;
    const CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    char ignored[256];
    const int back = skeleton->findAnimationByName(kStyleSwingNames[style][0], ignored);
    const int forward = skeleton->findAnimationByName(kStyleSwingNames[style][1], ignored);
    // A name the skeleton lacks leaves the previously chosen animation in place instead of storing
    // a negative index.
    if (back >= 0) backswingAnimation = back;
    if (forward >= 0) forwardAnimation = forward;
}

// Moves the control's -1 to 1 range onto 0 to 1, so a level rod at 0 gives 0.5.
float CAngler::getRodPosition() {
    return (1.0f + getRodPitchControl()) * 0.5f;
}

float CAngler::getRodPitchControl() {
    return controlValue(eControlRodZAxis);
}

// Reads the gesture as the change in pitch since the previous call. If the axis goes from 0.5 to
// 0.2, p goes from -0.75 to -0.6, and that rise of 0.15 passes the 0.1 threshold as a pull back. A
// slow drift stays under the threshold and counts as neither direction.
void CAngler::getCastingInputs(bool* pulledBack, bool* pushedForward, bool* released) {
    // Pulling the remote up and back makes this less negative.
    const float p = -(1.0f + controlValue(eControlRodZAxis)) * 0.5f;
    *pulledBack = p > previousRodPitch + kGestureThreshold;
    *pushedForward = p < previousRodPitch - kGestureThreshold;
    *released = controlValue(eControlCastTrigger) == 0.0f;
    // Stored on each call, so this must run once a frame: a second call in the same frame would
    // see no movement and lose the gesture.
    previousRodPitch = p;
}

// Ends the gesture and returns to aiming with the rod reset. The silent form is for a trigger let
// go before any backswing, which is a change of mind and sets no badCast.
void CAngler::castingMiscast(bool silent) {
    SetCastMode(0);
    backToAiming();
    if (CFishingRod* r = GetFishingRod()) r->Reset();
    if (silent) return;
    showMessage("Bad cast!");
    badCast = true;
}

// Grades the two halves of the swing, starts the rod's cast, points the camera at the lure and
// then launches it. A grade of 0 is exact timing, and the cast is perfect when both grades are 0.
void CAngler::cast() {
    const int rear = CCastingGame::getRearAccuracy(backswingTime);
    const int front = CCastingGame::getFrontAccuracy(castTimer);
    perfectCast = rear == 0 && front == 0;
    CFishingRod* r = GetFishingRod();
    if (!r) return;
    r->Cast();
    const float d = (getTargetReticlePos() - rodTipPosition()).length();
    // The camera blend grows with distance: a 40 foot cast gives 0.5. It is not capped here, so a
    // cast beyond 80 feet passes more than 1.
    const float blend = d / 80.0f;
    if (gMainView) {
        // A casting challenge uses its own camera even when the cast is perfect.
        const int mode = inCastingChallenge() ? kLureCamChallenge
                         : perfectCast        ? kLureCamPerfect
                                              : kLureCamCast;
        gMainView->setLureCam(r->getCastingGame().lureNode ? r->getCastingGame().lureNode->lure : nullptr,
                              mode, blend);
    }
    // The error in the throw is drawn at random inside this call, so it is made once and the
    // result handed on; calling it again would give a different throw.
    const CVector v = getCastVector(rear, front);
    r->getCastingGame().cast(this, v);
    // No cue is loaded into the cast sound: the start gives no instance.
    sounds[0].start(pos.get(), nullptr, nullptr, 0, 0);
}

// Starts from the exact line between rod tip and reticle, bends it by the two timing grades,
// brings its length back into the rod's range and solves for the launch velocity that lands there.
CVector CAngler::getCastVector(int rear, int front) {
    const CVector tip = rodTipPosition();
    CVector d = getTargetReticlePos() - tip;
    // The draws come rear first, each only for a grade that is not 0.
    if (rear != 0) {
        // The rear grade makes the cast long or short by its sign. Grade 1 gives k = 0.4 and a
        // random 20 to 40 percent extra, so a level 50 foot cast goes 10 to 20 feet too far; grade
        // -1 falls short by the same share. The range is ordered by sign so that the lower bound
        // comes first.
        const float k = std::clamp(0.4f * static_cast<float>(rear), -0.8f, 0.8f);
        const float r = k < 0.0f ? fRand(k, 0.5f * k) : fRand(0.5f * k, k);
        d += CVector(d.x, 0.0f, d.z) * r;
    }
    if (front != 0) {
        // The front grade pushes the cast sideways, to either side whatever its sign. Grade 1 or
        // -1 gives m = 0.4, so the sideways error is at most 0.4 of the horizontal distance, about
        // 22 degrees; the cap of 1 allows 45.
        const float m = std::min(0.4f * std::fabs(static_cast<float>(front)), 1.0f);
        const float s = fRand(-m, m);
        d += CVector(d.z, 0.0f, -d.x) * s;
    }
    const float length = d.length();
    const float minDistance = getMinAnglerCastingDistance();
    const float maxDistance = getMaxAnglerCastingDistance();
    // A zero length is left alone here, since scaling it up to the minimum would divide by zero.
    if (length > 0.0f && length < minDistance)
        d *= minDistance / length;
    else if (length > maxDistance)
        d *= maxDistance / length;
    const CVector landing = tip + d;
    // A 100 foot throw takes 2 seconds. Beyond 125 feet the time stays at 2.5 seconds, so longer
    // casts fly faster instead of hanging longer in the air.
    const float flightTime = std::min((landing - tip).length() / kLaunchSpeed, kMaxFlightTime);
    return calcLaunchVelocity(tip, landing, flightTime, kCastGravity);
}

// One frame of aiming. A valid trigger press hands the frame over to casting; otherwise the
// stance, drag, heading, aim and reticle distance are updated in that order.
void CAngler::processFishingControls(float dt, bool move) {
    // 1. The cast trigger, on its rising edge only.
    const float trigger = controlValue(eControlCastTrigger);
    const bool rising = trigger > 0.0f && aimingTriggerLast == 0.0f;
    // Stored even when the spot turns out invalid, so holding the trigger while moving onto a
    // valid spot does not cast; it has to be let go and pressed again.
    aimingTriggerLast = trigger;
    if (rising && isValidTargetReticlePos(getTargetReticlePos())) {
        setState(eAnglerCasting);
        processCastingControls(dt, move);
        return;
    }
    processStanceAndDrag();
    // 4. Turning.
    controls = CVector(0.0f, 0.0f, 0.0f);
    float turn;
    if (usingDefaultController())
        turn = controlValue(eControlTurnAxis);
    else
        turn = controlHeld(eControlTurnLeft) ? -1.0f : controlHeld(eControlTurnRight) ? 1.0f : 0.0f;
    // While a locked transition plays, the aim still follows the player but the heading and the
    // reticle distance stay as they are.
    if (isPlayingLockedTransAni()) {
        processPlayerAim(dt);
        return;
    }
    aimHeading = 0.0f;
    processPlayerHeading(dt, turn);
    processPlayerAim(dt);
    // Comes after the heading, because the farthest distance is traced along the direction the
    // body faces.
    processReticleDistance();
    if (move) applyNavAnimation();
}

void CAngler::processStanceAndDrag() {
    if (controlNewlyPressed(eControlCastingReset) || keyboardKeyFresh(kKeyCastStyle)) {
        // The wrap is left to setCastingStance, which turns 3 back into 0.
        setCastingStance(castStyle + 1);
        _keyboardDebounced = true;
    }
    processDragControls();
}

// The default controller has a button for each direction and stops at 1 and 5. Other controllers
// have a single button that steps up and goes from 5 back to 1.
void CAngler::processDragControls() {
    if (usingDefaultController()) {
        if (controlNewlyPressed(eControlDragPlus)) dragSetting = std::min(dragSetting + 1, 5);
        if (controlNewlyPressed(eControlDragMinus)) dragSetting = std::max(dragSetting - 1, 1);
    } else if (controlNewlyPressed(eControlDragPlus)) {
        dragSetting = dragSetting >= 5 ? 1 : dragSetting + 1;
    }
}

// Moves the reticle by the player's input, then holds it between the minimum cast and the nearest
// obstacle or the longest cast. Returns that far limit.
float CAngler::processReticleDistance() {
    if (usingDefaultController()) {
        const float axis = controlValue(eControlMoveAxis);
        // A negative axis moves the reticle away and a positive one draws it in, up to 2 feet per
        // call. The dead zone keeps a resting stick from creeping.
        if (axis > kAxisDeadZone || axis < -kAxisDeadZone) reticleDistance -= kReticleStep * axis;
    } else if (controlHeld(eControlMoveUp)) {
        reticleDistance += kReticleStep;
    } else if (controlHeld(eControlMoveDown)) {
        reticleDistance -= kReticleStep;
    }
    castStyle = std::clamp(castStyle, 0, 2);
    // The far limit is raised to the minimum if needed, because std::clamp is undefined when its
    // low bound exceeds its high bound.
    const float farthest = std::max(getMinAnglerCastingDistance(), getCurrentMaxDistanceOfTargetReticle());
    reticleDistance = std::clamp(reticleDistance, getMinAnglerCastingDistance(), farthest);
    return farthest;
}

// The rod's own state is handled first: a lure in the water, a finished cast message or a lure in
// flight ends the frame here. In the remaining states the trigger and rod movement drive castMode
// from 0 (waiting) through 1 (backswing) and 2 (forward swing) to 3 (released).
void CAngler::processCastingControls(float dt, bool) {
    CFishingRod* r = GetFishingRod();
    if (!r) return;
    switch (r->getCastState()) {
    case eCastInWater:
        setState(eAnglerReeling);
        return;
    case eCastLureMessage:
        backToAiming();
        r->Reset();
        return;
    case eCastCasting:
        // The player may call back a lure in flight, except in a type 4 challenge or when there is
        // no game object.
        if ((controlNewlyPressed(eControlCastingReset) || keyboardKeyFresh(kKeyCastStyle)) && gGame &&
            gGame->whichTypeOfChallenge() != 4) {
            backToAiming();
            r->Reset();
            _keyboardDebounced = true;
            return;
        }
        if (boat) orientTowardsLure(dt);
        if (const LureNode* node = r->getCastingGame().lureNode; node && node->lure)
            headLook = SHeadLook{node->lure->pos.get(), kLureSubject};
        return;
    default:
        break;
    }
    // The swing fades in over about a tenth of a second instead of snapping from the standing
    // pose.
    castBlendWeight = std::min(castBlendWeight + kCastBlendRate * dt, kMaxCastBlend);
    bool pulledBack, pushedForward, released;
    getCastingInputs(&pulledBack, &pushedForward, &released);
    switch (castMode) {
    case 0:
        if (released)
            castingMiscast(true);
        else if (pulledBack)
            SetCastMode(1);
        break;
    case 1:
        if (castTimer > kMaxBackswing || released) {
            castingMiscast(false);
        } else if (pushedForward) {
            SetCastMode(2);
            // cast() later grades this value as the rear accuracy, so it must be kept before
            // castTimer goes on to time the forward swing.
            backswingTime = castTimer;
        }
        castTimer += dt;
        break;
    case 2:
        // The swing has run out with the trigger still held.
        if (castTimer < 0.0f) {
            castingMiscast(false);
        } else if (released) {
            if (castTimer > kLatestRelease) {
                castingMiscast(false);
            } else {
                // Called before the mode changes and before this frame's countdown, so the front
                // grade is taken from the same castTimer that passed the test above.
                cast();
                SetCastMode(3);
            }
        }
        castTimer -= dt;
        break;
    default:
        break;
    }
}

CVector CAngler::rodTipPosition() {
    CFishingRod* r = GetFishingRod();
    return r ? r->getRodTipPosition() : pos.get();
}

// Blends the swing animation over the character's normal pose. Returns false before touching the
// pose when there is no swing to show, and the caller then uses the ordinary pose.
bool CAngler::poseCasting(const SGetPoseInfo& info) {
    if (castMode != 1 && castMode != 2 && castMode != 3) return false;
    const int style = clampStyle(castStyle);
    const bool backswing = castMode == 1;
    // The three styles sit next to each other in animSet, so the style is an offset from the first
    // backswing or forward entry.
    const int animation = animSet[(backswing ? eAnimBackswing : eAnimForward) + style];
    const CSkeletalAnimation* a = modelInstance.getAnimationPtr(animation);
    if (!a || !modelInstance.hasSkeleton()) return false;
    const float frames = static_cast<float>(a->frameCount);
    // The timer is used as a fraction of the animation. With 30 frames, a backswing timer of 0.5
    // shows frame 15, while a forward timer of 0.3 shows frame 21, because that timer runs down.
    const float frame = (backswing ? castTimer : 1.0f - castTimer) * frames;
    poseHandsCasting(animation, frame);
    // The swing over the character's own pose, by the growing blend weight.
    theDefaultDeformableModelPoser.getModelPoseFrame(modelInstance, info);
    const int bones = modelInstance.getSkeletonPtr()->getBoneCount();
    const int size = bones * static_cast<int>(sizeof(SPoseBone));
    // One scratch block holds two poses, the swing and its difference from the base pose. The pop
    // below must give back the same size, and no return may come between the two.
    SPoseBone* swing = static_cast<SPoseBone*>(pushScratchMemory(2 * size));
    SPoseBone* difference = swing + bones;
    SGetPoseInfo q = info;
    q.animation = animation;
    q.frame = frame;
    q.mirrored = false;
    q.pose = swing;
    modelInstance.getPoseFrame(q);
    ::computePoseDifference(difference, swing, info.pose, info.boneSet);
    ::applyDifferenceToPose(info.pose, info.pose, difference, castBlendWeight, info.boneSet);
    popScratchMemory(2 * size);
    return true;
}

// The held objects follow the swing frame itself, not the blended pose, so the rod is placed by
// the cast tag of that exact frame. An empty hand, or an animation without the tag, leaves things
// where they are.
void CAngler::poseHandsCasting(int animation, float frame) {
    for (int hand = 0; hand < carryHandCount; ++hand) {
        CActor* held = carryHands[hand].carriedActor;
        CXForm tagToBody;
        if (!held || !modelInstance.getTagToBodyMatrixForAnimation(CFishingRod::kCastTagname, &tagToBody,
                                                                   animation, frame, false))
            continue;
        held->setPosObjectToWorld(tagToBody * getBodyToWorldMatrix());
    }
}

// The angler's own model gets the first pose that applies: casting, then driving, then the
// ordinary human pose. Other models, and the angler while reeling, use the base poser.
void CAngler::getModelPoseFrame(const CDeformableModelInstance& instance, const SGetPoseInfo& info) {
    if (&instance == &modelInstance && state != eAnglerReeling) {
        if (getDeadState() == 2) return;
        if (state == eAnglerCasting && poseCasting(info)) return;
        // At the wheel until the boat stops into trolling.
        if (boat && boat->GetState() < CBoat::eBoatTrolling && poseDriving(info)) return;
        CHuman::getModelPoseFrame(instance, info);
        return;
    }
    IDeformableModelPoser::getModelPoseFrame(instance, info);
}

// --- reeling, the hook set and the fight ----------------------------------------------------

void CAngler::processReelingControls(float dt) {
    CFishingRod* r = GetFishingRod();
    if (!r) return;
    // The rod has gone idle, so there is no line out to reel.
    if (r->getCastState() == eCastIdle) {
        backToAiming();
        return;
    }
    setRodInputs();
    if (resetGuardTimer > 0.0f) resetGuardTimer -= dt;
    // The press is taken whether or not the guard lets it act, so one made in
    // the fight's first second is not kept for later.
    if (controlNewlyPressed(eControlCastingReset) && resetGuardTimer <= 0.0f) {
        // Giving up a fight also has to let go of the fish, which LeaveFightFish does before it
        // resets the rod and returns to aiming as the other branch does.
        if (state == eAnglerFighting) {
            LeaveFightFish();
        } else {
            backToAiming();
            r->Reset();
        }
        _keyboardDebounced = true;
        return;
    }
    CLure* lure = r->getCastingGame().lureNode ? r->getCastingGame().lureNode->lure : nullptr;
    if (controlNewlyPressed(eControlAntiReverse)) {
        if (gMainView) gMainView->toggleAnglerView();
        if (lure) lure->setSurfaceEffect();
    }
    processDragControls();
    interpretAxes(dt);
    filterPlayerControls(dt, turnHeadingInput, false);
    if (inCastingChallenge()) positionCastingScoreFx();
    if (boat) orientTowardsLure(dt);
    if (lure) headLook = SHeadLook{lure->pos.get(), kLureSubject};
}

void CAngler::setRodInputs() {
    SFishingInputs in;
    if (controlHeld(eControlReeling)) {
        in.reel = 1.0f;
    } else if (!usingDefaultController()) {
        // Cranking the stick: only a turn toward increasing angle reels.
        const float a = std::atan2(controlValue(eControlMoveAxis), -controlValue(eControlTurnAxis));
        float delta = a - crankAngle;
        // Takes the shorter way round where atan2 jumps between pi and -pi. From 3.1 to -3.1 the
        // raw difference is -6.2, which becomes a turn of about 0.08 instead of almost a full
        // circle backward.
        if (delta > kPi) delta -= kTwoPi;
        if (delta < -kPi) delta += kTwoPi;
        crankAngle = a;
        // A turn of 0.2 radians gives 0.6 and so a reel input of 0.9. Turning the other way is
        // clamped to 0, and a fast crank reaches 1.5 where the held button gives 1.
        in.reel = kCrankReelScale * std::clamp(kCrankGain * delta, 0.0f, 1.0f);
    }
    if (usingDefaultController()) {
        in.rodX = -controlValue(eControlAimHAxis);
        in.rodY = -controlValue(eControlAimPAxis);
    } else {
        in.rodX = -1.5f * controlValue(eControlAimHAxis);
        in.rodY = -(1.0f + controlValue(eControlRodYAxis)) * 0.5f;
    }
    if (CFishingRod* r = GetFishingRod()) r->setInputs(in);
}

// Sets the meter from the fish within 50 feet of the lure: a fixed high value if one is already
// after it, otherwise their average interest in this lure at this retrieve speed.
void CAngler::processLureAttraction(float dt) {
    CFishingRod* r = GetFishingRod();
    if (state != eAnglerReeling || !r || !r->getCastingGame().lureNode) {
        attractionMeter = 0.0f;
        return;
    }
    const float rate = r->getReelingRate();
    const CItemLure::ERetrievalSpeed speed = rate > 3.5f    ? CItemLure::eRetrieveFast
                                             : rate > 1.75f ? CItemLure::eRetrieveMedium
                                             : rate > 0.0f  ? CItemLure::eRetrieveSlow
                                                            : CItemLure::eRetrieveStill;
    CActor* found[kMaxFishNearLure];
    const int n = gPortalSet ? gPortalSet->findActorsInVicinity(r->getCastingGame().lureNode->position,
                                                                kLureAttractionRadius, found,
                                                                kMaxFishNearLure, "CFish", 0xFFFFFFFFu)
                             : 0;
    CItem* item = gInvManager ? gInvManager->getActiveItem("Tackle Box", "Lures") : nullptr;
    const CItemLure* lureItem =
        item && item->getKind() == eItemLure ? static_cast<CItemLure*>(item) : nullptr;
    fishOnLure = false;
    int sum = 0, counted = 0;
    for (int i = 0; i < n; ++i) {
        CFish* fish = static_cast<CFish*>(CEntity::cast(found[i], CFish::registryEntry.hash));
        if (!fish) continue;
        const EFishSpecies species = fish->getSpecies();
        // These two species neither count toward the average nor set fishOnLure.
        if (species == eSunfish || species == eEel) continue;
        const CAIGoal* goal = fish->aiController ? fish->aiController->currentGoal() : nullptr;
        if (goal && goal->goalType == eGoalLure) {
            fishOnLure = true;
            // One fish going for the lure decides the target, so the average no longer matters.
            break;
        }
        const CItemLure::EFishSize size = fish->bodySize == CFish::eBodySizeLarge ? CItemLure::eFishSizeLarge
                                          : fish->bodySize == CFish::eBodySizeLegendary
                                              ? CItemLure::eFishSizeLegendary
                                              : CItemLure::eFishSizeNormal;
        if (lureItem) sum += lureItem->getAttraction(species, size, speed);
        // Counted even without a lure item; the sum then stays 0 and so does the target.
        ++counted;
    }
    float target = 0.0f;
    if (fishOnLure)
        target = kFishOnLureAttraction;
    else if (counted > 0)
        target = std::clamp(static_cast<float>(sum) / static_cast<float>(counted) / 7.0f, 0.0f, 1.0f);
    // The meter eases toward its target instead of jumping as fish enter and leave the radius.
    attractionMeter = lag(target, 1.0f, attractionMeter, dt);
}

void CAngler::processAnimationVariables(float dt) {
    aimPitchValue = lag(60.0f * controlValue(eControlAimPAxis), 5.0f, aimPitchValue, dt);
    aimHeadingValue = lag(60.0f * controlValue(eControlAimHAxis), 5.0f, aimHeadingValue, dt);
    if (aimPitchVar) modelInstance.varContext.set(aimPitchVar, aimPitchValue);
    if (aimHeadingVar) modelInstance.varContext.set(aimHeadingVar, aimHeadingValue);
    if (state != eAnglerReeling && state != eAnglerFighting) return;
    CFishingRod* r = GetFishingRod();
    const float reelSpeed = r && r->reel ? r->reel->getReelSpeed() : 0.0f;
    // A reel without speed turns no crank (and divides nothing).
    if (reelSpeed <= 0.0f) return;
    // The position is a fraction of one crank turn. Reeling at the reel's full speed adds 3 turns
    // a second, and half speed adds 1.5.
    reelPositionValue += dt * 3.0f * r->getReelingRate() / reelSpeed;
    // Keeps the fraction for a smooth loop: 1.03 becomes 0.03, where resetting to 0 would make the
    // handle jerk.
    if (reelPositionValue > 1.0f) reelPositionValue -= 1.0f;
    if (reelPositionVar && reelChannel >= 0 && reelChannel < CDeformableModelInstance::kMaxChannels)
        modelInstance.channels[reelChannel].varContext.set(reelPositionVar, reelPositionValue);
}

// The rod needs both the hooked state and the fish, while hookedFish is what the fight, the claim
// and the loss paths read.
void CAngler::EnterFightFish(CFish* fish) {
    hookedFish = fish;
    setState(eAnglerFighting);
    if (CFishingRod* r = GetFishingRod()) {
        r->SetState(eCastHooked);
        r->setFishHooked(fish);
    }
}

void CAngler::processFightFish(float dt) {
    // 1. The jerk: the rod pitch rising without a downward step within the window.
    const float z = controlValue(eControlRodZAxis);
    // Any downward step, or a full second without success, starts the count again. A rise from 0
    // to 0.3 and then to 0.75 inside the window adds up to 0.75, enough to set the hook.
    if (z < hookRiseLast || hookRiseWindow <= 0.0f) {
        hookRiseAmount = 0.0f;
        hookRiseWindow = 1.0f;
    } else {
        hookRiseAmount += z - hookRiseLast;
        hookRiseWindow -= dt;
    }
    hookRiseLast = z;
    // 2. The hook set.
    if (hookRiseAmount >= kHookSetRise && hookedFish && !hookedFish->hookSet) {
        showMessageIn(eMessageSlotBottomCenter, kDefaultMessageTime, "Hook is set!");
        OSReport("Hook is set: %s\n", hookedFish->getSpeciesName());
        hookedFish->setTheHook();
        if (hookedFish->legendary) hookedFish->playLegendary();
    }
    CFishingRod* r = GetFishingRod();
    if (!r) return;
    CCastingGame& game = r->getCastingGame();
    // 3. Won.
    if (hookedFish && game.checkForFightWon()) {
        winFight();
        return;
    }
    // 4. Lost: the line broke, or slack let the fish spit the lure.
    const int loss = game.getFightLossState();
    if (loss == 0) return;
    if (gStats) gStats->AddIntStat(kStatFishLost, 1);
    // A positive loss is a broken line, which can cost the lure and ends the cast. A negative one
    // is a spat lure, which stays in the water so that reeling goes on.
    if (loss > 0) {
        // Reported first, because the report reads hookedFish and LeaveFightFish clears it.
        reportFightEnd("line broke");
        showMessageIn(eMessageSlotTopCenter, 5.0f, "Line broke!");
        removeActiveLure();
        LeaveFightFish();
        if (gForceFeedback) gForceFeedback->toggle(0, 0.8f, 0.8f, 0.8f);
    } else {
        // Must come before loseFish, which clears the pointer.
        if (hookedFish) hookedFish->ResetSpitLure();
        loseFish("spat", "The fish spit the lure!");
        if (gForceFeedback) gForceFeedback->toggle(0, 0.3f, 0.3f, 0.3f);
    }
}

// Needs a hooked fish, which processFightFish has checked. While fishing is allowed, an angler in
// a boat goes on to the claim animation and one without a boat is credited at once; after time is
// up the fish is let go.
void CAngler::winFight() {
    CFish* fish = hookedFish;
    reportFightEnd("won");
    if (gGame && gGame->allowFishing() && gGame->getCastingAllowed()) {
        if (boat) {
            // hookedFish is kept here, since processClaim lifts that fish, records it and lets it
            // go at the end.
            setState(eAnglerClaiming);
            const char* claim = fish->getClaimAnimation();
            const int claimMode = __qel_stricmp(claim, "claim_lrg_catch") == 0  ? 2
                                  : __qel_stricmp(claim, "claim_twohands") == 0 ? 1
                                                                                : 0;
            if (gMainView) gMainView->setLureViewMode(kLureViewClaim, fish, -1.0f, claimMode);
            return;
        }
        if (gStats) gStats->RecordFishStats(fish);
        if (fish->rewardFish) {
            prizePending = true;
            prizeTimer = kPrizeDelay;
        }
        // The fish must be claimed before LeaveFightFish despawns it.
        fish->onClaim(this, false);
        LeaveFightFish();
        return;
    }
    // Time is up: a tournament keeps the record of the fish but not its score.
    if (gGame && gGame->getGameMode() == eGameModeTournament) {
        showMessageIn(eMessageSlotCenter, kDefaultMessageTime, "Sorry, time is up.  This one doesn't count.");
        fish->onClaim(this, true);
    }
    LeaveFightFish();
    // He turns to driving only if the boat accepts him as driver; otherwise he stays in the aiming
    // state LeaveFightFish asked for.
    if (boat && boat->setDriver(this, CBoat::eBoatStartingFromTrolling)) setState(eAnglerDriving);
}

void CAngler::LeaveFightFish() {
    // Let go first: the fish's despawn tells the angler it is gone.
    CFish* fish = hookedFish;
    hookedFish = nullptr;
    if (fish) fish->despawn();
    backToAiming();
    if (CFishingRod* r = GetFishingRod()) r->Reset();
}

void CAngler::LostFightFish(const char* message) {
    loseFish("escaped", message);
}

// Ignores a fish that is not on the line. For the hooked one it ends the fight without a report or
// a message.
void CAngler::hookedFishGone(CFish* fish) {
    if (fish && fish == hookedFish) loseFish(nullptr, nullptr);
}

// Unlike LeaveFightFish, this does not despawn the fish, and the lure stays in the water: a fight
// falls back to reeling, not to aiming. Either text may be null to skip that part.
void CAngler::loseFish(const char* outcome, const char* message) {
    // Has to run while hookedFish is still set, or there would be nothing to report.
    if (outcome) reportFightEnd(outcome);
    hookedFish = nullptr;
    CFishingRod* r = GetFishingRod();
    if (r) r->setFishHooked(nullptr);
    // In other states just the fish is forgotten, and the angler's state and the rod's cast state
    // are left alone.
    if (state == eAnglerFighting) {
        if (r) r->SetState(eCastInWater);
        setState(eAnglerReeling);
    }
    if (message) showMessageIn(eMessageSlotCenter, kDefaultMessageTime, message);
}

void CAngler::reportFightEnd(const char* outcome) const {
    if (!isHero() || !hookedFish) return;
    OSReport("Fight %s: %s %.2f lbs\n", outcome, hookedFish->getSpeciesName(), hookedFish->attributes.weight);
}

// Takes one of the lure in use from the tackle box and equips the default lure in its place.
// Returns false when no lure is charged for, or the inventory cannot be reached.
bool CAngler::removeActiveLure() {
    if (!gPlayerProfile || gPlayerProfile->difficulty == 0) return false; // "Arcade" costs no lures
    if (!gInvManager) return false;
    const int system = gInvManager->getSystemIndex("Tackle Box");
    CInventory* lures = gInvManager->getInventory(system, gInvManager->getInventoryIndex(system, "Lures"));
    if (!lures) return false;
    const int lost = lures->getActiveItemIndex();
    if (lost >= 0) {
        lures->removeItemQuantity(lost, 1);
        // The menu entry goes only when the last one is used up; with some left it stays.
        if (lures->getItemQuantity(lost) == 0 && gInGameMenu) gInGameMenu->deleteLure(lures->getItem(lost));
    }
    // The default lure is equipped even when more of the lost kind remain.
    lures->activateDefaultItem();
    CItem* equipped = lures->getItem(lures->getActiveItemIndex());
    if (!equipped) return true;
    if (CFishingRod* r = GetFishingRod(); r && equipped->getKind() == eItemLure)
        r->switchLure(static_cast<CItemLure*>(equipped));
    // The extra 16 characters leave room for " equipped" and the terminator after a name of full
    // length.
    char text[kItemNameSize + 16];
    std::snprintf(text, sizeof text, "%s equipped", equipped->getName());
    if (gGame)
        gGame->displayMessage(text, 3.0f, eMessageSlotBottomCenter, 0, 0, eTextAlignCenter, false,
                              0xFFFFFFFFu, nullptr, 0.5f);
    return true;
}
