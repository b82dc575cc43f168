// Rag-dolls: the pool, set-up on a skeleton, the start, the step's timers and
// separation, the tween back and the start offset.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/skeleton_modelinstance.h"
#include "collision/geomutil.h"
#include "core/qestring.h"
#include "entity/actor.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/qstep.h"
#include "physics/softbody.h"
#include "physics/velocity.h"
#include "tests/support/golden_hash.h"
#include "tests/support/soft_body_rig.h"

namespace physics_softbody_test {

using testsupport::RagdollRig;

namespace {

// One step of a 30 Hz simulation. Tests that only want the bodies copied to the model, or a timer
// left alone, pass 0.0f to process instead.
constexpr float kDt = 1.0f / 30.0f;
// The identity: the character's axes are the world's, so expected positions can be written
// straight in world coordinates.
const CMatrix kFacing{1, 0, 0, 0, 1, 0, 0, 0, 1};

// The physics manager's worlds for the life of the scope (the pool sets its
// rag-doll up in them).
struct PhysicsWorldScope {
    // Only code that goes through getSoftBodySim needs these worlds, because the pool sets a
    // rag-doll up in gPhysics->world. Rag-dolls set up through the rig live in rig.world.
    PhysicsWorldScope() { gPhysics->init(); }
    ~PhysicsWorldScope() { gPhysics->kill(); }
};

// The impulse factor of a 30 Hz simulation for the life of the scope.
struct SimRateScope {
    // gPhysics is shared by all tests of the program, so the old rate is kept and put back. At 30
    // a push of 2 becomes an acceleration of 60.
    SimRateScope() : saved(gPhysics->simRate) { gPhysics->simRate = 30.0f; }
    ~SimRateScope() { gPhysics->simRate = saved; }
    float saved;
};

// The fixture's rag-doll has seven bones in a chain: Pelvis, Spine, Neck, Head, UpperArm, Forearm
// and a kinematic Hand, numbered 0 to 6 in both the skeleton and the simulation. It is set up but
// not started, so a test can still change the bone data that startSBS reads.
class SoftBody : public testing::Test {
protected:
    // Sets the rig's rag-doll up and starts it at `at` without a push.
    void start(const CVector& at) {
        // startSBS takes a pointer to a non-const position, hence the copy. The ASSERT below
        // leaves only this helper: a failed start is recorded, but the calling test runs on.
        CVector where = at;
        ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &where, &kFacing, nullptr, nullptr, 0));
    }
    // Gives the centre of the body, not the bone's origin. It returns a copy because the pointer
    // from BodyGetPosition follows the body as it moves, and some tests need the old place to put
    // the body back.
    CVector bodyAt(int bone) const {
        const float* p = BodyGetPosition(sim->bones[bone]->body);
        return CVector(p[0], p[1], p[2]);
    }

    // Must stay declared before sim: sim's initializer uses it, and members are destroyed in
    // reverse order, so the rag-doll goes before the rig and its world.
    RagdollRig rig;
    std::unique_ptr<CSoftBodySim> sim = rig.setUp(testsupport::makeRagdoll());
};

// Every failed lookup ends the program. EXPECT_DEATH runs its statement in a child process, so the
// parent's pool stays as it was from one check to the next.
TEST(SoftBodyPool, TheProgramsEmptyPoolRefusesEveryName) {
    EXPECT_EQ(softBodyDefCount, 0);
    EXPECT_EQ(softBodySimPool[0].instance.sim, nullptr);
    RagdollRig rig;
    // With a null name the pool is searched for the model's own name with the extension .sbs,
    // which is why the message speaks of Ragdoll.sbs.
    EXPECT_DEATH(getSoftBodySim(&rig.instance, nullptr),
                 "getSoftBodySim - Ragdoll.sbs couldn't find an instance.");
    EXPECT_DEATH(getSoftBodySim(&rig.instance, "Hero.sbs"),
                 "getSoftBodySim - Hero.sbs couldn't find an instance.");
    // A slot holding the name still does not count while the count is 0.
    std::snprintf(softBodySimPool[0].name, sizeof softBodySimPool[0].name, "%s", "Ragdoll.sbs");
    EXPECT_DEATH(getSoftBodySim(&rig.instance, nullptr),
                 "getSoftBodySim - Ragdoll.sbs couldn't find an instance.");
    // The pool outlives the test, so the name written into the slot is cleared for the tests that
    // follow.
    softBodySimPool[0].reset();
}

// The slot is named in capitals while the name derived from the model is Ragdoll.sbs, so finding
// it proves that case is ignored.
TEST(SoftBodyPool, AFilledSlotHandsItsRagdollOutOnceByNameWithoutCase) {
    RagdollRig rig;
    PhysicsWorldScope physics;
    testsupport::SoftBodyPoolScope pool("RAGDOLL.SBS", testsupport::makeRagdoll());
    CSoftBodySim* sim = getSoftBodySim(&rig.instance, nullptr);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(sim, softBodySimPool[0].instance.sim);
    // This mark is what makes the second request below fail: a slot in use is passed over even
    // when its name matches.
    EXPECT_EQ(softBodySimPool[0].instance.inUse, 1);
    EXPECT_EQ(sim->bones[3]->boneIndex, 3) << "set up on the model's skeleton";
    ASSERT_NE(sim->bones[3]->body, nullptr);
    // Taken: a second request is fatal.
    EXPECT_DEATH(getSoftBodySim(&rig.instance, "ragdoll.sbs"),
                 "getSoftBodySim - ragdoll.sbs couldn't find an instance.");
    EXPECT_EQ(sim->world, gPhysics->world) << "the physics manager's world";
    // The rag-doll's bodies go before the world does.
    softBodySimPool[0].reset();
}

// Two edge cases of the lookup: a slot whose name matches but which holds no rag-doll counts as
// not found, and an over-long derived name is shortened before it is searched for.
TEST(SoftBodyPool, ASlotWithoutARagdollAndALongModelNameAreRefusedSafely) {
    RagdollRig rig;
    {
        testsupport::SoftBodyPoolScope pool("Ragdoll.sbs", nullptr);
        EXPECT_DEATH(getSoftBodySim(&rig.instance, nullptr),
                     "getSoftBodySim - Ragdoll.sbs couldn't find an instance.");
    }
    // The name derived from a long model name is cut to the pool's 31 characters.
    rig.instance.setModelName("models\\ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.bfm");
    // The folder and the extension .bfm are dropped, 26 capitals and 5 small letters make up the
    // 31 characters kept, and .sbs is added after the cut.
    EXPECT_DEATH(getSoftBodySim(&rig.instance, nullptr),
                 "getSoftBodySim - ABCDEFGHIJKLMNOPQRSTUVWXYZabcde.sbs couldn't find an instance.");
}

// A slot that is found but cannot be set up is handled more mildly than a missing one: the caller
// gets null instead of a fatal error, so callers must check the result.
TEST(SoftBodyPool, ASetUpThatFailsHandsOutNothing) {
    RagdollRig rig;
    auto bad = testsupport::makeRagdoll();
    // The skeleton has no bone of this name, so set-up fails on bone 2 after the slot has already
    // been matched.
    std::snprintf(bad->bones[2]->name, sizeof bad->bones[2]->name, "%s", "Tail");
    PhysicsWorldScope physics;
    testsupport::SoftBodyPoolScope pool("Ragdoll.sbs", std::move(bad));
    EXPECT_EQ(getSoftBodySim(&rig.instance, nullptr), nullptr);
    // The slot is not left marked as taken, so a later request can still find it.
    EXPECT_EQ(softBodySimPool[0].instance.inUse, 0);
}

