// The brain of one fish: its AI controller and goals. The controller keeps the
// goal list, keeps the fish away from alligators, follows the swim splines the
// goals lay, turns the fish smoothly toward where it is going and turns the
// chosen speed into the frame's displacement. Fish never path-find: they steer
// straight at a destination or along a quadratic Bezier spline, and use the
// navigation mesh only to pick points, validate splines and bound depths.
// The goals: schooling and swimming, running away, node goals (jump, eat),
// investigating the lure and taking it, and the fight.
#pragma once

#include <cstdint>

#include "characters/ai_controller_base.h"
#include "core/dirmat.h"
#include "core/qearray.h"
#include "entity/entity_ref.h"
#include "fish/Fish.h"

class CActor;
class CAINode;
class CLure;
class CTerritoryNode;
struct SNavPoly;

// The controller's navigation status as the fish goals use it.
enum EFishNavStatus : int32_t {
    eFishNavNewDestination = 0,
    eFishNavArrived = 1,
    eFishNavLeftSlot = 2, // a follower left its school slot
    eFishNavReplan = 3,
    eFishNavOnSpline = 4,
};

class CFishAiController : public CAiControllerBase {
public:
    static constexpr float kTurnRate = 0.08f;        // share of the facing error turned each frame
    static constexpr float kLureTurnRate = 0.16f;    // while taking the lure
    static constexpr float kOutdoorTurnRate = 0.02f; // in "OUTDOOR" mode
    static constexpr float kPitchLimit = 0.3927f;    // pi/8
    static constexpr float kNoTurnError = 9999.9f;   // the heading error when no turn is allowed
    static constexpr float kSplineHoldTime = 15.0f;
    static constexpr float kAlligatorNear = 35.0f;     // feet from the fish
    static constexpr float kAlligatorNearLure = 30.0f; // feet from the fish's lure
    static constexpr int kFreezeAICheat = 0;           // the game base's cheat flag that freezes every AI

    explicit CFishAiController(CCharacter* owner);
    ~CFishAiController() override = default;

    void setup() override;
    void process(float dt) override;
    CAIGoal* createNewGoal(EGoalType type) override;
    void processNavigation(float dt) override;
    void processNavMeshNavigation(float dt) override;
    bool atDest() override;

    void turnToward(CFish* fish, float dt);
    void processMovementController(float dt);
    void computeSwimFromPathFind(float dt);
    // Lays the fish's spline from start to end leaving along direction; a
    // school leader's must stay on the mesh and within its height bands.
    bool setSpline(CVector start, CVector end, CVector direction, CFish* fish);
    // The same spline started at once, without validation.
    void setPrimeSplineUngracefully(CVector start, CVector end, CVector direction, CFish* fish);
    bool atDestXZ();
    // Keeps the point between the lake floor (or its polygon's band) and the
    // fish's depth range, a collision radius clear of both.
    void constrainToDepthRange(CVector& point);
    bool isOnJumpApproach();

    // Every actor named "Alligator*"; only their positions are read. Null
    // once the alligator is deleted, and then passed over.
    Array<TEntityRef<CActor>> alligators;
    CFish* fish; // the fish this controller steers; it deletes its controller
    bool alligatorNear = false;
    SNavPoly* currentPoly = nullptr;
    float fightSpeedScale = 1.0f; // set by the fight goal
    float lureSpeedScale = 1.2f;  // set by the lure goal
    bool goalsChanged = false;    // the fish replaced the goal set

private:
    void checkAlligators();
    void layQuadraticSpline(const CVector& start, const CVector& end, const CVector& direction);
    void startSpline(const CVector& end);
};

// A fish goal's name, priority and colour from the class's constants.
template <typename TGoal>
class CFishGoalOfType : public CAIGoal {
public:
    static constexpr uint32_t kColor = 0x8000;
    CFishGoalOfType(EGoalType type, CCharacter* fish) : CAIGoal(type, fish) {}

    void debug(CBitFont* font, STVertex& position) override { debugName(font, position); }
    const char* getName() override { return TGoal::name; }
    uint32_t getPropertyColor() override { return kColor; }
    float getPriority() override { return TGoal::priority; }

protected:
    CFishAiController& fishController() const { return static_cast<CFishAiController&>(controller()); }
};

// One AI node considered by a node search.
struct SAINodeProspect {
    CAINode* node = nullptr;
    float score = 0.0f;
    bool selectable = false;
};

// --- swimming goals ------------------------------------------------------------------------

