// The host's disc drive: the file table, reads on the timeline, priorities,
// cancellation, injected drive states and failing reads, and output files.

#include "sdk/console_stdio.h"
#include "sdk/dvd.h"
#include "sdk/host.h"
#include "sdk/host_disc.h"
#include "tests/support/disc_fixture.h"
#include "tests/support/test_dirs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace sdk_dvd_test {
namespace {

using testsupport::TestDisc;

// What one callback slot has seen: how often it was called and the last result it was given. A
// later call overwrites the result, so calls is what exposes a missing or repeated completion.
struct Completion {
    int calls = 0;
    s32 result = 0;
};
// The callback gets no user pointer, so tests tell their reads apart by slot: recordDone<1> is a
// separate function that writes only gDone[1].
Completion gDone[4];

template <int N>
void recordDone(s32 result, DVDFileInfo*) {
    gDone[N].calls++;
    gDone[N].result = result;
}

// The slots are globals and outlive each fixture, so old counts would leak into the next test
// without this.
void resetDone() {
    for (Completion& c : gDone) c = Completion{};
}

// Polls until the command has finished or was cancelled (a poll lets time pass).
s32 waitFor(DVDFileInfo& file) {
    s32 s = DVD_STATE_BUSY;
    // The bound turns a command that never finishes into a failed expectation on the returned
    // state instead of a hang. Failed reads also end in DVD_STATE_END, so callers must look at the
    // callback's result to tell success from failure.
    for (int i = 0; i < 100000; ++i) {
        s = DVDGetCommandBlockStatus(&file.cb);
        if (s == DVD_STATE_END || s == DVD_STATE_CANCELED) break;
    }
    return s;
}

class DvdTest : public testing::Test {
protected:
    void SetUp() override {
        resetDone();
        // The names mix upper and lower case so that lookup and sort order can be checked for
        // ignoring case. alpha.bin has 40 bytes, so a read starting at offset 32 crosses its end.
        disc.write("Zeta.txt", "zeta");
        disc.write("alpha.bin", std::string(40, 'a'));
        disc.write("Data\\Tweak.txt", "x=1");
        disc.write("Data\\sub\\deep.txt", "deep");
        disc.write("beta\\one.txt", "1");
        disc.mount();
        // Cleared last, so each test counts only its own reads from index 0.
        host::clearDiscReadLog();
    }
    TestDisc disc;
};

TEST_F(DvdTest, IndexNumbersEntriesLikeTheConsoleFileTable) {
    // Root 0, then each directory's children sorted without regard to case, a
    // directory followed by its contents.
    const char* order[] = {"alpha.bin",         "beta",           "beta/one.txt", "Data", "Data/sub",
                           "Data/sub/deep.txt", "Data/Tweak.txt", "Zeta.txt"};
    // The root takes number 0, so order[i] is entry i + 1. Plain byte order would put Data and
    // Zeta.txt before alpha.bin, and Tweak.txt before sub.
    for (int i = 0; i < 8; ++i) {
        EXPECT_STREQ(host::discEntryPath(i + 1), order[i]) << i;
        EXPECT_EQ(DVDConvertPathToEntrynum(order[i]), i + 1) << order[i];
    }
    // Eight entries plus the root use numbers 0 to 8, so 9 is the first one past the table.
    EXPECT_EQ(host::discEntryPath(9), nullptr);
    EXPECT_EQ(DVDConvertPathToEntrynum("DATA/tweak.TXT"), 7);
    EXPECT_EQ(DVDConvertPathToEntrynum("data/missing.txt"), -1);
    DVDFileInfo f;
    // A directory has an entry number like a file does, but opening it fails.
    EXPECT_FALSE(DVDFastOpen(DVDConvertPathToEntrynum("data"), &f)); // a directory
    ASSERT_TRUE(DVDOpen("data/tweak.txt", &f));
    EXPECT_EQ(DVDGetLength(&f), 3u);
}

TEST_F(DvdTest, NamesThatWouldLeaveTheDiscAreNotFound) {
    // The file really exists, so "../outside.txt" has to be refused for its form and not because
    // nothing is there.
    disc.write("..\\outside.txt", "secret"); // lands next to the disc's folder
    // Several of these would resolve to a real file on the disc, such as "data/../Zeta.txt" or
    // "data\\tweak.txt". Lookup still refuses them: it does not normalise dots, doubled or
    // trailing slashes, or backslashes.
    const char* names[] = {
        "",           "..",         "../outside.txt", "data/../Zeta.txt", "./Zeta.txt", "/Zeta.txt",
        "\\Zeta.txt", "C:Zeta.txt", "c:/Zeta.txt",    "data//tweak.txt",  "data/",      "data\\tweak.txt"};
    for (const char* n : names) EXPECT_EQ(DVDConvertPathToEntrynum(n), -1) << n;
}

TEST_F(DvdTest, ReadLandsAfterTheLatencyAndZeroFillsPastTheEnd) {
    DVDFileInfo f;
    ASSERT_TRUE(DVDOpen("alpha.bin", &f));
    // The read covers 64 of the 96 bytes. The last 32 keep the 0x55 fill and show whether the read
    // wrote too far.
    alignas(32) u8 buf[96];
    std::memset(buf, 0x55, sizeof buf);
    ASSERT_TRUE(DVDReadAsyncPrio(&f, buf, 64, 32, recordDone<0>, DVD_PRIO_MEDIUM));
    EXPECT_EQ(DVDGetCommandBlockStatus(&f.cb), DVD_STATE_BUSY);
    host::advanceTime(host::discReadLatency(64) / 2);
    EXPECT_EQ(gDone[0].calls, 0);
    EXPECT_EQ(buf[0], 0x55); // nothing lands before the drive is done
    EXPECT_EQ(waitFor(f), DVD_STATE_END);
    EXPECT_EQ(gDone[0].calls, 1);
    EXPECT_EQ(gDone[0].result, 64); // the full count, though the file ends at 40
    // The file has 40 bytes and the read starts at 32, so 8 bytes come from the file and the other
    // 56 are zeros.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[i], 'a') << i;
    for (int i = 8; i < 64; ++i) EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[64], 0x55);
    ASSERT_EQ(host::discReadCount(), 1);
    const host::DiscRead& r = host::discRead(0);
    EXPECT_EQ(r.entry, DVDConvertPathToEntrynum("alpha.bin"));
    EXPECT_EQ(r.offset, 32u);
    EXPECT_EQ(r.length, 64u);
    EXPECT_EQ(r.result, 64);
    // Only a lower bound, because completion may be noticed later than the exact latency.
    EXPECT_GE(r.done - r.issued, host::discReadLatency(64));
}

