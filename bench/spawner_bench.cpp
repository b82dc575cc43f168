// A frame of a hundred fish kept by spawners: ten spawners, each stocking its
// own territory of the test lake with ten fish, run their countdowns and
// legendary hints while every fish runs its AI controller and moves. Printed
// as a time ratio against the console's 1/30 s frame: the share of a frame the
// lake's fish life takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <cmath>
#include <vector>

#include "angler/Angler.h"
#include "characters/ainode.h"
#include "core/mathutil.h"
#include "core/scratch.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "fish/Fish.h"
#include "fish/Fish_Spawner.h"
#include "fish/Territory_Node.h"
#include "fish/fish_ai_controller.h"
#include "game/gameview.h"
#include "sdk/host.h"
#include "tools/formats/lakelife_support.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr int kSpawners = 10;

// The fish's step as the frame runs it, with 3 ft/s of forward swimming in
// place of an animation's root motion.
void stepFish(CFish& fish) {
    fish.maxTurn = 0.1f;
    fish.aiController->updateTimers(kFrame);
    fish.aiController->process(kFrame);
    const CVector p = fish.pos.get() + fish.b2i(CVector(0.0f, 0.0f, 3.0f * kFrame) + fish.displacement);
    fish.displacement = CVector(0, 0, 0);
    fish.setPosEulerAngles(&p, nullptr);
    fish.reinsertIntoBsp();
}

// Gives a freshly spawned fish its AI, as the fish's own set-up would.
void giveAi(CFish& fish) {
    if (fish.aiController) return;
    fish.collisionRadius = 0.5f;
    CFishAiController* c = new CFishAiController(&fish);
    c->setMovementType(eMovementSwim);
    fish.aiController = c;
    fish.fishAi = c;
    c->setup();
}

void BM_HundredFishKeptBySpawners(benchmark::State& state) {
    testsupport::CSpawnLake lake;
    if (!lake.ok) {
        state.SkipWithError("the lake did not load");
        return;
    }
    if (!gScratchMemory) initScratchMemory();
    gRandomNumber = 12345;
    gMainView->position = CVector(0, 50, 0); // above the water: fish may appear anywhere
    CFish::ResetLegendary();
    CAngler angler;
    gHeroList[0] = &angler;
    const CVector standing(0.0f, 2.0f, 0.0f);
    angler.setPosEulerAngles(&standing, nullptr);

    // Ten territories in a ring across the lake, each with its spawner.
    std::vector<CTerritoryNode*> nodes;
    std::vector<CFishSpawner*> spawners;
    for (int i = 0; i < kSpawners; ++i) {
        const float a = 6.2831855f * static_cast<float>(i) / kSpawners;
        CTerritoryNode* node = new CTerritoryNode;
        node->pos.value = CVector(60.0f * std::cos(a), 0.0f, 60.0f * std::sin(a));
        node->radius = 20.0f;
        CFishSpawner* spawner = new CFishSpawner;
        spawner->pos.value = node->pos.value;
        spawner->territoryNode = node;
        spawner->angler = &angler;
        spawner->fishClass = i % 2 ? testsupport::kStandInMusky : testsupport::kStandInSunfish;
        spawner->initSpawnCount = CFishSpawner::kMaxSpawns;
        spawner->canSpawnLegendary = true;
        spawner->enableSpawner();
        nodes.push_back(node);
        spawners.push_back(spawner);
    }
    int fishCount = 0;
    for (CFishSpawner* s : spawners)
        for (int i = 0; i < CFishSpawner::kMaxSpawns; ++i)
            if (CFish* f = s->slot(i)) {
                giveAi(*f);
                ++fishCount;
            }
    if (fishCount != kSpawners * CFishSpawner::kMaxSpawns) {
        state.SkipWithError("the spawners did not stock the lake");
        return;
    }
    auto frame = [&] {
        for (CFishSpawner* s : spawners) {
            s->process(kFrame);
            for (int i = 0; i < CFishSpawner::kMaxSpawns; ++i)
                if (CFish* f = s->slot(i)) stepFish(*f);
        }
    };
    for (int i = 0; i < 30; ++i) frame(); // the schools form
    for (auto _ : state) frame();

    std::vector<CFish*> fish;
    for (CFishSpawner* s : spawners)
        for (int i = 0; i < CFishSpawner::kMaxSpawns; ++i)
            if (CFish* f = s->slot(i)) fish.push_back(f);
    for (CFishSpawner* s : spawners) {
        s->disableSpawner();
        delete s;
    }
    for (CFish* f : fish) deleteActor(f, true);
    for (CTerritoryNode* n : nodes) delete n;
    gHeroList[0] = nullptr;
}
BENCHMARK(BM_HundredFishKeptBySpawners);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    testsupport::registerLakeLifeClasses();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printFrameRatio("BM_HundredFishKeptBySpawners");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
