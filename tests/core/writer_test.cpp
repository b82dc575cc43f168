// The text property writer: layout, value encoding, typed writers, the failed
// state, and the round trip through the reader for any tree of blocks and
// values.

#include <gtest/gtest.h>

#include "animation/skeleton_modelinstance.h"
#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "entity/actor.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "render/keyframed_argb.h"
#include "render/model.h"
#include "render/texture.h"
#include "tests/support/draws.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace core_writer_test {
namespace {

// Checks the text that CWriter produces, byte for byte in places, and that CReader turns it back
// into the same values. Most tests write into an Output, whose stream is declared before the
// writer because the writer is built on it; text() gives an empty string while there is no buffer.
// A value goes into the stream that beginProperty returns, and endProperty must close it before
// another item starts. A structural or output failure sticks to the writer. Later tests build
// random trees from seeds, write them, read them back and hash the bytes.
struct Output {
    COutStreamMemory stream;
    CWriter writer{stream};
    FastString error;
    std::string text() const {
        return std::string(stream.getBuffer() ? stream.getBuffer() : "", stream.getLength());
    }
};

// The character stays an int until it has been tested, because a negative result marks the end
// while bytes up to 255 are data.
std::string drain(CInStream& in) {
    std::string s;
    for (int c = in.getChar(); c >= 0; c = in.getChar()) s += static_cast<char>(c);
    return s;
}

// Writes "v = <value>" at the top level and returns the written text.
std::string writeValue(const std::string& value) {
    Output o;
    COutStream* s = o.writer.beginProperty("v", o.error);
    // An ASSERT cannot be used here: it returns without a value, and this function returns a
    // string.
    EXPECT_NE(s, nullptr);
    // For an empty value nothing is written at all, so the test covers a property that is opened
    // and closed at once.
    if (!value.empty()) s->write(value.data(), static_cast<int>(value.size()));
    EXPECT_TRUE(o.writer.endProperty(o.error)) << o.error.c_str();
    return o.text();
}

// The value that the reader decodes from a written text.
std::string readBack(const std::string& text) {
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    FastString error;
    CInStream* value = reader.beginProperty(error);
    EXPECT_NE(value, nullptr) << error.c_str();
    // A read failure comes back as "!" and the message, so the caller's comparison fails and shows
    // the reason.
    return value ? drain(*value) : std::string("!") + error.c_str();
}

TEST(WriterTest, FormatFloat) {
    // Trailing zeros are dropped only behind a decimal point, so 100 stays whole even with 0
    // decimals. -0.001 rounds to "-0.00", is stripped to "-0" and must then lose its sign. 2.345f
    // lies slightly above 2.345 and so rounds up to 2.35.
    struct Case {
        float value;
        int decimals;
        const char* text;
    } cases[] = {
        {1.0f, 2, "1"},
        {1.5f, 2, "1.5"},
        {2.345f, 2, "2.35"},
        {-0.001f, 2, "0"},
        {100.0f, 2, "100"},
        {100.0f, 0, "100"},
        {-3.25f, 2, "-3.25"},
        {0.0f, 2, "0"},
        {-0.0f, 2, "0"},
        {10.5f, 1, "10.5"},
        {3.4e38f, 2, "339999995214436424907732413799364296704"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        EXPECT_STREQ(CRWBase::formatFloat(buffer, c.value, c.decimals), c.text) << c.value;
    }
}

// Whatever path formats the number, the text is what "%.*f" prints before
// the trailing zeros go: checked over a spread of magnitudes and decimals.
TEST(WriterTest, FormatFloatMatchesPrintf) {
    // A fixed start value gives every run the same numbers; the unsigned arithmetic wraps by
    // definition.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t bits = seed;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Even rounds take the raw bits as a float, which reaches every magnitude and can give
        // infinities or NaN. Odd rounds give everyday numbers below 1953.125 in size, since the
        // remainder stays under 2000000.
        if (i % 2) value = static_cast<float>(static_cast<int32_t>(seed) % 2000000) / 1024.0f;
        // Cycles through 0 to 6 decimals. As 7 is odd, both kinds of number meet every count.
        const int decimals = i % 7;
        // The largest float has 39 digits before the point; with sign, point and six decimals that
        // makes 47 characters.
        char expect[400];
        std::snprintf(expect, sizeof expect, "%.*f", decimals, static_cast<double>(value));
        if (std::strlen(expect) >= 64) continue; // the writer's buffer holds 64
        // Without this test a whole number such as "100" would be stripped to "1".
        if (std::strchr(expect, '.')) {
            size_t n = std::strlen(expect);
            while (n > 1 && expect[n - 1] == '0') expect[--n] = 0;
            if (n > 1 && expect[n - 1] == '.') expect[--n] = 0;
        }
        // Only a bare "-0" loses its sign; "-0.5" keeps it.
        if (std::strcmp(expect, "-0") == 0) std::strcpy(expect, "0");
        char buffer[64];
        ASSERT_STREQ(CRWBase::formatFloat(buffer, value, decimals), expect) << bits << " " << decimals;
    }
}

TEST(WriterTest, WritesTheNestedActorsExample) {
    Output o;
    const CVector pos(10.5f, 0.0f, -3.25f);
    // The text is in degrees and in another order than the constructor: the second argument, a
    // quarter turn, is printed first as 90.
    const CEulerAngles orient(0.0f, kHalfPi, 0.0f);
    ASSERT_TRUE(o.writer.beginBlock("actors", o.error));
    ASSERT_TRUE(o.writer.beginBlock("Boat01", o.error));
    ASSERT_TRUE(o.writer.write_CVector("pos", &pos, o.error));
    ASSERT_TRUE(o.writer.write_CEulerAngles("orient", &orient, o.error));
    ASSERT_TRUE(o.writer.endBlock(o.error));
    ASSERT_TRUE(o.writer.endBlock(o.error));
    EXPECT_EQ(
        o.text(),
        "<actors>\n\t<Boat01>\n\t\tpos = 10.5, 0, -3.25\n\t\torient = 90, 0, 0\n\t</Boat01>\n</actors>\n");
    EXPECT_STREQ(o.error.c_str(), "");
}

TEST(WriterTest, EncodesValues) {
    // Quotes protect white space at either end and mark an empty value. A line break turns the
    // value into lines between '<' and '>', so "end\n" becomes two lines, the second empty and
    // written as "". In that form a line ending in '>' is quoted as well as escaped, while the
    // single line "x>" is only escaped.
    struct Case {
        std::string value;
        std::string text;
    } cases[] = {
        {"plain text", "v = plain text\n"},
        {"a=b", "v = a\\=b\n"},
        {"<tag> \"q\" \\ \t", "v = \\<tag\\> \\\"q\\\" \\\\ \\t\n"},
        {" lead", "v = \" lead\"\n"},
        {"trail\v", "v = \"trail\v\"\n"},
        {"", "v = \"\"\n"},
        {"a/b", "v = a/b\n"},
        {"x>", "v = x\\>\n"},
        {"line1\nline2", "v = <\n\tline1\n\tline2\n>\n"},
        {"end\n", "v = <\n\tend\n\t\"\"\n>\n"},
        {"\n", "v = <\n\t\"\"\n\t\"\"\n>\n"},
        {"a>\nb", "v = <\n\t\"a\\>\"\n\tb\n>\n"},
        {"cr\r\nlf", "v = <\n\tcr\n\tlf\n>\n"},
    };
    for (const Case& c : cases) {
        const std::string text = writeValue(c.value);
        EXPECT_EQ(text, c.text);
        std::string expected = c.value;
        std::erase(expected, '\r'); // carriage returns are dropped both ways
        EXPECT_EQ(readBack(text), expected) << c.text;
    }
}

TEST(WriterTest, MultiLineValueInsideABlock) {
    Output o;
    // Value lines sit one level deeper than their property, and the closing '>' returns to the
    // property's own level.
    DynamicString value("line1\nline2");
    ASSERT_TRUE(o.writer.beginBlock("B", o.error));
    ASSERT_TRUE(o.writer.write_String("name", &value, o.error));
    ASSERT_TRUE(o.writer.endBlock(o.error));
    EXPECT_EQ(o.text(), "<B>\n\tname = <\n\t\tline1\n\t\tline2\n\t>\n</B>\n");
}

TEST(WriterTest, TypedWriters) {
    Output o;
    const int i = -42;
    const bool yes = true;
    const float f = 2.345f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One bad component zeroes the whole vector, so the 1 is lost too. Values that are not finite
    // do not fail the writer: the call returns true and only the message tells of it.
    const CVector bad(1.0f, std::numeric_limits<float>::infinity(), 0.0f);
    const CEulerAngles badAngles(nan, 0.0f, 0.0f);
    textureStruct texture;
    // The single backslash in the name comes out doubled, since the text of typed writers is
    // escaped like any other value.
    std::strcpy(texture.name, "ui\\arrow.tga");
    ASSERT_TRUE(o.writer.write_int("i", &i, o.error));
    ASSERT_TRUE(o.writer.write_bool("b", &yes, o.error));
    ASSERT_TRUE(o.writer.write_float("f", &f, o.error));
    ASSERT_TRUE(o.writer.write_float("nan", &nan, o.error));
    EXPECT_STREQ(o.error.c_str(), "Invalid float - slammed to zero");
    ASSERT_TRUE(o.writer.write_CVector("v", &bad, o.error));
    EXPECT_STREQ(o.error.c_str(), "Invalid vector - slammed to zero");
    ASSERT_TRUE(o.writer.write_CEulerAngles("a", &badAngles, o.error));
    EXPECT_STREQ(o.error.c_str(), "Invalid Euler Angles - slammed to zero");
    ASSERT_TRUE(o.writer.write_textureStruct("t", &texture, o.error));

    CGameBase game;
    CActor boat;
    std::strcpy(boat.name, "Boat01");
    // A handle is written as the actor's name, and an empty handle as an empty value.
    const CEntityHandle<CActor> handle(&boat), none;
    ASSERT_TRUE(o.writer.write_HActor("target", &handle, o.error));
    ASSERT_TRUE(o.writer.write_HActor("nobody", &none, o.error));
    EXPECT_EQ(o.text(), "i = -42\nb = 1\nf = 2.35\nnan = 0\nv = 0, 0, 0\na = 0, 0, 0\nt = ui\\\\arrow.tga\n"
                        "target = Boat01\nnobody = \"\"\n");

    // The static writeText functions put bare text into any stream, without tag, quotes or
    // separator, so the four results below run together. The refused null string adds nothing.
    COutStreamMemory value;
    FastString error;
    EXPECT_FALSE(CRWBase::writeText_cstring(value, nullptr, error));
    EXPECT_STREQ(error.c_str(), "NULL string");
    // The largest 32-bit value; treated as signed it would print as -1.
    const unsigned int u = 4294967295u;
    EXPECT_TRUE(CRWBase::writeText_unsigned(value, &u, error));
    CEventCondition condition;
    condition.setData("isReady");
    EXPECT_TRUE(CRWBase::writeText_CEventCondition(value, &condition, error));
    CModelInstance model;
    model.setModelName("boat.smf");
    EXPECT_TRUE(CRWBase::writeText_CModelInstance(value, &model, error));
    CDeformableModelInstance skinned;
    skinned.setModelName("bass.bfm");
    EXPECT_TRUE(CRWBase::writeText_CDFMInstance(value, &skinned, error));
    EXPECT_EQ(std::string(value.getBuffer(), value.getLength()), "4294967295isReadyboat.smfbass.bfm");
}

TEST(WriterTest, StructuralFailuresStick) {
    {
        Output o;
        // Fills every level, so that the next block is the first one refused.
        for (int i = 0; i < CRWBase::kMaxDepth; ++i) ASSERT_TRUE(o.writer.beginBlock("B", o.error));
        EXPECT_FALSE(o.writer.beginBlock("B", o.error));
        EXPECT_STREQ(o.error.c_str(), "Hierarchy is too deep. Please reconsider organization.");
        EXPECT_TRUE(o.writer.hasFailed());
        // Closing a block would be legal here, but a failed writer refuses all further calls, and
        // with a general message in place of the first reason.
        EXPECT_FALSE(o.writer.endBlock(o.error));
        EXPECT_STREQ(o.error.c_str(), "The stream failed on previous call");
        EXPECT_EQ(o.writer.beginProperty("x", o.error), nullptr);
        EXPECT_STREQ(o.error.c_str(), "The stream failed on previous call");
    }
    // Each case runs legal steps and then one that must fail, joined with && so that the result is
    // that of the last step. Comparing the message shows that the intended step failed and not an
    // earlier one. A null tag is reported like an empty one.
    struct Case {
        const char* error;
        bool (*steps)(CWriter& w, String& e);
    } cases[] = {
        {"No block to close", [](CWriter& w, String& e) { return w.endBlock(e); }},
        {"Invalid tag (a+b).", [](CWriter& w, String& e) { return w.beginBlock("a+b", e); }},
        {"Invalid tag ().", [](CWriter& w, String& e) { return w.beginBlock(nullptr, e); }},
        {"Invalid tag (a b).", [](CWriter& w, String& e) { return w.beginProperty("a b", e) != nullptr; }},
        {"No property to end", [](CWriter& w, String& e) { return w.endProperty(e); }},
        {"Property was never started",
         [](CWriter& w, String& e) { return w.beginBlock("B", e) && w.endProperty(e); }},
        {"Please property was never closed",
         [](CWriter& w, String& e) { return w.beginProperty("a", e) && w.beginProperty("b", e); }},
        {"Previous property wasn't closed",
         [](CWriter& w, String& e) { return w.beginProperty("a", e) && w.beginBlock("B", e); }},
        {"Previous property wasn't closed",
         [](CWriter& w, String& e) {
             return w.beginBlock("B", e) && w.beginProperty("a", e) && w.endBlock(e);
         }},
        {"Hierarchy too deep. Please reconsider organization",
         [](CWriter& w, String& e) {
             // Returning true when a block fails early makes the case fail, instead of passing for
             // the wrong reason. The property itself is refused because it needs a level of its
             // own.
             for (int i = 0; i < CRWBase::kMaxDepth; ++i)
                 if (!w.beginBlock("B", e)) return true;
             return w.beginProperty("a", e) != nullptr;
         }},
    };
    for (const Case& c : cases) {
        Output o;
        EXPECT_FALSE(c.steps(o.writer, o.error)) << c.error;
        EXPECT_STREQ(o.error.c_str(), c.error);
        EXPECT_TRUE(o.writer.hasFailed()) << c.error;
    }

    // A 64-character tag is valid and fits its slot; a 64-character block name
    // is not.
    Output o;
    const std::string tag64(64, 't');
    const int one = 1;
    EXPECT_TRUE(o.writer.write_int(tag64.c_str(), &one, o.error));
    EXPECT_FALSE(o.writer.beginBlock(tag64.c_str(), o.error));
}

TEST(WriterTest, ValueLinesMustFitTheReader) {
    // Two tabs and 2045 characters make 2047, the longest line accepted. The second line of the
    // value forces the form with one line of text per row, which brings the indentation in.
    const std::string fits(2047 - 2, 'x'); // with "\t\t" of indentation in a block
    {
        Output o;
        DynamicString value((fits + "\nshort").c_str());
        ASSERT_TRUE(o.writer.beginBlock("B", o.error));
        EXPECT_TRUE(o.writer.write_String("v", &value, o.error)) << o.error.c_str();
    }
    {
        Output o;
        // One character more is refused. The limit in the message, 2045, already has the two tabs
        // taken off.
        DynamicString value((fits + "x\nshort").c_str());
        ASSERT_TRUE(o.writer.beginBlock("B", o.error));
        EXPECT_FALSE(o.writer.write_String("v", &value, o.error));
        EXPECT_STREQ(o.error.c_str(), "Value line too long. 2045 characters allowed.");
        EXPECT_TRUE(o.writer.hasFailed());
    }
    {
        Output o;
        // The limit counts the encoded text: 1024 characters become 2048 once each has its
        // backslash.
        DynamicString value(std::string(1024, '=').c_str()); // every character escaped
        EXPECT_FALSE(o.writer.write_String("v", &value, o.error));
    }
}

TEST(WriterTest, ALineTooLongLeavesTheLinesBeforeItWritten) {
    Output o;
    // At the top level there is one tab, so 2046 characters are allowed and 2047 are one too many.
    DynamicString value(("short\n" + std::string(2047, 'x')).c_str());
    EXPECT_FALSE(o.writer.write_String("v", &value, o.error));
    EXPECT_STREQ(o.error.c_str(), "Value line too long. 2046 characters allowed.");
    EXPECT_TRUE(o.writer.hasFailed());
    // Lines go out as they are encoded and nothing is taken back, so a failed write leaves an
    // unfinished value in the output.
    EXPECT_EQ(o.text(), "v = <\n\tshort\n");
}

// A growable memory output grows as under putChar (by half its size), never
// by a write's fixed step, which would copy a large text again every few
// lines.
TEST(WriterTest, GrowableOutputGrowsByHalfItsSize) {
    Output o;
    ASSERT_TRUE(o.writer.beginBlock("Many", o.error));
    const CVector v(1.25f, -2.5f, 1000.75f);
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(o.writer.write_CVector("position", &v, o.error));
    ASSERT_TRUE(o.writer.endBlock(o.error));
    // Repeats the stream's growth: each step adds one and a half times the capacity, held between
    // 16384 and 1048576, giving 16384, 40960, 102400, 256000, 640000 and 1600000. Each vector line
    // takes 32 bytes, so with the two block lines the text has 640015, just past the fifth size,
    // and the sixth is expected.
    std::vector<int> capacities{16384};
    while (capacities.back() < o.stream.getLength())
        capacities.push_back(capacities.back() + std::clamp(capacities.back() * 3 / 2, 16384, 1048576));
    EXPECT_EQ(o.stream.getCapacity(), capacities.back()) << "length " << o.stream.getLength();
    // Makes sure that the text was long enough to pass through several growth steps.
    EXPECT_GT(capacities.size(), 3u);
}

TEST(WriterTest, FullOutputFailsTheWriter) {
    // A stream over a caller's buffer cannot grow, so running out of room has to show up as a
    // failure of the writer.
    char buffer[16];
    COutStreamMemory stream(buffer, sizeof buffer);
    CWriter writer(stream);
    FastString error;
    DynamicString value("a value longer than the buffer");
    EXPECT_FALSE(writer.write_String("v", &value, error));
    EXPECT_STREQ(error.c_str(), "Failed to write to output stream");
    EXPECT_TRUE(writer.hasFailed());
}

TEST(WriterTest, IndentString) {
    DynamicString s;
    EXPECT_STREQ(CWriter::getIndentString(s, 0), "");
    EXPECT_STREQ(CWriter::getIndentString(s, 3), "\t\t\t");
    // The same string is handed in each time, yet the length is 16 and not 19, so a call does not
    // add to what an earlier one left.
    EXPECT_EQ(std::strlen(CWriter::getIndentString(s, 16)), 16u);
}

TEST(WriterTest, KeyFramedColourRoundTrip) {
    CKeyFramedARGB curve;
    curve.type = 1;
    // These numbers are exact in binary and short in decimal, so they can be compared without a
    // tolerance. The 0.125 needs three decimals, one more than write_float keeps.
    curve.keys.add({0.0f, {1.0f, 0.5f, 0.25f, 0.0f}});
    curve.keys.add({1.5f, {0.0f, 1.0f, 1.0f, 0.125f}});
    Output o;
    // The property is opened by hand because the curve function only writes text into a stream;
    // the reading side does it all in one typed call.
    COutStream* s = o.writer.beginProperty("colour", o.error);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(CRWBase::writeText_CKeyFramedARGB(*s, &curve, o.error));
    ASSERT_TRUE(o.writer.endProperty(o.error));

    const std::string text = o.text();
    CInStreamMemory in(text.data(), static_cast<int>(text.size()));
    CReader reader(in);
    CKeyFramedARGB back;
    ASSERT_TRUE(reader.read_CKeyFramedARGB("colour", &back, o.error)) << o.error.c_str();
    EXPECT_EQ(back.type, 1);
    ASSERT_EQ(back.keys.count, 2);
    EXPECT_EQ(back.keys[1].time, 1.5f);
    EXPECT_EQ(back.keys[1].color.b, 0.125f);
}

// ---------------------------------------------------------------------------
// Round trip: a random tree of blocks and properties, written with the writer,
// read back item by item with the reader, must be the same tree.

struct Node {
    // A block uses children and a property uses value. The root is a block without a name that is
    // never written itself; only its children are.
    bool block = false;
    std::string name;
    std::string value; // a property's text
    std::vector<Node> children;
};

// Makes a random tree that depends on the seed alone. The sequence of std::mt19937 is fixed by the
// standard, and pick() reduces it with a plain remainder because the library's distributions may
// differ between implementations. Every choice uses up numbers from the same generator, so adding,
// dropping or reordering a pick() changes all later ones, and with them the pinned hashes.
class TreeMaker {
public:
    explicit TreeMaker(uint32_t seed) : rng(seed) {}

