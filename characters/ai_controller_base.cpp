// The AI controller: the goal list and the goal loop, navigation over the
// navigation mesh with obstacle avoidance, the steering of the character, and
// the inherited victim and mood logic.

#include "characters/ai_controller_base.h"

#include <cmath>
#include <cstdio>

#include "characters/character.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "entity/game_base.h"
#include "game/path_point.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "world/obsavoid.h"
#include "world/portal.h"

namespace {

// Drives a computer-controlled character frame by frame. process updates victim and mood, lets the
// goal list choose and run a goal, then turns desiredDestination into nextPoint and nextPoint into
// controls, heading change and displacement on the owner. That order matters, since each stage
// reads what the one before it wrote; navState tells the steering what navigation found. A solved
// path stays in pathQuery across frames while pathValid holds. Timers run down in updateTimers,
// not in process, so both have to be called.
constexpr float kWaypointReach = 1.0f; // within this of the next point on every axis: solve again
constexpr float kPathPitchStartSq = 1.0f;
constexpr float kMaxTurnNone = 9999.9f;
constexpr float kQuarterPi = 0.78539816f;
constexpr float kHalfPiAngle = 1.5707963f;
constexpr float kObstacleStartTolerance = 4.0f, kObstacleStartVertical = 1.5f;
constexpr float kObstacleGoalTolerance = 0.5f;
constexpr int kMaxCharactersExamined = 20;
constexpr float kVictimChoiceMin = 0.5f, kVictimChoiceMax = 0.9f;
constexpr float kVictimMemory = 10.0f;
constexpr float kDesirabilityRange = 100.0f;
constexpr int kMaxPathPointsFound = 200;
constexpr int kCheatFreezeAI = 0; // the game base's cheat flag that freezes every AI controller

// Within a foot on every axis.
bool isWithinReach(const CVector& a, const CVector& b) {
    // A box test, not a distance: an offset of 0.9 on all three axes passes although the points
    // are 1.56 feet apart.
    const CVector d = a - b;
    return std::fabs(d.x) < kWaypointReach && std::fabs(d.y) < kWaypointReach &&
           std::fabs(d.z) < kWaypointReach;
}

// The speed factor of a turn of a radians: full up to 45 degrees, none beyond 90.
float speedForTurn(float a) {
    if (a < kQuarterPi) return 1.0f;
    if (a > kHalfPiAngle) return 0.0f;
    // Linear between the two angles: 67.5 degrees gives 1 - 0.3927 / 0.7854 = 0.5.
    return limit(0.0f, 1.0f - (a - kQuarterPi) / kQuarterPi, 1.0f);
}

} // namespace

void decrementTimer(float& t, float dt) {
    t -= dt;
    if (t < 0.0f) t = 0.0f;
}

CVector setLength(const CVector& v, float length) {
    const float l = v.length();
    // A vector without length has no direction to scale, and the division below would be by zero.
    if (l == 0.0f) return CVector(0, 0, 0);
    return v * (length / l);
}

// --- goals ---------------------------------------------------------------------------------

CAiControllerBase& CAIGoal::controller() const {
    return *owner->aiController;
}

void CAIGoal::debugName(CBitFont* font, STVertex& position) {
    font->drawText(getName(), position.x, position.y, getPropertyColor(), 0xFF000000u);
    position.y += static_cast<float>(font->lineHeight) * font->scale;
}

void CAIGoal::notifyPathfindFailed(CCharacter* character, ESolveStatus status) {
    CAiControllerBase& c = *character->aiController;
    CVector around;
    if (status == eSolveNoStart)
        around = character->pos.get();
    else if (status == eSolveNoGoal)
        around = c.desiredDestination;
    else
        return;
    // Back onto the mesh: the nearest point of it within 20 feet.
    SFindClosestPolyInfo info;
    info.point = around;
    info.searchRadius = CAiControllerBase::kRecoverySearchRadius;
    info.terrainMask = c.terrainMask;
    info.threeD = false;
    if (!gNavMesh->findClosestPoly(info)) return;
    // setDesiredDestination puts navState back to eNavDestinationSet, so eNavMoving has to be
    // written after it for the steering to walk there in this same frame. The goal's own
    // destination is overwritten. pathValid is still false from the failed solve, so the next
    // navigation step solves again.
    c.setDesiredDestination(info.closestPoint);
    c.nextPoint = info.closestPoint;
    c.navState = eNavMoving;
}

