// One frame of the HUD and the in-game dialog as play runs them: the overlay's
// elements and the dialog's windows processed, then the overlay's pass and the
// open message question drawn into the GX recording layer. Printed as its
// share of the console's 1/30 s frame.

#include "bench/bench_support.h"
#include "game/game.h"
#include "game/game_main.h"

#include "core/qestring.h"
#include "core/strlist.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tools/formats/boot_files.h"
#include "tools/formats/run_folder.h"
#include "ui/CUIElement.h"
#include "ui/InGameMenu.h"
#include "ui/overlay.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr float kFrame = 1.0f / 30;

CBitFont sFont;

// The game's boot files on a disc in the run folder, the renderer bound, the
// game's text font as every menu font, the menu look's textures cached (the
// sound bank is not loaded, so its cue is not), the overlay built and reset,
// and the dialog's widgets built with a message question fully open.
bool setUp() {
    if (!benchsupport::startRendererOnBootDisc("hud-bench-disc")) return false;
    if (!sFont.loadFnt("ui\\font_text.fnt")) return false;
    sFont.cache();
    gMenuTitleFont = gMenuTextFont = gSmallFont = gMediumFont = gHudFont = &sFont;
    DynamicString error;
    CStrList warnings;
    GenericTexturedUI::cache(error, warnings);
    gOverlay->init();
    gOverlay->reset();
    gOverlay->overlayEnabled = true;
    gInGameDialog->buildTree();
    gInGameDialog->enableDialog(4, nullptr, "Keep fishing?",
                                "The tournament is over. Fish on at this lake, or go on to the next one?",
                                nullptr, nullptr, false, false, true);
    for (int i = 0; i < 12; ++i) gInGameDialog->Process(kFrame);
    host::gxClearRecords();
    return gInGameDialog->shown != 0;
}

void BM_hudAndDialogFrame(benchmark::State& state) {
    const CVector camera(0, 5, 0);
    const CEulerAngles orientation(0, 0, 0);
    for (auto _ : state) {
        gOverlay->process(kFrame);
        gInGameDialog->Process(kFrame);
        gInGameDialog->Render(camera, orientation);
        gOverlay->render();
        state.PauseTiming();
        if (host::gxDraws().empty()) state.SkipWithError("nothing was drawn");
        host::gxClearRecords();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_hudAndDialogFrame);

// The console's exit path runs no clean-up: the disc folder goes here.
int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    if (!setUp()) {
        std::fprintf(stderr, "could not set up the HUD and the dialog\n");
        testsupport::removeRunFolder();
        return 1;
    }
    const int result = benchsupport::runAgainstFrame(argc, argv, {"BM_hudAndDialogFrame"});
    gInGameDialog->reset();
    testsupport::removeRunFolder();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