    Node root() {
        Node n;
        n.block = true;
        fill(n, 0);
        return n;
    }

private:
    // Gives 0 to n - 1; n must be above zero.
    int pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }

    std::string tag(int maxLength) {
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.[]";
        // A third of the tags may use the full length, the others have 1 to 8 characters. None is
        // empty, because the writer refuses an empty tag.
        const int length = pick(3) == 0 ? 1 + pick(maxLength) : 1 + pick(8);
        std::string s;
        // The size less one leaves out the literal's closing zero byte.
        for (int i = 0; i < length; ++i) s += kChars[pick(sizeof kChars - 1)];
        return s;
    }

    // Any byte but NUL (values are C strings) and CR (dropped both ways), with
    // the format's own characters and white space made likely.
    std::string value() {
        static const char kSpecial[] = "<>=\"\\/\t\n \v\f'{},#";
        // A quarter of the values are empty; of the others one in five has up to 599 characters
        // and the rest up to 23. Even 599 characters that all need an escape make 1198, well
        // inside the reader's line limit.
        const int length = pick(4) == 0 ? 0 : pick(5) == 0 ? pick(600) : pick(24);
        std::string s;
        for (int i = 0; i < length; ++i) {
            const int kind = pick(4);
            // A quarter of the characters come from the special set, a quarter are any byte from 1
            // to 255, and half are small letters.
            char c = kind == 0   ? kSpecial[pick(sizeof kSpecial - 1)]
                     : kind == 1 ? static_cast<char>(1 + pick(255))
                                 : static_cast<char>('a' + pick(26));
            if (c == '\r') c = '\n';
            s += c;
        }
        return s;
    }

