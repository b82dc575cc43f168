// The menu font: which font each index is, widths and heights, the word wrap's
// edge cases, the glyph quads against the letters font; and the icon table
// through its writer (records, count 0, negative and oversized counts, short
// files, unterminated names, a missing file) with the fuzz corpus replayed.

#include "core/qestring.h"
#include "core/strlist.h"
#include "fuzz/harnesses/icons_fuzz.h"
#include "game/game.h"
#include "render/mini3d.h"
#include "tests/support/replay_deadline.h"
#include "tests/ui/widget_rig.h"
#include "tools/formats/icon_writers.h"
#include "ui/MenuFont.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ui_menu_font_test {
namespace {

using testsupport::kGlyphWidth;
using testsupport::kLetterAdvance;
using testsupport::SRecordedQuad;

class MenuFont : public testsupport::WidgetRig {};

TEST_F(MenuFont, IndicesNameTheGamesFonts) {
    CBitFont* const saved[] = {gMenuTitleFont, gMenuTextFont, gSmallFont, gMediumFont, gHudFont};
    CBitFont fonts[5];
    gMenuTitleFont = &fonts[0], gMenuTextFont = &fonts[1], gSmallFont = &fonts[2];
    gMediumFont = &fonts[3], gHudFont = &fonts[4];
    for (int i = 0; i < 5; ++i) EXPECT_EQ(MenuFont_GetBitFont(i), &fonts[i]) << i;
    EXPECT_EQ(MenuFont_GetBitFont(-1), nullptr);
    EXPECT_EQ(MenuFont_GetBitFont(5), nullptr);
    gMenuTitleFont = saved[0], gMenuTextFont = saved[1], gSmallFont = saved[2];
    gMediumFont = saved[3], gHudFont = saved[4];
}

TEST_F(MenuFont, WidthsAndHeights) {
    struct Case {
        const char* text;
        int spacing, font;
        float width, height;
    } cases[] = {
        {"", 0, 1, 0, 0.5f},
        {nullptr, 0, 1, 0, 0.5f},
        {"ab", 0, 1, 2 * kLetterAdvance, 0.5f},
        {"ab", 3, 1, 2 * (3 + 5.0f) / 64, 0.5f},
        {"ab\nabcd", 0, 1, 4 * kLetterAdvance, 1.0f}, // the longer second line
        {"abc\na\n", 0, 4, 3 * kLetterAdvance, 1.5f},
        {"a b", 0, 0, 3 * kLetterAdvance, 0.5f}, // a space is a letter wide
        {"ab", 0, 5, 0, 0.5f},                   // no such font: no width
        {"ab", 0, -1, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "null");
        EXPECT_FLOAT_EQ(MenuFont_TextWidth(c.text, c.spacing, c.font), c.width);
        EXPECT_EQ(MenuFont_TextHeight(c.text, c.spacing), c.height);
    }
}

TEST_F(MenuFont, WrapsAtTheLastSpaceOfTheLine) {
    struct Case {
        const char* text;
        int size;
        float maxWidth; // in letters of the fixture
        const char* out;
        int lines;
    } cases[] = {
        // A width that fits one word: a word a line.
        {"aa bb cc", 64, 2.4f, "aa\nbb\ncc", 3},
        {"aa bb cc", 64, 100, "aa bb cc", 1},
        // A word longer than the width keeps its letters; every letter past
        // the width still counts a line.
        {"abcdefgh", 64, 2, "abcdefgh", 8},
        // The last space belongs to its line: after a line break it is gone.
        {"a b\ncccc", 64, 4, "a b\ncccc", 3},
        // Exactly size - 1 characters are kept; a longer text is cut.
        {"abcde", 6, 100, "abcde", 1},
        {"abcdef", 6, 100, "abcde", 1},
        {"", 8, 100, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> out(static_cast<size_t>(c.size), 'x');
        EXPECT_EQ(MenuFont_WrapText(c.text, out.data(), c.size, c.maxWidth * kLetterAdvance, 1.0f, 1, 0),
                  c.lines);
        EXPECT_STREQ(out.data(), c.out);
        for (size_t i = std::string(c.out).size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0) << "cleared";
    }
    char out[8] = "xxxxxxx";
    EXPECT_EQ(MenuFont_WrapText(nullptr, out, 8, 1, 1, 1, 0), 0);
    // Scale and spacing count in the widths: at scale 2 "aa" is four letters.
    char scaled[16];
    EXPECT_EQ(MenuFont_WrapText("aa bb", scaled, 16, 4.5f * kLetterAdvance, 2.0f, 1, 0), 2);
    EXPECT_STREQ(scaled, "aa\nbb");
}

TEST_F(MenuFont, GlyphsAreQuadsOfTheFontsRectangles) {
    MenuFont_DrawString(1.0f, 2.0f, 3.0f, 2.0f, 0xFF102030u, "ab\nb", 1, 1, 2);
    const std::vector<SRecordedQuad> q = takeQuads();
    ASSERT_EQ(q.size(), 3u);
    struct Want {
        float left, bottom;
        float u1, u2; // the glyph's columns in the 256-texel sheet
    } want[] = {
        {1.0f, 2.0f - 0.05f, 0, 5},
        {1.0f + 2.0f * (1 + 5.0f) / 64, 2.0f - 0.05f, 6, 11},
        {1.0f, 2.0f - 1.0f - 0.05f, 6, 11}, // a line down: a quarter of 2 units at scale 2
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SRecordedQuad& g = q[static_cast<size_t>(i)];
        // Bottom-left, bottom-right, top-right, top-left.
        const float x0 = want[i].left, x1 = x0 + 2 * kGlyphWidth, y0 = want[i].bottom, y1 = y0 + 1.0f;
        const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        const float us[4] = {want[i].u1 / 256, want[i].u2 / 256, want[i].u2 / 256, want[i].u1 / 256};
        const float vs[4] = {7.0f / 8, 7.0f / 8, 0, 0};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(g.x[k], xs[k]) << k;
            EXPECT_FLOAT_EQ(g.y[k], ys[k]) << k;
            EXPECT_EQ(g.z[k], 3.0f);
            EXPECT_FLOAT_EQ(g.u[k], us[k]) << k;
            EXPECT_FLOAT_EQ(g.v[k], vs[k]) << k;
            EXPECT_EQ(g.colour[k], 0xFF102030u);
        }
        EXPECT_TRUE(g.depthWrite) << "primitive flags 0x80";
        EXPECT_TRUE(g.clampU && g.clampV);
        EXPECT_EQ(g.textureSize, 256 | 8 << 16) << "the letters' sheet";
    }
    EXPECT_EQ(CMini3D::polyFlag, 0xC0) << "restored";

    // Nothing for a scale of 0 or less, a font outside 0 to 4, a null text
    // or a character the font lacks.
    MenuFont_DrawString(0, 0, 0, 0.0f, ~0u, "ab", 0, 1, 2);
    MenuFont_DrawString(0, 0, 0, -1.0f, ~0u, "ab", 0, 1, 2);
    MenuFont_DrawString(0, 0, 0, 1.0f, ~0u, "ab", 0, 5, 2);
    MenuFont_DrawString(0, 0, 0, 1.0f, ~0u, "ab", 0, -1, 2);
    MenuFont_DrawString(0, 0, 0, 1.0f, ~0u, nullptr, 0, 1, 2);
    MenuFont_DrawCharacter(0, 0, 0, 1.0f, ~0u, 'A', 1);
    MenuFont_DrawCharacter(0, 0, 0, 1.0f, ~0u, 'a', 7);
    EXPECT_TRUE(takeQuads().empty());
    MenuFont_DrawCharacter(0, 0, 0, 0.001f, ~0u, 'a', 1);
    EXPECT_EQ(takeQuads().size(), 1u) << "any positive scale draws";
}

TEST_F(MenuFont, CachesItsThreeTexturesUnderOneFile) {
    for (textureStruct* t : {&tex_menufont, &tex_menufontTitle, &tex_menufontText}) {
        EXPECT_STREQ(t->name, "menu\\font.tga");
        t->slotIndex = 0;
    }
    DynamicString error;
    CStrList warnings;
    EXPECT_TRUE(MenuFont_Cache(error, warnings)) << error.c_str();
    for (textureStruct* t : {&tex_menufont, &tex_menufontTitle, &tex_menufontText})
        EXPECT_GT(t->slotIndex, 0);
}

// --- the icon table ----------------------------------------------------------------------

class IconTable : public testsupport::WidgetRig {
protected:
    void write(const std::string& bytes) {
        disc.write("data/icons.dat", bytes);
        disc.mount();
    }
    static std::vector<testsupport::IconRecord> threeIcons() {
        return {{4, {1, 2, 3, 4, 5, 6}, "ui\\a.tga"},
                {-9, {-1, 0.5f, 0, 0, 0, 1e6f}, "menu\\b.tga"},
                {12, {}, std::string(70, 'n')}};
    }
    CUIIconManager table;
};

TEST_F(IconTable, ReadsEachRecordFieldByField) {
    write(testsupport::buildIconTable(threeIcons()));
    ASSERT_TRUE(table.load("data\\icons.dat"));
    ASSERT_EQ(table.icons.count, 3);
    EXPECT_EQ(table.icons[0]->id, 4);
    EXPECT_EQ(table.icons[1]->id, -9);
    const float values[6] = {-1, 0.5f, 0, 0, 0, 1e6f};
    for (int v = 0; v < 6; ++v) {
        EXPECT_EQ(table.icons[0]->values[v], static_cast<float>(v + 1));
        EXPECT_EQ(table.icons[1]->values[v], values[v]);
    }
    EXPECT_STREQ(table.icons[0]->texture->name, "ui\\a.tga");
    EXPECT_STREQ(table.icons[1]->texture->name, "menu\\b.tga");
    EXPECT_EQ(table.icons[0]->texture->slotIndex, 0) << "named, not cached";
    EXPECT_EQ(std::string(table.icons[2]->texture->name), std::string(63, 'n'))
        << "a name filling its 64 bytes ends at 63 characters";
}

// A file that holds its count and that many whole records loads; a damaged
// one keeps the records it holds whole, is refused and named on the error
// output.
TEST_F(IconTable, CountsAndShortFiles) {
    const std::string full = testsupport::buildIconTable(threeIcons());
    struct Case {
        const char* what;
        std::string bytes;
        int records;
        const char* damage; // null: whole
    } cases[] = {
        {"count 0 empties the table", testsupport::buildIconTable(threeIcons(), 0), 0, nullptr},
        {"a negative count reads nothing", testsupport::buildIconTable(threeIcons(), -1), 0,
         "a negative record count -1"},
        {"a count beyond the file", testsupport::buildIconTable(threeIcons(), 1000000), 3,
         "it holds 3 of its 1000000 records"},
        {"a count below the file", testsupport::buildIconTable(threeIcons(), 2), 2, nullptr},
        // A binary table: its zero bytes are a count of 0 and bytes the
        // count does not reach, so it reads as an empty table, as above.
        {"zeroed", std::string(full.size(), '\0'), 0, nullptr},
        {"a short last record is dropped", full.substr(0, full.size() - 1), 2, "it holds 2 of its 3 records"},
        {"the last record whole", full.substr(0, 4 + 3 * 92), 3, nullptr},
        {"no count", "", 0, "the file ends inside its record count"},
        {"part of a count", full.substr(0, 3), 0, "the file ends inside its record count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUIIconManager t;
        write(testsupport::buildIconTable(threeIcons())); // a full table first
        ASSERT_TRUE(t.load("data\\icons.dat"));
        ASSERT_EQ(t.icons.count, 3);
        write(c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(t.load("data\\icons.dat"), c.damage == nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(t.icons.count, c.records);
        EXPECT_EQ(said,
                  c.damage ? std::string("Icon table 'data\\icons.dat' is damaged: ") + c.damage + "\n" : "");
    }
}

TEST_F(IconTable, AMissingFileKeepsTheTable) {
    write(testsupport::buildIconTable(threeIcons()));
    ASSERT_TRUE(table.load("data\\icons.dat"));
    EXPECT_FALSE(table.load("data\\missing.dat"));
    EXPECT_EQ(table.icons.count, 3);
    EXPECT_STREQ(table.icons[0]->texture->name, "ui\\a.tga");
    table.cache();
    EXPECT_EQ(table.icons.count, 3);
    EXPECT_EQ(CUIIconManager::instance(), CUIIconManager::instance());
}

TEST(IconTableFuzzCorpus, ReplaysEverySeed) {
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeIconTableSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::iconTableSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const testsupport::ReplayDeadline deadline("icons seed " + std::to_string(i));
        EXPECT_EQ(testsupport::runIconTableFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                       seeds[i].size()),
                  0)
            << "seed " << i;
    }
}

} // namespace
} // namespace ui_menu_font_test
