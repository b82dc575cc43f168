// The cast-and-fight simulation: flight, retrieve, snag and the fight's
// tension model.

#include "angler/castinggame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "angler/Angler.h"
#include "angler/fishing_reel.h"
#include "angler/fishing_rod.h"
#include "angler/line.h"
#include "angler/lure.h"
#include "angler/luresim.h"
#include "core/mathutil.h"
#include "fish/Fish.h"
#include "fish/wiiwater.h"
#include "fish/windsim.h"
#include "game/CInventory.h"
#include "game/InventoryItems.h"
#include "game/game.h"
#include "game/player_profile.h"
#include "platform/wiicont.h"
#include "world/portal.h"

// Simulates a cast through flight, retrieve, snag and fight, as a state machine around the lure's
// physics node. cast starts the flight, setState enters the water, snag and hooked states, and
// process runs the step that belongs to the current state. The retrieve and the fight turn the
// stored inputs into movement and then into a tension, which is smoothed and passed on to the
// line. setInputs belongs before process, since tugs are found from the rod values it leaves in
// the filter. Of the objects held here, only the tug filter is deleted here.
float rodSteer = CCastingGame::kRodSteerFactor;
int g_iDistance = 0;
int g_iDepth = 0;

namespace {

// The fishing step's previous lure position and the wiggle's angular speed:
// one cast at a time, so one value for the whole program.
CVector sPreviousLurePosition{0.0f, 0.0f, 0.0f};
bool sPreviousLurePositionSet = false;
float sWiggleSpeed = 0.0f;

float waterHeight() {
    return gWater ? gWater->surfaceHeight : 0.0f;
}

void rumble(float strength, float duration) {
    if (gForceFeedback) gForceFeedback->toggle(0, strength, strength, duration);
}

// Toward 0 by amount without crossing it.
float clampedDecay(float v, float amount) {
    return v < 0.0f ? std::min(v + amount, 0.0f) : std::max(v - amount, 0.0f);
}

CVector unitOrZero(CVector v) {
    v.normalize();
    return v;
}

} // namespace

// --- free functions ------------------------------------------------------------------------

int roundAwayFromZero(float x) {
    // The conversion truncates toward 0, so half is added on the side of the sign: 2.5 gives 3,
    // -2.5 gives -3, and 0 goes through the second branch to 0.
    return x > 0.0f ? static_cast<int>(x + 0.5f) : static_cast<int>(x - 0.5f);
}

float getGroundHeight(const CVector& p) {
    // The height passed is one foot above the water, not p.y, so the answer does not depend on how
    // deep p lies.
    return gPortalSet->findGroundHeight(p.x, waterHeight() + 1.0f, p.z);
}

bool isShallowWater(const CVector& p) {
    return getGroundHeight(p) + 2.5f >= waterHeight();
}

// Walks up to *remaining along the segment and takes what it used off *remaining. With 0.5 left, a
// segment of 0.3 returns its end and leaves 0.2; a next one of 2 then stops a tenth of the way
// along and leaves 0. A segment without length returns its end and uses nothing.
CVector traceSegment(const CVector& from, const CVector& to, float* remaining) {
    const CVector d = to - from;
    const float len = d.length();
    if (len <= 0.0f) return to;
    if (*remaining <= len) {
        const CVector p = from + d * (*remaining / len);
        *remaining = 0.0f;
        return p;
    }
    *remaining -= len;
    return to;
}

// --- the tug filter ------------------------------------------------------------------------

void TugFilterChannel::process(float dt) {
    switch (state) {
    case eIdle:
        if (value > 0.9f) {
            triggered = true;
            state = eHeld;
        } else if (value > 0.2f) {
            state = eRising;
            timer = 0.1f;
        }
        break;
    case eRising:
        if (value > 0.9f) {
            triggered = true;
            state = eHeld;
        } else if (timer <= 0.0f) {
            state = eHeld; // too slow for a tug
        }
        timer -= dt;
        break;
    default:
        triggered = false;
        if (value < 0.2f) state = eIdle;
        break;
    }
}

TugFilter::TugFilter() {
    channels[eLeft].name = "LEFT";
    channels[eRight].name = "RIGHT";
    channels[eBack].name = "BACK";
    channels[eForward].name = "FORWARD";
}