    // The chance of a block falls from a half to a quarter from depth 3 on. With 2.5 items on
    // average, a deep block then holds about 0.6 further blocks, so trees die out by themselves,
    // mostly before the depth limit stops them.
    void fill(Node& n, int depth) {
        // The top level has 3 to 8 items, so no tree is empty; lower levels have 0 to 5, so empty
        // blocks are covered too.
        const int count = depth == 0 ? 3 + pick(6) : pick(6);
        for (int i = 0; i < count; ++i) {
            Node child;
            // Blocks up to 15 deep, so that a property still fits inside the deepest.
            child.block = depth < CRWBase::kMaxDepth - 1 && pick(depth < 3 ? 2 : 4) == 0;
            // The kind has to be drawn before the name, because block names have a lower length
            // limit than property tags.
            child.name = tag(child.block ? CRWBase::kMaxBlockNameLength : CRWBase::kMaxTagLength);
            if (child.block)
                fill(child, depth + 1);
            else
                child.value = value();
            n.children.push_back(std::move(child));
        }
    }

    std::mt19937 rng;
};

// A failing ASSERT leaves only the current call, not the callers above it or the test. After a
// writer failure the outer endBlock fails as well, and the tests check HasFatalFailure afterwards.
void writeTree(CWriter& w, const Node& n, String& error) {
    for (const Node& c : n.children) {
        if (c.block) {
            ASSERT_TRUE(w.beginBlock(c.name.c_str(), error)) << error.c_str();
            writeTree(w, c, error);
            ASSERT_TRUE(w.endBlock(error)) << error.c_str();
        } else {
            COutStream* s = w.beginProperty(c.name.c_str(), error);
            ASSERT_NE(s, nullptr) << error.c_str();
            if (!c.value.empty()) s->write(c.value.data(), static_cast<int>(c.value.size()));
            ASSERT_TRUE(w.endProperty(error)) << error.c_str();
        }
    }
}

