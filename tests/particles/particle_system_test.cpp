// The particle system and its per-particle modules: record layouts,
// capacities, growth, removal, sub-frame steps, emission counts and the
// initial-value and over-life rules.

#include <gtest/gtest.h>

#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_shapes.h"
#include "particles/pyrelle_variables.h"
#include "tests/particles/particle_rig.h"
#include "tests/particles/pyl_test_text.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <vector>

namespace particles_particle_system_test {
namespace {

// A per-particle module asking for the given attributes and hooks, which
// records the particles it sees die.
class Probe : public CParticleSystemModule {
public:
    // The probe draws and moves nothing. It exists to put chosen bits into the system's attribute
    // and hook masks, so that a test decides which fields a record holds and which callbacks run.
    Probe(int attributes, int hooks) : CParticleSystemModule(0, attributes, hooks) {}
    int getType() const override { return ePylModuleQuadRenderer; }
    int getMemorySizeInBytes() const override { return sizeof(*this); }
    // Reads the float at offset 0 of the dying record as its identity. That is the position's x as
    // long as the probe asked for ePylAttribPosition, which comes first in the layout. The
    // callback needs kHookPostDeath in the probe's hooks.
    void processPostDeath(CEffectInstance*, SParticleSystemInstance*, char* p) override {
        deaths.push_back(pylGet<float>(p, 0));
    }
    std::vector<float> deaths;
};

// Turns an attribute index into its mask bit. The same index, not the mask, goes into
// attribOffset.
constexpr int bit(int a) {
    return 1 << a;
}

// The shared rig, adding particles and reading their floats.
struct Rig : pyltest::ParticleRig {
    using ParticleRig::add;
    // Declaring this add would hide the base's add(module) template, hence the using line above.
    // The block is looked up again for each particle, because an add that outgrows the capacity
    // replaces it. A record pointer from an earlier add is therefore good only until the block
    // grows.
    char* add() { return system->addParticle(&instance, block(), 1.0f / 30.0f); }
    // Components are consecutive 4-byte floats, so component 1 of a vector is read 4 bytes past
    // the attribute's offset. The attribute must be present in the record: an absent one has
    // offset -1.
    float at(int p, int attrib, int component = 0) { return get<float>(p, attrib, 4 * component); }
};

TEST(ParticleSystem, LayoutPacksThePresentAttributesInTableOrder) {
    Rig rig;
    // Colour is asked for before position, and age by a second module, to show that neither the
    // order of the bits nor that of the modules decides the layout. Position takes 12 bytes at 0,
    // age 4 at 12 and colour 4 at 16, which makes 20.
    rig.add(new Probe(bit(ePylAttribColor) | bit(ePylAttribPosition), 0));
    rig.add(new Probe(bit(ePylAttribAge), 0));
    rig.system->calculateParticleFormat();
    EXPECT_EQ(rig.system->recordSize, 20);
    EXPECT_EQ(rig.system->attribOffset[ePylAttribPosition], 0);
    EXPECT_EQ(rig.system->attribOffset[ePylAttribAge], 12);
    EXPECT_EQ(rig.system->attribOffset[ePylAttribColor], 16);
    // An attribute nobody asked for takes no room and is marked with -1, because 0 is the valid
    // offset of the first one present.
    for (const int absent : {ePylAttribVelocity, ePylAttribLifetime, ePylAttribPreviousPosition})
        EXPECT_EQ(rig.system->attribOffset[absent], -1) << absent;
    EXPECT_FALSE(rig.system->orderedRemoval);
    // The skinned instance keeps its room in the layout.
    rig.add(new Probe(bit(ePylAttribDeformableModelInstance) | bit(ePylAttribPreviousPosition), 0));
    // The offsets are stored rather than looked up on demand, so the format has to be calculated
    // again after a module is added.
    rig.system->calculateParticleFormat();
    EXPECT_EQ(rig.system->attribOffset[ePylAttribDeformableModelInstance], 20);
    EXPECT_EQ(rig.system->attribOffset[ePylAttribPreviousPosition], 20 + 5848);
    EXPECT_EQ(rig.system->recordSize, 20 + 5848 + 12);
}

TEST(ParticleSystem, CreationValues) {
    Rig rig;
    // 0x3FFF sets bits 0 to 13; the skinned instance's bit is then cleared, leaving a record with
    // the other thirteen attributes.
    rig.add(new Probe(0x3FFF & ~bit(ePylAttribDeformableModelInstance), 0));
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.add(), nullptr);
    const struct {
        int attrib;
        float x;
    } cases[] = {{ePylAttribPosition, 0},    {ePylAttribVelocity, 0},
                 {ePylAttribInitialSize, 1}, {ePylAttribCurrentSize, 1},
                 {ePylAttribAge, 0},         {ePylAttribLifetime, FLT_MAX},
                 {ePylAttribOrientation, 0}, {ePylAttribCurrentAnimationFrame, 0}};
    // Compares the first component of each attribute. The lifetime starts at FLT_MAX, so a
    // particle without a lifetime module does not reach its end by ageing. Both sizes start at 1.
    for (const auto& c : cases) EXPECT_EQ(rig.at(0, c.attrib), c.x) << attribInfo[c.attrib].name;
    char* p = rig.system->getParticle(rig.block(), 0);
    // The colour is one packed 32-bit value, so it is compared as an integer. Read as a float,
    // 0xFFFFFFFF is a NaN and would not even equal itself.
    EXPECT_EQ(pylGet<uint32_t>(p, rig.system->attribOffset[ePylAttribColor]), 0xFFFFFFFFu);
    EXPECT_EQ(pylGet<int>(p, rig.system->attribOffset[ePylAttribChildEffectHandle]), 0);
}

// The starting capacity is an estimate of how many particles live at once, worked out from the
// emitter's and the lifetime module's values while the format is calculated. No instance is needed
// for it.
TEST(ParticleSystem, InitialCapacityFromRatesAndLifetimes) {
    struct Case {
        const char* what;
        bool lifetime;
        float life, rate;
        bool bursts;
        float perBurst, between;
        int expected;
    };
    // The steady rates get a little more than rate times life: 10 * 2 = 20 gives 21, 15 gives 16
    // and 16 gives 18. Four bursts of 5 fit into 2 s, and room for one more makes 25. Without a
    // lifetime the result is 32, and for bursts without an interval 64. 1e30 * 1e30 exceeds even
    // the float range and is held at INT_MAX.
    const Case cases[] = {
        {"no lifetime module", false, 0, 10, false, 0, 0, 32},
        {"10 per second for 2 s", true, 2, 10, false, 0, 0, 21},
        {"15 per second for 1 s", true, 1, 15, false, 0, 0, 16},
        {"16 per second for 1 s", true, 1, 16, false, 0, 0, 18},
        {"5 every 0.5 s for 2 s", true, 2, 0, true, 5, 0.5f, 25},
        {"bursts without interval", true, 1, 0, true, 2, 0, 64},
        {"rates beyond any int", true, 1e30f, 1e30f, false, 0, 0, INT_MAX},
    };
    for (const Case& c : cases) {
        Rig rig;
        auto* e = rig.add(new CEmitterModule);
        e->emissionRate = rig.f(c.rate);
        e->randomBursts = c.bursts;
        e->particlePerBurst = rig.f(c.perBurst);
        e->timeBetweenBursts = rig.f(c.between);
        // The lifetime module is left out altogether for the first case; a lifetime of 0 would be
        // a different input.
        if (c.lifetime) rig.add(new CLifetimeModule)->lifetime = rig.f(c.life);
        rig.system->calculateParticleFormat();
        EXPECT_EQ(rig.system->initialCapacity, c.expected) << c.what;
    }
}

TEST(ParticleSystem, CapacityNoHeapHoldsFailsTheSetUp) {
    Rig rig;
    // These values give the INT_MAX capacity of the table above. The block for that many records
    // can't be had, so setupEffectInstance reports failure and start returns false before it marks
    // the instance active.
    rig.add(new CEmitterModule)->emissionRate = rig.f(1e30f);
    rig.add(new CLifetimeModule)->lifetime = rig.f(1e30f);
    EXPECT_FALSE(rig.start());
}

TEST(ParticleSystem, GrowthByAThird) {
    // The growth is a third of the old capacity, rounded down, but at least 1: 32 / 3 gives 10 and
    // so 42, while 1 and 2 would round to no growth at all and go to 2 and 3.
    const struct { int from, to; } cases[] = {{1, 2}, {2, 3}, {3, 4}, {6, 8}, {32, 42}};
    for (const auto& c : cases) {
        Rig rig;
        rig.add(new Probe(bit(ePylAttribPosition), 0));
        // The effect is cached by hand first, then the capacity is overridden, and start(false)
        // skips a second caching so that the override stands when the instance's block is made.
        rig.effect.cache();
        rig.system->initialCapacity = c.from;
        ASSERT_TRUE(rig.start(false));
        for (int i = 0; i < c.from; ++i) ASSERT_NE(rig.add(), nullptr);
        EXPECT_EQ(rig.block()->capacity, c.from);
        // Marks the last record of the full block, the one that a copy cut short would lose.
        // Offset 0 is the position, as the probe asks for nothing else.
        pylSet(rig.system->getParticle(rig.block(), c.from - 1), 0, CVector(7, 8, 9));
        // The block is exactly full here, so this add has to grow it before it can hand out a
        // record.
        ASSERT_NE(rig.add(), nullptr);
        EXPECT_EQ(rig.block()->capacity, c.to) << c.from;
        EXPECT_EQ(rig.count(), c.from + 1);
        // The record is fetched again from the new block, and y must still be the 8 written before
        // the growth.
        EXPECT_EQ(rig.at(c.from - 1, ePylAttribPosition, 1), 8.0f) << "records move with the block";
    }
}

TEST(ParticleSystem, RemovalKeepsOrderOnlyWhenAChildAsksForIt) {
    for (const bool ordered : {false, true}) {
        Rig rig;
        // Bit 128 in a child's hooks asks the system to keep the records in order when one is
        // removed; without it the last record fills the gap.
        auto* probe = rig.add(
            new Probe(bit(ePylAttribPosition), CParticleSystemModule::kHookPostDeath | (ordered ? 128 : 0)));
        ASSERT_TRUE(rig.start());
        for (int i = 0; i < 3; ++i) pylSet(rig.add(), 0, static_cast<float>(i + 1));
        // With three particles and the middle one removed, both ways give 1, 3: shifting down and
        // moving the last record into the gap come to the same thing. The second loop below tells
        // them apart.
        rig.system->removeParticle(&rig.instance, rig.block(), rig.system->getParticle(rig.block(), 1));
        ASSERT_EQ(rig.count(), 2);
        EXPECT_EQ(rig.at(0, ePylAttribPosition), 1.0f);
        EXPECT_EQ(rig.at(1, ePylAttribPosition), 3.0f);
        // The hook must see the dying record before the gap is filled. Run after that, it would
        // read 3 instead of 2.
        EXPECT_EQ(probe->deaths, std::vector<float>{2.0f});
        // Clearing the system reports each death too: the two particles left bring the probe's
        // list from one entry to three.
        rig.system->removeAllParticles(&rig.instance);
        EXPECT_EQ(rig.count(), 0);
        EXPECT_EQ(probe->deaths.size(), 3u);
    }
    for (const bool ordered : {false, true}) {
        Rig rig;
        rig.add(new Probe(bit(ePylAttribPosition), ordered ? 128 : 0));
        ASSERT_TRUE(rig.start());
        for (int i = 0; i < 4; ++i) pylSet(rig.add(), 0, static_cast<float>(i + 1));
        // Removing the first of 1, 2, 3, 4 shows the difference. Ordered removal shifts the rest
        // down to 2, 3, 4; unordered removal moves only the last record and leaves 4, 2, 3.
        rig.system->removeParticle(&rig.instance, rig.block(), rig.system->getParticle(rig.block(), 0));
        const std::vector<float> expected =
            ordered ? std::vector<float>{2, 3, 4} : std::vector<float>{4, 2, 3};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.at(i, ePylAttribPosition), expected[i]) << ordered << i;
    }
}

