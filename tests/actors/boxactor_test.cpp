// The box actor: set-up and its failures, the body and actor following each
// other, buoyancy (upright corners, flipped), the contact scan, the impact or
// scrape choice, the query kinds it answers, damping, the tumble sound,
// joints and anchors, impulses, freezing, the checkpoint record and the
// script's methods.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actors/boxactor.h"
#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/addr32.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "particles/particle_fx.h"
#include "physics/joint.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "sdk/host.h"
#include "tests/support/prop_rig.h"
#include "tests/support/pyl_effects.h"
#include "tests/support/sound_bank_rig.h"
#include "tests/support/veska_assembler.h"
#include "tools/formats/physics_scene.h"

namespace actors_boxactor_test {
namespace {

// Exercises the box actor one call at a time and compares the result with values worked out by
// hand. A test gets a box from makeBox, fills in the fields that set-up reads, runs setup, and
// starts the box if it must be awake. It then sets speeds, contact counts or forces directly on
// the body and calls process, simUpdate or a physics callback itself, without stepping the world.
// Properties must be in place before setup, and an anchor's actor before the first start, because
// those calls consume them. The boxes share the physics world and its contact group, the effect
// cache, and the fixture's error and warnings.
constexpr const char* kCrate = "boxactor_crate.smf";
// The same cube without the named collision part, for set-ups that have to fail for want of one.
constexpr const char* kBareCrate = "boxactor_bare.smf";

// A box actor that keeps the impacts it is told of.
class CRecordingBox : public CBoxActor {
public:
    // The impact is recorded first and then passed on, so the box still plays its effect and
    // restarts its quiet time, which the contact test also checks.
    void impactNotify(const SImpactInfo& impact) override {
        impacts.push_back(impact);
        CBoxActor::impactNotify(impact);
    }
    // Kept in order of arrival; the size shows how many contact groups got past the filter.
    std::vector<SImpactInfo> impacts;
};

// Caches both crate models for every test and makes boxes that are placed but not yet set up.
class BoxActor : public testsupport::PropLakeTest {
protected:
    // The models go into the cache before the base fixture is set up. A failed assertion leaves
    // SetUp early, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(testsupport::cacheBoxModel(kCrate, {-1, -1, -1}, {1, 1, 1}, true));
        ASSERT_TRUE(testsupport::cacheBoxModel(kBareCrate, {-1, -1, -1}, {1, 1, 1}, false));
        PropLakeTest::SetUp();
    }
    // The box comes back without setup having run, so the caller can still change what set-up
    // reads. The name "Crate" matters: the fatal messages expected below quote it. The type
    // parameter lets a test ask for the recording subclass.
    template <typename T = CBoxActor>
    T* makeBox(const CVector& at, int geomType = eGeomTypeBox, const char* model = kCrate) {
        T* b = make<T>("Crate", at);
        b->modelInstance.setModelName(model);
        b->geomType = geomType;
        return b;
    }
};

TEST_F(BoxActor, SetUpBuildsASleepingBodyAtTheCentreOfMassWithItsGeoms) {
    CBoxActor* b = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(b)) << error.c_str();
    ASSERT_NE(b->body, nullptr);
    ASSERT_NE(b->geomContainer, nullptr);
    // Set-up leaves both the body and its geom disabled; it is startProcessing that wakes them,
    // and stopProcessing that puts the body back to sleep.
    EXPECT_FALSE(BodyIsEnabled(b->body));
    EXPECT_FALSE(GeomIsEnabled(b->geomContainer->getSingleGeom()));
    // The two masks overlap in 0x5000, so together they make 0x450D6. The actor and its geom must
    // carry the same bits.
    EXPECT_EQ(b->odeCollideFlags, 0x50D6u | 0x45000u);
    EXPECT_EQ(b->geomContainer->getSingleGeom()->collideBits, 0x50D6u | 0x45000u);
    // No weight was set on this box, so 32 lb is what an untouched box gets.
    EXPECT_FLOAT_EQ(BodyGetMassValue(b->body), CPhysics::convertLbsToMass(32.0f));
    EXPECT_NE(b->actorFlags & (kActorCollisionFlag | CActorBase::eFlagDrawn), 0u);
    EXPECT_EQ(b->boundingBox.max, CVector(1, 1, 1));
    EXPECT_EQ(GeomGetActor(b->geomContainer->getSingleGeom()), b);
    b->startProcessing();
    EXPECT_TRUE(BodyIsEnabled(b->body));
    EXPECT_TRUE(GeomIsEnabled(b->geomContainer->getSingleGeom()));
    b->stopProcessing(eStopProcessingDisabled);
    EXPECT_FALSE(BodyIsEnabled(b->body));

    // Shape 0 collides with nothing.
    CBoxActor* none = makeBox(CVector(5, 5, 50), eGeomTypeNone);
    ASSERT_TRUE(setup(none)) << error.c_str();
    EXPECT_EQ(none->odeCollideFlags, 0u);
}

TEST_F(BoxActor, SetUpFailsOnAMissingModelAndOnGeomsItCannotBuild) {
    CBoxActor* missing = makeBox(CVector(0, 5, 50), eGeomTypeBox, "no_such_model.smf");
    EXPECT_FALSE(setup(missing));
    // Only the presence of a message is checked here, not its wording.
    EXPECT_NE(error.c_str()[0], 0);
    // Geoms from named collision parts: a model without any builds none.
    CBoxActor* bare = makeBox(CVector(0, 5, 50), eGeomTypeCollisionParts, kBareCrate);
    EXPECT_FALSE(setup(bare));
    EXPECT_STREQ(error.c_str(), "Must have at least one geom");
    CBoxActor* parts = makeBox(CVector(0, 5, 60), eGeomTypeCollisionParts);
    // The same geometry kind succeeds with the model that has the part, so the failure above comes
    // from the model and not from the kind.
    ASSERT_TRUE(setup(parts)) << error.c_str();
    EXPECT_EQ(parts->geomContainer->getGeomCount(), 1) << "the crate's one part, \"crate_box\"";
}

TEST_F(BoxActor, AskingForACollisionMeshOfAModelWithoutOneIsFatal) {
    CBoxActor* b = makeBox(CVector(0, 5, 50), eGeomTypeFirstCollisionPart, kBareCrate);
    // Unlike the missing parts above, which setup reports by returning false, this case ends the
    // process. EXPECT_EXIT runs the call in a child process, so the test program itself carries
    // on.
    EXPECT_EXIT(
        setup(b), testing::ExitedWithCode(host::kExitFatal),
        testing::HasSubstr(
            "CBoxActor::setMyBoundingBox 'Crate' - You asked for a collision mesh but didn't give me one"));
}