// Reads the items of one level until its end (or the end of the source at the
// top), building the tree that the reader sees.
bool readTree(CReader& r, Node& n, int depth, String& error) {
    for (;;) {
        FastString tag;
        // Looking ahead gives the kind and tag without consuming the item, so the matching begin
        // or end call still has to follow.
        const int kind = r.peek(tag, error);
        if (kind == eRWNothing && depth == 0) return true;
        // The inner call closes the block that its caller opened, so the caller must not close it
        // again. A block end at the top level is an error.
        if (kind == eRWBlockEnd) return depth > 0 && r.endBlock(error);
        Node c;
        c.name = tag.c_str();
        if (kind == eRWBlockStart) {
            c.block = true;
            if (!r.beginBlock(c.name.c_str(), error) || !readTree(r, c, depth + 1, error)) return false;
        } else if (kind == eRWProperty) {
            CInStream* value = r.beginProperty(error);
            if (!value) return false;
            c.value = drain(*value);
            // The value has to be drained and closed before the next item can be looked at.
            if (!r.endProperty(error)) return false;
        } else {
            // Reached when the source ends inside an open block or the reader reports a kind that
            // has no place here.
            return false;
        }
        n.children.push_back(std::move(c));
    }
}

void expectSameTree(const Node& a, const Node& b, const std::string& path) {
    // The counts must agree before the loop, which indexes both lists with the same number.
    ASSERT_EQ(a.children.size(), b.children.size()) << path;
    for (size_t i = 0; i < a.children.size(); ++i) {
        const Node& x = a.children[i];
        const Node& y = b.children[i];
        const std::string where = path + "/" + x.name;
        EXPECT_EQ(x.block, y.block) << where;
        EXPECT_EQ(x.name, y.name) << where;
        EXPECT_EQ(x.value, y.value) << where;
        expectSameTree(x, y, where);
    }
}

