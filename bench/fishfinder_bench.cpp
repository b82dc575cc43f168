// One sonar frame of the fish finder, from a boat on a still lake 20 ft deep:
// the 100 depth samples across the boat with their spike filter, then the
// picture (sky, bottom columns, the fish of the spawners ahead, the depth
// arrow and the texts) drawn into the sonar's render texture through the GX
// recording layer. Printed as its share of the console's 1/30 s frame.

#include "bench/bench_lake.h"
#include "bench/bench_support.h"
#include "game/game.h"
#include "game/game_main.h"

#include "angler/Angler.h"
#include "angler/boat.h"
#include "core/qestring.h"
#include "core/strlist.h"
#include "entity/game_base.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tools/formats/run_folder.h"
#include "ui/hud_fishfinder.h"
#include "world/navmesh.h"

#include <cstdio>

namespace {

// Made on the console's heap once the console's main runs.
CBitFont* sFont;
CAngler* sAngler;
CBoat* sBoat;
HUDFishFinder* sFinder;

// The renderer on the boot disc with its special textures, the game's text
// font, the still lake with its depth, the angler in his boat at the lake's
// middle, the device's textures and three spawners ahead of the bow.
bool setUp() {
    if (!benchsupport::startRendererOnBootDisc("sonar-bench-disc")) return false;
    // The sonar's picture is special render texture 4, 256 texels square.
    SSpecialTextures& special = gSpecialTextures;
    special.renderTextureCount = 5;
    for (int i = 0; i < special.renderTextureCount; ++i)
        special.renderTextures[i].width = special.renderTextures[i].height = i == 4 ? 256 : 64;
    CMini3D::createSpecialTextures();
    sFont = new CBitFont;
    if (!sFont->loadFnt("ui\\font_text.fnt")) return false;
    sFont->cache();
    gMenuTitleFont = gMenuTextFont = gSmallFont = gMediumFont = gHudFont = sFont;
    if (!benchsupport::loadStillLake("fish finder bench")) return false;
    // The lake's deepest bottom, as its navigation mesh gives it.
    gNavMesh->lowestAirBottom = -20.0f;
    sAngler = new CAngler;
    sBoat = new CBoat;
    sFinder = new HUDFishFinder;
    const CVector at(0.0f, 0.0f, 0.0f);
    sBoat->setPos(&at, nullptr);
    sAngler->boat = sBoat;
    gHeroList[0] = sAngler;
    gPlayerAngler = nullptr;
    DynamicString error;
    CStrList warnings;
    // A fishing level's device: menu levels cache nothing.
    gGame->gameMode = eGameModeQuick;
    sFinder->reset();
    if (!sFinder->cache(error, warnings)) {
        std::fprintf(stderr, "fish finder bench: %s\n", error.c_str() ? error.c_str() : "no textures");
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        fishSpawnerInfo s;
        s.position = CVector(static_cast<float>(i - 1) * 10.0f, -8.0f, 20.0f);
        s.initialSpawnCount = 2 + i;
        s.maxSpawns = 4;
        s.radius = 15.0f;
        sFinder->spawners.add(s);
    }
    host::gxClearRecords();
    return true;
}

void BM_sonarFrame(benchmark::State& state) {
    // One frame outside the timing shows that the sonar draws.
    host::gxClearRecords();
    sFinder->renderSonarViewToRenderTexture();
    const bool drew = !host::gxLog().empty();
    host::gxClearRecords();
    if (!drew) {
        state.SkipWithError("the sonar drew nothing");
        return;
    }
    for (auto _ : state) {
        sFinder->renderSonarViewToRenderTexture();
        state.PauseTiming();
        host::gxClearRecords();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_sonarFrame);

// The console's exit path runs no clean-up: the disc folder goes here.
int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!setUp()) {
        std::fprintf(stderr, "could not set up the fish finder\n");
        testsupport::removeRunFolder();
        return 1;
    }
    const int result = benchsupport::runAgainstFrame(argc, argv, {"BM_sonarFrame"});
    sFinder->cleanUp();
    gHeroList[0] = nullptr;
    gPlayerAngler = nullptr;
    testsupport::removeRunFolder();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