TEST(SoftBodySetup, BonesMissingFromTheSkeletonOrBeyondTheArraysFail) {
    RagdollRig rig;
    DynamicString error;
    auto sim = testsupport::makeRagdoll();
    // Set-up matches bones to the skeleton by name. The message names the first bone that has no
    // partner.
    std::snprintf(sim->bones[4]->name, sizeof sim->bones[4]->name, "%s", "Tail");
    EXPECT_FALSE(sim->setup(&rig.instance, error, rig.world, nullptr));
    EXPECT_STREQ(error.c_str(), "Bone 'Tail' not found in skeleton.");

    // Limits of the counts: 32 bones with 10 links pass, one link more fails, and so does a
    // negative bone count.
    const struct {
        int bones, links;
        bool accepted;
    } cases[] = {{32, 10, true}, {32, 11, false}, {-1, 0, false}};
    for (const auto& k : cases) {
        CSoftBodySim big;
        // With 32 bones the names start over after the last one, so several simulated bones share
        // a skeleton bone. Set-up accepts that. For a count of -1 the loop adds nothing.
        for (int i = 0; i < std::min(k.bones, CSoftBodySim::kMaxBones); ++i)
            testsupport::addRagdollBone(big, testsupport::kRagdollBones[i % testsupport::kRagdollBoneCount]);
        // No number of added bones gives a negative count, so it is written by hand. The links are
        // likewise only counted; none is created.
        if (k.bones < 0) big.boneCount = k.bones;
        big.linkCount = k.links;
        error.empty();
        EXPECT_EQ(big.setup(&rig.instance, error, rig.world, nullptr), k.accepted)
            << k.bones << " " << k.links;
        // The counts go back to what the object really holds before its destructor runs at the end
        // of the row.
        if (k.bones < 0) big.boneCount = 0;
        big.linkCount = 0;
    }
}

// The skeleton's bones are 0 to 6, so 7 is the first index past the end and -1 the first below.
// Unlike a name that isn't found, which setup reports through its error string, a bad index ends
// the program.
TEST(SoftBodySetup, AnIndexOutsideTheSkeletonIsFatal) {
    RagdollRig rig;
    CSoftBodyBone bone;
    EXPECT_DEATH(bone.setup(&rig.instance, 7, rig.world, nullptr),
                 "CSoftBodyBone::setup - invalid bone index");
    EXPECT_DEATH(bone.setup(&rig.instance, -1, rig.world, nullptr),
                 "CSoftBodyBone::setup - invalid bone index");
}

// After set-up all bodies and geoms exist but take no part in the simulation. startSBS enables
// them and attaches the joints.
TEST_F(SoftBody, SetUpMakesDisabledBodiesAndGeomsOfTheirShapes) {
    for (int i = 0; i < sim->boneCount; ++i) {
        const CSoftBodyBone* b = sim->bones[i];
        EXPECT_EQ(b->boneIndex, i);
        // In this straight chain the parent is the bone before. The root gets -1 and a null
        // parent.
        EXPECT_EQ(b->parentBoneIndex, i - 1);
        EXPECT_EQ(b->parent, i == 0 ? nullptr : sim->bones[i - 1]) << i;
        EXPECT_FALSE(BodyIsEnabled(b->body));
        EXPECT_FALSE(GeomIsEnabled(b->geom));
        EXPECT_EQ(GeomGetCollideBits(b->geom), 4311u);
        EXPECT_EQ(GeomGetMaterial(b->geom), 1);
        EXPECT_EQ(GeomGetGroundType(b->geom), 16);
        // The length is the distance to the parent bone, one foot along the chain. The root has no
        // parent to measure from and gets 0.
        EXPECT_FLOAT_EQ(b->length, i == 0 ? 0.0f : 1.0f);
    }
    EXPECT_EQ(sim->spineBoneIndex, -1) << "no \"Bip01 Spine\" in the chain";
    EXPECT_EQ(JointGetType(sim->bones[2]->joint), kJointTypeHinge);
    EXPECT_EQ(JointGetType(sim->bones[3]->joint), kJointTypeUniversal);
    EXPECT_EQ(JointGetType(sim->bones[4]->joint), kJointTypeFixed);
    EXPECT_EQ(JointGetType(sim->bones[5]->joint), kJointTypeSlider);
    EXPECT_EQ(JointGetBody(sim->bones[1]->joint, 0), nullptr) << "joints wait for the start";
    EXPECT_EQ(sim->getDefaultCollideBits(), 4311u);
    // Turning this off takes the bit of value 2 out of the default mask: 4311 - 2 = 4309. It is
    // the same bit that a separated bone is left with.
    sim->collideWithSoftBodies = 0;
    EXPECT_EQ(sim->getDefaultCollideBits(), 4309u);
}

// size[0] is the width and size[2] the depth. With a width of 0.6 and the bone's length of 1 in
// place of a zero depth, the capsule has radius 0.3 and length 1.0 - 0.6 = 0.4. The cylinder with
// its own depth of 2 gets 2.0 - 0.6 = 1.4.
TEST(SoftBodySetup, ShapesTakeTheBoneLengthForAZeroDepth) {
    RagdollRig rig;
    const struct {
        int shape;
        float depth;
        float expect[3]; // box lengths, or radius and length
    } cases[] = {
        {CSoftBodyBone::eBox, 0.0f, {0.6f, 0.4f, 1.0f}},     // the bone's length
        {CSoftBodyBone::eBox, 0.8f, {0.6f, 0.4f, 0.8f}},     // its own
        {CSoftBodyBone::eSphere, 0.0f, {0.3f, 0.0f, 0.0f}},  // half the width
        {CSoftBodyBone::eCapsule, 0.0f, {0.3f, 0.4f, 0.0f}}, // length less the width
        {CSoftBodyBone::eCylinder, 2.0f, {0.3f, 1.4f, 0.0f}},
    };
    for (const auto& k : cases) {
        auto sim = testsupport::makeRagdoll();
        CSoftBodyBone* b = sim->bones[1];
        // Shape and sizes have to be in place before rig.setUp, which makes the geom from them.
        b->shape = k.shape;
        b->size[0] = 0.6f;
        b->size[2] = k.depth;
        sim = rig.setUp(std::move(sim));
        // Starts at zero so that the values a shape does not report compare equal to the zeros in
        // the table.
        float got[3] = {};
        switch (k.shape) {
        case CSoftBodyBone::eBox:
            GeomBoxGetLengths(b->geom, got);
            break;
        case CSoftBodyBone::eSphere:
            got[0] = GeomSphereGetRadius(b->geom);
            break;
        case CSoftBodyBone::eCapsule:
            GeomCapsuleGetParams(b->geom, &got[0], &got[1]);
            break;
        default:
            GeomCylinderGetParams(b->geom, &got[0], &got[1], nullptr);
            break;
        }
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], k.expect[i], 1e-6f) << k.shape << " " << i;
    }
}

