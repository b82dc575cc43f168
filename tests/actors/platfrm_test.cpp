// Moving platforms on a four-key camera path of total time 3: a script's
// moveToEnd with its events and end state, goals and rates, looping both ways,
// one-shots, key steps, velocity by state and the camera's pass-through.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "actors/platfrm.h"
#include "core/addr32.h"
#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "sound/st_sound_engine.h"
#include "tests/support/prop_rig.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/support/spline_paths.h"
#include "tests/support/veska_assembler.h"

namespace actors_platfrm_test {

using VM = VeskaVirtualMachine;

namespace {

// Tallies of what the script handlers saw. The handlers are lambdas without captures that the
// virtual machine calls, so they can't reach the fixture and report through this one global
// instead.
struct SPlatformEvents {
    int moving = 0, atEnd = 0, atStart = 0;
    // The 32-bit address last passed to platMoving. It shows that the event hands over the
    // platform itself.
    uint32_t platform = 0;
};
SPlatformEvents gEvents;

// A platform without a model on a path along z, with script handlers for its three events. The
// keys lie 3 feet and one second apart, so parameter p stands at z = 3p and the path ends at
// parameter 3. Tests advance it through process alone, without a physics step.
class Platform : public VeskaTestVM {
protected:
    void SetUp() override {
        testsupport::registerPathClasses();
        VeskaTestVM::SetUp();
        // Each class names its parent, so the chain is exported from the root down before
        // CPlatform adds itself. The handlers follow because their signatures name CPlatform.
        VM::exportClass("CEntity", nullptr, -1);
        VM::exportClass("CActorBase", "CEntity", -1);
        VM::exportClass("CActor", "CActorBase", -1);
        CPlatform::initScriptClass();
        // The argument block starts with the object's 32-bit address, which is why it is read as a
        // uint32_t and not as a host pointer.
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
        // The two rates differ so that a test can tell from movementRate which one was picked.
        platform.forwardMovementRate = 1.5f;
        platform.backwardMovementRate = 0.5f;
        platform.pathActor = &path;
        // An event names its handler by the exported signature without the argument's name.
        platform.movingEvent.setData("void platMoving(@CPlatform)");
        platform.arriveAtEndEvent.setData("void platAtEnd(@CPlatform)");
        platform.arriveAtStartEvent.setData("void platAtStart(@CPlatform)");
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(platform.setup(error, warnings)) << error.c_str();
        // The global outlives a single test, so it is cleared last: neither an earlier test nor
        // the set-up above leaves counts behind.
        gEvents = {};
    }
    // Runs half-second frames, so a rate of r moves the parameter by r / 2 per frame.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) platform.process(0.5f);
    }
    CCameraPathActor path;
    CPlatform platform;
};

// Follows one trip from rest to rest. The first three frames show that process alone starts
// nothing; the script call then sets state, goal and rate at once, before another frame runs.
TEST_F(Platform, AScriptSendsItToTheEndWhereItArrivesOnce) {
    EXPECT_EQ(platform.geomType, 0) << "no model, no physics";
    EXPECT_EQ(platform.processPriority, 50);
    EXPECT_EQ(platform.processRadius, 900.0f);
    run(3);
    EXPECT_EQ(platform.state, CPlatform::eStateAtStart) << "no condition, no motion";
    EXPECT_EQ(gEvents.moving, 0);
    // The method's block holds just the object it is called on, as a 32-bit address.
    uint32_t block[1] = {toAddr32(&platform)};
    FastString error;
    ASSERT_EQ(callVeskaExport("void CPlatform::moveToEnd{@CPlatform}()", block, error), eProcessTickIdle)
        << error.c_str();
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd);
    EXPECT_EQ(platform.goal, 3.0f);
    EXPECT_EQ(platform.movementRate, 1.5f);
    // Each frame adds 0.5 * 1.5 = 0.75, so three frames reach 2.25, still short of the goal of 3.
    run(3);
    EXPECT_EQ(platform.parameter, 2.25f);
    EXPECT_EQ(gEvents.atEnd, 0);
    // The first of these frames goes from 2.25 to 3 and arrives. The other two find the platform
    // at rest, so the moving count stops at 3 + 1 = 4 and the end event does not repeat.
    run(3);
    EXPECT_EQ(gEvents.moving, 4) << "every moving frame, the arrival's included";
    EXPECT_EQ(gEvents.platform, toAddr32(&platform));
    EXPECT_EQ(gEvents.atEnd, 1);
    EXPECT_EQ(platform.state, CPlatform::eStateAtEnd);
    EXPECT_EQ(platform.parameter, 3.0f);
    EXPECT_EQ(platform.pos.get(), CVector(0, 0, 9));
    // A null object must end the call with a native exception, not with a crash of the host.
    uint32_t nullBlock[1] = {0};
    EXPECT_EQ(callVeskaExport("void CPlatform::moveToEnd{@CPlatform}()", nullBlock, error),
              eProcessTickNativeException);
}

