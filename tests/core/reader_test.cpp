// The text property reader: item heads and tags, value decoding, blocks,
// skipping and jumping, the typed readers and their errors.

#include <gtest/gtest.h>

#include "animation/skeleton_modelinstance.h"
#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/reader_writer.h"
#include "entity/actor.h"
#include "entity/eventobj.h"
#include "entity/game_base.h"
#include "fuzz/harnesses/text_fuzz.h"
#include "game/game_main.h"
#include "render/keyframed_argb.h"
#include "render/model.h"
#include "render/texture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace core_reader_test {
namespace {

// A reader over a text held by the test.
struct Text {
    explicit Text(std::string s)
        : bytes(std::move(s)), stream(bytes.data(), static_cast<int>(bytes.size())) {}
    // The declaration order matters: members are built from top to bottom, so the bytes exist
    // before the stream takes their address, and the stream before the reader is bound to it. The
    // stream reads these bytes where they lie, so a test may change them between two reads and the
    // reader sees the change.
    std::string bytes;
    CInStreamMemory stream;
    CReader reader{stream};
    FastString error;
};

// Everything left in a stream.
std::string drain(CInStream& in) {
    std::string s;
    // getChar gives a negative number both at the end and on an error, so either one stops the
    // loop and the caller gets what came before it.
    for (int c = in.getChar(); c >= 0; c = in.getChar()) s += static_cast<char>(c);
    return s;
}

// The decoded value of "name = <text>", or "!" and the error.
std::string decode(const std::string& valueText) {
    // The fixed tag "name" is what the expected errors quote, as in 'Failed to read value for tag
    // "name"'.
    Text t("name = " + valueText);
    CInStream* value = t.reader.beginProperty(t.error);
    // A failed value leaves no property open, so there is nothing to end here. The leading "!"
    // keeps an error apart from a value that happens to hold the same words.
    if (!value) return std::string("!") + t.error.c_str();
    std::string s = drain(*value);
    // The value stream holds the decoded text, and draining it doesn't close the property. The
    // reader refuses to go on to the next item until endProperty is called.
    EXPECT_TRUE(t.reader.endProperty(t.error));
    return s;
}

TEST(ReaderTest, ReadsTheNestedActorsExample) {
    Text t("<actors>\n\t<Boat01>\n\t\tpos = 10.5, 0, -3.25\n\t\torient = 90, 0, 0\n\t</Boat01>\n</actors>\n");
    CVector pos;
    CEulerAngles orient;
    ASSERT_TRUE(t.reader.beginBlock("actors", t.error));
    ASSERT_TRUE(t.reader.beginBlock("Boat01", t.error));
    EXPECT_EQ(t.reader.getDepth(), 2);
    // The text has "pos" and the test asks for "Pos": names are matched without regard to case.
    ASSERT_TRUE(t.reader.read_CVector("Pos", &pos, t.error)) << t.error.c_str();
    EXPECT_EQ(pos.x, 10.5f);
    EXPECT_EQ(pos.y, 0.0f);
    EXPECT_EQ(pos.z, -3.25f);
    ASSERT_TRUE(t.reader.read_CEulerAngles("orient", &orient, t.error, false)) << t.error.c_str();
    // The text holds degrees and the field radians. The expected value is worked out with the same
    // single-precision product the reader is held to, so exact equality can be asked for.
    EXPECT_EQ(orient.heading, 90.0f * 0.01745329238474369f);
    EXPECT_EQ(orient.pitch, 0.0f);
    EXPECT_EQ(orient.bank, 0.0f);
    ASSERT_TRUE(t.reader.endBlock(t.error));
    ASSERT_TRUE(t.reader.endBlock(t.error));
    EXPECT_EQ(t.reader.getDepth(), 0);
    FastString tag;
    // Running out of text between items is a kind of its own, not an eRWError, though the error
    // string is still filled in to say why.
    EXPECT_EQ(t.reader.peek(tag, t.error), eRWNothing);
    EXPECT_STREQ(t.error.c_str(), "End of file");
}

// A property tag ends at a space or '=', and whatever else stands before the '=' is dropped, so
// "my tag = 1" has the tag "my". Inside "<...>" the whole name counts, which is why "<Boat 01>" is
// refused while "x y = 1" is read as "x". Leading blanks within the brackets are skipped.
TEST(ReaderTest, ItemHeadsAndTags) {
    // Together with maxTag this marks both limits. A property tag may have 64 characters and fails
    // at 65; a block name may have 63 and fails at 64, so maxTag is valid before "=" but not
    // between brackets.
    const std::string longTag(65, 'a');
    const std::string maxTag(64, 'b');
    const std::string overrun(2000, 'c'); // far beyond any tag buffer, but within a line
    const std::string noEnd(3000, 'd');   // no '=' or '>' within a line's length
    struct Case {
        std::string text;
        int kind;
        std::string tag;
        std::string error;
    } cases[] = {
        {"x = 1", eRWProperty, "x", ""},
        {"  \r\n\t my tag = 1", eRWProperty, "my", ""},
        {"a.b-c_[0] = 1", eRWProperty, "a.b-c_[0]", ""},
        {"x=1", eRWProperty, "x", ""},
        {"x  = 1", eRWProperty, "x", ""},
        {"x y = 1", eRWProperty, "x", ""},
        {"x> = 1", eRWError, "", "Invalid character in tag (x>)."},
        {"x\t= 1", eRWError, "", "Invalid character in tag (x\t)."},
        {"</ Actor>", eRWBlockEnd, "Actor", ""},
        {"<" + maxTag.substr(1) + ">", eRWBlockStart, maxTag.substr(1), ""},
        {"<Actor>", eRWBlockStart, "Actor", ""},
        {"<  Actor>", eRWBlockStart, "Actor", ""},
        {"</Actor>", eRWBlockEnd, "Actor", ""},
        {"<A> x = 1", eRWBlockStart, "A", ""},
        {maxTag + " = 1", eRWProperty, maxTag, ""},
        {"a+b = 1", eRWError, "", "Invalid character in tag (a+b)."},
        {"<Boat 01>", eRWError, "", "Invalid character in tag (Boat 01)."},
        {longTag + " = 1", eRWError, "", "Invalid character in tag (" + longTag + ")."},
        {"<" + maxTag + ">", eRWError, "", "Invalid character in tag (" + maxTag + ")."},
        {overrun + " = 1", eRWError, "", "Invalid character in tag (" + overrun + ")."},
        {"<" + overrun + ">", eRWError, "", "Invalid character in tag (" + overrun + ")."},
        {noEnd + " = 1", eRWTooLong, "", "Line too long. 2048 characters allowed."},
        {"= 1", eRWError, "", "No valid tag information found on the line (=)."},
        {"<>", eRWError, "", "No valid tag information found on the line (<>)."},
        {"</>", eRWError, "", "No valid tag information found on the line (</>)."},
        {"", eRWNothing, "", "End of file"},
        {" \n\t ", eRWNothing, "", "End of file"},
    };
    for (const Case& c : cases) {
        Text t(c.text);
        // Starting from a tag that isn't empty shows that a failed read clears it rather than
        // leaving the last name in place.
        FastString tag("old");
        EXPECT_EQ(t.reader.readTag(tag, t.error), c.kind) << c.text.substr(0, 40);
        // Positive kinds are items that were found, so their tag is compared. Negative kinds must
        // leave an empty tag.
        if (c.kind > 0) {
            EXPECT_STREQ(tag.c_str(), c.tag.c_str());
        }
        if (c.kind < 0) {
            EXPECT_STREQ(tag.c_str(), "");
        }
        // This also holds for the good cases, whose expected error is "": a successful read leaves
        // the error empty.
        EXPECT_STREQ(t.error.c_str(), c.error.c_str()) << c.text.substr(0, 40);
    }

    // A stream that was never opened gives the same kind as one at its end, and just the message
    // tells them apart: "Stream is empty" against "End of file".
    CInStreamMemory closed;
    CReader reader(closed);
    FastString tag, error;
    EXPECT_EQ(reader.readTag(tag, error), eRWNothing);
    EXPECT_STREQ(error.c_str(), "Stream is empty");
}

TEST(ReaderTest, PeekConsumesNothing) {
    Text t("  <Level> a = 1");
    FastString tag1, tag2;
    EXPECT_EQ(t.reader.peek(tag1, t.error), eRWBlockStart);
    // The position goes back to where it was before the leading blanks, not to the start of the
    // item, so a peek can't be noticed by later reads.
    EXPECT_EQ(t.reader.tell(), 0);
    EXPECT_EQ(t.reader.readTag(tag2, t.error), eRWBlockStart);
    EXPECT_STREQ(tag1.c_str(), "Level");
    EXPECT_STREQ(tag2.c_str(), "Level");
    EXPECT_EQ(t.reader.peek(tag1, t.error), eRWProperty);
    EXPECT_EQ(t.reader.readTag(tag2, t.error), eRWProperty);
    EXPECT_STREQ(tag2.c_str(), "a");
    // readTag stops just after the '=', so the value is still ahead. It has to be consumed before
    // the next item can be looked for.
    ASSERT_TRUE(t.reader.readValue(t.error));
    EXPECT_EQ(t.reader.peek(tag1, t.error), eRWNothing);
}

// A name read into a CRWTag is held by the tag: it outlives the reads after
// it, and compares as Strings do, without regard to case.
TEST(ReaderTest, TagsReadIntoTheirOwnBuffers) {
    Text t("<Level>\n\tBoatName = Skiff\n\tnext = 2\n</Level>\n");
    // Three separate tags are needed because the test checks that reading into one leaves the
    // names held by the others as they were.
    CRWTag block, property, ahead;
    EXPECT_EQ(t.reader.readTag(block, t.error), eRWBlockStart);
    EXPECT_EQ(t.reader.peek(property, t.error), eRWProperty);
    CInStream* value = t.reader.beginProperty(t.error);
    ASSERT_NE(value, nullptr);
    // With a value open, the reader won't look at the text behind it. It reports that state and
    // empties the tag it was given, while the tags filled earlier keep their names.
    EXPECT_EQ(t.reader.peek(ahead, t.error), eRWValueOpen);
    EXPECT_STREQ(ahead.c_str(), "");
    EXPECT_STREQ(block.c_str(), "Level");
    EXPECT_STREQ(property.c_str(), "BoatName");
    EXPECT_TRUE(property == "boatname");
    // A name that is merely the start of the other must not count as equal, and comparing with a
    // null pointer in the next check gives false instead of reading through it.
    EXPECT_FALSE(property == "BoatNam");
    EXPECT_FALSE(property == nullptr);
    ASSERT_TRUE(t.reader.endProperty(t.error));
    EXPECT_EQ(t.reader.peek(ahead, t.error), eRWProperty);
    EXPECT_STREQ(ahead.c_str(), "next");
    EXPECT_STREQ(property.c_str(), "BoatName");
}

// Reading an item after peeking at it takes what the peek found only while
// the source is where the peek began and holds the same bytes there.
TEST(ReaderTest, ReadAfterPeekSeesTheBytesAsTheyAreNow) {
    // Offsets used below: the name starts at 2, its '=' is at 8, the second line begins at 12, '<'
    // is at 14 and the 'e' of "beta" at 16.
    Text t("  alpha = 1\n  <beta>\n");
    CRWTag tag;
    EXPECT_EQ(t.reader.peek(tag, t.error), eRWProperty);
    // The peek has already found "alpha". If the read handed back that result without comparing
    // the bytes again, it would return the old name.
    t.bytes[2] = 'A'; // "Alpha"
    EXPECT_EQ(t.reader.readTag(tag, t.error), eRWProperty);
    EXPECT_STREQ(tag.c_str(), "Alpha");
    // Just behind the '=' at offset 8, the same place a read without an earlier peek stops at.
    EXPECT_EQ(t.reader.tell(), 9);
    ASSERT_TRUE(t.reader.readValue(t.error));

    EXPECT_EQ(t.reader.peek(tag, t.error), eRWBlockStart);
    // Here the changed byte turns a good head into a bad one, so the outcome of the check has to
    // be worked out afresh as well as the name.
    t.bytes[16] = '+'; // "<b+ta>"
    EXPECT_EQ(t.reader.readTag(tag, t.error), eRWError);
    EXPECT_STREQ(t.error.c_str(), "Invalid character in tag (b+ta).");

    // Peeked from elsewhere: read from where the source is.
    Text u("a = 1\nb = 2\n");
    EXPECT_EQ(u.reader.peek(tag, u.error), eRWProperty);
    // Offset 6 is the 'b' that starts the second line. The peek was made at 0, so what it found
    // doesn't apply here. The read ends at 9, behind the '=' at 8.
    ASSERT_TRUE(u.reader.seek(6, kSeekSet));
    EXPECT_EQ(u.reader.readTag(tag, u.error), eRWProperty);
    EXPECT_STREQ(tag.c_str(), "b");
    EXPECT_EQ(u.reader.tell(), 9);
}

// A value stream opened by anyone but its reader forgets that its bytes are
// followed by a zero, and its text is read up to its size, not to the zero.
TEST(ReaderTest, ValueStreamReopenedElsewhereReadsToItsSize) {
    Text t("v = 1");
    CInStream* value = t.reader.beginProperty(t.error);
    ASSERT_NE(value, nullptr);
    // Six digits are stored but the stream is given a size of three. A parser running on to the
    // terminating zero would return 123456 instead of 123.
    const char digits[] = "123456";
    // The cast relies on the reader handing out a memory stream as its value stream.
    static_cast<CInStreamMemory*>(value)->open(digits, 3);
    int number = 0;
    EXPECT_TRUE(CRWBase::readText_int(*value, &number, t.error));
    EXPECT_EQ(number, 123);
    // Reopening the value stream on other bytes doesn't disturb the reader's own state: the
    // property is still open and can be ended.
    EXPECT_TRUE(t.reader.endProperty(t.error));
}

// Outer blanks are trimmed unless quotes keep them. Between '<' and '>' each line is trimmed and
// the lines are joined with "\n"; a line of "" stands for an empty one, so two of them give a
// single "\n". A last line that shares its line with the closing '>' is joined without a break:
// "a", then "b>" gives "ab". The value may begin on a later line than its '=', and the data ending
// before a value or its '>' is an error.
TEST(ReaderTest, DecodesValues) {
    // One character more than a line may hold. The last two cases show both sides of the limit:
    // 2048 characters fail, and substr(1), with 2047, is read whole.
    const std::string tooLong(2048, 'x');
    struct Case {
        std::string text;  // after "name = "
        std::string value; // or "!" and the error
    } cases[] = {
        {"plain text", "plain text"},
        {"plain text  \r\nnext = 2", "plain text"},
        {"\"  padded  \"", "  padded  "},
        {"\"\"", ""},
        {"\"", "!Failed to read value for tag \"name\". Unexpected character in value"},
        {"a\\=b", "a=b"},
        {"\\t\\\"\\\\\\/\\<\\>\\=", "\t\"\\/<>="},
        {"a/b{c},d", "a/b{c},d"},
        {"plain text \v\f \nnext = 2", "plain text"},
        {"the last line", "the last line"},
        {"sixteen bytes.. and more, over two blocks\tbut not a TAB",
         "!Failed to read value for tag \"name\". Unexpected character in value"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a=b", "!Failed to read value for tag \"name\". Unexpected character in value"},
        {"a<b", "!Failed to read value for tag \"name\". Unexpected character in value"},
        {"a\"b", "!Failed to read value for tag \"name\". Unexpected character in value"},
        {"a\\qb", "!Failed to read value for tag \"name\". Invalid escape character (q)."},
        {"ab\\", "!Failed to read value for tag \"name\". Invalid escape character ()."},
        {"\n<X>", "X"},
        {"<\nfirst\n\"\"\nsecond\n>", "first\n\nsecond"},
        {"<\n\tline1\r\n\t\tline2\n\n\t>\n", "line1\nline2"},
        {"<\n\"\"\n\"\"\n>", "\n"},
        {"<\n\"\"\nabc\n>", "\nabc"},
        {"<\na\nb>", "ab"},
        {"<>", ""},
        {"<\n\"a\\>\"\nb\n>", "a>\nb"},
        {"<\nfirst\nsecond\n", "!Failed to read value for tag \"name\". End of file."},
        {"<", "!Failed to read value for tag \"name\". End of file."},
        {"", "!Failed to read value for tag \"name\". End of file."},
        {"  \n ", "!Failed to read value for tag \"name\". End of file."},
        {tooLong,
         "!Failed to read value for tag \"name\". Too may chars on a single line. 2048 chars allowed."},
        {tooLong.substr(1), tooLong.substr(1)},
    };
    // The text is cut to 60 characters in the failure message because some cases are a whole line
    // long.
    for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.value) << c.text.substr(0, 60);
}