// Indices here count simulated bones, not skeleton bones: Head is 2 in the simulation but 3 in the
// skeleton. Set-up climbs the skeleton past bones that are not simulated until it meets one that
// is.
TEST(SoftBodySetup, ABoneWhoseSkeletonParentIsNotSimulatedHangsFromTheNearestOneUp) {
    RagdollRig rig;
    auto sim = std::make_unique<CSoftBodySim>();
    for (const char* name : {"Pelvis", "Spine", "Head", "Hand"}) testsupport::addRagdollBone(*sim, name);
    sim = rig.setUp(std::move(sim));
    EXPECT_EQ(sim->bones[2]->parent, sim->bones[1]) << "Head: Neck is missing, Spine lies on its branch";
    EXPECT_EQ(sim->bones[3]->parent, sim->bones[2]) << "Hand: the last simulated bone on its branch";
}

// A refused start must leave no trace: the rag-doll stays inactive and its bodies stay disabled.
// No actor at all is allowed, and the other tests start that way; only an actor that is present
// but disabled refuses.
TEST_F(SoftBody, AStartWithoutBonesOrWithADisabledActorDoesNothing) {
    CSoftBodySim empty;
    CVector at(0, 0, 0);
    EXPECT_FALSE(empty.startSBS(nullptr, &rig.instance, &at, &kFacing, nullptr, nullptr, 0));
    CActor actor;
    actor.enableWord = 0;
    EXPECT_FALSE(sim->startSBS(&actor, &rig.instance, &at, &kFacing, nullptr, nullptr, 0));
    EXPECT_FALSE(sim->isSBSActive());
    EXPECT_FALSE(BodyIsEnabled(sim->bones[0]->body));
    actor.enableWord = CActorBase::kEnabled;
    EXPECT_TRUE(sim->startSBS(&actor, &rig.instance, &at, &kFacing, nullptr, nullptr, 0));
    // The start also hands the actor to the geoms, so a contact can be traced back to it.
    EXPECT_EQ(GeomGetActor(sim->bones[2]->geom), &actor);
}

// Covers what the start does in one go: it sets the timers, places and enables the bodies, and
// attaches joints, motors and links, with an exception for the kinematic bone at the end of the
// chain.
TEST_F(SoftBody, AStartPlacesTheBodiesOnTheModelAndJoinsThem) {
    start(CVector(10, 0, 0));
    EXPECT_TRUE(sim->isSBSActive());
    EXPECT_FLOAT_EQ(sim->restTimer, 10.0f);
    EXPECT_FLOAT_EQ(sim->poseBlendTimer, 1.0f);
    // Bone i's origin lies i feet along x; a body sits half a foot along its bone.
    const CVector expect[] = {{10.0f, 0, 0}, {11.5f, 0, 0}, {12.5f, 0, 0},
                              {13.5f, 0, 0}, {14.5f, 0, 0}, {15.5f, 0, 0}};
    // Stops before bone 6, the kinematic hand, which is checked on its own below. The root's joint
    // stays unattached because its bone is the skeleton's root and has nothing above it to hang
    // from.
    for (int i = 0; i < 6; ++i) {
        const CVector p = bodyAt(i);
        EXPECT_NEAR(p.x, expect[i].x, 1e-5f) << i;
        EXPECT_NEAR(p.y, 0.0f, 1e-5f) << i;
        EXPECT_TRUE(BodyIsEnabled(sim->bones[i]->body)) << i;
        EXPECT_EQ(JointGetBody(sim->bones[i]->joint, 0), i == 0 ? nullptr : sim->bones[i]->body) << i;
    }
    // Motors on ball joints only; the link welds "Pelvis" to "Neck".
    EXPECT_EQ(JointGetBody(sim->bones[1]->motor, 0), sim->bones[1]->body);
    EXPECT_EQ(JointGetBody(sim->bones[2]->motor, 0), nullptr);
    EXPECT_EQ(JointGetBody(sim->links[0]->joint, 0), sim->bones[0]->body);
    EXPECT_EQ(JointGetBody(sim->links[0]->joint, 1), sim->bones[2]->body);
    // The kinematic hand hangs its parent from the world and is not simulated.
    const CSoftBodyBone* hand = sim->bones[6];
    EXPECT_FALSE(BodyIsEnabled(hand->body));
    EXPECT_FALSE(GeomIsEnabled(hand->geom));
    // For an ordinary bone the first body of the joint is its own. Here it is the parent's, and
    // the null second body stands for the world, so Forearm is held where the hand is.
    EXPECT_EQ(JointGetBody(hand->joint, 0), sim->bones[5]->body);
    EXPECT_EQ(JointGetBody(hand->joint, 1), nullptr);
    EXPECT_EQ(JointGetBody(hand->motor, 0), nullptr);
    // Masses from the pounds.
    EXPECT_FLOAT_EQ(BodyGetMassValue(sim->bones[3]->body), CPhysics::convertLbsToMass(13.0f));
}

// The start writes stops and axes into the joints, so each change to the bone data needs a stop
// and a new start before it shows.
TEST_F(SoftBody, EachJointKindGetsItsStopsAndAxes) {
    sim->bones[2]->limits[2] = -0.25f; // the second pair serves a hinge on y
    sim->bones[2]->limits[3] = 0.75f;
    const struct {
        int hingeAxis;
        float lo, hi;
        float axisY; // the hinge axis's world y: the bone's x axis is world x
    } hinges[] = {{0, -0.5f, 0.5f, 0.0f}, {1, -0.25f, 0.75f, 1.0f}};
    for (const auto& k : hinges) {
        // Axis 0 takes the limits 0 and 1, axis 1 the limits 2 and 3. The bones are unturned, so
        // the bone's y axis is world y and axisY becomes 1 for it.
        sim->bones[2]->hingeAxis = k.hingeAxis;
        start(CVector(0, 0, 0));
        const dxJointHinge* hinge = static_cast<const dxJointHinge*>(sim->bones[2]->joint);
        EXPECT_EQ(hinge->limot.lostop, k.lo) << k.hingeAxis;
        EXPECT_EQ(hinge->limot.histop, k.hi) << k.hingeAxis;
        EXPECT_FLOAT_EQ(hinge->limot.fmax, 0.001f);
        EXPECT_FLOAT_EQ(hinge->limot.stopErp, 0.1f);
        EXPECT_EQ(hinge->limot.stopCfm, 0.0f);
        EXPECT_NEAR(hinge->axis1[1], k.axisY, 1e-6f) << k.hingeAxis;
        sim->stopSBS();
    }
    start(CVector(0, 0, 0));
    const dxJointUniversal* universal = static_cast<const dxJointUniversal*>(sim->bones[3]->joint);
    // Both stops at 0 hold the two angles at 0. The nonzero stopCfm makes that hold springy rather
    // than rigid.
    for (const dxJointLimitMotor* l : {&universal->limot1, &universal->limot2}) {
        EXPECT_EQ(l->lostop, 0.0f);
        EXPECT_EQ(l->histop, 0.0f);
        EXPECT_EQ(l->fmax, 0.0f);
        EXPECT_FLOAT_EQ(l->stopErp, 0.125f);
        EXPECT_FLOAT_EQ(l->stopCfm, 0.1f);
    }
    const dxJointSlider* slider = static_cast<const dxJointSlider*>(sim->bones[5]->joint);
    EXPECT_EQ(slider->limot.lostop, -0.25f);
    EXPECT_EQ(slider->limot.histop, 0.25f);
    EXPECT_FLOAT_EQ(slider->limot.stopErp, 0.1f);
    EXPECT_FLOAT_EQ(slider->limot.stopCfm, 0.01f);
    // The body on the slider is simulated at high fidelity, while its neighbour on the fixed joint
    // stays at normal.
    EXPECT_EQ(sim->bones[5]->body->fidelity, eSimFidelityHigh);
    EXPECT_EQ(sim->bones[4]->body->fidelity, eSimFidelityNormal);
    // A locked ball motor stops every axis at 0.
    const dxJointAMotor* motor = static_cast<const dxJointAMotor*>(sim->bones[1]->motor);
    EXPECT_EQ(motor->mode, kAMotorEuler);
    EXPECT_EQ(motor->num, 3);
    // Unlocked, the motor takes the bone's own limits.
    EXPECT_EQ(motor->limot[2].histop, 0.5f);
    sim->stopSBS();
    // Read at the start, not during the step. The motor itself survives stop and start, so the
    // pointer taken above still serves for the checks below.
    sim->bones[1]->lockMotor = 1;
    start(CVector(0, 0, 0));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(motor->limot[axis].lostop, 0.0f) << axis;
        EXPECT_EQ(motor->limot[axis].histop, 0.0f) << axis;
    }
}