TEST_F(BoxActor, TheActorFollowsItsBodyAndALostBodyIsPutToSleep) {
    CBoxActor* b = makeBox(CVector(0, 5, 50), eGeomTypeFirstCollisionPart);
    ASSERT_TRUE(setup(b)) << error.c_str();
    b->startProcessing();
    // The body's origin is the centre of mass, not the actor's origin, so simUpdate has to
    // subtract cog to get the actor's position from it.
    BodySetPosition(b->body, 3, 4, 60);
    b->simUpdate();
    EXPECT_EQ(b->pos.get(), CVector(3, 4, 60) - b->cog);
    // Placing the actor places the body at its centre of mass.
    const CVector at(1, 2, 3);
    // A null orientation leaves the box unturned, so the body's height is simply 2 + cog.y.
    b->setPos(&at, nullptr);
    const float* p = BodyGetPosition(b->body);
    EXPECT_FLOAT_EQ(p[1], 2.0f + b->cog.y);
    // A body that has sunk to y = -1001 counts as lost: simUpdate disables both it and its geom,
    // so it stops costing physics time.
    BodySetPosition(b->body, 0, -1001, 0);
    b->simUpdate();
    EXPECT_FALSE(BodyIsEnabled(b->body));
    EXPECT_FALSE(GeomIsEnabled(b->geomContainer->getSingleGeom()));
}

TEST_F(BoxActor, BuoyancyIsASpringBelowTheWaterlineAndNothingAtOrAboveIt) {
    // The lake's surface is at y = 0, so the box starts 1 ft under it.
    CBoxActor* b = makeBox(CVector(0, -1, 50));
    b->buoyData.enabled = 1;
    ASSERT_TRUE(setup(b)) << error.c_str();
    // The expected forces are multiples of the mass, so they hold whatever the box weighs.
    const float m = BodyGetMassValue(b->body);
    CVector f, t;
    // Force and torque come back through the two arguments; nothing is added to the body, so the
    // call can be repeated for each position.
    b->calculateBuoyantFM(f, t);
    EXPECT_FLOAT_EQ(f.y, 64.0f * m) << "1 ft deep: the spring's stiffness of 64 m per foot";
    // Deeper than the stretch limit of 1.5 ft pushes no harder.
    const CVector deep(0, -4, 50);
    b->setPos(&deep, nullptr);
    b->calculateBuoyantFM(f, t);
    // 4 ft down, the stretch is held at 1.5 ft: 64 * 1.5 = 96 per unit of mass.
    EXPECT_FLOAT_EQ(f.y, 96.0f * m);
    // Moving drags against the motion: 0.01 m |v|^2.
    BodySetLinearVel(b->body, 2, 0, 0);
    b->calculateBuoyantFM(f, t);
    // At 2 ft/s the drag is 0.01 * 2 * 2 = 0.04 per unit of mass, and negative because the motion
    // is along +x.
    EXPECT_FLOAT_EQ(f.x, -0.04f * m);
    // Stopped again, so that drag cannot hide a spring force that should be zero in the checks
    // that follow.
    BodySetLinearVel(b->body, 0, 0, 0);
    for (float y : {0.0f, 2.0f}) {
        const CVector at(0, y, 50);
        b->setPos(&at, nullptr);
        b->calculateBuoyantFM(f, t);
        EXPECT_EQ(f, CVector(0, 0, 0)) << y;
        EXPECT_EQ(t, CVector(0, 0, 0)) << y;
    }
    b->buoyData.enabled = 0;
    // Back at the depth that gave 96 m, so a zero force can only come from the switch.
    b->setPos(&deep, nullptr);
    b->calculateBuoyantFM(f, t);
    EXPECT_EQ(f, CVector(0, 0, 0));
}

TEST_F(BoxActor, FloatingUprightTheCornersRightTheBoxAndPushTheOtherWayFlipped) {
    CBoxActor* b = makeBox(CVector(0, -0.5f, 50));
    b->buoyData.enabled = 1;
    // With side set, the force is worked out with corners that keep one side up, which is where
    // the righting torque comes from.
    b->buoyData.side = 1;
    ASSERT_TRUE(setup(b)) << error.c_str();
    const CVector at(0, -0.5f, 50);
    CVector f, tilted, flipped;
    const CEulerAngles lean(0.0f, 0.0f, 0.3f);
    b->setPosEulerAngles(&at, &lean);
    b->calculateBuoyantFM(f, tilted);
    // Banked about z, the deeper corners lift that side back up.
    EXPECT_LT(tilted.z * 0.3f, 0.0f) << tilted.z;
    // Half a turn more than the lean, about 3.44 rad. The torque keeps its size but changes sign,
    // so it carries the box on through the remaining 2.84 rad to a full turn and upright, not back
    // the 0.3 rad to lying upside down.
    const CEulerAngles over(0.0f, 0.0f, 0.3f + 3.14159265f);
    b->setPosEulerAngles(&at, &over);
    b->calculateBuoyantFM(f, flipped);
    EXPECT_NEAR(flipped.z, -tilted.z, 1e-3f * std::fabs(tilted.z));
    // Level, the corners balance.
    const CEulerAngles level(0, 0, 0);
    b->setPosEulerAngles(&at, &level);
    b->calculateBuoyantFM(f, tilted);
    EXPECT_NEAR(tilted.z, 0.0f, 1e-3f);
    EXPECT_NEAR(tilted.x, 0.0f, 1e-3f);
}

TEST_F(BoxActor, TheFirstHardContactIsAnImpactAndNothingNewForAQuarterSecond) {
    testsupport::preloadEffects({"fx_box_impact.pyl"}); // as the level's package would
    CRecordingBox* b = makeBox<CRecordingBox>(CVector(0, 5, 50));
    // The effect is needed for the timer check below: an impact restarts the quiet time only when
    // it has an effect to play. It is set before setup.
    b->impactPfxFilename = "fx_box_impact.pyl";
    ASSERT_TRUE(setup(b)) << error.c_str();
    b->startProcessing();
    CRecordingBox* other = makeBox<CRecordingBox>(CVector(0, 7, 50));
    ASSERT_TRUE(setup(other)) << error.c_str();
    other->startProcessing();
    dxGeom* mine = b->geomContainer->getSingleGeom();
    dxGeom* theirs = other->geomContainer->getSingleGeom();
    // Three contacts 1 ft apart along z, all at y = 6, where the top of the lower crate meets the
    // bottom of the upper one.
    Contact contacts[3] = {};
    for (int i = 0; i < 3; ++i) {
        contacts[i].geom.pos[0] = 0.0f;
        contacts[i].geom.pos[1] = 6.0f;
        contacts[i].geom.pos[2] = 50.0f + i;
        contacts[i].geom.normal[1] = 1.0f;
    }
    // Builds a contact group by hand from the same three contacts on each call, so the callback
    // can be tested without a collision pass. The speeds are set on the bodies before each call.
    auto group = [&]() {
        return physicstest::makeContactGroup(gPhysics->world, gPhysics->contactGroup, mine, theirs, b->body,
                                             other->body, contacts, 3);
    };
    // Past the quarter second of quiet, so the first contact may be reported at once.
    b->nonImpactTimer = 1.0f;
    // Both moving the same way at 3 ft/s: 36 at the contact, the sum of the
    // two point velocities (not their difference, which is zero).
    BodySetLinearVel(b->body, 0, 3, 0);
    BodySetLinearVel(other->body, 0, 3, 0);
    CBoxActor::notifyContactFunc(b, group());
    ASSERT_EQ(b->impacts.size(), 1u);
    // (3 + 3) squared is 36, which is over the threshold of 25.
    EXPECT_FLOAT_EQ(b->impacts[0].strength, 36.0f);
    // All three contacts are equally hard, yet only the first, at z = 50, is reported: one group
    // gives at most one impact.
    EXPECT_EQ(b->impacts[0].position, CVector(0, 6, 50)) << "the first contact above 25";
    EXPECT_EQ(b->impacts[0].otherActor, other);
    EXPECT_EQ(b->impacts[0].otherLinearVelocity, CVector(0, 3, 0));
    EXPECT_EQ(b->nonImpactTimer, 0.0f) << "the effect restarted the quiet time";
    // The count goes up by one for a group, not by one for each of its three contacts.
    EXPECT_EQ(b->contactCount, 1);
    // Within 0.25 s: counted, nothing reported.
    CBoxActor::notifyContactFunc(b, group());
    EXPECT_EQ(b->impacts.size(), 1u);
    EXPECT_EQ(b->contactCount, 2);
    // Processing clears the count and runs the quiet time out.
    for (int frame = 0; frame < 8; ++frame) b->process(1.0f / 30.0f);
    EXPECT_EQ(b->contactCount, 0);
    EXPECT_GE(b->nonImpactTimer, CBoxActor::kImpactQuietTime);
    // Opposite motions cancel in the sum: no impact however fast.
    BodySetLinearVel(other->body, 0, -3, 0);
    CBoxActor::notifyContactFunc(b, group());
    EXPECT_EQ(b->impacts.size(), 1u);
    // Slow contacts are no impact either.
    BodySetLinearVel(b->body, 0, 2, 0);
    BodySetLinearVel(other->body, 0, 2, 0);
    CBoxActor::notifyContactFunc(b, group());
    EXPECT_EQ(b->impacts.size(), 1u);
    // The contact joints made above sit in the physics world's shared group and refer to these two
    // bodies, so they are cleared out before the boxes go. The effect cache is reset as well, so
    // the preloaded effect does not reach the next test.
    JointGroupEmpty(gPhysics->contactGroup);
    gFx->resetEffectCache();
}

