// The message table: loading, lookup with the fallback to the tag, escapes,
// the console-text prefix, format errors, and the language and platform codes.

#include <gtest/gtest.h>

#include "core/newmsg.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/text_writers.h"

#include <string>
#include <utility>
#include <vector>

namespace core_newmsg_test {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;
using testsupport::buildMessageFile;

// The first three texts repeat their tags, so in English a hit and the fallback look alike. Line
// and Escapes hold characters that a message file has to write as escapes.
const Messages kEnglish = {
    {"Start", "Start"},
    {"WII:Please insert the %s Disc.", "WII:Please insert the %s Disc."},
    {"Quit", "Quit"},
    {"Line", "First\nSecond"},
    {"Escapes", "tab\there \"quoted\" back\\slash it's"},
};
// Line and Escapes are left out, which lets a test see whether an English table loaded earlier is
// really gone. The bytes C3 A9 are an accented e in UTF-8.
const Messages kFrench = {
    {"Start", "Commencer"},
    {"WII:Please insert the %s Disc.", "WII:Veuillez ins\xC3\xA9rer le disque %s."},
    {"Quit", "Quitter"},
};

class MessageTest : public testing::Test {
protected:
    // The table behind messageLookup is global, so it is dropped here to keep the next test from
    // reading this one's texts.
    void TearDown() override { killMessage(); }

    // The bytes come from the memory stream; the path serves as the name that the fatal reports
    // quote.
    static bool load(const std::string& file) {
        CInStreamMemory in(file.data(), static_cast<int>(file.size()));
        return initMessage(in, "world\\en\\msglist.txt");
    }
};

TEST_F(MessageTest, WithoutATableEveryTagStandsForItself) {
    const char* tag = "Out of memory";
    // Both sides are char pointers, so EXPECT_EQ compares addresses: the fallback has to return
    // the caller's own pointer, not a copy of the text.
    EXPECT_EQ(messageLookup(tag), tag);
}

TEST_F(MessageTest, LooksUpInTwoLanguagesAndFallsBackToTheTag) {
    // The second pass loads French with no killMessage in between, so a load has to replace the
    // table that is already there.
    for (const Messages* language : {&kEnglish, &kFrench}) {
        ASSERT_TRUE(load(buildMessageFile(*language)));
        for (const auto& [tag, text] : *language) EXPECT_STREQ(messageLookup(tag.c_str()), text.c_str());
    }
    EXPECT_STREQ(messageLookup("Start"), "Commencer");
    EXPECT_STREQ(skipConsoleTextPrefix(messageLookup("WII:Please insert the %s Disc.")),
                 "Veuillez ins\xC3\xA9rer le disque %s.");
    const char* missing = "WII:Remove the Nunchuk.";
    EXPECT_EQ(messageLookup(missing), missing);
    EXPECT_STREQ(skipConsoleTextPrefix(messageLookup(missing)), "Remove the Nunchuk.");
    const char* other = "start"; // tags compare byte for byte
    EXPECT_EQ(messageLookup(other), other);
    EXPECT_STREQ(messageLookup("Line"), "Line"); // only in the English file
}

TEST_F(MessageTest, DecodesEscapesAndSortsByBytes) {
    Messages many = kEnglish;
    // The tags go in counting down, and byte order differs from number order: tag10 sorts before
    // tag2. Likewise Zebra sorts before apple, because Z is 0x5A and a is 0x61. A lookup that
    // relied on another order than the table's would miss some of them.
    for (int i = 99; i >= 0; --i) many.push_back({"tag" + std::to_string(i), "text" + std::to_string(i)});
    many.push_back({"Zebra", "upper"});
    many.push_back({"apple", "lower"});
    ASSERT_TRUE(load(buildMessageFile(many)));
    EXPECT_STREQ(messageLookup("Line"), "First\nSecond");
    EXPECT_STREQ(messageLookup("Escapes"), "tab\there \"quoted\" back\\slash it's");
    for (const auto& [tag, text] : many) EXPECT_STREQ(messageLookup(tag.c_str()), text.c_str()) << tag;

    // A backslash before an apostrophe is the apostrophe.
    ASSERT_TRUE(load(buildMessageFile({}) + "\"it\\'s\",\"ok\"\n"));
    EXPECT_STREQ(messageLookup("it's"), "ok");
}

TEST_F(MessageTest, ConsoleTextPrefixIsSkippedOnlyWhenPresent) {
    // The prefix counts only with its colon and in the two spellings WII and Wii. A bare "WII:"
    // leaves an empty text, while "WII" and "wii:x" come back whole.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"WII:Eject", "Eject"}, {"Wii:Eject", "Eject"}, {"WII:", ""},
        {"Eject", "Eject"},     {"OK", "OK"},           {"", ""},
        {"WII", "WII"},         {"wii:x", "wii:x"},
    };
    for (const auto& c : cases) EXPECT_STREQ(skipConsoleTextPrefix(c.text), c.shown) << c.text;
}