TEST(ReaderTest, BlocksAreEnteredLeftAndCounted) {
    {
        Text t("<Actor>\nx = 1\n</Actor>");
        // A name that doesn't match is reported in the error, yet the block is entered: the call
        // returns true and the depth becomes 1. The return value alone therefore doesn't tell a
        // caller about the mismatch.
        EXPECT_TRUE(t.reader.beginBlock("Level", t.error));
        EXPECT_STREQ(t.error.c_str(), "Expected block 'Level' but found block 'Actor'");
        EXPECT_EQ(t.reader.getDepth(), 1);
    }
    {
        Text t("x = 1");
        // A null name accepts a block of any name, so what fails here is the kind of item, not its
        // name.
        EXPECT_FALSE(t.reader.beginBlock(nullptr, t.error));
        EXPECT_STREQ(t.error.c_str(), "Expected block start but instead found 'x'");
    }
    {
        Text t("<A> x = 1\n<B> y = 2\n</B> z = 3\n</A> w = 4");
        ASSERT_TRUE(t.reader.beginBlock("a", t.error));
        // The reader stands right behind "<A>". endBlock skips all that is unread, here x, the
        // whole of block B and z, then takes "</A>", so a caller needn't read every item before it
        // leaves.
        ASSERT_TRUE(t.reader.endBlock(t.error)) << t.error.c_str();
        int w = 0;
        EXPECT_TRUE(t.reader.read_int("w", &w, t.error));
        EXPECT_EQ(w, 4);
    }
    {
        Text t("<A> x = 1");
        ASSERT_TRUE(t.reader.beginBlock("A", t.error));
        // Skipping towards the end of the block runs out of text, and that is an error even though
        // the items met on the way were good.
        EXPECT_FALSE(t.reader.endBlock(t.error));
        EXPECT_STREQ(t.error.c_str(), "End of file");
    }
    {
        Text t("</A>");
        // An end tag in the text isn't enough. The reader counts the blocks it has entered, and at
        // depth 0 there is none to leave.
        EXPECT_FALSE(t.reader.endBlock(t.error));
        EXPECT_STREQ(t.error.c_str(), "No block to close");
    }
}

