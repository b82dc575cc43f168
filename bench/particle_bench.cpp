// Particles processed per frame: 256 instances of a typical effect (a steady
// emitter of 30 particles a second from a point, lifetimes of 1 s, gravity and
// linear drag), in their steady state of about 30 particles each, against a
// plain structure-of-arrays loop doing the same emission, forces, integration
// and ageing on the same number of particles. Printed as a time ratio, engine
// time / reference time. A second pair also draws every particle as a quad
// into the GX recording layer: the engine through its quad renderer, the
// reference by filling the same vertices and handing them to the same
// CMini3D::quadList in the same batches.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "particles/particle_system.h"
#include "particles/pyrelle.h"
#include "particles/pyrelle_effect.h"
#include "particles/pyrelle_module.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/quadlist.h"
#include "render/texture.h"
#include "render/vertex_desc.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"
#include "sdk/dvd.h"
#include "tools/formats/pyl_particle_writers.h"
#include "tools/formats/pyl_renderer_writers.h"
#include "tools/formats/texture_writers.h"

#include "core/qestream_memory.h"
#include "core/reader_writer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kInstances = 256;
constexpr float kDt = 1.0f / 30.0f;
constexpr float kRate = 30.0f;
constexpr float kLife = 1.0f;
constexpr float kDrag = 0.5f;
constexpr float kGravity = -10.0f;

std::string typicalEffect(bool drawn = false) {
    using namespace testsupport;
    PylEffect e;
    e.variables = {{"rate", 2, {pylProp("name", "rate"), pylProp("value", pylFloat(kRate))}},
                   {"life", 2, {pylProp("name", "life"), pylProp("value", pylFloat(kLife))}},
                   {"gravity", 13, {pylProp("name", "gravity"), pylProp("value", pylVector(0, kGravity, 0))}},
                   {"drag", 2, {pylProp("name", "drag"), pylProp("value", pylFloat(kDrag))}}};
    PylEmitterKeys emitter;
    emitter.initVelFromNormal = false;
    emitter.emissionRate = 0;
    PylModule system{"system", 1, {}, pylParticleSystemKeys()};
    system.keys.children = {1, 2, 3, 4};
    e.modules = {system,
                 {"emit", 2, {}, pylEmitterKeys(emitter, 32)},
                 {"life", 8, {}, pylVariableKey("lifetime", 1)},
                 {"fall", 9, {}, pylVariableKey("acceleration", 2)},
                 {"drag", 10, {}, pylDragKeys(3, 0)}};
    if (drawn) {
        PylQuadRendererKeys quad;
        quad.texture = "white.tga";
        e.modules.push_back({"quad", 16, {}, pylQuadRendererKeys(quad, 32)});
        e.modules[0].keys.children.push_back(5);
    }
    e.root.children = {0};
    return buildPylEffect(e);
}

// The engine's frames of 256 instances, drawn or not.
void engineParticles(benchmark::State& state, bool drawn) {
    initPyrelleHeap();
    const std::string text = typicalEffect(drawn);
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    DynamicString error;
    CEffect effect;
    if (!effect.readText(reader, error)) {
        state.SkipWithError("the effect did not read");
        return;
    }
    effect.cache();
    CPyrelleModule* quad = drawn ? effect.modules[5] : nullptr;
    SDisplayListCallbackInfo info;
    info.renderContext.reset();
    info.renderContext.renderMode = 0;
    std::vector<std::unique_ptr<CEffectInstance>> instances;
    for (int i = 0; i < kInstances; ++i) {
        instances.push_back(std::make_unique<CEffectInstance>());
        if (!effect.setupEffectInstance(instances.back().get())) {
            state.SkipWithError("the heap cannot hold the instances");
            return;
        }
        instances.back()->state = ePylStateActive;
    }
    auto frame = [&] {
        for (auto& instance : instances) effect.process(kDt, instance.get());
        if (quad)
            for (auto& instance : instances) quad->render(&info, instance.get());
    };
    for (int i = 0; i < 60; ++i) frame(); // the steady state
    auto& system = *static_cast<CParticleSystem*>(effect.modules[0]);
    long particles = 0;
    for (auto& instance : instances) particles += system.getParticleCount(instance.get());
    for (auto _ : state) {
        frame();
        state.PauseTiming();
        host::gxClearRecords();
        state.ResumeTiming();
    }
    state.counters["particles"] = static_cast<double>(particles);
    for (auto& instance : instances) instance->release();
}

void BM_EngineParticles(benchmark::State& state) {
    engineParticles(state, false);
}
BENCHMARK(BM_EngineParticles);

void BM_EngineParticlesDrawn(benchmark::State& state) {
    engineParticles(state, true);
}
BENCHMARK(BM_EngineParticlesDrawn);

