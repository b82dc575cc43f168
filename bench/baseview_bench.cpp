// The camera scene's cull and sort: 2,000 nodes of a view's display list,
// opaque and translucent, scattered in front of the camera in one outdoor
// room, culled and keyed by distance and sorted. The reference sorts the same
// keys with std::sort.

#include "bench/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/baseview.h"
#include "render/display_list.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

namespace {

constexpr int kNodes = 2000;
// The scatter has to stay inside this square: node centres reach x = 5 + 309.9 = 314.9 and z from
// 150 to 249.5, so every box fits well within 0 to 400.
constexpr float kRoom = 400.0f;

bool loadOutdoorRoom() {
    testsupport::SetDesc d;
    testsupport::SetRoom room = testsupport::makeFloorRoom("lake", 0, 0, 1, kRoom, 0);
    room.outdoor = true;
    // The box set by hand below is meant to stand, so it is not taken from the floor's triangles;
    // its height of 50 holds both the camera at y = 10 and the nodes at y = 5.
    room.boxFromTriangles = false;
    room.box = {{0, 0, 0}, {kRoom, 50, kRoom}};
    d.rooms.push_back(room);
    const std::string file = testsupport::buildSetFile(d);
    CInStreamMemory in(file.data(), static_cast<int>(file.size()));
    DynamicString error;
    bool fatal = false;
    return gPortalSet->loadBstFromStream(in, error, fatal) && gPortalSet->finishedLoading(error);
}

// The view, its list with the camera scene's pass done, and the nodes.
struct Scene {
    CBaseView view;
    CDisplayList list;
    // Stays false on every early return of the constructor, so both benchmarks test it before they
    // touch the list.
    bool ready = false;

    Scene() {
        if (!loadOutdoorRoom()) return;
        view.setWindow(0, 0, 640, 480);
        view.position = view.listenerPoint = CVector(5, 10, kRoom / 2);
        view.orientation = CEulerAngles(0, 1.5707964f, 0);
        view.createDisplayList(list);
        // A fixed scatter: every node in front of the camera.
        unsigned x = 12345;
        // Starts from what createDisplayList has already queued, so the total comes to kNodes and
        // not kNodes on top of those.
        for (int i = list.nodeCount; i < kNodes; ++i) {
            // Unsigned wraparound gives the same sequence on every run. From 12345 the first draw
            // is 3554416254, whose shifted remainder 438 puts the node 53.8 ahead; the second is
            // 2802067423, remainder 175, so 37.5 to the side: centre (58.8, 5, 237.5), opaque.
            x = x * 1103515245u + 12345u;
            const float ahead = 10.0f + static_cast<float>((x >> 8) % 3000) * 0.1f;
            x = x * 1103515245u + 12345u;
            const float side = static_cast<float>(static_cast<int>((x >> 8) % 200) - 100) * 0.5f;
            const CVector c(5 + ahead, 5, kRoom / 2 + side);
            const CBoundingBox3D box{c - CVector(1, 1, 1), c + CVector(1, 1, 1)};
            // Reuses bits 4 and 5 of the second draw, which make exactly 8 of any 32 consecutive
            // nodes translucent.
            const int flags = (x >> 4) % 4 == 0 ? eDLTranslucent : eDLOpaque;
            if (!list.addNodeNoTrivialReject(box, nullptr, flags, 0, nullptr)) return;
        }
        ready = list.nodeCount == kNodes;
    }
};

// Built on first use, after benchMain has registered the engine handlers, and then shared by both
// benchmarks.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_cullAndSortCameraScene(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the scene did not build");
        return;
    }
    CDisplayListScene& camera = s.list.scenes[0];
    for (auto _ : state) {
        s.view.cullAndSortOneSceneDisplayList(s.list, &camera);
        benchmark::DoNotOptimize(camera.sortArray[0].key);
    }
    // Counts the nodes handed to the cull, not those that survive it.
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_cullAndSortCameraScene);

void BM_stdSortSameKeys(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("the scene did not build");
        return;
    }
    CDisplayListScene& camera = s.list.scenes[0];
    // Fills sortArray here too, so this benchmark also works when a filter runs it alone.
    s.view.cullAndSortOneSceneDisplayList(s.list, &camera);
    if (camera.count == 0) {
        state.SkipWithError("every node was culled");
        return;
    }
    // The same keys in the order the nodes were queued.
    std::vector<CDisplayListScene::SSortEntry> queued(camera.sortArray, camera.sortArray + camera.count);
    // The pass above leaves the entries sorted by key; timing std::sort on those would measure
    // input already in order.
    std::sort(queued.begin(), queued.end(), [](const auto& a, const auto& b) { return a.node < b.node; });
    std::vector<CDisplayListScene::SSortEntry> keys(queued.size());
    for (auto _ : state) {
        // Each pass needs the unsorted keys back. The copy is timed with the sort, but keys
        // already has the right size, so nothing is allocated.
        keys = queued;
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_stdSortSameKeys);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Engine time over std::sort time; prints nothing if either benchmark was filtered out or
    // stopped with an error.
    reporter.printRatio("cull and sort of a 2,000-node camera scene", "BM_cullAndSortCameraScene",
                        "BM_stdSortSameKeys");
    benchmark::Shutdown();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
