// The AI controller of a computer-driven character: a list of goals ordered by
// priority, the goal loop that picks and runs one each frame, navigation over
// the navigation mesh bent round obstacles, and the steering that turns the
// next path point into the character's controls, turn and displacement. Also
// the four generic goals every controller starts with: idle, follow an actor,
// go to a point and patrol.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qearray.h"
#include "entity/entity_ref.h"
#include "world/navmesh.h"

class CActor;
class CBitFont;
class CCharacter;
class CFlightController;
class CPathPoint;
struct STVertex;
enum ECommandPosture : int32_t;

// Every goal class of the program; the list orders goals by their priorities.
enum EGoalType : int32_t {
    eGoalIdle = 0,
    eGoalFollowActor = 1,
    eGoalGoToPoint = 2,
    eGoalPatrol = 3,
    eGoalJump = 4,
    eGoalLure = 5,
    eGoalFight = 6,
    eGoalSwim = 9,
    eGoalSchool = 10,
    eGoalFishEat = 11,
    eGoalFishRunAway = 16,
    eGoalFishInvestigate = 18,
    eGoalDrive = 19,
    eGoalAnimalSwim = 20,
};

// Who chose the current goal; while it is not automatic no automatic choice is made.
enum EGoalActivationType : int32_t {
    eGoalActivationAutomatic = 0,
    eGoalActivationCode = 1,
    eGoalActivationScript = 2,
};

enum EMovementType : int32_t {
    eMovementWalk = 0,
    eMovementFlight = 1, // never selected: no flight controller is ever made
    eMovementSwim = 2,
};

enum EAiState : int32_t {
    eAiStateRunning = 0,
    eAiStateFrozenTimed = 1, // until the AI-state timer runs out
    eAiStateFrozen = 2,      // until set back
};

enum EMood : int32_t {
    eMoodCalm = 0,
    eMoodAlert = 1,
    eMoodAggressive = 2,
};

enum EVictimStatus : int32_t {
    eVictimNone = 0,
    eVictimSeen = 1,
    eVictimRemembered = 2,
};

// What getCharacterCountForPurpose counts.
enum ECountAllies : int32_t {
    eCountLiving = 0,
    eCountDead = 1,
    eCountSameVictim = 2,
    eCountSameVictimSeenNearer = 3,
    eCountRatedFriend = 4,
    eCountRatedNeutral = 5,
    eCountVictimIsMe = 6,
};

// The controller's navigation state.
enum ENavState : int32_t {
    eNavDestinationSet = 0,
    eNavAtDestination = 1,
    eNavMoving = 2,
    eNavNoPath = 3,
};

struct SVictimInfo {
    void reset() { *this = SVictimInfo(); }

    TEntityRef<CActor> victim; // null once the victim is deleted
    float distance = 1.0e20f;
    EVictimStatus status = eVictimNone;
    float score = 0.0f;
    bool flag = false;
};

// A command for the controller, built on the stack by the character's script methods.
struct SCommand {
    EGoalType type = eGoalIdle;
    uint8_t mayAttack = 0;
    int32_t squad = -1;
    int32_t fromScript = 0; // 1: the command's activation kind is the script's
};

struct SCommandFollowActor : SCommand {
    CActor* actorToFollow = nullptr;
    float xOffset = 0.0f, zOffset = 0.0f; // feet, in the followed actor's body frame
    ECommandPosture posture{};
    bool run = false;
};

struct SCommandGoToPoint : SCommand {
    CActor* destActor = nullptr;
    ECommandPosture posture{};
    float atDestTol = 1.0f;
    float runDistTol = 0.0f;
    float facingTol = 0.0f; // degrees
    CVector dest = CVector(0, 0, 0);
    CEulerAngles orient = CEulerAngles(0, 0, 0);
};

// One navigation step's question and answer, on the stack.
struct SNavInfo {
    CCharacter* character = nullptr;
    CVector dest = CVector(0, 0, 0);
    CVector result = CVector(0, 0, 0);
    float arriveRadius = 1.0f;
    bool flag = false;
    bool noTurning = false;
    bool threeD = false;
};