TEST_F(DvdTest, OneCommandAtATimeByPriority) {
    DVDFileInfo a, b, c;
    ASSERT_TRUE(DVDOpen("zeta.txt", &a));
    ASSERT_TRUE(DVDOpen("alpha.bin", &b));
    ASSERT_TRUE(DVDOpen("data/tweak.txt", &c));
    alignas(32) u8 buf[3][32];
    ASSERT_TRUE(DVDReadAsyncPrio(&a, buf[0], 32, 0, recordDone<0>, DVD_PRIO_LOW)); // starts at once
    ASSERT_TRUE(DVDReadAsyncPrio(&b, buf[1], 32, 0, recordDone<1>, DVD_PRIO_MEDIUM));
    ASSERT_TRUE(DVDReadAsyncPrio(&c, buf[2], 32, 0, recordDone<2>, DVD_PRIO_HIGHEST));
    EXPECT_EQ(DVDGetCommandBlockStatus(&b.cb), DVD_STATE_WAITING);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_BUSY);
    // b is the last to run: a already holds the drive and c overtakes b in the queue. Once b has
    // finished, all three reads are in the log.
    waitFor(b);
    EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
    ASSERT_EQ(host::discReadCount(), 3);
    // startAddr holds the file's entry number here, which is what the log records, so the two can
    // be compared directly.
    EXPECT_EQ(host::discRead(0).entry, static_cast<s32>(a.startAddr));
    EXPECT_EQ(host::discRead(1).entry, static_cast<s32>(c.startAddr));
    EXPECT_EQ(host::discRead(2).entry, static_cast<s32>(b.startAddr));
    EXPECT_EQ(std::memcmp(buf[2], "x=1", 3), 0);
}

TEST_F(DvdTest, CloseCancelsAndNothingLandsAfterwards) {
    DVDFileInfo a, b;
    ASSERT_TRUE(DVDOpen("zeta.txt", &a));
    ASSERT_TRUE(DVDOpen("alpha.bin", &b));
    alignas(32) u8 bufA[32], bufB[32];
    std::memset(bufA, 0x55, sizeof bufA);
    std::memset(bufB, 0x55, sizeof bufB);
    ASSERT_TRUE(DVDReadAsyncPrio(&a, bufA, 32, 0, recordDone<0>, DVD_PRIO_MEDIUM)); // running
    ASSERT_TRUE(DVDReadAsyncPrio(&b, bufB, 32, 0, recordDone<1>, DVD_PRIO_MEDIUM)); // waiting
    // b is closed while a still holds the drive, so one close meets a waiting command and the
    // other a running one.
    DVDClose(&b);
    DVDClose(&a);
    EXPECT_EQ(DVDGetCommandBlockStatus(&a.cb), DVD_STATE_CANCELED);
    host::advanceTime(OSSecondsToTicks(1));
    // Closing drops the callback altogether, unlike DVDCancel and DVDDumpWaitingQueue, which
    // report DVD_RESULT_CANCELED through it.
    EXPECT_EQ(gDone[0].calls + gDone[1].calls, 0);
    EXPECT_EQ(bufA[0], 0x55);
    EXPECT_EQ(bufB[0], 0x55);
    EXPECT_EQ(host::discReadCount(), 0);
}

