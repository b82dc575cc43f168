// Room geometry streaming: one frame's streaming pass over a set of 200
// rooms once everything the view needs is in memory, so the pass ranks the
// rooms, computes the view's visibility and the needed rooms and lights, and
// starts no read. Printed as the share of the console's 1/30 s frame it takes.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "core/qestring.h"
#include "core/strlist.h"
#include "platform/gcasynio.h"
#include "render/baseview.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "sdk/vi.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"
#include "world/portal_sim.h"

namespace {

constexpr int kSide = 20, kRows = 10; // 200 rooms of 10 x 10 feet
constexpr float kRoom = 10.0f;

CBaseView theView;

int oneView(CBaseView* views[kMaxStreamingViews]) {
    views[0] = &theView;
    return 1;
}

// Rooms on a grid, each streaming a 4 KB part; each lists its four
// neighbours as PVS and adjacent rooms and sees one light of its own.
std::string gridSet() {
    testsupport::SetDesc d;
    d.streams = true;
    for (int row = 0; row < kRows; ++row)
        for (int col = 0; col < kSide; ++col) {
            const int i = row * kSide + col;
            d.rooms.push_back(testsupport::makeFloorRoom("room" + std::to_string(i), kRoom * col, kRoom * row,
                                                         1, kRoom, 0));
            testsupport::SetRoom& r = d.rooms.back();
            r.renderParts = {testsupport::makeStreamedPart("floor", 4096)};
            for (const auto& [dr, dc] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                if (row + dr < 0 || row + dr >= kRows || col + dc < 0 || col + dc >= kSide) continue;
                r.pvs.push_back((row + dr) * kSide + col + dc);
                r.adjacentRooms.push_back(r.pvs.back());
            }
            r.lights = {static_cast<int32_t>(d.lights.size())};
            testsupport::SetLight l;
            l.name = "lamp" + std::to_string(i);
            l.rooms = {i};
            d.lights.push_back(l);
        }
    // One doorway far from the view: the set is indoor.
    d.doorways.push_back(
        {{{kRoom * kSide, 0, 0}, {kRoom * kSide, 10, 0}, {kRoom * kSide, 10, 10}, {kRoom * kSide, 0, 10}},
         kSide - 2,
         kSide - 1});
    return testsupport::buildSetFile(d);
}

void BM_StreamingPassWithoutReads(benchmark::State& state) {
    const std::string root =
        (std::filesystem::temp_directory_path() / ("kelvane-streaming-bench-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(root + "/sets");
    {
        std::ofstream out(root + "/sets/grid.bst", std::ios::binary);
        const std::string bytes = gridSet();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    host::setSetting("DISC", root.c_str());
    DVDInit();
    initAsyncIO();
    DynamicString error;
    CStrList warnings;
    bool ok = gPortalSet->load("grid.pst", error, warnings);
    if (!ok) state.SkipWithError(error.c_str());
    setStreamingViewSource(oneView);
    theView.setWindow(0, 0, 640, 480);
    theView.position = CVector(kRoom * 9.5f, 5, kRoom * 4.5f);
    theView.orientation = CEulerAngles(0, 1.5707964f, 0);
    CMini3D::setProjectionMode(0);
    CMini3D::setZoomValues(1, 1);
    CMini3D::setNearFarClippingPlane(0.25f, 1000);
    // Frames until every room the view wants is in and no read runs.
    gPortalSet->forceStreaming = true;
    for (int frame = 0; ok && frame < 50; ++frame) {
        gPortalSet->processStreamingGeometry();
        OSSleepTicks(OSMillisecondsToTicks(50));
    }
    gPortalSet->processStreamingGeometry();
    const int reads = host::discReadCount();
    if (ok && (streamAsyncHandle != 0 || !streamingGeometryIsEnabled)) {
        ok = false;
        state.SkipWithError("streaming did not settle");
    }
    for (auto _ : state) {
        if (!ok) break;
        gPortalSet->processStreamingGeometry();
    }
    if (ok && host::discReadCount() != reads) state.SkipWithError("a timed pass read the disc");
    setStreamingViewSource(nullptr);
    gPortalSet->unload();
    killAsyncIO();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_StreamingPassWithoutReads);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    VIInit();
    setupScreen();
    CMini3D::init();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printFrameRatio("BM_StreamingPassWithoutReads");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