TEST(ReaderTest, SeventeenthOpenBlockFails) {
    std::string text;
    // Forty blocks are opened and none is closed, well past the limit, so a reader without a depth
    // check would go on entering them.
    for (int i = 0; i < 40; ++i) text += "<B" + std::to_string(i) + ">\n";
    Text t(text);
    for (int i = 0; i < CRWBase::kMaxDepth; ++i) ASSERT_TRUE(t.reader.beginBlock(nullptr, t.error)) << i;
    EXPECT_FALSE(t.reader.beginBlock(nullptr, t.error));
    EXPECT_STREQ(t.error.c_str(), "Hierarchy is too deep. Please reconsider organization.");
    // The refused call leaves the depth at the limit instead of counting the block it didn't
    // enter.
    EXPECT_EQ(t.reader.getDepth(), CRWBase::kMaxDepth);

    // Skipping an over-deep nest stops at the limit instead of recursing on.
    Text s(text);
    EXPECT_FALSE(s.reader.skip(s.error));
    EXPECT_STREQ(s.error.c_str(), "Hierarchy is too deep. Please reconsider organization.");
}

TEST(ReaderTest, SkipAndJump) {
    {
        Text t("<A> x = 1\ny = <\nmulti\n>\n</A> w = 3");
        // One call takes the whole block, including the value spread over several lines. The lone
        // '>' that ends that value must not be taken for part of a tag, or the search for "</A>"
        // would go astray.
        ASSERT_TRUE(t.reader.skip(t.error)) << t.error.c_str();
        int w = 0;
        EXPECT_TRUE(t.reader.read_int("w", &w, t.error));
        EXPECT_EQ(w, 3);
        // At the end of the text there is no item to skip, and this gives the same message as
        // standing at an end tag, as the next case shows.
        EXPECT_FALSE(t.reader.skip(t.error));
        EXPECT_STREQ(t.error.c_str(), "Next item is neither a block start nor a property");
    }
    {
        Text t("</A>");
        // An end tag belongs to the enclosing block. Skipping it would leave the depth count out
        // of step with the text, so it is left to endBlock.
        EXPECT_FALSE(t.reader.skip(t.error));
        EXPECT_STREQ(t.error.c_str(), "Next item is neither a block start nor a property");
    }
    {
        Text t("<L> a = 1\n<X> b = 2\n</X> <Y> <Target> c = 3\n</Target> </Y> </L> <Other> </Other>");
        // The search goes down into nested blocks: it enters L, passes through X, enters Y and
        // stops inside Target, which makes the depth 3. The name is matched without regard to
        // case.
        ASSERT_TRUE(t.reader.jumpToBlock("target", t.error)) << t.error.c_str();
        EXPECT_EQ(t.reader.getDepth(), 3);
        int c = 0;
        EXPECT_TRUE(t.reader.read_int("c", &c, t.error));
        EXPECT_EQ(c, 3);
        // Searching on leaves the blocks it is in and enters the ones it meets.
        ASSERT_TRUE(t.reader.jumpToBlock("Other", t.error)) << t.error.c_str();
        // Target, Y and L have been left, which brings the depth from 3 to 0, and entering Other
        // makes it 1.
        EXPECT_EQ(t.reader.getDepth(), 1);
        EXPECT_FALSE(t.reader.jumpToBlock("Missing", t.error));
    }
    {
        // Remember a place, read on, come back and find the block again.
        Text t("<Root> <frameData> n = 1\n</frameData> </Root>");
        ASSERT_TRUE(t.reader.beginBlock("Root", t.error));
        // The mark is taken inside Root. skip leaves the depth as it found it, so going back to
        // the mark returns to a place at the same depth and the count still fits the text.
        const int mark = t.reader.tell();
        ASSERT_TRUE(t.reader.skip(t.error));
        ASSERT_TRUE(t.reader.seek(mark, kSeekSet));
        ASSERT_TRUE(t.reader.jumpToBlock("frameData", t.error));
        int n = 0;
        EXPECT_TRUE(t.reader.read_int("n", &n, t.error));
        // The target lies far outside the text, and seek reports that by returning false.
        EXPECT_FALSE(t.reader.seek(1000, kSeekSet));
    }
}

