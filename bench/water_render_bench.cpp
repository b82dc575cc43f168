// One frame of the water's drawing through CMini3D, the back end and the GX
// recording layer: the reflection passes, 31 x 31 patches by distance and the
// still water, from a camera a few feet over a wavy lake. Printed as a time
// ratio against the console's 1/30 s frame: the share of a frame it takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fish/wiiwater.h"
#include "game/gameview.h"
#include "render/display_list.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace {

// A lake of one outdoor room with water 3 ft up and eight frames of waves;
// false with a message when it does not load.
bool loadLake() {
    testsupport::SetDesc set;
    std::string error;
    if (!testsupport::parseSetSource("room lake -2000 -2000 2 2000 -20 outdoor\nwater 0\n", set, error)) {
        std::fprintf(stderr, "water render bench: %s\n", error.c_str());
        return false;
    }
    const testsupport::WaterDesc water = testsupport::makeWater(8, 64, 0.05f, [](int f, int r, int c) {
        return static_cast<int8_t>(40.0 * std::sin(0.3 * c + 0.8 * f) * std::cos(0.2 * r));
    });
    const std::string setBytes = testsupport::buildSetFile(set);
    const std::string waterBytes = testsupport::buildWaterFile(water);
    CInStreamMemory setIn(setBytes.data(), static_cast<int>(setBytes.size()));
    CInStreamMemory waterIn(waterBytes.data(), static_cast<int>(waterBytes.size()));
    DynamicString message;
    bool fatal = false;
    if (!gPortalSet->loadBstFromStream(setIn, message, fatal) || !gPortalSet->finishedLoading(message) ||
        !gWater->loadBinary(waterIn, message, "lake.wdf")) {
        std::fprintf(stderr, "water render bench: %s\n", message.c_str() ? message.c_str() : "no lake");
        return false;
    }
    gWater->setHeight(3.0f);
    return true;
}

void BM_WaterFrame(benchmark::State& state) {
    static std::unique_ptr<CDisplayList> list = std::make_unique<CDisplayList>();
    static std::unique_ptr<CDisplayListScene> scene = std::make_unique<CDisplayListScene>();
    CMini3D::setWindow(0, 0, 640, 480);
    CMini3D::setZoom(1.0f, eZoomFit4x3);
    CMini3D::setNearFarClippingPlane(1.0f, 8192.0f);
    const CVector camera(17, 9, -33);
    CMatrix orientation;
    CVector ahead(0.3f, -0.25f, 1.0f);
    ahead.normalize();
    orientation.setupToLookInDirection(ahead);
    CMini3D::setViewPosition(camera);
    CMini3D::setViewOrientation(orientation);
    gMainView->position = camera;
    gWater->isCameraUnderwater();
    scene->camera.setCameraFromMini3D();
    size_t frames = 0;
    for (auto _ : state) {
        gWater->render(*list, scene.get());
        state.PauseTiming();
        frames += host::gxDraws().size() > 100 ? 1 : 0;
        host::gxClearRecords();
        state.ResumeTiming();
    }
    if (frames != static_cast<size_t>(state.iterations())) state.SkipWithError("the water did not draw");
}
BENCHMARK(BM_WaterFrame);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!benchsupport::startRenderer()) return 1;
    gSpecialTextures.renderTextureCount = 4;
    for (int i = 0; i < 4; ++i) gSpecialTextures.renderTextures[i] = {256, 256};
    CMini3D::createSpecialTextures();
    CMini3D::setValidStates();
    if (!loadLake()) return 1;
    return benchsupport::runAgainstFrame(argc, argv, {"BM_WaterFrame"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