TEST(ParticleSystem, ANewParticleIsIntegratedForTheRestOfItsFrame) {
    Rig rig;
    rig.add(new Probe(bit(ePylAttribPosition) | bit(ePylAttribVelocity) | bit(ePylAttribAge), 0));
    ASSERT_TRUE(rig.start());
    // A negative age marks a particle born during the coming frame, and its size is the part of
    // the frame still to run. The first particle steps by 0.023 s and ends at that age. The second
    // is older, takes the full 0.033 s and goes from 0.5 to 0.533.
    for (const float age : {-0.023f, 0.5f}) {
        char* p = rig.add();
        pylSet(p, rig.system->attribOffset[ePylAttribVelocity], CVector(1, 0, 0));
        pylSet(p, rig.system->attribOffset[ePylAttribAge], age);
    }
    rig.system->process(0.033f, &rig.instance);
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribPosition), 0.023f);
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribAge), 0.023f);
    EXPECT_FLOAT_EQ(rig.at(1, ePylAttribPosition), 0.033f);
    EXPECT_FLOAT_EQ(rig.at(1, ePylAttribAge), 0.533f);
}

TEST(ParticleSystem, RotationWrapsAndPreviousPositionTrails) {
    Rig rig;
    rig.add(new Probe(bit(ePylAttribPosition) | bit(ePylAttribVelocity) | bit(ePylAttribOrientation) |
                          bit(ePylAttribRotationRate) | bit(ePylAttribPreviousPosition),
                      0));
    ASSERT_TRUE(rig.start());
    char* p = rig.add();
    pylSet(p, rig.system->attribOffset[ePylAttribVelocity], CVector(0, 2, 0));
    // The pitch turns by 1 radian in the two half-second frames, from 3 to 4. That is past pi, so
    // it is wrapped to 4 - 2 * pi, about -2.283. The bank reaches -1 and stays in range.
    pylSet(p, rig.system->attribOffset[ePylAttribOrientation], CEulerAngles(3.0f, 0, 0));
    pylSet(p, rig.system->attribOffset[ePylAttribRotationRate], CEulerAngles(1.0f, 0, -1.0f));
    rig.system->process(0.5f, &rig.instance);
    rig.system->process(0.5f, &rig.instance);
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribPosition, 1), 2.0f);
    // The previous position is where the particle stood before the latest frame: y is 2 * 0.5 = 1
    // after the first frame and 2 after the second.
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribPreviousPosition, 1), 1.0f);
    EXPECT_NEAR(rig.at(0, ePylAttribOrientation, 0), 4.0f - 2.0f * 3.14159265f, 1e-5f);
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribOrientation, 2), -1.0f);
}

