// The box actor: set-up and its failures, the body and actor following each
// other, buoyancy (upright corners, flipped), the contact scan and the query
// kinds it answers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "actors/boxactor.h"
#include "collision/collide_main.h"
#include "collision/geomutil.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "particles/particle_fx.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "sdk/host.h"
#include "tests/support/prop_rig.h"
#include "tests/support/pyl_effects.h"
#include "tools/formats/physics_scene.h"

namespace {

constexpr const char* kCrate = "boxactor_crate.smf";
constexpr const char* kBareCrate = "boxactor_bare.smf";

// A box actor that keeps the impacts it is told of.
class CRecordingBox : public CBoxActor {
public:
    void impactNotify(const SImpactInfo& impact) override {
        impacts.push_back(impact);
        CBoxActor::impactNotify(impact);
    }
    std::vector<SImpactInfo> impacts;
};

class BoxActor : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerPropClasses();
        ASSERT_TRUE(testsupport::cacheBoxModel(kCrate, {-1, -1, -1}, {1, 1, 1}, true));
        ASSERT_TRUE(testsupport::cacheBoxModel(kBareCrate, {-1, -1, -1}, {1, 1, 1}, false));
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
    }
    void TearDown() override {
        for (CBoxActor* b : made) delete b;
        made.clear();
        lake.reset();
    }
    template <typename T = CBoxActor>
    T* makeBox(const CVector& at, int geomType = eGeomTypeBox, const char* model = kCrate) {
        T* b = new T;
        made.push_back(b);
        std::strcpy(b->name, "Crate");
        b->modelInstance.setModelName(model);
        b->geomType = geomType;
        b->setPos(&at, nullptr);
        return b;
    }
    bool setup(CBoxActor* b) {
        error = "";
        return b->setup(error, warnings);
    }
    std::optional<testsupport::CPropLake> lake;
    std::vector<CBoxActor*> made;
    DynamicString error;
    CStrList warnings;
};

TEST_F(BoxActor, SetUpBuildsASleepingBodyAtTheCentreOfMassWithItsGeoms) {
    CBoxActor* b = makeBox(CVector(0, 5, 50));
    ASSERT_TRUE(setup(b)) << error.c_str();
    ASSERT_NE(b->body, nullptr);
    ASSERT_NE(b->geomContainer, nullptr);
    EXPECT_FALSE(BodyIsEnabled(b->body));
    EXPECT_FALSE(GeomIsEnabled(b->geomContainer->getSingleGeom()));
    EXPECT_EQ(b->odeCollideFlags, 0x50D6u | 0x45000u);
    EXPECT_EQ(b->geomContainer->getSingleGeom()->collideBits, 0x50D6u | 0x45000u);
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
    EXPECT_NE(error.c_str()[0], 0);
    // Geoms from named collision parts: a model without any builds none.
    CBoxActor* bare = makeBox(CVector(0, 5, 50), eGeomTypeCollisionParts, kBareCrate);
    EXPECT_FALSE(setup(bare));
    EXPECT_STREQ(error.c_str(), "Must have at least one geom");
    CBoxActor* parts = makeBox(CVector(0, 5, 60), eGeomTypeCollisionParts);
    ASSERT_TRUE(setup(parts)) << error.c_str();
    EXPECT_EQ(parts->geomContainer->getGeomCount(), 1) << "the crate's one part, \"crate_box\"";
}

TEST_F(BoxActor, AskingForACollisionMeshOfAModelWithoutOneIsFatal) {
    CBoxActor* b = makeBox(CVector(0, 5, 50), eGeomTypeFirstCollisionPart, kBareCrate);
    EXPECT_EXIT(
        setup(b), testing::ExitedWithCode(host::kExitFatal),
        testing::HasSubstr(
            "CBoxActor::setMyBoundingBox 'Crate' - You asked for a collision mesh but didn't give me one"));
}

TEST_F(BoxActor, TheActorFollowsItsBodyAndALostBodyIsPutToSleep) {
    CBoxActor* b = makeBox(CVector(0, 5, 50), eGeomTypeFirstCollisionPart);
    ASSERT_TRUE(setup(b)) << error.c_str();
    b->startProcessing();
    BodySetPosition(b->body, 3, 4, 60);
    b->simUpdate();
    EXPECT_EQ(b->pos.get(), CVector(3, 4, 60) - b->cog);
    // Placing the actor places the body at its centre of mass.
    const CVector at(1, 2, 3);
    b->setPos(&at, nullptr);
    const float* p = BodyGetPosition(b->body);
    EXPECT_FLOAT_EQ(p[1], 2.0f + b->cog.y);
    BodySetPosition(b->body, 0, -1001, 0);
    b->simUpdate();
    EXPECT_FALSE(BodyIsEnabled(b->body));
    EXPECT_FALSE(GeomIsEnabled(b->geomContainer->getSingleGeom()));
}