// A start on a rag-doll that is already placed measures from the root body to the new position in
// x and z only. Up to 2 ft the bodies stay where they are: (1.4, 1.4) is 1.98 ft away and keeps
// them, (1.5, 1.5) is 2.12 ft away and moves them.
TEST_F(SoftBody, AStartWithinTwoFeetOfTheRootKeepsTheBodiesAndBeyondReplacesThem) {
    const struct {
        CVector at;
        bool replaced;
    } cases[] = {
        {{1.99f, 0.0f, 0.0f}, false},   {{2.01f, 0.0f, 0.0f}, true},
        {{0.0f, 100.0f, 1.99f}, false},                             // the height does not count
        {{0.0f, 0.0f, -2.01f}, true},   {{1.5f, 0.0f, 1.5f}, true}, // 2.12 ft across
        {{1.4f, 0.0f, 1.4f}, false},
    };
    for (const auto& k : cases) {
        start(CVector(0, 0, 0));
        BodySetPosition(sim->bones[0]->body, 0.0f, 7.0f, 0.0f); // a marker the re-placing undoes
        // No stopSBS between the two starts: it would forget the placement, and the bodies would
        // be placed anew whatever the distance.
        start(k.at);
        // Still at 7 means the bodies were kept. Otherwise the root took the height of the new
        // start.
        EXPECT_NEAR(bodyAt(0).y, k.replaced ? k.at.y : 7.0f, 1e-5f) << k.at.x << " " << k.at.z;
        sim->stopSBS();
    }
}

// The start leaves restTimer at 10, and while it is that fresh both rest queries say no, whatever
// the bodies do. This keeps a rag-doll that has not yet begun to fall from being taken for one
// that has settled.
TEST_F(SoftBody, RightAfterAStartTheRagdollIsNotAtRestEvenWhenEveryBodySleeps) {
    start(CVector(0, 0, 0));
    for (int i = 0; i < sim->boneCount; ++i) BodyDisable(sim->bones[i]->body);
    EXPECT_FALSE(sim->isSBSAtRest());
    EXPECT_FALSE(sim->isSBSNearRest());
    sim->restTimer = 9.0f;
    EXPECT_TRUE(sim->isSBSAtRest());
    // A single body awake is enough to break the rest.
    BodyEnable(sim->bones[3]->body);
    EXPECT_FALSE(sim->isSBSAtRest());
    // Near rest counts bodies about to fall asleep as resting (waking one
    // wakes those joined to it).
    for (const float timer : {1.0f, 0.99f}) {
        // The limit is exclusive: with exactly 1 second left before falling asleep a body still
        // counts as moving, with 0.99 it counts as resting.
        for (int i = 0; i < sim->boneCount; ++i) sim->bones[i]->body->autoDisableTimer = timer;
        EXPECT_EQ(sim->isSBSNearRest(), timer < 1.0f) << timer;
    }
    // The strict query ignores the timers and wants the bodies really disabled.
    EXPECT_FALSE(sim->isSBSAtRest());
}

// The table shows how the rates add up: one step's time normally, one more when soft bodies do not
// collide with each other, one less when geoms are kept. With collision on and geoms kept the two
// cancel and the timer stands still.
TEST_F(SoftBody, TheRestTimerRunsDownAndRunsOutIntoSleep) {
    const struct {
        int collide, keepGeoms;
        float after;
    } cases[] = {
        {1, 0, 10.0f - kDt},
        {0, 0, 10.0f - kDt - kDt}, // twice as fast without other soft bodies
        {1, 1, 10.0f},
        {0, 1, 10.0f - kDt},
    };
    const CVector at(0, 0, 0);
    for (const auto& k : cases) {
        sim->collideWithSoftBodies = k.collide;
        sim->keepGeomsWhenStopped = static_cast<uint8_t>(k.keepGeoms);
        start(at);
        sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
        EXPECT_FLOAT_EQ(sim->restTimer, k.after) << k.collide << k.keepGeoms;
        sim->stopSBS();
    }
    // Back to the plain rate of one step's time per step for the run-out below.
    sim->collideWithSoftBodies = 1;
    sim->keepGeomsWhenStopped = 0;
    start(at);
    sim->restTimer = 0.05f;
    sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    EXPECT_TRUE(BodyIsEnabled(sim->bones[0]->body)) << "0.0167 s left";
    // Only 0.0167 s is left and the step takes 0.0333 s. The timer stops at exactly 0 instead of
    // going negative, and reaching 0 is what disables the bodies.
    sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    EXPECT_FLOAT_EQ(sim->restTimer, 0.0f);
    for (int i = 0; i < sim->boneCount; ++i) EXPECT_FALSE(BodyIsEnabled(sim->bones[i]->body)) << i;
    EXPECT_TRUE(GeomIsEnabled(sim->bones[0]->geom)) << "geoms stay";
    EXPECT_TRUE(sim->isSBSAtRest());
}

// The height tested is that of the character passed to process, not of the bodies, which stay near
// the origin here. The limit lies at -1000 ft. Unlike a rest timer running out, this disables the
// geoms as well.
TEST_F(SoftBody, ACharacterFallenOutOfTheWorldStopsTheBodies) {
    for (const float y : {-999.9f, -1000.1f}) {
        const CVector at(0, 0, 0), low(0, y, 0);
        start(at);
        sim->process(kDt, &rig.instance, nullptr, &low, &kFacing, 0, 0);
        const bool fallen = y < -1000.0f;
        EXPECT_EQ(BodyIsEnabled(sim->bones[1]->body) != 0, !fallen) << y;
        EXPECT_EQ(GeomIsEnabled(sim->bones[1]->geom) != 0, !fallen) << y;
        EXPECT_EQ(sim->restTimer == 0.0f, fallen) << y;
        sim->stopSBS();
    }
}