TEST(ReaderTest, PropertyStateErrors) {
    Text t("a = 1\nb = 2\n");
    // The returned stream is dropped on purpose: the property stays open, which is the state the
    // next checks need.
    ASSERT_NE(t.reader.beginProperty(t.error), nullptr);
    FastString tag;
    EXPECT_EQ(t.reader.readTag(tag, t.error), eRWValueOpen);
    EXPECT_STREQ(t.error.c_str(), "Property stream already in use");
    // A second begin is refused without harm to the first, so the endProperty below still
    // succeeds, once. Ending again fails because nothing is open any more.
    EXPECT_EQ(t.reader.beginProperty(t.error), nullptr);
    EXPECT_FALSE(t.reader.endBlock(t.error));
    EXPECT_STREQ(t.error.c_str(), "Property stream already in use");
    EXPECT_TRUE(t.reader.endProperty(t.error));
    EXPECT_FALSE(t.reader.endProperty(t.error));
    EXPECT_STREQ(t.error.c_str(), "Wasn't reading a property");

    int v = 0;
    // A typed reader checks the name before it looks at the value, and the error names both the
    // tag found and the one asked for.
    EXPECT_FALSE(t.reader.read_int("x", &v, t.error));
    EXPECT_STREQ(t.error.c_str(), "Tag mis-match, found (\"b\"), expecting (\"x\")");

    Text block("<C>");
    // A null name accepts any property, but the item still has to be a property.
    EXPECT_FALSE(block.reader.read_int(nullptr, &v, block.error));
    EXPECT_STREQ(block.error.c_str(), "Parse error. Next item is not a property. ");
    Text blockEnd("</C>");
    EXPECT_EQ(blockEnd.reader.beginProperty(blockEnd.error), nullptr);
    EXPECT_STREQ(blockEnd.error.c_str(), "Next thing is not a property");

    Text bad("a = x\\y");
    // The typed readers put their own words before the cause, "Failed to parse the value.", where
    // beginProperty writes "Failed to read value for tag" with the tag's name.
    EXPECT_FALSE(bad.reader.read_int("a", &v, bad.error));
    EXPECT_STREQ(bad.error.c_str(), "Failed to parse the value. Invalid escape character (y).");
    Text end("");
    // The cause found while looking for the item is added at the end of the message: "End of file"
    // here, nothing in the case of the block above.
    EXPECT_FALSE(end.reader.read_int("a", &v, end.error));
    EXPECT_STREQ(end.error.c_str(), "Parse error. Next item is not a property. End of file");
}

// "v = <text>" read through one typed reader: the error, or "" on success.
template <typename Read>
std::string readAs(const std::string& text, Read read) {
    // The property is called "v", so the callback has to ask for that name, in either case, or it
    // gets the tag mismatch error instead of the one under test.
    Text t("v = " + text);
    return read(t.reader, t.error) ? std::string() : std::string(t.error.c_str());
}

// Integers are read from the front of the value and what follows is ignored: "-7 apples" gives -7.
// A number that doesn't fit is refused, not clamped to the nearest limit.
TEST(ReaderTest, NumbersAndTheirRanges) {
    // The smallest int is written as -2147483647 - 1 because 2147483648 doesn't fit in an int, so
    // the plain negative literal would have a wider type.
    struct IntCase {
        const char* text;
        int value;
        const char* error;
    } ints[] = {
        {"42", 42, ""},
        {"-7 apples", -7, ""},
        {"+5", 5, ""},
        {"2147483647", 2147483647, ""},
        {"-2147483648", -2147483647 - 1, ""},
        {"2147483648", 0, "Failed to parse input string"},
        {"-2147483649", 0, "Failed to parse input string"},
        {"99999999999999999999", 0, "Failed to parse input string"},
        {"abc", 0, "Failed to parse input string"},
        {"\"\"", 0, "Failed to parse input string"},
    };
    for (const IntCase& c : ints) {
        int v = 0;
        EXPECT_EQ(readAs(c.text, [&](CReader& r, String& e) { return r.read_int("v", &v, e); }), c.error)
            << c.text;
        // An empty expected error marks a case that should succeed, and just then is the value
        // compared.
        if (!*c.error) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }

    // A minus sign is accepted and the number wraps round: "-1" becomes 4294967295. Past the top
    // of the range, 4294967296 is refused.
    struct UnsignedCase {
        const char* text;
        unsigned int value;
        const char* error;
    } unsigneds[] = {
        {"4294967295", 4294967295u, ""},
        {"-1", 4294967295u, ""},
        {"4294967296", 0, "Failed to parse input string"},
        {"x", 0, "Failed to parse input string"},
    };
    for (const UnsignedCase& c : unsigneds) {
        Text t(c.text);
        unsigned int v = 0;
        // This reader is called on the raw stream, with no tag or value decoding in between, so
        // the text is the bare number.
        EXPECT_EQ(CRWBase::readText_unsigned(t.stream, &v, t.error), !*c.error) << c.text;
        EXPECT_STREQ(t.error.c_str(), c.error);
        if (!*c.error) {
            EXPECT_EQ(v, c.value);
        }
    }

    // The prefix must be a lower-case "0x" with at least one digit behind it. At most eight digits
    // are taken, so "0x123456789" gives 0x12345678 and the ninth is left over, while a short
    // "0x80" is simply 0x80.
    struct ArgbCase {
        const char* text;
        unsigned int value;
        const char* error;
    } colours[] = {
        {"0xFF00aa11", 0xFF00AA11u, ""},
        {"0x80", 0x80u, ""},
        {"0x123456789", 0x12345678u, ""},
        {"FF00AA11", 0, "Failed to read from input stream"},
        {"0XFF", 0, "Failed to read from input stream"},
        {"0x", 0, "Failed to read from input stream"},
    };
    for (const ArgbCase& c : colours) {
        unsigned int v = 0;
        EXPECT_EQ(readAs(c.text, [&](CReader& r, String& e) { return r.read_unsignedAsARGB("v", &v, e); }),
                  c.error)
            << c.text;
        if (!*c.error) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }

    // Two steps can fail, each with its own message. "x" isn't a number at all, while "nan",
    // "-inf" and "1e39", which is beyond the float range of about 3.4e38, are numbers but not
    // finite ones.
    struct FloatCase {
        const char* text;
        float value;
        const char* error;
    } floats[] = {
        {"1.5", 1.5f, ""},
        {"-0.25 m", -0.25f, ""},
        {"1e3", 1000.0f, ""},
        {"nan", 0, "Invalid float"},
        {"-inf", 0, "Invalid float"},
        {"1e39", 0, "Invalid float"},
        {"x", 0, "Failed to read from input stream"},
    };
    for (const FloatCase& c : floats) {
        float v = 0;
        EXPECT_EQ(readAs(c.text, [&](CReader& r, String& e) { return r.read_float("v", &v, e); }), c.error)
            << c.text;
        if (!*c.error) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }

    for (const auto& [text, expected] : {std::pair{"5", true}, {"-1", true}, {"0", false}}) {
        // The variable starts as the opposite of what is expected, so a reader that reports
        // success without storing anything is caught. A number other than 0, even a negative one,
        // counts as true.
        bool v = !expected;
        EXPECT_EQ(readAs(text, [&](CReader& r, String& e) { return r.read_bool("v", &v, e); }), "");
        EXPECT_EQ(v, expected) << text;
    }
}

