// Headless speed of the game: frames of a lake level like the sample disc's
// (a path point as its hero) run through the whole frame (simulation, sound,
// drawing, presentation, frame time) per second of real time, against the
// console's 30 frames a second.

#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "game/game.h"
#include "game/game_main.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/vi.h"
#include "tools/formats/level_writers.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The console's frame: 1/30 s.
constexpr double kConsoleFrameNs = 1e9 / 30.0;

bool setUpOnce() {
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error)) return false;
    VeskaVirtualMachine::init();
    registerClasses();
    testsupport::LevelText level;
    level.setFilename = "testlake";
    level.actors = {{"HeroPoint", "CPathPoint", {{"type", "1"}}}};
    level.heroes = {{"hero_0", "HeroPoint"}};
    const std::string text = testsupport::buildLevelText(level);
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    std::snprintf(gGame->levelName, sizeof gGame->levelName, "%s", "TESTLAKE_QUICK");
    gGame->parseGameMode("TESTLAKE_QUICK.lvl");
    CStrList errors, warnings;
    if (!gGame->loadLevelFromStream(in, error) || !gGame->setupActors(errors, warnings)) return false;
    if (!gGame->gameLoopStart(false, error)) return false;
    gGame->initFrameTime();
    gGame->gameLoopGo(false, true);
    return true;
}

void BM_HeadlessLakeFrame(benchmark::State& state) {
    static const bool ready = setUpOnce();
    if (!ready) {
        state.SkipWithError("the level did not start");
        return;
    }
    CGame& game = *gGame;
    for (auto _ : state) {
        game.simulate();
        game.processSound();
        game.render();
        CMini3D::toggle();
        game.simStuffThatCannotRunParallelWithRendering();
        game.processGameMenu();
        game.computeFrameTime(1024.0f);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessLakeFrame);

int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto it = reporter.times.find("BM_HeadlessLakeFrame");
    if (it != reporter.times.end())
        std::printf("headless lake frame: time ratio (engine / reference) %.4fx, against the console's 30 "
                    "frames a second\n",
                    it->second / kConsoleFrameNs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(run, argc, argv);
}