TEST(Emitter, SteadyRateSpreadsParticlesOverTheFrame) {
    Rig rig;
    auto* e = rig.add(new CEmitterModule);
    e->emissionRate = rig.f(30);
    e->initVelFromNormal = false;
    ASSERT_TRUE(rig.start());
    // At 30 per second particles are due at 0, 0.0333 and 0.0667 s. The first two fall within this
    // frame of 0.04 s.
    rig.system->process(0.04f, &rig.instance);
    ASSERT_EQ(rig.count(), 2);
    // Emitted at 0 and 1/30 s: aged by the rest of the frame.
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribAge), 0.04f);
    EXPECT_NEAR(rig.at(1, ePylAttribAge), 0.04f - 1.0f / 30.0f, 1e-6f);
    rig.system->process(0.04f, &rig.instance);
    ASSERT_EQ(rig.count(), 3);
    // The third particle is due at 0.066667 s, which is 0.026667 s into the second frame, so it
    // ends that frame aged 0.013333. This holds only if the emitter carries the unused time from
    // one frame to the next.
    EXPECT_NEAR(rig.at(2, ePylAttribAge), 0.04f - 0.026667f, 1e-5f);
}

TEST(Emitter, ARateOfZeroEmitsNothingAndKeepsNoCarry) {
    Rig rig;
    auto* e = rig.add(new CEmitterModule);
    e->emissionRate = rig.f(0);
    ASSERT_TRUE(rig.start());
    for (int i = 0; i < 3; ++i) rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.count(), 0);
    // The emitter's running state belongs to the instance, not to the module, and is found through
    // the module's instanceSlot. Time saved up over idle frames could otherwise come out as a rush
    // of particles once the rate rises.
    EXPECT_EQ(static_cast<CEmitterModule::SInstance*>(rig.instance.moduleData[e->instanceSlot])->timeCarry,
              0.0f);
}

TEST(Emitter, BurstsAtTheirInterval) {
    Rig rig;
    auto* e = rig.add(new CEmitterModule);
    e->randomBursts = true;
    // The count is cut to a whole number, so 5.9 gives bursts of 5.
    e->particlePerBurst = rig.f(5.9f);
    e->timeBetweenBursts = rig.f(0.45f);
    ASSERT_TRUE(rig.start());
    // Bursts fall at 0, 0.45 and 0.9 s. The frames end at 0.2, 0.4, 0.6, 0.8, 1.0 and 1.2 s, so
    // the first, third and fifth frames each add 5 and the others none.
    const int expected[] = {5, 5, 10, 10, 15, 15};
    for (const int n : expected) {
        rig.system->process(0.2f, &rig.instance);
        EXPECT_EQ(rig.count(), n);
    }
}