// When a joint's two anchors drift more than 2 ft apart, the bone's collide bits are saved and
// replaced by 2, so it can slip through whatever it is caught on. The joint is not broken. After
// one second the saved bits return.
TEST_F(SoftBody, AJointStretchedBeyondTwoFeetLetsItsBoneThroughForOneSecond) {
    const struct {
        int bone;
        float stretch;
        bool separated;
    } cases[] = {
        {1, 2.1f, true},  // ball
        {1, 1.9f, false}, // just inside
        {2, 2.1f, true},  // hinge
        {3, 2.1f, true},  // universal
        {4, 3.0f, false}, // fixed joints are not measured
        {5, 3.0f, false}, // nor sliders
    };
    const CVector at(0, 0, 0);
    for (const auto& k : cases) {
        // A row's pull also stretches the next bone's joint and bends the
        // model: each row starts with no bone separated, from the home pose.
        for (int i = 0; i < sim->boneCount; ++i) sim->bones[i]->separationTimer = 0.0f;
        // The start places the bodies on the model's current pose, so a model still bent by the
        // last row would give this one other starting distances.
        rig.instance.poseToHome(nullptr);
        start(at);
        CSoftBodyBone* b = sim->bones[k.bone];
        // Pull the body straight up: its joint's anchors part by the stretch.
        const CVector p = bodyAt(k.bone);
        BodySetPosition(b->body, p.x, p.y + k.stretch, p.z);
        // A step of no time measures the joints without running the new timer, so separationTimer
        // can be compared with its full second.
        sim->process(0.0f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
        EXPECT_EQ(GeomGetCollideBits(b->geom), k.separated ? 2u : 4311u) << k.bone << " " << k.stretch;
        if (k.separated) {
            EXPECT_FLOAT_EQ(b->separationTimer, 1.0f);
            EXPECT_EQ(b->savedCollideBits, 4311u);
            // Put back first, or the joint would still be stretched beyond the limit when the
            // timer runs out and the bits would not come back.
            BodySetPosition(b->body, p.x, p.y, p.z);
            sim->process(0.99f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
            EXPECT_EQ(GeomGetCollideBits(b->geom), 2u) << "0.01 s left";
            sim->process(0.02f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
            EXPECT_EQ(GeomGetCollideBits(b->geom), 4311u) << "restored";
        }
        sim->stopSBS();
    }
}

// Checks the way back from body to bone: process takes the body's place and turn, undoes the
// offset between centre and origin, and stores the result in the character's frame.
TEST_F(SoftBody, TheModelsBonesFollowTheirBodies) {
    const CVector at(0, 0, 0);
    start(at);
    // "Spine" (bone 1) lifted half a foot and turned a quarter about z: its x
    // axis points up.
    const CMatrix quarter{0, -1, 0, 1, 0, 0, 0, 0, 1};
    float r[12];
    // The body wants a rotation as three rows of four floats, hence twelve values for a 3x3
    // matrix.
    matrixToOdeRotation(quarter, r);
    BodySetPosition(sim->bones[1]->body, 1.0f, 0.5f, 0.0f);
    BodySetRotation(sim->bones[1]->body, r);
    sim->process(0.0f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    // The body centre lies half a foot along the bone from its origin.
    const CXForm& m = rig.instance.getOneMatrix(1);
    // The bone now points up, so its origin lies half a foot below the centre: (1, 0.5, 0) becomes
    // (1, 0, 0).
    EXPECT_NEAR(m.m[12], 1.0f, 1e-5f);
    EXPECT_NEAR(m.m[13], 0.0f, 1e-5f);
    EXPECT_NEAR(m.m[14], 0.0f, 1e-5f);
    const CVector x = m.rotate(CVector(1, 0, 0));
    EXPECT_NEAR(x.x, 0.0f, 1e-5f);
    EXPECT_NEAR(x.y, 1.0f, 1e-5f);
    EXPECT_NEAR(x.z, 0.0f, 1e-5f);
    // The character's frame carries it: the same body seen from a character
    // standing a foot lower sits a foot higher.
    const CVector lower(0, -1, 0);
    sim->process(0.0f, &rig.instance, nullptr, &lower, &kFacing, 0, 0);
    EXPECT_NEAR(rig.instance.getOneMatrix(1).m[13], 1.0f, 1e-5f);
}

// Locking freezes the ball motors at the angles of the animated pose, not at those of the bodies.
// The bodies are moved onto the pose for the measurement and then put back, so nothing jumps.
TEST_F(SoftBody, LockingToThePoseStopsTheBallMotorsAtThePosesAnglesAndKeepsTheBodies) {
    const CVector at(0, 0, 0);
    start(at);
    const dxJointAMotor* motor = static_cast<const dxJointAMotor*>(sim->bones[1]->motor);
    EXPECT_EQ(motor->limot[1].lostop, -0.5f) << "the bone's limits";
    EXPECT_EQ(motor->limot[1].histop, 0.5f);
    // "Spine" turned a quarter about its own x axis and lifted.
    const CMatrix quarter{1, 0, 0, 0, 0, -1, 0, 1, 0};
    float r[12];
    // This turn must not show up in the stops. If the angles were taken from the bodies, one axis
    // would read a quarter turn instead of 0.
    matrixToOdeRotation(quarter, r);
    BodySetRotation(sim->bones[1]->body, r);
    BodySetPosition(sim->bones[1]->body, 1.5f, 0.25f, 0.0f);
    // The 1 asks for the lock to the pose; the other tests pass 0 there.
    sim->process(0.0f, &rig.instance, nullptr, &at, &kFacing, 1, 0);
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(motor->limot[axis].lostop, motor->limot[axis].histop) << axis;
        EXPECT_FLOAT_EQ(motor->limot[axis].stopErp, 0.1f);
        EXPECT_FLOAT_EQ(motor->limot[axis].stopCfm, 0.1f);
    }
    // The angles measured on the posed bones: the animation's straight chain.
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(motor->limot[axis].lostop, 0.0f, 1e-5f) << axis;
    EXPECT_NEAR(bodyAt(1).y, 0.25f, 1e-6f) << "put back";
}

// These setters reach all bones, the kinematic hand included, although it is not simulated.
TEST_F(SoftBody, GravityActorAndContactReachEveryBone) {
    sim->setGravityEnable(0);
    for (int i = 0; i < sim->boneCount; ++i) EXPECT_EQ(sim->bones[i]->body->gravityScale, 0.0f) << i;
    sim->setGravityEnable(1);
    EXPECT_EQ(sim->bones[6]->body->gravityScale, 1.0f);
    CActor actor;
    sim->setActor(&actor);
    EXPECT_EQ(GeomGetActor(sim->bones[5]->geom), &actor);
    EXPECT_EQ(sim->bones[5]->body->actor, &actor);
    int context = 0;
    // A lambda without captures turns into a plain function pointer. Anything the callback needs
    // has to come through the context pointer, which each body carries.
    sim->setNotifyContactCallback([](void*, const dxJointContactGroup*) {}, &context);
    EXPECT_EQ(sim->bones[4]->body->notifyContext, &context);
    // After a reset the bone objects remain but their physics pointers are null, so the rag-doll
    // has to be set up again before use.
    sim->reset();
    EXPECT_EQ(sim->bones[4]->body, nullptr) << "reset destroys the physics";
    EXPECT_EQ(sim->handOfGodBall, nullptr);
}

// Two joints serve the hand, a ball and a hinge. process moves their world side to the target, and
// the solver then draws the attached body after it.
TEST_F(SoftBody, TheHandOfGodPullsItsJointToTheTarget) {
    const CVector at(0, 0, 0);
    start(at);
    // The owner hangs a bone from the hand.
    JointAttach(sim->handOfGodBall, sim->bones[1]->body, nullptr);
    JointAttach(sim->handOfGodHinge, sim->bones[1]->body, nullptr);
    sim->handOfGodTarget = CVector(3, 4, 5);
    sim->handOfGodMode = 2;
    sim->process(0.0f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    const dxJointBall* ball = static_cast<const dxJointBall*>(sim->handOfGodBall);
    // The body is the joint's first and the world its second, so anchor2 is the world side, the
    // one that is moved.
    EXPECT_EQ(ball->anchor2[0], 3.0f);
    EXPECT_EQ(ball->anchor2[1], 4.0f);
    EXPECT_EQ(ball->anchor2[2], 5.0f);
    const dxJointHinge* hinge = static_cast<const dxJointHinge*>(sim->handOfGodHinge);
    EXPECT_EQ(hinge->anchor2[0], 0.0f) << "mode 2 leaves the hinge";
    // Mode 1 moves the hinge along with the ball.
    sim->handOfGodMode = 1;
    sim->process(0.0f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    EXPECT_EQ(hinge->anchor2[1], 4.0f);
    // Detaches both joints but does not destroy them, so the hand can take hold again.
    sim->releaseHandOfGod();
    EXPECT_EQ(sim->handOfGodMode, 0);
    EXPECT_EQ(JointGetBody(sim->handOfGodBall, 0), nullptr);
    EXPECT_EQ(JointGetBody(sim->handOfGodHinge, 0), nullptr);
}

// getDelta does two things: it returns the offset from the origin to the ground point under the
// root, and it subtracts that offset from the stored positions of the bones. Calling it twice
// would therefore not give the same answer.
TEST_F(SoftBody, TheStartOffsetPutsTheRootOnTheGroundAndIsZeroWhileTweening) {
    start(CVector(0, 0, 0));
    sim->bones[0]->bodyPosition = CVector(1.0f, 2.0f, 3.0f);
    sim->bones[4]->bodyPosition = CVector(5.0f, 5.0f, 5.0f);
    const CVector d = sim->getDelta();
    // Half the root's 0.6 ft width below its centre.
    EXPECT_EQ(d.x, 1.0f);
    // Height 2.0 less half the width, 0.3, is 1.7. Bone 4 moves by the same offset: 5.0 - 1.7 =
    // 3.3 in y and 5.0 - 1.0 = 4.0 in x.
    EXPECT_FLOAT_EQ(d.y, 1.7f);
    EXPECT_EQ(d.z, 3.0f);
    EXPECT_FLOAT_EQ(sim->bones[4]->bodyPosition.y, 3.3f);
    EXPECT_EQ(sim->bones[4]->bodyPosition.x, 4.0f);

    const float heading = sim->tweenToAnimation(0, 0.0f, 0.5f);
    EXPECT_NEAR(heading, 0.0f, 1e-6f);
    EXPECT_TRUE(sim->isTweeningActive());
    // Tweening gives up the placement, so the next start places the bodies on the model again.
    EXPECT_EQ(sim->positioned, 0);
    const CVector before = sim->bones[4]->bodyPosition;
    const CVector none = sim->getDelta();
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.y, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    EXPECT_EQ(sim->bones[4]->bodyPosition.y, before.y) << "no bone moves";
}

// During the tween the rag-doll still counts as active, but its bodies and geoms are already
// disabled; the model is led by the blend, not by physics.
TEST_F(SoftBody, TweeningHoldsTheBodiesAndStopsTheRagdollAtItsEnd) {
    const CVector at(0, 0, 0);
    start(at);
    // Half a second towards animation 1. The two steps below end at 0.49 s and 0.51 s, one on each
    // side of it.
    sim->tweenToAnimation(1, 0.0f, 0.5f);
    sim->process(0.49f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    EXPECT_TRUE(sim->isTweeningActive());
    EXPECT_TRUE(sim->isSBSActive());
    EXPECT_FALSE(BodyIsEnabled(sim->bones[1]->body));
    EXPECT_FALSE(GeomIsEnabled(sim->bones[1]->geom));
    sim->process(0.02f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    EXPECT_FALSE(sim->isTweeningActive());
    EXPECT_FALSE(sim->isSBSActive());
    EXPECT_EQ(rig.instance.channels[0].animation, 1) << "back to the animation";
}

// The push is an acceleration: each force is scaled by the body's mass, so light and heavy bones
// set off alike. With 2 per step and 30 steps a second the factor is 60.
TEST_F(SoftBody, APushGoesToEveryBodyOrToTheBoneNearestTheImpact) {
    SimRateScope rate;
    CVector at(0, 0, 0);
    CVector push(0, 0, 2); // body axes: forward; times 30 steps a second
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &at, &kFacing, &push, nullptr, 0));
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(sim->bones[i]->body->force[2], 60.0f * BodyGetMassValue(sim->bones[i]->body)) << i;
    sim->stopSBS();

    // At a point nearest "Head" (bone 3): it takes the push there; its joint
    // partners "Neck" and "UpperArm" share it by 7 bones / (2 + 1).
    for (int i = 0; i < sim->boneCount; ++i) BodySetForce(sim->bones[i]->body, 0.0f, 0.0f, 0.0f);
    BodySetPosition(sim->bones[0]->body, 0.0f, 50.0f, 0.0f); // re-placed by the far start
    CVector point(3.4f, 0.0f, 0.0f);
    CVector far(10, 0, 0);
    // The point moves with the far start to x = 13.4. The body centres of Neck, Head and UpperArm
    // are at 12.5, 13.5 and 14.5, so Head is nearest at 0.1 ft.
    point.x += 10.0f;
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &far, &kFacing, &push, &point, 0));
    const float m3 = BodyGetMassValue(sim->bones[3]->body);
    EXPECT_FLOAT_EQ(sim->bones[3]->body->force[2], 60.0f * m3);
    EXPECT_FLOAT_EQ(sim->bones[2]->body->force[2],
                    60.0f * BodyGetMassValue(sim->bones[2]->body) * (7.0f / 3.0f));
    EXPECT_FLOAT_EQ(sim->bones[4]->body->force[2],
                    60.0f * BodyGetMassValue(sim->bones[4]->body) * (7.0f / 3.0f));
    // Bones that share no joint with the one hit get nothing, so the impact spreads only through
    // the joints and the solver.
    EXPECT_EQ(sim->bones[1]->body->force[2], 0.0f);
    EXPECT_EQ(sim->bones[5]->body->force[2], 0.0f);
    sim->stopSBS();

    // Halfway between "Neck" and "Head" the first of them takes it; its
    // partners are "Spine", "Head" and, through the link, "Pelvis".
    for (int i = 0; i < sim->boneCount; ++i) BodySetForce(sim->bones[i]->body, 0.0f, 0.0f, 0.0f);
    // Both centres, 12.5 and 13.5, are half a foot away; on a tie the lower index wins.
    CVector between(13.0f, 0.0f, 0.0f);
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &far, &kFacing, &push, &between, 0));
    EXPECT_FLOAT_EQ(sim->bones[2]->body->force[2], 60.0f * BodyGetMassValue(sim->bones[2]->body));
    // Three partners this time, so the factor is 7 / (3 + 1) = 1.75. Pelvis counts although only a
    // link, not its place in the chain, joins it to Neck.
    for (const int partner : {0, 1, 3})
        EXPECT_FLOAT_EQ(sim->bones[partner]->body->force[2],
                        60.0f * BodyGetMassValue(sim->bones[partner]->body) * (7.0f / 4.0f))
            << partner;
    EXPECT_EQ(sim->bones[4]->body->force[2], 0.0f);
}

// With no ground and no hold all bodies fall alike, so any difference in height between them, or
// any gap in a joint, would come from the joints themselves.
TEST(SoftBodyFall, AFallingRagdollKeepsItsJointsAndTheModelFollows) {
    RagdollRig rig;
    auto sim = testsupport::makeRagdoll();
    // Has to be cleared before the start, which would otherwise hang Forearm from the world.
    sim->bones[6]->kinematic = 0; // nothing holds it up
    sim = rig.setUp(std::move(sim));
    WorldSetGravity(rig.world, 0.0f, -32.0f, 0.0f);
    const CVector at(0, 100, 0);
    CVector start = at;
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &start, &kFacing, nullptr, nullptr, 0));
    const int steps = 30;
    for (int i = 0; i < steps; ++i) {
        // The world steps first, so that process copies this step's positions to the model and not
        // those of the step before.
        WorldStepFast1(rig.world, kDt, 10);
        sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    }
    // Free fall by semi-implicit steps: 32 h^2 n(n+1)/2 feet.
    const float fallen = 32.0f * kDt * kDt * steps * (steps + 1) / 2.0f;
    for (int i = 0; i < sim->boneCount; ++i) {
        const float* p = BodyGetPosition(sim->bones[i]->body);
        EXPECT_NEAR(p[1], 100.0f - fallen, 0.05f) << i;
    }
    // The joints hold: every ball, hinge and universal joint's two anchors meet.
    float a[4], b[4];
    // Both calls give the joint's anchor in world space, one as carried by each of its two bodies.
    // The distance between them is the error the solver has left.
    JointGetBallAnchor(sim->bones[1]->joint, a);
    JointGetBallAnchor2(sim->bones[1]->joint, b);
    EXPECT_NEAR(a[1], b[1], 0.01f);
    JointGetHingeAnchor(sim->bones[2]->joint, a);
    JointGetHingeAnchor2(sim->bones[2]->joint, b);
    EXPECT_NEAR(a[1], b[1], 0.01f);
    JointGetUniversalAnchor(sim->bones[3]->joint, a);
    JointGetUniversalAnchor2(sim->bones[3]->joint, b);
    EXPECT_NEAR(a[0], b[0], 0.01f);
    // The character stays at 100 ft: its model's bones sink below it.
    EXPECT_NEAR(rig.instance.getOneMatrix(3).m[13], -fallen, 0.05f);
    EXPECT_NEAR(rig.instance.getOneMatrix(3).m[12], 3.0f, 0.05f);
}

