// Headless speed of the game: frames of the sample disc's lake level (its set
// and its level text, a path point as its hero) run through the whole frame
// (simulation, sound, drawing, presentation, frame time) per second of real
// time, against the console's 30 frames a second.

#include "bench/bench_support.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/veska.h"
#include "game/game.h"
#include "game/game_main.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/vi.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The console's frame: 1/30 s.
constexpr double kConsoleFrameNs = 1e9 / 30.0;

// A file of the sample disc's sources, empty when it cannot be read.
std::string readSample(const char* path) {
    std::ifstream in(std::string(KELVANE_SAMPLE_SOURCES) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample lake: its set from the set source through the set writer, and its
// level text, loaded and started as the level loop does.
bool setUpOnce() {
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error)) return false;
    VeskaVirtualMachine::init();
    // The frame steps the physics, which start-up makes.
    gSweepObjects->init();
    gPhysics->init();
    registerClasses();

    testsupport::SetDesc desc;
    std::string setError;
    if (!testsupport::parseSetSource(readSample("sets/testlake.txt"), desc, setError)) {
        std::fprintf(stderr, "testlake.txt: %s\n", setError.c_str());
        return false;
    }
    static const std::string setFile = testsupport::buildSetFile(desc);
    CInStreamMemory setIn(setFile.data(), static_cast<int>(setFile.size()));
    bool fatal = false;
    if (!gPortalSet->loadBstFromStream(setIn, error, fatal) || !gPortalSet->finishedLoading(error) ||
        !gPortalSet->initScene(error) || gPortalSet->rooms.count == 0)
        return false;

    const std::string text = readSample("WIISET/world/TESTLAKE_QUICK.lvl");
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
    registerEngineHandlers();
    host::runConsoleMain(run, argc, argv);
}
