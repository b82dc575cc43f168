// The angler away from the cast: walking on foot, boarding and leaving the
// boat at its entry nodes, driving, and trolling from the fishing seat; and
// what the posture needs in those states: the turn rate, the aim and look-at,
// the input curve, the animation tables and the driving pose.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "angler/Angler.h"
#include "angler/angler_local.h"
#include "angler/boat.h"
#include "angler/fishing_rod.h"
#include "angler/lure.h"
#include "angler/vehicle_entry_node.h"
#include "animation/character_info.h"
#include "animation/skeleton.h"
#include "characters/npc_ai_controller.h"
#include "core/mathutil.h"
#include "entity/actor_group.h"
#include "entity/game_base.h"
#include "fish/wiiwater.h"
#include "game/gameview.h"
#include "game/player_profile.h"
#include "physics/collision_kernel.h"
#include "physics/velocity.h"

using namespace anglerlocal;

namespace {

constexpr int kKeyBoatMode = 57;            // the keyboard's boat and fish key
constexpr float kMaxTrollingSpeedSq = 5.0f; // ft^2/s^2: slower than this the driver may sit down to fish
constexpr float kSeatTurnLimit = 20.0f;     // degrees either way
constexpr float kAxisDeadZone = 0.1f;
constexpr float kHeroTurnRate = 2.0943952f; // 2 pi / 3 radians a second
constexpr float kComputerTurnRate = kPi;    // radians a second
constexpr float kAimPitchRate = 1.2217305f; // 70 degrees a second
constexpr float kMaxAimPitch = 1.0471976f;  // pi / 3
constexpr float kAimPointDistance = 100.0f; // feet ahead of the eyes
constexpr float kEyeHeight = 3.0f;          // the angler's local look-from point
constexpr float kDegreesPerRadian = 57.29578f;
// The camera look while driving: pitch only downward, heading twice the stick.
constexpr float kLookPitchLowest = -0.2f;
constexpr float kLookHeadingGain = 2.0f;
constexpr float kLookLagRate = 8.0f;
// The head at the wheel: over the shoulder when reversing, else with the wheel.
constexpr float kOverTheShoulder = 1.7453f; // 100 degrees
constexpr float kWheelLookScale = kPi / 3.0f;
constexpr float kDriveLookFollow = 0.2f; // of the way to the target each frame
constexpr float kQuickLookEpsilon = 0.0001f;
// The casting challenge aims only with the camera this band above the water.
constexpr float kChallengeCameraLowest = 3.0f, kChallengeCameraHighest = 10.0f;

// The input curve: exponents and gains of the normal and precision modes.
constexpr float kNormalAcceleration = 2.5f, kPrecisionModeAcceleration = 2.0f;
constexpr float kNormalGain = 1.0f, kPrecisionModeGain = 1.0f;

// The animation tables' names, in their nesting order.
constexpr const char* kNavGaitNames[CAngler::kNavGaits] = {"walk", "run", "turn"};
constexpr const char* kNavActionNames[CAngler::kNavActions] = {
    "neutral",  "right_backcast_single", "left_reel", "pullbackward", "right_foreward_single", "pullleft",
    "pullright"};
constexpr const char* kHandNames[CAngler::kNavHands] = {"empty", "rod"};
constexpr const char* kNavDirectionNames[CAngler::kNavDirections] = {"forward", "backward", "right",
                                                                     "left",    "right",    "left"};
constexpr const char* kStandActionNames[CAngler::kNavActions] = {
    "neutral", "castbackwards", "reel", "pullbackward", "castfoward", "pullleft", "pullright"};
enum ENavGait : int { eGaitWalk, eGaitRun, eGaitTurn };
enum ENavDirection : int { eDirForward, eDirBackward, eDirRight, eDirLeft };

// The codes of the character layer's four-way controls.
constexpr int kControlsTurnLeft = 1, kControlsTurnRight = 2, kControlsForward = 3, kControlsRight = 5,
              kControlsBackward = 7, kControlsLeft = 9;

int lookUpAnimation(const CSkeleton* skeleton, const char* name) {
    char ignored[256];
    return skeleton ? skeleton->findAnimationByName(name, ignored) : -1;
}

// Forward and turn on foot: the sticks with the default scheme, else the
// direction controls at full value.
void readFootControls(float& forward, float& turn) {
    if (usingDefaultController()) {
        forward = -controlValue(eControlMoveAxis);
        turn = controlValue(eControlTurnAxis);
        return;
    }
    forward = controlHeld(eControlMoveUp) ? 1.0f : controlHeld(eControlMoveDown) ? -1.0f : 0.0f;
    turn = controlHeld(eControlTurnLeft) ? -1.0f : controlHeld(eControlTurnRight) ? 1.0f : 0.0f;
}

float squaredDistance(const CActor* a, const CActor* b) {
    return (a->pos.get() - b->pos.get()).lengthSq();
}

// The first entry node, in the order of names, whose radius (the entry or the
// exit one) holds the actor.
CVehicleEntryNode* firstNodeHolding(const CActor* who, float CVehicleEntryNode::*radius) {
    if (!gGameBase) return nullptr;
    CActorGroup nodes;
    const int n = gGameBase->findActorsByWildcard(&nodes, "VehicleEntryNode*");
    for (int i = 0; i < n; ++i) {
        CVehicleEntryNode* node = static_cast<CVehicleEntryNode*>(
            CEntity::cast(nodes.get(i), CVehicleEntryNode::registryEntry.hash));
        if (node && squaredDistance(who, node) < node->*radius * (node->*radius)) return node;
    }
    return nullptr;
}

} // namespace