TEST_F(MessageTest, LimitsOfTheFile) {
    // An empty file makes the load return false without a fatal report, and tags go on standing
    // for themselves.
    EXPECT_FALSE(load(""));
    EXPECT_STREQ(messageLookup("Start"), "Start");

    Messages most;
    // 1023 messages are the most that load; formatErrors has the same table with one more, which
    // is refused.
    for (int i = 0; i < 1023; ++i) most.push_back({"t" + std::to_string(i), std::to_string(i)});
    ASSERT_TRUE(load(buildMessageFile(most)));
    EXPECT_STREQ(messageLookup("t1022"), "1022");

    // These are the greatest lengths that load: 1023 bytes for a tag and 20479 for a text. One
    // byte more of either gives "Message too long" in formatErrors.
    const std::string longestTag(1023, 'T');
    const std::string longestText(20479, 'x');
    ASSERT_TRUE(load(buildMessageFile({{longestTag, longestText}})));
    EXPECT_EQ(std::string(messageLookup(longestTag.c_str())), longestText);
}

// The message is written as a regular expression, because the death test matches it as one. A
// backslash in the real report is therefore two characters here, and four in the source.
struct FormatError {
    std::string file;
    const char* message;
    bool namesTheFile = false; // the reason itself names the file
};

// Malformed files and the reason each is refused with.
std::vector<FormatError> formatErrors() {
    Messages tooMany;
    for (int i = 0; i < 1024; ++i) tooMany.push_back({"t" + std::to_string(i), "x"});
    const std::string header = buildMessageFile({});
    return {
        {buildMessageFile(kEnglish, {.version = 1}), "Unknown message file version"},
        {buildMessageFile(tooMany), "Too many messages in world\\\\en\\\\msglist.txt", true},
        {header + "\"a\",\"b\"\n\"c\\x\",\"d\"\n",
         "Unknown character excape sequence \\\\x in message file on line 8"},
        {header + "\"a\" ,\"b\"\n", "Error reading message file on line 7"},
        {header + "a,\"b\"\n", "Error reading message file on line 7"},
        {header + "\"a\",\"b\n\"\n", "Error reading message file on line 7"},
        {header + "\"a\",\"b", "Error reading message file on line 7"},
        {header + "\"a\\", "Error reading message file on line 7"},
        {header + "\"" + std::string(1024, 'T') + "\",\"b\"\n", "Message too long on line 7"},
        {header + "\"a\",\"" + std::string(20480, 'x') + "\"\n", "Message too long on line 7"},
    };
}

// The fatal report names the file before the reason, once.
TEST_F(MessageTest, FormatErrorsAreFatal) {
    // The load runs in a child process that must end with code 70, so the loop carries on with the
    // next file. The quoted path is expected in front of the reason unless the reason holds it
    // already.
    for (const FormatError& c : formatErrors())
        EXPECT_EXIT(load(c.file), testing::ExitedWithCode(70),
                    std::string("Msg: ") + (c.namesTheFile ? "" : "'world\\\\en\\\\msglist.txt': ") +
                        c.message + "\nFile: newmsg");
}

