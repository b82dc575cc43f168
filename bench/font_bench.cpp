// Text layout with a bitmap font: glyphs per second through drawText (glyph
// lookup and quads; and with the flush into the GX recording layer) and
// through fitText (measuring and breaking a paragraph into lines), each
// against a plain reference that does the same work from a 128-entry ASCII
// table.

#include "game/game_main.h"
#include "bench/disc_bench_main.h"

#include "core/qestring.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/texture.h"
#include "render/wiirend.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_gx.h"
#include "sdk/vi.h"
#include "tools/formats/run_folder.h"
#include "tools/formats/texture_writers.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Only lower-case letters and spaces, the characters the bench font and the reference tables
// cover: 127 letters and 30 spaces.
const char kParagraph[] = "the pike lay still under the lily pads while the boat drifted past the reeds and "
                          "the line went slack once more before the evening rise began on the far shore";
constexpr int kGlyphWidth = 6, kGlyphHeight = 9, kSheet = 256;

CBitFont sFont;

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A font of the 26 lower-case letters on one sheet (named after the font),
// and the renderer bound.
bool setUp() {
    const std::filesystem::path disc = testsupport::runFolder() + "/font-bench-disc";
    testsupport::FntFile f;
    for (char c = 'a'; c <= 'z'; ++c) {
        testsupport::FntGlyph g;
        g.code[0] = static_cast<uint8_t>(c);
        // Cells lie side by side, each glyph one texel narrower than its cell: 'c' starts at 2 * 6
        // = 12 and is 5 wide, so column 17 stays unused before 'd' at 18.
        g.x = (c - 'a') * kGlyphWidth, g.width = kGlyphWidth - 1, g.height = kGlyphHeight;
        f.glyphs.push_back(g);
    }
    writeFile(disc / "data/bench.fnt", testsupport::buildFntFile(f));
    const std::vector<uint32_t> white(kSheet * 16, 0xFFFFFFFFu);
    writeFile(disc / "art/bench.tex", testsupport::buildTexFromPixels(3, kSheet, 16, 0, white));
    writeFile(disc / "art/white.tex",
              testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, ~0u)));
    writeFile(disc / "art/_swatch_gray_000.tex",
              testsupport::buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFF000000u)));
    host::setSetting("DISC", disc.c_str());
    DVDInit();
    VIInit();
    setupScreen();
    CMini3D::init();
    DynamicString error;
    if (!CMini3D::setAcceleration(error)) return false;
    initTexture(2048);
    CMini3D::cache2DTextures();
    CMini3D::setValidStates();
    if (!sFont.loadFnt("bench.fnt")) return false;
    // The font has no glyph for the space, so its width is set by hand; both references assume the
    // same 4, plus a gap of 1.
    sFont.setSpaceWidth(4);
    sFont.cache();
    return true;
}

// Counts the spaces too, 157 characters in all, although only the 127 letters become quads. Engine
// and reference benchmarks share this count, so their items per second compare directly.
int paragraphGlyphs() {
    return static_cast<int>(std::strlen(kParagraph));
}

void BM_drawText(benchmark::State& state) {
    int64_t glyphs = 0;
    for (auto _ : state) {
        // One line fits the font's vertex buffer: the quads are laid out and
        // left pending, as the reference leaves its own, and then dropped.
        sFont.drawText(kParagraph, 10, 20, 0xFFFFFFFFu, 0);
        benchmark::DoNotOptimize(sFont.vertexBuffer);
        // Otherwise the next pass would add its quads to the ones left from this pass; a flush of
        // the filled buffer would then trip the check after the loop.
        sFont.pendingVertices = 0;
        glyphs += paragraphGlyphs();
    }
    if (!host::gxDraws().empty()) state.SkipWithError("the line was flushed");
    state.SetItemsProcessed(glyphs);
}

