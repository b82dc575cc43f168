// The fish AI controller: goal set, alligators, spline following, turning and
// the swim step.

#include "fish/fish_ai_controller.h"

#include <cmath>
#include <cstring>

#include "animation/skeleton.h"
#include "core/mathutil.h"
#include "core/spline.h"
#include "entity/actor_group.h"
#include "entity/game_base.h"
#include "angler/Angler.h"
#include "angler/lure.h"
#include "collision/collide_main.h"
#include "fish/Fish.h"
#include "fish/fish_ai_local.h"
#include "fish/wiiwater.h"
#include "game/game.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace {

// Steers a fish through the water. On each step process runs the goals, then navigation, which
// chooses nextPoint, then turnToward, which turns the fish, and last the swim step, which adds to
// the fish's displacement. Goals and navigation meet in desiredDestination, navState and the
// fish's swim spline: setSpline lays a curve, and processNavMeshNavigation walks the destination
// along it. The fishai helpers at the top answer questions about water, collisions and animations,
// with fallbacks for when the world or model is not there.
constexpr float kQuarterPi = kPi / 4.0f;
constexpr float kSixteenthPi = kPi / 16.0f;
constexpr float kMinForwardDuringTurns = 0.31f; // fast turns and strikes always move on
constexpr float kRootMotionScale = 2.0f;
constexpr float kCatfishRootMotionScale = 0.75f;
constexpr float kMinFightStamina = 0.075f;
constexpr float kPikeFightScale = 0.56f;
constexpr float kSteeringAroundScale = 0.4f;
constexpr float kAquariumScale = 0.3f;
constexpr float kSplineStep = 0.01f;
constexpr float kLeaderRiseLimit = 15.0f;   // a leader's spline may not climb this much ...
constexpr float kLeaderShortSpline = 45.0f; // ... over a spline shorter than this
constexpr float kRandomPointChance = 0.3f;  // per second, of a new random destination
constexpr float kClimbSlope = 0.5f;
constexpr int kWaterTerrain = 2; // the lake's water volumes

float frameTime() {
    return gGameBase ? gGameBase->frameTime : CGameBase::kDefaultFrameTime;
}

} // namespace