TEST(WriterTest, AnyWrittenTreeReadsBackIdentically) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        const Node tree = TreeMaker(seed).root();
        Output o;
        writeTree(o.writer, tree, o.error);
        // The ASSERTs inside writeTree do not end this test, so their failure is picked up here.
        ASSERT_FALSE(HasFatalFailure()) << "seed " << seed;

        const std::string text = o.text();
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader reader(in);
        Node back;
        FastString error;
        ASSERT_TRUE(readTree(reader, back, 0, error)) << "seed " << seed << ": " << error.c_str();
        expectSameTree(tree, back, "seed " + std::to_string(seed));
        // One failing seed is enough to repeat the case; going on would only flood the report.
        if (HasFailure()) break;
    }
}

TEST(WriterTest, TypedValuesRoundTrip) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> range(-100000.0f, 100000.0f);
    for (int i = 0; i < 200; ++i) {
        const int n = static_cast<int>(rng());
        const bool b = (rng() & 1) != 0;
        const auto draw = [&] { return testsupport::drawLastFirst([&] { return range(rng); }); };
        const auto vd = draw();
        const CVector v(vd[0], vd[1], vd[2]);
        const auto ad = draw();
        // Scaled to within 10 radians either way, more than a full turn, so the check also shows
        // that whole turns come back unreduced.
        const CEulerAngles a(ad[0] * 1e-4f, ad[1] * 1e-4f, ad[2] * 1e-4f);
        const float f = range(rng);
        Output o;
        ASSERT_TRUE(o.writer.beginBlock("T", o.error));
        ASSERT_TRUE(o.writer.write_int("n", &n, o.error));
        ASSERT_TRUE(o.writer.write_bool("b", &b, o.error));
        ASSERT_TRUE(o.writer.write_float("f", &f, o.error));
        ASSERT_TRUE(o.writer.write_CVector("v", &v, o.error));
        ASSERT_TRUE(o.writer.write_CEulerAngles("a", &a, o.error));
        ASSERT_TRUE(o.writer.endBlock(o.error));

        const std::string text = o.text();
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        CReader r(in);
        int n2 = 0;
        // Starts as the opposite, so a read that leaves the variable alone is noticed.
        bool b2 = !b;
        float f2 = 0;
        CVector v2;
        CEulerAngles a2;
        ASSERT_TRUE(r.beginBlock("T", o.error));
        ASSERT_TRUE(r.read_int("n", &n2, o.error));
        ASSERT_TRUE(r.read_bool("b", &b2, o.error));
        ASSERT_TRUE(r.read_float("f", &f2, o.error));
        ASSERT_TRUE(r.read_CVector("v", &v2, o.error));
        ASSERT_TRUE(r.read_CEulerAngles("a", &a2, o.error, false));
        ASSERT_TRUE(r.endBlock(o.error));
        EXPECT_EQ(n2, n);
        EXPECT_EQ(b2, b);
        // Floats keep two decimals.
        EXPECT_NEAR(f2, f, 0.0051f + std::fabs(f) * 1e-6f);
        // Rounding to two decimals moves a value by at most 0.005. The relative part covers the
        // float's own precision: near 100000 neighbouring floats are about 0.008 apart, and the
        // allowance there is 0.1.
        EXPECT_NEAR(v2.x, v.x, 0.0051f + std::fabs(v.x) * 1e-6f);
        EXPECT_NEAR(v2.z, v.z, 0.0051f + std::fabs(v.z) * 1e-6f);
        // Angles are rounded in degrees but compared in radians, so the tolerance is scaled by
        // about 0.0175 radians per degree.
        EXPECT_NEAR(a2.heading, a.heading, 0.0051f * 0.0175f + 1e-5f);
        EXPECT_NEAR(a2.bank, a.bank, 0.0051f * 0.0175f + 1e-5f);
    }
}

