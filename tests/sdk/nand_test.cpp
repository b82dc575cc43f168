// The host's NAND memory: names, results, quotas, injected results, writes
// that replace a file only at its close, reads on the timeline, the power cut.

#include "sdk/host.h"
#include "sdk/host_nand.h"
#include "sdk/nand.h"
#include "sdk/host_input.h"
#include "tests/support/child_process.h"
#include "tests/support/input_timeline.h"
#include "tests/support/nand_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sdk_nand_test {
namespace {

// Checks the NAND calls by their return codes and, where stored bytes matter, by reading the file
// from the host side past the NAND interface. The set-up makes the home directory current, so the
// tests' relative names land there. Most tests then build a closed file with the helper and open
// their own handle on it. Quotas, injected results and the power cut are set through host calls
// before the NAND call they should affect. Completion of an asynchronous read needs the test to
// advance the host's time.
class NandModelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(NANDInit(), NAND_RESULT_OK);
        char home[NAND_MAX_PATH];
        NANDGetHomeDir(home);
        ASSERT_EQ(NANDChangeDir(home), NAND_RESULT_OK);
    }
    // The name must not exist yet, since creating it twice gives NAND_RESULT_EXISTS. The close is
    // part of the job: written bytes reach the stored file only then. A failed assertion here
    // leaves this helper but not the test that called it.
    void make(const char* name, const std::string& bytes) {
        ASSERT_EQ(NANDCreate(name, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0), NAND_RESULT_OK);
        NANDFileInfo f;
        ASSERT_EQ(NANDOpen(name, &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
        ASSERT_EQ(NANDWrite(&f, bytes.data(), static_cast<u32>(bytes.size())),
                  static_cast<s32>(bytes.size()));
        ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
    }
    std::string hostFile(const char* name) const { return memory.read(name); }
    testsupport::TestNand memory;
};

TEST_F(NandModelTest, NamesFollowTheConsoleRule) {
    // The first name has exactly 12 characters and passes; the second has 13 and fails.
    // "nodir/file" is well formed, so it gets as far as the search for its parent and reports that
    // missing instead of an invalid name.
    struct Case {
        const char* name;
        s32 result;
    } cases[] = {
        {"twelve_chars", NAND_RESULT_OK},     {"thirteen_char", NAND_RESULT_INVALID},
        {"../escape", NAND_RESULT_INVALID},   {".hidden", NAND_RESULT_INVALID},
        {"tab\there", NAND_RESULT_INVALID},   {"", NAND_RESULT_INVALID},
        {"nodir/file", NAND_RESULT_NOEXISTS},
    };
    for (const Case& c : cases) EXPECT_EQ(NANDCreate(c.name, 0x30, 0), c.result) << c.name;
    // These folders do not exist either, yet the expected result is INVALID and not NOEXISTS, so
    // the length has to be checked before the path is looked up. One-letter folders keep each
    // added component valid by itself.
    std::string deep = "/title/00010000/4b4c564e/data/";
    while (deep.size() < NAND_MAX_PATH) deep += "a/";
    EXPECT_EQ(NANDCreate(deep.c_str(), 0x30, 0), NAND_RESULT_INVALID);
    // Relies on the file that the first case of the table created.
    EXPECT_EQ(NANDCreate("twelve_chars", 0x30, 0), NAND_RESULT_EXISTS);
}

TEST_F(NandModelTest, FilesAreReadWrittenSoughtAndDeleted) {
    make("save", "0123456789");
    NANDFileInfo f;
    EXPECT_EQ(NANDOpen("missing", &f, NAND_ACCESS_READ), NAND_RESULT_NOEXISTS);
    ASSERT_EQ(NANDOpen("save", &f, NAND_ACCESS_READ), NAND_RESULT_OK);
    // Zeroed so that the six bytes read are followed by a terminator for the string comparison.
    char buf[16] = {};
    EXPECT_EQ(NANDSeek(&f, 4, NAND_SEEK_SET), 4);
    // The file has 10 bytes and the position is 4, so a request for 16 is cut to 6 and is no
    // error.
    EXPECT_EQ(NANDRead(&f, buf, 16), 6);
    EXPECT_STREQ(buf, "456789");
    // One past the length of 10: a seek may not leave a gap beyond the end.
    EXPECT_EQ(NANDSeek(&f, 11, NAND_SEEK_SET), NAND_RESULT_INVALID);
    EXPECT_EQ(NANDWrite(&f, "x", 1), NAND_RESULT_ACCESS);
    // An open handle blocks deletion, so the close has to come before the delete that succeeds.
    EXPECT_EQ(NANDDelete("save"), NAND_RESULT_OPENFD);
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_INVALID);
    EXPECT_EQ(NANDDelete("save"), NAND_RESULT_OK);
    EXPECT_EQ(NANDDelete("save"), NAND_RESULT_NOEXISTS);
}