TEST_F(DvdTest, CancelAndDumpWaitingQueueCallBackWithCanceled) {
    DVDFileInfo a, b, c;
    ASSERT_TRUE(DVDOpen("zeta.txt", &a));
    ASSERT_TRUE(DVDOpen("alpha.bin", &b));
    ASSERT_TRUE(DVDOpen("beta/one.txt", &c));
    alignas(32) u8 buf[3][32];
    ASSERT_TRUE(DVDReadAsyncPrio(&a, buf[0], 32, 0, recordDone<0>, DVD_PRIO_MEDIUM));
    ASSERT_TRUE(DVDReadAsyncPrio(&b, buf[1], 32, 0, recordDone<1>, DVD_PRIO_MEDIUM));
    ASSERT_TRUE(DVDReadAsyncPrio(&c, buf[2], 32, 0, recordDone<2>, DVD_PRIO_MEDIUM));
    DVDDumpWaitingQueue(); // b and c; a keeps running
    // No time has been advanced, so the callbacks must have run before DVDDumpWaitingQueue
    // returned.
    EXPECT_EQ(gDone[1].result, DVD_RESULT_CANCELED);
    EXPECT_EQ(gDone[2].result, DVD_RESULT_CANCELED);
    EXPECT_EQ(DVDGetCommandBlockStatus(&c.cb), DVD_STATE_CANCELED);
    EXPECT_EQ(DVDGetCommandBlockStatus(&a.cb), DVD_STATE_BUSY);
    EXPECT_EQ(DVDCancel(&a.cb), 0);
    EXPECT_EQ(gDone[0].calls, 1);
    EXPECT_EQ(gDone[0].result, DVD_RESULT_CANCELED);
    host::advanceTime(OSSecondsToTicks(1));
    // The count stays at 1, so the cancelled read does not complete a second time when its latency
    // has passed.
    EXPECT_EQ(gDone[0].calls, 1);
    EXPECT_EQ(host::discReadCount(), 0);
}

TEST_F(DvdTest, InjectedDriveStateHoldsTheCommandUntilTheDriveRecovers) {
    const s32 states[] = {DVD_STATE_NO_DISK,    DVD_STATE_WRONG_DISK,    DVD_STATE_RETRY,
                          DVD_STATE_COVER_OPEN, DVD_STATE_MOTOR_STOPPED, DVD_STATE_FATAL_ERROR};
    for (s32 state : states) {
        resetDone();
        DVDFileInfo f;
        ASSERT_TRUE(DVDOpen("zeta.txt", &f));
        alignas(32) u8 buf[32];
        host::setDiscDriveState(state);
        EXPECT_EQ(DVDGetDriveStatus(), state);
        ASSERT_TRUE(DVDReadAsyncPrio(&f, buf, 32, 0, recordDone<0>, DVD_PRIO_MEDIUM));
        EXPECT_EQ(DVDGetCommandBlockStatus(&f.cb), state);
        // Recovery is set for two seconds ahead. After one second the command must still be held,
        // and the polls in waitFor cover the rest.
        host::setDiscDriveState(DVD_STATE_END, OSSecondsToTicks(2));
        host::advanceTime(OSSecondsToTicks(1));
        EXPECT_EQ(gDone[0].calls, 0) << state;
        EXPECT_EQ(waitFor(f), DVD_STATE_END) << state; // restarted from scratch once ready
        EXPECT_EQ(gDone[0].result, 32) << state;
        EXPECT_EQ(std::memcmp(buf, "zeta", 4), 0);
    }
}

