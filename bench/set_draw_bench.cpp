// The set's share of a frame on the recording layer: a 200-room set put into a
// view's display list (the opaque node, a node per transparent part) and its
// opaque lit pass drawn, every room visible. Time per frame, printed as a
// share of the console's 1/30 s frame: there is no outside reference.

#include "game/game_main.h"
#include "bench/bench_support.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "render/display_list.h"
#include "render/mesh.h"
#include "render/mini3d.h"
#include "render/wiirend.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"
#include "tools/formats/model_writers.h"
#include "tools/formats/set_writers.h"
#include "world/portal.h"

namespace {

constexpr int kRoomsX = 20, kRoomsZ = 10; // 200 rooms of 10 x 10 feet
constexpr int kPartsPerRoom = 8;

// Each room: six vertex-lit opaque parts of two materials, one part lit by
// its own light context and one transparent part.
testsupport::SetDesc benchSet() {
    testsupport::SetDesc d;
    testsupport::MtbMaterial opaque, blended;
    blended.transparencyMode = 8;
    d.materials = {opaque, opaque, blended};
    for (int i = 0; i < kRoomsX; ++i)
        for (int j = 0; j < kRoomsZ; ++j) {
            const float x0 = -100.0f + 10.0f * static_cast<float>(i),
                        z0 = 10.0f + 10.0f * static_cast<float>(j);
            testsupport::SetRoom r =
                testsupport::makeFloorRoom("room" + std::to_string(kRoomsZ * i + j), x0, z0, 2, 5, -2);
            for (int k = 0; k < kPartsPerRoom; ++k) {
                const float x = x0 + 1.0f + static_cast<float>(k), z = z0 + 5.0f;
                r.renderParts.push_back(testsupport::makeDrawnPart(static_cast<int16_t>(k < 6    ? k % 2
                                                                                        : k == 6 ? 0
                                                                                                 : 2),
                                                                   k == 6 ? 7 : 2,
                                                                   {{x - 1, -1, z - 1}, {x + 1, 1, z + 1}}));
            }
            d.rooms.push_back(r);
        }
    return d;
}

bool loadBenchSet() {
    const testsupport::SetDesc d = benchSet();
    const std::string file = testsupport::buildSetFile(d);
    CInStreamMemory in(file.data(), static_cast<int>(file.size()));
    DynamicString error;
    bool fatal = false;
    if (!gPortalSet->loadBstFromStream(in, error, fatal) || !gPortalSet->finishedLoading(error)) {
        std::fprintf(stderr, "set draw bench: %s\n", error.c_str());
        return false;
    }
    for (int r = 0; r < gPortalSet->rooms.count; ++r) {
        CRoom& room = gPortalSet->rooms[r];
        room.streamedGeometryLoaded = true;
        for (int k = 0; k < room.numRenderParts; ++k) {
            const std::string data = testsupport::buildMeshData(
                d.rooms[static_cast<size_t>(r)].renderParts[static_cast<size_t>(k)].mesh);
            CInStreamMemory din(data.data(), static_cast<int>(data.size()));
            if (!room.renderParts[k].mesh.loadDataChecked(din, error)) {
                std::fprintf(stderr, "set draw bench: %s\n", error.c_str());
                return false;
            }
        }
    }
    return true;
}

void BM_SetFrame(benchmark::State& state) {
    static CDisplayList list;
    int packets = 0;
    for (auto _ : state) {
        list.reset();
        CDisplayListScene* scene = list.appendScene();
        scene->type = CDisplayListScene::kTypeCamera;
        scene->numVisibleRooms = gPortalSet->rooms.count;
        for (int r = 0; r < gPortalSet->rooms.count; ++r) {
            scene->visibleRooms[r] = r;
            list.roomMask[r] = 1;
        }
        gPortalSet->addToDisplayList(list);
        SDisplayListCallbackInfo info;
        info.renderContext.reset();
        info.displayList = &list;
        info.scene = scene;
        info.node = &list.nodes[0];
        info.clipVolume = &list.visibleVolume;
        CPortalSet::opaqueDisplayListCallback(&info);
        state.PauseTiming();
        packets = 0;
        for (const host::GXCommand& c : host::gxLog())
            packets += std::strcmp(c.name, "GXCallDisplayList") == 0;
        host::gxClearRecords();
        state.ResumeTiming();
    }
    // Every opaque part of every room, and a node per transparent part.
    if (packets != gPortalSet->rooms.count * (kPartsPerRoom - 1) ||
        list.nodeCount != 1 + gPortalSet->rooms.count)
        state.SkipWithError("parts lost");
}
// In nanoseconds, the unit the frame share is taken in.
BENCHMARK(BM_SetFrame);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!benchsupport::startRenderer()) return 1;
    // Far enough back for every room to be in view.
    CMini3D::setViewPosition(CVector(0, 0, -120));
    CMini3D::setViewOrientation(CEulerAngles(0, 0, 0));
    CMini3D::setNearFarClippingPlane(0.25f, 1000.0f);
    if (!loadBenchSet()) return 1;
    return benchsupport::runAgainstFrame(argc, argv, {"BM_SetFrame"});
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