TEST(ReaderTest, VectorsAndAngles) {
    CVector v;
    EXPECT_EQ(readAs("1, 2, 3", [&](CReader& r, String& e) { return r.read_CVector("V", &v, e); }), "");
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
    // The blank after a comma may be left out, but the loop below shows that a blank before one,
    // as in "1 ,2, 3", is not accepted.
    EXPECT_EQ(readAs("1,2,3", [&](CReader& r, String& e) { return r.read_CVector("v", &v, e); }), "");
    for (const char* bad : {"1 2 3", "1, 2", "1 ,2, 3", "a, b, c"})
        EXPECT_EQ(readAs(bad, [&](CReader& r, String& e) { return r.read_CVector("v", &v, e); }),
                  "Failed to read from input stream")
            << bad;
    // The bad number stands in a different component each time, so a check of x alone wouldn't
    // pass. 1e39 is too large for a float and counts as infinite.
    for (const char* bad : {"nan, 0, 0", "0, inf, 0", "0, 0, 1e39"})
        EXPECT_EQ(readAs(bad, [&](CReader& r, String& e) { return r.read_CVector("v", &v, e); }),
                  "Invalid vector")
            << bad;

    CEulerAngles a;
    EXPECT_EQ(
        readAs("10, 20, 30", [&](CReader& r, String& e) { return r.read_CEulerAngles("v", &a, e, false); }),
        "");
    EXPECT_EQ(a.heading, 10.0f * 0.01745329238474369f);
    EXPECT_EQ(a.pitch, 20.0f * 0.01745329238474369f);
    EXPECT_EQ(a.bank, 30.0f * 0.01745329238474369f);
    EXPECT_EQ(
        readAs("270, 0, 0", [&](CReader& r, String& e) { return r.read_CEulerAngles("v", &a, e, true); }),
        "");
    // With wrapping on, 270 degrees becomes -90, which is -kHalfPi. The wrap adds rounding of its
    // own, hence the tolerance; without it, below, the plain product must match exactly.
    EXPECT_NEAR(a.heading, -kHalfPi, 1e-6f);
    EXPECT_EQ(
        readAs("270, 0, 0", [&](CReader& r, String& e) { return r.read_CEulerAngles("v", &a, e, false); }),
        "");
    EXPECT_EQ(a.heading, 270.0f * 0.01745329238474369f);
    // Angles the single-precision wrap cannot bring into range are refused like
    // the non-finite ones, wrapped or not; large ones within reach wrap.
    for (const char* bad : {"inf, 0, 0", "1e21, 0, 0", "0, -1e21, 0", "0, 0, 5.8e7"})
        for (const bool wrap : {true, false})
            EXPECT_EQ(
                readAs(bad, [&](CReader& r, String& e) { return r.read_CEulerAngles("v", &a, e, wrap); }),
                "Invalid Euler Angles")
                << bad << " wrap " << wrap;
    // The limit lies between these two tests: 5.7e7 degrees is about 995,000 radians and still
    // wraps, while 5.8e7, about 1,012,000, is refused above.
    EXPECT_EQ(readAs("5.7e7, 0, -5.7e7",
                     [&](CReader& r, String& e) { return r.read_CEulerAngles("v", &a, e, true); }),
              "");
    // The bound is a little over pi, which leaves room for rounding. It shows that the angle came
    // into range, not that it has a particular value.
    EXPECT_LE(std::fabs(a.heading), 3.2f);
    EXPECT_LE(std::fabs(a.bank), 3.2f);
    EXPECT_EQ(readAs("1 2 3", [&](CReader& r, String& e) { return r.read_CEulerAngles("v", &a, e, true); }),
              "Failed to read from input stream");
}

TEST(ReaderTest, TextValues) {
    // Room for three characters and the terminating zero, which is the "3 characters allowed" of
    // the error. A longer value is refused, not cut short.
    char buffer[4];
    EXPECT_EQ(readAs("abc", [&](CReader& r, String& e) { return r.read_cstring("v", buffer, 4, e); }), "");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(readAs("abcd", [&](CReader& r, String& e) { return r.read_cstring("v", buffer, 4, e); }),
              "Input value is too long. 3 characters allowed");
    EXPECT_EQ(readAs("\"\"", [&](CReader& r, String& e) { return r.read_cstring("v", buffer, 4, e); }), "");
    EXPECT_STREQ(buffer, "");
    // The first line of a multi-line value.
    EXPECT_EQ(
        readAs("<\nab\ncd\n>", [&](CReader& r, String& e) { return r.read_cstring("v", buffer, 4, e); }), "");
    EXPECT_STREQ(buffer, "ab");

    DynamicString s;
    // The longest value that fits on one line, so the limit of read_String and that of a source
    // line are the same 2047 characters.
    const std::string longest(2047, 's');
    EXPECT_EQ(readAs(longest, [&](CReader& r, String& e) { return r.read_String("v", &s, e); }), "");
    EXPECT_EQ(std::strlen(s.c_str()), 2047u);
    // Two source lines joined without a break make one value line too long.
    const std::string half(1500, 'h');
    EXPECT_EQ(readAs("<\n" + half + "\n" + half + ">",
                     [&](CReader& r, String& e) { return r.read_String("v", &s, e); }),
              "Input value is too long. 2047 characters allowed");

    textureStruct texture;
    texture.slotIndex = 5;
    // The longest texture name that is accepted; one more character is refused.
    const std::string name63(63, 't');
    EXPECT_EQ(readAs(name63, [&](CReader& r, String& e) { return r.read_textureStruct("v", &texture, e); }),
              "");
    EXPECT_EQ(texture.name, name63);
    EXPECT_EQ(
        readAs(name63 + "t", [&](CReader& r, String& e) { return r.read_textureStruct("v", &texture, e); }),
        "Filename is too long to be stored as a texture name");
    // The read that failed left the earlier name as it was instead of storing part of the longer
    // one.
    EXPECT_EQ(texture.name, name63);

    CModelInstance model;
    EXPECT_EQ(
        readAs("boat.smf", [&](CReader& r, String& e) { return r.read_CModelInstance("v", &model, e); }), "");
    EXPECT_STREQ(model.getModelName(), "boat.smf");
    CDeformableModelInstance skinned;
    EXPECT_EQ(
        readAs("bass.bfm", [&](CReader& r, String& e) { return r.read_CDFMInstance("v", &skinned, e); }), "");
    EXPECT_STREQ(skinned.getModelName(), "bass.bfm");

    CEventCommand command;
    // The event command is read straight from the value stream, in the two steps that the named
    // readers above do in one.
    Text t("v = Boat01_onHit");
    CInStream* value = t.reader.beginProperty(t.error);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(CRWBase::readText_CEventCommand(*value, &command, t.error));
    EXPECT_STREQ(command.getData(), "Boat01_onHit");
}