TEST(Emitter, ABurstIntervalOfZeroSkipsAndAPassWithoutProgressStops) {
    {
        Rig rig;
        auto* e = rig.add(new CEmitterModule);
        e->randomBursts = true;
        // An interval of 0 would put endless bursts at the same moment. The emitter skips the
        // burst instead, and the loop ends.
        e->timeBetweenBursts = rig.f(0);
        ASSERT_TRUE(rig.start());
        rig.system->process(0.1f, &rig.instance);
        rig.system->process(0.1f, &rig.instance);
        EXPECT_EQ(rig.count(), 0) << "every burst is skipped";
        // Changing the value on a running effect works without caching again, because the interval
        // is sampled in the pass. The one particle comes from a burst whose particlePerBurst was
        // never set.
        e->timeBetweenBursts = rig.f(0.5f);
        rig.system->process(0.1f, &rig.instance);
        EXPECT_EQ(rig.count(), 1) << "sampled again in the next pass";
    }
    {
        Rig rig;
        auto* e = rig.add(new CEmitterModule);
        e->randomBursts = true;
        // The first burst comes at 0 and the next is due at 10 s. After a pass of 0.1 s, 9.9 s
        // remain.
        e->timeBetweenBursts = rig.f(10);
        ASSERT_TRUE(rig.start());
        rig.system->process(0.1f, &rig.instance);
        EXPECT_EQ(rig.count(), 1);
        // From 9.9 s into the pass, an interval of 1e-30 s no longer moves the time on.
        e->timeBetweenBursts = rig.f(1e-30f);
        // The burst at 9.9 s brings the count to 2. Adding 1e-30 to 9.9 gives 9.9 again in a
        // float, so a loop that waited for the time to pass 20 would never end; the pass has to
        // notice that it stands still.
        rig.system->process(20.0f, &rig.instance);
        EXPECT_EQ(rig.count(), 2);
    }
}

TEST(Emitter, AReleasedInstanceEmitsNothingButItsParticlesLive) {
    Rig rig;
    auto* e = rig.add(new CEmitterModule);
    e->emissionRate = rig.f(10);
    e->initVelFromNormal = false;
    rig.add(new CLifetimeModule)->lifetime = rig.f(0.25f);
    // The lambda is called on the spot: it creates the constant, registers it with the effect and
    // returns it for the assignment.
    rig.add(new CInitialVelocityModule)->initialVelocity = [&] {
        auto* v = new CVectorConstant(CVector(1, 0, 0));
        rig.effect.addVariable(v);
        return v;
    }();
    ASSERT_TRUE(rig.start());
    rig.system->process(0.1f, &rig.instance);
    ASSERT_EQ(rig.count(), 2);
    // Leaving the active state stops emission but not the system's own work: the count stays at 2
    // while the first particle moves on from 0.1 to 0.2.
    rig.instance.state = 1;
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.count(), 2);
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribPosition), 0.2f);
    // The first particle has now lived 0.3 s, past its 0.25 s. Lifetimes still run out after the
    // release, so the system empties.
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.count(), 0);
}

TEST(Modules, LifetimeRemovesAtTheFrameTheAgeReachesIt) {
    Rig rig;
    // 1.5 and the frame times of 0.25 and 0.125 are exact in binary. The ages therefore reach 1.5
    // exactly, which tests that reaching the lifetime is enough and passing it isn't needed.
    rig.add(new CLifetimeModule)->lifetime = rig.f(1.5f);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.add(), nullptr);
    ASSERT_NE(rig.add(), nullptr);
    // Giving the second particle a head start of 0.5 s lets the two die in different frames: the
    // second in the fourth frame, the first when its own age gets from 1.375 to 1.5.
    pylSet(rig.system->getParticle(rig.block(), 1), rig.system->attribOffset[ePylAttribAge], 0.5f);
    for (int i = 0; i < 3; ++i) rig.system->process(0.25f, &rig.instance);
    EXPECT_EQ(rig.count(), 2) << "aged 1.25";
    rig.system->process(0.25f, &rig.instance);
    EXPECT_EQ(rig.count(), 1) << "aged 1.5 in the fourth frame";
    rig.system->process(0.25f, &rig.instance);
    rig.system->process(0.125f, &rig.instance);
    EXPECT_EQ(rig.count(), 1) << "aged 1.375";
    rig.system->process(0.125f, &rig.instance);
    EXPECT_EQ(rig.count(), 0);
}

TEST(Modules, DragAndAttraction) {
    struct Case {
        int module, type;
        float intensity, distance, speed, dt, expectedVelocity;
    };
    // Drag type 0 takes 2 * 0.1 off a speed of 1; type 1 goes with the square of the speed, 0.1 *
    // 25 * 0.1 = 0.25 off 5. Attraction type 0 ignores distance, type 1 divides by it (1 / 2 * 0.5
    // = 0.25) and type 2 by its square. At distance 0.01 type 2 would give 5000; it is held at
    // 0.01 / 0.05 = 0.2, the speed that just reaches the attractor in one step.
    const Case cases[] = {
        {ePylModuleDrag, 0, 2, 0, 1, 0.1f, 0.8f},
        {ePylModuleDrag, 1, 0.1f, 0, 5, 0.1f, 4.75f},
        {ePylModuleAttraction, 2, 10, 1, 0, 0.05f, 0.5f},
        {ePylModuleAttraction, 2, 10, 0.01f, 0, 0.05f, 0.2f},
        {ePylModuleAttraction, 0, 1, 2, 0, 0.5f, 0.5f},
        {ePylModuleAttraction, 1, 1, 2, 0, 0.5f, 0.25f},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.module == ePylModuleDrag) {
            auto* d = rig.add(new CDragModule);
            d->dragIntensity = rig.f(c.intensity);
            d->dragType = c.type;
            // The test writes a position below, so the record must have one. The probe makes sure
            // of that in the drag cases.
            rig.add(new Probe(bit(ePylAttribPosition), 0));
        } else {
            auto* a = rig.add(new CAttractionModule);
            a->attractionIntensity = rig.f(c.intensity);
            a->attractionType = c.type;
        }
        ASSERT_TRUE(rig.start());
        char* p = rig.add();
        // The attractor is the world origin; the particle sits on -x of it.
        pylSet(p, rig.system->attribOffset[ePylAttribPosition], CVector(-c.distance, 0, 0));
        pylSet(p, rig.system->attribOffset[ePylAttribVelocity], CVector(c.speed, 0, 0));
        // Modules take one time step per particle rather than one for the frame, because particles
        // born during a frame have shorter steps. One particle needs one entry.
        std::vector<float> dts{c.dt};
        // The module under test was added first and so is child 0. Calling it directly leaves out
        // the system's own move and shows the velocity change alone.
        static_cast<CParticleSystemModule*>(rig.system->children[0])
            ->processParticles(&rig.instance, rig.block(), dts.data(), rig.block()->records());
        EXPECT_NEAR(rig.at(0, ePylAttribVelocity), c.expectedVelocity, 1e-5f) << c.module << " " << c.type;
    }
}