TEST_F(BoxActor, ItAnswersQueriesByKindAndTheOlderSoundTagsAreRead) {
    CBoxActor* b = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(b)) << error.c_str();
    struct Case {
        int purpose;
        int obsType;
        bool hits;
    } cases[] = {{0, 0, true},  {7, 0, true},   {1, 0, false}, {4, 0, false},
                 {8, 0, false}, {12, 0, false}, {12, 1, true}, {12, 2, true}};
    for (const Case& c : cases) {
        b->obsType = c.obsType;
        CCollisionInfo q;
        // The ray runs straight down through the box, which spans y from 4 to 6, so a miss can
        // only come from the purpose. A new query is used for each case so that no earlier result
        // carries over.
        q.setupRay(CVector(0, 10, 50), CVector(0, 0, 50));
        q.purpose = c.purpose;
        EXPECT_EQ(b->collideWithMe(q), c.hits) << c.purpose << " " << c.obsType;
    }
    const char text[] = "thud";
    // The length leaves out the terminating zero, since property text arrives as plain bytes.
    CInStreamMemory in(text, static_cast<int>(sizeof text - 1));
    EXPECT_TRUE(b->readPropertyText("impactSfxFilename", in, error)) << error.c_str();
    // The older tag has no field of its own; its text ends up in impactSound.
    EXPECT_STREQ(b->impactSound.c_str(), "thud");
}

// --- impact or scrape ------------------------------------------------------------------------

TEST_F(BoxActor, AContactAlongTheSurfaceScrapesAndAMotionlessOtherSideImpacts) {
    testsupport::preloadEffects({"fx_box_scrape.pyl"});
    CBoxActor* b = makeBox(CVector(0, 5, 50));
    // Only the scrape has an effect: an impact then does nothing at all.
    b->scrapePfxFilename = "fx_box_scrape.pyl";
    ASSERT_TRUE(setup(b)) << error.c_str();
    // A scrape needs two things: the other side's direction must lie almost along the surface,
    // with |n x v| of the unit vectors over 0.95, and its spin must stay under a limit between
    // 4.99 and 5.01. For (3, 1, 0) the measure is 3 / sqrt(10) = 0.9487; for (3, 0.9, 0) it is 3 /
    // sqrt(9.81) = 0.9578.
    struct Case {
        CVector otherVelocity;
        CVector otherSpin;
        bool scrapes;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, false},     // motionless other side: an impact, never a NaN direction
        {{4, 0, 0}, {0, 0, 0}, true},      // sliding along the surface
        {{4, 0, 0}, {0, 5.01f, 0}, false}, // spinning too fast to scrape
        {{4, 0, 0}, {0, 4.99f, 0}, true},  {{3, 1, 0}, {0, 0, 0}, false}, // |n x v| = 0.9487, below 0.95
        {{3, 0.9f, 0}, {0, 0, 0}, true},                                  // 0.9578
    };
    for (const Case& c : cases) {
        // The timer is the witness: a scrape plays its effect and sets it to zero, while an
        // impact, having no effect here, leaves it at 1. It has to be set again for each case.
        b->nonImpactTimer = 1.0f;
        SImpactInfo info{};
        info.position = CVector(0, 4, 50);
        // The strength is the same in each case, so only the other side's velocity and spin decide
        // the outcome.
        info.strength = 30.0f;
        info.normal = CVector(0, 1, 0);
        info.otherLinearVelocity = c.otherVelocity;
        info.otherAngularVelocity = c.otherSpin;
        // Called directly, without the contact scan, so its threshold and quiet time play no part.
        b->impactNotify(info);
        EXPECT_EQ(b->nonImpactTimer, c.scrapes ? 0.0f : 1.0f)
            << c.otherVelocity.x << " " << c.otherVelocity.y;
    }
    gFx->resetEffectCache();
}

// --- damping ---------------------------------------------------------------------------------

TEST_F(BoxActor, DampingIsLinearInTheAngularMomentumUpTo25AndQuadraticAbove) {
    CBoxActor* ball = makeBox(CVector(0, 5, 50), eGeomTypeSphere);
    ASSERT_TRUE(setup(ball)) << error.c_str();
    ball->startProcessing();
    // An inertia of 5 about every axis: |L| = 5 |w|.
    Mass inertia;
    // The mass stays as set-up made it; only the inertia is replaced, so the linear drag can still
    // be checked against 32 lb.
    MassSetParameters(&inertia, BodyGetMassValue(ball->body), 0, 0, 0, 5, 5, 5, 0, 0, 0);
    BodySetMass(ball->body, &inertia);
    const float m = CPhysics::convertLbsToMass(32.0f);
    // Up to 25 the torque is 0.25 |L|, so 10 gives 2.5; above that it is 0.01 |L|^2, so 30 gives
    // 9. The two meet at 25, where both give 6.25, and the damping does not jump there.
    struct Case {
        float momentum; // |L|
        float torque;
    } cases[] = {{0.0f, 0.0f}, {10.0f, 2.5f}, {24.0f, 6.0f}, {25.0f, 6.25f}, {26.0f, 6.76f}, {30.0f, 9.0f}};
    for (const Case& c : cases) {
        // process adds to the body's force and torque, and no step runs here to use them up.
        // Without clearing, each case would also contain the one before.
        BodySetForce(ball->body, 0, 0, 0);
        BodySetTorque(ball->body, 0, 0, 0);
        // A momentum of 10 is a spin of 10 / 5 = 2 rad/s.
        BodySetAngularVel(ball->body, 0, c.momentum / 5.0f, 0);
        BodySetLinearVel(ball->body, 2, 0, 0);
        ball->process(1.0f / 30.0f);
        EXPECT_NEAR(ball->body->torque[1], -c.torque, 1e-4f) << c.momentum;
        // Without spin there is no axis to damp about, and dividing by |L| = 0 would give NaN.
        EXPECT_FALSE(std::isnan(ball->body->torque[0])) << c.momentum;
        // The linear drag is 0.25 m v whatever the spin; at 2 ft/s that is half the mass, against
        // the motion.
        EXPECT_FLOAT_EQ(ball->body->force[0], -0.25f * m * 2.0f) << c.momentum;
    }
    // A plain box without an anchor is not damped.
    CBoxActor* crate = makeBox(CVector(5, 5, 50));
    ASSERT_TRUE(setup(crate)) << error.c_str();
    crate->startProcessing();
    // This spin and speed would be damped on the ball, so the exact zeros below show that damping
    // is skipped altogether for a plain box.
    BodySetAngularVel(crate->body, 0, 30, 0);
    BodySetLinearVel(crate->body, 2, 0, 0);
    BodySetForce(crate->body, 0, 0, 0);
    BodySetTorque(crate->body, 0, 0, 0);
    crate->process(1.0f / 30.0f);
    EXPECT_EQ(crate->body->torque[1], 0.0f);
    EXPECT_EQ(crate->body->force[0], 0.0f);
}

