// The menu font drawing a page of 2,000 characters in 3-D, one quad with its
// own render-state save and restore per character, into the GX recording
// layer: its share of the console's 1/30 s frame, and against a reference that
// sends the same quads in one batch under one state set-up.

#include "bench/disc_bench_main.h"
#include "game/game.h"
#include "game/game_main.h"

#include "render/font.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/vertex_desc.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "tools/formats/boot_files.h"
#include "tools/formats/run_folder.h"
#include "ui/MenuFont.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kPageCharacters = 2000;
constexpr int kLineCharacters = 50; // the line break included

CBitFont sFont;
std::string sPage;

// 40 lines of words, as a text window's page.
std::string page() {
    static const char* const kWords[] = {"walleye", "hold", "the",  "deep", "weed",
                                         "edge",    "at",   "dusk", "and"};
    std::string text;
    for (unsigned i = 0; text.size() < kPageCharacters; ++i) {
        const std::string line =
            text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        const std::string word = kWords[i % (sizeof kWords / sizeof kWords[0])];
        if (line.size() + word.size() + 1 >= kLineCharacters)
            text += '\n';
        else if (!line.empty())
            text += ' ';
        text += word;
    }
    text.resize(kPageCharacters);
    return text;
}

// The game's boot files on a disc in the run folder, the renderer bound and
// the game's text font as menu font 1.
bool setUp() {
    if (!benchsupport::startRendererOnBootDisc("menu-font-bench-disc")) return false;
    if (!sFont.loadFnt("ui\\font_text.fnt")) return false;
    sFont.cache();
    gMenuTextFont = &sFont;
    sPage = page();
    return true;
}

int drawnGlyphs() {
    int glyphs = 0;
    for (char c : sPage) glyphs += c != '\n'; // the game's fonts have a space glyph
    return glyphs;
}

void BM_menuFontPage(benchmark::State& state) {
    for (auto _ : state) {
        MenuFont_DrawString(-5.0f, 4.0f, 1.0f, 0.5f, 0xFFFFFAC8u, sPage.c_str(), 0, 1, 3);
        state.PauseTiming();
        if (host::gxDraws().size() != static_cast<size_t>(drawnGlyphs()))
            state.SkipWithError("a quad per glyph");
        host::gxClearRecords();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_menuFontPage);

// The same quads laid out from the font and sent at once.
void BM_referenceBatch(benchmark::State& state) {
    std::vector<SD3DLVertex> quads(4 * sPage.size());
    for (auto _ : state) {
        SD3DLVertex* v = quads.data();
        float x = -5.0f, y = 4.0f - 0.05f;
        for (char c : sPage) {
            const char one[2] = {c, 0};
            if (c == '\n') {
                x = -5.0f, y -= 0.25f * 3 * 0.5f;
                continue;
            }
            if (const SBitFontChar* g = sFont.getCharInfo(one)) {
                const float h = 0.25f,
                            w = h * sFont.getCharWidth(one) / static_cast<float>(sFont.getCharHeight(one));
                *v++ = {x, y, 1, 0, 0xFFFFFAC8u, 0, g->u1, g->v2};
                *v++ = {x + w, y, 1, 0, 0xFFFFFAC8u, 0, g->u2, g->v2};
                *v++ = {x + w, y + h, 1, 0, 0xFFFFFAC8u, 0, g->u2, g->v1};
                *v++ = {x, y + h, 1, 0, 0xFFFFFAC8u, 0, g->u1, g->v1};
            }
            x += 0.5f * sFont.getCharWidth(one) / 64;
        }
        sFont.selectTexture(0);
        CMini3D::quadList(kSD3DLVertexDesc, quads.data(), static_cast<int>(v - quads.data()));
        state.PauseTiming();
        host::gxClearRecords();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_referenceBatch);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    return benchsupport::runWithDiscSetUp(
        argc, argv, setUp, "could not load the font or bind the renderer",
        [](const benchsupport::RatioReporter& reporter) {
            reporter.printFrameRatio("BM_menuFontPage");
            reporter.printRatio(
                "a 2,000-character page by MenuFont_DrawString, a quad and its states per glyph "
                "(engine) / the same quads in one batch (reference)",
                "BM_menuFontPage", "BM_referenceBatch");
        });
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
