// The generic goals every AI controller starts with: idle, follow an actor,
// go to a point and patrol a route of path points.

#include <cstring>

#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/mathutil.h"
#include "core/strutil.h"
#include "game/path_point.h"
#include "render/font.h"
#include "render/mini3d.h"

// --- idle ----------------------------------------------------------------------------------

void CIdleGoal::enter() {
    // Path finding stays off for as long as this goal is active, and leave() turns it back on, so
    // the two must run as a pair. The destination is the character's own position, so there is
    // nowhere left to walk.
    CAiControllerBase& c = controller();
    c.pointToFaceValid = false;
    c.setDisablePathfindFlag(true);
    c.setDesiredDestination(owner->pos.get());
    c.arriveRadius = 1.0f;
}

void CIdleGoal::leave() {
    // Cleared on the way out, so the next idle spell does not start with time left over from this
    // one.
    timer = 0.0f;
    controller().setDisablePathfindFlag(false);
}

// --- following an actor --------------------------------------------------------------------

void CFollowActorGoal::enter() {
    owner->followingActorFlag = 1; // no obstacle for the other AI while following
}

// Undoes the flag set in enter() and drops the actor, so process() has no one to follow until a
// new actor is given.
void CFollowActorGoal::leave() {
    owner->followingActorFlag = 0;
    actorToFollow = nullptr;
}

void CFollowActorGoal::process(float) {
    CAiControllerBase& c = controller();
    // Without an actor to follow, the target stays the character's own position and it holds its
    // place.
    CVector target = owner->pos.get();
    if (actorToFollow) {
        // The offsets are in the followed actor's own axes, so the place to hold swings round with
        // that actor as it turns. It is worked out again on each call.
        target = actorToFollow->b2w(CVector(xOffset, 0.0f, zOffset));
        // Pulled inside the mesh, where the character can stand.
        SFindClosestPolyInfo info;
        info.point = target;
        info.searchRadius = kPolySearchRadius;
        info.terrainMask = c.terrainMask;
        // If no polygon is found within the search radius, the raw offset point is kept as the
        // target.
        if (gNavMesh->findClosestPoly(info))
            target =
                gNavMesh->embedPointInPoly(info.closestPoint, info.poly, owner->getCollisionRadius(), false);
    }
    c.setDesiredDestination(target);
    c.arriveRadius = 1.0f;
    if (!run) owner->frameFlags |= CCharacter::eFrameFlagWalk;
}

// --- going to a point ----------------------------------------------------------------------

void CGoToPointGoal::setupInfo(CActor* actor, CVector point, CEulerAngles orientation, float atDestTolerance,
                               float facingTolerance, float runDistTolerance,
                               ECommandPosture commandPosture) {
    // Must run before enter(), which copies dest and atDestTol into the controller. An actor, when
    // given, overrides both the point and the orientation.
    destActor = actor;
    // An actor's place is taken now: later moves of it do not count.
    dest = actor ? actor->pos.get() : point;
    orient = actor ? actor->orient.get() : orientation;
    atDestTol = atDestTolerance;
    // The tolerance comes in as degrees and is kept in radians, the unit process() compares it in:
    // 90 becomes about 1.57.
    facingTol = facingTolerance * kDegreesToRadians;
    runDistTol = runDistTolerance;
    posture = commandPosture;
}

void CGoToPointGoal::enter() {
    CAiControllerBase& c = controller();
    c.setDesiredDestination(dest);
    c.arriveRadius = atDestTol;
    if (!destActor) pending = true; // eligible until arrival
}

void CGoToPointGoal::leave() {
    destActor = nullptr;
    pending = false;
}

// Only a result of eSolveNoGoal is handled. The controller's destination becomes the spot where
// the character stands, so the arrival test in process() can pass there instead of waiting for a
// point with no path. The goal's own dest is left alone.
void CGoToPointGoal::notifyPathfindFailed(CCharacter*, int result) {
    if (result != eSolveNoGoal) return;
    CAiControllerBase& c = controller();
    c.desiredDestination = owner->pos.get();
    c.arriveRadius = 1.0f;
}