// --- the tumble sound ------------------------------------------------------------------------

// The three sounds are cached at set-up: a cue whose sample file the disc
// lacks is named in the warnings and the box still sets up; a cue the bank
// lacks says nothing.
TEST_F(BoxActor, ItsSetUpNamesTheSampleFilesItsCuesLack) {
    using testsupport::SoundBankRig;
    const std::vector<testsupport::RigCue> cues = {
        {"box_hit", 1.0f, false}, {"box_scrape", 1.0f, true}, {"box_roll", 1.0f, true}};
    // In the order impact, scrape, tumble; the lists are compared element by element, so the order
    // counts.
    const std::vector<std::string> named = {SoundBankRig::missingSampleWarning("box_hit"),
                                            SoundBankRig::missingSampleWarning("box_scrape"),
                                            SoundBankRig::missingSampleWarning("box_roll")};
    for (testsupport::CueState state : testsupport::kCueStates) {
        SCOPED_TRACE(describe(state));
        // A new rig for each state, so that no bank or sample carries over from the previous
        // round.
        SoundBankRig sound;
        sound.loadAs(state, cues);
        CBoxActor* b = makeBox(CVector(0, 5, 50));
        // The cue names must be set before setup, because that is when the sounds are looked up.
        b->impactSound = "box_hit";
        b->scrapeSound = "box_scrape";
        b->tumbleSound = "box_roll";
        // The fixture's list would otherwise still hold the warnings of the previous state's box.
        warnings.removeAll();
        ASSERT_TRUE(setup(b)) << error.c_str();
        EXPECT_EQ(SoundBankRig::cueWarnings(warnings),
                  state == testsupport::CueState::kSampleMissing ? named : std::vector<std::string>{});
    }
}

TEST_F(BoxActor, TheTumbleSoundStartsAfterAQuarterSecondOfRollingAndStopsWhenTheTimeRunsOut) {
    testsupport::SoundBankRig sound;
    sound.load({{"box_roll", 2.0f, true}});
    CBoxActor* ball = makeBox(CVector(0, 5, 50), eGeomTypeSphere);
    // A ball is used here; the cue name is set before setup so that the sound is cached.
    ball->tumbleSound = "box_roll";
    ASSERT_TRUE(setup(ball)) << error.c_str();
    ball->startProcessing();
    // Stands in for one frame of rolling. process clears the contact count, so it has to be set
    // before every call, and the spin is given in radians a second.
    auto frame = [&](bool touching, float spin) {
        ball->contactCount = touching ? 1 : 0;
        BodySetAngularVel(ball->body, spin, 0, 0);
        ball->process(1.0f / 30.0f);
    };
    // Rolling slower than 30 degrees a second never counts.
    for (int i = 0; i < 10; ++i) frame(true, 0.5f);
    EXPECT_FALSE(ball->tumbleInstance.isActive());
    // Frames that do not count as rolling run the timer down, and it is allowed to go below zero.
    EXPECT_LT(ball->tumbleTimer, 0.0f);
    // From below zero the timer restarts at one step: 8 frames reach 0.25.
    for (int i = 0; i < 7; ++i) frame(true, 0.6f);
    EXPECT_FALSE(ball->tumbleInstance.isActive()) << ball->tumbleTimer;
    frame(true, 0.6f);
    EXPECT_TRUE(ball->tumbleInstance.isActive());
    // Eight frames would make 0.267. The clamp to 0.25 is what fixes the run-down: after 7 frames
    // 0.017 is left, and the 8th takes it below zero.
    EXPECT_EQ(ball->tumbleTimer, CBoxActor::kTumbleTime) << "clamped";
    // Airborne, it runs down: still playing after 7 frames, stopped at the 8th.
    for (int i = 0; i < 7; ++i) frame(false, 3.0f);
    EXPECT_TRUE(ball->tumbleInstance.isActive());
    frame(false, 3.0f);
    EXPECT_FALSE(ball->tumbleInstance.isActive());
    // The sound rig is a local of this test, while the ball belongs to the fixture, so the ball is
    // stopped while the rig still exists.
    ball->stopProcessing(eStopProcessingDisabled);
}

// --- joints ----------------------------------------------------------------------------------