// A regression guard over the whole path of start, push, solver and process. It does not say which
// result is right, only that the state after 60 steps is still the recorded one.
TEST(SoftBodyGolden, ARagdollPushedWhileFallingHashesToTheRecordedState) {
    RagdollRig rig;
    SimRateScope rate;
    auto sim = testsupport::makeRagdoll();
    sim->bones[6]->kinematic = 0;
    sim = rig.setUp(std::move(sim));
    WorldSetGravity(rig.world, 0.0f, -32.0f, 0.0f);
    const CVector at(0, 50, 0);
    CVector start = at;
    CVector push(0.0f, 0.5f, 1.0f);
    CVector point(3.2f, 50.1f, 0.0f);
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &start, &kFacing, &push, &point, 0));
    for (int i = 0; i < 60; ++i) {
        WorldStepFast1(rig.world, kDt, 10);
        sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
    }
    const float rootY = BodyGetPosition(sim->bones[0]->body)[1];
    // Checked before the hash, so that a simulation that blew up or never fell fails with a clear
    // reason and not just with a different number.
    EXPECT_TRUE(std::isfinite(rootY));
    EXPECT_LT(rootY, 0.0f) << "two seconds of falling";
    // Positions and orientations in 1/1024ths: the same in every build.
    uint64_t h = testsupport::kFnvOffsetBasis;
    // Values are rounded to whole 1/1024ths before hashing, 0.5 becoming 512, so tiny differences
    // in the last float digits vanish. The order of the calls is part of the hash.
    const auto mix = [&h](const float* v, int n) {
        for (int i = 0; i < n; ++i) {
            const int64_t q = std::llround(static_cast<double>(v[i]) * 1024.0);
            h = testsupport::fnv1a(h, &q, sizeof q);
        }
    };
    for (int i = 0; i < sim->boneCount; ++i) {
        mix(BodyGetPosition(sim->bones[i]->body), 3);
        // All twelve floats of the 3x4 rotation go in, the unused fourth column included.
        mix(BodyGetRotation(sim->bones[i]->body), 12);
    }
    // A deliberate change to the solver or to the rig's data changes this number too; the failure
    // message prints the new one in hex.
    EXPECT_EQ(h, 0xbb94f9f0b36cdccdull) << std::hex << "0x" << h;
}

