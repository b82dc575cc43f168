// Drifters: along a path and back, freed by another actor but not by the
// world, pitch and bank relaxing toward level, and a path without keys
// counting as no path.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "actors/campath.h"
#include "collision/geomutil.h"
#include "core/strlist.h"
#include "fish/drifter.h"
#include "physics/joint.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/model.h"
#include "tests/support/prop_rig.h"
#include "tests/support/spline_paths.h"

namespace fish_drifter_test {
namespace {

// The cache key of the box model. The fixture and the drifter's model instance have to use the
// same name.
constexpr const char* kLog = "drifter_test_log.smf";

// Plays the other actor in an impact. The world is represented by a null otherActor instead.
class CShoreStandIn : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CShoreStandIn::registryEntry("CShoreStandIn", nullptr, nullptr, 1, &CActor::registryEntry,
                                              sizeof(CShoreStandIn));

class Drifter : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerPropClasses();
        // The box is 6 long, 1 high and 1 wide, centred on the origin. Its half height of 0.5 is
        // where the expected waterline comes from.
        ASSERT_TRUE(testsupport::cacheBoxModel(kLog, {-3, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, true));
        // Held in an optional so that it is built only after the classes are registered and the
        // model is cached.
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
        const CVector origin(0, 0, 0);
        pathActor.setPos(&origin, nullptr);
    }
    void TearDown() override {
        // The drifter has to go before the lake it was set up in.
        drifter.reset();
        lake.reset();
    }
    // A path of two keys ten path seconds apart, from (0, 0, 50) to (10, 0, 50).
    void giveTwoKeys() {
        // The path covers 10 ft in 10 path seconds, so x equals the path time s, and the tests can
        // read one from the other.
        testsupport::setPathKeys(pathActor, {{CVector(0, 0, 50), 10.0f}, {CVector(10, 0, 50)}});
    }
    // Replaces the current drifter, so a reference from an earlier call is no longer valid. Setup
    // settles whether there is a path to follow, so the path's keys must be set before calling
    // this.
    CDrifter& makeDrifter(bool withPath) {
        drifter.reset();
        // The last drifter's model leaves the cache with it.
        if (!CModelCache::findByName(kLog)) {
            EXPECT_TRUE(testsupport::cacheBoxModel(kLog, {-3, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, true));
        }
        drifter.emplace();
        std::strcpy(drifter->name, "Drifter1");
        drifter->modelInstance.setModelName(kLog);
        // The handle has to be in place before setup, which fills in the path pointer from it.
        if (withPath) drifter->hPathActor = CEntityHandle<CActor>(&pathActor);
        const CVector at(0, 0, 50);
        drifter->setPos(&at, nullptr);
        EXPECT_TRUE(drifter->setup(error, warnings)) << error.c_str();
        return *drifter;
    }
    // True while both motors are attached to the drifter's body. Freeing it detaches them, and the
    // joints then report a null body.
    bool motorsHoldTheBody() const {
        return JointGetBody(drifter->linearMotor, 0) == drifter->body &&
               JointGetBody(drifter->angularMotor, 0) == drifter->body;
    }
    std::optional<testsupport::CPropLake> lake;
    CCameraPathActor pathActor;
    std::optional<CDrifter> drifter;
    DynamicString error;
    CStrList warnings;
};

TEST_F(Drifter, SetUpFloatsItLevelOnAHeavyHullHalfItsHeightDown) {
    giveTwoKeys();
    CDrifter& d = makeDrifter(true);
    EXPECT_EQ(d.geomType, eGeomTypeFirstCollisionPart);
    EXPECT_EQ(d.buoyData.enabled, 1);
    EXPECT_EQ(d.buoyData.side, 0);
    // Half the height of the 1 ft box, below its origin.
    EXPECT_FLOAT_EQ(d.buoyData.waterline, -0.5f);
    EXPECT_FLOAT_EQ(d.weightLBS, 150000.0f);
    EXPECT_NE(d.odeCollideFlags & 1u, 0u);
    EXPECT_EQ(d.path, &pathActor);
    EXPECT_FALSE(d.freeDrifting);
    ASSERT_NE(d.linearMotor, nullptr);
    ASSERT_NE(d.angularMotor, nullptr);
    EXPECT_TRUE(motorsHoldTheBody());
}

TEST_F(Drifter, ItGoesAlongThePathAndComesBack) {
    giveTwoKeys();
    CDrifter& d = makeDrifter(true);
    // Half-second frames add up exactly: the end after 10 s, the start after 20.
    for (int frame = 0; frame < 19; ++frame) d.process(0.5f);
    EXPECT_FLOAT_EQ(d.s, 9.5f);
    EXPECT_EQ(d.direction, 1.0f);
    // The path is followed between its keys.
    EXPECT_EQ(d.lastTarget, CVector(9.5f, 0, 50));
    // The twentieth half-second frame reaches s = 10, the last key, where the direction turns at
    // once.
    d.process(0.5f);
    EXPECT_EQ(d.s, 10.0f);
    EXPECT_EQ(d.direction, -1.0f);
    EXPECT_EQ(d.lastTarget, CVector(10, 0, 50));
    // Twenty more frames bring s from 10 back to 0, and the direction turns forward again.
    for (int frame = 0; frame < 20; ++frame) d.process(0.5f);
    EXPECT_EQ(d.s, 0.0f);
    EXPECT_EQ(d.direction, 1.0f);
    // The motors are asked for the rate that reaches the key in one game frame.
    d.s = 9.5f;
    d.process(0.5f);
    const float frame = 1.0f / 30.0f;
    // The rate is the remaining distance over a fixed 1/30 s, not over the 0.5 s passed to
    // process. From x = 0, for example, it would be 10 * 30 = 300.
    EXPECT_NEAR(static_cast<dxJointLMotor*>(d.linearMotor)->limot[0].vel, (10.0f - d.pos.get().x) / frame,
                1e-2f);
}

TEST_F(Drifter, AnotherActorFreesItAndTheShoreDoesNot) {
    giveTwoKeys();
    CDrifter& d = makeDrifter(true);
    SImpactInfo world{};
    // A null other actor means the world was hit, and that must leave the drifter on its path.
    world.otherActor = nullptr;
    d.impactNotify(world);
    EXPECT_FALSE(d.freeDrifting);
    EXPECT_TRUE(motorsHoldTheBody());
    CShoreStandIn boat;
    SImpactInfo hit{};
    hit.otherActor = &boat;
    d.impactNotify(hit);
    EXPECT_TRUE(d.freeDrifting);
    // The motors still exist after the release but no longer hold a body.
    EXPECT_EQ(JointGetBody(d.linearMotor, 0), nullptr);
    EXPECT_EQ(JointGetBody(d.angularMotor, 0), nullptr);
    // Free for good: the path is no longer followed.
    const float s = d.s;
    d.process(0.5f);
    EXPECT_EQ(d.s, s);
}

TEST_F(Drifter, WithoutAPathOrWithAPathOfNoKeysItDriftsFreelyFromTheStart) {
    for (bool withPath : {false, true}) {
        // With no keys, the second pass has a path actor that must be treated just like having
        // none.
        pathActor.setKeyCount(0);
        CDrifter& d = makeDrifter(withPath);
        EXPECT_TRUE(d.freeDrifting) << withPath;
        EXPECT_FALSE(d.hasPath());
        d.process(0.5f);
        // Called directly as well, since it too must leave a drifter without a path where it is.
        d.positionDrifter(1);
        EXPECT_EQ(d.s, 0.0f);
        EXPECT_EQ(d.pos.get(), CVector(0, 0, 50)) << "nothing moves it along a path";
    }
}

TEST_F(Drifter, PitchAndBankRelaxTowardLevelAFrameAtATime) {
    // No path is needed: the levelling also works on a drifter that floats freely.
    CDrifter& d = makeDrifter(false);
    const CEulerAngles tilted(0.12f, 0.5f, -0.08f);
    d.setPosEulerAngles(nullptr, &tilted);
    // Each frame takes 0.05 off the angle and stops at zero without overshooting. Pitch goes 0.12,
    // 0.07, 0.02, 0, and bank goes -0.08, -0.03, 0, where the last step is cut short.
    const float pitches[] = {0.07f, 0.02f, 0.0f};
    const float banks[] = {-0.03f, 0.0f, 0.0f};
    for (int frame = 0; frame < 3; ++frame) {
        d.process(1.0f / 30.0f);
        EXPECT_NEAR(d.orient.get().pitch, pitches[frame], 1e-5f) << frame;
        EXPECT_NEAR(d.orient.get().bank, banks[frame], 1e-5f) << frame;
        EXPECT_NEAR(d.orient.get().heading, 0.5f, 1e-5f) << "the heading stays";
    }
}

} // namespace
} // namespace fish_drifter_test