TEST(Modules, AParticleAtTheAttractorIsLeftAlone) {
    Rig rig;
    // At distance 0 the pull has no direction, and dividing by the distance would give NaN. The
    // comparisons with 0 below would fail on a NaN.
    rig.add(new CAttractionModule);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.add(), nullptr);
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.at(0, ePylAttribVelocity), 0.0f);
    EXPECT_EQ(rig.at(0, ePylAttribPosition), 0.0f);
}

TEST(Modules, AnimatedTextureFrames) {
    // frameAt needs no effect or instance, just the module's own fields, so the module stands
    // alone here.
    CAnimatedTextureModule m;
    m.framesPerSecond = 10;
    struct Case {
        int mode, frames;
        float age, initial, expected;
    };
    // At 10 frames per second, mode 2 runs up and down, 0 1 2 3 2 1 0, with a period of 6 for 4
    // frames. Mode 1 wraps: 4.5 becomes 0.5 and -1 becomes 3. Mode 0 stops at the ends, 0 and 3,
    // even for 1e30. Zero or negative frame counts give 0, and so does a single frame in mode 2,
    // whose period would be 0.
    const Case cases[] = {
        {2, 4, 0.0f, 0, 0},     {2, 4, 0.1f, 0, 1},      {2, 4, 0.2f, 0, 2},  {2, 4, 0.3f, 0, 3},
        {2, 4, 0.4f, 0, 2},     {2, 4, 0.5f, 0, 1},      {2, 4, 0.6f, 0, 0},  {1, 4, 0.45f, 0, 0.5f},
        {1, 4, 0.35f, 0, 3.5f}, {1, 4, -0.1f, 0, 3},     {0, 4, 0.5f, 0, 3},  {0, 4, 0.25f, 0, 2.5f},
        {0, 4, 0.0f, -2, 0},    {0, 0, 0.5f, 0, 0},      {1, -3, 0.7f, 0, 0}, {2, 1, 0.7f, 0, 0},
        {2, 0, 0.7f, 0, 0},     {0, 4, 1e30f, 1e30f, 3},
    };
    for (const Case& c : cases) {
        m.mode = c.mode;
        m.numberOfFrames = c.frames;
        EXPECT_NEAR(m.frameAt(c.age, c.initial), c.expected, 1e-4f)
            << "mode " << c.mode << " frames " << c.frames << " age " << c.age;
    }
}

TEST(Modules, ColourPacking) {
    // Channels are clamped to 0..1, scaled by 255 and cut, not rounded: 0.5 gives 127.5 and so
    // 0x7F, 0.999 gives 254.7 and so 0xFE. 0.004 is just enough for 1, and 0.0039, at 0.9945, is
    // not. Alpha lands in the top byte, then red, green and blue.
    const struct {
        float a, r, g, b;
        uint32_t expected;
    } cases[] = {
        {1, 1, 0, 0, 0xFFFF0000u}, {0.5f, 0, 1, 0.25f, 0x7F00FF3Fu}, {2, -1, 1.01f, 0.999f, 0xFF00FFFEu},
        {0, 0, 0, 0, 0u},          {0.004f, 0, 0, 0, 0x01000000u},   {0.0039f, 0, 0, 0, 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pylPackColor(c.a, c.r, c.g, c.b), c.expected) << std::hex << c.expected;
}

TEST(Modules, ColourCurveAtTheNormalisedAge) {
    Rig rig;
    auto* colour = rig.add(new CColorModule);
    // The colour is interpolated between the keys added below, whose times are fractions of the
    // particle's life and not seconds.
    colour->color.type = 1;
    colour->color.keys.add({0.0f, ARGBFloat(1, 1, 0, 0)});
    colour->color.keys.add({1.0f, ARGBFloat(1, 3, 0, 1)});
    rig.add(new CLifetimeModule)->lifetime = rig.f(2.0f);
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.add(), nullptr);
    // A frame of zero length runs the modules without ageing the particle, so the colour is taken
    // exactly at the age that was set.
    rig.system->process(0.0f, &rig.instance);
    EXPECT_EQ(
        pylGet<uint32_t>(rig.system->getParticle(rig.block(), 0), rig.system->attribOffset[ePylAttribColor]),
        0xFFFF0000u);
    // Age 1 of a life of 2 is 0.5 on the curve: red is halfway from 1 to 3, and blue is 0.5, which
    // packs to 0x7F.
    pylSet(rig.system->getParticle(rig.block(), 0), rig.system->attribOffset[ePylAttribAge], 1.0f);
    rig.system->process(0.0f, &rig.instance);
    // Red at 2 is clamped to a byte before packing.
    EXPECT_EQ(
        pylGet<uint32_t>(rig.system->getParticle(rig.block(), 0), rig.system->attribOffset[ePylAttribColor]),
        0xFFFF007Fu);
}