namespace fishai {

float waterHeight() {
    return gWater ? gWater->surfaceHeight : 0.0f;
}

float uRand() {
    return static_cast<float>(inlineRand()) * (1.0f / 2147483648.0f);
}

int gameMode() {
    return gGame ? gGame->getGameMode() : eGameModeNone;
}

// Null means either no navigation mesh or no water polygon at the point; callers treat both alike.
SNavPoly* waterPolyContaining(const CVector& p, bool threeD) {
    return gNavMesh ? gNavMesh->getPolyContaining(p, kWaterTerrain, threeD) : nullptr;
}

// Casts a ray from a to b that passes through the fish itself and the ignored classes. The normal
// is written just on a hit, so the caller's value survives a miss. Without a portal set the answer
// is no hit.
bool probe(CFish* fish, const CVector& a, const CVector& b, const char* ignoredClasses, CVector* normal) {
    if (!gPortalSet) return false;
    CScratchQuery q;
    q->setupRay(a, b);
    q->purpose = 1;
    q->stopAtFirstHit = true;
    q->sourceActor = fish;
    q->ignoreActor(fish);
    q->ignoreActorType(ignoredClasses);
    const bool hit = gPortalSet->collisionDetection(*q);
    if (hit && normal) *normal = q->getResult()->normal;
    return hit;
}

bool hasContact(const CFish* fish) {
    // An identifier of -1 in the first contact counts as no contact, even with a count above zero.
    return fish->contactCount > 0 && fish->contacts[0].identifier != -1;
}

CVector contactNormal(const CFish* fish) {
    return fish->contactCount > 0 ? fish->contacts[0].normal : CVector(0, 0, 0);
}

// Turns a motion name into the fish's animation index through the slot of the same position. An
// unknown name and an empty slot both give -1, which animationOf rejects.
int motion(const CFish* fish, const char* name) {
    for (int i = 0; i < CAnimSetFish::kSlots; ++i) {
        if (std::strcmp(CFish::kMotionNames[i], name) != 0) continue;
        const uint16_t a = fish->motions.slots[i];
        return a == kNoAnimation ? -1 : a;
    }
    return -1;
}

namespace {
const CSkeletalAnimation* animationOf(CFish* fish, int animation) {
    CDeformableModelInstance* model = fish->getDFMInstancePtr();
    CSkeleton* skeleton = model && model->hasSkeleton() ? model->getSkeletonPtr() : nullptr;
    // This bounds check protects the helpers below: with no model, no skeleton or an index out of
    // range they start nothing and report false or 0.
    if (!skeleton || animation < 0 || animation >= skeleton->animationCount) return nullptr;
    return &skeleton->animations[animation];
}
} // namespace

void selectNow(CFish* fish, int animation) {
    if (animationOf(fish, animation)) fish->selectAnimation(animation, 0);
}

void startNow(CFish* fish, int animation) {
    if (animationOf(fish, animation)) fish->setAnimation(animation, 0.0f, -1.0f, 0);
}

bool animationAtEnd(CFish* fish, int animation) {
    const CSkeletalAnimation* a = animationOf(fish, animation);
    // The comparison is exact: an animation of 30 frames is at its end at frame 29.0, not at 28.9.
    return a && fish->getDFMInstancePtr()->channels[0].frame == static_cast<float>(a->frameCount - 1);
}

float animationDuration(CFish* fish, int animation) {
    const CSkeletalAnimation* a = animationOf(fish, animation);
    // Frames are counted from 0, so 31 frames at 30 fps last 30 / 30 = 1 second. A rate of zero
    // gives 0 instead of a division by zero.
    return a && a->fps > 0.0f ? static_cast<float>(a->frameCount - 1) / a->fps : 0.0f;
}

CActor* hero() {
    return gHeroList[0];
}

CAngler* heroAngler() {
    return static_cast<CAngler*>(CEntity::cast(hero(), CAngler::registryEntry.hash));
}

} // namespace fishai

using namespace fishai;

CFishAiController::CFishAiController(CCharacter* owner)
    : CAiControllerBase(owner), fish(static_cast<CFish*>(owner)) {
    // The alligators are gathered once, by name, when the controller is made. Without a game base
    // the list stays empty and checkAlligators does nothing.
    if (gGameBase) {
        CActorGroup group;
        const int n = gGameBase->findActorsByWildcard(&group, "Alligator*");
        for (int i = 0; i < n; ++i) alligators.add(group.get(i));
    }
}

void CFishAiController::setup() {
    // Jump, lure and eat goals are not part of this starting set, though createNewGoal can make
    // them.
    addGoal(eGoalFight);
    addGoal(eGoalSwim);
    addGoal(eGoalSchool);
    addGoal(eGoalFishRunAway);
    addGoal(eGoalFishInvestigate);
    goalsChanged = true;
    navState = eFishNavNewDestination;
    currentPoly = nullptr;
}

CAIGoal* CFishAiController::createNewGoal(EGoalType type) {
    switch (type) {
    case eGoalJump:
        // Each type must yield its matching class: other methods cast a goal to CFightGoal on the
        // strength of eGoalFight alone.
        return new CJumpGoal(fish);
    case eGoalLure:
        return new CLureGoal(fish);
    case eGoalFight:
        return new CFightGoal(fish);
    case eGoalSwim:
        return new CSwimGoal(fish);
    case eGoalSchool:
        return new CSchoolGoal(fish);
    case eGoalFishEat:
        return new CFishEatGoal(fish);
    case eGoalFishRunAway:
        return new CFishRunAwayGoal(fish);
    case eGoalFishInvestigate:
        return new CFishInvestigateGoal(fish);
    default:
        return CAiControllerBase::createNewGoal(type);
    }
}