// Wandering the territory along splines. The loop never chooses it; the school
// goal builds on its territory and wander.
class CSwimGoal : public CFishGoalOfType<CSwimGoal> {
public:
    static constexpr const char* name = "Swimming";
    static constexpr float priority = 1.3f;
    static constexpr int kProspects = 50;

    explicit CSwimGoal(CFish* fish) : CSwimGoal(eGoalSwim, fish) {}

    float getDesirability() override { return 0.0f; }
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override;
    bool randomWander();

    CFish* fish; // the fish whose controller holds the goal, and so outlives it
    SAINodeProspect prospects[kProspects];
    CTerritoryNode* territory = nullptr;
    float territoryRadiusSq = 0.0f;
    bool splineStarted = false;

protected:
    CSwimGoal(EGoalType type, CFish* fish);
    // The territory search of enter: polygons of the water only, no widening.
    void adoptTerritoryOnEnter();
};

// Following a leader in formation, or leading a school on a wander.
class CSchoolGoal : public CSwimGoal {
public:
    static constexpr const char* name = "SchoolGoal";
    static constexpr float priority = 2.5f;
    static constexpr int kSlots = 20;
    static constexpr float kSearchRadius = 100.0f;
    static constexpr int kMaxSearch = 64;
    static constexpr uint32_t kRecordFlags = 0xCDCDCDC9u;
    static const CVector kFormation[kSlots];

    explicit CSchoolGoal(CFish* fish);

    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override { decrementTimer(schoolTimer, dt); }
    const char* getName() override { return name; }
    float getPriority() override { return priority; }

    // Asked of the leader's goal: a free slot (the preferred one when free), or -1.
    virtual int getFirstAvail(int preferred, bool take);
    // Frees a slot on the leader's goal; 0 when the leader no longer leads.
    virtual int resetPosition(int slot);
    bool wanderSchool();

    TEntityRef<CFish> leader; // null once the leader is deleted
    CVector slotOffset{0, 0, 0};
    int32_t takenCount = -1; // on a leader's goal its follower count, on a follower's its slot
    int32_t slotIndex = -1;
    CVector formation[kSlots];
    bool slotFree[kSlots];
    float schoolTimer = 0.0f;
    // On a leader's goal: it laid a new spline this frame, so its followers
    // lay theirs too.
    bool leaderReplanned = false;

private:
    void lead();
    void processLeader(bool blocked);
    void processFollower(bool blocked);
};

// Fleeing from a threatening fish.
class CFishRunAwayGoal : public CFishGoalOfType<CFishRunAwayGoal> {
public:
    static constexpr const char* name = "Run Away";
    static constexpr float priority = 4.0f;

    explicit CFishRunAwayGoal(CFish* fish) : CFishGoalOfType(eGoalFishRunAway, fish), fish(fish) {}

    float getDesirability() override;
    void enter() override;
    void leave() override { threat = nullptr; }
    void process(float dt) override;

    CFish* fish;               // the fish whose controller holds the goal, and so outlives it
    TEntityRef<CActor> threat; // null once the threat is deleted
    bool fleeing = false;
};

// Swimming to an AI node and using it.
class CNodeGoal : public CAIGoal {
public:
    static constexpr int kProspects = 50;
    static constexpr float kSearchRadius = 100.0f;
    static constexpr int kMaxSearch = 64;

    CNodeGoal(EGoalType type, CFish* fish);

    void enter() override;
    void leave() override;
    void process(float dt) override;
    void debug(CBitFont* font, STVertex& position) override { debugName(font, position); }
    uint32_t getPropertyColor() override { return 0x8000; }
    virtual int getAINodeType() = 0;

    bool findNode();
    void resetPrevAINodeList() { prevNodeCount = 0; }
    bool reachedBySpline() const { return splineStarted; }

    CFish* fish; // the fish whose controller holds the goal, and so outlives it
    SAINodeProspect prospects[kProspects];
    CAINode* prevNodes[kProspects] = {};
    int32_t prevNodeCount = 0;
    float homeRadiusSq = 0.0f;
    CVector homePoint{0, 0, 0};
    bool splineStarted = false;
};

class CJumpGoal : public CNodeGoal {
public:
    static constexpr float priority = 2.8f;
    explicit CJumpGoal(CFish* fish) : CNodeGoal(eGoalJump, fish) {}

    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override;
    const char* getName() override { return "Jump"; }
    float getPriority() override { return priority; }
    int getAINodeType() override { return 4; }
};