// The fields whose types belong above the core read and write through what
// their owners registered; a type nobody registered fails with its name, on
// both sides, and the rest of the text still reads.
TEST(ReaderTest, FieldsOfTypesAboveTheCoreNeedTheirOwnersRegistration) {
    // The registrations are static and shared by all tests in the process. An ASSERT that fails
    // returns from the test at once, so a destructor puts them back on that path too.
    struct SRegistrationScope {
        ~SRegistrationScope() { registerEngineHandlers(); }
    } restore;
    // These objects are the targets of the calls in the table. The lambdas hold them by reference,
    // so they must outlive it.
    CEntityHandle<CActor> handle;
    CEventCommand command;
    CEventCondition condition;
    CModelInstance model;
    CDeformableModelInstance skinned;
    textureStruct texture = {};
    CKeyFramedARGB colours;
    // One row for each owned type: its number, the name its errors use, and the two static
    // functions that need a registration.
    struct SCase {
        ERWOwnedType type;
        const char* name;
        std::function<bool(CInStream&, String&)> read;
        std::function<bool(COutStream&, String&)> write;
    };
    const SCase cases[] = {
        {eRWOwnedHActor, "actor handle",
         [&](CInStream& in, String& e) { return CRWBase::readText_HActor(in, &handle, e); },
         [&](COutStream& out, String& e) { return CRWBase::writeText_HActor(out, &handle, e); }},
        {eRWOwnedEventCommand, "event command",
         [&](CInStream& in, String& e) { return CRWBase::readText_CEventCommand(in, &command, e); },
         [&](COutStream& out, String& e) { return CRWBase::writeText_CEventCommand(out, &command, e); }},
        {eRWOwnedEventCondition, "event condition",
         [&](CInStream& in, String& e) { return CRWBase::readText_CEventCondition(in, &condition, e); },
         [&](COutStream& out, String& e) { return CRWBase::writeText_CEventCondition(out, &condition, e); }},
        {eRWOwnedModelInstance, "model instance",
         [&](CInStream& in, String& e) { return CRWBase::readText_CModelInstance(in, &model, e); },
         [&](COutStream& out, String& e) { return CRWBase::writeText_CModelInstance(out, &model, e); }},
        {eRWOwnedDFMInstance, "skinned model instance",
         [&](CInStream& in, String& e) { return CRWBase::readText_CDFMInstance(in, &skinned, e); },
         [&](COutStream& out, String& e) { return CRWBase::writeText_CDFMInstance(out, &skinned, e); }},
        {eRWOwnedTexture, "texture",
         [&](CInStream& in, String& e) { return CRWBase::readText_textureStruct(in, &texture, e); },
         [&](COutStream& out, String& e) { return CRWBase::writeText_textureStruct(out, &texture, e); }},
        {eRWOwnedKeyFramedARGB, "key-framed colour",
         [&](CInStream& in, String& e) { return CRWBase::readText_CKeyFramedARGB(in, &colours, e); },
         [&](COutStream& out, String& e) { return CRWBase::writeText_CKeyFramedARGB(out, &colours, e); }},
    };
    // The build stops here if a type is added to the enumeration without a row in the table.
    static_assert(sizeof cases / sizeof cases[0] == eRWOwnedTypeCount);
    for (const SCase& c : cases) {
        // Null functions take the place of both the reader and the writer, which is the same as
        // not being registered.
        CRWBase::registerOwnedType(c.type, {nullptr, nullptr});
        Text t("v = boat.smf\nw = 3");
        CInStream* value = t.reader.beginProperty(t.error);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_FALSE(c.read(*value, t.error)) << c.name;
        EXPECT_EQ(std::string(t.error.c_str()),
                  std::string("No reader of ") + c.name + " fields is registered");
        // The typed reader failed, but the property is still open. It has to be ended before w can
        // be read, and that works even though nothing used the value.
        ASSERT_TRUE(t.reader.endProperty(t.error)) << c.name;
        int w = 0;
        EXPECT_TRUE(t.reader.read_int("w", &w, t.error)) << c.name;
        EXPECT_EQ(w, 3) << c.name;

        char bytes[64];
        COutStreamMemory out(bytes, sizeof bytes);
        FastString error;
        EXPECT_FALSE(c.write(out, error)) << c.name;
        EXPECT_EQ(std::string(error.c_str()),
                  std::string("No writer of ") + c.name + " fields is registered");
        // The type is restored before the next turn, so each turn runs with exactly one type
        // missing.
        registerEngineHandlers();
    }
}

TEST(ReaderTest, ActorReferences) {
    CGameBase game;
    CActor boat;
    std::strcpy(boat.name, "Boat01");
    // Actors are looked up by name among those the game has listed, so the name is set and the
    // actor added before the first read.
    game.addActorToList(&boat);

    CEntityHandle<CActor> handle;
    EXPECT_EQ(readAs("boat01", [&](CReader& r, String& e) { return r.read_HActor("v", &handle, e); }), "");
    EXPECT_EQ(handle.ptr(), &boat);
    // An empty value is a valid reference to no actor: the read succeeds and clears the handle,
    // which held the boat until now. A name that isn't found is an error instead.
    EXPECT_EQ(readAs("\"\"", [&](CReader& r, String& e) { return r.read_HActor("v", &handle, e); }), "");
    EXPECT_EQ(handle.ptr(), nullptr);
    EXPECT_EQ(readAs("Nobody", [&](CReader& r, String& e) { return r.read_HActor("v", &handle, e); }),
              "Failed to find actor (Nobody)");
}

TEST(ReaderTest, KeyFramedColourValue) {
    // Each row starts with the time of its key, and red is the third number: the first row, "0, 1,
    // 0.5, 0.25, 0", gives time 0 and red 0.5. The value runs over several lines, which the reader
    // of the curve takes one by one.
    Text t("colour = <\n// CKeyFramedARGB version\n1\nType\n2\nCount\n2\nData {\n0, 1, 0.5, 0.25, 0\n"
           "2.5, 0, 1, 1, 1\n} Data\n>\n");
    CKeyFramedARGB curve;
    ASSERT_TRUE(t.reader.read_CKeyFramedARGB("colour", &curve, t.error)) << t.error.c_str();
    EXPECT_EQ(curve.type, 2);
    ASSERT_EQ(curve.keys.count, 2);
    EXPECT_EQ(curve.keys[1].time, 2.5f);
    EXPECT_EQ(curve.keys[0].color.r, 0.5f);

    // The version stands on the line after the "//" line, and 2 is refused before the rest is
    // looked at, which this text doesn't even have.
    Text bad("colour = <\n// CKeyFramedARGB version\n2\n>\n");
    EXPECT_FALSE(bad.reader.read_CKeyFramedARGB("colour", &curve, bad.error));
    EXPECT_STREQ(bad.error.c_str(), "Invalid CKeyFramedARGB version number 2");
    // The count promises three keys but a single row follows, so the "} Data" line turns up where
    // a key should be.
    Text corrupt("colour = <\n// v\n1\nType\n1\nCount\n3\nData {\n0, 1, 1, 1, 1\n} Data\n>\n");
    EXPECT_FALSE(corrupt.reader.read_CKeyFramedARGB("colour", &curve, corrupt.error));
    EXPECT_STREQ(corrupt.error.c_str(), "Corrupt CKeyFramedARGB");
}

