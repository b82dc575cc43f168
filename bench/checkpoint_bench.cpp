// Taking and restoring a checkpoint of 1,000 test actors, against copying the
// same actors' state out and back by hand (the least any image can cost); the
// program ends with the time ratio.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include "entity/game_base.h"
#include "fuzz/harnesses/checkpoint_fixture.h"
#include "game/game.h"

#include <cstring>
#include <vector>

namespace {

// Times two round trips of the same actors' state, one through the engine's saveCheckpoint and
// load, the other through a plain byte image. Both loops work on one shared level and call
// level.play(1) between taking and restoring, so that cost sits on both sides of the ratio.
// benchMain runs them with one reporter, which then finds the two results by benchmark name.
constexpr int kActors = 1000;

// The order of the members matters: level is built with a reference to game, so game must be
// constructed first and destroyed last.
struct SLevel {
    CGameBase game;
    testsupport::CheckpointLevel level{game, kActors, true};
};

SLevel& theLevel() {
    // Built on the first call, after benchMain has registered the handlers, and never deleted, so
    // no engine teardown runs at exit.
    static SLevel* level = new SLevel;
    return *level;
}

void BM_checkpointTakeAndRestore(benchmark::State& state) {
    SLevel& l = theLevel();
    FastString error;
    for (auto _ : state) {
        gGame->saveCheckpoint();
        l.level.play(1);
        if (!gGame->load(CGame::kCheckpointLoadId, error)) state.SkipWithError("restore failed");
    }
    state.SetItemsProcessed(state.iterations() * kActors);
}
BENCHMARK(BM_checkpointTakeAndRestore);

void BM_copyStateByHand(benchmark::State& state) {
    SLevel& l = theLevel();
    std::vector<uint8_t> image;
    for (auto _ : state) {
        // Each actor takes 44 bytes: the name at 0, four bytes left zero at 32, the counter at 36
        // and the value at 40. The image is sized by kActors, so props must hold no more actors
        // than that.
        image.assign(static_cast<size_t>(kActors) * 44, 0);
        uint8_t* p = image.data();
        for (testsupport::CCheckpointProp* a : l.level.props) {
            std::memcpy(p, a->name, 32);
            std::memcpy(p + 36, &a->counter, 4);
            std::memcpy(p + 40, &a->value, 4);
            p += 44;
        }
        l.level.play(1);
        p = image.data();
        // Records carry no key that is looked up, so this walk must meet the actors in the order
        // they were written. The name is not copied back.
        for (testsupport::CCheckpointProp* a : l.level.props) {
            std::memcpy(&a->counter, p + 36, 4);
            std::memcpy(&a->value, p + 40, 4);
            p += 44;
        }
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * kActors);
}
BENCHMARK(BM_copyStateByHand);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("checkpoint of 1,000 actors", "BM_checkpointTakeAndRestore", "BM_copyStateByHand");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