class CFishEatGoal : public CNodeGoal {
public:
    static constexpr float priority = 2.85f;
    explicit CFishEatGoal(CFish* fish) : CNodeGoal(eGoalFishEat, fish) {}

    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override;
    const char* getName() override { return "Eat"; }
    float getPriority() override { return priority; }
    int getAINodeType() override { return 8; }
};

// --- the bite ------------------------------------------------------------------------------

// Circling the lure while the fish's interest runs down.
class CFishInvestigateGoal : public CFishGoalOfType<CFishInvestigateGoal> {
public:
    static constexpr const char* name = "Investigate Lure";
    static constexpr float priority = 7.0f;
    static constexpr int kProspects = 50;
    static constexpr float kInterestRange = 50.0f; // approximate feet from the lure

    explicit CFishInvestigateGoal(CFish* fish) : CFishInvestigateGoal(eGoalFishInvestigate, fish) {}

    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void debug(CBitFont*, STVertex&) override {}

    CFish* fish;            // the fish whose controller holds the goal, and so outlives it
    TEntityRef<CLure> lure; // null once the lure is deleted
    SAINodeProspect prospects[kProspects];
    CVector previousTarget{0, 0, 0};
    CVector currentTarget{0, 0, 0};
    CVector homePoint{0, 0, 0};
    float homeRadiusSq = 0.0f;

protected:
    CFishInvestigateGoal(EGoalType type, CFish* fish) : CFishGoalOfType(type, fish), fish(fish) {}
    // Home point and radius from the fish's territory, else the fish's position.
    void takeHome();
};

// Steering the mouth onto the lure until the bite.
class CLureGoal : public CFishInvestigateGoal {
public:
    static constexpr const char* name = "Lure";
    static constexpr float priority = 4.0f;
    static constexpr float kBiteDistance = 0.3f;

    explicit CLureGoal(CFish* fish) : CFishInvestigateGoal(eGoalLure, fish) {}

    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override { decrementTimer(reAimTimer, dt); }
    const char* getName() override { return name; }
    float getPriority() override { return priority; }
    float getSwimCeiling() const { return swimCeiling; }

    float approachDistance = -1.0f;
    float swimCeiling = -2.0f;
    float reAimTimer = 0.0f;
    bool sidestepping = false;
    bool leaving = false; // leave rebuilds the goal set, which leaves this goal again

private:
    // Clears the interest and leaves; the approach is over.
    void abandon();
};

// --- the fight -----------------------------------------------------------------------------

class CFightGoal : public CFishGoalOfType<CFightGoal> {
public:
    static constexpr const char* name = "Fight";
    static constexpr float priority = 4.5f;
    static constexpr int kLostFishStatistic = 32; // "Total fish lost:"
    static constexpr float kHookCheckDelay = 3.0f;
    static constexpr float kHookCheckInterval = 2.0f;
    static constexpr float kLineAhead = 15.0f; // runs should end beyond this far in front of the angler
    static constexpr int kRunAttempts = 6;

    explicit CFightGoal(CFish* fish);

    float getDesirability() override;
    void enter() override;
    void leave() override;
    void process(float dt) override;
    void updateTimers(float dt) override;
    void debug(CBitFont*, STVertex&) override {}
    bool isOnJumpApproach() const { return jumpApproach; }

    bool steeringAround = false;
    CFish* fish; // the fish whose controller holds the goal, and so outlives it
    CTerritoryNode* territory = nullptr;
    TEntityRef<CLure> lure; // null once the lure is deleted
    float territoryRadiusSq = 0.0f;
    CVector destination{0, 0, 0};
    float runTimer = 0.0f, headShakeTimer = 0.0f, burstTimer = 0.0f;
    int32_t burstCount = 0;
    float speedTimer = 0.0f, jumpTimer = 0.0f;
    bool jumpApproach = false;
    float hookCheckTimer = 0.0f;
    CVector runDirection{0, 0, 0};
    bool leaving = false; // leave rebuilds the goal set, which leaves this goal again

private:
    // Steps of process: each answers true when the frame's processing ends.
    bool processAnimationEnd();
    bool processExhausted(float horizontalToHero);
    bool processHookCheck();
    void processActions();
    void chooseRun(float horizontalToHero);
};

// --- territories ---------------------------------------------------------------------------

// The nearest territory node within 200 ft (at most 10 looked at), else within
// 1000 ft; null when there is none.
CTerritoryNode* findNearestTerritory(const CVector& p);
// Fills the territory's polygon list with the navigation polygons whose centre
// lies at a squared distance below radiusSq from it; only polygons of the
// lake's water when asked. Answers the count.
int buildTerritoryPolygons(CTerritoryNode* territory, float radiusSq, bool waterOnly);