TEST_F(DvdTest, InjectedFailingReadsAndATruncatedFileFail) {
    DVDFileInfo f;
    ASSERT_TRUE(DVDOpen("alpha.bin", &f));
    alignas(32) u8 buf[32];
    // The count is used up by the first two reads of this file, so i = 0 and 1 fail and i = 2
    // returns 32. The name is matched without regard to case.
    host::failDiscReads("ALPHA.bin", 2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(DVDReadAsyncPrio(&f, buf, 32, 0, recordDone<0>, DVD_PRIO_MEDIUM));
        EXPECT_EQ(waitFor(f), DVD_STATE_END); // the drive stays ready
        EXPECT_EQ(gDone[0].result, i < 2 ? DVD_RESULT_FATAL_ERROR : 32) << i;
    }
    // The host file shrinks below what the file table says: unreadable for good.
    std::filesystem::resize_file(disc.root() + "/alpha.bin", 10);
    // The open file still counts as 40 bytes long, so this read lies within its length but runs
    // past the 10 bytes left on the host. That is an error, whereas reading past the recorded
    // length gives zeros.
    ASSERT_TRUE(DVDReadAsyncPrio(&f, buf, 32, 0, recordDone<0>, DVD_PRIO_MEDIUM));
    waitFor(f);
    EXPECT_EQ(gDone[0].result, DVD_RESULT_FATAL_ERROR);
}

using DvdDeathTest = DvdTest;

TEST_F(DvdDeathTest, UnalignedReadsAreRefusedLoudly) {
    DVDFileInfo f;
    ASSERT_TRUE(DVDOpen("alpha.bin", &f));
    alignas(32) static u8 buf[96];
    // EXPECT_EXIT runs its statement in a child process and matches the text against its error
    // output. Each call spoils one argument only, so the matched word shows which check stopped
    // it.
    EXPECT_EXIT(DVDReadAsyncPrio(&f, buf + 4, 32, 0, nullptr, 2), testing::ExitedWithCode(71), "address");
    EXPECT_EXIT(DVDReadAsyncPrio(&f, buf, 40, 0, nullptr, 2), testing::ExitedWithCode(71), "length");
    EXPECT_EXIT(DVDReadAsyncPrio(&f, buf, 32, 4, nullptr, 2), testing::ExitedWithCode(71), "offset");
    // The second call reuses a command block whose first read is still pending. Both happen in the
    // child, so f stays idle in the parent.
    EXPECT_EXIT(
        {
            DVDReadAsyncPrio(&f, buf, 32, 0, nullptr, 2);
            DVDReadAsyncPrio(&f, buf, 32, 0, nullptr, 2);
        },
        testing::ExitedWithCode(71), "already in use");
}

// A folder of the disc that cannot be read is left out of the index, and said
// when the disc is indexed, not found missing later by the first read.
TEST_F(DvdDeathTest, AFolderThatCannotBeReadIsSaidWhenTheDiscIsIndexed) {
    // Added after the fixture mounted the disc, so the child has to index again with DVDInit to
    // meet this folder.
    disc.write("locked\\inside.txt", "x");
    std::filesystem::permissions(disc.root() + "/locked", std::filesystem::perms::none);
    // A privileged user can read the folder whatever its permissions say, so the child gives up
    // those rights first. That only works if an ordinary user can reach the disc folder at all.
    if (!testsupport::reachableWithOrdinaryRights(disc.root()))
        GTEST_SKIP() << "an ordinary user cannot reach " << disc.root();
    // The rights are dropped in the child alone. Its exit code is 0 only if the locked file is
    // missing from the index while Zeta.txt is still found, so one bad folder does not cost the
    // rest.
    EXPECT_EXIT(
        {
            testsupport::takeOrdinaryRights();
            DVDInit();
            std::exit(DVDConvertPathToEntrynum("locked/inside.txt") == -1 &&
                              DVDConvertPathToEntrynum("Zeta.txt") > 0
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "disc folder '.*/locked' left out: Permission denied");
    std::filesystem::permissions(disc.root() + "/locked", std::filesystem::perms::owner_all);
}

TEST(ConsoleFopenTest, WritesUnderTheOutputDirectoryAndNeverOutside) {
    // Nothing here creates nested, automation or logs, so the open has to make the whole path.
    const std::string out = testsupport::makeTempDir("out") + "/nested";
    host::setSetting("OUT", out.c_str());
    // Both separators are accepted here, unlike in disc lookup, where a backslash is refused.
    FILE* f = consoleFopen("automation\\logs/run.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ok", f);
    // Closing flushes the text to the file before it is read back.
    std::fclose(f);
    std::ifstream in(out + "/automation/logs/run.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "ok");
    const char* refused[] = {"",         "..\\x.txt", "a\\..\\..\\x.txt", "\\abs.txt",
                             "/abs.txt", "C:\\x.txt", "a\\\\b.txt",       "a\\.\\b.txt"};
    for (const char* name : refused) EXPECT_EQ(consoleFopen(name, "wb"), nullptr) << name;
    // Both "..\\x.txt" and "a\\..\\..\\x.txt" would land here, one level above the output
    // directory.
    EXPECT_FALSE(std::filesystem::exists(out + "/../x.txt"));
    host::setSetting("OUT", nullptr);
}

} // namespace
} // namespace sdk_dvd_test
