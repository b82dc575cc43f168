// Tagged text: the tags, wrapping at the last space, the three errors, the
// alignments of positioned lines and the faded colours drawn.

#include "render/font.h"
#include "render/mini3d.h"
#include "tests/support/font_fixture.h"
#include "tests/support/render_support.h"
#include "ui/tagged_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_tagged_text_test {
namespace {

struct SRun {
    const char* text;
    int line;
};

class TaggedTextTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::readLetterFont(font));
        parser.setFont(&font);
    }
    // The runs the text was laid out into.
    std::vector<SRun> runs() const {
        std::vector<SRun> out;
        for (const CTaggedTextElement& e : parser.elements) out.push_back({e.text, e.line});
        return out;
    }
    CBitFont font;
    CTaggedTextParser parser;
    char error[CTaggedTextParser::kErrorSize] = {};
};

TEST_F(TaggedTextTest, TagsBreakLinesColourAndNameButtons) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, int>> runs; // text, line
    } cases[] = {
        {"a@@nl@@b", {{"a", 0}, {"b", 1}}},
        {"a@@ NL @@b", {{"a", 0}, {"b", 1}}}, // trimmed, without regard to case
        {"a@@newline@@  b", {{"a", 0}, {"b", 1}}},
        {"@@startButtonName@@", {{"???", 0}}},
        {"@@selectButtonName@@", {{"BACK", 0}}}, // no message table: the tag's own text
        {"a @ b", {{"a @ b", 0}}},               // a lone at-sign is text
    };
    for (const Case& c : cases) {
        CTaggedTextParser p;
        p.setFont(&font);
        ASSERT_EQ(p.parse(c.text, 400, error), 1) << c.text << ": " << error;
        ASSERT_EQ(p.elements.count, static_cast<int>(c.runs.size())) << c.text;
        for (int i = 0; i < p.elements.count; ++i) {
            EXPECT_EQ(p.elements[i].text, c.runs[i].first) << c.text;
            EXPECT_EQ(p.elements[i].line, c.runs[i].second) << c.text;
        }
    }

    ASSERT_EQ(parser.parse("a@@nl@@b", 400, error), 1);
    parser.position(0, 0, 400, eTextAlignLeft, eTextAlignTop);
    const int lineHeight = static_cast<int>(static_cast<float>(font.lineHeight) * font.scale);
    EXPECT_EQ(parser.elements[1].y - parser.elements[0].y, lineHeight);

    CTaggedTextParser coloured;
    coloured.setFont(&font);
    ASSERT_EQ(coloured.parse("@@color0xFF00FF00@@go", 400, error), 1);
    ASSERT_EQ(coloured.elements.count, 1);
    EXPECT_STREQ(coloured.elements[0].text, "go");
    EXPECT_EQ(coloured.elements[0].color, 0xFF00FF00u);

    CTaggedTextParser doubled;
    doubled.setFont(&font);
    ASSERT_EQ(doubled.parse("a@@doubleNewLine@@b", 400, error), 1);
    doubled.position(0, 0, 400, eTextAlignLeft, eTextAlignTop);
    EXPECT_EQ(doubled.elements[0].height, 2 * lineHeight);
    EXPECT_EQ(doubled.elements[1].y, 2 * lineHeight) << "an empty line between";
}

TEST_F(TaggedTextTest, MarkupAndWidthErrors) {
    struct Case {
        const char* text;
        int width;
        const char* error;
        int kept; // elements left in the list
    } cases[] = {
        {"a@@nl", 400, "Syntax error starting at '                @@nl'", 1},
        {"@@@@", 400, "Syntax error starting at '                @@@@'", 0},
        {"a@@foo@@", 400, "Unknown tag 'foo'", 1},
        // 30 x 0.6625 = 19 pixels: a word of 10 letters (59) cannot fit.
        {"abcdefghij", 30, "Width of 19 could not fit text 'abcdefghij'", 0},
    };
    for (const Case& c : cases) {
        CTaggedTextParser p;
        p.setFont(&font);
        EXPECT_EQ(p.parse(c.text, c.width, error), 0) << c.text;
        EXPECT_STREQ(error, c.error);
        EXPECT_EQ(p.elements.count, c.kept) << c.text;
    }
}