void TugFilter::filter(SFishingInputs* in) {
    // The stick is held inside the unit circle, so a full diagonal reads 0.707 on two channels and
    // stays under the 0.9 a tug needs.
    const float lengthSq = in->rodX * in->rodX + in->rodY * in->rodY;
    if (lengthSq > 1.0f) {
        const float len = std::sqrt(lengthSq);
        in->rodX /= len;
        in->rodY /= len;
    }
    channels[eLeft].value = -in->rodX;
    channels[eRight].value = in->rodX;
    channels[eBack].value = -in->rodY;
    channels[eForward].value = in->rodY;
    // These come from the last process call, so a push is reported with the next inputs rather
    // than with these.
    in->tugLeft = channels[eLeft].triggered;
    in->tugRight = channels[eRight].triggered;
    in->tugForward = channels[eForward].triggered;
    in->tugBack = channels[eBack].triggered;
}

void TugFilter::process(float dt) {
    for (EChannel c : {eLeft, eRight, eForward, eBack}) channels[c].process(dt);
}

// --- life and state ------------------------------------------------------------------------

CCastingGame::CCastingGame(LureNode* lureNode_, PhysicsNode* rodTip, CLine* line_)
    : lureNode(lureNode_), rodTipNode(rodTip), tugFilter(new TugFilter), line(line_) {}

CCastingGame::~CCastingGame() {
    release();
}

void CCastingGame::release() {
    delete tugFilter;
    tugFilter = nullptr;
}

void CCastingGame::resetGlobals() {
    rodSteer = kRodSteerFactor;
    sPreviousLurePosition = vzero;
    sPreviousLurePositionSet = false;
    sWiggleSpeed = 0.0f;
}

void CCastingGame::copyLureParameters(const CItemLure& item) {
    // The order must match the item's parameter indices, since values are copied by position, and
    // there must be kParameters entries.
    float* const parameters[CItemLure::kParameters] = {
        &restVerticalSpeed, &restHeight,   &runSpeed,     &slowRunHeight, &fastRunHeight,
        &reelFlatDistance,  &tugSideSpeed, &tugPullSpeed, &tugDecayRate,  &swimAnimRate};
    for (int i = 0; i < CItemLure::kParameters; ++i) *parameters[i] = item.getParameter(i);
    isDropShot = item.isDropShot();
    isTopwater = item.isTopwater();
    isLiftOnTug = item.isLiftOnTug();
    isFlatReel = item.isFlatReel();
}

void CCastingGame::cast(CAngler* caster, const CVector& velocity) {
    angler = caster;
    slack = 0.0f;
    // Every lure is set up from the tackle box's equipped lure, so that is the
    // lure on the line.
    CItem* item = gInvManager ? gInvManager->getActiveItem("Tackle Box", "Lures") : nullptr;
    const CItemLure* lureItem =
        item && item->getKind() == eItemLure ? static_cast<CItemLure*>(item) : nullptr;
    // Without a lure item the parameters stay as they were.
    if (lureItem) copyLureParameters(*lureItem);
    // The popper's own splash needs a gentler rod.
    const bool popper = lureItem && std::strstr(lureItem->getName(), kProductWords.popper);
    rodSteer = popper ? 0.5f * kRodSteerFactor : kRodSteerFactor;
    lureNode->position = rodTipNode->position;
    lureNode->velocity = velocity;
    state = eCastCasting;
    if (line) line->cast();
    syncLurePosition(true);
}

void CCastingGame::setInputs(SFishingInputs in) {
    if (!in.tugsGiven && tugFilter) tugFilter->filter(&in);
    inputs = in;
}

bool CCastingGame::setState(ECastState s) {
    switch (s) {
    case eCastInWater:
        state = s;
        // Fixes the forward and right axes for the whole retrieve; processFishing does not turn
        // them.
        setForward();
        smoothedTension = 0.0f;
        settleTimer = 0.5f;
        lureNode->facing = unitOrZero(getPointFishDrawnTo() - lureNode->position);
        rumble(0.5f, 0.1f);
        return true;
    case eCastSnagged:
        state = s;
        snagResult = 0;
        snagGrace = 0.4f;
        snagValue = 0.0f;
        snagRate = 0.0f;
        snagSwingsLeft = 8;
        return true;
    case eCastHooked:
        state = s;
        return true;
    default:
        return false; // flight starts by cast, idle by reset
    }
}

void CCastingGame::reset() {
    fightTime = 0.0f;
    finished = false;
    lureNode->reset();
    rodTipNode->reset();
    state = eCastIdle;
    tugSide = tugLift = tugPull = 0.0f;
    fish = nullptr;
    inputs = SFishingInputs();
    previousInputs = SFishingInputs();
}

