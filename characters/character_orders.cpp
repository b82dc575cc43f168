// Characters: orders that take over their movement for a while: the queue of
// script walk orders, a spline to follow and an AI node to use.

#include <cmath>
#include <cstring>
#include <new>

#include "actors/campath.h"
#include "characters/ai_controller_base.h"
#include "characters/ainode.h"
#include "characters/character.h"
#include "core/addr32.h"
#include "core/mathutil.h"
#include "entity/game_base.h"

namespace {

// Script orders give facingTol in degrees; fillScriptWalkToQueueData multiplies by this, so the
// orders in the queue hold radians.
constexpr float kDegreesToRadians = 0.017453292f;
// The walk timer of an order to a place: half a second per foot, within
// bounds; the bound below is lower for an order that follows another.
constexpr float kWalkTimePerFoot = 0.5f;
constexpr float kWalkTimeMin = 10.0f;
constexpr float kWalkTimeMinQueued = 5.0f;
constexpr float kWalkTimeMax = 60.0f;

// Walk modes.
constexpr int32_t kWalkModeNone = 0;
constexpr int32_t kWalkModeWalk = 1;
constexpr int32_t kWalkModeRun = 2;
// The modes are compared for equality, not tested as bits. In this mode processScriptWalkQueue
// returns at once, which keeps a finished order from firing its event again.
constexpr int32_t kWalkModeDone = 4;

// Spline following: the look-ahead along the path, the longest pull back onto
// it and the speed at which the forward control is full.
constexpr float kSplineLookAhead = 0.5f;
constexpr float kSplineMaxPull = 5.0f;
constexpr float kSplineFullSpeed = 15.0f;

// AI nodes: how long a character may take to reach a node and to align at it,
// and how near counts as there.
constexpr float kNodeApproachTime = 60.0f;
constexpr float kNodeAlignTime = 25.0f;
// Serves both as the distance that counts as there and as the length of one step, so a step cannot
// overshoot the node.
constexpr float kNodeAlignStep = 0.05f;

// Without a game base nobody counts as the hero.
bool isHeroCharacter(const CCharacter* c) {
    return gGameBase && gGameBase->isHero(c);
}

float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// --- script walking ----------------------------------------------------------------------

void SScriptWalkInfo::reset() {
    wDest = CVector(0.0f, 0.0f, 0.0f);
    orient = CEulerAngles(0.0f, 0.0f, 0.0f);
    // A slot counts as free when its destination is not live, so clearing this field is what
    // empties it.
    destActor = nullptr;
    atDestTol = 3.0f;
    runDistTol = 1e30f;
    // Far above pi, even after the conversion to radians, so an order that keeps this value leaves
    // the character's facing alone on arrival.
    facingTol = 1e30f;
    eventFunction = 0;
    cancelScriptControl = 0;
}

// Looks the address up among the live entities on each call, so an order whose destination has
// gone reads as an empty slot instead of leaving a stale pointer in use.
CActor* SScriptWalkInfo::liveDestActor() const {
    CEntity* entity = CEntityHandleBase::findLiveEntity(destActor.addr());
    return static_cast<CActor*>(CEntity::cast(entity, CActor::registryEntry.hash));
}

void CCharacter::resetScriptWalkQueue() {
    for (SScriptWalkInfo& w : walkQueue) w.reset();
}

// Takes the first slot without a live destination. When each slot is taken it returns false and
// leaves the queue as it was.
bool CCharacter::fillScriptWalkToQueueData(SScriptWalkInfo& info) {
    for (SScriptWalkInfo& w : walkQueue) {
        if (w.liveDestActor()) continue;
        w = info;
        // Only the stored copy is converted, 90 degrees becoming about 1.57; the caller's order
        // stays in degrees and can be queued again.
        w.facingTol = info.facingTol * kDegreesToRadians;
        return true;
    }
    return false;
}

// The walk mode and timer of the first order; minTime bounds the timer below.
void CCharacter::timeFirstWalkOrder(float minTime) {
    const SScriptWalkInfo& first = walkQueue[0];
    CActor* dest = first.liveDestActor();
    if (!dest) return;
    // With the values from reset, 1e30 against 3, the character runs; it walks only when
    // runDistTol is below atDestTol.
    walkMode = first.runDistTol < first.atDestTol ? kWalkModeWalk : kWalkModeRun;
    if (dest->isOfType("CCharacter")) {
        // processScriptWalkQueue acts on a timer of exactly zero, so -1 means no time limit for an
        // order that leads to another character.
        scriptWalkTimer = -1.0f;
        return;
    }
    // At 40 feet the timer is 20 seconds; 4 feet gives 2, which is raised to minTime, and 200 feet
    // gives 100, which is cut to 60.
    const float t = (dest->pos.get() - pos.get()).length() * kWalkTimePerFoot;
    scriptWalkTimer = clampf(t, minTime, kWalkTimeMax);
}

bool CCharacter::queueScriptWalkInfo(SScriptWalkInfo& info, bool clearFirst) {
    if (clearFirst) resetScriptWalkQueue();
    // An order without a live destination cancels script walking: the whole queue is emptied even
    // when clearFirst is false, and the call still succeeds.
    if (!info.liveDestActor()) {
        walkMode = kWalkModeNone;
        scriptWalkTimer = -1.0f;
        resetScriptWalkQueue();
        return true;
    }
    if (!fillScriptWalkToQueueData(info)) return false;
    // An order waiting behind another gets no timer here; updateScriptWalkQueue times it once it
    // moves to the front.
    if (!walkQueue[1].liveDestActor()) timeFirstWalkOrder(kWalkTimeMin);
    return true;
}

void CCharacter::updateScriptWalkQueue() {
    // With nothing waiting, the last order stays in slot 0 unless it asks for script control to be
    // cancelled.
    if (!walkQueue[1].liveDestActor() && !walkQueue[0].cancelScriptControl) return;
    // Runs from front to back so that each slot is read before it is overwritten. The last slot is
    // then reset, or its order would be in the queue twice.
    for (int i = 0; i + 1 < kWalkQueueSize; ++i) walkQueue[i] = walkQueue[i + 1];
    walkQueue[kWalkQueueSize - 1].reset();
    // Only an order that has moved up is timed anew: a kept last order stays
    // done.
    if (walkQueue[0].liveDestActor()) timeFirstWalkOrder(kWalkTimeMinQueued);
}

// When the timer of the first order has run out, puts the character at the destination, reports
// the arrival and moves the queue on.
void CCharacter::processScriptWalkQueue() {
    if (scriptWalkTimer != 0.0f || walkMode == kWalkModeDone) return;
    SScriptWalkInfo& order = walkQueue[0];
    CActor* dest = order.liveDestActor();
    if (!dest) return;
    // The tolerance is in radians here. Below pi the facing matters and the destination's matrix
    // is taken; otherwise the character keeps its own.
    if (order.facingTol < kPi) {
        warpTo(dest->pos.get(), dest->dirMat);
    } else {
        warpTo(dest->pos.get(), dirMat);
    }
    // Must come before updateScriptWalkQueue, which may set walking or running for the next order;
    // set later, it would mark that order as done.
    walkMode = kWalkModeDone;
    CEventCommand reached("void <actor>_reachDest(@CCharacter character, String destName)", 8);
    // The order is a reference into slot 0, so its function has to be read before the queue
    // shifts.
    reached.setFunctionAddress(order.eventFunction);
    callEventCommandPassingThisAndDestName(reached, dest->getName());
    updateScriptWalkQueue();
}

bool CCharacter::callEventCommandPassingThisAndDestName(const CEventCommand& command, const char* destName) {
    if (command.isEmpty()) return false;
    // (@CCharacter, String): two 32-bit words, the string object in the second.
    static_assert(sizeof(String) == 4);
    alignas(4) uint8_t block[8];
    const uint32_t self = toAddr32(this);
    std::memcpy(block, &self, 4);
    // Built in place inside the block, so nothing destroys it automatically; the explicit
    // destructor call below does, after the command has finished with it.
    String* name = new (block + 4) FastString;
    *name = destName ? destName : "";
    const bool ok = command.call(block, 8, nullptr);
    name->~String();
    return ok;
}

// --- spline following ------------------------------------------------------------------------

bool CCharacter::setFollowSplineInfo(SScriptWalkInfo& info, bool shouldWalk) {
    // No live destination ends the following and counts as success. A destination of another type
    // returns false and leaves the current spline and walk mode untouched.
    CActor* dest = info.liveDestActor();
    if (!dest) {
        followSpline = nullptr;
        walkMode = kWalkModeDone;
        return true;
    }
    if (!dest->isOfType("CCameraPathActor")) return false;
    followSpline = static_cast<CCameraPathActor*>(dest);
    walkMode = shouldWalk ? kWalkModeWalk : kWalkModeRun;
    CameraPathSKey start;
    followSpline->wEval(0.0f, &start);
    warpTo(start.position, dirMat);
    return true;
}

bool CCharacter::processFollowSpline(float dt) {
    if (!followSpline) return false;
    const CCameraPathActor& path = *followSpline;
    const float tC = path.findClosestTimeToPoint(pos.get(), nullptr, nullptr);
    const float tE = path.getTotalTime();
    CameraPathSKey key;
    path.wEval(tC, &key);
    const CVector C = key.position;
    CVector pull = C - pos.get();
    const float pullLength = pull.length();
    // Shortens the pull but keeps its direction: one of length 20 is scaled by 0.25 to 5.
    if (pullLength > kSplineMaxPull) pull *= kSplineMaxPull / pullLength;

    const float tA = clampf(tE > tC ? tC + kSplineLookAhead : tC - kSplineLookAhead, 0.0f, tE);
    path.wEval(tA, &key);
    // A frame of no time has no speed along the path.
    const CVector tangent = dt > 0.0f ? (key.position - C) * (1.0f / dt) : CVector(0.0f, 0.0f, 0.0f);
    // A tangent of length 7.5 gives 0.5, and from 15 upwards the control stays at 1.
    const float forward = clampf(tangent.length() / kSplineFullSpeed, 1e-30f, 1.0f);

    CVector m = tangent * forward + pull;
    // Height is dropped before the change of frame, so that it cannot turn into sideways movement,
    // and again after it, as a tilted body can bring some back.
    m.y = 0.0f;
    m = i2b(m);
    m.y = 0.0f;
    float length = m.length();
    if (CDeformableModelInstance* model = getDFMInstancePtr()) {
        const float rootMotion = model->cancelledMovement.length();
        // Cleared once read, so the same movement is not counted again on the next call. Its
        // length caps the step below.
        model->cancelledMovement = CVector(0.0f, 0.0f, 0.0f);
        if (length > rootMotion) length = rootMotion;
    }
    const float heading = m.x == 0.0f && m.z == 0.0f ? 0.0f : std::atan2(m.x, m.z);
    const float turn = clampf(wrapPi(heading), -maxTurn, maxTurn);
    deltaHeading = turn;
    // The step follows the limited turn, not the wanted heading, so a character that cannot turn
    // far enough moves in an arc back to the path.
    displacement = CVector(length * std::sin(turn), 0.0f, length * std::cos(turn));
    if (walkMode == kWalkModeWalk) frameFlags |= eFrameFlagWalk;
    return true;
}

// --- AI nodes ---------------------------------------------------------------------------------

void CCharacter::snagNode(CAINode* node) {
    if (node) node->enRouteNotify(this);
    aiNodeState = 0;
    aiNodeTimer = kNodeApproachTime;
    aiNode = node;
}

// The fields are cleared before the node is told, so a node snagged during these notifications is
// not wiped afterwards. Without a node the call does nothing.
void CCharacter::releaseNode(bool completed) {
    CAINode* node = aiNode;
    if (!node) return;
    aiNode = nullptr;
    aiNodeState = 0;
    aiNodeTimer = 0.0f;
    if (completed) node->completionNotify(this);
    node->release(completed);
}

// State 0 is the approach, 1 the alignment and 2 the animation. The result says whether a node is
// still held, so the call that releases it returns false.
bool CCharacter::processNodeInteraction(float dt) {
    if (!aiNode) return false;
    switch (aiNodeState) {
    case 0:
        if (aiNodeTimer <= 0.0f) {
            releaseNode(false);
            break;
        }
        if (aiController && aiController->atDest()) {
            aiNodeState = 1;
            aiNodeTimer = kNodeAlignTime;
            if (isHeroCharacter(this)) aiController->setDisablePathfindFlag(true);
        } else if (isHeroCharacter(this) && aiController) {
            frameFlags |= eFrameFlagWalk;
            aiController->processNavigation(dt);
            aiController->processMovementController(dt);
        }
        break;
    case 1: {
        CAINode* node = aiNode;
        // wrapPi takes the short way round: from -170 to 170 degrees the turn is -20, not 340,
        // before maxTurn limits it.
        deltaHeading = clampf(wrapPi(node->orient.get().heading - orient.get().heading), -maxTurn, maxTurn);
        const CVector toNode = node->pos.get() - pos.get();
        const float distance = toNode.length();
        if (distance > kNodeAlignStep) displacement += i2b(toNode * (kNodeAlignStep / distance));
        node->arrivalNotify(this);
        // A mini-game node stays in this state, so it receives arrivalNotify on each further call.
        if (node->isMiniGameType()) break;
        const int animation = node->getNextAni();
        // A negative number means there is no animation to play, and the node is released at once.
        if (animation >= 0) {
            selectAnimation(animation, 0);
            aiNodeState = 2;
        } else {
            releaseNode(false);
        }
        break;
    }
    case 2:
        if (aiNodeTimer <= 0.0f) releaseNode(false);
        break;
    default:
        break;
    }
    return aiNode != nullptr;
}
