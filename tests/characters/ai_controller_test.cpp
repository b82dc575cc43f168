// The AI controller: the goal list and the goal loop's choices, navigation on
// a small mesh (paths kept and solved again, arrival, the path-failure
// recovery), the steering outputs, the victim and AI-state timers, and the
// generic goals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "tests/support/test_character.h"
#include "tools/formats/navmesh_writers.h"
#include "tools/formats/obstacle_scene.h"
#include "world/navmesh.h"
#include "world/obsavoid.h"

namespace characters_ai_controller_test {
namespace {

constexpr float kPi = 3.14159265f;

// A character with no model: its animation steps `step` feet forward each frame.
class CAiTestCharacter : public CCharacter {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return nullptr; }
    int calcDisplacement(float, CVector& v) override {
        v = CVector(0, 0, step);
        return 1;
    }
    void place(const CVector& p, float heading = 0.0f) {
        pos.value = p;
        orient.value = {0.0f, heading, 0.0f};
        dirMat.genMatrix(orient.value);
    }
    float step = 0.5f;
};

// A goal whose wishes the test sets, counting the calls it gets.
class CProbeGoal : public CAIGoal {
public:
    CProbeGoal(EGoalType type, CCharacter* owner, float priority, float desirability)
        : CAIGoal(type, owner), priority(priority), desirability(desirability) {}
    float getDesirability() override { return desirability; }
    void enter() override { ++entered; }
    void leave() override { ++left; }
    void process(float) override { ++processed; }
    void debug(CBitFont*, STVertex&) override {}
    float getPriority() override { return priority; }

    float priority, desirability;
    int entered = 0, left = 0, processed = 0;
};

// Makes probe goals for the fish types 4, 5, 6 and 9 (none of the base's).
class CProbeController : public CAiControllerBase {
public:
    using CAiControllerBase::CAiControllerBase;
    CAIGoal* createNewGoal(EGoalType type) override {
        for (const Spec& s : specs)
            if (s.type == type) return new CProbeGoal(type, owner, s.priority, s.desirability);
        return CAiControllerBase::createNewGoal(type);
    }
    CProbeGoal& probe(EGoalType type) { return *static_cast<CProbeGoal*>(goalList.goals[findGoal(type)]); }

    struct Spec {
        EGoalType type;
        float priority, desirability;
    };
    std::vector<Spec> specs;
};

class AiControllerTest : public testing::Test {
protected:
    void SetUp() override {
        gNavMesh->empty();
        gObstacleAvoidance->reset();
        ch.place({5, 0, 5});
    }
    void TearDown() override {
        gNavMesh->empty();
        gObstacleAvoidance->reset();
    }
    // A 10 by 10 grid of 4-foot squares from (0, 0).
    void loadMesh() {
        const std::string bytes =
            testsupport::encodeNavBlock(testsupport::buildNavBlock(testsupport::makeNavGrid(10, 4, 0, 0, 0)));
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        ASSERT_TRUE(gNavMesh->loadBinary(in, error)) << error.c_str();
    }
    CProbeController& controller() {
        ch.aiController = &ctl;
        return ctl;
    }