void CCastingGame::process(float dt) {
    if (tugFilter) tugFilter->process(dt);
    lureNode->init();
    switch (state) {
    case eCastCasting: {
        lureNode->facing = lureNode->velocity;
        lureNode->applyForce(CVector(0.0f, -kGravity, 0.0f));
        // The wind blows the cast only where the player asked for it to be
        // hard, and always in the casting challenge.
        const bool windy = (gPlayerProfile && gPlayerProfile->difficulty == 1) ||
                           (gGame && gGame->getGameMode() == eGameModeCasting);
        if (windy) lureNode->applyForce(gWindSim->getWindVector() * 0.5f);
        lureNode->simulate(dt);
        if (line) line->updateCasting(dt);
        syncLurePosition(false);
        rumble(0.1f, 0.1f);
        break;
    }
    case eCastInWater:
        processFishing(dt);
        break;
    case eCastHooked:
        processFighting(dt);
        break;
    case eCastSnagged:
        processSnag(dt);
        break;
    default:
        break;
    }
    const int distance = roundAwayFromZero(getDisplayDistancef());
    // The flight starts at the rod, where the distance may be 0, so it must not end the cast.
    // finished stays set until reset.
    if (state != eCastCasting && distance <= 0) finished = true;
    g_iDistance = distance;
    g_iDepth = roundAwayFromZero(getDepth());
}

// --- readouts ------------------------------------------------------------------------------

float CCastingGame::getLureDistance() const {
    const CVector d = lureNode->position - rodTipNode->position;
    return d.xzLength();
}

float CCastingGame::getDisplayDistancef() const {
    if (!angler) return 0.0f; // nothing cast yet
    const CVector d = lureNode->position - angler->pos.get();
    // During the retrieve the distance counts along forward, so sideways drift does not add to it;
    // a hooked fish can go anywhere and is measured in a level straight line.
    const float along = state == eCastHooked ? d.xzLength() : d * forward;
    return std::max(along - kDisplayOffset, 0.0f);
}

int CCastingGame::getDisplayDistance() const {
    return roundAwayFromZero(getDisplayDistancef());
}

float CCastingGame::getDepth() const {
    return waterHeight() - lureNode->position.y;
}

bool CCastingGame::isLureInShallows() const {
    return isShallowWater(lureNode->position);
}

CVector CCastingGame::getPointFishDrawnTo() const {
    // Without an angler there is no one to pull toward but the rod.
    if (!angler) return rodTipNode->position;
    return angler->pos.get() + unitOrZero(angler->dirMat.getBodyZAxisInInertialSpace()) * kDrawnToDistance;
}

CVector CCastingGame::toPointDrawnTo(const CVector& from) const {
    return unitOrZero(getPointFishDrawnTo() - from);
}

void CCastingGame::getFrontTargetZone(float* outerMin, float* innerMin, float* innerMax, float* outerMax) {
    // The inner zone centres on 0.15 either way; arcade, also used without a profile, widens it by
    // 0.025 on each side.
    const bool arcade = !gPlayerProfile || gPlayerProfile->difficulty == 0;
    *outerMin = 0.0f;
    *innerMin = arcade ? 0.075f : 0.1f;
    *innerMax = arcade ? 0.225f : 0.2f;
    *outerMax = 0.3f;
}

void CCastingGame::getRearTargetZone(float* outerMin, float* innerMin, float* innerMax, float* outerMax) {
    const bool arcade = !gPlayerProfile || gPlayerProfile->difficulty == 0;
    *outerMin = 0.7f;
    *innerMin = arcade ? 0.775f : 0.8f;
    *innerMax = arcade ? 0.925f : 0.9f;
    *outerMax = 1.0f;
}

int CCastingGame::getFrontAccuracy(float v) {
    float outerMin, innerMin, innerMax, outerMax;
    getFrontTargetZone(&outerMin, &innerMin, &innerMax, &outerMax);
    if (v < outerMin || v > outerMax) return 2;
    if (v < innerMin || v > innerMax) return 1;
    return 0;
}

int CCastingGame::getRearAccuracy(float v) {
    float outerMin, innerMin, innerMax, outerMax;
    getRearTargetZone(&outerMin, &innerMin, &innerMax, &outerMax);
    if (v < outerMin) return -2;
    if (v > outerMax) return 2;
    if (v < innerMin) return -1;
    if (v > innerMax) return 1;
    return 0;
}

// --- the retrieve --------------------------------------------------------------------------

void CCastingGame::setForward() {
    if (!angler) return;
    const CVector d = lureNode->position - angler->pos.get();
    if (d.lengthSq() <= 0.0f) return;
    forward = unitOrZero(d);
    // forward may point downward, and right is built from its level part alone, so it stays
    // horizontal and grows shorter the steeper forward is. Forward (0, 0, 1) gives right (1, 0,
    // 0).
    right = CVector(forward.z, 0.0f, -forward.x);
}