SAIGoalList::~SAIGoalList() {
    for (int i = 0; i < goals.count; ++i) delete goals[i];
}

// --- the controller ------------------------------------------------------------------------

CAiControllerBase::CAiControllerBase(CCharacter* owner) : owner(owner) {
    pathQuery.setDefaults();
}

void CAiControllerBase::setup() {
    // With the goals made here, addGoal sorts these by priority to follow (3), go to point (3),
    // patrol (1.2), idle (1). The order of the calls only settles the tie between the first two.
    addGoal(eGoalIdle);
    addGoal(eGoalFollowActor);
    addGoal(eGoalGoToPoint);
    addGoal(eGoalPatrol);
}

int32_t CAiControllerBase::findGoal(EGoalType type) const {
    for (int i = 0; i < goalList.goals.count; ++i)
        if (goalList.goals[i]->goalType == type) return i;
    return -1;
}

CAIGoal* CAiControllerBase::currentGoal() const {
    const int i = goalList.currentGoal;
    return i >= 0 && i < goalList.goals.count ? goalList.goals[i] : nullptr;
}

CAIGoal* CAiControllerBase::getCurrentGoal(EGoalType type) const {
    CAIGoal* g = currentGoal();
    return g && g->goalType == type ? g : nullptr;
}

void CAiControllerBase::addGoal(EGoalType type) {
    // The list holds one goal of a type, so adding a type again does nothing and findGoal's first
    // match is the only one.
    if (findGoal(type) != -1) return;
    CAIGoal* goal = createNewGoal(type);
    if (!goal) return; // a type no class knows: nothing to add
    // After every goal of equal or higher priority.
    const float p = goal->getPriority();
    int at = 0;
    while (at < goalList.goals.count && !(goalList.goals[at]->getPriority() < p)) ++at;
    goalList.goals.insert(at, goal);
    // An insertion at or before the current goal moves it up by one, and the index has to follow.
    // With no current goal the index is -1 and stays so.
    if (goalList.currentGoal >= at) ++goalList.currentGoal;
}

CAIGoal* CAiControllerBase::createNewGoal(EGoalType type) {
    switch (type) {
    case eGoalIdle:
        return new CIdleGoal(owner);
    case eGoalFollowActor:
        return new CFollowActorGoal(owner);
    case eGoalGoToPoint:
        return new CGoToPointGoal(owner);
    case eGoalPatrol:
        return new CPatrolGoal(owner);
    default: {
        // Shown nowhere: kept for a debugger.
        char text[80];
        std::snprintf(text, sizeof(text), "CAiControllerBase::createNewGoal - invalid goal type %d.",
                      static_cast<int>(type));
        (void)text;
        return nullptr;
    }
    }
}

void CAiControllerBase::removeAllGoals() {
    if (CAIGoal* g = currentGoal()) {
        // Cleared before leave() so that the goal no longer counts as current while it cleans up.
        // It is cleared again below in case leave() selected something, because the deletions
        // would leave such an index stale.
        goalList.currentGoal = -1;
        g->leave();
    }
    goalList.currentGoal = -1;
    // Runs backwards so that a removal shifts only entries already visited. The idle goal
    // survives, which leaves slamToIdleGoal something to enter.
    for (int i = goalList.goals.count - 1; i >= 0; --i) {
        if (goalList.goals[i]->goalType == eGoalIdle) continue;
        delete goalList.goals[i];
        goalList.goals.remove(i);
    }
}

void CAiControllerBase::removeMarkedGoals() {
    for (int i = goalList.goals.count - 1; i >= 0; --i) {
        if (!goalList.goals[i]->getRemoveFlag()) continue;
        delete goalList.goals[i];
        goalList.goals.remove(i);
        // Keeps the index on the same goal: with goal 3 current, removing entry 1 makes it 2.
        // Removing the current goal itself leaves none current.
        if (i == goalList.currentGoal)
            goalList.currentGoal = -1;
        else if (i < goalList.currentGoal)
            --goalList.currentGoal;
    }
}