void CGoToPointGoal::process(float) {
    CAiControllerBase& c = controller();
    if (c.atDest()) {
        // Wrapping keeps the turn on the short side: from 350 to 10 degrees the difference is 20,
        // not -340.
        const float difference = wrapPi(orient.heading - owner->orient.get().heading);
        // A tolerance of kNoFacing or more switches the facing test off, and arrival alone is then
        // enough.
        const bool mustTurn = facingTol < kNoFacing && std::fabs(difference) > facingTol;
        if (!mustTurn) {
            c.goalList.activation = eGoalActivationAutomatic;
            // The name has to be fetched before destActor is cleared on the next line.
            const char* destName = destActor ? destActor->getName() : "";
            destActor = nullptr;
            pending = false;
            // The event goes last, after the goal's state is cleared, so a handler that sets up a
            // new move does not have it wiped here.
            owner->callEventCommandPassingThisAndDestName(owner->reachedRallyPointEvent, destName);
            return;
        }
        // Nothing is left to turn with, and this also guards the division by maxTurn below.
        if (owner->maxTurn <= 0.0f) return;
        owner->deltaHeading = clampAngularDisplacement(difference, owner->maxTurn);
        // The control is the share of the allowed turn in use: 0.05 left to turn with a maxTurn of
        // 0.1 gives 0.5.
        owner->controls.x = limit(-1.0f, owner->deltaHeading / owner->maxTurn, 1.0f);
        // Marks the turn as spent; until maxTurn is filled again, another pass stops at the check
        // above.
        owner->maxTurn = 0.0f;
    }
    if (CActor* v = c.victim.victim; v && c.victim.status == eVictimSeen) {
        owner->rotateToFace(v->pos.get());
        owner->frameFlags |= 8 | 0x20;
    }
    // Compares squares to avoid a root. With a runDistTol of 10, a character 9 away walks (81 <
    // 100) and one 10 away does not; a tolerance of 0 never asks for a walk.
    if ((owner->pos.get() - dest).lengthSq() < runDistTol * runDistTol)
        owner->frameFlags |= CCharacter::eFrameFlagWalk;
}

// --- patrolling ----------------------------------------------------------------------------

bool CPatrolGoal::buildPatrolList() {
    // Emptied first, so a rebuild that matches nothing leaves no points of the old route behind.
    pointCount = 0;
    CPathPoint* found[kMaxPoints];
    // The search is centred on where the character stands at this moment, and kMaxPoints caps the
    // points gathered before their names are compared with routeName.
    const int n = controller().gatherPathPointsOfType(owner->pos.get(), kPathPointTypeMask,
                                                      kPathPointSearchRadius, found, kMaxPoints);
    for (int i = 0; i < n; ++i)
        if (simplePatternMatch(routeName, found[i]->getName(), false))
            routePoints[pointCount++] = found[i]->pos.get();
    return pointCount > 0;
}

// Makes the current position the first destination, so the arrival branch of process() can pick a
// route point at once.
void CPatrolGoal::setPointToStartFrom() {
    CAiControllerBase& c = controller();
    c.setDesiredDestination(owner->pos.get());
    c.arriveRadius = patrolArriveRadius;
}

CVector CPatrolGoal::getNextPointToWalkTo() {
    // A route of no points goes to the zero point.
    currentPoint = pointCount > 0 ? iRand(0, pointCount - 1) : 0;
    return routePoints[currentPoint];
}

void CPatrolGoal::process(float) {
    CAiControllerBase& c = controller();
    // Arriving takes two passes: the first marks the character as at the point and zeroes the
    // timer, a later one draws the next point. A patrol that is not yet en route goes straight to
    // the draw.
    if (c.atDest()) {
        if (patrolState == ePatrolEnRoute) {
            waitTimer = 0.0f;
            patrolState = ePatrolAtPoint;
        } else if (waitTimer <= 0.0f) {
            c.setDesiredDestination(getNextPointToWalkTo());
            c.arriveRadius = patrolArriveRadius;
            patrolState = ePatrolEnRoute;
        }
    }
    owner->frameFlags |= CCharacter::eFrameFlagWalk;
}

void CPatrolGoal::debug(CBitFont* font, STVertex& position) {
    debugName(font, position);
    static const char* const kStates[3] = {"Status - NO POINT\n", "Status - EnRoute\n",
                                           "Status - At Point\n"};
    // A state outside the table falls back to the first text instead of reading past the array.
    const char* state = patrolState >= 0 && patrolState < 3 ? kStates[patrolState] : kStates[0];
    font->drawText(state, position.x, position.y, getPropertyColor(), 0xFF000000u);
    // Moves the shared position down one scaled line, so whatever is drawn next lands below.
    position.y += static_cast<float>(font->lineHeight) * font->scale;
    if (patrolState == ePatrolAtPoint) {
        font->drawTextF(position.x, position.y, getPropertyColor(), 0xFF000000u, "Ambient Timer - %f\n",
                        waitTimer);
        position.y += static_cast<float>(font->lineHeight) * font->scale;
    }
}

bool CAiControllerBase::setupPatrolRoute(const char* name) {
    // The cast below relies on the goal found under eGoalPatrol being a CPatrolGoal. A controller
    // without one reports failure.
    const int i = findGoal(eGoalPatrol);
    if (i < 0) return false;
    auto* patrol = static_cast<CPatrolGoal*>(goalList.goals[i]);
    // At most 31 characters fit with the terminator.
    std::strncpy(patrol->routeName, name ? name : "", CPatrolGoal::kRouteNameSize - 1);
    // strncpy writes no terminator when the name fills the space, so it is set by hand.
    // buildPatrolList() reads routeName, so the name must be complete before that call.
    patrol->routeName[CPatrolGoal::kRouteNameSize - 1] = '\0';
    return patrol->buildPatrolList();
}