TEST(ReaderTest, TrimSpaces) {
    // A writable array, because trimSpaces works in place: it moves the text to the front, ends it
    // with a zero and returns the new length.
    char text[32];
    std::strcpy(text, " \t a b \r\n\v\f");
    // A length of -1 means up to the terminating zero. Blanks between words stay, so "a b" keeps
    // its 3 characters.
    EXPECT_EQ(CReader::trimSpaces(text, -1), 3);
    EXPECT_STREQ(text, "a b");
    std::strcpy(text, "   ");
    EXPECT_EQ(CReader::trimSpaces(text, -1), 0);
    EXPECT_STREQ(text, "");
    std::strcpy(text, " xy  z");
    EXPECT_EQ(CReader::trimSpaces(text, 4), 2); // only the first four characters count
    EXPECT_STREQ(text, "xy");
}

// A source that fails after some characters, as a broken file stream would.
class CFailingStream : public CInStreamMemory {
public:
    // failAt is the position of the first character that can't be read, so the ones before it come
    // through unchanged.
    CFailingStream(const char* text, int failAt)
        : CInStreamMemory(text, static_cast<int>(std::strlen(text))), failAt(failAt) {}
    // The position doesn't move once the error is reached, so each further call gives the error
    // again rather than the text behind it. peek has to agree, or a reader that looks ahead would
    // see a character it can't then take.
    int getChar() override { return tell() >= failAt ? kStreamError : CInStreamMemory::getChar(); }
    int peek() override { return tell() >= failAt ? kStreamError : CInStreamMemory::peek(); }

private:
    int failAt;
};

TEST(ReaderTest, SourceErrors) {
    {
        // The failure falls among the leading blanks, before any character of the tag. It has to
        // be told apart from the end of the text, which would give eRWNothing.
        CFailingStream s("   name = 1", 1);
        CReader reader(s);
        FastString tag, error;
        EXPECT_EQ(reader.readTag(tag, error), eRWError);
        EXPECT_STREQ(error.c_str(), "Stream error");
    }
    {
        // All of "name" has been read, but the character that would end the tag can't be.
        CFailingStream s("name = 1", 4);
        CReader reader(s);
        FastString tag, error;
        EXPECT_EQ(reader.readTag(tag, error), eRWError);
        EXPECT_STREQ(error.c_str(), "Stream error");
    }
    {
        // The head "name = " takes positions 0 to 6, so the tag is known and the failure strikes
        // the first character of the value. That is why the error can name the tag.
        CFailingStream s("name = 1", 7);
        CReader reader(s);
        FastString error;
        EXPECT_EQ(reader.beginProperty(error), nullptr);
        EXPECT_STREQ(error.c_str(), "Failed to read value for tag \"name\". Stream error.");
    }
}

TEST(ReaderTest, LoadsTextIntoMemory) {
    const char text[] = "skip<A> x = 1 </A>";
    // The terminator of the literal is left out of the size, so the zero checked below has to come
    // from loadTextIntoMemory itself.
    CInStreamMemory file(text, static_cast<int>(sizeof text - 1));
    // Loading starts from the current position, not from the beginning: of the 18 characters the
    // first 4 are passed over and 14 are copied.
    ASSERT_EQ(file.seek(4, kSeekSet), 1);
    CInStreamMemory memory;
    ASSERT_TRUE(loadTextIntoMemory(file, memory));
    EXPECT_EQ(memory.getSize(), 14);
    EXPECT_EQ(memory.getData()[14], 0); // terminated
    CReader reader(memory);
    FastString error;
    EXPECT_TRUE(reader.beginBlock("A", error));

    CInStreamMemory empty("", 0);
    // A source with nothing to read is a failure. The memory stream still held the text loaded
    // above, and ok() shows that it is no longer open, so a caller can't go on reading the old
    // text by mistake.
    EXPECT_FALSE(loadTextIntoMemory(empty, memory));
    EXPECT_FALSE(memory.ok());
}

} // namespace

namespace {

// A memory stream the reader cannot see as one: it is read a call per byte,
// as a file or a decompressing stream is.
class CByteByByteStream : public CInStreamMemory {
public:
    using CInStreamMemory::CInStreamMemory;
};

// What the typed readers make of a value stream: its first line whole, then
// again into a buffer of eight bytes (at most seven characters), then as an
// int, rewinding between them.
std::string readValueAll(CInStream& value) {
    std::string log;
    // Room for more than the longest line the reader accepts, so this buffer isn't what limits the
    // read.
    char line[CRWBase::kLineSize + 1];
    char small[8];
    int number = 0;
    FastString error;
    const bool whole = CRWBase::readText_cstring(value, line, sizeof line, error);
    // After a failure the buffer isn't logged: what it holds then isn't part of the comparison.
    log += std::string(" [") + (whole ? line : "") + "] " + error.c_str();
    // The error is emptied before each read, so that a message in the log belongs to the read it
    // stands beside.
    error = "";
    value.seek(0, kSeekSet);
    const bool part = CRWBase::readText_cstring(value, small, sizeof small, error);
    // The position is logged here as well, because the two ways of reading must also agree on how
    // far a read went when the value didn't fit.
    log +=
        std::string(" [") + (part ? small : "") + "] " + error.c_str() + " @" + std::to_string(value.tell());
    error = "";
    value.seek(0, kSeekSet);
    const bool parsed = CRWBase::readText_int(value, &number, error);
    log += " [" + (parsed ? std::to_string(number) : std::string()) + "] " + error.c_str();
    return log;
}

// Every item of a text as the reader walks it: kinds, tags, values, errors
// and positions, with each value read back by the typed readers. Tag is where
// names are read (the reader's own CRWTag or a String); with copyValues the
// value is copied into a plain memory stream first, which the typed readers
// read by lines rather than in place.
template <typename Tag>
std::string walk(CInStream& in, bool copyValues) {
    CReader r(in);
    std::string log;
    Tag tag;
    FastString error;
    char line[CRWBase::kLineSize + 1];
    // The bound keeps the test from hanging should some text make the walk stop moving forward.
    for (int step = 0; step < 10000; ++step) {
        const int kind = r.peek(tag, error);
        // The position is taken after the peek, so the log also shows whether peeking moved it.
        log +=
            std::to_string(kind) + " " + tag.c_str() + " " + error.c_str() + " @" + std::to_string(r.tell());
        error = "";
        bool ok = false;
        if (kind == eRWBlockStart) {
            ok = r.beginBlock(nullptr, error);
        } else if (kind == eRWBlockEnd) {
            ok = r.endBlock(error);
        } else if (kind == eRWProperty) {
            // If the value can't be decoded there is no stream and ok stays false, so the step
            // goes into the log as failed, with the decoding error.
            if (CInStream* value = r.beginProperty(error)) {
                if (copyValues) {
                    // The copy is opened on these bytes, so they have to stay alive while it is
                    // read. Draining leaves the reader's own stream at its end, and the property
                    // is ended as usual afterwards.
                    const std::string bytes = drain(*value);
                    CInStreamMemory copy(bytes.data(), static_cast<int>(bytes.size()));
                    log += readValueAll(copy);
                } else {
                    log += readValueAll(*value);
                }
                ok = r.endProperty(error);
            }
        }
        log += std::string(ok ? " ok " : " failed ") + error.c_str() + " @" + std::to_string(r.tell()) + "\n";
        if (!ok) {
            // After a failure, a plain read of what is left.
            const int n = in.getLine(line, sizeof line);
            // A negative count means there was nothing left to read, and the buffer is then left
            // out of the log.
            log += "line " + std::to_string(n) + " " + (n >= 0 ? line : "") + "\n";
            // This is how a walk normally ends. At the end of the text the peek finds no item, ok
            // stays false and getLine has nothing to give. After a bad item, on the other hand,
            // the line just read has been passed over and the walk goes on from there.
            if (n < 0) break;
        }
        error = "";
    }
    return log;
}

} // namespace