void CAiControllerBase::selectGoal(int index, EGoalActivationType kind) {
    // A weaker kind never displaces a stronger one: while a script's goal (2) is active, a choice
    // by code (1) or an automatic one (0) is ignored. An equal kind replaces it.
    if (kind < goalList.activation) return;
    if (CAIGoal* g = currentGoal()) g->leave();
    goalList.currentGoal = index;
    // A negative index just leaves the current goal. Otherwise activation is written last, so
    // whatever enter() or leave() stored there is overwritten.
    if (index < 0) return;
    goalList.goals[index]->enter();
    goalList.activation = kind;
}

void CAiControllerBase::slamToIdleGoal() {
    // Takes the last entry for the idle goal. That holds as long as no goal with a priority of 1
    // or less is added behind it.
    if (CAIGoal* g = currentGoal()) g->leave();
    // An empty list leaves no goal current.
    goalList.currentGoal = goalList.goals.count - 1;
    if (CAIGoal* g = currentGoal()) g->enter();
}

void CAiControllerBase::clearCommand(bool force) {
    if (goalList.activation == eGoalActivationScript && !force) return;
    slamToIdleGoal();
}

void CAiControllerBase::process(float dt) {
    // A frozen controller does nothing at all here, but updateTimers still runs its timers, and
    // that is what ends a timed freeze.
    if (aiState != eAiStateRunning) return;
    if (gGameBase && gGameBase->cheatFlags[kCheatFreezeAI]) return;
    resetActionList();
    // Under script control no victim or mood is worked out and goals get the single pass below.
    // Otherwise there are two passes: when the first switches goals it only enters the new one,
    // and the second processes it. When the choice does not change, the goal's process runs in
    // both passes, each with the full dt.
    if (!scriptControl) {
        processCombat(dt);
        processMood();
        processGoals(dt);
    }
    // A goal chosen above runs in this same frame.
    processGoals(dt);
    processNavigation(dt);
    processMovementController(dt);
}

void CAiControllerBase::processGoals(float dt) {
    // Marked goals go first, so the indices used below refer to the final list.
    removeMarkedGoals();
    if (goalList.activation == eGoalActivationAutomatic) {
        int chosen = -1;
        // The list is sorted by priority, so the first goal with a desirability above 0 wins and
        // the size of the value does not matter. If follow and go to point both answer 0 and
        // patrol answers 1.2, patrol is chosen.
        for (int i = 0; i < goalList.goals.count && chosen < 0; ++i)
            if (goalList.goals[i]->getDesirability() > 0.0f) chosen = i;
        // With no goal eligible, the current one is not processed either.
        if (chosen < 0) return;
        if (chosen != goalList.currentGoal) {
            selectGoal(chosen, eGoalActivationAutomatic);
            return;
        }
    }
    if (CAIGoal* g = currentGoal()) g->process(dt);
}

void CAiControllerBase::updateTimers(float dt) {
    for (int i = 0; i < goalList.goals.count; ++i) goalList.goals[i]->updateTimers(dt);
    decrementTimer(moodTimer, dt);
    decrementTimer(victimChoiceTimer, dt);
    decrementTimer(victimMemoryTimer, dt);
    decrementTimer(designatedVictimTimer, dt);
    decrementTimer(aiStateTimer, dt);
    // Only the timed freeze thaws here; eAiStateFrozen lasts until setAIState changes it.
    if (aiStateTimer <= 0.0f && aiState == eAiStateFrozenTimed) aiState = eAiStateRunning;
}

void CAiControllerBase::setAIState(EAiState state, float seconds) {
    aiState = state;
    if (state == eAiStateFrozenTimed) aiStateTimer = seconds;
}

void CAiControllerBase::setActorToFollowInfo(SCommandFollowActor* c) {
    const int i = findGoal(eGoalFollowActor);
    if (i < 0) return;
    auto* g = static_cast<CFollowActorGoal*>(goalList.goals[i]);
    g->actorToFollow = c->actorToFollow;
    g->xOffset = c->xOffset;
    g->zOffset = c->zOffset;
    g->posture = c->posture;
    g->run = c->run;
}

void CAiControllerBase::setGoToPointData(SCommandGoToPoint* c) {
    const int i = findGoal(eGoalGoToPoint);
    if (i < 0) return;
    static_cast<CGoToPointGoal*>(goalList.goals[i])
        ->setupInfo(c->destActor, c->dest, c->orient, c->atDestTol, c->facingTol, c->runDistTol, c->posture);
}

