// Spinners: the ramps on exact frame times, a stop during the spin-up, a rate
// of 0, the three axis spaces and an unknown one, a spinner riding a tag of a
// moving actor, its spot light, the collision types and the script methods.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "actors/litebulb.h"
#include "actors/spinner.h"
#include "collision/collide_main.h"
#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "render/light_info.h"
#include "render/model.h"
#include "sdk/host.h"
#include "render/texture.h"
#include "tests/support/prop_rig.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/model_writers.h"

namespace actors_spinner_test {
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr const char* kLamp = "spinner_lamp.smf";
constexpr const char* kCrate = "spinner_crate.smf"; // drawn part 0, collision part 1
constexpr const char* kHull = "spinner_hull.smf";   // collision part 0 only
constexpr const char* kBare = "spinner_bare.smf";   // no collision part

// A model of the box -1..1 with, when asked, a drawn part and a collision
// part of the smaller box -0.5..0.5 (so that the two tests can be told apart).
bool cacheModel(const char* name, bool drawnPart, bool collisionPart) {
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const float partLo[3] = {-0.5f, -0.5f, -0.5f}, partHi[3] = {0.5f, 0.5f, 0.5f};
    testsupport::SmbModel model = testsupport::boxPropModel("box", lo, hi, false);
    // Drawn parts are numbered before collision parts, so clearing them moves the collision part
    // from index 1 to index 0. The hull model exists for that case.
    if (!drawnPart) model.renderParts.clear();
    if (collisionPart)
        model.collisionParts.push_back({"box_collision", testsupport::boxCollisionMesh(partLo, partHi)});
    return testsupport::cacheSmbModel(name, model);
}

// Shared ground for the spinner tests. SetUp caches the four models; make() returns a spinner that
// is placed but not set up, so a test can still change its fields, and setup() then runs the
// actor's own set-up.
class Spinner : public testing::Test {
protected:
    void SetUp() override {
        // Scratch memory and the texture slots are globals that outlive a single test, so each is
        // initialised only while it is still missing.
        if (!gScratchMemory) initScratchMemory();
        // The spot light's texture goes through the texture slots.
        if (!slotList) initTexture(2048);
        ASSERT_TRUE(cacheModel(kCrate, true, true));
        ASSERT_TRUE(cacheModel(kHull, false, true));
        ASSERT_TRUE(cacheModel(kBare, true, false));
        ASSERT_TRUE(testsupport::cacheLampModel(kLamp));
        // The cache drops a model with its last user: these keep them.
        for (const char* name : {kCrate, kHull, kBare, kLamp}) {
            pins.push_back(std::make_unique<CModelInstance>());
            pins.back()->setModelName(name);
            ASSERT_TRUE(pins.back()->cache(error, &warnings, true)) << name << ": " << error.c_str();
        }
        // The light queue is global and process() adds to it. Emptying it here and in TearDown
        // lets a test count just its own lights, and leaves no queued light behind that points
        // into a destroyed spinner.
        gDynamicLightQueue->count = 0;
    }
    void TearDown() override { gDynamicLightQueue->count = 0; }
    // A spinner at (10, 0, 0) turning at 60 rpm about the world's y axis.
    std::unique_ptr<CSpinner> make(float up = 0.0f, float down = 0.0f, const char* model = kCrate) {
        auto s = std::make_unique<CSpinner>();
        // Set-up errors quote this name, and SetUpFlagsAndFailures compares the whole message, so
        // changing it here breaks that test.
        std::strcpy(s->name, "Fan");
        s->model.setModelName(model);
        s->rpm = 60.0f;
        s->spinUpTime = up;
        s->spinDownTime = down;
        const CVector at(10, 0, 0);
        s->setPos(&at, nullptr);
        return s;
    }
    bool setup(CSpinner& s) {
        // Both are cleared so that each call reports only its own messages; the collision test
        // counts the warnings of every case separately.
        error = "";
        warnings.removeAll();
        return s.setup(error, warnings);
    }
    DynamicString error;
    CStrList warnings;
    // Released with the fixture, after the spinners local to the test body are gone, so a model
    // stays cached between one spinner of a test and the next.
    std::vector<std::unique_ptr<CModelInstance>> pins;
};

TEST_F(Spinner, ItRampsUpOverItsSpinUpTimeOnExactFrames) {
    // 60 rpm is 2 pi radians a second. Frames of a quarter second: with a
    // spin-up of 2 s the rates of the first four frames are 7.5, 15, 22.5
    // and 30 rpm (30 after 1 s), full speed from the eighth frame on.
    auto s = make(2.0f);
    ASSERT_TRUE(setup(*s)) << error.c_str();
    s->start();
    EXPECT_EQ(s->spinState, CSpinner::eSpinningUp);
    const float rates[] = {7.5f, 15.0f, 22.5f, 30.0f, 37.5f, 45.0f, 52.5f, 60.0f, 60.0f};
    // The state changes in the frame that completes the ramp: 8 frames of 0.25 s make the 2 s. A
    // quarter is exact in binary, so the summed time has no rounding that could delay the change
    // by a frame.
    const int states[] = {1, 1, 1, 1, 1, 1, 1, 2, 2};
    float angle = 0.0f;
    for (int f = 0; f < 9; ++f) {
        s->process(0.25f);
        EXPECT_FLOAT_EQ(s->currentRpm, rates[f]) << "frame " << f;
        EXPECT_EQ(s->spinState, states[f]) << "frame " << f;
        // Rpm times 2 pi / 60 times 0.25 s is rpm times pi / 120. The rate is the one reached in
        // this same frame, so the first frame already turns 7.5 * pi / 120 = pi / 16.
        angle += rates[f] * kPi / 120.0f;
        // The spinner keeps its angle within half a turn either way, as remainder does. The sixth
        // frame is the first to wrap: the rates sum to 157.5, which is 1.3125 pi and becomes
        // -0.6875 pi.
        const float wrapped = std::remainder(angle, 2.0f * kPi);
        EXPECT_NEAR(s->spinAngle, wrapped, 1e-4f) << "frame " << f;
    }

    // Without a spin-up it turns a quarter revolution each quarter second at once.
    auto quick = make();
    ASSERT_TRUE(setup(*quick));
    quick->start();
    quick->process(0.25f);
    EXPECT_EQ(quick->spinState, CSpinner::eSpinning);
    EXPECT_NEAR(quick->spinAngle, kPi / 2.0f, 1e-5f);
    // The absolute value leaves the sign of the heading open; the amount and the axis are what is
    // checked.
    EXPECT_NEAR(std::fabs(quick->orient.get().heading), kPi / 2.0f, 1e-4f) << "about y: the heading turns";
    EXPECT_NEAR(quick->orient.get().pitch, 0.0f, 1e-4f);
    EXPECT_EQ(quick->pos.get(), CVector(10, 0, 0));
}

// The ramp down is timed by spinDownTime alone and starts from the full rpm, whatever rate the
// spin-up had reached. Here it goes from 15 rpm to 56.25 in the first frame after stop().
TEST_F(Spinner, StoppingDuringTheSpinUpRampsDownFromTheFullRate) {
    auto s = make(2.0f, 4.0f);
    ASSERT_TRUE(setup(*s));
    s->start();
    s->process(0.25f);
    s->process(0.25f);
    EXPECT_FLOAT_EQ(s->currentRpm, 15.0f);
    s->stop();
    EXPECT_EQ(s->spinState, CSpinner::eSpinningDown);
    s->process(0.25f);
    EXPECT_FLOAT_EQ(s->currentRpm, 60.0f * 3.75f / 4.0f) << "the rate jumps to the full rpm, then falls";
    // With the frame above this makes 15 of the 16 frames in 4 s. A quarter second is left, so the
    // rate is 60 * 0.25 / 4 = 3.75 rpm and the state has not changed yet.
    for (int f = 0; f < 14; ++f) s->process(0.25f);
    EXPECT_FLOAT_EQ(s->currentRpm, 60.0f * 0.25f / 4.0f);
    EXPECT_EQ(s->spinState, CSpinner::eSpinningDown);
    s->process(0.25f);
    EXPECT_EQ(s->spinState, CSpinner::eStopped) << "after 4 s";
    const float angle = s->spinAngle;
    s->process(0.25f);
    EXPECT_EQ(s->spinAngle, angle) << "a stopped spinner stands still";
    // Stopping a stopped spinner changes nothing; starting a spinning one neither.
    s->stop();
    EXPECT_EQ(s->spinState, CSpinner::eStopped);
    s->start();
    // One frame longer than the whole 2 s spin-up completes the ramp at once.
    s->process(4.0f);
    EXPECT_EQ(s->spinState, CSpinner::eSpinning);
    // A marker value: if start() began a new ramp on a spinner already at full speed, it would
    // overwrite this.
    s->rampTimer = 1.0f;
    s->start();
    EXPECT_EQ(s->rampTimer, 1.0f);
}

TEST_F(Spinner, ARateOfZeroNeverTurnsNorDoesAnAxisOfNoLength) {
    auto s = make();
    // make() gives no spin-up time, so with a rate above 0 a single frame would reach eSpinning.
    // At rpm 0 the state stays at eSpinningUp, so code that waits for eSpinning would wait for
    // good.
    s->rpm = 0.0f;
    ASSERT_TRUE(setup(*s));
    const CEulerAngles before = s->orient.get();
    s->start();
    for (int f = 0; f < 8; ++f) s->process(0.25f);
    EXPECT_EQ(s->spinState, CSpinner::eSpinningUp) << "nothing advances at rpm 0";
    EXPECT_EQ(s->spinAngle, 0.0f);
    EXPECT_EQ(s->orient.get().heading, before.heading);

    // A script may store an axis of no length: the spinner turns nothing.
    auto z = make();
    ASSERT_TRUE(setup(*z));
    // Stored after set-up, because set-up would replace it with the y axis. Normalising it blindly
    // would divide by zero and put NaN into the orientation.
    z->axisOfRotation = CVector(0, 0, 0);
    z->start();
    z->process(0.25f);
    EXPECT_FALSE(std::isnan(z->orient.get().heading));
    EXPECT_EQ(z->orient.get().heading, 0.0f);
    EXPECT_EQ(z->orient.get().pitch, 0.0f);
    EXPECT_EQ(z->orient.get().bank, 0.0f);
    // Set-up makes a zero axis the y axis and any other unit length.
    auto zero = make();
    zero->axisOfRotation = CVector(0, 0, 0);
    ASSERT_TRUE(setup(*zero));
    EXPECT_EQ(zero->axisOfRotation, CVector(0, 1, 0));
    auto longAxis = make();
    longAxis->axisOfRotation = CVector(0, 0, 4);
    ASSERT_TRUE(setup(*longAxis));
    EXPECT_EQ(longAxis->axisOfRotation, CVector(0, 0, 1));
}

// The same z axis is read in each space. The world space ignores the spinner's own turn, the local
// space follows it, and the parent space follows the parent's turn, or acts like the world space
// when there is no parent.
TEST_F(Spinner, TheAngularVelocityTakesTheAxisFromItsSpace) {
    // Turned a quarter to the right, its body z axis points along world x.
    auto parent = std::make_unique<CLiteBulb>();
    const CVector at(0, 0, 0);
    const CEulerAngles quarter(0.0f, kPi / 2.0f, 0.0f);
    parent->setPosEulerAngles(&at, &quarter);
    const float rate = 2.0f * kPi; // 60 rpm, spinning or not
    const struct {
        int space;
        bool turned, attached;
        CVector expected;
    } cases[] = {
        {CSpinner::eAxisWorld, true, false, {0, 0, rate}},
        {CSpinner::eAxisLocal, true, false, {rate, 0, 0}},
        {CSpinner::eAxisLocal, false, false, {0, 0, rate}},
        {CSpinner::eAxisParent, false, true, {rate, 0, 0}},
        {CSpinner::eAxisParent, false, false, {0, 0, rate}},
    };
    for (const auto& c : cases) {
        auto s = make();
        s->axisOfRotation = CVector(0, 0, 1);
        s->axisOfRotationType = c.space;
        if (c.turned) s->setPosEulerAngles(nullptr, &quarter);
        if (c.attached) parent->attachActor(s.get());
        // The spinner was neither set up nor started, so the velocity comes from rpm and not from
        // currentRpm.
        const CVector w = s->getAngularVel();
        EXPECT_NEAR(w.x, c.expected.x, 1e-4f) << c.space;
        EXPECT_NEAR(w.y, c.expected.y, 1e-4f) << c.space;
        EXPECT_NEAR(w.z, c.expected.z, 1e-4f) << c.space;
        // Attached, the pivot is the origin, where the parent stands; free, it is the spinner's
        // own place.
        EXPECT_EQ(s->getPivotPoint(), c.attached ? CVector(0, 0, 0) : CVector(10, 0, 0));
        // The parent outlives the spinner of each round, so the link is cut before the spinner is
        // destroyed. Free spinners go through the call too.
        s->detachMe();
    }
}

TEST_F(Spinner, AnUnknownAxisSpaceIsFatalOnceItTurns) {
    auto s = make();
    ASSERT_TRUE(setup(*s));
    // Set after set-up, to a value beyond the three known spaces.
    s->axisOfRotationType = 3;
    s->process(0.25f);
    SUCCEED() << "standing still it reads no axis";
    s->start();
    // EXPECT_EXIT runs the statement in a child process, so this process keeps its spinner and can
    // go on to the next check. Unlike process(), getAngularVel() reads the axis even at a
    // standstill.
    EXPECT_EXIT(s->process(0.25f), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Bogus axis of rotation type"));
    EXPECT_EXIT(s->getAngularVel(), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("Bogus axis of rotation type"));
}

TEST_F(Spinner, AttachedAtATagOfAMovingActorItKeepsItsPlaceWhileItTurns) {
    CLiteBulb carrier;
    carrier.modelInstance.setModelName(kLamp);
    // The tag belongs to the carrier's model, so the model is loaded before anything is attached
    // to it.
    ASSERT_TRUE(carrier.modelInstance.cache(error, &warnings, true)) << error.c_str();
    const CVector start(0, 5, 0);
    carrier.setPos(&start, nullptr);
    auto s = make();
    ASSERT_TRUE(setup(*s));
    carrier.attachActorToTag(s.get(), "male", false);
    const CVector tag(testsupport::kLampMaleTag[0], testsupport::kLampMaleTag[1],
                      testsupport::kLampMaleTag[2]);
    // Attaching moves the spinner from (10, 0, 0) to the tag. The carrier is never turned, so the
    // tag's offset is simply added to its position, here and in the loop.
    EXPECT_EQ(s->pos.get(), start + tag);
    s->start();
    for (int f = 0; f < 6; ++f) {
        const CVector moved(static_cast<float>(f), 5.0f, 2.0f * static_cast<float>(f));
        carrier.setPos(&moved, nullptr);
        s->process(0.25f);
        // Turning must change the orientation without breaking the link, so parent and tag are
        // checked after every frame.
        EXPECT_EQ(s->attachParent, &carrier) << f;
        EXPECT_STREQ(s->attachTag.c_str(), "male") << f;
        EXPECT_NEAR(s->pos.get().x, moved.x + tag.x, 1e-4f) << f;
        EXPECT_NEAR(s->pos.get().y, moved.y + tag.y, 1e-4f) << f;
        EXPECT_NEAR(s->pos.get().z, moved.z + tag.z, 1e-4f) << f;
    }
    // Six quarter turns end half a revolution from the start. Four or eight would end on a whole
    // one, where the wrapped angle is about 0 and this check would prove nothing.
    EXPECT_NE(s->spinAngle, 0.0f);
    s->detachMe();
}

TEST_F(Spinner, ItQueuesASpotLightEveryFrameWhenAsked) {
    auto s = make();
    ASSERT_TRUE(setup(*s));
    s->process(0.25f);
    EXPECT_EQ(gDynamicLightQueue->count, 0);
    // Switched on after set-up, because set-up with the light on also loads the spot's texture and
    // fails if it cannot.
    s->emitLight = 1;
    s->spotFOV = 40.0f;
    s->process(0.25f);
    ASSERT_EQ(gDynamicLightQueue->count, 1) << "standing still too";
    const CDynamicLightInfo& l = gDynamicLightQueue->lights[0];
    EXPECT_EQ(l.lightType, eLightSpot);
    EXPECT_EQ(l.position, CVector(10, 0, 0));
    EXPECT_EQ(l.focalLength, 40.0f);
    // The queued light holds a pointer into the spinner, so the spinner must live until the queue
    // has been read or emptied.
    EXPECT_EQ(l.goboTexture, &s->spotTex);
}

TEST_F(Spinner, CollisionTypesChooseTheBoxOrTheCollisionPart) {
    // A ray down through x = 0.75 meets the model's box (-1..1) but misses its
    // collision part (-0.5..0.5); one through x = 0.25 meets both.
    const auto hits = [](CSpinner& s, float x, int purpose) {
        CCollisionInfo q;
        // The spinner stands at x = 10, so the offsets are added to that.
        q.setupRay(CVector(10 + x, 5, 0), CVector(10 + x, -5, 0));
        q.purpose = purpose;
        return s.collideWithMe(q);
    };
    const struct {
        const char* model;
        int collisionType;
        int index;     // after set-up
        int typeAfter; // after set-up
        bool warned;
        bool outerHit; // the ray at 0.75, purpose 0
        int part;      // of the result at 0.25, purpose 0: -1 for the box
    } cases[] = {
        {kCrate, CSpinner::eCollidePart, 1, CSpinner::eCollidePart, false, false, 1},
        // A collision part at index 0 keeps the type, yet every query tests the box.
        {kHull, CSpinner::eCollidePart, 0, CSpinner::eCollidePart, false, false, -1},
        {kBare, CSpinner::eCollidePart, -1, CSpinner::eCollideBox, true, true, -1},
        {kCrate, CSpinner::eCollideBox, -1, CSpinner::eCollideBox, false, true, -1},
    };
    for (const auto& c : cases) {
        auto s = make(0, 0, c.model);
        s->collisionType = c.collisionType;
        ASSERT_TRUE(setup(*s)) << c.model << ": " << error.c_str();
        // The index stays -1 for the crate set to box collision, although that model has a
        // collision part: set-up records the part only when the type asks for it.
        EXPECT_EQ(s->collisionPartIndex, c.index) << c.model;
        EXPECT_EQ(s->collisionType, c.typeAfter) << c.model;
        EXPECT_EQ(warnings.count, c.warned ? 1 : 0) << c.model;
        if (c.warned) {
            EXPECT_STREQ(warnings.get(0),
                         "spinner_bare.smf does not have a 'collision' part!  Forcing box collision.");
        }
        EXPECT_NE(s->actorFlags & kActorCollisionFlag, 0u);
        // The hull is tested by its box, yet the ray at 0.75 misses: without a drawn part its box
        // ends short of that.
        EXPECT_EQ(hits(*s, 0.75f, 0), c.outerHit) << c.model;
        CCollisionInfo q;
        q.setupRay(CVector(10.25f, 5, 0), CVector(10.25f, -5, 0));
        ASSERT_TRUE(s->collideWithMe(q)) << c.model;
        EXPECT_EQ(q.getResult()->context.part, c.part) << c.model;
        // Camera and box queries always test the box.
        for (int purpose : {1, 4, 7}) {
            CCollisionInfo camera;
            camera.setupRay(CVector(10.25f, 5, 0), CVector(10.25f, -5, 0));
            camera.purpose = purpose;
            ASSERT_TRUE(s->collideWithMe(camera)) << c.model << " " << purpose;
            // The crate with part collision is the telling case: the same ray reports part 1 at
            // purpose 0 and -1 here.
            EXPECT_EQ(camera.getResult()->context.part, -1) << c.model << " " << purpose;
        }
    }
    // The query carries the spinner's ground type while it is tested.
    auto s = make();
    s->groundType = 9;
    ASSERT_TRUE(setup(*s));
    CCollisionInfo q;
    q.setupRay(CVector(10, 5, 0), CVector(10, -5, 0));
    ASSERT_TRUE(s->collideWithMe(q));
    EXPECT_EQ(q.getResult()->context.groundType, 9);
    // The query's own context is put back afterwards, so the next actor tested with the same query
    // does not inherit ground type 9.
    EXPECT_EQ(q.context.groundType, 0);
    // Collision type 0 answers only box queries.
    s->collisionType = CSpinner::eCollideNone;
    EXPECT_FALSE(hits(*s, 0.25f, 0));
    EXPECT_TRUE(hits(*s, 0.25f, 7));
}

TEST_F(Spinner, SetUpFlagsAndFailures) {
    const struct {
        int modelType, collisionType;
        bool drawn, collides;
    } flags[] = {{0, 1, true, true}, {0, 0, true, false}, {1, 1, false, true}, {2, 0, false, false}};
    for (const auto& f : flags) {
        auto s = make();
        s->modelType = f.modelType;
        s->collisionType = f.collisionType;
        ASSERT_TRUE(setup(*s)) << f.modelType << " " << f.collisionType;
        EXPECT_EQ((s->actorFlags & CActorBase::eFlagDrawn) != 0, f.drawn);
        EXPECT_EQ((s->actorFlags & kActorCollisionFlag) != 0, f.collides);
        if (f.modelType == CSpinner::eModelNone) {
            // Without a model the box is a fixed one, half a unit in each direction and standing
            // on the spinner's position. The crate's name is still set by make(), so this also
            // shows that the name is ignored.
            EXPECT_EQ(s->boundingBox.min, CVector(-0.25f, 0.0f, -0.25f));
            EXPECT_EQ(s->boundingBox.max, CVector(0.25f, 0.5f, 0.25f));
        } else {
            EXPECT_EQ(s->boundingBox.max, CVector(1, 1, 1));
        }
    }
    // Such a spinner could be neither seen nor hit, so set-up refuses the combination.
    auto collisionOnly = make();
    collisionOnly->modelType = CSpinner::eModelCollisionOnly;
    collisionOnly->collisionType = CSpinner::eCollideNone;
    EXPECT_FALSE(setup(*collisionOnly));
    EXPECT_STREQ(
        error.c_str(),
        "CSpinner 'Fan' is model type 'collision only' but is set to collision type none - this will not "
        "work.");
    auto missing = make(0, 0, "no_such_spinner.smf");
    EXPECT_FALSE(setup(*missing));
    auto light = make();
    light->emitLight = 1;
    light->spotTex.setName("lights\\no_such_spot.tga");
    EXPECT_FALSE(setup(*light)) << "the spot's texture must load";
    // No set-up has run here, so the priority comes from construction.
    EXPECT_EQ(make()->processPriority, 50);
}

class SpinnerScript : public VeskaTestVM {
protected:
    void SetUp() override {
        // The base brings up the script machine first; the class is then registered so that
        // callVeskaExport can find its methods by signature.
        VeskaTestVM::SetUp();
        testsupport::registerActorClass(&CSpinner::initClass);
    }
};

TEST_F(SpinnerScript, TheScriptMethodsReadAndSetTheRateAxisAndSpin) {
    auto s = std::make_unique<CSpinner>();
    s->rpm = 30.0f;
    DynamicString error;
    // The block passed to a script method holds the result first, if there is one, then the object
    // as a 32-bit address, then the arguments. The order of the fields is what the call relies on.
    struct {
        float result = 0;
        uint32_t self;
    } get{0, toAddr32(s.get())};
    ASSERT_EQ(callVeskaExport("float CSpinner::getRPM{@CSpinner}()", &get, error), 0) << error.c_str();
    EXPECT_EQ(get.result, 30.0f);
    struct {
        uint32_t self;
        float value;
    } set{toAddr32(s.get()), 90.0f};
    ASSERT_EQ(callVeskaExport("void CSpinner::setRPM{@CSpinner}(float)", &set, error), 0);
    EXPECT_EQ(s->rpm, 90.0f);
    struct {
        uint32_t self;
        float axis[3];
    } axis{toAddr32(s.get()), {0, 0, 3}};
    ASSERT_EQ(callVeskaExport("void CSpinner::setAxisOfRotation{@CSpinner}(vector)", &axis, error), 0);
    // Unlike set-up, the script method does not bring the axis to unit length.
    EXPECT_EQ(s->axisOfRotation, CVector(0, 0, 3)) << "kept as given";
    struct {
        float result[3] = {};
        uint32_t self;
    } getAxis{{}, toAddr32(s.get())};
    ASSERT_EQ(callVeskaExport("vector CSpinner::getAxisOfRotation{@CSpinner}()", &getAxis, error), 0);
    EXPECT_EQ(getAxis.result[2], 3.0f);
    struct {
        uint32_t self;
        // A script bool takes a full 32-bit slot in the block.
        int32_t enable;
    } spin{toAddr32(s.get()), 1};
    ASSERT_EQ(callVeskaExport("void CSpinner::enableSpin{@CSpinner}(bool)", &spin, error), 0);
    EXPECT_EQ(s->spinState, CSpinner::eSpinningUp);
    spin.enable = 0;
    ASSERT_EQ(callVeskaExport("void CSpinner::enableSpin{@CSpinner}(bool)", &spin, error), 0);
    EXPECT_EQ(s->spinState, CSpinner::eSpinningDown);
    // A null spinner raises the script's exception.
    spin.self = 0;
    EXPECT_NE(callVeskaExport("void CSpinner::enableSpin{@CSpinner}(bool)", &spin, error), 0);
}

} // namespace
} // namespace actors_spinner_test