// --- boarding and leaving -------------------------------------------------------------------

bool CAngler::TryToEnterVehicle() {
    if (boat) return false;
    // The first node in range decides: another node's boat is never tried.
    CVehicleEntryNode* node = firstNodeHolding(this, &CVehicleEntryNode::m_entryRadius);
    CBoat* found = node ? GetVehicleinRange(node) : nullptr;
    if (!found || !found->setDriver(this, CBoat::eBoatStarting)) return false;
    if (isHero())
        selectAnimationByName("angler_idle");
    else if (npcAiController)
        selectAnimation(npcAiController->getCurrentMotion(), 0);
    disableCharacterCollision(true);
    if (body) BodyDisable(body);
    enableGeoms(false);
    boat = found;
    vehicle = found; // the human layer's record of what it rides
    return true;
}

CBoat* CAngler::GetVehicleinRange(CVehicleEntryNode* node) {
    if (!node || !gGameBase) return nullptr;
    const float r2 = node->m_entryRadius * node->m_entryRadius;
    CActorGroup boats;
    const int n = gGameBase->findActorsByWildcard(&boats, "Boat*");
    for (int i = 0; i < n; ++i) {
        CBoat* b = static_cast<CBoat*>(CEntity::cast(boats.get(i), CBoat::registryEntry.hash));
        if (b && squaredDistance(b, node) < r2 && b->GetState() == CBoat::eBoatOff) return b;
    }
    return nullptr;
}

bool CAngler::TryToExitVehicle() {
    CVehicleEntryNode* node = firstNodeHolding(this, &CVehicleEntryNode::m_exitRadius);
    if (!node) return false;
    if (boat) boat->setDriver(nullptr, CBoat::eBoatStarting);
    boat = nullptr;
    vehicle = nullptr;
    detachMe();
    disableCharacterCollision(false);
    if (body) BodyEnable(body);
    enableGeoms(true);
    warpTo(node->pos.get(), node->dirMat);
    return true;
}

// --- the states' controls -------------------------------------------------------------------

void CAngler::processRoamingControls(float dt) {
    frameFlags |= eFrameFlagNoTurning;
    float forward = 0.0f, turn = 0.0f;
    readFootControls(forward, turn);
    controls = CVector(turn, 0.0f, forward);
    filterPlayerControls(dt, controls.x, false);
    filterWalkRunPct(dt);
    processPlayerHeading(dt, controls.x);
    processPlayerAim(dt);
    // The turn has become heading: the feet only walk forward or back.
    controls.x = 0.0f;

    selectAnimation(getNavAnimation(), 0);
    CVector moved;
    if (calcDisplacement(dt, moved)) {
        displacement += moved;
        modelInstance.cancelledMovement = CVector(0.0f, 0.0f, 0.0f);
        modelInstance.cancelledRotation.identity();
    }
    positionObjectsIAmCarrying();

    if (inCastingChallenge() && controlNewlyPressed(eControlFishMode) && gMainView) {
        const float height = gMainView->position.y;
        const float surface = gWater ? gWater->surfaceHeight : 0.0f;
        if (height > surface + kChallengeCameraLowest && height < surface + kChallengeCameraHighest)
            setState(eAnglerAiming);
    }
    if (controlNewlyPressed(eControlBoatMode) || keyboardKeyFresh(kKeyBoatMode)) {
        if (TryToEnterVehicle()) setState(eAnglerDriving);
        _keyboardDebounced = true;
    }
}