// For a zero depth, set-up fills in the bone's length and also replaces the body offset with half
// that length along z, whatever the data said.
TEST(SoftBodyPose, ABoneWithoutADepthLiesAlongItsZAxisForItsLength) {
    RagdollRig rig;
    auto sim = testsupport::makeRagdoll();
    sim->bones[1]->size[2] = 0.0f;
    // Given along x on purpose, so that the check for 0 below shows it was overwritten.
    sim->bones[1]->bodyOffset = CVector(0.5f, 0.0f, 0.0f);
    sim = rig.setUp(std::move(sim));
    CVector at(0, 0, 0);
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &at, &kFacing, nullptr, nullptr, 0));
    const CSoftBodyBone* b = sim->bones[1];
    EXPECT_EQ(b->size[2], 1.0f);
    EXPECT_EQ(b->bodyOffset.x, 0.0f);
    EXPECT_EQ(b->bodyOffset.z, 0.5f);
    const float* p = BodyGetPosition(b->body);
    EXPECT_NEAR(p[0], 1.0f, 1e-5f) << "at the bone's origin across";
    EXPECT_NEAR(p[2], 0.5f, 1e-5f) << "half its length along z";
}

TEST_F(SoftBody, TheMassCountsAllBonesOrOnlyTheMovingOnes) {
    float all = 0.0f;
    // Bones weigh 10 to 16 pounds, 91 in all. Each is converted before adding, as getMass must do.
    for (int i = 0; i < 7; ++i) all += CPhysics::convertLbsToMass(10.0f + static_cast<float>(i));
    EXPECT_FLOAT_EQ(sim->getMass(true), all);
    EXPECT_EQ(sim->getMass(false), 0.0f) << "nothing moves before the start";
    start(CVector(0, 0, 0));
    // The kinematic hand is not simulated.
    EXPECT_FLOAT_EQ(sim->getMass(false), all - CPhysics::convertLbsToMass(16.0f));
}

// Stopping clears the timers, the hand and the placement together, so the next start begins as if
// it were the first.
TEST_F(SoftBody, StoppingDisablesEverythingAndForgetsThePlacement) {
    start(CVector(0, 0, 0));
    sim->handOfGodMode = 1;
    sim->stopSBS();
    EXPECT_FALSE(sim->isSBSActive());
    EXPECT_EQ(sim->positioned, 0);
    EXPECT_EQ(sim->restTimer, 0.0f);
    EXPECT_EQ(sim->handOfGodMode, 0);
    EXPECT_FALSE(BodyIsEnabled(sim->bones[2]->body));
    EXPECT_FALSE(GeomIsEnabled(sim->bones[2]->geom));
    // With this flag only the bodies are put to sleep; the geoms stay enabled and can still be
    // hit.
    sim->keepGeomsWhenStopped = 1;
    start(CVector(0, 0, 0));
    sim->stopSBS();
    EXPECT_TRUE(GeomIsEnabled(sim->bones[2]->geom));
}

