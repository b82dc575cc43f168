// The stream interfaces and the memory, text, debug and counting streams.

#include <gtest/gtest.h>

#include "core/qelheap.h"
#include "core/qestream.h"
#include "core/qestream_memory.h"
#include "core/qestream_text.h"

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace core_stream_test {
namespace {

// An input stream over a text literal.
struct STextIn : CInStreamMemory {
    // strlen leaves the terminating zero out of the data, so reading ends right after the last
    // visible character.
    explicit STextIn(const char* text) : CInStreamMemory(text, static_cast<int>(std::strlen(text))) {}
    // Drains the stream from its current position. The loop stops on a negative result, which may
    // be the end (-1) or a closed stream (-2).
    std::string rest() {
        std::string s;
        for (int c = getChar(); c >= 0; c = getChar()) s += static_cast<char>(c);
        return s;
    }
};

// The dialect's own forms (%D, unknown conversions) that the C checker of the
// format attribute would reject.
int scanDialect(CInStream& in, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The count is held in a local because va_end has to run in this function before it returns.
    const int n = in.vscanf(format, ap);
    va_end(ap);
    return n;
}
// The arguments arrive after C's default promotions, so a value meant for %hd comes in as a whole
// int and the formatter has to narrow it.
int printDialect(COutStream& out, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = out.vprintf(format, ap);
    va_end(ap);
    return n;
}

// ---- getLine, skipLine, skipWhitespace ---------------------------------------------------

TEST(StreamsLines, GetLineDropsCRAndCutsOverlongLines) {
    // The buffer of 6 holds five characters and a zero: "abc" fits once its CR is dropped, while
    // "long line here" has to be cut.
    STextIn in("abc\r\n\nlong line here\nx");
    char buf[6];
    EXPECT_EQ(in.getLine(buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    // An empty line gives 0 and the end of the data gives -1, so a reading loop must test for a
    // negative result, not for zero.
    EXPECT_EQ(in.getLine(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(in.getLine(buf, sizeof buf), 5); // cut to size - 1, the rest consumed
    EXPECT_STREQ(buf, "long ");
    EXPECT_EQ(in.getLine(buf, sizeof buf), 1); // the last line has no LF
    EXPECT_STREQ(buf, "x");
    EXPECT_EQ(in.getLine(buf, sizeof buf), -1);
    // A stream built without data counts as closed, which is reported as -2 to tell it from the
    // end of the data.
    CInStreamMemory closed;
    EXPECT_EQ(closed.getLine(buf, sizeof buf), -2);
}

TEST(StreamsLines, SkipLineAndSkipWhitespace) {
    STextIn in("one\ntwo\n  \t three");
    EXPECT_EQ(in.skipLine(2), 2);
    // Skips the two blanks, the tab and the last blank, and leaves the 't' unread for the next
    // getChar.
    EXPECT_EQ(in.skipWhitespace(), 0);
    EXPECT_EQ(in.getChar(), 't');
    // "hree" is still consumed although no LF follows, so the next skipWhitespace starts at the
    // end and gives -1.
    EXPECT_EQ(in.skipLine(1), -1); // the data ends before an LF
    EXPECT_EQ(in.skipWhitespace(), -1);
    STextIn spaces("   ");
    EXPECT_EQ(spaces.skipWhitespace(), 0); // white space up to the end is fine
}

// ---- scanf ---------------------------------------------------------------------------------

TEST(StreamsScanf, Integers) {
    // The result is the number of values assigned: 0 means that the text did not match, -1 that
    // the data ended before anything was assigned.
    struct SCase {
        const char* format;
        const char* input;
        int result;
        int32_t value;
    };
    // %i picks its base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. With %x a sign
    // may come first, so "-1f" is -(16 + 15) = -31. The width in %2d stops the number after "12".
    const SCase cases[] = {
        {"%d", "  -42", 1, -42}, {"%d", "+7", 1, 7},         {"%d", "12A", 1, 12}, // 'A' is no decimal digit
        {"%x", "0x1F", 1, 31},   {"%x", "-1f", 1, -31},      {"%X", "ff", 1, 255},
        {"%u", "-5", 0, 0}, // %u takes no sign: nothing matches, the data goes on
        {"%o", "17", 1, 15},     {"%p", "7fff", 1, 0x7fff},  {"%i", "0x10", 1, 16},
        {"%i", "010", 1, 8},     {"%i", "10", 1, 10},        {"%i", "0", 1, 0},
        {"%2d", "1234", 1, 12},  {"%d", "4294967297", 1, 1}, // wraps in 32 bits
        {"%D", "99", 1, 99},     {"%d", "", -1, 0},          {"%d", "x", 0, 0},
    };
    for (const SCase& c : cases) {
        STextIn in(c.input);
        // Starting from 0 shows that a failed conversion leaves its argument alone, since those
        // rows expect 0.
        int32_t v = 0;
        EXPECT_EQ(scanDialect(in, c.format, &v), c.result) << c.format << " on '" << c.input << "'";
        EXPECT_EQ(v, c.value) << c.format << " on '" << c.input << "'";
    }
}

TEST(StreamsScanf, SizesStoreTheirOwnWidth) {
    STextIn in("-2 70000 1.5 2.25 123456789012");
    // The pattern shows which bytes a store touched. As a 16-bit value, -2 is 0xFFFE, and on a
    // little-endian machine it replaces the low half of the first word: 0x1111FFFE.
    int32_t guard[2] = {0x11111111, 0x11111111};
    float f = 0;
    double d = 0;
    long long ll = 0;
    int32_t i = 0;
    // The inputs need the widths they are given: 70000 does not fit in 16 bits, and 123456789012
    // does not fit in 32.
    EXPECT_EQ(in.scanf("%hd %d %f %lf %lld", reinterpret_cast<int16_t*>(guard), &i, &f, &d, &ll), 5);
    EXPECT_EQ(static_cast<uint32_t>(guard[0]), 0x1111FFFEu); // only 16 bits written
    EXPECT_EQ(guard[1], 0x11111111);
    EXPECT_EQ(i, 70000);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 2.25);
    EXPECT_EQ(ll, 123456789012LL);
}

TEST(StreamsScanf, FloatsAndLiterals) {
    struct SCase {
        const char* format;
        const char* input;
        int result;
        float value;
    };
    // ".e5" counts as a conversion of value 0 although it has no digits. %3f takes just "1.2" from
    // "1.2345", and a literal that differs, as 'x' does from 'y', ends the scan with 0.
    const SCase cases[] = {
        {"%f", "3.5e2", 1, 350.0f}, {"%f", "-.25", 1, -0.25f},
        {"%f", ".e5", 1, 0.0f}, // no digit: no exponent
        {"%g", "7", 1, 7.0f},       {"%3f", "1.2345", 1, 1.2f},
        {"x=%f", "x=2", 1, 2.0f},   {"x=%f", "y=2", 0, 0.0f},
        {"%%%f", "%4", 1, 4.0f},
    };
    for (const SCase& c : cases) {
        STextIn in(c.input);
        float v = 0;
        EXPECT_EQ(in.scanf(c.format, &v), c.result) << c.format << " on '" << c.input << "'";
        // The comparison is exact, so the parsed "1.2" has to round to the same float as the
        // literal 1.2f.
        EXPECT_EQ(v, c.value) << c.format << " on '" << c.input << "'";
    }
}

TEST(StreamsScanf, TheDialectsEdgeCases) {
    {
        STextIn in("12 rest of line\n34");
        int a = 0;
        // An LF in the format skips the rest of the line, " rest of line" and its LF included. In
        // the C library it would match white space alone.
        EXPECT_EQ(in.scanf("%d\n", &a), 1);
        EXPECT_EQ(a, 12);
        EXPECT_EQ(in.rest(), "34");
    }
    {
        STextIn in("5;6");
        int a = 0, b = 0;
        // The ',' does not match ';', so the scan stops with one value assigned and b untouched.
        EXPECT_EQ(in.scanf("%d,%d", &a, &b), 1);
        EXPECT_EQ(in.getChar(), ';'); // put back
    }
    {
        STextIn in("5");
        int a = 0, b = 0;
        // The data ends after one assignment, which gives that count. The -1 for the end is kept
        // for a scan that assigned nothing.
        EXPECT_EQ(in.scanf("%d %d", &a, &b), 1);
        STextIn empty("");
        EXPECT_EQ(empty.scanf("%d %d", &a, &b), -1);
    }
    {
        STextIn in("abc");
        int a = 5;
        char s[8] = {};
        // Scanning goes on after the failed %d, where the C library would stop. Were its argument
        // not passed over, %s would write its text into a.
        EXPECT_EQ(in.scanf("%d%s", &a, s), 1); // the unmatched %d still takes its argument
        EXPECT_EQ(a, 5);
        EXPECT_STREQ(s, "abc");
    }
    {
        STextIn in("  word next");
        char c = 0;
        char s[8] = {};
        // %c takes the very next character, a blank here. The %7s after it skips the second blank
        // first and stops before the one behind "word".
        EXPECT_EQ(in.scanf("%c", &c), 1);
        EXPECT_EQ(c, ' ');
        EXPECT_EQ(in.scanf("%7s", s), 1);
        EXPECT_STREQ(s, "word");
        EXPECT_EQ(in.getChar(), ' ');
    }
    {
        STextIn in("say \"hi there\" now");
        char s[16] = {};
        // The inverted set accepts blanks and runs up to the closing quote, which the last literal
        // then consumes. The width of 15 leaves room for the zero in s.
        EXPECT_EQ(in.scanf("say \"%15[^\"]\"", s), 1);
        EXPECT_STREQ(s, "hi there");
    }
    {
        STextIn in("abc]-x9");
        char s[16] = {};
        // The members are ']', 'a' to 'c' and '-', so the scan stops at 'x'. The next set covers
        // 'w' to 'z' and stops at '9'.
        EXPECT_EQ(in.scanf("%15[]a-c-]", s), 1); // ']' first is a member, '-' last too
        EXPECT_STREQ(s, "abc]-");
        EXPECT_EQ(in.scanf("%15[z-w]", s), 1); // a range in either order
        EXPECT_STREQ(s, "x");
    }
    {
        STextIn in("ab 12");
        // %2c stores its two characters with no zero after them, so an array of exactly two is
        // enough.
        char two[2] = {'-', '-'};
        int n = -1, v = 0;
        // %n stores the number of characters consumed so far, 2 after "ab". The result of 2 counts
        // %2c and %d.
        EXPECT_EQ(in.scanf("%2c%n %d", two, &n, &v), 2); // %n is no assignment
        EXPECT_EQ(two[0], 'a');
        EXPECT_EQ(two[1], 'b');
        EXPECT_EQ(n, 2);
        EXPECT_EQ(v, 12);
    }
    {
        STextIn in("7 8");
        int v = 0;
        // The star reads the 7 without storing it: it takes no argument and is left out of the
        // result.
        EXPECT_EQ(in.scanf("%*d %d", &v), 1);
        EXPECT_EQ(v, 8);
    }
    {
        STextIn in("q5");
        int v = 0;
        // The 'q' after the percent sign is matched against the 'q' in the data and takes no
        // argument, so &v goes to %d.
        EXPECT_EQ(scanDialect(in, "%q%d", &v), 1); // an unknown conversion is a literal
        EXPECT_EQ(v, 5);
    }
}

// ---- printf ----------------------------------------------------------------------------

std::string printed(COutStreamMemory& out) {
    // The length marks the end of the text, so no zero is needed in the buffer. A stream without a
    // buffer gives an empty string.
    return std::string(out.getBuffer() ? out.getBuffer() : "", static_cast<size_t>(out.getLength()));
}

TEST(StreamsPrintf, FormatsEachDirectiveByItsType) {
    COutStreamMemory out;
    // %5.2f rounds to 3.14 and pads it to five characters; with '|' and 'x' that makes 7.
    EXPECT_EQ(out.printf("%5.2f|%s", 3.14159, "x"), 7);
    EXPECT_EQ(printed(out), " 3.14|x");
    // After close the same object starts again from an empty text, so the next check sees nothing
    // of " 3.14|x".
    out.close();
    int n = 0;
    // 65537 is 0x10001, and %hd keeps the low 16 bits, which gives 1. Each star takes an int of
    // its own: width 4 for the 9, then width 5 and precision 2, which turn "abc" into "ab" and
    // three blanks. %n sees 54 characters, up to and including the second '|'.
    const int r =
        printDialect(out, "%d %ld %lld %hd %c%% %x %D %*d|%-*.*s|%n%zu %u", -1, 1L << 40, -(1LL << 40), 65537,
                     'z', 255, 17, 4, 9, 5, 2, "abc", &n, sizeof(int), 3000000000u);
    const std::string expect = "-1 1099511627776 -1099511627776 1 z% ff 17    9|ab   |4 3000000000";
    EXPECT_EQ(printed(out), expect);
    EXPECT_EQ(r, static_cast<int>(expect.size()));
    EXPECT_EQ(n, 54);
}

// The plain "%d", "%u" and "%s" take a path of their own: it must print what
// the C library prints, a null text included.
TEST(StreamsPrintf, PlainDirectivesPrintWhatTheLibraryPrints) {
    // The edge values for a digit loop: 0 still needs one digit, 10 ends in a zero, and INT_MIN
    // has no positive counterpart in an int. As unsigned, -1 prints as 4294967295.
    const int ints[] = {0, 7, -1, 10, -10, 123456789, INT_MAX, INT_MIN};
    for (const int v : ints) {
        char expect[64];
        std::snprintf(expect, sizeof expect, "%d|%u|%i", v, static_cast<unsigned>(v), v);
        COutStreamMemory out;
        EXPECT_EQ(out.printf("%d|%u|%i", v, static_cast<unsigned>(v), v),
                  static_cast<int>(std::strlen(expect)));
        EXPECT_EQ(printed(out), expect) << v;
    }
    COutStreamMemory out;
    const char* volatile none = nullptr; // hidden from the format checks
    char expect[32];
    // C does not define %s for a null pointer, so the expected text is taken from the library at
    // run time and not written down here.
    std::snprintf(expect, sizeof expect, "[%s][%s]", "", none);
    EXPECT_EQ(out.printf("[%s][%s]", "", none), static_cast<int>(std::strlen(expect)));
    EXPECT_EQ(printed(out), expect);
}

TEST(StreamsPrintf, LongTextIsWrittenWhole) {
    std::string big(5000, 'q');
    COutStreamMemory out;
    // 5000 characters and two brackets. Text cut to a smaller work buffer would show in both the
    // count and the content.
    EXPECT_EQ(out.printf("<%s>", big.c_str()), 5002);
    EXPECT_EQ(printed(out), "<" + big + ">");
}

TEST(StreamsPrintf, AFullFixedBufferIsBoundedAndReported) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // The stream is told of 6 of the 8 bytes, so the last two '#' reveal a write past its
    // capacity.
    COutStreamMemory out(buf, 6);
    // The result is the number of characters stored, unlike snprintf, which would report 10. Once
    // nothing more fits, the next call gives -1.
    EXPECT_EQ(out.printf("%s", "0123456789"), 6); // write fits 6 of 10
    EXPECT_EQ(out.printf("x"), -1);
    EXPECT_EQ(std::string(buf, 8), "012345##");
}

// ---- memory streams --------------------------------------------------------------------

TEST(StreamsMemory, InputOverTwoBytes) {
    CInStreamMemory in("ab", 2);
    EXPECT_EQ(in.getChar(), 'a');
    EXPECT_EQ(in.getChar(), 'b');
    EXPECT_EQ(in.getChar(), -1);
    // A getChar that fails at the end does not move the position, so a single step back lands on
    // the 'b' again.
    EXPECT_EQ(in.ungetChar('b'), 1);
    EXPECT_EQ(in.getChar(), 'b');
    EXPECT_EQ(in.seek(0, kSeekSet), 1);
    EXPECT_EQ(in.peek(), 'a');
    // Seek gives 1 for success and 0 for refusal. The end itself, position 2, is a valid place to
    // stand; one byte past it is not.
    EXPECT_EQ(in.seek(0, kSeekEnd), 1);
    EXPECT_EQ(in.tell(), 2);
    EXPECT_EQ(in.eof(), 1);
    EXPECT_EQ(in.seek(1, kSeekEnd), 0);
    // The refused seek left the position at 2, so this step goes back to 1 and the read below gets
    // just the 'b'.
    EXPECT_EQ(in.seek(-1, kSeekCur), 1);
    EXPECT_EQ(in.seek(0, 7), 0);
    char buf[4];
    EXPECT_EQ(in.read(buf, 4), 1);
    EXPECT_EQ(in.read(buf, 4), -1);
    // Access is by index and works although the stream stands at its end.
    EXPECT_EQ(in.getCharAt(0), 'a');
    EXPECT_EQ(in.getCharAt(2), -1);
    // After closing, the reads give -2, while eof and tell give -1 and ungetChar gives 0.
    in.close();
    EXPECT_EQ(in.getChar(), -2);
    EXPECT_EQ(in.read(buf, 1), -2);
    EXPECT_EQ(in.eof(), -1);
    EXPECT_EQ(in.tell(), -1);
    EXPECT_EQ(in.ungetChar('a'), 0);
}

TEST(StreamsMemory, GrowableOutputGrowsByHalfItsSize) {
    COutStreamMemory out;
    for (int i = 0; i < 20000; ++i) {
        // ASSERT stops at the first failure, which avoids thousands of equal messages.
        ASSERT_EQ(out.putChar(static_cast<unsigned char>(i)), 0);
        if (i == 0) {
            EXPECT_EQ(out.getCapacity(), 16384);
        }
    }
    // The first byte allocates 16384. The growth that byte 16385 calls for adds 24576, one and a
    // half times that, for 40960 in total.
    EXPECT_EQ(out.getCapacity(), 16384 + 24576);
    EXPECT_EQ(out.getLength(), 20000);
    // 19999 is 78 * 256 + 31, so the byte is 31. The cast matters where char is signed and the
    // byte is above 127.
    EXPECT_EQ(static_cast<unsigned char>(out.getBuffer()[19999]), 19999 & 255);
}

TEST(StreamsMemory, FixedOutputWritesWhatFits) {
    char buf[4];
    COutStreamMemory out(buf, 4);
    // A write that fits in part returns the part. The next one finds no room and gives -1, not 0.
    EXPECT_EQ(out.write("abcdef", 6), 4);
    EXPECT_EQ(out.putChar('x'), -1);
    EXPECT_EQ(out.write("x", 1), -1);
    EXPECT_EQ(out.seek(5, kSeekSet), 0); // beyond a fixed capacity
    EXPECT_EQ(out.seek(1, kSeekSet), 1);
    // Overwriting inside the data moves the position but not the length, which stays at 4.
    EXPECT_EQ(out.putChar('B'), 0);
    EXPECT_EQ(std::string(buf, 4), "aBcd");
    EXPECT_EQ(out.getLength(), 4);
}

// Seeking from the end measures the data, and a gap left by a seek past it
// reads as zeros.
TEST(StreamsMemory, SeekToTheEndIsTheDataLength) {
    COutStreamMemory out;
    out.write("abc", 3);
    EXPECT_EQ(out.seek(0, kSeekEnd), 1);
    EXPECT_EQ(out.tell(), 3);
    // Moving the position alone adds no data; the write after it extends the length to 100001 and
    // leaves the gap from 3 to 99999 zeroed.
    EXPECT_EQ(out.seek(100000, kSeekSet), 1); // beyond the capacity: allowed when growable
    EXPECT_EQ(out.putChar('z'), 0);
    EXPECT_EQ(out.getLength(), 100001);
    const char* b = out.getBuffer();
    bool zeros = true;
    // The loop folds its findings into one flag, so a broken gap is reported once and not for
    // thousands of bytes.
    for (int i = 3; i < 100000; ++i) zeros = zeros && b[i] == 0;
    EXPECT_TRUE(zeros);
    EXPECT_EQ(b[100000], 'z');
    EXPECT_EQ(out.seek(-1, kSeekSet), 0);
}

// Clearing keeps a growable buffer but not its bytes: a gap after the clear
// reads as zeros where the old data stood.
TEST(StreamsMemory, ClearKeepsTheBufferAndZeroesTheOldData) {
    COutStreamMemory out;
    out.write("abcdef", 6);
    const char* const b = out.getBuffer();
    out.clear();
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_EQ(out.tell(), 0);
    EXPECT_EQ(out.getBuffer(), b);
    EXPECT_EQ(out.seek(4, kSeekSet), 1);
    EXPECT_EQ(out.putChar('z'), 0);
    // Both strings are built with a length because they contain zeros. The sixth byte lies past
    // the new length of 5 and shows that the old 'f' was wiped too.
    EXPECT_EQ(std::string(out.getBuffer(), 6), std::string("\0\0\0\0z\0", 6));
    char fixed[4];
    out.open(fixed, sizeof fixed);
    out.clear(); // a fixed buffer is let go
    EXPECT_EQ(out.getBuffer(), nullptr);
    EXPECT_EQ(out.getCapacity(), 0);
}

TEST(StreamsMemory, DetachToInputStream) {
    COutStreamMemory empty;
    CInStreamMemory in("zz", 2);
    // Detaching a stream that has no buffer still replaces what the target held: "zz" is gone and
    // the target is closed.
    empty.detachToInStreamMemory(in);
    EXPECT_FALSE(in.ok());

    COutStreamMemory out;
    out.printf("x=%d", 1);
    // The buffer changes hands without a copy being left behind: the output is empty afterwards,
    // and the input has to free the block.
    out.detachToInStreamMemory(in);
    EXPECT_EQ(out.getBuffer(), nullptr);
    EXPECT_EQ(out.getLength(), 0);
    char buf[8] = {};
    EXPECT_EQ(in.read(buf, 8), 3);
    EXPECT_STREQ(buf, "x=1");
    // Counted after the transfer, so the difference of one below is the block that close gives
    // back.
    const int used = gOurHeap.usedBlocks;
    in.close(); // frees the buffer it was given
    EXPECT_EQ(gOurHeap.usedBlocks, used - 1);
}

// ---- text stream -----------------------------------------------------------------------

TEST(StreamsText, FlagsShapeTheLines) {
    struct SCase {
        int flags;
        const char* input;
        const char* output;
    };
    // Flag 1 strips leading white space, 2 trailing white space, 4 cuts "//" comments and 16 drops
    // empty lines. Comments go before the trimming: "x // comment" becomes "x " and then "x".
    // Lines end in a single LF, even where the source had CR LF or no line end.
    const SCase cases[] = {
        {1 + 2 + 16, "  a  \n\n b\n", "a\nb\n"},
        {0, "  a  \n\n b", "  a  \n\n b\n"},
        {4, "x // comment\n//\ny", "x \n\ny\n"},
        {4 + 2 + 16, "x // comment\n   // only\n\r\ny\r\n", "x\ny\n"},
        {1, "\t\tz", "z\n"},
    };
    for (const SCase& c : cases) {
        STextIn src(c.input);
        CInStreamText text(src, c.flags, 64);
        std::string s;
        for (int ch = text.getChar(); ch >= 0; ch = text.getChar()) s += static_cast<char>(ch);
        EXPECT_EQ(s, c.output) << "flags " << c.flags;
    }
}

TEST(StreamsText, LineNumbersAndTheEnd) {
    STextIn src("  a  \n\n b\n");
    CInStreamText text(src, 1 + 2 + 16, 64);
    EXPECT_EQ(text.getLineNumber(), 1);
    EXPECT_EQ(text.getChar(), 'a');
    EXPECT_EQ(text.getChar(), '\n');
    // Peeking loads the next line that is kept. The empty second line is dropped but still
    // counted, so the number goes from 1 to 3.
    EXPECT_EQ(text.peek(), 'b');
    EXPECT_EQ(text.getLineNumber(), 3);
    EXPECT_EQ(text.eof(), 0);
    EXPECT_EQ(text.getChar(), 'b');
    EXPECT_EQ(text.ungetChar('b'), 1);
    EXPECT_EQ(text.getChar(), 'b');
    EXPECT_EQ(text.getChar(), '\n');
    EXPECT_EQ(text.getLineNumber(), 4);
    // Reading the LF moved the count on to 4; putting it back has to undo that as well.
    EXPECT_EQ(text.ungetChar('\n'), 1);
    EXPECT_EQ(text.getLineNumber(), 3);
    EXPECT_EQ(text.getChar(), '\n');
    // The end of the data is an end (-1), as on every stream.
    EXPECT_EQ(text.getChar(), -1);
    EXPECT_EQ(text.peek(), -1);
    EXPECT_EQ(text.eof(), 1);
    char buf[4];
    EXPECT_EQ(text.read(buf, 4), -1);
    text.close();
    EXPECT_EQ(text.getChar(), -2);
    EXPECT_EQ(text.getLineNumber(), 0);
    EXPECT_EQ(text.eof(), -1);
}

// A script file is read with scanf through the text stream: the last line's
// values are assigned, and the end after them reads as the end.
TEST(StreamsText, ScanfReadsToTheEnd) {
    STextIn src("1 // version\n  20\n\n0x30 last");
    CInStreamText text(src, 1 + 2 + 4 + 16, 512);
    int version = 0, data = 0, code = 0;
    char word[8] = {};
    // A blank in the format crosses line ends, so the four values may stand on different lines.
    // Flag 4 has removed "version" before scanf could meet it.
    EXPECT_EQ(text.scanf("%d %d %x %7s", &version, &data, &code, word), 4);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(data, 20);
    EXPECT_EQ(code, 0x30);
    EXPECT_STREQ(word, "last");
    EXPECT_EQ(text.getLineNumber(), 4);
    // After "last" just the line's LF remains. %d skips it as white space and meets the end with
    // nothing assigned.
    EXPECT_EQ(text.scanf("%d", &version), -1);
    char line[16];
    EXPECT_EQ(text.getLine(line, sizeof line), -1);
}

TEST(StreamsText, ReadsLongLinesCut) {
    STextIn src("abcdefghij\nk");
    // The size of 6 covers four characters, the LF and a zero. "efghij" is dropped, not carried
    // into another line, so the read returns 5 + 2 = 7 characters.
    CInStreamText text(src, 0, 6); // 4 characters a line, then LF
    char buf[32] = {};
    EXPECT_EQ(text.read(buf, 31), 7);
    EXPECT_STREQ(buf, "abcd\nk\n");
}

TEST(StreamsTextDeathTest, RandomAccessIsFatal) {
    STextIn src("ab");
    CInStreamText text(src, 0, 16);
    // EXPECT_EXIT runs its statement in a child process, so the stream here survives for the next
    // check.
    EXPECT_EXIT(text.getCharAt(0), testing::ExitedWithCode(70), "CInStreamText::getCharAt not supported");
    EXPECT_EXIT(text.seek(0, 0), testing::ExitedWithCode(70), "seek/tell not supported for CInStreamText");
    EXPECT_EXIT(text.tell(), testing::ExitedWithCode(70), "seek/tell not supported for CInStreamText");
    EXPECT_EXIT(text.ungetChar('a'), testing::ExitedWithCode(70),
                "CInStreamText::ungetChar- not supported at end of line");
}

// ---- debug and counting streams --------------------------------------------------------

TEST(StreamsCount, LimitAndNoLimit) {
    COutStreamCount count(10);
    // Like a full memory buffer, the stream accepts 10 of the 15 bytes and refuses what follows.
    EXPECT_EQ(count.write("0123456789abcde", 15), 10);
    EXPECT_EQ(count.putChar('x'), -1);
    EXPECT_EQ(count.write("x", 1), -1);
    EXPECT_EQ(count.tell(), 10);
    EXPECT_EQ(count.seek(11, kSeekSet), 0);
    // Measured from the length of 10, so it lands on 6. Moving back does not shorten the length.
    EXPECT_EQ(count.seek(-4, kSeekEnd), 1);
    EXPECT_EQ(count.tell(), 6);
    EXPECT_EQ(count.getLength(), 10);
    // A limit of -1 means no limit. The reset also returns the position to 0, which is why tell
    // ends at 100000 + 3.
    count.reset(-1);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(count.putChar('a'), 0);
    EXPECT_EQ(count.write("abc", 3), 3);
    EXPECT_EQ(count.tell(), 100003);
}

TEST(StreamsDebug, CollectsLines) {
    EXPECT_EQ(gOutStreamDebug.printf("value %d", 42), 8);
    EXPECT_STREQ(COutStreamDebug::currentLine(), "value 42");
    EXPECT_EQ(gOutStreamDebug.write("!\n", 2), 2);
    // A finished line stays readable until more text arrives.
    EXPECT_STREQ(COutStreamDebug::currentLine(), "value 42!\n");
    std::string longLine(300, 'y');
    gOutStreamDebug.printf("%s", longLine.c_str()); // cut every 256 characters
    // 300 - 256 = 44. The finished line before it must have been cleared first, or its 10
    // characters would make this 54.
    EXPECT_EQ(std::strlen(COutStreamDebug::currentLine()), 44u);
}

} // namespace
} // namespace core_stream_test
