// The golden run of the particle effects: an effect of a sphere emitter, the
// initial-value and over-life modules and a sorting quad renderer, read from
// its file and run and drawn for 100 frames from a fixed seed, its particle
// records hashed.

#include <gtest/gtest.h>

#include "core/mathutil.h"
#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_module.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "sdk/host_gx.h"
#include "tests/particles/pyl_test_text.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/golden_hash.h"
#include "tests/support/render_support.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_renderer_writers.h"

#include <cmath>
#include <cstdint>

namespace particles_particle_golden_test {

using namespace testsupport;

namespace {

// Every record of the system, each float attribute quantized to 1/1024 so
// that no rounding difference between builds can show; the colour and the
// handles as they are.
uint64_t hashParticles(CParticleSystem& system, CEffectInstance& instance) {
    SParticleSystemInstance* block = system.getBlock(&instance);
    uint64_t h = fnv1a(kFnvOffsetBasis, &block->count, sizeof(int));
    for (int p = 0; p < block->count; ++p) {
        const char* r = system.getParticle(block, p);
        for (int a = 0; a < kPylAttribCount; ++a) {
            const int at = system.attribOffset[a];
            if (at < 0 || a == ePylAttribDeformableModelInstance) continue;
            if (a == ePylAttribColor || a == ePylAttribChildEffectHandle) {
                h = fnv1a(h, r + at, 4);
                continue;
            }
            for (int k = 0; k < attribInfo[a].bytes / 4; ++k) {
                const float f = pylGet<float>(r, at + 4 * k);
                const int32_t q = std::isfinite(f) && std::fabs(f) < 1e6f
                                      ? static_cast<int32_t>(std::lround(f * 1024.0f))
                                      : INT32_MAX;
                h = fnv1a(h, &q, sizeof(q));
            }
        }
    }
    return h;
}

TEST(ParticleGolden, HundredFramesOfASteadyEffect) {
    pyltest::SeededRandom seed(12345);
    PylEffect description = pylParticleEffect(32);
    // Steady at 30 a second from a sphere, living 1 to 2 seconds.
    description.variables.push_back(
        {"life", 3, {pylProp("name", "life"), pylProp("min", "1"), pylProp("max", "2")}});
    PylEmitterKeys emitter;
    emitter.emissionRate = 0;
    description.modules[1].own = pylEmitterKeys(emitter, 32);
    description.modules[7].own = pylVariableKey("lifetime", 4);
    // Drawn back to front each frame, which reorders the records.
    PylQuadRendererKeys quad;
    quad.sortType = 1;
    PylModule renderer{"quad", 16, {}, pylQuadRendererKeys(quad, 32)};
    renderer.keys.name = renderer.name;
    description.modules.push_back(renderer);
    description.modules[0].keys.children.push_back(static_cast<int>(description.modules.size()) - 1);
    TestDisc disc;
    bindRendererWithStockTextures(disc);
    CMini3D::setViewPosition(CVector(0, 0, -10));
    CMini3D::setViewOrientation(kZeroEulerAngles);
    SDisplayListCallbackInfo info;
    info.renderContext.reset();
    info.renderContext.renderMode = 0;
    CEffect effect;
    DynamicString error;
    ASSERT_TRUE(pyltest::readEffectText(effect, buildPylEffect(description), error)) << error.c_str();
    effect.cache();
    initPyrelleHeap();
    CEffectInstance instance;
    ASSERT_TRUE(effect.setupEffectInstance(&instance));
    instance.state = 2;
    auto& system = *static_cast<CParticleSystem*>(effect.modules[0]);
    int most = 0;
    for (int frame = 0; frame < 100; ++frame) {
        effect.process(1.0f / 30.0f, &instance);
        instance.age += 1.0f / 30.0f;
        most = std::max(most, system.getParticleCount(&instance));
        host::gxClearRecords();
        effect.modules[description.modules.size() - 1]->render(&info, &instance);
        int drawn = 0;
        for (const host::GXDraw& d : host::gxDraws()) drawn += d.count;
        // Two passes: the animated texture blends between frames.
        EXPECT_EQ(drawn, 2 * 4 * system.getParticleCount(&instance)) << "frame " << frame;
    }
    EXPECT_GT(most, 30);
    EXPECT_LT(most, 62);
    const uint64_t h = hashParticles(system, instance);
    EXPECT_EQ(h, 0x158a66dbbec1fce8ull) << std::hex << "0x" << h;
}

} // namespace
} // namespace particles_particle_golden_test