void CAngler::processDrivingControls(float dt) {
    if (!boat) return;
    if (boatControlsDisabled) {
        boat->stopBoat();
        return;
    }
    if (gGame && gGame->getSkipBindButtonEvent()) gGame->setSkipBindButtonEvent(false);
    boat->ProcessControls(dt);
    interpretAxes(dt);
    if (controlNewlyPressed(eControlFishMode) || keyboardKeyFresh(kKeyBoatMode)) {
        if (boat->GetSpeedSq() < kMaxTrollingSpeedSq && gGame && gGame->allowFishing() &&
            gGame->getCastingAllowed() && boat->setFishing(this, 0)) {
            boat->SetState(CBoat::eBoatStoppingIntoTrolling);
            setState(eAnglerTrolling);
        }
        _keyboardDebounced = true;
    }
}

void CAngler::processTrollingControls(float dt) {
    if (!boat) return;
    // 1. The seat turns a step a frame; a step that would reach the limit is
    // refused and flagged, so the boat's own steering takes over.
    bool turning = true;
    float v = seatTurn;
    if (usingDefaultController()) {
        const float steer = controlValue(eControlSteer);
        turning = steer < -kAxisDeadZone || steer > kAxisDeadZone;
        v = boat->getFishingSeatTurn() + controlValue(eControlTurnAxis);
    } else if (controlHeld(eControlTurnLeft)) {
        v = boat->getFishingSeatTurn() - 1.0f;
    } else if (controlHeld(eControlTurnRight)) {
        v = boat->getFishingSeatTurn() + 1.0f;
    }
    if (turning) {
        seatTurn = std::clamp(v, -kSeatTurnLimit, kSeatTurnLimit);
        const bool within = v > -kSeatTurnLimit && v < kSeatTurnLimit;
        if (within) boat->setFishingSeatTurn(v);
        boat->seatTurnLimit = !within;
    }
    // 2. The cast distance; at either end the boat's throttle takes the stick.
    const float farthest = processReticleDistance();
    boat->castDistanceLimit =
        !(reticleDistance > getMinAnglerCastingDistance() && reticleDistance < farthest);
    // 3, 4.
    boat->ProcessControls(dt);
    processStanceAndDrag();
    // 5. The cast trigger on its rising edge; casting's controls start next frame.
    const float trigger = controlHeld(eControlCastTrigger) ? 1.0f : 0.0f;
    const bool rising = trigger > 0.0f && trollingTriggerLast == 0.0f;
    trollingTriggerLast = trigger;
    if (rising && gGame && gGame->getCastingAllowed() && isValidTargetReticlePos(getTargetReticlePos())) {
        setState(eAnglerCasting);
        return;
    }
    // 6. Back to the wheel.
    if (controlNewlyPressed(eControlFishMode) || keyboardKeyFresh(kKeyBoatMode)) {
        if (boat->setDriver(this, CBoat::eBoatStartingFromTrolling)) setState(eAnglerDriving);
        _keyboardDebounced = true;
    }
    // 7.
    processPlayerAim(dt);
}

void CAngler::orientTowardsLure(float dt) {
    CFishingRod* r = GetFishingRod();
    if (!boat || !r || !r->getCastingGame().lureNode) return;
    const CVector to = r->getCastingGame().lureNode->position - pos.get();
    const float h = wrapPi(std::atan2(to.x, to.z) - boat->orient.get().heading);
    const float target = (kDegreesPerRadian * h - 5.0f) * 0.5f;
    boat->setFishingSeatTurn(
        std::clamp(lag(target, 0.5f, boat->getFishingSeatTurn(), dt), -kSeatTurnLimit, kSeatTurnLimit));
}

// --- sticks, turning and aiming -----------------------------------------------------------

void CAngler::interpretAxes(float dt) {
    if (!boat) {
        float move = 0.0f, turn = 0.0f;
        readFootControls(move, turn);
        controls = CVector(turn, 0.0f, move);
        turnPitchInput = move;
        turnHeadingInput = turn;
        return;
    }
    // Aboard the sticks look around: the pitch only downward, the heading
    // twice as far as the stick, both smoothed.
    const float s = gInvertCamera ? 1.0f : -1.0f;
    const float pitchTarget = std::clamp(s * -controlValue(eControlAimPAxis), kLookPitchLowest, 0.0f);
    lookPitchSmoothed = lag(pitchTarget, kLookLagRate, lookPitchSmoothed, dt);
    lookHeadingSmoothed =
        lag(kLookHeadingGain * controlValue(eControlAimHAxis), kLookLagRate, lookHeadingSmoothed, dt);
    turnPitchInput = lookPitchSmoothed;
    turnHeadingInput = lookHeadingSmoothed;
}