void CFishAiController::checkAlligators() {
    if (alligators.count == 0) return;
    const CVector p = fish->pos.get();
    CLure* lure = fish->getLure();
    for (int i = 0; i < alligators.count; ++i) {
        const CActor* alligator = alligators[i];
        if (!alligator) continue;
        const CVector a = alligator->pos.get();
        bool near = a.distanceTo(p) < kAlligatorNear;
        if (!near && lure) {
            const float d = a.distanceTo(lure->pos.get());
            // The lure's distance must be above zero, so an alligator at exactly the lure's
            // position does not count by this test.
            near = d > 0.0f && d < kAlligatorNearLure;
        }
        // The first near alligator ends the loop. Going on would let a later, distant one clear
        // the flag again. Null entries are skipped and leave the flag as it was.
        if (near) {
            alligatorNear = true;
            fish->freeSwimmer = true;
            return;
        }
        alligatorNear = false;
    }
}

void CFishAiController::process(float dt) {
    // This runs ahead of the two early returns, so alligatorNear stays current while a script has
    // control or the AI is frozen.
    checkAlligators();
    if (scriptControl) return;
    if (gGameBase && gGameBase->cheatFlags[kFreezeAICheat]) return;
    resetActionList();
    if (!fish->freeSwimmer && !fish->fightJumping) fish->freeSwimmer = true;
    // The order matters: goals set the destination, navigation turns it into nextPoint, and the
    // swim step heads for that point with the facing turnToward has just set.
    processGoals(dt);
    processNavigation(dt);
    turnToward(fish, dt);
    processMovementController(dt);
}

void CFishAiController::processNavigation(float dt) {
    // Outside every water polygon the last one found is kept, so setSpline still has a polygon to
    // draw a random point from.
    if (SNavPoly* poly = waterPolyContaining(fish->pos.get(), false)) currentPoly = poly;
    if (navigationOverride == 1)
        fish->processFollowSpline(dt);
    else if (flying)
        processFlightNavigation(dt);
    else
        processNavMeshNavigation(dt);
}

void CFishAiController::processNavMeshNavigation(float) {
    if (pathfindingDisabled) return;
    const CVector p = fish->pos.get();
    fish->previousPos = p;
    // A spline is followed for a limited hold time; when that has run out, the state asks for a
    // new plan.
    if (fish->splineHoldTime <= 0.0f && fish->followingSpline) navState = eFishNavReplan;
    const bool maySpline = fish->followingSpline || (fish->freeSwimmer && fish->schoolLeader);
    // Reaching the current point, or still being at the query's start, moves the target one step
    // along the spline. A fish that neither follows a spline nor is a free school leader keeps its
    // destination.
    if ((desiredDestination.isCloseTo(p, arriveRadius) || p == pathQuery.start) && maySpline) {
        fish->splineParam += kSplineStep;
        if (fish->splineParam < 1.0f) {
            C1DCubicSpline ease;
            // The curve is 1 - 0.2v - 0.8v², with v running from 1 down to 0. Halfway, v = 0.5
            // gives t = 0.7, so the target points are widely spaced at the start of the spline and
            // close together near its end.
            ease.setupQuadraticBezier(1.0f, 0.9f, 0.0f);
            const float v = 1.0f - fish->splineParam;
            const float t = ease.a * v * v * v + ease.b * v * v + ease.c * v + ease.d;
            desiredDestination = fish->swimSpline.eval(t);
            navState = eFishNavOnSpline;
        } else {
            desiredDestination = fish->swimSpline.eval(1.0f);
            navState = eFishNavArrived;
            // Both arrival branches return before nextPoint is set, so it keeps its former value.
            return;
        }
    }
    if (fish->splineEnd.isCloseTo(p, arriveRadius) && maySpline) {
        fish->splineParam = 0.0f;
        fish->currentFacing = fish->orient.get();
        navState = eFishNavArrived;
        return;
    }
    nextPoint = desiredDestination;
}