// The same line drawn: laid out, flushed as one batch through the back end
// into the GX recording layer.
void BM_drawTextAndFlush(benchmark::State& state) {
    int64_t glyphs = 0;
    for (auto _ : state) {
        sFont.drawText(kParagraph, 10, 20, 0xFFFFFFFFu, 0);
        flushAllFonts();
        glyphs += paragraphGlyphs();
        state.PauseTiming();
        // Checked and cleared with the clock stopped. The records must be emptied on each pass, or
        // the second would count two draws and fail the check.
        if (host::gxDraws().size() != 1) state.SkipWithError("one batch expected");
        host::gxClearRecords();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(glyphs);
}
// Registration order is running order: this benchmark goes first and leaves the GX records empty,
// as the check for draws in BM_drawText needs.
BENCHMARK(BM_drawTextAndFlush);
BENCHMARK(BM_drawText);

// The same quads from a table: one lookup and four vertices per character.
void BM_referenceQuads(benchmark::State& state) {
    struct SGlyph {
        int width;
        float u1, u2;
    } table[128] = {};
    // Each entry holds the drawn width and the horizontal texture range as fractions of the sheet:
    // 'c' gets 5, 12/256 and 17/256, the same texels setUp gave its glyph.
    for (char c = 'a'; c <= 'z'; ++c)
        table[static_cast<int>(c)] = {kGlyphWidth - 1, (c - 'a') * kGlyphWidth / float(kSheet),
                                      ((c - 'a') * kGlyphWidth + kGlyphWidth - 1) / float(kSheet)};
    std::vector<SD3DTLVertex> quads(4 * sizeof kParagraph);
    int64_t glyphs = 0;
    for (auto _ : state) {
        float x = 10;
        const float y = 20;
        SD3DTLVertex* v = quads.data();
        for (const char* p = kParagraph; *p; ++p) {
            const SGlyph& g = table[*p & 0x7F];
            if (*p == ' ') {
                x += 4 + 1;
                continue;
            }
            const float r = x + static_cast<float>(g.width), b = y + kGlyphHeight;
            *v++ = {x, y, 1.1f, 1 / 1.1f, 0xFFFFFFFFu, 0, g.u1, 0};
            *v++ = {r, y, 1.1f, 1 / 1.1f, 0xFFFFFFFFu, 0, g.u2, 0};
            *v++ = {r, b, 1.1f, 1 / 1.1f, 0xFFFFFFFFu, 0, g.u2, 1};
            *v++ = {x, b, 1.1f, 1 / 1.1f, 0xFFFFFFFFu, 0, g.u1, 1};
            x = r + 1;
        }
        benchmark::DoNotOptimize(quads.data());
        glyphs += paragraphGlyphs();
    }
    state.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_referenceQuads);

void BM_fitText(benchmark::State& state) {
    int64_t glyphs = 0;
    char line[128];
    for (auto _ : state) {
        const char* p = kParagraph;
        while (*p) {
            int used = 0;
            sFont.fitText(p, line, sizeof line, 120, kFitSkipLeadingSpace | kFitTrimTrailingSpace, &used);
            // fitText reports in used how much of the text it consumed. Zero would leave p where
            // it is and repeat the same call forever, hence the break.
            if (used <= 0) break;
            p += used;
        }
        benchmark::DoNotOptimize(line);
        glyphs += paragraphGlyphs();
    }
    state.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_fitText);

// Greedy word wrapping from a width table into the same line buffer.
void BM_referenceFit(benchmark::State& state) {
    int widths[128] = {};
    // Widths here include the gap of 1: 5 + 1 for a letter and 4 + 1 for a space, so a line of 120
    // takes at most 24 characters, well inside the buffer.
    for (char c = 'a'; c <= 'z'; ++c) widths[static_cast<int>(c)] = kGlyphWidth;
    widths[static_cast<int>(' ')] = 5;
    int64_t glyphs = 0;
    char line[128];
    for (auto _ : state) {
        const char* p = kParagraph;
        while (*p) {
            while (*p == ' ') ++p;
            int width = 0, n = 0, lastBreak = 0;
            const char* q = p;
            // The last byte of the buffer is kept for the terminator. On the first line "the pike
            // lay still u" reaches 116 and the next letter would make 122, so the scan stops at n
            // = 20 with lastBreak = 18.
            while (*q && width + widths[*q & 0x7F] <= 120 && n < static_cast<int>(sizeof line) - 1) {
                if (*q == ' ') lastBreak = n;
                width += widths[*q & 0x7F];
                line[n++] = *q++;
            }
            // With text left over, the line is cut back to its last space: n goes from 20 to 18,
            // giving "the pike lay still", and the next round skips that space. At the end of the
            // text, or without a space to break at, all that was scanned stays.
            if (*q && lastBreak > 0) n = lastBreak;
            line[n] = 0;
            p += n > 0 ? n : 1;
        }
        benchmark::DoNotOptimize(line);
        glyphs += paragraphGlyphs();
    }
    state.SetItemsProcessed(glyphs);
}
BENCHMARK(BM_referenceFit);

int benchMain(int argc, char** argv) {
    registerEngineHandlers();
    // setUp is handed over rather than called here, so that runWithDiscSetUp can remove the run
    // folder whether or not it succeeds. BM_drawTextAndFlush has no reference and so appears in
    // neither ratio.
    return benchsupport::runWithDiscSetUp(
        argc, argv, setUp, "could not load the font or bind the renderer",
        [](const benchsupport::RatioReporter& reporter) {
            reporter.printRatio("glyphs laid out as quads by drawText (engine) / quads from an ASCII table "
                                "(reference)",
                                "BM_drawText", "BM_referenceQuads");
            reporter.printRatio(
                "glyphs fitted into lines by fitText (engine) / greedy wrapping from an ASCII width table "
                "(reference)",
                "BM_fitText", "BM_referenceFit");
        });
}

} // namespace

int main(int argc, char** argv) {
    host::runConsoleMain(benchMain, argc, argv);
}
