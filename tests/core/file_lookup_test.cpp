// File lookup: the hook chain, loose files, the staging area and single
// compressed files.

#include "core/codec.h"
#include "core/dosio.h"
#include "sdk/dvd.h"
#include "tests/support/disc_fixture.h"
#include "tools/formats/format_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace core_file_lookup_test {
namespace {

using testsupport::TestDisc;

// Hooks that answer one name each, to see who answered.
bool answersAlpha(SFileInfo* info) {
    // Returning false passes the name on to the next hook. "both" is accepted here and in
    // answersBeta, so the entry number, 101 or 102, tells which hook was asked first.
    if (std::strcmp(info->name, "alpha") != 0 && std::strcmp(info->name, "both") != 0) return false;
    // Only the stored size is filled in; the lookup itself has to supply size for an uncompressed
    // file.
    info->storedSize = 1;
    info->discEntry = 101;
    return true;
}
bool answersBeta(SFileInfo* info) {
    if (std::strcmp(info->name, "beta") != 0 && std::strcmp(info->name, "both") != 0) return false;
    info->storedSize = 2;
    info->discEntry = 102;
    return true;
}

// Fills the record with 0x5A before naming it, so a field the lookup forgets to set holds junk
// instead of a plausible zero. The name has to be set after the fill, which would overwrite it.
SFileInfo named(const char* name) {
    SFileInfo info;
    std::memset(&info, 0x5A, sizeof info);
    info.setName(nullptr, name);
    return info;
}

class FileLookupTest : public testing::Test {
protected:
    void SetUp() override {
        // Five bytes with the line end, the length the loose-file test expects.
        disc.write("data\\Tweak.txt", "x=1\r\n");
        disc.write("editdata\\staging\\wii\\world\\lake.lvl", "wii lake");
        // lake.lvl exists in both staging folders and only.lvl in the common one alone, so a
        // lookup shows both the preference and the fallback.
        disc.write("editdata\\staging\\common\\world\\lake.lvl", "common lake");
        disc.write("editdata\\staging\\common\\world\\only.lvl", "common only");
        // Comes after the writes; a test that adds files later has to mount again before looking
        // them up.
        disc.mount();
    }
    // The hooks and the staging switch are global and would leak into the next test. Removing a
    // hook that was never added does nothing, so the whole list is removed whatever the test used.
    void TearDown() override {
        removeGetFileInfoHook(answersAlpha);
        removeGetFileInfoHook(answersBeta);
        removeGetFileInfoHook(getStagingAreaFileInfo);
        removeGetFileInfoHook(getLocalFileInfo);
        gCompressedStagingArea = false;
    }
    TestDisc disc;
};

TEST_F(FileLookupTest, LooseFilesWithoutAnyHook) {
    SFileInfo info = named("DATA\\tweak.TXT");
    ASSERT_TRUE(getFileInfo(&info));
    // Separators become slashes, but the letters keep the case of the request; the entry check
    // below shows that matching ignores case.
    EXPECT_STREQ(info.fullPath, "DATA/tweak.TXT");
    EXPECT_EQ(info.offset, 0);
    EXPECT_EQ(info.storedSize, 5);
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.compressionType, 0);
    EXPECT_EQ(info.source, eFileSourceLoose);
    EXPECT_EQ(info.discEntry, DVDConvertPathToEntrynum("data/tweak.txt"));
    EXPECT_EQ(dosFileLength("data", "tweak.txt"), 5);
    EXPECT_EQ(dosFileLength("data", "missing.txt"), -1);
    // Names from data never reach outside the disc.
    for (const char* name :
         {"", "..\\data\\tweak.txt", "data\\..\\data\\tweak.txt", "\\data\\tweak.txt", "C:data\\tweak.txt"}) {
        // The second path with dots in it would lead back to a file that exists, and is refused
        // all the same: the form of the name decides, not where it ends up.
        SFileInfo outside = named(name);
        EXPECT_FALSE(getFileInfo(&outside)) << name;
    }
}