TEST(Modules, InitialValuesAndSizeOverLife) {
    Rig rig;
    auto* size = rig.add(new CInitialSizeModule);
    // With the aspect ratio in use, y is x times the ratio: 3 * 2 = 6. No z is set, and it comes
    // out as 0.
    size->initialSizeX = rig.f(3);
    size->aspectRatio = rig.f(2);
    auto* grow = rig.add(new CSizeMultiplierModule);
    // The multipliers apply to the initial size and the result goes into the current size: x is 3
    // * 2 = 6. The unset y multiplier leaves 6 as it is, and 5 times a z of 0 stays 0.
    grow->sizeX = rig.f(2);
    grow->sizeZ = rig.f(5);
    auto* colour = new CColorConstant(0x80402010u);
    rig.effect.addVariable(colour);
    rig.add(new CInitialColorModule)->initialColor = colour;
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.add(), nullptr);
    // The initial values are in place as soon as the particle is added, before any frame has run.
    EXPECT_EQ(rig.at(0, ePylAttribInitialSize, 0), 3.0f);
    EXPECT_EQ(rig.at(0, ePylAttribInitialSize, 1), 6.0f);
    EXPECT_EQ(rig.at(0, ePylAttribInitialSize, 2), 0.0f);
    EXPECT_EQ(
        pylGet<uint32_t>(rig.system->getParticle(rig.block(), 0), rig.system->attribOffset[ePylAttribColor]),
        0x80402010u);
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.at(0, ePylAttribCurrentSize, 0), 6.0f);
    EXPECT_EQ(rig.at(0, ePylAttribCurrentSize, 1), 6.0f);
    EXPECT_EQ(rig.at(0, ePylAttribCurrentSize, 2), 0.0f);

    // Module fields are read at each birth, so a change on the running effect shows in the next
    // particle. Without the ratio, y comes from initialSizeY.
    size->useAspectRatio = false;
    size->initialSizeY = rig.f(4);
    ASSERT_NE(rig.add(), nullptr);
    EXPECT_EQ(rig.at(1, ePylAttribInitialSize, 1), 4.0f);
}

TEST(SkeletalEmitter, ChainsAlongTheActiveBones) {
    Rig rig;
    auto* e = rig.add(new CSkeletalEmitterModule);
    // The emitter's chain sizes are checked below, so the probe asks for the initial size to be
    // part of the record.
    rig.add(new Probe(bit(ePylAttribInitialSize), 0));
    ASSERT_TRUE(rig.start());
    // Root 0 at the origin; 1 0.9 along x; 2 one further along x; 3 and 4 off 2.
    const CVector at[] = {{0, 0, 0}, {0.9f, 0, 0}, {1.9f, 0, 0}, {1.9f, 1, 0}, {1.9f, 0, 1}};
    // Each bone names its parent by index, and -1 marks the root. A chain runs along the segment
    // from the parent to the bone.
    const int parents[] = {-1, 0, 1, 2, 2};
    // The second value becomes the size of the chain's particles, the third is their density: 4
    // per unit puts them 0.25 apart.
    e->bones[1] = {true, 0.5f, 4.0f};
    e->bones[2] = {true, 0.25f, 4.0f};
    e->bones[3] = {true, 1.0f, 0.0f};   // no room between particles
    e->bones[4] = {false, 1.0f, 10.0f}; // inactive
    // Passing the pose in directly lays the chains without an attached model or a process call.
    ASSERT_TRUE(e->layChains(&rig.instance, at, parents, 5));
    // The spacing carries on over the joint. Bone 1 ends at 0.9, after the particle at 0.75, so
    // the next one comes at 1.0, which is 0.1 into bone 2, and not at 0.9. Bones 3 and 4 add
    // nothing.
    const float expectedX[] = {0, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f};
    ASSERT_EQ(rig.count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(rig.at(i, ePylAttribPosition), expectedX[i], 1e-5f) << i;
        // The tiny negative age marks the particles as born in the coming frame, so the next pass
        // keeps them, with a step of almost nothing, and the one after that removes them.
        EXPECT_EQ(rig.at(i, ePylAttribAge), -0.000001f);
        EXPECT_EQ(rig.at(i, ePylAttribInitialSize), i < 4 ? 0.5f : 0.25f) << i;
    }
    // A chain lives for the frame it was laid in.
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.count(), 8);
    rig.system->process(0.1f, &rig.instance);
    EXPECT_EQ(rig.count(), 0);
}