void CAngler::filterPlayerControls(float, float& value, bool precision) {
    if (getLocalPlayerIndex() < 0) return;
    static const float normalAcceleration = kNormalAcceleration;
    static const float precisionModeAcceleration = kPrecisionModeAcceleration;
    static const float normalGain = kNormalGain;
    static const float precisionModeGain = kPrecisionModeGain;
    const float a = std::max(precision ? precisionModeAcceleration : normalAcceleration, 1.0f);
    const float gain = precision ? precisionModeGain : normalGain;
    const float sign = value < 0.0f ? -1.0f : value > 0.0f ? 1.0f : 0.0f;
    value = std::clamp(gain * std::pow(std::fabs(value), a) * sign, -1.0f, 1.0f);
}

void CAngler::processAutonomy(float dt) {
    quickLookPitch = 0.0f;
    frameFlags |= eFrameFlagNoTurning;
    if (isHero()) {
        maxTurn = kHeroTurnRate * dt;
    } else if (isPlayingTurnAni()) {
        maxTurn = std::fabs(quat2euler_L2P(modelInstance.cancelledRotation).heading);
    } else {
        maxTurn = kComputerTurnRate * dt;
    }
    CHuman::processAutonomy(dt);
}

void CAngler::processPlayerHeading(float, float turn) {
    // The hero's quick look is the main view's offset: while it holds a
    // heading the turn is left unclamped, since the look turns with it.
    CGameView* quickLook = isHero() ? gMainView : nullptr;
    deltaHeading += turn * maxTurn;
    if (!quickLook || quickLook->quickLookOffset.heading == 0.0f)
        deltaHeading = std::clamp(wrapPi(deltaHeading), -maxTurn, maxTurn);
    if (quickLook) {
        CEulerAngles& offset = quickLook->quickLookOffset;
        if (std::fabs(offset.heading) < kQuickLookEpsilon) offset.heading = 0.0f;
        if (std::fabs(offset.pitch) < kQuickLookEpsilon) offset.pitch = 0.0f;
    }
    maxTurn = 0.0f;
}

void CAngler::processPlayerAim(float dt) {
    if (!isHero()) return;
    CVector aim = aimVector;
    if (gMainView) {
        aimPitch = std::clamp(aimPitch + dt * turnPitchInput * kAimPitchRate, -kMaxAimPitch, kMaxAimPitch);
        const float heading = aimHeading + orient.get().heading;
        aim = CVector(std::sin(heading) * std::cos(aimPitch), -std::sin(aimPitch),
                      std::cos(heading) * std::cos(aimPitch)) *
              kAimPointDistance;
    }
    const float length = aim.length();
    if (length > 0.0f) aimDirection = aim * (1.0f / length);
    lookAtPoint = b2w(CVector(0.0f, kEyeHeight, 0.0f)) + aim;
}

void CAngler::updateAimDir() {
    const CVector d = lookAtPoint - b2w(CVector(0.0f, kEyeHeight, 0.0f));
    const float length = d.length();
    if (length > 0.0f) aimDirection = d * (1.0f / length);
}

// --- the rod in hand ---------------------------------------------------------------------------

bool CAngler::holsterWeapon(bool holster) {
    if (holster == weaponHolstered) return false;
    if (!isPlayerAngler() && !npcDriveStarted) return false;
    if (CFishingRod* r = GetFishingRod()) {
        if (holster)
            r->actorFlags &= ~eFlagDrawn;
        else
            r->actorFlags |= eFlagDrawn;
    }
    return CHuman::holsterWeapon(holster);
}

int CAngler::getCarryItemType() {
    CFishingRod* r = GetFishingRod();
    return r && carriedObject(0) == r ? 1 : 0;
}

// --- animation ---------------------------------------------------------------------------------

void CAngler::assignMotions() {
    // Entry by entry, the character's motion (its index in the animation names).
    static constexpr int kMotions[kAnimSetEntries] = {1,  2, 3,  4,  5,  6,  12, 9,  7,  13,
                                                      10, 8, 14, 11, 15, 16, 17, 18, 19, 20};
    for (int i = 0; i < kAnimSetEntries; ++i)
        animSet[i] = charInfo ? charInfo->getAnimation(kMotions[i]) : -1;
}

