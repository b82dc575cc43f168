// Buoys: the tether home inside and beyond the free drifting range, the drag,
// the effects following the heroes, the hot-spot marker's clamps; and the
// vehicle entry nodes the angler boards at.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "angler/buoy.h"
#include "angler/vehicle_entry_node.h"
#include "collision/geomutil.h"
#include "core/qestream_memory.h"
#include "core/reader_writer.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "particles/particle_fx.h"
#include "tests/support/pyl_effects.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/display_list.h"
#include "tests/support/prop_rig.h"

namespace angler_buoy_test {
namespace {

// The fixture caches a model under this name and each buoy asks for it by the same name, so both
// uses must stay in step.
constexpr const char* kBuoyModel = "buoy_test_buoy.smf";

// Gives the tests an actor to put in gHeroList; they use only its position. It has its own
// registry entry, parented to CActor's, so getClassType reports a distinct class.
class CHeroStandIn : public CActor {
public:
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static CEntityClassType registryEntry;
};
CEntityClassType CHeroStandIn::registryEntry("CHeroStandIn", nullptr, nullptr, 1, &CActor::registryEntry,
                                             sizeof(CHeroStandIn));

// Each test gets a fresh lake and an empty hero list, then builds its own buoy through makeBuoy.
// The buoy is declared after the lake, so even default destruction would remove it first.
class Buoy : public testing::Test {
protected:
    void SetUp() override {
        testsupport::registerPropClasses();
        // The classes and the model have to be in place before makeBuoy, whose setup call works on
        // a buoy that names this model.
        ASSERT_TRUE(testsupport::cacheBoxModel(kBuoyModel, {-1, -2, -1}, {1, 2, 1}, true));
        lake.emplace();
        ASSERT_TRUE(lake->loaded()) << lake->error();
        gHeroCount = 0;
        gHeroList[0] = gHeroList[1] = nullptr;
    }
    // The heroes are locals of the test bodies and are already destroyed by now, so the global
    // list must let go of them. The buoy goes before the lake it was set up in.
    void TearDown() override {
        gHeroCount = 0;
        gHeroList[0] = nullptr;
        buoy.reset();
        lake.reset();
    }
    // The marker flag and the position are set before setup, because setup picks the shape and
    // weight by the flag and leaves homePosition at the place the buoy then has. Failure is
    // reported with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns
    // a value.
    CBuoy& makeBuoy(bool hotSpot = false) {
        buoy.emplace();
        std::strcpy(buoy->name, "Buoy1");
        buoy->modelInstance.setModelName(kBuoyModel);
        buoy->setIsHotSpotMarker(hotSpot);
        buoy->setPos(&home, nullptr);
        EXPECT_TRUE(buoy->setup(error, warnings)) << error.c_str();
        return *buoy;
    }
    // The frame's external force on the body after one process.
    CVector pushAt(const CVector& where) {
        buoy->setPos(&where, nullptr);
        // Cleared so that the force read back comes from this one process call alone. The velocity
        // is left as it is, so on a moving body the result would include drag as well as the
        // tether.
        for (int i = 0; i < 3; ++i) buoy->body->externalForce[i] = 0.0f;
        buoy->process(1.0f / 30.0f);
        return CVector(buoy->body->externalForce[0], buoy->body->externalForce[1],
                       buoy->body->externalForce[2]);
    }
    const CVector home{0.0f, 0.0f, 50.0f};
    std::optional<testsupport::CPropLake> lake;
    std::optional<CBuoy> buoy;
    DynamicString error;
    CStrList warnings;
};

TEST_F(Buoy, ItFloatsUprightAsAHeavyCylinderRememberingWhereItWasPlaced) {
    CBuoy& b = makeBuoy();
    EXPECT_EQ(b.geomType, eGeomTypeCylinder);
    EXPECT_EQ(b.buoyData.enabled, 1);
    EXPECT_EQ(b.buoyData.side, 1);
    EXPECT_FLOAT_EQ(b.weightLBS, 3500.0f);
    // The cached model is a box, so the cylinder comes from the buoy's own choice of geomType.
    EXPECT_EQ(GeomGetClass(b.geomContainer->getSingleGeom()), kCylinderClass);
    EXPECT_TRUE(BodyIsEnabled(b.body)) << "a buoy floats from set-up on";
    EXPECT_EQ(b.homePosition, home);
    EXPECT_TRUE(b.isOfType("CBoxActor"));
}

TEST_F(Buoy, TheTetherPullsGentlyInsideTheRangeAndByTheSquaredDistanceBeyond) {
    makeBuoy();
    struct Case {
        float x;
        float pull; // x component of the force
    } cases[] = {
        {0.0f, 0.0f},                   // at home
        {2.0f, -0.1f},                  // inside 3.5 ft: 0.05 per foot
        {3.5f, -0.175f},                // exactly at the range: still the gentle pull
        {5.0f, -(25.0f - 3.5f * 3.5f)}, // beyond: |d|^2 - range^2 toward home
        {-10.0f, 100.0f - 3.5f * 3.5f},
    };
    // At 5 ft the pull is 25 - 12.25 = 12.75 toward home, and at -10 ft it is 100 - 12.25 = 87.75
    // the other way. At exactly 3.5 ft the squared formula would give 0, so the expected -0.175
    // shows that the boundary belongs to the gentle side.
    for (const Case& c : cases) {
        const CVector f = pushAt(home + CVector(c.x, 0.0f, 0.0f));
        EXPECT_NEAR(f.x, c.pull, 1e-4f) << c.x;
        EXPECT_EQ(f.y, 0.0f) << "the tether is horizontal";
    }
    // Height makes no difference.
    EXPECT_NEAR(pushAt(home + CVector(2.0f, -1.0f, 0.0f)).x, -0.1f, 1e-4f);
}

TEST_F(Buoy, ItsMotionIsDragged) {
    makeBuoy();
    // At home the tether pulls with nothing, which leaves drag as the only force to measure.
    buoy->setPos(&home, nullptr);
    BodySetLinearVel(buoy->body, 2.0f, -1.0f, 0.0f);
    for (int i = 0; i < 3; ++i) buoy->body->externalForce[i] = 0.0f;
    buoy->process(1.0f / 30.0f);
    // The drag is 0.15 per unit of speed against the motion: 2 gives -0.3 and -1 gives +0.15.
    // Unlike the tether, it acts vertically too.
    EXPECT_NEAR(buoy->body->externalForce[0], -0.3f, 1e-5f);
    EXPECT_NEAR(buoy->body->externalForce[1], 0.15f, 1e-5f);
}

TEST_F(Buoy, EffectsRunWhileAHeroIsNearAndStopWhenEveryHeroIsGone) {
    testsupport::preloadEffects({"fx_water_buoy.pyl"});
    ASSERT_TRUE(gFx->cacheEffect("fx_water_buoy.pyl", error, warnings)) << error.c_str();
    CBuoy& b = makeBuoy();
    // Needed for an effect to start; without it process only updates effectsActive, as the next
    // test shows.
    b.enableParticles = true;
    CHeroStandIn hero;
    gHeroList[0] = &hero;
    gHeroCount = 1;
    // With the buoy at z = 50, these are 20 ft and 5 ft away, on either side of the effect radius.
    const CVector far(0, 0, 70), near(0, 0, 55);
    hero.setPos(&far, nullptr);
    b.process(1.0f / 30.0f);
    EXPECT_FALSE(b.effectsActive);
    hero.setPos(&near, nullptr);
    // Effects are counted relative to this number, so any already alive do not matter.
    const int startsBefore = testsupport::liveEffectCount();
    b.process(1.0f / 30.0f);
    EXPECT_TRUE(b.effectsActive);
    EXPECT_EQ(testsupport::liveEffectCount(), startsBefore + 1);
    ASSERT_NE(b.effect.effectHandle, 0);
    // Kept running across frames, and moved with the buoy.
    const CVector drifted = home + CVector(1, 0, 0);
    // One foot sideways leaves the hero about 5.1 ft away, still near enough to keep the same
    // effect running.
    b.setPos(&drifted, nullptr);
    b.process(1.0f / 30.0f);
    EXPECT_EQ(testsupport::liveEffectCount(), startsBefore + 1);
    EXPECT_EQ(gPyrelle->getEffectInstanceFromHandle(b.effect.effectHandle)->position, drifted);
    // Every hero beyond the radius: the effect is released to finish.
    const int running = b.effect.effectHandle;
    // The handle was copied first because process zeroes the buoy's own one when it releases the
    // effect, and the copy is needed to query the state afterwards.
    hero.setPos(&far, nullptr);
    b.process(1.0f / 30.0f);
    EXPECT_FALSE(b.effectsActive);
    EXPECT_EQ(gPyrelle->getEffectState(running), ePylStateReleased);
    EXPECT_EQ(b.effect.effectHandle, 0);
}

TEST_F(Buoy, WithEffectsSwitchedOffNothingStartsButTheFlagFollowsTheHeroes) {
    CBuoy& b = makeBuoy();
    CHeroStandIn hero;
    gHeroList[0] = &hero;
    gHeroCount = 1;
    const CVector near(0, 0, 52);
    hero.setPos(&near, nullptr);
    const int startsBefore = testsupport::liveEffectCount();
    b.process(1.0f / 30.0f);
    EXPECT_TRUE(b.effectsActive);
    EXPECT_EQ(testsupport::liveEffectCount(), startsBefore);
    EXPECT_FALSE(b.sound.instance);
    // Only the count is cleared; the list still points at a hero 2 ft away. The flag must
    // therefore drop because of gHeroCount, not the pointer.
    gHeroCount = 0;
    b.process(1.0f / 30.0f);
    EXPECT_FALSE(b.effectsActive);
}

TEST_F(Buoy, AHotSpotMarkerStaysWithinFifteenDegreesAndNeverAboveItsWaterline) {
    CBuoy& b = makeBuoy(true);
    EXPECT_EQ(b.geomType, eGeomTypeFirstCollisionPart);
    EXPECT_FLOAT_EQ(b.weightLBS, 100.0f);
    EXPECT_FLOAT_EQ(b.freeDriftRange, 1.5f);
    // Set after setup so that the clamp is tested against a known height.
    b.buoyData.waterline = -0.25f;
    struct Case {
        float pitch, bank, y;
        float wantPitch, wantBank, wantY;
    } cases[] = {
        {0.5f, -0.4f, 2.0f, CBuoy::kMarkerTilt, -CBuoy::kMarkerTilt, -0.25f},
        {-0.1f, 0.2f, -1.0f, -0.1f, 0.2f, -1.0f},
    };
    // The first case exceeds every limit: both tilts are cut to kMarkerTilt with their signs kept,
    // and y drops from 2 to -0.25. The second is within them and must come through unchanged; y =
    // -1 stays because the waterline is only an upper bound.
    for (const Case& c : cases) {
        const CVector at(0, c.y, 50);
        const CEulerAngles tilt(c.pitch, 0.0f, c.bank);
        // Process writes its clamped values back to the buoy, so each case has to set the whole
        // pose anew.
        b.setPosEulerAngles(&at, &tilt);
        b.process(1.0f / 30.0f);
        EXPECT_NEAR(b.orient.get().pitch, c.wantPitch, 1e-5f);
        EXPECT_NEAR(b.orient.get().bank, c.wantBank, 1e-5f);
        EXPECT_FLOAT_EQ(b.pos.get().y, c.wantY);
    }
}

// --- vehicle entry nodes ---------------------------------------------------------------------

TEST(VehicleEntryNode, ItHasItsTwoRadiiAndSetsUpAsAnInvisibleUnprocessedPoint) {
    VeskaVirtualMachine::init();
    // Tests in one program share the registry, so the base classes are added only if an earlier
    // test has not done so. They go in before the node's class, and all registration happens
    // between the virtual machine's init and kill.
    if (!gActorClassRegistry->findByClassName("CActorBase")) {
        CActorBase::initClass(gActorClassRegistry);
        CActor::initClass(gActorClassRegistry);
    }
    CVehicleEntryNode::initClass(gActorClassRegistry);
    VeskaVirtualMachine::kill();
    CVehicleEntryNode node;
    EXPECT_FLOAT_EQ(node.m_entryRadius, 1.0f);
    EXPECT_FLOAT_EQ(node.m_exitRadius, 5.0f);
    // The member pointer ties each tag to the field it must fill. Both values differ from the
    // defaults of 1 and 5 checked above, so a tag that was accepted but not stored would fail.
    struct Row {
        const char* tag;
        const char* text;
        float CVehicleEntryNode::*field;
        float value;
    } rows[] = {{"m_entryRadius", "2.5", &CVehicleEntryNode::m_entryRadius, 2.5f},
                {"m_exitRadius", "7", &CVehicleEntryNode::m_exitRadius, 7.0f}};
    DynamicString error;
    for (const Row& r : rows) {
        CInStreamMemory in(r.text, static_cast<int>(std::strlen(r.text)));
        EXPECT_TRUE(node.readPropertyText(r.tag, in, error)) << r.tag;
        EXPECT_FLOAT_EQ(node.*r.field, r.value) << r.tag;
    }
    CStrList warnings;
    ASSERT_TRUE(node.setup(error, warnings)) << error.c_str();
    // A clear processable flag after setup is what marks the node as unprocessed.
    EXPECT_EQ(node.actorFlags & CActorBase::eFlagProcessable, 0u);
    EXPECT_STREQ(node.getClassName(), "CVehicleEntryNode");
}

} // namespace
} // namespace angler_buoy_test