void CAiControllerBase::setCommand(SCommand& command) {
    // The type decides the cast, so a command with one of these types must really be the matching
    // derived struct. The data is stored before selectGoal, so that enter() already sees it.
    if (command.type == eGoalFollowActor)
        setActorToFollowInfo(static_cast<SCommandFollowActor*>(&command));
    else if (command.type == eGoalGoToPoint)
        setGoToPointData(static_cast<SCommandGoToPoint*>(&command));
    const int i = findGoal(command.type);
    // A goal that is already current takes the new data but is not entered again, and its
    // activation kind stays as it was.
    if (i >= 0 && i != goalList.currentGoal)
        selectGoal(i, command.fromScript ? eGoalActivationScript : eGoalActivationCode);
}

// --- navigation ----------------------------------------------------------------------------

void CAiControllerBase::setDesiredDestination(const CVector& p) {
    desiredDestination = p;
    // The stored path is not dropped here. processNavMesh compares destinations itself and keeps
    // the path for small moves.
    navState = eNavDestinationSet;
}

void CAiControllerBase::setWPointToFace(const CVector& p) {
    pointToFace = p;
    pointToFaceValid = true;
}

void CAiControllerBase::processNavigation(float dt) {
    // While the override is 1, navState and nextPoint keep their last values, and the steering
    // still acts on them.
    if (navigationOverride == 1) return;
    if (flying)
        processFlightNavigation(dt);
    else
        processNavMeshNavigation(dt);
}

void CAiControllerBase::processNavMeshNavigation(float) {
    if (pathfindingDisabled) {
        // Standing: only lean along the stored path's first leg.
        if (pathQuery.numPathPoints >= 2) {
            CEulerAngles e = owner->orient.get();
            // Only the pitch is replaced; heading and roll are written back as read. Two points
            // are needed to give the leg a direction.
            e.pitch = delta2Orient(pathQuery.pathPoints[1] - pathQuery.pathPoints[0]).pitch;
            owner->setPosEulerAngles(nullptr, &e);
        }
        return;
    }
    SNavInfo info;
    info.character = owner;
    info.dest = desiredDestination;
    info.arriveRadius = arriveRadius;
    info.noTurning = (owner->frameFlags & CCharacter::eFrameFlagNoTurning) != 0;
    info.threeD = swimmer || movementType == eMovementFlight;
    // Arrived early: the straight distance, as the swimmers' arrival test has it.
    if ((owner->pos.get() - info.dest).length() < arriveRadius) {
        nextPoint = info.result = info.dest;
        navState = eNavAtDestination;
        return;
    }
    navState = processNavMesh(info);
    if (navState == eNavNoPath) {
        // The goal may set nextPoint and navState itself, as CAIGoal::notifyPathfindFailed does,
        // so the return below keeps them from being overwritten with an empty result.
        if (CAIGoal* g = currentGoal())
            g->notifyPathfindFailed(owner, static_cast<ESolveStatus>(pathQuery.solveStatus));
        return;
    }
    nextPoint = info.result;
    desiredDestination = info.dest;
}

