// Moving platforms on a four-key camera path of total time 3: a script's
// moveToEnd with its events and end state, goals and rates, looping both ways,
// one-shots, key steps, velocity by state and the camera's pass-through.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "actors/platfrm.h"
#include "core/addr32.h"
#include "collision/geomutil.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "tests/support/prop_rig.h"
#include "tests/support/spline_paths.h"
#include "tests/support/veska_assembler.h"

using VM = VeskaVirtualMachine;

namespace {

struct SPlatformEvents {
    int moving = 0, atEnd = 0, atStart = 0;
    uint32_t platform = 0;
};
SPlatformEvents gEvents;

class Platform : public VeskaTestVM {
protected:
    void SetUp() override {
        testsupport::registerPathClasses();
        VeskaTestVM::SetUp();
        VM::exportClass("CEntity", nullptr, -1);
        VM::exportClass("CActorBase", "CEntity", -1);
        VM::exportClass("CActor", "CActorBase", -1);
        CPlatform::initScriptClass();
        VM::exportNativeFunction(nullptr, "void platMoving(@CPlatform platform)", [](void* b) {
            ++gEvents.moving;
            gEvents.platform = *static_cast<uint32_t*>(b);
        });
        VM::exportNativeFunction(nullptr, "void platAtEnd(@CPlatform platform)",
                                 [](void*) { ++gEvents.atEnd; });
        VM::exportNativeFunction(nullptr, "void platAtStart(@CPlatform platform)",
                                 [](void*) { ++gEvents.atStart; });
        testsupport::setPathKeys(
            path, {{CVector(0, 0, 0)}, {CVector(0, 0, 3)}, {CVector(0, 0, 6)}, {CVector(0, 0, 9)}});
        platform.modelType = 2;
        platform.forwardMovementRate = 1.5f;
        platform.backwardMovementRate = 0.5f;
        platform.pathActor = &path;
        platform.movingEvent.setData("void platMoving(@CPlatform)");
        platform.arriveAtEndEvent.setData("void platAtEnd(@CPlatform)");
        platform.arriveAtStartEvent.setData("void platAtStart(@CPlatform)");
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(platform.setup(error, warnings)) << error.c_str();
        gEvents = {};
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) platform.process(0.5f);
    }
    CCameraPathActor path;
    CPlatform platform;
};

TEST_F(Platform, AScriptSendsItToTheEndWhereItArrivesOnce) {
    EXPECT_EQ(platform.geomType, 0) << "no model, no physics";
    EXPECT_EQ(platform.processPriority, 50);
    EXPECT_EQ(platform.processRadius, 900.0f);
    run(3);
    EXPECT_EQ(platform.state, CPlatform::eStateAtStart) << "no condition, no motion";
    EXPECT_EQ(gEvents.moving, 0);
    uint32_t block[1] = {toAddr32(&platform)};
    FastString error;
    ASSERT_EQ(callVeskaExport("void CPlatform::moveToEnd{@CPlatform}()", block, error), eProcessTickIdle)
        << error.c_str();
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd);
    EXPECT_EQ(platform.goal, 3.0f);
    EXPECT_EQ(platform.movementRate, 1.5f);
    run(3);
    EXPECT_EQ(platform.parameter, 2.25f);
    EXPECT_EQ(gEvents.atEnd, 0);
    run(3);
    EXPECT_EQ(gEvents.moving, 4) << "every moving frame, the arrival's included";
    EXPECT_EQ(gEvents.platform, toAddr32(&platform));
    EXPECT_EQ(gEvents.atEnd, 1);
    EXPECT_EQ(platform.state, CPlatform::eStateAtEnd);
    EXPECT_EQ(platform.parameter, 3.0f);
    EXPECT_EQ(platform.pos.get(), CVector(0, 0, 9));
    uint32_t nullBlock[1] = {0};
    EXPECT_EQ(callVeskaExport("void CPlatform::moveToEnd{@CPlatform}()", nullBlock, error),
              eProcessTickNativeException);
}

TEST_F(Platform, GoalsAreClampedToThePathAndRatesChosenBySign) {
    platform.movementRate = 0.25f;
    platform.startMoving(5.0f, 0.0f);
    EXPECT_EQ(platform.goal, 3.0f);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd);
    EXPECT_EQ(platform.movementRate, 0.25f) << "a rate of 0 keeps the current rate";
    platform.setParameter(1.5f);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd) << "only a resting platform becomes stopped";
    platform.startMoving(-2.0f, -1.0f);
    EXPECT_EQ(platform.goal, 0.0f);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToStart);
    EXPECT_EQ(platform.movementRate, 0.5f) << "backward rate";
    platform.startMoving(2.0f, 2.0f);
    EXPECT_EQ(platform.movementRate, 2.0f);
    run(1);
    EXPECT_EQ(platform.parameter, 2.0f) << "an intermediate goal is reached exactly";
    EXPECT_EQ(platform.state, CPlatform::eStateStopped);
    EXPECT_EQ(gEvents.atEnd, 0);
    platform.state = CPlatform::eStateAtEnd;
    platform.setParameter(1.0f);
    EXPECT_EQ(platform.state, CPlatform::eStateStopped);
    EXPECT_EQ(platform.pos.get(), CVector(0, 0, 3));
}