TEST_F(NandModelTest, AWrittenFileReplacesTheOldOneOnlyAtItsClose) {
    make("save", "old contents");
    NANDFileInfo f;
    // Read and write access keeps the old bytes: writing 3 at position 0 of the 12 changes "old"
    // to "NEW" and leaves " contents" behind it.
    ASSERT_EQ(NANDOpen("save", &f, NAND_ACCESS_RW), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, "NEW", 3), 3);
    EXPECT_EQ(hostFile("save"), "old contents");
    ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
    EXPECT_EQ(hostFile("save"), "NEW contents");
    // Write-only access starts the file anew.
    ASSERT_EQ(NANDOpen("save", &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    ASSERT_EQ(NANDWrite(&f, "ab", 2), 2);
    EXPECT_EQ(hostFile("save"), "NEW contents");
    ASSERT_EQ(NANDClose(&f), NAND_RESULT_OK);
    // Nothing of the 12 earlier bytes is left after the 2 new ones.
    EXPECT_EQ(hostFile("save"), "ab");
}

TEST_F(NandModelTest, OpenFilesAreLimited) {
    make("f", "x");
    NANDFileInfo files[16];
    // The same file is opened 15 times, so the limit counts handles and not distinct files. The
    // sixteenth open fails and leaves nothing to close, which is why the last loop also stops at
    // 15.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(NANDOpen("f", &files[i], NAND_ACCESS_READ), NAND_RESULT_OK);
    EXPECT_EQ(NANDOpen("f", &files[15], NAND_ACCESS_READ), NAND_RESULT_MAXFD);
    for (int i = 0; i < 15; ++i) NANDClose(&files[i]);
}

TEST_F(NandModelTest, QuotasComeFromSettings) {
    host::setSetting("NAND_BLOCKS", "2");
    host::setSetting("NAND_ENTRIES", "3"); // the home directory's four folders are already more
    u32 answer = 0;
    // The check itself succeeds and reports shortages as bits in the answer. Three blocks exceed
    // the two allowed, and the entries are over their limit even though none is requested.
    ASSERT_EQ(NANDCheck(3, 0, &answer), NAND_RESULT_OK);
    EXPECT_EQ(answer, u32{NAND_CHECK_SYS_NO_SPACE | NAND_CHECK_SYS_NO_FILES});
    EXPECT_EQ(NANDCreate("f", 0x30, 0), NAND_RESULT_MAXFILES);
    // Four folders and one new file make exactly 5, so a request that just reaches a limit is
    // accepted; the same holds for 2 blocks of 2.
    host::setSetting("NAND_ENTRIES", "5");
    ASSERT_EQ(NANDCheck(2, 1, &answer), NAND_RESULT_OK);
    EXPECT_EQ(answer, 0u);
    ASSERT_EQ(NANDCreate("f", 0x30, 0), NAND_RESULT_OK);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen("f", &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    // One byte over two blocks needs a third block.
    const std::string big(2 * NAND_BLOCK_SIZE + 1, 'b');
    EXPECT_EQ(NANDWrite(&f, big.data(), static_cast<u32>(big.size())), NAND_RESULT_MAXBLOCKS);
    // Filling both blocks works straight after the refusal, so the refused write must have used up
    // no space.
    EXPECT_EQ(NANDWrite(&f, big.data(), 2 * NAND_BLOCK_SIZE), s32(2 * NAND_BLOCK_SIZE));
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
}

TEST_F(NandModelTest, InjectedResultsReplaceTheNextCall) {
    make("f", "x");
    // A call can be named in full or by its short form, as "close" shows below. An injected result
    // serves one call: the second open goes through normally.
    host::injectNandResult("NANDOpen", NAND_RESULT_ECC_CRIT);
    host::injectNandResult("close", NAND_RESULT_BUSY);
    NANDFileInfo f;
    EXPECT_EQ(NANDOpen("f", &f, NAND_ACCESS_READ), NAND_RESULT_ECC_CRIT);
    ASSERT_EQ(NANDOpen("f", &f, NAND_ACCESS_READ), NAND_RESULT_OK);
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_BUSY);
    // The injected failure took the place of the close, so the handle stayed open and this call
    // really closes it.
    EXPECT_EQ(NANDClose(&f), NAND_RESULT_OK);
}

TEST_F(NandModelTest, TheInputTimelineInjectsResults) {
    make("f", "x");
    testsupport::setTimelineFromNow("t0 nand NANDOpen -15\n");
    NANDFileInfo f;
    // The -15 in the timeline text arrives unchanged as the call's result.
    EXPECT_EQ(NANDOpen("f", &f, NAND_ACCESS_READ), NAND_RESULT_AUTHENTICATION);
    char error[160];
    // A bad line is refused when the timeline is set, with a reason for the caller, and not when
    // its time comes. The next case has a valid call name but a result that is not a number.
    EXPECT_FALSE(host::setInputTimeline("f1 nand frobnicate -1\n", error, sizeof error));
    EXPECT_STREQ(error, "line 1: nand takes a NAND call name (\"NANDOpen\" or \"open\")");
    EXPECT_FALSE(host::setInputTimeline("f1 nand open x\n", error, sizeof error));
    host::resetInput();
}

struct AsyncDone {
    int calls = 0;
    s32 result = 0;
};
// Global because the callback is a plain function that is handed only the result and the command
// block. The test resets it before its first read.
AsyncDone gAsync;
void onRead(s32 result, NANDCommandBlock*) {
    gAsync.calls++;
    gAsync.result = result;
}

TEST_F(NandModelTest, AsynchronousReadsFinishOnTheTimeline) {
    make("f", "abcdef");
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen("f", &f, NAND_ACCESS_READ), NAND_RESULT_OK);
    gAsync = {};
    char buf[8] = {};
    NANDCommandBlock block;
    // Starting the read neither fills the buffer nor calls back; both happen while time advances.
    // The handle, buffer and block must therefore stay alive until then.
    ASSERT_EQ(NANDReadAsync(&f, buf, 8, onRead, &block), NAND_RESULT_OK);
    EXPECT_EQ(gAsync.calls, 0);
    EXPECT_EQ(buf[0], 0);
    host::advanceTime(OSMillisecondsToTicks(10));
    EXPECT_EQ(gAsync.calls, 1);
    EXPECT_EQ(gAsync.result, 6);
    EXPECT_STREQ(buf, "abcdef");
    // This name targets the completion, so the start still returns OK and the error reaches the
    // callback. The result changing from 6 shows that the callback ran again.
    host::injectNandResult("NANDReadAsyncDone", NAND_RESULT_ECC_CRIT);
    ASSERT_EQ(NANDReadAsync(&f, buf, 8, onRead, &block), NAND_RESULT_OK);
    host::advanceTime(OSMillisecondsToTicks(10));
    EXPECT_EQ(gAsync.result, NAND_RESULT_ECC_CRIT);
    NANDClose(&f);
}