int32_t CAiControllerBase::processNavMesh(SNavInfo& info) {
    // Compares squares: a destination 6 feet from the one stored by the last moving step gives 36
    // > 25 and drops the path, while 4 feet gives 16 and keeps it.
    if ((info.dest - solvedDestination).lengthSq() > kPathResolveDistanceSq) pathValid = false;
    // Read before the reach test below can clear pathValid; that is what puts the new solve off to
    // the next step.
    const bool solveNow = !pathValid;
    if (pathValid) {
        // Near the next point: solve again next frame, steer to it in this one.
        // A detour point the obstacle avoidance gave counts as well: its
        // queries start where the path was solved, so without a new solve the
        // character would stand at the detour for good.
        const CVector& point1 = pathQuery.pathPoints[1];
        if (isWithinReach(owner->pos.get(), point1) ||
            (nextPoint != point1 && isWithinReach(owner->pos.get(), nextPoint)))
            pathValid = false;
    }
    if (solveNow) {
        pathQuery.setDefaults();
        for (CVector& p : pathQuery.pathPoints) p = CVector(0, 0, 0);
        pathQuery.solveMode = 0;
        pathQuery.search.terrainMask = swimmer ? 2 : terrainMask;
        pathQuery.search.threeD = swimmer ? true : info.threeD;
        pathQuery.start = owner->pos.get();
        pathQuery.goal = info.dest;
        pathQuery.minimumRadius = owner->getCollisionRadius();
        pathQuery.desiredRadius = 1.5f * pathQuery.minimumRadius;
        gNavMesh->solve(&pathQuery);
        // pathValid is still false at this point, so a failed solve is tried again on the next
        // step. The same holds for the arrival below.
        if (pathQuery.solveStatus != eSolveFound) return eNavNoPath;
        // A path that is a single point is an arrival, never a stale point 1.
        if (pathQuery.numPathPoints < 2 || pathQuery.pathPoints[0] == pathQuery.pathPoints[1]) {
            info.result = info.dest;
            return eNavAtDestination;
        }
        // Has to come before point 1 is read as the result, because it may replace that point.
        smoothPathStart(&pathQuery);
        pathValid = true;
    }
    info.result = pathQuery.pathPoints[1];
    solvedDestination = info.dest;
    if (useObstacleAvoidance) {
        // From where the path was solved, so the cached answers stay valid while walking it.
        CObsAvoidQuery q;
        q.setStart(pathQuery.start, kObstacleStartTolerance, kObstacleStartVertical);
        q.setGoal(pathQuery.goal, kObstacleGoalTolerance, kObstacleGoalTolerance);
        q.preferred = info.result;
        q.owner = owner;
        q.flags = CObsAvoidQuery::kModeFindRoute;
        const CVector answer = gObstacleAvoidance->solve(q);
        // On failure the mesh's own point stands. Avoidance can bend the route, but it cannot turn
        // a found path into no path.
        if (!(q.flags & CObsAvoidQuery::kFailed)) info.result = answer;
    }
    return eNavMoving;
}

void CAiControllerBase::smoothPathStart(SNavMeshPathQuery* q) {
    // A first leg under a foot is too short to steer by. With points A, B, C and B half a foot
    // from A, the list becomes A, C, C. A path of two points is left alone, as the loop does not
    // run.
    if ((q->pathPoints[0] - q->pathPoints[1]).lengthSq() >= kPathPitchStartSq) return;
    // Point 1 goes; the count stays, so the last point is there twice.
    for (int i = 1; i <= q->numPathPoints - 2; ++i) q->pathPoints[i] = q->pathPoints[i + 1];
}

bool CAiControllerBase::determinePathFindValidity(const CVector& p) {
    // With an override no path is tried: 1 counts as reachable, and other non-zero values as
    // unreachable.
    if (navigationOverride) return navigationOverride == 1;
    SNavInfo trial;
    trial.character = owner;
    trial.dest = p;
    trial.arriveRadius = 1.0f;
    // The trial is a real navigation step and shares pathQuery, pathValid and solvedDestination
    // with the walking. After a trial to a distant point, the next navigation step finds its own
    // destination more than 5 feet away and solves again.
    return processNavMesh(trial) != eNavNoPath;
}

bool CAiControllerBase::atDest() {
    // Swimmers are tested by distance first, whatever navState says.
    if (movementType == eMovementSwim && (owner->pos.get() - desiredDestination).length() < arriveRadius)
        return true;
    if (navState == eNavAtDestination) return true;
    // No navigation step has run since the destination was set, so only standing exactly on it
    // counts as arrival.
    if (navState == eNavDestinationSet) return owner->pos.get() == desiredDestination;
    return false;
}

void CAiControllerBase::clampYForWDest(CVector& p, SNavPoly* poly) {
    if (!poly) return;
    // Keeps the point clear of floor and ceiling by a margin that grows with the character. A
    // radius of 2 gives 1.2; with a centre at 10, a bottom of -4 and a top of 6, y is held between
    // 7.2 and 14.8.
    const float margin = 0.5f * owner->getCollisionRadius() + 0.2f;
    const float lo = poly->center.y + poly->bottomHeight + margin,
                hi = poly->center.y + poly->topHeight - margin;
    p.y = limit(lo, p.y, hi);
}

// --- steering ------------------------------------------------------------------------------

