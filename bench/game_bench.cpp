// Headless speed of the game: frames of the sample disc's lake level, mounted
// from the disc's archives and made ready as the main program does, run through
// the whole frame (simulation, sound, drawing, presentation, frame time) per
// second of real time, against the console's 30 frames a second.

#include "bench/bench_support.h"

#include "core/qelheap.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "entity/veska.h"
#include "game/game.h"
#include "game/game_main.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sound/st_sound_engine.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/vi.h"

#include <cstdio>

namespace {

// The console's frame: 1/30 s.
constexpr double kConsoleFrameNs = 1e9 / 30.0;
constexpr char kLevel[] = "TESTLAKE_QUICK.lvl";

// Says why the lake did not start; false.
bool failed(const char* what, const char* why) {
    std::fprintf(stderr, "game_bench: %s: %s\n", what, why && *why ? why : "no reason given");
    return false;
}

// The sample disc (built next to the program) mounted through its archives,
// the start-up's systems and classes, and the lake loaded, made ready and
// started as the level loop does.
bool setUpOnce() {
    // The actors' traces go to the event log alone: stdout carries the figures.
    host::setReportsPrinted(false);
    host::setSetting("DISC", KELVANE_SAMPLE_DISC);
    DVDInit();
    initFileSystem();
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error)) return failed("the renderer", error.c_str());
    if (!slotList) initTexture(2048);
    CMini3D::cache2DTextures();
    // Characters pose from the scratch stack the program makes at start-up.
    if (!gScratchMemory) initScratchMemory();
    VeskaVirtualMachine::init();
    // The disc's packages hold textures, models, sounds and the rest, each
    // read by the handler start-up registers for its tag.
    gGame->registerPackageLoadHandlers();
    // The frame steps the physics, which start-up makes.
    gSweepObjects->init();
    gPhysics->init();
    registerClasses();
    // The sound bank, whose menu cue every level's dialog caches.
    gSound->init("Tolvane", false);

    gGame->parseGameMode(kLevel);
    if (!gGame->loadLevel(kLevel, error)) return failed(kLevel, error.c_str());
    CStrList errors, warnings;
    if (!gGame->getReady(errors, warnings)) return failed(kLevel, errors.count ? errors.get(0) : nullptr);
    if (!gGame->gameLoopStart(false, error)) return failed(kLevel, error.c_str());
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
    // A failed run left no time behind: it prints no ratio and fails the program.
    const auto it = reporter.times.find("BM_HeadlessLakeFrame");
    if (it == reporter.times.end()) return 1;
    std::printf("headless lake frame: time ratio (engine / reference) %.4fx, against the console's 30 "
                "frames a second\n",
                it->second / kConsoleFrameNs);
    // The engine heaps' high-water marks over the level's load and every
    // frame run, against what each heap was given of its arena.
    for (const auto& [name, heap] : {std::pair<const char*, const SHeap*>{"MEM1", &gOurHeap},
                                     std::pair<const char*, const SHeap*>{"MEM2", &gOurMem2Heap}}) {
        const double size = static_cast<double>(heap->usedBytes) + heap->freeBytes + heap->overheadBytes;
        std::printf("engine heap %s: peak %.2f MiB in use of %.2f MiB (%.1f%%)\n", name,
                    heap->peakUsedBytes / 1048576.0, size / 1048576.0,
                    size > 0 ? 100.0 * heap->peakUsedBytes / size : 0.0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    registerEngineHandlers();
    host::runConsoleMain(run, argc, argv);
}