// ---------------------------------------------------------------------------
// The writer's exact bytes, pinned by hashes taken from an earlier writer.

// FNV-1a over bytes.
void mixBytes(uint64_t& h, const void* data, size_t n) {
    // Bytes must be taken as unsigned: a signed char above 127 would be extended with ones and
    // alter the whole hash.
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ull;
    }
}
void mixText(uint64_t& h, const std::string& s) {
    mixBytes(h, s.data(), s.size());
    // Adding the length separates the texts, so "ab" then "c" hashes differently from "a" then
    // "bc". The count goes in as raw memory, so the result depends on the machine's byte order and
    // on mixing text and length in this order.
    const uint64_t n = s.size();
    mixBytes(h, &n, sizeof n);
}

// As writeTree, but stopping quietly at the first failure: false then.
bool writeTreeUntilFailure(CWriter& w, const Node& n, String& error) {
    for (const Node& c : n.children) {
        if (c.block) {
            // Stopping at once keeps the first message; another call on the failed writer would
            // replace it with the general one about a previous failure.
            if (!w.beginBlock(c.name.c_str(), error) || !writeTreeUntilFailure(w, c, error) ||
                !w.endBlock(error))
                return false;
        } else {
            COutStream* s = w.beginProperty(c.name.c_str(), error);
            if (!s) return false;
            if (!c.value.empty()) s->write(c.value.data(), static_cast<int>(c.value.size()));
            if (!w.endProperty(error)) return false;
        }
    }
    return true;
}