void CAiControllerBase::processMovementController(float dt) {
    if (movementType == eMovementSwim) {
        // A swimmer that is not moving gets no steering at all, whereas a walker in that case
        // still has filterWalkRunPct run below.
        if (navState == eNavMoving) computeSwimFromPathFind(dt);
        return;
    }
    if (movementType == eMovementFlight) return; // no flight controller is ever made
    if (navState == eNavMoving)
        computeMovementFromPathFind(dt, (owner->frameFlags & CCharacter::eFrameFlagNoTurning) != 0);
    else
        owner->filterWalkRunPct(dt);
}

namespace {

// The turn toward local within the frame's allowance; returns the speed factor.
float steerToward(CCharacter* c, const CVector& local) {
    const float maxTurn = c->maxTurn;
    // The allowance is spent here, so a second steering in the same frame cannot turn further
    // unless maxTurn is set anew. With no allowance the angle stays at kMaxTurnNone, which makes
    // the speed factor 0, and the division below is avoided.
    c->maxTurn = 0.0f;
    float a = kMaxTurnNone;
    if (maxTurn > 0.0f) {
        // Turns the shorter way round, by no more than the allowance. With maxTurn 0.05 and the
        // point at 0.2 radians, the heading change is 0.05 and controls.x is 1; at -0.025 they are
        // -0.025 and -0.5. The speed factor is taken from this clamped angle.
        const float heading = limit(-maxTurn, wrapPi(delta2Orient(local).heading), maxTurn);
        c->deltaHeading = heading;
        c->controls.x = heading / maxTurn;
        a = std::fabs(heading);
    }
    return speedForTurn(a);
}

// The animation's own step this frame (the model's root motion unless the
// character makes its own), which bounds how far the character moves.
CVector animationStep(CCharacter* c, float dt) {
    CVector v(0, 0, 0);
    CDeformableModelInstance* model = c->getDFMInstancePtr();
    if (!c->calcDisplacement(dt, v) && model) v = model->cancelledMovement;
    // The root motion is used up even when calcDisplacement supplied the step, so a later reader
    // cannot apply it a second time.
    if (model) model->cancelledMovement = CVector(0, 0, 0);
    return v;
}

// Moves the character along local by at most the step, slowed by the factor.
void addDisplacement(CCharacter* c, CVector local, float d, const CVector& step, float speed) {
    const float s = step.length();
    if (!(s > 0.0f && d > 0.0f)) return;
    // A point nearer than the step is reached exactly, without overshoot. A farther one is scaled
    // down: local (6, 0, 8) with a step of 2 has d = 10 and becomes (1.2, 0, 1.6).
    if (d > s) {
        // The height is kept: the floor code settles it.
        local.x *= s / d;
        local.z *= s / d;
    }
    c->displacement += local * speed;
}

} // namespace

void CAiControllerBase::computeMovementFromPathFind(float dt, bool noTurning) {
    CVector local = owner->w2b(nextPoint);
    const float d = local.length();
    float speed = 1.0f;
    // Without turning, the direction to the point goes straight into the controls, so the
    // character may move sideways or backwards. The speed stays 1 and maxTurn is not spent.
    if (noTurning) {
        if (d > 0.0f) owner->controls = CVector(local.x / d, local.y, local.z / d);
    } else {
        speed = steerToward(owner, local);
        owner->controls.z = speed;
        owner->controls.y = speed;
    }
    owner->filterWalkRunPct(dt);
    addDisplacement(owner, local, d, animationStep(owner, dt), speed);
}

void CAiControllerBase::computeSwimFromPathFind(float dt) {
    CVector local = owner->w2b(nextPoint);
    // Flattened before the length is taken, so a height difference affects neither the distance
    // nor the displacement.
    local.y = 0.0f;
    const float d = local.length();
    const float speed = steerToward(owner, local);
    owner->controls.z = speed;
    addDisplacement(owner, local, d, animationStep(owner, dt), speed);
}

// --- victims and mood ----------------------------------------------------------------------

void CAiControllerBase::resetVictimInfo(bool force) {
    // A locked victim is kept unless the caller forces the reset.
    if (victimLock == 1 && !force) return;
    victim.reset();
    designatedVictim = nullptr;
    designatedVictimTimer = 0.0f;
    setActorToFace(nullptr);
}