TEST_F(FileLookupTest, HooksAnswerInRegistrationOrder) {
    addGetFileInfoHook(answersAlpha);
    addGetFileInfoHook(answersBeta);
    addGetFileInfoHook(getLocalFileInfo);
    SFileInfo info = named("both");
    // Both hooks know this name, and the one registered first wins.
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(info.discEntry, 101);
    EXPECT_EQ(info.size, 1); // uncompressed: the size is the stored size
    info = named("beta");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(info.discEntry, 102);
    info = named("data\\tweak.txt");
    EXPECT_TRUE(getFileInfo(&info)); // the loose files come last
    // No hook accepts this name, so the search runs through the whole chain and fails.
    info = named("nowhere");
    EXPECT_FALSE(getFileInfo(&info));

    removeGetFileInfoHook(answersAlpha); // the others keep their order
    info = named("both");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_EQ(info.discEntry, 102);
    removeGetFileInfoHook(answersAlpha); // unknown: ignored
}

TEST_F(FileLookupTest, StagingAreaPrefersThisConsoleThenCommon) {
    addGetFileInfoHook(getStagingAreaFileInfo);
    SFileInfo info = named("World\\Lake.lvl");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ(info.name, "World\\Lake.lvl"); // the name asked for is kept
    // The staging path is built in lower case, unlike the loose path, which keeps the caller's
    // letters.
    EXPECT_STREQ(info.fullPath, "editdata/staging/wii/world/lake.lvl");
    info = named("world\\only.lvl");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ(info.fullPath, "editdata/staging/common/world/only.lvl");
    // tweak.txt is on the disc, but once a hook is registered loose files are found only if
    // getLocalFileInfo is in the chain too.
    info = named("data\\tweak.txt");
    EXPECT_FALSE(getFileInfo(&info)); // the staging area replaces the rest
}

TEST_F(FileLookupTest, QezFilesDescribeTheirCompressedData) {
    const std::string text = "the lake at dawn, the lake at dusk, the lake at dawn again";
    disc.write("editdata\\staging\\wii\\world\\packed.txt.qez", testsupport::buildQez(text, COMPRESSION_LZW));
    std::string bad = testsupport::buildQez(text, COMPRESSION_LZW);
    bad[4] = 1; // reserved field
    disc.write("editdata\\staging\\wii\\world\\bad.txt.qez", bad);
    // The plain file beside the damaged one gives the lookup something to fall back on;
    // badtype.txt gets none.
    disc.write("editdata\\staging\\wii\\world\\bad.txt", "plain");
    std::string badType = testsupport::buildQez(text, COMPRESSION_NONE);
    badType[6] = 11; // no such compression type
    disc.write("editdata\\staging\\wii\\world\\badtype.txt.qez", badType);
    // The fixture mounted before these files were written, so the disc is mounted again to include
    // them.
    disc.mount();
    gCompressedStagingArea = true;
    addGetFileInfoHook(getStagingAreaFileInfo);

    SFileInfo info = named("world\\packed.txt");
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ(info.name, "world\\packed.txt");
    EXPECT_STREQ(info.fullPath, "editdata/staging/wii/world/packed.txt.qez");
    // The data starts behind a 12-byte header, and the size below is that of the decoded text, not
    // of the stored bytes.
    EXPECT_EQ(info.offset, 12);
    EXPECT_EQ(info.compressionType, COMPRESSION_LZW);
    EXPECT_EQ(info.size, static_cast<int>(text.size()));
    CInStreamFile in;
    // Opened from the lookup's answer, the stream must use its offset and compression type to hand
    // out the decoded text.
    ASSERT_TRUE(in.open(info, eFileModeBinary));
    std::string got(text.size(), 0);
    EXPECT_EQ(in.read(got.data(), static_cast<int>(got.size()) + 10), static_cast<int>(text.size()));
    EXPECT_EQ(got, text);

    info = named("world\\bad.txt"); // a bad header is no ".qez": the plain file answers
    ASSERT_TRUE(getFileInfo(&info));
    EXPECT_STREQ(info.fullPath, "editdata/staging/wii/world/bad.txt");
    // The unknown type is refused, and with no plain file of that name the lookup finds nothing.
    info = named("world\\badtype.txt");
    EXPECT_FALSE(getFileInfo(&info));
}

using FileLookupDeathTest = FileLookupTest;

TEST_F(FileLookupDeathTest, ASixthHookIsFatal) {
    // The block runs in a child process, so the hooks it adds never reach this one. Adding the
    // same hook repeatedly still uses a slot each time; five fit and the sixth exits with code 70.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 6; ++i) addGetFileInfoHook(answersAlpha);
        },
        testing::ExitedWithCode(70), "addGetFileInfoHook - too many!");
}

} // namespace
} // namespace core_file_lookup_test