// A skeletal emitter lays its chains each pass over the posed bones of the
// skinned model its instance is attached to with kind 4, placed by the
// attachment's offset; attached otherwise, or to no model, or to one not posed
// yet, it lays nothing. The model's bones come through the registered hook:
// here a root at the origin and one bone 1 ft along x.
TEST(SkeletalEmitter, EachPassLaysChainsOverTheAttachedModelsPosedBones) {
    // Static, so that the lambda below can read it without a capture; a lambda with captures would
    // not convert to a plain function pointer.
    static bool posed = true;
    // The hook is global to the program, so the previous one is kept and put back at the end.
    const PyrelleModelBonesHook saved = gPyrelleModelBones;
    gPyrelleModelBones = [](const CDeformableModelInstance*, CVector* at, int* parents, int capacity) {
        // Returning 0 bones is how the hook says that there is no pose to use.
        if (!posed || capacity < 2) return 0;
        at[0] = CVector(0, 0, 0);
        at[1] = CVector(1, 0, 0);
        parents[0] = -1;
        parents[1] = 0;
        return 2;
    };
    // One bone of length 1 at density 4 gives particles at 0, 0.25, 0.5 and 0.75, four in all. The
    // other three cases each break one condition and must lay none.
    const struct {
        const char* name;
        int kind;
        bool model;
        bool posed;
        int laid;
    } cases[] = {
        {"attached to the bones", CEffectInstance::kAttachSkeletalEmitter, true, true, 4},
        {"attached to a bone's transform", CEffectInstance::kAttachModel, true, true, 0},
        {"no model", CEffectInstance::kAttachSkeletalEmitter, false, true, 0},
        {"not posed yet", CEffectInstance::kAttachSkeletalEmitter, true, false, 0},
    };
    int model = 0; // stands for the skinned model: only the hook reads it
    const CVector offset(0, 10, 0);
    for (const auto& c : cases) {
        Rig rig;
        auto* e = rig.add(new CSkeletalEmitterModule);
        e->bones[1] = {true, 0.5f, 4.0f};
        ASSERT_TRUE(rig.start()) << c.name;
        // The attachment is filled in after the set-up and is picked up by the passes that follow.
        rig.instance.attachKind = c.kind;
        rig.instance.attachTarget = c.model ? &model : nullptr;
        rig.instance.attachOffset = &offset;
        posed = c.posed;
        // The second pass shows that chains are replaced and don't pile up: the old four go, four
        // new ones are laid, and the count stays at 4 instead of reaching 8.
        for (int pass = 0; pass < 2; ++pass) {
            rig.system->process(0.1f, &rig.instance);
            ASSERT_EQ(rig.count(), c.laid) << c.name << ", pass " << pass;
            // The last chain's removal may reorder the records: compare the places laid.
            std::vector<float> xs;
            for (int i = 0; i < c.laid; ++i) {
                xs.push_back(rig.at(i, ePylAttribPosition, 0));
                // The posed bones lie at y 0, so a y of 10 can only come from the attachment's
                // offset.
                EXPECT_EQ(rig.at(i, ePylAttribPosition, 1), 10.0f) << c.name;
            }
            std::sort(xs.begin(), xs.end());
            for (int i = 0; i < c.laid; ++i)
                EXPECT_NEAR(xs[i], 0.25f * static_cast<float>(i), 1e-5f) << c.name;
        }
        const auto* state =
            static_cast<const CSkeletalEmitterModule::SInstance*>(rig.instance.moduleData[e->instanceSlot]);
        ASSERT_NE(state, nullptr);
        // The state holds the model whenever the kind and the target fit, even if the model isn't
        // posed yet; a missing pose just leaves the pass without bones.
        EXPECT_EQ(state->model, c.kind == CEffectInstance::kAttachSkeletalEmitter && c.model
                                    ? reinterpret_cast<const CDeformableModelInstance*>(&model)
                                    : nullptr)
            << c.name;
    }
    // The last case leaves this static at false, and it would keep that value if the test ran
    // again in the same process.
    posed = true;
    gPyrelleModelBones = saved;
}

TEST(SkeletalEmitter, ANegativeDensityLaysNothing) {
    // The spacing is 1 / density. A negative one would step backwards and 0 would divide by zero,
    // so neither lays a particle. 1e-30 is valid: its first particle sits at the start of the
    // bone, and the next would be 1e30 away.
    for (const float density : {-1.0f, 0.0f, 1e-30f}) {
        Rig rig;
        auto* e = rig.add(new CSkeletalEmitterModule);
        ASSERT_TRUE(rig.start());
        const CVector at[] = {{0, 0, 0}, {0, 1, 0}};
        const int parents[] = {-1, 0};
        e->bones[1] = {true, 1.0f, density};
        ASSERT_TRUE(e->layChains(&rig.instance, at, parents, 2));
        EXPECT_EQ(rig.count(), density > 0 ? 1 : 0) << density;
    }
}

TEST(ParticleSystem, OnlyPerParticleChildrenShapeTheRecordsAndTakeHooks) {
    Rig rig;
    rig.add(new Probe(bit(ePylAttribPosition), CParticleSystemModule::kHookPostDeath));
    // A shape module under a particle system: a child, but no particle module.
    rig.add(new CSphereShapeModule);
    ASSERT_TRUE(rig.start());
    // 12 bytes are the probe's position alone; the shape adds nothing to the record.
    EXPECT_EQ(rig.system->recordSize, 12);
    EXPECT_FALSE(rig.system->orderedRemoval);
    ASSERT_NE(rig.add(), nullptr);
    // Running a frame and clearing the system go through the hooks of the children. The shape must
    // be passed over in both, as it has none of the per-particle methods.
    rig.system->process(0.1f, &rig.instance);
    rig.system->removeAllParticles(&rig.instance);
    EXPECT_EQ(rig.count(), 0);
}

TEST(Emitter, AMovingEmitterSpreadsItsParticlesAlongItsPath) {
    for (const bool moving : {false, true}) {
        Rig rig;
        // The emitter needs a reference frame it can be moved with. The frame is added to the
        // effect by hand, so its index, which getFrame and the instance's lookup use, is set by
        // hand as well.
        rig.effect.frames.frames.add(rig.effect.frames.createNewReferenceFrame(ePylEffectFrame));
        rig.effect.frames.frames[0]->index = 0;
        auto* e = rig.add(new CEmitterModule);
        e->frame = rig.effect.frames.getFrame(0);
        e->emissionRate = rig.f(30);
        e->initVelFromNormal = false;
        ASSERT_TRUE(rig.start());
        SPylFrameInstance* frame = rig.instance.frameInstances.getFrameInstance(0);
        // The two transforms must stay inverses of each other, so both are set together, with
        // opposite signs.
        auto placeAt = [&](float x) {
            frame->localToParent.setupTranslate(CVector(x, 0, 0));
            frame->parentToLocal.setupTranslate(CVector(-x, 0, 0));
        };
        placeAt(0);
        rig.system->process(0.09f, &rig.instance); // at 0, 1/30 and 2/30 s: 0.0233 s carried
        const int first = rig.count();
        // The frame jumps between two passes, and the emitter has to remember where it stood at
        // the last one to spread the births over the way between.
        placeAt(moving ? 9.0f : 0.0f);
        rig.system->process(0.09f, &rig.instance);
        ASSERT_EQ(rig.count() - first, 3);
        // Emitted 0.01, 0.0433 and 0.0767 s into the frame, placed that far along the 9 units moved.
        const float expected[] = {1.0f, 4.333f, 7.667f};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rig.at(first + i, ePylAttribPosition), moving ? expected[i] : 0.0f, 0.05f)
                << moving << i;
    }
}