void CAiControllerBase::setVictimInfo(CActor* actor, EVictimStatus status, bool flag) {
    // The address 0xFFFFFFFF is treated as no actor, just like null. This path clears the victim
    // record alone; actorToFace and the designated victim stay, unlike in resetVictimInfo.
    if (!actor || reinterpret_cast<uintptr_t>(actor) == 0xFFFFFFFFu) {
        victim.reset();
        return;
    }
    victim.victim = actor;
    // Measured at this moment. processMood and the allied counts read the stored value, which
    // stays the same until the victim is set again.
    victim.distance = (actor->pos.get() - owner->pos.get()).length();
    victim.status = status;
    victim.flag = flag;
    setActorToFace(actor);
}

bool CAiControllerBase::canSeeVictim(CActor* actor) {
    const CVector eye = owner->getLookAtPoint();
    const CVector target = actor->getWTargetPos();
    const int from = gPortalSet->findRoomForPoint(eye), to = gPortalSet->findRoomForPoint(target);
    // The cheap room test comes before the ray and applies only when both points lie in a known
    // room; otherwise the ray decides.
    if (from >= 0 && to >= 0 && !gPortalSet->canPossiblySeeRoomFromOtherRoom(from, to)) return false;
    // Points less than a foot apart count as seen without a ray, which also avoids casting one of
    // no length.
    if ((target - eye).lengthSq() < 1.0f) return true;
    CCollisionInfo ray;
    ray.setupRay(eye, target);
    // Both ends of the ray lie at the two actors, which would otherwise block it themselves.
    ray.ignoreActor(owner);
    ray.ignoreActor(actor);
    return !gPortalSet->collisionDetection(ray);
}

void CAiControllerBase::calcDesireablity(CCharacter* candidate, float& score, bool& visible) {
    visible = canSeeVictim(candidate);
    // Half the score is closeness and half is visibility: at 20 feet a visible candidate gets 0.4
    // + 0.5 = 0.9 and a hidden one 0.4. A hidden candidate 100 feet away or more ends at 0.
    const float closeness = 1.0f - (candidate->pos.get() - owner->pos.get()).length() / kDesirabilityRange;
    score = limit(0.0f, 0.5f * closeness + (visible ? 0.5f : 0.0f), 1.0f);
}

void CAiControllerBase::chooseVictim(float) {
    if (victimChoiceTimer > 0.0f) {
        // A victim that died or changed sides is dropped at once.
        CActor* v = victim.victim;
        if (v && (v->getDeadState() == 2 || owner->getAlliance(v) != 1)) {
            // With the timer at 0 the next call makes a full choice instead of waiting out the
            // interval.
            victimChoiceTimer = 0.0f;
            resetVictimInfo(false);
        }
        return;
    }
    // A random interval spreads the ray tests of several controllers over different frames.
    victimChoiceTimer = fRand(kVictimChoiceMin, kVictimChoiceMax);
    CCharacter* best = nullptr;
    float bestScore = 0.0f;
    bool bestVisible = false;
    const int n = gGameBase ? min(gGameBase->characterCount, kMaxCharactersExamined) : 0;
    for (int i = 0; i < n; ++i) {
        auto* c = static_cast<CCharacter*>(gGameBase->characterList[i]);
        if (!c || c == owner || c->getDeadState() == 2 || owner->getAlliance(c) != 1) continue;
        // The present victim is exempt from the sight range, so it is not lost merely by stepping
        // outside it.
        if (c != victim.victim && (c->pos.get() - owner->pos.get()).length() > sightRange) continue;
        float score = 0.0f;
        bool visible = false;
        calcDesireablity(c, score, visible);
        // The comparison is strict and starts from 0: a score of 0 is never chosen, and the
        // earlier character wins a tie.
        if (score > bestScore) best = c, bestScore = score, bestVisible = visible;
    }
    if (best) {
        setVictimInfo(best, bestVisible ? eVictimSeen : eVictimRemembered, false);
        // setVictimInfo does not touch the score, so it is stored here.
        victim.score = bestScore;
        return;
    }
    // Reached with a victim still set when, for example, it is hidden and 100 feet away, since its
    // score is then 0. It is kept as remembered rather than dropped.
    if (victim.victim && victim.status == eVictimSeen) {
        victim.status = eVictimRemembered;
        victimMemoryTimer = kVictimMemory;
    } else if (!victim.victim) {
        // The reference turns null when its actor is deleted, but distance, status and score do
        // not, so the rest of the record is cleared here.
        resetVictimInfo(false);
    }
}