float CCastingGame::reelSpeed() const {
    CFishingRod* rod = angler ? angler->GetFishingRod() : nullptr;
    CFishingReel* reel = rod ? rod->reel : nullptr;
    return reel ? reel->getReelSpeed() : 0.0f;
}

float CCastingGame::getRawReel() const {
    // A reel without speed (or none at all) reels nothing.
    const float speed = reelSpeed();
    if (speed <= 0.0f) return 0.0f;
    // The share of the reel's speed in use: an input of 3 at reel speed 4 is 0.75, or 0.5 without
    // the default controller.
    float raw = inputs.reel / speed;
    if (gGame && !gGame->usingDefaultController) raw /= 1.5f;
    return raw;
}

void CCastingGame::aimLureAt(const CVector& v) {
    lureNode->applyAlignForce(v);
}

void CCastingGame::processFishing(float dt) {
    const CVector lurePos = lureNode->position;
    const float h = lurePos.y - waterHeight();
    const bool reeling = inputs.reel > 0.1f;
    const float raw = reeling ? getRawReel() : 0.0f;

    float vy;
    if (reeling) {
        // The running height moves with reel speed: slow -4 and fast -2 at raw 0.5 give -3. Within
        // a foot of it the speed shrinks with the gap, so a lure at -3.4 rises at 0.4 of runSpeed
        // and eases in.
        const float target = slowRunHeight + raw * (fastRunHeight - slowRunHeight);
        vy = runSpeed * std::min(std::fabs(target - h), 1.0f);
        if (h >= target) vy = -vy;
    } else if (restVerticalSpeed <= 0.0f) {
        vy = restVerticalSpeed;
    } else {
        // A floating lure rises to its resting height, slowing over the last foot, and sinks at
        // half speed from above it.
        vy = h <= restHeight ? restVerticalSpeed * std::min(restHeight - h, 1.0f) : -0.5f * restVerticalSpeed;
    }

    CVector v(0.0f, vy, 0.0f);
    processTug(dt);
    const CVector tugVector = forward * tugPull + right * tugSide;
    v += tugVector;
    if (isLiftOnTug && tugLift > 0.1f) v.y = tugLift;

    if (reeling) {
        CVector dir = toPointDrawnTo(lurePos);
        // Beyond reelFlatDistance the reel is added to vertical speed and tugs; closer in it
        // replaces both, except on flat-reeling lures.
        if (roundAwayFromZero(getDisplayDistancef()) > reelFlatDistance || isFlatReel) {
            dir.y = 0.0f; // reeled along the surface: the running height holds
            v += dir * inputs.reel;
        } else {
            v = dir * inputs.reel; // close in the reel pulls the lure straight home
        }
        const float s = inputs.reel * rodSteer * inputs.rodX;
        v += right * (s * getDriftFactor(s));
        if (!isTopwater) lureNode->applyAlignForce(dir * (25.0f * inputs.reel));
    }

    const float k = isLiftOnTug ? 10.0f : 2.5f;
    if (!sPreviousLurePositionSet) {
        sPreviousLurePosition = lurePos;
        sPreviousLurePositionSet = true;
    }
    if (dt > 0.0f) {
        const CVector moved = (lurePos - sPreviousLurePosition) / dt;
        // While settling after the splash the measured movement is not used, which also skips a
        // position left over from an earlier cast.
        if (settleTimer > 0.0f) {
            settleTimer -= dt;
        } else if (moved.length() > 0.01f) {
            aimLureAt(moved * k);
        } else if (isDropShot || isLiftOnTug) {
            aimLureAt((forward * 0.01f + CVector(0.0f, -2.5f, 0.0f)) * k); // nose down
        } else {
            aimLureAt(toPointDrawnTo(lurePos) * k);
        }
    }

    // v is already complete here, so the new tugSide and tugPull move the lure only from the next
    // step on.
    if (isTopwater) processWiggle(v, tugVector, dt);

    // Stored before the simulation moves the node, because collideMovement sweeps from here to the
    // new position.
    sPreviousLurePosition = lurePos;
    lureNode->velocity = v;
    lureNode->simulate(dt);
    if (CLure* lure = lureNode->lure) {
        int sweeps = 0;
        lureNode->position = lure->collideMovement(sPreviousLurePosition, lureNode->position, &sweeps);
    }

    processConstraints(dt);
    // In the water the gauge follows the reel speed share rather than a force.
    updateSmoothedTension(raw, dt);
    updateLine(dt);
    syncLurePosition(false);
}

