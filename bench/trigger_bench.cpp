// 64 flow triggers among 200 moving actors: one processAutonomy pass of each
// trigger a frame, against a plain loop doing the same point-in-box tests on
// the same actors found the same way. Printed as the time ratio of the two and
// as the triggers' share of the console's 1/30 s frame.

#include "bench/bench_support.h"

#include "actors/trigger.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kTriggers = 64;
constexpr int kWalkers = 200;
constexpr float kFrame = 1.0f / 30;
constexpr float kSpacing = 30.0f; // feet between the triggers of the 8 x 8 grid

std::vector<CActor*> sWalkers;
std::vector<CTrigger*> sTriggers;
long sEnterCalls = 0;

void countEnter(void*) {
    ++sEnterCalls;
}

// The world's vicinity search, as a plain scan of the walkers.
int walkersNear(const CVector& centre, float radius, CActor** out, int max, const char*) {
    int n = 0;
    const float r2 = radius * radius;
    for (CActor* w : sWalkers)
        if (n < max && distanceSq(w->pos.get(), centre) <= r2) out[n++] = w;
    return n;
}

// Each walker circles its own centre; frame n places it.
void moveWalkers(int frame) {
    for (int i = 0; i < kWalkers; ++i) {
        const float a = 0.05f * static_cast<float>(frame) + static_cast<float>(i);
        const CVector at(static_cast<float>(i % 16) * 15.0f + 12.0f * std::cos(a), 1.0f,
                         static_cast<float>(i / 16) * 18.0f + 12.0f * std::sin(a));
        sWalkers[static_cast<size_t>(i)]->setPos(&at, nullptr);
    }
}

bool setUp(CGameBase& game) {
    VeskaVirtualMachine::init();
    CActorBase::initClass(gActorClassRegistry);
    CActor::initClass(gActorClassRegistry);
    CTrigger::initClass(gActorClassRegistry);
    VeskaVirtualMachine::exportNativeFunction(nullptr, "void countEnter(int trigger, int actor)", countEnter);
    gTriggerServices.findActorsInVicinity = walkersNear;
    CBoundingBox3D box;
    box.min = CVector(-0.1f, 0.0f, -0.1f);
    box.max = CVector(0.1f, 0.0f, 0.1f);
    for (int i = 0; i < kWalkers; ++i) {
        auto* w = new CActor;
        std::snprintf(w->name, sizeof w->name, "Walker%d", i);
        w->setBoundingBox(box);
        game.addActorToList(w);
        sWalkers.push_back(w);
    }
    moveWalkers(0);
    DynamicString error;
    CStrList warnings;
    for (int i = 0; i < kTriggers; ++i) {
        auto* t = new CTrigger;
        std::snprintf(t->name, sizeof t->name, "Flow%d", i);
        t->activationType = CTrigger::eActivateFlow;
        t->events[CTrigger::eActorEnterUpStream].setData("void countEnter(int,int)");
        t->events[CTrigger::eActorEnterDownStream].setData("void countEnter(int,int)");
        const CVector at(static_cast<float>(i % 8) * kSpacing, 0.0f, static_cast<float>(i / 8) * kSpacing);
        t->setPos(&at, nullptr);
        game.addActorToList(t);
        sTriggers.push_back(t);
    }
    // More than 64 actors of the class: each trigger searches its vicinity.
    for (CTrigger* t : sTriggers)
        if (!t->setup(error, warnings) || t->getCandidateCount() != 0) return false;
    return true;
}

void tearDown(CGameBase& game) {
    for (CTrigger* t : sTriggers) {
        game.removeActorFromList(t);
        delete t;
    }
    for (CActor* w : sWalkers) {
        game.removeActorFromList(w);
        delete w;
    }
    sTriggers.clear();
    sWalkers.clear();
    VeskaVirtualMachine::kill();
}

void BM_flowTriggers(benchmark::State& state) {
    int frame = 0;
    int inside = 0;
    for (auto _ : state) {
        moveWalkers(++frame);
        for (CTrigger* t : sTriggers) {
            t->processAutonomy(kFrame);
            inside += t->active ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(inside);
    if (inside == 0) state.SkipWithError("no actor was ever inside a trigger");
}
BENCHMARK(BM_flowTriggers);

// The same search and the same box test with the volume's margins, no events.
void BM_plainPointInBoxLoop(benchmark::State& state) {
    int frame = 0;
    int inside = 0;
    CActor* found[CTrigger::kMaxVicinity];
    for (auto _ : state) {
        moveWalkers(++frame);
        for (CTrigger* t : sTriggers) {
            CBoundingBox3D grown = t->boundingBox;
            grown.min.y -= CTrigger::kVerticalMargin;
            grown.max.y += CTrigger::kVerticalMargin;
            const float radius = CTrigger::kSearchMargin + t->boundingRadius;
            const int n = walkersNear(t->pos.get(), radius, found, CTrigger::kMaxVicinity, nullptr);
            bool any = false;
            for (int i = 0; i < n; ++i) any |= grown.contains(t->w2b(found[i]->getFocusPoint()));
            inside += any ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(inside);
    if (inside == 0) state.SkipWithError("no actor was ever inside a box");
}
BENCHMARK(BM_plainPointInBoxLoop);

int benchMain(int argc, char** argv) {
    CGameBase game;
    if (!setUp(game)) {
        std::fprintf(stderr, "could not set up the triggers\n");
        tearDown(game);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printRatio("64 flow triggers among 200 moving actors", "BM_flowTriggers",
                        "BM_plainPointInBoxLoop");
    reporter.printFrameRatio("BM_flowTriggers");
    std::printf("flow events raised: %ld\n", sEnterCalls);
    tearDown(game);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(benchMain, argc, argv);
}
