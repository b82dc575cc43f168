// The water's two queries on the sample disc's test lake, built from its
// sources: the animated surface height and the lake's depth (two world rays).
// Each is printed as a time ratio against the console's 1/30 s frame: the
// share of a frame one query takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fish/wiiwater.h"
#include "sdk/host.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace {

std::string readSource(const char* name) {
    std::ifstream in(std::string(KELVANE_SAMPLE_SOURCES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test lake's set and water, loaded once; false with a message when not.
bool loadLake() {
    static int loaded = -1;
    if (loaded >= 0) return loaded == 1;
    loaded = 0;
    testsupport::SetDesc set;
    testsupport::WaterDesc water;
    std::string error;
    if (!testsupport::parseSetSource(readSource("sets/testlake.txt"), set, error) ||
        !testsupport::parseWaterSource(readSource("water/testlake.txt"), water, error)) {
        std::fprintf(stderr, "water bench: %s\n", error.c_str());
        return false;
    }
    const std::string setBytes = testsupport::buildSetFile(set);
    const std::string waterBytes = testsupport::buildWaterFile(water);
    CInStreamMemory setIn(setBytes.data(), static_cast<int>(setBytes.size()));
    CInStreamMemory waterIn(waterBytes.data(), static_cast<int>(waterBytes.size()));
    DynamicString message;
    bool fatal = false;
    if (!gPortalSet->loadBstFromStream(setIn, message, fatal) || !gPortalSet->finishedLoading(message) ||
        !gWater->loadBinary(waterIn, message, "testlake.wdf") || !gPortalSet->getWaterEnable()) {
        std::fprintf(stderr, "water bench: %s\n",
                     message.c_str() ? message.c_str() : "the lake has no water");
        return false;
    }
    loaded = 1;
    return true;
}

// Points over the basin, the shore and the dock, off the sample grid.
std::vector<CVector> lakePoints() {
    std::vector<CVector> points;
    for (int i = 0; i < 64; ++i)
        points.emplace_back(-55.0f + 3.7f * static_cast<float>(i), 0.0f,
                            -50.0f + 1.3f * static_cast<float>(i));
    return points;
}

void BM_GetDynamicHeight(benchmark::State& state) {
    if (!loadLake()) {
        state.SkipWithError("the lake did not load");
        return;
    }
    const std::vector<CVector> points = lakePoints();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gWater->getDynamicHeight(&points[i]));
        i = i + 1 == points.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_GetDynamicHeight);

void BM_FindWaterDepthAtLocation(benchmark::State& state) {
    if (!loadLake()) {
        state.SkipWithError("the lake did not load");
        return;
    }
    const std::vector<CVector> points = lakePoints();
    if (gWater->findWaterDepthAtLocation(-30, -30) <= 0) {
        state.SkipWithError("the basin has no depth");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gWater->findWaterDepthAtLocation(points[i].x, points[i].z));
        i = i + 1 == points.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_FindWaterDepthAtLocation);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runAgainstFrame(argc, argv, {"BM_GetDynamicHeight", "BM_FindWaterDepthAtLocation"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