void CCastingGame::processTug(float dt) {
    if (inputs.tugLeft || inputs.tugRight) {
        const float sign = inputs.tugLeft ? -1.0f : 1.0f;
        const float g = getDriftFactor(sign);
        // Close to the bottom, a rise of more than 0.2 ft per foot to that side stops the sideways
        // part; the pull toward the angler still applies.
        const bool blocked = nearBottom && getLateralSlope(sign) > 0.2f;
        if (!blocked) {
            tugSide = inputs.tugLeft ? std::max(tugSide - g * tugSideSpeed, -tugSideSpeed)
                                     : std::min(tugSide + g * tugSideSpeed, tugSideSpeed);
        }
        if (isLiftOnTug) tugLift = std::min(tugLift + kTugLiftAmount, kTugLiftAmount);
        tugPull = std::max(tugPull - tugPullSpeed, -tugPullSpeed);
    } else if (inputs.tugForward) {
        // A push toward the lure does nothing.
    } else if (inputs.tugBack) {
        if (isLiftOnTug) tugLift = std::min(tugLift + kTugLiftAmount, kTugLiftAmount);
        tugPull = std::max(tugPull - kTugForwardAmount, -kTugForwardAmount);
    } else {
        const float decay = tugDecayRate * dt;
        tugSide = clampedDecay(tugSide, decay);
        tugLift = clampedDecay(tugLift, decay);
        tugPull = clampedDecay(tugPull, decay);
    }
}

float CCastingGame::getDriftFactor(float sign) const {
    // Only drift away from the centre line is resisted. Halfway to kTugMaxDrift on the right, a
    // push to the right gets 0.5 and a push to the left 1.
    const float o = angler ? (lureNode->position - angler->pos.get()) * right : 0.0f;
    const float x = sign < 0.0f ? -o / kTugMaxDrift : o / kTugMaxDrift;
    return 1.0f - std::clamp(x, 0.0f, 1.0f);
}

float CCastingGame::getLateralSlope(float s) const {
    const CVector& p = lureNode->position;
    // Positive when the ground rises toward that side. s must not be 0.
    return (getGroundHeight(p + right * s) - getGroundHeight(p)) / std::fabs(s);
}

void CCastingGame::processConstraints(float) {
    CVector& p = lureNode->position;
    CVector& v = lureNode->velocity;
    const float water = waterHeight();
    // The lure rides half a foot over the ground, a drop shot two feet, which leaves room for the
    // sinker 1.05 ft away.
    const float floor = getGroundHeight(p) + 0.5f + (isDropShot ? 1.5f : 0.0f);
    // Where that floor would reach the surface it is ignored and the surface limit alone decides.
    if (p.y < floor && floor < water) {
        p.y = floor;
        if (v.y < 0.0f) v.y = 0.0f;
    }
    nearBottom = p.y < floor + 0.05f;
    if (p.y > water) {
        p.y = water;
        if (v.y > 0.0f) v.y = 0.0f;
    }
}

void CCastingGame::processWiggle(const CVector&, const CVector&, float dt) {
    const CVector tug(tugSide, tugLift, tugPull);
    if (tug.length() <= 0.1f) {
        sWiggleSpeed = 0.0f;
        return;
    }
    // theta is the tug's angle from straight toward the angler, and it swings like a pendulum with
    // its size r kept. From rest at 0.5 rad, a is -50; a step of 1/60 s brings theta to about
    // 0.493 and the speed to -0.83. The limit of a quarter turn keeps the tug from pointing away
    // from the angler.
    float theta = std::atan2(tugSide, -tugPull);
    const float r = tug.xzLength();
    if (std::fabs(theta) < 0.01f && std::fabs(sWiggleSpeed) < 0.1f) {
        // At rest in the middle: kick it away from the side the lure lies on.
        const float side = angler ? (lureNode->position - angler->pos.get()) * right : 0.0f;
        theta = side > 0.0f ? -kPi / 4 : kPi / 4;
    }
    const float a = -100.0f * theta;
    const float next = std::clamp(theta + sWiggleSpeed * dt + 0.5f * a * dt * dt, -kPi / 2, kPi / 2);
    sWiggleSpeed += a * dt;
    tugSide = r * std::sin(next);
    tugPull = -r * std::cos(next);
    lureNode->applyAlignForce((forward * tugPull + right * tugSide) * 100.0f);
}