// The checking reader gives the same reasons without stopping, and leaves no
// table behind, not even the one loaded before.
TEST_F(MessageTest, TheCheckingReaderReturnsTheReason) {
    for (const FormatError& c : formatErrors()) {
        // French is loaded anew for each case because its text for Quit differs from the tag.
        // Reading "Quit" at the end of the round then proves that the table is gone, where
        // "Quitter" would show that it survived.
        ASSERT_TRUE(load(buildMessageFile(kFrench)));
        CInStreamMemory in(c.file.data(), static_cast<int>(c.file.size()));
        FastString error;
        EXPECT_FALSE(loadMessageTable(in, "world\\en\\msglist.txt", error));
        // The death test's message is a pattern: its escaped backslashes stand for one.
        std::string expected = c.message;
        // Each round drops one backslash of a doubled pair until no pair is left, which turns the
        // pattern back into plain text: world\\en becomes world\en.
        for (size_t at; (at = expected.find("\\\\")) != std::string::npos;) expected.erase(at, 1);
        EXPECT_STREQ(error.c_str(), expected.c_str());
        EXPECT_STREQ(messageLookup("Quit"), "Quit");
    }
    // The string starts out filled to show that the reader clears it, so an empty reason with a
    // false result means an empty file.
    FastString error("earlier");
    CInStreamMemory none("", 0);
    EXPECT_FALSE(loadMessageTable(none, "empty.txt", error));
    EXPECT_STREQ(error.c_str(), ""); // nothing to load is no fault
}

TEST_F(MessageTest, LoadsTheMessageFileFromTheDisc) {
    testsupport::TestDisc disc;
    disc.write("world\\en\\msglist.txt", buildMessageFile(kEnglish));
    disc.write("world\\fr\\msglist.txt", buildMessageFile(kFrench));
    disc.write("world\\es\\msglist.txt", "");
    // The files are written first and the disc mounted after, so that the lookups by path find
    // them.
    disc.mount();
    ASSERT_TRUE(initMessage("world\\fr\\msglist.txt"));
    EXPECT_STREQ(messageLookup("Quit"), "Quitter");
    ASSERT_TRUE(initMessage("world\\en\\msglist.txt"));
    EXPECT_STREQ(messageLookup("Line"), "First\nSecond");
    EXPECT_FALSE(initMessage("world\\es\\msglist.txt")); // no length
    EXPECT_FALSE(initMessage("world\\de\\msglist.txt")); // missing
    EXPECT_STREQ(messageLookup("Quit"), "Quit");
}

TEST(LanguageTest, Codes) {
    EXPECT_STREQ(getLanguageCode(eLanguageEnglish), "en");
    EXPECT_STREQ(getLanguageCode(eLanguageGerman), "de");
    EXPECT_STREQ(getLanguageCode(eLanguageRussian), "ru");
    // An unknown language yields the placeholder text, whereas an unknown platform below ends the
    // program.
    EXPECT_STREQ(getLanguageCode(static_cast<ELanguage>(0)), "??");
    EXPECT_STREQ(getLanguageCode(static_cast<ELanguage>(14)), "??");
    EXPECT_STREQ(getPlatformCode(ePlatformWII), "WII");
    EXPECT_STREQ(getPlatformCode(ePlatformW32), "W32");
    EXPECT_EQ(getCurrentLanguage(), eLanguageEnglish); // the host's default setting
    EXPECT_EXIT(getPlatformCode(static_cast<EPlatform>(0)), testing::ExitedWithCode(70),
                "Msg: Unknown platform");
    EXPECT_EXIT(getPlatformCode(static_cast<EPlatform>(11)), testing::ExitedWithCode(70),
                "Msg: Unknown platform");
}

} // namespace
} // namespace core_newmsg_test
