// A frame of fifty schooling fish: fifty set-up bass on a lake of 200 by 200 ft
// whose water has a navigation mesh, each running its whole frame (the AI
// controller's goals, spline navigation, turning and swim step, then the
// locomotion: animation, root motion, the limits on where it may be, the
// procedural bend and twist). Printed as a time ratio against the console's
// 1/30 s frame: the share of a frame the fifty fish take.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/skeleton.h"
#include "core/mathutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "tools/formats/fish_school.h"
#include "tools/formats/run_folder.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/skeletal_writers.h"
#include "world/portal.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr int kFish = 50;

// The disc: the fish rig, written into a folder of the run's own, which goes
// when the program ends.
bool mountFishRig() {
    const std::filesystem::path root = testsupport::runFolder() + "/fish-bench-disc";
    for (const auto& [name, bytes] : testsupport::fishRigFiles()) {
        std::string path = name;
        for (char& c : path)
            if (c == '\\') c = '/';
        const std::filesystem::path file = root / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    host::setSetting("DISC", root.string().c_str());
    DVDInit();
    return true;
}

// The lake: a floor 20 ft down, the water at 0, the mesh's squares on the floor.
bool loadLake() {
    testsupport::SetDesc set;
    std::string error;
    if (!testsupport::parseSetSource("room lake -100 0 10 20 -20 outdoor\nwater 0\n", set, error))
        return false;
    const std::string bytes = testsupport::buildSetFile(set);
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    DynamicString why;
    bool fatal = false;
    if (!gPortalSet->loadBstFromStream(in, why, fatal) || !gPortalSet->finishedLoading(why)) return false;
    return testsupport::loadWaterNavGrid({10, 20.0f, -100.0f, 0.0f, -20.0f}, error);
}

void BM_FiftySchoolingFish(benchmark::State& state) {
    if (!mountFishRig() || !loadLake()) {
        state.SkipWithError("the lake or the fish rig did not load");
        return;
    }
    initSkeletalSystem();
    if (!gScratchMemory) initScratchMemory();
    gRandomNumber = 12345;
    CTerritoryNode territory;
    territory.radius = 80.0f;
    testsupport::placeActor(&territory, CVector(0, -20, 100), 0.0f);
    std::vector<CFish*> fish;
    DynamicString error;
    for (int i = 0; i < kFish; ++i) {
        const CVector p(-50.0f + 2.0f * static_cast<float>(i), -10.0f, 100.0f);
        CLMBass* f = testsupport::makeSetUpBass(p, 0.0f, 0.5f, error);
        if (!f) {
            state.SkipWithError(error.c_str() ? error.c_str() : "a fish did not set up");
            break;
        }
        f->territory = &territory;
        fish.push_back(f);
    }
    const auto frame = [&] {
        for (CFish* f : fish) {
            f->processAutonomy(kFrame);
            f->process(kFrame);
        }
    };
    if (static_cast<int>(fish.size()) == kFish) {
        for (int i = 0; i < 30; ++i) frame(); // the schools form
        for (auto _ : state) frame();
    }
    for (CFish* f : fish) {
        f->removeFromBsp();
        delete f;
    }
    territory.removeFromBsp();
    gNavMesh->empty();
    gPortalSet->unload();
}
BENCHMARK(BM_FiftySchoolingFish);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    testsupport::registerFishClasses();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.printFrameRatio("BM_FiftySchoolingFish");
    // The console's exit path runs no clean-up: the disc folder goes here.
    testsupport::removeRunFolder();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