TEST_F(BoxActor, JointsOfEachTypeJoinTheBodyToTheOtherActorOrTheWorld) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    CBoxActor* other = makeBox(CVector(4, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    ASSERT_TRUE(setup(other)) << error.c_str();
    // The types are tried in turn with another actor and with none; without one the joint's second
    // body is null, which ties the box to the world. The basic type also makes a universal joint.
    struct Case {
        int type;
        bool toOther;
        int jointType;
    } cases[] = {{ePhysicsJointBasic, true, kJointTypeUniversal},
                 {ePhysicsJointUniversal, false, kJointTypeUniversal},
                 {ePhysicsJointBall, true, kJointTypeBall},
                 {ePhysicsJointHinge, false, kJointTypeHinge},
                 {ePhysicsJointSlider, true, kJointTypeSlider}};
    for (const Case& c : cases) {
        SJointData d;
        // The defaults come first, so that the fields a case does not set still hold usable
        // values.
        d.setDefaults();
        d.type = c.type;
        d.axis = CVector(0, 0, 1);
        d.loStop = -30.0f;
        d.hiStop = 45.0f;
        d.stopERP = 0.5f;
        d.stopCFM = 0.1f;
        // Halfway between the two boxes, which stand at x = 0 and x = 4.
        d.wPos = CVector(2, 5, 50);
        d.actor = c.toOther ? other : nullptr;
        dxJoint* j = a->createJoint(&d);
        ASSERT_NE(j, nullptr) << c.type;
        // This also tells which joint structure the casts below may read.
        EXPECT_EQ(j->vtable->typeNumber, c.jointType) << c.type;
        EXPECT_EQ(JointGetBody(j, 0), a->body) << c.type;
        EXPECT_EQ(JointGetBody(j, 1), c.toOther ? other->body : nullptr) << c.type;
        if (c.type == ePhysicsJointHinge) {
            const auto* h = static_cast<dxJointHinge*>(j);
            // -30 degrees become -0.524 rad and 45 become 0.785, while the stop's ERP and CFM are
            // passed on as they are.
            EXPECT_FLOAT_EQ(h->limot.lostop, -30.0f * 0.01745329f) << "degrees to radians";
            EXPECT_FLOAT_EQ(h->limot.histop, 45.0f * 0.01745329f);
            EXPECT_FLOAT_EQ(h->limot.stopErp, 0.5f);
            EXPECT_FLOAT_EQ(h->limot.stopCfm, 0.1f);
        }
        if (c.type == ePhysicsJointSlider) {
            const auto* s = static_cast<dxJointSlider*>(j);
            // A slider's stops are distances along its axis, not angles, so no conversion applies.
            EXPECT_FLOAT_EQ(s->limot.lostop, -30.0f) << "unconverted";
            EXPECT_FLOAT_EQ(s->limot.histop, 45.0f);
        }
        if (c.jointType == kJointTypeUniversal) {
            // Only the universal type takes the stops.
            const auto* u = static_cast<dxJointUniversal*>(j);
            // A basic joint is universal too but ignores the stops given to it, so its lower one
            // stays at minus infinity.
            EXPECT_EQ(u->limot1.lostop, c.type == ePhysicsJointUniversal ? -30.0f : -INFINITY);
        }
        // createJoint hands the joint to its caller. Destroying it here keeps the joints of
        // earlier cases from piling up on the same bodies.
        JointDestroy(j);
    }
    // Without joint data nothing is made and null comes back, so callers have to check the result.
    EXPECT_EQ(a->createJoint(nullptr), nullptr);
}

TEST_F(BoxActor, AUniversalJointAtTheCentreOfMassHasAxesAndNoNaN) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    SJointData d;
    d.setDefaults();
    // The axes are derived from the direction between the centre of mass and the joint. Here that
    // direction has zero length, and normalizing it would give NaN.
    d.wPos = a->getPhysicalCenter(); // a zero direction from the centre of mass
    dxJoint* j = a->createJoint(&d);
    // The cast relies on the default type giving a universal joint.
    const auto* u = static_cast<dxJointUniversal*>(j);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(std::isnan(u->axis1[i])) << i;
        EXPECT_FALSE(std::isnan(u->axis2[i])) << i;
    }
    // Being free of NaN is not enough: the substitute axis must also have unit length.
    EXPECT_NEAR(u->axis1[0] * u->axis1[0] + u->axis1[1] * u->axis1[1] + u->axis1[2] * u->axis1[2], 1.0f,
                1e-5f);
    JointDestroy(j);
}

TEST_F(BoxActor, AnInvalidJointTypeIsFatal) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    SJointData d;
    d.setDefaults();
    // The type exists among the physics joints, but the box has no case for it.
    d.type = ePhysicsJointFixed;
    EXPECT_EXIT(a->createJoint(&d), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("CBoxActor 'Crate' Invalid Joint Type"));
}

TEST_F(BoxActor, AnchorTypeTwoWithoutAnAnchorActorIsFatal) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    a->anchorType = 2;
    // Set-up accepts an anchor type without its actor. The check comes only when the first start
    // makes the anchor joint.
    ASSERT_TRUE(setup(a)) << error.c_str();
    EXPECT_EXIT(a->startProcessing(), testing::ExitedWithCode(host::kExitFatal),
                testing::HasSubstr("CBoxActor::createAnchorJoint 'Crate' - no anchorActor specified"));
}

TEST_F(BoxActor, ThreeScriptJointsFillTheSlotsAndTheAnchorIsNeverRemovedAsOne) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    a->anchorType = 1;
    // Given relative to the box: from (0, 5, 50) it becomes (0, 6, 50) in the world, which set-up
    // stores in the joint data.
    a->bAnchorPos = CVector(0, 1, 0);
    ASSERT_TRUE(setup(a)) << error.c_str();
    EXPECT_EQ(a->anchorJointData.wPos, CVector(0, 6, 50)) << "the anchor point in the world";
    // Slot 0 is kept for the anchor and slots 1 to 3 are for joints the script adds.
    EXPECT_EQ(a->joints[0], nullptr);
    a->startProcessing();
    ASSERT_NE(a->joints[0], nullptr) << "made on the first start";
    EXPECT_EQ(a->anchorJointCreated, 1);
    dxJoint* anchor = a->joints[0];
    a->startProcessing();
    EXPECT_EQ(a->joints[0], anchor) << "not made twice";

    SJointData d;
    d.setDefaults();
    d.type = ePhysicsJointBall;
    d.wPos = CVector(0, 5, 50);
    dxJoint* made[3];
    for (dxJoint*& j : made) ASSERT_NE(j = a->addJoint(&d), nullptr);
    EXPECT_EQ(a->joints[1], made[0]);
    EXPECT_EQ(a->joints[3], made[2]);
    // The world's count shows whether a refused joint was created anyway, which would leave one
    // that no slot refers to.
    const int before = gPhysics->world->jointCount;
    EXPECT_EQ(a->addJoint(&d), nullptr);
    EXPECT_EQ(gPhysics->world->jointCount, before) << "a fourth creates nothing";
    // removeJoint leaves the anchor alone; it has removeAnchor for that. The null passed next is
    // ignored as well.
    a->removeJoint(anchor);
    EXPECT_EQ(a->joints[0], anchor);
    a->removeJoint(nullptr);
    // made[1] sits in slot 2, because slot 0 is the anchor's. Freeing a middle slot shows that
    // addJoint looks for a gap and does not just append.
    a->removeJoint(made[1]);
    EXPECT_EQ(a->joints[2], nullptr);
    EXPECT_EQ(a->addJoint(&d), a->joints[2]) << "the freed slot is taken again";
    // If both sides had been null, the comparison above would have passed as well.
    EXPECT_NE(a->joints[2], nullptr);
}

TEST_F(BoxActor, BoxesAnchoredToEachOtherStartEachOtherOnce) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    CBoxActor* b = makeBox(CVector(4, 5, 50));
    CBoxActor* c = makeBox(CVector(8, 5, 50));
    for (CBoxActor* box : {a, b, c}) {
        box->anchorType = 1;
        ASSERT_TRUE(setup(box)) << error.c_str();
    }
    // A ring: a to b, b to c, c to a.
    a->anchorJointData.actor = b;
    b->anchorJointData.actor = c;
    c->anchorJointData.actor = a;
    // Only the first box is started by hand. Making its anchor joint starts the next box, and so
    // on round to this one, so a start has to be marked as under way or the ring would recurse
    // without end.
    a->startProcessing();
    for (CBoxActor* box : {a, b, c}) {
        EXPECT_TRUE(BodyIsEnabled(box->body));
        EXPECT_NE(box->joints[0], nullptr) << "each made its anchor joint";
    }
    EXPECT_EQ(JointGetBody(c->joints[0], 1), a->body);
}