void CFishAiController::turnToward(CFish* f, float) {
    CAIGoal* goal = currentGoal();
    const bool fighting = goal && goal->goalType == eGoalFight;
    const bool luring = goal && goal->goalType == eGoalLure;
    // In a fight the facing is not derived from the destination; the value already in
    // desiredFacing is used.
    if (!fighting) f->desiredFacing = delta2Orient(desiredDestination - f->pos.get());
    CEulerAngles& current = f->currentFacing;
    const CEulerAngles& desired = f->desiredFacing;
    if (desired.pitch == current.pitch && desired.heading == current.heading &&
        desired.bank == current.bank) {
        f->setTurnBlendWeight(0.0f);
        return;
    }
    float k = kTurnRate;
    if (luring)
        k = kLureTurnRate;
    else if (gameMode() == eGameModeOutdoor)
        k = kOutdoorTurnRate;
    // Each call closes the fraction k of the remaining gap, so the turn is fast at first and then
    // eases. dt plays no part, which ties the turning speed to the call rate. A fish after a lure
    // may pitch beyond the usual limit.
    float pitch = current.pitch + k * (desired.pitch - current.pitch);
    if (!luring) pitch = limit(pitch, kPitchLimit);
    float h = current.heading + k * (desired.heading - current.heading);
    const float headingError = current.heading - desired.heading;
    const float pitchError = current.pitch - desired.pitch;
    if (headingError > kPi || headingError < -kPi) {
        // Across the seam the step goes the other way round; the current
        // heading is moved by a whole turn (or mirrored) first.
        const float s = current.heading - h;
        // s is the plain step reversed. Going from 3.0 to -3.0 with k at 0.01, h is 2.94 and s is
        // 0.06, so the heading goes up to 3.06, toward the seam, instead of back through zero.
        const float c = current.heading + s;
        if (c > kPi)
            current.heading = -c;
        else if (c < -kPi)
            current.heading = 2.0f * kPi + c;
        h = current.heading + s;
    }
    // The weights bend the body into the turn: 45 degrees of heading error gives a weight of size
    // 1, and so does 11.25 degrees of pitch error.
    f->setTurnBlendWeight(-headingError / kQuarterPi);
    f->setBendBlendWeight(-pitchError / kSixteenthPi);
    const CEulerAngles turned(pitch, h, 0.0f);
    f->setPosEulerAngles(nullptr, &turned);
    // The facing is read back from the actor, so the next call starts from the orientation it
    // really holds.
    f->currentFacing = f->orient.get();
}

void CFishAiController::processMovementController(float dt) {
    if (movementType == eMovementSwim && !fish->fightJumping) computeSwimFromPathFind(dt);
}