// t := t - dt, never below 0: every timer of the AI counts down with it.
void decrementTimer(float& t, float dt);
// v scaled to the length, or the zero vector when v has none.
CVector setLength(const CVector& v, float length);

class CAIGoal {
public:
    CAIGoal(EGoalType type, CCharacter* owner) : goalType(type), owner(owner) {}
    virtual ~CAIGoal() = default;
    CAIGoal(const CAIGoal&) = delete;
    CAIGoal& operator=(const CAIGoal&) = delete;

    // Eligible while above 0.
    virtual float getDesirability() = 0;
    virtual void enter() = 0;
    virtual void leave() = 0;
    virtual void process(float dt) = 0;
    virtual void updateTimers(float) {}
    // No path was found: walks the character back onto the mesh where it can.
    virtual void notifyPathfindFailed(CCharacter* character, ESolveStatus status);
    virtual void debug(CBitFont* font, STVertex& position) = 0;
    virtual const char* getName() { return "BASECLASS"; }
    virtual uint32_t getPropertyColor() { return 0x7000; }
    virtual float getPriority() = 0;
    virtual bool allowedToConverse() { return false; }
    virtual void setRemoveFlag(bool flag) { removeFlag = flag; }
    virtual bool getRemoveFlag() { return removeFlag; }

    EGoalType goalType;
    bool removeFlag = false;
    CCharacter* owner; // the character whose controller holds the goal, and so outlives it

protected:
    // The owner's controller (goals exist only inside one).
    class CAiControllerBase& controller() const;
    // Draws the name and moves the position down a line.
    void debugName(CBitFont* font, STVertex& position);
};

// The goals, ordered by non-increasing priority; owns them.
struct SAIGoalList {
    SAIGoalList() = default;
    ~SAIGoalList();
    SAIGoalList(const SAIGoalList&) = delete;
    SAIGoalList& operator=(const SAIGoalList&) = delete;

    int32_t currentGoal = -1;
    EGoalActivationType activation = eGoalActivationAutomatic;
    Array<CAIGoal*> goals;
};

class CAiControllerBase {
public:
    static constexpr float kPathResolveDistanceSq = 25.0f; // a destination moved 5 feet needs a new path
    static constexpr float kRecoverySearchRadius = 20.0f;

    explicit CAiControllerBase(CCharacter* owner);
    virtual ~CAiControllerBase() = default;
    CAiControllerBase(const CAiControllerBase&) = delete;
    CAiControllerBase& operator=(const CAiControllerBase&) = delete;

    virtual void setup();
    virtual void process(float dt);
    virtual void updateTimers(float dt);
    virtual void setCommand(SCommand& command);
    virtual CAIGoal* createNewGoal(EGoalType type);
    virtual void processNavigation(float dt);
    virtual void processNavMeshNavigation(float dt);
    virtual void setDesiredDestination(const CVector& p);
    virtual void setDisablePathfindFlag(bool flag) { pathfindingDisabled = flag; }
    virtual bool atDest();
    virtual bool determinePathFindValidity(const CVector& p);
    virtual void setWPointToFace(const CVector& p);
    virtual void setActorToFace(CActor* actor) { actorToFace = actor; }
    virtual void processFlightNavigation(float) {}
    virtual void setCurrentMood(EMood mood);
    virtual void processCombat(float dt) { chooseVictim(dt); }
    virtual bool canSeeVictim(CActor* actor);
    virtual void setVictimInfo(CActor* actor, EVictimStatus status, bool flag);
    virtual CVector getWDesiredAimPoint();
    virtual float getSightDistance() { return sightRange; }
    virtual float getAwareRange() { return awareRange; }
    virtual float getAggressiveRange() { return aggressiveRange; }
    virtual float getHorConstraint() { return horConstraint; }
    virtual float getVertConstraintMin() { return vertConstraintMin; }
    virtual float getVertConstraintMax() { return vertConstraintMax; }
    virtual CActor* getLookAtActor();
    virtual bool setupPatrolRoute(const char* name);
    virtual bool setupFleePoints(const char*) { return false; }