TEST_F(BoxActor, TheAnchorDetachesReattachesAndIsRemovedByItsRules) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    CBoxActor* post = makeBox(CVector(4, 5, 50));
    a->anchorType = 2;
    ASSERT_TRUE(setup(post)) << error.c_str();
    ASSERT_TRUE(setup(a)) << error.c_str();
    // Type 2 requires an anchor actor, so it must be set before startProcessing.
    a->anchorJointData.actor = post;
    // The joint is made by the first start, so until then there is nothing to enable and the call
    // returns false.
    EXPECT_FALSE(a->enableAnchor(true)) << "no anchor joint yet";
    a->startProcessing();
    EXPECT_TRUE(BodyIsEnabled(post->body)) << "the anchor actor starts with it";
    dxJoint* j = a->joints[0];
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(JointGetBody(j, 1), post->body);
    // Enabling an attached joint changes nothing.
    EXPECT_TRUE(a->enableAnchor(true));
    EXPECT_EQ(JointGetBody(j, 0), a->body);
    // Put to sleep on purpose, so that the check below can see the detaching wake it.
    BodyDisable(post->body);
    EXPECT_TRUE(a->enableAnchor(false));
    // Detaching clears both ends but keeps the joint in its slot, so enabling it later can attach
    // the same joint to the same two bodies.
    EXPECT_EQ(JointGetBody(j, 0), nullptr);
    EXPECT_EQ(JointGetBody(j, 1), nullptr);
    EXPECT_TRUE(BodyIsEnabled(post->body)) << "both former bodies are woken";
    EXPECT_TRUE(a->enableAnchor(false)) << "disabling a detached joint changes nothing";
    EXPECT_EQ(JointGetBody(j, 0), nullptr);
    EXPECT_TRUE(a->enableAnchor(true));
    EXPECT_EQ(JointGetBody(j, 0), a->body);
    EXPECT_EQ(JointGetBody(j, 1), post->body);

    // A joint in a group stays.
    j->flags |= kJointInGroup;
    EXPECT_FALSE(a->removeAnchor());
    EXPECT_EQ(a->joints[0], j);
    j->flags &= ~kJointInGroup;
    // Asleep beforehand, so the check below shows that removal wakes the box, which has lost what
    // held it.
    BodyDisable(a->body);
    EXPECT_TRUE(a->removeAnchor());
    EXPECT_EQ(a->joints[0], nullptr);
    EXPECT_EQ(a->anchorType, 0);
    EXPECT_TRUE(BodyIsEnabled(a->body));
    EXPECT_FALSE(a->removeAnchor()) << "not anchored any more";
    a->anchorType = 1;
    // The result tells whether the box counted as anchored, which goes by anchorType and not by
    // the joint.
    EXPECT_TRUE(a->removeAnchor()) << "anchored without a joint";
}

// --- impulses and freezing -------------------------------------------------------------------

TEST_F(BoxActor, ImpulsesWaitForTheNextStepAndAreAppliedWholeInIt) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    // Cleared so that the check below can show the impulse sets it again.
    a->activeFlag = 0;
    const CVector centre = a->getPhysicalCenter();
    const CVector at = centre + CVector(0, 1, 0);
    // The point lies 1 ft above the centre, so this push also turns the box; the next one, without
    // a point, acts through the centre and adds no spin.
    a->receiveImpulseForce(CVector(2, 0, 0), &at);
    a->receiveImpulseForce(CVector(1, 0, 0), nullptr);
    EXPECT_EQ(a->pendingImpulse, CVector(3, 0, 0));
    EXPECT_EQ(a->pendingAngularImpulse, CVector(0, 0, -2)) << "(0, 1, 0) x (2, 0, 0)";
    EXPECT_EQ(a->activeFlag, 1);
    EXPECT_TRUE(BodyIsEnabled(a->body));
    EXPECT_TRUE(GeomIsEnabled(a->geomContainer->getSingleGeom()));
    float force[3], torque[3];
    CBoxActor::fetchFM(a, force, torque, 0.25f);
    // An impulse is spread over the step as force: 3 / 0.25 = 12, and for the torque -2 / 0.25 =
    // -8. Integrating over the same step gives back the whole impulse.
    EXPECT_EQ(CVector(force[0], force[1], force[2]), CVector(12, 0, 0));
    EXPECT_EQ(CVector(torque[0], torque[1], torque[2]), CVector(0, 0, -8));
    EXPECT_EQ(a->pendingImpulse, CVector(0, 0, 0));
    CBoxActor::fetchFM(a, force, torque, 0.25f);
    EXPECT_EQ(force[0], 0.0f) << "applied once";
    // The callback has to tolerate a null actor.
    CBoxActor::fetchFM(nullptr, force, torque, 0.25f);

    // Frozen, it takes none.
    a->immobilize();
    a->receiveImpulseForce(CVector(2, 0, 0), nullptr);
    EXPECT_EQ(a->pendingImpulse, CVector(0, 0, 0));
}

TEST_F(BoxActor, ImmobilizedTheGeomsStayAsStaticCollisionUntilMobilized) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    a->startProcessing();
    BodySetLinearVel(a->body, 0, -3, 0);
    // Left waiting on purpose: if immobilize kept it, it would push the box once it was mobilized.
    a->pendingImpulse = CVector(1, 1, 1);
    a->immobilize();
    dxGeom* g = a->geomContainer->getSingleGeom();
    EXPECT_EQ(a->mobile, 0);
    EXPECT_EQ(a->activeFlag, 0);
    EXPECT_FALSE(BodyIsEnabled(a->body));
    // A geom without a body is static to the physics, so other things still collide with the
    // frozen box while nothing can move it.
    EXPECT_EQ(GeomGetBody(g), nullptr);
    EXPECT_TRUE(GeomIsEnabled(g));
    EXPECT_EQ(BodyGetLinearVel(a->body)[1], 0.0f);
    EXPECT_EQ(a->pendingImpulse, CVector(0, 0, 0));
    // A second immobilize, and waking by script, change nothing.
    a->activeFlag = 7;
    a->immobilize();
    a->scriptActivate(true);
    EXPECT_EQ(a->activeFlag, 7);
    EXPECT_FALSE(BodyIsEnabled(a->body));

    a->mobilize();
    EXPECT_EQ(a->mobile, 1);
    EXPECT_EQ(a->activeFlag, 1);
    EXPECT_EQ(GeomGetBody(g), a->body);
    EXPECT_TRUE(BodyIsEnabled(a->body));
    a->activeFlag = 7;
    a->mobilize();
    EXPECT_EQ(a->activeFlag, 7) << "mobilizing a mobile box changes nothing";

    // Unlike immobilize, this also disables the geom, so nothing collides with the box while it is
    // inactive.
    a->scriptActivate(false);
    EXPECT_EQ(a->activeFlag, 0);
    EXPECT_FALSE(BodyIsEnabled(a->body));
    EXPECT_FALSE(GeomIsEnabled(g));
    a->scriptActivate(true);
    EXPECT_TRUE(BodyIsEnabled(a->body));
    EXPECT_TRUE(GeomIsEnabled(g));
}

