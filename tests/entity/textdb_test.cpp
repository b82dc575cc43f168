// Dialog databases: records, comments, continuations and escapes, the lookup by
// tag, and the errors a malformed file or an overlong name gives.

#include "entity/textdb.h"
#include "tests/support/disc_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace entity_textdb_test {
namespace {

using testsupport::TestDisc;

// Writes small dialog files to a test disc, loads them through CDialogDatabase and checks the
// records, the lookup and the error text. The caller names a script, and the database reads the
// text file of the same base name under world/en, which loadText mirrors when it writes. A test
// may load several times into the one db, so each load has to replace what the last one left,
// including when it fails.
class DialogDatabaseTest : public testing::Test {
protected:
    // Writes world\en\<base>.txt and loads it through the given file name.
    bool loadText(const char* base, const std::string& text, String& error) {
        disc.write((std::string("world/en/") + base + ".txt").c_str(), text);
        disc.mount();
        return db.load((std::string("scripts\\") + base + ".veska").c_str(), error);
    }

    TestDisc disc{"dialog"};
    CDialogDatabase db;
};

TEST_F(DialogDatabaseTest, ReadsRecordsSortedByTag) {
    // Nine lines that make five records. They start with a byte order mark and mix both line
    // endings; the comment and the blank line give nothing, and three lines join into "multi". The
    // line for "two" ends in two backslashes, an escaped one, so it does not continue. Only the
    // last extension is dropped from a tag, so the dot in "sub.x" stays.
    const std::string text = "\xEF\xBB\xBF// spoken lines\r\n"
                             "npc_hello.wav, Hello there!   // greeting\r\n"
                             "\n"
                             "   Zed , Last \\\"one\\\"\n"
                             "multi, first part \\\n"
                             "  second part \\\n"
                             "third\n"
                             "two, ends in two \\\\\n"
                             "dir\\sub.x\\name.ogg,with\\tpath\n";
    FastString error;
    ASSERT_TRUE(loadText("lake", text, error)) << error.c_str();
    ASSERT_EQ(db.count, 5);
    // The order ignores case: by plain byte values "Zed" would come first.
    const char* tags[] = {"dir\\sub.x\\name", "multi", "npc_hello", "two", "Zed"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(db.entries[i].tag.c_str(), tags[i]);
    struct Case {
        const char* tag;
        const char* text;
    } cases[] = {
        {"NPC_HELLO", "Hello there!"},
        {"zed", "Last \"one\""},
        {"multi", "first part second part third"},
        {"two", "ends in two \\"},
        {"dir\\SUB.X\\name", "with\tpath"},
    };
    for (const Case& c : cases) {
        const CDialogDatabaseEntry* e = db.find(c.tag);
        ASSERT_NE(e, nullptr) << c.tag;
        EXPECT_STREQ(e->text.c_str(), c.text);
        EXPECT_EQ(e->getDuration(), 0.0f); // no recorded speech
    }
    // Extensions are removed when the file is loaded, not when a tag is looked up.
    EXPECT_EQ(db.find("npc_hello.wav"), nullptr);
    EXPECT_EQ(db.find("nobody"), nullptr);
    EXPECT_FLOAT_EQ(estimateDialogDurationBasedOnText(std::string(50, 'a').c_str()), 3.0f);
    EXPECT_EQ(estimateDialogDurationBasedOnText(nullptr), 0.0f);

    db.freeMemory();
    EXPECT_EQ(db.count, 0);
    EXPECT_EQ(db.find("multi"), nullptr);
}

TEST_F(DialogDatabaseTest, NoFileIsAnEmptyDatabase) {
    // A message the caller left in error from earlier work is not a failure.
    FastString error("Earlier message");
    // Gives the disc some content, while the file that belongs to "silent" does not exist.
    disc.write("world/en/other.txt", "a, b\n");
    disc.mount();
    // A missing file counts as success with no records, so a script without dialog needs no text
    // file.
    EXPECT_TRUE(db.load("scripts\\silent.veska", error));
    EXPECT_EQ(db.count, 0);
    EXPECT_EQ(db.find("anything"), nullptr);
    EXPECT_TRUE(loadText("comments", "// only\n\n   \n", error));
    EXPECT_EQ(db.count, 0);
}

TEST_F(DialogDatabaseTest, MalformedFilesFailWithTheLine) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"no comma here\n", "Error parsing dialog database scripts\\bad.veska record 0 on line 1"},
        {"// c\n\na, b\n,c\n", "Error parsing dialog database scripts\\bad.veska record 1 on line 4"},
        {"a, b \\\n", "Error parsing dialog database scripts\\bad.veska. Line 1 ends in line-continuation "
                      "escape character, but nothing follows"},
        {"x, y\na, b \\\nc \\\n\nd, e\n", "Error parsing dialog database scripts\\bad.veska. Line 3 ends in "
                                          "line-continuation escape character, but nothing follows"},
        {"a, b \\\n// c\n", "Error parsing dialog database scripts\\bad.veska. Illegal comment on line 2, "
                            "previous line uses line-continuation escape character"},
    };
    for (const Case& c : cases) {
        FastString error;
        EXPECT_FALSE(loadText("bad", c.text, error)) << c.text;
        EXPECT_STREQ(error.c_str(), c.message);
        // Records read before the error are dropped as well, such as "a, b" in the second case.
        EXPECT_EQ(db.count, 0);
    }
}

TEST_F(DialogDatabaseTest, ANameTooLongForAPathFails) {
    disc.write("world/en/other.txt", "a, b\n");
    disc.mount();
    // 8 + 250 + 6 = 264 characters.
    const std::string name = "scripts\\" + std::string(250, 'n') + ".veska";
    FastString error;
    // The length has to be reported as an error: taken for a missing file, it would load as an
    // empty database and return true.
    EXPECT_FALSE(db.load(name.c_str(), error));
    EXPECT_NE(std::string(error.c_str()).find("Dialog database name too long"), std::string::npos);
    EXPECT_EQ(db.count, 0);
}

TEST(DialogDatabase, LineContinuation) {
    // An odd number of backslashes at the end continues the line and the last one is cut off:
    // three leave two. An even number is made of escaped pairs and stays as it is.
    struct Case {
        const char* line;
        bool continues;
        const char* after;
    } cases[] = {
        {"abc\\", true, "abc"}, {"abc\\\\", false, "abc\\\\"}, {"a\\\\\\", true, "a\\\\"}, {"\\", true, ""},
        {"", false, ""},        {"plain", false, "plain"}};
    for (const Case& c : cases) {
        // The check shortens the line in place, so it needs a writable copy of the literal.
        char buffer[32];
        std::strcpy(buffer, c.line);
        EXPECT_EQ(CDialogDatabase::checkLineContinuation(buffer), c.continues) << c.line;
        EXPECT_STREQ(buffer, c.after);
    }
}

} // namespace
} // namespace entity_textdb_test