void CCastingGame::syncLurePosition(bool snap) {
    CLure* lure = lureNode->lure;
    const CEulerAngles angles = delta2Orient(lureNode->facing);
    const CVector& p = lureNode->position;
    if (isDropShot) {
        // The sinker hangs on the line half a foot back from the lure.
        const CVector onLine = traceLineBackwards(0.5f);
        if (state == eCastInWater) {
            const CVector reelVelocity = toPointDrawnTo(p) * inputs.reel;
            const CVector tugVector = forward * tugPull + right * tugSide;
            // Each call pushes the sinker back against the lure's motion and a little down; the
            // scaling to 1.05 ft below turns this into trailing at a fixed distance.
            sinkerOffset += (reelVelocity + tugVector) * -0.1f - CVector(0.0f, 0.1f, 0.0f);
        } else {
            sinkerOffset = p - onLine;
        }
        const float len = sinkerOffset.length();
        if (len > 0.0f) sinkerOffset *= 1.05f / len;
        if (lure) lure->syncSinkerPosition(p, p + sinkerOffset, angles, snap);
        return;
    }
    if (lure) lure->syncPosition(p, angles, snap);
}

void CCastingGame::updateLine(float dt) {
    if (line) line->updateFishing(getLureDistance(), getGameplayTension(), dt);
}

CVector CCastingGame::traceLineBackwards(float distance) const {
    float remaining = distance;
    CVector from = lureNode->position;
    // The line's points are taken from the last one back, with the rod tip at the end. A line
    // shorter than the distance answers with the tip, and with no line the walk goes straight
    // there.
    for (int i = line ? line->getLineCount() - 1 : -1; i >= 0; --i) {
        from = traceSegment(from, line->getLinePosition(i), &remaining);
        if (remaining <= 0.0f) return from;
    }
    const CVector p = traceSegment(from, rodTipNode->position, &remaining);
    return remaining <= 0.0f ? p : rodTipNode->position;
}

void CCastingGame::processSnag(float dt) {
    updateLine(dt);
    if (snagGrace > 0.0f) {
        snagGrace -= dt;
        return;
    }
    const float rodY = inputs.rodY;
    // The gauge waits for the first clear rod movement and then runs against it: rod back starts
    // it at 0.25 per second upward, which would reach the limit in 4 s.
    if (snagRate == 0.0f) {
        if (rodY < -0.2f) {
            snagRate = 0.25f;
        } else if (rodY > 0.2f) {
            snagRate = -0.25f;
        }
        return;
    }
    // Turning makes the product negative, so a rod held in place counts once. The speeds go 0.25,
    // -0.5, 0.75 and so on, and the eighth swing sets the result to 1.
    if (rodY * snagRate > 0.0f) {
        // Swung the way the gauge runs: it turns, faster each time.
        snagRate = snagRate > 0.0f ? -(snagRate + 0.25f) : -(snagRate - 0.25f);
        --snagSwingsLeft;
    }
    if (snagSwingsLeft <= 0) {
        snagResult = 1;
        return;
    }
    snagValue += snagRate * dt;
    if (snagValue < -1.0f || snagValue > 1.0f) snagResult = -1;
}

// --- the fight -----------------------------------------------------------------------------

void CCastingGame::setFishHooked(CFish* hooked) {
    fish = hooked;
    if (!hooked) return;
    slackOn = false;
    slack = tension = smoothedTension = 0.0f;
    lastFishPosition = hooked->pos.get();
    lossTimer = 0.0f;
    lossState = 0;
    fishForce = CVector(hooked->weight, 0.0f, 0.0f);
    fightFeedbackTo(SFishFightFeedback::eTaut, toPointDrawnTo(hooked->pos.get()) * getDragTension());
}

void CCastingGame::fightFeedbackTo(int type, const CVector& pull) {
    SFishFightFeedback feedback;
    feedback.type = type;
    feedback.pull = pull;
    if (state == eCastHooked) {
        feedback.tugLeft = inputs.tugLeft;
        feedback.tugRight = inputs.tugRight;
        feedback.tugBack = inputs.tugBack;
    }
    fish->receiveFightFeedback(feedback);
}