TEST_F(SoftBody, DataTheJointsCannotServeIsFatal) {
    // Each death statement runs in its own child process, so its changes to the bones are gone for
    // the next one, which begins again from the fixture's rag-doll.
    EXPECT_DEATH(
        {
            sim->bones[2]->hingeAxis = 2;
            start(CVector(0, 0, 0));
        },
        "Unknown hinge axis : 2");
    // The hinge's axis is valid again here, so this start gets past the axis check and fails on
    // the kinematic bone instead.
    EXPECT_DEATH(
        {
            // A kinematic bone hanging from its parent by a hinge.
            sim->bones[2]->kinematic = 1;
            start(CVector(0, 0, 0));
        },
        "CSoftBodySim::startSBS - Don't know what to do");
    // Here the start itself succeeds and the error comes only from process, which has to move the
    // world side of a kinematic bone's joint each step.
    EXPECT_DEATH(
        {
            // A kinematic root with a hinge has no world side to move.
            sim->bones[0]->kinematic = 1;
            JointDestroy(sim->bones[0]->joint);
            sim->bones[0]->joint = JointCreateHinge(rig.world, nullptr);
            start(CVector(0, 0, 0));
            const CVector at(0, 0, 0);
            sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
        },
        "CSoftBodyBone::process - Don't know what to do");
}

TEST(SoftBodyHold, BodiesHungFromTheWorldStayWhereTheyStartWithoutGravity) {
    // A kinematic "Hand" holds "Forearm", and a root below the skeleton's
    // root ("Spine", its centre half a foot along it) hangs from "Pelvis":
    // neither may be dragged when the start joins it to the world.
    RagdollRig rig;
    const struct {
        bool rootBelowSkeletonRoot;
        int bone; // the body watched
    } cases[] = {{false, 5}, {true, 0}};
    for (const auto& k : cases) {
        std::unique_ptr<CSoftBodySim> sim;
        if (k.rootBelowSkeletonRoot) {
            // With Spine as simulated root, its parent Pelvis exists only in the skeleton, so the
            // start has to hang it from the world. Its centre is at 1 + 0.5 = 1.5 ft; Forearm's in
            // the other row is at 5 + 0.5 = 5.5 ft.
            sim = std::make_unique<CSoftBodySim>();
            for (const char* name : {"Spine", "Neck"}) {
                CSoftBodyBone* b = testsupport::addRagdollBone(*sim, name);
                b->offset = CVector(1, 0, 0);
                b->bodyOffset = CVector(0.5f, 0, 0);
            }
        } else {
            sim = testsupport::makeRagdoll();
        }
        sim = rig.setUp(std::move(sim));
        CVector at(0, 0, 0);
        ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &at, &kFacing, nullptr, nullptr, 0));
        const float* p = BodyGetPosition(sim->bones[k.bone]->body);
        // p points into the body and follows it, so the starting value is copied before the steps.
        // The checks after the loop read p again for the final place.
        const float x = p[0];
        EXPECT_EQ(x, k.rootBelowSkeletonRoot ? 1.5f : 5.5f);
        for (int i = 0; i < 30; ++i) {
            WorldStepFast1(rig.world, kDt, 10);
            sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
        }
        // Nothing pulls on the bodies, so a drift could only come from a joint attached with its
        // anchors apart, which the solver would then close by dragging the body.
        EXPECT_NEAR(p[0], x, 0.01f) << k.bone;
        EXPECT_NEAR(p[1], 0.0f, 0.01f) << k.bone;
    }
}

TEST(SoftBodyRoot, WhenTheRootFollowsTheBodiesTheModelsRootBoneMovesWithTheRootBody) {
    RagdollRig rig;
    auto sim = std::make_unique<CSoftBodySim>();
    for (const char* name : {"Spine", "Neck"}) {
        CSoftBodyBone* b = testsupport::addRagdollBone(*sim, name);
        b->offset = CVector(1, 0, 0);
        b->bodyOffset = CVector(0.5f, 0, 0);
    }
    sim = rig.setUp(std::move(sim));
    const CVector at(0, 0, 0);
    CVector start = at;
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &start, &kFacing, nullptr, nullptr, 0));
    for (const int follows : {0, 1}) {
        // Switched off, the simulated root can leave the model's root bone behind; switched on,
        // the bones above the simulated root are carried along.
        sim->rootFollowsBodies = follows;
        // Set again for each row, so both settings are tried on the same lift of exactly one foot.
        BodySetPosition(sim->bones[0]->body, 1.5f, 1.0f, 0.0f); // "Spine" a foot up
        sim->process(0.0f, &rig.instance, nullptr, &at, &kFacing, 0, 0);
        // "Pelvis", bone 0 of the model, keeps its place half a foot behind
        // the root body's centre, or stays at the origin.
        EXPECT_NEAR(rig.instance.getOneMatrix(0).m[13], follows ? 1.0f : 0.0f, 1e-5f) << follows;
        EXPECT_NEAR(rig.instance.getOneMatrix(0).m[12], 0.0f, 1e-5f) << follows;
    }
}

TEST(SoftBodyRoot, ARootBelowTheSkeletonsRootHangsFromItsParentBone) {
    RagdollRig rig;
    auto sim = std::make_unique<CSoftBodySim>();
    for (const char* name : {"Spine", "Neck"})
        testsupport::addRagdollBone(*sim, name)->offset = CVector(1, 0, 0);
    sim = rig.setUp(std::move(sim));
    CVector at(0, 0, 0);
    ASSERT_TRUE(sim->startSBS(nullptr, &rig.instance, &at, &kFacing, nullptr, nullptr, 0));
    // The root's joint holds it to the world at "Pelvis", the origin.
    EXPECT_EQ(JointGetBody(sim->bones[0]->joint, 0), sim->bones[0]->body);
    EXPECT_EQ(JointGetBody(sim->bones[0]->joint, 1), nullptr);
    const dxJointBall* ball = static_cast<const dxJointBall*>(sim->bones[0]->joint);
    // The world anchor lies at the parent bone's origin, not at the body's centre, so the root can
    // swing about Pelvis as it would with a simulated parent.
    EXPECT_EQ(ball->anchor2[0], 0.0f);
    // A slider root cannot hang so.
    EXPECT_DEATH(
        {
            sim->stopSBS();
            JointDestroy(sim->bones[0]->joint);
            sim->bones[0]->joint = JointCreateSlider(rig.world, nullptr);
            sim->startSBS(nullptr, &rig.instance, &at, &kFacing, nullptr, nullptr, 0);
        },
        "CSoftBodySim::startSBS - Don't know what to do");
    // The start above ran in a child process only, so here the rag-doll is still active with its
    // ball joint. The joint is swapped while it runs, and process meets a root hinge it cannot
    // move.
    EXPECT_DEATH(
        {
            JointDestroy(sim->bones[0]->joint);
            sim->bones[0]->joint = JointCreateHinge(rig.world, nullptr);
            sim->process(kDt, &rig.instance, nullptr, &at, &kFacing, 0, 0);
        },
        "CSoftBodySim::process - Don't know what to do");
}

} // namespace
} // namespace physics_softbody_test
