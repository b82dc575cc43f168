// Turns pictures into the game's texture and font files.
//
//   kelvane_textool texture <picture.tif> <out.tex> [--type 3|17|18|19|42] [--mips N]
//   kelvane_textool font <sheet.tif> <out.fnt> <out.tex> --cell WxH [--first N] [--last N]
//
// A texture is written from the picture's pixels as the type asks (3: 32-bit
// ARGB; 17: the graphics processor's 32-bit tiles; 18 and 19: 8-bit palette
// indices; 42: 4-bit palette indices), with N smaller levels below the
// picture (default 0), and the transparency class the pixels give. The sides
// must be powers of two up to 1024, as the engine's loader needs.
//
// A font is cut from a glyph sheet: cells of W x H pixels, row by row across
// the sheet, hold the characters from --first to --last (default 32 to 126,
// printable ASCII); each glyph is as wide as its cell's rightmost pixel that
// is not wholly transparent (half the cell for an empty one). The ".fnt" file
// (version 3) and the sheet as a type-3 texture are written; the game finds
// the texture under "art" by the font's name ("data\ui\x.fnt" -> "art\ui\x.tex").

#include "core/qestream_memory.h"
#include "platform/imagefile.h"
#include "sdk/host.h"
#include "tools/formats/host_files.h"
#include "tools/formats/texture_writers.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kMaxSide = 1024;
constexpr int kTextureTypes[] = {3, 17, 18, 19, 42};

int usage() {
    std::fprintf(
        stderr,
        "usage: kelvane_textool texture <picture.tif> <out.tex> [--type 3|17|18|19|42] [--mips N]\n"
        "       kelvane_textool font <sheet.tif> <out.fnt> <out.tex> --cell WxH [--first N] [--last N]\n");
    return 2;
}

int badOption(const char* option, const char* value, const char* allowed) {
    return testsupport::badToolOption("kelvane_textool", option, value, allowed);
}

using testsupport::parseToolNumber;

bool writeHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) std::fprintf(stderr, "kelvane_textool: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

bool isPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

int log2Of(int n) {
    int l = 0;
    while ((1 << (l + 1)) <= n) ++l;
    return l;
}

// A picture read by the engine's own image reader, as ARGB pixels row by row.
struct SPicture {
    int width = 0, height = 0, transparency = 0;
    std::vector<uint32_t> argb;
};

bool readPicture(const std::string& path, SPicture& picture) {
    std::string bytes;
    if (!testsupport::readHostFile(path, bytes)) {
        std::fprintf(stderr, "kelvane_textool: cannot read %s\n", path.c_str());
        return false;
    }
    if (bytes.size() > static_cast<size_t>(INT_MAX)) {
        std::fprintf(stderr, "kelvane_textool: %s is too large\n", path.c_str());
        return false;
    }
    CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
    CImageFile image;
    // The reader is chosen by the extension, so the picture is read as a TIFF
    // whatever its file is called.
    image.prepareToLoad("picture.tif");
    char error[kImageErrorSize] = {};
    if (!image.load(in, error)) {
        std::fprintf(stderr, "kelvane_textool: %s: %s\n", path.c_str(), error);
        return false;
    }
    picture.width = image.width;
    picture.height = image.height;
    picture.transparency = image.getTransparency();
    picture.argb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            picture.argb[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] =
                image.getARGB(x, y);
    return true;
}

// The sides the engine's loader takes.
bool checkSides(const std::string& path, const SPicture& picture) {
    if (isPowerOfTwo(picture.width) && isPowerOfTwo(picture.height) && picture.width <= kMaxSide &&
        picture.height <= kMaxSide)
        return true;
    std::fprintf(stderr, "kelvane_textool: %s is %d x %d: sides must be powers of two up to %d\n",
                 path.c_str(), picture.width, picture.height, kMaxSide);
    return false;
}

int buildTexture(int argc, char** argv) {
    if (argc < 2) return badOption("texture", nullptr, "needs a picture and an output file");
    int type = 3;
    long mips = 0;
    for (int i = 2; i < argc; i += 2) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(option, "--type") != 0 && std::strcmp(option, "--mips") != 0)
            return badOption(option, nullptr, "unknown option (--type, --mips)");
        if (!value) return badOption(option, nullptr, "needs a value");
        long n = 0;
        if (std::strcmp(option, "--type") == 0) {
            bool known = false;
            if (parseToolNumber(value, 0, 99, n))
                for (const int t : kTextureTypes) known = known || t == n;
            if (!known) return badOption(option, value, "expected 3, 17, 18, 19 or 42");
            type = static_cast<int>(n);
        } else if (!parseToolNumber(value, 0, log2Of(kMaxSide), mips)) {
            return badOption(option, value, "expected a level count from 0 to 10");
        }
    }
    SPicture picture;
    if (!readPicture(argv[0], picture) || !checkSides(argv[0], picture)) return 1;
    const int most = log2Of(picture.width > picture.height ? picture.width : picture.height);
    if (mips > most) {
        std::fprintf(stderr, "kelvane_textool: --mips %ld: a %d x %d picture has at most %d smaller levels\n",
                     mips, picture.width, picture.height, most);
        return 2;
    }
    const std::string tex = testsupport::buildTexFromPixels(
        type, picture.width, picture.height, static_cast<int>(mips), picture.argb, picture.transparency);
    if (!writeHostFile(argv[1], tex)) return 1;
    std::printf("%s: type %d, %d x %d, %ld smaller levels\n", argv[1], type, picture.width, picture.height,
                mips);
    return 0;
}