void CAngler::setupNavAnimationTable() {
    for (int32_t& entry : navAnimations) entry = -1;
    const CSkeleton* skeleton = modelInstance.hasSkeleton() ? modelInstance.getSkeletonPtr() : nullptr;
    if (!skeleton) return;
    int i = 0;
    for (const char* gait : kNavGaitNames)
        for (const char* action : kNavActionNames)
            for (const char* hand : kHandNames)
                for (const char* direction : kNavDirectionNames) {
                    char name[96];
                    std::snprintf(name, sizeof name, "%s_%s_%s_%s", gait, action, hand, direction);
                    navAnimations[i++] = lookUpAnimation(skeleton, name);
                }
}

void CAngler::setupStandAnimationTable() {
    for (int32_t& entry : standAnimations) entry = -1;
    const CSkeleton* skeleton = modelInstance.hasSkeleton() ? modelInstance.getSkeletonPtr() : nullptr;
    if (!skeleton) return;
    int i = 0;
    for (const char* action : kStandActionNames)
        for (const char* hand : kHandNames) {
            char name[96];
            std::snprintf(name, sizeof name, "%s_%s_%s", "stand", action, hand);
            standAnimations[i++] = lookUpAnimation(skeleton, name);
        }
}

int CAngler::getNavAnimation() {
    if (!(frameFlags & eFrameFlagNoTurning)) return CHuman::getNavAnimation();
    int c = animationForControls(eNavSetFourWays);
    const bool hero = isHero();
    // The hero turns by heading, never in place.
    if (hero && (c == kControlsTurnLeft || c == kControlsTurnRight)) c = 0;
    if (!hero && (c == 0 || boat)) return npcAiController ? npcAiController->getCurrentMotion() : 0;
    if (c == 0) return animSet[eAnimIdle] >= 0 ? animSet[eAnimIdle] : 0;
    const bool turn = c == kControlsTurnLeft || c == kControlsTurnRight;
    int gait = eGaitWalk;
    if (turn)
        gait = eGaitTurn;
    else if (runBlendWeight >= 1.0f && !(frameFlags & eFrameFlagWalk))
        gait = eGaitRun;
    int direction = eDirForward;
    switch (c) {
    case kControlsForward:
        break;
    case kControlsBackward:
        direction = eDirBackward;
        break;
    case kControlsRight:
    case kControlsTurnRight:
        direction = eDirRight;
        break;
    case kControlsLeft:
    case kControlsTurnLeft:
        direction = eDirLeft;
        break;
    default:
        break;
    }
    if (turn && isPlayingTurnAni()) return modelInstance.channels[0].animation;
    // A turn starts blended over the half second selectAnimation takes.
    const int action = std::clamp(getStanceType(), 0, kNavActions - 1);
    const int hand = getCarryItemType();
    const int entry =
        navAnimations[((gait * kNavActions + action) * kNavHands + hand) * kNavDirections + direction];
    return entry >= 0 ? entry : 0;
}

bool CAngler::poseDriving(const SGetPoseInfo& info) {
    const float s = steerSmoothed;
    const int entry = s > 0.0f ? eAnimDriveLeft + 2 : s < 0.0f ? eAnimDriveLeft : eAnimDriveLeft + 1;
    const int animation = animSet[entry];
    const CSkeletalAnimation* a = animation >= 0 ? modelInstance.getAnimationPtr(animation) : nullptr;
    if (a && modelInstance.hasSkeleton()) {
        SGetPoseInfo q = info;
        q.animation = animation;
        q.frame = std::fabs(s) * static_cast<float>(a->frameCount - 1);
        q.mirrored = false;
        modelInstance.getPoseFrame(q);
    } else if (modelInstance.hasSkeleton()) {
        // A rig without the wheel's animations keeps the animation it plays:
        // the pose must be written whatever the rig holds, or the hands (and
        // what they carry) would be placed from whatever the buffer held.
        modelInstance.getPoseFrameRaw(info);
    }
    // Reversing, the driver looks over the shoulder on the wheel's side.
    float target = kWheelLookScale * s;
    if (boat && boat->GetSpeed() < 0.0f && boat->getBoatDef()->getThrottle() < 0.0f)
        target = s >= 0.0f ? kOverTheShoulder : -kOverTheShoulder;
    driveLookHeading += kDriveLookFollow * (target - driveLookHeading);
    setLookAt(1.0f, driveLookHeading, 0.0f);
    return true;
}
