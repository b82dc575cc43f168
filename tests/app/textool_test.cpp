// The texture and font tool as a program: textures of every type it writes
// from a TIFF picture, a font cut from a glyph sheet that the engine's font
// reader takes, and an error naming the option or file for every use it
// cannot carry out.

#include "core/qestream_memory.h"
#include "render/font.h"
#include "tests/support/program_run.h"
#include "tests/support/test_dirs.h"
#include "tools/formats/texture_writers.h"
#include "tools/formats/tiff_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace app_textool_test {
namespace {

using testsupport::runProgram;

// Drives the texture and font tool as a separate process and compares what it writes with files
// built in memory by the test support code. The fixture's folder is made in SetUp, and writeTiff
// turns ARGB pixels into an input picture there, returning the path to pass on the command line.
// Good runs are compared byte for byte, and the font is also loaded through the engine's own
// reader. Bad runs are checked by exit status and a piece of the message.
class TextoolTest : public testing::Test {
protected:
    void SetUp() override { folder = testsupport::makeTempDir("textool"); }
    std::string writeTiff(const char* name, int width, int height, const std::vector<uint32_t>& argb) {
        const std::string bytes =
            testsupport::buildTiff(testsupport::tiffFromARGB(width, height, argb, true));
        const std::string path = folder + "/" + name;
        testsupport::writeFile(path, bytes.data(), bytes.size());
        return path;
    }
    std::string folder;
};

// An 8 x 4 picture of distinct colours, some of its pixels transparent.
std::vector<uint32_t> picture(bool withHoles) {
    // The multiplier steps red by 7, green by 5 and blue by 3 for each pixel. At i = 31 that is
    // 217, 155 and 93, so no channel carries into the next and the colours stay distinct.
    std::vector<uint32_t> argb;
    for (uint32_t i = 0; i < 32; ++i) {
        // With holes, pixels 0, 5, 10 and so on to 30 get alpha 0, seven in all. They keep their
        // colour: pixel 5 becomes 0x0023190F.
        const uint32_t alpha = withHoles && i % 5 == 0 ? 0u : 0xFFu;
        argb.push_back(alpha << 24 | (i * 0x00070503u & 0x00FFFFFFu));
    }
    return argb;
}

TEST_F(TextoolTest, TexturesOfEveryTypeFromAPicture) {
    // The empty option list pins the defaults, type 3 with no smaller levels. Three is the most
    // levels an 8 x 4 picture allows: 4 x 2, 2 x 1 and 1 x 1.
    const struct {
        std::vector<std::string> options;
        int type, mips;
        bool holes;
        int transparency; // the class the pixels give: 0 opaque, 1 alpha-tested
    } cases[] = {
        {{}, 3, 0, false, 0},
        {{"--type", "3", "--mips", "2"}, 3, 2, true, 1},
        {{"--type", "17"}, 17, 0, false, 0},
        {{"--type", "18", "--mips", "1"}, 18, 1, false, 0},
        {{"--type", "19"}, 19, 0, true, 1},
        {{"--type", "42", "--mips", "3"}, 42, 3, false, 0},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> argb = picture(c.holes);
        const std::string in = writeTiff("in.tif", 8, 4, argb), out = folder + "/out.tex";
        std::vector<std::string> args = {"texture", in, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testsupport::ProgramRun run = runProgram(KELVANE_TEXTOOL, args);
        // Fatal, because every case writes the same out.tex, and after a failed run the comparison
        // could read the previous case's file.
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(testsupport::readFile(out),
                  testsupport::buildTexFromPixels(c.type, 8, 4, c.mips, argb, c.transparency))
            << "type " << c.type;
    }
}

TEST_F(TextoolTest, AFontCutFromItsSheetReadsBack) {
    // Cells of 8 x 8, four to a row of a 32 x 16 sheet: "A" reaches column 5
    // of its cell, "B" is empty, "C" fills its cell, "D" and "E" reach column 0.
    constexpr int kW = 32, kH = 16;
    // The background is white with alpha 0, so only alpha tells ink from empty space.
    std::vector<uint32_t> sheet(kW * kH, 0x00FFFFFFu);
    // Sets one opaque pixel in row 3 of a cell. Cell 4 with column 0 lands at x = 0, y = 11, since
    // the fifth cell starts the second row.
    auto ink = [&](int cell, int column) {
        const int x = cell % 4 * 8 + column, y = cell / 4 * 8 + 3;
        sheet[static_cast<size_t>(y * kW + x)] = 0xFFFFFFFFu;
    };
    ink(0, 5);
    ink(2, 7);
    ink(3, 0);
    ink(4, 0);
    const std::string in = writeTiff("sheet.tif", kW, kH, sheet);
    const std::string fnt = folder + "/letters.fnt", tex = folder + "/letters.tex";
    const testsupport::ProgramRun run =
        runProgram(KELVANE_TEXTOOL, {"font", in, fnt, tex, "--cell", "8x8", "--first", "65", "--last", "69"});
    ASSERT_EQ(run.status, 0) << run.output;

    // A width is the rightmost inked column plus one: column 5 gives 6, column 7 gives 8 and
    // column 0 gives 1. The empty "B" gets 4.
    const std::vector<int> widths = {6, 4, 8, 1, 1};
    EXPECT_EQ(testsupport::readFile(fnt),
              testsupport::buildFntFile(testsupport::gridFont(8, 8, 4, 65, 69, widths)));
    // The sheet's pixels go into the texture unchanged, as type 3 without smaller levels and in
    // the alpha-tested class, because of the clear background.
    EXPECT_EQ(testsupport::readFile(tex), testsupport::buildTexFromPixels(3, kW, kH, 0, sheet, 1));

    const std::string bytes = testsupport::readFile(fnt);
    CInStreamMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    CBitFont font;
    char error[kLoadTextErrorSize] = {};
    ASSERT_TRUE(font.readFnt(stream, "ui\\letters.fnt", error)) << error;
    // Codes 65 to 69 make five characters, although the sheet has room for eight cells.
    ASSERT_EQ(font.charCount, 5);
    const char* const letters[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < 5; ++i) {
        const SBitFontChar* glyph = font.getCharInfo(letters[i]);
        ASSERT_NE(glyph, nullptr) << letters[i];
        EXPECT_EQ(glyph->width, widths[static_cast<size_t>(i)]) << letters[i];
        // Glyph positions follow the cell grid, not the ink: "E", index 4, sits at x = 0, y = 8.
        EXPECT_EQ(glyph->x, i % 4 * 8) << letters[i];
        EXPECT_EQ(glyph->y, i / 4 * 8) << letters[i];
    }
    // "F" is code 70, just past --last, so it is absent even though a sixth cell exists.
    EXPECT_EQ(font.getCharInfo("F"), nullptr);
}

TEST_F(TextoolTest, EveryErrorNamesItsOptionOrFile) {
    const std::string good = writeTiff("good.tif", 8, 4, picture(false));
    // 24 opaque pixels, with a width of 6 that is not a power of two.
    const std::string odd = writeTiff("odd.tif", 6, 4, std::vector<uint32_t>(24, 0xFF000000u));
    const std::string corrupt = folder + "/corrupt.tif";
    // The length is given because the data holds a zero byte. The first four bytes are a
    // little-endian TIFF signature, so the file fails on what follows, not on its opening mark.
    testsupport::writeFile(corrupt, "II*\0junk", 8);
    const std::string out = folder + "/out.tex", fnt = folder + "/out.fnt";
    // Status 2 stands for a command line that cannot be used, status 1 for a file or picture that
    // fails. A level count too large for the picture still counts as 2. With 4 x 4 cells the 8 x 4
    // picture holds 2 x 1, short of the 95 characters wanted when no range is given; a 16-wide
    // cell fits 0 times.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } kCases[] = {
        {{"texture", good, out, "--type", "5"}, 2, "--type \"5\": expected 3, 17, 18, 19 or 42"},
        {{"texture", good, out, "--type", "x"}, 2, "--type \"x\": expected 3, 17, 18, 19 or 42"},
        {{"texture", good, out, "--mips", "11"}, 2, "--mips \"11\": expected a level count from 0 to 10"},
        {{"texture", good, out, "--mips", "4"}, 2, "--mips 4: a 8 x 4 picture has at most 3 smaller levels"},
        {{"texture", good, out, "--size", "4"}, 2, "--size: unknown option"},
        {{"texture", good, out, "--type"}, 2, "--type: needs a value"},
        {{"texture", good}, 2, "texture: needs a picture and an output file"},
        {{"texture", folder + "/none.tif", out}, 1, "cannot read " + folder + "/none.tif"},
        {{"texture", corrupt, out}, 1, corrupt + ": "},
        {{"texture", odd, out}, 1, "odd.tif is 6 x 4: sides must be powers of two up to 1024"},
        {{"texture", good, folder + "/missing/out.tex"}, 1, "cannot write " + folder + "/missing/out.tex"},
        {{"font", good, fnt, out}, 2, "--cell: is required"},
        {{"font", good, fnt, out, "--cell", "8by8"}, 2, "--cell \"8by8\": expected WxH"},
        {{"font", good, fnt, out, "--cell", "0x8"}, 2, "--cell \"0x8\": expected WxH"},
        {{"font", good, fnt, out, "--cell", "4x4", "--first", "0"},
         2,
         "--first \"0\": expected a character code"},
        {{"font", good, fnt, out, "--cell", "4x4", "--first", "70", "--last", "65"},
         2,
         "--last 65 comes before --first 70"},
        {{"font", good, fnt, out, "--cell", "4x4"}, 1, "2 x 1 cells of 4 x 4 hold fewer than 95 characters"},
        {{"font", good, fnt, out, "--cell", "16x4"},
         1,
         "0 x 1 cells of 16 x 4 hold fewer than 95 characters"},
        {{"font", good, fnt}, 2, "font: needs a sheet, a font file and a texture file"},
        {{"sheet", good}, 2, "usage: kelvane_textool"},
    };
    for (const auto& c : kCases) {
        const testsupport::ProgramRun run = runProgram(KELVANE_TEXTOOL, c.args);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.output;
        // A substring match, so an entry may leave out the folder, as the odd.tif one does, or
        // stop after the path, as the corrupt one does.
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << "\n" << run.output;
    }
}

} // namespace
} // namespace app_textool_test