TEST(WriterTest, WrittenBytesArePinned) {
    // Trees of every kind of value and nesting.
    uint64_t trees = 0xCBF29CE484222325ull;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        Output o;
        writeTree(o.writer, TreeMaker(seed).root(), o.error);
        ASSERT_FALSE(HasFatalFailure()) << "seed " << seed;
        mixText(trees, o.text());
    }
    {
        // A value too long for a line-sized buffer, escapes and line breaks included.
        std::string longValue;
        // Every 97th character is a line break, the very first included, so the value opens with
        // an empty line. Half of the ten repeating characters need an escape, which brings 1500
        // characters to about 2200 while each single line stays short.
        for (int i = 0; i < 1500; ++i) longValue += i % 97 == 0 ? '\n' : "a<b=\\\"\t cd"[i % 10];
        Output o;
        ASSERT_TRUE(o.writer.beginBlock("Long", o.error));
        COutStream* s = o.writer.beginProperty("text", o.error);
        ASSERT_NE(s, nullptr);
        s->write(longValue.data(), static_cast<int>(longValue.size()));
        ASSERT_TRUE(o.writer.endProperty(o.error)) << o.error.c_str();
        ASSERT_TRUE(o.writer.endBlock(o.error));
        mixText(trees, o.text());
    }
    // Any change in layout, escaping, tree making or the order of mixing ends up here; the failure
    // message prints the hash found in hexadecimal.
    EXPECT_EQ(trees, 0x6376a9082c7b7f20ull) << std::hex << trees;

    // The typed writers, non-finite values and their messages included.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float floats[] = {0.0f, -0.0f, 1.0f, -1.5f, 0.005f, -0.004f, 123456.789f, 3e38f, -1e-30f, inf, nan};
    // The lowest int is written as a difference because 2147483648 by itself does not fit an int.
    const int ints[] = {0, 1, -1, 2147483647, -2147483647 - 1, 42};
    uint64_t typed = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < std::size(floats); ++i) {
        Output o;
        const float f = floats[i];
        const int n = ints[i % std::size(ints)];
        const bool b = (i & 1) != 0;
        // The offsets 3 and 5 wrap around the list of 11, so infinity and NaN also turn up beside
        // finite numbers: at i = 6 the vector is built from 123456.789 and infinity.
        const CVector v(f, floats[(i + 3) % std::size(floats)], -f);
        const CEulerAngles a(f * 1e-3f, floats[(i + 5) % std::size(floats)] * 1e-2f, -f);
        ASSERT_TRUE(o.writer.beginBlock("Typed", o.error));
        o.writer.write_int("n", &n, o.error);
        o.writer.write_bool("b", &b, o.error);
        o.writer.write_float("f", &f, o.error);
        // A value slammed to zero still returns true, so the message is hashed after each of these
        // writes along with the text at the end.
        mixText(typed, o.error.c_str());
        o.writer.write_CVector("v", &v, o.error);
        mixText(typed, o.error.c_str());
        o.writer.write_CEulerAngles("a", &a, o.error);
        mixText(typed, o.error.c_str());
        ASSERT_TRUE(o.writer.endBlock(o.error));
        mixText(typed, o.text());
    }
    EXPECT_EQ(typed, 0x8fb2c2073ac9371aull) << std::hex << typed;

    // A fixed output of every size up to the whole text: the bytes that
    // reached it, the result and the message.
    Output whole;
    const Node tree = TreeMaker(11).root();
    ASSERT_TRUE(writeTreeUntilFailure(whole.writer, tree, whole.error));
    const int total = whole.stream.getLength();
    // The extra byte keeps the buffer from being empty and lies beyond even the largest stream.
    std::vector<char> buffer(static_cast<size_t>(total) + 1);
    uint64_t cut = 0xCBF29CE484222325ull;
    for (int size = 0; size <= total; ++size) {
        // A known filler shows how far the writer got: bytes it did not reach stay '#', and one
        // written past the given size would change the hash.
        std::fill(buffer.begin(), buffer.end(), '#');
        COutStreamMemory fixed(buffer.data(), size);
        CWriter w(fixed);
        FastString error;
        const bool ok = writeTreeUntilFailure(w, tree, error);
        mixBytes(cut, buffer.data(), buffer.size());
        mixBytes(cut, &ok, sizeof ok);
        mixText(cut, error.c_str());
        // Exactly the length of the text is enough, with no room for a closing zero byte, and
        // every smaller size must fail.
        EXPECT_EQ(ok, size == total) << size;
    }
    EXPECT_EQ(cut, 0x316ee001a6e29684ull) << std::hex << cut;
}

} // namespace
} // namespace core_writer_test
