// Writers of the texture and font formats: ".tex" files of every loadable type
// (from raw level data or from ARGB pixels), ".fnt" files of the three
// versions, and the colour-curve and waveform forms. Tests, tools and fuzz seed
// corpora build their files through these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A ".tex" file: version, dependency list, format record, then the data as
// stored (every number little-endian).
struct TexFile {
    int32_t version = 7;
    std::vector<std::string> dependencies;
    int32_t type = 3;
    int32_t width = 4, height = 4;
    int32_t transparency = 0;
    int32_t mipCount = 0;
    uint32_t reserved[2] = {0x11223344u, 0x55667788u};
    std::string data; // the bytes after the format record
};
std::string buildTexFile(const TexFile& file);

// The bytes a loader reads after the format record for the type and sizes,
// filled with a repeating pattern (little-endian where the type swaps).
std::string texDataOfSize(int type, int width, int height, int mipCount);

// A ".tex" file of type 3, 17, 18, 19 or 42 from level-0 pixels (0xAARRGGBB,
// row by row); smaller levels take every other pixel of the level above. The
// GX types are tiled and big-endian as the graphics processor reads them; the
// paletted ones take the first distinct colours (16 for type 42, 256 for the
// others) and the nearest of them for the rest.
std::string buildTexFromPixels(int type, int width, int height, int mipCount,
                               const std::vector<uint32_t>& argb, int transparency = 0);

// A one-colour texture of type 3 with no smaller levels, and its path below the
// disc's "art/" folder ("art/<name>.tex", a '\' in the name a folder).
std::pair<std::string, std::string> solidTextureFile(const std::string& name, int width, int height,
                                                     uint32_t argb);

// One glyph line of a ".fnt" file.
struct FntGlyph {
    uint8_t code[4] = {}; // UTF-8 bytes, unused ones 0
    int texture = 0;
    int x = 0, y = 0, width = 0, height = 0, yOffset = 0;
    float u1 = 0, v1 = 0, u2 = 0, v2 = 0; // version 1 only
};
struct FntFile {
    int version = 3;
    int charSpacing = 1, lineHeight = 14, lineSpacing = 2, shadowX = 2, shadowY = 1;
    int tallest = 0, widest = 0; // version 3
    int firstChar = 65;          // version 1: glyph i is firstChar + i
    std::vector<FntGlyph> glyphs;
    static constexpr int kCountOfList = INT32_MIN;
    int declaredCount = kCountOfList; // version 3: the count line; kCountOfList writes the number of glyphs
};
std::string buildFntFile(const FntFile& file);

// A version-3 font over one glyph sheet cut into a grid: the characters from
// first to last (single bytes) take the cells row by row, columns to a row,
// each glyph as wide as its entry of widths (one per character) and as high
// as the cell.
FntFile gridFont(int cellWidth, int cellHeight, int columns, int first, int last,
                 const std::vector<int>& widths);

// The textures the game's start-up, loading screens, stock lights and menus cache, as
// (path under the disc's "art" folder with '/' separators, ".tex" bytes): a
// small opaque grey square each, then the stock white and black textures. The
// sample disc and the program tests carry them.
std::vector<std::pair<std::string, std::string>> startupTextureFiles();

// The game's fonts as (path from the disc's root with '/' separators, bytes):
// each ".fnt" under "data/ui" (version 3, printable ASCII) and its one glyph
// sheet under "art/ui". The sample disc and the program tests carry them.
std::vector<std::pair<std::string, std::string>> startupFontFiles();

} // namespace testsupport