TEST_F(BoxActor, BuoyancyIsASpringBelowTheWaterlineAndNothingAtOrAboveIt) {
    CBoxActor* b = makeBox(CVector(0, -1, 50));
    b->buoyData.enabled = 1;
    ASSERT_TRUE(setup(b)) << error.c_str();
    const float m = BodyGetMassValue(b->body);
    CVector f, t;
    b->calculateBuoyantFM(f, t);
    EXPECT_FLOAT_EQ(f.y, 64.0f * m) << "1 ft deep: the spring's stiffness of 64 m per foot";
    // Deeper than the stretch limit of 1.5 ft pushes no harder.
    const CVector deep(0, -4, 50);
    b->setPos(&deep, nullptr);
    b->calculateBuoyantFM(f, t);
    EXPECT_FLOAT_EQ(f.y, 96.0f * m);
    // Moving drags against the motion: 0.01 m |v|^2.
    BodySetLinearVel(b->body, 2, 0, 0);
    b->calculateBuoyantFM(f, t);
    EXPECT_FLOAT_EQ(f.x, -0.04f * m);
    BodySetLinearVel(b->body, 0, 0, 0);
    for (float y : {0.0f, 2.0f}) {
        const CVector at(0, y, 50);
        b->setPos(&at, nullptr);
        b->calculateBuoyantFM(f, t);
        EXPECT_EQ(f, CVector(0, 0, 0)) << y;
        EXPECT_EQ(t, CVector(0, 0, 0)) << y;
    }
    b->buoyData.enabled = 0;
    b->setPos(&deep, nullptr);
    b->calculateBuoyantFM(f, t);
    EXPECT_EQ(f, CVector(0, 0, 0));
}

TEST_F(BoxActor, FloatingUprightTheCornersRightTheBoxAndPushTheOtherWayFlipped) {
    CBoxActor* b = makeBox(CVector(0, -0.5f, 50));
    b->buoyData.enabled = 1;
    b->buoyData.side = 1;
    ASSERT_TRUE(setup(b)) << error.c_str();
    const CVector at(0, -0.5f, 50);
    CVector f, tilted, flipped;
    const CEulerAngles lean(0.0f, 0.0f, 0.3f);
    b->setPosEulerAngles(&at, &lean);
    b->calculateBuoyantFM(f, tilted);
    // Banked about z, the deeper corners lift that side back up.
    EXPECT_LT(tilted.z * 0.3f, 0.0f) << tilted.z;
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
    b->impactPfxFilename = "fx_box_impact.pyl";
    ASSERT_TRUE(setup(b)) << error.c_str();
    b->startProcessing();
    CRecordingBox* other = makeBox<CRecordingBox>(CVector(0, 7, 50));
    ASSERT_TRUE(setup(other)) << error.c_str();
    other->startProcessing();
    dxGeom* mine = b->geomContainer->getSingleGeom();
    dxGeom* theirs = other->geomContainer->getSingleGeom();
    Contact contacts[3] = {};
    for (int i = 0; i < 3; ++i) {
        contacts[i].geom.pos[0] = 0.0f;
        contacts[i].geom.pos[1] = 6.0f;
        contacts[i].geom.pos[2] = 50.0f + i;
        contacts[i].geom.normal[1] = 1.0f;
    }
    auto group = [&]() {
        return physicstest::makeContactGroup(gPhysics->world, gPhysics->contactGroup, mine, theirs, b->body,
                                             other->body, contacts, 3);
    };
    b->nonImpactTimer = 1.0f;
    // Both moving the same way at 3 ft/s: 36 at the contact, the sum of the
    // two point velocities (not their difference, which is zero).
    BodySetLinearVel(b->body, 0, 3, 0);
    BodySetLinearVel(other->body, 0, 3, 0);
    CBoxActor::notifyContactFunc(b, group());
    ASSERT_EQ(b->impacts.size(), 1u);
    EXPECT_FLOAT_EQ(b->impacts[0].strength, 36.0f);
    EXPECT_EQ(b->impacts[0].position, CVector(0, 6, 50)) << "the first contact above 25";
    EXPECT_EQ(b->impacts[0].otherActor, other);
    EXPECT_EQ(b->impacts[0].otherLinearVelocity, CVector(0, 3, 0));
    EXPECT_EQ(b->nonImpactTimer, 0.0f) << "the effect restarted the quiet time";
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
        q.setupRay(CVector(0, 10, 50), CVector(0, 0, 50));
        q.purpose = c.purpose;
        EXPECT_EQ(b->collideWithMe(q), c.hits) << c.purpose << " " << c.obsType;
    }
    const char text[] = "thud";
    CInStreamMemory in(text, static_cast<int>(sizeof text - 1));
    EXPECT_TRUE(b->readPropertyText("impactSfxFilename", in, error)) << error.c_str();
    EXPECT_STREQ(b->impactSound.c_str(), "thud");
}

} // namespace