TEST_F(Platform, LoopingWrapsForwardAndWaitsAtTheEndGoingBack) {
    platform.loop = 1;
    platform.startMoving(3.0f, 1.0f);
    run(12);
    EXPECT_EQ(gEvents.atEnd, 2);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd);
    EXPECT_EQ(platform.parameter, 0.0f);
    platform.setParameter(1.0f);
    platform.startMoving(0.0f, 1.0f);
    run(2);
    EXPECT_EQ(gEvents.atStart, 1);
    EXPECT_EQ(platform.state, CPlatform::eStateAtEnd);
    run(2);
    EXPECT_EQ(platform.parameter, 3.0f);
    EXPECT_EQ(gEvents.atStart, 1);
}

TEST_F(Platform, AnArmedOneShotStopsAfterItsFirstArrivalEvenWhenLooping) {
    platform.loop = 1;
    platform.oneShot = 1;
    platform.startMoving(3.0f, 2.0f);
    run(3);
    EXPECT_EQ(gEvents.atEnd, 1);
    EXPECT_EQ(platform.oneShot, 2);
    const float parameter = platform.parameter;
    run(4);
    EXPECT_EQ(platform.parameter, parameter);
    EXPECT_EQ(gEvents.moving, 3);
}

TEST_F(Platform, KeyStepsCountFromTheKeyInForce) {
    const struct {
        float from;
        bool next;
        float goal;
    } cases[] = {
        {2.0f, true, 3.0f},  {2.5f, true, 3.0f},  {0.0f, true, 1.0f},  {3.0f, true, 3.0f},
        {2.0f, false, 1.0f}, {2.5f, false, 1.0f}, {0.5f, false, 0.0f},
    };
    for (const auto& c : cases) {
        platform.state = CPlatform::eStateStopped;
        platform.setParameter(c.from);
        platform.goal = -1.0f;
        if (c.next)
            platform.moveToNextKey(1.0f);
        else
            platform.moveToPrevKey(1.0f);
        EXPECT_EQ(platform.goal, c.goal) << c.from << (c.next ? " next" : " previous");
    }
    platform.moveToKey(-4, 1.0f);
    EXPECT_EQ(platform.goal, 0.0f);
    platform.moveToKey(40, 1.0f);
    EXPECT_EQ(platform.goal, 3.0f);
    // A path without keys has nowhere to go.
    CCameraPathActor empty;
    platform.pathActor = &empty;
    platform.goal = -1.0f;
    platform.moveToKey(1, 1.0f);
    platform.moveToNextKey(1.0f);
    platform.moveToPrevKey(1.0f);
    EXPECT_EQ(platform.goal, -1.0f);
    EXPECT_EQ(platform.getPathTotalTime(), 0.0f);
    platform.pathActor = nullptr;
    EXPECT_EQ(platform.getPathTotalTime(), 0.0f);
}

TEST_F(Platform, VelocityFollowsThePathOnlyWhileMoving) {
    platform.setParameter(1.0f);
    EXPECT_EQ(platform.getInertialVelocity(), CVector(0, 0, 0));
    platform.startMoving(3.0f, 1.5f);
    const CVector forward = platform.getInertialVelocity();
    EXPECT_NEAR(forward.z, 4.5f, 1e-3f);
    platform.startMoving(0.0f, 1.5f);
    EXPECT_NEAR(platform.getInertialVelocity().z, -4.5f, 1e-3f);
}

} // namespace

namespace {

// A platform with a box geom in the physics fixture: its motors drive the body
// toward the path's pose while gravity pulls at it.
TEST(PlatformBody, MotorsDriveTheBodyTowardThePathPose) {
    testsupport::registerPathClasses();
    testsupport::registerPropClasses();
    ASSERT_TRUE(testsupport::cacheBoxModel("platform_deck.smf", {-1, -0.25f, -1}, {1, 0.25f, 1}, true));
    std::optional<testsupport::CPropLake> lake;
    lake.emplace();
    ASSERT_TRUE(lake->loaded()) << lake->error();
    {
        CGameBase game;
        CCameraPathActor path;
        const CVector start(0, 30, 0);
        path.setPosEulerAngles(&start, nullptr);
        testsupport::setPathKeys(path, {{CVector(0, 0, 0), 4.0f}, {CVector(0, 0, 8)}});
        CPlatform platform;
        platform.modelInstance.setModelName("platform_deck.smf");
        platform.geomType = eGeomTypeBox;
        platform.pathActor = &path;
        platform.setPosEulerAngles(&start, nullptr);
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(platform.setup(error, warnings)) << error.c_str();
        ASSERT_NE(platform.body, nullptr);
        ASSERT_NE(platform.linearMotor, nullptr);
        ASSERT_NE(platform.angularMotor, nullptr);
        platform.startMoving(4.0f, 1.0f);
        for (int frame = 0; frame < 60; ++frame) {
            platform.process(1.0f / 30.0f);
            testsupport::CPropLake::step();
        }
        // Two seconds along: the path stands at z = 4; the body lags by at
        // most a frame or two and holds its height against gravity.
        EXPECT_NEAR(platform.parameter, 2.0f, 1e-4f);
        EXPECT_NEAR(platform.pos.get().z, 4.0f, 0.6f);
        EXPECT_NEAR(platform.pos.get().y, 30.0f, 0.3f);
        EXPECT_NEAR(platform.pos.get().x, 0.0f, 0.1f);
        platform.freeMemory();
    }
    lake.reset();
}

} // namespace
