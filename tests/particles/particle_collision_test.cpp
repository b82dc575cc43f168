// Particles bouncing off and dying at a plane or the world, the ground search
// under an effect, and child effects hung on particles.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_variables.h"
#include "tests/particles/particle_rig.h"
#include "tests/particles/pyl_test_text.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_writers.h"
#include "tools/formats/physics_world.h"
#include "tools/formats/set_writers.h"

namespace particles_particle_collision_test {
namespace {

using physicstest::CPhysicsWorldScene;

// A set of one room whose floor is the square -10 to 10 in x and z at height 0.
std::string floorSet() {
    testsupport::SetDesc d;
    // Four cells of 5 from the corner at -10 reach to 10 in both directions.
    d.rooms.push_back(testsupport::makeFloorRoom("yard", -10, -10, 4, 5, 0));
    return testsupport::buildSetFile(d);
}

// The shared rig holding the module under test in a world-frame particle system.
struct Rig : pyltest::ParticleRig {
    // Takes the module with its fields still at their defaults. The tests set those fields
    // afterwards through their own pointer, and before start().
    explicit Rig(CParticleSystemModule* module) { add(module); }
    template <typename T>
    T* also(T* other) {
        // Returns the module in its own type, so a field can be set in the same statement.
        return add(other);
    }
    // Adds one particle and writes its position and velocity straight into its raw bytes. The
    // place of each attribute comes from the system's offset table, so the tests call start()
    // first.
    char* add(const CVector& position, const CVector& velocity) {
        char* p = system->addParticle(&instance, block(), 0.1f);
        // An attribute has a place in the particle only when the system carries it; without this
        // check a missing one would be written at a meaningless offset.
        EXPECT_TRUE(system->hasAttrib(ePylAttribPosition) && system->hasAttrib(ePylAttribVelocity));
        pylSet(p, system->attribOffset[ePylAttribPosition], position);
        pylSet(p, system->attribOffset[ePylAttribVelocity], velocity);
        return p;
    }
    using ParticleRig::add;
    // The index is a place among the living particles and not a lasting name: once some have died,
    // index 0 is the first survivor.
    CVector get(int p, int attrib) { return ParticleRig::get<CVector>(p, attrib); }
};

void expectVector(const CVector& v, const CVector& expected, const char* what) {
    EXPECT_NEAR(v.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(v.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(v.z, expected.z, 1e-4f) << what;
}

TEST(CollisionPlane, BouncesOffTheGroundUnderTheEffect) {
    CPhysicsWorldScene scene(floorSet());
    ASSERT_TRUE(scene.ok()) << scene.error();
    struct Case {
        const char* what;
        // Chooses between the two ways to bounce: `cor` alone scales the whole velocity, while a
        // split one scales the part across the plane by `perp` and the part along it by `para`.
        bool split;
        float cor, perp, para;
        CVector velocity, expected;
    };
    // The normal here points up the y axis. Unsplit, -10 times 0.5 comes back as 5. Split, (3, -1,
    // 0) keeps its 3 along the ground and loses the rest. A cor of -2 taken as 0 stops the
    // particle entirely, its motion along the ground included. In the last row 4 * 0.5 leaves 2
    // along the ground.
    const Case cases[] = {
        {"cor 0.5", false, 0.5f, 1, 1, {0, -10, 0}, {0, 5, 0}},
        {"split: perpendicular 0, parallel 1", true, 1, 0, 1, {3, -1, 0}, {3, 0, 0}},
        {"a negative cor acts as 0", false, -2, 1, 1, {3, -10, 1}, {0, 0, 0}},
        {"a negative perpendicular acts as 0", true, 1, -1, 0.5f, {4, -10, 0}, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        auto* plane = new CCollisionPlaneModule;
        Rig rig(plane);
        // The plane comes from a ground search below the effect and not from the module's frame,
        // which is why the effect is placed at height 1 over the floor.
        plane->positionOnGround = true;
        plane->splitCor = c.split;
        plane->cor = rig.f(c.cor);
        plane->perpCor = rig.f(c.perp);
        plane->paraCor = rig.f(c.para);
        ASSERT_TRUE(rig.start());
        rig.instance.position = CVector(1, 1, 1);
        // Even the slowest case, at -1, crosses within the frame: 0.05 - 0.1 = -0.05. The second
        // particle falls by 1 at most, from 5 to 4.
        rig.add(CVector(1, 0.05f, 1), c.velocity);
        rig.add(CVector(1, 5, 1), c.velocity); // stays above the ground
        rig.system->process(0.1f, &rig.instance);
        expectVector(rig.get(0, ePylAttribVelocity), c.expected, c.what);
        // The particle is put back on the plane in the same frame and not left below it.
        EXPECT_NEAR(rig.get(0, ePylAttribPosition).y, 0.0f, 1e-5f) << c.what;
        expectVector(rig.get(1, ePylAttribVelocity), c.velocity, c.what);
    }
}

TEST(CollisionPlane, SearchesTheGroundAgainOnlyWhenTheEffectMoves) {
    CPhysicsWorldScene scene(floorSet());
    ASSERT_TRUE(scene.ok()) << scene.error();
    auto* plane = new CCollisionPlaneModule;
    Rig rig(plane);
    plane->positionOnGround = true;
    plane->groundOffset = 0.5f;
    ASSERT_TRUE(rig.start());
    auto* state =
        static_cast<CCollisionPlaneModule::SInstance*>(rig.instance.moduleData[plane->instanceSlot]);
    EXPECT_FALSE(state->planeValid);
    rig.instance.position = CVector(0, 1, 0);
    rig.system->process(0.1f, &rig.instance);
    ASSERT_TRUE(state->planeValid);
    // The floor is at 0, so the plane lies at 0 + 0.5.
    EXPECT_NEAR(state->localToParent.extractTrans().y, 0.5f, 1e-5f) << "raised by the ground offset";
    // The same place: the plane stays as found even if the ground changed.
    state->localToParent.setTrans(CVector(0, 7, 0));
    // The height of 7 set by hand serves as a mark: a new search would bring the plane back to
    // 0.5. As nothing may touch it, the check below compares exactly.
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(state->localToParent.extractTrans().y, 7.0f);
    // Off the floor: nothing below, no plane, the particles fall through.
    rig.instance.position = CVector(50, 1, 0);
    // The floor ends at x = 10, so at 50 the search finds nothing. The plane from the earlier
    // place must be dropped, and the particle falls freely: 0.1 - 10 * 0.1 = -0.9.
    rig.add(CVector(50, 0.1f, 0), CVector(0, -10, 0));
    rig.system->process(0.1f, &rig.instance);
    EXPECT_FALSE(state->planeValid);
    EXPECT_NEAR(rig.get(0, ePylAttribPosition).y, -0.9f, 1e-5f);
}

TEST(CollisionPlane, KillsAtItsFramePlaneInTheDeathPass) {
    auto* plane = new CCollisionPlaneModule;
    Rig rig(plane);
    plane->killOnCollide = true;
    ASSERT_TRUE(rig.start());
    // Without a frame the plane is the world's z = 0.
    rig.add(CVector(0, 0, 0.05f), CVector(0, 0, -1));
    rig.add(CVector(0, 0, 0.5f), CVector(0, 0, -1));
    rig.add(CVector(0, 0, 0.1f), CVector(0, 0, -1)); // reaches z = 0 exactly: dies
    // All three move by -0.1 along z. The first ends at -0.05 and dies, the second ends at 0.4 and
    // lives, and the third lands on the plane and dies as well.
    rig.system->process(0.1f, &rig.instance);
    ASSERT_EQ(rig.count(), 1);
    // The survivor was added second and is read at index 0, since the dead leave the list.
    EXPECT_NEAR(rig.get(0, ePylAttribPosition).z, 0.4f, 1e-5f);
}

TEST(Collision, SweepsThroughTheWorldAndBounces) {
    CPhysicsWorldScene scene(floorSet());
    ASSERT_TRUE(scene.ok()) << scene.error();
    // Both outcomes start from the same two particles, so only the kill setting can make the
    // difference.
    for (const bool kill : {false, true}) {
        auto* collision = new CCollisionModule;
        Rig rig(collision);
        collision->killOnCollide = kill;
        collision->cor = rig.f(0.5f);
        ASSERT_TRUE(rig.start());
        // Moves 3 down from a height of 2, so it would end at -1, below the floor.
        char* p = rig.add(CVector(1, 2, 1), CVector(0, -30, 0));
        pylSet(p, rig.system->attribOffset[ePylAttribInitialSize], CVector(0.2f, 0.2f, 0));
        // Ends at 5 - 3 = 2, well clear of the floor; this is the one left in the killing case.
        rig.add(CVector(3, 5, 3), CVector(0, -30, 0)); // ends above the floor
        rig.system->process(0.1f, &rig.instance);
        if (kill) {
            ASSERT_EQ(rig.count(), 1);
            EXPECT_NEAR(rig.get(0, ePylAttribPosition).y, 2.0f, 1e-4f);
            continue;
        }
        ASSERT_EQ(rig.count(), 2);
        // The sphere of radius 0.2 (half of x + y) touches the floor with its centre at 0.2.
        expectVector(rig.get(0, ePylAttribPosition), CVector(1, 0.2f, 1), "moved to the contact");
        // The speed of -30 is turned round and halved by the cor of 0.5.
        expectVector(rig.get(0, ePylAttribVelocity), CVector(0, 15, 0), "bounced");
        expectVector(rig.get(1, ePylAttribVelocity), CVector(0, -30, 0), "missed");
    }
}

// The manager holds a cached child effect ("child", the root alone) for one
// test, and forgets every instance and effect after it.
struct ChildEffects : testing::Test {
    void SetUp() override {
        initPyrelleHeap();
        // Instances go before the cache, because they play the effects held there. Both are
        // emptied first, in case an earlier test left something.
        gPyrelle->resetEffectInstances();
        gPyrelle->resetEffectCache();
        testsupport::PylEffect child;
        child.root.name = "root";
        const std::string text = testsupport::buildPylEffect(child);
        CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
        // Two steps are needed: the handler takes in the effect's text under its name, and the
        // call after it makes the effect ready for use. `text` outlives the stream that reads from
        // it.
        packageHandler__pyl(0, "child", chunk);
        gPyrelle->cacheEffectUngracefully("child");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its child effect.
        ASSERT_NE(gPyrelle->getEffect("child"), nullptr);
    }
    void TearDown() override {
        gPyrelle->resetEffectInstances();
        gPyrelle->resetEffectCache();
    }
    // Follows the manager's chain from the newest instance to the oldest. Released instances still
    // in the chain are counted too.
    static int liveInstances() {
        int n = 0;
        for (CEffectInstance* i = gPyrelle->getNewestInstance(); i; i = CPyrelle::getOlderInstance(i)) ++n;
        return n;
    }
};

TEST_F(ChildEffects, AMetaEffectStartsAtItsShareOfLifeFollowsAndIsReleased) {
    auto* meta = new CMetaEffectModule;
    Rig rig(meta);
    meta->childEffect = "child";
    // Half of a life of 2 seconds, so the child is due at age 1.0, which four frames of 0.25
    // reach.
    meta->spawnAtLifetimePct = rig.f(50);
    rig.also(new CLifetimeModule)->lifetime = rig.f(2);
    rig.also(new CAccelerationModule); // gives the particles a velocity
    rig.instance.processGroup = 3;
    ASSERT_TRUE(rig.start());
    rig.add(CVector(0, 0, 0), CVector(1, 0, 0));
    // The particle itself carries the handle of its child, as an int; 0 means that it has none
    // yet.
    const int handleAt = rig.system->attribOffset[ePylAttribChildEffectHandle];
    // Fetches the particle anew at each call, so no pointer into the block is kept across frames.
    auto handle = [&] { return pylGet<int>(rig.system->getParticle(rig.block(), 0), handleAt); };
    for (int frame = 0; frame < 4; ++frame) rig.system->process(0.25f, &rig.instance);
    EXPECT_EQ(handle(), 0) << "aged 1.0 only after this frame's first pass";
    // The fifth frame. Its first pass sees the age of 1.0 and starts the child at x = 1.0, where
    // four frames at speed 1 have brought the particle. Only then does the particle move on to
    // 1.25, which the child takes over in the sixth frame.
    rig.system->process(0.25f, &rig.instance);
    const int child = handle();
    ASSERT_NE(child, 0);
    CEffectInstance* childInstance = gPyrelle->getEffectInstanceFromHandle(child);
    ASSERT_NE(childInstance, nullptr);
    EXPECT_EQ(childInstance->processGroup, 3) << "the parent's group";
    EXPECT_NEAR(childInstance->position.x, 1.0f, 1e-5f) << "placed before this frame's move";
    rig.system->process(0.25f, &rig.instance);
    EXPECT_NEAR(childInstance->position.x, 1.25f, 1e-5f) << "attached: it follows";
    EXPECT_EQ(childInstance->state, ePylStateActive);
    rig.system->process(0.25f, &rig.instance);
    // The eighth frame: 8 * 0.25 = 2.0 is the whole life, so the particle dies here.
    rig.system->process(0.25f, &rig.instance);
    EXPECT_EQ(rig.count(), 0);
    EXPECT_EQ(childInstance->state, ePylStateReleased) << "released as its particle died";
    // Released is not gone: the instance stays in the manager's chain, which is why its state can
    // still be read.
    EXPECT_EQ(liveInstances(), 1);
}

TEST_F(ChildEffects, AMetaEffectDueAtTheEndStartsAsItsParticleDies) {
    for (const bool attached : {true, false}) {
        // The first round leaves three instances behind; the counts of the second must start from
        // none.
        gPyrelle->resetEffectInstances();
        auto* meta = new CMetaEffectModule;
        Rig rig(meta);
        meta->childEffect = "child";
        // At 100 percent the child is due just when the particle dies, at age 0.5. The first frame
        // ends at 0.25 and must start nothing; the second ends the life and must start the child
        // before the particle is lost.
        meta->spawnAtLifetimePct = rig.f(100);
        meta->attached = attached;
        rig.also(new CLifetimeModule)->lifetime = rig.f(0.5f);
        rig.also(new CAccelerationModule);
        ASSERT_TRUE(rig.start());
        for (int i = 0; i < 3; ++i) rig.add(CVector(0, 0, 0), CVector(0, 0, 0));
        rig.system->process(0.25f, &rig.instance);
        EXPECT_EQ(liveInstances(), 0);
        rig.system->process(0.25f, &rig.instance);
        EXPECT_EQ(rig.count(), 0);
        ASSERT_EQ(liveInstances(), 3);
        // An attached child has lost its particle at once and is already released, though it was
        // still started. A loose one plays on by itself.
        for (CEffectInstance* i = gPyrelle->getNewestInstance(); i; i = CPyrelle::getOlderInstance(i))
            EXPECT_EQ(i->state, attached ? ePylStateReleased : ePylStateActive) << attached;
    }
}

TEST_F(ChildEffects, EachParticleCrossingAKillingPlaneStartsOneImpact) {
    auto* plane = new CCollisionPlaneModule;
    Rig rig(plane);
    plane->killOnCollide = true;
    plane->collideEffectName = "child";
    ASSERT_TRUE(rig.start());
    rig.add(CVector(1, 0, 0.05f), CVector(0, 0, -1));
    rig.add(CVector(2, 0, 0.05f), CVector(0, 0, -1));
    rig.add(CVector(0, 0, 5), CVector(0, 0, -1));
    // The first two go from 0.05 to -0.05 and cross the plane at z = 0; the third only sinks from
    // 5 to 4.9.
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.count(), 1);
    ASSERT_EQ(liveInstances(), 2);
    // Each impact sits where the path meets the plane, not at -0.05, where the particle's step
    // would have ended.
    for (CEffectInstance* i = gPyrelle->getNewestInstance(); i; i = CPyrelle::getOlderInstance(i))
        EXPECT_NEAR(i->position.z, 0.0f, 1e-6f) << "at the crossing";
    // Another frame must add nothing: the two particles are dead and the third is still far above
    // the plane.
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(liveInstances(), 2);
}

// An effect whose particles carry child and impact effects of the given names.
testsupport::PylEffect namingEffect(const std::string& child, const std::string& impact) {
    using namespace testsupport;
    PylEffect e;
    PylModule system{"system", 1, {}, pylParticleSystemKeys()};
    // Children are named by their place in the list of modules: the system is 0, the meta effect 1
    // and the collision 2. The root holds only the system.
    system.keys.children = {1, 2};
    PylCollisionKeys collide;
    collide.collideEffectName = impact;
    e.modules = {
        system, {"meta", 18, {}, pylMetaEffectKeys(32, child)}, {"hit", 23, {}, pylCollisionKeys(collide)}};
    e.root.children = {0};
    return e;
}

TEST_F(ChildEffects, AnEffectNamingItselfIsCachedOnce) {
    const struct {
        const char* name;
        std::string child, impact;
    } cases[] = {{"self", "self", ""}, {"ping", "pong", ""}, {"pong", "", "ping"}};
    // All three texts are handed in before anything is cached by name, because "ping" needs "pong"
    // and "pong" needs "ping".
    for (const auto& c : cases) {
        const std::string text = testsupport::buildPylEffect(namingEffect(c.child, c.impact));
        CInStreamMemory chunk(text.data(), static_cast<int>(text.size()));
        packageHandler__pyl(0, c.name, chunk);
    }
    // Taken once the three effects are known. Caching follows the names from effect to effect, so
    // without a stop at those already met it would go round for ever or count one twice.
    const int before = gPyrelle->getCachedEffectCount();
    gPyrelle->cacheEffectUngracefully("self");
    gPyrelle->cacheEffectUngracefully("ping");
    EXPECT_EQ(gPyrelle->getCachedEffectCount(), before);
    // "pong" is not asked for by name above; it must have been cached by way of "ping".
    for (const char* name : {"self", "ping", "pong"}) {
        ASSERT_NE(gPyrelle->getEffect(name), nullptr) << name;
        EXPECT_TRUE(gPyrelle->getEffect(name)->cached) << name;
    }
}

TEST(ChildAndCollisionKeys, ReadByVersion) {
    using namespace testsupport;
    PylCollisionKeys k;
    k.positionOnGround = true;
    k.groundOffset = 0.25f;
    k.killOnCollide = true;
    k.splitCor = true;
    k.perpCor = -2;
    k.collideEffectName = "splash";
    // The rows stand on either side of each change. The plane's impact name is read from 13 on,
    // the meta effect's two settings from 18, the ground flag from 29 and the ground offset from
    // 31. Below those versions the defaults must show, such as an attached child that is due at 0.
    const struct {
        int version;
        bool ground;
        float offset;
        const char* impact;
        bool attached;
        float spawnAt;
    } cases[] = {
        {12, false, 0, "", true, 0},        {13, false, 0, "splash", true, 0},
        {17, false, 0, "splash", true, 0},  {18, false, 0, "splash", false, 1},
        {28, false, 0, "splash", false, 1}, {29, true, 0, "splash", false, 1},
        {30, true, 0, "splash", false, 1},  {31, true, 0.25f, "splash", false, 1},
    };
    for (const auto& c : cases) {
        PylEffect e;
        e.version = c.version;
        PylModule system{"system", 1, {}, pylParticleSystemKeys()};
        system.keys.children = {1, 2, 3};
        e.modules = {system,
                     {"meta", 18, {}, pylMetaEffectKeys(c.version, "drip", -3, false)},
                     {"plane", 19, {}, pylCollisionPlaneKeys(k, c.version)},
                     {"hit", 23, {}, pylCollisionKeys(k)}};
        e.root.children = {0};
        // A new effect for each row, so a value not read shows the default and not what the
        // previous row left.
        CEffect effect;
        DynamicString error;
        // Fatal on failure, since the casts below take the modules by index: they come in the
        // order written, with the system at 0.
        ASSERT_TRUE(pyltest::readEffectText(effect, buildPylEffect(e), error))
            << c.version << ": " << error.c_str();
        const auto& meta = *static_cast<CMetaEffectModule*>(effect.modules[1]);
        EXPECT_STREQ(meta.childEffect.c_str(), "drip");
        EXPECT_EQ(meta.attached, c.attached) << c.version;
        // The writer was given -3. From version 18 on it comes back as 1, so the reader corrects
        // the value and doesn't keep it.
        EXPECT_EQ(meta.spawnAtLifetimePct->getMax(), c.spawnAt) << c.version;
        const auto& plane = *static_cast<CCollisionPlaneModule*>(effect.modules[2]);
        EXPECT_EQ(plane.positionOnGround, c.ground) << c.version;
        EXPECT_EQ(plane.groundOffset, c.offset) << c.version;
        EXPECT_TRUE(plane.killOnCollide && plane.splitCor) << c.version;
        // Written as -2 and held at 0 by the reader, in every version of the table.
        EXPECT_EQ(plane.perpCor->getMax(), 0.0f) << c.version;
        // A name that was not read may have a null text, which EXPECT_STREQ tells apart from an
        // empty one, so null is turned into "" first.
        EXPECT_STREQ(plane.collideEffectName.c_str() ? plane.collideEffectName.c_str() : "", c.impact)
            << c.version;
        const auto& hit = *static_cast<CCollisionModule*>(effect.modules[3]);
        // The collision module's own impact name doesn't depend on the version: it is read even at
        // 12, where the plane's is not.
        EXPECT_STREQ(hit.collideEffectName.c_str(), "splash") << c.version;
    }
}

} // namespace
} // namespace particles_particle_collision_test