TEST_F(NandModelTest, DirectoriesListTheirNamesInOrder) {
    // Created in reverse, so the listing cannot pass by returning creation order. The capital
    // sorts first by character code.
    make("b.sav", "1");
    make("A.sav", "2");
    u32 count = 0;
    // Without a buffer the call just counts the names.
    ASSERT_EQ(NANDReadDir("./", nullptr, &count), NAND_RESULT_OK);
    ASSERT_EQ(count, 2u);
    char names[2 * 13] = {};
    ASSERT_EQ(NANDReadDir(".", names, &count), NAND_RESULT_OK);
    EXPECT_STREQ(names, "A.sav");
    // Names are packed end to end, not in 13-byte slots: "A.sav" takes 5 characters and a
    // terminator, so the next begins at 6.
    EXPECT_STREQ(names + 6, "b.sav");
    count = 1;
    ASSERT_EQ(NANDReadDir(".", names, &count), NAND_RESULT_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(NANDReadDir("nowhere", nullptr, &count), NAND_RESULT_NOEXISTS);
}

// The power goes after the nth operation: the file is the old one or the new
// one, whole, whenever that happens.
TEST_F(NandModelTest, APowerCutLeavesTheOldFileOrTheNewOne) {
    make("save", std::string(100, 'o'));
    const std::string fresh(300, 'n');
    // Ascending order matters because the file is not rebuilt between rounds: cuts 1 to 3 leave
    // the old contents for the next round. Cut 4 falls after the close, so the new file is in
    // place although the child still dies. With 5 the cut is never reached and the child exits
    // with its own status of 3.
    for (int n = 1; n <= 5; ++n) {
        // The cut ends the process, so it happens in a child while the parent inspects what was
        // left on the host.
        const int status = testsupport::runInChild([&] {
            host::cutNandPowerAfter(n);
            NANDFileInfo f;
            NANDOpen("save", &f, NAND_ACCESS_WRITE);
            NANDWrite(&f, fresh.data(), 150);
            NANDWrite(&f, fresh.data() + 150, 150);
            NANDClose(&f);
            host::exitProcess(3, "finished");
        });
        EXPECT_EQ(status, n <= 4 ? host::kExitPowerOff : 3) << n; // four operations in all
        EXPECT_EQ(hostFile("save"), n < 4 ? std::string(100, 'o') : fresh) << n;
    }
}

TEST(NandSettingsDeathTest, AnUnusableCountStopsTheProgram) {
    // The statement runs in a child process, so the bad setting does not reach later tests.
    // Leading digits do not save "12x": the value is refused whole when the check needs it.
    EXPECT_EXIT(
        {
            host::setSetting("NAND_BLOCKS", "12x");
            u32 answer;
            NANDCheck(1, 1, &answer);
        },
        testing::ExitedWithCode(64), "KELVANE_NAND_BLOCKS=\"12x\" cannot be used");
}

} // namespace
} // namespace sdk_nand_test