// startMoving takes a goal and a rate. The goal is clamped to 0 to 3, and the direction follows
// from where the goal lies relative to the current parameter. A positive rate is used as given, 0
// keeps the current one, and a negative one asks for the platform's own rate for that direction.
TEST_F(Platform, GoalsAreClampedToThePathAndRatesChosenBySign) {
    // A value unlike both configured rates, so that keeping it can't be mistaken for picking one
    // of them.
    platform.movementRate = 0.25f;
    platform.startMoving(5.0f, 0.0f);
    EXPECT_EQ(platform.goal, 3.0f);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd);
    EXPECT_EQ(platform.movementRate, 0.25f) << "a rate of 0 keeps the current rate";
    platform.setParameter(1.5f);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd) << "only a resting platform becomes stopped";
    // From 1.5 the clamped goal of 0 lies behind, so the -1 selects backwardMovementRate, 0.5, and
    // not the forward 1.5.
    platform.startMoving(-2.0f, -1.0f);
    EXPECT_EQ(platform.goal, 0.0f);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToStart);
    EXPECT_EQ(platform.movementRate, 0.5f) << "backward rate";
    platform.startMoving(2.0f, 2.0f);
    EXPECT_EQ(platform.movementRate, 2.0f);
    // The step is 0.5 * 2 = 1, which would carry 1.5 to 2.5. It is cut off at the goal of 2. That
    // is not an end of the path, so the platform stops without an end event.
    run(1);
    EXPECT_EQ(platform.parameter, 2.0f) << "an intermediate goal is reached exactly";
    EXPECT_EQ(platform.state, CPlatform::eStateStopped);
    EXPECT_EQ(gEvents.atEnd, 0);
    // The state is forced to a resting one to show the other half of the rule: placing a resting
    // platform by hand makes it stopped, and its position moves along at once, to z = 3 for
    // parameter 1.
    platform.state = CPlatform::eStateAtEnd;
    platform.setParameter(1.0f);
    EXPECT_EQ(platform.state, CPlatform::eStateStopped);
    EXPECT_EQ(platform.pos.get(), CVector(0, 0, 3));
}

// The two directions loop differently. Going forward, an arrival wraps to 0 and the motion goes
// on; going back, the platform is put at the far end and rests there.
TEST_F(Platform, LoopingWrapsForwardAndWaitsAtTheEndGoingBack) {
    platform.loop = 1;
    platform.startMoving(3.0f, 1.0f);
    // Twelve half-second frames at rate 1 cover 6 seconds, two full lengths of the path. It
    // arrives on the 6th and 12th frames and wraps within the same frame, hence two events and a
    // parameter of exactly 0.
    run(12);
    EXPECT_EQ(gEvents.atEnd, 2);
    EXPECT_EQ(platform.state, CPlatform::eStateMovingToEnd);
    EXPECT_EQ(platform.parameter, 0.0f);
    platform.setParameter(1.0f);
    platform.startMoving(0.0f, 1.0f);
    // Two steps of 0.5 bring it from 1 to 0. The start event fires, yet the state is already the
    // one for the end.
    run(2);
    EXPECT_EQ(gEvents.atStart, 1);
    EXPECT_EQ(platform.state, CPlatform::eStateAtEnd);
    // Further frames change nothing: it waits at 3 and the start event is not sent again.
    run(2);
    EXPECT_EQ(platform.parameter, 3.0f);
    EXPECT_EQ(gEvents.atStart, 1);
}

