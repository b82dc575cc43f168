// The career's level list: the tokens, the blocks, every error of the list
// with its message, the file's loading (fatal when missing or bad), and the
// fuzz seeds replayed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/qestring.h"
#include "fuzz/harnesses/levels_fuzz.h"
#include "game/player_profile.h"
#include "game/tolvane.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/level_list_writer.h"

namespace game_tolvane_test {
namespace {

// Passes the length explicitly, so zero bytes inside the string reach the parser too. The result
// comes back in two places: the return value and `error` tell of success, while the lakes land in
// the g_tolvane globals, which stay as they are until another parse or test changes them.
bool parse(const std::string& text, DynamicString& error) {
    return parseLevelsFile(text.data(), static_cast<int>(text.size()), error);
}

TEST(LevelList, TheWritersListReadsBackWhole) {
    std::vector<testsupport::LevelListEntry> entries = testsupport::sampleLevelList();
    DynamicString error;
    // Fatal on failure, as are the two counts below: the checks after them read slot 0 of each
    // global list, which means nothing unless exactly one entry was read.
    ASSERT_TRUE(parse(testsupport::buildLevelsFile(entries), error)) << error.c_str();
    ASSERT_EQ(g_tolvane_num_levels, 1);
    ASSERT_EQ(g_tolvane_num_inv_levels, 1);
    const TolvaneLevel& lake = g_tolvane_levels[0];
    EXPECT_EQ(lake.reserved, -1);
    EXPECT_STREQ(lake.identifier, "testlake");
    EXPECT_STREQ(lake.name, "Test Lake"); // quoted: the blank stays
    EXPECT_STREQ(lake.filename, "TESTLAKE.lvl");
    EXPECT_STREQ(lake.tfilename, "TESTLAKE_TOURNAMENT.lvl");
    EXPECT_EQ(lake.unlocked, 1);
    EXPECT_STREQ(g_tolvane_inv_levels[0].identifier, "testlake_inv");
    EXPECT_STREQ(g_tolvane_inv_levels[0].name, "Test Lake Invitational");
    EXPECT_STREQ(g_tolvane_inv_levels[0].filename, "TESTLAKE_INVITATIONAL.lvl");
}

TEST(LevelList, TokensFollowTheListsOwnRules) {
    // Each text must read as exactly one lake. The text with high bytes is split into two literals
    // because a hex escape takes every hex digit after it: unsplit, the "a" that follows \x80
    // would become part of the escape.
    const struct {
        const char* what;
        std::string text;
        // Null stands for the overlong name, whose expected value is built in the loop: 300
        // letters go in and 255 must come back.
        const char* name; // of the first lake
        const char* filename;
        int unlocked;
    } cases[] = {
        {"a comment right after a value ends it", "level a { name Pond#big\n filename p.lvl }", "Pond",
         "p.lvl", 0},
        {"a carriage return ends a comment", "# list\rlevel a{name x filename y}", "x", "y", 0},
        {"braces stand alone", "level a{name{}", "{", "", 0},
        {"an escaped quote goes with its backslash", "level a { name \"Big \\\"Bass\\\" Bay\" }",
         "Big Bass Bay", "", 0},
        {"bytes from 0x80 up are blanks",
         "level\x80"
         "a\xff{name\xa0x unlocked}",
         "x", "", 1},
        {"the last value wins; keywords in any order",
         "level a { unlocked filename one name n filename two unlocked }", "n", "two", 1},
        {"a value keeps its first 255 characters", "level a { name " + std::string(300, 'v') + " }", nullptr,
         "", 0},
    };
    for (const auto& c : cases) {
        DynamicString error;
        ASSERT_TRUE(parse(c.text, error)) << c.what << ": " << error.c_str();
        ASSERT_EQ(g_tolvane_num_levels, 1) << c.what;
        // Compared as std::string, so that the length of the cut name counts as well as its
        // letters.
        const std::string name = c.name ? c.name : std::string(255, 'v');
        EXPECT_EQ(std::string(g_tolvane_levels[0].name), name) << c.what;
        EXPECT_STREQ(g_tolvane_levels[0].filename, c.filename) << c.what;
        EXPECT_EQ(g_tolvane_levels[0].unlocked, c.unlocked) << c.what;
    }
    // An open quote runs to the end of the text, which then ends.
    DynamicString error;
    // The quote takes in "Pond } level b { }" whole, both closing braces included, so the block of
    // "a" is still open when the text ends.
    EXPECT_FALSE(parse("level a { name \"Pond } level b { }", error));
    EXPECT_STREQ(error.c_str(), "failed to parsed Levels.txt");
}

// Makes n whole blocks with the identifiers id0 to id(n-1). Seventeen is therefore one block past
// the limit of either list, and the last of sixteen is id15.
std::string blocks(const char* keyword, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += std::string(keyword) + " id" + std::to_string(i) + " { name n }\n";
    return text;
}

TEST(LevelList, EachFaultFailsWithItsMessage) {
    const struct {
        std::string text;
        // Null where the message quotes an overlong token; then only its opening and its length
        // are checked.
        const char* message;
    } cases[] = {
        {"lake a { }", "bad token \"lake\" in levels file"},
        {"}", "bad token \"}\" in levels file"},
        {"level a { tfilename t colour red }", "bad token \"colour\" in level block"},
        {"level_inv a { tfilename t }", "bad token \"tfilename\" in inv level block"},
        {"level_inv a { unlocked }", "bad token \"unlocked\" in inv level block"},
        {"level {", "failed to parsed Levels.txt"}, // "{" is the identifier; no "{" follows
        {"level", "failed to parsed Levels.txt"},
        {"level a name", "failed to parsed Levels.txt"},
        {"level a { name", "failed to parsed Levels.txt"},
        {"level a { name x", "failed to parsed Levels.txt"},
        {blocks("level", 17), "exceeded max number of levels (16)"},
        {blocks("level_inv", 17), "exceeded max number of inv levels (16)"},
        // A token as long as the reader takes is quoted only in part: the
        // message must fit the formatter's buffer.
        {std::string(4000, 'x'), nullptr},
        {"level a { " + std::string(4000, 'y') + " }", nullptr},
    };
    for (const auto& c : cases) {
        // A new string for each row, so a message left by the row before can't satisfy this one.
        DynamicString error;
        EXPECT_FALSE(parse(c.text, error)) << c.text;
        if (c.message) {
            EXPECT_STREQ(error.c_str(), c.message) << c.text;
        } else {
            // Searching backwards from position 0 can match only at position 0, so this tests that
            // the message begins with the phrase.
            EXPECT_EQ(std::string(error.c_str()).rfind("bad token \"", 0), 0u) << error.c_str();
            // The token has 4000 characters; a message under 300 shows that it was cut.
            EXPECT_LT(std::strlen(error.c_str()), 300u);
        }
    }
    // Sixteen of each are accepted together.
    DynamicString error;
    // Lakes and invitationals are counted against separate limits: these 32 blocks pass in one
    // text, though 17 of either kind fail above.
    ASSERT_TRUE(parse(blocks("level", 16) + blocks("level_inv", 16), error)) << error.c_str();
    EXPECT_EQ(g_tolvane_num_levels, 16);
    EXPECT_EQ(g_tolvane_num_inv_levels, 16);
    EXPECT_STREQ(g_tolvane_levels[15].identifier, "id15");
}

// The text ends at its length; a zero byte anywhere in it is damage (a zeroed
// list would otherwise read as one without lakes), while a list of no bytes
// is an empty one.
TEST(LevelList, TheTextEndsAtItsLengthAndAZeroByteInsideIsRefused) {
    // Eighteen characters, with the closing brace at byte 17. The table builds on this: length 17
    // cuts the brace off, a zero appended to the block sits at byte 18, and the block with a zero
    // and "junk" is 23 bytes long.
    const std::string block = "level a { name x }";
    const struct {
        const char* what;
        std::string text;
        // Given apart from the text, since some rows pass fewer bytes than the string holds. A
        // zero at byte 18 is refused with length 19 but goes unseen with length 18.
        int length;
        const char* error; // null: read, with `levels` lakes
        int levels;
    } kCases[] = {
        {"no bytes", "", 0, nullptr, 0},
        {"one block", block, 18, nullptr, 1},
        // Cut before the closing brace: the block never ends.
        {"cut", block, 17, "failed to parsed Levels.txt", 0},
        {"a zero after the block", block + '\0' + "junk", 23, "the file is not text (a zero byte at byte 18)",
         0},
        {"a zero just past the length", block + '\0', 18, nullptr, 1},
        {"a zero as the last byte", block + '\0', 19, "the file is not text (a zero byte at byte 18)", 0},
        {"zeroed", std::string(18, '\0'), 18, "the file is not text (a zero byte at byte 0)", 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        DynamicString error;
        EXPECT_EQ(parseLevelsFile(c.text.data(), c.length, error), c.error == nullptr);
        EXPECT_STREQ(error.c_str(), c.error ? c.error : "");
        // The refused rows expect 0 even right after a row that read one lake, so a failed parse
        // must not leave the earlier count standing.
        EXPECT_EQ(g_tolvane_num_levels, c.levels);
    }
}

TEST(LevelList, TheFileLoadsFromTheDataFolder) {
    testsupport::TestDisc disc;
    disc.write("data\\Levels.txt", testsupport::buildLevelsFile(testsupport::sampleLevelList()));
    disc.mount();
    // Other tests leave lakes in this global. Cleared here, a count of 1 can come only from the
    // load below.
    g_tolvane_num_levels = 0;
    loadLevelsFile();
    EXPECT_EQ(g_tolvane_num_levels, 1);
    EXPECT_EQ(g_tolvane_num_inv_levels, 1);
}

// EXPECT_DEATH runs the call in a child process and matches the pattern against what that process
// writes to stderr, so this process lives on to the next case. Each case has its own scope, so its
// disc is gone before the next one is made.
TEST(LevelListDeathTest, AMissingOrFaultyOrOversizedFileStopsTheProgram) {
    {
        testsupport::TestDisc disc;
        // The data folder exists and only the list is absent, so the open itself is what fails.
        disc.write("data\\other.txt", "x");
        disc.mount();
        EXPECT_DEATH(loadLevelsFile(), "Can't open Levels.txt - you probably need to rebuild COMMON.POD");
    }
    {
        testsupport::TestDisc disc;
        // The first block is good and the fault comes after it: one bad token anywhere refuses the
        // whole list.
        disc.write("data\\Levels.txt", "level a { name x } lake");
        disc.mount();
        // The pattern is a regular expression inside a C++ literal: four backslashes become two,
        // which match the single one in the path.
        EXPECT_DEATH(loadLevelsFile(), "Msg: 'data\\\\Levels.txt': bad token \"lake\" in levels file\n");
    }
    {
        // A zeroed list is named as its other faults are.
        testsupport::TestDisc disc;
        // The count constructor is needed here; a literal of zeros would end at its first one and
        // give an empty file.
        disc.write("data\\Levels.txt", std::string(267, '\0'));
        disc.mount();
        EXPECT_DEATH(loadLevelsFile(),
                     "Msg: 'data\\\\Levels.txt': the file is not text \\(a zero byte at byte 0\\)\n");
    }
    {
        // A list of no bytes is named by its file, as the zeroed one is.
        testsupport::TestDisc disc;
        disc.write("data\\Levels.txt", "");
        disc.mount();
        EXPECT_DEATH(loadLevelsFile(), "Msg: 'data\\\\Levels.txt': the file is empty \\(no bytes\\)\n");
    }
    {
        testsupport::TestDisc disc;
        std::string big = "level a { name x }\n";
        // The block with its line end is 19 bytes, and the fill brings the file to exactly the
        // buffer's size. The fill is one long comment, so the text has no fault of its own and the
        // size alone must stop the load. A file that just equals the buffer is already too long.
        big += std::string(kLevelsFileBufferSize - big.size(), '#');
        disc.write("data\\Levels.txt", big);
        disc.mount();
        EXPECT_DEATH(loadLevelsFile(), "Levels.txt is too long");
    }
}

TEST(LevelList, UnlocksChangeTheProfilesBytesWithinTheLists) {
    // The counts are lowered below to set the bounds and put back at the end, because other tests
    // read the same globals. The checks between are all EXPECT, so a failing one doesn't skip the
    // restoring.
    const int savedLevels = g_tolvane_num_levels, savedInv = g_tolvane_num_inv_levels;
    PlayerProfile& profile = *gPlayerProfile;
    std::memset(profile.levelUnlocks, 0, sizeof profile.levelUnlocks);
    std::memset(profile.invitationalUnlocks, 0, sizeof profile.invitationalUnlocks);
    profile.lastUnlockedLevel = 0;
    // With three lakes and two invitationals, the first index out of range is 3 for a lake or its
    // tournament and 2 for an invitational.
    g_tolvane_num_levels = 3;
    g_tolvane_num_inv_levels = 2;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // One below the range, the first past the current count, and the first past the sixteen the
    // list can hold.
    for (int i : {-1, 3, 16}) unlockLevel(i);
    unlockLevel(2);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("unlockLevel: bad level index -1\n"), std::string::npos);
    EXPECT_NE(out.find("unlockLevel: bad level index 3\n"), std::string::npos);
    EXPECT_NE(out.find("unlockLevel: bad level index 16\n"), std::string::npos);
    EXPECT_NE(out.find("unlockLevel: unlocked the level index 2\n"), std::string::npos);
    EXPECT_EQ(profile.lastUnlockedLevel, 2);
    for (int i : {-1, 3}) unlockTournament(i);
    unlockTournament(0);
    unlockTournament(2);
    // Each lake has two neighbouring bytes, the lake at 2 * i and its tournament at 2 * i + 1.
    // Lake 2 sets byte 4, tournament 0 byte 1 and tournament 2 byte 5. Bytes 6 and 7 would belong
    // to the refused index 3 and must stay 0.
    const uint8_t levels[8] = {0, 1, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(profile.levelUnlocks, levels, sizeof levels), 0);
    for (int i : {-1, 2}) unlockInvitational(i);
    unlockInvitational(1);
    EXPECT_EQ(profile.invitationalUnlocks[1], 1);
    EXPECT_EQ(profile.invitationalUnlocks[2], 0);
    // Out of range again, this time for locking; the valid index after it must still clear its
    // byte.
    lockInvitational(2);
    lockInvitational(1);
    EXPECT_EQ(profile.invitationalUnlocks[1], 0);
    g_tolvane_num_levels = savedLevels;
    g_tolvane_num_inv_levels = savedInv;
    std::memset(profile.levelUnlocks, 0, sizeof profile.levelUnlocks);
    // The profile is shared too. It is left with the first lake open and the other lakes and
    // tournaments locked, whatever it held before.
    profile.levelUnlocks[0] = 1;
}

TEST(LevelListFuzzCorpus, ReplaysEverySeed) {
    // With the variable set, the run also writes the seeds into that folder; the replay below
    // happens either way and takes its seeds from memory.
    if (const char* dir = std::getenv("KELVANE_FUZZ_CORPUS")) testsupport::writeLevelsFileSeedCorpus(dir);
    const std::vector<std::string> seeds = testsupport::levelsFileSeedCorpus();
    for (size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(testsupport::runLevelsFileFuzzHarness(reinterpret_cast<const uint8_t*>(seeds[i].data()),
                                                        seeds[i].size()),
                  0)
            << "seed " << i;
}

} // namespace
} // namespace game_tolvane_test