void CAiControllerBase::setCurrentMood(EMood m) {
    // The timer starts only on entering the alert mood; staying alert does not extend it.
    if (m == eMoodAlert && mood != eMoodAlert) moodTimer = awareTime;
    mood = m;
}

void CAiControllerBase::processMood() {
    if (!victim.victim) {
        // Without a victim the mood holds until both timers have run out.
        if (designatedVictimTimer <= 0.0f && moodTimer <= 0.0f) setCurrentMood(eMoodCalm);
        return;
    }
    // With the default ranges, a victim at 10 feet makes the mood aggressive and one at 20 feet
    // alert; at 30 feet it turns calm once moodTimer is 0. The alert case needs aggressiveRange to
    // be below awareRange.
    if (victim.distance < aggressiveRange)
        setCurrentMood(eMoodAggressive);
    else if (victim.distance < awareRange)
        setCurrentMood(eMoodAlert);
    else if (moodTimer <= 0.0f)
        setCurrentMood(eMoodCalm);
}

CVector CAiControllerBase::getWDesiredAimPoint() {
    CActor* v = victim.victim;
    // Without a victim the answer is the world origin, so a caller that needs a real aim point has
    // to check for a victim first.
    if (!v) return CVector(0, 0, 0);
    CVector points[8];
    if (v->isOfType("CCharacter") && v->getAimPointList(points) > 0) return points[0];
    return v->getWTargetPos();
}

CActor* CAiControllerBase::getLookAtActor() {
    // The first slot outranks the second, and the victim is the fallback. The result is null when
    // all three are empty.
    if (lookAtActors[0]) return lookAtActors[0];
    if (lookAtActors[1]) return lookAtActors[1];
    return victim.victim;
}

int CAiControllerBase::getCharacterCountForPurpose(ECountAllies purpose) {
    int count = 0;
    const int n = gGameBase ? min(gGameBase->characterCount, kMaxCharactersExamined) : 0;
    for (int i = 0; i < n; ++i) {
        auto* c = static_cast<CCharacter*>(gGameBase->characterList[i]);
        if (!c || c == owner) continue;
        const bool dead = c->getDeadState() == 2;
        CAiControllerBase* other = c->aiController;
        // A character without a controller has no victim. A non-null theirVictim therefore proves
        // that other is set, which the comparison of distances below relies on.
        const CActor* theirVictim = other ? other->victim.victim : nullptr;
        bool counts = false;
        switch (purpose) {
        case eCountLiving:
            counts = !dead;
            break;
        case eCountDead:
            counts = dead;
            break;
        case eCountSameVictim:
            counts = !dead && theirVictim && theirVictim == victim.victim;
            break;
        case eCountSameVictimSeenNearer:
            // Counts those ahead of this character in the queue for a shared victim: 0 means that
            // no other one that sees it is nearer.
            counts = !dead && theirVictim && theirVictim == victim.victim &&
                     other->victim.status == eVictimSeen && other->victim.distance < victim.distance;
            break;
        case eCountRatedFriend:
            // The value 1 is also what chooseVictim requires of a victim. This case and the two
            // after it count dead characters as well.
            counts = owner->getAlliance(c) == 1;
            break;
        case eCountRatedNeutral:
            counts = owner->getAlliance(c) == 0;
            break;
        case eCountVictimIsMe:
            counts = theirVictim == owner;
            break;
        }
        if (counts) ++count;
    }
    return count;
}

// --- path points ---------------------------------------------------------------------------

int CAiControllerBase::gatherPathPointsOfType(const CVector& centre, int mask, float radius, CPathPoint** out,
                                              int max) {
    CActor* found[kMaxPathPointsFound];
    // At most 200 actors are fetched before the filtering, so disabled points and points of other
    // types use up part of that limit.
    const int n = gPortalSet->findActorsInVicinity(centre, radius, found, kMaxPathPointsFound, "CPathPoint",
                                                   0xFFFFFFFFu);
    int kept = 0;
    for (int i = 0; i < n && kept < max; ++i) {
        if (!found[i]->isOfType("CPathPoint") || !found[i]->isEnabled()) continue;
        auto* p = static_cast<CPathPoint*>(found[i]);
        // One shared bit is enough: mask 8 accepts a point of type 12 but not one of type 4. out
        // needs room for max entries, at which the loop stops.
        if (p->type & static_cast<uint32_t>(mask)) out[kept++] = p;
    }
    return kept;
}