    // --- the goal list -------------------------------------------------------------------
    int32_t findGoal(EGoalType type) const;
    bool hasGoal(EGoalType type) const { return findGoal(type) != -1; }
    CAIGoal* getCurrentGoal(EGoalType type) const;
    // The current goal of any type; null when none.
    CAIGoal* currentGoal() const;
    void addGoal(EGoalType type);
    void removeAllGoals();
    void removeMarkedGoals();
    void selectGoal(int index, EGoalActivationType kind);
    void slamToIdleGoal();
    void clearCommand(bool force);

    void resetActionList() { actionCount = 0; }
    void processScript(float) {}
    void processGoals(float dt);
    void processMood();
    void processMovementController(float dt);
    void setAIState(EAiState state, float seconds);
    void setMovementType(EMovementType type) { movementType = type; }
    int getCharacterCountForPurpose(ECountAllies purpose);
    // Path points of the type bits within the radius, in the order found; the count kept.
    int gatherPathPointsOfType(const CVector& centre, int mask, float radius, CPathPoint** out, int max);
    void clampYForWDest(CVector& p, SNavPoly* poly);
    void smoothPathStart(SNavMeshPathQuery* query);
    // One navigation step: 1 arrived, 2 moving along a path, 3 no path.
    int32_t processNavMesh(SNavInfo& info);
    void computeMovementFromPathFind(float dt, bool noTurning);
    void computeSwimFromPathFind(float dt);
    void chooseVictim(float dt);
    void processVictimScriptOverride() {}
    void calcDesireablity(CCharacter* candidate, float& score, bool& visible);
    void resetVictimInfo(bool force);
    void setActorToFollowInfo(SCommandFollowActor* command);
    void setGoToPointData(SCommandGoToPoint* command);

    CCharacter* owner; // the character this controller steers; it deletes its controller
    SAIGoalList goalList;
    int32_t actionCount = 0;
    bool scriptControl = false;
    bool pathfindingDisabled = false;
    CVector desiredDestination = CVector(0, 0, 0);
    CVector nextPoint = CVector(0, 0, 0); // steered towards this frame
    float arriveRadius = 1.0f;
    CVector pointToFace = CVector(0, 0, 0);
    TEntityRef<CActor> actorToFace; // null once the actor is deleted
    int32_t navigationOverride = 0; // 1: the character follows a spline; no navigation here
    bool useObstacleAvoidance = true;
    bool pointToFaceValid = false;
    int32_t navState = eNavDestinationSet;
    bool pathValid = false;
    SNavMeshPathQuery pathQuery;
    CVector solvedDestination = CVector(0, 0, 0);
    int32_t terrainMask = 1;
    EMovementType movementType = eMovementWalk;
    CFlightController* flightController = nullptr; // never made
    bool swimmer = false;
    bool flying = false; // never set
    EMood mood = eMoodCalm;
    float moodTimer = 0.0f;
    float victimChoiceTimer = 0.0f;
    float victimMemoryTimer = 0.0f;
    int32_t victimLock = 0;
    float designatedVictimTimer = 0.0f;
    TEntityRef<CActor> designatedVictim; // null once the actor is deleted
    SVictimInfo victim;
    float sightRange = 50.0f, awareRange = 25.0f, aggressiveRange = 12.5f, awareTime = 5.0f;
    float horConstraint = 45.0f, vertConstraintMin = -10.0f, vertConstraintMax = 10.0f;
    TEntityRef<CActor> lookAtActors[2]; // null once the actor is deleted
    EAiState aiState = eAiStateRunning;
    float aiStateTimer = 0.0f;
};

// --- the generic goals ---------------------------------------------------------------------

// What a goal class answers alike from its own constants (`type`, `name`,
// `color`, `priority`): its name, colour and priority, and its name as its
// debug line.
template <typename TGoal>
class CGoalOfType : public CAIGoal {
public:
    explicit CGoalOfType(CCharacter* owner) : CAIGoal(TGoal::type, owner) {}

    void debug(CBitFont* font, STVertex& position) override { debugName(font, position); }
    const char* getName() override { return TGoal::name; }
    uint32_t getPropertyColor() override { return TGoal::color; }
    float getPriority() override { return TGoal::priority; }
};

class CIdleGoal : public CGoalOfType<CIdleGoal> {
public:
    static constexpr EGoalType type = eGoalIdle;
    static constexpr uint32_t color = 0xFF007000u;
    static constexpr float priority = 1.0f;
    static constexpr const char* name = "Idle";
    explicit CIdleGoal(CCharacter* owner) : CGoalOfType(owner) {}