TEST_F(BoxActor, WarpingStopsAndSleepsTheBodyAtItsNewPlace) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    a->startProcessing();
    // Motion and a waiting impulse are given to the box so that the warp has something to clear;
    // left over, they would carry it away from its new place.
    BodySetLinearVel(a->body, 1, 2, 3);
    BodySetAngularVel(a->body, 1, 2, 3);
    a->pendingImpulse = CVector(1, 0, 0);
    CMatrix turned;
    turned.genMatrix(CEulerAngles(0.0f, 0.5f, 0.0f));
    a->warpTo(CVector(10, 3, 40), turned);
    const float* p = BodyGetPosition(a->body);
    const CVector cog = a->getPhysicalCenter();
    // The body goes to the turned centre of mass, while the actor's own origin goes to the point
    // asked for.
    EXPECT_EQ(CVector(p[0], p[1], p[2]), cog);
    EXPECT_NEAR(a->pos.get().x, 10.0f, 1e-5f);
    EXPECT_EQ(BodyGetLinearVel(a->body)[1], 0.0f);
    EXPECT_EQ(BodyGetAngularVel(a->body)[2], 0.0f);
    EXPECT_EQ(a->pendingImpulse, CVector(0, 0, 0));
    EXPECT_FALSE(BodyIsEnabled(a->body));
    EXPECT_FALSE(a->getDirtyBit(CBoxActor::CRPC_warpTo::propertyIndex)) << "one participant: nothing sent";
}

TEST_F(BoxActor, ForcesFromAnotherActorPushAwayFromItOrAlongItsForwardAxis) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    // 4 ft behind the box along z, so pushing away from it means pushing along +z.
    CBoxActor* pusher = makeBox(CVector(0, 5, 46));
    ASSERT_TRUE(setup(a)) << error.c_str();
    ASSERT_TRUE(setup(pusher)) << error.c_str();
    // Cleared so that the checks below show the force waking the box as an impulse does.
    a->activeFlag = 0;
    BodySetForce(a->body, 0, 0, 0);
    a->addForceFromActor(2.0f, pusher);
    EXPECT_EQ(a->activeFlag, 1);
    EXPECT_TRUE(BodyIsEnabled(a->body));
    // Script forces are scaled by the physics before they reach the body, so the expected values
    // include the same factor.
    const float scale = gPhysics->getImpulseScalar();
    EXPECT_NEAR(a->body->force[2], 2.0f * scale, 1e-4f);
    EXPECT_NEAR(a->body->force[0], 0.0f, 1e-4f);
    // Along the pusher's forward axis, wherever it stands: turned to face +x.
    const CEulerAngles faceX(0.0f, 1.5707964f, 0.0f);
    // Turned without being moved. It still stands behind the box on z, so a force along x can only
    // come from its facing and not from where it stands.
    pusher->setPosEulerAngles(nullptr, &faceX);
    // Clears the first push, which would otherwise still be in the sum.
    BodySetForce(a->body, 0, 0, 0);
    a->addForceFromActorAtPos(3.0f, pusher);
    const CVector forward = pusher->dirMat.getBodyZAxisInInertialSpace();
    EXPECT_NEAR(a->body->force[0], 3.0f * scale * forward.x, 1e-3f);
    EXPECT_NEAR(std::fabs(forward.x), 1.0f, 1e-5f);
}

// --- the checkpoint record ---------------------------------------------------------------------

TEST_F(BoxActor, TheCheckpointRecordKeepsTheBodyIn96Bytes) {
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    a->startProcessing();
    // The 96 bytes are two timers (8), the position (12), a rotation of three rows of four floats
    // (48), linear and angular velocity (12 each) and the enabled word (4).
    EXPECT_EQ(a->getSaveStateSize(), CActorBase::kSaveStateSize + 96);
    // 0.5 and -0.125 are exact in binary, so they can be compared without a tolerance after the
    // round trip.
    a->nonImpactTimer = 0.5f;
    a->tumbleTimer = -0.125f;
    BodySetPosition(a->body, 1, 2, 3);
    BodySetLinearVel(a->body, 4, 5, 6);
    BodySetAngularVel(a->body, 7, 8, 9);
    COutStreamMemory out;
    ASSERT_TRUE(a->saveState(out));
    const std::string record(static_cast<const char*>(out.getBuffer()), static_cast<size_t>(out.getLength()));
    ASSERT_EQ(record.size(), static_cast<size_t>(a->getSaveStateSize()));
    const char* mine = record.data() + CActorBase::kSaveStateSize;
    // The first 92 bytes are all floats: timers at 0 and 1, position at 2 to 4, rotation at 5 to
    // 16, linear velocity at 17 to 19 and angular velocity at 20 to 22.
    float fields[23];
    std::memcpy(fields, mine, sizeof fields);
    EXPECT_EQ(fields[0], 0.5f);
    EXPECT_EQ(fields[1], -0.125f);
    EXPECT_EQ(fields[2], 1.0f);
    EXPECT_EQ(fields[4], 3.0f);
    EXPECT_EQ(fields[5], 1.0f) << "the rotation's first row";
    EXPECT_EQ(fields[17], 4.0f) << "linear velocity";
    EXPECT_EQ(fields[22], 9.0f) << "angular velocity";
    int32_t enabled;
    std::memcpy(&enabled, mine + 92, 4);
    EXPECT_EQ(enabled, 1);

    // Changed since, and put back by the record; the rows' fourth floats are not trusted.
    std::string tampered = record;
    const float junk = 99.0f;
    // Byte 8 + 12 + 12 = 32 of the box's part is the fourth float of the first rotation row. That
    // is padding, and loading must write 0 there whatever the record holds.
    std::memcpy(&tampered[CActorBase::kSaveStateSize + 8 + 12 + 12], &junk, 4);
    a->nonImpactTimer = 0.0f;
    BodySetPosition(a->body, 0, 0, 0);
    BodySetLinearVel(a->body, 0, 0, 0);
    // Disabled first, so that the loaded record has to wake it.
    BodyDisable(a->body);
    CInStreamMemory in(tampered.data(), static_cast<int>(tampered.size()));
    ASSERT_TRUE(a->loadState(in, error)) << error.c_str();
    EXPECT_EQ(a->nonImpactTimer, 0.5f);
    EXPECT_EQ(a->tumbleTimer, -0.125f);
    EXPECT_EQ(BodyGetPosition(a->body)[2], 3.0f);
    EXPECT_EQ(BodyGetLinearVel(a->body)[1], 5.0f);
    EXPECT_EQ(BodyGetAngularVel(a->body)[0], 7.0f);
    EXPECT_EQ(BodyGetRotation(a->body)[3], 0.0f);
    EXPECT_TRUE(BodyIsEnabled(a->body));
    // Stored asleep, it sleeps.
    const int32_t asleep = 0;
    std::memcpy(&tampered[CActorBase::kSaveStateSize + 92], &asleep, 4);
    CInStreamMemory sleeping(tampered.data(), static_cast<int>(tampered.size()));
    ASSERT_TRUE(a->loadState(sleeping, error)) << error.c_str();
    EXPECT_FALSE(BodyIsEnabled(a->body));

    // Each short record names what it could not read.
    const struct {
        int bytes; // of the box's own part
        const char* message;
    } shortReads[] = {{0, "nonImpactTimer"},
                      {3, "nonImpactTimer"},
                      {4, "tumbleTimer"},
                      {8, "t"},
                      {19, "t"},
                      {20, "r"},
                      {67, "r"},
                      {68, "t"},
                      {80, "t"},
                      {91, "t"},
                      {92, "bodyEnabled"},
                      {95, "bodyEnabled"}};
    for (const auto& c : shortReads) {
        // The base actor's part is left whole, so the read fails in the box's own fields. The
        // unaltered record is used, not the tampered one.
        CInStreamMemory cut(record.data(), CActorBase::kSaveStateSize + c.bytes);
        // Emptied so that a message left by the previous cut cannot satisfy the check.
        error = "";
        EXPECT_FALSE(a->loadState(cut, error)) << c.bytes;
        EXPECT_EQ(std::string(error.c_str()),
                  std::string("CBoxActor::loadState - error reading ") + c.message)
            << c.bytes;
    }
    // The failed loads must leave the box able to take a complete record.
    CInStreamMemory whole(record.data(), static_cast<int>(record.size()));
    EXPECT_TRUE(a->loadState(whole, error));
}