// oneShot goes from 1, armed, to 2, spent. A spent platform stays put although loop is set.
TEST_F(Platform, AnArmedOneShotStopsAfterItsFirstArrivalEvenWhenLooping) {
    platform.loop = 1;
    platform.oneShot = 1;
    platform.startMoving(3.0f, 2.0f);
    // Each frame moves 0.5 * 2 = 1, so the third one arrives at 3.
    run(3);
    EXPECT_EQ(gEvents.atEnd, 1);
    EXPECT_EQ(platform.oneShot, 2);
    // Kept as found: the test asks that the value no longer changes, whichever end the arrival
    // left it at.
    const float parameter = platform.parameter;
    run(4);
    EXPECT_EQ(platform.parameter, parameter);
    EXPECT_EQ(gEvents.moving, 3);
}

// The key in force is the last one at or before the parameter, and a step goes to its neighbour.
// At 2.5 key 2 is in force, so the next is 3 and the previous is 1, not 2. At either end of the
// path the step stays on the end key.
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
        // Set to rest by hand, as the row before left the platform moving.
        platform.state = CPlatform::eStateStopped;
        platform.setParameter(c.from);
        // No clamped goal can be -1, so a step that failed to set the goal would show up.
        platform.goal = -1.0f;
        if (c.next)
            platform.moveToNextKey(1.0f);
        else
            platform.moveToPrevKey(1.0f);
        EXPECT_EQ(platform.goal, c.goal) << c.from << (c.next ? " next" : " previous");
    }
    // Key numbers out of range go to the first and the last key, whose times are 0 and 3.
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
    // The -1 set above survives all three calls, so none of them started a move.
    EXPECT_EQ(platform.goal, -1.0f);
    EXPECT_EQ(platform.getPathTotalTime(), 0.0f);
    platform.pathActor = nullptr;
    EXPECT_EQ(platform.getPathTotalTime(), 0.0f);
}

// States are assigned directly here, which ties the velocity to state, rate and path without any
// goal or frame. The sign comes from the state alone, as the rate stays positive.
TEST_F(Platform, InertialVelocityByState) {
    // The path runs 9 feet along z in 3 seconds; at a rate of 1.5 that is 4.5 feet a second.
    platform.setParameter(1.0f);
    platform.movementRate = 1.5f;
    const struct {
        int32_t state;
        float z;
    } cases[] = {
        {CPlatform::eStateAtStart, 0.0f},        {CPlatform::eStateAtEnd, 0.0f},
        {CPlatform::eStateStopped, 0.0f},        {CPlatform::eStateMovingToEnd, 4.5f},
        {CPlatform::eStateMovingToStart, -4.5f},
    };
    for (const auto& c : cases) {
        platform.state = c.state;
        const CVector v = platform.getInertialVelocity();
        EXPECT_NEAR(v.z, c.z, 1e-3f) << "state " << c.state;
        EXPECT_NEAR(v.x, 0.0f, 1e-4f) << "state " << c.state;
        EXPECT_NEAR(v.y, 0.0f, 1e-4f) << "state " << c.state;
    }
    // Without a path even a moving platform stands still.
    platform.state = CPlatform::eStateMovingToEnd;
    platform.pathActor = nullptr;
    EXPECT_EQ(platform.getInertialVelocity(), CVector(0, 0, 0));
}

// A cue the bank lacks is "not found" in the warnings; one whose sample file
// the disc lacks is named with the file instead.
TEST_F(Platform, ItsSetUpNamesAMissingCueAndTheSampleFileACueLacks) {
    using testsupport::CueState;
    using testsupport::SoundBankRig;
    // Each row compares the whole list of warnings, so an extra warning fails as surely as a
    // missing one. The set-up itself succeeds in each row: a sound that can't be had is a warning,
    // not an error.
    const struct {
        CueState state;
        std::vector<std::string> expected;
    } cases[] = {
        {CueState::kCached, {}},
        {CueState::kSampleMissing, {SoundBankRig::missingSampleWarning("platform_hum")}},
        {CueState::kNotInBank, {"Sound 'platform_hum' not found"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.state));
        // A new rig for each row, so that a bank loaded for one does not answer for the next.
        SoundBankRig sound;
        sound.loadAs(c.state, {{"platform_hum", 2.0f, true}});
        platform.activeSound = "platform_hum";
        DynamicString error;
        CStrList warnings;
        ASSERT_TRUE(platform.setup(error, warnings)) << error.c_str();
        std::vector<std::string> all;
        for (int i = 0; i < warnings.count; ++i) all.emplace_back(warnings.get(i));
        EXPECT_EQ(all, c.expected);
    }
}