    float getDesirability() override { return 1.0f; }
    void enter() override;
    void leave() override;
    void process(float) override {}
    void updateTimers(float dt) override { decrementTimer(timer, dt); }
    bool allowedToConverse() override { return true; }

    float timer = 0.0f;
};

class CFollowActorGoal : public CGoalOfType<CFollowActorGoal> {
public:
    static constexpr EGoalType type = eGoalFollowActor;
    static constexpr uint32_t color = 0xFF800080u;
    static constexpr float priority = 3.0f;
    static constexpr const char* name = "Follow Actor";
    static constexpr float kPolySearchRadius = 50.0f;
    explicit CFollowActorGoal(CCharacter* owner) : CGoalOfType(owner) {}

    float getDesirability() override { return actorToFollow ? 3.0f : 0.0f; }
    void enter() override;
    void leave() override;
    void process(float dt) override;

    TEntityRef<CActor> actorToFollow; // null once the actor is deleted: nothing is followed
    float xOffset = 0.0f, zOffset = 0.0f;
    bool run = false;
    ECommandPosture posture{};
};

class CGoToPointGoal : public CGoalOfType<CGoToPointGoal> {
public:
    static constexpr EGoalType type = eGoalGoToPoint;
    static constexpr uint32_t color = 0xFF800080u;
    static constexpr float priority = 3.0f;
    static constexpr const char* name = "Go To Point";
    static constexpr float kDegreesToRadians = 0.0174533f;
    static constexpr float kNoFacing = 1.0e30f; // a facing tolerance this large never turns
    explicit CGoToPointGoal(CCharacter* owner) : CGoalOfType(owner) {}

    float getDesirability() override { return destActor || pending ? 3.0f : 0.0f; }
    void enter() override;
    void leave() override;
    void process(float dt) override;
    using CAIGoal::notifyPathfindFailed;
    // No path to the destination (3): stay where the character stands. Nothing calls it.
    virtual void notifyPathfindFailed(CCharacter* character, int result);

    void setupInfo(CActor* actor, CVector point, CEulerAngles orient, float atDestTol, float facingTol,
                   float runDistTol, ECommandPosture posture);

    TEntityRef<CActor> destActor; // null once the actor is deleted: the goal lapses
    CVector dest = CVector(0, 0, 0);
    CEulerAngles orient = CEulerAngles(0, 0, 0);
    bool pending = false;
    float atDestTol = 1.0f;
    float facingTol = 0.0f; // radians
    float runDistTol = 0.0f;
    ECommandPosture posture{};
};

class CPatrolGoal : public CGoalOfType<CPatrolGoal> {
public:
    static constexpr EGoalType type = eGoalPatrol;
    static constexpr uint32_t color = 0x00008000u;
    static constexpr float priority = 1.2f;
    static constexpr const char* name = "Patrol";
    static constexpr int kMaxPoints = 10;
    static constexpr int kRouteNameSize = 32;
    static constexpr int kPathPointTypeMask = 8;
    static constexpr float kPathPointSearchRadius = 1000.0f;
    enum EPatrolState : int32_t { ePatrolNoPoint = 0, ePatrolEnRoute = 1, ePatrolAtPoint = 2 };
    explicit CPatrolGoal(CCharacter* owner) : CGoalOfType(owner) {}

    float getDesirability() override { return routeName[0] ? 1.2f : 0.0f; }
    void enter() override { setPointToStartFrom(); }
    void leave() override {}
    void process(float dt) override;
    void updateTimers(float dt) override { decrementTimer(waitTimer, dt); }
    void debug(CBitFont* font, STVertex& position) override;

    bool buildPatrolList();
    void setPointToStartFrom();
    CVector getNextPointToWalkTo();

    float waitTimer = 0.0f;
    float patrolArriveRadius = 5.0f;
    char routeName[kRouteNameSize] = {};
    CVector routePoints[kMaxPoints] = {};
    int32_t currentPoint = -1;
    int32_t pointCount = 0;
    int32_t patrolState = ePatrolNoPoint;
};