    CAiTestCharacter ch;
    CProbeController ctl{&ch};
};

// --- the goal list -------------------------------------------------------------------------

TEST_F(AiControllerTest, SetupOrdersTheGenericGoalsByPriorityThenByAdding) {
    CAiControllerBase& c = controller();
    c.setup();
    ASSERT_EQ(c.goalList.goals.count, 4);
    const EGoalType order[4] = {eGoalFollowActor, eGoalGoToPoint, eGoalPatrol, eGoalIdle};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.goalList.goals[i]->goalType, order[i]) << i;
    const char* names[4] = {"Follow Actor", "Go To Point", "Patrol", "Idle"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(c.goalList.goals[i]->getName(), names[i]);
    // A second goal of a type, and a type no class knows, add nothing.
    c.addGoal(eGoalPatrol);
    c.addGoal(static_cast<EGoalType>(7));
    EXPECT_EQ(c.goalList.goals.count, 4);
    EXPECT_EQ(c.createNewGoal(static_cast<EGoalType>(7)), nullptr);
    // The idle goal is the last: slamming to it enters it.
    c.slamToIdleGoal();
    EXPECT_EQ(c.goalList.currentGoal, 3);
    EXPECT_NE(c.getCurrentGoal(eGoalIdle), nullptr);
    EXPECT_TRUE(c.pathfindingDisabled);
    // Every goal but the idle one goes.
    c.removeAllGoals();
    ASSERT_EQ(c.goalList.goals.count, 1);
    EXPECT_EQ(c.goalList.goals[0]->goalType, eGoalIdle);
    EXPECT_EQ(c.goalList.currentGoal, -1);
    EXPECT_FALSE(c.pathfindingDisabled); // the idle goal left
    // An empty list: slamming leaves no goal current.
    CProbeController empty(&ch);
    empty.slamToIdleGoal();
    EXPECT_EQ(empty.goalList.currentGoal, -1);
}

TEST_F(AiControllerTest, TheGoalLoopChoosesByPriorityAndListOrder) {
    CProbeController& c = controller();
    c.specs = {
        {eGoalJump, 2.0f, 0.0f}, {eGoalLure, 2.0f, 1.0f}, {eGoalFight, 2.0f, 1.0f}, {eGoalSwim, 1.0f, 1.0f}};
    for (const auto& s : c.specs) c.addGoal(s.type);
    // Equal priorities keep the order of adding.
    EXPECT_EQ(c.findGoal(eGoalJump), 0);
    EXPECT_EQ(c.findGoal(eGoalFight), 2);
    // The first eligible goal is chosen in the first pass and processed in the second.
    c.process(1.0f / 30);
    EXPECT_EQ(c.goalList.currentGoal, 1);
    EXPECT_EQ(c.probe(eGoalLure).entered, 1);
    EXPECT_EQ(c.probe(eGoalLure).processed, 1);
    EXPECT_EQ(c.probe(eGoalFight).entered, 0);
    // A dearer goal becoming eligible takes over: the old one leaves.
    c.probe(eGoalJump).desirability = 0.5f;
    c.process(1.0f / 30);
    EXPECT_EQ(c.goalList.currentGoal, 0);
    EXPECT_EQ(c.probe(eGoalLure).left, 1);
    EXPECT_EQ(c.probe(eGoalJump).processed, 1);
    // Nothing eligible: nothing runs, and the current goal stays current.
    for (const auto& s : c.specs) c.probe(s.type).desirability = 0.0f;
    c.process(1.0f / 30);
    EXPECT_EQ(c.goalList.currentGoal, 0);
    EXPECT_EQ(c.probe(eGoalJump).processed, 1);
    EXPECT_EQ(c.probe(eGoalJump).left, 0);
    // A goal marked for removal goes without leaving; the next pass chooses again.
    c.probe(eGoalSwim).desirability = 1.0f;
    c.probe(eGoalJump).setRemoveFlag(true);
    c.processGoals(1.0f / 30);
    EXPECT_EQ(c.findGoal(eGoalJump), -1);
    EXPECT_EQ(c.goalList.currentGoal, 2);
    EXPECT_EQ(c.probe(eGoalSwim).entered, 1);
    // One before the current goal moves the current index down.
    c.probe(eGoalLure).setRemoveFlag(true);
    c.removeMarkedGoals();
    EXPECT_EQ(c.goalList.goals[c.goalList.currentGoal]->goalType, eGoalSwim);
}

TEST_F(AiControllerTest, CommandsSelectTheirGoalsAndHoldOffTheAutomaticChoice) {
    CProbeController& c = controller();
    c.setup();
    c.slamToIdleGoal();
    // A script command for the go-to-point goal.
    SCommandGoToPoint go;
    go.type = eGoalGoToPoint;
    go.fromScript = 1;
    go.dest = {20, 0, 20};
    go.facingTol = 1.0e30f;
    c.setCommand(go);
    EXPECT_NE(c.getCurrentGoal(eGoalGoToPoint), nullptr);
    EXPECT_EQ(c.goalList.activation, eGoalActivationScript);
    EXPECT_EQ(c.desiredDestination, CVector(20, 0, 20));
    // A command from code is lower than the script's: ignored.
    SCommand idle;
    idle.type = eGoalIdle;
    c.setCommand(idle);
    EXPECT_NE(c.getCurrentGoal(eGoalGoToPoint), nullptr);
    // A command naming the current goal changes neither goal nor kind.
    const int entered = c.goalList.currentGoal;
    go.fromScript = 0;
    go.dest = {30, 0, 30};
    c.setCommand(go);
    EXPECT_EQ(c.goalList.currentGoal, entered);
    EXPECT_EQ(c.goalList.activation, eGoalActivationScript);
    // clearCommand(false) leaves a script's command alone; forced, it drops to
    // the last goal but keeps the kind, so no automatic choice follows.
    c.clearCommand(false);
    EXPECT_NE(c.getCurrentGoal(eGoalGoToPoint), nullptr);
    c.clearCommand(true);
    EXPECT_NE(c.getCurrentGoal(eGoalIdle), nullptr);
    EXPECT_EQ(c.goalList.activation, eGoalActivationScript);
    static_cast<CGoToPointGoal*>(c.goalList.goals[c.findGoal(eGoalGoToPoint)])->pending = true;
    c.processGoals(0);
    EXPECT_NE(c.getCurrentGoal(eGoalIdle), nullptr);
}

TEST_F(AiControllerTest, TimersAndAiStates) {
    CAiControllerBase& c = controller();
    float t = 0.25f;
    decrementTimer(t, 0.1f);
    EXPECT_FLOAT_EQ(t, 0.15f);
    decrementTimer(t, 1.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(setLength({3, 0, 4}, 10), CVector(6, 0, 8));
    EXPECT_EQ(setLength({0, 0, 0}, 10), CVector(0, 0, 0));
    // Frozen for two seconds of timers, then running by itself.
    c.setAIState(eAiStateFrozenTimed, 2.0f);
    for (int i = 0; i < 19; ++i) c.updateTimers(0.1f);
    EXPECT_EQ(c.aiState, eAiStateFrozenTimed);
    c.updateTimers(0.11f);
    EXPECT_EQ(c.aiState, eAiStateRunning);
    c.setAIState(eAiStateFrozen, 1.0f);
    for (int i = 0; i < 30; ++i) c.updateTimers(0.1f);
    EXPECT_EQ(c.aiState, eAiStateFrozen);
    // While frozen nothing is chosen.
    c.setup();
    c.process(0.1f);
    EXPECT_EQ(c.goalList.currentGoal, -1);
}

TEST_F(AiControllerTest, WithNoVictimTheRecordIsResetEveryHalfToNineTenthsOfASecond) {
    CAiControllerBase& c = controller();
    constexpr float dt = 1.0f / 30;
    std::vector<float> restarts;
    std::vector<int> frames;
    float previous = 0.0f;
    for (int frame = 0; frame < 600; ++frame) {
        c.setActorToFace(&ch); // the reset clears it
        c.processCombat(dt);
        if (c.victimChoiceTimer > previous) {
            restarts.push_back(c.victimChoiceTimer);
            frames.push_back(frame);
            EXPECT_EQ(c.actorToFace, nullptr);
        }
        previous = c.victimChoiceTimer;
        c.updateTimers(dt);
    }
    ASSERT_GE(restarts.size(), 20u);
    for (size_t i = 0; i < restarts.size(); ++i) {
        EXPECT_GE(restarts[i], 0.5f);
        EXPECT_LE(restarts[i], 0.9f);
        // The next reset comes when this wait has run out, not before.
        if (i + 1 < restarts.size()) {
            const float waited = static_cast<float>(frames[i + 1] - frames[i]) * dt;
            EXPECT_GE(waited, restarts[i] - 1e-4f) << i;
            EXPECT_LE(waited, restarts[i] + dt + 1e-4f) << i;
        }
    }
    // A null or all-ones victim resets the record; another actor is faced.
    c.setVictimInfo(&ch, eVictimSeen, true);
    EXPECT_EQ(c.victim.victim, &ch);
    EXPECT_EQ(c.actorToFace, &ch);
    c.setVictimInfo(reinterpret_cast<CActor*>(uintptr_t{0xFFFFFFFFu}), eVictimSeen, true);
    EXPECT_EQ(c.victim.victim, nullptr);
    EXPECT_EQ(c.victim.distance, 1.0e20f);
}

// --- navigation ----------------------------------------------------------------------------

TEST_F(AiControllerTest, PathsAreKeptUntilTheDestinationMovesFiveFeet) {
    loadMesh();
    CAiControllerBase& c = controller();
    c.setDesiredDestination({35, 0, 35});
    c.processNavMeshNavigation(0);
    ASSERT_EQ(c.navState, eNavMoving);
    const CVector solvedFrom = c.pathQuery.start;
    EXPECT_EQ(solvedFrom, CVector(5, 0, 5));
    const struct {
        float dx;
        bool solvedAgain;
    } cases[] = {{4.9f, false}, {5.1f, true}};
    for (const auto& k : cases) {
        ch.place({5, 0, 3});           // moved (away from the path), so a new solve starts elsewhere
        c.processNavMeshNavigation(0); // the same destination: kept
        EXPECT_EQ(c.pathQuery.start, solvedFrom);
        c.setDesiredDestination({35 + k.dx, 0, 35});
        c.processNavMeshNavigation(0);
        EXPECT_EQ(c.pathQuery.start != solvedFrom, k.solvedAgain) << k.dx;
        // Back to the first solve.
        ch.place({5, 0, 5});
        c.pathValid = false;
        c.setDesiredDestination({35, 0, 35});
        c.processNavMeshNavigation(0);
    }
    // Within a foot of the next point: steered to it this frame, solved the next.
    const CVector next = c.pathQuery.pathPoints[1];
    c.arriveRadius = 0.1f;
    ch.place(next + CVector(0.5f, 0, -0.5f));
    c.processNavMeshNavigation(0);
    EXPECT_EQ(c.nextPoint, next);
    EXPECT_FALSE(c.pathValid);
    c.processNavMeshNavigation(0);
    EXPECT_TRUE(c.pathValid);
    EXPECT_EQ(c.pathQuery.start, ch.pos.get());
}

TEST_F(AiControllerTest, ArrivalAndStartAndGoalOnOnePoint) {
    loadMesh();
    CAiControllerBase& c = controller();
    // Within the arrive radius: there, without a path.
    c.arriveRadius = 1.0f;
    c.setDesiredDestination({5.5f, 0, 5.5f});
    c.processNavMeshNavigation(0);
    EXPECT_EQ(c.navState, eNavAtDestination);
    EXPECT_EQ(c.nextPoint, CVector(5.5f, 0, 5.5f));
    EXPECT_TRUE(c.atDest());
    // Start and goal one point: state 1, and the character does not move.
    c.arriveRadius = 0.0f;
    c.setDesiredDestination(ch.pos.get());
    EXPECT_TRUE(c.atDest()); // state 0 and exactly there
    c.processNavMeshNavigation(0);
    EXPECT_EQ(c.navState, eNavAtDestination);
    ch.displacement = CVector(0, 0, 0);
    c.processMovementController(1.0f / 30);
    EXPECT_EQ(ch.displacement, CVector(0, 0, 0));
}

TEST_F(AiControllerTest, PathFailureWalksTheCharacterBackOntoTheMesh) {
    loadMesh();
    CAiControllerBase& c = controller();
    c.setup();
    c.slamToIdleGoal();
    SCommandGoToPoint go;
    go.type = eGoalGoToPoint;
    go.facingTol = 1.0e30f;
    const struct {
        CVector start, dest;
        ESolveStatus status;
        CVector recovered;
    } cases[] = {
        {{-6, 0, 5}, {30, 0, 30}, eSolveNoStart, {0, 0, 5}},  // standing off the mesh
        {{5, 0, 5}, {46, 0, 30}, eSolveNoGoal, {40, 0, 30}},  // sent off the mesh
        {{-30, 0, 5}, {30, 0, 30}, eSolveNoStart, {0, 0, 0}}, // nothing within 20 feet
    };
    for (const auto& k : cases) {
        ch.place(k.start);
        go.dest = k.dest;
        c.setCommand(go);
        c.pathValid = false;
        c.processNavMeshNavigation(0);
        EXPECT_EQ(c.pathQuery.solveStatus, k.status);
        if (k.recovered == CVector(0, 0, 0)) {
            EXPECT_EQ(c.navState, eNavNoPath);
            EXPECT_EQ(c.desiredDestination, k.dest);
        } else {
            EXPECT_EQ(c.navState, eNavMoving);
            EXPECT_NEAR(c.desiredDestination.x, k.recovered.x, 1e-4f);
            EXPECT_NEAR(c.desiredDestination.z, k.recovered.z, 1e-4f);
            EXPECT_EQ(c.nextPoint, c.desiredDestination);
        }
        c.clearCommand(true);
        c.goalList.activation = eGoalActivationAutomatic;
    }
}

TEST(AiPathSmoothing, ACloseFirstPointIsDroppedAndTheLastRepeated) {
    SNavMeshPathQuery q;
    q.numPathPoints = 4;
    q.pathPoints[0] = {0, 0, 0};
    q.pathPoints[1] = {0.5f, 0, 0.5f};
    q.pathPoints[2] = {5, 0, 0};
    q.pathPoints[3] = {9, 0, 0};
    CAiControllerBase c(nullptr);
    c.smoothPathStart(&q);
    EXPECT_EQ(q.numPathPoints, 4);
    EXPECT_EQ(q.pathPoints[1], CVector(5, 0, 0));
    EXPECT_EQ(q.pathPoints[2], CVector(9, 0, 0));
    EXPECT_EQ(q.pathPoints[3], CVector(9, 0, 0));
    // A foot or more apart: unchanged.
    q.pathPoints[1] = {1, 0, 0};
    c.smoothPathStart(&q);
    EXPECT_EQ(q.pathPoints[1], CVector(1, 0, 0));
}

// --- steering ------------------------------------------------------------------------------

TEST_F(AiControllerTest, SteeringOutputsOnATableOfAnglesAndTurnLimits) {
    CAiControllerBase& c = controller();
    const struct {
        float angleDeg; // of the next point from straight ahead, toward +x
        float maxTurn;
        float deltaHeading, turn, speed;
    } cases[] = {
        {0, 0.2f, 0.0f, 0.0f, 1.0f},
        {10, 0.5f, 0.17453292f, 0.34906584f, 1.0f},     // the whole turn, full speed
        {30, 0.2f, 0.2f, 1.0f, 1.0f},                   // limited
        {-30, 0.2f, -0.2f, -1.0f, 1.0f},                // to the other side
        {60, kPi, 1.0471976f, 0.33333334f, 0.6666666f}, // past 45 degrees: slower
        {120, kPi, 2.0943952f, 0.6666667f, 0.0f},       // past 90: standing
        {60, 0.0f, 0.0f, 0.0f, 0.0f},                   // no turn allowed: standing
    };
    for (const auto& k : cases) {
        ch.place({0, 0, 0});
        ch.controls = CVector(0, 0, 0);
        ch.deltaHeading = 0.0f;
        ch.displacement = CVector(0, 0, 0);
        ch.maxTurn = k.maxTurn;
        const float a = k.angleDeg * kPi / 180.0f;
        c.nextPoint = CVector(10 * std::sin(a), 0, 10 * std::cos(a));
        c.computeMovementFromPathFind(1.0f / 30, false);
        EXPECT_NEAR(ch.deltaHeading, k.deltaHeading, 1e-5f) << k.angleDeg << " " << k.maxTurn;
        EXPECT_NEAR(ch.controls.x, k.turn, 1e-5f) << k.angleDeg;
        EXPECT_NEAR(ch.controls.z, k.speed, 1e-5f) << k.angleDeg;
        EXPECT_EQ(ch.controls.y, ch.controls.z);
        EXPECT_EQ(ch.maxTurn, 0.0f);
        // Toward the point by the animation's step, slowed by the factor.
        const CVector expected = CVector(std::sin(a), 0, std::cos(a)) * (ch.step * k.speed);
        EXPECT_NEAR(ch.displacement.x, expected.x, 1e-5f) << k.angleDeg;
        EXPECT_NEAR(ch.displacement.z, expected.z, 1e-5f) << k.angleDeg;
    }
    // Without turning in place: the controls point at it, at full speed.
    ch.place({0, 0, 0});
    ch.displacement = CVector(0, 0, 0);
    c.nextPoint = CVector(3, 1, 4);
    c.computeMovementFromPathFind(1.0f / 30, true);
    EXPECT_NEAR(ch.controls.x, 3.0f / std::sqrt(26.0f), 1e-6f);
    EXPECT_EQ(ch.controls.y, 1.0f);
    EXPECT_NEAR(ch.controls.z, 4.0f / std::sqrt(26.0f), 1e-6f);
    // A point nearer than the step is reached exactly.
    ch.displacement = CVector(0, 0, 0);
    ch.maxTurn = 1.0f;
    c.nextPoint = CVector(0, 0, 0.2f);
    c.computeMovementFromPathFind(1.0f / 30, false);
    EXPECT_NEAR(ch.displacement.z, 0.2f, 1e-6f);
    // Swimming ignores the height and leaves controls.y alone.
    ch.controls = CVector(0, 0.25f, 0);
    ch.displacement = CVector(0, 0, 0);
    ch.maxTurn = 1.0f;
    c.nextPoint = CVector(0, 5, 10);
    c.computeSwimFromPathFind(1.0f / 30);
    EXPECT_EQ(ch.controls.y, 0.25f);
    EXPECT_EQ(ch.controls.z, 1.0f);
    EXPECT_EQ(ch.displacement.y, 0.0f);
    EXPECT_NEAR(ch.displacement.z, ch.step, 1e-6f);
}

// --- the generic goals ---------------------------------------------------------------------

TEST_F(AiControllerTest, GoToPointFinishesAtTheDestinationOrAfterTurning) {
    CAiControllerBase& c = controller();
    c.setup();
    c.slamToIdleGoal();
    CAiTestCharacter marker;
    marker.place({12, 0, 8}, 1.0f);
    SCommandGoToPoint go;
    go.type = eGoalGoToPoint;
    go.destActor = &marker;
    go.facingTol = 1.0e30f;
    go.atDestTol = 2.0f;
    c.setCommand(go);
    auto* goal = static_cast<CGoToPointGoal*>(c.getCurrentGoal(eGoalGoToPoint));
    ASSERT_NE(goal, nullptr);
    // The actor's place when the command was given, whatever it does after.
    marker.place({30, 0, 30});
    EXPECT_EQ(goal->dest, CVector(12, 0, 8));
    EXPECT_EQ(c.desiredDestination, CVector(12, 0, 8));
    EXPECT_EQ(c.arriveRadius, 2.0f);
    // Not there: it runs beyond the run distance (0 here).
    ch.frameFlags = 0;
    goal->process(0);
    EXPECT_FALSE(ch.frameFlags & CCharacter::eFrameFlagWalk);
    EXPECT_EQ(goal->getDesirability(), 3.0f);
    // There, with a facing tolerance of 1e30: finished whatever the heading.
    c.navState = eNavAtDestination;
    goal->process(0);
    EXPECT_EQ(goal->destActor, nullptr);
    EXPECT_EQ(goal->getDesirability(), 0.0f);
    EXPECT_EQ(c.goalList.activation, eGoalActivationAutomatic);
    // With a tolerance of 10 degrees it turns first, within the frame's allowance.
    go.destActor = nullptr;
    go.dest = {5, 0, 5};
    go.orient = {0, 1.0f, 0};
    go.facingTol = 10.0f;
    c.slamToIdleGoal();
    c.setCommand(go);
    goal = static_cast<CGoToPointGoal*>(c.getCurrentGoal(eGoalGoToPoint));
    ASSERT_NE(goal, nullptr);
    EXPECT_NEAR(goal->facingTol, 10.0f * 0.0174533f, 1e-7f);
    c.navState = eNavAtDestination;
    ch.maxTurn = 0.25f;
    goal->process(0);
    EXPECT_FLOAT_EQ(ch.deltaHeading, 0.25f);
    EXPECT_FLOAT_EQ(ch.controls.x, 1.0f);
    EXPECT_EQ(ch.maxTurn, 0.0f);
    EXPECT_TRUE(goal->pending);
    ch.place({5, 0, 5}, 0.95f); // within 10 degrees now
    goal->process(0);
    EXPECT_FALSE(goal->pending);
}

TEST_F(AiControllerTest, FollowKeepsToTheOffsetPointPulledInsideTheMesh) {
    loadMesh();
    CAiControllerBase& c = controller();
    c.setup();
    c.slamToIdleGoal();
    CAiTestCharacter leader;
    leader.place({20, 0, 20}, kPi / 2); // facing +x: its right is -z
    SCommandFollowActor follow;
    follow.type = eGoalFollowActor;
    follow.actorToFollow = &leader;
    follow.xOffset = 2;
    follow.zOffset = 5;
    c.setCommand(follow);
    CAIGoal* goal = c.getCurrentGoal(eGoalFollowActor);
    ASSERT_NE(goal, nullptr);
    EXPECT_EQ(ch.followingActorFlag, 1);
    ch.frameFlags = 0;
    goal->process(0);
    // 5 feet ahead along +x and 2 to the side, on the mesh already.
    EXPECT_NEAR(c.desiredDestination.x, 25.0f, 1e-4f);
    EXPECT_NEAR(c.desiredDestination.z, 18.0f, 1e-4f);
    EXPECT_TRUE(ch.frameFlags & CCharacter::eFrameFlagWalk);
    // Off the mesh's edge: pulled in by the collision radius.
    leader.place({38, 0, 20}, kPi / 2);
    goal->process(0);
    EXPECT_LE(c.desiredDestination.x, 40.0f - ch.getCollisionRadius() + 1e-4f);
    EXPECT_GT(c.desiredDestination.x, 30.0f);
    // Leaving clears the actor: the goal is no longer eligible.
    c.clearCommand(true);
    EXPECT_EQ(ch.followingActorFlag, 0);
    EXPECT_EQ(goal->getDesirability(), 0.0f);
}

TEST_F(AiControllerTest, PatrolRoutesCopyAtMost31CharactersAndAnEmptyRouteGoesToZero) {
    CAiControllerBase& c = controller();
    c.setup();
    const std::string longName(40, 'r');
    EXPECT_FALSE(c.setupPatrolRoute(longName.c_str())); // no path points in the world
    auto* patrol = static_cast<CPatrolGoal*>(c.goalList.goals[c.findGoal(eGoalPatrol)]);
    EXPECT_EQ(std::string(patrol->routeName), longName.substr(0, 31));
    EXPECT_EQ(patrol->getDesirability(), 1.2f); // still eligible
    // Chosen by the loop: with no points the next point is the zero route
    // point; the states go 0 -> 1 -> 2 -> 1.
    c.process(0);
    ASSERT_NE(c.getCurrentGoal(eGoalPatrol), nullptr);
    EXPECT_EQ(patrol->patrolState, CPatrolGoal::ePatrolEnRoute);
    EXPECT_EQ(c.desiredDestination, CVector(0, 0, 0));
    EXPECT_EQ(c.arriveRadius, 5.0f);
    EXPECT_TRUE(ch.frameFlags & CCharacter::eFrameFlagWalk);
    c.navState = eNavAtDestination;
    patrol->process(0);
    EXPECT_EQ(patrol->patrolState, CPatrolGoal::ePatrolAtPoint);
    c.navState = eNavAtDestination;
    patrol->process(0);
    EXPECT_EQ(patrol->patrolState, CPatrolGoal::ePatrolEnRoute);
    CAiControllerBase none(&ch);
    EXPECT_FALSE(none.setupPatrolRoute("route"));
}

// --- golden run ----------------------------------------------------------------------------

// Two characters on a floor with a mesh over it and a rock between them and
// the far corner: one sent to the corner, the other following it 2 feet to
// its side and 3 behind. Each frame the test turns and moves them as their
// controllers ask (no collision); positions and headings are hashed.
TEST(AiGoldenRun, TwoCharactersWalkRoundARock) {
    testsupport::CObstacleScene scene(testsupport::buildObstacleFloor(4, 10));
    ASSERT_TRUE(scene.ok()) << scene.error();
    scene.addObstacle({20, 0, 20}, 1.5f, 1.5f);
    const std::string bytes =
        testsupport::encodeNavBlock(testsupport::buildNavBlock(testsupport::makeNavGrid(10, 4, 0, 0, 0)));
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString error;
    ASSERT_TRUE(gNavMesh->loadBinary(in, error)) << error.c_str();
    gObstacleAvoidance->reset();
    gRandomNumber = 1;

    CAiTestCharacter walker, follower;
    walker.step = follower.step = 0.15f;
    walker.place({6, 0, 6}, 0.3f);
    follower.place({4, 0, 9}, 0.0f);
    CAiControllerBase walkerAi(&walker), followerAi(&follower);
    walker.aiController = &walkerAi;
    follower.aiController = &followerAi;
    for (CAiControllerBase* c : {&walkerAi, &followerAi}) {
        c->setup();
        c->slamToIdleGoal();
    }
    const CVector dest(34, 0, 34);
    testsupport::commandWalkAndFollow(walkerAi, dest, followerAi, 2, -3);

    constexpr float dt = 1.0f / 30;
    testsupport::SGoldenHash hash;
    for (int frame = 0; frame < 600; ++frame) {
        for (CAiTestCharacter* ch : {&walker, &follower}) {
            ch->maxTurn = 3.0f * dt;
            ch->frameFlags = 0;
            ch->deltaHeading = 0.0f;
            ch->displacement = CVector(0, 0, 0);
            ch->controls = CVector(0, 0, 0);
            ch->aiController->updateTimers(dt);
            ch->aiController->process(dt);
            const float heading = wrapPi(ch->orient.get().heading + ch->deltaHeading);
            const CVector moved = ch->pos.get() + ch->dirMat.xformB2I(ch->displacement);
            ch->place(moved, heading);
            hash.mix(moved.x);
            hash.mix(moved.y);
            hash.mix(moved.z);
            hash.mix(heading);
        }
        gObstacleAvoidance->process(dt);
    }
    // The walker got there, round the rock, and the follower kept up.
    EXPECT_LT(xzDistance(walker.pos.get(), dest), 1.5f);
    EXPECT_EQ(walkerAi.goalList.activation, eGoalActivationAutomatic);
    EXPECT_LT(xzDistance(follower.pos.get(), walker.b2w(CVector(2, 0, -3))), 3.0f);
    EXPECT_EQ(hash.value, 1328896883u);
    gNavMesh->empty();
    gObstacleAvoidance->reset();
}

} // namespace
} // namespace characters_ai_controller_test