TEST(Modules, AccelerationOverEachParticlesStep) {
    Rig rig;
    auto* gravity = new CVectorConstant(CVector(0, -10, 0));
    rig.effect.addVariable(gravity);
    rig.add(new CAccelerationModule)->acceleration = gravity;
    rig.add(new Probe(bit(ePylAttribPosition) | bit(ePylAttribAge), 0));
    ASSERT_TRUE(rig.start());
    ASSERT_NE(rig.add(), nullptr);
    char* late = rig.add();
    // A birth 0.025 s before the end of the frame: this particle's step is 0.025 s, so it gains
    // -10 * 0.025 = -0.25 while the other gains -1.
    pylSet(late, rig.system->attribOffset[ePylAttribAge], -0.025f);
    rig.system->process(0.1f, &rig.instance);
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribVelocity, 1), -1.0f);
    EXPECT_FLOAT_EQ(rig.at(1, ePylAttribVelocity, 1), -0.25f) << "over its part of the frame";
    // The new velocity already counts for this frame's move: -1 * 0.1 = -0.1. If the move came
    // first, the particle would still be at 0.
    EXPECT_FLOAT_EQ(rig.at(0, ePylAttribPosition, 1), -0.1f) << "accelerated before the move";
}

TEST(Modules, InitialOrientationAbsoluteOrAlongTheVelocity) {
    const float halfPi = 1.57079633f;
    // Along the velocity, the given heading of 0.5 is added to that of the velocity, where +z is 0
    // and +x is half pi. A zero velocity has no direction and leaves 0.5. For -z the sum pi + 0.5
    // is out of range and wraps to -pi + 0.5.
    const struct {
        int mode;
        CVector velocity;
        float heading;
    } cases[] = {
        {CInitialOrientationModule::kAbsolute, {1, 0, 0}, 0.5f},
        {CInitialOrientationModule::kFromInitialVelocity, {0, 0, 0}, 0.5f},
        {CInitialOrientationModule::kFromInitialVelocity, {0, 0, 2}, 0.5f},
        {CInitialOrientationModule::kFromInitialVelocity, {3, 0, 0}, halfPi + 0.5f},
        {CInitialOrientationModule::kFromInitialVelocity, {0, 0, -1}, -halfPi * 2 + 0.5f},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto* v = new CVectorConstant(c.velocity);
        rig.effect.addVariable(v);
        rig.add(new CInitialVelocityModule)->initialVelocity = v;
        auto* turn = new COrientConstant;
        turn->eulerValue = CEulerAngles(0, 0.5f, 0);
        // The constant holds its rotation both as angles and as a matrix, and setting one doesn't
        // update the other, so the matrix is generated here.
        turn->matrix.genMatrix(turn->eulerValue);
        rig.effect.addVariable(turn);
        auto* orient = rig.add(new CInitialOrientationModule);
        orient->initialOrientation = turn;
        orient->relativeTo = c.mode;
        ASSERT_TRUE(rig.start());
        ASSERT_NE(rig.add(), nullptr);
        const CEulerAngles a = rig.get<CEulerAngles>(0, ePylAttribOrientation);
        EXPECT_NEAR(a.pitch, 0.0f, 1e-5f) << c.mode << " " << c.velocity.x;
        EXPECT_NEAR(a.heading, c.heading, 1e-5f) << c.mode << " " << c.velocity.x << " " << c.velocity.z;
        EXPECT_NEAR(a.bank, 0.0f, 1e-5f);
    }
}

TEST(Modules, ARegionLimitsTheForcesToTheParticlesInside) {
    for (const int type : {ePylModuleAcceleration, ePylModuleDrag}) {
        Rig rig;
        auto* region = new CPyrelleRegion;
        auto* ball = new CSphereShapeModule; // radius 1 about the origin
        rig.effect.addModule(region);
        rig.effect.addModule(ball);
        // The region gets its extent from the shape below it. It hangs under the effect's root,
        // not under the particle system, and the force modules refer to it by pointer.
        region->attachChildModule(ball);
        rig.effect.attachChildModule(region);
        auto* gravity = new CVectorConstant(CVector(0, -10, 0));
        rig.effect.addVariable(gravity);
        if (type == ePylModuleAcceleration) {
            auto* a = rig.add(new CAccelerationModule);
            a->acceleration = gravity;
            a->region = region;
        } else {
            auto* d = rig.add(new CDragModule);
            // Chosen so that both modules give the same result inside: drag takes 5 * 0.1 * 2 = 1
            // off a speed of 2, and gravity takes 10 * 0.1 = 1.
            d->dragIntensity = rig.f(5);
            d->region = region;
        }
        rig.add(new Probe(bit(ePylAttribPosition), 0));
        ASSERT_TRUE(rig.start());
        // One particle lies inside the unit sphere and one outside. The move of about 0.2 along y
        // in this frame takes neither across the surface, so the result doesn't depend on whether
        // the region is tested before or after it.
        for (const float x : {0.5f, 1.5f}) {
            char* p = rig.add();
            pylSet(p, rig.system->attribOffset[ePylAttribPosition], CVector(x, 0, 0));
            pylSet(p, rig.system->attribOffset[ePylAttribVelocity], CVector(0, 2, 0));
        }
        rig.system->process(0.1f, &rig.instance);
        EXPECT_FLOAT_EQ(rig.at(0, ePylAttribVelocity, 1), 1.0f) << type << ": inside";
        EXPECT_FLOAT_EQ(rig.at(1, ePylAttribVelocity, 1), 2.0f) << type << ": outside";
    }
}

} // namespace
} // namespace particles_particle_system_test
