// Writers of the texture and font formats.

#include "tools/formats/texture_writers.h"
#include "tools/formats/text_writers.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {

namespace {

// Builds texture and font files in memory, along with the sets needed at startup. Pixels come in
// as 0xAARRGGBB words; buildTexFromPixels derives the smaller levels, encodes them for the chosen
// type and hands the data to buildTexFile, which adds the header. texDataOfSize instead supplies
// filler of the length a type needs. Fonts pair a text table of glyph cells with a texture sheet,
// and gridFont works out the cells.
void putLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
// High byte first, unlike the header words; the palettes use it, so 0xFC08 is stored as FC 08.
void putBE16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

// The level count is inclusive: mipCount is the number of levels below the full one. A 16 x 16
// texture with 2 gives 256 + 64 + 16 = 336. A side that has shifted down to 0 makes its level add
// nothing.
int64_t levelTexels(int width, int height, int mipCount) {
    int64_t total = 0;
    for (int l = 0; l <= mipCount; ++l) total += static_cast<int64_t>(width >> l) * (height >> l);
    return total;
}

// Sums the bytes of 4 x 4 blocks over the levels. The lower limit of 1 keeps a block for levels
// smaller than 4: 16 x 16 with 3 mips gives 16 + 4 + 1 + 1 = 22 blocks, or 176 bytes at 8 bytes
// each. Sides that are not multiples of 4 round down.
int64_t blocks(int width, int height, int mipCount, int size) {
    int64_t total = 0;
    for (int l = 0; l <= mipCount; ++l)
        total += static_cast<int64_t>(std::max(1, (width >> l) / 4)) * std::max(1, (height >> l) / 4) * size;
    return total;
}

// getMemorySizeInBytes of the 32- and 16-bit types: pixel counts p, p/4, ...
int64_t pixelSum(int width, int height, int mipCount) {
    // Dividing the pixel count differs from shifting each side once a narrow side runs out: 8 x 2
    // with 2 mips gives 16 + 4 + 1 = 21 here but 16 + 4 + 0 = 20 in levelTexels.
    int64_t p = static_cast<int64_t>(width) * height, sum = 0;
    for (int l = 0; l <= mipCount; ++l, p /= 4) sum += p;
    return sum;
}

// Repeatable filler that starts 11, 48, 85. The step of 37 is odd, so all 256 byte values appear
// before the run repeats, which makes shifted data noticeable. A negative length gives an empty
// string.
std::string pattern(int64_t n) {
    std::string s(static_cast<size_t>(std::max<int64_t>(n, 0)), '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    return s;
}

// Level l of the pixels: every (2^l)-th pixel of level 0.
std::vector<uint32_t> level(const std::vector<uint32_t>& argb, int width, int height, int l) {
    // Takes the top left pixel of each square rather than an average, so no level contains a
    // colour that level 0 lacks. Level 1 of a row of 8 takes pixels 0, 2, 4 and 6. The input must
    // hold width * height pixels, as the index is not checked.
    const int w = width >> l, h = height >> l;
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[static_cast<size_t>(y * w + x)] = argb[static_cast<size_t>((y << l) * width + (x << l))];
    return out;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops alpha: 0xFFFF8040 gives 31, 32
// and 8, packed as 0xFC08.
uint16_t rgb565(uint32_t c) {
    return static_cast<uint16_t>(((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
}
uint16_t rgb5a3(uint32_t c) {
    const uint32_t a = c >> 24;
    // The top bit chooses the layout. From 0xE0 up, alpha would reach its largest 3-bit value
    // anyway, so the pixel is stored as opaque with 5 bits a colour. Below that it gets 3 bits of
    // alpha and 4 a colour: 0x80FF8040 becomes 0x4F84.
    if (a >= 0xE0)
        return static_cast<uint16_t>(0x8000 | ((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 |
                                     ((c >> 3) & 0x1F));
    return static_cast<uint16_t>((a >> 5) << 12 | ((c >> 20) & 0xF) << 8 | ((c >> 12) & 0xF) << 4 |
                                 ((c >> 4) & 0xF));
}

// The texel order of a tiled level: tiles of tw x th row by row, texels row by
// row inside each; a level smaller than a tile is stored row by row.
std::vector<int> tiledOrder(int w, int h, int tw, int th) {
    std::vector<int> order;
    // One side that is not a multiple of the tile is enough to fall back to plain rows, so a 6 x 4
    // level in 4 x 4 tiles is not tiled either. Callers that depend on whole tiles have to repeat
    // this test.
    if (w % tw != 0 || h % th != 0) {
        for (int i = 0; i < w * h; ++i) order.push_back(i);
        return order;
    }
    // For an 8 x 8 level in 4 x 4 tiles the order starts 0, 1, 2, 3, 8, 9, 10, 11, and the second
    // tile begins at index 4.
    for (int ty = 0; ty < h; ty += th)
        for (int tx = 0; tx < w; tx += tw)
            for (int y = 0; y < th; ++y)
                for (int x = 0; x < tw; ++x) order.push_back((ty + y) * w + tx + x);
    return order;
}

std::vector<uint32_t> buildPalette(const std::vector<uint32_t>& argb, size_t size) {
    std::vector<uint32_t> palette;
    // Collects distinct colours in order of first appearance until the palette is full. Later
    // colours get no entry and are mapped to the closest one by nearest.
    for (uint32_t c : argb)
        if (palette.size() < size && std::find(palette.begin(), palette.end(), c) == palette.end())
            palette.push_back(c);
    // Fills unused entries with 0, transparent black, so the palette always has its full length in
    // the file. nearest can pick these entries too.
    palette.resize(size, 0);
    return palette;
}

// Compares by the sum of squared differences over all four bytes, alpha included. An exact match
// has distance 0, and on a tie the lowest index wins because the test is strict. The palette must
// not be empty, since 0 is returned even then.
int nearest(const std::vector<uint32_t>& palette, uint32_t c) {
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        int64_t d = 0;
        for (int k = 0; k < 32; k += 8) {
            const int64_t diff = static_cast<int64_t>((palette[i] >> k) & 255) - ((c >> k) & 255);
            d += diff * diff;
        }
        if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
    }
    return best;
}

} // namespace

std::string buildTexFile(const TexFile& f) {
    std::string s;
    putLE32(s, static_cast<uint32_t>(f.version));
    // The list's length varies with the file names, hence the zero bytes added after it to bring
    // the header words to a multiple of four. An empty list is 17 bytes and gets 3.
    const std::string list = buildAssetDependencyList(f.dependencies);
    s += list;
    while ((s.size() - 4) % 4 != 0) s.push_back('\0');
    // The order of these five words is the header's order; the reserved words and then the pixel
    // data follow directly.
    const int32_t words[5] = {f.type, f.width, f.height, f.transparency, f.mipCount};
    for (int32_t w : words) putLE32(s, static_cast<uint32_t>(w));
    for (uint32_t r : f.reserved) putLE32(s, r);
    s += f.data;
    return s;
}

// Gives data of the right length for a type but with pattern bytes in place of an image. For the
// types that buildTexFromPixels encodes too, the lengths must stay in step with what it writes.
std::string texDataOfSize(int type, int w, int h, int mips) {
    switch (type) {
    case 1:
        return pattern(768 + levelTexels(w, h, mips));
    case 2:
        return pattern(768 + 2 * levelTexels(w, h, mips));
    case 8:
        return pattern(1024 + levelTexels(w, h, mips));
    case 3:
        return pattern(4 * pixelSum(w, h, mips));
    case 24:
    case 53:
        return pattern(24 * pixelSum(w, h, mips));
    case 47:
        return pattern(2 * pixelSum(w, h, mips));
    case 23:
    case 50:
        return pattern(blocks(w, h, mips, 16));
    case 43:
        return pattern(blocks(w, h, mips, 8));
    case 17:
        return pattern(4 * levelTexels(w, h, mips));
    case 11:
        // Halves the total once, whereas type 42 below halves each level. For 4 x 4 with 2 mips
        // this gives 21 / 2 = 10.
        return pattern(levelTexels(w, h, mips) / 2);
    case 42: {
        // 32 bytes hold 16 palette entries of 2 bytes. Each level is rounded down on its own: 4 x
        // 4 with 2 mips adds 8, 2 and 0, for 42 bytes in all.
        int64_t n = 32;
        for (int l = 0; l <= mips; ++l) n += static_cast<int64_t>(w >> l) * (h >> l) / 2;
        return pattern(n);
    }
    case 18:
    case 19:
        // 512 bytes are 256 palette entries of 2 bytes, followed by one index byte per texel.
        return pattern(512 + levelTexels(w, h, mips));
    default:
        return pattern(64);
    }
}

// Encodes types 3, 17, 18, 19 and 42; any other type produces a header with no pixel data. The
// pixels must cover width * height, because level reads them unchecked.
std::string buildTexFromPixels(int type, int width, int height, int mipCount,
                               const std::vector<uint32_t>& argb, int transparency) {
    TexFile f;
    f.type = type, f.width = width, f.height = height, f.mipCount = mipCount, f.transparency = transparency;
    std::string& d = f.data;
    if (type == 3) {
        for (int l = 0; l <= mipCount; ++l)
            for (uint32_t c : level(argb, width, height, l)) putLE32(d, c);
    } else if (type == 17) {
        for (int l = 0; l <= mipCount; ++l) {
            const int w = width >> l, h = height >> l;
            const std::vector<uint32_t> px = level(argb, width, height, l);
            const std::vector<int> order = tiledOrder(w, h, 4, 4);
            // Repeats the test in tiledOrder, since the loop below reads 16 entries at a time and
            // would run past the end of an untiled level. Such a level is written as plain
            // little-endian words instead.
            if (w % 4 != 0 || h % 4 != 0) {
                for (int i : order) putLE32(d, px[static_cast<size_t>(i)]);
                continue;
            }
            // Each 4 x 4 tile: 16 alpha-red pairs, then 16 green-blue pairs.
            for (size_t t = 0; t < order.size(); t += 16) {
                for (size_t k = 0; k < 16; ++k) {
                    const uint32_t c = px[static_cast<size_t>(order[t + k])];
                    d.push_back(static_cast<char>(c >> 24));
                    d.push_back(static_cast<char>(c >> 16));
                }
                for (size_t k = 0; k < 16; ++k) {
                    const uint32_t c = px[static_cast<size_t>(order[t + k])];
                    d.push_back(static_cast<char>(c >> 8));
                    d.push_back(static_cast<char>(c));
                }
            }
        }
    } else if (type == 18 || type == 19 || type == 42) {
        const size_t colours = type == 42 ? 16 : 256;
        // One palette serves all levels. Building it from level 0 suffices because the smaller
        // levels only repeat its pixels.
        const std::vector<uint32_t> palette = buildPalette(argb, colours);
        // The palette goes in front of the indices. Type 18 has no alpha; 19 and 42 use the format
        // that can carry it.
        for (uint32_t c : palette) putBE16(d, type == 18 ? rgb565(c) : rgb5a3(c));
        for (int l = 0; l <= mipCount; ++l) {
            const int w = width >> l, h = height >> l;
            const std::vector<uint32_t> px = level(argb, width, height, l);
            // Both shapes come to 32 bytes a tile: 64 texels at half a byte, or 32 at one byte.
            const std::vector<int> order = type == 42 ? tiledOrder(w, h, 8, 8) : tiledOrder(w, h, 8, 4);
            if (type == 42) {
                // Packs two texels into a byte, the first in the high half; indices stay below 16,
                // so they fit. A level of a single texel has no pair and writes nothing, in line
                // with the rounding in texDataOfSize.
                for (size_t i = 0; i + 1 < order.size(); i += 2)
                    d.push_back(static_cast<char>(nearest(palette, px[static_cast<size_t>(order[i])]) << 4 |
                                                  nearest(palette, px[static_cast<size_t>(order[i + 1])])));
            } else {
                for (int i : order)
                    d.push_back(static_cast<char>(nearest(palette, px[static_cast<size_t>(i)])));
            }
        }
    }
    return buildTexFile(f);
}

std::pair<std::string, std::string> solidTextureFile(const std::string& name, int width, int height,
                                                     uint32_t argb) {
    std::string path = "art/" + name + ".tex";
    // Names may come with backslashes: "ui\box" becomes "art/ui/box.tex".
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::vector<uint32_t> texels(static_cast<size_t>(width) * static_cast<size_t>(height), argb);
    return {path, buildTexFromPixels(3, width, height, 0, texels)};
}

// The version decides the shape of the table. Version 1 lists a character range, version 2 puts
// the character itself on each line, and any other version writes a glyph count and four code
// bytes per glyph. Version 3 alone has the two extra metrics, tallest and widest.
std::string buildFntFile(const FntFile& f) {
    std::string s = "// bitmap font\n";
    char line[256];
    std::snprintf(line, sizeof line, "%d\n// metrics\n", f.version);
    s += line;
    if (f.version == 3)
        std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d\n", f.charSpacing, f.lineHeight, f.lineSpacing,
                      f.shadowX, f.shadowY, f.tallest, f.widest);
    else
        std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d\n", f.charSpacing, f.lineHeight, f.lineSpacing,
                      f.shadowX, f.shadowY);
    s += line;
    if (f.version == 1) {
        // Version 1 lines carry no character code, so a glyph's position gives its character and
        // the list must have no gaps. A first character of 32 with 95 glyphs ends at 126.
        const int last = f.firstChar + static_cast<int>(f.glyphs.size()) - 1;
        std::snprintf(line, sizeof line, "// range\n%d,%d\n", f.firstChar, last);
        s += line;
        for (const FntGlyph& g : f.glyphs) {
            std::snprintf(line, sizeof line, "%d,%d, %d,%d, %d, %g,%g, %g,%g\n", g.x, g.y, g.width, g.height,
                          g.yOffset, static_cast<double>(g.u1), static_cast<double>(g.v1),
                          static_cast<double>(g.u2), static_cast<double>(g.v2));
            s += line;
        }
    } else if (f.version == 2) {
        for (const FntGlyph& g : f.glyphs) {
            // Only the first code byte is written, as a raw character, and no count precedes the
            // lines.
            std::snprintf(line, sizeof line, "%c %d, %d, %d, %d, %d\n", static_cast<char>(g.code[0]), g.x,
                          g.y, g.width, g.height, g.yOffset);
            s += line;
        }
    } else {
        std::snprintf(line, sizeof line, "// glyphs\n%d\n",
                      f.declaredCount != FntFile::kCountOfList ? f.declaredCount
                                                               : static_cast<int>(f.glyphs.size()));
        s += line;
        for (const FntGlyph& g : f.glyphs) {
            std::snprintf(line, sizeof line, "%x,%x,%x,%x, %d, %d,%d, %d,%d, %d\n", g.code[0], g.code[1],
                          g.code[2], g.code[3], g.texture, g.x, g.y, g.width, g.height, g.yOffset);
            s += line;
        }
    }
    return s;
}

std::vector<std::pair<std::string, std::string>> startupTextureFiles() {
    static const char* const kNames[] = {
        "fx/LOAD_FISH_DIFF.tex", "ui/no_home_button_diff.tex", "ui/orvanta_dialogBackground.tex",
        "ui/loadingscreen.tex", "controller_buttons.tex", "ui/legal.tex", "ui/strapA_English.tex",
        "ui/strapA_French.tex", "ui/strapA_Spanish.tex", "ui/strapB_English.tex", "ui/strapB_French.tex",
        "ui/strapB_Spanish.tex", "ui/Nunchuck.tex", "ui/Marrowick1.tex", "ui/Quistor.tex",
        "lights/default_spot.tex", "lights/default_spot_falloff.tex", "lights/default_omni_falloff.tex",
        "lights/default_fake_spot.tex", "lights/default_fake_spot_falloff.tex",
        // The menu font's sheet and the menu look.
        "menu/font.tex", "menu/menu_2buttons.tex", "menu/menu_3buttons.tex", "menu/menu_4buttons.tex",
        "menu/menu_6buttons.tex", "menu/leftright_arrows.tex", "ui/orvanta_menuheader.tex",
        "ui/orvanta_menubutton.tex", "ui/orvanta_menuButtonhighlight.tex", "ui/orvanta_statistics.tex",
        "ui/orvanta_scrollArrow.tex", "ui/orvanta_statisticsHeaderline.tex", "ui/dialog_background.tex",
        "ui/Orvanta_sliderBar.tex", "ui/Orvanta_sliderButton.tex", "ui/minimap_arrow.tex",
        "world/orvantalogo_diff.tex", "lights/slow_spot_falloff.tex",
        // The front end's controller layouts and lake card frame.
        "ui/LAYOUT_A.tex", "ui/LAYOUT_B.tex", "ui/orvanta_levelSelect.tex",
        // The profile stations' title logo, keyboard, its key highlight and caret,
        // and the slot list's statistics frame.
        "ui/titlelogo.tex", "ui/keyboard.tex", "ui/keyboard_focus.tex", "ui/CURSOR_DIFF.tex",
        "menu/statistics.tex",
        // The HUD's front-end hints, the tournament's standings and live well
        // with the species' silhouettes (none for the sunfish and the eel).
        "ui/trophyintrohud.tex", "ui/trophyAI_background.tex", "ui/liveWell_Background.tex",
        "ui/liveWell_Highlight.tex", "ui/CBlack_Crappie_SIL_DIFF.tex", "ui/CCatfish_SIL_DIFF.tex",
        "ui/CLMBass_SIL_DIFF.tex", "ui/CMusky_SIL_DIFF.tex", "ui/CNorthern_Pike_SIL_DIFF.tex",
        "ui/CSMBass_SIL_DIFF.tex", "ui/CSpotted_Bass_SIL_DIFF.tex", "ui/CStriped_Bass_SIL_DIFF.tex",
        "ui/CWalleye_SIL_DIFF.tex", "ui/CWhite_Crappie_SIL_DIFF.tex", "ui/CTrout_SIL_DIFF.tex",
        // The boat's speedometer and the race's minimap.
        "ui/speedo_new.tex", "ui/speedo_new_80.tex", "ui/minimap_race_bg.tex",
        "equipment/RACEMAP_PLAYER_DIFF.tex", "equipment/RACEMAP_BUOY_DIFF.tex",
        "equipment/RACEMAP_NPC_DIFF.tex",
        // The pause menu's text panels and the equipment cards' background.
        "ui/textBackground.tex", "ui/textBackgroundL.tex", "ui/textBackgroundR.tex",
        "ui/orvanta_equipment.tex",
        // The HUD's atlas of the fishing meters, and the reward gift card.
        "ui/hud_elements.tex", "world/giftcard_diff.tex",
        // The fish finder's frame, badges and markers.
        "ui/gps_screen_diff.tex", "ui/GPS_NORTH_DIFF.tex", "ui/minimap_fishicon.tex",
        "ui/WATER_TEMP_TXT_DIFF.tex", "ui/loading_arrow.tex", "MINI_MAPS/fish_start.tex",
        "equipment/arrow_YELLOW.tex", "MINI_MAPS/BUOY_MARKER.tex", "equipment/boat_sil_DIFF.tex"};
    constexpr int kSide = 16;
    // Built once and copied under each name, so these textures have identical contents: a single
    // opaque grey level.
    const std::string tex =
        buildTexFromPixels(3, kSide, kSide, 0, std::vector<uint32_t>(kSide * kSide, 0xFFC0C0C0u));
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : kNames) files.emplace_back(name, tex);
    // The stock textures of untextured drawing and of stages turned off.
    files.emplace_back("white.tex", buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFFFFFFFFu)));
    files.emplace_back("_swatch_gray_000.tex",
                       buildTexFromPixels(3, 4, 4, 0, std::vector<uint32_t>(16, 0xFF000000u)));
    return files;
}

// Lays out consecutive characters in equal cells, left to right and then down. The widths need one
// entry per character from first to last, and the first and last are both included.
FntFile gridFont(int cellWidth, int cellHeight, int columns, int first, int last,
                 const std::vector<int>& widths) {
    FntFile font;
    font.version = 3;
    font.lineHeight = cellHeight;
    font.tallest = cellHeight;
    font.widest = cellWidth; // no glyph is wider than its cell
    for (int c = first; c <= last; ++c) {
        FntGlyph g;
        g.code[0] = static_cast<uint8_t>(c);
        const int cell = c - first;
        // With 16 columns of 8 x 10 cells starting at 0x20, the letter A (0x41) is cell 33, so x
        // is 8 and y is 20.
        g.x = cell % columns * cellWidth;
        g.y = cell / columns * cellHeight;
        // at() throws when the widths list is too short, which stops a wrong table before it is
        // written.
        g.width = widths.at(static_cast<size_t>(cell));
        g.height = cellHeight;
        font.glyphs.push_back(g);
    }
    return font;
}

std::vector<std::pair<std::string, std::string>> startupFontFiles() {
    // The game's six font files; two of its fonts share "font_hud".
    static const char* const kFonts[] = {"font_hud",       "font_small",  "font_debug",
                                         "font_dotmatrix", "font_titles", "font_text"};
    // Printable ASCII in cells of 8 x 10 pixels, 16 to a row of a 128 x 64 sheet.
    constexpr int kCellW = 8, kCellH = 10, kColumns = 16, kSheetW = 128, kSheetH = 64;
    // The difference is 95, one width for each character from 0x20 to 0x7E. A width of 7 in a cell
    // of 8 leaves one column free between neighbours.
    std::vector<int> widths(0x7F - 0x20, kCellW - 1);
    widths[0] = 4; // the space
    const FntFile font = gridFont(kCellW, kCellH, kColumns, 0x20, 0x7E, widths);
    const std::string fnt = buildFntFile(font);
    // The 95 characters need 6 rows of 10 pixels, 60 of the sheet's 64. The sheet is solid white,
    // so a glyph has no shape of its own beyond its rectangle.
    const std::string sheet =
        buildTexFromPixels(3, kSheetW, kSheetH, 0, std::vector<uint32_t>(kSheetW * kSheetH, 0xFFFFFFFFu));
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : kFonts) {
        // The table and its sheet share a base name but live under different roots, data/ui and
        // art/ui.
        files.emplace_back(std::string("data/ui/") + name + ".fnt", fnt);
        files.emplace_back(std::string("art/ui/") + name + ".tex", sheet);
    }
    return files;
}

} // namespace testsupport