void CCastingGame::processFighting(float dt) {
    if (!fish) return; // nothing on the line to fight
    fish->pinned = false;
    setForward();
    fishForce = fish->getDesiredHeading() * fish->weight;

    // A spent fish comes in faster; the boost is this frame's only.
    const float reelGiven = inputs.reel;
    if (fish->stamina <= 0.0f) inputs.reel *= 1.75f;

    const CVector& tip = rodTipNode->position;
    const float lineOut = (fish->pos.get() - tip).length();
    const float lineBefore = (lastFishPosition - tip).length();
    // With the fish 30 ft out before and 30.4 now, run is 0.4; reeling 2 ft/s for 0.1 s gives
    // reeled -0.2 and slackChange -0.6, the length a tight line has to win back or give.
    const float run = lineOut - lineBefore; // D: the fish took line
    const float reeled = -inputs.reel * dt; // R: negative while reeling
    const float slackChange = reeled - run; // S: negative when the line tightens

    int type;
    if (!slackOn && slackChange < 0.0f && reeled < 0.0f) {
        processDragging(-slackChange, reeled, run, dt);
        type = SFishFightFeedback::eReeling;
    } else if (!slackOn && slackChange < 0.0f) {
        if (lineOut > kMaxLineLength + 0.1f) {
            processMaxedLine(lineOut - kMaxLineLength);
            type = SFishFightFeedback::eMaxed;
            rumble(0.4f, 0.3f);
        } else {
            processTaughtLine(-slackChange);
            type = SFishFightFeedback::eTaut;
        }
    } else {
        processSimpleSlackChange(reeled, slackChange);
        type = SFishFightFeedback::eSlack;
    }
    const CVector toAngler = toPointDrawnTo(fish->pos.get());
    const CVector pull = type == SFishFightFeedback::eSlack  ? vzero
                         : type == SFishFightFeedback::eTaut ? toAngler * getDragTension()
                                                             : toAngler;
    fightFeedbackTo(type, pull);

    updateSmoothedTension(getRawTension(), dt);
    // lossState is overwritten only by a loss, so a later quiet step does not clear it.
    if (const int loss = checkForFightLoss(dt)) lossState = loss;

    lureNode->position = fish->getMouthPos();
    updateLine(dt);
    syncLurePosition(false);

    // Put back before the inputs are remembered, so the boost neither adds up over steps nor
    // reaches previousInputs.
    inputs.reel = reelGiven;
    previousInputs = inputs;
    // Taken after the line has moved the fish, so the next run does not count the pull of this
    // step.
    lastFishPosition = fish->pos.get();
    fightTime += dt;
}

void CCastingGame::processDragging(float taken, float reeled, float run, float dt) {
    tension = 0.0f;
    if (run > 0.0f) {
        // The fish runs while the player reels: the reel holds a share of the
        // run, and past half speed it drags the fish in.
        const float r = getRawReel();
        // At a raw reel of 0.25, a is 0.5 and half the run is won back. At 0.75, a is 1 and b is
        // 0.5: a run of 0.4 with reeled -0.2 moves the fish 0.4 + 0.1 = 0.5 toward the angler.
        float a = 1.0f, b = 0.0f;
        if (r < 0.5f) {
            a = r / 0.5f;
        } else {
            b = (r - 0.5f) / 0.5f;
        }
        if (fish->stamina <= 0.0f) a = b = 1.0f;
        addTension(a * fishForce.length(), "Fish Force");
        addTension(0.5f * b * fish->weight, "Dragging Force");
        moveFishTowardAngler(a * run - b * reeled);
        return;
    }
    moveFishTowardAngler(taken);
    // Half the weight times the speed at which the reel outpaces the fish: run -0.1 and reeled
    // -0.2 over 0.1 s is 1 ft/s, adding half the weight. A step without time adds nothing.
    addTension(dt > 0.0f ? 0.5f * fish->weight * (std::min(run, 0.0f) - reeled) / dt : 0.0f, "Reeling Force");
    addTension(fishForce.length(), "Fish Force");
    addTension(kTensionRodDragging * getRodPull(), "Rod Force");
}

void CCastingGame::processMaxedLine(float excess) {
    tension = 0.0f;
    moveFishTowardAngler(excess);
    addTension(fishForce.length(), "Fish Force");
    addTension(kTensionRodMaxed * getRodPull(), "Rod Force");
}

void CCastingGame::processTaughtLine(float taken) {
    tension = 0.0f;
    const float drag = getDragTension();
    // At drag setting 3 the limit is 6: a force of 5 is held and the fish moved back, while a
    // force of 8 takes line and the tension stays at 6 plus the rod's part.
    if (fishForce.length() < drag) {
        moveFishTowardAngler(taken); // the drag holds
        addTension(fishForce.length(), "Fish Force");
        rumble(0.3f, 0.3f);
    } else {
        addTension(drag, "Drag Tension"); // the drag gives line
    }
    addTension(kTensionRodTaught * getRodPull(), "Rod Force");
}

void CCastingGame::processSimpleSlackChange(float reeled, float slackChange) {
    tension = 0.0f;
    const float p = getRodPull();
    if (slackOn) {
        // Reeling with the rod pulled away takes up slack faster.
        if (reeled < 0.0f && p > 0.0f) slackChange += kSlackUptakeRodBoost * reeled * p;
        slack += slackChange;
        // A crossing below 0 needs a negative change, so a line that has just gone tight is not
        // put back to slack by the next test.
        if (slack < 0.0f) {
            slackOn = false;
            slack = 0.0f;
            rumble(0.8f, 0.2f);
        }
    }
    if (!slackOn && slackChange > 0.0f) {
        slackOn = true;
        slack = slackChange;
    }
    addTension(-slack, "Slack Anti-Tension");
    // Works on the tension just added: 4 ft of slack gives -4, and full rod pull adds 1 to make it
    // -3.
    addTension(tension * (1.0f - 0.25f * p) - tension, "Rod Tension");
}