void CFishAiController::computeSwimFromPathFind(float dt) {
    // In the fish's own frame the heading to nextPoint is the turn error itself, and its length
    // says whether there is any way to go.
    const CVector local = fish->w2b(nextPoint);
    const float dist = local.length();
    const float maxTurn = fish->maxTurn;
    // maxTurn is used up by each step: unless it is set again before the next one, that step does
    // no steering and works with kNoTurnError.
    fish->maxTurn = 0.0f;
    float e = kNoTurnError;
    if (maxTurn > 0.0f) {
        e = limit(wrapPi(delta2Orient(local).heading), maxTurn);
        fish->deltaHeading = e;
        fish->controls.x = e / maxTurn;
    }
    const float a = std::fabs(e);
    // Forward drive is full up to 45 degrees of error and zero beyond 90, with a straight line
    // between: 67.5 degrees gives 0.5.
    fish->controls.z = a < kQuarterPi          ? 1.0f
                       : a > 2.0f * kQuarterPi ? 0.0f
                                               : 1.0f - (a - kQuarterPi) / kQuarterPi;

    fish->filterWalkRunPct(dt);
    CVector disp(0, 0, 0);
    // When calcDisplacement yields nothing, the movement taken out of the animation drives the
    // fish. It is doubled in the Fight motion, or cut to 0.75 for a catfish, unless the fish is
    // exhausted.
    if (!fish->calcDisplacement(dt, disp)) {
        CDeformableModelInstance* model = fish->getDFMInstancePtr();
        disp = model ? model->cancelledMovement : CVector(0, 0, 0);
        if (fish->requestedAnimation == motion(fish, "Fight") && !fish->exhausted)
            disp *= fish->getSpecies() == eCatfish ? kCatfishRootMotionScale : kRootMotionScale;
    }
    const int anim = fish->requestedAnimation;
    // The forward minimum is applied before the scales below, so they still shrink it: the
    // aquarium factor alone makes 0.31 into 0.093.
    if ((anim == motion(fish, "TurnL_Fast") || anim == motion(fish, "TurnR_Fast") ||
         anim == motion(fish, "Fight_02") || anim == motion(fish, "Strike_01")) &&
        disp.z < kMinForwardDuringTurns)
        disp.z = kMinForwardDuringTurns;

    CAIGoal* goal = currentGoal();
    if (goal && goal->goalType == eGoalFight && !fish->exhausted) {
        // Speed falls with stamina, but 0.02 counts as 0.075, so a tired fish that is not yet
        // exhausted does not come to a stop.
        disp *= fightSpeedScale * max(fish->getStaminaPercent(), kMinFightStamina);
        const int species = fish->getSpecies();
        if ((species == eMusky || species == eNorthernPike) &&
            (anim == motion(fish, "FightSwim") || anim == motion(fish, "Fight")))
            disp *= kPikeFightScale;
        if (static_cast<CFightGoal*>(goal)->steeringAround) disp *= kSteeringAroundScale;
    }
    if (goal && goal->goalType == eGoalLure) disp *= lureSpeedScale;
    if (gameMode() == eGameModeAquarium) disp *= kAquariumScale;
    // This follows all the scaling, so disabled pathfinding stops the swim step whatever the goal.
    if (pathfindingDisabled) disp = CVector(0, 0, 0);
    // The step is added to what is already in displacement, not written over it. A fish exactly on
    // nextPoint adds nothing.
    if (disp != CVector(0, 0, 0) && dist > 0.0f) fish->displacement += disp;
}

void CFishAiController::layQuadraticSpline(const CVector& start, const CVector& end,
                                           const CVector& direction) {
    const float length = (end - start).approxLength();
    // The control point lies ahead of the start along direction, so the curve leaves that way
    // before bending to the end. With a unit direction it is 10 away for a length of 100, and 4
    // away for a length of 20.
    const CVector control = start + direction * max(0.1f * length, 4.0f);
    fish->swimSpline.setupQuadraticBezier(start, control, end);
}

void CFishAiController::startSpline(const CVector& end) {
    // The spline must be laid before this call. The first target is the point at 0.01, and
    // splineParam is set to match, so navigation goes on from 0.02.
    CVector first = fish->swimSpline.eval(kSplineStep);
    constrainToDepthRange(first);
    setDesiredDestination(first);
    fish->splineEnd = end;
    fish->splineParam = kSplineStep;
    fish->followingSpline = true;
    fish->splineHoldTime = kSplineHoldTime;
}