TEST_F(TaggedTextTest, LinesBreakAtTheirLastSpace) {
    // 19 pixels: "ab" (11) fits, "ab cd" (29) does not.
    ASSERT_EQ(parser.parse("ab cd", 30, error), 1) << error;
    ASSERT_EQ(parser.elements.count, 2);
    EXPECT_STREQ(parser.elements[0].text, "ab") << "no trailing space";
    EXPECT_EQ(parser.elements[0].line, 0);
    EXPECT_STREQ(parser.elements[1].text, "cd");
    EXPECT_EQ(parser.elements[1].line, 1);

    // 29 pixels: "ab cd" just fits, the button name after it does not; the
    // line breaks after "ab" and "cd" takes the name along to the next line.
    CTaggedTextParser tagged;
    tagged.setFont(&font);
    ASSERT_EQ(tagged.parse("ab cd@@startButtonName@@", 45, error), 1) << error;
    ASSERT_EQ(tagged.elements.count, 3);
    EXPECT_STREQ(tagged.elements[0].text, "ab");
    EXPECT_STREQ(tagged.elements[1].text, "cd");
    EXPECT_EQ(tagged.elements[1].line, 1);
    EXPECT_STREQ(tagged.elements[2].text, "???");
    EXPECT_EQ(tagged.elements[2].line, 1);
}

TEST_F(TaggedTextTest, LinesArePlacedByTheirAlignments) {
    const auto line = [this](int index, int width, int height) {
        CTaggedTextElement* e = parser.elements.add();
        e->line = index, e->width = width, e->height = height;
    };
    line(0, 100, 14);
    struct Case {
        ETextAlignX alignX;
        int x;
    } cases[] = {{eTextAlignLeft, 0}, {eTextAlignCenter, -50}, {eTextAlignRight, -100}};
    for (const Case& c : cases) {
        parser.position(0, 0, 300, c.alignX, eTextAlignTop);
        EXPECT_EQ(parser.elements[0].x, c.x) << c.alignX;
    }
    // Two lines: a short run standing on a taller one's baseline, and the block
    // centred or raised against y.
    parser.elements.empty();
    line(0, 10, 14);
    line(0, 20, 20);
    line(1, 30, 14);
    parser.position(10, 100, 300, eTextAlignLeft, eTextAlignMiddle);
    EXPECT_EQ(parser.elements[0].x, 10);
    EXPECT_EQ(parser.elements[1].x, 20);
    EXPECT_EQ(parser.elements[0].y, 100 - 17 + 6);
    EXPECT_EQ(parser.elements[1].y, 100 - 17);
    EXPECT_EQ(parser.elements[2].y, 100 - 17 + 20);
    parser.position(10, 100, 300, eTextAlignLeft, eTextAlignBottom);
    EXPECT_EQ(parser.elements[1].y, 100 - 34);
}

TEST_F(TaggedTextTest, OpacityScalesTheDrawnAlphas) {
    bindRenderer();
    CMini3D::setOpacity(1.0f);
    parser.setColor(0xFF102030u);
    parser.setOpacity(0.5f);
    ASSERT_EQ(parser.parse("a", 400, error), 1);
    parser.position(0, 0, 400, eTextAlignLeft, eTextAlignTop);
    parser.render();
    ASSERT_EQ(font.pendingVertices, 8) << "the shadow, then the text";
    EXPECT_EQ(font.vertexBuffer[0].color, 0x7F000000u);
    EXPECT_EQ(font.vertexBuffer[4].color, 0x7F102030u);
    font.pendingVertices = 0; // the font has no textures to flush to
}

} // namespace
} // namespace ui_tagged_text_test