// The same work on arrays: a group's particles emitted at the rate through
// the frame, pushed by gravity and drag, moved and aged, and dropped at the
// end of their life.
struct SoAGroup {
    std::vector<float> px, py, pz, vx, vy, vz, age;
    float carry = 0.0f;
    void emit(float at) {
        px.push_back(0);
        py.push_back(0);
        pz.push_back(0);
        vx.push_back(0);
        vy.push_back(0);
        vz.push_back(0);
        age.push_back(at - kDt);
    }
    void remove(size_t i) {
        const size_t last = age.size() - 1;
        for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &age}) {
            (*a)[i] = (*a)[last];
            a->pop_back();
        }
    }
    void frame() {
        const float interval = 1.0f / kRate;
        const int n = static_cast<int>((carry + kDt) * kRate);
        const float first = interval - carry;
        carry = kDt - (static_cast<float>(n - 1) * interval + first);
        for (int i = 0; i < n; ++i) emit(static_cast<float>(i) * interval + first);
        for (size_t i = 0; i < age.size(); ++i) {
            float t = kDt;
            if (age[i] < 0) {
                t = -age[i];
                age[i] = 0;
            }
            vy[i] += kGravity * t;
            const float k = 1.0f - t * kDrag;
            vx[i] *= k;
            vy[i] *= k;
            vz[i] *= k;
            px[i] += vx[i] * t;
            py[i] += vy[i] * t;
            pz[i] += vz[i] * t;
            age[i] += t;
        }
        for (size_t i = 0; i < age.size();) {
            if (age[i] >= kLife)
                remove(i);
            else
                ++i;
        }
    }
};

void BM_ReferenceParticles(benchmark::State& state) {
    std::vector<SoAGroup> groups(kInstances);
    for (int i = 0; i < 60; ++i)
        for (SoAGroup& g : groups) g.frame();
    long particles = 0;
    for (const SoAGroup& g : groups) particles += static_cast<long>(g.age.size());
    for (auto _ : state)
        for (SoAGroup& g : groups) g.frame();
    state.counters["particles"] = static_cast<double>(particles);
    benchmark::DoNotOptimize(groups[0].py.data());
}
BENCHMARK(BM_ReferenceParticles);

// Each group's particles as unit quads facing the screen, white, in batches
// of at most 4092 vertices, as the engine's renderer draws them.
void drawGroups(const std::vector<SoAGroup>& groups, std::vector<SD3DLVertex>& buffer) {
    int n = 0;
    for (const SoAGroup& g : groups) {
        for (size_t i = 0; i < g.age.size(); ++i) {
            const float corners[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
            for (int c = 0; c < 4; ++c)
                buffer[static_cast<size_t>(n + 3 - c)] = {
                    g.px[i] + corners[c][0], g.py[i] + corners[c][1],       g.pz[i], 0, 0xFFFFFFFFu, 0,
                    c >= 2 ? 1.0f : 0.0f,    c == 1 || c == 2 ? 1.0f : 0.0f};
            n += 4;
            if (n >= CQuadBuilder::kFlushVertices) {
                CMini3D::quadList(kSD3DLVertexDesc, buffer.data(), n);
                n = 0;
            }
        }
        if (n > 0) CMini3D::quadList(kSD3DLVertexDesc, buffer.data(), n);
        n = 0;
    }
}

void BM_ReferenceParticlesDrawn(benchmark::State& state) {
    std::vector<SoAGroup> groups(kInstances);
    std::vector<SD3DLVertex> buffer(CQuadBuilder::kFlushVertices);
    for (int i = 0; i < 60; ++i)
        for (SoAGroup& g : groups) g.frame();
    long particles = 0;
    for (const SoAGroup& g : groups) particles += static_cast<long>(g.age.size());
    for (auto _ : state) {
        for (SoAGroup& g : groups) g.frame();
        drawGroups(groups, buffer);
        state.PauseTiming();
        host::gxClearRecords();
        state.ResumeTiming();
    }
    state.counters["particles"] = static_cast<double>(particles);
}
BENCHMARK(BM_ReferenceParticlesDrawn);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!benchsupport::startRenderer()) return 1;
    // A disc of the one texture the quads draw with, removed at the end.
    char discDir[] = "/tmp/kelvane_particle_bench_XXXXXX";
    if (!mkdtemp(discDir)) {
        std::fprintf(stderr, "no temporary disc folder\n");
        return 1;
    }
    const std::filesystem::path disc(discDir);
    std::filesystem::create_directories(disc / "art");
    {
        const std::string tex =
            testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu));
        std::ofstream(disc / "art" / "white.tex", std::ios::binary)
            .write(tex.data(), static_cast<long>(tex.size()));
    }
    host::setSetting("DISC", discDir);
    DVDInit();
    initTexture(2048);
    CMini3D::cache2DTextures();
    CMini3D::setValidStates();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("particles processed per frame", "BM_EngineParticles", "BM_ReferenceParticles");
    reporter.printRatio("particles processed and drawn per frame into the recording layer",
                        "BM_EngineParticlesDrawn", "BM_ReferenceParticlesDrawn");
    std::filesystem::remove_all(disc);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
