// Particle emitter actors: each type frame by frame (one-shot with no emit
// time, intermittent with no wait, continuous), start, kill and release by
// type, the glow and its flicker with crossed bounds, and the older sound tag.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actors/emitter.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/strlist.h"
#include "particles/particle_fx.h"
#include "render/light_info.h"
#include "tests/support/pyl_effects.h"

namespace actors_emitter_test {
namespace {

constexpr const char* kEffect = "emitter_spray.pyl";

class Emitter : public testing::Test {
protected:
    void SetUp() override {
        testsupport::preloadEffects({kEffect});
        gDynamicLightQueue->count = 0;
    }
    void TearDown() override {
        for (CEmitter* e : made) delete e;
        made.clear();
        gDynamicLightQueue->count = 0;
        gPyrelle->resetEffectCache();
    }
    CEmitter* make(int type, const char* effect = kEffect) {
        auto* e = new CEmitter;
        made.push_back(e);
        std::strcpy(e->name, "Emitter1");
        e->fxName = effect;
        e->emitterActiveType = type;
        const CVector at(3, 1, -2);
        e->setPos(&at, nullptr);
        return e;
    }
    bool setup(CEmitter* e) {
        error = "";
        return e->setup(error, warnings);
    }
    // One frame: "1" while emitting (state 1), with "+" when a live effect runs.
    static std::string frame(CEmitter* e, float dt) {
        e->process(dt);
        return std::string(e->emitterState == 1 ? "1" : "0") + (e->isEffectAlive() ? "+" : "");
    }
    std::vector<CEmitter*> made;
    DynamicString error;
    CStrList warnings;
};

TEST_F(Emitter, EachTypeEmitsOnItsFrameTable) {
    struct Row {
        int type;
        float minEmit, maxEmit, minWait, maxWait;
        std::vector<std::string> frames;
    };
    const Row rows[] = {
        // One-shot without an emit time: one frame on; the effect plays on alone.
        {0, 0, 0, 0, 0, {"0+", "0+", "0+"}},
        // One-shot with a second: on until the time runs out, when it lets
        // go of its effect.
        {0, 1, 1, 0, 0, {"1+", "0", "0"}},
        // Intermittent without waits: one frame off between emit phases.
        {1, 1, 1, 0, 0, {"1+", "0", "1+", "1+", "0", "1+"}},
        // Continuous: always on, one endless effect.
        {2, 0, 0, 0, 0, {"1+", "1+", "1+"}},
    };
    for (const Row& r : rows) {
        CEmitter* e = make(r.type);
        e->minEmitTime = r.minEmit;
        e->maxEmitTime = r.maxEmit;
        e->minWaitTime = r.minWait;
        e->maxWaitTime = r.maxWait;
        ASSERT_TRUE(setup(e)) << error.c_str();
        EXPECT_EQ(e->boundingBox.max.x, 0.5f);
        EXPECT_EQ(e->processRadius, 1250.0f);
        std::vector<std::string> frames;
        for (size_t i = 0; i < r.frames.size(); ++i) frames.push_back(frame(e, 0.5f));
        EXPECT_EQ(frames, r.frames) << "type " << r.type << " emit " << r.maxEmit;
    }
}

TEST_F(Emitter, StartKillAndReleaseActByType) {
    // A one-shot start fires once and leaves the master switch off; kill lets
    // its effect finish alone.
    CEmitter* once = make(0);
    once->emitterState = 0;
    ASSERT_TRUE(setup(once));
    EXPECT_EQ(frame(once, 0.5f), "0");
    once->activate(true);
    EXPECT_EQ(once->emitterActive, 0);
    EXPECT_EQ(once->emitterState, 1);
    const int handle = once->effectHandle;
    ASSERT_NE(handle, 0);
    once->activate(false);
    EXPECT_EQ(once->effectHandle, 0);
    EXPECT_TRUE(gFx->isEffectActive(handle)) << "a one-shot effect plays out";

    // Continuous: kill ends the effect at once; release lets it stop emitting.
    CEmitter* always = make(2);
    ASSERT_TRUE(setup(always));
    frame(always, 0.5f);
    const int live = always->effectHandle;
    ASSERT_TRUE(gFx->isEffectActive(live));
    always->activate(false);
    EXPECT_FALSE(gFx->isEffectActive(live));
    EXPECT_EQ(always->emitterActive, 0);
    EXPECT_EQ(frame(always, 0.5f), "0") << "off until started again";
    always->activate(true);
    EXPECT_EQ(always->emitterActive, 1);
    EXPECT_TRUE(always->isEffectAlive());
    always->releaseEffects();
    EXPECT_EQ(always->effectHandle, 0);
    EXPECT_EQ(always->emitterState, 0);
    EXPECT_EQ(always->emitterActive, 0);
}

TEST_F(Emitter, TheGlowFlickersBetweenItsBoundsEvenCrossedAndNeedsNoEffect) {
    struct Row {
        uint32_t start, end, current;
        int amount;
        uint32_t after;
    };
    const Row rows[] = {
        // Within ordinary bounds a change of 0 keeps the colour; alpha becomes 0xFF.
        {0x00101010, 0x00F0F0F0, 0x00406080, 0, 0xFF406080},
        // Drawn values below the low bound end at it, above the high one at it.
        {0x00808080, 0x00F0F0F0, 0x00404040, 10, 0xFF808080},
        {0x00101010, 0x00404040, 0x00F0F0F0, 10, 0xFF404040},
        // Crossed: below the start bound gives the start bound...
        {0x00808080, 0x00404040, 0x00606060, 10, 0xFF808080},
        // ...and anything else the end bound.
        {0x00808080, 0x00404040, 0x00F0F0F0, 10, 0xFF404040},
    };
    for (const Row& r : rows) {
        CEmitter* e = make(2, "");
        e->addGlow = 1;
        e->glowRadius = 4;
        e->shouldFlicker = 1;
        e->flickerAmount = r.amount;
        e->startColor = r.start;
        e->endColor = r.end;
        e->currentColor = r.current;
        ASSERT_TRUE(setup(e)) << error.c_str();
        gDynamicLightQueue->count = 0;
        EXPECT_EQ(frame(e, 0.5f), "1") << "no effect without a name";
        EXPECT_EQ(e->currentColor, r.after) << std::hex << r.start << " " << r.end << " " << r.current;
        ASSERT_EQ(gDynamicLightQueue->count, 1);
        EXPECT_EQ(gDynamicLightQueue->lights[0].color, r.after);
        EXPECT_EQ(gDynamicLightQueue->lights[0].fallOff, 4.0f);
        EXPECT_EQ(gDynamicLightQueue->lights[0].position.x, 3.0f);
    }
    // Off, no glow.
    CEmitter* off = make(2, "");
    off->addGlow = 1;
    off->glowRadius = 4;
    off->emitterActive = 0;
    ASSERT_TRUE(setup(off));
    gDynamicLightQueue->count = 0;
    frame(off, 0.5f);
    EXPECT_EQ(gDynamicLightQueue->count, 0);
}

TEST_F(Emitter, TheOlderSoundTagIsReadAndAMissingEffectFailsTheSetUp) {
    CEmitter* e = make(2);
    const char value[] = "birds/loop\n";
    CInStreamMemory in(value, static_cast<int>(sizeof value - 1));
    DynamicString readError;
    ASSERT_TRUE(e->readPropertyText("wavName", in, readError)) << readError.c_str();
    EXPECT_STREQ(e->soundName.c_str(), "birds/loop");

    CEmitter* missing = make(2, "no_such_effect.pyl");
    EXPECT_FALSE(setup(missing));
}

TEST_F(Emitter, MovingTheEmitterMovesItsLiveEffect) {
    CEmitter* e = make(2);
    ASSERT_TRUE(setup(e));
    frame(e, 0.5f);
    const CEffectInstance* instance = testsupport::effectInstance(e->effectHandle);
    ASSERT_NE(instance, nullptr);
    const CVector to(10, 2, 7);
    e->setPos(&to, nullptr);
    EXPECT_EQ(instance->position.x, 10.0f);
    EXPECT_EQ(instance->position.z, 7.0f);
}

} // namespace
} // namespace actors_emitter_test
