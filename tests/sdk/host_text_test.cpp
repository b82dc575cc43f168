// What the host writes on stdout, stderr and the event log stays text: a byte
// that is not printable text (a control byte but the tab and the line end, a
// control character U+0080 to U+009F, a byte not part of well-formed UTF-8) is
// written as "\xNN", every other byte as it is, by every one of its writers.

#include <gtest/gtest.h>

#include "sdk/console_stdio.h"
#include "sdk/host.h"
#include "sdk/os.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace sdk_host_text_test {
namespace {

std::string escaped(const std::string& text) {
    char out[256];
    EXPECT_EQ(host::escapeNonText(text.data(), text.size(), out, sizeof out), text.size()) << text;
    return out;
}

TEST(HostText, EveryByteThatIsNotPrintableTextIsEscaped) {
    const struct {
        std::string text, want;
    } rows[] = {
        {"Starting level LAKE", "Starting level LAKE"},
        {"automation\\log.txt, \\x41", "automation\\log.txt, \\x41"}, // a backslash stays as it is
        // Control bytes: the tab and the line end stay; the others and DEL
        // are escaped, the bytes beside them kept.
        {"a\tb\nc", "a\tb\nc"},
        {"a\rb", "a\\x0db"},
        {"\x1b[31m", "\\x1b[31m"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1f \x01", "\\x1f \\x01"},
        {"~\x7f", "~\\x7f"},
        // Two bytes: U+0080 to U+009F are controls, U+00A0 on is text; the
        // overlong forms C0 and C1 are not UTF-8.
        {"\xc2\x80", "\\xc2\\x80"},
        {"\xc2\x9f", "\\xc2\\x9f"},
        {"\xc2\xa0", "\xc2\xa0"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xdf\xbf", "\xdf\xbf"},
        {"\xc0\x80", "\\xc0\\x80"},
        {"\xc1\xbf", "\\xc1\\xbf"},
        // Three bytes: overlong below U+0800, the surrogates D800 to DFFF.
        {"\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
        {"\xe0\xa0\x80", "\xe0\xa0\x80"},
        {"\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"\xed\x9f\xbf", "\xed\x9f\xbf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
        {"\xee\x80\x80", "\xee\x80\x80"},
        // Four bytes: overlong below U+10000, beyond U+10FFFF, leads F5 on.
        {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        {"\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
        {"\xf0\x9f\x90\x9f", "\xf0\x9f\x90\x9f"},
        {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
        {"\xfe\xff", "\\xfe\\xff"},
        // Lone continuation bytes, as a flipped file's quoted tag holds them.
        {"\x80\xbf", "\\x80\\xbf"},
        {"Invalid character in tag (\x9c\x97\x96"
         "e).",
         "Invalid character in tag (\\x9c\\x97\\x96e)."},
        // Sequences cut short, at the end or by a byte that does not continue
        // them: each byte of them is escaped, the byte after kept.
        {"ab\xe2\x82", "ab\\xe2\\x82"},
        {"\xf0\x9f\x90", "\\xf0\\x9f\\x90"},
        {"\xc3", "\\xc3"},
        {"\xe2\x82x", "\\xe2\\x82x"},
        {"\xe2(\xa1", "\\xe2(\\xa1"},
        {"\xf0\x9f\xc3\xa9", "\\xf0\\x9f\xc3\xa9"},
    };
    for (const auto& row : rows) EXPECT_EQ(escaped(row.text), row.want) << row.text;
}

// Into a buffer too small for the whole, a character or an escape goes in
// whole or not at all, and what was taken is said; a character that the given
// length cuts short is not whole, whatever bytes follow it.
TEST(HostText, AFullBufferOrTheLengthGivenTakesNoPartOfACharacterOrAnEscape) {
    constexpr const char* kFlipped = "a\x9c"
                                     "b";
    constexpr const char* kEuro = "\xe2\x82\xac";
    const struct {
        const char* text;
        size_t length, capacity, taken;
        const char* out;
    } rows[] = {
        {kFlipped, 3, 1, 0, ""},       {kFlipped, 3, 2, 1, "a"},        {kFlipped, 3, 5, 1, "a"},
        {kFlipped, 3, 6, 2, "a\\x9c"}, {kFlipped, 3, 7, 3, "a\\x9cb"},  {kEuro, 3, 3, 0, ""},
        {kEuro, 3, 4, 3, kEuro},       {kEuro, 2, 16, 2, "\\xe2\\x82"},
    };
    for (const auto& row : rows) {
        char out[16];
        std::fill(out, out + sizeof out, '#');
        EXPECT_EQ(host::escapeNonText(row.text, row.length, out, row.capacity), row.taken)
            << row.length << " " << row.capacity;
        EXPECT_STREQ(out, row.out) << row.length << " " << row.capacity;
    }
}

[[noreturn]] void reportFatally(const char* report) {
    consoleFatalReport(report);
    host::exitProcess(host::kExitFatal, "fatal");
}

// Each writer of the host's text escapes it: reports on stdout, errors on
// stderr, the event log's lines (read from their copy on stderr), and the
// lines of the calls that end the run.
TEST(HostText, EveryWriterEscapesItsText) {
    testing::internal::CaptureStdout();
    OSReport("Effect 'a.pyl': tag (%s)\n", "\x9c\x97\x1b");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Effect 'a.pyl': tag (\\x9c\\x97\\x1b)\n");

    testing::internal::CaptureStderr();
    consolePrintError("Failed to load '%s'\n", "\xff.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to load '\\xff.txt'\n");

    testing::internal::CaptureStderr();
    host::setLogToStderr(true);
    host::logEventAs("main", "report", "tag (%s)\tend\nnext \x7f", "\xed\xa0\x80");
    host::setLogToStderr(false);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find(" main      report   tag (\\xed\\xa0\\x80)\tend\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find(" main      report   next \\x7f\n"), std::string::npos) << lines;

    EXPECT_EXIT(host::badSetting("DISC", "disc\x1b]0;x\x07", "a folder"),
                testing::ExitedWithCode(host::kExitBadSetting),
                "setting KELVANE_DISC=\"disc\\\\x1b]0;x\\\\x07\" cannot be used");
    EXPECT_EXIT(OSPanic("file", 3, "bad tag (%s)", "\x9c"), testing::ExitedWithCode(host::kExitPanic),
                "bad tag \\(\\\\x9c\\)");
    EXPECT_EXIT(reportFatally("Msg: 'a.pyl': tag (\x9c)\n"), testing::ExitedWithCode(host::kExitFatal),
                "Msg: 'a.pyl': tag \\(\\\\x9c\\)");
    EXPECT_EXIT(OSFatal(GXColor{255, 255, 255, 255}, GXColor{0, 0, 0, 255}, "stop (\xc3)"),
                testing::ExitedWithCode(host::kExitFatal), "stop \\(\\\\xc3\\)");
}

} // namespace
} // namespace sdk_host_text_test