CVector CCastingGame::moveFishTowardAngler(float amount) {
    const CVector before = fish->pos.get();
    CVector result = before;
    if (fish->landed) return result;
    const CVector target = getPointFishDrawnTo();
    CVector dir = unitOrZero(target - before);
    if (isActorNearSurface(fish)) {
        // Near the surface the pull is levelled, so it does not drag the fish up out of the water.
        dir.y = 0.0f;
        dir.normalize();
    }
    result += dir * amount;
    const CVector apart = target - before;
    if (apart.xzLength() < 0.5f) fish->pinned = true;
    fish->setPos(&result, &fish->dirMat);
    return result;
}

int CCastingGame::checkForFightLoss(float dt) {
    if (fish && fish->exhausted) return 0;
    const float t = std::clamp(smoothedTension, -1.0f, 1.0f);
    // Below 0.7 the timer pauses rather than resets, so short spells add up until setFishHooked
    // clears it.
    if (std::fabs(t) < 0.7f) return 0;
    lossTimer += dt;
    if (lossTimer < 0.2f) return 0;
    lossTimer -= 0.2f;
    const float c = std::clamp((std::fabs(t) - 0.7f) / 0.3f, 0.0f, 1.0f);
    const float u = static_cast<float>(inlineRand()) / 2147483648.0f;
    // One draw for each 0.2 s of strain: the chance is 0.02 at 0.7, 0.03 at 0.85 and 0.04 at full
    // tension. -1 stands for slack, 1 for too much pull.
    if (u < 0.2f * 0.1f * (1.0f + c)) return t < 0.0f ? -1 : 1;
    return 0;
}

bool CCastingGame::checkForFightWon() {
    if (state != eCastHooked || !fish || fish->fightJumping) return false;
    if (fish->exhausted && roundAwayFromZero(getDisplayDistancef()) <= 0) return true;
    return fish->submitSmall();
}

int CCastingGame::getFightLossState() const {
    if (state == eCastHooked) return lossState;
    if (state == eCastSnagged) return snagResult;
    return 0;
}

float CCastingGame::getGameplayTension() const {
    float t = 0.0f;
    switch (state) {
    case eCastHooked:
        if (!fish) return 0.0f;
        // Halving keeps a spent fish's reading within 0.5, below the 0.7 where losses begin.
        t = fish->exhausted ? std::clamp(0.5f * smoothedTension, -0.5f, 0.5f) : smoothedTension;
        break;
    case eCastSnagged:
        t = snagValue;
        break;
    case eCastInWater:
        t = smoothedTension;
        break;
    default:
        break;
    }
    return std::clamp(t, -1.0f, 1.0f);
}

float CCastingGame::getDragTension() const {
    // The hero's drag, whoever holds this rod: there is one player.
    return 2.0f * static_cast<float>(gPlayerAngler ? gPlayerAngler->dragSetting : 1);
}

float CCastingGame::getRodPull() const {
    if (!fish) return 0.0f;
    const CVector rod = forward * inputs.rodY + right * inputs.rodX;
    // Positive when the rod leans toward the point the fish is drawn to, negative when it gives
    // way.
    return rod * toPointDrawnTo(fish->pos.get());
}

int CCastingGame::lineStrength() const {
    return line ? line->getLineStrength() : 0;
}

float CCastingGame::getRawTension() const {
    // Both signs are brought to the gauge's scale: 35 ft of slack reads -0.7, and a tension of 9
    // on a line of strength 12 reads 0.75.
    if (tension < 0.0f) return 0.02f * tension;
    // A missing line or one of strength 0 holds like the weakest line.
    return tension / static_cast<float>(std::max(lineStrength(), 1));
}

void CCastingGame::updateSmoothedTension(float target, float dt) {
    // The gauge moves at most 0.5 per second, so a jump from 0 to 0.7 takes 1.4 s to show.
    const float step = 0.5f * dt;
    smoothedTension += std::clamp(target - smoothedTension, -step, step);
}

void CCastingGame::addTension(float amount, const char*) {
    tension += amount;
}

bool CCastingGame::isActorNearSurface(CActor* actor) {
    if (!actor) return false;
    // The top of the bounding sphere counts: within a foot of the surface, or above it, is near
    // enough.
    return actor->worldCentre.y + actor->boundingSphereRadius >= waterHeight() - 1.0f;
}