// The velocity given to the playing sound belongs to the frame just processed. It needs a division
// by the frame time, so frames of 0 or less must give 0 and the next positive frame must give the
// full value again.
TEST_F(Platform, TheActiveSoundTakesTheFramesVelocityOnlyForAPositiveFrameTime) {
    testsupport::SoundBankRig sound;
    sound.load({{"platform_hum", 2.0f, true}});
    platform.activeSound = "platform_hum";
    DynamicString error;
    CStrList warnings;
    ASSERT_TRUE(platform.setup(error, warnings)) << error.c_str();
    EXPECT_EQ(warnings.count, 0);
    // At 3 feet per second of path and a rate of 1.5 the sound should move at 4.5 feet a second.
    // The positive frames add up to 0.751 seconds, about 1.13 of the parameter, far from the goal
    // of 3.
    platform.startMoving(3.0f, 1.5f);
    // Each frame stays short of the end, so the platform keeps moving and
    // its sound keeps playing; a frame of 0 or less has no velocity.
    const struct {
        float dt;
        float z; // of the sound's velocity
    } frames[] = {{0.5f, 4.5f}, {0.0f, 0.0f}, {0.25f, 4.5f}, {-0.25f, 0.0f}, {-1e-6f, 0.0f}, {1e-3f, 4.5f}};
    for (const auto& f : frames) {
        platform.process(f.dt);
        ASSERT_EQ(platform.state, CPlatform::eStateMovingToEnd) << f.dt;
        const CSoundCueInstance* playing = platform.activeInstance.dereference();
        ASSERT_NE(playing, nullptr) << f.dt;
        // Reported apart from the tolerance check, so that a division by 0 is recognised as such.
        EXPECT_TRUE(std::isfinite(playing->velocity.z)) << f.dt;
        EXPECT_NEAR(playing->velocity.z, f.z, 2e-2f) << f.dt;
        EXPECT_EQ(playing->velocity.x, 0.0f) << f.dt;
    }
    // The sound is checked after one more frame, in which the platform is already at rest.
    platform.stopMoving();
    platform.process(0.5f);
    EXPECT_FALSE(platform.activeInstance.isActive()) << "a resting platform is silent";
}

// The same velocities as in the table above, reached through startMoving. No frame runs in
// between: the new direction counts as soon as the move is ordered.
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
    // Optional, so that the lake can be taken down by hand after the objects in the inner block
    // are gone.
    std::optional<testsupport::CPropLake> lake;
    lake.emplace();
    ASSERT_TRUE(lake->loaded()) << lake->error();
    {
        CGameBase game;
        CCameraPathActor path;
        const CVector start(0, 30, 0);
        // The path actor itself stands at y = 30 and its keys are relative to it, so the height to
        // hold is 30 although the keys have y = 0.
        path.setPosEulerAngles(&start, nullptr);
        // The first key lasts 4 seconds over 8 feet, so at rate 1 the path runs at 2 feet a
        // second.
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
        // process comes first, so that the motors have this frame's target when the physics step
        // moves the body.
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
        // The platform's physics objects are released while the lake still stands.
        platform.freeMemory();
    }
    lake.reset();
}

} // namespace