// --- the script's methods -------------------------------------------------------------------

// A method's native name: "<result> CBoxActor::<name>{@CBoxActor}(<arguments>)".
std::string boxMethod(const char* result, const char* name, const char* arguments = "") {
    // For example, "void", "activate" and "bool" give "void
    // CBoxActor::activate{@CBoxActor}(bool)". The lookup goes by this whole text, so a changed
    // argument type is a different method.
    return std::string(result) + " CBoxActor::" + name + "{@CBoxActor}(" + arguments + ")";
}

TEST_F(BoxActor, ScriptMethodsReachTheBoxAndANullBoxRaisesItsNativesName) {
    using VM = VeskaVirtualMachine;
    VM::init();
    // Parents are exported before the classes that name them, and the box's own methods are
    // registered last.
    VM::exportClass("CEntity", nullptr, -1);
    VM::exportClass("CActorBase", "CEntity", -1);
    VM::exportClass("CActor", "CActorBase", -1);
    VM::exportClass("CBoxActor", "CActor", -1);
    CBoxActor::initClass_IMPL();
    // The script name and the native name often differ: the script's activate is veska_activate,
    // and the exception text uses the native one.
    const struct {
        std::string name;
        const char* native;
    } methods[] = {
        {boxMethod("void", "addForceFromActor", "float,@CActor"), "addForceFromActor"},
        {boxMethod("void", "addForceFromActorAtPos", "float,@CActor"), "addForceFromActorAtPos"},
        {boxMethod("void", "addVelocity", "Vector"), "veska_addVelocity"},
        {boxMethod("void", "setVelocity", "Vector"), "veska_setVelocity"},
        {boxMethod("void", "activate", "bool"), "veska_activate"},
        {boxMethod("void", "removeAnchor"), "veska_removeAnchor"},
        {boxMethod("void", "enableAnchor", "bool"), "veska_enableAnchor"},
        {boxMethod("void", "mobilize"), "veska_mobilize"},
        {boxMethod("void", "immobilize"), "veska_immobilize"},
        {boxMethod("void", "createJoint"), "veska_createJoint"},
        {boxMethod("@Joint", "addJoint", "@SJointData"), "veska_addJoint"},
        {boxMethod("void", "removeJoint", "@Joint"), "veska_removeJoint"},
    };
    for (const auto& m : methods) {
        // An all-zero block makes the object pointer null, whether it is the first word or comes
        // after a result slot.
        uint8_t block[64] = {};
        FastString text;
        EXPECT_EQ(callVeskaExport(m.name.c_str(), block, text), eProcessTickNativeException) << m.name;
        EXPECT_EQ(std::string(text.c_str()),
                  std::string("CBoxActor::") + m.native + " - called on NULL object");
        // The code is shared by the whole virtual machine, so it is cleared before the next method
        // is called.
        VM::nativeFunctionExceptionCode = 0;
    }

    CBoxActor* a = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(a)) << error.c_str();
    FastString text;
    uint32_t block[8] = {};
    // setVelocity then addVelocity: (1, 2, 3) + (1, 0, 0).
    block[0] = toAddr32(a);
    const float v[3] = {1, 2, 3};
    std::memcpy(&block[1], v, 12);
    EXPECT_EQ(callVeskaExport(boxMethod("void", "setVelocity", "Vector").c_str(), block, text), 0);
    const float dv[3] = {1, 0, 0};
    std::memcpy(&block[1], dv, 12);
    EXPECT_EQ(callVeskaExport(boxMethod("void", "addVelocity", "Vector").c_str(), block, text), 0);
    EXPECT_EQ(a->getInertialVelocity(), CVector(2, 2, 3));
    EXPECT_TRUE(BodyIsEnabled(a->body)) << "a velocity wakes the body";
    // addJoint hands back the joint as a 32-bit word; removeJoint takes it.
    SJointData d;
    d.setDefaults();
    d.type = ePhysicsJointBall;
    // A method with a result keeps word 0 for it, which moves the object to word 1 and the
    // argument to word 2.
    uint32_t call[3] = {0, toAddr32(a), toAddr32(&d)};
    EXPECT_EQ(callVeskaExport(boxMethod("@Joint", "addJoint", "@SJointData").c_str(), call, text), 0);
    // The first joint a script adds goes into slot 1, since slot 0 is the anchor's.
    EXPECT_EQ(call[0], toAddr32(a->joints[1]));
    uint32_t remove[2] = {toAddr32(a), call[0]};
    EXPECT_EQ(callVeskaExport(boxMethod("void", "removeJoint", "@Joint").c_str(), remove, text), 0);
    EXPECT_EQ(a->joints[1], nullptr);
    uint32_t freeze[2] = {toAddr32(a), 0};
    EXPECT_EQ(callVeskaExport(boxMethod("void", "immobilize").c_str(), freeze, text), 0);
    EXPECT_EQ(a->mobile, 0);
    // The virtual machine's state is static, so it is shut down here and not left for the next
    // test.
    VM::kill();
}

TEST_F(BoxActor, TheAnchorAndJointPropertiesAreReadFromTheLevel) {
    const struct {
        const char* tag;
        const char* text;
    } rows[] = {{"anchorJointData.type", "3"},      {"anchorJointData.axis", "0,1,0"},
                {"anchorJointData.loStop", "-10"},  {"anchorJointData.hiStop", "20"},
                {"anchorJointData.stopERP", "0.5"}, {"anchorJointData.stopCFM", "0.25"}};
    CBoxActor* a = makeBox(CVector(0, 5, 50));
    // The tags are read into a box that has not been set up, as level properties come before
    // setup.
    for (const auto& r : rows) {
        CInStreamMemory in(r.text, static_cast<int>(std::strlen(r.text)));
        EXPECT_TRUE(a->readPropertyText(r.tag, in, error)) << r.tag << " " << error.c_str();
    }
    EXPECT_EQ(a->anchorJointData.type, 3);
    EXPECT_EQ(a->anchorJointData.axis, CVector(0, 1, 0));
    EXPECT_EQ(a->anchorJointData.loStop, -10.0f);
    EXPECT_EQ(a->anchorJointData.hiStop, 20.0f);
    EXPECT_EQ(a->anchorJointData.stopERP, 0.5f);
    EXPECT_EQ(a->anchorJointData.stopCFM, 0.25f);
    // The defaults of 0.8 and 0.2 differ from the 0.5 and 0.25 read above, so a tag that was
    // accepted but ignored would have been noticed.
    CBoxActor fresh;
    EXPECT_EQ(fresh.anchorJointData.stopERP, 0.8f) << "the joint record's defaults";
    EXPECT_EQ(fresh.anchorJointData.stopCFM, 0.2f);
}

} // namespace
} // namespace actors_boxactor_test