// f has to be the controller's own fish: the curve is laid on fish but sampled from f. True means
// the fish now follows the new spline; false can still leave a changed swimSpline and destination
// behind.
bool CFishAiController::setSpline(CVector start, CVector end, CVector direction, CFish* f) {
    layQuadraticSpline(start, end, direction);
    bool valid = true;
    if (f->schoolLeader) {
        const float length = (end - start).approxLength();
        // A rise of 20 over a length of 40 is refused at once, before any destination is changed;
        // over 60 it goes on to the samples.
        if (std::fabs(end.y - start.y) > kLeaderRiseLimit && length < kLeaderShortSpline) return false;
        // Nine points, at 0.1 to 0.9, must lie in a water polygon and between its bottom and top.
        // The two ends are not tested. Other fish skip this check, so the fallback below serves
        // leaders alone.
        for (int i = 1; i <= 9 && valid; ++i) {
            const CVector sample = f->swimSpline.eval(0.1f * static_cast<float>(i));
            SNavPoly* poly = waterPolyContaining(sample, true);
            if (!poly || sample.y < poly->bottomHeight || sample.y > poly->topHeight) {
                navState = eFishNavReplan;
                valid = false;
            }
        }
    }
    if (valid) {
        startSpline(end);
        return true;
    }
    const CVector p = f->pos.get();
    if (hasContact(f)) {
        // Twice the contact normal is added to the direction, which turns the new target away from
        // the surface touched. A target above the water is brought down to the fish's height, or
        // to the surface if that is lower.
        CVector d = direction + contactNormal(f) * 2.0f + p;
        if (d.y > waterHeight()) d.y = min(p.y, waterHeight());
        constrainToDepthRange(d);
        setDesiredDestination(d);
    } else if (uRand() < kRandomPointChance * frameTime() && currentPoly && gNavMesh) {
        CVector d = gNavMesh->getRandomPointInPoly(currentPoly, 0.0f, true);
        const float dh = d.y - p.y;
        const float horizontal = xzDistance(d, p);
        // A climb steeper than one in two is flattened: 8 up over 10 across becomes 3 up. Dives
        // are treated the same way.
        if (std::fabs(dh) > kClimbSlope * horizontal)
            d.y = p.y + (dh < 0.0f ? -1.0f : 1.0f) * 0.3f * horizontal;
        setDesiredDestination(d);
    }
    f->splineParam = kSplineStep;
    f->followingSpline = false;
    f->splineHoldTime = kSplineHoldTime;
    return false;
}

void CFishAiController::setPrimeSplineUngracefully(CVector start, CVector end, CVector direction, CFish*) {
    // None of setSpline's checks are made, so the curve is taken up even by a leader and even
    // where it leaves the water.
    layQuadraticSpline(start, end, direction);
    startSpline(end);
}

bool CFishAiController::atDest() {
    if (movementType == eMovementSwim) {
        // On a spline desiredDestination is just the next point along it, so the spline's end is
        // what counts as the destination.
        const CVector target = fish->followingSpline ? fish->splineEnd : desiredDestination;
        if (target.isCloseTo(fish->pos.get(), arriveRadius)) return true;
    }
    if (navState == eFishNavArrived) return true;
    // With a new destination not yet worked on, the fish has arrived just if it stands exactly
    // there; other unfinished states mean no.
    if (navState != eFishNavNewDestination) return false;
    return desiredDestination == fish->pos.get();
}

bool CFishAiController::atDestXZ() {
    if (movementType == eMovementSwim) {
        CVector target = fish->followingSpline ? fish->splineEnd : desiredDestination;
        CVector p = fish->pos.get();
        // Height is dropped from both copies, so a fish straight above or below the target passes
        // this test.
        target.y = 0.0f;
        p.y = 0.0f;
        if (target.isCloseTo(p, arriveRadius)) return true;
    }
    if (navState == eFishNavArrived) return true;
    if (navState != eFishNavNewDestination) return false;
    return desiredDestination == fish->pos.get();
}

void CFishAiController::constrainToDepthRange(CVector& point) {
    SNavPoly* poly = waterPolyContaining(point, true);
    // A point outside the water polygons is left as it is, so callers cannot take the result to be
    // in range.
    if (!poly) return;
    // The depth is negated to make it a height comparable with the polygon's bottom; the higher of
    // the two is the floor.
    const float floor = gWater ? -gWater->findWaterDepthAtLocation(point.x, point.z) : poly->bottomHeight;
    const float bottom = max(floor, poly->bottomHeight);
    const float r = fish->getCollisionRadius();
    float top = min(fish->depthTop, poly->topHeight) - r;
    const float low = max(fish->depthBottom, bottom) + r;
    // In shallow water the margins can cross: with a radius of 1, a top of 0 and a bottom of -1.5,
    // top is -1 and low is -0.5. Both then become -0.5, which keeps the fish clear of the bottom
    // first.
    if (top < low) top = low;
    point.y = limit(low, point.y, top);
}

bool CFishAiController::isOnJumpApproach() {
    CFightGoal* goal = static_cast<CFightGoal*>(getCurrentGoal(eGoalFight));
    // Without a fight goal there is no jump approach, and the answer is false.
    return goal && goal->isOnJumpApproach();
}