namespace {

// The lamp carries the male and female tags. The two decks are equal boxes, but the bare one is
// made without collision parts; neither deck has the tags that a slide needs.
constexpr const char* kLamp = "platform_lamp.smf";
constexpr const char* kDeck = "platform_deck_mesh.smf";
constexpr const char* kBareDeck = "platform_deck_bare.smf";

// Platforms on the test lake, drawn from cached models and placed without a
// body, so that tags and collision meshes take part.
class PlacedPlatform : public testsupport::PropLakeTest {
protected:
    void SetUp() override {
        testsupport::registerPathClasses();
        ASSERT_TRUE(testsupport::cacheLampModel(kLamp));
        ASSERT_TRUE(testsupport::cacheBoxModel(kDeck, {-1, -1, -1}, {1, 1, 1}, true));
        ASSERT_TRUE(testsupport::cacheBoxModel(kBareDeck, {-1, -1, -1}, {1, 1, 1}, false));
        PropLakeTest::SetUp();
    }
    // Returns the platform before its set-up, so that a test can still give it a path, a ground
    // type or camera settings and then call setup. The geom type of 0 keeps it without a body.
    CPlatform* platform(const char* name, const char* model, const CVector& at) {
        CPlatform* p = make<CPlatform>(name, at);
        p->modelInstance.setModelName(model);
        p->geomType = 0;
        return p;
    }
};

// A child platform on a straight path along z (x 11, y -2, z 0 to 12 in 3
// seconds, 4 feet a second) hung on a parent platform: its male tag, 2 feet
// above it, is brought to the parent's female tag, 1 foot along x from the
// parent, so it settles where the path's z equals the parent's.
TEST_F(PlacedPlatform, AChildSlidesAlongItsPathUntilItsMaleTagMeetsTheParentsFemaleTag) {
    CCameraPathActor path;
    testsupport::setPathKeys(
        path, {{CVector(11, -2, 0)}, {CVector(11, -2, 4)}, {CVector(11, -2, 8)}, {CVector(11, -2, 12)}});
    CPlatform* parent = platform("Crane", kLamp, CVector(10, 0, 0));
    CPlatform* child = platform("Hook", kLamp, CVector(11, -2, 0));
    child->pathActor = &path;
    ASSERT_TRUE(setup(parent)) << error.c_str();
    ASSERT_TRUE(setup(child)) << error.c_str();
    parent->attachActor(child);
    ASSERT_EQ(child->attachParent, parent);
    // The path runs at 4 feet a second, so a parent at z needs a parameter of z / 4: 10 gives 2.5
    // and 0.5 gives 0.125. Beyond the path the result is held at its ends: 20 gives 3 and -5 gives
    // 0. Starting points at both ends and in the middle show that the answer does not depend on
    // where the child was.
    const struct {
        float from; // the child's parameter before the parent moves
        float parentZ;
        float parameter;
    } cases[] = {
        {1.5f, 4.0f, 1.0f},    {1.5f, 10.0f, 2.5f},   {0.0f, 10.0f, 2.5f}, {0.0f, 0.5f, 0.125f},
        {1.5f, 11.9f, 2.975f}, {0.0f, 11.9f, 2.975f}, {3.0f, 4.0f, 1.0f},  {0.0f, 12.0f, 3.0f},
        {1.5f, 20.0f, 3.0f},   {3.0f, 20.0f, 3.0f},   {1.5f, 0.0f, 0.0f},  {0.0f, -5.0f, 0.0f},
        {3.0f, -5.0f, 0.0f},
    };
    for (const auto& c : cases) {
        child->parameter = c.from;
        const CVector at(10, 0, c.parentZ);
        // The parent's move is what makes the child look for its new parameter; the child's own
        // process is not called.
        parent->setPos(&at, nullptr);
        EXPECT_NEAR(child->parameter, c.parameter, 1e-3f) << c.from << " to " << c.parentZ;
        // The tolerance is that of the parameter, 1e-3, times 4 feet a second.
        EXPECT_NEAR(child->pos.get().z, 4.0f * c.parameter, 4e-3f) << c.from << " to " << c.parentZ;
        EXPECT_NEAR(child->pos.get().x, 11.0f, 1e-4f) << c.from << " to " << c.parentZ;
        EXPECT_NEAR(child->pos.get().y, -2.0f, 1e-4f) << "the path, not the parent, holds it";
    }
    child->detachMe();
}

TEST_F(PlacedPlatform, WithoutBothTagsOrAUsablePathTheChildKeepsItsParameter) {
    CCameraPathActor path, onePoint;
    testsupport::setPathKeys(path, {{CVector(11, -2, 0)}, {CVector(11, -2, 12), 3.0f}});
    testsupport::setPathKeys(onePoint, {{CVector(11, -2, 0)}});
    enum EParent { eLampParent, eBareParent };
    // Each row takes away one thing that the slide needs and leaves the rest in place. A path of
    // one key has no length to slide along.
    const struct {
        const char* what;
        EParent parent;
        const char* childModel;
        CCameraPathActor* path;
    } cases[] = {
        {"a parent without a female tag", eBareParent, kLamp, &path},
        {"a child without a male tag", eLampParent, kBareDeck, &path},
        {"a path of one key", eLampParent, kLamp, &onePoint},
        {"no path", eLampParent, kLamp, nullptr},
    };
    CPlatform* lampParent = platform("Crane", kLamp, CVector(10, 0, 0));
    CPlatform* bareParent = platform("Gantry", kBareDeck, CVector(10, 0, 0));
    ASSERT_TRUE(setup(lampParent)) << error.c_str();
    ASSERT_TRUE(setup(bareParent)) << error.c_str();
    for (const auto& c : cases) {
        CPlatform* child = platform("Hook", c.childModel, CVector(11, -2, 0));
        child->pathActor = c.path;
        ASSERT_TRUE(setup(child)) << error.c_str();
        CPlatform* parent = c.parent == eLampParent ? lampParent : bareParent;
        // The parent is shared between rows and an earlier one may have left it at z = 6. It goes
        // home before the child is attached, so that the child's offset along z is 0.
        const CVector home(10, 0, 0);
        parent->setPos(&home, nullptr);
        parent->attachActor(child);
        child->parameter = 0.5f;
        const CVector at(10, 0, 6);
        parent->setPos(&at, nullptr);
        EXPECT_EQ(child->parameter, 0.5f) << c.what;
        if (c.parent == eBareParent) {
            // The actor base's attachment: the child keeps its offset to the parent.
            EXPECT_NEAR(child->pos.get().z, 6.0f, 1e-4f) << c.what;
        }
        // Otherwise this child would still be hanging on the shared parent when the next row moves
        // it.
        child->detachMe();
    }
}

// A ray down through the platform's box at every kind of query that the
// platform tells apart.
TEST_F(PlacedPlatform, CameraQueriesPassOnlyWhenThePlatformDoesNotPushTheCamera) {
    enum { kGame = 0, kCamera = 4, kBox = 7, kFloor = 8 };
    // For model types 0 and 1 the camera's query is the one that depends on pushCamera, with or
    // without collision parts. With model type 2 the box query is the one that hits, whatever
    // pushCamera says.
    const struct {
        const char* model;
        int modelType;
        bool pushCamera;
        int purpose;
        bool hits;
    } cases[] = {
        {kDeck, 0, false, kCamera, false},   {kDeck, 0, true, kCamera, true},
        {kDeck, 0, false, kGame, true},      {kDeck, 0, false, kFloor, true},
        {kDeck, 0, false, kBox, true},       {kBareDeck, 0, false, kCamera, false},
        {kBareDeck, 0, true, kCamera, true}, {kBareDeck, 0, false, kGame, true},
        {kDeck, 1, true, kCamera, true},     {kDeck, 2, true, kCamera, false},
        {kDeck, 2, false, kGame, false},     {kDeck, 2, false, kBox, true},
        {kDeck, 2, false, kCamera, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        CPlatform* p = platform("Deck", c.model, CVector(0, 20, 50));
        p->modelType = c.modelType;
        p->pushCamera = c.pushCamera;
        ASSERT_TRUE(setup(p)) << error.c_str();
        CCollisionInfo q;
        // The ray falls from y = 30 to 10 through a box that reaches from 19 to 21, so a miss
        // comes from the platform's choice and not from the geometry.
        q.setupRay(CVector(0, 30, 50), CVector(0, 10, 50));
        q.purpose = c.purpose;
        EXPECT_EQ(p->collideWithMe(q), c.hits) << "row " << row;
        ++row;
    }
}

// The ground type travels through the query's context: the platform puts its own there for the
// test, the result keeps a copy, and the query's value returns to 0 so that it can't leak into a
// later hit on something else.
TEST_F(PlacedPlatform, AMeshHitCarriesThePlatformsGroundType) {
    CPlatform* p = platform("Deck", kDeck, CVector(0, 20, 50));
    p->groundType = 6;
    ASSERT_TRUE(setup(p)) << error.c_str();
    CCollisionInfo q;
    q.setupRay(CVector(0, 30, 50), CVector(0, 10, 50));
    ASSERT_TRUE(p->collideWithMe(q));
    ASSERT_NE(q.getResult(), nullptr);
    EXPECT_EQ(q.getResult()->context.groundType, 6);
    EXPECT_NEAR(q.getResult()->point.y, 21.0f, 1e-3f) << "the mesh's top";
    EXPECT_EQ(q.context.groundType, 0) << "left at 0 afterwards";
    // A ray beside the deck finds nothing and marks nothing.
    CCollisionInfo miss;
    // x = 3 lies outside the deck, which ends at x = 1.
    miss.setupRay(CVector(3, 30, 50), CVector(3, 10, 50));
    EXPECT_FALSE(p->collideWithMe(miss));
    EXPECT_EQ(miss.context.groundType, 0);
}

} // namespace
} // namespace actors_platfrm_test