// Memory sources are scanned in place; the result is the same as reading them
// a byte at a time, for every seed of the text fuzz corpus and the edges of
// lines, values and heads.
TEST(ReaderTest, ScanningInPlaceReadsAsByteByByte) {
    std::vector<std::string> texts = testsupport::textSeedCorpus(testsupport::kFuzzTextReader);
    // Five characters longer than the line size, so it goes over the limit wherever it is used,
    // with or without a head in front.
    const std::string longLine(CRWBase::kLineSize + 5, 'x');
    // The texts that contain a zero are built with an explicit length, since the constructor would
    // otherwise stop at it. One of those literals is split in two behind "\0", because "\034"
    // would be read as a single octal escape.
    for (const std::string& t : std::vector<std::string>{
             "",
             "   \r\n\t ",
             "<a>\r\n\tx = 1\r\n\ty =\t  two words \r\n</a>\r\n",
             "<a>\nv = < first\n  \"  quoted  \"\n\"\"\n last >\n</a>",
             "<a>\nv = < never closes\n",
             std::string("<a\0b>\nk = v\0w\n</a>\n", 20),
             "k = " + longLine + "\nm = 2\n",
             longLine + "=",
             // Heads at the edge of a line's length: the stop character last
             // to fit, the first not to fit, and the data ending there.
             std::string(CRWBase::kLineSize - 2, 'h') + "= 1\n",
             std::string(CRWBase::kLineSize - 1, 'h') + "= 1\n",
             std::string(CRWBase::kLineSize - 1, 'h'),
             std::string(CRWBase::kLineSize, 'h'),
             "<" + std::string(70, 'n') + ">\n",
             "k = a\\tb\\<c\\>\\=\\\\\\/\\\"\n",
             "k = bad\\q\n",
             "k = bad\\",
             "k = a\"b\n",
             "k = a\rb\r\r\nm = \r\n",
             "k = last line without end",
             "<a>\n</a >\n< / b>\n</>\n=\n",
             // Values at the edges of a line and of the typed readers' buffers:
             // the longest line and one more character, the longest value of
             // eight bytes and one more, each with and without a line end, CRs
             // and a NUL within.
             "k = " + std::string(CRWBase::kLineSize - 1, 'v') + "\nm = 1\n",
             "k = " + std::string(CRWBase::kLineSize, 'v') + "\nm = 1\n",
             "k = " + std::string(CRWBase::kLineSize - 1, 'v'),
             "k = " + std::string(CRWBase::kLineSize, 'v'),
             "k = \"" + std::string(CRWBase::kLineSize - 3, 'v') + "\"\n",
             "k = 1234567\nm = 12345678\nn = 1234567",
             "n = 12345678",
             "k = 123\r4567\r\nm = -12\r\n",
             std::string("k = 12\0"
                         "34\nm = \0\n",
                         15),
             "k = \"  \\\"quoted\\\" \\t \"\nm = \\<42\\>\n",
             "k = <\n  12\n  \"34 >\"\n>\nm = <\n\"\"\n7>\nn = <\n>\n",
             "k = <\n" + std::string(CRWBase::kLineSize - 1, 'w') + "\n>\n",
             "k = <\n" + std::string(CRWBase::kLineSize - 1, 'w') + ">\n",
             "k = <\n" + std::string(CRWBase::kLineSize, 'w') + ">\n",
             "k =\n\n   \n",
             "k = \"\"",
             "<a>\n  k = 5\n  <b>\n    m = 6\n  </b>\n  n = 7\n</a>\n",
             // Heads near the simple forms "tag =", "<name>" and "</name>":
             // other spacing, stray characters, names at their longest and one
             // longer, and the data ending inside a head.
             "k=1\nk  = 2\nk x = 3\nk\t= 4\nk> = 5\nk =6\n",
             std::string(CRWBase::kMaxTagLength, 't') + " = 1\n" +
                 std::string(CRWBase::kMaxTagLength + 1, 't') + " = 2\n",
             std::string(CRWBase::kMaxTagLength, 't') + "= 1\n" +
                 std::string(CRWBase::kMaxTagLength + 1, 't') + "= 2\n",
             "<" + std::string(CRWBase::kMaxBlockNameLength, 'n') + ">\nk = 1\n</" +
                 std::string(CRWBase::kMaxBlockNameLength, 'n') + ">\n",
             "<" + std::string(CRWBase::kMaxBlockNameLength + 1, 'n') + ">\n",
             "</" + std::string(CRWBase::kMaxBlockNameLength + 1, 'n') + ">\n",
             "<a/b>\n< a>\n<a >\n</ a>\n<//a>\n",
             "<a>k = 1</a>",
             "k",
             "k ",
             "k =",
             "<a",
             "</a",
             "<",
             "</",
             "k\xC3\xA9 = 1\n<\xC3\xA9>\n",
             // Plain values: trailing white space of every kind, the data ending
             // after the value, and values just long enough to need a second
             // and a third block of the scan.
             "k = a b \v\f \nm = c\t \n",
             "k = " + std::string(15, 'v') + "\nm = " + std::string(16, 'v') +
                 "\nn = " + std::string(17, 'v') + "\np = " + std::string(33, 'v'),
         })
        texts.push_back(t);
    // A character a plain value cannot hold as it is, at every place of the
    // first blocks of the scan.
    for (const char c : std::string("\\<=>\t\r\"\n\0", 10))
        for (int at = 0; at < 40; ++at) {
            // Forty characters reach into a third block of sixteen, so the odd character lands at
            // each place of the first two blocks and in the start of the third. The property m
            // behind it shows whether both ways go on from the same spot after the value, or after
            // its failure.
            std::string value(40, 'v');
            value[static_cast<size_t>(at)] = c;
            texts.push_back("k = " + value + "\nm = 1\n");
        }
    // Each text is walked twice, on streams of its own because a walk uses its stream up. The
    // first takes the direct way throughout: memory source, CRWTag names, values read in place.
    // The second takes the other choice in all three. Comparing the whole logs shows the first
    // step at which they part, and the index tells which text it was.
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        CInStreamMemory fast(t.data(), static_cast<int>(t.size()));
        CByteByByteStream slow(t.data(), static_cast<int>(t.size()));
        EXPECT_EQ(walk<CRWTag>(fast, false), walk<FastString>(slow, true)) << "text " << i;
    }
}
} // namespace core_reader_test