// "WxH" with both sides from 1 to the largest side.
bool parseCell(const char* text, int& width, int& height) {
    const char* x = std::strchr(text, 'x');
    if (!x) return false;
    const std::string w(text, static_cast<size_t>(x - text));
    long a = 0, b = 0;
    if (!parseToolNumber(w.c_str(), 1, kMaxSide, a) || !parseToolNumber(x + 1, 1, kMaxSide, b)) return false;
    width = static_cast<int>(a);
    height = static_cast<int>(b);
    return true;
}

int buildFont(int argc, char** argv) {
    if (argc < 3) return badOption("font", nullptr, "needs a sheet, a font file and a texture file");
    int cellWidth = 0, cellHeight = 0;
    long first = 32, last = 126;
    for (int i = 3; i < argc; i += 2) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        const bool known = std::strcmp(option, "--cell") == 0 || std::strcmp(option, "--first") == 0 ||
                           std::strcmp(option, "--last") == 0;
        if (!known) return badOption(option, nullptr, "unknown option (--cell, --first, --last)");
        if (!value) return badOption(option, nullptr, "needs a value");
        if (std::strcmp(option, "--cell") == 0) {
            if (!parseCell(value, cellWidth, cellHeight))
                return badOption(option, value, "expected WxH, each from 1 to 1024");
        } else if (!parseToolNumber(value, 1, 255, std::strcmp(option, "--first") == 0 ? first : last)) {
            return badOption(option, value, "expected a character code from 1 to 255");
        }
    }
    if (cellWidth == 0) return badOption("--cell", nullptr, "is required");
    if (last < first) {
        std::fprintf(stderr, "kelvane_textool: --last %ld comes before --first %ld\n", last, first);
        return 2;
    }
    SPicture sheet;
    if (!readPicture(argv[0], sheet) || !checkSides(argv[0], sheet)) return 1;
    const int columns = sheet.width / cellWidth, rows = sheet.height / cellHeight;
    const long count = last - first + 1;
    if (columns < 1 || rows < 1 || count > static_cast<long>(columns) * rows) {
        std::fprintf(stderr, "kelvane_textool: %s: %d x %d cells of %d x %d hold fewer than %ld characters\n",
                     argv[0], columns > 0 ? columns : 0, rows > 0 ? rows : 0, cellWidth, cellHeight, count);
        return 1;
    }
    std::vector<int> widths;
    for (long c = 0; c < count; ++c) {
        const int left = static_cast<int>(c % columns) * cellWidth,
                  top = static_cast<int>(c / columns) * cellHeight;
        int width = 0;
        for (int y = top; y < top + cellHeight; ++y)
            for (int x = left; x < left + cellWidth; ++x)
                if (sheet.argb[static_cast<size_t>(y) * static_cast<size_t>(sheet.width) +
                               static_cast<size_t>(x)] >>
                    24)
                    width = width > x - left + 1 ? width : x - left + 1;
        widths.push_back(width ? width : (cellWidth + 1) / 2);
    }
    const testsupport::FntFile font = testsupport::gridFont(
        cellWidth, cellHeight, columns, static_cast<int>(first), static_cast<int>(last), widths);
    const std::string tex =
        testsupport::buildTexFromPixels(3, sheet.width, sheet.height, 0, sheet.argb, sheet.transparency);
    if (!writeHostFile(argv[1], testsupport::buildFntFile(font)) || !writeHostFile(argv[2], tex)) return 1;
    std::printf("%s: %ld glyphs in cells of %d x %d\n", argv[1], count, cellWidth, cellHeight);
    return 0;
}

int toolMain(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::strcmp(argv[1], "texture") == 0) return buildTexture(argc - 2, argv + 2);
    if (std::strcmp(argv[1], "font") == 0) return buildFont(argc - 2, argv + 2);
    return usage();
}

} // namespace

// The image reader runs on the engine's heaps, so the tool runs as the
// console's main thread like every engine program.
int main(int argc, char** argv) {
    host::runConsoleMain(toolMain, argc, argv);
}
