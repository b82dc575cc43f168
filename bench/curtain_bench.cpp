// The effect actors' frame costs: one curtain of 1,000 points with 20
// characters standing in it (one simulation call, two substeps), and one fog
// of 500 drifting pieces (its step and its display-list record), each printed
// as the share of the console's 1/30 s frame. And the curtain's substep
// against a plain loop over the same points with the same arithmetic (flat
// arrays, no actor), printed as the time ratio of the two; both start from the
// same state and must end in the same positions, checked outside the timing.

#include "bench/bench_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "actors/curtain.h"
#include "actors/volfog.h"
#include "characters/character.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "render/display_list.h"
#include "render/material.h"
#include "sdk/host.h"
#include "tools/formats/run_folder.h"

namespace {

constexpr int kWalkers = 20;
constexpr int kFogPieces = 500;
constexpr float kFrame = 1.0f / 30;

// A character that only stands: its capsule is all the curtain asks of it.
class CBenchWalker : public CCharacter {
public:
    CDeformableModelInstance* getDFMInstancePtr() override { return &model; }
    CDeformableModelInstance model;
};

CGameBase* sGame = nullptr;
CBenchWalker* sWalkers = nullptr;

bool setUp() {
    if (!benchsupport::startRendererOnBootDisc("curtain-bench-disc")) return false;
    if (!gScratchMemory) initScratchMemory();
    CMaterialCache::init();
    sGame = new CGameBase;
    sWalkers = new CBenchWalker[kWalkers];
    // Twenty capsules across the cloth's width, half a foot wide, 6 feet tall.
    for (int i = 0; i < kWalkers; ++i) {
        const CVector at(-11.0f + 1.15f * static_cast<float>(i), 0.0f, 0.2f);
        sWalkers[i].setPos(&at, nullptr);
        sWalkers[i].collisionRadius = 0.5f;
        sWalkers[i].collisionHeight = 6.0f;
        sGame->characterList[i] = &sWalkers[i];
    }
    sGame->characterCount = kWalkers;
    return true;
}

// 25 columns by 40 rows of points, let go so that it simulates in any view.
bool makeCurtain(CCurtain& c) {
    std::strcpy(c.name, "BenchCurtain");
    const CVector at(0, 0, 0);
    c.setPos(&at, nullptr);
    c.curtainSize = CVector(24, 39, 0.1f);
    c.materialName = "stock\\white_diffuse";
    c.falling = 1;
    DynamicString error;
    CStrList warnings;
    if (!c.setup(error, warnings) || c.particleCount != 1000) {
        std::fprintf(stderr, "curtain bench: %s (%d points)\n", error.c_str(), c.particleCount);
        return false;
    }
    return true;
}

void BM_CurtainFrame(benchmark::State& state) {
    CCurtain c;
    if (!makeCurtain(c)) {
        state.SkipWithError("the curtain did not set up");
        return;
    }
    std::vector<CCurtain::SParticle> start(c.particles, c.particles + c.particleCount);
    for (auto _ : state) {
        c.process(kFrame);
        state.PauseTiming();
        if (CCurtain::crashCount != kWalkers) state.SkipWithError("the walkers were not all gathered");
        std::memcpy(static_cast<void*>(c.particles), start.data(),
                    start.size() * sizeof(CCurtain::SParticle));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CurtainFrame);

void BM_FogFrame(benchmark::State& state) {
    CVolFog fog;
    std::strcpy(fog.name, "BenchFog");
    const CVector at(0, 0, 40);
    fog.setPos(&at, nullptr);
    fog.pieceCount = kFogPieces;
    fog.pieceVelocity = CVector(2, 0.5f, -1);
    fog.fogTex.setName("ui\\loadingscreen.tga");
    DynamicString error;
    CStrList warnings;
    if (!fog.setup(error, warnings)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CMini3D::setViewPosition(CVector(0, 2, 0));
    auto list = std::make_unique<CDisplayList>();
    CBoundingBox3D everything;
    everything.min = CVector(-1000, -1000, -1000);
    everything.max = CVector(1000, 1000, 1000);
    list->masterClipVolume.setToBox(everything);
    list->visibleVolume.setToBox(everything);
    for (auto _ : state) {
        fog.updateLastFrameNumberVisible();
        fog.process(kFrame);
        CDisplayListNode* node = fog.addToDisplayList(*list);
        state.PauseTiming();
        if (!node) state.SkipWithError("the fog was not listed");
        list->reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FogFrame);

// --- one substep: the actor against a plain loop ------------------------------------------

// The plain loop's points: the same numbers in flat arrays.
struct SPlainCloth {
    std::vector<CVector> world, body, velocity;
    std::vector<int> pinned, corner, contact, neighbourCount;
    std::vector<int> neighbours;   // 4 a point
    std::vector<float> restLength; // 4 a point
    void load(const CCurtain& c) {
        const size_t n = static_cast<size_t>(c.particleCount);
        world.resize(n), body.resize(n), velocity.resize(n), pinned.resize(n), corner.resize(n);
        contact.resize(n), neighbourCount.resize(n), neighbours.resize(4 * n), restLength.resize(4 * n);
        for (size_t i = 0; i < n; ++i) {
            const CCurtain::SParticle& p = c.particles[i];
            world[i] = p.worldPos, body[i] = p.bodyPos, velocity[i] = p.velocity;
            pinned[i] = p.pinned, corner[i] = p.corner, neighbourCount[i] = p.neighbourCount;
            for (int k = 0; k < 4; ++k)
                neighbours[4 * i + k] = p.neighbours[k], restLength[4 * i + k] = p.restLength[k];
        }
    }
};

// The substep's arithmetic: damping, gravity, wind and drag; the links; the
// capsules' sides and caps; friction; the points back into body space.
void plainSubstep(SPlainCloth& s, const CCurtain& c) {
    const float h = CCurtain::kSubstep, inv = 1.0f / h;
    const float keep = std::sqrt(c.dampen);
    const size_t n = s.world.size();
    for (size_t i = 0; i < n; ++i) s.contact[i] = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s.pinned[i]) continue;
        CVector& v = s.velocity[i];
        CVector& w = s.world[i];
        v *= keep;
        const float m = s.corner[i] ? 4.0f * c.weight : c.weight, mp = m / 32.0f;
        const float r = fRand(0.5f, 1.5f);
        v += (CVector(0.0f, -m, 0.0f) + c.wind * (r * m * h) + v * (-0.05f * mp / h)) * (h / mp);
        w += v * h;
        for (int k = 0; k < s.neighbourCount[i]; ++k) {
            const size_t q = static_cast<size_t>(s.neighbours[4 * i + static_cast<size_t>(k)]);
            const CVector d = w - s.world[q];
            const float length = d.length(), rest = s.restLength[4 * i + static_cast<size_t>(k)];
            if (length > rest) {
                const CVector cut = d * ((length - rest) / length);
                w -= cut;
                if (s.pinned[q]) {
                    v -= cut * inv;
                } else {
                    v -= cut * (0.5f * inv);
                    s.velocity[q] += cut * (0.5f * inv);
                }
            } else if (length > 0.01f && length < rest) {
                const CVector push = d * (c.spring * (rest - length) / length);
                w += push;
                v += push * inv;
            }
        }
        for (int k = 0; k < CCurtain::crashCount; ++k) {
            const CVector& centre = CCurtain::crashCenter[k];
            const CCurtain::SCrash& crash = CCurtain::crashList[k];
            if (w.y < centre.y || w.y > centre.y + crash.height) continue;
            const float hx = w.x - centre.x, hz = w.z - centre.z, across = std::sqrt(hx * hx + hz * hz);
            if (across > crash.radius) continue;
            CVector target;
            if (w.y > centre.y + crash.height - crash.radius) {
                const CVector top = centre + CVector(0.0f, crash.height - crash.radius, 0.0f), off = w - top;
                const float d = off.length();
                if (d >= crash.radius) continue;
                target = top + off * (crash.radius / d);
            } else {
                if (across == 0.0f) continue;
                target = CVector(centre.x + crash.radius * hx / across, w.y,
                                 centre.z + crash.radius * hz / across);
            }
            v += (target - w) * inv;
            w = target;
            s.contact[i] = 1;
            v += crash.velocity;
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (s.contact[i]) s.velocity[i] *= c.friction;
    for (size_t i = 0; i < n; ++i) s.body[i] = c.w2b(s.world[i]);
}

// A curtain mid-fall with its contacts gathered: one call made.
bool primedCurtain(CCurtain& c) {
    if (!makeCurtain(c)) return false;
    c.process(kFrame);
    return CCurtain::crashCount == kWalkers;
}

void BM_CurtainSubstep(benchmark::State& state) {
    CCurtain c;
    if (!primedCurtain(c)) {
        state.SkipWithError("the curtain did not set up");
        return;
    }
    std::vector<CCurtain::SParticle> start(c.particles, c.particles + c.particleCount);
    const uint32_t seed = gRandomNumber;
    for (auto _ : state) {
        c.substep();
        state.PauseTiming();
        std::memcpy(static_cast<void*>(c.particles), start.data(),
                    start.size() * sizeof(CCurtain::SParticle));
        gRandomNumber = seed;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CurtainSubstep);

void BM_PlainSubstep(benchmark::State& state) {
    CCurtain c;
    if (!primedCurtain(c)) {
        state.SkipWithError("the curtain did not set up");
        return;
    }
    SPlainCloth start;
    start.load(c);
    const uint32_t seed = gRandomNumber;
    // The same state through both once: the plain loop must land where the
    // curtain does.
    SPlainCloth check = start;
    plainSubstep(check, c);
    gRandomNumber = seed;
    c.substep();
    for (int i = 0; i < c.particleCount; ++i)
        if ((check.world[static_cast<size_t>(i)] - c.particles[i].worldPos).length() > 1e-5f) {
            state.SkipWithError("the plain loop and the curtain disagree");
            return;
        }
    SPlainCloth s = start;
    for (auto _ : state) {
        plainSubstep(s, c);
        state.PauseTiming();
        s = start;
        gRandomNumber = seed;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainSubstep);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!setUp()) {
        std::fprintf(stderr, "could not set up the curtain bench\n");
        testsupport::removeRunFolder();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printFrameRatio("BM_CurtainFrame");
    reporter.printFrameRatio("BM_FogFrame");
    reporter.printRatio("one curtain substep, 1,000 points and 20 contacts", "BM_CurtainSubstep",
                        "BM_PlainSubstep");
    testsupport::removeRunFolder();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
